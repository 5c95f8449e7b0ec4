// The render tool, run as a separate program the way the README and users run it.

#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_core/juce_core.h>

#include "core/Processor.h"
#include "support/SampleLibraryFixture.h"
#include "support/ToolRun.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>

namespace
{
const juce::File renderTool { KOLVAR_RENDER_PATH };
const juce::File bundle { KOLVAR_VST3_PATH };

using Run = kolvar::testing::ToolRun;

Run render (juce::StringArray args)
{
    return kolvar::testing::runTool (renderTool, std::move (args), 60000);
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
    const kolvar::testing::ScopedSampleRoot samples (kolvar::testing::sharedLibrary()); // inherited by the tool
    const auto run = render ({ "--plugin", bundle.getFullPathName(), "--out", out.getFullPathName(), "--set", "ampGain=20",
                               "--seconds", "2", "--rate", "44100" });
    ASSERT_EQ (run.exitCode, 0) << run.output;
    EXPECT_TRUE (run.output.contains ("peak")) << run.output;
    EXPECT_TRUE (run.output.contains ("latency")) << run.output;
    EXPECT_TRUE (run.output.contains ("tail")) << run.output;
    EXPECT_TRUE (run.output.contains ("samples " + kolvar::testing::sharedLibrary().getFullPathName())) << run.output;
    // --seconds 2, shorter than the demo phrase: all of it is music, none of it tail.
    EXPECT_TRUE (run.output.contains ("length 2.00 s: 2.00 s of music and 0.00 s of tail")) << run.output;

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

namespace
{
// The child sees no sample library: an empty folder in the variable and a home without a
// remembered root.
struct NoLibrary
{
    explicit NoLibrary (const juce::File& folder)
        : empty (folder.getChildFile ("empty")), home (folder.getChildFile ("home")), samples (empty)
    {
        empty.createDirectory();
        home.createDirectory();
        if (const char* value = std::getenv ("HOME"))
            previousHome = value;
        setenv ("HOME", home.getFullPathName().toRawUTF8(), 1);
    }
    ~NoLibrary() { setenv ("HOME", previousHome.toRawUTF8(), 1); }

    juce::File empty, home;
    kolvar::testing::ScopedSampleRoot samples;
    juce::String previousHome;
};

juce::AudioBuffer<float> readWav (const juce::File& file)
{
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatReader> reader (wav.createReaderFor (file.createInputStream().release(), true));
    if (reader == nullptr)
        return {};
    juce::AudioBuffer<float> buffer (2, static_cast<int> (reader->lengthInSamples));
    reader->read (&buffer, 0, buffer.getNumSamples(), 0, true, true);
    return buffer;
}

double rmsDecibels (const juce::AudioBuffer<float>& b, int from, int to)
{
    double sum = 0.0;
    for (int i = from; i < to; ++i)
        sum += b.getSample (0, i) * b.getSample (0, i);
    return 10.0 * std::log10 (std::max (sum / std::max (1, to - from), 1.0e-30));
}

juce::File writeMidi (const juce::File& file, const juce::MidiMessageSequence& track)
{
    juce::MidiFile midi;
    midi.setTicksPerQuarterNote (960);
    midi.addTrack (track);
    juce::FileOutputStream stream (file);
    midi.writeTo (stream);
    return file;
}
} // namespace

TEST_F (RenderTool, withoutAUsableLibraryItSaysWhereItLookedAndWritesNothing)
{
    const NoLibrary none (folder.getFile());
    const kolvar::testing::TemporaryLibrary optionalOnly (kolvar::library::sStyle);

    for (const auto& root : { none.empty, optionalOnly.root() })
    {
        const kolvar::testing::ScopedSampleRoot samples (root);
        const auto run = render ({ "--plugin", bundle.getFullPathName(), "--out", out.getFullPathName(), "--seconds", "0.5" });
        EXPECT_NE (run.exitCode, 0) << run.output;
        EXPECT_TRUE (run.output.contains ("no usable sample library")) << run.output;
        EXPECT_TRUE (run.output.contains ("KOLVAR_ELECTRIC_SAMPLES: " + root.getFullPathName())) << run.output;
        EXPECT_TRUE (run.output.contains ("samples.path")) << run.output;
        EXPECT_TRUE (run.output.contains ("Contents/Resources/Samples")) << run.output;
        EXPECT_FALSE (out.exists());
    }
}

TEST_F (RenderTool, controllersLandAtTheirSampleInLongHostBlocks)
{
    const kolvar::testing::ScopedSampleRoot samples (kolvar::testing::sharedLibrary());
    constexpr double rate = 48000.0;
    const int noteAt = 14100, cutAt = 14523;   // both inside the host block 12288..16383
    juce::MidiMessageSequence track;
    track.addEvent (juce::MidiMessage::tempoMetaEvent (500000), 0.0);
    // 960 ticks per quarter at 120 bpm: 1920 ticks per second.
    track.addEvent (juce::MidiMessage::noteOn (1, 64, 1.0f), noteAt / rate * 1920.0);
    track.addEvent (juce::MidiMessage::controllerEvent (1, 7, 0), cutAt / rate * 1920.0);   // volume to 0
    track.addEvent (juce::MidiMessage::endOfTrack(), 1.0 * 1920.0);
    const auto song = writeMidi (folder.getFile().getChildFile ("volume.mid"), track);

    const auto run = render ({ "--plugin", bundle.getFullPathName(), "--out", out.getFullPathName(), "--midi", song.getFullPathName(),
                               "--block", "4096", "--seconds", "0.5", "--set", "reverbOn=0", "--set", "ampType=0",
                               "--set", "toneOn=0", "--set", "compOn=0" });
    ASSERT_EQ (run.exitCode, 0) << run.output;
    const auto audio = readWav (out);
    ASSERT_EQ (audio.getNumSamples(), 24000);
    const int ms = static_cast<int> (rate / 1000.0);
    // The note sounds until the controller's own sample, then the volume is 0 (what remains is the
    // input DC blocker's decay).
    const double before = rmsDecibels (audio, cutAt - 5 * ms, cutAt - 1 * ms);
    EXPECT_GT (before, -40.0);
    EXPECT_LT (rmsDecibels (audio, cutAt + 1 * ms, cutAt + 5 * ms), before - 30.0);
}

TEST_F (RenderTool, stateFilesInThePluginsOwnFormatAndFactorySounds)
{
    const kolvar::testing::ScopedSampleRoot samples (kolvar::testing::sharedLibrary());
    const auto base = juce::StringArray { "--plugin", bundle.getFullPathName(), "--out", out.getFullPathName(), "--seconds", "3" };
    const auto plain = render (base);
    ASSERT_EQ (plain.exitCode, 0) << plain.output;
    juce::MemoryBlock plainAudio;
    ASSERT_TRUE (out.loadFileAsData (plainAudio));

    // The plug-in's own state, as the preset store writes it (XML text) and as the processor
    // hands it to a host (binary), both 20 dB quieter at the output.
    const auto xmlFile = folder.getFile().getChildFile ("quiet.kelectric");
    const auto binaryFile = folder.getFile().getChildFile ("quiet.state");
    {
        acoustic::ElectricProcessor processor;
        processor.setParameter ("output", -20.0f);
        ASSERT_TRUE (processor.state.copyState().createXml()->writeTo (xmlFile));
        juce::MemoryBlock block;
        processor.getStateInformation (block);
        ASSERT_TRUE (binaryFile.replaceWithData (block.getData(), block.getSize()));
    }
    for (const auto& file : { xmlFile, binaryFile })
    {
        auto args = base;
        args.addArray ({ "--state", file.getFullPathName() });
        const auto quiet = render (args);
        ASSERT_EQ (quiet.exitCode, 0) << quiet.output;
        EXPECT_NEAR (peakDecibels (quiet.output), peakDecibels (plain.output) - 20.0, 1.5) << file.getFileName() << quiet.output;
    }

    // A factory sound by name or number renders as its state does.
    const auto soundFile = folder.getFile().getChildFile ("sound.state");
    {
        acoustic::ElectricProcessor processor;
        processor.loadPreset (11);   // "Humbucker DI"
        juce::MemoryBlock block;
        processor.getStateInformation (block);
        ASSERT_TRUE (soundFile.replaceWithData (block.getData(), block.getSize()));
    }
    auto fromState = base;
    fromState.addArray ({ "--state", soundFile.getFullPathName() });
    const auto expected = render (fromState);
    ASSERT_EQ (expected.exitCode, 0) << expected.output;
    juce::MemoryBlock expectedAudio;
    ASSERT_TRUE (out.loadFileAsData (expectedAudio));
    EXPECT_NE (expectedAudio, plainAudio) << "the sound changes the render";
    for (const char* sound : { "Humbucker DI", "humbucker di", "12" })
    {
        auto args = base;
        args.addArray ({ "--sound", sound });
        const auto run = render (args);
        ASSERT_EQ (run.exitCode, 0) << run.output;
        EXPECT_TRUE (run.output.contains ("sound Humbucker DI")) << run.output;
        juce::MemoryBlock audio;
        ASSERT_TRUE (out.loadFileAsData (audio));
        EXPECT_EQ (audio, expectedAudio) << sound;
    }

    for (const char* bad : { "No Such Sound", "0", "28" })
    {
        auto args = base;
        args.addArray ({ "--sound", bad });
        const auto run = render (args);
        EXPECT_NE (run.exitCode, 0) << bad;
        EXPECT_TRUE (run.output.contains ("no factory sound")) << run.output;
        EXPECT_TRUE (run.output.contains ("27 SG Glass Harmonics")) << run.output;
    }
    const auto notAState = folder.getFile().getChildFile ("notes.txt");
    notAState.replaceWithText ("hello");
    auto args = base;
    args.addArray ({ "--state", notAState.getFullPathName() });
    const auto refused = render (args);
    EXPECT_NE (refused.exitCode, 0);
    EXPECT_TRUE (refused.output.contains ("not a Kolvar Electric state")) << refused.output;
}

TEST_F (RenderTool, listsEveryParameterAndShowsTheDefaultPlugin)
{
    const auto listed = render ({ "--list-params" });
    ASSERT_EQ (listed.exitCode, 0) << listed.output;
    const auto lines = juce::StringArray::fromLines (listed.output.trim());
    acoustic::ElectricProcessor processor;
    ASSERT_EQ (lines.size(), processor.getParameters().size());
    for (int i = 0; i < lines.size(); ++i)
    {
        auto* p = dynamic_cast<juce::RangedAudioParameter*> (processor.getParameters()[i]);
        ASSERT_NE (p, nullptr);
        EXPECT_TRUE (lines[i].startsWith (p->getParameterID() + " ")) << lines[i];
        EXPECT_TRUE (lines[i].contains ("\"" + p->getName (64) + "\"")) << lines[i];
        EXPECT_TRUE (lines[i].contains (", default ")) << lines[i];
    }
    EXPECT_TRUE (listed.output.contains ("\"Amp gain\"  0 to 42 dB, default 12")) << listed.output;
    EXPECT_TRUE (listed.output.contains ("\"Delay time\"  40 to 1500 ms, default 350")) << listed.output;
    EXPECT_TRUE (listed.output.contains ("\"Amp bass\"  -12 to 12 dB, default 0\n")) << listed.output;

    const auto help = render ({ "--help" });
    EXPECT_EQ (help.exitCode, 0);
    EXPECT_TRUE (help.output.contains (juce::File::getSpecialLocation (juce::File::userHomeDirectory)
                                           .getChildFile (".vst3/Kolvar Electric.vst3").getFullPathName()))
        << help.output;
}
