// The recorded library: written from Debian's General MIDI SoundFont, read by the instrument's own
// loader and played through the built plug-in.

#include "HostedPlugin.h"
#include "LibraryWriter.h"
#include "core/Processor.h"
#include "samples/ElectricSampleLibrary.h"
#include "support/SampleLibraryFixture.h"
#include "support/ToolRun.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
const juce::File generalMidi { "/usr/share/sounds/sf2/FluidR3_GM.sf2" };
const juce::File bundle { KOLVAR_VST3_PATH };
const juce::File libraryTool { KOLVAR_BINARY_DIR "/kolvar-library" };
constexpr double rate = 48000.0;
constexpr int block = 512;

juce::Result writeRecorded (const juce::File& root, double seconds, juce::uint32 seed = 1, int threads = 0)
{
    kolvar::library::Options options;
    options.root = root;
    options.seconds = seconds;
    options.seed = seed;
    options.threads = threads;
    options.soundFont = generalMidi;
    return kolvar::library::writeLibrary (options);
}

using Run = kolvar::testing::ToolRun;

Run runLibraryTool (juce::StringArray args)
{
    return kolvar::testing::runTool (libraryTool, std::move (args));
}

// How far the pitch of x lies from a MIDI pitch, in cents: the normalised autocorrelation's peak
// within a semitone of the expected period, refined between lags.
double centsOff (const std::vector<float>& x, int from, int count, double pitch)
{
    // MIDI 69 is 440 Hz: pitch 57 gives 220 Hz, a period of about 218.2 samples at 48 kHz.
    const double expected = rate / (440.0 * std::pow (2.0, (pitch - 69.0) / 12.0));
    // Reads `lag` samples past the window, so the caller must leave more than a period of audio
    // after it. Dividing by both energies makes the result independent of level; the tiny term
    // keeps silence from giving 0 / 0.
    const auto correlation = [&] (int lag)
    {
        double xy = 0.0, xx = 0.0, yy = 0.0;
        for (int i = from; i < from + count; ++i)
        {
            xy += x[static_cast<size_t> (i)] * x[static_cast<size_t> (i + lag)];
            xx += x[static_cast<size_t> (i)] * x[static_cast<size_t> (i)];
            yy += x[static_cast<size_t> (i + lag)] * x[static_cast<size_t> (i + lag)];
        }
        return xy / std::sqrt (xx * yy + 1.0e-30);
    };
    int best = 0;
    double bestValue = -2.0;
    // A semitone is a ratio of about 1.0595, so 1.06 just covers it: for 218.2 samples the lags
    // run from 205 to 232.
    for (int lag = static_cast<int> (expected / 1.06); lag <= static_cast<int> (expected * 1.06) + 1; ++lag)
        if (const double r = correlation (lag); r > bestValue)
        {
            bestValue = r;
            best = lag;
        }
    // A parabola through the peak and its two neighbours places the top between lags: 0.90, 1.00
    // and 0.98 give 0.5 * -0.08 / -0.12, about +0.33. Whole lags would be too coarse, since near
    // 218 samples one lag is about 8 cents, more than the 5 allowed below.
    const double a = correlation (best - 1), b = bestValue, c = correlation (best + 1);
    const double period = best + 0.5 * (a - c) / (a - 2.0 * b + c);
    // Positive means sharp: a period 1 % too long gives about -17 cents.
    return 1200.0 * std::log2 (expected / period);
}

// One library is written for the whole suite and shared by its tests. `root` and `sampleRoot` are
// static because the suite's set-up and tear-down run without a fixture object.
struct RecordedGuitars : ::testing::Test
{
    static void SetUpTestSuite()
    {
        root = kolvar::testing::uniqueTemporaryFolder ("kolvar-recorded", false);
        const auto written = writeRecorded (root, 0.4);
        ASSERT_TRUE (written.wasOk()) << written.getErrorMessage();
        sampleRoot = std::make_unique<kolvar::testing::ScopedSampleRoot> (root);
    }
    static void TearDownTestSuite()
    {
        sampleRoot.reset();
        root.deleteRecursively();
    }

    static inline juce::File root;
    static inline std::unique_ptr<kolvar::testing::ScopedSampleRoot> sampleRoot;
};
} // namespace

TEST_F (RecordedGuitars, everyBankBindsInTheInstrumentsLoader)
{
    acoustic::SampleLibrary library;
    ASSERT_TRUE (kolvar::testing::waitForLoad (library));
    EXPECT_EQ (library.status(), "5 guitars ready / SG Lead articulations");
    // One entry per bank, in bank order; the loop indexes this by bank, so a change in `bankCount`
    // needs a matching change here.
    const int counts[] = { 846, 323, 396, 180, 180, 45, 45, 103 };
    for (int b = 0; b < acoustic::SampleLibrary::bankCount; ++b)
    {
        const auto* set = library.banks[b].load();
        ASSERT_NE (set, nullptr) << "bank " << b;
        EXPECT_TRUE (set->mapped) << "bank " << b;
        EXPECT_EQ (set->count, counts[b]) << "bank " << b;
    }
}

TEST_F (RecordedGuitars, everyGuitarPlaysItsNoteInTuneAtItsNoteOn)
{
    auto loaded = kolvar::host::loadPlugin (bundle, rate, block);
    ASSERT_NE (loaded.plugin, nullptr) << loaded.error;
    auto& plugin = *loaded.plugin;
    plugin.setNonRealtime (true);
    plugin.setPlayConfigDetails (0, 2, rate, block);
    plugin.prepareToPlay (rate, block);

    // This second instance renders nothing. It gives the latency at the same rate and block size,
    // and the parameter ranges that turn plain values into the 0 to 1 the hosted plug-in takes.
    acoustic::ElectricProcessor reference;
    reference.prepareToPlay (rate, block);
    const int latency = reference.getLatencySamples();
    const auto set = [&] (const char* id, float plain)
    {
        auto* parameter = kolvar::host::findParameter (plugin, id);
        ASSERT_NE (parameter, nullptr) << id;
        parameter->setValueNotifyingHost (reference.state.getParameter (id)->convertTo0to1 (plain));
    };
    // The events go into the first block alone, so their positions must lie below 512. The plug-in
    // keeps its state from call to call; the left channel is what comes back.
    const auto play = [&] (const juce::MidiBuffer& first, int blocks)
    {
        std::vector<float> out;
        juce::AudioBuffer<float> buffer (2, block);
        for (int b = 0; b < blocks; ++b)
        {
            buffer.clear();
            juce::MidiBuffer midi;
            if (b == 0)
                midi = first;
            plugin.processBlock (buffer, midi);
            out.insert (out.end(), buffer.getReadPointer (0), buffer.getReadPointer (0) + block);
        }
        return out;
    };

    set ("ampType", 0.0f); // through the DI, so the pitch is the recording's
    // Echoes or reverb could carry one guitar's sound into the next measurement, and modulation
    // could bend the pitch.
    set ("reverbOn", 0.0f);
    set ("delayOn", 0.0f);
    set ("modOn", 0.0f);
    const struct { const char* name; int guitar; int key; } cases[] {
        { "Archtop", 0, 52 }, { "Humbucker", 1, 57 }, { "S-style", 2, 55 }, { "T-style", 3, 59 }, { "SG Lead", 4, 64 },
    };
    for (const auto& c : cases)
    {
        // All four switches are written each round, since the plug-in keeps the last guitar's; the
        // archtop is the case where all are 0.
        set ("sgLead", c.guitar == 4 ? 1.0f : 0.0f);
        set ("sStyle", c.guitar == 2 ? 1.0f : 0.0f);
        set ("tStyle", c.guitar == 3 ? 1.0f : 0.0f);
        set ("guitarModel", c.guitar == 1 ? 1.0f : 0.0f);
        juce::MidiBuffer silence;
        silence.addEvent (juce::MidiMessage::allSoundOff (1), 0);
        // 40 blocks give the previous note about 0.43 s to die away, so that it is not taken for
        // the next onset.
        play (silence, 40);

        // Not 0, so that the position inside the block is tested: a note begun at the block's
        // start would come out about 2.1 ms early and miss the -0.5 ms limit.
        const int at = 100;
        juce::MidiBuffer midi;
        midi.addEvent (juce::MidiMessage::noteOn (1, c.key, static_cast<juce::uint8> (100)), at);
        // 37 blocks, or 18944 samples, stay just inside the 0.4 s the recordings were written
        // with.
        const auto out = play (midi, static_cast<int> (0.4 * rate / block));

        float peak = 0.0f;
        for (const float v : out)
            peak = std::max (peak, std::abs (v));
        ASSERT_GT (peak, 0.01f) << c.name;
        int onset = -1;
        for (size_t i = 0; i < out.size() && onset < 0; ++i)
            if (std::abs (out[i]) > 0.01f * peak)
                onset = static_cast<int> (i);
        const double delay = (onset - at - latency) / rate * 1000.0;
        EXPECT_GE (delay, -0.5) << c.name;
        EXPECT_LE (delay, 3.0) << c.name;

        // The window starts 80 ms after the note is due, to skip the attack, and spans 4800
        // samples.
        const double error = centsOff (out, at + latency + static_cast<int> (0.08 * rate), static_cast<int> (0.1 * rate), c.key);
        std::printf ("%-10s onset %+.2f ms, pitch %+.2f cents\n", c.name, delay, error);
        EXPECT_NEAR (error, 0.0, 5.0) << c.name;
    }
    plugin.releaseResources();
}

TEST (RecordedLibrary, theSameSeedWritesTheSameFiles)
{
    const auto first = kolvar::testing::uniqueTemporaryFolder ("kolvar-recorded-a", false);
    const auto second = kolvar::testing::uniqueTemporaryFolder ("kolvar-recorded-b", false);
    const auto other = kolvar::testing::uniqueTemporaryFolder ("kolvar-recorded-c", false);
    // Different numbers of workers: every recording is rendered by another thread, after others.
    ASSERT_TRUE (writeRecorded (first, 0.05, 1, 2).wasOk());
    ASSERT_TRUE (writeRecorded (second, 0.05, 1, 5).wasOk());
    ASSERT_TRUE (writeRecorded (other, 0.05, 2).wasOk());

    int files = 0, differentSeed = 0;
    for (const auto& entry : juce::RangedDirectoryIterator (first, true, "*.wav"))
    {
        const auto relative = entry.getFile().getRelativePathFrom (first);
        juce::MemoryBlock a, b, c;
        entry.getFile().loadFileAsData (a);
        // A file missing from this folder leaves its block empty, so the comparison fails rather
        // than being skipped.
        second.getChildFile (relative).loadFileAsData (b);
        other.getChildFile (relative).loadFileAsData (c);
        EXPECT_EQ (a, b) << relative;
        differentSeed += a != c ? 1 : 0;
        ++files;
    }
    // Without this count an empty first folder would pass the loop with nothing compared.
    EXPECT_EQ (files, kolvar::library::fileCount (kolvar::library::allGuitars));
    EXPECT_GT (differentSeed, files / 2) << "the seed shapes the takes";
    for (const auto& folder : { first, second, other })
        folder.deleteRecursively();
}

TEST (RecordedLibrary, aBrokenSoundFontWritesNothing)
{
    const auto scratch = kolvar::testing::uniqueTemporaryFolder ("kolvar-bad-sf2");
    juce::MemoryBlock head;
    {
        juce::FileInputStream in (generalMidi);
        // The first MiB keeps the header, whose sizes promise more than follows, and so serves as
        // the truncated font.
        in.readIntoMemoryBlock (head, 1 << 20);
    }
    juce::MemoryBlock wave = head;
    // Bytes 8 to 11 of a RIFF file name its form, and nothing else changes here. The data is cut
    // short as well, so the form must be checked before the length for the expected message to
    // appear.
    std::memcpy (static_cast<char*> (wave.getData()) + 8, "WAVE", 4);
    const auto write = [&] (const char* name, const juce::MemoryBlock& bytes)
    {
        auto file = scratch.getChildFile (name);
        file.create();
        if (bytes.getSize() > 0)
            file.replaceWithData (bytes.getData(), bytes.getSize());
        return file;
    };

    const struct { juce::File font; juce::String message; } cases[] {
        { write ("empty.sf2", {}), "Not a SoundFont (a RIFF sfbk file): " },
        { write ("wave.sf2", wave), "Not a SoundFont (a RIFF sfbk file): " },
        { write ("truncated.sf2", head), "The SoundFont is truncated: " },
        { scratch.getChildFile ("missing.sf2"), "No SoundFont at " },
    };
    for (const auto& c : cases)
    {
        // The cases share this folder, which starts out absent: each must leave nothing behind, or
        // a later check could fail because of an earlier case.
        const auto out = scratch.getChildFile ("library");
        const auto run = runLibraryTool ({ "--soundfont", c.font.getFullPathName(), "--small", out.getFullPathName() });
        EXPECT_NE (run.exitCode, 0) << c.font.getFileName();
        EXPECT_TRUE (run.output.contains (c.message + c.font.getFullPathName())) << run.output;
        EXPECT_FALSE (out.exists()) << c.font.getFileName() << ": a partial library was left behind";
    }
    scratch.deleteRecursively();
}
