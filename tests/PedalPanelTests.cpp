// The distortion-pedal page against a real processor: model and preset choice, the dials both
// ways, the preset recognition and the enclosure drawn in the model's colour.

#include "core/Processor.h"
#include "support/EditorFixtures.h"
#include "editor/PedalPanel.h"
#include "support/ViewRig.h"

#include <gtest/gtest.h>

using namespace acoustic;
using editortest::findById;

namespace
{
// One expected row per model. The presets stand in the order of the preset box, so presets[0] is
// the item with id 1 and presets[3] the one with id 4.
struct ModelCase
{
    int model;
    const char* name;
    const char* drive;
    const char* tone;
    // Full ARGB value with an opaque alpha byte, so it can be compared directly with getARGB() and
    // with rendered pixels.
    juce::uint32 colour;
    const char* description;
    const char* presets[4];
};

// The model table as the product documents it.
const ModelCase modelCases[] {
    { 0, "808 Overdrive / TS808", "Drive", "Tone", 0xff72c59b, "TS808 character / before amp",
      { "Green Blues", "Mid Lead", "Amp Push", "Tight Rhythm" } },
    { 1, "DS Distortion / DS-1", "Distortion", "Tone", 0xffefa35d, "DS-1 character / before amp",
      { "Orange Crunch", "Hard Rock", "Bright Attack", "Dark Solo" } },
    { 2, "Rodent / RAT", "Distortion", "Filter", 0xffb3bdcd, "RAT character / more Filter = darker / before amp",
      { "Rodent Edge", "Alternative Rock", "Thick Lead", "Ratty Fuzz" } },
    { 3, "Pi Fuzz / Big Muff", "Sustain", "Tone", 0xffda928e, "Big Muff character / before amp",
      { "Singing Pi", "Wall Of Fuzz", "Woolly Low", "Bright Sustain" } },
};

// Model and index count from 0 while combo box ids count from 1: the row { 3, 2, ... } is reached
// through model id 4 and preset id 3.
struct PresetCase
{
    int model, index;
    // Drive, tone and mix are percentages, level is in decibels.
    float drive, tone, level, mix;
};

// Within a model no two rows share the same values, which lets the panel tell from the values
// alone which preset is loaded. Every row has mix at 100, so mix never separates two presets.
const PresetCase presetCases[] {
    { 0, 0, 24, 46, -4, 100 }, { 0, 1, 67, 58, -6, 100 }, { 0, 2, 5, 62, 4, 100 }, { 0, 3, 36, 74, -4, 100 },
    { 1, 0, 20, 38, -7, 100 }, { 1, 1, 64, 48, -8, 100 }, { 1, 2, 43, 79, -10, 100 }, { 1, 3, 81, 22, -7, 100 },
    { 2, 0, 15, 28, -7, 100 }, { 2, 1, 52, 48, -8, 100 }, { 2, 2, 79, 73, -6, 100 }, { 2, 3, 100, 39, -10, 100 },
    { 3, 0, 65, 49, -9, 100 }, { 3, 1, 94, 43, -11, 100 }, { 3, 2, 78, 12, -9, 100 }, { 3, 3, 86, 82, -12, 100 },
};

// The placeholder that the preset box shows while its selected id is 0. It is not an item, so
// getText() stays empty while it is visible.
constexpr const char* custom = "Custom / choose a pedal preset";

// Gives each test its own processor and panel, so parameters changed in one test never reach the
// next. The panel stands alone here, without the surrounding view, and nothing refreshes it unless
// a test calls tick().
struct PedalPanelTest : ::testing::Test
{
    void SetUp() override
    {
        processor = std::make_unique<ElectricProcessor>();
        panel = std::make_unique<PedalPanel> (*processor);
    }

    void TearDown() override
    {
        // The panel was built on the processor, so it has to go while the processor still exists.
        panel.reset();
        processor.reset();
    }

    // Looks a control up by component id below the panel. A missing one throws, which GoogleTest
    // reports as a failure of the running test, so callers can use the reference without a null
    // check.
    template <typename Type = juce::Component>
    Type& control (const juce::String& id)
    {
        auto* found = findById<Type> (*panel, id);
        if (found == nullptr)
            throw std::runtime_error (("no control " + id).toStdString());
        return *found;
    }

    juce::ComboBox& modelBox() { return control<juce::ComboBox> ("pedal-model"); }
    juce::ComboBox& presetBox() { return control<juce::ComboBox> ("pedal-preset"); }
    juce::Slider& slider (const char* id) { return control<juce::Slider> (id); }
    juce::Label& label (const char* id) { return control<juce::Label> (id); }

    // Runs one refresh by hand, which keeps the tests free of timers and waiting. Captions,
    // tooltips, colours and preset recognition are checked after it; the values of the dials are
    // also checked without it.
    void tick() { panel->poll(); }

    // Joins text and id of every item, for example "Green Blues#1", so that one comparison covers
    // the names, ids, order and number of items.
    juce::StringArray presetItems()
    {
        juce::StringArray items;
        for (int i = 0; i < presetBox().getNumItems(); ++i)
            items.add (presetBox().getItemText (i) + "#" + juce::String (presetBox().getItemId (i)));
        return items;
    }

    // The panel over the performance section's fill, as it appears in the view.
    juce::Image render()
    {
        juce::Image image (juce::Image::ARGB, panel->getWidth(), panel->getHeight(), true);
        juce::Graphics g (image);
        // The snapshot can hold translucent pixels. Laying it over a known opaque fill gives each
        // pixel a definite colour that the drawing test can calculate with.
        g.fillAll (juce::Colour (0xFF202630));
        // Scale 1 keeps image pixels equal to panel coordinates, which the pixel positions in the
        // drawing test rely on.
        g.drawImageAt (panel->createComponentSnapshot (panel->getLocalBounds(), true, 1.0f), 0, 0);
        return image;
    }

    std::unique_ptr<ElectricProcessor> processor;
    std::unique_ptr<PedalPanel> panel;
};
} // namespace

TEST_F (PedalPanelTest, buildsItsControlsWhereTheViewExpectsThem)
{
    EXPECT_EQ (panel->getComponentID(), "distortion-pedals");
    EXPECT_EQ (panel->getBounds(), juce::Rectangle<int> (0, 0, 380, 244));

    // Looked up as plain components, so dials, labels, boxes and the button can share one table.
    struct Place { const char* id; juce::Rectangle<int> bounds; };
    const Place places[] {
        { "pedal-model", { 16, 3, 240, 29 } },       { "pedal-enabled", { 264, 3, 100, 29 } },
        { "pedal-preset", { 16, 39, 348, 29 } },     { "pedalDrive", { 9, 101, 110, 84 } },
        { "pedalTone", { 126, 101, 110, 84 } },      { "pedalLevel", { 243, 101, 110, 84 } },
        { "pedal-drive-label", { 9, 84, 110, 18 } }, { "pedal-tone-label", { 126, 84, 110, 18 } },
        { "pedal-level-label", { 243, 84, 110, 18 } }, { "pedalMix", { 84, 187, 280, 32 } },
    };
    for (const auto& place : places)
        EXPECT_EQ (control (place.id).getBounds(), place.bounds) << place.id;

    EXPECT_EQ (modelBox().getNumItems(), 4);
    for (const auto& c : modelCases)
    {
        // The item index is the model number and the id is one more, because JUCE keeps id 0 for
        // "nothing selected".
        EXPECT_EQ (modelBox().getItemText (c.model), c.name);
        EXPECT_EQ (modelBox().getItemId (c.model), c.model + 1);
    }
    EXPECT_EQ (control<juce::ToggleButton> ("pedal-enabled").getButtonText(), "Enabled");
    EXPECT_EQ (slider ("pedalMix").getName(), "Pedal dry / wet");
    for (auto* id : { "pedal-drive-label", "pedal-tone-label", "pedal-level-label" })
    {
        // Self starts as true, so the check below passes only if the label really reports false.
        // The captions must let the mouse through to what lies behind them.
        bool self = true, children = true;
        label (id).getInterceptsMouseClicks (self, children);
        EXPECT_FALSE (self) << id;
        EXPECT_EQ (label (id).getFont().getTypefaceStyle(), "Regular") << id;
    }
}

TEST_F (PedalPanelTest, choosingAModelSetsTheParameterAndRelabelsThePanel)
{
    for (const auto& c : modelCases)
    {
        SCOPED_TRACE (c.name);
        // The synchronous notification runs the panel's handler before the call returns, so the
        // parameter can be read on the next line without a message loop.
        modelBox().setSelectedId (c.model + 1, juce::sendNotificationSync);
        EXPECT_EQ (static_cast<int> (processor->value ("pedalModel")), c.model);

        // The parameter is already set at this point; the captions, titles and colours are read
        // only after a refresh.
        tick();
        EXPECT_EQ (label ("pedal-drive-label").getText(), c.drive);
        EXPECT_EQ (label ("pedal-tone-label").getText(), c.tone);
        EXPECT_EQ (label ("pedal-level-label").getText(), "Level");
        EXPECT_EQ (slider ("pedalDrive").getTitle(), c.drive);
        EXPECT_EQ (slider ("pedalTone").getTitle(), c.tone);
        EXPECT_EQ (slider ("pedalLevel").getTitle(), "Pedal level");
        // The level dial takes the model colour too, although its caption and title stay the same
        // for every model. The mix dial is left out of this check.
        for (auto* id : { "pedalDrive", "pedalTone", "pedalLevel" })
            EXPECT_EQ (slider (id).findColour (juce::Slider::textBoxTextColourId).getARGB(), c.colour) << id;

        juce::StringArray expected;
        for (int i = 0; i < 4; ++i)
            expected.add (juce::String (c.presets[i]) + "#" + juce::String (i + 1));
        // The list must be replaced and not extended: entries left over from the model before
        // would make the two arrays differ.
        EXPECT_EQ (presetItems(), expected);
    }
}

TEST_F (PedalPanelTest, tooltipsFollowTheModel)
{
    const juce::String gain = "Gain into this model's clipping and filtering stages. Double-click restores 45%.";
    const juce::String sustain = "Sustain sets how strongly the two feedback-diode stages compress and distort the note.";
    const juce::String tone = "Tone follows this circuit's low/high frequency balance. Turn up for a brighter sound.";
    const juce::String filter = "Filter follows the RAT direction: turn up to cut more treble, from bright to dark.";
    const juce::String level = "Pedal output level, -30 to +12 dB. Raising it pushes the amplifier harder. Double-click restores -6 dB.";

    // Only two texts depend on the model: model 2 has its own tone text and model 3 its own drive
    // text. The level text is shared by all four.
    const struct { int model; juce::String drive, tone; } cases[] {
        { 0, gain, tone }, { 1, gain, tone }, { 2, gain, filter }, { 3, sustain, tone },
    };
    for (const auto& c : cases)
    {
        // Set on the processor and not through the model box, so the panel has to notice a change
        // that it did not make itself.
        processor->setParameter ("pedalModel", static_cast<float> (c.model));
        tick();
        EXPECT_EQ (slider ("pedalDrive").getTooltip(), c.drive) << c.model;
        EXPECT_EQ (slider ("pedalTone").getTooltip(), c.tone) << c.model;
        EXPECT_EQ (slider ("pedalLevel").getTooltip(), level) << c.model;
    }
}

TEST_F (PedalPanelTest, choosingAPresetAppliesItAndEnablesThePedal)
{
    for (const auto& c : presetCases)
    {
        SCOPED_TRACE (juce::String (c.model) + "/" + juce::String (c.index));
        // Start from something else so that every value has to move.
        processor->setParameter ("pedalEnabled", 0.0f);
        // No preset has a drive or tone of 50.5, a level of 0.5 or a mix of 50.5, so the panel
        // cannot recognise a preset from these values.
        processor->setParameter ("pedalDrive", 50.5f);
        processor->setParameter ("pedalTone", 50.5f);
        processor->setParameter ("pedalLevel", 0.5f);
        processor->setParameter ("pedalMix", 50.5f);
        // The model comes first because preset ids are relative to the model shown: id 2 means Mid
        // Lead on model 0 but Wall Of Fuzz on model 3.
        modelBox().setSelectedId (c.model + 1, juce::sendNotificationSync);
        tick();
        // A precondition for the next step: a JUCE combo box sends no notification when the id it
        // is given is already selected, so a preset that was still shown would not be applied
        // again.
        ASSERT_EQ (presetBox().getSelectedId(), 0);

        presetBox().setSelectedId (c.index + 1, juce::sendNotificationSync);
        // Read before the next tick, so choosing the preset must itself write all the values and
        // switch the pedal on, without help from a refresh.
        const auto s = processor->pedalSettings();
        EXPECT_TRUE (s.enabled);
        EXPECT_EQ (s.model, c.model);
        EXPECT_NEAR (s.drive, c.drive, 1e-3f);
        EXPECT_NEAR (s.tone, c.tone, 1e-3f);
        EXPECT_NEAR (s.level, c.level, 1e-3f);
        EXPECT_NEAR (s.mix, c.mix, 1e-3f);

        // The refresh now compares the parameters with the model's presets and has to arrive at
        // the preset just chosen, instead of falling back to the placeholder.
        tick();
        EXPECT_EQ (presetBox().getSelectedId(), c.index + 1);
        EXPECT_EQ (presetBox().getText(), presetBox().getItemText (c.index));
        EXPECT_NEAR (slider ("pedalDrive").getValue(), c.drive, 1e-3);
        EXPECT_NEAR (slider ("pedalLevel").getValue(), c.level, 1e-3);
    }
}

TEST_F (PedalPanelTest, thePresetListFollowsAModelChosenInThePanelAtOnce)
{
    // No tick follows on purpose: id 4 selects model 3, and the preset list must already be the
    // new one. With a stale list, id 2 in the next step could load a preset of another model.
    modelBox().setSelectedId (4, juce::sendNotificationSync);
    EXPECT_EQ (presetBox().getItemText (1), "Wall Of Fuzz");
    presetBox().setSelectedId (2, juce::sendNotificationSync);
    const auto s = processor->pedalSettings();
    EXPECT_EQ (s.model, 3);
    // Id 2 is index 1 of model 3, whose row holds drive 94 and level -11.
    EXPECT_NEAR (s.drive, 94.0f, 1e-3f);
    EXPECT_NEAR (s.level, -11.0f, 1e-3f);
}

TEST_F (PedalPanelTest, aPresetLoadedElsewhereIsSelectedWithinOneTick)
{
    // The processor counts both from 0, so (3, 2) has to show up as model id 4 and preset id 3 in
    // the boxes.
    processor->loadPedalPreset (3, 2);
    tick();
    EXPECT_EQ (modelBox().getSelectedId(), 4);
    EXPECT_EQ (presetBox().getSelectedId(), 3);
    EXPECT_EQ (presetBox().getText(), "Woolly Low");
}

TEST_F (PedalPanelTest, movingAControlOrSwitchingOffShowsCustom)
{
    // Offsets below 0.01 still match; 0.01 or more does not.
    const struct { const char* id; float offset; bool stillMatches; } cases[] {
        { "pedalDrive", 0.004f, true },  { "pedalDrive", 0.02f, false }, { "pedalDrive", -3.0f, false },
        { "pedalTone", -0.004f, true },  { "pedalTone", 0.02f, false },  { "pedalLevel", 0.004f, true },
        { "pedalLevel", -0.02f, false }, { "pedalMix", -0.004f, true },  { "pedalMix", -0.5f, false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.id) + " " + juce::String (c.offset));
        // Loaded again for every case, so that offsets do not add up and each one is measured from
        // the exact preset values.
        processor->loadPedalPreset (1, 2);   // Bright Attack: 43, 79, -10, 100
        tick();
        // Without this check, a preset that was never recognised would let the cases that expect
        // id 0 pass for the wrong reason.
        ASSERT_EQ (presetBox().getSelectedId(), 3);

        // Only one value moves per case: tone goes from 79 to 79.02 and no longer matches, while
        // drive at 43.004 still does. One value out of tolerance is enough to lose the preset.
        processor->setParameter (c.id, processor->value (c.id) + c.offset);
        tick();
        if (c.stillMatches)
            EXPECT_EQ (presetBox().getSelectedId(), 3);
        else
        {
            EXPECT_EQ (presetBox().getSelectedId(), 0);
            // The box text is empty and the hint comes from the separate placeholder, so code that
            // reads getText() never sees the hint as a preset name.
            EXPECT_EQ (presetBox().getText(), "");
            EXPECT_EQ (presetBox().getTextWhenNothingSelected(), custom);
        }
    }

    processor->loadPedalPreset (1, 2);
    tick();
    ASSERT_EQ (presetBox().getSelectedId(), 3);
    // Drive, tone, level and mix still equal the preset here. Only the switch changes, so
    // recognition must include the enabled state.
    control<juce::ToggleButton> ("pedal-enabled").setToggleState (false, juce::sendNotificationSync);
    EXPECT_FALSE (processor->pedalSettings().enabled);
    tick();
    EXPECT_EQ (presetBox().getSelectedId(), 0);
}

TEST_F (PedalPanelTest, recognitionUsesTheShownModelsPresets)
{
    processor->loadPedalPreset (0, 1);              // Mid Lead: 67, 58, -6, 100
    // Only the model parameter changes; the four values stay as the preset left them.
    processor->setParameter ("pedalModel", 1.0f);   // the same values are no DS preset
    tick();
    EXPECT_EQ (presetBox().getSelectedId(), 0);
    // Going back to model 0 makes the same values match again, as id 2 for index 1. Recognition
    // therefore works from the current parameters and not from a remembered choice.
    processor->setParameter ("pedalModel", 0.0f);
    tick();
    EXPECT_EQ (presetBox().getSelectedId(), 2);
}

TEST_F (PedalPanelTest, dialsFollowTheParametersBothWays)
{
    // The cases include both ends of the dials, 0 and 100 for the percentages and -30 and 12 for
    // the level, so a range that is too narrow would clamp a value and fail.
    const struct { const char* id; float value, moved; } cases[] {
        { "pedalDrive", 0.0f, 11.0f },   { "pedalDrive", 73.0f, 62.5f }, { "pedalTone", 100.0f, 3.0f },
        { "pedalTone", 12.5f, 99.0f },   { "pedalLevel", -30.0f, 12.0f }, { "pedalLevel", 9.0f, -17.5f },
        { "pedalMix", 0.0f, 100.0f },    { "pedalMix", 64.0f, 21.0f },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.id) + " " + juce::String (c.value));
        processor->setParameter (c.id, c.value);
        // No tick in between: the dial has to follow while the parameter is being set.
        EXPECT_NEAR (slider (c.id).getValue(), c.value, 1e-3);

        // The way back: the dial must write the parameter at once, in the parameter's own unit and
        // not as a 0 to 1 fraction.
        slider (c.id).setValue (c.moved, juce::sendNotificationSync);
        EXPECT_NEAR (processor->value (c.id), c.moved, 1e-3f);
    }

    control<juce::ToggleButton> ("pedal-enabled").setToggleState (true, juce::sendNotificationSync);
    EXPECT_TRUE (processor->pedalSettings().enabled);
    // The switch is tested in both directions as well, and the button must drop out without a
    // refresh.
    processor->setParameter ("pedalEnabled", 0.0f);
    EXPECT_FALSE (control<juce::ToggleButton> ("pedal-enabled").getToggleState());
}

TEST_F (PedalPanelTest, valueTextsAndDefaults)
{
    // Percentages are rounded to whole numbers, so 99.6 reads "100 %", and the level keeps one
    // decimal, so 11.26 reads "11.3 dB". The defaults do not depend on the value currently set.
    const struct { const char* id; float value; const char* text; double defaultValue; } cases[] {
        { "pedalDrive", 45.0f, "45 %", 45.0 },  { "pedalDrive", 99.6f, "100 %", 45.0 },
        { "pedalTone", 50.0f, "50 %", 50.0 },   { "pedalLevel", -6.0f, "-6.0 dB", -6.0 },
        { "pedalLevel", 11.26f, "11.3 dB", -6.0 }, { "pedalMix", 100.0f, "100 %", 100.0 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.id);
        processor->setParameter (c.id, c.value);
        EXPECT_EQ (slider (c.id).getTextFromValue (slider (c.id).getValue()), c.text);
        EXPECT_TRUE (slider (c.id).isDoubleClickReturnEnabled());
        EXPECT_DOUBLE_EQ (slider (c.id).getDoubleClickReturnValue(), c.defaultValue);
    }

    // Typed text is read by its leading number, whatever follows it.
    EXPECT_DOUBLE_EQ (slider ("pedalLevel").getValueFromText ("-12.5 dB"), -12.5);
    // A missing space before the unit, or a space before the number, must not change the result.
    EXPECT_DOUBLE_EQ (slider ("pedalDrive").getValueFromText ("33%"), 33.0);
    EXPECT_DOUBLE_EQ (slider ("pedalMix").getValueFromText (" 7"), 7.0);
}

TEST_F (PedalPanelTest, drawsTheEnclosureInTheModelColour)
{
    // One picture per model is written here for looking at. The checks below use the image in
    // memory and never read these files.
    const auto outDir = juce::File (KOLVAR_BINARY_DIR).getChildFile ("shots");
    outDir.createDirectory();
    const juce::Colour fill (0xFF202630);

    for (const auto& c : modelCases)
    {
        SCOPED_TRACE (c.name);
        processor->setParameter ("pedalModel", static_cast<float> (c.model));
        // Needed before rendering: the parameter was set from outside the panel, so the panel has
        // to pick up the model first.
        tick();
        const auto image = render();

        // The enclosure's left edge, between the dial captions and the preset box, is drawn by
        // blending the model colour over the fill: the strongest pixel there lies on the line
        // from the fill towards that colour.
        const juce::Colour model (c.colour);
        juce::Colour edge = fill;
        int strongest = 0;
        // Searches ten columns of one row instead of a fixed pixel, so the result does not depend
        // on which column the antialiased edge is strongest in.
        for (int x = 2; x < 12; ++x)
        {
            const auto p = image.getPixelAt (x, 120);
            const int distance = std::abs (p.getRed() - fill.getRed()) + std::abs (p.getGreen() - fill.getGreen())
                               + std::abs (p.getBlue() - fill.getBlue());
            // The comparison is strict, so if nothing is drawn here the edge stays equal to the
            // fill. The share then becomes 0 and the check against 0.2 fails.
            if (distance > strongest)
                strongest = distance, edge = p;
        }
        // The blend share is measured on green and then used to predict red and blue. For model 3
        // green runs from 38 to 146, so an edge green of 92 gives a share of 0.5 and predicts red
        // 125 and blue 95. Each model's green lies above the fill's 38, so the divisor is never 0.
        const float share = float (edge.getGreen() - fill.getGreen()) / float (model.getGreen() - fill.getGreen());
        EXPECT_GT (share, 0.2f);
        EXPECT_NEAR (edge.getRed(), fill.getRed() + share * (model.getRed() - fill.getRed()), 6.0f);
        EXPECT_NEAR (edge.getBlue(), fill.getBlue() + share * (model.getBlue() - fill.getBlue()), 6.0f);

        // Some pixel of the description line is drawn in the opaque model colour.
        bool found = false;
        // Antialiased glyph edges are blends, so a single fully covered pixel is enough and the
        // search stops at the first one.
        for (int y = 223; y < 241 && ! found; ++y)
            for (int x = 16; x < 200 && ! found; ++x)
                found = image.getPixelAt (x, y).getARGB() == c.colour;
        EXPECT_TRUE (found);

        juce::FileOutputStream out (outDir.getChildFile ("pedal-panel-" + juce::String (c.model) + ".png"));
        // A JUCE file stream opens an existing file at its end. Without going back to the start
        // and truncating, a second run would append its picture to the old one.
        out.setPosition (0);
        out.truncate();
        juce::PNGImageFormat().writeImageToStream (image, out);
    }
}

// In the view, the value boxes take the look's transparent outline and the model's colour on the
// model the view opens on, and keep them after model changes (the framework makes a box once, with
// the look it finds then; the panel is built before it joins the view).
TEST (PedalPanelInView, valueBoxesFollowTheLookOnEveryModel)
{
    editortest::ViewRig rig;
    rig.view.performance.showPage (PerformancePanel::pedalPage);
    // Finds the text box of a dial, which JUCE adds to the slider as a child label. It is looked
    // up again for each check, so no pointer is kept across a tick.
    auto valueBox = [&rig] (const char* id) -> juce::Label*
    {
        for (auto* child : rig.get<juce::Slider> (id).getChildren())
            if (auto* label = dynamic_cast<juce::Label*> (child))
                return label;
        return nullptr;
    };

    // Visits every model and comes back to 0, so the first model is checked both at the start and
    // after the others have been shown.
    for (const int model : { 0, 2, 1, 3, 0 })
    {
        SCOPED_TRACE (model);
        rig.processor.setParameter ("pedalModel", static_cast<float> (model));
        rig.tick();
        for (const char* id : { "pedalDrive", "pedalTone", "pedalLevel", "pedalMix" })
        {
            auto* box = valueBox (id);
            // Stops the test here, since the next lines dereference the pointer.
            ASSERT_NE (box, nullptr) << id;
            EXPECT_EQ (box->findColour (juce::Label::outlineColourId), juce::Colours::transparentBlack) << id;
            // This second id belongs to the text editor that a JUCE label opens while a value is
            // typed in, so the outline stays away during editing too.
            EXPECT_EQ (box->findColour (juce::TextEditor::outlineColourId), juce::Colours::transparentBlack) << id;
        }
        // The mix dial is not in this list: its outline is checked above, but its text is not
        // expected to take the model colour.
        for (const char* id : { "pedalDrive", "pedalTone", "pedalLevel" })
            EXPECT_EQ (valueBox (id)->findColour (juce::Label::textColourId).getARGB(), modelCases[model].colour) << id;
    }
}
