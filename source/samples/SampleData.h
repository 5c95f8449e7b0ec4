#pragma once

#include "shared/GuitarTypes.h"

#include <juce_core/juce_core.h>

#include <array>
#include <memory>

namespace acoustic
{
//==============================================================================================
// One recording in memory: the whole WAV file as read from disk, decoded on the fly at each read.
// Written by the loader thread before its set is published, read-only afterwards.
struct GuitarSample
{
    juce::MemoryBlock data;        // the complete file
    juce::int64 dataOffset = 0;    // byte offset of the PCM payload within data
    int frames = 0;
    int channels = 0;              // 1 or 2
    int sampleRate = 48000;
    int start = 0;                 // first frame to play (onset minus 2 ms)
    int rootNote = -1;
    int bytesPerSample = 3;        // 2 or 3
    int fadeFrames = 0;            // linear fade-out before the last frame, 0 = none
    float gain = 1.0f;
    float peak = 0.0f;
    double tuningRatio = 1.0;      // playback-rate correction, above 1 raises the pitch

    // Reads and checks a 16/24-bit PCM WAV file (mono or stereo). False leaves the sample unusable.
    bool load (const juce::File& file);

    // The sample value of a frame; 0 outside the recording, channels above the last read the last.
    float read (int channel, int frame) const noexcept;

    // Catmull-Rom value at a fractional frame position, with the end fade applied.
    float interpolate (int channel, double position) const noexcept;

private:
    bool parse();
    float decode (int channel, int frame) const noexcept;   // no range checks
};

//==============================================================================================
// Two views of the same performance; either may be null. Non-owning.
struct SampleSlot
{
    const GuitarSample* pickup = nullptr;
    const GuitarSample* microphone = nullptr;
};

struct GestureSlot
{
    std::array<SampleSlot, 5> takes {};
    int takeCount = 0;
    int key = -1;                  // MIDI key that plays the gesture, -1 = unset
};

//==============================================================================================
// One playable bank. Built by the loader thread, then published and never changed again, so the
// audio thread reads it without locks.
struct SampleSet
{
    static constexpr int keyCount = 128;
    static constexpr int layerCount = 4;
    static constexpr int maxSustainTakes = 4;
    static constexpr int maxReleaseTakes = 5;
    static constexpr int stringCount = 6;
    static constexpr int maxGestures = 14;
    static constexpr int articulationTableCount = LeadArticulation::tableCount;

    using KeyTable = std::array<SampleSlot, keyCount>;
    // SG Lead: 0 natural harmonics; 3 + interval slides; 8 + interval hammer-ons and pull-offs.
    using ArticulationTables = std::array<std::array<const GuitarSample*, keyCount>, articulationTableCount>;

    bool mapped = false;           // a set without it offers no recordings at all
    bool perString = false;        // S-style: looked up per string instead of per layer
    int sustainTakes = 4;
    int releaseTakes = 5;          // 0 = no release noises
    std::array<int, 3> layerLimits { 32, 64, 96 };
    float releaseGain = 1.0f;

    std::array<std::array<KeyTable, maxSustainTakes>, layerCount> sustain {};   // [layer][take][key]
    std::array<KeyTable, maxReleaseTakes> release {};                           // [take][key]
    std::array<std::array<KeyTable, maxSustainTakes>, stringCount> strings {};  // [string][take][key]

    std::array<GestureSlot, maxGestures> gestures {};
    int gestureCount = 0;

    std::unique_ptr<ArticulationTables> articulations;   // SG Lead only

    juce::OwnedArray<GuitarSample> samples;              // owns every recording of the set
    int count = 0;
    juce::int64 bytes = 0;

    // The first-take pickup recording of a key in layers 0-2 (or per string), with its root note.
    const GuitarSample* find (int string, int layer, int key, int& root) const noexcept;
};
} // namespace acoustic
