#pragma once

#include "engine/PerformanceHistory.h"

#include <juce_audio_basics/juce_audio_basics.h>

namespace acoustic
{
// How a performance is laid out in a Standard MIDI File.
enum class MidiLayout
{
    trackPerString,   // type 1: a conductor track, then one track per string that played, string 1 (high E) on channel 1 .. string 6 (low E) on channel 6
    singleChannel     // type 0: one track, every note on channel 1
};

namespace performanceMidi
{
inline constexpr int ticksPerQuarter = 960;
inline constexpr int singleChannel = 1;

// The channel that string s (0 = low E) plays on in the per-string layout.
constexpr int channelOfString (int string) noexcept { return 6 - string; }
// The MIDI velocity that replays a note at the engine's velocity with "Pick strength" at 100.
int midiVelocity (float velocity) noexcept;
int fileType (MidiLayout layout) noexcept;

// The phrase as a MIDI file: times from the phrase's origin at its sample rate, converted to
// ticks at the timing's tempo, which is written with its time signature. A note never outlasts
// the next note-on of its pitch on its channel, and at one tick note-offs come before note-ons.
juce::MidiFile build (const PerformedPhrase& phrase, const PhraseTiming& timing, MidiLayout layout);

// Writes it to `target` through a temporary file beside it, so a failed write leaves what was
// there. Failures: "Nothing was played.", "Cannot write the MIDI file.", "Cannot replace the
// MIDI file."
juce::Result write (const PerformedPhrase& phrase, const PhraseTiming& timing, MidiLayout layout, const juce::File& target);
} // namespace performanceMidi
} // namespace acoustic
