#pragma once

#include "shared/GuitarTypes.h"

#include <juce_core/juce_core.h>

#include <vector>

namespace acoustic
{
// One fingering. String 0 is the lowest string; fret -1 = muted, 0 = open (or the capo fret once
// adapted to a setup).
struct ChordShape
{
    int frets[6] { -1, -1, -1, -1, -1, -1 };
    int tuning[6] { standardTuning[0], standardTuning[1], standardTuning[2],
                    standardTuning[3], standardTuning[4], standardTuning[5] }; // open notes the frets refer to
    int position = 0;                         // lowest pressed fret above the capo, else the capo fret
    int bass = 0;                             // pitch class of the lowest sounding note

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
    std::vector<ChordShape> roots[12]; // index = root pitch class
};

// Every fingering the instrument knows, read once from the embedded chord table and immutable
// afterwards, so any thread may query it. The playable and MIDI queries allocate nothing.
//
// Root arguments are clamped to 0-11 and quality arguments to the existing qualities; a bass
// argument below 0 means any bass, otherwise only shapes whose stored bass equals it take part.
// Indices wrap around in both directions.
class ChordLibrary
{
public:
    // Reads the embedded table.
    ChordLibrary();
    // Reads the given table text; a missing or unparsable text leaves the library empty.
    explicit ChordLibrary (const juce::String& tableText);

    // The embedded table exactly as it ships.
    static juce::String embeddedTable();

    static juce::String pitchName (int note);
    static juce::String noteName (int note);

    const std::vector<ChordShape>& shapes (int root, int quality) const;
    int count (int root, int quality, int bass) const;
    ChordShape shape (int root, int quality, int index, int bass) const;
    int playableCount (int root, int quality, int bass, GuitarSetup setup) const;
    ChordShape playableShape (int root, int quality, int index, int bass, GuitarSetup setup) const;
    ChordShape midiShape (int key, int quality, int index, int bass, GuitarSetup setup) const;
    juce::String symbol (int root, int quality, const ChordShape* shape) const;

    // Moves a shape onto a setup, shifted by `offset` semitones. False when a string would leave
    // the neck (fret above 19 on the outer strings, 18 on the inner ones, or below the capo) or
    // the pressed frets would span more than four frets.
    static bool adapt (const ChordShape& shape, const GuitarSetup& setup, int offset, ChordShape& result) noexcept;

    std::vector<ChordQuality> qualities;
    int shapeCount = 0;

private:
    void read (const juce::String& tableText);
    const ChordQuality* find (int quality) const noexcept;
};
} // namespace acoustic
