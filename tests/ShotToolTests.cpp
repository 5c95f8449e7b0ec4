// The screenshot tool, run as a separate program the way the README and users run it.

#include "core/Processor.h"
#include "dsp/FxModel.h"
#include "support/EditorFixtures.h"
#include "support/NeedsDisplay.h"
#include "support/ToolRun.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <gtest/gtest.h>

#include <map>

namespace
{
const juce::File shotTool { KOLVAR_SHOT_PATH };

using Run = kolvar::testing::ToolRun;

// Runs the tool to its end with these arguments and returns its exit code and its output, which
// the tests search for messages.
Run shoot (juce::StringArray args)
{
    return kolvar::testing::runTool (shotTool, std::move (args), 120000);
}

// "wrote <path> (<w>x<h>)" lines: path to the size the tool says it wrote.
std::map<juce::String, juce::Point<int>> writtenFiles (const juce::String& output)
{
    std::map<juce::String, juce::Point<int>> files;
    for (const auto& line : juce::StringArray::fromLines (output))
        if (line.startsWith ("wrote "))
        {
            // The last " (" is taken as the start of the size, so a folder with a bracket in its
            // name stays part of the path. For "wrote /tmp/a (1)/x.png (1320x850)" the path is
            // "/tmp/a (1)/x.png" and the size "1320x850". The key is the file name alone, so one
            // name written to two folders would count once.
            const auto path = line.fromFirstOccurrenceOf ("wrote ", false, false).upToLastOccurrenceOf (" (", false, false);
            const auto size = line.fromLastOccurrenceOf (" (", false, false).upToFirstOccurrenceOf (")", false, false);
            files[juce::File (path).getFileName()] = { size.upToFirstOccurrenceOf ("x", false, false).getIntValue(),
                                                       size.fromFirstOccurrenceOf ("x", false, false).getIntValue() };
        }
    return files;
}

// Returns an invalid image when the file cannot be opened or does not start as a PNG, which
// callers can test with isValid().
juce::Image readPng (const juce::File& file)
{
    juce::FileInputStream in (file);
    juce::PNGImageFormat png;
    if (! in.openedOk() || ! png.canUnderstand (in))
        return {};
    // The format check has already read the first bytes, and decoding needs the stream from its
    // beginning.
    in.setPosition (0);
    return png.decodeImage (in);
}

// Compares every second pixel of every second row, a quarter of the image, which is enough for
// changes the size of a control. Different sizes are never the same; two invalid images are, both
// being 0 by 0.
bool samePixels (const juce::Image& a, const juce::Image& b)
{
    if (a.getWidth() != b.getWidth() || a.getHeight() != b.getHeight())
        return false;
    for (int y = 0; y < a.getHeight(); y += 2)
        for (int x = 0; x < a.getWidth(); x += 2)
            if (a.getPixelAt (x, y) != b.getPixelAt (x, y))
                return false;
    return true;
}

// Samples every seventh pixel both ways, so the result is a lower bound on the colours in the
// image. An invalid image gives 0.
int distinctColours (const juce::Image& image)
{
    std::set<juce::uint32> colours;
    for (int y = 0; y < image.getHeight(); y += 7)
        for (int x = 0; x < image.getWidth(); x += 7)
            colours.insert (image.getPixelAt (x, y).getARGB());
    return static_cast<int> (colours.size());
}

// A fresh processor with one parameter moved from its default, saved through the same call a host
// uses to store a project.
juce::MemoryBlock stateWith (const juce::String& id, float value)
{
    acoustic::ElectricProcessor processor;
    processor.setParameter (id, value);
    juce::MemoryBlock block;
    processor.getStateInformation (block);
    return block;
}

// Gives each test a folder of its own. The temporary file supplies just an unused name, which
// SetUp turns into a directory. The out folder is left for the tool to create, so a test can tell
// from its absence that nothing was written.
struct ShotTool : ::testing::Test
{
    juce::TemporaryFile folder;
    juce::File out;

    void SetUp() override
    {
        folder.getFile().createDirectory();
        out = folder.getFile().getChildFile ("shots");
    }
    void TearDown() override { folder.getFile().deleteRecursively(); }
};
} // namespace


TEST_F (ShotTool, writesEveryImageAsAPngOfItsSizeAndSkipsOnlyAbsentControls)
{
    KOLVAR_NEEDS_DISPLAY();
    // The extra size asks for a second window image beside the usual 1320x850 one.
    const auto run = shoot ({ "--out", out.getFullPathName(), "--size", "1848x1190" });
    ASSERT_EQ (run.exitCode, 0) << run.output;

    const auto files = writtenFiles (run.output);
    // Both names are required up front, since the checks below would pass without comment over an
    // image that is not in the list.
    ASSERT_TRUE (files.count ("window-1320x850.png")) << run.output;
    ASSERT_TRUE (files.count ("window-1848x1190.png")) << run.output;
    EXPECT_TRUE (run.output.contains (juce::String (files.size()) + " images written")) << run.output;

    // Exactly the files it reports, nothing hidden left behind.
    EXPECT_EQ (out.getNumberOfChildFiles (juce::File::findFiles, "*"), static_cast<int> (files.size()));

    // The window as it opens, kept as the reference that the state images are compared with
    // further down.
    const auto window = readPng (out.getChildFile ("window-1320x850.png"));
    for (const auto& [name, size] : files)
    {
        const auto image = readPng (out.getChildFile (name));
        ASSERT_TRUE (image.isValid()) << name;
        EXPECT_EQ (image.getWidth(), size.x) << name;
        EXPECT_EQ (image.getHeight(), size.y) << name;
        EXPECT_GT (distinctColours (image), 3) << name; // something was painted

        // Dialogs and menus are windows of their own, of their own size.
        const bool dialogOrMenu = name.startsWith ("save-") || name.contains ("menu");
        // The one image drawn at the requested size; the other editor images keep 1320x850
        // whatever --size says.
        if (name == "window-1848x1190.png")
        {
            EXPECT_EQ (size, juce::Point (1848, 1190));
        }
        else if (! dialogOrMenu)
        {
            EXPECT_EQ (size, juce::Point (1320, 850)) << name;
        }
    }

    // A state image differs from the window as it opens, except the pages it opens on anyway.
    const juce::StringArray openingPages { "window-1320x850.png", "page-playing.png",
                                           "effects-" + juce::String (acoustic::fxPageName (acoustic::FxPage {})).toLowerCase() + ".png" };
    // The size filter leaves out the larger window and dialogs of another size, which samePixels
    // would call different without looking at a pixel. A name in openingPages may match the
    // reference, because that page is already showing.
    for (const auto& [name, size] : files)
        if (size == juce::Point (1320, 850) && ! openingPages.contains (name))
        {
            EXPECT_FALSE (samePixels (readPng (out.getChildFile (name)), window)) << name << " shows nothing of its state";
        }

    // Every skipped image names controls that really are missing from the editor.
    acoustic::ElectricProcessor processor;
    // The editor is declared after its processor and so is destroyed before it, as JUCE requires.
    std::unique_ptr<juce::AudioProcessorEditor> editor (processor.createEditorIfNeeded());
    ASSERT_NE (editor, nullptr);
    int skips = 0;
    for (const auto& line : juce::StringArray::fromLines (run.output))
    {
        if (! line.startsWith ("skipped "))
            continue;
        ++skips;
        ASSERT_TRUE (line.contains (": the editor has no ")) << "an image was not taken although its controls exist: " << line;
        juce::StringArray ids;
        // Takes the quoted ids between the fixed words: from 'the editor has no "a", "b" yet' come
        // "a" and "b", still in quotes. Commas inside quotes do not split, and the quotes come off
        // at the lookup.
        ids.addTokens (line.fromFirstOccurrenceOf (": the editor has no ", false, false).upToLastOccurrenceOf (" yet", false, false), ",", "\"");
        ids.trim();
        ids.removeEmptyStrings();
        // Without this, a line that names no control would pass the loop below unchecked.
        ASSERT_FALSE (ids.isEmpty()) << line;
        for (const auto& id : ids)
            EXPECT_EQ (editortest::findById (*editor, id.unquoted()), nullptr) << line;
    }
    EXPECT_TRUE (run.output.contains (juce::String (skips) + " skipped")) << run.output;
}

TEST_F (ShotTool, restoresTheStateFileAndAppliesSettingsBeforeRendering)
{
    // A run with no state and no settings gives the opening image that the later runs must differ
    // from. Each run writes to its own folder, so no image replaces another before they are
    // compared.
    const auto plain = shoot ({ "--out", out.getFullPathName(), "--only", "window-1320x850.png" });
    ASSERT_EQ (plain.exitCode, 0) << plain.output;
    const auto opening = readPng (out.getChildFile ("window-1320x850.png"));
    ASSERT_TRUE (opening.isValid());

    // Chord keys instead of Notes, and a weaker pick: both show on the window as it opens.
    const auto stateFile = folder.getFile().getChildFile ("project.state");
    ASSERT_TRUE (stateFile.replaceWithData (stateWith ("midiMode", 1.0f).getData(), stateWith ("midiMode", 1.0f).getSize()));
    const auto restoredOut = folder.getFile().getChildFile ("restored");
    const auto restored = shoot ({ "--out", restoredOut.getFullPathName(), "--state", stateFile.getFullPathName(), "--only", "window-1320x850.png" });
    ASSERT_EQ (restored.exitCode, 0) << restored.output;
    const auto restoredImage = readPng (restoredOut.getChildFile ("window-1320x850.png"));
    EXPECT_FALSE (samePixels (restoredImage, opening));

    // The same sound as a preset file, as the preset store writes it, shows the same window.
    const auto presets = folder.getFile().getChildFile ("Presets");
    {
        // The inner block ends the processor before the tool starts, so the preset is read from
        // disk as a finished file.
        acoustic::ElectricProcessor processor (presets);
        processor.setParameter ("midiMode", 1.0f);
        ASSERT_TRUE (processor.presets.save ("Chord keys", processor.presets.snapshot(), false).wasOk());
    }
    const auto presetOut = folder.getFile().getChildFile ("preset");
    const auto fromPreset = shoot ({ "--out", presetOut.getFullPathName(), "--state", presets.getChildFile ("Chord keys.kelectric").getFullPathName(),
                                     "--only", "window-1320x850.png" });
    ASSERT_EQ (fromPreset.exitCode, 0) << fromPreset.output;
    // Both files carry the same midiMode, so the two ways of loading must end in identical pixels,
    // not merely in something other than the opening window.
    EXPECT_TRUE (samePixels (readPng (presetOut.getChildFile ("window-1320x850.png")), restoredImage));

    const auto setOut = folder.getFile().getChildFile ("set");
    // No state file this time, so a difference from the opening image can come only from the --set
    // value.
    const auto set = shoot ({ "--out", setOut.getFullPathName(), "--set", "velocity=20", "--only", "window-1320x850.png" });
    ASSERT_EQ (set.exitCode, 0) << set.output;
    EXPECT_FALSE (samePixels (readPng (setOut.getChildFile ("window-1320x850.png")), opening));
}

TEST_F (ShotTool, onlyRendersTheNamedImages)
{
    // The space after the comma is part of the test: the second name must still be recognised with
    // it.
    const auto run = shoot ({ "--out", out.getFullPathName(), "--size", "1848x1190", "--only", "window-1848x1190.png, window-1320x850.png" });
    ASSERT_EQ (run.exitCode, 0) << run.output;
    const auto files = writtenFiles (run.output);
    EXPECT_EQ (files.size(), 2u) << run.output;
    EXPECT_EQ (files.count ("window-1848x1190.png"), 1u) << run.output;
    EXPECT_EQ (files.count ("window-1320x850.png"), 1u) << run.output;
    // Counting the files in the folder also catches an image that was written but not reported.
    EXPECT_EQ (out.getNumberOfChildFiles (juce::File::findFiles, "*"), 2);
}

TEST_F (ShotTool, withoutADisplayTheWindowStillRendersAndDialogsAreSkippedWithANote)
{
    // Copied into a string before the variable is removed, because the pointer from getenv need
    // not stay valid after that.
    const juce::String display (std::getenv ("DISPLAY") != nullptr ? std::getenv ("DISPLAY") : "");
    unsetenv ("DISPLAY"); // inherited by the tool
    const auto run = shoot ({ "--out", out.getFullPathName(), "--only", "window-1320x850.png,save-tuning-dialog.png" });
    // Put back before the first assertion, so a failure here cannot leave later tests in this
    // process without a display. An empty value is treated like none and is not restored.
    if (display.isNotEmpty())
        setenv ("DISPLAY", display.toRawUTF8(), 1);

    // A dialog that cannot be shown is a note in the output, not an error, so the run still
    // succeeds.
    ASSERT_EQ (run.exitCode, 0) << run.output;
    EXPECT_EQ (writtenFiles (run.output).count ("window-1320x850.png"), 1u) << run.output;
    EXPECT_TRUE (run.output.contains ("skipped save-tuning-dialog.png: ")) << run.output;
    EXPECT_FALSE (out.getChildFile ("save-tuning-dialog.png").exists());
}

TEST_F (ShotTool, badInputsFailWithOneMessageAndWriteNothing)
{
    // Serves as the unreadable state, as a file in the place of a folder, and as the single entry
    // the folder may hold after each run.
    const auto notAState = folder.getFile().getChildFile ("noise.state");
    notAState.replaceWithText ("this is not a host state");
    // A file stands where the output folder should be: unwritable even for root.
    const auto underAFile = notAState.getChildFile ("shots");

    // Each row pairs bad arguments with a part of the message they must give. The size -5x700 is
    // refused for its form, while 10x10 is well formed and fails on the limits. The --only list
    // with one good name must fail as a whole, not render the good one.
    const struct
    {
        juce::StringArray args;
        const char* message;
    } cases[] {
        { { "--set", "noSuchKnob=3" }, "unknown parameter id \"noSuchKnob\"" },
        { { "--set", "ampGain=43" }, "out of range for ampGain" },
        { { "--set", "ampGain=-1" }, "out of range for ampGain" },
        { { "--set", "ampGain=loud" }, "must be a number" },
        { { "--set", "capo" }, "--set expects <id>=<value>" },
        { { "--state", folder.getFile().getChildFile ("absent.state").getFullPathName() }, "cannot read the state file" },
        { { "--state", notAState.getFullPathName() }, "not a Kolvar Electric state" },
        { { "--size", "12x" }, "--size expects <width>x<height>" },
        { { "--size", "wide" }, "--size expects <width>x<height>" },
        { { "--size", "-5x700" }, "--size expects <width>x<height>" },
        { { "--size", "9000x9000" }, "--size must lie between" },
        { { "--size", "10x10" }, "--size must lie between" },
        { { "--out", underAFile.getFullPathName() }, "cannot create the folder" },
        { { "--out", notAState.getFullPathName() }, "it is a file" },
        { { "--bogus" }, "unknown option \"--bogus\"" },
        { { "--state" }, "--state needs a value" },
        { { "--only", "window-1320x850.png,nonsense.png" }, "no image is called \"nonsense.png\"" },
        { { "--only", "," }, "--only needs at least one image name" },
    };

    for (const auto& c : cases)
    {
        // The output goes first, so a flag left without its value at the end stays so.
        juce::StringArray args;
        // The cases about --out bring their own folder; adding the usual one as well would give
        // the option twice.
        if (! c.args.contains ("--out"))
            args.addArray ({ "--out", out.getFullPathName() });
        args.addArray (c.args);
        const auto run = shoot (args);
        EXPECT_NE (run.exitCode, 0) << c.message;
        EXPECT_TRUE (run.output.contains (c.message)) << c.message << " / " << run.output;
        // Trimming drops the final line break, so one found after that means a second line of
        // output.
        EXPECT_EQ (run.output.trim().indexOfChar ('\n'), -1) << run.output; // one line
        EXPECT_FALSE (out.exists()) << c.message;
        EXPECT_FALSE (underAFile.exists()) << c.message;
        // Only the state file the test wrote.
        EXPECT_EQ (folder.getFile().getNumberOfChildFiles (juce::File::findFilesAndDirectories, "*"), 1) << c.message;
    }
}
