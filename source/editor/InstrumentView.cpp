/*
 * Assembles the instrument's view from its panels, wires their callbacks together and drives them
 * from one timer. A change of guitar or tuning made in a panel refreshes the chord shapes, and a
 * changed shape repaints the fretboard and the header chips. Changes made elsewhere, such as a
 * library that finishes loading, are picked up by the polls in timerCallback. Key presses either
 * go to the strum bar, the preset navigator and the overlay, or queue a pluck for the processor.
 */
#include "editor/InstrumentView.h"
#include "editor/Layout.h"
#include "editor/StandaloneAudio.h"
#include "editor/Style.h"

namespace acoustic
{
using namespace style;

InstrumentView::InstrumentView (ElectricProcessor& owner)
    : processor (owner),
      fretboard (owner),
      effectsPanel (owner),
      about (accentColour, "Sampled Electric Guitar"),
      header (owner),
      strumBar (owner),
      chords (owner),
      performance (owner)
{
    setLookAndFeel (&look);
    setSize (layout::viewWidth, layout::viewHeight);
    setWantsKeyboardFocus (true);
    // Keys the focused fretboard does not consume climb to this view's keyPressed, so the
    // shortcuts still work after a click on the neck.
    fretboard.setWantsKeyboardFocus (true);

    addAndMakeVisible (header);
    header.setBounds (layout::header::band);
    // The button belongs to the overlay object but is a child of the header, so its bounds count
    // from the header's origin. The header band starts at 0, 0, which makes them equal to view
    // coordinates.
    header.addAndMakeVisible (about.aboutButton);
    about.aboutButton.setBounds (layout::header::about);
    addAndMakeVisible (strumBar);
    strumBar.setBounds (layout::strumBar::area);
    addAndMakeVisible (chords);
    chords.setBounds (layout::chords::section);
    addAndMakeVisible (fretboard);
    fretboard.setBounds (layout::fretboard::neck);
    addAndMakeVisible (effectsPanel);
    effectsPanel.setBounds (layout::effects);
    addAndMakeVisible (performance);
    performance.setBounds (layout::performance::section);

    addAndMakeVisible (libraryStatusLabel);
    libraryStatusLabel.setInterceptsMouseClicks (false, false);
    libraryStatusLabel.setBounds (layout::footer::status);
    libraryStatusLabel.setFont (font (12.0f, false));
    libraryStatusLabel.setColour (juce::Label::textColourId, captionColour);

    locateSamples.setBounds (layout::footer::locateSamples);
    locateSamples.onClick = [this] { chooseSampleFolder(); };
    locateSamples.setEnabled (! processor.library->loading.load());
    locateSamples.setMouseCursor (juce::MouseCursor::PointingHandCursor);
    addAndMakeVisible (locateSamples);

    // Over the fretboard, hidden until something keeps the instrument silent.
    for (auto* notice : { &libraryNotice, &audioNotice })
        addChildComponent (notice);
    libraryNotice.action.onClick = [this] { chooseSampleFolder(); };
    audioNotice.action.onClick = [this]
    {
        if (openAudioSettings != nullptr)
            openAudioSettings();
    };
    // Both hooks are set before the first pollNotices below, which already asks for the audio
    // output.
    audioOutputMissing = standalone::audioOutputMissing;
    openAudioSettings = [] { standalone::showAudioSettings(); };

    // Added last, so the open overlay covers every other child.
    addChildComponent (about);
    // Takes the size given by setSize above, so it has to come after it.
    about.setBounds (getLocalBounds());


    // Connected before the first refreshes below, so a callback fired by one of them already finds
    // its handler.
    header.onGuitarChanged = [this] { chords.refreshShapes(); };
    chords.onShapeChanged = [this] { shapeChanged(); };
    performance.tuning.onTuningChanged = [this] { chords.refreshShapes(); };

    // The page number lives in the processor, so a view built anew opens on the page stored there.
    performance.showPage (processor.performancePage.load());
    header.refreshModel();
    chords.refreshShapes();
    pollNotices();
    // Started last, so no tick meets a half-built view.
    startTimerHz (pollsPerSecond);
}

InstrumentView::~InstrumentView()
{
    // The timer stops first, so no tick reaches members that are being destroyed. The view must
    // also let go of the look, a member that is gone before the Component base is.
    stopTimer();
    setLookAndFeel (nullptr);
}

void InstrumentView::shapeChanged()
{
    fretboard.repaint();
    header.repaintChips();
}

//==============================================================================================
void InstrumentView::chooseSampleFolder()
{
    // launchAsync returns at once and the dialog needs its chooser alive, hence a member rather
    // than a local. Opening the dialog again replaces the previous chooser.
    folderChooser = std::make_unique<juce::FileChooser> ("Choose the Samples folder", juce::File (processor.library->root()),
                                                         juce::String(), true, false);
    // Becomes null when the view is deleted, so a folder chosen after that is dropped.
    juce::Component::SafePointer<InstrumentView> self (this);
    folderChooser->launchAsync (juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectDirectories,
                                [self] (const juce::FileChooser& chooser)
                                {
                                    if (self != nullptr)
                                        self->folderChosen (chooser.getResult());
                                });
}

void InstrumentView::folderChosen (const juce::File& folder)
{
    // A cancelled dialog gives an empty result; a file or a vanished folder is not a root either.
    if (folder == juce::File() || ! folder.isDirectory())
        return;
    // The outcome is not read here: the status label, the button and the notice pick it up on
    // later polls.
    processor.library->requestRoot (folder, true);
}

void InstrumentView::pollNotices()
{
    const auto& library = *processor.library;
    // One loaded bank is enough to hide the library notice, even while another load is running.
    bool anyBank = false;
    for (const auto& bank : library.banks)
        anyBank = anyBank || bank.load (std::memory_order_acquire) != nullptr;
    // Read once, so the notice's title and its button agree within one poll.
    const bool loading = library.loading.load();

    // Until a library loads, nothing can sound: say why, with the way to a library.
    if (anyBank)
        libraryNotice.setVisible (false);
    else
        libraryNotice.show (loading ? "Loading the sample library..." : "No sample library", library.status(), ! loading);

    // An empty hook counts as an output being present.
    const bool noOutput = audioOutputMissing != nullptr && audioOutputMissing();
    if (noOutput)
        audioNotice.show ("No audio output",
                          "No audio output device is open, so the instrument cannot be heard. Choose one in the audio settings.",
                          true);
    else
        audioNotice.setVisible (false);

    // Counted before placing, because a card's position depends on how many are shown. The neck's
    // centre is at y 283: one card starts at 237, two start at 185 and 289.
    const int count = (libraryNotice.isVisible() ? 1 : 0) + (audioNotice.isVisible() ? 1 : 0);
    int index = 0;
    for (auto* notice : { &libraryNotice, &audioNotice })
        if (notice->isVisible())
            notice->setBounds (layout::notices::card (index++, count));
}

//==============================================================================================
bool InstrumentView::keyPressed (const juce::KeyPress& key)
{
    // The order of the checks is their priority: the open overlay, the preset search, the chord
    // search field, then the playing keys. Returning true consumes the key.
    if (about.isVisible())
    {
        if (key.isKeyCode (juce::KeyPress::escapeKey))
        {
            about.close();
            return true;
        }
        // Tab still moves focus inside the overlay; nothing else reaches the instrument.
        return ! key.isKeyCode (juce::KeyPress::tabKey);
    }

    // Upper-casing lets either case of the key code match. This stands before the chord search
    // check, so the shortcut also works while typing there.
    if (key.getModifiers().isCommandDown() && juce::CharacterFunctions::toUpperCase (static_cast<juce::juce_wchar> (key.getKeyCode())) == 'F')
    {
        header.presetBar.navigator.show();
        return true;
    }

    // The argument true counts focus on a child of the search field as well. Space, digits and
    // Escape then belong to the text and play nothing.
    if (chords.chordSearch.hasKeyboardFocus (true))
        return false;

    if (key.isKeyCode (juce::KeyPress::spaceKey))
    {
        // The stroke the Chord keys play, without changing it or Auto pick.
        const int stroke = static_cast<int> (processor.value (paramId::stroke));
        // A value other than strumUp or pickChord falls back to strumDown.
        strumBar.play (stroke == Stroke::strumUp ? Stroke::strumUp : stroke == Stroke::pickChord ? Stroke::pickChord : Stroke::strumDown);
        return true;
    }

    if (key.isKeyCode (juce::KeyPress::upKey))
    {
        strumBar.choose (Stroke::strumUp);
        return true;
    }

    if (key.isKeyCode (juce::KeyPress::escapeKey))
    {
        strumBar.stopAll();
        return true;
    }

    // "1" to "6" pluck the strings of the chord, "1" the low E.
    const auto character = key.getTextCharacter();
    if (character >= '1' && character <= '6')
    {
        // "1" gives string 0 and "6" gives string 5, the index used for both the frets and the
        // string switches.
        const int string = static_cast<int> (character - '1');
        const auto shape = processor.selectedShape();
        // A negative fret marks a string the shape leaves out. Such a string, or a disabled one,
        // stays silent, but the key is still consumed.
        if (shape.frets[string] >= 0 && processor.stringEnabled (string))
            processor.enqueue ({ GuitarCommand::pluck, string, shape.frets[string], processor.value (paramId::velocity) / 127.0f,
                                 BankSlot::any });
        return true;
    }

    return false;
}

void InstrumentView::timerCallback()
{
    // A view without a peer is in no window and keeps polling, so the method also works when
    // called directly.
    if (getPeer() != nullptr && ! isShowing()) // on a window, but minimised or hidden
        return;

    strumBar.poll();
    header.refreshModel();
    // The tuning box follows tunings changed from anywhere, as the chord display does.
    if (chords.poll())
        performance.tuning.refreshTunings();
    // A host state restore reaches the page this way.
    performance.poll();

    // A Label repaints only when its text differs, so setting it on each tick is cheap.
    libraryStatusLabel.setText (processor.library->status() + "  /  " + juce::String (processor.chords.shapeCount)
                                    + " chord shapes",
                                juce::dontSendNotification);
    locateSamples.setEnabled (! processor.library->loading.load());
    pollNotices();

    // The neck is repainted only on ticks where pollStrings returns true.
    if (header.pollStrings())
        fretboard.repaint();
    header.pollMeter();

    performance.pedalPanel.poll();
    performance.gesturesPanel.poll();
    effectsPanel.poll();
    // Ticks skipped by the early return above are not counted here.
    if (++presetBarTicks >= presetBarDivider)
    {
        presetBarTicks = 0;
        header.presetBar.poll();
    }
}

//==============================================================================================
void InstrumentView::paint (juce::Graphics& g)
{
    g.fillAll (palette::nightBlue);

    g.setColour (accentColour);
    g.setFont (font (12.0f, true));
    drawLeft (g, "THE FRETBOARD", layout::fretboard::caption);
    g.setColour (captionColour);
    g.setFont (font (14.0f, false));
    drawLeft (g, "Click a fret  /  Drag STRUM  /  Chord keys follow the highlighted stroke", layout::fretboard::hint);

    // A parent paints before its children, so these cards lie behind the chord and performance
    // panels, which have the same bounds.
    paintSection (g, layout::chords::section, "01", "CHORD LIBRARY");
    paintSection (g, layout::performance::section, "02", "PERFORMANCE");
}
} // namespace acoustic
