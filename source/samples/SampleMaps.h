#pragma once

#include "samples/SampleData.h"

#include <juce_core/juce_core.h>

#include <map>

namespace acoustic
{
// Loaded recordings of one guitar folder by relative path ("/" separators, case-sensitive).
using SampleLookup = std::map<juce::String, GuitarSample*>;

// Everything the loader and the binding need to know about one of the three mapped guitars.
struct GuitarDescriptor
{
    enum class Kind { archtop, humbucker, sStyle };

    Kind kind;
    int slot;
    const char* label;
    const char* folder;             // sample folder under the root
    int sustainTakes;
    int releaseTakes;
    std::array<int, 3> layerLimits;
    float releaseGain;
    int expectedFiles;
    int sampleRate;                 // accepted recording format
    int channels;
    int bytesPerSample;
    float gain;                     // assigned to every recording
    int fadeFrames;                 // assigned to every recording
    const char* mapName;            // embedded resource file name

    static const GuitarDescriptor& archtop();
    static const GuitarDescriptor& humbucker();
    static const GuitarDescriptor& sStyle();

    // A fresh set with this guitar's constants, ready to be filled and bound.
    std::unique_ptr<SampleSet> createSet() const;

    // The embedded map text, empty if the resource is missing.
    juce::String embeddedMap() const;
};

// Binds a map to loaded recordings, filling the set's slots and gestures. The first failing
// check ends the binding with its message; the set may then be half-filled and must be dropped.
juce::Result bindSampleMap (const GuitarDescriptor& guitar, const juce::String& mapText,
                            const SampleLookup& lookup, SampleSet& set);
} // namespace acoustic
