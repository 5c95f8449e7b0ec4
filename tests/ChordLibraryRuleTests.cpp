// The chord library's playable and MIDI queries in tunings and capos other than standard,
// checked against the rules written out here: adapting a stored shape, wrapping the index over
// the adaptable shapes, and a MIDI key's octave move or nearest-pitch fallback.

#include "support/EngineFixtures.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

using namespace acoustic;
using kolvar::testing::sharedChords;

namespace
{
// The answer when no shape fits: all strings muted, but carrying the setup's tuning, because same
// also compares tunings.
ChordShape emptyShape (const GuitarSetup& setup)
{
    ChordShape s;
    for (int i = 0; i < 6; ++i)
    {
        s.frets[i] = -1;
        s.tuning[i] = setup.tuning[i];
    }
    s.position = 0;
    s.bass = 0;
    return s;
}

// Refingers a shape for another tuning and capo so that each string sounds its old pitch plus
// offset. Muted strings stay muted and only take the new tuning. On false, out may be half
// written, so callers use it only after true.
bool adaptByRule (const ChordShape& shape, const GuitarSetup& setup, int offset, ChordShape& out)
{
    out = shape;
    int lowestPressed = 1000, highestPressed = -1, lowestNote = 1000;
    for (int i = 0; i < 6; ++i)
    {
        out.tuning[i] = setup.tuning[i];
        if (shape.frets[i] < 0)
            continue;
        // The fret that gives the wanted pitch on the retuned string. An open low string tuned to
        // 40 becomes fret 2 when the setup tunes it to 38.
        const int n = shape.tuning[i] + shape.frets[i] + offset - setup.tuning[i];
        // The two outer strings reach one fret further than the inner four. Frets count from the
        // nut, so the capo's fret is the lowest that can sound.
        const int limit = (i == 0 || i == 5) ? 19 : 18;
        if (n > limit || n < setup.capo)
            return false;
        out.frets[i] = n;
        lowestNote = std::min (lowestNote, n + setup.tuning[i]);
        // A string sounding at the capo needs no finger and stays out of the stretch. Pressed
        // frets 2 to 5 span 3 and pass; 2 to 6 are refused.
        if (n > setup.capo)
        {
            lowestPressed = std::min (lowestPressed, n);
            highestPressed = std::max (highestPressed, n);
        }
    }
    if (highestPressed >= 0 && highestPressed - lowestPressed > 3)
        return false;
    out.position = highestPressed >= 0 ? lowestPressed : setup.capo;
    // The pitch class of the lowest sounding note, for example 40 gives 4. The second modulo keeps
    // it in 0 to 11 for negative notes, and 1000 still standing means that no string sounds.
    out.bass = lowestNote < 1000 ? ((lowestNote % 12) + 12) % 12 : 0;
    return true;
}

// A negative bass accepts any; otherwise the stored shape's bass must match. The library's order
// is kept, since the index counts through this list.
std::vector<ChordShape> adaptable (int root, int quality, int bass, const GuitarSetup& setup)
{
    std::vector<ChordShape> result;
    for (const auto& s : sharedChords().shapes (root, quality))
    {
        ChordShape a;
        if ((bass < 0 || s.bass == bass) && adaptByRule (s, setup, 0, a))
            result.push_back (a);
    }
    return result;
}

ChordShape playableByRule (int root, int quality, int index, int bass, const GuitarSetup& setup)
{
    const auto list = adaptable (root, quality, bass, setup);
    const int n = static_cast<int> (list.size());
    // Also keeps the modulo below from dividing by zero.
    if (n == 0)
        return emptyShape (setup);
    // The remainder of a negative index is negative in C++, so n is added before the second
    // modulo. With n = 5, index -1 gives 4 and index -7 gives 3.
    return list[static_cast<size_t> (((index % n) + n) % n)];
}

// `nearTie` tells when the fallback's best cost is within rounding of another shape's.
ChordShape midiByRule (int key, int quality, int index, int bass, const GuitarSetup& setup, bool& nearTie)
{
    nearTie = false;
    const auto p = playableByRule (key % 12, quality, index, bass, setup);
    const int v = p.voices();
    // Stored shapes count as belonging to the octave that starts at key 48: key 52 gives 0, key 72
    // gives 24 and key 36 gives -12.
    const int offset = (key / 12) * 12 - 48;
    ChordShape moved;
    if (v > 0 && adaptByRule (p, setup, offset, moved))
        return moved;

    float target = static_cast<float> (key);
    if (v > 0)
    {
        float sum = 0.0f;
        for (int i = 0; i < 6; ++i)
            if (p.frets[i] >= 0)
                sum += static_cast<float> (p.frets[i] + offset + p.tuning[i]);
        // The average pitch the moved shape would have had, although it cannot be played. The bare
        // key number remains only when the chosen shape has no sounding string.
        target = sum / static_cast<float> (v);
    }
    auto best = emptyShape (setup);
    float bestCost = 1.0e9f, secondCost = 1.0e9f;
    for (const auto& a : adaptable (key % 12, quality, bass, setup))
    {
        float sum = 0.0f;
        for (int i = 0; i < 6; ++i)
            if (a.frets[i] >= 0)
                sum += static_cast<float> (a.frets[i] + a.tuning[i]);
        const float cost = static_cast<float> (std::abs (v - a.voices())) * 0.35f
                         + std::abs (sum / static_cast<float> (a.voices()) - target) * 10.0f;
        // The strict comparison keeps the earlier of two equal shapes, so list order decides ties.
        if (cost < bestCost)
        {
            secondCost = bestCost;
            bestCost = cost;
            best = a;
        }
        else if (cost < secondCost)
            secondCost = cost;
    }
    // Within this margin, rounding in a differently ordered sum could choose the other shape, so
    // the caller skips the case. With no candidates both costs keep their starting value and the
    // difference is 0, which also counts as a tie.
    nearTie = secondCost - bestCost < 1.0e-3f;
    return best;
}

std::string describe (const ChordShape& s)
{
    std::string t = "[";
    for (int i = 0; i < 6; ++i)
        t += std::to_string (s.frets[i]) + (i < 5 ? " " : "");
    return t + "] tuned " + std::to_string (s.tuning[0]) + ".." + std::to_string (s.tuning[5]) + " position "
         + std::to_string (s.position) + " bass " + std::to_string (s.bass);
}

bool same (const ChordShape& a, const ChordShape& b)
{
    for (int i = 0; i < 6; ++i)
        if (a.frets[i] != b.frets[i] || a.tuning[i] != b.tuning[i])
            return false;
    return a.position == b.position && a.bass == b.bass;
}

struct Setup { const char* name; GuitarSetup setup; };

// Tunings are MIDI notes from the lowest string up, and the capo is a fret number.
std::vector<Setup> setups()
{
    auto make = [] (std::array<int, 6> t, int capo) {
        GuitarSetup g;
        std::copy (t.begin(), t.end(), g.tuning);
        g.capo = capo;
        return g;
    };
    return {
        { "standard", make ({ 40, 45, 50, 55, 59, 64 }, 0) },
        { "standard, capo 2", make ({ 40, 45, 50, 55, 59, 64 }, 2) },
        { "standard, capo 5", make ({ 40, 45, 50, 55, 59, 64 }, 5) },
        { "drop D", make ({ 38, 45, 50, 55, 59, 64 }, 0) },
        { "open G", make ({ 38, 43, 50, 55, 59, 62 }, 0) },
        { "DADGAD, capo 3", make ({ 38, 45, 50, 55, 57, 62 }, 3) },
        { "half step down, capo 1", make ({ 39, 44, 49, 54, 58, 63 }, 1) },
        { "a tone up", make ({ 42, 47, 52, 57, 61, 66 }, 0) },
    };
}

const int qualities[] { 0, 1, 6, 7, 9, 12, 25, 30 };
} // namespace

TEST (ChordLibraryRule, PlayableShapesWrapOverTheAdaptableShapesInAnySetup)
{
    const auto& chords = sharedChords();
    int compared = 0;
    for (const auto& setup : setups())
        for (const int quality : qualities)
            for (int root = 0; root < 12; ++root)
                for (const int bass : { -1, root, (root + 7) % 12 })
                {
                    // The indices below are built from n, so the count has to agree before they
                    // mean anything. When n is 0, every index must give the empty shape.
                    const int n = static_cast<int> (adaptable (root, quality, bass, setup.setup).size());
                    ASSERT_EQ (chords.playableCount (root, quality, bass, setup.setup), n)
                        << setup.name << " root " << root << " quality " << quality << " bass " << bass;
                    // Covers both sides of each wrap and several turns in either direction. With n
                    // = 4, 2 * n + 3 is 11 and lands on 3, while -5 * n - 2 is -22 and lands on 2.
                    for (const int index : { 0, 1, 3, -1, -2, n - 1, n, n + 1, 2 * n + 3, -n, -n - 1, -5 * n - 2, 2047 })
                    {
                        const auto expected = playableByRule (root, quality, index, bass, setup.setup);
                        const auto got = chords.playableShape (root, quality, index, bass, setup.setup);
                        ++compared;
                        ASSERT_TRUE (same (got, expected)) << setup.name << " root " << root << " quality " << quality << " bass "
                                                           << bass << " index " << index << ": got " << describe (got)
                                                           << " expected " << describe (expected);
                    }
                }
    // The loops make 8 * 8 * 12 * 3 * 13 = 29952 comparisons, so a much smaller total means that
    // cases were lost.
    EXPECT_GT (compared, 20000);
}

TEST (ChordLibraryRule, MidiShapesMoveByOctavesOrTakeTheNearestPitchInAnySetup)
{
    const auto& chords = sharedChords();
    int compared = 0, fallbacks = 0, skipped = 0;
    for (const auto& setup : setups())
        for (const int quality : qualities)
            for (int key = 30; key <= 96; key += 1)
                for (const int index : { 0, 2, -1, 7 })
                {
                    bool nearTie = false;
                    const auto expected = midiByRule (key, quality, index, -1, setup.setup, nearTie);
                    if (nearTie)
                    {
                        ++skipped;
                        continue;
                    }
                    const auto p = playableByRule (key % 12, quality, index, -1, setup.setup);
                    ChordShape moved;
                    // Repeats the condition under which midiByRule moves the shape by octaves;
                    // when it fails, the expected shape came from the nearest-pitch search.
                    if (! (p.voices() > 0 && adaptByRule (p, setup.setup, (key / 12) * 12 - 48, moved)))
                        ++fallbacks;
                    const auto got = chords.midiShape (key, quality, index, -1, setup.setup);
                    ++compared;
                    ASSERT_TRUE (same (got, expected)) << setup.name << " key " << key << " quality " << quality << " index "
                                                       << index << ": got " << describe (got) << " expected " << describe (expected);
                }
    EXPECT_GT (fallbacks, 2000) << "the nearest-pitch search must be exercised";
    // There are 8 * 8 * 67 * 4 = 17152 cases before near ties are skipped, so this also limits how
    // many may be skipped.
    EXPECT_GT (compared, 10000) << skipped << " near ties skipped";
}

// A small table worked by hand. C major [-1, 3, 2, 0, 1, 0] sounds 48 52 55 60 64 (average 55.8).
// Key 72 would move it two octaves up, past the neck, so the shape whose average pitch is nearest
// 79.8 wins, a string count different from 5 costing 0.35 per string against 10 per semitone.
TEST (ChordLibraryRule, MidiShapeFallbackWeighsStringsAgainstPitch)
{
    struct Case { const char* why; const char* candidates; std::array<int, 6> expected; };
    // Each candidate list follows the default fingering (index 0).
    const Case cases[] {
        // [-1,-1,-1,12,13,12] sounds 67 72 76 (avg 71.67, 3 strings): 0.7 + 81.3; [-1,-1,10,9,8,8]
        // sounds 60 64 67 72 (65.75): 0.35 + 140.5. The nearer pitch wins.
        { "nearest average", "[-1,-1,10,9,8,8],[-1,-1,-1,12,13,12]", { -1, -1, -1, 12, 13, 12 } },
        // Two five-string shapes: [-1,15,14,12,13,12] sounds 60 64 67 72 76 (67.8), [-1,3,2,0,1,0]
        // again (55.8): the first is nearer.
        { "same string count", "[-1,15,14,12,13,12]", { -1, 15, 14, 12, 13, 12 } },
        // [-1,-1,17,17,17,15] sounds 67 72 76 79 (73.5, 4 strings): 0.35 + 63; [-1,15,14,12,13,12]
        // at 67.8: 120. The string count costs far less than the pitch.
        { "fewer strings but nearer", "[-1,15,14,12,13,12],[-1,-1,17,17,17,15]", { -1, -1, 17, 17, 17, 15 } },
        // [-1,-1,9,9,9,8] and [-1,-1,10,9,8,8] both sound four strings summing to 263: equal
        // costs, and the first in the list wins.
        { "first of equals", "[-1,-1,9,9,9,8],[-1,-1,10,9,8,8]", { -1, -1, 9, 9, 9, 8 } },
    };
    for (const auto& c : cases)
    {
        // A library with one quality, in which only the first root has shapes. The open C
        // fingering comes first, so index 0 selects it and the candidates compete in the fallback.
        const juce::String table = juce::String ("{\"schema\":1,\"qualities\":[{\"name\":\"Major\",\"suffix\":\"\",\"group\":\"Triads\","
                                                 "\"intervals\":[0,4,7],\"roots\":[[[-1,3,2,0,1,0],")
                                 + c.candidates + "],[],[],[],[],[],[],[],[],[],[],[]]}]}";
        const ChordLibrary library (table);
        ASSERT_EQ (library.qualities.size(), 1u) << c.why;
        // Key 72 asks for root 0 moved by 24. The first sounding string would need fret 3 + 24 =
        // 27, beyond its limit of 18, so the fallback has to decide.
        const auto got = library.midiShape (72, 0, 0, -1, GuitarSetup {});
        for (int s = 0; s < 6; ++s)
            EXPECT_EQ (got.frets[s], c.expected[static_cast<size_t> (s)]) << c.why << " string " << s;
    }
}
