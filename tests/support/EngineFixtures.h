#pragma once

#include "engine/ChordLibrary.h"
#include "engine/GuitarEngine.h"
#include "samples/SampleData.h"

#include <functional>
#include <memory>
#include <vector>

namespace kolvar::testing
{
// One chord library for every engine test: reading the table once keeps the suite quick.
const acoustic::ChordLibrary& sharedChords();

// Builds recordings in memory (24-bit PCM, no file) and hands them to a set that owns them.
// The frame values come from a function, so tests know exactly what the engine reads.
const acoustic::GuitarSample& addRecording (acoustic::SampleSet& set, int frames, int channels, int rootNote,
                                            const std::function<float (int channel, int frame)>& value,
                                            int sampleRate = 48000);

// A 16-bit stereo recording with an end fade, the way the S-style bank stores them.
const acoustic::GuitarSample& addRecording16 (acoustic::SampleSet& set, int frames,
                                              const std::function<float (int channel, int frame)>& value,
                                              int rootNote = 64, int fadeFrames = 300);

// A constant ("DC") recording: Catmull-Rom reads it back exactly at any position.
const acoustic::GuitarSample& addConstant (acoustic::SampleSet& set, float level, int frames, int rootNote = 64,
                                           int channels = 1);

// A small mapped bank: every key of layer l, take t plays a constant recording of level
// sustainLevel (l, t), one second long with root 64; five release takes of level releaseLevel (t),
// 0.1 s long; two gestures on keys 90 and 91 with two takes each.
struct TestBank
{
    static float sustainLevel (int layer, int take) { return 0.05f + 0.01f * static_cast<float> (layer * 4 + take); }
    static float releaseLevel (int take) { return 0.3f + 0.1f * static_cast<float> (take); }

    static constexpr int sustainFrames = 48000;
    static constexpr int releaseFrames = 4800;
    static constexpr int rootNote = 64;

    TestBank();

    std::unique_ptr<acoustic::SampleSet> set;
    const acoustic::GuitarSample* sustain[4][4] {};
    const acoustic::GuitarSample* release[5] {};
    const acoustic::GuitarSample* gestures[2][2] {};

    const acoustic::SampleSet* get() const { return set.get(); }
};

// Settings that make the engine deterministic: no humanize, no release noise level change.
acoustic::EngineSettings steadySettings();

// An engine prepared at 48 kHz with the given bank and settings.
struct EngineRig
{
    explicit EngineRig (const acoustic::SampleSet* bank, acoustic::EngineSettings s = steadySettings());

    void apply() { engine.setSettings (settings); }
    void tick (int samples = 1);
    std::vector<float> render (int samples);   // left channel only
    std::vector<float> renderRight (int samples);

    // MIDI helpers (channel 1 unless given).
    void noteOn (int key, float velocity = 100.0f / 127.0f, int channel = 1);
    void noteOff (int key, int channel = 1);
    void cc (int number, int value, int channel = 1);

    // The slot of the most recent voice with this note, -1 if none sounds.
    int slotOfNote (int note) const;

    acoustic::EngineSettings settings;
    acoustic::GuitarEngine engine;
    float left = 0.0f, right = 0.0f;
};
} // namespace kolvar::testing
