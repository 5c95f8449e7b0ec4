/*
 * Checks how guitar presets are saved to disk: the document written, the selection left behind,
 * the refusals, clashes between letter cases, failed writes and the lock between concurrent saves.
 * The tests go through a PresetRig, saving a snapshot of the processor's state and then comparing
 * error texts, file contents, folder listings and the selection. The lock tests also start this
 * same executable as a child process, which runs the disabled PresetLockHolder test; two marker
 * files tell each side how far the other has got. The file-size test lowers a process-wide limit
 * and must put it back before anything else writes.
 */
#include "support/PresetFixtures.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <sys/resource.h>

using acoustic::GuitarPresets;
using namespace presettest;

namespace
{
// Counts only changes flagged as non-parameter state, so parameter edits and other host updates do
// not affect the number.
struct HostNotifications : juce::AudioProcessorListener
{
    void audioProcessorParameterChanged (juce::AudioProcessor*, int, float) override {}
    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails& details) override
    {
        if (details.nonParameterStateChanged)
            ++count;
    }
    int count = 0;
};

juce::String readText (const juce::File& file) { return file.loadFileAsString(); }

// Directories are listed as well as files, so anything a save leaves behind shows up in the
// comparison. The case-sensitive sort makes the joined list independent of the order the file
// system returns.
juce::StringArray fileNames (const juce::File& folder)
{
    juce::StringArray names;
    for (const auto& f : folder.findChildFiles (juce::File::findFilesAndDirectories, false))
        names.add (f.getFileName());
    names.sort (false);
    return names;
}

double millisecondsSince (double start) { return juce::Time::getMillisecondCounterHiRes() - start; }
} // namespace

//==============================================================================================
TEST (PresetSave, writesTheDocumentAndSelectsIt)
{
    PresetRig rig;
    HostNotifications notifications;
    rig.processor->addListener (&notifications);
    // Starting from a factory sound makes the later change of soundPreset to -1 visible. The
    // listener is already attached, so the expected count of one covers this call and the save
    // together.
    rig.presets().factorySelected (4);

    const auto result = rig.presets().save ("Night Drive", rig.presets().snapshot(), false);
    ASSERT_TRUE (result.wasOk()) << result.getErrorMessage();
    EXPECT_EQ (notifications.count, 1);

    const auto file = rig.folder().getChildFile ("Night Drive.kelectric");
    const auto text = readText (file);
    EXPECT_TRUE (text.startsWith ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n")) << text.substring (0, 80);
    EXPECT_TRUE (text.contains ("<KolvarElectricStatePreset format=\"1\" name=\"Night Drive\">"));
    // This searches the whole text, so any of these words fails the test whether it appears as an
    // element, an attribute or a value.
    for (const auto* metadata : { "soundPreset", "userPresetName", "userPresetFile", "userPresetBaseline" })
        EXPECT_FALSE (text.contains (metadata)) << metadata;
    EXPECT_EQ (fileNames (rig.folder()).joinIntoString (","), "Night Drive.kelectric"); // no temporary left

    const auto selection = rig.presets().selection();
    EXPECT_EQ (selection.name, "Night Drive");
    EXPECT_EQ (selection.file, "Night Drive.kelectric");
    EXPECT_EQ (selection.soundPreset, -1);
    EXPECT_FALSE (selection.modified);
    // A successful save fills the baseline; with a factory sound selected it is empty, as
    // expectNothingChanged checks. The number is fixed here, so a change in how many values the
    // baseline holds must be matched in this line.
    EXPECT_EQ (rig.presets().baselineValues().size(), 112u);

    GuitarPresets::Entry entry;
    juce::ValueTree tree;
    // Reading the file back shows that the store accepts its own output, which the text checks
    // above cannot prove.
    EXPECT_TRUE (rig.presets().read (file, entry, tree).wasOk());
    EXPECT_EQ (entry.name, "Night Drive");
    // The listener is declared after the rig and so destroyed before it; the processor must drop
    // its pointer first.
    rig.processor->removeListener (&notifications);
}

TEST (PresetSave, refusesBadNamesAndStates)
{
    PresetRig rig;
    const auto tree = rig.presets().snapshot();
    // The literal is split after \x93 because a hex escape swallows every hex digit that follows,
    // and the 4 and 8 would become part of it. The three escaped bytes are the UTF-8 form of an en
    // dash.
    const juce::String nameRule (juce::CharPointer_UTF8 ("Use 1\xe2\x80\x93" "48 characters without path characters or reserved names."));
    // Overwriting is allowed in these calls, which shows that the flag does not bypass the name
    // rule. The names are empty, hold a path separator, match a reserved Windows device name, end
    // in a dot and start with a space.
    for (const auto* name : { "", "a/b", "con", "Trailing.", " lead" })
        EXPECT_EQ (rig.presets().save (name, tree, true).getErrorMessage(), nameRule) << name;

    for (const auto* name : { "archtop clean", "SG HAMMER & PULL", "Wide Chorus" })
        EXPECT_EQ (rig.presets().save (name, tree, true).getErrorMessage(),
                   "Choose a name different from the factory sounds.") << name;

    // A ValueTree is a handle to shared data, so without createCopy the bad value would also land
    // in tree, which is still needed for the later saves.
    auto broken = tree.createCopy();
    child (broken, "capo").setProperty ("value", "2.5", nullptr);
    EXPECT_EQ (rig.presets().save ("Mine", broken, true).getErrorMessage(), "Invalid parameter value: capo");

    auto huge = tree.createCopy();
    // The limit is 256 * 1024 = 262144 bytes. This property alone adds 270000 characters, so the
    // document is too big whatever else it holds.
    huge.setProperty ("notes", juce::String::repeatedString ("x", 270000), nullptr);
    EXPECT_EQ (rig.presets().save ("Mine", huge, true).getErrorMessage(), "Preset exceeds 256 KiB.");

    EXPECT_FALSE (rig.folder().getChildFile ("Mine.kelectric").exists());
    EXPECT_EQ (rig.presets().selection().soundPreset, -1);
    EXPECT_TRUE (rig.presets().selection().name.isEmpty());

    // A regular file at the folder's own path keeps the directory from being created. This step
    // comes last because it blocks the folder for any later save in this rig.
    writeFile (rig.folder(), "a file where the folder should be");
    EXPECT_EQ (rig.presets().save ("Mine", tree, true).getErrorMessage(), "The preset folder could not be created.");
}

TEST (PresetSave, nameClashIgnoresLetterCase)
{
    PresetRig rig;
    ASSERT_TRUE (rig.presets().save ("Blue Hour", rig.presets().snapshot(), false).wasOk());
    const auto existing = rig.folder().getChildFile ("Blue Hour.kelectric");
    const auto before = readText (existing);

    // The changed gain makes the new snapshot differ from the stored one, so a refused save that
    // wrote anyway would alter the text compared below.
    rig.processor->setParameter ("ampGain", 30.0f);
    EXPECT_EQ (rig.presets().save ("BLUE HOUR", rig.presets().snapshot(), false).getErrorMessage(),
               "A preset with this name already exists.");
    EXPECT_EQ (readText (existing), before);
    EXPECT_EQ (rig.presets().selection().name, "Blue Hour");

    // Overwriting keeps the spelling of the file on disk, while the name inside the document and
    // in the selection takes the new one. Name and file can therefore differ in case: "BLUE HOUR"
    // is stored in "Blue Hour.kelectric".
    ASSERT_TRUE (rig.presets().save ("BLUE HOUR", rig.presets().snapshot(), true).wasOk());
    EXPECT_EQ (fileNames (rig.folder()).joinIntoString (","), "Blue Hour.kelectric");
    EXPECT_TRUE (readText (existing).contains ("name=\"BLUE HOUR\""));
    EXPECT_EQ (rig.presets().selection().name, "BLUE HOUR");
    EXPECT_EQ (rig.presets().selection().file, "Blue Hour.kelectric");
}

// Files copied in from a case-sensitive share: each spelling is a preset of its own.
TEST (PresetSave, anExactFileNameWinsOverOtherLetterCases)
{
    PresetRig rig;
    const auto folder = rig.folder();
    rig.processor->setParameter ("ampGain", 10.0f);
    ASSERT_TRUE (rig.presets().save ("Template", rig.presets().snapshot(), false).wasOk());
    const auto templateText = readText (folder.getChildFile ("Template.kelectric"));
    // The spellings are written directly, because save would treat the second one as a clash with
    // the first.
    for (const auto* name : { "same", "Same", "SAME" })
        ASSERT_TRUE (folder.getChildFile (juce::String (name) + ".kelectric")
                         .replaceWithText (templateText.replace ("name=\"Template\"", "name=\"" + juce::String (name) + "\"")));
    // Four entries are Template and the three spellings. On a volume that ignores case the
    // spellings fall together into one file, leaving two entries; counting them catches such a
    // volume even where the platform normally tells cases apart.
    if (! juce::File::areFileNamesCaseSensitive() || fileNames (folder).size() != 4)
        GTEST_SKIP() << "the folder does not keep names apart by letter case";
    const juce::StringArray others { readText (folder.getChildFile ("same.kelectric")), readText (folder.getChildFile ("Same.kelectric")) };

    rig.processor->setParameter ("ampGain", 30.0f);
    ASSERT_TRUE (rig.presets().save ("SAME", rig.presets().snapshot(), true).wasOk());
    EXPECT_TRUE (readText (folder.getChildFile ("SAME.kelectric")).contains ("value=\"30")) << "the exact match was not replaced";
    EXPECT_EQ (readText (folder.getChildFile ("same.kelectric")), others[0]);
    EXPECT_EQ (readText (folder.getChildFile ("Same.kelectric")), others[1]);
    EXPECT_EQ (rig.presets().selection().file, "SAME.kelectric");

    // No exact match and two other spellings: neither is replaced, the preset gets its own file.
    folder.getChildFile ("SAME.kelectric").deleteFile();
    ASSERT_TRUE (rig.presets().save ("SaMe", rig.presets().snapshot(), true).wasOk());
    EXPECT_EQ (readText (folder.getChildFile ("same.kelectric")), others[0]);
    EXPECT_EQ (readText (folder.getChildFile ("Same.kelectric")), others[1]);
    EXPECT_TRUE (folder.getChildFile ("SaMe.kelectric").existsAsFile());
    EXPECT_EQ (rig.presets().selection().file, "SaMe.kelectric");
}

//==============================================================================================
class PresetSaveFailure : public ::testing::Test
{
protected:
    // Leaves one preset on disk but selects a factory sound and edits the gain. A failed save that
    // still touched the file, the selection or the baseline would then differ from this state.
    void SetUp() override
    {
        ASSERT_TRUE (rig.presets().save ("Keeper", rig.presets().snapshot(), false).wasOk());
        before = readText (target());
        rig.presets().factorySelected (7);
        rig.processor->setParameter ("ampGain", 33.0f);
    }

    // Covers the disk and the memory side of a failed save: the old text is intact, no extra file
    // remains, and the selection is still factory sound 7 with no baseline.
    void expectNothingChanged()
    {
        EXPECT_EQ (readText (target()), before);
        EXPECT_EQ (fileNames (rig.folder()).joinIntoString (","), "Keeper.kelectric");
        const auto selection = rig.presets().selection();
        EXPECT_EQ (selection.soundPreset, 7);
        EXPECT_TRUE (selection.name.isEmpty());
        EXPECT_TRUE (rig.presets().baselineValues().empty());
    }

    juce::File target() const { return rig.folder().getChildFile ("Keeper.kelectric"); }

    PresetRig rig;
    juce::String before;
};

TEST_F (PresetSaveFailure, readOnlyFolderLeavesTheOldFile)
{
    ASSERT_TRUE (rig.folder().setReadOnly (true));
    // Trying to create a file is the reliable check, since a process with root rights can write
    // into a read-only folder and the save would then succeed.
    const bool permissionsApply = ! rig.folder().getChildFile ("probe").create().wasOk();
    rig.folder().getChildFile ("probe").deleteFile();
    if (! permissionsApply)
    {
        rig.folder().setReadOnly (false);
        GTEST_SKIP() << "running with rights that ignore folder permissions; the file-size test covers this";
    }

    EXPECT_EQ (rig.presets().save ("Keeper", rig.presets().snapshot(), true).getErrorMessage(), "Cannot write the preset.");
    rig.folder().setReadOnly (false);
    expectNothingChanged();
}

TEST_F (PresetSaveFailure, failedWritesLeaveTheOldFile)
{
    // A file-size limit makes the write itself fail, whatever rights the test runs with: with no room at
    // all the stream reports the system's error; with a little room the write comes up short.
    struct Case { rlim_t limit; const char* message; };
    for (const auto& c : { Case { 0, "File too large" }, Case { 1024, "Cannot write the preset." } })
    {
        rlimit previous {};
        ASSERT_EQ (getrlimit (RLIMIT_FSIZE, &previous), 0);
        // The default action of SIGXFSZ ends the process. With the signal ignored, the write
        // returns an error that save can report.
        auto* previousHandler = std::signal (SIGXFSZ, SIG_IGN);
        rlimit limited = previous;
        // Only the soft limit is lowered. The hard limit stays as it was, so the process may raise
        // the soft one again without special rights.
        limited.rlim_cur = c.limit;
        ASSERT_EQ (setrlimit (RLIMIT_FSIZE, &limited), 0);

        const auto result = rig.presets().save ("Keeper", rig.presets().snapshot(), true);

        // The limit goes back before the signal handler, so no write can meet the limit while the
        // default action is active. Both are restored before the checks, whose output could
        // otherwise hit the limit too.
        setrlimit (RLIMIT_FSIZE, &previous);
        std::signal (SIGXFSZ, previousHandler);

        EXPECT_EQ (result.getErrorMessage(), c.message) << c.limit;
        expectNothingChanged();
    }
}

//==============================================================================================
// Runs in a child process (see below): holds the save lock until told to let go.
TEST (PresetLockHolder, DISABLED_holdsTheSaveLock)
{
    const auto* name = std::getenv ("KOLVAR_PRESET_LOCK_NAME");
    const auto* marker = std::getenv ("KOLVAR_PRESET_LOCK_MARKER");
    const auto* release = std::getenv ("KOLVAR_PRESET_LOCK_RELEASE");
    if (name == nullptr || marker == nullptr || release == nullptr)
        GTEST_SKIP() << "only runs as the helper process of the lock test";

    // The lock belongs to this object and is held until the test body ends.
    GuitarPresets::SaveLock lock (juce::String::fromUTF8 (name), 5000);
    ASSERT_TRUE (lock.held());
    // The marker is created only once the lock is held, so a parent that sees it can rely on the
    // lock being taken.
    ASSERT_TRUE (juce::File (juce::String::fromUTF8 (marker)).create().wasOk());

    // The deadline ends the helper after 30 seconds even if the release file never appears, so it
    // cannot hold the lock forever.
    const auto deadline = juce::Time::getMillisecondCounterHiRes() + 30000.0;
    while (! juce::File (juce::String::fromUTF8 (release)).exists() && juce::Time::getMillisecondCounterHiRes() < deadline)
        juce::Thread::sleep (5);
}

TEST (PresetSaveLock, anotherProcessHoldingTheLockMakesSaveFailAfterTwoSeconds)
{
    PresetRig rig;
    const auto marker = rig.root.dir.getChildFile ("holding");
    const auto release = rig.root.dir.getChildFile ("release");

    juce::ChildProcess helper;
    // The env command sets the three variables and then runs this executable with only the helper
    // test selected. Arguments are passed as a list because the lock name contains a space.
    ASSERT_TRUE (helper.start (juce::StringArray {
        "env",
        "KOLVAR_PRESET_LOCK_NAME=" + rig.presets().lockName(),
        "KOLVAR_PRESET_LOCK_MARKER=" + marker.getFullPathName(),
        "KOLVAR_PRESET_LOCK_RELEASE=" + release.getFullPathName(),
        juce::File::getSpecialLocation (juce::File::currentExecutableFile).getFullPathName(),
        "--gtest_also_run_disabled_tests",
        "--gtest_filter=PresetLockHolder.DISABLED_holdsTheSaveLock" }));

    const auto waitStart = juce::Time::getMillisecondCounterHiRes();
    // The loop also stops when the helper exits early, so a failed start is reported at once with
    // its output instead of after 30 seconds.
    while (! marker.exists() && helper.isRunning() && millisecondsSince (waitStart) < 30000.0)
        juce::Thread::sleep (5);
    ASSERT_TRUE (marker.exists()) << helper.readAllProcessOutput();

    const auto start = juce::Time::getMillisecondCounterHiRes();
    const auto blocked = rig.presets().save ("Contended", rig.presets().snapshot(), false);
    const auto waited = millisecondsSince (start);
    EXPECT_EQ (blocked.getErrorMessage(), "Another instance is saving presets. Try again.");
    // The bound sits 100 ms below the two seconds to allow for timer inaccuracy. There is no upper
    // bound, so a slow machine does not fail the test.
    EXPECT_GE (waited, 1900.0);
    EXPECT_FALSE (rig.folder().getChildFile ("Contended.kelectric").exists());

    release.create();
    // Waiting for the helper to exit guarantees that its lock is gone before the retry.
    EXPECT_TRUE (helper.waitForProcessToFinish (20000));
    EXPECT_EQ (helper.getExitCode(), 0u);

    const auto free = rig.presets().save ("Contended", rig.presets().snapshot(), false);
    EXPECT_TRUE (free.wasOk()) << free.getErrorMessage();
}

TEST (PresetSaveLock, instancesInOneProcessExcludeEachOther)
{
    PresetRig rig;
    acoustic::ElectricProcessor second (rig.folder());
    EXPECT_EQ (second.presets.lockName(), rig.presets().lockName());
    EXPECT_TRUE (rig.presets().lockName().startsWith ("Kolvar Electric-"));

    // This lock and the save below run on the same thread, so the lock has to refuse a second
    // holder even there and not count as re-entrant.
    GuitarPresets::SaveLock held (rig.presets().lockName(), 0);
    ASSERT_TRUE (held.held());

    const auto start = juce::Time::getMillisecondCounterHiRes();
    EXPECT_EQ (second.presets.save ("Contended", second.presets.snapshot(), false).getErrorMessage(),
               "Another instance is saving presets. Try again.");
    EXPECT_GE (millisecondsSince (start), 1900.0);
}

TEST (PresetSaveLock, nameFollowsTheFolderIgnoringLetterCase)
{
    PresetRig rig;
    // The path is lower-cased before hashing, so two spellings such as "/Presets" and "/presets"
    // share one lock. The formula is repeated here on purpose: instances that computed it
    // differently would not exclude each other.
    const auto expected = "Kolvar Electric-"
                        + juce::String::toHexString (rig.folder().getFullPathName().toLowerCase().hashCode64());
    EXPECT_EQ (rig.presets().lockName(), expected);

    acoustic::ElectricProcessor elsewhere (rig.root.dir.getChildFile ("Other"));
    EXPECT_NE (elsewhere.presets.lockName(), rig.presets().lockName());
}
