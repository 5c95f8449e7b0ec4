// The render tool, run as a separate program the way the README and users run it.

#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_core/juce_core.h>

#include "support/SampleLibraryFixture.h"

#include <gtest/gtest.h>

namespace
{
const juce::File renderTool { KOLVAR_RENDER_PATH };
const juce::File bundle { KOLVAR_VST3_PATH };

struct Run
{
    int exitCode = -1;
    juce::String output;
};

Run render (juce::StringArray args)
{
    args.insert (0, renderTool.getFullPathName());
    juce::ChildProcess process;
    Run run;
    if (! process.start (args, juce::ChildProcess::wantStdOut | juce::ChildProcess::wantStdErr))
        return run;
    run.output = process.readAllProcessOutput();
    process.waitForProcessToFinish (60000);
    run.exitCode = static_cast<int> (process.getExitCode());
    return run;
}

struct RenderTool : ::testing::Test
{
    juce::TemporaryFile folder;
    juce::File out;

    void SetUp() override
    {
        folder.getFile().createDirectory();
        out = folder.getFile().getChildFile ("render.wav");
    }
    void TearDown() override { folder.getFile().deleteRecursively(); }
};
} // namespace

TEST_F (RenderTool, rendersTheDemoToAValidWav)
{
    const auto run = render ({ "--plugin", bundle.getFullPathName(), "--out", out.getFullPathName(), "--set", "ampGain=20",
                               "--seconds", "2", "--rate", "44100" });
    ASSERT_EQ (run.exitCode, 0) << run.output;
    EXPECT_TRUE (run.output.contains ("peak")) << run.output;
    EXPECT_TRUE (run.output.contains ("latency")) << run.output;
    EXPECT_TRUE (run.output.contains ("tail")) << run.output;

    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatReader> reader (wav.createReaderFor (out.createInputStream().release(), true));
    ASSERT_NE (reader, nullptr);
    EXPECT_EQ (reader->numChannels, 2u);
    EXPECT_EQ (reader->bitsPerSample, 24u);
    EXPECT_EQ (reader->sampleRate, 44100.0);
    EXPECT_EQ (reader->lengthInSamples, 88200);
}

TEST_F (RenderTool, badInputsFailWithOneMessageAndWriteNothing)
{
    const auto notMidi = folder.getFile().getChildFile ("song.mid");
    notMidi.replaceWithText ("this is not a MIDI file");
    // A file stands where the output's folder should be: unwritable even for root.
    const auto unwritable = notMidi.getChildFile ("render.wav");

    const struct
    {
        juce::StringArray args;
        const char* message;
        juce::File target;
    } cases[] {
        { { "--plugin", folder.getFile().getChildFile ("missing.vst3").getFullPathName() }, "no plug-in at", out },
        { { "--midi", notMidi.getFullPathName() }, "not a MIDI file", out },
        { { "--midi", folder.getFile().getChildFile ("absent.mid").getFullPathName() }, "no MIDI file at", out },
        { { "--set", "noSuchKnob=3" }, "unknown parameter id \"noSuchKnob\"", out },
        { { "--set", "ampGain=43" }, "out of range for ampGain", out },
        { { "--set", "ampGain=loud" }, "must be a number", out },
        { { "--set", "capo" }, "--set expects <id>=<value>", out },
        { { "--bogus" }, "unknown option", out },
        { { "--rate", "0" }, "--rate must lie between", out },
        { {}, "cannot write", unwritable },
    };

    for (const auto& c : cases)
    {
        auto args = c.args;
        if (! args.contains ("--plugin"))
            args.addArray ({ "--plugin", bundle.getFullPathName() });
        args.addArray ({ "--out", c.target.getFullPathName(), "--seconds", "0.5" });
        const auto run = render (args);
        EXPECT_NE (run.exitCode, 0) << c.message;
        EXPECT_TRUE (run.output.contains (c.message)) << c.message << " / " << run.output;
        EXPECT_EQ (run.output.trim().indexOfChar ('\n'), -1) << run.output; // one line
        EXPECT_FALSE (c.target.exists()) << c.message;
        EXPECT_EQ (folder.getFile().getNumberOfChildFiles (juce::File::findFiles | juce::File::ignoreHiddenFiles, "*"), 1)
            << c.message;
        EXPECT_EQ (folder.getFile().getNumberOfChildFiles (juce::File::findFiles, ".*"), 0) << c.message;
    }
}

namespace
{
double peakDecibels (const juce::String& output)
{
    return output.fromFirstOccurrenceOf ("peak ", false, false).upToFirstOccurrenceOf (" dBFS", false, false).getDoubleValue();
}
} // namespace

TEST_F (RenderTool, playsAMidiFileAndTheAutoPickOnAPlayingTransport)
{
    const kolvar::testing::ScopedSampleRoot samples (kolvar::testing::sharedLibrary()); // inherited by the tool

    juce::MidiMessageSequence track;
    track.addEvent (juce::MidiMessage::tempoMetaEvent (500000), 0.0);
    track.addEvent (juce::MidiMessage::noteOn (1, 52, 0.8f), 0.0);
    track.addEvent (juce::MidiMessage::noteOff (1, 52), 480.0);
    track.addEvent (juce::MidiMessage::endOfTrack(), 960.0);
    juce::MidiFile file;
    file.setTicksPerQuarterNote (480);
    file.addTrack (track);
    const auto song = folder.getFile().getChildFile ("note.mid");
    {
        juce::FileOutputStream stream (song);
        ASSERT_TRUE (file.writeTo (stream));
    }

    const auto played = render ({ "--plugin", bundle.getFullPathName(), "--out", out.getFullPathName(), "--midi", song.getFullPathName() });
    ASSERT_EQ (played.exitCode, 0) << played.output;
    EXPECT_GT (peakDecibels (played.output), -40.0) << played.output;

    // No notes at all: only the auto pick can sound, and only while the host transport plays.
    juce::MidiMessageSequence empty;
    empty.addEvent (juce::MidiMessage::endOfTrack(), 0.0);
    juce::MidiFile silentFile;
    silentFile.setTicksPerQuarterNote (480);
    silentFile.addTrack (empty);
    const auto nothing = folder.getFile().getChildFile ("empty.mid");
    {
        juce::FileOutputStream stream (nothing);
        ASSERT_TRUE (silentFile.writeTo (stream));
    }
    const auto quiet = render ({ "--plugin", bundle.getFullPathName(), "--out", out.getFullPathName(), "--midi", nothing.getFullPathName(), "--seconds", "1" });
    ASSERT_EQ (quiet.exitCode, 0) << quiet.output;
    EXPECT_LT (peakDecibels (quiet.output), -150.0) << quiet.output;

    const auto picked = render ({ "--plugin", bundle.getFullPathName(), "--out", out.getFullPathName(), "--midi", nothing.getFullPathName(),
                                  "--seconds", "1", "--set", "arp=1", "--tempo", "140" });
    ASSERT_EQ (picked.exitCode, 0) << picked.output;
    EXPECT_GT (peakDecibels (picked.output), -40.0) << picked.output;
}
