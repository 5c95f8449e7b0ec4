/*
 * Builds three of the performance section's five pages and the panel that switches between them.
 * The pages lay out their controls in their own coordinates and bind them to the processor's
 * parameters; TuningPage also lists, loads and saves tunings through the processor's library. All
 * five pages exist from the start and stay hidden until showPage() reveals one. showPage() writes
 * the choice to the processor's performancePage, and poll() compares that value with the local
 * page, so a change from either side ends up in the same place.
 */
#include "editor/PerformancePanel.h"

#include "core/Processor.h"

namespace acoustic
{
using namespace style;
namespace box = layout::performance;

namespace
{
// Both arrays are indexed by the Page enum, so their order must follow it: 3 is pedalPage, named
// "Distortion" and "performance-pedals".
const char* const pageNames[PerformancePanel::pageCount] { "Playing", "Tuning", "Amp", "Distortion", "Noises" };
const char* const pageIds[PerformancePanel::pageCount] { "performance-playing", "performance-tuning", "performance-amp",
                                                         "performance-pedals", "performance-gestures" };
const char* const stringNames[6] { "6 / Low E", "5 / A", "4 / D", "3 / G", "2 / B", "1 / High E" };

// Where a page's control sits, in the page's coordinates.
layout::Box onPage (layout::Box area) { return layout::inside (box::page, area); }

struct DialSpec
{
    const char* id;
    const char* title;
};

// Three columns of two rows each.
template <size_t n>
void addDials (std::array<Dial, n>& dials, juce::Component& page, ElectricProcessor& processor, const DialSpec (&specs)[n],
               const int (&rows)[2])
{
    // Fills row by row: k = 4 lands in column 1 of the second row. Only two rows are passed in, so
    // n may not exceed 6.
    for (size_t k = 0; k < n; ++k)
        addDial (dials[k], page, processor.state, specs[k].id, specs[k].title,
                 onPage (box::dial (static_cast<int> (k % 3), rows[k / 3])));
}
} // namespace

//==============================================================================================
PlayingPage::PlayingPage (ElectricProcessor& processor)
{
    static constexpr DialSpec specs[6] { { paramId::velocity, "Pick strength" }, { paramId::strum, "Strum time" },
                                         { paramId::human, "Humanize" },         { paramId::palm, "Palm damping" },
                                         { paramId::release, "Note release" },   { paramId::tempo, "Tempo" } };
    addDials (dials, *this, processor, specs, box::playing::dialRows);

    letRing.setBounds (onPage (box::playing::letRing));
    letRing.setTooltip ("Let MIDI notes decay naturally after key release. Re-plucking the same string still damps "
                        "its previous note. CC64 sustain is supported.");
    letRing.setMouseCursor (juce::MouseCursor::PointingHandCursor);
    addAndMakeVisible (letRing);
    ringAttachment = std::make_unique<juce::AudioProcessorValueTreeState::ButtonAttachment> (processor.state, paramId::ring, letRing);

    smoothChanges.setComponentID ("smooth-changes");
    smoothChanges.setBounds (onPage (box::playing::smoothChanges));
    smoothChanges.setTooltip ("MIDI Chord keys: keep common notes on the same strings across different chords, damp "
                              "changed frets, and keep Auto pick on its existing rhythmic grid. Repeating the same "
                              "chord still rearticulates it. Short key-release gaps up to 40 ms can connect common "
                              "notes. Off: retrigger every chord.");
    smoothChanges.setMouseCursor (juce::MouseCursor::PointingHandCursor);
    addAndMakeVisible (smoothChanges);
    legatoAttachment = std::make_unique<juce::AudioProcessorValueTreeState::ButtonAttachment> (processor.state, paramId::legato, smoothChanges);
}

void PlayingPage::paint (juce::Graphics& g)
{
    g.setColour (captionColour);
    g.setFont (font (12.0f, true));
    drawLeft (g, "PICK / STRUM / EXPRESSION", onPage (box::playing::caption));
}

//==============================================================================================
TuningPage::TuningPage (ElectricProcessor& owner) : processor (owner), bindings (owner.state)
{
    namespace tuningBox = box::tuning;

    tuningPresetBox.setComponentID ("tuning-preset");
    tuningPresetBox.setBounds (onPage (tuningBox::preset));
    tuningPresetBox.setTextWhenNothingSelected ("Custom tuning");
    // An ID of 0 means no stored tuning is selected, as after a rebuild without a match. Otherwise
    // ID minus 1 is the index in the library's preset list, the numbering refreshTunings() gives
    // the items.
    tuningPresetBox.onChange = [this]
    {
        if (tuningPresetBox.getSelectedId() > 0)
        {
            processor.loadTuning (tuningPresetBox.getSelectedId() - 1);
            if (onTuningChanged != nullptr)
                onTuningChanged();
        }
    };
    addAndMakeVisible (tuningPresetBox);

    saveTuningButton.setComponentID ("save-tuning");
    saveTuningButton.setBounds (onPage (tuningBox::save));
    saveTuningButton.onClick = [this] { saveTuning(); };
    saveTuningButton.setMouseCursor (juce::MouseCursor::PointingHandCursor);
    addAndMakeVisible (saveTuningButton);

    for (int i = 0; i < 6; ++i)
    {
        auto& label = stringLabels[static_cast<size_t> (i)];
        label.setText (stringNames[i], juce::dontSendNotification);
        label.setFont (font (13.0f, true));
        label.setBounds (onPage (tuningBox::stringLabel (i)));
        addAndMakeVisible (label);

        // Two octaves around the string's standard pitch.
        auto& stringBox = stringTuningBoxes[static_cast<size_t> (i)];
        // Item k stands for note lowest + k, with the standard pitch in the middle at k = 12. For
        // a standard pitch of 40, lowest is 28 and the items run from 28 to 52.
        const int lowest = tuning[i] - 12;
        stringBox.setComponentID (tuningIds[i]);
        for (int k = 0; k < 25; ++k)
            stringBox.addItem (ChordLibrary::noteName (lowest + k), k + 1);
        stringBox.setBounds (onPage (tuningBox::stringBox (i)));
        addAndMakeVisible (stringBox);

        // Carries parameter changes to the box. With lowest 28, a value of 45 gives ID 18, and the
        // silent selection keeps the box from writing the value straight back.
        auto* attachment = bindings.attach (tuningIds[i], [&stringBox, lowest] (float value)
                                            {
                                                const int id = static_cast<int> (value) - lowest + 1;
                                                // A note outside the box's two octaves selects nothing.
                                                stringBox.setSelectedId (id >= 1 && id <= 25 ? id : 0, juce::dontSendNotification);
                                            });
        if (attachment == nullptr)
            continue;
        attachment->sendInitialUpdate();
        stringBox.onChange = [this, &stringBox, attachment, lowest]
        {
            // No selection has index -1, which would otherwise write the note just below the box's
            // range.
            if (stringBox.getSelectedItemIndex() < 0)
                return;
            // Sent as one complete gesture, so a host sees the choice as a single edit. Index 17
            // with lowest 28 writes 45, the reverse of the mapping above.
            attachment->setValueAsCompleteGesture (static_cast<float> (lowest + stringBox.getSelectedItemIndex()));
            if (onTuningChanged != nullptr)
                onTuningChanged();
        };
    }

    capoBox.setComponentID ("capo");
    capoBox.addItem ("No capo", 1);
    // Fret n gets ID n + 1, so the item index equals the fret number and "No capo" is 0.
    for (int fret = 1; fret <= 12; ++fret)
        capoBox.addItem ("Capo / fret " + juce::String (fret), fret + 1);
    capoBox.setBounds (onPage (tuningBox::capo));
    bindings.combo (capoBox, paramId::capo);
    addAndMakeVisible (capoBox);

    refreshTunings();
}

void TuningPage::refreshTunings()
{
    // Rebuilt without notifications, since the box's handler would load a tuning and change the
    // strings that the list is only meant to reflect.
    tuningPresetBox.clear (juce::dontSendNotification);
    const auto& presets = processor.tunings.presets;
    for (int i = 0; i < presets.size(); ++i)
        tuningPresetBox.addItem (presets.getReference (i).name, i + 1);

    // The capo is not part of a tuning.
    const auto setup = processor.guitarSetup();
    // The first match wins, so of two tunings with equal notes the earlier one is shown. Without a
    // match the cleared box reads "Custom tuning".
    for (int i = 0; i < presets.size(); ++i)
        if (std::equal (std::begin (setup.tuning), std::end (setup.tuning), std::begin (presets.getReference (i).notes)))
        {
            tuningPresetBox.setSelectedId (i + 1, juce::dontSendNotification);
            break;
        }
}

void TuningPage::saveTuning()
{
    auto* window = newDialog (*this, "Save tuning", "Give this six-string tuning a name.");
    window->addTextEditor ("name", "My tuning", "Name");
    window->addButton ("Save", 1, juce::KeyPress (juce::KeyPress::returnKey));
    window->addButton ("Cancel", 0, juce::KeyPress (juce::KeyPress::escapeKey));

    // The dialog runs asynchronously, so the page may be gone when the answer comes. The safe
    // pointers turn null in that case and the callback does nothing.
    juce::Component::SafePointer<TuningPage> self (this);
    juce::Component::SafePointer<juce::AlertWindow> dialog (window);
    window->enterModalState (true, juce::ModalCallbackFunction::create ([self, dialog] (int result)
                             {
                                 if (self != nullptr && dialog != nullptr)
                                     self->tuningDialogFinished (result, dialog->getTextEditorContents ("name"));
                             }),
                             true);
    focusField (*window, "name");
}

juce::String TuningPage::tuningSaveProblem (const juce::String& name) const
{
    // The name is trimmed, cut to the limit and trimmed again because the cut can leave a trailing
    // space: with a limit of 5, "Open G" becomes "Open".
    const auto stored = name.trim().substring (0, TuningLibrary::maximumNameLength).trimEnd();
    bool factoryName = false;
    // Factory tunings occupy the first factoryCount places; the minimum keeps the loop inside a
    // shorter list. Case is ignored, so a factory name typed in other capitals is refused too.
    for (int i = 0; i < juce::jmin (TuningLibrary::factoryCount, processor.tunings.presets.size()); ++i)
        factoryName = factoryName || stored.equalsIgnoreCase (processor.tunings.presets.getReference (i).name);
    if (stored.isEmpty() || factoryName)
        return "Use a custom name and try again.";
    return {};
}

void TuningPage::tuningDialogFinished (int result, const juce::String& name)
{
    // Only Save returns 1; Cancel and Escape return 0.
    if (result != 1)
        return;

    // Read when the dialog is answered, not when it opened, so a string changed in between is
    // saved as it now stands.
    const auto setup = processor.guitarSetup();
    if (processor.tunings.save (name, setup.tuning))
    {
        refreshTunings();
        return;
    }

    // The library only answers yes or no; tell a refused name apart from a file that could not be written.
    auto problem = tuningSaveProblem (name);
    // An acceptable name leaves the file as the remaining cause, so its path is shown to the user.
    if (problem.isEmpty())
        problem = "The tunings file could not be written: " + processor.tunings.file.getFullPathName();
    showMessage (*this, juce::MessageBoxIconType::WarningIcon, "Could not save tuning", problem);
}

//==============================================================================================
AmpPage::AmpPage (ElectricProcessor& processor) : bindings (processor.state)
{
    ampModelBox.setComponentID ("amp-model");
    ampModelBox.addItemList ({ "Direct / DI", "Clean", "Crunch", "Lead" }, 1);
    ampModelBox.setBounds (onPage (box::amp::model));
    bindings.combo (ampModelBox, paramId::ampType);
    addAndMakeVisible (ampModelBox);

    static constexpr DialSpec specs[6] { { paramId::ampGain, "Gain" },       { paramId::ampBass, "Bass" },
                                         { paramId::ampMid, "Middle" },      { paramId::ampTreble, "Treble" },
                                         { paramId::ampCabinet, "Cabinet" }, { paramId::ampLevel, "Amp level" } };
    addDials (dials, *this, processor, specs, box::amp::dialRows);
}

//==============================================================================================
PerformancePanel::PerformancePanel (ElectricProcessor& owner)
    : processor (owner), playing (owner), tuning (owner), amp (owner), pedalPanel (owner), gesturesPanel (owner)
{
    for (int n = 0; n < pageCount; ++n)
    {
        auto& button = pageButtons[static_cast<size_t> (n)];
        button.setButtonText (pageNames[n]);
        button.setComponentID (pageIds[n]);
        button.setBounds (layout::inside (box::section, box::pageButtons[n]));
        button.onClick = [this, n] { showPage (n); };
        button.setMouseCursor (juce::MouseCursor::PointingHandCursor);
        addAndMakeVisible (button);
    }

    const auto page = layout::inside (box::section, box::page);
    // Added hidden, all with the same bounds. page starts at -1, so the first poll() finds a
    // difference and shows the stored page.
    for (juce::Component* c : std::initializer_list<juce::Component*> { &playing, &tuning, &amp, &pedalPanel, &gesturesPanel })
    {
        addChildComponent (c);
        c->setBounds (page);
    }
}

void PerformancePanel::showPage (int requested)
{
    const int p = juce::jlimit (0, pageCount - 1, requested);
    page = p;
    // Stores the clamped number, not the requested one. If performancePage held 9, poll() would
    // ask for 9, show page 4 and write 4 back, so the next poll finds them equal.
    processor.performancePage.exchange (p);

    // Set silently, because a click notification would call showPage() again from inside itself.
    for (int n = 0; n < pageCount; ++n)
        pageButtons[static_cast<size_t> (n)].setToggleState (n == p, juce::dontSendNotification);

    playing.setVisible (p == playingPage);
    tuning.setVisible (p == tuningPage);
    amp.setVisible (p == ampPage);
    pedalPanel.setVisible (p == pedalPage);
    gesturesPanel.setVisible (p == gesturesPage);
    repaint();
}

void PerformancePanel::poll()
{
    if (const int shown = processor.performancePage.load(); shown != page)
        showPage (shown);
}
} // namespace acoustic
