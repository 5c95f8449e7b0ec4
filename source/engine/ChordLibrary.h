#pragma once

#include "core/Settings.h"

#include <juce_core/juce_core.h>

#include <vector>

namespace acoustic
{
struct ChordShape
{
    int frets[6] { -1, -1, -1, -1, -1, -1 };
    int tuning[6] { 40, 45, 50, 55, 59, 64 };
    int position = 0;
    int bass = 0;

    int voices() const noexcept
    {
        int n = 0;
        for (auto f : frets)
            n += f >= 0 ? 1 : 0;
        return n;
    }
};

struct ChordQuality
{
    juce::String name;
    juce::String suffix;
    juce::String group;
    std::vector<int> intervals;
    std::vector<ChordShape> roots[12];
};

// Stub until the chord table lands: the 48 quality names, no shapes.
class ChordLibrary
{
public:
    ChordLibrary();

    static juce::String pitchName (int note);
    static juce::String noteName (int note);

    ChordShape playableShape (int root, int quality, int index, int bass, GuitarSetup setup) const;
    ChordShape midiShape (int key, int quality, int index, int bass, GuitarSetup setup) const;
    juce::String symbol (int root, int quality, const ChordShape* shape) const;

    std::vector<ChordQuality> qualities;
    int shapeCount = 0;
};
} // namespace acoustic
