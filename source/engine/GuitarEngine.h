#pragma once

#include "core/Settings.h"
#include "engine/ChordLibrary.h"
#include "samples/SampleData.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <atomic>

namespace acoustic
{
// Stub until the performance engine lands: accepts every call and renders silence.
class GuitarEngine
{
public:
    explicit GuitarEngine (const ChordLibrary& library) : chords (library) {}

    void prepare (double rate) { sampleRate = rate; stop(); }
    void setSettings (const EngineSettings& newSettings) { settings = newSettings; }
    void setBank (const SampleSet* set) { bank = set; }
    void handle (const juce::MidiMessage&) {}
    void tick (float& left, float& right) { left += 0.0f; right += 0.0f; }
    void stop() { midiRoot = -1; midiKey = -1; }
    void pluck (int, int, float) {}
    void playChord (int, bool, int, int, unsigned) {}
    bool playGesture (int, float, int) { return false; }

    std::atomic<int> midiRoot { -1 };
    std::atomic<int> midiKey { -1 };

private:
    const ChordLibrary& chords;
    EngineSettings settings;
    const SampleSet* bank = nullptr;
    double sampleRate = 48000.0;
};
} // namespace acoustic
