/*
 * Drives the editor's performance section and checks it against the processor behind it: the five
 * pages, the tuning and capo boxes, the amplifier and playing controls, and the dialog that saves
 * a tuning. Choices made in a control reach the processor's parameters at once, and changed
 * parameters move their controls back. The shown page after a restore, the name of the current
 * tuning and the header dials are read only after a tick. Dialogs and button clicks are answered
 * through the message loop, so those tests pump messages before they look at the result.
 */
#include "support/NeedsDisplay.h"
#include "support/ViewRig.h"

#include <gtest/gtest.h>

using namespace acoustic;

namespace
{
// The rig is a base class, so its processor and view exist before the folder member does. The
// tunings file can therefore be swapped in only once the constructor body runs.
struct PerformancePages : ::testing::Test, editortest::ViewRig
{
    // Every test saves into its own tunings file, so user tunings never leak between tests.
    juce::File folder = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("kolvar-tuning-view-" + juce::Uuid().toString());

    PerformancePages()
    {
        folder.createDirectory();
        useTuningsFile (processor, tuningsFile());
        // The view was built with the library the processor had before, so its list has to be
        // filled again from the new one.
        view.performance.tuning.refreshTunings();
    }

    ~PerformancePages() override
    {
        // Write permission is restored through the whole folder first, since read-only entries
        // could keep it from being deleted.
        folder.setReadOnly (false, true);
        folder.deleteRecursively();
    }

    juce::File tuningsFile() const { return folder.getChildFile ("tunings.json"); }

    // Replaces the whole library but tells no view about it. Call it before building an editor, or
    // refresh the tuning page afterwards.
    static void useTuningsFile (ElectricProcessor& p, const juce::File& file) { p.tunings = TuningLibrary (file); }

    // Dialogs open through the message loop, so this pumps messages until one is modal. It gives
    // up after a bounded wait and returns null, so callers must check the result before using it.
    juce::AlertWindow* modalAlert()
    {
        editortest::pumpUntil ([] { return dynamic_cast<juce::AlertWindow*> (juce::Component::getCurrentlyModalComponent()) != nullptr; }, 1000);
        return dynamic_cast<juce::AlertWindow*> (juce::Component::getCurrentlyModalComponent());
    }

    juce::StringArray tuningItems()
    {
        juce::StringArray items;
        for (int i = 0; i < view.performance.tuning.tuningPresetBox.getNumItems(); ++i)
            items.add (view.performance.tuning.tuningPresetBox.getItemText (i));
        return items;
    }

    // Takes an array of exactly six MIDI notes, low E first; any other size does not compile. It
    // sets only the parameters, so a test that reads the tuning box's selection afterwards calls
    // tick() first.
    void setStrings (const int (&notes)[6])
    {
        for (int s = 0; s < 6; ++s)
            processor.setParameter (tuningIds[s], static_cast<float> (notes[s]));
    }
};

// The position in this list is the page number that showPage takes and the processor stores.
const char* const pageIds[5] { "performance-playing", "performance-tuning", "performance-amp", "performance-pedals",
                               "performance-gestures" };
} // namespace

TEST_F (PerformancePages, eachPageShowsItsOwnControls)
{
    const char* playingIds[] { "velocity", "strum", "human", "palm", "release", "tempo", "smooth-changes" };
    const char* tuningIdsShown[] { "tuning-preset", "save-tuning", "capo", "tuneLowE", "tuneA", "tuneD", "tuneG", "tuneB", "tuneHighE" };
    const char* ampIds[] { "amp-model", "ampGain", "ampBass", "ampMid", "ampTreble", "ampCabinet", "ampLevel" };

    struct Case
    {
        int requested, shown;
    };
    // Numbers out of range go to the nearest page: 9 shows page 4 and -1 shows page 0. The closing
    // 2 checks that a page comes back properly after others have been shown.
    const Case cases[] { { 0, 0 }, { 1, 1 }, { 2, 2 }, { 3, 3 }, { 4, 4 }, { 9, 4 }, { -1, 0 }, { 2, 2 } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.requested);
        view.performance.showPage (c.requested);
        EXPECT_EQ (view.performance.page, c.shown);
        EXPECT_EQ (processor.performancePage.load(), c.shown);
        // Compared for all five buttons, so the test also fails if the previous page's button
        // stays lit.
        for (int n = 0; n < 5; ++n)
            EXPECT_EQ (get<juce::Button> (pageIds[n]).getToggleState(), n == c.shown) << pageIds[n];

        for (auto* id : playingIds)
            EXPECT_EQ (shown (id), c.shown == 0) << id;
        EXPECT_EQ (shown (view.performance.playing.letRing), c.shown == 0);
        for (auto* id : tuningIdsShown)
            EXPECT_EQ (shown (id), c.shown == 1) << id;
        for (const auto& label : view.performance.tuning.stringLabels)
            EXPECT_EQ (shown (label), c.shown == 1);
        for (auto* id : ampIds)
            EXPECT_EQ (shown (id), c.shown == 2) << id;
        EXPECT_EQ (shown (view.performance.pedalPanel), c.shown == 3);
        EXPECT_EQ (shown (view.performance.gesturesPanel), c.shown == 4);

        // Captions go with their dials; the header dials follow the guitar, not the page.
        for (const auto* dial : viewDials())
            EXPECT_EQ (shown (dial->label), shown (dial->slider)) << dial->slider.getComponentID();
        EXPECT_TRUE (shown ("microphone"));
        EXPECT_TRUE (shown ("releaseNoise"));
    }
}

TEST_F (PerformancePages, pageButtonsSwitchPagesButDoNotToggleThemselves)
{
    // No page follows itself, so each first click has to cause a change that the wait below can
    // see.
    for (int n : { 3, 1, 4, 0, 2 })
    {
        auto& button = get<juce::Button> (pageIds[n]);
        // triggerClick only posts the click, so the page changes once messages have been handled.
        button.triggerClick();
        ASSERT_TRUE (editortest::pumpUntil ([&] { return view.performance.page == n; })) << pageIds[n];
        EXPECT_TRUE (button.getToggleState());
        EXPECT_EQ (processor.performancePage.load(), n);

        // Clicking the shown page again keeps it lit.
        button.triggerClick();
        // A repeated click changes nothing that could be waited for, so messages are pumped for a
        // fixed time before checking that the button has not switched itself off.
        editortest::pumpMessages (20);
        EXPECT_TRUE (button.getToggleState());
        EXPECT_EQ (view.performance.page, n);
    }
}

TEST_F (PerformancePages, thePageIsRestoredFromTheHostStateAndIntoANewEditor)
{
    view.performance.showPage (2);
    juce::MemoryBlock block;
    processor.getStateInformation (block);

    ElectricProcessor restored;
    restored.setStateInformation (block.getData(), static_cast<int> (block.getSize()));
    EXPECT_EQ (restored.performancePage.load(), 2);
    {
        ElectricEditor second (restored);
        EXPECT_EQ (second.view.performance.page, 2) << "a new editor opens on the processor's page";
        // isVisible reports only a component's own flag and ignores its parents, so the page and a
        // control on it are both asked.
        EXPECT_TRUE (second.view.performance.amp.isVisible() && second.view.performance.amp.ampModelBox.isVisible());
    }

    // A restore while the editor is open reaches it at the next tick.
    juce::MemoryBlock gestures;
    {
        // A processor without an editor makes a saved state with page 4, which differs from the
        // page 2 the open editor is showing.
        ElectricProcessor other;
        other.performancePage = 4;
        other.getStateInformation (gestures);
    }
    processor.setStateInformation (gestures.getData(), static_cast<int> (gestures.getSize()));
    tick();
    EXPECT_EQ (view.performance.page, 4);
    EXPECT_TRUE (shown (view.performance.gesturesPanel));
}

TEST_F (PerformancePages, headerDialsFollowTheGuitarOnEveryPage)
{
    struct Case
    {
        int guitar;
        bool mic, releaseNoise;
    };
    // The cases cover neither dial, release noise alone, and both. Every guitar is tried on all
    // five pages, so a page change that shows or hides a header dial by mistake is caught.
    for (const Case c : { Case { 3, false, false }, Case { 1, false, true }, Case { 0, true, true } })
    {
        processor.selectGuitar (c.guitar);
        tick();
        for (int p = 0; p < 5; ++p)
        {
            view.performance.showPage (p);
            EXPECT_EQ (shown ("microphone"), c.mic) << c.guitar << " page " << p;
            EXPECT_EQ (shown ("releaseNoise"), c.releaseNoise) << c.guitar << " page " << p;
        }
    }
}

TEST_F (PerformancePages, stringBoxesListTwoOctavesAndSetTheTuning)
{
    struct Case
    {
        const char* id;
        int standard;
        const char* first;
        const char* middle;
        const char* last;
        const char* label;
    };
    const Case cases[] {
        { "tuneLowE", 40, "E1", "E2", "E3", "6 / Low E" }, { "tuneA", 45, "A1", "A2", "A3", "5 / A" },
        { "tuneD", 50, "D2", "D3", "D4", "4 / D" },        { "tuneG", 55, "G2", "G3", "G4", "3 / G" },
        { "tuneB", 59, "B2", "B3", "B4", "2 / B" },        { "tuneHighE", 64, "E3", "E4", "E5", "1 / High E" },
    };
    for (int s = 0; s < 6; ++s)
    {
        const auto& c = cases[s];
        SCOPED_TRACE (c.id);
        auto& box = get<juce::ComboBox> (c.id);
        // Two octaves in semitones with both ends included: 24 + 1 = 25 items. The standard note
        // is at index 12, which has ID 13, because IDs start at 1 and 0 means nothing is selected.
        ASSERT_EQ (box.getNumItems(), 25);
        EXPECT_EQ (box.getItemText (0), c.first);
        EXPECT_EQ (box.getItemText (12), c.middle);
        EXPECT_EQ (box.getItemText (24), c.last);
        EXPECT_EQ (box.getSelectedId(), 13) << "standard tuning is the middle item";
        EXPECT_EQ (view.performance.tuning.stringLabels[static_cast<size_t> (s)].getText(), c.label);

        // A choice sets the parameter (three semitones down), and the parameter moves the box.
        box.setSelectedId (10, juce::sendNotificationSync);
        EXPECT_FLOAT_EQ (processor.value (c.id), static_cast<float> (c.standard - 3));
        EXPECT_EQ (processor.guitarSetup().tuning[s], c.standard - 3);
        processor.setParameter (c.id, static_cast<float> (c.standard + 12));
        EXPECT_EQ (box.getSelectedId(), 25);
        // Back to standard, so that a string left an octave up does not carry over into the check
        // of the chord section below.
        processor.setParameter (c.id, static_cast<float> (c.standard));
    }

    // The chord section follows a retuned string at once.
    get<juce::ComboBox> ("tuneA").setSelectedId (11, juce::sendNotificationSync); // A2 - 2 = G2
    EXPECT_EQ (view.chords.lastSetup.tuning[1], 43);
}

TEST_F (PerformancePages, theTuningBoxNamesTheCurrentStrings)
{
    const auto& presets = processor.tunings.presets;
    // The test reads the second preset later, so it must stop here if there is none.
    ASSERT_GE (presets.size(), 2);
    EXPECT_EQ (view.performance.tuning.tuningPresetBox.getNumItems(), presets.size());
    EXPECT_EQ (view.performance.tuning.tuningPresetBox.getSelectedId(), 1) << presets[0].name << " is the standard tuning";

    // Choosing a tuning sets all six strings.
    view.performance.tuning.tuningPresetBox.setSelectedId (2, juce::sendNotificationSync);
    for (int s = 0; s < 6; ++s)
        EXPECT_FLOAT_EQ (processor.value (tuningIds[s]), static_cast<float> (presets[1].notes[s])) << s;
    tick();
    EXPECT_EQ (view.performance.tuning.tuningPresetBox.getSelectedId(), 2);

    // Strings that no stored tuning has: nothing selected, "Custom tuning" shown.
    const int odd[6] { 41, 44, 51, 54, 60, 63 };
    setStrings (odd);
    for (const auto& preset : presets)
        ASSERT_FALSE (std::equal (std::begin (odd), std::end (odd), std::begin (preset.notes))) << preset.name;
    tick();
    EXPECT_EQ (view.performance.tuning.tuningPresetBox.getSelectedId(), 0);
    EXPECT_EQ (view.performance.tuning.tuningPresetBox.getTextWhenNothingSelected(), "Custom tuning");

    // The capo is no part of a tuning.
    view.performance.tuning.tuningPresetBox.setSelectedId (1, juce::sendNotificationSync);
    processor.setParameter ("capo", 5.0f);
    tick();
    EXPECT_EQ (view.performance.tuning.tuningPresetBox.getSelectedId(), 1);
}

TEST_F (PerformancePages, capoBox)
{
    auto& capo = get<juce::ComboBox> ("capo");
    ASSERT_EQ (capo.getNumItems(), 13);
    EXPECT_EQ (capo.getItemText (0), "No capo");
    EXPECT_EQ (capo.getItemText (3), "Capo / fret 3");
    EXPECT_EQ (capo.getItemText (12), "Capo / fret 12");

    // The ID is the fret plus one: ID 4 is fret 3, and ID 1 is no capo.
    capo.setSelectedId (4, juce::sendNotificationSync);
    EXPECT_FLOAT_EQ (processor.value ("capo"), 3.0f);
    tick();
    EXPECT_TRUE (view.chords.shapeStatusLabel.getText().endsWith ("capo 3"));
    capo.setSelectedId (1, juce::sendNotificationSync);
    EXPECT_FLOAT_EQ (processor.value ("capo"), 0.0f);
}

TEST_F (PerformancePages, ampPageBindsTheAmplifier)
{
    auto& model = get<juce::ComboBox> ("amp-model");
    EXPECT_EQ (model.getItemText (0), "Direct / DI");
    EXPECT_EQ (model.getItemText (3), "Lead");
    // The parameter counts from 0 and the IDs from 1, so ID 3 gives 2. "Lead" above is item index
    // 3 and has ID 4.
    model.setSelectedId (3, juce::sendNotificationSync);
    EXPECT_FLOAT_EQ (processor.value ("ampType"), 2.0f);

    auto& gain = get<juce::Slider> ("ampGain");
    processor.setParameter ("ampGain", 4.0f);
    EXPECT_DOUBLE_EQ (gain.getValue(), 4.0);
    EXPECT_EQ (gain.getTextFromValue (4.0), "4.0 dB");
    EXPECT_EQ (get<juce::Slider> ("ampCabinet").getTextFromValue (40.0), "40 %");
}

TEST_F (PerformancePages, playingSwitchesAreBound)
{
    // The two switches are tested in opposite directions: this one from parameter to button, the
    // next from button to parameter.
    processor.setParameter ("ring", 1.0f);
    EXPECT_TRUE (view.performance.playing.letRing.getToggleState());
    // Flips whatever state the button is in, so the check does not depend on the parameter's
    // default.
    view.performance.playing.smoothChanges.setToggleState (! view.performance.playing.smoothChanges.getToggleState(), juce::sendNotificationSync);
    EXPECT_EQ (processor.value ("legato") > 0.5f, view.performance.playing.smoothChanges.getToggleState());
}

TEST_F (PerformancePages, theSaveDialogAsksForANameAndSavesTheStrings)
{
    KOLVAR_NEEDS_DISPLAY();
    editortest::showOnDesktop (*editor);
    // The low string is four semitones below standard and the others two.
    const int dropC[6] { 36, 43, 48, 53, 57, 62 };
    setStrings (dropC);

    // Returns while the dialog is still open; the answer arrives later through the message loop.
    view.performance.tuning.saveTuning();
    auto* dialog = modalAlert();
    ASSERT_NE (dialog, nullptr);
    EXPECT_EQ (dialog->getName(), "Save tuning");
    EXPECT_TRUE (dialog->getDescription().contains ("Give this six-string tuning a name."));
    EXPECT_EQ (dialog->getTextEditorContents ("name"), "My tuning");
    EXPECT_EQ (dialog->getNumButtons(), 2);

    dialog->getTextEditor ("name")->setText ("Low C riffs", false);
    // 1 is the result for saving and 0 the one for cancelling, the same values that
    // tuningDialogFinished receives in the tests that skip the dialog.
    dialog->exitModalState (1);
    ASSERT_TRUE (editortest::pumpUntil ([this] { return tuningItems().contains ("Low C riffs"); }));

    // Listed and selected, since it equals the strings.
    EXPECT_EQ (view.performance.tuning.tuningPresetBox.getText(), "Low C riffs");
    EXPECT_TRUE (tuningsFile().existsAsFile());

    // Cancel saves nothing.
    view.performance.tuning.saveTuning();
    dialog = modalAlert();
    ASSERT_NE (dialog, nullptr);
    dialog->getTextEditor ("name")->setText ("Never saved", false);
    dialog->exitModalState (0);
    // Nothing should happen, so there is no condition to wait for. The pause gives an unwanted
    // save time to show up.
    editortest::pumpMessages (30);
    EXPECT_FALSE (tuningItems().contains ("Never saved"));
    EXPECT_EQ (juce::Component::getCurrentlyModalComponent(), nullptr) << "the dialog deletes itself";
    editor->removeFromDesktop();
}

TEST_F (PerformancePages, aSavedTuningAppearsInASecondInstance)
{
    // No factory tuning has these strings (low E up to F).
    const int lowF[6] { 41, 45, 50, 55, 59, 64 };
    setStrings (lowF);
    // Handing over the dialog's result directly tests saving without a window on screen. The
    // spaces around the name must be trimmed before it is stored.
    view.performance.tuning.tuningDialogFinished (1, "  My low F  ");
    EXPECT_TRUE (tuningItems().contains ("My low F"));

    // Another instance of the instrument reads the same file.
    ElectricProcessor second;
    // Has to come before the second editor is built, because that editor fills its list from the
    // library when it is created.
    useTuningsFile (second, tuningsFile());
    ElectricEditor secondEditor (second);
    juce::StringArray items;
    for (int i = 0; i < secondEditor.view.performance.tuning.tuningPresetBox.getNumItems(); ++i)
        items.add (secondEditor.view.performance.tuning.tuningPresetBox.getItemText (i));
    EXPECT_TRUE (items.contains ("My low F"));
    EXPECT_EQ (secondEditor.view.performance.tuning.tuningPresetBox.getSelectedId(), 1) << "its strings are still standard";

    // Choosing it there tunes that instance.
    secondEditor.view.performance.tuning.tuningPresetBox.setSelectedId (items.indexOf ("My low F") + 1, juce::sendNotificationSync);
    for (int s = 0; s < 6; ++s)
        EXPECT_FLOAT_EQ (second.value (tuningIds[s]), static_cast<float> (lowF[s]));

    // A second editor on the same instance lists it too.
    ElectricEditor again (processor);
    // The first instance still has the low F strings, so a new editor on it must select the saved
    // tuning and not merely list it.
    EXPECT_EQ (again.view.performance.tuning.tuningPresetBox.getText(), "My low F");
}

TEST_F (PerformancePages, everyRefusalShowsItsMessageAndChangesNothing)
{
    KOLVAR_NEEDS_DISPLAY();
    editortest::showOnDesktop (*editor);
    const int notes[6] { 38, 45, 50, 55, 59, 64 };
    setStrings (notes);
    // Taken before the first refusal and compared after each one, so an entry added by any of them
    // shows up.
    const auto before = tuningItems();

    // A file where the tunings folder should be makes the write fail.
    const auto blocker = folder.getChildFile ("blocker");
    ASSERT_TRUE (blocker.replaceWithText ("not a folder"));
    const auto unwritable = blocker.getChildFile ("tunings.json");

    struct Case
    {
        const char* name;
        bool blockFile;
        juce::String message;
    };
    const Case cases[] {
        { "", false, "Use a custom name and try again." },
        { "    ", false, "Use a custom name and try again." },
        { "Standard E", false, "Use a custom name and try again." },
        { "standard e", false, "Use a custom name and try again." }, // factory names in any letter case
        { "Fine name", true, "The tunings file could not be written: " + unwritable.getFullPathName() },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String ("\"") + c.name + "\"");
        // Swaps the library for one that cannot write. It is not swapped back, so this case has to
        // stay last, and the Cancel check after the loop runs with it too.
        if (c.blockFile)
            useTuningsFile (processor, unwritable);
        view.performance.tuning.tuningDialogFinished (1, c.name);

        auto* warning = modalAlert();
        ASSERT_NE (warning, nullptr);
        EXPECT_EQ (warning->getName(), "Could not save tuning");
        EXPECT_EQ (warning->getDescription(), "Could not save tuning. " + c.message);
        EXPECT_EQ (warning->getNumButtons(), 1);
        // The warning must be gone before the next case, or modalAlert would find this one again
        // instead of the new one.
        warning->exitModalState (0);
        editortest::pumpMessages (20);

        EXPECT_EQ (tuningItems(), before);
        for (int s = 0; s < 6; ++s)
            EXPECT_FLOAT_EQ (processor.value (tuningIds[s]), static_cast<float> (notes[s]));
    }
    EXPECT_FALSE (tuningsFile().existsAsFile()) << "nothing was written";

    // The dialog's own Cancel does nothing at all.
    view.performance.tuning.tuningDialogFinished (0, "Fine name");
    editortest::pumpMessages (20);
    EXPECT_EQ (juce::Component::getCurrentlyModalComponent(), nullptr);
    editor->removeFromDesktop();
}

TEST_F (PerformancePages, aDialogAnsweredAfterTheEditorClosedDoesNothing)
{
    KOLVAR_NEEDS_DISPLAY();
    editortest::showOnDesktop (*editor);
    view.performance.tuning.saveTuning();
    auto* dialog = modalAlert();
    ASSERT_NE (dialog, nullptr);
    // Becomes null when the dialog is deleted, so the test can still ask about it after it has
    // gone, which a plain pointer would not allow.
    juce::Component::SafePointer<juce::AlertWindow> open (dialog);

    // The view goes with the editor, so from here on the test uses only the dialog, the processor
    // and the folder.
    editor.reset();
    open->getTextEditor ("name")->setText ("Too late", false);
    // Answers with save, not cancel. With the editor still open this would store the tuning, so
    // the callback has to notice that its page no longer exists.
    open->exitModalState (1);
    editortest::pumpMessages (30);
    EXPECT_EQ (open.getComponent(), nullptr) << "the dialog went away";
    EXPECT_FALSE (tuningsFile().existsAsFile());
    // The processor outlives the editor, so its library is checked in memory as well as on disk.
    for (const auto& preset : processor.tunings.presets)
        EXPECT_NE (preset.name, "Too late");
}
