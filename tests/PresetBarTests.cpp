/*
 * Drives the preset bar as a user, its polling and other processes do, and checks the sound box,
 * the preset files and the processor after each step. A BarRig joins a processor with a preset
 * folder, the bar on that processor's store and a log of the factory sounds asked for. Tests call
 * poll through tick and let queued notifications arrive with settle. Box ids tell entries apart: 1
 * to 27 are factory sounds, 1000 upwards user presets, 999 the project entry and 0 no selection.
 * Answers go straight into the bar's answer methods or through the modal alert that is showing.
 */
#include "editor/GuitarPresetBar.h"
#include "support/EditorFixtures.h"
#include "support/NeedsDisplay.h"
#include "support/PresetFixtures.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <dlfcn.h>
#include <ostream>
#include <unistd.h>

using acoustic::GuitarPresetBar;
using acoustic::GuitarPresets;
using acoustic::SoundNavigator;
using editortest::findById;
using editortest::pumpMessages;
using namespace presettest;

namespace juce
{
// GoogleTest finds this by argument-dependent lookup, so it has to live in namespace juce. Failed
// list comparisons then print as readable lines.
void PrintTo (const StringArray& lines, std::ostream* out) { *out << "[" << lines.joinIntoString (" | ") << "]"; }
} // namespace juce

namespace
{
// The same library JUCE loads when its first window opens, so the handler is the one Xlib uses.
// Xvfb runs no window manager, so the WM_STATE atom JUCE asks about when a window opens does not
// exist. JUCE installs its forgiving X error handler only in stand-alone apps; Xlib's default one
// would end the test process at the first alert window.
void tolerateMissingWindowManager()
{
    using Handler = int (*) (void*, void*);
    // A local static runs its initialiser once per process, however many rigs are built.
    static const bool installed = []
    {
        // Looked up at run time, so the tests need no link to Xlib: without the library or the
        // symbol nothing is installed. The two void pointers stand for Xlib's display and error
        // event, and the handler ignores both. The unary plus turns the lambda into a plain
        // function pointer.
        if (auto* x11 = dlopen ("libX11.so.6", RTLD_NOW))
            if (auto* set = reinterpret_cast<Handler (*) (Handler)> (dlsym (x11, "XSetErrorHandler")))
                set (+[] (void*, void*) { return 0; });
        return true;
    }();
    (void) installed;
}

// An alert's accessible description is its title, ". ", and its message.
juce::String messageOf (const juce::AlertWindow& alert)
{
    // For the title "Kolvar Electric presets" the description "Kolvar Electric presets. Something
    // the store said." gives "Something the store said." The result is empty if the title is not
    // found.
    return alert.getDescription().fromFirstOccurrenceOf (alert.getName() + ". ", false, false);
}

// Five ticks a second and a rescan on every fifteenth: three seconds between folder scans.
constexpr int callsPerScan = 15;

// Box notifications, text changes, button clicks and modal callbacks are queued by JUCE. A check
// made before the queue has run would still see the old state.
void settle() { pumpMessages (40); }

// A processor with its own preset folder and a bar on its store, its timer stopped so each test
// decides when the bar ticks.
struct BarRig
{
    // The bar is not built yet at this point, so the handler is in place before a test opens its
    // first alert.
    BarRig() { tolerateMissingWindowManager(); }

    // Builds the bar on the first call and returns the same one afterwards. A test can thus choose
    // whether files are in the folder before the bar's first scan or appear later.
    GuitarPresetBar& bar()
    {
        if (presetBar == nullptr)
        {
            presetBar = std::make_unique<GuitarPresetBar> (rig.presets(), [this] (int index)
                                                           {
                                                               // Logged before loading, as a zero-based index: box
                                                               // id 5 arrives here as 4.
                                                               factoryCalls.push_back (index);
                                                               rig.processor->loadPreset (index);
                                                           });
        }
        return *presetBar;
    }

    void tick (int calls = 1)
    {
        for (int i = 0; i < calls; ++i)
            bar().poll();
    }

    // A preset written by another instance of the instrument into the same folder.
    juce::File saveElsewhere (const juce::String& name)
    {
        // Uses a store of its own on the same folder, so the bar under test is not told and has to
        // find the file by scanning. The file name is the preset's name plus the extension, which
        // gives idOf its key.
        acoustic::ElectricProcessor other (rig.folder());
        const auto result = other.presets.save (name, other.presets.snapshot(), true);
        EXPECT_TRUE (result.wasOk()) << result.getErrorMessage();
        return rig.folder().getChildFile (name + ".kelectric");
    }

    // A preset file with its own name, as a user copies one in by hand.
    juce::File writePreset (const juce::File& file, const juce::String& name)
    {
        // The name inside the document is independent of the file name, which lets tests tell
        // sorting and identity apart.
        return writeFile (file, presetDocument (rig.stateTree(), name));
    }

    juce::ComboBox& box() { return bar().soundBox; }

    // Selects an id the way the user does and lets the change notification arrive.
    void choose (int id)
    {
        // JUCE sends no notification when the id is already selected, so choosing the current
        // entry again has no effect.
        box().setSelectedId (id, juce::sendNotificationAsync);
        settle();
    }

    PresetRig rig;
    std::vector<int> factoryCalls;
    // Declared last so that it is destroyed first: the bar refers to the store in rig, and its
    // callback to factoryCalls.
    std::unique_ptr<GuitarPresetBar> presetBar;
};

// The box as the user sees its menu: headings "#...", separators "-", items "id:text".
juce::StringArray boxListing (juce::ComboBox& box)
{
    juce::StringArray lines;
    for (juce::PopupMenu::MenuItemIterator it (*box.getRootMenu()); it.next();)
    {
        // Headings and separators carry no usable id, so they are written without one. One
        // comparison of the listing then fixes order, ids, texts and grouping together.
        const auto& item = it.getItem();
        if (item.isSectionHeader)
            lines.add ("#" + item.text);
        else if (item.isSeparator)
            lines.add ("-");
        else
            lines.add (juce::String (item.itemID) + ":" + item.text);
    }
    return lines;
}

juce::StringArray factoryListing()
{
    juce::StringArray lines { "#Factory sounds" };
    const auto names = acoustic::ElectricProcessor::presetNames();
    // Ids are the index plus one, because a JUCE combo box keeps 0 for no selection.
    for (int i = 0; i < names.size(); ++i)
        lines.add (juce::String (i + 1) + ":" + names[i]);
    return lines;
}

// Takes the first list by value, so the caller's own list is left as it was.
juce::StringArray concatenate (juce::StringArray a, const juce::StringArray& b)
{
    a.addArray (b);
    return a;
}

juce::AlertWindow* modalAlert()
{
    // Other modal components, such as a call-out, are passed over by the cast. Returns nullptr
    // when no alert is open.
    for (int i = juce::Component::getNumCurrentlyModalComponents(); --i >= 0;)
        if (auto* alert = dynamic_cast<juce::AlertWindow*> (juce::Component::getCurrentlyModalComponent (i)))
            return alert;
    return nullptr;
}

// Closes the alert that is showing with the given button result and returns its message.
juce::String answerAlert (int result = 0)
{
    // Alerts open asynchronously, so the queue has to run before looking for one.
    settle();
    auto* alert = modalAlert();
    // A readable text instead of a null pointer: the caller's comparison then fails with a clear
    // message.
    if (alert == nullptr)
        return "<no alert>";
    // Read before closing, as the alert may be deleted once its modal state ends. The settle after
    // that lets the answer's callback run and a follow-up alert open, so two calls in a row can
    // answer two alerts.
    const auto message = messageOf (*alert);
    alert->exitModalState (result);
    settle();
    return message;
}

juce::StringArray folderFiles (const juce::File& folder)
{
    juce::StringArray names;
    // Takes in folders and files of every extension, so a temporary file left by a failed save
    // shows up in the comparison.
    for (const auto& f : folder.findChildFiles (juce::File::findFilesAndDirectories, false))
        names.add (f.getFileName());
    // The order in which a directory is read is not defined, so the names are sorted to be
    // comparable.
    names.sort (false);
    return names;
}

float storedValue (GuitarPresets& store, const juce::File& file, const juce::String& id)
{
    GuitarPresets::Entry entry;
    juce::ValueTree tree;
    // Goes through the store and not the processor, so the result is the value on disk even when
    // the live one has moved on.
    EXPECT_TRUE (store.read (file, entry, tree).wasOk());
    return static_cast<float> (child (tree, id)["value"]);
}

bool runProcess (const juce::StringArray& command)
{
    juce::ChildProcess process;
    // False if the program cannot be started, does not end within ten seconds or returns a
    // non-zero code. The order matters, as the exit code means something only after the process
    // has ended.
    return process.start (command) && process.waitForProcessToFinish (10000) && process.getExitCode() == 0;
}

// The filter reports text changes asynchronously, as typing does.
void type (SoundNavigator::Results& results, const juce::String& text)
{
    // The second argument asks for a change message, without which the results would not be
    // filtered again.
    results.filter.setText (text, true);
    settle();
}

juce::StringArray resultNames (const SoundNavigator::Results& results)
{
    juce::StringArray names;
    for (const auto& item : results.items)
        names.add (item.name);
    return names;
}

// Root may write whatever the permission bits say, so tests built on a read-only folder cannot
// work for it.
bool runningAsRoot() { return geteuid() == 0; }
} // namespace

//==============================================================================================
TEST (PresetBar, controlsAndLayout)
{
    BarRig rig;
    auto& bar = rig.bar();
    EXPECT_EQ (bar.getBounds(), juce::Rectangle<int> (0, 0, 214, 98));

    struct Case { const char* id; juce::Rectangle<int> bounds; const char* text; };
    for (const auto& c : { Case { "preset", { 0, 30, 214, 32 }, "" },
                           Case { "save-preset", { 0, 67, 112, 25 }, "Save as..." },
                           Case { "preset-files", { 119, 67, 95, 25 }, "Files..." },
                           Case { "sound-back", { 0, 0, 32, 25 }, "<" },
                           Case { "sound-find", { 37, 0, 140, 25 }, "Find sound" },
                           Case { "sound-next", { 182, 0, 32, 25 }, ">" } })
    {
        auto* component = findById (bar, c.id);
        ASSERT_NE (component, nullptr) << c.id;
        // Some controls sit inside a child of the bar, so their bounds are converted to the bar's
        // own coordinates before comparing.
        EXPECT_EQ (bar.getLocalArea (component->getParentComponent(), component->getBounds()), c.bounds) << c.id;
        // The box is no button, so its empty text in the table is not compared; its texts are
        // checked separately below.
        if (auto* button = dynamic_cast<juce::Button*> (component))
        {
            EXPECT_EQ (button->getButtonText(), c.text) << c.id;
        }
    }
    EXPECT_EQ (rig.box().getTextWhenNothingSelected(), "Choose a sound");
    EXPECT_EQ (rig.box().getText(), "");
    EXPECT_EQ (bar.filesButton.getTooltip(), "Load a preset file, update a sound or open the library.");
}

TEST (PresetBar, navigatorLayoutFollowsItsWidth)
{
    juce::ComboBox box;
    SoundNavigator navigator (box);
    struct Case { int width; juce::Rectangle<int> back, find, next; };
    // Back takes up to 32 pixels first, next takes up to 32 of what remains, and find gets the
    // rest less a gap of 5 on each side. At 214 that leaves 214 - 64 - 10 = 140 for find. At 50
    // next shrinks to 18 and find to nothing, and at 20 back alone fills the width. Widths stop at
    // zero and do not turn negative.
    for (const auto& c : { Case { 214, { 0, 0, 32, 25 }, { 37, 0, 140, 25 }, { 182, 0, 32, 25 } },
                           Case { 50, { 0, 0, 32, 25 }, { 37, 0, 0, 25 }, { 32, 0, 18, 25 } },
                           Case { 20, { 0, 0, 20, 25 }, { 25, 0, 0, 25 }, { 20, 0, 0, 25 } } })
    {
        navigator.setSize (c.width, 25);
        EXPECT_EQ (navigator.backButton.getBounds(), c.back) << c.width;
        EXPECT_EQ (navigator.findButton.getBounds(), c.find) << c.width;
        EXPECT_EQ (navigator.nextButton.getBounds(), c.next) << c.width;
    }
}

//==============================================================================================
TEST (PresetBarBox, factorySoundsOnlyWithAnEmptyFolder)
{
    BarRig rig;
    EXPECT_EQ (boxListing (rig.box()), factoryListing());
    EXPECT_EQ (rig.box().getNumItems(), 27);
    EXPECT_EQ (rig.box().getItemText (0), "Archtop Clean");
    EXPECT_EQ (rig.box().getItemText (26), "SG Glass Harmonics");
}

TEST (PresetBarBox, userPresetsFollowInTheStoresOrderWithIdsFromAThousand)
{
    BarRig rig;
    rig.saveElsewhere ("charlie");
    rig.saveElsewhere ("Alpha");
    rig.writePreset (rig.rig.folder().getChildFile ("zulu-file.kelectric"), "b side");

    // Sorted by preset name ignoring case; ids handed out in that order, first seen first.
    EXPECT_EQ (boxListing (rig.box()),
               concatenate (factoryListing(), { "-", "#My presets", "1000:Alpha", "1001:b side", "1002:charlie" }));
    // Looked up by file name. The id follows the place of "b side" between Alpha and charlie;
    // sorted by file name it would have come last.
    EXPECT_EQ (rig.bar().idOf ("zulu-file.kelectric"), 1001);

    // Choosing a user preset loads it and shows it selected.
    rig.choose (1001);
    EXPECT_EQ (rig.rig.presets().selection().name, "b side");
    EXPECT_EQ (rig.box().getSelectedId(), 1001);
    EXPECT_EQ (rig.box().getText(), "b side");

    // Choosing a factory sound hands its index to the instrument.
    rig.choose (5);
    // The bar passes on the index, which is the box id less one.
    EXPECT_EQ (rig.factoryCalls, std::vector<int> ({ 4 }));
    EXPECT_EQ (rig.rig.presets().selection().soundPreset, 4);
    EXPECT_EQ (rig.box().getText(), "Singing Lead");
}

TEST (PresetBarBox, aPresetFromOutsideTheFolderIsListedAsProject)
{
    BarRig rig;
    rig.saveElsewhere ("Inside");
    const auto outside = rig.writePreset (rig.rig.root.dir.getChildFile ("elsewhere/Found.kelectric"), "Found");

    // A file outside the folder is loaded where it lies and not copied in. It gets the fixed id
    // 999 after the user presets, so it takes no number from their sequence.
    rig.bar().presetFileChosen (outside);
    EXPECT_EQ (boxListing (rig.box()),
               concatenate (factoryListing(), { "-", "#My presets", "1000:Inside", "999:Found (project)" }));
    EXPECT_EQ (rig.box().getSelectedId(), 999);

    rig.rig.processor->setParameter ("ampGain", 31.0f);
    rig.tick();
    // The edited mark belongs to the name and comes before the suffix.
    EXPECT_EQ (rig.box().getText(), "Found * (project)");

    // Choosing the project entry itself loads nothing.
    rig.box().setSelectedId (0, juce::dontSendNotification);
    // The box was first set to nothing selected without a notification; choosing 999 while it was
    // still selected would have sent none.
    rig.choose (999);
    // The edit of 31 survives, which shows that the preset was not read again.
    EXPECT_EQ (rig.rig.processor->value ("ampGain"), 31.0f);
    EXPECT_TRUE (rig.factoryCalls.empty());
}

TEST (PresetBarBox, aPresetRestoredFromAHostProjectWithoutItsFileIsListedAsProject)
{
    BarRig rig;
    rig.saveElsewhere ("Here");

    // Another machine's project: the preset was saved there, its file is not in this folder.
    TempFolder elsewhere;
    acoustic::ElectricProcessor other (elsewhere.dir);
    other.setParameter ("ampGain", 17.0f);
    // Saving makes this preset the other processor's selection, so the host state taken next
    // carries its name.
    ASSERT_TRUE (other.presets.save ("Studio Take", other.presets.snapshot(), false).wasOk());
    juce::MemoryBlock project;
    other.getStateInformation (project);

    // Built before the state is restored, so the new selection reaches the box through polling and
    // not through the bar's construction.
    rig.bar();
    rig.rig.processor->setStateInformation (project.getData(), static_cast<int> (project.getSize()));
    rig.tick();
    EXPECT_EQ (boxListing (rig.box()),
               concatenate (factoryListing(), { "-", "#My presets", "1000:Here", "999:Studio Take (project)" }));
    EXPECT_EQ (rig.box().getText(), "Studio Take (project)");

    // Back and next never land on it.
    rig.bar().navigator.next();
    settle();
    // The step from the project entry lands on the first factory sound.
    EXPECT_EQ (rig.box().getSelectedId(), 1);
}

TEST (PresetBarBox, aChoiceWaitingForItsNotificationSurvivesATick)
{
    BarRig rig;
    rig.choose (3);
    ASSERT_EQ (rig.factoryCalls, std::vector<int> ({ 2 }));

    // The timer can run between a selection in the box and its asynchronous notification.
    rig.box().setSelectedId (9, juce::sendNotificationAsync);
    // At this moment the box shows 9 while the store still has the sound of id 3. A poll that
    // copied the store's selection into the box now would undo the user's choice before it was
    // acted on.
    rig.tick();
    settle();
    EXPECT_EQ (rig.factoryCalls, std::vector<int> ({ 2, 8 }));
    EXPECT_EQ (rig.box().getText(), "Humbucker Clean");
}

//==============================================================================================
TEST (PresetBarPolling, filesFromAnotherProcessComeAndGoAtTheScanKeepingTheirIds)
{
    BarRig rig;
    // Building the bar makes its first poll while there are no preset files to find.
    rig.bar();
    ASSERT_TRUE (rig.rig.folder().createDirectory().wasOk());
    const auto source = rig.writePreset (rig.rig.root.dir.getChildFile ("outside/Copied.kelectric"), "Copied");
    const auto target = rig.rig.folder().getChildFile ("Copied.kelectric");
    const auto myPresets = concatenate (factoryListing(), { "-", "#My presets", "1000:Copied" });

    // Copied by a child process, so nothing in this one can tell the bar about the file.
    ASSERT_TRUE (runProcess ({ "cp", source.getFullPathName(), target.getFullPathName() }));

    // The constructor's tick was the first of the scan interval.
    rig.tick (callsPerScan - 2);
    // One poll from the constructor and thirteen here make fourteen; the fifteenth, on the next
    // line, is the scan.
    EXPECT_EQ (boxListing (rig.box()), factoryListing());
    rig.tick();
    EXPECT_EQ (boxListing (rig.box()), myPresets);

    ASSERT_TRUE (runProcess ({ "rm", target.getFullPathName() }));
    // Counting starts again after a scan, so fourteen ticks still show the deleted file and the
    // fifteenth drops it.
    rig.tick (callsPerScan - 1);
    EXPECT_EQ (boxListing (rig.box()), myPresets);
    rig.tick();
    EXPECT_EQ (boxListing (rig.box()), factoryListing());

    // The same file name comes back with its old id; a new one gets the next.
    rig.saveElsewhere ("Another");
    ASSERT_TRUE (runProcess ({ "cp", source.getFullPathName(), target.getFullPathName() }));
    rig.tick (callsPerScan);
    // Ids follow the order of first sight and not the sorting: Copied gets its 1000 back although
    // Another, new with 1001, is listed above it.
    EXPECT_EQ (boxListing (rig.box()),
               concatenate (factoryListing(), { "-", "#My presets", "1001:Another", "1000:Copied" }));

    // A file rewritten in place (another name inside) shows its new name at the next scan.
    rig.writePreset (target, "Copied and renamed");
    rig.tick (callsPerScan);
    // The id belongs to the file name, so it stays 1000 while the text changes to the name now
    // inside the file.
    EXPECT_EQ (boxListing (rig.box()),
               concatenate (factoryListing(), { "-", "#My presets", "1001:Another", "1000:Copied and renamed" }));
}

TEST (PresetBarPolling, unreadableFilesAreReportedOnTheFilesButton)
{
    BarRig rig;
    writeFile (rig.rig.folder().getChildFile ("broken.kelectric"), "not a preset at all");
    rig.saveElsewhere ("Fine");
    // A forced refresh only marks the box for rebuilding; the tick that follows does the work.
    rig.bar().refresh (true);
    rig.tick();
    // The broken file is counted in the tooltip and left out of the list, and it does not keep the
    // readable one from being listed.
    EXPECT_EQ (rig.bar().filesButton.getTooltip(), "1 unreadable preset file(s).");
    EXPECT_EQ (boxListing (rig.box()), concatenate (factoryListing(), { "-", "#My presets", "1000:Fine" }));

    rig.rig.folder().getChildFile ("broken.kelectric").deleteFile();
    // Answer 4 is the refresh item of the files menu. It takes effect without a tick, so the
    // tooltip is back to its normal text at once.
    rig.bar().filesMenuAnswered (4, rig.rig.presets().selection());
    EXPECT_EQ (rig.bar().filesButton.getTooltip(), "Load a preset file, update a sound or open the library.");
}

TEST (PresetBarPolling, aPollOfAnUnchangedFolderRebuildsNothing)
{
    BarRig rig;
    rig.saveElsewhere ("Steady");
    rig.bar();
    // A whole scan interval, so that no rebuild is still pending when the flag is examined.
    rig.tick (callsPerScan);
    ASSERT_FALSE (rig.bar().rebuild);
    const auto signature = rig.bar().lastSignature;

    // Without force a refresh asks for a rebuild only if the folder differs from what was last
    // listed.
    rig.bar().refresh (false);
    EXPECT_FALSE (rig.bar().rebuild);
    rig.bar().refresh (true);
    EXPECT_TRUE (rig.bar().rebuild);
    rig.tick();
    // Rebuilding from the same files gives the same signature, so the next unforced refresh again
    // finds nothing to do.
    EXPECT_EQ (rig.bar().lastSignature, signature);
}

//==============================================================================================
TEST (PresetBarEdits, editedMarkAfterAChangeClearedOnSave)
{
    BarRig rig;
    const auto file = rig.saveElsewhere ("Glass Road");
    rig.saveElsewhere ("Other");
    // The first user preset, as Glass Road sorts before Other.
    rig.choose (1000);
    ASSERT_EQ (rig.box().getText(), "Glass Road");

    rig.rig.processor->setParameter ("ampGain", 27.0f);
    rig.tick();
    EXPECT_EQ (rig.box().getText(), "Glass Road *");
    EXPECT_EQ (boxListing (rig.box()),
               concatenate (factoryListing(), { "-", "#My presets", "1000:Glass Road *", "1001:Other" }));

    // The search list shows the mark too.
    SoundNavigator::Results results (rig.box());
    type (results, "road");
    EXPECT_EQ (resultNames (results), juce::StringArray ("Glass Road *"));

    // Turning it back within the store's tolerance clears the mark.
    const auto saved = storedValue (rig.rig.presets(), file, "ampGain");
    rig.rig.processor->setParameter ("ampGain", saved);
    rig.tick();
    EXPECT_EQ (rig.box().getText(), "Glass Road");

    rig.rig.processor->setParameter ("ampGain", 27.0f);
    rig.tick();
    ASSERT_EQ (rig.box().getText(), "Glass Road *");
    // The last argument allows replacing the existing file. The mark goes without a tick, since
    // the bar updates the box as part of the save.
    rig.bar().save ("Glass Road", rig.rig.presets().snapshot(), true);
    EXPECT_EQ (rig.box().getText(), "Glass Road");
    EXPECT_EQ (storedValue (rig.rig.presets(), file, "ampGain"), 27.0f);
}

TEST (PresetBarEdits, factorySoundsNeverShowTheMark)
{
    BarRig rig;
    rig.choose (4);
    rig.rig.processor->setParameter ("ampGain", 3.0f);
    rig.tick();
    // The value was changed as in the test above, but a factory sound has no file of its own that
    // could be out of date.
    EXPECT_EQ (rig.box().getText(), "Indie Crunch");
}

//==============================================================================================
class PresetBarSaving : public ::testing::Test
{
protected:
    // Leaves one user preset on disk and an edited factory sound as the live state. The gain of 33
    // serves as a marker: found in a file, it proves that a save wrote the live settings there.
    void SetUp() override
    {
        keeper = rig.saveElsewhere ("Keeper");
        before = keeper.loadFileAsString();
        rig.choose (8);
        rig.rig.processor->setParameter ("ampGain", 33.0f);
        rig.tick();
        // Taken after the tick, so the reference already reflects the choice and the edit.
        listing = boxListing (rig.box());
    }

    // Compares the file's text, the folder, the store's selection, the menu and the live value, so
    // a refused save that leaves a trace in one of them is caught. Sound preset 7 is box id 8 from
    // the set-up.
    void expectNothingChanged()
    {
        EXPECT_EQ (keeper.loadFileAsString(), before);
        EXPECT_EQ (folderFiles (rig.rig.folder()), juce::StringArray ("Keeper.kelectric"));
        EXPECT_EQ (rig.rig.presets().selection().soundPreset, 7);
        EXPECT_EQ (boxListing (rig.box()), listing);
        EXPECT_EQ (rig.box().getText(), "Ambient Electric");
        EXPECT_EQ (rig.rig.processor->value ("ampGain"), 33.0f);
    }

    BarRig rig;
    juce::File keeper;
    juce::String before;
    juce::StringArray listing;
};

TEST_F (PresetBarSaving, aSaveAsNameTheStoreRefusesShowsItsMessage)
{
    KOLVAR_NEEDS_DISPLAY();
    // The literal is split after the dash because a hex escape takes in as many hex digits as
    // follow, and would swallow the 4 and 8 of "48".
    const juce::String nameRule (juce::CharPointer_UTF8 ("Use 1\xe2\x80\x93" "48 characters without path characters or reserved names."));
    struct Case { juce::String typed; juce::String message; };
    // Covers empty and blank names, a path separator, a reserved device name and a final dot. The
    // last two rows show that factory names are matched regardless of case and surrounding spaces.
    for (const auto& c : { Case { "", nameRule }, Case { "   ", nameRule }, Case { "a/b", nameRule },
                           Case { "lpt1", nameRule }, Case { "Ends with a dot.", nameRule },
                           Case { "humbucker rock", "Choose a name different from the factory sounds." },
                           Case { " Wide Chorus ", "Choose a name different from the factory sounds." } })
    {
        // Answer 1 is the dialog's confirming button. The snapshot is passed along, as the real
        // dialog does with the state it took on opening.
        rig.bar().saveAsAnswered (1, c.typed, rig.rig.presets().snapshot());
        EXPECT_EQ (answerAlert(), c.message) << c.typed;
        expectNothingChanged();
    }
}

TEST_F (PresetBarSaving, theErrorBoxCarriesTheInstrumentsTitle)
{
    KOLVAR_NEEDS_DISPLAY();
    rig.bar().showError ("Something the store said.");
    settle();
    auto* alert = modalAlert();
    ASSERT_NE (alert, nullptr);
    EXPECT_EQ (alert->getName(), "Kolvar Electric presets");
    EXPECT_EQ (alert->getNumButtons(), 1);
    EXPECT_EQ (answerAlert(), "Something the store said.");
}

TEST_F (PresetBarSaving, aReadOnlyFolderFailsTheSaveAndChangesNothing)
{
    KOLVAR_NEEDS_DISPLAY();
    if (runningAsRoot())
        GTEST_SKIP() << "folder permissions do not apply to root";
    // Applies to the folder alone: the existing preset can still be read, but no file can be
    // created beside it.
    ASSERT_TRUE (rig.rig.folder().setReadOnly (true));

    // The name is taken, so the question comes first and the write is tried only after it is
    // confirmed. The new name further down goes straight to the write and its error.
    rig.bar().saveAsAnswered (1, "Keeper", rig.rig.presets().snapshot());
    settle();
    ASSERT_NE (modalAlert(), nullptr);
    EXPECT_EQ (modalAlert()->getName(), "Replace saved preset?");
    answerAlert (1);
    EXPECT_EQ (answerAlert(), "Cannot write the preset.");

    rig.bar().saveAsAnswered (1, "Newcomer", rig.rig.presets().snapshot());
    EXPECT_EQ (answerAlert(), "Cannot write the preset.");

    // Made writable again before the checks, also because deleting files from a folder needs write
    // permission on it.
    rig.rig.folder().setReadOnly (false);
    expectNothingChanged();
}

TEST_F (PresetBarSaving, aLockHeldByAnotherProcessFailsTheSaveAndChangesNothing)
{
    KOLVAR_NEEDS_DISPLAY();
    // Two files serve as signals between the processes: the child creates the marker once it holds
    // the lock, and it lets go when the release file appears.
    const auto marker = rig.rig.root.dir.getChildFile ("holding");
    const auto release = rig.rig.root.dir.getChildFile ("release");

    juce::ChildProcess holder;
    // Runs this same executable again with a filter for a single disabled test that takes the
    // lock. The lock's name and both signal paths go to it through the environment.
    ASSERT_TRUE (holder.start (juce::StringArray {
        "env",
        "KOLVAR_PRESET_LOCK_NAME=" + rig.rig.presets().lockName(),
        "KOLVAR_PRESET_LOCK_MARKER=" + marker.getFullPathName(),
        "KOLVAR_PRESET_LOCK_RELEASE=" + release.getFullPathName(),
        juce::File::getSpecialLocation (juce::File::currentExecutableFile).getFullPathName(),
        "--gtest_also_run_disabled_tests",
        "--gtest_filter=PresetLockHolder.DISABLED_holdsTheSaveLock" }));
    // Waits up to 3000 times 10 ms, about 30 seconds, and stops early if the child has ended
    // without taking the lock.
    for (int i = 0; i < 3000 && ! marker.exists() && holder.isRunning(); ++i)
        juce::Thread::sleep (10);
    ASSERT_TRUE (marker.exists()) << holder.readAllProcessOutput();

    rig.bar().saveAsAnswered (1, "Contended", rig.rig.presets().snapshot());
    EXPECT_EQ (answerAlert(), "Another instance is saving presets. Try again.");
    // A confirmed replacement skips the question but still needs the lock, so it is refused just
    // like a new name.
    rig.bar().replaceAnswered (1, "Keeper", rig.rig.presets().snapshot());
    EXPECT_EQ (answerAlert(), "Another instance is saving presets. Try again.");

    release.create();
    // The child has to be gone before the test ends, or it could still hold the lock in a later
    // one.
    EXPECT_TRUE (holder.waitForProcessToFinish (20000));
    marker.deleteFile();
    release.deleteFile();
    expectNothingChanged();
}

TEST_F (PresetBarSaving, anExistingNameInOtherCaseAsksBeforeReplacing)
{
    KOLVAR_NEEDS_DISPLAY();
    // Trimmed and compared without case, this matches Keeper. The question shows the name as
    // typed, less the spaces.
    rig.bar().saveAsAnswered (1, "  KEEPER ", rig.rig.presets().snapshot());
    settle();
    auto* question = modalAlert();
    ASSERT_NE (question, nullptr);
    EXPECT_EQ (question->getName(), "Replace saved preset?");
    EXPECT_EQ (answerAlert (0), "Replace \"KEEPER\" with these settings?");
    EXPECT_EQ (modalAlert(), nullptr);
    expectNothingChanged();

    rig.bar().saveAsAnswered (1, "keeper", rig.rig.presets().snapshot());
    EXPECT_EQ (answerAlert (1), "Replace \"keeper\" with these settings?");
    // Replacing keeps the file and its name; only the name stored inside becomes "keeper". The
    // file name decides the id, so the entry is still 1000.
    EXPECT_EQ (folderFiles (rig.rig.folder()), juce::StringArray ("Keeper.kelectric"));
    EXPECT_EQ (storedValue (rig.rig.presets(), keeper, "ampGain"), 33.0f);
    EXPECT_EQ (rig.box().getText(), "keeper");
    EXPECT_EQ (rig.box().getSelectedId(), 1000);
}

TEST_F (PresetBarSaving, cancelledDialogsSaveNothing)
{
    // Zero is the result of a cancelled dialog. No alert may open here, so the test needs no
    // display.
    rig.bar().saveAsAnswered (0, "Something New", rig.rig.presets().snapshot());
    rig.bar().replaceAnswered (0, "Keeper", rig.rig.presets().snapshot());
    settle();
    EXPECT_EQ (modalAlert(), nullptr);
    expectNothingChanged();
}

TEST_F (PresetBarSaving, theNameDialogSavesTheStateOfTheMomentItOpened)
{
    KOLVAR_NEEDS_DISPLAY();
    rig.bar().saveAs();
    settle();
    auto* dialog = modalAlert();
    ASSERT_NE (dialog, nullptr);
    EXPECT_EQ (dialog->getName(), "Save Kolvar Electric preset");
    EXPECT_EQ (messageOf (*dialog), "Save the current sound, tuning and performance settings.");
    auto* field = dialog->getTextEditor ("name");
    ASSERT_NE (field, nullptr);
    // The suggestion while a factory sound is selected; a user preset offers its own name.
    EXPECT_EQ (field->getText(), "My Electric");
    EXPECT_EQ (dialog->getNumButtons(), 2);

    // Typing is cut at 48 characters.
    field->setText ({});
    // Text inserted at the caret passes the editor's input filter as typing does, which is where
    // 60 characters become 48.
    field->insertTextAtCaret (juce::String::repeatedString ("x", 60));
    EXPECT_EQ (field->getText().length(), 48);

    field->setText ("  Fresh Take ");
    // Changed while the dialog is open. The file must hold the 33 of the moment it opened and not
    // this 5.
    rig.rig.processor->setParameter ("ampGain", 5.0f);
    dialog->exitModalState (1);
    settle();

    const auto file = rig.rig.folder().getChildFile ("Fresh Take.kelectric");
    ASSERT_TRUE (file.existsAsFile());
    EXPECT_EQ (storedValue (rig.rig.presets(), file, "ampGain"), 33.0f);
    EXPECT_EQ (rig.box().getText(), "Fresh Take *"); // the live value moved on after the dialog opened
    // Keeper has 1000, so the new file gets the next id.
    EXPECT_EQ (rig.box().getSelectedId(), 1001);
}

TEST_F (PresetBarSaving, theNameDialogStartsWithTheUserPresetsName)
{
    KOLVAR_NEEDS_DISPLAY();
    // Selects Keeper, so the dialog has a user preset's name to start from.
    rig.choose (1000);
    rig.bar().saveAs();
    settle();
    auto* dialog = modalAlert();
    ASSERT_NE (dialog, nullptr);
    EXPECT_EQ (dialog->getTextEditorContents ("name"), "Keeper");
    answerAlert (0);
}

TEST_F (PresetBarSaving, aDialogAnsweredAfterTheBarIsGoneDoesNothing)
{
    KOLVAR_NEEDS_DISPLAY();
    rig.bar().saveAs();
    settle();
    auto* dialog = modalAlert();
    ASSERT_NE (dialog, nullptr);
    dialog->getTextEditor ("name")->setText ("Orphan");
    // The alert is a window of its own and stays open without the bar. Its callback therefore has
    // to notice that the bar is gone and must neither use it nor save.
    rig.presetBar.reset();
    dialog->exitModalState (1);
    settle();
    EXPECT_FALSE (rig.rig.folder().getChildFile ("Orphan.kelectric").exists());
}

//==============================================================================================
TEST (PresetBarFiles, updateIsOfferedOnlyForAPresetInTheFolder)
{
    BarRig rig;
    const auto inside = rig.saveElsewhere ("Mine");
    // Has the same preset name and file name as the one inside, so only its location tells the two
    // apart.
    const auto outside = rig.writePreset (rig.rig.root.dir.getChildFile ("away/Mine.kelectric"), "Mine");
    rig.writePreset (rig.rig.folder().getChildFile ("odd file.kelectric"), "Not the file name");

    // Builds the menu anew on each call, as opening it would, and reports whether the item with id
    // 1 can be chosen. A missing item counts as a failure and not just as disabled.
    const auto updateEnabled = [&rig]
    {
        // Held in a variable because the iterator walks the menu in place, and a temporary would
        // be gone by then.
        const auto menu = rig.bar().filesMenuItems (rig.rig.presets().selection());
        for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
            if (it.getItem().itemID == 1)
                return it.getItem().isEnabled;
        ADD_FAILURE() << "no update item";
        return false;
    };

    struct Case { const char* what; std::function<void()> select; bool enabled; };
    // Order matters: the first row needs a rig in which nothing has been chosen yet. The last one
    // stays disabled because a save under that preset's name would go to a different file.
    const Case cases[] = {
        { "nothing selected", [] {}, false },
        { "a factory sound", [&] { rig.choose (2); }, false },
        { "a preset in the folder", [&] { rig.choose (rig.bar().idOf ("Mine.kelectric")); }, true },
        { "the same preset from elsewhere", [&] { rig.bar().presetFileChosen (outside); }, false },
        { "a file named unlike its preset", [&] { rig.choose (rig.bar().idOf ("odd file.kelectric")); }, false },
    };
    for (const auto& c : cases)
    {
        c.select();
        EXPECT_EQ (updateEnabled(), c.enabled) << c.what;
    }

    rig.choose (rig.bar().idOf ("Mine.kelectric"));
    inside.deleteFile();
    // No tick has run since the file was deleted, so the menu has to check the disk itself when it
    // is built.
    EXPECT_FALSE (updateEnabled()) << "deleted since";

    juce::StringArray texts;
    // An empty selection is enough, as the texts and ids do not depend on what is selected.
    const auto menu = rig.bar().filesMenuItems ({});
    for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
        texts.add (it.getItem().isSeparator ? "-" : juce::String (it.getItem().itemID) + ":" + it.getItem().text);
    EXPECT_EQ (texts, juce::StringArray ({ "1:Update current preset", "-", "2:Load preset file...",
                                           "3:Open presets folder", "4:Refresh preset list" }));
}

TEST (PresetBarFiles, updateCurrentWritesTheLiveStateIntoTheSelectedFile)
{
    BarRig rig;
    const auto file = rig.saveElsewhere ("Update Me");
    rig.choose (1000);
    rig.rig.processor->setParameter ("ampGain", 21.0f);
    rig.tick();
    ASSERT_EQ (rig.box().getText(), "Update Me *");

    // Kept as it was when the menu would have opened; the answer is judged against it later.
    const auto selection = rig.rig.presets().selection();
    rig.bar().filesMenuAnswered (1, selection);
    EXPECT_EQ (storedValue (rig.rig.presets(), file, "ampGain"), 21.0f);
    EXPECT_EQ (rig.box().getText(), "Update Me");
    // The update writes into the selected file and creates no second one.
    EXPECT_EQ (folderFiles (rig.rig.folder()), juce::StringArray ("Update Me.kelectric"));

    // When the selection moved on while the menu was open, nothing is written.
    const auto before = file.loadFileAsString();
    rig.choose (1);
    rig.rig.processor->setParameter ("ampGain", 2.0f);
    // The selection passed in no longer matches the store's, so the answer is dropped. Otherwise
    // the factory sound's settings would overwrite the user's preset.
    rig.bar().filesMenuAnswered (1, selection);
    EXPECT_EQ (file.loadFileAsString(), before);
    // Zero means that the menu was closed without a choice.
    rig.bar().filesMenuAnswered (0, selection);
    EXPECT_EQ (file.loadFileAsString(), before);
    settle();
    EXPECT_EQ (modalAlert(), nullptr);
}

TEST (PresetBarFiles, loadingAFileFromAnywhere)
{
    KOLVAR_NEEDS_DISPLAY();
    BarRig rig;
    rig.rig.processor->setParameter ("ampGain", 12.0f);
    auto tree = rig.rig.stateTree();
    // A ValueTree refers to shared data, so setting the property on the child changes tree itself.
    // The file then holds 40 while the processor still has 12, which shows where the loaded value
    // comes from.
    child (tree, "ampGain").setProperty ("value", 40.0f, nullptr);
    const auto outside = writeFile (rig.rig.root.dir.getChildFile ("downloads/Gift.kelectric"),
                                    presetDocument (tree, "Gift"));

    rig.bar().presetFileChosen (outside);
    EXPECT_EQ (rig.rig.processor->value ("ampGain"), 40.0f);
    EXPECT_EQ (rig.box().getText(), "Gift (project)");
    EXPECT_EQ (rig.box().getSelectedId(), 999);

    // The store's own messages for files it refuses; the instrument stays as it was.
    struct Case { const char* file; std::string bytes; const char* message; };
    // Text that is no XML, a few bytes of plain text, and well-formed XML with a foreign root
    // element: each is refused with a message of its own.
    for (const auto& c : { Case { "garbage.kelectric", "<<< not xml >>>", "Invalid preset file." },
                           Case { "tiny.txt", "tiny", "Cannot read the preset file, or it exceeds 256 KiB." },
                           Case { "other.kelectric", "<SomethingElse/>", "Unsupported preset for Kolvar Electric." } })
    {
        const auto bad = writeFile (rig.rig.root.dir.getChildFile ("downloads").getChildFile (c.file), c.bytes);
        rig.bar().presetFileChosen (bad);
        EXPECT_EQ (answerAlert(), c.message) << c.file;
        // The 40 comes from the preset loaded before, so a file that is refused must not leave a
        // partly changed state.
        EXPECT_EQ (rig.rig.processor->value ("ampGain"), 40.0f);
        EXPECT_EQ (rig.box().getText(), "Gift (project)");
    }
}

TEST (PresetBarFiles, choosingAPresetThatVanishedShowsTheStoresMessage)
{
    KOLVAR_NEEDS_DISPLAY();
    BarRig rig;
    const auto file = rig.saveElsewhere ("Short Lived");
    rig.choose (2);
    file.deleteFile();
    // No scan has run since the file was deleted, so the entry can still be chosen although it has
    // nothing behind it.
    rig.choose (1000);
    EXPECT_EQ (answerAlert(), "Cannot read the preset file, or it exceeds 256 KiB.");
    // The failed load puts the box back on the sound that is still playing, factory sound 2.
    EXPECT_EQ (rig.box().getText(), "Direct Pickup");
}

TEST (PresetBarFiles, refreshListsNewFilesAtOnce)
{
    BarRig rig;
    // Built before the file is saved, so that the refresh and not the first scan has to find it.
    rig.bar();
    rig.saveElsewhere ("Right Now");
    rig.bar().filesMenuAnswered (4, rig.rig.presets().selection());
    EXPECT_EQ (boxListing (rig.box()), concatenate (factoryListing(), { "-", "#My presets", "1000:Right Now" }));
}

TEST (PresetBarFiles, aFolderThatCannotBeOpenedIsReported)
{
    KOLVAR_NEEDS_DISPLAY();
    BarRig rig;
    rig.rig.folder().deleteRecursively();
    // A plain file at the folder's path makes opening it fail, and unlike permission bits this
    // holds for root as well.
    writeFile (rig.rig.folder(), "a file where the folder should be");
    // Answer 3 is the item that opens the presets folder. The failure is shown twice, once as an
    // alert and once in the button's tooltip.
    rig.bar().filesMenuAnswered (3, rig.rig.presets().selection());
    EXPECT_EQ (answerAlert(), "The preset folder could not be opened.");
    EXPECT_EQ (rig.bar().filesButton.getTooltip(), "The preset folder cannot be opened.");
}

//==============================================================================================
TEST (PresetBarStepping, backAndNextWrapAroundAndSkipTheProjectEntry)
{
    BarRig rig;
    auto& navigator = rig.bar().navigator;

    struct Case { const char* what; int from; int direction; int expected; };
    const auto run = [&] (const Case& c)
    {
        // Sets the starting point without a notification, so that only the step itself loads a
        // sound.
        rig.box().setSelectedId (c.from, juce::dontSendNotification);
        if (c.direction < 0)
            navigator.back();
        else
            navigator.next();
        settle();
        EXPECT_EQ (rig.box().getSelectedId(), c.expected) << c.what;
    };

    // Factory sounds only.
    for (const auto& c : { Case { "back from the first", 1, -1, 27 }, Case { "next from the last", 27, +1, 1 },
                           Case { "next from the first", 1, +1, 2 }, Case { "back from the second", 2, -1, 1 },
                           Case { "next with nothing selected", 0, +1, 1 },
                           Case { "back with nothing selected", 0, -1, 27 } })
        run (c);
    // The last case stepped back from nothing to id 27, which is index 26.
    EXPECT_EQ (rig.factoryCalls.back(), 26);

    // With user presets and a project entry after them.
    rig.saveElsewhere ("One");
    rig.saveElsewhere ("Two");
    // Lists the two new presets at once as 1000 and 1001, so the steps below can reach them.
    rig.bar().filesMenuAnswered (4, {});
    rig.bar().presetFileChosen (rig.writePreset (rig.rig.root.dir.getChildFile ("x/Project.kelectric"), "Project"));
    ASSERT_EQ (rig.box().getSelectedId(), 999);
    // The menu now runs from 1 to 27, then 1000, 1001 and 999. Both wrapping cases pass over 999:
    // back from 1 gives 1001, and next from 1001 gives 1.
    for (const auto& c : { Case { "back from the first", 1, -1, 1001 }, Case { "next from the last user preset", 1001, +1, 1 },
                           Case { "next from the last factory sound", 27, +1, 1000 },
                           Case { "back from the first user preset", 1000, -1, 27 } })
        run (c);
    // The last step of the loop ended on id 27, so the store must have loaded the factory sound
    // and not only moved the box.
    EXPECT_EQ (rig.rig.presets().selection().soundPreset, 26);
    run ({ "next loads the user preset", 27, +1, 1000 });
    EXPECT_EQ (rig.rig.presets().selection().name, "One");

    // Stepping from the project entry itself goes on to the first sound, or back to the last user preset.
    rig.bar().presetFileChosen (rig.rig.root.dir.getChildFile ("x/Project.kelectric"));
    ASSERT_EQ (rig.box().getSelectedId(), 999);
    navigator.next();
    settle();
    EXPECT_EQ (rig.box().getSelectedId(), 1);
    rig.bar().presetFileChosen (rig.rig.root.dir.getChildFile ("x/Project.kelectric"));
    navigator.back();
    settle();
    // 1001 stands directly above the project entry in the menu.
    EXPECT_EQ (rig.box().getSelectedId(), 1001);
}

TEST (PresetBarStepping, theButtonsStep)
{
    BarRig rig;
    rig.choose (10);
    auto* next = findById<juce::Button> (rig.bar(), "sound-next");
    auto* back = findById<juce::Button> (rig.bar(), "sound-back");
    ASSERT_NE (next, nullptr);
    ASSERT_NE (back, nullptr);
    // The click is delivered through the message queue, so each one needs its own settle before
    // the next.
    next->triggerClick();
    settle();
    EXPECT_EQ (rig.box().getText(), "Humbucker Lead");
    back->triggerClick();
    settle();
    back->triggerClick();
    settle();
    EXPECT_EQ (rig.box().getText(), "Humbucker Clean");
    // The ids passed are 10, 11, 10 and 9, logged as indices; each step loads its sound exactly
    // once.
    EXPECT_EQ (rig.factoryCalls, std::vector<int> ({ 9, 10, 9, 8 }));
}

//==============================================================================================
class PresetBarSearch : public ::testing::Test
{
protected:
    // The names share words and beginnings on purpose, so that searches can match in part and in
    // either order. The refresh at the end puts them into the box.
    void SetUp() override
    {
        for (const auto* name : { "Dist Lead", "Lead Clean", "Distant Lead", "Quiet Room" })
            rig.saveElsewhere (name);
        rig.bar().filesMenuAnswered (4, {});
    }

    BarRig rig;
};

TEST_F (PresetBarSearch, wordsFilterTheTaggedNames)
{
    const juce::StringArray factory = acoustic::ElectricProcessor::presetNames();
    // In the box's order, by name: "Dist Lead" comes before "Distant Lead" because a space sorts
    // before a letter.
    const juce::StringArray saved { "Dist Lead", "Distant Lead", "Lead Clean", "Quiet Room" };
    const auto all = concatenate (factory, saved);

    // Each word has to occur somewhere in the name or its tag, in whatever order or case, so
    // "dist" also finds Distant. Factory sounds are tagged "factory", user presets "saved" and
    // "user". "factory quiet" finds nothing, because Quiet Room is a saved one.
    struct Case { const char* query; juce::StringArray expected; };
    const Case cases[] = {
        { "", all },
        { "   ", all },
        { "factory", factory },
        { "saved", saved },
        { "USER", saved },
        { "dist lead", { "Dist Lead", "Distant Lead" } },
        { "LEAD dist", { "Dist Lead", "Distant Lead" } },
        { "humbucker", { "Humbucker Clean", "Humbucker Rock", "Humbucker Lead", "Humbucker DI", "Humbucker Session" } },
        { "humbucker lead", { "Humbucker Lead" } },
        { "factory lead", { "Singing Lead", "Humbucker Lead", "SG Slide Lead" } },
        { "lead saved", { "Dist Lead", "Distant Lead", "Lead Clean" } },
        { "  sg\tslide ", { "SG Slide Lead" } },
        { "&", { "SG Hammer & Pull" } },
        { "zzz", {} },
        { "factory quiet", {} },
    };

    SoundNavigator::Results results (rig.box());
    for (const auto& c : cases)
    {
        type (results, c.query);
        EXPECT_EQ (resultNames (results), c.expected) << "'" << c.query << "'";
        EXPECT_EQ (results.getNumRows(), c.expected.size()) << c.query;
        // An empty result replaces the whole line, including the key hints, since there is nothing
        // to load.
        const auto count = c.expected.isEmpty() ? juce::String ("No matching sounds")
                                                : juce::String (c.expected.size()) + "   /   Enter to load     Esc to cancel";
        EXPECT_EQ (results.countLabel.getText(), count) << c.query;
    }
}

TEST_F (PresetBarSearch, itemsCarryTheBoxIdsAndTheCurrentSoundIsPreselected)
{
    rig.choose (rig.bar().idOf ("Lead Clean.kelectric"));
    SoundNavigator::Results results (rig.box());
    // 27 factory sounds and the four presets of the set-up. Headings and separators of the box are
    // not taken over.
    ASSERT_EQ (results.items.size(), 31u);
    EXPECT_EQ (results.items[0].id, 1);
    EXPECT_EQ (results.items[26].id, 27);
    EXPECT_EQ (results.items[29].name, "Lead Clean");
    EXPECT_EQ (results.items[29].id, rig.bar().idOf ("Lead Clean.kelectric"));
    // Rows count from zero: 27 factory sounds, Dist Lead and Distant Lead come before it.
    EXPECT_EQ (results.list.getSelectedRow(), 29);

    type (results, "lead");
    EXPECT_EQ (results.list.getSelectedRow(), 5); // three factory leads, then Dist Lead, Distant Lead, Lead Clean

    // When the current sound is filtered out, the first row is selected.
    type (results, "humbucker");
    EXPECT_EQ (results.list.getSelectedRow(), 0);
    type (results, "zzz");
    // JUCE's value for no selection, as there is no row left to select.
    EXPECT_EQ (results.list.getSelectedRow(), -1);
}

TEST_F (PresetBarSearch, arrowKeysMoveTheSelectionWithinTheResults)
{
    // The current sound does not match the query below, so the selection starts on the first row.
    rig.choose (1);
    SoundNavigator::Results results (rig.box());
    type (results, "humbucker");
    const juce::KeyPress up (juce::KeyPress::upKey), down (juce::KeyPress::downKey);

    struct Case { juce::KeyPress key; int row; };
    // Five sounds match, rows 0 to 4. The selection stops at both ends and does not wrap, unlike
    // back and next.
    for (const auto& c : { Case { up, 0 }, Case { down, 1 }, Case { down, 2 }, Case { down, 3 }, Case { down, 4 },
                           Case { down, 4 }, Case { up, 3 } })
    {
        // True means that the key was used up by the list and does not move the text caret.
        EXPECT_TRUE (results.filter.keyPressed (c.key));
        EXPECT_EQ (results.list.getSelectedRow(), c.row);
        EXPECT_EQ (results.list.getNumSelectedRows(), 1);
    }
    EXPECT_EQ (results.filter.getText(), "humbucker");

    // Other keys reach the text field.
    EXPECT_TRUE (results.filter.keyPressed (juce::KeyPress ('x', {}, 'x')));
    settle();
    EXPECT_EQ (results.filter.getText(), "humbuckerx");
    EXPECT_EQ (results.countLabel.getText(), "No matching sounds");
    // An arrow key is still taken when the list is empty, but there is nothing it could select.
    EXPECT_TRUE (results.filter.keyPressed (down));
    EXPECT_EQ (results.list.getSelectedRow(), -1);
}

TEST_F (PresetBarSearch, returnLoadsTheSelectedSound)
{
    rig.choose (1);
    SoundNavigator::Results results (rig.box());
    type (results, "humbucker");
    results.filter.keyPressed (juce::KeyPress (juce::KeyPress::downKey));
    results.filter.keyPressed (juce::KeyPress (juce::KeyPress::returnKey));
    settle();
    // Row 0 is Humbucker Clean with index 8; one step down gives Humbucker Rock with index 9.
    EXPECT_EQ (rig.factoryCalls.back(), 9);
    EXPECT_EQ (rig.box().getText(), "Humbucker Rock");

    // A user preset through the list's own click.
    type (results, "quiet");
    // The event only fills the parameter; the click is told by row 0, the single match for
    // "quiet".
    results.listBoxItemClicked (0, juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), {}, {}, 0.0f,
                                                       0.0f, 0.0f, 0.0f, 0.0f, &results, &results, juce::Time(), {},
                                                       juce::Time(), 1, false));
    settle();
    EXPECT_EQ (rig.rig.presets().selection().name, "Quiet Room");
    EXPECT_EQ (rig.box().getText(), "Quiet Room");

    // Return with nothing matching does nothing.
    const auto calls = rig.factoryCalls.size();
    type (results, "zzz");
    // Tries both ways to confirm, directly and through the list's key handler. With no selected
    // row neither may load a sound.
    results.apply();
    results.returnKeyPressed (0);
    settle();
    EXPECT_EQ (rig.factoryCalls.size(), calls);
    EXPECT_EQ (rig.box().getText(), "Quiet Room");
}

TEST_F (PresetBarSearch, theOverlayOutlivesTheBox)
{
    SoundNavigator::Results results (rig.box());
    ASSERT_EQ (results.items.size(), 31u);
    // Destroys the box that the results were built from while they are still in use.
    rig.presetBar.reset();
    type (results, "lead");
    // The next filtering finds no box and therefore no items. Confirming after that must do
    // nothing, too.
    EXPECT_TRUE (results.items.empty());
    results.apply();
    EXPECT_EQ (results.countLabel.getText(), "No matching sounds");
}

//==============================================================================================
namespace
{
// The smallest editor that can hold the bar: the overlay opens over the nearest editor.
struct BarEditor : juce::AudioProcessorEditor
{
    BarEditor (juce::AudioProcessor& owner, GuitarPresetBar& bar) : juce::AudioProcessorEditor (owner)
    {
        // Adding the bar does not hand over ownership; it still belongs to the rig.
        addAndMakeVisible (bar);
        bar.setTopLeftPosition (60, 7);
        setSize (500, 420);
    }
};

juce::CallOutBox* callOutOn (juce::Component& editor)
{
    // Looks at direct children only, which is where the call-out is placed when it opens inside
    // the editor and not as a window of its own.
    for (auto* child : editor.getChildren())
        if (auto* callOut = dynamic_cast<juce::CallOutBox*> (child))
            return callOut;
    return nullptr;
}
} // namespace

TEST_F (PresetBarSearch, findSoundOpensTheOverlayOverTheEditorAndEscapeClosesIt)
{
    KOLVAR_NEEDS_DISPLAY();
    // Outside an editor the button does nothing.
    rig.bar().navigator.show();
    // Empties the queue first, so that an overlay opened with a delay would be noticed.
    ASSERT_TRUE (editortest::deliverQueuedMessages());
    EXPECT_EQ (juce::Component::getNumCurrentlyModalComponents(), 0);

    BarEditor editor (*rig.rig.processor, rig.bar());
    // Keyboard focus needs a native window, which the peer checked below stands for.
    editor.addToDesktop (0);
    editor.setVisible (true);
    auto* peer = editor.getPeer();
    ASSERT_NE (peer, nullptr);

    auto* find = findById<juce::Button> (editor, "sound-find");
    ASSERT_NE (find, nullptr);
    find->triggerClick();
    // The click and the opening take their course through the message queue, so the test waits for
    // the result and not for a fixed time.
    ASSERT_TRUE (editortest::pumpUntil ([&] { return callOutOn (editor) != nullptr; }, 10000));
    auto* callOut = callOutOn (editor);
    auto* query = findById<juce::TextEditor> (*callOut, "sound-query");
    ASSERT_NE (query, nullptr);
    EXPECT_EQ (query->getTextToShowWhenEmpty(), "Find a sound, factory or saved");
    // The query holds the focus whenever the window does. Other test processes on the same display
    // may take the window's focus at any moment; it is taken back while waiting, and the window
    // then gives it to the component that last had it.
    EXPECT_TRUE (editortest::pumpUntil ([&]
                                        {
                                            if (! peer->isFocused())
                                                peer->grabFocus();
                                            return query->hasKeyboardFocus (false);
                                        },
                                        10000));
    // Accepts either an overlay that touches the navigator or one that starts further down. The
    // bar ends at 7 + 98 = 105, so the second condition means y of at least 25.
    EXPECT_TRUE (callOut->getBounds().intersects (editor.getLocalArea (&rig.bar().navigator,
                                                                       rig.bar().navigator.getLocalBounds()))
                 || callOut->getY() >= rig.bar().getBottom() - 80);

    query->keyPressed (juce::KeyPress (juce::KeyPress::escapeKey));
    EXPECT_TRUE (editortest::pumpUntil ([&] { return callOutOn (editor) == nullptr; }, 10000));
    ASSERT_TRUE (editortest::deliverQueuedMessages());
    // Escape closes the overlay without loading the row that was selected in it.
    EXPECT_TRUE (rig.factoryCalls.empty());

    // Typed words, Return, and the sound loads while the overlay goes.
    rig.bar().navigator.show();
    // Called directly, show opens the overlay before it returns, so no waiting is needed here.
    callOut = callOutOn (editor);
    ASSERT_NE (callOut, nullptr);
    query = findById<juce::TextEditor> (*callOut, "sound-query");
    ASSERT_NE (query, nullptr);
    auto* results = query->findParentComponentOfClass<SoundNavigator::Results>();
    ASSERT_NE (results, nullptr);
    query->setText ("glass harmonics", true);
    // Return loads the selected row, so the filter must have narrowed the list first; otherwise
    // the key would act on the unfiltered one.
    ASSERT_TRUE (editortest::pumpUntil ([&] { return results->items.size() == 1; }, 10000));
    query->keyPressed (juce::KeyPress (juce::KeyPress::returnKey));
    EXPECT_TRUE (editortest::pumpUntil ([&] { return callOutOn (editor) == nullptr && ! rig.factoryCalls.empty(); }, 10000));
    EXPECT_EQ (rig.factoryCalls, std::vector<int> ({ 26 }));
    EXPECT_EQ (rig.box().getText(), "SG Glass Harmonics");
    // The bar belongs to the rig and outlives this editor, so it is detached before the editor
    // goes.
    editor.removeChildComponent (&rig.bar());
}

//==============================================================================================
namespace
{
// The view's colours for the controls the bar uses.
struct ViewColours : juce::LookAndFeel_V4
{
    ViewColours()
    {
        // The picture test compares pixels with this background and the arrow colour below, so a
        // change here has to be made there as well.
        setColour (juce::ComboBox::backgroundColourId, juce::Colour (0xFF141A25));
        setColour (juce::ComboBox::textColourId, juce::Colour (0xFFF0EADE));
        setColour (juce::ComboBox::outlineColourId, juce::Colour (0xFF45546B));
        setColour (juce::ComboBox::arrowColourId, juce::Colour (0xFF80CAFF));
        setColour (juce::TextEditor::backgroundColourId, juce::Colour (0xFF141A25));
        setColour (juce::TextEditor::textColourId, juce::Colour (0xFFF0EADE));
        setColour (juce::TextEditor::outlineColourId, juce::Colour (0xFF45546B));
        setColour (juce::TextEditor::focusedOutlineColourId, juce::Colour (0xFF80CAFF));
    }
};

void writePicture (const juce::Image& image, const juce::String& name)
{
    // Pictures are written only when the variable names a folder; otherwise the test just compares
    // pixels.
    const auto* dir = std::getenv ("KOLVAR_SHOT_DIR");
    if (dir == nullptr)
        return;
    const auto file = juce::File (juce::String::fromUTF8 (dir)).getChildFile (name);
    // A JUCE file stream appends to an existing file, so an old picture has to be removed first.
    file.deleteFile();
    juce::FileOutputStream out (file);
    juce::PNGImageFormat().writeImageToStream (image, out);
}

// Allows a difference of 3 per channel for rounding when colours are blended; transparency is not
// compared.
bool near (juce::Colour a, juce::Colour b)
{
    return std::abs (a.getRed() - b.getRed()) <= 3 && std::abs (a.getGreen() - b.getGreen()) <= 3
        && std::abs (a.getBlue() - b.getBlue()) <= 3;
}
} // namespace

TEST_F (PresetBarSearch, picturesOfTheBarAndTheResults)
{
    // Declared before the view, so that it outlives the component that uses it.
    ViewColours look;
    juce::Component view;
    view.setLookAndFeel (&look);
    view.setSize (214, 98);
    view.addAndMakeVisible (rig.bar());
    rig.choose (rig.bar().idOf ("Distant Lead.kelectric"));
    rig.rig.processor->setParameter ("ampGain", 2.0f);
    rig.tick();
    ASSERT_EQ (rig.box().getText(), "Distant Lead *");

    // Drawn at double scale, so the 214 by 98 bar becomes a picture of 428 by 196 pixels.
    const auto bar = view.createComponentSnapshot (view.getLocalBounds(), true, 2.0f);
    writePicture (bar, "preset-bar.png");

    SoundNavigator::Results results (rig.box());
    type (results, "lead");
    // Drawn at scale 1, so that pixel positions below equal component coordinates.
    const auto overlay = results.createComponentSnapshot (results.getLocalBounds(), true, 1.0f);
    writePicture (overlay, "sound-results.png");
    // The view must let go of the look before either is destroyed, as JUCE does not allow one to
    // be deleted while in use.
    view.setLookAndFeel (nullptr);

    // The overlay is drawn in the box's colours: its own background beside the list, the selected
    // row (Distant Lead, the fifth) lit with the arrow colour.
    const juce::Colour background (0xFF141A25), arrow (0xFF80CAFF);
    EXPECT_TRUE (near (overlay.getPixelAt (4, 150), background)) << overlay.getPixelAt (4, 150).toString();
    ASSERT_EQ (results.list.getSelectedRow(), 4);
    // The list starts at y 49 with rows 30 high, so the middle of row 4 is 49 + 120 + 15 = 184.
    const int selectedY = 49 + 4 * 30 + 15;
    // The arrow colour at 22 percent over the background gives about red 44, green 65 and blue 85,
    // well outside the tolerance of the plain background.
    EXPECT_TRUE (near (overlay.getPixelAt (12, selectedY), background.overlaidWith (arrow.withAlpha (0.22f))))
        << overlay.getPixelAt (12, selectedY).toString();
    // The first row, with its middle at y 64, is not selected and has to keep the plain
    // background.
    EXPECT_TRUE (near (overlay.getPixelAt (12, 49 + 15), background)) << overlay.getPixelAt (12, 64).toString();
    // Three factory leads and three saved ones match.
    EXPECT_EQ (results.countLabel.getText(), "6   /   Enter to load     Esc to cancel");
}

