/*
 * Runs a sound chooser in which one combo box lists factory sounds, saved presets and, when
 * needed, a project entry, while step buttons and a search overlay act on that same box. Stepping
 * and searching just change the selected id; the box's change handler choose() then loads the
 * sound, so these routes share one path. poll() has to be called regularly: it rescans the preset
 * folder at intervals, refills the box when something changed and selects what the preset store
 * reports. Ids tell the kinds apart: a factory sound is its index plus 1, and saved presets lie
 * above projectId. Dialogs and menus answer later, so their callbacks hold a SafePointer and do
 * nothing once the bar is gone.
 */
#include "editor/GuitarPresetBar.h"
#include "editor/ElectricLook.h"
#include "editor/Layout.h"
#include "editor/Style.h"

#include <juce_audio_processors/juce_audio_processors.h>

namespace acoustic
{
namespace box = layout::presetBar;

namespace
{
const juce::Colour& placeholderColour = style::palette::pewter;
const juce::Colour& countColour = style::palette::mist;

// Colours the overlay takes from the box, so it looks like the view it came from even though its
// call-out lives on the editor, outside the view's look-and-feel.
constexpr int boxColours[] = { juce::ComboBox::backgroundColourId, juce::ComboBox::textColourId,
                               juce::ComboBox::arrowColourId };
constexpr int fieldColours[] = { juce::TextEditor::backgroundColourId,     juce::TextEditor::textColourId,
                                 juce::TextEditor::outlineColourId,        juce::TextEditor::focusedOutlineColourId,
                                 juce::TextEditor::highlightColourId,      juce::TextEditor::highlightedTextColourId,
                                 juce::CaretComponent::caretColourId };

// Gives everything after the first space, so "Electric Archtop" becomes "Archtop". A name without
// a space gives an empty string.
juce::String instrumentWord (const juce::String& instrumentName)
{
    return instrumentName.fromFirstOccurrenceOf (" ", false, false);
}
} // namespace

//==============================================================================================
SoundNavigator::SoundNavigator (juce::ComboBox& box) : soundBox (box)
{
    backButton.setComponentID ("sound-back");
    backButton.setTooltip ("Previous sound");
    findButton.setComponentID ("sound-find");
    findButton.setTooltip ("Search factory sounds and saved presets (Ctrl+F)");
    nextButton.setComponentID ("sound-next");
    nextButton.setTooltip ("Next sound");

    backButton.onClick = [this] { back(); };
    findButton.onClick = [this] { show(); };
    nextButton.onClick = [this] { next(); };

    for (auto* button : { &backButton, &findButton, &nextButton })
        addAndMakeVisible (button);
}

void SoundNavigator::resized()
{
    const auto area = getLocalBounds();
    const int x = area.getX(), y = area.getY(), w = area.getWidth(), h = area.getHeight();
    // The back button takes its width first and the next button gets what is left, so in a space
    // of one and a half buttons the second is half as wide. Neither width goes negative, and the
    // find button shrinks to 0 before that.
    const int a = juce::jmin (w, box::stepButton);
    const int b = juce::jmin (w - a, box::stepButton);
    backButton.setBounds (x, y, a, h);
    nextButton.setBounds (x + w - b, y, b, h);
    findButton.setBounds (x + a + box::navigatorGap, y, juce::jmax (w - a - b - 2 * box::navigatorGap, 0), h);
}

void SoundNavigator::back() { step (-1); }
void SoundNavigator::next() { step (+1); }

// Walks through the box from the current item, wrapping at both ends, and stops at the first entry
// that can be loaded. The limit of n tries ends the walk when there is none. The project entry is
// passed over because choose() has nothing to load for it.
void SoundNavigator::step (int direction)
{
    const int n = soundBox.getNumItems();
    if (n == 0)
        return;

    int i = soundBox.getSelectedItemIndex();
    // With nothing selected the index is -1. Going back from there in a list of 10 would give (-1
    // + 10 - 1) % 10 = 8 and miss the last item; starting from 0 gives 9. Going forward needs no
    // correction, since -1 leads to 0.
    if (direction < 0 && i < 1)
        i = 0;

    for (int tries = 0; tries < n; ++tries)
    {
        // Adding n keeps the left side from going negative, where % would give a negative index.
        i = (i + n + direction) % n;
        const int id = soundBox.getItemId (i);
        if (id > 0 && id != GuitarPresetBar::projectId)
        {
            // Asynchronous, so the bar's change handler loads the sound as for a choice in the box.
            soundBox.setSelectedId (id, juce::sendNotificationAsync);
            return;
        }
    }
}

namespace
{
// Owns the overlay and its call-out while it is modal, as CallOutBox::launchAsynchronously does,
// but without that helper's check that closes the box whenever the process is not the foreground
// one: the box lives inside the editor's own window, and an embedded editor (or one drawn without
// a window) never counts as foreground, so it closed 200 ms after it opened.
struct ResultsCallOut : juce::ModalComponentManager::Callback
{
    ResultsCallOut (std::unique_ptr<SoundNavigator::Results> r, juce::Rectangle<int> area, juce::Component& parent)
        : results (std::move (r)), callOut (*results, area, &parent)
    {
    }

    // Nothing to do here: the modal manager deletes its callbacks after calling them, and that
    // frees both members.
    void modalStateFinished (int) override {}

    // Must be declared before callOut. The call-out is built around *results, and members are
    // destroyed in reverse order, so the box goes while its content still exists.
    std::unique_ptr<SoundNavigator::Results> results;
    juce::CallOutBox callOut;
};
} // namespace

void SoundNavigator::show()
{
    // The call-out is placed inside the editor window, so without an editor above this component
    // there is nowhere to show it.
    auto* editor = findParentComponentOfClass<juce::AudioProcessorEditor>();
    if (editor == nullptr)
        return;

    // The modal manager deletes the holder, and with it the overlay, when the box is dismissed.
    auto* holder = new ResultsCallOut (std::make_unique<Results> (soundBox),
                                       editor->getLocalArea (this, getLocalBounds()), *editor);
    auto* shown = holder->results.get();
    // A click outside then just closes the search and does not also press the control beneath it.
    holder->callOut.setDismissalMouseClicksAreAlwaysConsumed (true);
    holder->callOut.setVisible (true);
    holder->callOut.enterModalState (true, holder);
    // A component can take the keyboard focus only while it is showing, so this is skipped when
    // the editor is not on screen.
    if (shown->isShowing())
        shown->filter.grabKeyboardFocus();
}

//==============================================================================================
bool SoundNavigator::Results::Filter::keyPressed (const juce::KeyPress& key)
{
    // Up and down move the selection in the result list while the focus stays in the text field,
    // so typing can go on. Returning true keeps the text editor from also moving its caret.
    if (key == juce::KeyPress::upKey || key == juce::KeyPress::downKey)
    {
        if (onMove != nullptr)
            onMove (key == juce::KeyPress::upKey ? -1 : +1);
        return true;
    }
    return juce::TextEditor::keyPressed (key);
}

SoundNavigator::Results::Results (juce::ComboBox& box) : soundBox (&box)
{
    for (auto colourId : boxColours)
        setColour (colourId, box.findColour (colourId, true));

    setSize (box::results.getWidth(), box::results.getHeight());

    filter.setComponentID ("sound-query");
    filter.setBounds (box::query);
    filter.setHint ("Find a sound, factory or saved", placeholderColour);
    filter.setFont (style::font (15.0f, false));
    for (auto colourId : fieldColours)
        filter.setColour (colourId, box.findColour (colourId, true));
    filter.onTextChange = [this] { update(); };
    filter.onReturnKey = [this] { apply(); };
    filter.onEscapeKey = [this] { dismiss(); };
    filter.onMove = [this] (int delta) { move (delta); };
    addAndMakeVisible (filter);

    list.setBounds (box::list);
    list.setRowHeight (box::rowHeight);
    list.setColour (juce::ListBox::backgroundColourId, juce::Colours::transparentBlack);
    addAndMakeVisible (list);

    countLabel.setBounds (box::count);
    countLabel.setFont (style::font (14.0f, false));
    countLabel.setColour (juce::Label::textColourId, countColour);
    addAndMakeVisible (countLabel);

    // With an empty query no sound is filtered out, so the overlay opens with the full list and
    // the current sound selected.
    update();
}

void SoundNavigator::Results::dismiss()
{
    if (auto* callOut = findParentComponentOfClass<juce::CallOutBox>())
        callOut->dismiss();
}

void SoundNavigator::Results::move (int step)
{
    if (items.empty())
        return;
    // Stops at both ends instead of wrapping as the step buttons do. With no row selected the list
    // reports -1, so down gives row 0 and up, at -2, is raised to row 0 as well.
    const int row = juce::jlimit (0, static_cast<int> (items.size()) - 1, list.getSelectedRow() + step);
    list.selectRow (row, false, true);
}

// Rebuilds the results from the box on each change of the query. A sound stays when its text
// contains every typed word, in any order and ignoring case.
void SoundNavigator::Results::update()
{
    juce::StringArray words;
    words.addTokens (filter.getText().trim(), " \t", "");
    words.removeEmptyStrings();

    items.clear();
    int current = -1;
    if (soundBox != nullptr)
    {
        const int selectedId = soundBox->getSelectedId();
        for (int i = 0; i < soundBox->getNumItems(); ++i)
        {
            const int id = soundBox->getItemId (i);
            if (id <= 0 || id == GuitarPresetBar::projectId)
                continue;

            const auto text = soundBox->getItemText (i);
            // The prefix lets a query filter by kind as well as by name: "saved blues" finds a
            // user preset called "Slow Blues" but not a factory sound of that name, unless its own
            // text contains "saved".
            const auto haystack = (id > GuitarPresetBar::projectId ? "saved user " : "factory ") + text;
            bool kept = true;
            for (const auto& word : words)
                kept = kept && haystack.containsIgnoreCase (word);
            if (! kept)
                continue;

            // Taken before the item is added, so the size equals the row the item is about to get.
            if (id == selectedId)
                current = static_cast<int> (items.size());
            items.push_back ({ id, text });
        }
    }

    // After a new query the same row number can mean another sound, so the old selection is
    // dropped before the list learns its new length.
    list.deselectAllRows();
    list.updateContent();
    if (items.empty())
    {
        countLabel.setText ("No matching sounds", juce::dontSendNotification);
    }
    else
    {
        // Falls back to the first match when the current sound was filtered out, so Enter has a
        // row to load.
        list.selectRow (current >= 0 ? current : 0);
        countLabel.setText (juce::String (static_cast<int> (items.size())) + "   /   Enter to load     Esc to cancel",
                            juce::dontSendNotification);
    }
    // The names may have changed while the number of rows stayed the same, so a repaint is asked
    // for explicitly.
    list.repaint();
}

void SoundNavigator::Results::apply()
{
    const int row = list.getSelectedRow();
    if (soundBox == nullptr || row < 0 || row >= static_cast<int> (items.size()))
        return;

    const int id = items[static_cast<size_t> (row)].id;
    // poll() can refill the box while the overlay is open, so the id is looked up again. If the
    // sound has gone, nothing is loaded and the overlay stays open.
    for (int i = 0; i < soundBox->getNumItems(); ++i)
    {
        if (soundBox->getItemId (i) == id)
        {
            auto box = soundBox; // dismissing may delete this overlay
            dismiss();
            box->setSelectedId (id, juce::sendNotificationAsync);
            return;
        }
    }
}

int SoundNavigator::Results::getNumRows() { return static_cast<int> (items.size()); }

void SoundNavigator::Results::paintListBoxItem (int row, juce::Graphics& g, int width, int height, bool selected)
{
    // A ListBox may ask for rows beyond the last item when it fills empty space.
    if (row < 0 || row >= static_cast<int> (items.size()))
        return;

    const auto& item = items[static_cast<size_t> (row)];
    const auto arrow = findColour (juce::ComboBox::arrowColourId);
    if (selected)
    {
        g.setColour (arrow.withAlpha (0.22f));
        g.fillRoundedRectangle (juce::Rectangle<float> (0.0f, 1.0f, static_cast<float> (width),
                                                        static_cast<float> (height - 2)),
                                5.0f);
    }

    g.setColour (findColour (juce::ComboBox::textColourId));
    g.setFont (style::font (15.0f, false));
    // Name and label are kept apart: at a width of 400 the name ends at 319 and the label runs
    // from 322 to 388.
    g.drawText (item.name, 9, 0, width - 90, height, juce::Justification::centredLeft, true);

    g.setColour (arrow);
    g.setFont (style::font (12.0f, false));
    g.drawText (item.id >= GuitarPresetBar::firstUserId ? "SAVED" : "FACTORY", width - 78, 0, 66, height,
                juce::Justification::centredRight, false);
}

void SoundNavigator::Results::listBoxItemClicked (int row, const juce::MouseEvent&)
{
    // One click both selects and loads. The row is selected first because apply() works from the
    // selection.
    list.selectRow (row);
    apply();
}

// Reached when the list itself has the keyboard focus; Enter in the text field goes through
// onReturnKey to the same apply().
void SoundNavigator::Results::returnKeyPressed (int) { apply(); }

void SoundNavigator::Results::paint (juce::Graphics& g)
{
    g.setColour (findColour (juce::ComboBox::backgroundColourId));
    g.fillRoundedRectangle (getLocalBounds().toFloat(), 8.0f);
}

//==============================================================================================
GuitarPresetBar::GuitarPresetBar (GuitarPresets& store, std::function<void (int)> factory, juce::StringArray groups)
    : presets (store), onFactory (std::move (factory)), factoryGroups (std::move (groups))
{
    soundBox.setComponentID ("preset");
    soundBox.setTextWhenNothingSelected ("Choose a sound");
    soundBox.setTooltip ("Factory sounds and your complete guitar presets. An asterisk marks edited settings.");
    saveAsButton.setComponentID ("save-preset");
    saveAsButton.setTooltip ("Save the complete instrument, tuning, performance settings and effects.");
    filesButton.setComponentID ("preset-files");

    addAndMakeVisible (navigator);
    addAndMakeVisible (soundBox);
    addAndMakeVisible (saveAsButton);
    addAndMakeVisible (filesButton);

    soundBox.onChange = [this] { choose(); };
    saveAsButton.onClick = [this] { saveAs(); };
    filesButton.onClick = [this] { filesMenu(); };

    setSize (box::size.getWidth(), box::size.getHeight());

    // The order matters: refresh() reads the files and hands out their ids, and poll() needs both
    // to fill the box.
    refresh (true);
    poll();
}

void GuitarPresetBar::resized()
{
    navigator.setBounds (box::navigator);
    soundBox.setBounds (box::sounds);
    saveAsButton.setBounds (box::saveAs);
    filesButton.setBounds (box::files);
}

//==============================================================================================
void GuitarPresetBar::refresh (bool force)
{
    // One directory pass: the iterator's entries carry size and time, so no extra stat per file.
    juce::StringArray signature;
    // Size and time are part of the signature, so a preset overwritten under the same name is
    // noticed as well as one added or removed.
    for (const auto& file : juce::RangedDirectoryIterator (presets.folder, false, "*" + presets.extension,
                                                           juce::File::findFiles, juce::File::FollowSymlinks::yes))
        signature.add (file.getFile().getFileName() + "|" + juce::String (file.getFileSize()) + "|"
                       + juce::String (file.getModificationTime().toMilliseconds()));
    // An unchanged folder lists in the same order again, so the sort can wait for a difference.
    if (! force && signature == folderListing)
        return;
    // Two forms are kept. The unsorted listing serves the quick check above; the sorted one tells
    // a real change from the same files returned in another order, which needs no reading of the
    // presets.
    folderListing = signature;
    signature.sort (false);

    if (! force && signature == folderSignature)
        return;

    folderSignature = std::move (signature);
    const auto listed = presets.list (entries);
    // This also runs from the periodic scan, so a failure goes into the tooltip; a dialog could
    // come back with each scan.
    filesButton.setTooltip (listed.failed() ? listed.getErrorMessage()
                                            : juce::String ("Load a preset file, update a sound or open the library."));
    // emplace() inserts only new names, so a file keeps its id for the life of the bar, even if it
    // is deleted and returns. If A and B got 1001 and 1002, a later file gets 1003 wherever it
    // sorts, and the ids of A and B stay valid.
    for (const auto& entry : entries)
        if (idByFile.emplace (entry.file.getFileName(), nextId).second)
            ++nextId;
    // Makes poll() refill the box even when the selection has not changed.
    rebuild = true;
}

int GuitarPresetBar::idOf (const juce::String& fileName) const
{
    const auto found = idByFile.find (fileName);
    // The box uses 0 for no selection, so an unknown file selects nothing.
    return found != idByFile.end() ? found->second : 0;
}

void GuitarPresetBar::poll()
{
    // Refilling the box under an open popup would change the list being chosen from. A bar that is
    // in a window but not showing skips the work, while one without a window goes on, which lets
    // the constructor's call fill the box.
    if (soundBox.isPopupActive() || (getPeer() != nullptr && ! isShowing()))
        return;

    // A choice made in the box (or by back, next or the search) waits for its asynchronous
    // notification; putting the old selection back now would make that notification load it again.
    // It arrives before the next tick, so one tick of waiting is enough.
    if (soundBox.getSelectedId() != shownId && ! waitedForChoice)
    {
        waitedForChoice = true;
        return;
    }
    waitedForChoice = false;

    // The value is compared before it is increased. With a scanTicks of 4 the values 0, 1 and 2
    // fail and 3 passes, so one poll in four scans the folder. Polls that returned earlier do not
    // count.
    if (ticks++ > scanTicks - 2)
    {
        ticks = 0;
        refresh (false);
    }

    const auto s = presets.selection();
    int selectedId = 0;
    if (s.name.isNotEmpty())
    {
        // A named selection counts as the project's own until a listed file matches both its file
        // and its name. A preset whose file was deleted or renamed therefore shows as a project
        // entry after the next scan.
        selectedId = projectId;
        for (const auto& entry : entries)
            if (entry.file.getFileName() == s.file && entry.name == s.name)
                selectedId = idOf (entry.file.getFileName());
    }
    else
    {
        // Follows the numbering of the factory items: sound 0 has id 1, and a value of -1 would
        // give 0, no selection.
        selectedId = s.soundPreset + 1;
    }

    // The edited flag is part of the signature because the asterisk is written into the item text,
    // so the first edit has to refill the box.
    const auto signature = s.name + "|" + juce::String (selectedId) + (s.modified ? "*" : "");
    if (rebuild || signature != lastSignature)
    {
        soundBox.clear (juce::dontSendNotification);
        // Grouping needs one group name per factory sound, as both lists are read with the same
        // index. With unequal lengths the sounds go under one heading instead.
        if (factoryGroups.size() == presets.factoryNames.size())
        {
            // One heading per guitar, its sounds in factory order beneath.
            juce::StringArray headings;
            for (const auto& group : factoryGroups)
                headings.addIfNotAlreadyThere (group);
            for (const auto& heading : headings)
            {
                soundBox.addSectionHeading (heading);
                // The id comes from the factory index, not from the place in the menu, so grouping
                // does not change which sound an id loads.
                for (int i = 0; i < presets.factoryNames.size(); ++i)
                    if (factoryGroups[i] == heading)
                        soundBox.addItem (presets.factoryNames[i], i + 1);
            }
        }
        else
        {
            soundBox.addSectionHeading ("Factory sounds");
            for (int i = 0; i < presets.factoryNames.size(); ++i)
                soundBox.addItem (presets.factoryNames[i], i + 1);
        }

        if (! entries.isEmpty())
        {
            soundBox.addSeparator();
            soundBox.addSectionHeading ("My presets");
            for (const auto& entry : entries)
            {
                const int id = idOf (entry.file.getFileName());
                soundBox.addItem (entry.name + (id == selectedId && s.modified ? " *" : ""), id);
            }
        }

        // The project entry exists just while it is the selection, so it disappears when another
        // sound is chosen and the box is refilled.
        if (selectedId == projectId)
            soundBox.addItem (s.name + (s.modified ? " *" : "") + " (project)", projectId);

        lastSignature = signature;
        rebuild = false;
    }

    // Sent without notification, as this shows a sound that is already in use and must not load it
    // again.
    soundBox.setSelectedId (selectedId, juce::dontSendNotification);
    // Read back from the box, which reports 0 for an id it does not hold. Storing selectedId
    // instead could make later polls see a pending choice where there is none.
    shownId = soundBox.getSelectedId();
}

void GuitarPresetBar::choose()
{
    const int id = soundBox.getSelectedId();
    // Marks the choice as handled; otherwise the poll() at the end would take it for one still
    // waiting and return early.
    shownId = id;

    if (id > 0)
    {
        if (id <= presets.factoryNames.size())
        {
            if (onFactory != nullptr)
                onFactory (id - 1);
        }
        else if (id >= firstUserId)
        {
            // Ids of deleted files are still known, so the id is matched against the current
            // entries. Without a match nothing is loaded, and poll() puts the actual selection
            // back.
            for (const auto& entry : entries)
            {
                if (idOf (entry.file.getFileName()) == id)
                {
                    if (const auto failure = presets.load (entry.file); failure.isNotEmpty())
                        showError (failure);
                    break;
                }
            }
        }
    }
    // Runs after a failed load too, so the box shows what the store reports and not what was
    // clicked.
    poll();
}

//==============================================================================================
void GuitarPresetBar::showError (const juce::String& message)
{
    showMessage (*this, juce::MessageBoxIconType::WarningIcon, presets.instrumentName + " presets", message);
}

void GuitarPresetBar::save (const juce::String& name, juce::ValueTree tree, bool overwrite)
{
    if (const auto result = presets.save (name, std::move (tree), overwrite); result.failed())
    {
        showError (result.getErrorMessage());
        return;
    }
    // A forced refresh makes the saved preset appear at once instead of at the next scan.
    refresh (true);
    poll();
}

// Compares names by listing the folder, so that "blues" finds "Blues" even on a file system that
// tells upper and lower case apart. saveAs then asks before a second file differing only in case
// is made.
bool GuitarPresetBar::fileInFolder (const juce::String& fileName) const
{
    for (const auto& file : juce::RangedDirectoryIterator (presets.folder, false, "*", juce::File::findFiles,
                                                           juce::File::FollowSymlinks::yes))
        if (file.getFile().getFileName().equalsIgnoreCase (fileName))
            return true;
    return false;
}

void GuitarPresetBar::saveAs()
{
    // Taken before the dialog opens, so what is saved is the sound as it was when the button was
    // pressed, even if settings change while the name is typed.
    auto tree = presets.snapshot();
    const auto s = presets.selection();

    auto* window = newDialog (*this, "Save " + presets.instrumentName + " preset",
                              "Save the current sound, tuning and performance settings.");
    window->addTextEditor ("name", s.name.isNotEmpty() ? s.name : "My " + instrumentWord (presets.instrumentName),
                           "Name");
    if (auto* field = window->getTextEditor ("name"))
        field->setInputRestrictions (48);
    window->addButton ("Save", 1, juce::KeyPress (juce::KeyPress::returnKey));
    window->addButton ("Cancel", 0, juce::KeyPress (juce::KeyPress::escapeKey));

    juce::Component::SafePointer<GuitarPresetBar> bar (this);
    window->enterModalState (true, juce::ModalCallbackFunction::create ([bar, window, tree] (int result)
                             {
                                 // The window is deleted after this callback returns, so its text
                                 // can still be read here. That does not depend on the bar, which
                                 // may already be gone.
                                 const auto typed = window->getTextEditorContents ("name");
                                 if (bar != nullptr)
                                     bar->saveAsAnswered (result, typed, tree);
                             }),
                             true);
    focusField (*window, "name");
}

void GuitarPresetBar::saveAsAnswered (int result, const juce::String& typedName, juce::ValueTree tree)
{
    if (result != 1)
        return;

    const auto name = typedName.trim();
    // The question is asked just for a valid name that is taken. An invalid name goes straight to
    // save(), which reports the error if the store refuses it.
    if (GuitarPresets::validName (name) && fileInFolder (name + presets.extension))
    {
        juce::Component::SafePointer<GuitarPresetBar> bar (this);
        juce::AlertWindow::showAsync (juce::MessageBoxOptions()
                                          .withTitle ("Replace saved preset?")
                                          .withMessage ("Replace \"" + name + "\" with these settings?")
                                          .withButton ("Replace")
                                          .withButton ("Cancel")
                                          .withAssociatedComponent (this),
                                      [bar, name, tree] (int answer)
                                      {
                                          if (bar != nullptr)
                                              bar->replaceAnswered (answer, name, tree);
                                      });
        return;
    }
    // Overwriting stays off here, so a file that was not seen by the check above is not replaced
    // without a question.
    save (name, std::move (tree), false);
}

// An answer other than 1 leaves the saved preset as it is.
void GuitarPresetBar::replaceAnswered (int result, const juce::String& name, juce::ValueTree tree)
{
    if (result == 1)
        save (name, std::move (tree), true);
}

bool GuitarPresetBar::canUpdate (const GuitarPresets::Selection& s) const
{
    // An update saves by name, so the file has to be the one that name leads to. A preset called
    // "Blues" inside a file renamed to "Old" is refused, as saving it would write to a different
    // file.
    return s.file.isNotEmpty() && s.file.equalsIgnoreCase (s.name + presets.extension)
        && presets.folder.getChildFile (s.file).existsAsFile();
}

juce::PopupMenu GuitarPresetBar::filesMenuItems (const GuitarPresets::Selection& s) const
{
    juce::PopupMenu menu;
    // These numbers are the results that filesMenuAnswered() switches on, so both must change
    // together. A dismissed menu gives 0, which falls to the default case.
    menu.addItem (1, "Update current preset", canUpdate (s));
    menu.addSeparator();
    menu.addItem (2, "Load preset file...");
    menu.addItem (3, "Open presets folder");
    menu.addItem (4, "Refresh preset list");
    return menu;
}

void GuitarPresetBar::filesMenu()
{
    // The selection is captured as the menu opens and handed to the answer, which can then tell
    // whether it has changed since.
    const auto s = presets.selection();
    juce::Component::SafePointer<GuitarPresetBar> bar (this);
    auto menu = filesMenuItems (s);
    menu.setLookAndFeel (&getLookAndFeel());
    menu.showMenuAsync (ElectricLook::menuOptions (filesButton),
                                      [bar, s] (int result)
                                      {
                                          if (bar != nullptr)
                                              bar->filesMenuAnswered (result, s);
                                      });
}

void GuitarPresetBar::filesMenuAnswered (int result, const GuitarPresets::Selection& s)
{
    switch (result)
    {
        case 1:
            // Another sound may have been loaded while the menu was open. Comparing the files
            // keeps its settings from being written over the earlier preset; the snapshot is taken
            // now, so it holds the current settings.
            if (presets.selection().file == s.file && s.file.isNotEmpty())
                save (s.name, presets.snapshot(), true);
            break;

        case 2:
        {
            // Held in a member because launchAsync() returns at once and the chooser has to live
            // until its dialog is answered.
            fileChooser = std::make_unique<juce::FileChooser> ("Load " + presets.instrumentName + " preset",
                                                               presets.folder, "*", true);
            juce::Component::SafePointer<GuitarPresetBar> bar (this);
            fileChooser->launchAsync (juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectFiles,
                                      [bar] (const juce::FileChooser& chooser)
                                      {
                                          const auto chosen = chooser.getResult();
                                          // A cancelled dialog gives an empty File, which is
                                          // ignored.
                                          if (bar != nullptr && chosen != juce::File())
                                              bar->presetFileChosen (chosen);
                                      });
            break;
        }

        case 3:
            // Creating the folder first lets this work before a preset was ever saved; for an
            // existing folder that step succeeds without change. The checks run in order, so the
            // folder is opened only once it is known to exist.
            if (! presets.folder.createDirectory().wasOk() || ! presets.folder.isDirectory()
                || ! presets.folder.startAsProcess())
                showError ("The preset folder could not be opened.");
            break;

        case 4:
            // Forced, so the presets are read again even if names, sizes and times look the same.
            refresh (true);
            poll();
            break;

        default:
            break;
    }
}

void GuitarPresetBar::presetFileChosen (const juce::File& file)
{
    // load() returns the error as text, and an empty text means success.
    if (const auto failure = presets.load (file); failure.isNotEmpty())
        showError (failure);
    poll();
}
} // namespace acoustic
