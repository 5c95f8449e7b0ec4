/*
 * Runs TuningLibrary against real files in a temporary folder: what it reads from a JSON file,
 * what it refuses, and what a save leaves in memory and on disk. The list starts with nine factory
 * tunings, and those from the file follow them, so user tunings begin at index 9. Many tests save
 * through one library and then build a second one on the same path, which shows that the file and
 * the list in memory agree. The factory table and the small helpers at the top supply the expected
 * values.
 */
#include "engine/Tunings.h"

#include "support/Blocking.h"

#include <gtest/gtest.h>

#include <array>
#include <csignal>
#include <sys/resource.h>

using acoustic::TuningLibrary;
using acoustic::TuningPreset;

namespace
{
using Notes = std::array<int, 6>;

// Copies the notes into a std::array, which compares by value, so one EXPECT_EQ covers all six
// strings.
Notes notesOf (const TuningPreset& preset)
{
    return { preset.notes[0], preset.notes[1], preset.notes[2], preset.notes[3], preset.notes[4], preset.notes[5] };
}

// Keeps the library's order, so comparing two of these lists checks order as well as content.
juce::StringArray namesOf (const TuningLibrary& library)
{
    juce::StringArray names;
    for (const auto& preset : library.presets)
        names.add (preset.name);
    return names;
}

// Gives a test its own folder and a path in it. The file itself is not created here, so a test
// starts with it missing until it writes or saves one.
class TuningFiles : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Test processes run in parallel: a random name, never one another process may pick too.
        folder = juce::File::getSpecialLocation (juce::File::tempDirectory)
                     .getChildFile ("kolvar-tunings-" + juce::Uuid().toString());
        // A fatal failure in SetUp makes GoogleTest skip the test body, so no test runs without
        // its folder.
        ASSERT_TRUE (folder.createDirectory().wasOk());
        file = folder.getChildFile ("tunings.json");
    }

    // Runs after a failed assertion too, and takes along whatever a save put beside the file.
    void TearDown() override { folder.deleteRecursively(); }

    // ASSERT_TRUE needs a function returning void. A failure ends this helper, not the test that
    // called it.
    void write (const juce::String& text) { ASSERT_TRUE (file.replaceWithText (text)); }

    juce::File folder, file;
};

// MIDI note numbers from the lowest string to the highest: Drop D differs from Standard E only in
// the first, 38 instead of 40. The order counts, because expectFactoryOnly compares by index.
const std::vector<std::pair<juce::String, Notes>> factory {
    { "Standard E", { 40, 45, 50, 55, 59, 64 } },
    { "Drop D", { 38, 45, 50, 55, 59, 64 } },
    { "DADGAD", { 38, 45, 50, 55, 57, 62 } },
    { "Open D", { 38, 45, 50, 54, 57, 62 } },
    { "Open G", { 38, 43, 50, 55, 59, 62 } },
    { "Open E", { 40, 47, 52, 56, 59, 64 } },
    { "Half step down", { 39, 44, 49, 54, 58, 63 } },
    { "Whole step down", { 38, 43, 48, 53, 57, 62 } },
    { "Double drop D", { 38, 45, 50, 55, 59, 62 } },
};

// Checks the size first and stops there if it is wrong, so the loop compares nine entries that
// exist. Being exact, it also fails when a user tuning has slipped in.
void expectFactoryOnly (const TuningLibrary& library)
{
    ASSERT_EQ (library.presets.size(), 9);
    for (int i = 0; i < 9; ++i)
    {
        EXPECT_EQ (library.presets[i].name, factory[static_cast<size_t> (i)].first);
        EXPECT_EQ (notesOf (library.presets[i]), factory[static_cast<size_t> (i)].second);
    }
}
} // namespace

// Index 0 is the low E string and index 5 the high E string, the same order as the notes of a
// preset. EXPECT_STREQ compares the text, not the pointers.
TEST (TuningTables, sharedStringTables)
{
    EXPECT_EQ (acoustic::tuning[0], 40);
    EXPECT_EQ (acoustic::tuning[5], 64);
    EXPECT_STREQ (acoustic::tuningIds[0], "tuneLowE");
    EXPECT_STREQ (acoustic::tuningIds[5], "tuneHighE");
    EXPECT_STREQ (acoustic::stringIds[1], "stringA");
    EXPECT_STREQ (acoustic::stringIds[5], "stringHighE");
}

TEST_F (TuningFiles, withoutAUsableFileOnlyFactoryTunings)
{
    expectFactoryOnly (TuningLibrary (file)); // missing
    // The first text is a valid entry on its own, but the top level must be an array, so it does
    // not count.
    for (const auto* text : { R"({"name":"Low C","notes":[36,43,48,55,60,64]})", "[1, 2", "", "\"text\"" })
    {
        SCOPED_TRACE (text);
        write (text);
        expectFactoryOnly (TuningLibrary (file));
    }
}

// The processor reads the file in its constructor, on the message thread: a pipe or a device there
// must neither block it nor be read without end.
TEST_F (TuningFiles, whatIsNoRegularFileGivesTheFactoryTunings)
{
    // Opening a named pipe for reading normally waits until someone opens it for writing, and here
    // nobody does.
    ASSERT_TRUE (kolvar::testing::makePipe (file));
    // Built inside the lambda but checked after it, so the pointer has to live outside.
    std::unique_ptr<TuningLibrary> library;
    EXPECT_TRUE (kolvar::testing::endsWithin (5000, [&] { library = std::make_unique<TuningLibrary> (file); }, file))
        << "reading a pipe blocked";
    expectFactoryOnly (*library);

    for (const auto* device : { "/dev/zero", "/dev/urandom" })
    {
        // The name must be free for the link: in the first round the pipe still holds it, in the
        // second the previous link. Deleting a link leaves the device alone.
        file.deleteFile();
        ASSERT_TRUE (juce::File (device).createSymbolicLink (file, true));
        EXPECT_TRUE (kolvar::testing::endsWithin (5000, [&] { library = std::make_unique<TuningLibrary> (file); })) << device;
        expectFactoryOnly (*library);
    }
    file.deleteFile();
}

TEST_F (TuningFiles, readsValidEntriesAndSkipsTheRest)
{
    // The accepted range is counted per string, 12 semitones either side of standard tuning. For
    // the low string that is 40 - 12 = 28, so 28 passes and 27 does not; for the high one 64 + 12
    // = 76, so 77 is out. 4294967336 is 2^32 + 40 and would become 40 if cut to 32 bits before the
    // range check. A wrong count of notes drops the entry; it is not padded or shortened.
    write (R"([
        {"name": "  Low C  ", "notes": [36, 43, 48, 55, 60, 64]},
        {"name": "Too low", "notes": [27, 45, 50, 55, 59, 64]},
        {"name": "Lowest", "notes": [28, 33, 38, 43, 47, 52]},
        {"name": "Highest", "notes": [52, 57, 62, 67, 71, 76]},
        {"name": "Too high", "notes": [40, 45, 50, 55, 59, 77]},
        {"name": "Five", "notes": [40, 45, 50, 55, 59]},
        {"name": "Seven", "notes": [40, 45, 50, 55, 59, 64, 64]},
        {"name": "   ", "notes": [40, 45, 50, 55, 59, 64]},
        {"notes": [40, 45, 50, 55, 59, 64]},
        {"name": "No notes"},
        {"name": "Wraps to 40", "notes": [4294967336, 45, 50, 55, 59, 64]},
        {"name": "Fraction", "notes": [40.5, 45, 50, 55, 59, 64]},
        {"name": "Text", "notes": ["40", 45, 50, 55, 59, 64]},
        {"name": "Switch", "notes": [true, 45, 50, 55, 59, 64]},
        {"name": "Whole double", "notes": [40.0, 45, 50, 55, 59, 64]},
        {"name": "Drop D", "notes": [38, 45, 50, 55, 59, 64]},
        "not an object"
    ])");

    const TuningLibrary library (file);
    const auto names = namesOf (library);
    // Nine factory tunings plus Low C, Lowest, Highest, Whole double and Drop D, in file order.
    ASSERT_EQ (names.size(), 9 + 5) << names.joinIntoString (", ").toStdString();
    EXPECT_EQ (names[9], "Low C");
    EXPECT_EQ (notesOf (library.presets[9]), (Notes { 36, 43, 48, 55, 60, 64 }));
    EXPECT_EQ (names[10], "Lowest");
    EXPECT_EQ (names[11], "Highest");
    EXPECT_EQ (names[12], "Whole double");
    EXPECT_EQ (notesOf (library.presets[12]), (Notes { 40, 45, 50, 55, 59, 64 }));
    EXPECT_EQ (names[13], "Drop D") << "reading does not compare with the factory names";
}

TEST_F (TuningFiles, refusedSavesChangeNothing)
{
    TuningLibrary library (file);
    const Notes fine { 38, 45, 50, 55, 59, 64 };
    // Names are trimmed and compared with the factory names regardless of letter case. In "Inner"
    // the 68 would suit the highest string, but it is 13 above the 55 of its own string, so the
    // limit has to be checked string by string.
    const std::vector<std::pair<juce::String, Notes>> refused {
        { "", fine },
        { " \t ", fine },
        { "drop d", fine },
        { "  STANDARD E ", fine },
        { "Double Drop d", fine },
        { "Low", { 27, 45, 50, 55, 59, 64 } },
        { "High", { 40, 45, 50, 55, 59, 77 } },
        { "Inner", { 40, 45, 50, 68, 59, 64 } },
    };
    for (const auto& [name, notes] : refused)
    {
        SCOPED_TRACE (name);
        // save takes a plain array of six, which a std::array does not convert to.
        int raw[6];
        std::copy (notes.begin(), notes.end(), raw);
        EXPECT_FALSE (library.save (name, raw));
    }
    expectFactoryOnly (library);
    // A refused save must not even create the file.
    EXPECT_FALSE (file.exists());
}

TEST_F (TuningFiles, saveReplacesAnExactNameAndAddsOtherwise)
{
    TuningLibrary library (file);
    ASSERT_TRUE (library.save ("  My tuning ", { 36, 43, 48, 55, 60, 64 }));
    // Equals the first name once that is trimmed, so it replaces the entry at index 9 and the
    // count stays at 9 + 1.
    ASSERT_TRUE (library.save ("My tuning", { 38, 45, 50, 55, 59, 64 }));
    ASSERT_EQ (library.presets.size(), 10);
    EXPECT_EQ (library.presets[9].name, "My tuning");
    EXPECT_EQ (notesOf (library.presets[9]), (Notes { 38, 45, 50, 55, 59, 64 }));

    // Differs from "My tuning" only in case and becomes an entry of its own, whereas a factory
    // name is protected in any letter case.
    ASSERT_TRUE (library.save ("MY TUNING", { 28, 33, 38, 43, 47, 52 }));
    ASSERT_EQ (library.presets.size(), 11) << "letter case matters between user tunings";
    EXPECT_EQ (library.presets[10].name, "MY TUNING");

    // The file holds the user tunings only, in the multi-line layout with CRLF line ends.
    const auto text = file.loadFileAsString();
    EXPECT_TRUE (text.contains ("\r\n"));
    // With the CRLF pairs taken out, a line feed that is left must have stood alone.
    EXPECT_FALSE (text.replace ("\r\n", "").containsChar ('\n'));
    const auto parsed = juce::JSON::parse (text);
    ASSERT_TRUE (parsed.isArray());
    ASSERT_EQ (parsed.size(), 2);
    EXPECT_EQ (parsed[0]["name"].toString(), "My tuning");
    EXPECT_EQ (static_cast<int> (parsed[1]["notes"][5]), 52);

    const TuningLibrary reread (file);
    EXPECT_EQ (namesOf (reread), namesOf (library));
    EXPECT_EQ (notesOf (reread.presets[9]), notesOf (library.presets[9]));
}

TEST_F (TuningFiles, longNamesAreCut)
{
    TuningLibrary library (file);
    const juce::String sixty = juce::String::repeatedString ("abcdefghij", 6);
    ASSERT_TRUE (library.save (sixty, { 40, 45, 50, 55, 59, 64 }));
    EXPECT_EQ (library.presets.getLast().name, sixty.substring (0, 48));

    // A cut that ends in a blank stores the name as it will read back.
    const auto spaced = juce::String::repeatedString ("x", 47) + " tail";
    // 47 letters and " tail" make 52 characters. The cut at 48 leaves the letters and one blank,
    // and trimming the blank leaves 47.
    ASSERT_TRUE (library.save (spaced, { 40, 45, 50, 55, 59, 64 }));
    EXPECT_EQ (library.presets.getLast().name, juce::String::repeatedString ("x", 47));
    EXPECT_EQ (namesOf (TuningLibrary (file)), namesOf (library));
}

TEST_F (TuningFiles, unwritableFolderKeepsTheList)
{
    // A plain file in the middle of the path stops folder creation even for root, which a
    // read-only folder would not.
    const auto blocker = folder.getChildFile ("blocker");
    ASSERT_TRUE (blocker.replaceWithText ("a file where a folder should be"));
    TuningLibrary library (blocker.getChildFile ("Kolvar Electric").getChildFile ("tunings.json"));
    EXPECT_FALSE (library.save ("Mine", { 40, 45, 50, 55, 59, 64 }));
    expectFactoryOnly (library);

    // A folder that merely does not exist yet is created.
    TuningLibrary nested (folder.getChildFile ("a").getChildFile ("b").getChildFile ("tunings.json"));
    EXPECT_TRUE (nested.save ("Mine", { 40, 45, 50, 55, 59, 64 }));
    EXPECT_TRUE (nested.file.existsAsFile());
}

TEST_F (TuningFiles, twoLibrariesOnOneFileLoseNothing)
{
    // Both are built while the file is missing, so neither list knows of the other's saves. The
    // second save must therefore read the file again before writing, or "From first" would be
    // lost.
    TuningLibrary first (file), second (file);
    ASSERT_TRUE (first.save ("From first", { 38, 45, 50, 55, 59, 64 }));
    ASSERT_TRUE (second.save ("From second", { 39, 44, 49, 54, 58, 63 }));
    // "Double drop D" is the last factory name; what follows it is the user part of the list.
    EXPECT_EQ (namesOf (second).joinIntoString ("|").fromFirstOccurrenceOf ("Double drop D|", false, false),
               "From first|From second");

    // Saving again from the first one keeps the tuning the second one added.
    ASSERT_TRUE (first.save ("From first", { 40, 45, 50, 55, 59, 64 }));
    const TuningLibrary reread (file);
    ASSERT_EQ (reread.presets.size(), 11);
    EXPECT_EQ (reread.presets[9].name, "From first");
    EXPECT_EQ (notesOf (reread.presets[9]), (Notes { 40, 45, 50, 55, 59, 64 }));
    EXPECT_EQ (reread.presets[10].name, "From second");
    EXPECT_EQ (namesOf (first), namesOf (reread));
}

TEST_F (TuningFiles, failedWriteLeavesTheOldFile)
{
    TuningLibrary library (file);
    ASSERT_TRUE (library.save ("Old", { 38, 45, 50, 55, 59, 64 }));
    const auto before = file.loadFileAsString();
    const auto size = file.getSize();

    // Writes past the file-size limit fail (for root too); the new text is longer than the old.
    rlimit original {};
    ASSERT_EQ (getrlimit (RLIMIT_FSIZE, &original), 0);
    // By default SIGXFSZ ends the process. Ignored, it lets the write fail with an error that save
    // can report.
    auto* previousHandler = std::signal (SIGXFSZ, SIG_IGN);
    // Only the soft limit is lowered. The hard limit stays, so the process may raise the soft one
    // again without special rights.
    rlimit limited = original;
    // The new text needs the old entry plus a second one, far more than 8 extra bytes.
    limited.rlim_cur = static_cast<rlim_t> (size + 8);
    ASSERT_EQ (setrlimit (RLIMIT_FSIZE, &limited), 0);

    const bool saved = library.save ("A much longer name than the old one", { 40, 45, 50, 55, 59, 64 });

    // Put back before the checks: the limit holds for the whole process, and a failing ASSERT
    // would leave the test with it still in force.
    setrlimit (RLIMIT_FSIZE, &original);
    std::signal (SIGXFSZ, previousHandler);

    EXPECT_FALSE (saved);
    EXPECT_EQ (file.loadFileAsString(), before);
    ASSERT_EQ (library.presets.size(), 10);
    EXPECT_EQ (library.presets[9].name, "Old");
    EXPECT_EQ (folder.getNumberOfChildFiles (juce::File::findFilesAndDirectories | juce::File::ignoreHiddenFiles), 1)
        << "no temporary file is left behind";
    // Counts hidden files as well, so a temporary file with a leading dot would show up here.
    EXPECT_EQ (folder.getNumberOfChildFiles (juce::File::findFilesAndDirectories), 1);
}

// Saving rewrites the file from what was read; whatever the file held beyond that is kept in a
// copy beside it, never simply overwritten.
TEST_F (TuningFiles, savingKeepsAFileItCouldNotReadInFull)
{
    const juce::String good = R"({"name": "Mine", "notes": [38, 45, 50, 55, 59, 64]})";
    juce::MemoryBlock utf16;
    {
        // The inner scope matters: the stream trims the block to the bytes written when it is
        // destroyed. FF FE is the little-endian byte order mark, and writeShort puts the low byte
        // first to match.
        juce::MemoryOutputStream out (utf16, false);
        out.writeByte (char (0xFF));
        out.writeByte (char (0xFE));
        for (auto c : juce::String ("[" + good + "]"))
            out.writeShort (static_cast<short> (c));
    }

    struct Case
    {
        const char* label;
        juce::MemoryBlock bytes;
        // Whether the save must leave a copy of the previous file.
        bool kept;
    };
    // The byte count leaves out the terminating zero, so the file holds the text alone.
    const auto bytesOf = [] (const juce::String& text) { return juce::MemoryBlock (text.toRawUTF8(), text.getNumBytesAsUTF8()); };
    const Case cases[] {
        { "cut off mid-way", bytesOf ("[" + good + ","), true },
        { "UTF-16", utf16, true },
        { "an object", bytesOf (good), true },
        { "one entry from a newer version", bytesOf ("[" + good + R"(, {"name": "Seven", "notes": [1, 2, 3, 4, 5, 6, 7]}])"), true },
        { "read in full", bytesOf ("[" + good + "]"), false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.label);
        // Starts from an empty folder, so copies from the previous case do not push the expected
        // name past "(2)".
        folder.deleteRecursively();
        ASSERT_TRUE (folder.createDirectory().wasOk());
        ASSERT_TRUE (file.replaceWithData (c.bytes.getData(), c.bytes.getSize()));
        // An older copy is there already and must survive too.
        const auto older = folder.getChildFile ("tunings.json.unread");
        ASSERT_TRUE (older.replaceWithText ("an older copy"));

        TuningLibrary library (file);
        ASSERT_TRUE (library.save ("New", { 40, 45, 50, 55, 59, 64 }));

        EXPECT_EQ (older.loadFileAsString(), "an older copy");
        // The plain name is taken by the older copy, so the new one gets a number.
        const auto copy = folder.getChildFile ("tunings.json(2).unread");
        EXPECT_EQ (copy.existsAsFile(), c.kept);
        if (c.kept)
        {
            juce::MemoryBlock kept;
            ASSERT_TRUE (copy.loadFileAsData (kept));
            // Compared as bytes, since the copy must keep even what does not decode as text.
            EXPECT_EQ (kept, c.bytes);
        }

        const TuningLibrary reread (file);
        // A lower bound, because the cases differ in what can be read: nine factory tunings and
        // "New" make 10, and "Mine" makes 11 where it was read.
        ASSERT_GE (reread.presets.size(), 10);
        EXPECT_EQ (reread.presets.getLast().name, "New");
        EXPECT_EQ (namesOf (reread), namesOf (library));
    }
}

// An empty file holds nothing the rewrite could lose: saving over it keeps no copy of it.
TEST_F (TuningFiles, savingOverAnEmptyFileKeepsNoCopyOfIt)
{
    ASSERT_TRUE (file.create().wasOk());
    ASSERT_TRUE (file.existsAsFile());
    ASSERT_EQ (file.getSize(), 0);

    TuningLibrary library (file);
    expectFactoryOnly (library);
    ASSERT_TRUE (library.save ("New", { 40, 45, 50, 55, 59, 64 }));

    juce::StringArray names;
    for (const auto& child : folder.findChildFiles (juce::File::findFilesAndDirectories, false, "*"))
        names.add (child.getFileName());
    // Comparing the whole listing rules out a copy under whatever name, and a leftover temporary
    // file too.
    EXPECT_EQ (names, juce::StringArray ("tunings.json")) << names.joinIntoString (", ");
    const TuningLibrary reread (file);
    EXPECT_EQ (namesOf (reread), namesOf (library));
    EXPECT_EQ (reread.presets.getLast().name, "New");
}
