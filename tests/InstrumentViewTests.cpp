/*
 * Drives a complete editor view against a live processor and checks layout, texts, controls,
 * shortcuts, painting and notices. Each test gets its own rig, changes the processor or a control,
 * then reads the other side. Bound controls and parameters follow each other at once, while pages,
 * peaks, sounding frets and guitars chosen elsewhere are brought into the view with tick(). Clicks
 * made with triggerClick arrive through the message queue, so those tests pump it until the effect
 * is visible. Playing actions are read as commands from the processor's queue, drained beforehand
 * so that only the action under test is counted.
 */
#include "support/NeedsDisplay.h"
#include "support/SampleLibraryFixture.h"
#include "support/ViewRig.h"

#include <gtest/gtest.h>

using namespace acoustic;
using editortest::drainCommands;

namespace
{
struct View : ::testing::Test, editortest::ViewRig
{
    // Paints the whole view at scale 1, so pixel coordinates in the tests are view coordinates.
    juce::Image snapshot() { return view.createComponentSnapshot (view.getLocalBounds(), true, 1.0f); }
};

using R = juce::Rectangle<int>;

// A dial's caption sits on top of its slider by a few pixels; everything else keeps apart.
bool captionOverSlider (const juce::Component& a, const juce::Component& b)
{
    // The lambda takes the caption as `top`, and both orders are tried because the pair loop does
    // not know which component is the label. With a slider at y 100, a caption from 84 to 103
    // passes since it reaches 3 pixels in; one ending at 104 does not.
    auto pair = [] (const juce::Component& top, const juce::Component& bottom)
    {
        return dynamic_cast<const juce::Label*> (&top) != nullptr && dynamic_cast<const juce::Slider*> (&bottom) != nullptr
            && top.getY() < bottom.getY() && top.getBottom() - bottom.getY() <= 3;
    };
    return pair (a, b) || pair (b, a);
}

// The controls of one section: each visible child of `section` lies inside it, and no two overlap.
// `except` names pairs (by component ID or, failing that, button text) allowed to overlap.
void checkSection (const juce::Component& section, const juce::String& name, const juce::StringArray& stickingOut = {},
                   const juce::StringArray& overlapping = {})
{
    SCOPED_TRACE (name);
    // Gives a component the name used in failure messages and in both exception lists. The
    // component ID wins; only without one does a button or label fall back to its text, so a
    // component of another kind without an ID is named by an empty string.
    auto label = [] (const juce::Component& c)
    {
        if (auto* button = dynamic_cast<const juce::Button*> (&c); button != nullptr && c.getComponentID().isEmpty())
            return button->getButtonText();
        if (auto* text = dynamic_cast<const juce::Label*> (&c); text != nullptr && c.getComponentID().isEmpty())
            return text->getText();
        return c.getComponentID();
    };

    // Hidden children are left out, so what gets checked depends on the guitar and page selected
    // before the call.
    std::vector<const juce::Component*> shown;
    for (auto* child : section.getChildren())
        if (child->isVisible())
            shown.push_back (child);

    for (auto* c : shown)
        if (! stickingOut.contains (label (*c)))
        {
            EXPECT_TRUE (section.getLocalBounds().contains (c->getBounds())) << label (*c) << " " << c->getBounds().toString();
        }

    for (size_t i = 0; i < shown.size(); ++i)
        for (size_t j = i + 1; j < shown.size(); ++j)
        {
            const auto& a = *shown[i];
            const auto& b = *shown[j];
            if (! a.getBounds().intersects (b.getBounds()) || captionOverSlider (a, b))
                continue;
            // The order within a pair follows child order, which a caller need not know: the
            // exception is accepted written either way round.
            const auto pairName = label (a) + " / " + label (b);
            if (! overlapping.contains (pairName) && ! overlapping.contains (label (b) + " / " + label (a)))
                ADD_FAILURE() << pairName << " overlap: " << a.getBounds().toString() << " and " << b.getBounds().toString();
        }
}
} // namespace

TEST_F (View, sectionsTileTheWindowAndHoldTheirControls)
{
    // The sections as the view places them, and the hosted panels at their fixed places.
    EXPECT_EQ (view.getLocalBounds(), R (0, 0, 1320, 850));
    const std::pair<const char*, juce::Component*> sections[] {
        { "header", &view.header },         { "fretboard", &view.fretboard }, { "strum bar", &view.strumBar },
        { "chords", &view.chords },          { "performance", &view.performance }, { "effects", &view.effectsPanel },
    };
    EXPECT_EQ (view.header.getBounds(), layout::header::band);
    EXPECT_EQ (view.fretboard.getBounds(), R (24, 158, 1272, 250));
    EXPECT_EQ (view.strumBar.getBounds(), layout::strumBar::area);
    EXPECT_EQ (view.chords.getBounds(), R (24, 486, 390, 326));
    EXPECT_EQ (view.performance.getBounds(), R (430, 486, 380, 326));
    EXPECT_EQ (view.effectsPanel.getBounds(), R (826, 486, 470, 326));
    EXPECT_EQ (inView (view.header.presetBar), R (917, 7, 214, 98));
    // These five panels are expected in the same rectangle, so which one the user sees is decided
    // by visibility, not by position.
    for (auto* page : std::initializer_list<juce::Component*> { &view.performance.playing, &view.performance.tuning,
                                                               &view.performance.amp, &view.performance.pedalPanel,
                                                               &view.performance.gesturesPanel })
        EXPECT_EQ (inView (*page), R (430, 568, 380, 244));
    EXPECT_EQ (view.about.getBounds(), view.getLocalBounds());

    for (size_t i = 0; i < std::size (sections); ++i)
    {
        const auto a = sections[i].second->getBounds();
        EXPECT_TRUE (view.getLocalBounds().contains (a)) << sections[i].first;
        for (size_t j = i + 1; j < std::size (sections); ++j)
            EXPECT_FALSE (a.intersects (sections[j].second->getBounds())) << sections[i].first << " / " << sections[j].first;
    }
    // The footer's status line and button sit below the sections.
    for (auto* c : std::initializer_list<juce::Component*> { &view.libraryStatusLabel, &view.locateSamples })
    {
        EXPECT_TRUE (view.getLocalBounds().contains (c->getBounds()));
        // The chords panel stands for the whole row here: its bottom is 486 + 326 = 812, the same
        // as that of the performance and effects panels.
        EXPECT_GE (c->getY(), view.chords.getBottom());
        EXPECT_FALSE (c->getBounds().intersects (view.effectsPanel.getBounds()));
    }
    EXPECT_FALSE (view.libraryStatusLabel.getBounds().intersects (view.locateSamples.getBounds()));

    // Every guitar on every page: each section's controls inside it and apart from each other.
    // The pedal's mix slider starts under its caption, "Dry / Wet", by design: the caption is
    // short and left-aligned.
    for (int guitar = 0; guitar < Guitar::count; ++guitar)
    {
        // Guitar first, then a tick, then the page: the tick lets the view show the controls of
        // the new guitar before they are measured.
        processor.selectGuitar (guitar);
        tick();
        for (int page = 0; page < PerformancePanel::pageCount; ++page)
        {
            SCOPED_TRACE ("guitar " + juce::String (guitar) + " page " + juce::String (page));
            view.performance.showPage (page);
            checkSection (view.header, "header");
            checkSection (view.strumBar, "strum bar");
            checkSection (view.chords, "chords");
            checkSection (view.performance, "performance");
            checkSection (view.performance.playing, "playing");
            checkSection (view.performance.tuning, "tuning");
            checkSection (view.performance.amp, "amp");
            // The exception is spelled as checkSection builds it: the slider's ID, a separating
            // slash, then the caption's text, which has a slash of its own.
            checkSection (view.performance.pedalPanel, "pedal", {}, { "pedalMix / Dry / Wet" });
            checkSection (view.performance.gesturesPanel, "gestures");
        }
    }
    for (int page = 0; page < fxPageCount; ++page)
    {
        view.effectsPanel.showPage (static_cast<FxPage> (page));
        checkSection (view.effectsPanel, "effects page " + juce::String (page));
    }
}

TEST_F (View, whatAFreshEditorShows)
{
    // A fresh processor: the Archtop, the Playing page, the C major chord.
    struct Row
    {
        const char* id;
        bool shown;
    };
    // A false row means present but hidden: controls of other guitars and other pages exist from
    // the start and only have their visibility switched.
    const Row rows[] {
        { "guitar-model", true },         { "sg-lead-articulation", false }, { "t-style-pickup", false },
        { "t-style-articulation", false }, { "microphone", true },           { "releaseNoise", true },
        { "open-about", true },           { "instrument-about", false },     { "strum-down", true },
        { "strum-up", true },             { "pick-chord", true },            { "stop", true },
        { "auto-pick", true },            { "midi-mode", true },             { "root", true },
        { "quality", true },              { "bass", true },                  { "voicing", true },
        { "chord-search", true },         { "performance-playing", true },   { "performance-tuning", true },
        { "performance-amp", true },      { "performance-pedals", true },    { "performance-gestures", true },
        { "velocity", true },             { "strum", true },                 { "human", true },
        { "palm", true },                 { "release", true },               { "tempo", true },
        { "smooth-changes", true },       { "tuning-preset", false },        { "save-tuning", false },
        { "tuneLowE", false },            { "tuneHighE", false },            { "capo", false },
        { "amp-model", false },           { "ampGain", false },              { "ampLevel", false },
        { "distortion-pedals", false },   { "recorded-gestures", false },    { "effects", true },
        { "fretboard", true },            { "preset", true },
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.id);
        // A misspelt or renamed ID fails here instead of passing as a control that is merely
        // hidden.
        ASSERT_NE (editortest::findById (view, row.id), nullptr);
        EXPECT_EQ (shown (row.id), row.shown);
    }
    for (auto* c : std::initializer_list<juce::Component*> { &view.strumBar.patternBox, &view.strumBar.divisionBox,
                                                            &view.strumBar.tempoLabel, &view.libraryStatusLabel,
                                                            &view.locateSamples, &view.chords.previousVoicing,
                                                            &view.chords.nextVoicing, &view.chords.searchMessageLabel,
                                                            &view.chords.chordNameLabel, &view.chords.shapeStatusLabel,
                                                            &view.performance.playing.letRing })
        EXPECT_TRUE (shown (*c));
    EXPECT_FALSE (shown (view.performance.tuning.stringLabels[0]));

    EXPECT_EQ (&view.getLookAndFeel(), &view.look);
    EXPECT_EQ (&view.fretboard.getLookAndFeel(), &view.look) << "hosted panels draw with the view's look";
    EXPECT_TRUE (view.getWantsKeyboardFocus());
    EXPECT_TRUE (view.fretboard.getWantsKeyboardFocus());
    EXPECT_EQ (view.getChildren().getLast(), &view.about) << "the overlay covers every other child";

    // Dial captions sit above their sliders, three pixels wider on each side.
    for (const auto* dial : viewDials())
    {
        const auto s = dial->slider.getBounds();
        // Starting 16 pixels higher with a height of 19 leaves 3 pixels of overlap, the most that
        // captionOverSlider lets pass.
        EXPECT_EQ (dial->label.getBounds(), R (s.getX() - 3, s.getY() - 16, s.getWidth() + 6, 19)) << dial->slider.getComponentID();
        EXPECT_EQ (dial->label.getText(), dial->slider.getName());
        EXPECT_EQ (dial->label.getParentComponent(), dial->slider.getParentComponent());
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
    // Units without decimals round halves away from zero: 350.5 gives 351, 12.5 gives 13 and -2.5
    // gives -3. The dB texts keep one decimal, where -3.25 ends as -3.2 and 5.55, stored just
    // below that value, as 5.5.
    const Case cases[] {
        { "strum", 70.0, "70 ms" },        { "release", 180.4, "180 ms" },   { "delayTime", 350.5, "351 ms" },
        { "output", -3.25, "-3.2 dB" },    { "body", 2.0, "2.0 dB" },        { "ampGain", 5.55, "5.5 dB" },
        { "ampCabinet", 40.0, "40 %" },    { "tempo", 99.5, "100 bpm" },     { "velocity", 100.0, "100" },
        { "human", 30.0, "30 %" },         { "microphone", 12.5, "13 %" },   { "strum", -2.5, "-3 ms" },
    };
    for (const auto& c : cases)
        EXPECT_EQ (acoustic::dialText (c.id, c.value), juce::String (c.text)) << c.id << " " << c.value;

    auto& strum = get<juce::Slider> ("strum");
    EXPECT_EQ (strum.getTextFromValue (strum.getValue()), acoustic::dialText ("strum", processor.value ("strum")));
    EXPECT_DOUBLE_EQ (strum.getValueFromText ("250 ms"), 250.0);
    EXPECT_DOUBLE_EQ (strum.getValueFromText ("-12.5dB"), -12.5);

    // The dial follows the parameter both ways, and double-click returns it to the default.
    processor.setParameter ("strum", 120.0f);
    EXPECT_DOUBLE_EQ (strum.getValue(), 120.0);
    strum.setValue (40.0, juce::sendNotificationSync);
    EXPECT_FLOAT_EQ (processor.value ("strum"), 40.0f);
    EXPECT_TRUE (strum.isDoubleClickReturnEnabled());
    auto* parameter = processor.state.getParameter ("strum");
    // The parameter keeps its default as a position from 0 to 1, so it is converted to the dial's
    // own scale before the two are compared.
    EXPECT_DOUBLE_EQ (strum.getDoubleClickReturnValue(), parameter->convertFrom0to1 (parameter->getDefaultValue()));

    EXPECT_EQ (strum.getSliderStyle(), juce::Slider::RotaryHorizontalVerticalDrag);
    const auto rotary = strum.getRotaryParameters();
    // JUCE measures these angles clockwise from the top, so the dial runs from 0.78 pi before to
    // 0.78 pi after the full turn at 2 pi, leaving its gap at the bottom. The tolerance allows for
    // angles stored as floats.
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
    // The values before a click differ from the expected ones wherever the button must write:
    // strum-down starts from stroke 2 and arp 1 and must end at 0 and 0. Stop clears arp but
    // leaves the stroke at 1.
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
        // Empties the queue so that the count after the click belongs to that click alone.
        drainCommands (processor);

        // triggerClick only posts the click, so the queue stays empty until the message loop has
        // run.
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
    // Waits on the parameter rather than the queue, since the toggle shows itself in "arp"; by
    // then the stroke must already be 2.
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
    // Arp outranks the stroke: stroke 0 alone lights strum-down, but stroke 0 with arp 1 lights
    // the pick button and nothing else.
    const Case cases[] {
        { 0.0f, 0.0f, true, false, false }, { 1.0f, 0.0f, false, true, false }, { 2.0f, 0.0f, false, false, true },
        { 0.0f, 1.0f, false, false, true }, { 1.0f, 1.0f, false, false, true },
    };
    for (const auto& c : cases)
    {
        processor.setParameter ("stroke", c.stroke);
        processor.setParameter ("arp", c.arp);
        tick();
        EXPECT_EQ (view.strumBar.strumDown.getToggleState(), c.down) << c.stroke << " " << c.arp;
        EXPECT_EQ (view.strumBar.strumUp.getToggleState(), c.up) << c.stroke << " " << c.arp;
        EXPECT_EQ (view.strumBar.pickChord.getToggleState(), c.pick) << c.stroke << " " << c.arp;
    }
    EXPECT_EQ (drainCommands (processor).size(), 0u) << "lighting a button plays nothing";
}

TEST_F (View, keyboardShortcuts)
{
    const auto shape = processor.selectedShape();
    // Finds one string that the shape leaves out, marked by a negative fret, and one that it
    // plays. Each index is overwritten as the loop goes, so the highest string number of each kind
    // remains.
    int muted = -1, played = -1;
    for (int s = 0; s < 6; ++s)
        (shape.frets[s] < 0 ? muted : played) = s;
    ASSERT_GE (muted, 0) << "the default C major shape leaves the low E string out";
    ASSERT_GE (played, 0);

    // `consumed` is what keyPressed must return, `sent` the exact commands in order, and the last
    // pair the stroke and arp afterwards.
    struct Case
    {
        const char* name;
        juce::KeyPress key;
        float stroke, arp;
        bool consumed;
        std::vector<GuitarCommand> sent;
        float strokeAfter, arpAfter;
    };
    // String 0 answers to the key 1 and string 5 to the key 6, so digit (6) is the key 7, which
    // has no string and must be passed on.
    const auto digit = [] (int string) { return juce::KeyPress ('1' + string, {}, static_cast<juce::juce_wchar> ('1' + string)); };
    // A digit plucks with the velocity parameter scaled from MIDI's 0 to 127 down to 0 to 1,
    // whereas the strum keys send a fixed 0.8.
    const float velocity = processor.value ("velocity") / 127.0f;
    // Space repeats what the stroke selects and leaves both parameters alone. The up arrow behaves
    // like the strum-up button, so 2 and 1 become 1 and 0, and Escape clears arp only. A digit on
    // a muted string is consumed without a command, unlike 7 and the plain letter, which are left
    // for others.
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

    // Each key is reported as consumed while nothing is sent, so the instrument behind the overlay
    // cannot be played by accident.
    for (const auto& key : { juce::KeyPress (juce::KeyPress::spaceKey), juce::KeyPress ('1', {}, '1'),
                             juce::KeyPress (juce::KeyPress::upKey), juce::KeyPress ('a', {}, 'a') })
    {
        EXPECT_TRUE (view.keyPressed (key)) << key.getTextDescription();
        EXPECT_EQ (drainCommands (processor).size(), 0u) << key.getTextDescription();
        EXPECT_TRUE (view.about.isVisible());
    }
    // A false return hands the key back to JUCE, whose default handling moves the focus; Shift
    // with Tab must get the same treatment.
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
    // Keyboard focus needs a component on a real window, and the peer below exists only once the
    // editor is on the desktop.
    editortest::showOnDesktop (*editor);
    auto* peer = editor->getPeer();
    ASSERT_NE (peer, nullptr);

    auto& search = get<juce::TextEditor> ("chord-search");
    search.grabKeyboardFocus();
    ASSERT_TRUE (search.hasKeyboardFocus (true));

    // The keys enter through the window's peer, so they take JUCE's normal route, starting at the
    // component with the focus, and Space and digits can reach the text before the view's
    // shortcuts.
    for (const auto& key : { juce::KeyPress ('A', {}, 'A'), juce::KeyPress (juce::KeyPress::spaceKey, {}, ' '),
                             juce::KeyPress ('m', {}, 'm'), juce::KeyPress ('7', {}, '7'), juce::KeyPress ('3', {}, '3') })
        peer->handleKeyPress (key);

    EXPECT_EQ (search.getText(), "A m73");
    // Asked directly, the view also declines a digit that would otherwise be a shortcut, because
    // the search field has the focus.
    EXPECT_FALSE (view.keyPressed (juce::KeyPress ('2', {}, '2')));
    EXPECT_EQ (drainCommands (processor).size(), 0u);

    // Return runs the search; the blank inside is ignored, the trailing 3 makes it fail.
    peer->handleKeyPress (juce::KeyPress (juce::KeyPress::returnKey));
    EXPECT_TRUE (editortest::pumpUntil ([this] { return view.chords.searchMessageLabel.getText() == ChordPanel::searchFailure; }));

    view.grabKeyboardFocus();
    EXPECT_TRUE (view.keyPressed (juce::KeyPress ('2', {}, '2')));
    editor->removeFromDesktop();
}

TEST_F (View, meterTextsAndSegments)
{
    // A peak of 2.0 is about +6.02 dB, above full scale: text and level go on to 6.0 and 60, while
    // the 23 segments are already used up, the top one lighting at 2 * 22 - 46 = -2 dB.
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
        EXPECT_EQ (InstrumentHeader::meterText (c.peak), juce::String (c.text));
        EXPECT_EQ (InstrumentHeader::meterLevel (c.peak), c.level);
        int lit = 0;
        for (int k = 0; k < 23; ++k)
            lit += InstrumentHeader::segmentLit (c.peak, k) ? 1 : 0;
        EXPECT_EQ (lit, c.lit);
    }
    // These two tell rounding from truncation: -0.0996 dB is -0.996 tenths, which truncating would
    // turn into 0 instead of -1.
    EXPECT_EQ (InstrumentHeader::meterLevel (0.9886f), -1) << "-0.0996 dB to the nearest tenth";
    EXPECT_EQ (InstrumentHeader::meterLevel (0.99885f), 0) << "-0.01 dB to the nearest tenth";

    // The painted meter: segment k at (1160 + 6k, 39, 4, 12), lit teal up to 17, gold to 20, red above.
    const juce::Colour teal (0xFFD3B88C), gold (0xFF80CAFF), red (0xFFFF856F);
    // Samples 2 pixels into the 4 pixel wide segment and 6 rows below its top, away from the
    // edges. Each call paints the view again, so it sees the state after the latest tick.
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
    EXPECT_EQ (InstrumentHeader::voiceText (0), "0 voices");
    EXPECT_EQ (InstrumentHeader::voiceText (1), "1 voice");
    EXPECT_EQ (InstrumentHeader::voiceText (2), "2 voices");
    EXPECT_EQ (InstrumentHeader::voiceText (48), "48 voices");
}

TEST_F (View, noteNamesOfTheChipsUseSharps)
{
    // The octave is the MIDI note divided by 12, less 1: 66 gives 5 - 1 = 4 and a remainder of 6,
    // hence F#4. For 11 the octave is 0 - 1, so the minus in B-1 is a sign, not a separator.
    EXPECT_EQ (InstrumentHeader::sharpNoteName (40), "E2");
    EXPECT_EQ (InstrumentHeader::sharpNoteName (60), "C4");
    EXPECT_EQ (InstrumentHeader::sharpNoteName (66), "F#4");
    EXPECT_EQ (InstrumentHeader::sharpNoteName (63), "D#4");
    EXPECT_EQ (InstrumentHeader::sharpNoteName (11), "B-1");
}

TEST_F (View, tempoAndLibraryStatusLines)
{
    // This is the processor's tempo field, not the dial's parameter, and the label picks it up at
    // the tick. One decimal is kept even when it is zero.
    processor.tempo = 131.0;
    tick();
    EXPECT_EQ (view.strumBar.tempoLabel.getText(), "131.0 bpm");
    processor.tempo = 88.44;
    tick();
    EXPECT_EQ (view.strumBar.tempoLabel.getText(), "88.4 bpm");

    EXPECT_EQ (view.libraryStatusLabel.getText(),
               processor.library->status() + "  /  " + juce::String (processor.chords.shapeCount) + " chord shapes");
    EXPECT_TRUE (view.libraryStatusLabel.getText().contains ("  /  "));
    EXPECT_EQ (view.locateSamples.isEnabled(), ! processor.library->loading.load());
}

TEST_F (View, locateSamplesIgnoresEverythingButAnExistingFolder)
{
    // Waits out any load in progress, since the button is disabled during it and the root read
    // below has to be settled.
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
    // An accepted folder takes effect later, so the root is polled until it differs from the old
    // one.
    EXPECT_TRUE (editortest::pumpUntil ([&] { return processor.library->root() != before; }, 20000));
    EXPECT_EQ (juce::File (processor.library->root()), scratch);
    // The load must have ended before the folder is deleted from under it.
    ASSERT_TRUE (editortest::pumpUntil ([this] { return ! processor.library->loading.load(); }, 20000));
    scratch.deleteRecursively();
}

TEST_F (View, theGuitarChoiceShowsItsOwnHeaderControls)
{
    auto& model = get<juce::ComboBox> ("guitar-model");
    EXPECT_EQ (model.getNumItems(), 5);
    EXPECT_EQ (model.getItemText (3), ElectricProcessor::guitarNames()[3]);
    // Item IDs are the guitar number plus 1, because JUCE's combo box keeps ID 0 for no selection.
    EXPECT_EQ (model.getSelectedId(), 1);

    struct Case
    {
        int guitar;
        bool mic, releaseNoise, tBoxes, leadBox;
    };
    // The order starts away from guitar 0, which is selected at first, and comes back to it last.
    // A combo box sends nothing when the selected item is set again, so each row has to change the
    // selection.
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
        EXPECT_EQ (shown ("microphone"), c.mic);
        EXPECT_EQ (shown ("releaseNoise"), c.releaseNoise);
        EXPECT_EQ (shown (view.header.micDial.label), c.mic) << "caption and slider together";
        EXPECT_EQ (shown (view.header.releaseNoiseDial.label), c.releaseNoise);
        EXPECT_EQ (shown ("t-style-pickup"), c.tBoxes);
        EXPECT_EQ (shown ("t-style-articulation"), c.tBoxes);
        EXPECT_EQ (shown ("sg-lead-articulation"), c.leadBox);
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
        // A second processor supplies the block, so the one behind the view is still on page 0
        // until the load.
        ElectricProcessor other;
        other.performancePage = 3;
        other.getStateInformation (block);
    }
    ASSERT_EQ (view.performance.page, 0);
    processor.setStateInformation (block.getData(), static_cast<int> (block.getSize()));
    tick();
    EXPECT_EQ (view.performance.page, 3);
    EXPECT_TRUE (shown (view.performance.pedalPanel));
    EXPECT_FALSE (shown (view.performance.gesturesPanel));
    EXPECT_TRUE (get<juce::Button> ("performance-pedals").getToggleState());
    EXPECT_FALSE (get<juce::Button> ("performance-playing").getToggleState());
}

TEST_F (View, anIdleTickChangesNothing)
{
    // The first tick brings the view up to date; the two after the snapshot are the ones that must
    // have no effect.
    tick();
    const auto before = snapshot();
    const auto status = view.libraryStatusLabel.getText();
    const int items = view.chords.voicingBox.getNumItems();
    tick();
    tick();
    EXPECT_EQ (view.libraryStatusLabel.getText(), status);
    EXPECT_EQ (view.chords.voicingBox.getNumItems(), items);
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
    // A fret of 3 marks string 1 as sounding and -1 marks it as silent. The test writes the
    // engine's array directly, so no audio has to be rendered.
    processor.engine.frets[1] = 3;
    tick();
    auto image = snapshot();
    // The x is 3 pixels inside chip 1 (26 + 50 = 76, sampled at 79); chip 0 is sampled at 29 to
    // show that the neighbour stays unlit.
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
    // JUCE paints a component through its cached image when it has one, so with this empty body
    // nothing is drawn while the probe is installed.
    void paint (juce::Graphics&) override {}
    // A request for the whole component comes without an area, so it is stored as a square of 1 <<
    // 20 pixels that touches any area the test asks about. Returning true lets JUCE pass the
    // request on towards the window.
    bool invalidateAll() override { areas.add ({ 0, 0, 1 << 20, 1 << 20 }); return true; }
    bool invalidate (const juce::Rectangle<int>& area) override { areas.add (area); return true; }
    void releaseResources() override {}

    // Counts requests, not pixels: one large request that spans several areas counts once for each
    // area asked about.
    int countTouching (juce::Rectangle<int> area) const
    {
        int n = 0;
        for (const auto& requested : areas)
            n += requested.intersects (area) ? 1 : 0;
        return n;
    }

    // Grows with each request until the test clears it; the rectangles are in the view's
    // coordinates.
    juce::Array<juce::Rectangle<int>> areas;
};
} // namespace

TEST_F (View, theTimerRepaintsOnlyWhatChanged)
{
    view.stopTimer(); // the test ticks by hand
    auto* probe = new RepaintRequests();
    // The raw pointer stays usable for counting only as long as the view holds the image.
    view.setCachedComponentImage (probe); // owned by the view from here on

    // The first area encloses the six chips, the last of which ends at 26 + 5 * 50 + 45 = 321, and
    // the second the meter, whose last segment ends at 1160 + 6 * 22 + 4 = 1296. The third is the
    // performance panel.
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
    // Both peaks give -60 tenths of a dB, so the meter has nothing new to show. It is the rounded
    // level that decides, not the raw peak.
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

    // Removing the image makes the view delete it, so `probe` must not be used after this line.
    view.setCachedComponentImage (nullptr);
}

//==============================================================================================
// Notices: why the instrument is silent, and the way out.

TEST_F (View, withoutASampleLibraryANoticeOffersToLocateOne)
{
    KOLVAR_NEEDS_DISPLAY(); // the folder chooser is a window of its own
    ASSERT_TRUE (kolvar::testing::waitForLoad (*processor.library));
    // Null in each bank is the starting condition of this test; with a library already loaded
    // there would be no reason for the notice.
    for (const auto& bank : processor.library->banks)
        ASSERT_EQ (bank.load(), nullptr) << "this test's process starts without a library";
    tick();

    auto& notice = view.libraryNotice;
    EXPECT_TRUE (shown (notice));
    EXPECT_EQ (notice.title, "No sample library");
    EXPECT_EQ (notice.detail, processor.library->status()) << "the library says what it looked for";
    EXPECT_TRUE (notice.action.isEnabled());
    EXPECT_EQ (notice.action.getButtonText(), "Locate samples");
    EXPECT_TRUE (inView (notice).intersects (inView (view.fretboard))) << "over the fretboard, where playing starts";
    EXPECT_TRUE (inView (view.fretboard).contains (inView (notice)));
    EXPECT_FALSE (shown (view.audioNotice)) << "a plug-in has no audio device of its own";

    // Its button opens the same folder chooser as the footer's (a window of its own).
    editortest::ignoreX11Errors();
    notice.action.triggerClick();
    EXPECT_TRUE (editortest::pumpUntil ([this] { return view.folderChooser != nullptr; }));
    view.folderChooser.reset();
    closeModalWindows();

    // Once a library is published the notice goes.
    processor.library->requestRoot (kolvar::testing::sharedLibrary(), false);
    ASSERT_TRUE (editortest::pumpUntil ([this] { return processor.library->banks[0].load() != nullptr; }, 60000));
    ASSERT_TRUE (kolvar::testing::waitForLoad (*processor.library));
    tick();
    EXPECT_FALSE (shown (notice));
}

TEST_F (View, withoutAnAudioOutputANoticeOpensTheAudioSettings)
{
    bool missing = true;
    int opened = 0;
    // The view asks this function for the state, so the test needs no real device. `missing` is
    // captured by reference, so changing the local is enough to change the answer at the next
    // tick.
    view.audioOutputMissing = [&missing] { return missing; };
    view.openAudioSettings = [&opened] { ++opened; };
    tick();

    auto& notice = view.audioNotice;
    ASSERT_TRUE (shown (notice));
    EXPECT_EQ (notice.title, "No audio output");
    EXPECT_TRUE (notice.detail.contains ("audio settings"));
    EXPECT_EQ (notice.action.getButtonText(), "Audio settings...");
    notice.action.triggerClick();
    EXPECT_TRUE (editortest::pumpUntil ([&opened] { return opened == 1; }));

    // With the library's notice too, the two stack over the fretboard without touching.
    if (shown (view.libraryNotice))
    {
        // Whether the library's notice is up depends on the library's state, not on this test, so
        // the stacking is checked only when both are shown.
        EXPECT_FALSE (inView (notice).intersects (inView (view.libraryNotice)));
        EXPECT_TRUE (inView (view.fretboard).contains (inView (notice)));
        EXPECT_TRUE (inView (view.fretboard).contains (inView (view.libraryNotice)));
    }

    missing = false;
    tick();
    EXPECT_FALSE (shown (notice));
}

//==============================================================================================

TEST_F (View, everyCaptionOfTheGuitarAreaSitsOnTheGuitarsRow)
{
    // Uppercase captions of one font: their letters fill the same rows when they share a row.
    auto rowsIn = [] (const juce::Image& image, R area) { return editortest::rowsOfColour (image, area, style::captionColour); };

    struct Case
    {
        int guitar;
        std::vector<int> columns; // x of the painted captions beside the guitar box
    };
    // The archtop is not in the list because its controls here are dials, whose captions are
    // labels and are compared by position further down.
    const Case cases[] { { Guitar::humbucker, { 675 } }, { Guitar::sStyle, { 675, 790 } }, { Guitar::tStyle, { 675, 790 } },
                         { Guitar::sgLead, { 675 } } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.guitar);
        processor.selectGuitar (c.guitar);
        tick();
        const auto image = snapshot();
        const auto guitarRows = rowsIn (image, { 380, 0, 60, 35 });
        // Two empty results would compare equal, so a guitar caption that was not painted must
        // fail here first.
        ASSERT_FALSE (guitarRows.isEmpty());
        for (const int x : c.columns)
            EXPECT_EQ (rowsIn (image, { x, 0, 60, 35 }), guitarRows) << x;
    }

    // The dials there have their captions on the same row.
    processor.selectGuitar (Guitar::archtop);
    tick();
    for (const auto* dial : { &view.header.micDial, &view.header.releaseNoiseDial })
    {
        ASSERT_TRUE (shown (dial->label));
        // Equal centres and equal heights together put the dial's caption on the same rows as the
        // guitar's.
        EXPECT_EQ (inView (dial->label).getCentreY(), layout::header::guitarCaption.getCentreY());
        EXPECT_EQ (inView (dial->label).getHeight(), layout::header::guitarCaption.getHeight());
    }
}
