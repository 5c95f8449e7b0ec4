// The kolvar-library command as the README runs it: which guitars a plain run writes, and that a
// library recorded from a SoundFont is never silently replaced by the synthetic one.

#include "samples/ElectricSampleLibrary.h"
#include "support/SampleLibraryFixture.h"
#include "support/ToolRun.h"

#include <gtest/gtest.h>

namespace
{
// KOLVAR_BINARY_DIR must expand to a string literal, because adjacent literals are joined to form
// the path.
const juce::File tool { KOLVAR_BINARY_DIR "/kolvar-library" };
const juce::File generalMidi { "/usr/share/sounds/sf2/FluidR3_GM.sf2" };

// Takes the arguments by value, so a caller that passes a named array keeps its own copy for
// failure messages.
kolvar::testing::ToolRun runLibraryTool (juce::StringArray args)
{
    return kolvar::testing::runTool (tool, std::move (args));
}

// The stamp is the text file in the library's root that records the options it was written with. A
// missing file reads as an empty string.
juce::String stampOf (const juce::File& root)
{
    return root.getChildFile ("kolvar-library.txt").loadFileAsString();
}

// Compares by content, not by time stamp: a file rewritten with identical bytes counts as
// unchanged.
juce::MemoryBlock bytesOf (const juce::File& file)
{
    juce::MemoryBlock data;
    file.loadFileAsData (data);
    return data;
}

// Takes whichever WAV the recursive search meets first, an order the file system decides. Callers
// therefore look it up once and reuse that file after later runs. Returns an empty File if there
// is no recording.
juce::File firstRecording (const juce::File& root)
{
    for (const auto& entry : juce::RangedDirectoryIterator (root.getChildFile ("cedarguitar"), true, "*.wav"))
        return entry.getFile();
    return {};
}

// A small library recorded from the SoundFont in a fresh folder.
struct RecordedLibraryFolder : ::testing::Test
{
    // A skip or a fatal failure here keeps the test body from running.
    void SetUp() override
    {
        if (! generalMidi.existsAsFile())
            GTEST_SKIP() << "no " << generalMidi.getFullPathName() << " (Debian's fluid-soundfont-gm)";
        root = kolvar::testing::uniqueTemporaryFolder ("kolvar-library-tool", false);
        const auto written = runLibraryTool ({ root.getFullPathName(), "--small", "--guitars", "archtop,humbucker",
                                               "--soundfont", generalMidi.getFullPathName() });
        ASSERT_EQ (written.exitCode, 0) << written.output;
        // The tests below rely on the library being marked as recorded, so a wrong stamp stops
        // them here.
        ASSERT_TRUE (stampOf (root).contains ("soundfont=" + generalMidi.getFullPathName())) << stampOf (root);
    }
    // GoogleTest calls this even after SetUp skipped; root is then still an empty File and there
    // is nothing to delete.
    void TearDown() override { root.deleteRecursively(); }

    juce::File root;
};
} // namespace

TEST (LibraryTool, thePlainCommandWritesTheRecordedGuitarsWhereTheSoundFontIsInstalled)
{
    if (! generalMidi.existsAsFile())
        GTEST_SKIP() << "no " << generalMidi.getFullPathName() << " (Debian's fluid-soundfont-gm)";

    // Without a folder the tool writes the user's data folder (this test process has a HOME of
    // its own) and remembers it.
    const auto run = runLibraryTool ({ "--small" });
    ASSERT_EQ (run.exitCode, 0) << run.output;
    // The default library is the Samples folder beside the file that remembers its path.
    const auto root = acoustic::SampleLibrary::samplesPathFile().getSiblingFile ("Samples");
    EXPECT_TRUE (stampOf (root).contains ("soundfont=" + generalMidi.getFullPathName())) << stampOf (root);
    EXPECT_TRUE (run.output.contains ("played from FluidR3_GM.sf2")) << run.output;
    EXPECT_EQ (acoustic::SampleLibrary::rememberedRoot(), root.getFullPathName());
    EXPECT_TRUE (acoustic::SampleLibrary::isValidRoot (root));

    // The same plain command again finds that library and keeps it.
    const auto recording = firstRecording (root);
    const auto before = bytesOf (recording);
    const auto again = runLibraryTool ({ "--small" });
    ASSERT_EQ (again.exitCode, 0) << again.output;
    // Equal bytes alone could also come from a repeated, identical write, so the message is
    // checked too.
    EXPECT_TRUE (again.output.contains ("already holds this library")) << again.output;
    EXPECT_EQ (bytesOf (recording), before);
    // Removes the whole data folder, including the remembered path, so that later tests do not
    // find this library. This relies on the process having its own HOME.
    root.getParentDirectory().deleteRecursively();
}

TEST_F (RecordedLibraryFolder, aSyntheticRunLeavesTheRecordedGuitarsAloneWithoutForce)
{
    // Stamp and bytes are taken before any run, as the reference for both refused attempts.
    const auto stamp = stampOf (root);
    const auto recording = firstRecording (root);
    const auto before = bytesOf (recording);

    // Other options than the recorded library's too: nothing of it may change.
    for (const juce::StringArray& options : { juce::StringArray { "--synthetic", "--small", "--guitars", "archtop,humbucker" },
                                              juce::StringArray { "--synthetic" } })
    {
        // The list's elements are const, so the folder is inserted into a copy. The second set
        // leaves out --small and --guitars and must be refused just the same.
        auto args = options;
        args.insert (0, root.getFullPathName());
        const auto run = runLibraryTool (args);
        // Refusing is an error, unlike the plain rerun above, which keeps a matching library and
        // exits with 0.
        EXPECT_NE (run.exitCode, 0) << args.joinIntoString (" ") << "\n" << run.output;
        EXPECT_TRUE (run.output.contains ("holds guitars recorded from " + generalMidi.getFullPathName())) << run.output;
        EXPECT_TRUE (run.output.contains ("--force")) << run.output;
        EXPECT_EQ (stampOf (root), stamp);
        EXPECT_EQ (bytesOf (recording), before) << recording.getFullPathName();
    }

    // Asked for in so many words, the synthetic library replaces it.
    const auto forced = runLibraryTool ({ root.getFullPathName(), "--synthetic", "--small", "--guitars", "archtop,humbucker", "--force" });
    ASSERT_EQ (forced.exitCode, 0) << forced.output;
    EXPECT_FALSE (stampOf (root).contains ("soundfont=")) << stampOf (root);
    // The same path is read again, so this shows that the audio itself was replaced and not just
    // the stamp.
    EXPECT_NE (bytesOf (recording), before);
}

// Going from one recorded library to another needs no --force. The run repeats SetUp's options
// except for the added seed, and it leaves out --soundfont.
TEST_F (RecordedLibraryFolder, aRecordedRunWithOtherOptionsRewritesIt)
{
    const auto stamp = stampOf (root);
    const auto run = runLibraryTool ({ root.getFullPathName(), "--small", "--guitars", "archtop,humbucker", "--seed", "7" });
    ASSERT_EQ (run.exitCode, 0) << run.output;
    EXPECT_NE (stampOf (root), stamp);
    // The match spans two neighbouring fields, so it also depends on the stamp writing the seed
    // directly before the SoundFont.
    EXPECT_TRUE (stampOf (root).contains ("seed=7 soundfont=" + generalMidi.getFullPathName())) << stampOf (root);
}

// Needs no skip: the SoundFont's path is only passed along, and the refusal is expected whether or
// not the file is installed.
TEST (LibraryTool, synthesisedAndASoundFontExcludeEachOther)
{
    const auto root = kolvar::testing::uniqueTemporaryFolder ("kolvar-library-tool", false);
    const auto run = runLibraryTool ({ root.getFullPathName(), "--synthetic", "--soundfont", generalMidi.getFullPathName() });
    EXPECT_NE (run.exitCode, 0);
    EXPECT_TRUE (run.output.contains ("--synthetic and --soundfont exclude each other.")) << run.output;
    // The options must be rejected before anything is written, so not even the target folder may
    // appear.
    EXPECT_FALSE (root.exists());
}
