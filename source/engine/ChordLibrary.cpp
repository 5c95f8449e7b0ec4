/*
 * Reads a JSON table of chord fingerings and answers queries for them by root, quality, bass and
 * index, on any tuning and capo. read() validates each shape against the neck and stores its
 * position and bass, and after construction nothing here changes the tables. Queries walk the
 * stored list in table order; for a setup other than the standard one adapt() refits each shape
 * and drops those that cannot be played. midiShape() builds on playableShape() and moves the
 * result by octaves towards the key. An all-muted shape stands for "nothing found".
 */
#include "engine/ChordLibrary.h"

#include "ChordData.h"
#include "shared/UntrustedText.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>

namespace acoustic
{
namespace
{
const char* const pitchNames[12] { "C", "C#", "D", "Eb", "E", "F", "F#", "G", "Ab", "A", "Bb", "B" };

// The remainder keeps the sign of the value in C++, hence the second step: -1 with n = 12 gives
// -1, then 11. n must be above 0, so callers deal with an empty list first.
int wrap (int value, int n) noexcept { return ((value % n) + n) % n; }
int fretLimit (int string) noexcept { return string == 0 || string == 5 ? 19 : 18; }

// A table number counts only when it is a whole number within [low, high]; casting first would
// turn 4294967296 into 0 and 1e300 into anything.
bool wholeNumberIn (const juce::var& v, int low, int high, int& result)
{
    double number = 0.0;
    if (v.isInt() || v.isInt64())
        number = static_cast<double> (static_cast<juce::int64> (v));
    else if (v.isDouble())
        number = static_cast<double> (v);
    else
        return false;

    // The range is tested before the cast, because converting a double outside the range of int is
    // undefined. On failure the result is left unwritten.
    if (! std::isfinite (number) || std::floor (number) != number || number < low || number > high)
        return false;
    result = static_cast<int> (number);
    return true;
}

// Setups that pass skip adapt() altogether and use the stored shapes as they stand.
bool isStandard (const GuitarSetup& setup) noexcept
{
    if (setup.capo != 0)
        return false;
    for (int s = 0; s < 6; ++s)
        if (setup.tuning[s] != standardTuning[s])
            return false;
    return true;
}

bool matches (const ChordShape& shape, int bass) noexcept { return bass < 0 || shape.bass == bass; }

ChordShape emptyShape (const int (&tuning)[6]) noexcept
{
    // Every fret keeps its default of -1, so voices() is 0, which is how a caller recognises that
    // nothing was found.
    ChordShape empty;
    for (int s = 0; s < 6; ++s)
        empty.tuning[s] = tuning[s];
    return empty;
}

// shapes() returns a reference, so the empty answer needs an object that outlives the call.
const std::vector<ChordShape> noShapes;
} // namespace

ChordLibrary::ChordLibrary() : ChordLibrary (embeddedTable()) {}

ChordLibrary::ChordLibrary (const juce::String& tableText) { read (tableText); }

juce::String ChordLibrary::embeddedTable()
{
    return juce::String::fromUTF8 (ChordData::chords_json, ChordData::chords_jsonSize);
}

void ChordLibrary::read (const juce::String& tableText)
{
    const auto table = kolvar::parseUntrustedJson (tableText);

    // Text that gave no object or no such array ends here and leaves the library empty.
    const auto* list = table["qualities"].getArray();
    if (list == nullptr)
        return;

    qualities.reserve (static_cast<size_t> (list->size()));
    for (const auto& entry : *list)
    {
        ChordQuality quality;
        quality.name = entry["name"].toString();
        quality.suffix = entry["suffix"].toString();
        quality.group = entry["group"].toString();
        if (const auto* intervals = entry["intervals"].getArray())
            for (const auto& interval : *intervals)
                if (int semitones = 0; wholeNumberIn (interval, 0, 11, semitones))
                    quality.intervals.push_back (semitones);

        if (const auto* roots = entry["roots"].getArray())
        {
            // The place in the array is the pitch class. Roots beyond twelve are ignored and
            // missing ones stay empty, so the others keep their index.
            for (int root = 0; root < juce::jmin (12, roots->size()); ++root)
            {
                const auto* shapes = roots->getReference (root).getArray();
                if (shapes == nullptr)
                    continue;

                auto& out = quality.roots[root];
                out.reserve (static_cast<size_t> (shapes->size()));
                for (const auto& item : *shapes)
                {
                    // Frets -1 (muted) up to the string's highest fret; any other shape is skipped.
                    const auto* frets = item.getArray();
                    if (frets == nullptr || frets->size() != 6)
                        continue;
                    ChordShape shape;
                    bool valid = true;
                    for (int s = 0; s < 6 && valid; ++s)
                        valid = wholeNumberIn (frets->getReference (s), -1, fretLimit (s), shape.frets[s]);
                    if (! valid)
                        continue;

                    // Position is the lowest fret from 1 up, with 0 meaning none found yet; open
                    // strings do not count. The bass comes from the lowest pitch, not the lowest
                    // string number: an open note of 40 at fret 3 gives 43, pitch class 7. A fully
                    // muted shape stores 0 for both.
                    int lowest = std::numeric_limits<int>::max();
                    for (int s = 0; s < 6; ++s)
                    {
                        const int fret = shape.frets[s];
                        if (fret >= 1 && (shape.position == 0 || fret < shape.position))
                            shape.position = fret;
                        if (fret >= 0)
                            lowest = juce::jmin (lowest, standardTuning[s] + fret);
                    }
                    shape.bass = lowest == std::numeric_limits<int>::max() ? 0 : wrap (lowest, 12);
                    out.push_back (shape);
                    ++shapeCount;
                }
            }
        }
        // Kept even when no shape passed, so quality numbers go on matching the table's order.
        qualities.push_back (std::move (quality));
    }
}

//==============================================================================================
juce::String ChordLibrary::pitchName (int note) { return pitchNames[wrap (note, 12)]; }

juce::String ChordLibrary::noteName (int note)
{
    // Rounds down for negative notes too: 60 gives 5 - 1 = 4, and -1 gives -1 - 1 = -2, where
    // plain division would give -1.
    const int octave = (note >= 0 ? note / 12 : (note - 11) / 12) - 1;
    return pitchName (note) + juce::String (octave);
}

const ChordQuality* ChordLibrary::find (int quality) const noexcept
{
    if (qualities.empty())
        return nullptr;
    // Any quality number is pulled into range, so null means an empty library and nothing else.
    return &qualities[static_cast<size_t> (juce::jlimit (0, static_cast<int> (qualities.size()) - 1, quality))];
}

const std::vector<ChordShape>& ChordLibrary::shapes (int root, int quality) const
{
    if (const auto* q = find (quality))
        return q->roots[juce::jlimit (0, 11, root)];
    return noShapes;
}

int ChordLibrary::count (int root, int quality, int bass) const
{
    int n = 0;
    for (const auto& s : shapes (root, quality))
        n += matches (s, bass) ? 1 : 0;
    return n;
}

ChordShape ChordLibrary::shape (int root, int quality, int index, int bass) const
{
    const int n = count (root, quality, bass);
    if (n == 0)
        return emptyShape (standardTuning);

    // Index -1 picks the last match. The countdown below moves only on shapes that match the bass,
    // because the test before it stops the expression for the others.
    int wanted = wrap (index, n);
    for (const auto& s : shapes (root, quality))
        if (matches (s, bass) && wanted-- == 0)
            return s;
    return emptyShape (standardTuning);
}

//==============================================================================================
bool ChordLibrary::adapt (const ChordShape& shape, const GuitarSetup& setup, int offset, ChordShape& result) noexcept
{
    // 64-bit sums: a shape or setup built by hand may hold any int.
    constexpr juce::int64 none = std::numeric_limits<juce::int64>::max();
    int frets[6];
    juce::int64 lowestPressed = none, highestPressed = -1, lowestNote = none;

    for (int s = 0; s < 6; ++s)
    {
        if (shape.frets[s] < 0)
        {
            frets[s] = -1;
            continue;
        }

        // Keeps the pitch and solves for the fret: open 40 at fret 3 on a string now tuned to 38
        // needs fret 5. Frets count from the nut, so a fret equal to the capo is the open string
        // and a lower one cannot sound.
        const auto fret = static_cast<juce::int64> (shape.tuning[s]) + shape.frets[s] + offset - setup.tuning[s];
        if (fret > fretLimit (s) || fret < setup.capo)
            return false;

        frets[s] = static_cast<int> (fret);
        lowestNote = std::min (lowestNote, fret + setup.tuning[s]);
        if (fret > setup.capo)
        {
            lowestPressed = std::min (lowestPressed, fret);
            highestPressed = std::max (highestPressed, fret);
        }
    }

    const bool pressed = highestPressed >= 0;
    // Frets 5 to 8 differ by 3 and pass; 5 to 9 do not. Strings sounding at the capo need no
    // finger and take no part in the span.
    if (pressed && highestPressed - lowestPressed > 3)
        return false;

    // Written only once every string has passed, so a refused shape leaves the result as it was.
    for (int s = 0; s < 6; ++s)
    {
        result.frets[s] = frets[s];
        result.tuning[s] = setup.tuning[s];
    }
    result.position = pressed ? static_cast<int> (lowestPressed) : setup.capo;
    result.bass = lowestNote == none ? 0 : static_cast<int> (((lowestNote % 12) + 12) % 12);
    return true;
}

int ChordLibrary::playableCount (int root, int quality, int bass, GuitarSetup setup) const
{
    if (isStandard (setup))
        return count (root, quality, bass);

    int n = 0;
    ChordShape adapted;
    for (const auto& s : shapes (root, quality))
        n += matches (s, bass) && adapt (s, setup, 0, adapted) ? 1 : 0;
    return n;
}

ChordShape ChordLibrary::playableShape (int root, int quality, int index, int bass, GuitarSetup setup) const
{
    if (isStandard (setup))
        return shape (root, quality, index, bass);

    const auto& list = shapes (root, quality);
    ChordShape adapted;
    int wanted = 0;
    if (index >= 0)
    {
        // Usually the index lies within the playable list: one walk that stops there.
        int n = 0;
        // The count moves only on playable shapes. With 5 of them, index 7 runs through the whole
        // list, leaves n = 5 and wraps to 2 for the second walk below.
        for (const auto& s : list)
            if (matches (s, bass) && adapt (s, setup, 0, adapted) && n++ == index)
                return adapted;
        if (n == 0)
            return emptyShape (setup.tuning);
        wanted = index % n;
    }
    else
    {
        // A negative index counts from the end, so the length must be known before the walk.
        const int n = playableCount (root, quality, bass, setup);
        if (n == 0)
            return emptyShape (setup.tuning);
        wanted = wrap (index, n);
    }

    for (const auto& s : list)
        if (matches (s, bass) && adapt (s, setup, 0, adapted) && wanted-- == 0)
            return adapted;
    return emptyShape (setup.tuning);
}

ChordShape ChordLibrary::midiShape (int key, int quality, int index, int bass, GuitarSetup setup) const
{
    const int root = wrap (key, 12);
    const auto chosen = playableShape (root, quality, index, bass, setup);
    const int voices = chosen.voices();
    // Beyond a few octaves every shape leaves the neck; the limit keeps the sums below exact.
    const juce::int64 wideKey = key;
    // Keys 48 to 59 play the chosen shape where it is: 52 gives 48 - 48 = 0, 64 gives 12 and 40
    // gives -12. Only whole octaves are added, since the root already carries the pitch class.
    const int offset = static_cast<int> (juce::jlimit<juce::int64> (-1200, 1200, (wideKey >= 0 ? wideKey / 12 : (wideKey - 11) / 12) * 12 - 48));

    // The chosen fingering, whole octaves up or down on the same strings, when it fits.
    ChordShape moved;
    if (voices > 0 && adapt (chosen, setup, offset, moved))
        return moved;

    // Otherwise the fingering whose average pitch lies closest to where the moved one would be.
    float target = static_cast<float> (key);
    if (voices > 0)
    {
        juce::int64 sum = 0;
        for (int s = 0; s < 6; ++s)
            if (chosen.frets[s] >= 0)
                sum += static_cast<juce::int64> (chosen.frets[s]) + offset + chosen.tuning[s];
        target = static_cast<float> (sum) / static_cast<float> (voices);
    }

    auto best = emptyShape (setup.tuning);
    float bestCost = 1.0e9f;
    ChordShape adapted;
    for (const auto& s : shapes (root, quality))
    {
        if (! matches (s, bass) || ! adapt (s, setup, 0, adapted))
            continue;
        const int n = adapted.voices();
        if (n == 0)
            continue;
        juce::int64 sum = 0;
        for (int string = 0; string < 6; ++string)
            if (adapted.frets[string] >= 0)
                sum += static_cast<juce::int64> (adapted.frets[string]) + adapted.tuning[string];
        // One semitone of average pitch costs 10 and one voice more or less 0.35, so the number of
        // voices decides only between shapes of nearly equal pitch. On equal cost the earlier
        // shape stays.
        const float cost = static_cast<float> (std::abs (voices - n)) * 0.35f
                         + std::abs (static_cast<float> (sum) / static_cast<float> (n) - target) * 10.0f;
        if (cost < bestCost)
        {
            bestCost = cost;
            best = adapted;
        }
    }
    return best;
}

juce::String ChordLibrary::symbol (int root, int quality, const ChordShape* chordShape) const
{
    auto text = pitchName (root);
    const auto* q = find (quality);
    if (q == nullptr)
        return text;

    text += q->suffix;
    // The slash appears only when the lowest sounding note is not the root: root C with bass 4
    // reads "C/E". A silent shape has no bass to name.
    if (chordShape != nullptr && chordShape->voices() > 0 && chordShape->bass != wrap (root, 12))
        text += "/" + pitchName (chordShape->bass);
    return text;
}
} // namespace acoustic
