/*
 * Tests of the chord library against tables and rules worked out here, apart from the library's
 * own results. The embedded JSON is first checked directly, then the library that reads it, then
 * lookups by root, quality, index and bass, fitting of shapes to a tuning and capo, choice of a
 * shape for a MIDI key, and chord names. The last test drives the processor through its parameters
 * and the engine's held-key fields and compares the result with direct library calls. Tests that
 * need the real table share one const library, while parser tests build small ones from literal
 * text. Quality numbers used throughout are positions in the expected list, and roots are
 * semitones above C.
 */
#include "core/Processor.h"
#include "engine/ChordLibrary.h"

#include <gtest/gtest.h>

#include <array>
#include <climits>
#include <cmath>
#include <set>

using acoustic::ChordLibrary;
using acoustic::ChordShape;
using acoustic::GuitarSetup;

namespace
{
using Frets = std::array<int, 6>;

// One row of the reference list. The row's position is the quality index that the tests pass as a
// bare number, such as 7 for the dominant seventh or 47 for the last row, so inserting a row
// anywhere but at the end shifts those numbers.
struct ExpectedQuality
{
    const char* name;
    const char* suffix;
    const char* group;
    // Semitones above the root in ascending order, folded into one octave, so a ninth is written 2
    // and a thirteenth 9. The vectors are compared element by element, which makes the order part
    // of the check.
    std::vector<int> intervals;
    // Stored fingerings summed over the 12 roots. The column adds up to the 47128 expected for the
    // whole table, so a change to one row needs the same change in that total.
    int shapes;
};

const std::vector<ExpectedQuality> expectedQualities {
    { "Major", "", "Triads", { 0, 4, 7 }, 1076 },
    { "Minor", "m", "Triads", { 0, 3, 7 }, 1058 },
    { "Suspended 2", "sus2", "Triads", { 0, 2, 7 }, 1118 },
    { "Suspended 4", "sus4", "Triads", { 0, 5, 7 }, 1118 },
    { "Diminished", "dim", "Triads", { 0, 3, 6 }, 624 },
    { "Augmented", "aug", "Triads", { 0, 4, 8 }, 1221 },
    { "Power fifth", "5", "Triads", { 0, 7 }, 284 },
    { "Dominant seventh", "7", "Sevenths", { 0, 4, 7, 10 }, 1238 },
    { "Major seventh", "maj7", "Sevenths", { 0, 4, 7, 11 }, 1377 },
    { "Minor seventh", "m7", "Sevenths", { 0, 3, 7, 10 }, 1387 },
    { "Minor major seventh", "mMaj7", "Sevenths", { 0, 3, 7, 11 }, 1142 },
    { "Half diminished", "m7b5", "Sevenths", { 0, 3, 6, 10 }, 1263 },
    { "Diminished seventh", "dim7", "Sevenths", { 0, 3, 6, 9 }, 1068 },
    { "Augmented seventh", "7#5", "Sevenths", { 0, 4, 8, 10 }, 1010 },
    { "Augmented major seventh", "maj7#5", "Sevenths", { 0, 4, 8, 11 }, 1097 },
    { "Seventh suspended 4", "7sus4", "Sevenths", { 0, 5, 7, 10 }, 1409 },
    { "Seventh suspended 2", "7sus2", "Sevenths", { 0, 2, 7, 10 }, 1214 },
    { "Major sixth", "6", "Sixths & added tones", { 0, 4, 7, 9 }, 1387 },
    { "Minor sixth", "m6", "Sixths & added tones", { 0, 3, 7, 9 }, 1263 },
    { "Add ninth", "add9", "Sixths & added tones", { 0, 2, 4, 7 }, 1238 },
    { "Minor add ninth", "madd9", "Sixths & added tones", { 0, 2, 3, 7 }, 904 },
    { "Add eleventh", "add11", "Sixths & added tones", { 0, 4, 5, 7 }, 940 },
    { "Minor add eleventh", "madd11", "Sixths & added tones", { 0, 3, 5, 7 }, 1214 },
    { "Six nine", "6/9", "Sixths & added tones", { 0, 2, 4, 7, 9 }, 1211 },
    { "Minor six nine", "m6/9", "Sixths & added tones", { 0, 2, 3, 7, 9 }, 1044 },
    { "Dominant ninth", "9", "Extensions", { 0, 2, 4, 7, 10 }, 974 },
    { "Major ninth", "maj9", "Extensions", { 0, 2, 4, 7, 11 }, 1039 },
    { "Minor ninth", "m9", "Extensions", { 0, 2, 3, 7, 10 }, 968 },
    { "Minor major ninth", "mMaj9", "Extensions", { 0, 2, 3, 7, 11 }, 611 },
    { "Ninth suspended 4", "9sus4", "Extensions", { 0, 2, 5, 7, 10 }, 1211 },
    { "Dominant eleventh", "11", "Extensions", { 0, 2, 4, 5, 7, 10 }, 382 },
    { "Minor eleventh", "m11", "Extensions", { 0, 2, 3, 5, 7, 10 }, 380 },
    { "Dominant thirteen (no 5, 11)", "13", "Extensions", { 0, 2, 4, 9, 10 }, 810 },
    { "Major thirteen (no 5, 11)", "maj13", "Extensions", { 0, 2, 4, 9, 11 }, 818 },
    { "Minor thirteen (no 5, 11)", "m13", "Extensions", { 0, 2, 3, 9, 10 }, 274 },
    { "Seventh flat ninth", "7b9", "Altered", { 0, 1, 4, 7, 10 }, 742 },
    { "Seventh sharp ninth", "7#9", "Altered", { 0, 3, 4, 7, 10 }, 1004 },
    { "Seventh flat fifth", "7b5", "Altered", { 0, 4, 6, 10 }, 1002 },
    { "Seventh sharp eleventh", "7#11", "Altered", { 0, 4, 6, 7, 10 }, 706 },
    { "Seventh flat thirteen", "7b13", "Altered", { 0, 4, 7, 8, 10 }, 809 },
    { "Major seventh sharp eleventh", "maj7#11", "Altered", { 0, 4, 6, 7, 11 }, 1173 },
    { "Ninth flat fifth", "9b5", "Altered", { 0, 2, 4, 6, 10 }, 636 },
    { "Ninth sharp fifth", "9#5", "Altered", { 0, 2, 4, 8, 10 }, 636 },
    { "Seventh flat ninth sharp fifth", "7b9#5", "Altered", { 0, 1, 4, 8, 10 }, 717 },
    { "Seventh sharp ninth sharp fifth", "7#9#5", "Altered", { 0, 3, 4, 8, 10 }, 933 },
    { "Major seventh flat fifth", "maj7b5", "Altered", { 0, 4, 6, 11 }, 1219 },
    { "Minor seventh add eleventh", "m7add11", "Extensions", { 0, 3, 5, 7, 10 }, 1211 },
    { "Major seventh add thirteenth", "maj7add13", "Extensions", { 0, 4, 7, 9, 11 }, 968 },
};

// MIDI notes of the open strings, with index 0 the low E (40 is E2). Fret arrays use the same
// string order, so the pitch of string s is standard[s] plus its fret.
constexpr int standard[6] { 40, 45, 50, 55, 59, 64 };

// Pins the first entry of a root's list, the one returned for index 0. Quality comes before root
// here, while the library's calls take root first.
struct DefaultFingering
{
    int quality, root;
    // -1 marks a string that is not played, 0 an open string.
    Frets frets;
};

const DefaultFingering defaultFingerings[] {
    { 0, 0, { -1, 3, 2, 0, 1, 0 } }, // C
    { 0, 4, { 0, 2, 2, 1, 0, 0 } },  // E
    { 0, 7, { 3, 2, 0, 0, 0, 3 } },  // G
    { 0, 9, { -1, 0, 2, 2, 2, 0 } }, // A
    { 1, 4, { 0, 2, 2, 0, 0, 0 } },  // Em
    { 1, 9, { -1, 0, 2, 2, 1, 0 } }, // Am
    { 7, 7, { 3, 2, 0, 0, 0, 1 } },  // G7
};

// Copies the frets into a std::array, which compares by element and can be printed on failure.
// Comparing the plain arrays with EXPECT_EQ would compare addresses.
Frets fretsOf (const ChordShape& shape) { return { shape.frets[0], shape.frets[1], shape.frets[2], shape.frets[3], shape.frets[4], shape.frets[5] }; }

// Sets the frets only. Tuning, position and bass keep the values a new ChordShape starts with, so
// tests read derived fields from the result of adapt, not from this input.
ChordShape makeShape (Frets frets)
{
    ChordShape shape;
    std::copy (frets.begin(), frets.end(), shape.frets);
    return shape;
}

GuitarSetup makeSetup (std::array<int, 6> tuning, int capo = 0)
{
    GuitarSetup setup;
    std::copy (tuning.begin(), tuning.end(), setup.tuning);
    setup.capo = capo;
    return setup;
}

// The low string is 38 instead of 40, two semitones down, so a note on it needs a fret two higher
// to keep its pitch.
const GuitarSetup dropD = makeSetup ({ 38, 45, 50, 55, 59, 64 });

// Whitespace outside string literals.
bool hasLooseWhitespace (const juce::String& text)
{
    // A small state machine: whitespace counts only while inString is false, so names such as
    // "Minor seventh" may contain spaces.
    bool inString = false, escaped = false;
    for (auto c : text)
    {
        if (inString)
        {
            if (escaped) escaped = false;
            else if (c == '\\') escaped = true;
            else if (c == '"') inString = false;
        }
        else if (c == '"') inString = true;
        else if (juce::CharacterFunctions::isWhitespace (c)) return true;
    }
    return false;
}

const ChordLibrary& library()
{
    // Built on the first call and reused afterwards, so the large table is parsed once for the
    // tests that share it. Being const, it carries no changes from one test to the next.
    static const ChordLibrary shared;
    return shared;
}
} // namespace

//==============================================================================================
// The rule checker: everything the shipped table promises, read from the embedded bytes.
TEST (ChordTable, embeddedTableKeepsEveryRule)
{
    // Works on the raw JSON instead of a ChordLibrary, because the library skips malformed shapes
    // and would hide them from these checks.
    const auto text = ChordLibrary::embeddedTable();
    ASSERT_TRUE (text.isNotEmpty());
    EXPECT_FALSE (hasLooseWhitespace (text)) << "the table is stored compact";

    juce::var table;
    ASSERT_TRUE (juce::JSON::parse (text, table).wasOk());
    EXPECT_EQ (static_cast<int> (table["schema"]), 1);
    const auto* tuningList = table["tuning"].getArray();
    ASSERT_NE (tuningList, nullptr);
    ASSERT_EQ (tuningList->size(), 6);
    for (int s = 0; s < 6; ++s)
        EXPECT_EQ (static_cast<int> (tuningList->getReference (s)), standard[s]);

    const auto* qualities = table["qualities"].getArray();
    ASSERT_NE (qualities, nullptr);
    ASSERT_EQ (qualities->size(), static_cast<int> (expectedQualities.size()));

    int total = 0;
    for (int q = 0; q < qualities->size(); ++q)
    {
        const auto& quality = qualities->getReference (q);
        // Rows are paired by position. The size assertion above keeps this index in range.
        const auto& expected = expectedQualities[static_cast<size_t> (q)];
        SCOPED_TRACE (expected.name);

        EXPECT_EQ (quality["name"].toString(), juce::String (expected.name));
        EXPECT_EQ (quality["suffix"].toString(), juce::String (expected.suffix));
        EXPECT_EQ (quality["group"].toString(), juce::String (expected.group));
        std::vector<int> intervals;
        if (const auto* list = quality["intervals"].getArray())
            for (const auto& v : *list)
                intervals.push_back (static_cast<int> (v));
        EXPECT_EQ (intervals, expected.intervals);

        const auto* roots = quality["roots"].getArray();
        ASSERT_NE (roots, nullptr);
        ASSERT_EQ (roots->size(), 12);
        const int tones = static_cast<int> (expected.intervals.size());

        int qualityTotal = 0;
        for (int root = 0; root < 12; ++root)
        {
            // One bit per pitch class, with C as bit 0. C major sets bits 0, 4 and 7, which gives
            // 145; for G major the fifth wraps, as (7 + 7) % 12 is 2, so bits 2, 7 and 11 are set.
            int chordMask = 0;
            for (auto interval : expected.intervals)
                chordMask |= 1 << ((root + interval) % 12);

            const auto* shapes = roots->getReference (root).getArray();
            ASSERT_NE (shapes, nullptr);
            EXPECT_GE (shapes->size(), 3) << "root " << root;
            qualityTotal += shapes->size();

            // Starts empty for each root, so only repeats within one list are errors. The same
            // fingering may appear under another chord with the same tones: C6 and Am7 both
            // consist of C, E, G and A.
            std::set<Frets> seen;
            for (const auto& item : *shapes)
            {
                const auto* fretList = item.getArray();
                ASSERT_NE (fretList, nullptr);
                ASSERT_EQ (fretList->size(), 6);
                Frets frets {};
                for (int s = 0; s < 6; ++s)
                {
                    const auto& v = fretList->getReference (s);
                    // Checked before the cast, since a juce::var holding text or a fraction would
                    // also convert to an int without complaint.
                    ASSERT_TRUE (v.isInt()) << "frets are whole numbers";
                    frets[static_cast<size_t> (s)] = static_cast<int> (v);
                }
                const auto described = juce::JSON::toString (item, true).toStdString();
                SCOPED_TRACE ("root " + std::to_string (root) + " " + described);

                EXPECT_TRUE (seen.insert (frets).second) << "duplicate";

                // Running values for one shape. The starting extremes leave highest below lowest
                // when no string is pressed, which the span check relies on.
                int mask = 0, sounding = 0, first = -1, last = -1, lowest = INT_MAX, highest = INT_MIN;
                for (int s = 0; s < 6; ++s)
                {
                    const int fret = frets[static_cast<size_t> (s)];
                    EXPECT_GE (fret, -1);
                    // The two outer strings may reach fret 19, the four inner ones 18. The tests
                    // of adapt expect the same limits.
                    EXPECT_LE (fret, s == 0 || s == 5 ? 19 : 18);
                    if (fret < 0)
                        continue;
                    // For x32010 the pitches are 48, 52, 55, 60 and 64, which fold to classes 0,
                    // 4, 7, 0 and 4. The mask is 145 again, so a missing tone and a foreign tone
                    // both break the equality below.
                    mask |= 1 << ((standard[s] + fret) % 12);
                    ++sounding;
                    if (first < 0)
                        first = s;
                    last = s;
                    if (fret > 0)
                    {
                        lowest = std::min (lowest, fret);
                        highest = std::max (highest, fret);
                    }
                }
                EXPECT_EQ (mask, chordMask) << "sounds exactly the chord tones";
                // At least three strings even for the two-tone power fifth, and at least one
                // string per tone otherwise. The six-tone elevenths therefore need all six
                // strings.
                EXPECT_GE (sounding, std::max (3, tones));
                // x32010 runs from string 1 to string 5 with five sounding, so 5 - 1 + 1 matches.
                // A muted string in between would make the range longer than the count.
                EXPECT_EQ (last - first + 1, sounding) << "sounding strings are adjacent";
                // Skips shapes with only open and muted strings. Without the guard, INT_MIN -
                // INT_MAX would overflow.
                if (highest >= lowest)
                {
                    // A difference of 3 covers four frets. Open strings were left out above, so an
                    // open string beside fret 8 does not widen the span.
                    EXPECT_LE (highest - lowest, 3);
                }
            }
        }
        EXPECT_EQ (qualityTotal, expected.shapes);
        total += qualityTotal;
    }
    EXPECT_EQ (total, 47128);
    EXPECT_EQ ((*(*qualities)[0]["roots"].getArray())[0].getArray()->size(), 104) << "C major";

    for (const auto& pinned : defaultFingerings)
    {
        // The order within a list matters as well as its content, since index 0 is what a lookup
        // without further choice returns.
        const auto& first = (*(*(*qualities)[pinned.quality]["roots"].getArray())[pinned.root].getArray())[0];
        Frets frets {};
        for (int s = 0; s < 6; ++s)
            frets[static_cast<size_t> (s)] = static_cast<int> ((*first.getArray())[s]);
        EXPECT_EQ (frets, pinned.frets) << "quality " << pinned.quality << " root " << pinned.root;
    }
}

TEST (ChordTable, libraryReadsTheWholeTable)
{
    const auto& chords = library();
    ASSERT_EQ (chords.qualities.size(), expectedQualities.size());
    EXPECT_EQ (chords.shapeCount, 47128);
    for (size_t q = 0; q < expectedQualities.size(); ++q)
    {
        EXPECT_EQ (chords.qualities[q].name, juce::String (expectedQualities[q].name));
        EXPECT_EQ (chords.qualities[q].suffix, juce::String (expectedQualities[q].suffix));
        EXPECT_EQ (chords.qualities[q].intervals, expectedQualities[q].intervals);
    }

    // Position and bass are derived on reading.
    for (const auto& s : chords.shapes (7, 7))
    {
        // Recomputed for G7: position is the lowest pressed fret, or 0 if there is none, and bass
        // is the pitch class of the lowest sounding note. The minimum runs over pitches, not
        // string numbers, because fret 10 on string 0 gives 50 and lies above the open string 1 at
        // 45.
        int position = 0, lowest = INT_MAX;
        for (int i = 0; i < 6; ++i)
        {
            EXPECT_EQ (s.tuning[i], standard[i]);
            if (s.frets[i] >= 1 && (position == 0 || s.frets[i] < position))
                position = s.frets[i];
            if (s.frets[i] >= 0)
                lowest = std::min (lowest, standard[i] + s.frets[i]);
        }
        EXPECT_EQ (s.position, position);
        EXPECT_EQ (s.bass, lowest % 12);
    }
}

TEST (ChordTable, parameterLayoutOffersTheLibraryQualities)
{
    // The choice index is used as the library's quality index, so the names must agree in order as
    // well as in number. Otherwise the name on display and the chord played would differ.
    acoustic::ElectricProcessor processor;
    auto* quality = dynamic_cast<juce::AudioParameterChoice*> (processor.state.getParameter ("quality"));
    ASSERT_NE (quality, nullptr);
    ASSERT_EQ (quality->choices.size(), static_cast<int> (expectedQualities.size()));
    for (int q = 0; q < quality->choices.size(); ++q)
        EXPECT_EQ (quality->choices[q], juce::String (expectedQualities[static_cast<size_t> (q)].name));
}

//==============================================================================================
TEST (ChordLibrary, readsOnlyWellFormedShapes)
{
    // Root 0 holds six candidates, of which two pass: the C shape and the one with all strings
    // muted. The short array, the plain string, the array containing "1" and the seven-number
    // array are dropped. A thirteenth root list follows the 12 valid ones, and the second quality
    // has no roots at all.
    const ChordLibrary chords (R"({"qualities":[
        {"name":"Major","suffix":"","group":"Triads","intervals":[0,4,7],
         "roots":[[[-1,3,2,0,1,0],[1,2,3],"x",[0,2,2,"1",0,0],[-1,-1,-1,-1,-1,-1],[0,2,2,1,0,0,0]],
                  [],[],[],[],[],[],[],[],[],[],[],[[0,2,2,1,0,0]]]},
        {"name":"Empty","suffix":"e","group":"G","intervals":[0]}]})");

    ASSERT_EQ (chords.qualities.size(), 2u);
    EXPECT_EQ (chords.shapeCount, 2) << "only six-number arrays count, only 12 roots are read";
    ASSERT_EQ (chords.shapes (0, 0).size(), 2u);
    EXPECT_EQ (chords.shapes (0, 0)[0].position, 1);
    EXPECT_EQ (chords.shapes (0, 0)[0].bass, 0);
    // Six times -1 is still well formed, so the silent shape is kept and counted, with position
    // and bass at 0.
    EXPECT_EQ (chords.shapes (0, 0)[1].voices(), 0);
    EXPECT_EQ (chords.shapes (0, 0)[1].position, 0);
    EXPECT_EQ (chords.shapes (0, 0)[1].bass, 0);
    // The thirteenth list must be ignored, not folded into the last valid root.
    EXPECT_EQ (chords.count (11, 0, -1), 0);
    EXPECT_EQ (chords.qualities[1].name, "Empty");
    EXPECT_EQ (chords.count (0, 1, -1), 0);
}

TEST (ChordLibrary, withoutATableEveryQueryIsEmpty)
{
    // Covers text that does not parse, an object whose qualities value is no array, and an array
    // at the top level. None of them may fail construction or a later query.
    for (const auto* text : { "", "not json", R"({"qualities":5})", "[1,2,3]" })
    {
        SCOPED_TRACE (text);
        const ChordLibrary chords { juce::String (text) };
        EXPECT_TRUE (chords.qualities.empty());
        EXPECT_EQ (chords.shapeCount, 0);
        EXPECT_TRUE (chords.shapes (0, 0).empty());
        EXPECT_EQ (chords.count (0, 0, -1), 0);
        EXPECT_EQ (chords.shape (0, 0, 0, -1).voices(), 0);
        EXPECT_EQ (chords.playableCount (0, 0, -1, dropD), 0);

        // Even a result without notes carries the tuning of the setup that was passed in, so a
        // caller can still read the open strings.
        const auto playable = chords.playableShape (3, 2, 1, -1, dropD);
        EXPECT_EQ (playable.voices(), 0);
        EXPECT_EQ (playable.tuning[0], 38);
        EXPECT_EQ (chords.midiShape (60, 0, 0, -1, dropD).voices(), 0);
        // With no quality to supply a suffix, the symbol shrinks to the root name, whatever
        // quality index is asked for.
        EXPECT_EQ (chords.symbol (3, 5, nullptr), "Eb");
        const auto empty = chords.shape (0, 0, 0, -1);
        EXPECT_EQ (chords.symbol (2, 0, &empty), "D");
    }
}

TEST (ChordLibrary, shapesWrapAroundInBothDirections)
{
    const auto& chords = library();
    // The arguments are root, quality, index and bass, where a bass of -1 accepts any bass note.
    const auto c = chords.shape (0, 0, 0, -1);
    EXPECT_EQ (fretsOf (c), (Frets { -1, 3, 2, 0, 1, 0 }));
    EXPECT_EQ (c.position, 1);
    EXPECT_EQ (c.bass, 0);

    const auto& list = chords.shapes (0, 0);
    ASSERT_EQ (list.size(), 104u);
    EXPECT_EQ (chords.count (0, 0, -1), 104);
    // With 104 shapes, index 104 returns to 0, -105 lands on 103 like -1, and 317 lands on 5.
    EXPECT_EQ (fretsOf (chords.shape (0, 0, 104, -1)), fretsOf (c));
    EXPECT_EQ (fretsOf (chords.shape (0, 0, -1, -1)), fretsOf (list.back()));
    EXPECT_EQ (fretsOf (chords.shape (0, 0, -105, -1)), fretsOf (list.back()));
    EXPECT_EQ (fretsOf (chords.shape (0, 0, 104 * 3 + 5, -1)), fretsOf (list[5]));
    // In C++ the remainder takes the sign of the dividend, so 104 is added before the second
    // remainder. With a 32-bit int, INT_MIN % 104 is -24, which becomes 80. Negating INT_MIN
    // instead would overflow.
    EXPECT_EQ (fretsOf (chords.shape (0, 0, INT_MIN, -1)), fretsOf (list[static_cast<size_t> (((INT_MIN % 104) + 104) % 104)]));
    EXPECT_EQ (fretsOf (chords.shape (0, 0, INT_MAX, -1)), fretsOf (list[static_cast<size_t> (INT_MAX % 104)]));
}

TEST (ChordLibrary, argumentsAreClamped)
{
    const auto& chords = library();
    // Comparing addresses shows that both calls return the very same list. Root and quality stop
    // at the ends and do not wrap as the index does: root 40 gives 11, where wrapping would give
    // 4.
    EXPECT_EQ (&chords.shapes (-4, 0), &chords.shapes (0, 0));
    EXPECT_EQ (&chords.shapes (40, 0), &chords.shapes (11, 0));
    EXPECT_EQ (&chords.shapes (0, -1), &chords.shapes (0, 0));
    EXPECT_EQ (&chords.shapes (0, 1000), &chords.shapes (0, 47));
    EXPECT_EQ (chords.symbol (0, 1000, nullptr), "Cmaj7add13");
}

TEST (ChordLibrary, bassFilterSelectsInversions)
{
    const auto& chords = library();
    int withG = 0;
    for (const auto& s : chords.shapes (0, 0))
        withG += s.bass == 7 ? 1 : 0;
    ASSERT_GT (withG, 0);
    EXPECT_EQ (chords.count (0, 0, 7), withG);
    EXPECT_EQ (chords.count (0, 0, 1), 0) << "C# is no tone of C major";

    // Runs two steps past either end of the filtered list, so wrapping must use the number of
    // matches and not the full 104.
    for (int i = -2; i < withG + 2; ++i)
        EXPECT_EQ (chords.shape (0, 0, i, 7).bass, 7);
    const auto inversion = chords.shape (0, 0, 0, 7);
    EXPECT_EQ (chords.symbol (0, 0, &inversion), "C/G");

    // A filter without matches returns a silent shape instead of ignoring the filter. A plain
    // lookup gives it standard tuning, a playable lookup the tuning of the setup.
    const auto none = chords.shape (0, 0, 0, 1);
    EXPECT_EQ (none.voices(), 0);
    EXPECT_EQ (none.tuning[0], 40);
    EXPECT_EQ (chords.playableShape (0, 0, 0, 1, dropD).tuning[0], 38);
}

TEST (ChordLibrary, standardSetupAnswersLikeTheStoredLists)
{
    const auto& chords = library();
    const GuitarSetup setup;
    // In standard tuning without a capo the frets stay as stored, and the table already keeps the
    // fret and span limits, so fitting must neither drop nor reorder anything. Index -1 compares
    // the list ends.
    for (int q : { 0, 9, 30, 47 })
        for (int root = 0; root < 12; ++root)
        {
            EXPECT_EQ (chords.playableCount (root, q, -1, setup), chords.count (root, q, -1));
            for (int i : { 0, 3, -1 })
                EXPECT_EQ (fretsOf (chords.playableShape (root, q, i, -1, setup)), fretsOf (chords.shape (root, q, i, -1)));
        }
}

//==============================================================================================
TEST (ChordAdapt, dropDMovesTheLowString)
{
    ChordShape adapted;
    // The open low E at 40 becomes fret 2 on a string tuned to 38, while the other strings keep
    // their frets. The lowest note is still 40, so bass is 40 % 12, which is 4.
    ASSERT_TRUE (ChordLibrary::adapt (makeShape ({ 0, 2, 2, 1, 0, 0 }), dropD, 0, adapted));
    EXPECT_EQ (fretsOf (adapted), (Frets { 2, 2, 2, 1, 0, 0 }));
    EXPECT_EQ (adapted.position, 1);
    EXPECT_EQ (adapted.bass, 4);
    EXPECT_EQ (adapted.tuning[0], 38);

    // The library's default E in Drop D is that shape.
    EXPECT_EQ (fretsOf (library().playableShape (4, 0, 0, -1, dropD)), (Frets { 2, 2, 2, 1, 0, 0 }));
}

TEST (ChordAdapt, capoRules)
{
    // Frets are counted from the nut even with a capo, so fret 2 is the lowest that can sound here
    // and a 0 makes the shape unplayable.
    const auto capo2 = makeSetup ({ 40, 45, 50, 55, 59, 64 }, 2);
    ChordShape adapted;
    EXPECT_FALSE (ChordLibrary::adapt (makeShape ({ -1, 3, 2, 0, 1, 0 }), capo2, 0, adapted)) << "open string below the capo";
    EXPECT_FALSE (ChordLibrary::adapt (makeShape ({ -1, 0, 2, 2, 2, 0 }), capo2, 0, adapted));

    // The 2s are held by the capo and only the 4s are pressed, hence position 4. If nothing lies
    // above the capo, as in the next shape, position is the capo fret itself. The bass is 45 + 2 =
    // 47, class 11.
    ASSERT_TRUE (ChordLibrary::adapt (makeShape ({ -1, 2, 4, 4, 4, 2 }), capo2, 0, adapted));
    EXPECT_EQ (fretsOf (adapted), (Frets { -1, 2, 4, 4, 4, 2 }));
    EXPECT_EQ (adapted.position, 4) << "the lowest fret above the capo";
    EXPECT_EQ (adapted.bass, 11);

    ASSERT_TRUE (ChordLibrary::adapt (makeShape ({ -1, -1, 2, 2, 2, 2 }), capo2, 0, adapted));
    EXPECT_EQ (adapted.position, 2) << "only capo frets";

    // With a capo the playable list is exactly the stored shapes played at fret 2 or higher.
    const auto& chords = library();
    for (int q : { 0, 7, 25 })
        for (int root = 0; root < 12; ++root)
        {
            // Tuning is standard, so the capo is the only thing that can exclude a stored shape.
            // The expected count can therefore be taken straight from the frets, with muted
            // strings accepted.
            int expected = 0;
            for (const auto& s : chords.shapes (root, q))
            {
                bool fits = true;
                for (auto f : s.frets)
                    fits = fits && (f < 0 || f >= 2);
                expected += fits ? 1 : 0;
            }
            EXPECT_EQ (chords.playableCount (root, q, -1, capo2), expected) << q << " " << root;
            if (expected > 0)
            {
                for (auto f : chords.playableShape (root, q, 0, -1, capo2).frets)
                    EXPECT_TRUE (f < 0 || f >= 2);
            }
        }
}

TEST (ChordAdapt, fretLimitsPerString)
{
    ChordShape adapted;
    // One semitone down needs fret 19: fine on the outer strings, too high on the inner ones.
    EXPECT_TRUE (ChordLibrary::adapt (makeShape ({ 18, -1, -1, -1, -1, -1 }), makeSetup ({ 39, 45, 50, 55, 59, 64 }), 0, adapted));
    // Pitch 40 + 18 = 58 on a string tuned to 39 needs fret 19. The same step on an inner string
    // exceeds 18, and starting from 19 gives 20, too high even on an outer string.
    EXPECT_EQ (adapted.frets[0], 19);
    EXPECT_FALSE (ChordLibrary::adapt (makeShape ({ -1, 18, -1, -1, -1, -1 }), makeSetup ({ 40, 44, 50, 55, 59, 64 }), 0, adapted));
    EXPECT_FALSE (ChordLibrary::adapt (makeShape ({ -1, -1, -1, -1, 18, -1 }), makeSetup ({ 40, 45, 50, 55, 58, 64 }), 0, adapted));
    EXPECT_TRUE (ChordLibrary::adapt (makeShape ({ -1, -1, -1, -1, -1, 18 }), makeSetup ({ 40, 45, 50, 55, 59, 63 }), 0, adapted));
    EXPECT_FALSE (ChordLibrary::adapt (makeShape ({ 19, -1, -1, -1, -1, -1 }), makeSetup ({ 39, 45, 50, 55, 59, 64 }), 0, adapted));
    // Tuning up pushes an open string below the nut.
    EXPECT_FALSE (ChordLibrary::adapt (makeShape ({ 0, -1, -1, -1, -1, -1 }), makeSetup ({ 41, 45, 50, 55, 59, 64 }), 0, adapted));
}

TEST (ChordAdapt, spanOfFourFretsOnly)
{
    const GuitarSetup setup;
    ChordShape adapted;
    // Frets 5 and 8 differ by 3 and fit, while 5 and 9 differ by 4 and do not.
    EXPECT_TRUE (ChordLibrary::adapt (makeShape ({ 5, 8, -1, -1, -1, -1 }), setup, 0, adapted));
    EXPECT_FALSE (ChordLibrary::adapt (makeShape ({ 5, 9, -1, -1, -1, -1 }), setup, 0, adapted));
    // Open strings are no pressed frets; moved up an octave they are.
    EXPECT_TRUE (ChordLibrary::adapt (makeShape ({ 0, 5, 8, -1, -1, -1 }), setup, 0, adapted));
    EXPECT_FALSE (ChordLibrary::adapt (makeShape ({ 0, 5, 8, -1, -1, -1 }), setup, 12, adapted));
    // The offset moves every string; a failed adapt leaves the result untouched.
    ChordShape untouched = makeShape ({ 1, 1, 1, 1, 1, 1 });
    // An offset of -1 would turn the open strings into -1, the mark for a muted string. The shape
    // must be refused, not returned with those strings silenced.
    EXPECT_FALSE (ChordLibrary::adapt (makeShape ({ 0, 2, 2, 1, 0, 0 }), setup, -1, untouched));
    EXPECT_EQ (fretsOf (untouched), (Frets { 1, 1, 1, 1, 1, 1 }));
    ASSERT_TRUE (ChordLibrary::adapt (makeShape ({ 0, 2, 2, 1, 0, 0 }), setup, 12, adapted));
    EXPECT_EQ (fretsOf (adapted), (Frets { 12, 14, 14, 13, 12, 12 }));
    EXPECT_EQ (adapted.position, 12);
}

//==============================================================================================
TEST (ChordMidi, keysInTheMiddleOctavePlayTheSelectedShape)
{
    const auto& chords = library();
    const GuitarSetup setup;
    // Keys 48 to 59 are the octave without any shift: key % 12 names the root, and the shape is
    // played where it is stored.
    for (int key = 48; key < 60; ++key)
        for (int index : { 0, 2 })
            EXPECT_EQ (fretsOf (chords.midiShape (key, 0, index, -1, setup)), fretsOf (chords.playableShape (key % 12, 0, index, -1, setup)));
    EXPECT_EQ (fretsOf (chords.midiShape (55, 0, 0, -1, setup)), (Frets { 3, 2, 0, 0, 0, 3 }));
}

TEST (ChordMidi, octaveMovesKeepTheFingering)
{
    const auto& chords = library();
    const GuitarSetup setup;
    // Key 60 lies one octave above 48, so 12 is added to each sounding string and the muted one
    // stays at -1. The former open strings are now at fret 12, which becomes the position.
    const auto up = chords.midiShape (60, 0, 0, -1, setup);
    EXPECT_EQ (fretsOf (up), (Frets { -1, 15, 14, 12, 13, 12 }));
    EXPECT_EQ (up.position, 12);

    // Drop D: E moves up an octave on the same strings.
    EXPECT_EQ (fretsOf (chords.midiShape (64, 0, 0, -1, dropD)), (Frets { 14, 14, 14, 13, 12, 12 }));
}

TEST (ChordMidi, fallbackPicksTheClosestAveragePitch)
{
    const auto& chords = library();
    const GuitarSetup setup;
    const auto chosen = chords.playableShape (0, 0, 0, -1, setup); // x32010
    // These octaves cannot be reached by shifting x32010: 72 would need fret 27, and 36 would push
    // the open strings below the nut. Multiples of 12 keep the root at C.
    for (int key : { 72, 84, 96, 120, 36, 24, 0 })
    {
        SCOPED_TRACE (key);
        const int offset = (key / 12) * 12 - 48;
        // The average pitch the chosen shape would have after the shift, playable or not. x32010
        // sums to 279 over five strings, an average of 55.8, so key 72 with offset 24 aims at
        // 79.8.
        double target = 0.0;
        for (int s = 0; s < 6; ++s)
            if (chosen.frets[s] >= 0)
                target += chosen.frets[s] + offset + chosen.tuning[s];
        target /= chosen.voices();

        // A semitone of average pitch costs 10 and a difference of one voice 0.35, so pitch
        // decides and the voice count matters only between shapes whose averages nearly agree.
        auto costOf = [&] (const ChordShape& s) {
            double sum = 0.0;
            for (int i = 0; i < 6; ++i)
                if (s.frets[i] >= 0)
                    sum += s.frets[i] + s.tuning[i];
            return std::abs (chosen.voices() - s.voices()) * 0.35 + std::abs (sum / s.voices() - target) * 10.0;
        };

        const auto result = chords.midiShape (key, 0, 0, -1, setup);
        ASSERT_GT (result.voices(), 0);
        bool stored = false;
        double best = 1.0e9;
        for (const auto& s : chords.shapes (0, 0))
        {
            stored = stored || fretsOf (s) == fretsOf (result);
            // The costs are compared, not the fingerings, so equally good shapes are accepted
            // whichever one the library picks. The tolerance below absorbs rounding.
            best = std::min (best, costOf (s));
        }
        EXPECT_TRUE (stored) << "the fallback plays a stored fingering where it lies";
        EXPECT_NEAR (costOf (result), best, 1.0e-3);
    }

}

TEST (ChordMidi, dropDWithCapoStaysOnTheNeck)
{
    const auto& chords = library();
    auto setup = dropD;
    setup.capo = 2;
    // Steps of 7 share no factor with 12, so the sampled keys reach all twelve roots as well as
    // both ends of the MIDI range.
    for (int key = 0; key < 128; key += 7)
        for (int q = 0; q < 48; q += 5)
        {
            const auto s = chords.midiShape (key, q, 1, -1, setup);
            for (int i = 0; i < 6; ++i)
            {
                EXPECT_EQ (s.tuning[i], setup.tuning[i]);
                if (s.frets[i] >= 0)
                {
                    EXPECT_GE (s.frets[i], 2);
                    EXPECT_LE (s.frets[i], i == 0 || i == 5 ? 19 : 18);
                }
            }
        }
}

//==============================================================================================
TEST (ChordNames, symbolsAndPitchNames)
{
    const auto& chords = library();
    EXPECT_EQ (chords.symbol (0, 0, nullptr), "C");
    EXPECT_EQ (chords.symbol (9, 1, nullptr), "Am");
    EXPECT_EQ (chords.symbol (0, 9, nullptr), "Cm7");
    EXPECT_EQ (chords.symbol (10, 23, nullptr), "Bb6/9");

    // The slash appears only when the sounding bass differs from the root. This shape has C at the
    // bottom, so it adds nothing to the symbol.
    const auto rootPosition = chords.shape (0, 0, 0, -1);
    EXPECT_EQ (chords.symbol (0, 0, &rootPosition), "C");
    const auto empty = chords.shape (0, 0, 0, 1);
    EXPECT_EQ (chords.symbol (2, 0, &empty), "D") << "nothing sounds, no slash";

    // Pitch classes wrap in both directions: -1 becomes 11 and 13 becomes 1. Note names take the
    // octave as note / 12 - 1, so 60 is in octave 4 and 127 in octave 9.
    EXPECT_EQ (ChordLibrary::pitchName (-1), "B");
    EXPECT_EQ (ChordLibrary::pitchName (13), "C#");
    EXPECT_EQ (ChordLibrary::pitchName (-12), "C");
    EXPECT_EQ (ChordLibrary::noteName (0), "C-1");
    EXPECT_EQ (ChordLibrary::noteName (40), "E2");
    EXPECT_EQ (ChordLibrary::noteName (60), "C4");
    EXPECT_EQ (ChordLibrary::noteName (61), "C#4");
    EXPECT_EQ (ChordLibrary::noteName (127), "G9");
}

//==============================================================================================
// The processor's chord snapshots.
TEST (ChordSnapshots, selectedShapeAndChordNameFollowTheParameters)
{
    acoustic::ElectricProcessor processor;
    const auto& chords = processor.chords;

    // setParameter receives the plain value, here root 2 for D, and not a fraction between 0 and
    // 1. Later steps build on the values set before them, so their order matters.
    processor.setParameter ("root", 2.0f);
    EXPECT_EQ (fretsOf (processor.selectedShape()), (Frets { -1, -1, 0, 2, 3, 2 }));
    EXPECT_EQ (processor.chordName(), "D");

    processor.setParameter ("quality", 1.0f);
    processor.setParameter ("voicing", 3.0f);
    EXPECT_EQ (fretsOf (processor.selectedShape()), fretsOf (chords.shape (2, 1, 3, -1)));

    // "bass" 10 is A.
    processor.setParameter ("quality", 0.0f);
    processor.setParameter ("voicing", 0.0f);
    // The parameter is one above the pitch class, which leaves 0 for no filter: 10 selects class
    // 9, and 0 corresponds to the library's -1.
    processor.setParameter ("bass", 10.0f);
    EXPECT_EQ (processor.selectedShape().bass, 9);
    EXPECT_EQ (processor.chordName(), "D/A");
    processor.setParameter ("bass", 0.0f);

    // Drop D and capo reach the library through the setup.
    processor.setParameter ("tuneLowE", 38.0f);
    processor.setParameter ("capo", 2.0f);
    auto setup = processor.guitarSetup();
    ASSERT_EQ (setup.tuning[0], 38);
    ASSERT_EQ (setup.capo, 2);
    EXPECT_EQ (fretsOf (processor.selectedShape()), fretsOf (chords.playableShape (2, 0, 0, -1, setup)));

    // A held chord key wins over the root parameter.
    processor.setParameter ("capo", 0.0f);
    // The tuning and capo go back to standard first, because the next comparison uses a default
    // GuitarSetup.
    processor.setParameter ("tuneLowE", 40.0f);
    // Writes the two fields directly to stand for a held key. Root 7 supplies the name, and key 67
    // also carries the octave, one above the unshifted range. The root parameter is still 2, so
    // the result G shows which source wins.
    processor.engine.midiRoot = 7;
    processor.engine.midiKey = 67;
    EXPECT_EQ (fretsOf (processor.selectedShape()), fretsOf (chords.midiShape (67, 0, 0, -1, GuitarSetup {})));
    EXPECT_EQ (processor.chordName(), "G");
    // A held key replaces only the root. The quality still follows its parameter.
    processor.setParameter ("quality", 7.0f);
    EXPECT_EQ (processor.chordName(), "G7");

    // Released: the parameters name the chord again.
    processor.engine.midiRoot = -1;
    // With -1 in both fields no key is held. The root parameter still says D and the quality was
    // left at 7, hence D7.
    processor.engine.midiKey = -1;
    EXPECT_EQ (processor.chordName(), "D7");
}
