#include "support/NeedsDisplay.h"
#include "support/ViewRig.h"

#include <gtest/gtest.h>

using namespace acoustic;
using editortest::drainCommands;

namespace
{
struct View : ::testing::Test, editortest::ViewRig
{
    juce::Image snapshot() { return view.createComponentSnapshot (view.getLocalBounds(), true, 1.0f); }
};

using R = juce::Rectangle<int>;

// A dial made by addDial (id, title, x, y, w, h): the slider below a 16-pixel caption band.
R dialSlider (int x, int y, int w, int h) { return { x, y + 16, w, h - 16 }; }
} // namespace

TEST_F (View, everyComponentHasItsPlaceAndVisibility)
{
    // A fresh processor: the Archtop, the Playing page, the C major chord.
    struct Row
    {
        const char* id;
        R bounds;
        bool shown;
    };
    const Row rows[] {
        { "guitar-model", { 380, 35, 266, 38 }, true },
        { "sg-lead-articulation", { 675, 44, 223, 31 }, false },
        { "t-style-pickup", { 675, 44, 108, 31 }, false },
        { "t-style-articulation", { 790, 44, 108, 31 }, false },
        { "microphone", dialSlider (675, 18, 105, 86), true },
        { "releaseNoise", dialSlider (790, 18, 105, 86), true },
        { "open-about", { 230, 39, 92, 32 }, true },
        { "instrument-about", { 0, 0, 1320, 850 }, false },
        { "strum-down", { 24, 427, 141, 40 }, true },
        { "strum-up", { 174, 427, 130, 40 }, true },
        { "pick-chord", { 313, 427, 130, 40 }, true },
        { "stop", { 452, 427, 82, 40 }, true },
        { "auto-pick", { 549, 428, 112, 38 }, true },
        { "midi-mode", { 1118, 431, 178, 33 }, true },
        { "root", { 44, 550, 87, 33 }, true },
        { "quality", { 141, 550, 253, 33 }, true },
        { "bass", { 44, 616, 112, 33 }, true },
        { "voicing", { 166, 616, 166, 33 }, true },
        { "chord-search", { 44, 666, 350, 34 }, true },
        { "performance-playing", { 448, 530, 68, 30 }, true },
        { "performance-tuning", { 522, 530, 60, 30 }, true },
        { "performance-amp", { 588, 530, 46, 30 }, true },
        { "performance-pedals", { 640, 530, 85, 30 }, true },
        { "performance-gestures", { 731, 530, 61, 30 }, true },
        { "velocity", dialSlider (445, 605, 104, 85), true },
        { "strum", dialSlider (562, 605, 104, 85), true },
        { "human", dialSlider (679, 605, 104, 85), true },
        { "palm", dialSlider (445, 697, 104, 85), true },
        { "release", dialSlider (562, 697, 104, 85), true },
        { "tempo", dialSlider (679, 697, 104, 85), true },
        { "smooth-changes", { 610, 787, 190, 26 }, true },
        { "tuning-preset", { 449, 575, 208, 31 }, false },
        { "save-tuning", { 666, 575, 123, 31 }, false },
        { "tuneLowE", { 449, 643, 106, 31 }, false },
        { "tuneA", { 565, 643, 106, 31 }, false },
        { "tuneD", { 681, 643, 106, 31 }, false },
        { "tuneG", { 449, 715, 106, 31 }, false },
        { "tuneB", { 565, 715, 106, 31 }, false },
        { "tuneHighE", { 681, 715, 106, 31 }, false },
        { "capo", { 449, 773, 340, 31 }, false },
        { "amp-model", { 449, 573, 340, 32 }, false },
        { "ampGain", dialSlider (445, 616, 104, 85), false },
        { "ampBass", dialSlider (562, 616, 104, 85), false },
        { "ampMid", dialSlider (679, 616, 104, 85), false },
        { "ampTreble", dialSlider (445, 710, 104, 85), false },
        { "ampCabinet", dialSlider (562, 710, 104, 85), false },
        { "ampLevel", dialSlider (679, 710, 104, 85), false },
    };

    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.id);
        auto* c = editortest::findById (view, row.id);
        ASSERT_NE (c, nullptr);
        EXPECT_EQ (c->getParentComponent(), &view) << "laid out in the view's own coordinates";
        EXPECT_EQ (c->getBounds(), row.bounds);
        EXPECT_EQ (c->isVisible(), row.shown);
    }

    // Hosted panels and the controls that carry no component ID.
    struct Member
    {
        const char* name;
        juce::Component& component;
        R bounds;
        bool shown;
    };
    const Member members[] {
        { "fretboard", view.fretboard, { 24, 158, 1272, 250 }, true },
        { "effectsPanel", view.effectsPanel, { 826, 486, 470, 326 }, true },
        { "pedalPanel", view.pedalPanel, { 430, 568, 380, 244 }, false },
        { "gesturesPanel", view.gesturesPanel, { 430, 568, 380, 244 }, false },
        { "presetBar", view.presetBar, { 917, 7, 214, 98 }, true },
        { "patternBox", view.patternBox, { 661, 431, 150, 33 }, true },
        { "divisionBox", view.divisionBox, { 820, 431, 112, 33 }, true },
        { "tempoLabel", view.tempoLabel, { 944, 435, 145, 25 }, true },
        { "libraryStatusLabel", view.libraryStatusLabel, { 24, 821, 760, 22 }, true },
        { "locateSamples", view.locateSamples, { 1146, 819, 150, 25 }, true },
        { "previousVoicing", view.previousVoicing, { 340, 616, 25, 33 }, true },
        { "nextVoicing", view.nextVoicing, { 369, 616, 25, 33 }, true },
        { "searchMessageLabel", view.searchMessageLabel, { 44, 701, 350, 17 }, true },
        { "chordNameLabel", view.chordNameLabel, { 45, 716, 328, 30 }, true },
        { "shapeStatusLabel", view.shapeStatusLabel, { 45, 790, 350, 19 }, true },
        { "letRing", view.letRing, { 446, 787, 155, 26 }, true },
        { "stringLabel 0", view.stringLabels[0], { 449, 620, 106, 20 }, false },
        { "stringLabel 5", view.stringLabels[5], { 681, 692, 106, 20 }, false },
    };
    for (const auto& member : members)
    {
        SCOPED_TRACE (member.name);
        EXPECT_EQ (member.component.getParentComponent(), &view);
        EXPECT_EQ (member.component.getBounds(), member.bounds);
        EXPECT_EQ (member.component.isVisible(), member.shown);
    }

    EXPECT_EQ (view.getWidth(), 1320);
    EXPECT_EQ (view.getHeight(), 850);
    EXPECT_EQ (&view.getLookAndFeel(), &view.look);
    EXPECT_EQ (&view.fretboard.getLookAndFeel(), &view.look) << "hosted panels draw with the view's look";
    EXPECT_TRUE (view.getWantsKeyboardFocus());
    EXPECT_TRUE (view.fretboard.getWantsKeyboardFocus());
    EXPECT_EQ (view.getChildren().getLast(), &view.about) << "the overlay covers every other child";

    // Dial captions sit above their sliders, three pixels wider on each side.
    for (const auto& dial : view.dials)
    {
        const auto s = dial->slider.getBounds();
        EXPECT_EQ (dial->label.getBounds(), R (s.getX() - 3, s.getY() - 16, s.getWidth() + 6, 19)) << dial->slider.getComponentID();
        EXPECT_EQ (dial->label.getText(), dial->slider.getName());
    }
}

TEST_F (View, dialsShowTheirParameterInItsUnitAndReadTypedNumbersBack)
{
    struct Case
    {
        const char* id;
        double value;
        const char* text;
    };
    const Case cases[] {
        { "strum", 70.0, "70 ms" },        { "release", 180.4, "180 ms" },   { "delayTime", 350.5, "351 ms" },
        { "output", -3.25, "-3.2 dB" },    { "body", 2.0, "2.0 dB" },        { "ampGain", 5.55, "5.5 dB" },
        { "ampCabinet", 40.0, "40 %" },    { "tempo", 99.5, "100 bpm" },     { "velocity", 100.0, "100" },
        { "human", 30.0, "30 %" },         { "microphone", 12.5, "13 %" },   { "strum", -2.5, "-3 ms" },
    };
    for (const auto& c : cases)
        EXPECT_EQ (InstrumentView::dialText (c.id, c.value), juce::String (c.text)) << c.id << " " << c.value;

    auto& strum = get<juce::Slider> ("strum");
    EXPECT_EQ (strum.getTextFromValue (strum.getValue()), InstrumentView::dialText ("strum", processor.value ("strum")));
    EXPECT_DOUBLE_EQ (strum.getValueFromText ("250 ms"), 250.0);
    EXPECT_DOUBLE_EQ (strum.getValueFromText ("-12.5dB"), -12.5);

    // The dial follows the parameter both ways, and double-click returns it to the default.
    processor.setParameter ("strum", 120.0f);
    EXPECT_DOUBLE_EQ (strum.getValue(), 120.0);
    strum.setValue (40.0, juce::sendNotificationSync);
    EXPECT_FLOAT_EQ (processor.value ("strum"), 40.0f);
    EXPECT_TRUE (strum.isDoubleClickReturnEnabled());
    auto* parameter = processor.state.getParameter ("strum");
    EXPECT_DOUBLE_EQ (strum.getDoubleClickReturnValue(), parameter->convertFrom0to1 (parameter->getDefaultValue()));

    EXPECT_EQ (strum.getSliderStyle(), juce::Slider::RotaryHorizontalVerticalDrag);
    const auto rotary = strum.getRotaryParameters();
    EXPECT_NEAR (rotary.startAngleRadians, 1.22 * juce::MathConstants<double>::pi, 1.0e-5);
    EXPECT_NEAR (rotary.endAngleRadians, 2.78 * juce::MathConstants<double>::pi, 1.0e-5);
    EXPECT_TRUE (rotary.stopAtEnd);
    EXPECT_EQ (strum.getTextBoxPosition(), juce::Slider::TextBoxBelow);
    EXPECT_EQ (strum.getTextBoxWidth(), 100);
    EXPECT_EQ (strum.getTextBoxHeight(), 20);
}

TEST_F (View, strumRowSetsTheStrokeAndQueuesItsCommand)
{
    struct Case
    {
        const char* id;
        float strokeBefore, arpBefore;
        float strokeAfter, arpAfter;
        GuitarCommand::Type type;
    };
    const Case cases[] {
        { "strum-down", 2.0f, 1.0f, 0.0f, 0.0f, GuitarCommand::strumDown },
        { "strum-up", 0.0f, 1.0f, 1.0f, 0.0f, GuitarCommand::strumUp },
        { "pick-chord", 0.0f, 1.0f, 2.0f, 1.0f, GuitarCommand::pickChord }, // picking keeps Auto pick
        { "stop", 1.0f, 1.0f, 1.0f, 0.0f, GuitarCommand::stop },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.id);
        processor.setParameter ("stroke", c.strokeBefore);
        processor.setParameter ("arp", c.arpBefore);
        drainCommands (processor);

        get<juce::Button> (c.id).triggerClick();
        ASSERT_TRUE (editortest::pumpUntil ([this] { return processor.commandFifo.getNumReady() > 0; }));
        const auto commands = drainCommands (processor);
        ASSERT_EQ (commands.size(), 1u);
        EXPECT_EQ (commands[0].type, c.type);
        EXPECT_EQ (commands[0].index, 0);
        EXPECT_EQ (commands[0].fret, 0);
        EXPECT_FLOAT_EQ (commands[0].velocity, 0.8f);
        EXPECT_EQ (commands[0].bank, -1);
        EXPECT_FLOAT_EQ (processor.value ("stroke"), c.strokeAfter);
        EXPECT_FLOAT_EQ (processor.value ("arp"), c.arpAfter);
    }

    // Auto pick is bound to "arp" and switching it on picks.
    processor.setParameter ("stroke", 0.0f);
    processor.setParameter ("arp", 0.0f);
    auto& autoPick = get<juce::Button> ("auto-pick");
    autoPick.triggerClick();
    ASSERT_TRUE (editortest::pumpUntil ([this] { return processor.value ("arp") > 0.5f; }));
    EXPECT_FLOAT_EQ (processor.value ("stroke"), 2.0f);
    autoPick.triggerClick();
    ASSERT_TRUE (editortest::pumpUntil ([this] { return processor.value ("arp") < 0.5f; }));
    EXPECT_FLOAT_EQ (processor.value ("stroke"), 2.0f) << "switching it off leaves the stroke";
}

TEST_F (View, theLitStrumButtonFollowsStrokeAndAutoPick)
{
    struct Case
    {
        float stroke, arp;
        bool down, up, pick;
    };
    const Case cases[] {
        { 0.0f, 0.0f, true, false, false }, { 1.0f, 0.0f, false, true, false }, { 2.0f, 0.0f, false, false, true },
        { 0.0f, 1.0f, false, false, true }, { 1.0f, 1.0f, false, false, true },
    };
    for (const auto& c : cases)
    {
        processor.setParameter ("stroke", c.stroke);
        processor.setParameter ("arp", c.arp);
        tick();
        EXPECT_EQ (view.strumDown.getToggleState(), c.down) << c.stroke << " " << c.arp;
        EXPECT_EQ (view.strumUp.getToggleState(), c.up) << c.stroke << " " << c.arp;
        EXPECT_EQ (view.pickChord.getToggleState(), c.pick) << c.stroke << " " << c.arp;
    }
    EXPECT_EQ (drainCommands (processor).size(), 0u) << "lighting a button plays nothing";
}

TEST_F (View, keyboardShortcuts)
{
    const auto shape = processor.selectedShape();
    int muted = -1, played = -1;
    for (int s = 0; s < 6; ++s)
        (shape.frets[s] < 0 ? muted : played) = s;
    ASSERT_GE (muted, 0) << "the default C major shape leaves the low E string out";
    ASSERT_GE (played, 0);

    struct Case
    {
        const char* name;
        juce::KeyPress key;
        float stroke, arp;
        bool consumed;
        std::vector<GuitarCommand> sent;
        float strokeAfter, arpAfter;
    };
    const auto digit = [] (int string) { return juce::KeyPress ('1' + string, {}, static_cast<juce::juce_wchar> ('1' + string)); };
    const float velocity = processor.value ("velocity") / 127.0f;
    const std::vector<Case> cases {
        { "space, stroke 0", juce::KeyPress (juce::KeyPress::spaceKey), 0, 0, true, { { GuitarCommand::strumDown, 0, 0, 0.8f, -1 } }, 0, 0 },
        { "space, stroke 1", juce::KeyPress (juce::KeyPress::spaceKey), 1, 0, true, { { GuitarCommand::strumUp, 0, 0, 0.8f, -1 } }, 1, 0 },
        { "space, stroke 2 with auto pick", juce::KeyPress (juce::KeyPress::spaceKey), 2, 1, true, { { GuitarCommand::pickChord, 0, 0, 0.8f, -1 } }, 2, 1 },
        { "up arrow", juce::KeyPress (juce::KeyPress::upKey), 2, 1, true, { { GuitarCommand::strumUp, 0, 0, 0.8f, -1 } }, 1, 0 },
        { "escape", juce::KeyPress (juce::KeyPress::escapeKey), 2, 1, true, { { GuitarCommand::stop, 0, 0, 0.8f, -1 } }, 2, 0 },
        { "digit on a muted string", digit (muted), 0, 0, true, {}, 0, 0 },
        { "digit on a played string", digit (played), 0, 0, true, { { GuitarCommand::pluck, played, shape.frets[played], velocity, -1 } }, 0, 0 },
        { "seven", digit (6), 0, 0, false, {}, 0, 0 },
        { "letter", juce::KeyPress ('a', {}, 'a'), 0, 0, false, {}, 0, 0 },
        { "ctrl+f opens the sound navigator", juce::KeyPress ('F', juce::ModifierKeys::commandModifier, 0), 0, 0, true, {}, 0, 0 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        processor.setParameter ("stroke", c.stroke);
        processor.setParameter ("arp", c.arp);
        drainCommands (processor);

        EXPECT_EQ (view.keyPressed (c.key), c.consumed);
        const auto sent = drainCommands (processor);
        ASSERT_EQ (sent.size(), c.sent.size());
        for (size_t i = 0; i < sent.size(); ++i)
        {
            EXPECT_EQ (sent[i].type, c.sent[i].type);
            EXPECT_EQ (sent[i].index, c.sent[i].index);
            EXPECT_EQ (sent[i].fret, c.sent[i].fret);
            EXPECT_FLOAT_EQ (sent[i].velocity, c.sent[i].velocity);
            EXPECT_EQ (sent[i].bank, -1);
        }
        EXPECT_FLOAT_EQ (processor.value ("stroke"), c.strokeAfter);
        EXPECT_FLOAT_EQ (processor.value ("arp"), c.arpAfter);
    }

    // A string switched off plays nothing from its digit either.
    processor.setParameter (stringIds[played], 0.0f);
    EXPECT_TRUE (view.keyPressed (digit (played)));
    EXPECT_EQ (drainCommands (processor).size(), 0u);
}

TEST_F (View, theAboutOverlaySwallowsKeysExceptTabAndEscape)
{
    view.about.open();
    ASSERT_TRUE (view.about.isVisible());

    for (const auto& key : { juce::KeyPress (juce::KeyPress::spaceKey), juce::KeyPress ('1', {}, '1'),
                             juce::KeyPress (juce::KeyPress::upKey), juce::KeyPress ('a', {}, 'a') })
    {
        EXPECT_TRUE (view.keyPressed (key)) << key.getTextDescription();
        EXPECT_EQ (drainCommands (processor).size(), 0u) << key.getTextDescription();
        EXPECT_TRUE (view.about.isVisible());
    }
    EXPECT_FALSE (view.keyPressed (juce::KeyPress (juce::KeyPress::tabKey))) << "Tab still moves the focus";
    EXPECT_FALSE (view.keyPressed (juce::KeyPress (juce::KeyPress::tabKey, juce::ModifierKeys::shiftModifier, 0)));

    EXPECT_TRUE (view.keyPressed (juce::KeyPress (juce::KeyPress::escapeKey)));
    EXPECT_FALSE (view.about.isVisible());
    EXPECT_EQ (drainCommands (processor).size(), 0u) << "the Escape that closes the overlay stops nothing";

    // Closed again, Escape is the stop key.
    EXPECT_TRUE (view.keyPressed (juce::KeyPress (juce::KeyPress::escapeKey)));
    EXPECT_EQ (drainCommands (processor).size(), 1u);
}

TEST_F (View, typingInTheChordSearchKeepsSpaceAndDigits)
{
    KOLVAR_NEEDS_DISPLAY();
    editortest::showOnDesktop (*editor);
    auto* peer = editor->getPeer();
    ASSERT_NE (peer, nullptr);

    auto& search = get<juce::TextEditor> ("chord-search");
    search.grabKeyboardFocus();
    ASSERT_TRUE (search.hasKeyboardFocus (true));

    for (const auto& key : { juce::KeyPress ('A', {}, 'A'), juce::KeyPress (juce::KeyPress::spaceKey, {}, ' '),
                             juce::KeyPress ('m', {}, 'm'), juce::KeyPress ('7', {}, '7'), juce::KeyPress ('3', {}, '3') })
        peer->handleKeyPress (key);

    EXPECT_EQ (search.getText(), "A m73");
    EXPECT_FALSE (view.keyPressed (juce::KeyPress ('2', {}, '2')));
    EXPECT_EQ (drainCommands (processor).size(), 0u);

    // Return runs the search; the blank inside is ignored, the trailing 3 makes it fail.
    peer->handleKeyPress (juce::KeyPress (juce::KeyPress::returnKey));
    EXPECT_TRUE (editortest::pumpUntil ([this] { return view.searchMessageLabel.getText() == InstrumentView::searchFailure; }));

    view.grabKeyboardFocus();
    EXPECT_TRUE (view.keyPressed (juce::KeyPress ('2', {}, '2')));
    editor->removeFromDesktop();
}

TEST_F (View, meterTextsAndSegments)
{
    struct Case
    {
        float peak;
        const char* text;
        int lit;   // segments lit, from the lowest
        int level; // tenths of a dB
    };
    // Segment k lights from 2k - 46 dB up.
    const Case cases[] {
        { 0.0f, "-inf dBFS", 0, -1000 },
        { 1.0e-6f, "-inf dBFS", 0, -1000 },     // -120 dB, limited to -100
        { 0.0101f, "-39.9 dBFS", 4, -399 },    // -39.9 dB: k = 0..3
        { 0.0099f, "-40.1 dBFS", 3, -401 },    // just below segment 3's -40 dB
        { 0.5f, "-6.0 dBFS", 20, -60 },        // -6.02 dB: k = 0..19
        { 0.8f, "-1.9 dBFS", 23, -19 },        // -1.94 dB: every segment from -2 dB
        { 1.0f, "0.0 dBFS", 23, 0 },
        { 2.0f, "6.0 dBFS", 23, 60 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.peak);
        EXPECT_EQ (InstrumentView::meterText (c.peak), juce::String (c.text));
        EXPECT_EQ (InstrumentView::meterLevel (c.peak), c.level);
        int lit = 0;
        for (int k = 0; k < 23; ++k)
            lit += InstrumentView::segmentLit (c.peak, k) ? 1 : 0;
        EXPECT_EQ (lit, c.lit);
    }
    EXPECT_EQ (InstrumentView::meterLevel (0.9886f), -1) << "-0.0996 dB to the nearest tenth";
    EXPECT_EQ (InstrumentView::meterLevel (0.99885f), 0) << "-0.01 dB to the nearest tenth";

    // The painted meter: segment k at (1160 + 6k, 39, 4, 12), lit teal up to 17, gold to 20, red above.
    const juce::Colour teal (0xFFD3B88C), gold (0xFF80CAFF), red (0xFFFF856F);
    auto segmentColour = [this] (int k) { return snapshot().getPixelAt (1162 + 6 * k, 45); };

    processor.outputPeak = 1.0f;
    tick();
    EXPECT_EQ (segmentColour (0), teal);
    EXPECT_EQ (segmentColour (17), teal);
    EXPECT_EQ (segmentColour (18), gold);
    EXPECT_EQ (segmentColour (20), gold);
    EXPECT_EQ (segmentColour (21), red);
    EXPECT_EQ (segmentColour (22), red);

    processor.outputPeak = 0.0f;
    tick();
    for (int k : { 0, 17, 18, 22 })
        EXPECT_NE (segmentColour (k), k <= 17 ? teal : k <= 20 ? gold : red) << k;
}

TEST_F (View, voiceCountLine)
{
    EXPECT_EQ (InstrumentView::voiceText (0), "0 voices");
    EXPECT_EQ (InstrumentView::voiceText (1), "1 voice");
    EXPECT_EQ (InstrumentView::voiceText (2), "2 voices");
    EXPECT_EQ (InstrumentView::voiceText (48), "48 voices");
}

TEST_F (View, noteNamesOfTheChipsUseSharps)
{
    EXPECT_EQ (InstrumentView::sharpNoteName (40), "E2");
    EXPECT_EQ (InstrumentView::sharpNoteName (60), "C4");
    EXPECT_EQ (InstrumentView::sharpNoteName (66), "F#4");
    EXPECT_EQ (InstrumentView::sharpNoteName (63), "D#4");
    EXPECT_EQ (InstrumentView::sharpNoteName (11), "B-1");
}

TEST_F (View, tempoAndLibraryStatusLines)
{
    processor.tempo = 131.0;
    tick();
    EXPECT_EQ (view.tempoLabel.getText(), "131.0 bpm");
    processor.tempo = 88.44;
    tick();
    EXPECT_EQ (view.tempoLabel.getText(), "88.4 bpm");

    EXPECT_EQ (view.libraryStatusLabel.getText(),
               processor.library->status() + "  /  " + juce::String (processor.chords.shapeCount) + " chord shapes");
    EXPECT_TRUE (view.libraryStatusLabel.getText().contains ("  /  "));
    EXPECT_EQ (view.locateSamples.isEnabled(), ! processor.library->loading.load());
}

TEST_F (View, locateSamplesIgnoresEverythingButAnExistingFolder)
{
    ASSERT_TRUE (editortest::pumpUntil ([this] { return ! processor.library->loading.load(); }, 20000));
    tick();
    EXPECT_TRUE (view.locateSamples.isEnabled());
    const auto before = processor.library->root();

    const auto scratch = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("kolvar-locate-" + juce::Uuid().toString());
    // The shape of a sample root (the library checks for these two folders), without recordings.
    ASSERT_TRUE (scratch.getChildFile ("shinyguitar/Samples/electric").createDirectory());
    ASSERT_TRUE (scratch.getChildFile ("cedarguitar/notes").createDirectory());
    const auto file = scratch.getChildFile ("not-a-folder.wav");
    ASSERT_TRUE (file.replaceWithText ("x"));

    // A file named like a guitar folder: the library would take its parent as the root.
    const auto namedLikeAGuitar = scratch.getChildFile ("sg-lead");
    ASSERT_TRUE (namedLikeAGuitar.replaceWithText ("x"));

    view.folderChosen ({});                                  // cancelled
    view.folderChosen (file);                                // a file
    view.folderChosen (namedLikeAGuitar);
    view.folderChosen (scratch.getChildFile ("gone"));       // a folder that does not exist
    EXPECT_EQ (processor.library->root(), before);

    view.folderChosen (scratch);
    EXPECT_TRUE (editortest::pumpUntil ([&] { return processor.library->root() != before; }, 20000));
    EXPECT_EQ (juce::File (processor.library->root()), scratch);
    ASSERT_TRUE (editortest::pumpUntil ([this] { return ! processor.library->loading.load(); }, 20000));
    scratch.deleteRecursively();
}

TEST_F (View, theGuitarChoiceShowsItsOwnHeaderControls)
{
    auto& model = get<juce::ComboBox> ("guitar-model");
    EXPECT_EQ (model.getNumItems(), 5);
    EXPECT_EQ (model.getItemText (3), ElectricProcessor::guitarNames()[3]);
    EXPECT_EQ (model.getSelectedId(), 1);

    struct Case
    {
        int guitar;
        bool mic, releaseNoise, tBoxes, leadBox;
    };
    const Case cases[] {
        { 3, false, false, true, false }, { 4, false, false, false, true }, { 1, false, true, false, false },
        { 2, false, false, false, false }, { 0, true, true, false, false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.guitar);
        model.setSelectedId (c.guitar + 1, juce::sendNotificationSync);
        EXPECT_EQ (processor.selectedGuitar(), c.guitar);
        tick();
        EXPECT_EQ (get ("microphone").isVisible(), c.mic);
        EXPECT_EQ (get ("releaseNoise").isVisible(), c.releaseNoise);
        EXPECT_EQ (view.dials[0]->label.isVisible(), c.mic) << "caption and slider together";
        EXPECT_EQ (view.dials[1]->label.isVisible(), c.releaseNoise);
        EXPECT_EQ (get ("t-style-pickup").isVisible(), c.tBoxes);
        EXPECT_EQ (get ("t-style-articulation").isVisible(), c.tBoxes);
        EXPECT_EQ (get ("sg-lead-articulation").isVisible(), c.leadBox);
    }

    // A guitar chosen elsewhere (automation, a preset) reaches the box at the next tick.
    processor.selectGuitar (3);
    tick();
    EXPECT_EQ (model.getSelectedId(), 4);

    // The T-style boxes are bound to their parameters.
    get<juce::ComboBox> ("t-style-pickup").setSelectedId (2, juce::sendNotificationSync);
    EXPECT_FLOAT_EQ (processor.value ("tPickup"), 1.0f);
    processor.setParameter ("tArticulation", 1.0f);
    EXPECT_EQ (get<juce::ComboBox> ("t-style-articulation").getSelectedId(), 2);
}

TEST_F (View, aRestoredStateWithThePedalPageShowsItWithinOneTick)
{
    juce::MemoryBlock block;
    {
        ElectricProcessor other;
        other.performancePage = 3;
        other.getStateInformation (block);
    }
    ASSERT_EQ (view.page, 0);
    processor.setStateInformation (block.getData(), static_cast<int> (block.getSize()));
    tick();
    EXPECT_EQ (view.page, 3);
    EXPECT_TRUE (view.pedalPanel.isVisible());
    EXPECT_FALSE (view.gesturesPanel.isVisible());
    EXPECT_TRUE (get<juce::Button> ("performance-pedals").getToggleState());
    EXPECT_FALSE (get<juce::Button> ("performance-playing").getToggleState());
}

TEST_F (View, anIdleTickChangesNothing)
{
    tick();
    const auto before = snapshot();
    const auto status = view.libraryStatusLabel.getText();
    const int items = view.voicingBox.getNumItems();
    tick();
    tick();
    EXPECT_EQ (view.libraryStatusLabel.getText(), status);
    EXPECT_EQ (view.voicingBox.getNumItems(), items);
    EXPECT_EQ (drainCommands (processor).size(), 0u);
    const auto after = snapshot();
    int differing = 0;
    for (int y = 0; y < before.getHeight(); y += 3)
        for (int x = 0; x < before.getWidth(); x += 3)
            differing += before.getPixelAt (x, y) != after.getPixelAt (x, y) ? 1 : 0;
    EXPECT_EQ (differing, 0);
}

TEST_F (View, theChipsShowTheSoundingNotes)
{
    // Chip i at (26 + 50 i, 79, 45, 23): gold while its string sounds.
    const juce::Colour gold (0xFF80CAFF);
    processor.engine.frets[1] = 3;
    tick();
    auto image = snapshot();
    EXPECT_EQ (image.getPixelAt (26 + 50 + 3, 90), gold);
    EXPECT_NE (image.getPixelAt (26 + 3, 90), gold);
    processor.engine.frets[1] = -1;
    tick();
    EXPECT_NE (snapshot().getPixelAt (26 + 50 + 3, 90), gold);
}

namespace
{
// Sits in the view's cached-image slot, where every repaint request of the view and its children
// arrives at once, so the test does not depend on when the window gets round to painting.
struct RepaintRequests : juce::CachedComponentImage
{
    void paint (juce::Graphics&) override {}
    bool invalidateAll() override { areas.add ({ 0, 0, 1 << 20, 1 << 20 }); return true; }
    bool invalidate (const juce::Rectangle<int>& area) override { areas.add (area); return true; }
    void releaseResources() override {}

    int countTouching (juce::Rectangle<int> area) const
    {
        int n = 0;
        for (const auto& requested : areas)
            n += requested.intersects (area) ? 1 : 0;
        return n;
    }

    juce::Array<juce::Rectangle<int>> areas;
};
} // namespace

TEST_F (View, theTimerRepaintsOnlyWhatChanged)
{
    view.stopTimer(); // the test ticks by hand
    auto* probe = new RepaintRequests();
    view.setCachedComponentImage (probe); // owned by the view from here on

    const R chips (24, 76, 332, 30), meter (1155, 12, 148, 94), section (430, 486, 380, 326);
    tick();
    probe->areas.clear();

    for (int i = 0; i < 5; ++i)
        tick();
    EXPECT_EQ (probe->countTouching (chips) + probe->countTouching (meter) + probe->countTouching (section), 0)
        << "idle ticks repaint nothing of the view's own areas";

    processor.outputPeak = 0.5f;
    tick();
    EXPECT_GT (probe->countTouching (meter), 0);
    EXPECT_EQ (probe->countTouching (chips), 0);
    probe->areas.clear();
    processor.outputPeak = 0.50001f; // the same tenth of a dB
    tick();
    EXPECT_EQ (probe->countTouching (meter), 0);

    processor.engine.frets[2] = 5;
    tick();
    EXPECT_GT (probe->countTouching (chips), 0);
    EXPECT_EQ (probe->countTouching (section), 0);

    probe->areas.clear();
    tick();
    EXPECT_EQ (probe->countTouching (meter) + probe->countTouching (chips), 0) << "and nothing once it is shown";

    view.setCachedComponentImage (nullptr);
}
