/*
 * Exercises the sample library writer by generating real folders of recordings and measuring what
 * comes back. Options go in either directly through writeLibrary or by way of the TemporaryLibrary
 * fixture; the files are then read back through GuitarSample or JUCE's file and JSON classes. The
 * helpers at the top turn loaded samples into numbers: pitch in hertz, pitch error in cents, and
 * energy over a range of frames. Many checks are positioned relative to a sample's start frame, so
 * they test the writer and the loader's onset detection together. Paths and map positions are
 * spelled out here, so a change to the writer's folder layout or region order has to be matched in
 * these tests.
 */
#include "support/SampleLibraryFixture.h"

#include "samples/SampleData.h"

#include <gtest/gtest.h>

#include <cmath>

using acoustic::GuitarSample;
namespace library = kolvar::library;

namespace
{
// Equal temperament around key 69 at 440 Hz: key 57 gives 220 Hz and key 64 about 329.6 Hz. The
// key is a double because maps can hold fractional pitches.
double frequencyOf (double midi) { return 440.0 * std::pow (2.0, (midi - 69.0) / 12.0); }

// Fundamental of a stretch of a recording (YIN: first dip of the normalised difference below 0.15).
double fundamental (const GuitarSample& s, int from, int length)
{
    // Lags are periods in frames, so these bounds limit the search to 40 to 2000 Hz; at 44100 that
    // is lags 22 to 1102.
    const int maxLag = s.sampleRate / 40, minLag = s.sampleRate / 2000;
    // One lag beyond maxLag is computed so that the interpolation below still has a right-hand
    // neighbour when the dip falls on maxLag itself.
    std::vector<double> d (static_cast<size_t> (maxLag + 2), 0.0);
    for (int lag = 1; lag <= maxLag + 1; ++lag)
        for (int i = 0; i < length; ++i)
        {
            const double x = s.read (0, from + i) - s.read (0, from + i + lag);
            d[static_cast<size_t> (lag)] += x * x;
        }
    double running = 0.0;
    std::vector<double> normalised (d.size(), 1.0);
    for (int lag = 1; lag <= maxLag + 1; ++lag)
    {
        running += d[static_cast<size_t> (lag)];
        // Divides each difference by the mean of all differences up to that lag. This keeps small
        // lags near 1, so the trivial match close to lag zero is not taken for a period. The floor
        // of 1e-12 avoids dividing by zero on silence.
        normalised[static_cast<size_t> (lag)] = d[static_cast<size_t> (lag)] * lag / std::max (running, 1e-12);
    }
    for (int lag = minLag; lag <= maxLag; ++lag)
    {
        if (normalised[static_cast<size_t> (lag)] < 0.15)
        {
            // The first lag under 0.15 is usually on the slope, so walk down to the bottom of that
            // dip. Taking the first dip rather than the deepest avoids answering with a multiple
            // of the period, an octave or more too low.
            while (lag < maxLag && normalised[static_cast<size_t> (lag + 1)] < normalised[static_cast<size_t> (lag)])
                ++lag;
            const double a = normalised[static_cast<size_t> (lag - 1)], b = normalised[static_cast<size_t> (lag)], c = normalised[static_cast<size_t> (lag + 1)];
            // Fits a parabola through the dip and its neighbours to get a fraction of a frame.
            // With a = 0.10, b = 0.02, c = 0.06 the shift is 0.04 / 0.24 = 0.167, so lag 200 at
            // 44100 gives 220.3 Hz instead of 220.5. Three equal values give 0 / 0, which the
            // isfinite test turns into no shift.
            const double shift = (a - c) / (2.0 * (a - 2.0 * b + c));
            return s.sampleRate / (lag + (std::isfinite (shift) ? shift : 0.0));
        }
    }
    // No periodicity found. A caller passing this to cents gets minus infinity, which fails any
    // EXPECT_NEAR.
    return 0.0;
}

// Positive when the measured pitch is sharp; 100 is a semitone. A tolerance of 5 cents is about
// 0.6 Hz at 220 Hz.
double cents (double measured, double expected) { return 1200.0 * std::log2 (measured / expected); }

// A failed load is recorded against the path but does not stop the test, so later checks may
// report further failures for the same file.
GuitarSample loadFrom (const juce::File& root, const char* path)
{
    GuitarSample s;
    EXPECT_TRUE (s.load (root.getChildFile (path))) << path;
    return s;
}

// Sum of squares over the half-open range [from, to) of channel 0. With difference set, it sums
// the steps between neighbouring frames instead, which weights high frequencies more; that mode
// also reads frame from - 1.
double energy (const GuitarSample& s, int from, int to, bool difference)
{
    double sum = 0.0;
    for (int i = from; i < to; ++i)
    {
        const double x = difference ? s.read (0, i) - s.read (0, i - 1) : s.read (0, i);
        sum += x * x;
    }
    return sum;
}
} // namespace

TEST (LibraryWriterTest, RefusesBadOptionsAndWritesNothing)
{
    const auto parent = kolvar::testing::uniqueTemporaryFolder ("kolvar-writer", false);
    const auto target = parent.getChildFile ("Samples");
    const auto aFile = juce::File::createTempFile ("kolvar");
    aFile.replaceWithText ("x");

    struct Case { const char* what; library::Options options; };
    // Each case starts from default options with a usable root and changes one thing, so a refusal
    // can be put down to that change. The root is set before the change runs, which lets the first
    // two cases replace it.
    const auto with = [&] (std::function<void (library::Options&)> change)
    {
        library::Options o;
        o.root = target;
        change (o);
        return o;
    };
    const Case cases[] = {
        { "no folder", with ([] (library::Options& o) { o.root = juce::File(); }) },
        { "a file", with ([&] (library::Options& o) { o.root = aFile; }) },
        { "zero seconds", with ([] (library::Options& o) { o.seconds = 0.0; }) },
        { "too long", with ([] (library::Options& o) { o.seconds = 31.0; }) },
        { "not a number", with ([] (library::Options& o) { o.seconds = std::nan (""); }) },
        { "no guitars", with ([] (library::Options& o) { o.guitars = 0; }) },
        { "unknown guitar bit", with ([] (library::Options& o) { o.guitars = 1u << 9; }) },
        { "negative threads", with ([] (library::Options& o) { o.threads = -1; }) },
    };
    for (const auto& c : cases)
    {
        EXPECT_FALSE (library::checkOptions (c.options).isEmpty()) << c.what;
        const auto result = library::writeLibrary (c.options);
        EXPECT_TRUE (result.failed()) << c.what;
        // The writer must fail with the same text that checkOptions gives, so a caller can show
        // either one.
        EXPECT_EQ (result.getErrorMessage(), library::checkOptions (c.options)) << c.what;
        // Checks the parent rather than the target, so even creating the enclosing folder before
        // validation would be noticed.
        EXPECT_FALSE (parent.exists()) << c.what;
    }
    EXPECT_EQ (aFile.loadFileAsString(), "x");
    aFile.deleteFile();

    EXPECT_EQ (library::parseGuitars ("archtop,humbucker"), static_cast<unsigned> (library::archtop | library::humbucker));
    EXPECT_EQ (library::parseGuitars (" T-Style "), static_cast<unsigned> (library::tStyle));
    EXPECT_EQ (library::parseGuitars ("all"), static_cast<unsigned> (library::allGuitars));
    EXPECT_EQ (library::parseGuitars ("t-style-neck,sg-lead"), static_cast<unsigned> (library::tStyleNeck | library::sgLead));
    // One unknown name voids the whole list instead of leaving just the archtop bit. The result 0
    // is also a guitar set that checkOptions refuses, as the "no guitars" case shows.
    EXPECT_EQ (library::parseGuitars ("archtop,banjo"), 0u);
    EXPECT_EQ (library::parseGuitars (""), 0u);
    EXPECT_EQ (library::fileCount (library::allGuitars), 2028);
}

TEST (LibraryWriterTest, SameSeedSameLibrary)
{
    kolvar::testing::TemporaryLibrary a (library::tStyleNeck), b (library::tStyleNeck);
    const auto path = "tstyle-gpl/neck/notes/neck_a3_vl2.wav";
    juce::MemoryBlock first, second, other;
    // These loads must stop the test on failure: two empty blocks would compare equal and make the
    // next check pass.
    ASSERT_TRUE (a.root().getChildFile (path).loadFileAsData (first));
    ASSERT_TRUE (b.root().getChildFile (path).loadFileAsData (second));
    EXPECT_EQ (first, second);
    EXPECT_EQ (a.root().getChildFile ("tstyle-gpl/neck/map.json").loadFileAsString(),
               b.root().getChildFile ("tstyle-gpl/neck/map.json").loadFileAsString());

    const auto folder = kolvar::testing::uniqueTemporaryFolder ("kolvar-seed", false);
    library::Options options;
    options.root = folder;
    options.guitars = library::tStyleNeck;
    // A different length alone would make the files differ, so the length comes from the fixture's
    // constant and the seed is what is meant to change.
    options.seconds = kolvar::testing::shortRecordingSeconds;
    options.seed = 2;
    int reports = 0, lastDone = -1, lastTotal = -1;
    options.progress = [&] (int done, int total) { ++reports; lastDone = done; lastTotal = total; };
    library::Summary summary;
    ASSERT_TRUE (library::writeLibrary (options, &summary).wasOk());
    ASSERT_TRUE (folder.getChildFile (path).loadFileAsData (other));
    EXPECT_NE (first, other);
    // The number of progress calls is left open, so reports may be grouped, but the last one has
    // to say 180 of 180.
    EXPECT_GE (reports, 1);
    EXPECT_EQ (lastDone, 180);
    EXPECT_EQ (lastTotal, 180);
    EXPECT_EQ (summary.files, 180);
    juce::int64 bytes = 0;
    for (const auto& entry : juce::RangedDirectoryIterator (folder, true, "*.wav"))
        bytes += entry.getFileSize();
    // Only the .wav sizes are summed, so the summary's byte count must leave out map.json.
    EXPECT_EQ (summary.bytes, bytes);
    folder.deleteRecursively();
}

// Longer recordings, so pitch and level can be measured.
TEST (LibraryWriterTest, RecordingsSoundLikeWhatTheyStandFor)
{
    kolvar::testing::TemporaryLibrary generated (library::sStyle | library::tStyleBridge | library::sgLead, 0.3);
    const auto& root = generated.root();

    // S-style: detuned by the inverse of the map's ratio, so playback lands on the key
    const auto e3 = loadFrom (root, "brackfen-strat/samples/e2_mp/E2_E3_mp_1.wav");   // ratio 1.0567335700305678
    // Measures 1000 frames after the start, past the pluck, where the tone is steadier.
    const auto measured = fundamental (e3, e3.start + 1000, 2048);
    // Key 52 is 164.8 Hz, so the recording itself should measure about 156 Hz, and multiplying by
    // the ratio brings it back to the key.
    EXPECT_NEAR (cents (measured * 1.0567335700305678, frequencyOf (52)), 0.0, 5.0) << measured;
    const auto extra = loadFrom (root, "brackfen-strat/samples/e4_mp/E4_E4_mp_2.wav");   // open string, not in the map
    EXPECT_NEAR (cents (fundamental (extra, extra.start + 1000, 2048), frequencyOf (64)), 0.0, 5.0);
    EXPECT_EQ (e3.channels, 2);
    EXPECT_GT (e3.start, 0) << "a silent lead-in for the onset trimming";
    EXPECT_NE (e3.read (0, e3.start + 500), e3.read (1, e3.start + 500)) << "two pickups, two channels";

    // takes of one note differ
    const auto take2 = loadFrom (root, "brackfen-strat/samples/e2_mp/E2_E3_mp_2.wav");
    EXPECT_NE (e3.data, take2.data);

    // T-style: louder and brighter with each layer; the recorded mute dies away quickly
    const auto map = juce::JSON::parse (root.getChildFile ("tstyle-gpl/bridge/map.json"));
    double lastPeak = 0.0, lastBrightness = 0.0;
    for (int layer = 1; layer <= 3; ++layer)
    {
        const auto path = "tstyle-gpl/bridge/notes/bridge_a3_vl" + juce::String (layer) + ".wav";
        const auto note = loadFrom (root, path.toRawUTF8());
        // Relies on the map holding four regions per key from key 40 upwards, with the three
        // layers first. Key 57 therefore uses entries 68, 69 and 70; reordering the regions would
        // pair a recording with the wrong ratio.
        const double ratio = map["regions"][(57 - 40) * 4 + layer - 1]["tuningRatio"];
        EXPECT_NEAR (cents (fundamental (note, note.start + 2000, 2048) * ratio, frequencyOf (57)), 0.0, 5.0) << path;
        // Dividing by the plain energy cancels loudness: doubling the amplitude multiplies both
        // sums by four. A louder layer thus counts as brighter only if its spectrum really shifts
        // upwards.
        const double brightness = energy (note, note.start, note.start + 4000, true) / energy (note, note.start, note.start + 4000, false);
        EXPECT_GT (note.peak, lastPeak * 1.3) << path;
        EXPECT_GT (brightness, lastBrightness) << path;
        lastPeak = note.peak;
        lastBrightness = brightness;
    }
    const auto sustained = loadFrom (root, "tstyle-gpl/bridge/notes/bridge_a3_vl2.wav");
    const auto muted = loadFrom (root, "tstyle-gpl/bridge/notes/bridge_a3_mute.wav");
    // Late energy relative to the note's own opening, so the mute is judged by how fast it decays
    // and not by how loud it was played.
    const auto tail = [] (const GuitarSample& s) { return energy (s, s.start + 6000, s.start + 9000, false) / energy (s, s.start, s.start + 3000, false); };
    EXPECT_LT (tail (muted), 0.2 * tail (sustained));

    // SG Lead: a slide or a hammer-on is played from a note that already sounds. Its recording
    // opens on the other note, already ringing (no second pluck), and reaches the recorded pitch
    // within about 40 ms.
    const auto lead = juce::JSON::parse (root.getChildFile ("sg-lead/map.json"));
    int moves = 0;
    for (const auto& region : *lead["regions"].getArray())
    {
        const auto technique = region["technique"].toString();
        const int interval = region["interval"];
        // Keeps only moves of two semitones whose pitch rounds to key 64. The map's pitch may be
        // fractional, so it is rounded for this choice but used exactly in the comparisons below.
        if ((technique != "slide-wholetone" && technique != "hammer-on") || interval != 2
            || static_cast<int> (std::lround (static_cast<double> (region["pitch"]))) != 64)
            continue;
        ++moves;
        const auto slide = loadFrom (root, ("sg-lead/" + region["file"].toString()).toRawUTF8());
        EXPECT_EQ (slide.sampleRate, 48000);
        EXPECT_EQ (slide.bytesPerSample, 3);
        const double pitch = region["pitch"];
        // Frames per millisecond at the 48000 Hz checked just above.
        const int ms = 48;
        // The window is only 480 frames, about three periods near key 62, so that it catches the
        // starting note before the pitch has moved far.
        EXPECT_NEAR (cents (fundamental (slide, slide.start, 10 * ms), frequencyOf (pitch - 2.0)), 0.0, 10.0) << technique;
        EXPECT_NEAR (cents (fundamental (slide, slide.start + 42 * ms, 2048), frequencyOf (pitch)), 0.0, 10.0) << technique;
        EXPECT_NEAR (cents (fundamental (slide, slide.start + 8000, 2048), frequencyOf (pitch)), 0.0, 10.0) << technique;
        // Already at full strength in its first two milliseconds: nothing rises as a pluck would.
        double loudest = 0.0;
        // Steps through the first 100 ms in 2 ms windows counted from the file's first frame. Each
        // skips its first frame, so the opening window is exactly the one compared below; 0.3 of
        // the energy is about 0.55 of the amplitude.
        for (int from = 0; from < 100 * ms; from += 2 * ms)
            loudest = std::max (loudest, energy (slide, from + 1, from + 2 * ms, false));
        EXPECT_GT (energy (slide, 1, 2 * ms, false), 0.3 * loudest) << technique;
    }
    // Without this count the loop would pass even if the map held no matching region.
    EXPECT_EQ (moves, 2);
}

TEST (LibraryWriterTest, ArchtopPairsDifferInColourNotInLength)
{
    const auto& root = kolvar::testing::sharedLibrary();
    const auto pickup = loadFrom (root, "shinyguitar/Samples/electric/a3_vl3_rr2_2.wav");
    const auto microphone = loadFrom (root, "shinyguitar/Samples/acoustic/a3_vl3_rr2_1.wav");
    // The loop below indexes both recordings by the same frame number, so equal lengths matter to
    // it as well.
    EXPECT_EQ (pickup.frames, microphone.frames);
    EXPECT_EQ (pickup.sampleRate, 44100);
    EXPECT_EQ (pickup.bytesPerSample, 3);
    double difference = 0.0;
    for (int i = 0; i < pickup.frames; ++i)
        difference += std::abs (pickup.read (0, i) - microphone.read (0, i));
    // The mean absolute difference per frame has to be clearly above rounding noise, so the two
    // files cannot be copies of each other.
    EXPECT_GT (difference / pickup.frames, 0.01);

    const auto release = loadFrom (root, "shinyguitar/Samples/electric/a3_release_rr1_2.wav");
    EXPECT_LT (release.peak, 0.5 * pickup.peak) << "release noises are quiet";
}

TEST (LibraryWriterTest, BanksStartAsTheLoaderPlaysThem)
{
    // Archtop, Humbucker and SG Lead recordings play from their first frame: the pluck is there.
    // S-style and T-style recordings are trimmed to 2 ms before their onset: they keep a quiet lead.
    kolvar::testing::TemporaryLibrary generated (library::allGuitars, 0.3);
    const auto& root = generated.root();
    const struct
    {
        const char* path;
        bool fromFirstFrame;
    } cases[] {
        { "shinyguitar/Samples/electric/a3_vl3_rr2_2.wav", true },
        { "shinyguitar/Samples/acoustic/a3_vl3_rr2_1.wav", true },
        { "sg-lead/ord-52.wav", true },
        { "brackfen-strat/samples/e2_mp/E2_E3_mp_1.wav", false },
        { "tstyle-gpl/bridge/notes/bridge_a3_vl2.wav", false },
    };
    for (const auto& c : cases)
    {
        const auto s = loadFrom (root, c.path);
        // The loader's onset: the first frame above its threshold, `start` 2 ms before it.
        const int onset = s.start + s.sampleRate / 500;
        if (c.fromFirstFrame)
        {
            // Allows half a millisecond of slack, at most 22 frames at 44100, because the detected
            // start need not be exactly zero. Adding 0.0 makes the comparison one of doubles.
            EXPECT_LT (s.start + 0.0, 0.0005 * s.sampleRate) << c.path;
            double early = 0.0;
            for (int i = 0; i < s.sampleRate / 500; ++i)
                early = std::max (early, static_cast<double> (std::abs (s.read (0, i))));
            EXPECT_GT (early, 0.1 * s.peak) << c.path << ": sounds within 2 ms";
        }
        else
        {
            // More than 10 ms must precede the onset. At 44100 the onset is start + 88 and must
            // exceed 441, so start has to be at least 354.
            EXPECT_GT (onset, s.sampleRate / 100) << c.path << ": a lead before the onset";
        }
    }

    // The Humbucker's notes follow the Archtop's; its recorded gestures are trimmed.
    const auto note = loadFrom (root, "cedarguitar/notes/a3_f_rr1.wav");
    EXPECT_EQ (note.start, 0);
}

TEST (LibraryWriterTest, WarnsWhenTheRequiredGuitarsAreLeftOut)
{
    EXPECT_TRUE (library::requiredGuitarsWarning (library::allGuitars).isEmpty());
    EXPECT_TRUE (library::requiredGuitarsWarning (library::archtop | library::humbucker).isEmpty());
    const struct
    {
        unsigned guitars;
        const char* missing;
    } cases[] { { library::sStyle, "archtop and humbucker" }, { library::archtop | library::sgLead, "humbucker" },
                { library::humbucker | library::tStyle, "archtop" } };
    for (const auto& c : cases)
    {
        const auto warning = library::requiredGuitarsWarning (c.guitars);
        // The trailing comma makes the match exact: "lacks archtop," is not found in a warning
        // that says "lacks archtop and humbucker,".
        EXPECT_TRUE (warning.contains ("lacks " + juce::String (c.missing) + ",")) << warning;
    }
}
