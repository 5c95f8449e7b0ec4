#pragma once

// Reads Standard MIDI Files (formats 0, 1 and 2, timed in ticks per quarter note) into one list of
// channel messages in time order. Written for files from anywhere: every length is checked
// against the bytes that are there, times are kept in 64-bit ticks and converted to seconds in
// one pass over the tempo map, and what the format allows is accepted — chunks of unknown types,
// bytes after the last chunk, running status across meta and system exclusive events, F7 escape
// packets (skipped, as is system exclusive).

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_core/juce_core.h>

#include <cstdint>
#include <cstring>
#include <vector>

namespace kolvar::midi
{
// Larger files are refused before they are read: a song of 100,000 notes takes well under 1 MiB.
constexpr juce::int64 maximumFileBytes = 16 * 1024 * 1024;

// One channel message (status byte and its one or two data bytes).
struct TimedMessage
{
    double seconds = 0.0;
    std::uint8_t bytes[3] {};
    std::uint8_t size = 0;
};

struct MidiSong
{
    std::vector<TimedMessage> messages; // in time order; equal times keep track, then file order
    double firstTempo = 0.0;            // beats per minute of the first tempo event, 0 without one
    double length = 0.0;                // seconds up to the latest event of any kind (end of track too)
    int format = 0;
    int tracks = 0;                     // track chunks read
};

// Reads the bytes of a file. On failure `song` is left empty and the message says what is wrong,
// e.g. "track 2 is cut off at byte 4711".
juce::Result readStandardMidiFile (const void* data, size_t size, MidiSong& song);

// Appends an event at or after the buffer's last one. JUCE's MidiBuffer::addEvent looks for its
// place from the first event on, so filling a block of n events that way costs n squared; events
// that come in order go straight to the end, in the buffer's own layout (a test compares the
// result with addEvent's).
inline void appendInTimeOrder (juce::MidiBuffer& buffer, const std::uint8_t* bytes, int size, int position)
{
    constexpr int header = static_cast<int> (sizeof (juce::int32) + sizeof (juce::uint16));
    const auto start = buffer.data.size();
    buffer.data.insertMultiple (start, 0, header + size);
    auto* d = buffer.data.begin() + start;
    juce::writeUnaligned<juce::int32> (d, position);
    juce::writeUnaligned<juce::uint16> (d + sizeof (juce::int32), static_cast<juce::uint16> (size));
    std::memcpy (d + header, bytes, static_cast<size_t> (size));
}
} // namespace kolvar::midi
