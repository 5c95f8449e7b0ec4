// The render tool, run as a separate program the way the README and users run it.

#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_core/juce_core.h>

#include "core/Processor.h"
#include "support/SampleLibraryFixture.h"
#include "support/ToolRun.h"
#include "HostedPlugin.h"
#include "StandardMidiFile.h"
#include "Lv2StateTurtle.h"
#include "StateFile.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>

#include <sys/stat.h>

namespace
{
// The build passes in the paths of the programs and bundles under test as macros.
const juce::File renderTool { KOLVAR_RENDER_PATH };
const juce::File bundle { KOLVAR_VST3_PATH };

using Run = kolvar::testing::ToolRun;

// Runs the tool to its end and returns its exit code and output. The test that sends signals to a
// running render uses BackgroundTool instead.
Run render (juce::StringArray args)
{
    return kolvar::testing::runTool (renderTool, std::move (args), 60000);
}

// A test's inputs and output share one folder. Several tests count the files in it to see what the
// tool left behind, so anything else a test puts there changes those counts.
struct RenderTool : ::testing::Test
{
    // A TemporaryFile picks an unused name; SetUp makes a directory at that name, and TearDown
    // deletes it with its contents.
    juce::TemporaryFile folder;
    juce::File out;

    void SetUp() override
    {
        folder.getFile().createDirectory();
        out = folder.getFile().getChildFile ("render.wav");
    }
    void TearDown() override { folder.getFile().deleteRecursively(); }

    // A file of these bytes in the test's folder.
    juce::File written (const char* name, const std::string& bytes) const
    {
        const auto file = folder.getFile().getChildFile (name);
        // The length is passed along, so the bytes may contain zeros, as the MIDI files below do.
        file.replaceWithData (bytes.data(), bytes.size());
        return file;
    }
};
} // namespace

// Renders the built-in phrase, since no song is named, and checks both what the tool prints and
// the format of the file it writes.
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
    // createReaderFor takes over the stream, also when it fails, because its second argument is
    // true; hence the release.
    std::unique_ptr<juce::AudioFormatReader> reader (wav.createReaderFor (out.createInputStream().release(), true));
    ASSERT_NE (reader, nullptr);
    EXPECT_EQ (reader->numChannels, 2u);
    EXPECT_EQ (reader->bitsPerSample, 24u);
    EXPECT_EQ (reader->sampleRate, 44100.0);
    // 2 s at 44100 frames a second.
    EXPECT_EQ (reader->lengthInSamples, 88200);
}

// Breaks one thing at a time and expects a non-zero exit, a message of one line and a folder
// holding nothing new.
TEST_F (RenderTool, badInputsFailWithOneMessageAndWriteNothing)
{
    // Serves twice: as a song that is not MIDI and as a file standing in the way of an output
    // path. It is also the one file that may be in the folder afterwards.
    const auto notMidi = folder.getFile().getChildFile ("song.mid");
    notMidi.replaceWithText ("this is not a MIDI file");
    // A file stands where the output's folder should be: unwritable even for root.
    const auto unwritable = notMidi.getChildFile ("render.wav");

    // The arguments of a case, part of the message it must cause, and the output path, which
    // differs just in the last case.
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
        // Cases that do not test the plug-in path get the real bundle, so the fault under test is
        // the only one.
        if (! args.contains ("--plugin"))
            args.addArray ({ "--plugin", bundle.getFullPathName() });
        args.addArray ({ "--out", c.target.getFullPathName(), "--seconds", "0.5" });
        const auto run = render (args);
        EXPECT_NE (run.exitCode, 0) << c.message;
        EXPECT_TRUE (run.output.contains (c.message)) << c.message << " / " << run.output;
        // After trimming, a line break would mean a second line of output.
        EXPECT_EQ (run.output.trim().indexOfChar ('\n'), -1) << run.output; // one line
        EXPECT_FALSE (c.target.exists()) << c.message;
        EXPECT_EQ (folder.getFile().getNumberOfChildFiles (juce::File::findFiles | juce::File::ignoreHiddenFiles, "*"), 1)
            << c.message;
        // Hidden files are counted on their own because the tool writes to a hidden temporary file
        // while it renders; the count above leaves them out.
        EXPECT_EQ (folder.getFile().getNumberOfChildFiles (juce::File::findFiles, ".*"), 0) << c.message;
    }
}

namespace
{
// Reads the number between "peak " and " dBFS" in the tool's output. Text without such a line
// gives 0, which would pass for a loud render, so the callers check the exit code first.
double peakDecibels (const juce::String& output)
{
    return output.fromFirstOccurrenceOf ("peak ", false, false).upToFirstOccurrenceOf (" dBFS", false, false).getDoubleValue();
}
} // namespace

// Three renders: a song with one note must sound, a song without notes must be silent, and the
// same silent song with the auto pick on must sound again.
TEST_F (RenderTool, playsAMidiFileAndTheAutoPickOnAPlayingTransport)
{
    const kolvar::testing::ScopedSampleRoot samples (kolvar::testing::sharedLibrary()); // inherited by the tool

    juce::MidiMessageSequence track;
    // 500000 microseconds per quarter are 120 bpm. At 480 ticks per quarter the note lasts 0.5 s
    // and the track ends at 1 s.
    track.addEvent (juce::MidiMessage::tempoMetaEvent (500000), 0.0);
    track.addEvent (juce::MidiMessage::noteOn (1, 52, 0.8f), 0.0);
    track.addEvent (juce::MidiMessage::noteOff (1, 52), 480.0);
    track.addEvent (juce::MidiMessage::endOfTrack(), 960.0);
    juce::MidiFile file;
    file.setTicksPerQuarterNote (480);
    file.addTrack (track);
    const auto song = folder.getFile().getChildFile ("note.mid");
    {
        // The block closes the stream, so the whole file is on disk before the tool reads it.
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
    // The song ends at its first tick, so --seconds supplies the length of the render.
    const auto quiet = render ({ "--plugin", bundle.getFullPathName(), "--out", out.getFullPathName(), "--midi", nothing.getFullPathName(), "--seconds", "1" });
    ASSERT_EQ (quiet.exitCode, 0) << quiet.output;
    // Far below the floor of a 24-bit file: no note and no effect may leave a trace here.
    EXPECT_LT (peakDecibels (quiet.output), -150.0) << quiet.output;

    // The song is the silent one again, so whatever is heard comes from the auto pick, set with
    // arp=1.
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
    // Members are initialised in the order of their declaration, so samples can be built from
    // empty, which is declared before it.
    explicit NoLibrary (const juce::File& folder)
        : empty (folder.getChildFile ("empty")), home (folder.getChildFile ("home")), samples (empty)
    {
        empty.createDirectory();
        home.createDirectory();
        // The value is copied into a String before HOME is changed, since setenv may invalidate
        // the pointer that getenv returned.
        if (const char* value = std::getenv ("HOME"))
            previousHome = value;
        // The tool inherits the environment, so it looks for a remembered library under this empty
        // home.
        setenv ("HOME", home.getFullPathName().toRawUTF8(), 1);
    }
    ~NoLibrary() { setenv ("HOME", previousHome.toRawUTF8(), 1); }

    juce::File empty, home;
    kolvar::testing::ScopedSampleRoot samples;
    juce::String previousHome;
};

// Reads a whole file into two channels. A file that cannot be read gives a buffer without samples,
// so callers check the sample count before they trust a comparison.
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

// Level of the first channel over the frames from up to, but not including, to. The floor of 1e-30
// turns digital silence into -300 dB instead of the logarithm of 0.
double rmsDecibels (const juce::AudioBuffer<float>& b, int from, int to)
{
    double sum = 0.0;
    for (int i = from; i < to; ++i)
        sum += b.getSample (0, i) * b.getSample (0, i);
    return 10.0 * std::log10 (std::max (sum / std::max (1, to - from), 1.0e-30));
}

// Writes one track at 960 ticks per quarter; times in the sequence must be in those ticks. The
// stream is closed when the function returns, so the file can go straight to the tool.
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
    // A library holding just one guitar, which is not enough for the instrument: the tool must
    // refuse it as it refuses an empty folder.
    const kolvar::testing::TemporaryLibrary optionalOnly (kolvar::library::sStyle);

    for (const auto& root : { none.empty, optionalOnly.root() })
    {
        // Takes the place of the folder set by NoLibrary for this pass, so the message must name
        // this root.
        const kolvar::testing::ScopedSampleRoot samples (root);
        const auto run = render ({ "--plugin", bundle.getFullPathName(), "--out", out.getFullPathName(), "--seconds", "0.5" });
        EXPECT_NE (run.exitCode, 0) << run.output;
        EXPECT_TRUE (run.output.contains ("no usable sample library")) << run.output;
        // The output must list the three places looked at: the variable with its folder, the
        // remembered path and the folder inside the bundle.
        EXPECT_TRUE (run.output.contains ("KOLVAR_ELECTRIC_SAMPLES: " + root.getFullPathName())) << run.output;
        EXPECT_TRUE (run.output.contains ("samples.path")) << run.output;
        EXPECT_TRUE (run.output.contains ("Contents/Resources/Samples")) << run.output;
        EXPECT_FALSE (out.exists());
    }
}

// A note is cut by a volume controller in the middle of a block of 4096, and the levels just
// before and after show where the cut landed.
TEST_F (RenderTool, controllersLandAtTheirSampleInLongHostBlocks)
{
    const kolvar::testing::ScopedSampleRoot samples (kolvar::testing::sharedLibrary());
    constexpr double rate = 48000.0;
    // Blocks start at multiples of 4096, and the fourth covers 12288 to 16383. Applied at the
    // start of the block, the volume would silence the note altogether; applied at its end, the
    // cut would come about 1900 frames late.
    const int noteAt = 14100, cutAt = 14523;   // both inside the host block 12288..16383
    juce::MidiMessageSequence track;
    track.addEvent (juce::MidiMessage::tempoMetaEvent (500000), 0.0);
    // 960 ticks per quarter at 120 bpm: 1920 ticks per second.
    track.addEvent (juce::MidiMessage::noteOn (1, 64, 1.0f), noteAt / rate * 1920.0);
    track.addEvent (juce::MidiMessage::controllerEvent (1, 7, 0), cutAt / rate * 1920.0);   // volume to 0
    track.addEvent (juce::MidiMessage::endOfTrack(), 1.0 * 1920.0);
    const auto song = writeMidi (folder.getFile().getChildFile ("volume.mid"), track);

    // The reverb is off because its tail would go on sounding after the cut. No --rate is given;
    // the 24000 frames expected below are 0.5 s at 48000.
    const auto run = render ({ "--plugin", bundle.getFullPathName(), "--out", out.getFullPathName(), "--midi", song.getFullPathName(),
                               "--block", "4096", "--seconds", "0.5", "--set", "reverbOn=0", "--set", "ampType=0",
                               "--set", "toneOn=0", "--set", "compOn=0" });
    ASSERT_EQ (run.exitCode, 0) << run.output;
    const auto audio = readWav (out);
    ASSERT_EQ (audio.getNumSamples(), 24000);
    // 48 frames. The windows keep 1 ms clear of the cut on both sides, which takes up the rounding
    // to whole ticks.
    const int ms = static_cast<int> (rate / 1000.0);
    // The note sounds until the controller's own sample, then the volume is 0 (what remains is the
    // input DC blocker's decay).
    const double before = rmsDecibels (audio, cutAt - 5 * ms, cutAt - 1 * ms);
    EXPECT_GT (before, -40.0);
    // The window before the cut is frames 14283 to 14474, after the note has started at 14100; the
    // one after it is 14571 to 14762. The level must fall by more than 30 dB between them.
    EXPECT_LT (rmsDecibels (audio, cutAt + 1 * ms, cutAt + 5 * ms), before - 30.0);
}

// Saves one setting in three forms and compares levels, then renders a factory sound from its
// state and by name or number and compares the files byte for byte.
TEST_F (RenderTool, stateFilesInThePluginsOwnFormatAndFactorySounds)
{
    const kolvar::testing::ScopedSampleRoot samples (kolvar::testing::sharedLibrary());
    // The arguments shared by the renders below. They write to the same output file, so its bytes
    // are loaded before the next render replaces them.
    const auto base = juce::StringArray { "--plugin", bundle.getFullPathName(), "--out", out.getFullPathName(), "--seconds", "3" };
    const auto plain = render (base);
    ASSERT_EQ (plain.exitCode, 0) << plain.output;
    juce::MemoryBlock plainAudio;
    ASSERT_TRUE (out.loadFileAsData (plainAudio));

    // The plug-in's own state, as the preset store writes it (a preset document), as a bare state
    // document, and as the processor hands it to a host (binary), all 20 dB quieter at the output.
    const auto presets = folder.getFile().getChildFile ("Presets");
    const auto presetFile = presets.getChildFile ("Quiet.kelectric");
    const auto xmlFile = folder.getFile().getChildFile ("quiet.xml");
    const auto binaryFile = folder.getFile().getChildFile ("quiet.state");
    {
        // The processor gets the test's own presets folder, so saving does not touch the user's.
        acoustic::ElectricProcessor processor (presets);
        processor.setParameter ("output", -20.0f);
        ASSERT_TRUE (processor.presets.save ("Quiet", processor.presets.snapshot(), false).wasOk());
        // Makes sure that the saved file really is a preset document, a different form from the
        // bare state written next.
        ASSERT_TRUE (presetFile.loadFileAsString().contains ("<KolvarElectricStatePreset"));
        ASSERT_TRUE (processor.state.copyState().createXml()->writeTo (xmlFile));
        juce::MemoryBlock block;
        processor.getStateInformation (block);
        ASSERT_TRUE (binaryFile.replaceWithData (block.getData(), block.getSize()));
    }
    for (const auto& file : { presetFile, xmlFile, binaryFile })
    {
        auto args = base;
        args.addArray ({ "--state", file.getFullPathName() });
        const auto quiet = render (args);
        ASSERT_EQ (quiet.exitCode, 0) << quiet.output;
        // The level must follow the state's -20 dB. A state that was read but not applied would
        // leave the two peaks equal.
        EXPECT_NEAR (peakDecibels (quiet.output), peakDecibels (plain.output) - 20.0, 1.5) << file.getFileName() << quiet.output;
    }

    // A factory sound by name or number renders as its state does.
    const auto soundFile = folder.getFile().getChildFile ("sound.state");
    {
        acoustic::ElectricProcessor processor;
        // loadPreset counts from 0, while --sound counts from 1: index 11 here is sound 12 below.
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
    // Without this check, a tool that ignored both --state and --sound would pass the comparisons
    // below.
    EXPECT_NE (expectedAudio, plainAudio) << "the sound changes the render";
    // The exact name, the name in lower case and the number must lead to the same sound.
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

    // There are 27 sounds, so 0 and 28 lie just outside the range. The refusal lists the names,
    // checked by the last one.
    for (const char* bad : { "No Such Sound", "0", "28" })
    {
        auto args = base;
        args.addArray ({ "--sound", bad });
        const auto run = render (args);
        EXPECT_NE (run.exitCode, 0) << bad;
        EXPECT_TRUE (run.output.contains ("no factory sound")) << run.output;
        EXPECT_TRUE (run.output.contains ("27 SG Glass Harmonics")) << run.output;
    }
    // Plain text is no state in any of the accepted forms, so the tool must refuse it and not
    // render with defaults.
    const auto notAState = folder.getFile().getChildFile ("notes.txt");
    notAState.replaceWithText ("hello");
    auto args = base;
    args.addArray ({ "--state", notAState.getFullPathName() });
    const auto refused = render (args);
    EXPECT_NE (refused.exitCode, 0);
    EXPECT_TRUE (refused.output.contains ("not a Kolvar Electric state")) << refused.output;
}

// Compares the printed list with the parameters of a processor built in the test, in the same
// order.
TEST_F (RenderTool, listsEveryParameterAndShowsTheDefaultPlugin)
{
    const auto listed = render ({ "--list-params" });
    ASSERT_EQ (listed.exitCode, 0) << listed.output;
    // Trimmed first, since a line break at the end would count as one more, empty line.
    const auto lines = juce::StringArray::fromLines (listed.output.trim());
    acoustic::ElectricProcessor processor;
    ASSERT_EQ (lines.size(), processor.getParameters().size());
    for (int i = 0; i < lines.size(); ++i)
    {
        // The base parameter class gives no identifier, so the cast is needed; a parameter of
        // another type fails the test here.
        auto* p = dynamic_cast<juce::RangedAudioParameter*> (processor.getParameters()[i]);
        ASSERT_NE (p, nullptr);
        // The space after the identifier matters: without it, delay would also match the line of
        // delayOn or delayTime.
        EXPECT_TRUE (lines[i].startsWith (p->getParameterID() + " ")) << lines[i];
        EXPECT_TRUE (lines[i].contains ("\"" + p->getName (64) + "\"")) << lines[i];
        EXPECT_TRUE (lines[i].contains (", default ")) << lines[i];
    }
    EXPECT_TRUE (listed.output.contains ("\"Amp gain\"  0 to 42 dB, default 12")) << listed.output;
    EXPECT_TRUE (listed.output.contains ("\"Delay time\"  40 to 1500 ms, default 350")) << listed.output;
    // The line break at the end shows that a default of 0 is printed without decimals or a minus
    // sign.
    EXPECT_TRUE (listed.output.contains ("\"Amp bass\"  -12 to 12 dB, default 0\n")) << listed.output;

    const auto help = render ({ "--help" });
    EXPECT_EQ (help.exitCode, 0);
    // The tool shares this process's home folder, so both work out the same default path.
    EXPECT_TRUE (help.output.contains (juce::File::getSpecialLocation (juce::File::userHomeDirectory)
                                           .getChildFile (".vst3/Kolvar Electric.vst3").getFullPathName()))
        << help.output;
}

//==============================================================================================
// The same sound through the VST3 and the LV2
namespace
{
const juce::File lv2Bundle { KOLVAR_LV2_PATH };

bool writeBytes (const juce::File& file, const std::string& bytes)
{
    return file.replaceWithData (bytes.data(), bytes.size());
}

// Frames where two renders differ first, or -1 when they are the same to the bit and as long.
int firstDifference (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b)
{
    // Buffers of different shape give 0, the same answer as a difference in the first frame. Two
    // empty buffers count as equal, so a caller must first make sure that something was rendered.
    if (a.getNumSamples() != b.getNumSamples() || a.getNumChannels() != b.getNumChannels())
        return 0;
    for (int i = 0; i < a.getNumSamples(); ++i)
        for (int ch = 0; ch < a.getNumChannels(); ++ch)
            if (a.getSample (ch, i) != b.getSample (ch, i))
                return i;
    return -1;
}

// A phrase that reaches the parameters whose ranges are skewed: notes that end (release), chords
// strummed down and up and picked by the key switches (strum duration, picking rate), bends and
// the sustain pedal, at 100 bpm.
juce::File playingMidi (const juce::File& file)
{
    juce::MidiMessageSequence track;
    // 960 ticks per quarter at 100 bpm are 1600 ticks a second. This must agree with the tempo
    // event below and with the resolution in writeMidi, or the times in seconds are wrong.
    const double tick = 960.0 * 100.0 / 60.0; // ticks per second
    track.addEvent (juce::MidiMessage::tempoMetaEvent (600000), 0.0);
    const int keys[] { 40, 47, 52, 55, 59, 64 };
    // Each note lasts 0.1 s and the next starts after 0.12 s, so there is a gap of 20 ms in which
    // a release can be heard.
    for (int i = 0; i < 6; ++i)
    {
        track.addEvent (juce::MidiMessage::noteOn (1, keys[i], 0.8f), i * 0.12 * tick);
        track.addEvent (juce::MidiMessage::noteOff (1, keys[i]), (i * 0.12 + 0.1) * tick);
    }
    track.addEvent (juce::MidiMessage::noteOn (1, 24, 0.9f), 0.9 * tick); // strum down
    track.addEvent (juce::MidiMessage::noteOff (1, 24), 1.0 * tick);
    track.addEvent (juce::MidiMessage::noteOn (1, 26, 0.7f), 1.5 * tick); // strum up
    track.addEvent (juce::MidiMessage::noteOff (1, 26), 1.6 * tick);
    track.addEvent (juce::MidiMessage::noteOn (1, 28, 0.8f), 2.0 * tick); // pick the chord
    track.addEvent (juce::MidiMessage::noteOff (1, 28), 2.1 * tick);
    // The pedal goes down before the note and comes up at 3.3 s, after the key was let go at 3.0
    // s, so the note is held by the pedal in between.
    track.addEvent (juce::MidiMessage::controllerEvent (1, 64, 127), 2.6 * tick);
    track.addEvent (juce::MidiMessage::noteOn (1, 57, 0.9f), 2.7 * tick);
    // The wheel's centre is 8192, so 12000 bends upwards.
    track.addEvent (juce::MidiMessage::pitchWheel (1, 12000), 2.9 * tick);
    track.addEvent (juce::MidiMessage::noteOff (1, 57), 3.0 * tick);
    track.addEvent (juce::MidiMessage::controllerEvent (1, 64, 0), 3.3 * tick);
    // The phrase ends at 3.5 s; the renders ask for 4 s, which leaves half a second for what still
    // sounds.
    track.addEvent (juce::MidiMessage::endOfTrack(), 3.5 * tick);
    return writeMidi (file, track);
}

// Long enough recordings that every parameter of a sound is heard.
struct RenderFormats : ::testing::Test
{
    // Builds the library once for the suite instead of once for a test. EverySound inherits these
    // functions and runs them for its own suite.
    static void SetUpTestSuite()
    {
        library = std::make_unique<kolvar::testing::TemporaryLibrary> (kolvar::library::allGuitars, 0.25);
        root = std::make_unique<kolvar::testing::ScopedSampleRoot> (library->root());
    }
    static void TearDownTestSuite()
    {
        // In the reverse order of the set-up: the root refers to the library's folder, so it goes
        // before the folder does.
        root.reset();
        library.reset();
    }

    void SetUp() override
    {
        folder = kolvar::testing::uniqueTemporaryFolder ("kolvar-render-formats");
        song = playingMidi (folder.getChildFile ("playing.mid"));
    }
    void TearDown() override { folder.deleteRecursively(); }

    // Renders the phrase through a bundle; the audio, or nothing with the tool's output as a failure.
    juce::AudioBuffer<float> renderThrough (const juce::File& plugin, juce::StringArray args)
    {
        // A new name for each render, so the result of one is not overwritten by the next within a
        // test.
        const auto wav = folder.getChildFile (juce::Uuid().toString() + ".wav");
        args.addArray ({ "--plugin", plugin.getFullPathName(), "--out", wav.getFullPathName(), "--midi", song.getFullPathName(),
                         "--seconds", "4" });
        const auto run = render (args);
        EXPECT_EQ (run.exitCode, 0) << run.output;
        // Kept so that a comparison that fails later can show what the tool said about the latest
        // render.
        last = run.output;
        return readWav (wav);
    }

    // Both formats give the same samples, and something is heard.
    void expectTheSameThroughBoth (const juce::StringArray& args, const juce::String& what)
    {
        const auto vst3 = renderThrough (bundle, args);
        // Copied now, because the second render replaces last.
        const auto vst3Output = last;
        const auto lv2 = renderThrough (lv2Bundle, args);
        // 4 s at 48000. Checked before the comparison, as two failed renders would both be empty
        // and so count as the same.
        ASSERT_EQ (vst3.getNumSamples(), 192000) << what << vst3Output;
        // Two silent renders would be equal as well, so something has to be heard.
        EXPECT_GT (vst3.getMagnitude (0, vst3.getNumSamples()), 0.01f) << what;
        EXPECT_EQ (firstDifference (vst3, lv2), -1) << what << " differs from frame " << firstDifference (vst3, lv2);
    }

    // Static, because GoogleTest makes a new fixture object for each test while the library stays
    // for the whole suite.
    static inline std::unique_ptr<kolvar::testing::TemporaryLibrary> library;
    static inline std::unique_ptr<kolvar::testing::ScopedSampleRoot> root;
    juce::File folder, song;
    juce::String last;
};

// Adds a test parameter, the index of a sound from 0, to the fixture above, so one test body runs
// once for each sound.
struct EverySound : RenderFormats, ::testing::WithParamInterface<int> {};
} // namespace

TEST_P (EverySound, rendersTheSameThroughTheVst3AndTheLv2)
{
    // The index counts from 0 and --sound from 1, so parameter 0 asks for sound 1. The name is
    // there to make a failure readable.
    expectTheSameThroughBoth ({ "--sound", juce::String (GetParam() + 1) }, acoustic::ElectricProcessor::presetNames()[GetParam()]);
}

// Range leaves out its end: 0 to 26, the 27 sounds.
INSTANTIATE_TEST_SUITE_P (FactorySounds, EverySound, ::testing::Range (0, 27),
                          [] (const ::testing::TestParamInfo<int>& sound)
                          {
                              // Test names may not contain spaces or punctuation, so only letters
                              // are kept. Names have to stay different without their digits and
                              // signs, because GoogleTest refuses two tests of one name.
                              return acoustic::ElectricProcessor::presetNames()[sound.param].retainCharacters (
                                  "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz").toStdString();
                          });

// Sets the same values through --set for both formats, then checks them against a state that holds
// them.
TEST_F (RenderFormats, settingsOnSkewedRangesArriveAsTheyDoInTheVst3)
{
    // Every parameter whose range is skewed, away from its default, and a few linear ones.
    const std::pair<const char*, float> skewed[] { { "strum", 200.0f }, { "release", 900.0f }, { "delayOn", 1.0f }, { "delay", 40.0f },
                                                   { "delayTime", 700.0f }, { "compAttack", 30.0f }, { "compRelease", 400.0f },
                                                   { "modRate", 3.0f }, { "reverbDecay", 3.0f }, { "preDelay", 60.0f },
                                                   { "delayHigh", 3000.0f }, { "ampGain", 30.0f }, { "human", 0.0f } };
    juce::StringArray settings;
    // The values go to the tool as text in the parameter's own unit, not as a position from 0 to
    // 1.
    for (const auto& [id, value] : skewed)
        settings.addArray ({ "--set", juce::String (id) + "=" + juce::String (value) });
    expectTheSameThroughBoth (settings, "skewed settings");

    // They arrive as they were asked for: as a state holding them renders.
    const auto stateFile = folder.getChildFile ("skewed.state");
    {
        // The values are set directly on a processor, without the tool's --set or a plug-in format
        // in between.
        acoustic::ElectricProcessor processor;
        for (const auto& [id, value] : skewed)
            processor.setParameter (id, value);
        juce::MemoryBlock block;
        processor.getStateInformation (block);
        ASSERT_TRUE (stateFile.replaceWithData (block.getData(), block.getSize()));
    }
    // Both formats could agree and still be wrong in the same way. Here the bundle is the same on
    // both sides and just the way the values arrive differs, so equal audio means that --set
    // delivered what was asked for.
    EXPECT_EQ (firstDifference (renderThrough (lv2Bundle, settings), renderThrough (lv2Bundle, { "--state", stateFile.getFullPathName() })), -1);
}

//==============================================================================================
// Arguments: every limit the tools name, on both sides
TEST_F (RenderTool, refusesArgumentsPastTheirLimitsAndTakesThoseAtThem)
{
    // Pairs values at a limit with values just past it: 65536 is taken and 65537 refused, 30 taken
    // and 29.9 refused. The block size must also be whole, so 0.5 is refused.
    const struct
    {
        juce::StringArray args;
        const char* message; // empty: accepted
    } cases[] {
        { { "--block", "0" }, "--block must be a whole number from 1 to 65536" },
        { { "--block", "65537" }, "--block must be a whole number from 1 to 65536" },
        { { "--block", "0.5" }, "--block must be a whole number from 1 to 65536" },
        { { "--block", "-1" }, "--block must be a whole number from 1 to 65536" },
        { { "--block", "1e9" }, "--block must be a whole number from 1 to 65536" },
        { { "--block", "1", "--seconds", "0.01" }, "" },
        { { "--block", "65536" }, "" },
        { { "--rate", "7999" }, "--rate must lie between 8000 and 384000 Hz" },
        { { "--rate", "384001" }, "--rate must lie between 8000 and 384000 Hz" },
        { { "--rate", "8000" }, "" },
        { { "--rate", "384000", "--seconds", "0.05" }, "" },
        { { "--tempo", "29.9" }, "--tempo must lie between 30 and 300 bpm" },
        { { "--tempo", "300.1" }, "--tempo must lie between 30 and 300 bpm" },
        { { "--tempo", "20" }, "--tempo must lie between 30 and 300 bpm" },
        { { "--tempo", "30" }, "" },
        { { "--tempo", "300" }, "" },
        { { "--seconds", "-2" }, "--seconds must be above 0 and at most 3600" },
        { { "--seconds", "0" }, "--seconds must be above 0 and at most 3600" },
        { { "--seconds", "3600.5" }, "--seconds must be above 0 and at most 3600" },
    };

    const kolvar::testing::ScopedSampleRoot samples (kolvar::testing::sharedLibrary());
    for (const auto& c : cases)
    {
        auto args = c.args;
        // Keeps the accepted renders short. Cases that bring their own length are the tests of
        // --seconds itself and the two costly ones: blocks of a single frame, and the highest
        // rate, where 0.05 s are still 19200 frames.
        if (! args.contains ("--seconds"))
            args.addArray ({ "--seconds", "0.2" });
        args.addArray ({ "--plugin", bundle.getFullPathName(), "--out", out.getFullPathName() });
        const auto run = render (args);
        const auto what = c.args.joinIntoString (" ");
        if (juce::String (c.message).isEmpty())
        {
            EXPECT_EQ (run.exitCode, 0) << what << ": " << run.output;
            EXPECT_TRUE (out.existsAsFile()) << what;
        }
        else
        {
            // Exit code 1 exactly, so a crash or a signal does not pass for a refusal.
            EXPECT_EQ (run.exitCode, 1) << what << ": " << run.output;
            EXPECT_TRUE (run.output.contains (c.message)) << what << ": " << run.output;
            EXPECT_FALSE (out.exists()) << what;
        }
        // Without this, the output of an accepted case would make the next refused one look as if
        // it had written a file.
        out.deleteFile();
    }
}

// Shows the order in which a tempo is chosen: --tempo before the song's first tempo, and that
// before the default of 120 bpm.
TEST_F (RenderTool, saysWhichTempoItPlaysAt)
{
    const kolvar::testing::ScopedSampleRoot samples (kolvar::testing::sharedLibrary());
    juce::MidiMessageSequence track;
    // 60,000,000 divided by 600000 microseconds per quarter is 100.
    track.addEvent (juce::MidiMessage::tempoMetaEvent (600000), 0.0); // 100 bpm
    track.addEvent (juce::MidiMessage::noteOn (1, 52, 0.8f), 0.0);
    track.addEvent (juce::MidiMessage::noteOff (1, 52), 480.0);
    const auto song = writeMidi (folder.getFile().getChildFile ("slow.mid"), track);

    const struct
    {
        juce::StringArray args;
        const char* line;
    } cases[] {
        { {}, "tempo 120 bpm (the default)" },
        { { "--midi", song.getFullPathName() }, "tempo 100 bpm (the MIDI file's first tempo)" },
        { { "--midi", song.getFullPathName(), "--tempo", "141.5" }, "tempo 141.5 bpm (--tempo)" },
    };
    for (const auto& c : cases)
    {
        auto args = c.args;
        args.addArray ({ "--plugin", bundle.getFullPathName(), "--out", out.getFullPathName(), "--seconds", "0.2" });
        const auto run = render (args);
        ASSERT_EQ (run.exitCode, 0) << run.output;
        // The added line break ties the match to the end of the line, so nothing may follow the
        // reason in brackets.
        EXPECT_TRUE (run.output.contains (juce::String (c.line) + "\n")) << run.output;
    }
}

TEST_F (RenderTool, withoutTheInstalledPluginItSaysToNameOneOrRunTheDemo)
{
    // Every test process has a home of its own, with no ~/.vst3 in it.
    ASSERT_FALSE (juce::File::getSpecialLocation (juce::File::userHomeDirectory).getChildFile (".vst3").exists());
    // No --plugin here, so the tool falls back on its default path in the home folder.
    const auto run = render ({ "--out", out.getFullPathName(), "--seconds", "0.2" });
    EXPECT_EQ (run.exitCode, 1) << run.output;
    EXPECT_TRUE (run.output.contains ("no plug-in at " + juce::File::getSpecialLocation (juce::File::userHomeDirectory)
                                                              .getChildFile (".vst3/Kolvar Electric.vst3").getFullPathName()))
        << run.output;
    // The message must also offer a way on: the option that names a bundle, and the demo script.
    EXPECT_TRUE (run.output.contains ("--plugin")) << run.output;
    EXPECT_TRUE (run.output.contains ("scripts/demo.sh")) << run.output;
    EXPECT_FALSE (out.exists());
}

TEST (LibraryTool, refusesNoThreads)
{
    const juce::File libraryTool { KOLVAR_BINARY_DIR "/kolvar-library" };
    const auto folder = kolvar::testing::uniqueTemporaryFolder ("kolvar-threads");
    // One below and one above the range, a negative number and a word. This tool ends with 2 for a
    // wrong argument, where the render tool ends with 1.
    for (const char* threads : { "0", "257", "-1", "two" })
    {
        const auto run = kolvar::testing::runTool (libraryTool, { folder.getChildFile ("Samples").getFullPathName(), "--small", "--threads", threads });
        EXPECT_EQ (run.exitCode, 2) << threads << ": " << run.output;
        EXPECT_TRUE (run.output.contains ("--threads needs a whole number from 1 to 256.")) << run.output;
        // The argument has to be checked before the output folder is made.
        EXPECT_FALSE (folder.getChildFile ("Samples").exists()) << threads;
    }
    // The lower limit itself is accepted. The small set with two guitars keeps this run short.
    const auto run = kolvar::testing::runTool (libraryTool, { folder.getChildFile ("Samples").getFullPathName(), "--small", "--threads", "1",
                                                              "--guitars", "archtop,humbucker" });
    EXPECT_EQ (run.exitCode, 0) << run.output;
    folder.deleteRecursively();
}

//==============================================================================================
// Which LV2 bundle plays
namespace
{
// A copy of the built LV2 bundle's description with a binary that cannot load: what a stale or
// broken installed copy looks like to the LV2 host.
void writeBrokenCopy (const juce::File& copy)
{
    // The copied descriptions name the same plug-in as the real bundle, so an LV2 host that finds
    // both has two bundles for one plug-in, and one of them does not load.
    copy.createDirectory();
    for (const auto& turtle : lv2Bundle.findChildFiles (juce::File::findFiles, false, "*.ttl"))
        turtle.copyFileTo (copy.getChildFile (turtle.getFileName()));
    copy.getChildFile ("libKolvar Electric.so").replaceWithText ("not a shared object");
}
} // namespace

TEST_F (RenderFormats, theNamedLv2BundlePlaysNotTheOneInstalledInTheHomeFolder)
{
    // The render without an installed copy; the one made with the copy in place must equal it.
    const auto reference = renderThrough (lv2Bundle, {});
    ASSERT_GT (reference.getNumSamples(), 0);

    // A place where LV2 hosts look for plug-ins by default, in the home folder of this test
    // process.
    const auto installed = juce::File::getSpecialLocation (juce::File::userHomeDirectory).getChildFile (".lv2/Kolvar Electric.lv2");
    writeBrokenCopy (installed);
    const auto withCopy = renderThrough (lv2Bundle, {});
    // Removed before the check, so that a failure does not leave the broken copy for later tests
    // in this process.
    installed.getParentDirectory().deleteRecursively();
    // Had the broken copy been picked, the render would have failed and come back empty; the
    // lengths would differ and the answer would be 0, not -1.
    EXPECT_EQ (firstDifference (reference, withCopy), -1) << last;
}

// Two bundles side by side describe the same plug-in. The tool must stop and name both, even
// though one of them was given by its path.
TEST_F (RenderFormats, twoBundlesOfThePluginInOneFolderAreNamedNotGuessedBetween)
{
    const auto plugins = folder.getChildFile ("plugins");
    const auto named = plugins.getChildFile ("Kolvar Electric.lv2");
    // A full copy of the bundle this time, binary included, so that nothing but its neighbour can
    // cause the refusal.
    ASSERT_TRUE (lv2Bundle.copyDirectoryTo (named));
    writeBrokenCopy (plugins.getChildFile ("Kolvar Electric old.lv2"));

    const auto run = render ({ "--plugin", named.getFullPathName(), "--out", folder.getChildFile ("two.wav").getFullPathName(),
                               "--seconds", "0.5" });
    EXPECT_EQ (run.exitCode, 1) << run.output;
    // The bundle that was named comes first in the message, then the other one.
    EXPECT_TRUE (run.output.contains ("both " + named.getFullPathName() + " and "
                                      + plugins.getChildFile ("Kolvar Electric old.lv2").getFullPathName()))
        << run.output;
    EXPECT_FALSE (folder.getChildFile ("two.wav").exists());
}

//==============================================================================================
// State files: every form the instrument and its hosts save, and what is not one
namespace
{
// Loads the plug-in as a host does, hands it the instrument's own state wrapped the way that host
// wraps it, and returns the state the host then saves. The result is thus written by the host
// code, not put together here. A plug-in that does not load gives an empty block.
juce::MemoryBlock hostStateOf (const juce::File& plugin, const juce::MemoryBlock& own)
{
    auto loaded = kolvar::host::loadPlugin (plugin, 48000.0, 512);
    if (loaded.plugin == nullptr)
        return {};
    if (plugin.hasFileExtension (".lv2"))
    {
        // The LV2 host's own state, with the instrument's put in as JUCE's LV2 client stores it.
        juce::MemoryBlock current;
        // The host's current state serves as the frame: its Turtle already holds the property, and
        // just the string in it is replaced.
        loaded.plugin->getStateInformation (current);
        auto text = current.toString();
        const auto key = "<https://kolvar.audio/plugins/electric:StateString>";
        // open is the first quote after the property and close the next one. Keeping the text up
        // to and including open, and again from close on, leaves both quotes in place; JUCE's
        // base64 text contains no quotes itself.
        const auto open = text.indexOfChar (text.indexOf (key), '"');
        const auto close = text.indexOfChar (open + 1, '"');
        text = text.substring (0, open + 1) + own.toBase64Encoding() + text.substring (close);
        loaded.plugin->setStateInformation (text.toRawUTF8(), static_cast<int> (text.getNumBytesAsUTF8()));
    }
    else
    {
        // The layout JUCE's VST3 host uses: a root element with the component's state as base64
        // text in a child. copyXmlToBinary then adds the binary header.
        juce::XmlElement wrapper ("VST3PluginState");
        wrapper.createNewChildElement ("IComponent")->addTextElement (own.toBase64Encoding());
        juce::MemoryBlock block;
        juce::AudioProcessor::copyXmlToBinary (wrapper, block);
        loaded.plugin->setStateInformation (block.getData(), static_cast<int> (block.getSize()));
    }
    juce::MemoryBlock saved;
    // Asked for after the state was set, so it shows what the plug-in took over and not just what
    // was sent.
    loaded.plugin->getStateInformation (saved);
    return saved;
}
} // namespace

// One state is saved in six forms, and each is rendered through both formats: twelve renders that
// must equal the reference to the bit.
TEST_F (RenderFormats, aRestoredStateRendersTheSameFromEveryFormItIsSavedIn)
{
    // A sound well away from the defaults on skewed and on linear ranges, with the auto-pick on.
    acoustic::ElectricProcessor processor (folder.getChildFile ("Presets"));
    processor.loadPreset (9);
    processor.setParameter ("strum", 180.0f);
    processor.setParameter ("release", 700.0f);
    processor.setParameter ("delayTime", 500.0f);
    processor.setParameter ("arp", 1.0f);
    juce::MemoryBlock own;
    // The instrument's own binary state, the source of the forms below apart from the preset,
    // which is saved by the same processor.
    processor.getStateInformation (own);

    std::vector<juce::File> forms;
    // Writes one form into the folder and adds it to the list. The order counts, as the first
    // entry becomes the reference.
    const auto add = [&] (const char* name, const void* data, size_t size)
    {
        forms.push_back (folder.getChildFile (name));
        EXPECT_TRUE (forms.back().replaceWithData (data, size)) << name;
    };
    add ("own.state", own.getData(), own.getSize());
    // Unpacks the XML document from the binary state, which gives the same content as readable
    // text.
    const auto xml = juce::AudioProcessor::getXmlFromBinary (own.getData(), static_cast<int> (own.getSize()));
    const auto text = xml->toString();
    add ("own.xml", text.toRawUTF8(), text.getNumBytesAsUTF8());
    ASSERT_TRUE (processor.presets.save ("Session", processor.presets.snapshot(), false).wasOk());
    // The preset store writes this file itself, into the Presets folder the processor was given,
    // so just its path is added.
    forms.push_back (folder.getChildFile ("Presets/Session.kelectric"));
    const auto vst3 = hostStateOf (bundle, own);
    add ("vst3.state", vst3.getData(), vst3.getSize());
    // The VST3 host's state is such a binary block as well, so its XML can be taken out in the
    // same way.
    const auto vst3Xml = juce::AudioProcessor::getXmlFromBinary (vst3.getData(), static_cast<int> (vst3.getSize()))->toString();
    add ("vst3.xml", vst3Xml.toRawUTF8(), vst3Xml.getNumBytesAsUTF8());
    const auto lv2 = hostStateOf (lv2Bundle, own);
    add ("lv2.ttl", lv2.getData(), lv2.getSize());

    const auto reference = renderThrough (bundle, { "--state", forms.front().getFullPathName() });
    // A reference of silence, or none at all, would make the comparisons below worthless.
    ASSERT_GT (reference.getMagnitude (0, reference.getNumSamples()), 0.01f) << last;
    // The first of these repeats the reference, which also shows that two renders of one state
    // come out the same.
    for (const auto& form : forms)
        for (const auto& plugin : { bundle, lv2Bundle })
        {
            const auto audio = renderThrough (plugin, { "--state", form.getFullPathName() });
            EXPECT_EQ (firstDifference (reference, audio), -1) << form.getFileName() << " through " << plugin.getFileName() << ": " << last;
        }
}

TEST_F (RenderTool, stateFilesThatAreNoneAreRefusedQuicklyAndNothingIsWritten)
{
    const kolvar::testing::ScopedSampleRoot samples (kolvar::testing::sharedLibrary());
    const auto file = [this] (const char* name, const std::string& bytes) { return written (name, bytes); };
    // Builds JUCE's binary form of an XML state by hand, so that it can hold broken text: the four
    // mark bytes, the length of the text with the lowest byte first, the text and a closing zero.
    // A text of 300 bytes has the length bytes 2c 01 00 00.
    const auto block = [] (const std::string& text)
    {
        std::string b = "VC2!";
        const auto n = static_cast<juce::uint32> (text.size());
        for (int i = 0; i < 4; ++i)
            b += static_cast<char> ((n >> (8 * i)) & 0xff);
        return b + text + '\0';
    };
    const auto pipe = folder.getFile().getChildFile ("pipe.state");
    ASSERT_EQ (mkfifo (pipe.getFullPathName().toRawUTF8(), 0600), 0);
    // One byte more than 1 MiB.
    const auto huge = file ("huge.state", std::string (1024 * 1024 + 1, ' '));

    // The damaged host states give a size before the dot that their data cannot fill: 100 bytes
    // from three characters, or sizes of 999999999, 4000000000 and -1. The others are broken
    // markup, Turtle about no plug-in or another one, nesting 100000 deep, and paths that are not
    // regular files.
    const struct
    {
        juce::File state;
        const char* message;
    } cases[] {
        { file ("reference.state", "<KolvarElectricState>&#x2"), "not a Kolvar Electric state" },
        { file ("instruction.state", "<KolvarElectricState><?x?>1</KolvarElectricState>"), "not a Kolvar Electric state" },
        { file ("vst3-utf8.state", block ("<VST3PluginState><IComponent>\xc3\x28\xff\xfe")), "not a Kolvar Electric state" },
        { file ("vst3-size.state", block ("<VST3PluginState><IComponent>999999999.ABC</IComponent></VST3PluginState>")),
          "the VST3 host state's plug-in state is damaged" },
        { file ("vst3-short.state", block ("<VST3PluginState><IComponent>100.ABC</IComponent></VST3PluginState>")),
          "the VST3 host state's plug-in state is damaged" },
        { file ("lv2-minus.ttl", "<urn:s> a <http://lv2plug.in/ns/ext/presets#Preset> ;\n"
                                  " <http://lv2plug.in/ns/lv2core#appliesTo> <https://kolvar.audio/plugins/electric> ;\n"
                                  " <http://lv2plug.in/ns/ext/state#state> [ <https://kolvar.audio/plugins/electric:StateString> \"-1.\" ] .\n"),
          "the LV2 state's plug-in state is damaged" },
        { file ("lv2-big.ttl", "<urn:s> a pset:Preset ; lv2:appliesTo <https://kolvar.audio/plugins/electric> ;\n"
                                " state:state [ <https://kolvar.audio/plugins/electric:StateString> \"4000000000.\" ] .\n"),
          "the LV2 state's plug-in state is damaged" },
        // 50 bytes that once took lilv down: a state that names no plug-in.
        { file ("lv2-nobody.ttl", "<urn:s> <http://lv2plug.in/ns/ext/state#state> [] .\n"), "it has no lv2:appliesTo" },
        { file ("lv2-other.ttl", "<urn:s> a pset:Preset ; lv2:appliesTo <urn:another:plugin> .\n"),
          "the LV2 state belongs to <urn:another:plugin>" },
        { file ("deep.ttl", "<urn:s> <urn:p> " + std::string (100000, '[') + "\n"), "not a Kolvar Electric state" },
        { file ("hello.txt", "hello"), "neither a preset nor a state" },
        { juce::File ("/dev/zero"), "a device, not a file" },
        { pipe, "a named pipe, not a file" },
        { folder.getFile(), "a folder, not a file" },
        { huge, "larger than" },
    };

    // The refusal must be the same for both formats, so each file is tried with either bundle.
    for (const auto& plugin : { bundle, lv2Bundle })
        for (const auto& c : cases)
        {
            const auto run = render ({ "--plugin", plugin.getFullPathName(), "--out", out.getFullPathName(), "--seconds", "0.2",
                                       "--state", c.state.getFullPathName() });
            EXPECT_EQ (run.exitCode, 1) << c.state.getFileName() << ": " << run.output;
            EXPECT_TRUE (run.output.contains (c.message)) << c.state.getFileName() << ": " << run.output;
            EXPECT_EQ (run.output.trim().indexOfChar ('\n'), -1) << run.output; // one line
            EXPECT_FALSE (out.exists());
            // The hidden file that a render writes to must be gone after a refusal, or never made.
            EXPECT_EQ (folder.getFile().getNumberOfChildFiles (juce::File::findFiles, ".*"), 0) << "a temporary file was left";
        }
}

//==============================================================================================
// Standard MIDI Files, read by the standard
namespace
{
// The number format of MIDI files: seven bits to a byte, highest first, with the top bit set on
// all bytes but the last. It is built from the end, each higher group going in front. 480 is 3 *
// 128 + 96 and gives 83 60; 0 still gives one byte; 0x0fffffff gives ff ff ff 7f, the longest the
// standard allows.
std::string variableLength (juce::uint32 value)
{
    std::string bytes (1, static_cast<char> (value & 0x7f));
    while ((value >>= 7) != 0)
        bytes.insert (bytes.begin(), static_cast<char> (0x80 | (value & 0x7f)));
    return bytes;
}

// Highest byte first, the order of MIDI files, unlike the WAV files of the sample tests. 500000 in
// three bytes is 07 a1 20.
std::string bigEndian (juce::uint32 value, int bytes)
{
    std::string out;
    for (int i = bytes - 1; i >= 0; --i)
        out += static_cast<char> ((value >> (8 * i)) & 0xff);
    return out;
}

// The type must have four characters. The length counts the body without the eight bytes of type
// and length.
std::string chunk (const char* type, const std::string& body)
{
    return std::string (type, 4) + bigEndian (static_cast<juce::uint32> (body.size()), 4) + body;
}

// The numbers are written as given and not compared with the tracks that follow, so that tests can
// build headers that are wrong.
std::string header (int format, int tracks, int division)
{
    return chunk ("MThd", bigEndian (static_cast<juce::uint32> (format), 2) + bigEndian (static_cast<juce::uint32> (tracks), 2)
                              + bigEndian (static_cast<juce::uint32> (division), 2));
}

// An event: its delta time, then its bytes.
std::string at (juce::uint32 delta, const std::string& bytes) { return variableLength (delta) + bytes; }
// Takes a list of values because a string literal would end at the first zero byte, and MIDI
// events are full of them.
std::string bytes (std::initializer_list<int> values)
{
    std::string out;
    for (const int v : values)
        out += static_cast<char> (v);
    return out;
}
const std::string endOfTrack = bytes ({ 0xff, 0x2f, 0x00 });
// A tempo event: ff 51, the length 3 and the microseconds per quarter in three bytes, so 0xffffff
// is the slowest there is.
std::string tempo (juce::uint32 microseconds) { return bytes ({ 0xff, 0x51, 0x03 }) + bigEndian (microseconds, 3); }

// One note at 120 bpm, 480 ticks per quarter: on at 0, off half a second later.
std::string oneNoteTrack()
{
    // The events take 7, 4, 5 and 4 bytes with their delta times, so the chunk has a body of 20
    // bytes and 28 in all.
    return chunk ("MTrk", at (0, tempo (500000)) + at (0, bytes ({ 0x90, 60, 100 })) + at (480, bytes ({ 0x80, 60, 0 })) + at (0, endOfTrack));
}

// Returns the song even when reading fails, so that a test can check that nothing was left in it.
kolvar::midi::MidiSong read (const std::string& file, juce::Result& result)
{
    kolvar::midi::MidiSong song;
    result = kolvar::midi::readStandardMidiFile (file.data(), file.size(), song);
    return song;
}

// Puts the times to four decimals, the bytes in hex, the first tempo and the length into one line,
// so a single comparison covers them and the order of the events. A song that sets no tempo shows
// 0.00 here, though its times are counted at 120 bpm.
juce::String describe (const kolvar::midi::MidiSong& song)
{
    juce::StringArray events;
    for (const auto& m : song.messages)
    {
        juce::String e = juce::String (m.seconds, 4) + ":";
        for (int i = 0; i < m.size; ++i)
            e << " " << juce::String::toHexString (m.bytes[i]).paddedLeft ('0', 2);
        events.add (e);
    }
    return events.joinIntoString (", ") + " | tempo " + juce::String (song.firstTempo, 2) + " | length " + juce::String (song.length, 4);
}
} // namespace

// Builds files by hand and compares what is read with the text from describe.
TEST (StandardMidiFile, readsWhatTheStandardAllows)
{
    // The result of oneNoteTrack: 480 ticks at 120 bpm are 0.5 s, and 60 is 3c in hex. The cases
    // that wrap this track in odd surroundings must still give exactly this.
    const auto note = juce::String ("0.0000: 90 3c 64, 0.5000: 80 3c 00 | tempo 120.00 | length 0.5000");
    // In the running status cases the bytes 60, 0 come without a status and take up 0x90 again, so
    // they read 90 3c 00. In the tempo map the first 480 ticks take 0.5 s and the next 480, at
    // 250000 microseconds per quarter, 0.25 s: the note ends at 0.75 s. In the longest file one
    // tick is 16.777215 s, which is 3.58 bpm.
    const struct
    {
        const char* what;
        std::string file;
        juce::String expected;
    } cases[] {
        { "one note", header (0, 1, 480) + oneNoteTrack(), note },
        { "a chunk of an unknown type first", header (1, 1, 480) + chunk ("XFIH", "whatever it holds") + oneNoteTrack(), note },
        { "a longer header", chunk ("MThd", bigEndian (0, 2) + bigEndian (1, 2) + bigEndian (480, 2) + "ext") + oneNoteTrack(), note },
        { "bytes after the last chunk", header (0, 1, 480) + oneNoteTrack() + "\r\n\x1a", note },
        { "a cut-off chunk after the last track", header (0, 1, 480) + oneNoteTrack() + "JUNK" + bigEndian (1000, 4) + "ab", note },
        { "fewer tracks than the header says", header (1, 4, 480) + oneNoteTrack(), note },
        { "bytes after the end of track", header (0, 1, 480)
                                              + chunk ("MTrk", at (0, tempo (500000)) + at (0, bytes ({ 0x90, 60, 100 }))
                                                                   + at (480, bytes ({ 0x80, 60, 0 })) + at (0, endOfTrack) + "garbage"),
          note },
        { "running status after a meta event",
          header (0, 1, 480) + chunk ("MTrk", at (0, tempo (500000)) + at (0, bytes ({ 0x90, 60, 100 })) + at (0, bytes ({ 0xff, 0x01, 3, 'a', 'b', 'c' }))
                                                  + at (480, bytes ({ 60, 0 })) + at (0, endOfTrack)),
          "0.0000: 90 3c 64, 0.5000: 90 3c 00 | tempo 120.00 | length 0.5000" },
        { "running status after system exclusive",
          header (0, 1, 480) + chunk ("MTrk", at (0, bytes ({ 0x90, 60, 100 })) + at (240, bytes ({ 0xf0, 3, 0x7e, 0x09, 0xf7 }))
                                                  + at (240, bytes ({ 60, 0 })) + at (0, endOfTrack)),
          "0.0000: 90 3c 64, 0.5000: 90 3c 00 | tempo 0.00 | length 0.5000" },
        { "an escape packet, skipped",
          header (0, 1, 480) + chunk ("MTrk", at (0, bytes ({ 0xf7, 3, 0x90, 61, 100 })) + at (0, bytes ({ 0x90, 60, 100 }))
                                                  + at (480, bytes ({ 0x80, 60, 0 })) + at (0, endOfTrack)),
          "0.0000: 90 3c 64, 0.5000: 80 3c 00 | tempo 0.00 | length 0.5000" },
        { "a track without its end", header (0, 1, 480) + chunk ("MTrk", at (0, bytes ({ 0x90, 60, 100 })) + at (480, bytes ({ 0x80, 60, 0 }))),
          "0.0000: 90 3c 64, 0.5000: 80 3c 00 | tempo 0.00 | length 0.5000" },
        { "one- and two-byte messages", header (0, 1, 96)
                                            + chunk ("MTrk", at (0, bytes ({ 0xc3, 5 })) + at (48, bytes ({ 0xd3, 90 })) + at (48, bytes ({ 0xe3, 0, 0x50 }))
                                                                 + at (0, bytes ({ 0xb3, 64, 127 })) + at (0, endOfTrack)),
          "0.0000: c3 05, 0.2500: d3 5a, 0.5000: e3 00 50, 0.5000: b3 40 7f | tempo 0.00 | length 0.5000" },
        // A tempo change in the first track times the notes of the second, from its own tick on;
        // at equal times the first track's events come first.
        { "a tempo map over two tracks",
          header (1, 2, 480) + chunk ("MTrk", at (0, tempo (500000)) + at (480, tempo (250000)) + at (0, endOfTrack))
              + chunk ("MTrk", at (480, bytes ({ 0x90, 60, 100 })) + at (480, bytes ({ 0x80, 60, 0 })) + at (0, endOfTrack)),
          "0.5000: 90 3c 64, 0.7500: 80 3c 00 | tempo 120.00 | length 0.7500" },
        { "equal times keep track order",
          header (1, 2, 480) + chunk ("MTrk", at (480, bytes ({ 0x80, 60, 0 })) + at (0, endOfTrack))
              + chunk ("MTrk", at (480, bytes ({ 0x90, 62, 100 })) + at (0, endOfTrack)),
          "0.5000: 80 3c 00, 0.5000: 90 3e 64 | tempo 0.00 | length 0.5000" },
        // The slowest tempo, one tick per quarter and the longest deltas stay exact and positive.
        { "the longest times", header (0, 1, 1)
                                   + chunk ("MTrk", at (0, tempo (0xffffff)) + at (0x0fffffff, bytes ({ 0x90, 60, 100 }))
                                                        + at (0x0fffffff, bytes ({ 0x80, 60, 0 })) + at (0, endOfTrack)),
          juce::String (0x0fffffff * 16.777215, 4) + ": 90 3c 64, " + juce::String (2.0 * 0x0fffffff * 16.777215, 4)
              + ": 80 3c 00 | tempo 3.58 | length " + juce::String (2.0 * 0x0fffffff * 16.777215, 4) },
    };
    for (const auto& c : cases)
    {
        juce::Result result = juce::Result::ok();
        const auto song = read (c.file, result);
        EXPECT_TRUE (result.wasOk()) << c.what << ": " << result.getErrorMessage();
        EXPECT_EQ (describe (song), c.expected) << c.what;
    }
}

// Each file has one fault. The message must name it, and no event may come through.
TEST (StandardMidiFile, refusesWhatItCannotReadWholeAndSaysWhy)
{
    // Wraps events in a sound header and a track chunk of the right length, so the fault lies in
    // the events alone.
    const auto track = [] (const std::string& events) { return header (0, 1, 480) + chunk ("MTrk", events); };
    // The cut-off header claims 100 bytes and has 6. The cut-off track keeps its first 14 bytes, 8
    // of them the chunk's head, so 6 of the 20 announced bytes are there. In 0xe728 the top bit
    // marks SMPTE time. The meta event claims 64 bytes and has one; the delta of five bytes is one
    // longer than the standard allows.
    const struct
    {
        const char* what;
        std::string file;
        const char* message;
    } cases[] {
        { "no header", "RIFF....", "no MIDI file header" },
        { "nothing", "", "no MIDI file header" },
        { "a cut-off header", "MThd" + bigEndian (100, 4) + bigEndian (0, 2) + bigEndian (1, 2) + bigEndian (480, 2), "the file header is cut off" },
        { "format 3", header (3, 1, 480) + oneNoteTrack(), "format 3" },
        { "SMPTE time", header (0, 1, 0xe728) + oneNoteTrack(), "SMPTE" },
        { "no ticks per quarter", header (0, 1, 0) + oneNoteTrack(), "0 ticks per quarter note" },
        { "no track", header (0, 1, 480), "no track" },
        { "a track cut off", header (0, 1, 480) + oneNoteTrack().substr (0, 14), "track 1 is cut off" },
        { "a tempo of two bytes", track (at (0, bytes ({ 0xff, 0x51, 0x02, 0x07, 0xa1 })) + at (0, endOfTrack)), "shorter than 3 bytes" },
        { "a time signature of two bytes", track (at (0, bytes ({ 0xff, 0x58, 0x02, 4, 2 })) + at (0, endOfTrack)), "shorter than 4 bytes" },
        { "a tempo of zero", track (at (0, tempo (0)) + at (0, endOfTrack)), "a tempo of 0" },
        { "a meta event longer than its track", track (at (0, bytes ({ 0xff, 0x01, 0x40, 'a' }))), "a meta event is cut off" },
        { "a delta of five bytes", track (bytes ({ 0x81, 0x80, 0x80, 0x80, 0x00, 0x90, 60, 100 })), "longer than 4 bytes" },
        { "a data byte without status", track (at (0, bytes ({ 60, 100 }))), "no status byte" },
        { "a status where data should be", track (at (0, bytes ({ 0x90, 60, 0x80 }))), "above 127" },
        { "a message cut off", track (at (0, bytes ({ 0x90, 60 }))), "an event is cut off" },
        { "a real-time byte", track (at (0, bytes ({ 0xf8 }))), "has no place in a MIDI file" },
        { "a system common message", track (at (0, bytes ({ 0xf2, 0x10, 0x20 }))), "the status byte 0xf2 has no place in a MIDI file" },
        { "a system exclusive event longer than its track", track (at (0, bytes ({ 0xf0, 0x7f, 1 }))), "system exclusive event is cut off" },
    };
    for (const auto& c : cases)
    {
        juce::Result result = juce::Result::ok();
        const auto song = read (c.file, result);
        EXPECT_TRUE (result.failed()) << c.what;
        EXPECT_TRUE (result.getErrorMessage().contains (c.message)) << c.what << ": " << result.getErrorMessage();
        // A file that fails late must not hand over the events read before the fault.
        EXPECT_TRUE (song.messages.empty()) << c.what;
    }
}

// Writes the same events with JUCE's addEvent and with appendInTimeOrder and compares the raw
// bytes of both buffers.
TEST (StandardMidiFile, eventsAppendedInTimeOrderAreTheBufferAddEventMakes)
{
    juce::MidiBuffer added, appended;
    // Positions do not go backwards, as appending requires. The three events at 0 and the two at 7
    // must keep their order, and messages of one, two and three data sizes are mixed.
    const std::pair<int, std::vector<juce::uint8>> events[] { { 0, { 0x90, 60, 100 } }, { 0, { 0xc0, 5 } }, { 0, { 0x80, 60, 0 } },
                                                              { 7, { 0xe0, 0, 64 } }, { 7, { 0xb0, 7, 0 } }, { 4095, { 0xd0, 9 } } };
    for (const auto& [position, data] : events)
    {
        added.addEvent (data.data(), static_cast<int> (data.size()), position);
        kolvar::midi::appendInTimeOrder (appended, data.data(), static_cast<int> (data.size()), position);
    }
    // Checked first, since memcmp reads as many bytes from both buffers.
    ASSERT_EQ (appended.data.size(), added.data.size());
    EXPECT_EQ (std::memcmp (appended.data.begin(), added.data.begin(), static_cast<size_t> (added.data.size())), 0);
    EXPECT_EQ (appended.getNumEvents(), 6);
    EXPECT_EQ (appended.getLastEventTime(), 4095);
}

//==============================================================================================
// MIDI files through the tool: bounded, whatever they hold
TEST_F (RenderTool, midiFilesOfAnyLengthRenderOnlyAsLongAsAskedAndNothingOverflows)
{
    const kolvar::testing::ScopedSampleRoot samples (kolvar::testing::sharedLibrary());
    const auto midi = [this] (const char* name, const std::string& bytes) { return written (name, bytes); };
    // One note whose end is 0x0FFFFFFF ticks later: 279620 s at 120 bpm.
    const auto longNote = midi ("long.mid", header (0, 1, 480)
                                                + chunk ("MTrk", at (0, bytes ({ 0x90, 52, 100 })) + at (0x0fffffff, bytes ({ 0x80, 52, 0 })) + at (0, endOfTrack)));
    // The slowest tempo and the longest deltas, many times over.
    std::string slow = at (0, tempo (0xffffff));
    // With one tick per quarter each delta adds 268435455 * 16.777215 s, about 4.5 thousand
    // million seconds. A thousand of them go far past what a 32-bit or 64-bit count of frames kept
    // in int could hold at 48000, so the sum tests the arithmetic as well.
    for (int i = 0; i < 1000; ++i)
        slow += at (0x0fffffff, bytes ({ 0x90, 52, 100 }));
    const auto slowest = midi ("slowest.mid", header (0, 1, 1) + chunk ("MTrk", slow + at (0, endOfTrack)));

    const struct
    {
        juce::File song;
        juce::StringArray extra;
        const char* message;
    } refused[] {
        { longNote, {}, "the music lasts 279620.3 s, longer than a render may last without --seconds (600 s)" },
        { slowest, {}, "the music lasts 4503599342157.8 s" }, // 1000 times 0x0FFFFFFF quarters of 16.777215 s
    };
    for (const auto& c : refused)
    {
        const auto run = render ({ "--plugin", bundle.getFullPathName(), "--out", out.getFullPathName(), "--midi", c.song.getFullPathName() });
        EXPECT_EQ (run.exitCode, 1) << run.output;
        EXPECT_TRUE (run.output.contains (c.message)) << run.output;
        EXPECT_FALSE (out.exists());
    }

    // --seconds renders a part of either.
    for (const auto& song : { longNote, slowest })
    {
        const auto run = render ({ "--plugin", bundle.getFullPathName(), "--out", out.getFullPathName(), "--midi", song.getFullPathName(),
                                   "--seconds", "1" });
        ASSERT_EQ (run.exitCode, 0) << run.output;
        // The song goes on past the end of the render, so the whole second counts as music.
        EXPECT_TRUE (run.output.contains ("length 1.00 s: 1.00 s of music and 0.00 s of tail (--seconds)")) << run.output;
        // 1 s at 48000.
        EXPECT_EQ (readWav (out).getNumSamples(), 48000);
    }
}

// A crowd of events at one tick and a long row of tempo changes must both render to the full
// length asked for.
TEST_F (RenderTool, manyEventsAtOnceAndManyTempoChangesRenderInFull)
{
    const kolvar::testing::ScopedSampleRoot samples (kolvar::testing::sharedLibrary());
    // 100,000 notes at the first tick, and 60,000 tempo changes one tick apart after a note, at
    // the slowest tempo: 16.777215 s per quarter of 96 ticks.
    std::string notes;
    // Keys run from 40 to 79 and velocities from 1 to 127. The velocity leaves out 0, because a
    // note-on with 0 counts as a note-off.
    for (int i = 0; i < 100000; ++i)
        notes += at (0, bytes ({ 0x90, 40 + i % 40, 1 + i % 127 }));
    // Just the first note-off has a delta, 96 ticks or 0.5 s at the default tempo; the other
    // 99,999 fall on the same tick.
    for (int i = 0; i < 100000; ++i)
        notes += at (i == 0 ? 96 : 0, bytes ({ 0x80, 40 + i % 40, 0 }));
    const auto crowd = folder.getFile().getChildFile ("crowd.mid");
    writeBytes (crowd, header (0, 1, 96) + chunk ("MTrk", notes + at (0, endOfTrack)));

    std::string tempos = at (0, bytes ({ 0x90, 52, 100 }));
    for (int i = 0; i < 60000; ++i)
        tempos += at (1, tempo (0xffffff));
    const auto changes = folder.getFile().getChildFile ("tempos.mid");
    writeBytes (changes, header (0, 1, 96) + chunk ("MTrk", tempos + at (0, endOfTrack)));
    // Read here directly as well, because the tool's output for half a second would not show
    // whether the later tempo changes were timed correctly.
    kolvar::midi::MidiSong song;
    juce::MemoryBlock data;
    ASSERT_TRUE (changes.loadFileAsData (data));
    ASSERT_TRUE (kolvar::midi::readStandardMidiFile (data.getData(), data.getSize(), song).wasOk());
    // A tempo counts from its own tick on. The first change stands at tick 1, so one tick passes
    // at the default tempo, and the 59,999 gaps up to the last change at the slow one: about 10486
    // s.
    EXPECT_NEAR (song.length, 0.5 / 96 + 59999 * 16.777215 / 96, 1.0e-6); // the first tick at 120 bpm

    for (const auto& file : { crowd, changes })
    {
        // The length is given because the tempo song lasts longer than the 600 s a render may take
        // without --seconds.
        const auto run = render ({ "--plugin", bundle.getFullPathName(), "--out", out.getFullPathName(), "--midi", file.getFullPathName(),
                                   "--seconds", "0.5" });
        ASSERT_EQ (run.exitCode, 0) << file.getFileName() << ": " << run.output;
        EXPECT_EQ (readWav (out).getNumSamples(), 24000) << file.getFileName();
        // Half a second of the right length could still be silence, so some sound is required in
        // both.
        EXPECT_GT (peakDecibels (run.output), -60.0) << file.getFileName() << ": " << run.output;
    }
}

TEST_F (RenderTool, midiFilesThatAreNoFilesAreRefusedWithoutWaiting)
{
    const auto pipe = folder.getFile().getChildFile ("pipe.mid");
    // A pipe without a writer: a plain blocking open would hang here until the tool ran out of
    // time.
    ASSERT_EQ (mkfifo (pipe.getFullPathName().toRawUTF8(), 0600), 0);
    const auto huge = folder.getFile().getChildFile ("huge.mid");
    // The body alone has the largest size allowed, so the 14 bytes of header and the 8 of the
    // track's head take the file past it.
    writeBytes (huge, header (0, 1, 480) + chunk ("MTrk", std::string (kolvar::midi::maximumFileBytes, '\0')));
    const struct
    {
        juce::File song;
        const char* message;
    } cases[] {
        { juce::File ("/dev/zero"), "cannot read the MIDI file /dev/zero: a device, not a file" },
        { pipe, "a named pipe, not a file" },
        { folder.getFile(), "a folder, not a file" },
        { huge, "larger than" },
    };
    for (const auto& c : cases)
    {
        const auto run = render ({ "--plugin", bundle.getFullPathName(), "--out", out.getFullPathName(), "--midi", c.song.getFullPathName() });
        EXPECT_EQ (run.exitCode, 1) << run.output;
        EXPECT_TRUE (run.output.contains (c.message)) << run.output;
        EXPECT_FALSE (out.exists());
    }
}

// Interrupts a render with each of three signals and checks that the hidden temporary file goes
// and that no output appears.
TEST_F (RenderTool, aRenderEndedByASignalLeavesNoTemporaryFile)
{
    const kolvar::testing::ScopedSampleRoot samples (kolvar::testing::sharedLibrary());
    // Gives the hidden file the tool is writing to, or an empty File when there is none.
    const auto hidden = [this]
    {
        const auto files = folder.getFile().findChildFiles (juce::File::findFiles, false, ".*");
        return files.isEmpty() ? juce::File() : files.getFirst();
    };
    for (const int signal : { SIGINT, SIGTERM, SIGHUP })
    {
        // An hour of audio, so that the render is still going when the signal arrives.
        kolvar::testing::BackgroundTool tool (renderTool, { "--plugin", bundle.getFullPathName(), "--out", out.getFullPathName(),
                                                            "--seconds", "3600" });
        ASSERT_TRUE (tool.started());
        // Wait for the render to be under way: its temporary file holds more than a WAV header.
        for (int waited = 0; (hidden() == juce::File() || hidden().getSize() < 65536) && waited < 60000 && ! tool.wait (0); waited += 10)
            juce::Thread::sleep (10);
        // The wait above ends when the temporary file has grown to 65536 bytes, when the tool has
        // ended by itself or after 60 s. These two checks tell the first case from the others.
        ASSERT_NE (hidden(), juce::File()) << "the render never started";
        ASSERT_GE (hidden().getSize(), 65536);

        tool.signal (signal);
        ASSERT_TRUE (tool.wait (30000));
        // The tool must be seen to end by the signal itself and not by an exit of its own, which
        // is what a shell or script that started it looks at.
        EXPECT_EQ (tool.endedBy, signal);
        // Also leaves the folder without hidden files for the next signal, whose wait would
        // otherwise find the old one.
        EXPECT_EQ (hidden(), juce::File()) << "left behind after signal " << signal;
        EXPECT_FALSE (out.exists());
    }
}

//==============================================================================================
// LV2 host states: what they say about the plug-in, read from their Turtle
TEST (Lv2StateTurtle, findsThePluginAndItsStateInAnyTurtleLayout)
{
    const juce::String property = "https://kolvar.audio/plugins/electric:StateString";
    const juce::String plugin = "https://kolvar.audio/plugins/electric";
    const struct
    {
        const char* what;
        std::string text;
        const char* state;
    } cases[] {
        { "as lilv writes it, prefixes undeclared",
          "<https://kolvar.audio/plugins/electric/savedState>\n\ta pset:Preset ;\n\tlv2:appliesTo <https://kolvar.audio/plugins/electric> ;\n"
          "\tlv2:port [\n\t\tlv2:symbol \"enabled\" ;\n\t\tpset:value 1.0\n\t] , [\n\t\tlv2:symbol \"freeWheeling\" ;\n\t\tpset:value 0.0\n\t] ;\n"
          "\tstate:state [\n\t\t<https://kolvar.audio/plugins/electric:StateString> \"12.abc\"\n\t] .\n",
          "12.abc" },
        { "declared prefixes of other names, comments, SPARQL style",
          "# saved by a host\n@prefix core: <http://lv2plug.in/ns/lv2core#> .\nPREFIX k: <https://kolvar.audio/plugins/>\n"
          "@base <file:///session/> .\n<state1> core:appliesTo k:electric ; # the instrument\n"
          " <http://lv2plug.in/ns/ext/state#state> [ k:electric\\:StateString \"\"\"long\nform\"\"\"^^xsd:string ] .\n",
          "long\nform" },
        { "escapes, a language tag, a blank label, nested lists and a trailing semicolon",
          "_:b0 <http://lv2plug.in/ns/lv2core#appliesTo> <https://kolvar.audio/plugins/\\u0065lectric> ;\n"
          " <urn:list> ( 1 2 [ <urn:x> ( ) ] ) ;\n state:state [ <https://kolvar.audio/plugins/electric:StateString> 'a\\tb\\u00e9'@en ; ] ;\n .",
          "a\tb\xc3\xa9" },
        { "a subject that is a blank node", "[ lv2:appliesTo <https://kolvar.audio/plugins/electric> ] .", "" },
    };
    for (const auto& c : cases)
    {
        // New for each case, so nothing found in an earlier text can make a later one pass.
        kolvar::tools::Lv2StateTurtle state;
        juce::String problem;
        ASSERT_TRUE (kolvar::tools::readLv2StateTurtle (c.text, { property }, state, problem)) << c.what << ": " << problem;
        EXPECT_EQ (state.appliesTo, juce::StringArray (plugin)) << c.what;
        // A property that was not found reads as an empty string, which is what the last case
        // expects.
        EXPECT_EQ (state.strings[property], juce::String::fromUTF8 (c.state)) << c.what;
        EXPECT_TRUE (state.repeated.isEmpty()) << c.what;
    }

    // Two states, or an object that is no IRI, are told apart from one.
    kolvar::tools::Lv2StateTurtle state;
    juce::String problem;
    // Two objects behind one predicate, separated by a comma, for both properties. The text as
    // plug-in leaves an empty entry in appliesTo, so the list still shows that there were two; the
    // property with two strings is listed in repeated.
    ASSERT_TRUE (kolvar::tools::readLv2StateTurtle ("<urn:s> lv2:appliesTo \"text\" , <urn:p> ; <" + property.toStdString() + "> \"1\" , \"2\" .",
                                                  { property }, state, problem))
        << problem;
    EXPECT_EQ (state.appliesTo, juce::StringArray ({ "", "urn:p" }));
    EXPECT_EQ (state.repeated, juce::StringArray (property));
}

TEST (Lv2StateTurtle, refusesWhatIsNoTurtle)
{
    // Each text breaks one rule, and the problem must say which. An undeclared foo: is refused,
    // unlike the prefixes a host leaves undeclared. XML is caught too: a tag without spaces reads
    // as an IRI and then the text ends, while one with attributes fails at the space.
    const struct
    {
        const char* what;
        std::string text;
        const char* problem;
    } cases[] {
        { "a statement cut off", "<urn:s> lv2:appliesTo <urn:p>", "ends inside a statement" },
        { "an IRI cut off", "<urn:s> lv2:appliesTo <urn:p", "an IRI is cut off" },
        { "a string cut off", "<urn:s> <urn:p> \"abc", "a string is cut off" },
        { "an object of an empty prefix, undeclared", "<urn:s> <urn:p> :x .", "the prefix : is not declared" },
        { "an unknown prefix", "<urn:s> foo:p <urn:o> .", "the prefix foo: is not declared" },
        { "a bare word", "<urn:s> <urn:p> hello .", "unexpected word" },
        { "a space inside an IRI", "<urn:s t> <urn:p> <urn:o> .", "a character IRIs cannot hold" },
        { "a broken escape", "<urn:s> <urn:p> \"\\q\" .", "a broken escape in a string" },
        { "an escape of a surrogate", "<urn:s> <urn:p> \"\\ud800\" .", "an escape of no character" },
        { "a bracket left open", "<urn:s> <urn:p> [ <urn:q> <urn:o> .", "no , ; or . after an object" },
        { "a bracket closed twice", "<urn:s> <urn:p> [ ] ] .", "no , ; or . after an object" },
        { "nesting without end", "<urn:s> " + juce::String::repeatedString ("<urn:p> [ ", 100000).toStdString(), "nested too deep" },
        { "a directive without its stop", "@prefix x: <urn:x> <urn:s> <urn:p> <urn:o> .", "without its full stop" },
        { "markup", "<KolvarElectricState/>", "ends inside a statement" },
        { "markup with attributes", "<KolvarElectricState schema=\"8\"/>", "a character IRIs cannot hold" },
    };
    for (const auto& c : cases)
    {
        kolvar::tools::Lv2StateTurtle state;
        juce::String problem;
        EXPECT_FALSE (kolvar::tools::readLv2StateTurtle (c.text, { "urn:p" }, state, problem)) << c.what;
        EXPECT_TRUE (problem.contains (c.problem)) << c.what << ": " << problem;
        // A refused text must leave nothing behind that a caller could take for a state.
        EXPECT_TRUE (state.appliesTo.isEmpty() && state.strings.size() == 0) << c.what;
    }
}

// The variable leads nowhere but a remembered library exists, so the render succeeds and the
// output has to explain why the variable was passed over.
TEST_F (RenderTool, saysWhyTheFolderInTheVariableWasNotUsed)
{
    // The library is found through samples.path; the variable names a folder that is not there.
    const auto remembered = acoustic::SampleLibrary::samplesPathFile();
    ASSERT_TRUE (remembered.getParentDirectory().createDirectory());
    ASSERT_TRUE (remembered.replaceWithText (kolvar::testing::sharedLibrary().getFullPathName()));
    const auto missing = folder.getFile().getChildFile ("no such library");
    const kolvar::testing::ScopedSampleRoot samples (missing);

    const auto run = render ({ "--plugin", bundle.getFullPathName(), "--out", out.getFullPathName(), "--seconds", "0.2" });
    // Deleted before the checks, as a failing ASSERT would leave the test and the file would stay
    // for later tests in this process.
    remembered.deleteFile();
    ASSERT_EQ (run.exitCode, 0) << run.output;
    EXPECT_TRUE (run.output.contains ("note: KOLVAR_ELECTRIC_SAMPLES (" + missing.getFullPathName() + ") was not used: ")) << run.output;
    // The line break makes sure that the printed path is the whole path and not just the start of
    // a longer one.
    EXPECT_TRUE (run.output.contains ("samples " + kolvar::testing::sharedLibrary().getFullPathName() + "\n")) << run.output;
}
