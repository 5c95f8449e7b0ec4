/*
 * Plays a sample set through one guitar engine that lives as long as the process, five notes and
 * 4096 samples a call, for targets whose input decides what the set holds.
 */
#pragma once

#include "FuzzSupport.h"

#include "engine/ChordLibrary.h"
#include "engine/GuitarEngine.h"

namespace kolvar::fuzz
{
// Plays a few notes from a bank that loaded; the output must stay finite.
inline void playBank (const acoustic::SampleSet& set)
{
    static const acoustic::ChordLibrary chords;
    static acoustic::GuitarEngine engine (chords);
    static const bool prepared = [] { engine.prepare (48000.0); return true; }();
    juce::ignoreUnused (prepared);

    engine.setBank (&set);
    engine.setSettings (acoustic::EngineSettings {});
    for (const int key : { 40, 47, 57, 64, 76 })
        engine.handle (juce::MidiMessage::noteOn (1, key, static_cast<juce::uint8> (90)));
    for (int i = 0; i < 4096; ++i)
    {
        float left = 0.0f, right = 0.0f;
        engine.tick (left, right);
        KOLVAR_FUZZ_CHECK (std::isfinite (left) && std::isfinite (right));
    }
    engine.handle (juce::MidiMessage::allSoundOff (1));
    // The static engine outlives the caller's set, so it must let go of the pointer before
    // returning.
    engine.setBank (nullptr);
}
} // namespace kolvar::fuzz
