/*
 * Builds the controls of the performance section once, shows them one page at a time, and handles
 * choosing and saving tunings. Controls are added hidden, and showPerformancePage then sets their
 * visibility from the page number and, for some dials, the selected guitar. A chosen preset goes
 * to the processor and a changed string note goes through its parameter attachment; both then
 * refresh the chord shapes. refreshTunings finds the preset that matches the current notes, and
 * saving passes through an asynchronous dialog that ends in tuningDialogFinished.
 */
#include "editor/InstrumentView.h"

namespace acoustic
{
namespace
{
// The page number indexes this table and the two below, so their entries must stay in the same
// order; page 3, for example, is "Distortion" with the id "performance-pedals".
const char* const pageNames[5] { "Playing", "Tuning", "Amp", "Distortion", "Noises" };
const char* const pageIds[5] { "performance-playing", "performance-tuning", "performance-amp", "performance-pedals",
                               "performance-gestures" };
const juce::Rectangle<int> pageBounds[5] { { 448, 530, 68, 30 }, { 522, 530, 60, 30 }, { 588, 530, 46, 30 },
                                           { 640, 530, 85, 30 }, { 731, 530, 61, 30 } };
// The index runs opposite to the printed number: index 0 is string 6, the low E, and index 5 is
// string 1.
const char* const stringNames[6] { "6 / Low E", "5 / A", "4 / D", "3 / G", "2 / B", "1 / High E" };
const juce::Rectangle<int> sectionArea { 430, 486, 380, 326 };
} // namespace

void InstrumentView::buildPerformanceSection()
{
    for (int n = 0; n < 5; ++n)
    {
        auto& button = pageButtons[static_cast<size_t> (n)];
        button.setButtonText (pageNames[n]);
        button.setComponentID (pageIds[n]);
        button.setBounds (pageBounds[n]);
        // n is captured by value, so each button keeps its own page number after the loop ends.
        button.onClick = [this, n] { showPerformancePage (n); };
        addAndMakeVisible (button);
    }

    // Playing.
    addDial ("velocity", "Pick strength", 445, 605, 104, 85);
    addDial ("strum", "Strum time", 562, 605, 104, 85);
    addDial ("human", "Humanize", 679, 605, 104, 85);
    addDial ("palm", "Palm damping", 445, 697, 104, 85);
    addDial ("release", "Note release", 562, 697, 104, 85);
    addDial ("tempo", "Tempo", 679, 697, 104, 85);

    letRing.setBounds (446, 787, 155, 26);
    letRing.setTooltip ("Let MIDI notes decay naturally after key release. Re-plucking the same string still damps "
                        "its previous note. CC64 sustain is supported.");
    addChildComponent (letRing);
    // Keeps the button and the "ring" parameter in step both ways. The attachment refers to the
    // button, so it must be destroyed before it.
    ringAttachment = std::make_unique<juce::AudioProcessorValueTreeState::ButtonAttachment> (processor.state, "ring", letRing);

    smoothChanges.setComponentID ("smooth-changes");
    smoothChanges.setBounds (610, 787, 190, 26);
    smoothChanges.setTooltip ("MIDI Chord keys: keep common notes on the same strings across different chords, damp "
                              "changed frets, and keep Auto pick on its existing rhythmic grid. Repeating the same "
                              "chord still rearticulates it. Short key-release gaps up to 40 ms can connect common "
                              "notes. Off: retrigger every chord.");
    addChildComponent (smoothChanges);
    legatoAttachment = std::make_unique<juce::AudioProcessorValueTreeState::ButtonAttachment> (processor.state, "legato", smoothChanges);

    // Tuning.
    tuningPresetBox.setComponentID ("tuning-preset");
    tuningPresetBox.setBounds (449, 575, 208, 31);
    tuningPresetBox.setTextWhenNothingSelected ("Custom tuning");
    tuningPresetBox.onChange = [this]
    {
        // Item ids are the preset index plus one, because a ComboBox reserves 0 for no selection.
        // Id 3 therefore loads preset 2.
        if (tuningPresetBox.getSelectedId() > 0)
        {
            processor.loadTuning (tuningPresetBox.getSelectedId() - 1);
            refreshShapes();
        }
    };
    addChildComponent (tuningPresetBox);

    saveTuningButton.setComponentID ("save-tuning");
    saveTuningButton.setBounds (666, 575, 123, 31);
    saveTuningButton.onClick = [this] { saveTuning(); };
    addChildComponent (saveTuningButton);

    for (int i = 0; i < 6; ++i)
    {
        // Strings 0 to 2 fill the first row and 3 to 5 the second. String 4 lands in column 1, at
        // x = 449 + 116 = 565.
        const int column = i < 3 ? i : i - 3;
        const int x = 449 + 116 * column;
        const bool firstRow = i < 3;

        auto& label = stringLabels[static_cast<size_t> (i)];
        label.setText (stringNames[i], juce::dontSendNotification);
        label.setFont (font (13.0f, true));
        label.setBounds (x, firstRow ? 620 : 692, 106, 20);
        addChildComponent (label);

        auto& box = stringTuningBoxes[static_cast<size_t> (i)];
        // The 25 items run from an octave below tuning[i] to an octave above it. If that note were
        // 40, the list would span 28 to 52, with 40 itself at id 13.
        const int lowest = tuning[i] - 12;
        box.setComponentID (tuningIds[i]);
        for (int k = 0; k < 25; ++k)
            box.addItem (ChordLibrary::noteName (lowest + k), k + 1);
        box.setBounds (x, firstRow ? 643 : 715, 106, 31);
        addChildComponent (box);

        // The box is captured by reference, which is sound because it is an array member that
        // outlives this loop; lowest is copied.
        auto* attachment = attach (tuningIds[i], [&box, lowest] (float value)
                                   {
                                       // With lowest at 28, a value of 38 gives id 11, while 20
                                       // gives -7 and so clears the selection. No notification is
                                       // sent, so following the parameter does not write it back.
                                       const int id = static_cast<int> (value) - lowest + 1;
                                       // A note outside the box's two octaves selects nothing.
                                       box.setSelectedId (id >= 1 && id <= 25 ? id : 0, juce::dontSendNotification);
                                   });
        // Without an attachment the box keeps its items but neither follows nor sets a parameter.
        if (attachment == nullptr)
            continue;
        // Brings the box to the parameter's present value; onChange is not set yet, so nothing is
        // written.
        attachment->sendInitialUpdate();
        box.onChange = [this, &box, attachment, lowest]
        {
            if (box.getSelectedItemIndex() < 0)
                return;
            // The zero-based item index is the distance from the lowest note. A complete gesture
            // lets the host see one begin, change and end.
            attachment->setValueAsCompleteGesture (static_cast<float> (lowest + box.getSelectedItemIndex()));
            refreshShapes();
        };
    }

    capoBox.setComponentID ("capo");
    capoBox.addItem ("No capo", 1);
    // Ids are the fret plus one, from 1 for no capo to 13 for fret 12.
    for (int fret = 1; fret <= 12; ++fret)
        capoBox.addItem ("Capo / fret " + juce::String (fret), fret + 1);
    capoBox.setBounds (449, 773, 340, 31);
    bindCombo (capoBox, "capo", false);
    addChildComponent (capoBox);

    // Amp.
    ampModelBox.setComponentID ("amp-model");
    ampModelBox.addItemList ({ "Direct / DI", "Clean", "Crunch", "Lead" }, 1);
    ampModelBox.setBounds (449, 573, 340, 32);
    bindCombo (ampModelBox, "ampType", false);
    addChildComponent (ampModelBox);

    // The addresses of all six dials are collected before any is tagged, so each returned
    // reference must stay valid while the later dials are added. Tag 2 is the Amp page's number,
    // which showPerformancePage compares.
    for (auto& dial : { &addDial ("ampGain", "Gain", 445, 616, 104, 85), &addDial ("ampBass", "Bass", 562, 616, 104, 85),
                        &addDial ("ampMid", "Middle", 679, 616, 104, 85), &addDial ("ampTreble", "Treble", 445, 710, 104, 85),
                        &addDial ("ampCabinet", "Cabinet", 562, 710, 104, 85),
                        &addDial ("ampLevel", "Amp level", 679, 710, 104, 85) })
        dial->pageTag = 2;

    // Fills the preset box, which has no items until now.
    refreshTunings();
}

void InstrumentView::showPerformancePage (int requested)
{
    // A request out of range goes to the nearest page: -1 becomes 0 and 7 becomes 4. The clamped
    // number is also what the processor stores.
    const int p = juce::jlimit (0, 4, requested);
    page = p;
    processor.performancePage.exchange (p);

    for (int n = 0; n < 5; ++n)
        pageButtons[static_cast<size_t> (n)].setToggleState (n == p, juce::dontSendNotification);

    ampModelBox.setVisible (p == 2);
    pedalPanel.setVisible (p == 3);
    gesturesPanel.setVisible (p == 4);
    letRing.setVisible (p == 0);
    smoothChanges.setVisible (p == 0);

    const int guitar = processor.selectedGuitar();
    for (auto& dial : dials)
    {
        // Tags -2 and -3 ignore the page: the first shows its dial for guitar 0, the second for
        // guitars 0 and 1. Other tags must equal the page number. The guitar is read only here, so
        // these dials follow a change of guitar when this method runs again.
        const bool shown = dial->pageTag == -2 ? guitar == 0 : dial->pageTag == -3 ? guitar < 2 : dial->pageTag == p;
        dial->slider.setVisible (shown);
        dial->label.setVisible (shown);
    }

    const bool tuningPage = p == 1;
    tuningPresetBox.setVisible (tuningPage);
    saveTuningButton.setVisible (tuningPage);
    capoBox.setVisible (tuningPage);
    for (int i = 0; i < 6; ++i)
    {
        stringTuningBoxes[static_cast<size_t> (i)].setVisible (tuningPage);
        stringLabels[static_cast<size_t> (i)].setVisible (tuningPage);
    }

    repaint (sectionArea);
}

void InstrumentView::refreshTunings()
{
    // Clearing silently keeps onChange from running. It also drops the selection, so the box reads
    // "Custom tuning" unless a match is found below.
    tuningPresetBox.clear (juce::dontSendNotification);
    const auto& presets = processor.tunings.presets;
    for (int i = 0; i < presets.size(); ++i)
        tuningPresetBox.addItem (presets.getReference (i).name, i + 1);

    // The capo is not part of a tuning.
    const auto setup = processor.guitarSetup();
    // All the notes must be equal, and the first match wins when two presets hold the same tuning.
    for (int i = 0; i < presets.size(); ++i)
        if (std::equal (std::begin (setup.tuning), std::end (setup.tuning), std::begin (presets.getReference (i).notes)))
        {
            // Sent without notification, since onChange would load the tuning that is already in
            // use.
            tuningPresetBox.setSelectedId (i + 1, juce::dontSendNotification);
            break;
        }
}

void InstrumentView::saveTuning()
{
    // Not deleted here: the final true passed to enterModalState has the window deleted once it is
    // dismissed.
    auto* window = new juce::AlertWindow ("Save tuning", "Give this six-string tuning a name.",
                                          juce::MessageBoxIconType::NoIcon, nullptr);
    window->addTextEditor ("name", "My tuning", "Name");
    // The numbers given to the buttons come back as the dialog's result, which
    // tuningDialogFinished tests.
    window->addButton ("Save", 1, juce::KeyPress (juce::KeyPress::returnKey));
    window->addButton ("Cancel", 0, juce::KeyPress (juce::KeyPress::escapeKey));

    juce::Component::SafePointer<InstrumentView> self (this);
    // Either the view or the window may be gone when the callback runs, so both are checked before
    // the name is read.
    juce::Component::SafePointer<juce::AlertWindow> dialog (window);
    window->enterModalState (true, juce::ModalCallbackFunction::create ([self, dialog] (int result)
                             {
                                 if (self != nullptr && dialog != nullptr)
                                     self->tuningDialogFinished (result, dialog->getTextEditorContents ("name"));
                             }),
                             true);
}

juce::String InstrumentView::tuningSaveProblem (const juce::String& name) const
{
    // The second trim is needed because the cut can end on a space: with a limit of 5, "Open D"
    // would become "Open " and then "Open".
    const auto stored = name.trim().substring (0, TuningLibrary::maximumNameLength).trimEnd();
    bool factoryName = false;
    // The first factoryCount presets count as the factory ones, and jmin keeps the loop inside a
    // shorter list. Case is ignored, so a factory name in other capitals is refused too.
    for (int i = 0; i < juce::jmin (TuningLibrary::factoryCount, processor.tunings.presets.size()); ++i)
        factoryName = factoryName || stored.equalsIgnoreCase (processor.tunings.presets.getReference (i).name);
    if (stored.isEmpty() || factoryName)
        return "Use a custom name and try again.";
    // An empty result means the name itself is acceptable.
    return {};
}

void InstrumentView::tuningDialogFinished (int result, const juce::String& name)
{
    if (result != 1)
        return;

    // Read when the dialog is confirmed, so the notes saved are those in use then, not those from
    // when it opened.
    const auto setup = processor.guitarSetup();
    if (processor.tunings.save (name, setup.tuning))
    {
        // Rebuilds the list with the new entry. If an earlier preset has the same notes, the box
        // shows that one's name.
        refreshTunings();
        return;
    }

    // The library only answers yes or no; tell a refused name apart from a file that could not be written.
    auto problem = tuningSaveProblem (name);
    // With nothing wrong in the name, the failure is put down to the file, and its path is shown.
    if (problem.isEmpty())
        problem = "The tunings file could not be written: " + processor.tunings.file.getFullPathName();
    juce::AlertWindow::showMessageBoxAsync (juce::MessageBoxIconType::WarningIcon, "Could not save tuning", problem);
}
} // namespace acoustic
