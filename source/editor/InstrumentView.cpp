#include "editor/InstrumentView.h"
#include "editor/ElectricLook.h"

#include <cmath>

namespace acoustic
{
namespace
{
constexpr float dialStart = 3.8327432f; // 1.22 pi
constexpr float dialEnd = 8.7336273f;   // 2.78 pi

void drawLeft (juce::Graphics& g, const juce::String& text, juce::Rectangle<int> area)
{
    g.drawText (text, area, juce::Justification::centredLeft, false);
}
} // namespace

juce::Font InstrumentView::font (float height, bool bold)
{
    return editorFont (height, bold);
}

InstrumentView::InstrumentView (ElectricProcessor& owner)
    : processor (owner),
      fretboard (owner),
      effectsPanel (owner),
      about (gold, "Sampled Electric Guitar"),
      presetBar (owner.presets, [this] (int index) { processor.loadPreset (index); }),
      pedalPanel (owner),
      gesturesPanel (owner)
{
    setLookAndFeel (&look);
    setSize (1320, 850);
    setWantsKeyboardFocus (true);
    fretboard.setWantsKeyboardFocus (true);

    buildHeader();
    buildStrumRow();
    buildChordSection();

    addAndMakeVisible (fretboard);
    fretboard.setBounds (24, 158, 1272, 250);
    addAndMakeVisible (effectsPanel);
    effectsPanel.setBounds (826, 486, 470, 326);
    addChildComponent (pedalPanel);
    pedalPanel.setBounds (430, 568, 380, 244);
    addChildComponent (gesturesPanel);
    gesturesPanel.setBounds (430, 568, 380, 244);
    addAndMakeVisible (about.aboutButton);
    about.aboutButton.setBounds (230, 39, 92, 32);
    addAndMakeVisible (presetBar);
    presetBar.setBounds (917, 7, 214, 98);

    buildPerformanceSection();
    buildFooter();

    // Added last, so the open overlay covers every other child.
    addChildComponent (about);
    about.setBounds (getLocalBounds());

    for (juce::Component* c : std::initializer_list<juce::Component*> {
             &strumDown, &strumUp, &pickChord, &stop, &autoPick, &locateSamples, &previousVoicing, &nextVoicing,
             &letRing, &smoothChanges, &saveTuningButton })
        c->setMouseCursor (juce::MouseCursor::PointingHandCursor);
    for (auto& b : chordNotes)
        b.setMouseCursor (juce::MouseCursor::PointingHandCursor);
    for (auto& b : pageButtons)
        b.setMouseCursor (juce::MouseCursor::PointingHandCursor);

    showPerformancePage (processor.performancePage.load());
    refreshModel();
    refreshShapes();
    startTimerHz (24);
}

InstrumentView::~InstrumentView()
{
    stopTimer();
    setLookAndFeel (nullptr);
}

//==============================================================================================
juce::ParameterAttachment* InstrumentView::attach (const char* id, std::function<void (float)> changed)
{
    auto* parameter = processor.state.getParameter (id);
    if (parameter == nullptr)
        return nullptr;
    comboAttachments.push_back (std::make_unique<juce::ParameterAttachment> (*parameter, std::move (changed)));
    return comboAttachments.back().get();
}

void InstrumentView::bindCombo (juce::ComboBox& box, const char* id, bool choosesChord)
{
    auto* attachment = attach (id, [&box] (float value)
                               { box.setSelectedId (static_cast<int> (value) + 1, juce::dontSendNotification); });
    if (attachment == nullptr)
        return;
    attachment->sendInitialUpdate();

    box.onChange = [this, &box, attachment, choosesChord]
    {
        if (box.getSelectedId() < 1)
            return;
        attachment->setValueAsCompleteGesture (static_cast<float> (box.getSelectedId() - 1));
        if (choosesChord)
        {
            // The chosen chord replaces any chord held on the Chord keys.
            processor.setParameter ("voicing", 0.0f);
            processor.engine.midiRoot.exchange (-1);
            processor.engine.midiKey.exchange (-1);
            refreshShapes();
        }
    };
}

juce::String InstrumentView::dialText (const juce::String& id, double value)
{
    const auto whole = juce::String (static_cast<int> (std::round (value)));
    if (id == "strum" || id == "release" || id == "delayTime")
        return whole + " ms";
    if (id == "output" || id == "body" || (id.startsWith ("amp") && id != "ampCabinet"))
        return juce::String (value, 1) + " dB";
    if (id == "tempo")
        return whole + " bpm";
    if (id == "velocity")
        return whole;
    return whole + " %";
}

InstrumentView::Dial& InstrumentView::addDial (const char* id, const char* title, int x, int y, int width, int height)
{
    dials.push_back (std::make_unique<Dial>());
    auto& dial = *dials.back();
    auto& slider = dial.slider;

    addAndMakeVisible (slider);
    slider.setComponentID (id);
    slider.setName (title);
    slider.setTitle (title);
    slider.setSliderStyle (juce::Slider::RotaryHorizontalVerticalDrag);
    slider.setRotaryParameters (dialStart, dialEnd, true);
    slider.setTextBoxStyle (juce::Slider::TextBoxBelow, false, width - 4, 20);
    slider.setBounds (x, y + 16, width, height - 16);

    addAndMakeVisible (dial.label);
    dial.label.setText (title, juce::dontSendNotification);
    dial.label.setJustificationType (juce::Justification::centred);
    dial.label.setFont (font (13.0f, false));
    dial.label.setBounds (x - 3, y, width + 6, 19);
    dial.label.setInterceptsMouseClicks (false, false);

    dial.attachment = std::make_unique<juce::AudioProcessorValueTreeState::SliderAttachment> (processor.state, id, slider);

    const juce::String parameterId (id);
    slider.textFromValueFunction = [parameterId] (double value) { return dialText (parameterId, value); };
    // Leading number only, so "250 ms" and "250" read the same.
    slider.valueFromTextFunction = [] (const juce::String& text) { return text.getDoubleValue(); };
    slider.updateText();

    if (auto* parameter = processor.state.getParameter (id))
        slider.setDoubleClickReturnValue (true, parameter->convertFrom0to1 (parameter->getDefaultValue()),
                                          juce::ModifierKeys::altModifier);
    return dial;
}

//==============================================================================================
void InstrumentView::buildHeader()
{
    modelBox.setComponentID ("guitar-model");
    modelBox.addItemList (ElectricProcessor::guitarNames(), 1);
    modelBox.setBounds (380, 35, 266, 38);
    modelBox.setTooltip ("Five recorded guitars. SG Lead has picked, slide, legato and natural harmonic recordings. "
                         "T-style has separate direct bridge/neck recordings, three sustain dynamics and recorded "
                         "mutes; one take per note. S-style has one mp dynamic and three takes per string. Existing "
                         "automation retains its original meaning.");
    modelBox.onChange = [this]
    {
        if (modelBox.getSelectedId() >= 1)
            processor.selectGuitar (modelBox.getSelectedId() - 1);
    };
    addAndMakeVisible (modelBox);

    leadArticulationBox.setComponentID ("sg-lead-articulation");
    leadArticulationBox.addItemList ({ "Picked", "Slide", "Legato", "Natural harmonic" }, 1);
    leadArticulationBox.setBounds (675, 44, 223, 31);
    bindCombo (leadArticulationBox, "leadArticulation", false);
    leadArticulationBox.setTooltip ("In Notes mode overlap two notes one or two semitones apart for a recorded slide, "
                                    "hammer-on or pull-off. Natural harmonics play at sounding pitch.");
    addAndMakeVisible (leadArticulationBox);

    tPickupBox.setComponentID ("t-style-pickup");
    tPickupBox.addItemList ({ "Bridge", "Neck" }, 1);
    tPickupBox.setBounds (675, 44, 108, 31);
    bindCombo (tPickupBox, "tPickup", false);
    tPickupBox.setTooltip ("Choose the separately recorded T-style pickup. No synthesized or phase-unverified blend.");
    addAndMakeVisible (tPickupBox);

    tArticulationBox.setComponentID ("t-style-articulation");
    tArticulationBox.addItemList ({ "Sustain", "Muted" }, 1);
    tArticulationBox.setBounds (790, 44, 108, 31);
    bindCombo (tArticulationBox, "tArticulation", false);
    tArticulationBox.setTooltip ("Sustain: three recorded dynamics. Muted: actual damped-string recordings, "
                                 "independent of playing strength. Palm damping on Playing adds further envelope "
                                 "damping.");
    addAndMakeVisible (tArticulationBox);

    addDial ("microphone", "Mic blend", 675, 18, 105, 86).pageTag = -2;
    addDial ("releaseNoise", "Release noise", 790, 18, 105, 86).pageTag = -3;
}

void InstrumentView::send (GuitarCommand::Type type, int index, int fret, float velocity)
{
    processor.enqueue ({ type, index, fret, velocity, -1 });
}

void InstrumentView::buildStrumRow()
{
    auto strumButton = [this] (juce::TextButton& button, const char* id, juce::Rectangle<int> bounds,
                               const juce::String& tooltip)
    {
        button.setComponentID (id);
        button.setBounds (bounds);
        button.setTooltip (tooltip);
        addAndMakeVisible (button);
    };

    strumButton (strumDown, "strum-down", { 24, 427, 141, 40 },
                 "Choose down strum for MIDI Chord keys and audition the chord. Low E to high E. MIDI C1 (24) "
                 "always triggers a down strum.");
    strumDown.onClick = [this]
    {
        processor.setParameter ("stroke", 0.0f);
        processor.setParameter ("arp", 0.0f);
        send (GuitarCommand::strumDown);
    };

    strumButton (strumUp, "strum-up", { 174, 427, 130, 40 },
                 "Choose up strum for MIDI Chord keys and audition the chord. High E to low E. Up arrow / MIDI D1 "
                 "(26).");
    strumUp.onClick = [this]
    {
        processor.setParameter ("stroke", 1.0f);
        processor.setParameter ("arp", 0.0f);
        send (GuitarCommand::strumUp);
    };

    strumButton (pickChord, "pick-chord", { 313, 427, 130, 40 },
                 "Choose picking for MIDI Chord keys and audition the selected pattern. Pattern, rate, tempo and "
                 "pick strength apply to MIDI too. Auto pick repeats while a chord key is held (or Let ring / pedal "
                 "holds it). MIDI E1 (28).");
    pickChord.onClick = [this]
    {
        processor.setParameter ("stroke", 2.0f);
        send (GuitarCommand::pickChord);
    };

    strumButton (stop, "stop", { 452, 427, 82, 40 },
                 "Stop notes, queued picks, delay and reverb. Escape / MIDI F1 (29).");
    stop.onClick = [this]
    {
        processor.setParameter ("arp", 0.0f);
        send (GuitarCommand::stop);
    };

    autoPick.setComponentID ("auto-pick");
    autoPick.setBounds (549, 428, 112, 38);
    addAndMakeVisible (autoPick);
    arpAttachment = std::make_unique<juce::AudioProcessorValueTreeState::ButtonAttachment> (processor.state, "arp", autoPick);
    autoPick.onClick = [this]
    {
        if (autoPick.getToggleState())
            processor.setParameter ("stroke", 2.0f);
    };

    patternBox.addItemList ({ "Ascending", "Descending", "Up and down", "Random" }, 1);
    patternBox.setBounds (661, 431, 150, 33);
    bindCombo (patternBox, "pattern", false);
    addAndMakeVisible (patternBox);

    divisionBox.addItemList ({ "1/4", "1/8", "1/16", "1/8 triplet" }, 1);
    divisionBox.setBounds (820, 431, 112, 33);
    bindCombo (divisionBox, "division", false);
    addAndMakeVisible (divisionBox);

    midiModeBox.setComponentID ("midi-mode");
    midiModeBox.addItemList ({ "Notes", "Chord keys" }, 1);
    midiModeBox.setBounds (1118, 431, 178, 33);
    bindCombo (midiModeBox, "midiMode", false);
    midiModeBox.setTooltip ("Notes: direct MIDI pitches. Chord keys: keys select the root and octave for the current "
                            "quality. C3-B3 uses the lower selected voicing; octaves above move higher within the "
                            "physical fretboard. Channel and poly aftertouch add vibrato. C1/D1/E1/F1 remain "
                            "performance keys. C4 = MIDI 60.");
    addAndMakeVisible (midiModeBox);

    for (auto* label : { &chordNameLabel, &shapeStatusLabel, &libraryStatusLabel, &tempoLabel, &searchMessageLabel })
    {
        addAndMakeVisible (*label);
        label->setInterceptsMouseClicks (false, false);
        label->setFont (font (13.0f, false));
    }

    tempoLabel.setBounds (944, 435, 145, 25);
    tempoLabel.setFont (font (12.0f, false));
}

void InstrumentView::buildFooter()
{
    libraryStatusLabel.setBounds (24, 821, 760, 22);
    libraryStatusLabel.setFont (font (12.0f, false));
    libraryStatusLabel.setColour (juce::Label::textColourId, muted);

    locateSamples.setBounds (1146, 819, 150, 25);
    locateSamples.onClick = [this] { chooseSampleFolder(); };
    locateSamples.setEnabled (! processor.library->loading.load());
    addAndMakeVisible (locateSamples);
}

void InstrumentView::chooseSampleFolder()
{
    folderChooser = std::make_unique<juce::FileChooser> ("Choose the Samples folder", juce::File (processor.library->root()),
                                                         juce::String(), true, false);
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
    processor.library->requestRoot (folder, true);
}

//==============================================================================================
void InstrumentView::refreshModel()
{
    const int g = processor.selectedGuitar();
    if (g == lastModel)
        return;

    lastModel = g;
    modelBox.setSelectedId (g + 1, juce::dontSendNotification);
    leadArticulationBox.setVisible (g == 4);
    tPickupBox.setVisible (g == 3);
    tArticulationBox.setVisible (g == 3);
    for (auto& dial : dials)
    {
        if (dial->pageTag != -2 && dial->pageTag != -3)
            continue;
        const bool shown = dial->pageTag == -2 ? g == 0 : g < 2;
        dial->slider.setVisible (shown);
        dial->label.setVisible (shown);
    }
    refreshShapes();
    repaint (0, 0, 1320, 112);
}

bool InstrumentView::keyPressed (const juce::KeyPress& key)
{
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

    if (key.getModifiers().isCommandDown() && juce::CharacterFunctions::toUpperCase (static_cast<juce::juce_wchar> (key.getKeyCode())) == 'F')
    {
        presetBar.navigator.show();
        return true;
    }

    if (chordSearch.hasKeyboardFocus (true))
        return false;

    if (key.isKeyCode (juce::KeyPress::spaceKey))
    {
        const int stroke = static_cast<int> (processor.value ("stroke"));
        send (stroke == 1 ? GuitarCommand::strumUp : stroke == 2 ? GuitarCommand::pickChord : GuitarCommand::strumDown);
        return true;
    }

    if (key.isKeyCode (juce::KeyPress::upKey))
    {
        processor.setParameter ("stroke", 1.0f);
        processor.setParameter ("arp", 0.0f);
        send (GuitarCommand::strumUp);
        return true;
    }

    if (key.isKeyCode (juce::KeyPress::escapeKey))
    {
        processor.setParameter ("arp", 0.0f);
        send (GuitarCommand::stop);
        return true;
    }

    const auto character = key.getTextCharacter();
    if (character >= '1' && character <= '6')
    {
        const int string = static_cast<int> (character - '1');
        const auto shape = processor.selectedShape();
        if (shape.frets[string] >= 0 && processor.stringEnabled (string))
            send (GuitarCommand::pluck, string, shape.frets[string], processor.value ("velocity") / 127.0f);
        return true;
    }

    return false;
}

int InstrumentView::enabledMask() const
{
    int mask = 0;
    for (int s = 0; s < 6; ++s)
        if (processor.value (stringIds[s]) > 0.5f)
            mask |= 1 << s;
    return mask;
}

int InstrumentView::meterLevel (float peak)
{
    if (peak <= 0.0f)
        return -1000;
    // Tenths of a dB, halves to even.
    return static_cast<int> (std::nearbyint (10.0 * juce::jmax (20.0 * std::log10 (static_cast<double> (peak)), -100.0)));
}

double InstrumentView::meterDecibels (float peak)
{
    if (peak <= 0.0f)
        return -100.0;
    return juce::jmax (20.0 * std::log10 (static_cast<double> (peak)), -100.0);
}

juce::String InstrumentView::meterText (float peak)
{
    const auto db = meterDecibels (peak);
    return db > -99.9 ? juce::String (db, 1) + " dBFS" : juce::String ("-inf dBFS");
}

bool InstrumentView::segmentLit (float peak, int segment)
{
    return meterDecibels (peak) >= 2.0 * segment - 46.0;
}

juce::String InstrumentView::voiceText (int voices)
{
    return juce::String (voices) + (voices == 1 ? " voice" : " voices");
}

juce::String InstrumentView::sharpNoteName (int midiNote)
{
    static const char* const names[12] { "C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B" };
    const int pitch = ((midiNote % 12) + 12) % 12;
    const int octave = (midiNote >= 0 ? midiNote / 12 : (midiNote - 11) / 12) - 1;
    return juce::String (names[pitch]) + juce::String (octave);
}

void InstrumentView::timerCallback()
{
    if (getPeer() != nullptr && ! isShowing()) // on a window, but minimised or hidden
        return;

    const int mode = processor.value ("arp") > 0.5f ? 2 : static_cast<int> (processor.value ("stroke"));
    strumDown.setToggleState (mode == 0, juce::dontSendNotification);
    strumUp.setToggleState (mode == 1, juce::dontSendNotification);
    pickChord.setToggleState (mode == 2, juce::dontSendNotification);

    refreshModel();

    {
        auto& engine = processor.engine;
        const int midiRoot = engine.midiRoot.load();
        const int root = midiRoot >= 0 ? midiRoot : static_cast<int> (processor.value ("root"));
        const auto shape = processor.selectedShape();
        int mask = 0;
        for (int s = 0; s < 6; ++s)
            if (shape.frets[s] >= 0 && processor.value (stringIds[s]) > 0.5f)
                mask |= 1 << s;
        const auto setup = processor.guitarSetup();
        const int key = midiRoot >= 0 ? engine.midiKey.load() : -1;
        const bool sameSetup = setup.capo == lastSetup.capo
                               && std::equal (std::begin (setup.tuning), std::end (setup.tuning), std::begin (lastSetup.tuning));

        if (root != lastRoot || key != lastKey || static_cast<int> (processor.value ("quality")) != lastQuality
            || static_cast<int> (processor.value ("bass")) - 1 != lastBass
            || static_cast<int> (processor.value ("voicing")) != lastVoicing || ! sameSetup || mask != lastMask)
        {
            refreshShapes();
            refreshTunings();
        }
    }

    if (const int shown = processor.performancePage.load(); shown != page)
        showPerformancePage (shown);

    libraryStatusLabel.setText (processor.library->status() + "  /  " + juce::String (processor.chords.shapeCount)
                                    + " chord shapes",
                                juce::dontSendNotification);

    const double tempo = processor.tempo.load();
    if (tempo != lastTempo || std::isnan (tempo) || std::isnan (lastTempo))
    {
        lastTempo = tempo;
        tempoLabel.setText (juce::String (tempo, 1) + " bpm", juce::dontSendNotification);
    }

    locateSamples.setEnabled (! processor.library->loading.load());

    {
        bool changed = false;
        for (int s = 0; s < 6; ++s)
        {
            const int fret = processor.engine.frets[s].load();
            changed = changed || fret != lastFrets[s];
            lastFrets[s] = fret;
        }
        const int enabled = enabledMask();
        changed = changed || enabled != lastEnabled;
        lastEnabled = enabled;
        if (changed)
        {
            fretboard.repaint();
            repaint (chipsX, chipsY, chipsWidth, chipsHeight);
        }
    }

    const int level = meterLevel (processor.outputPeak.load());
    const int voices = processor.engine.activeVoices.load();
    if (level != lastMeter || voices != lastVoices)
    {
        lastMeter = level;
        lastVoices = voices;
        repaint (1155, 12, 148, 94);
    }
}

//==============================================================================================
void InstrumentView::paint (juce::Graphics& g)
{
    g.fillAll (background);
    paintHeader (g);
    paintMeter (g);

    g.setColour (gold);
    g.setFont (font (12.0f, true));
    drawLeft (g, "THE FRETBOARD", { 26, 120, 270, 23 });
    g.setColour (muted);
    g.setFont (font (14.0f, false));
    drawLeft (g, "Click a fret  /  Drag STRUM  /  Chord keys follow the highlighted stroke", { 414, 120, 880, 23 });
    g.setFont (font (12.0f, true));
    drawLeft (g, "MIDI", { 1072, 435, 40, 25 });

    auto section = [&g] (juce::Rectangle<int> r, const juce::String& number, const juce::String& title)
    {
        g.setColour (panel);
        g.fillRoundedRectangle (r.toFloat(), 12.0f);
        g.setColour (juce::Colour (0xFF3A495E));
        g.drawRoundedRectangle (r.toFloat(), 12.0f, 1.0f);
        g.setColour (gold);
        g.setFont (font (12.0f, true));
        drawLeft (g, number, { r.getX() + 18, r.getY() + 14, 30, 24 });
        g.setColour (ink);
        g.setFont (font (17.0f, true));
        drawLeft (g, title, { r.getX() + 52, r.getY() + 12, r.getWidth() - 70, 28 });
    };
    section ({ 24, 486, 390, 326 }, "01", "CHORD LIBRARY");
    section ({ 430, 486, 380, 326 }, "02", "PERFORMANCE");

    paintChordCaptions (g);
    if (page == 0)
    {
        g.setColour (muted);
        g.setFont (font (12.0f, true));
        drawLeft (g, "PICK / STRUM / EXPRESSION", { 448, 568, 343, 27 });
    }
}

void InstrumentView::paintHeader (juce::Graphics& g)
{
    const int width = getWidth();
    g.setGradientFill (juce::ColourGradient (juce::Colour (0xFF1C344B), 0.0f, 0.0f, juce::Colour (0xFF1A2026), 880.0f, 114.0f, false));
    g.fillRect (0, 0, width, 112);
    g.setColour (gold.withAlpha (0.42f));
    g.fillRect (0, 111, width, 1);

    g.setColour (gold);
    g.setFont (font (12.0f, true));
    drawLeft (g, "KOLVAR AUDIO", { 26, 15, 300, 23 });
    g.setColour (ink);
    g.setFont (font (31.0f, true));
    drawLeft (g, "ELECTRIC", { 24, 34, 335, 43 });

    const auto setup = processor.guitarSetup();
    g.setFont (font (14.0f, true));
    for (int s = 0; s < 6; ++s)
    {
        const juce::Rectangle<int> chip (26 + 50 * s, 79, 45, 23);
        const int fret = processor.engine.frets[s].load();
        const bool sounding = fret >= 0;
        g.setColour (sounding ? gold : ink.withAlpha (0.075f));
        g.fillRoundedRectangle (chip.toFloat(), 4.0f);
        if (sounding)
            g.setColour (background);
        else
            g.setColour (processor.stringEnabled (s) ? ink : muted.withAlpha (0.55f));
        g.drawText (sharpNoteName (setup.tuning[s] + (sounding ? fret : setup.capo)), chip, juce::Justification::centred, true);
    }

    const int guitar = processor.selectedGuitar();
    g.setColour (muted);
    g.setFont (font (12.0f, true));
    drawLeft (g, "GUITAR", { 380, 9, 315, 19 });

    static const char* const modelLines[5] { "4 dynamics / 4 recorded takes", "4 dynamics / 3 recorded takes",
                                             "1 mp layer / 3 takes per string", "3 sustain layers / recorded mute",
                                             "SG Standard / bridge pickup DI" };
    g.setColour (gold);
    g.setFont (font (13.0f, false));
    drawLeft (g, modelLines[juce::jlimit (0, 4, guitar)], { 380, 80, 280, 23 });

    auto caption = [&g] (const juce::String& text, int x, int w, int y, int h)
    {
        g.setColour (muted);
        g.setFont (font (12.0f, true));
        drawLeft (g, text, { x, y, w, h });
    };
    auto value = [&g] (const juce::String& text, int x, int w, int y, int h, bool accent)
    {
        g.setColour (accent ? gold : muted);
        g.setFont (accent ? font (14.0f, false) : font (12.0f, false));
        drawLeft (g, text, { x, y, w, h });
    };

    switch (guitar)
    {
        case 1:
            caption ("PICKUP SOURCE", 675, 108, 18, 20);
            value ("Both pickups", 675, 108, 49, 24, true);
            value ("Recorded DI", 675, 108, 80, 20, false);
            break;
        case 2:
            caption ("PICKUP SOURCE", 675, 108, 18, 20);
            value ("Tex-Mex Strat", 675, 108, 49, 24, true);
            value ("Recorded signal", 675, 108, 80, 20, false);
            caption ("RELEASE", 790, 108, 18, 20);
            value ("Envelope only", 790, 108, 49, 24, true);
            value ("Playing tab", 790, 108, 80, 20, false);
            break;
        case 3:
            caption ("PICKUP", 675, 108, 18, 20);
            value ("Recorded DI", 675, 108, 80, 20, false);
            caption ("ARTICULATION", 790, 108, 18, 20);
            value ("1 recorded take", 790, 108, 80, 20, false);
            break;
        case 4:
            caption ("ARTICULATION", 675, 223, 18, 20);
            value ("Overlap for slides and legato", 675, 223, 80, 20, false);
            break;
        default: break;
    }
}

void InstrumentView::paintMeter (juce::Graphics& g)
{
    const float peak = processor.outputPeak.load();
    g.setColour (muted);
    g.setFont (font (13.0f, true));
    drawLeft (g, "MASTER", { 1160, 11, 136, 21 });

    for (int k = 0; k < 23; ++k)
    {
        const juce::Colour lit = k <= 17 ? teal : k <= 20 ? gold : juce::Colour (0xFFFF856F);
        g.setColour (segmentLit (peak, k) ? lit : ink.withAlpha (0.12f));
        g.fillRoundedRectangle (static_cast<float> (1160 + 6 * k), 39.0f, 4.0f, 12.0f, 1.0f);
    }

    g.setColour (ink);
    g.setFont (font (14.0f, false));
    drawLeft (g, meterText (peak), { 1160, 54, 136, 21 });
    g.setColour (muted);
    g.setFont (font (13.0f, false));
    drawLeft (g, voiceText (processor.engine.activeVoices.load()), { 1160, 78, 136, 22 });
}
} // namespace acoustic
