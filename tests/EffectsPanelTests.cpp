/*
 * Drives the effects panel with a real processor behind it and checks both directions of the link:
 * parameters written on the processor must show in the controls, and controls moved with a
 * synchronous notification must change the parameters. The expected layout comes from one table of
 * pages, and controls are found by component ID through the fixture. A tab click arrives through
 * the message queue, so tests pump messages until the processor's page changes. Preset edits, a
 * page changed from outside and the delay dial's enabled state are read after a poll, which the
 * fixture makes by hand and the last editor test leaves to the editor's timer.
 */
#include "core/Processor.h"
#include "dsp/FxPresets.h"
#include "editor/Editor.h"
#include "editor/EffectsPanel.h"
#include "editor/ElectricLook.h"
#include "support/EditorFixtures.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <map>
#include <vector>

using namespace acoustic;
using editortest::findById;
namespace
{
// One row of the expected layout. The tests take geometry, captions and bindings from it, so a
// change to a page in the panel needs the same change here.
struct PageCase
{
    // Serves both as the number in the tab's component ID and, cast to FxPage, as the key for the
    // page's presets and styles, so it must match the enum's order.
    int page;
    const char* name;
    std::vector<std::pair<const char*, const char*>> dials; // id, label, in layout order
    const char* enableId;
    const char* switchText;
    const char* styleId; // "" without a style chooser
    int styleCount;
    int columns;
    int cellWidth;
};

// Every page as the panel must present it: dial ids and captions in layout order, the switch,
// the style chooser and the dial grid (six dials in three columns of 140, eight in four of 103).
const std::vector<PageCase>& pageCases()
{
    // Static, so the table is built once and the returned reference stays valid after the call.
    static const std::vector<PageCase> cases {
        { 0, "Tone", { { "tone", "High cut" }, { "body", "Bass" }, { "air", "Air" }, { "lowCut", "Low cut" },
                       { "bodyFreq", "Bass frequency" }, { "toneMix", "Dry / Wet" } },
          "toneOn", "Enabled", "", 0, 3, 140 },
        { 1, "Comp", { { "compress", "Dry / Wet" }, { "compThreshold", "Threshold" }, { "compRatio", "Ratio" },
                       { "compAttack", "Attack" }, { "compRelease", "Release" }, { "compMakeup", "Makeup" } },
          "compOn", "Enabled", "", 0, 3, 140 },
        { 2, "Drive", { { "driveMix", "Dry / Wet" }, { "driveGain", "Drive" }, { "driveTone", "Tone" },
                        { "driveBias", "Asymmetry" }, { "cabinet", "Cabinet" }, { "driveLevel", "Level" } },
          "driveOn", "Enabled", "driveType", 3, 3, 140 },
        { 3, "Mod", { { "chorus", "Dry / Wet" }, { "modRate", "Rate" }, { "modDepth", "Depth" }, { "modCentre", "Centre" },
                      { "modFeedback", "Feedback" }, { "modWidth", "Stereo phase" } },
          "modOn", "Enabled", "modType", 3, 3, 140 },
        { 4, "Delay", { { "delay", "Dry / Wet" }, { "delayTime", "Time" }, { "feedback", "Feedback" },
                        { "crossfeed", "Crossfeed" }, { "delayLow", "Low cut" }, { "delayHigh", "High cut" },
                        { "delayColour", "Tape colour" }, { "delayWidth", "Stereo width" } },
          "delayOn", "Enabled", "delaySync", 7, 4, 103 },
        { 5, "Reverb", { { "reverb", "Dry / Wet" }, { "reverbDecay", "Decay" }, { "preDelay", "Pre-delay" },
                         { "room", "Size" }, { "damping", "Damping" }, { "reverbWidth", "Stereo width" },
                         { "reverbLow", "Low cut" }, { "reverbHigh", "High cut" } },
          "reverbOn", "Enabled", "reverbType", 3, 4, 103 },
        { 6, "Output", { { "output", "Output" }, { "pan", "Balance" }, { "width", "Stereo width" },
                         { "fxMix", "FX Dry / Wet" }, { "ceiling", "Limiter ceiling" }, { "limitRelease", "Limiter release" } },
          "limiterOn", "Limiter", "", 0, 3, 140 },
    };
    return cases;
}

// Finds a parameter's table row by a linear search over the ids.
const FxParameter& row (const juce::String& id)
{
    for (const auto& r : fxParameters())
        if (id == r.id)
            return r;
    // An unknown id fails the test without stopping it, and the first row is returned so that the
    // caller still holds a valid reference.
    ADD_FAILURE() << "no effect row " << id;
    return fxParameters()[0];
}

// GoogleTest builds a new fixture for each test, so every test starts with a fresh processor and
// panel.
struct FxPanel : ::testing::Test
{
    // Declared before the panel because members are destroyed in reverse order: the panel, built
    // on this processor, goes first.
    ElectricProcessor processor;
    // Held by pointer so that a test can replace or drop the panel while the processor and its
    // parameter values live on.
    std::unique_ptr<EffectsPanel> panel = std::make_unique<EffectsPanel> (processor);

    template <typename Type = juce::Component>
    Type& control (const juce::String& id)
    {
        auto* found = findById<Type> (*panel, id);
        // The function returns a reference and so cannot report a missing control as null. The
        // exception ends the test and names the id that was looked for.
        if (found == nullptr)
            throw std::runtime_error (("no control " + id).toStdString());
        return *found;
    }

    juce::Slider& dial (const juce::String& id) { return control<juce::Slider> (id); }
    juce::ComboBox& presetBox() { return control<juce::ComboBox> ("fx-preset"); }
    juce::ToggleButton& enabledButton() { return control<juce::ToggleButton> ("fx-enabled"); }

    // The caption shown above a dial: the panel's label whose bounds sit directly above it.
    juce::Label* captionOf (const juce::Slider& slider)
    {
        // Matches by position alone, since the labels are not looked up by ID. A dial at (16, 139)
        // has its caption at (14, 122) with height 18, so the caption's left is 16 - 2 and its
        // bottom is 140 = 139 + 1. The visibility check rules out a hidden label that occupies the
        // same cell.
        for (auto* child : panel->getChildren())
            if (auto* label = dynamic_cast<juce::Label*> (child))
                if (label->getX() == slider.getX() - 2 && label->getBottom() == slider.getY() + 1 && label->isVisible())
                    return label;
        return nullptr;
    }

    void clickTab (int page)
    {
        // triggerClick only posts the click, so the page has not changed when it returns. The wait
        // below watches the processor's page, which means that for a page already current it is
        // satisfied from the start.
        control<juce::TextButton> ("fx-tab-" + juce::String (page)).triggerClick();
        ASSERT_TRUE (editortest::pumpUntil ([&] { return processor.fxPage.load() == page; }));
    }

    // ComboBox reserves id 0 for "nothing selected", so preset index 0 has id 1. The synchronous
    // notification lets callers check the preset's values straight after this call.
    void choosePreset (int index) { presetBox().setSelectedId (index + 1, juce::sendNotificationSync); }
    // Stands in for the editor's timer, which does not run for a panel created on its own.
    void tick() { panel->poll(); }

    // Both conditions matter: id 0 alone also holds on a page where no preset was chosen yet, and
    // there the box reads "Choose ... preset" instead.
    bool showsCustom() { return presetBox().getSelectedId() == 0 && presetBox().getTextWhenNothingSelected() == "Custom settings"; }
};
} // namespace

TEST_F (FxPanel, buildsItsFrameTabsAndOneDialPerEffectParameter)
{
    EXPECT_EQ (panel->getComponentID(), "effects");
    EXPECT_EQ (panel->getWidth(), 470);
    EXPECT_EQ (panel->getHeight(), 326);

    // Tabs are 60 wide with a gap of 3. The last one starts at 16 + 63 * 6 = 394 and ends at 454,
    // the same right edge as the full-width preset box.
    for (int i = 0; i < 7; ++i)
    {
        auto& tab = control<juce::TextButton> ("fx-tab-" + juce::String (i));
        EXPECT_EQ (tab.getButtonText(), pageCases()[static_cast<size_t> (i)].name);
        EXPECT_EQ (tab.getBounds(), juce::Rectangle<int> (16 + 63 * i, 47, 60, 30));
        EXPECT_TRUE (tab.getMouseCursor() == juce::MouseCursor (juce::MouseCursor::PointingHandCursor)) << i;
    }
    EXPECT_EQ (enabledButton().getBounds(), juce::Rectangle<int> (352, 13, 103, 25));
    EXPECT_EQ (presetBox().getTooltip(), "Factory presets for this effect only. Other effects, guitar tuning and chord "
                                         "choices stay as you set them.");

    // Counts direct children whether visible or not: the dials of all the pages exist at once and
    // changing page only shows or hides them.
    int sliders = 0;
    for (auto* child : panel->getChildren())
        sliders += dynamic_cast<juce::Slider*> (child) != nullptr ? 1 : 0;
    // Five pages of six dials and two of eight: 30 + 16.
    EXPECT_EQ (sliders, 46);

    for (const auto& page : pageCases())
        for (const auto& [id, label] : page.dials)
        {
            auto& slider = dial (id);
            EXPECT_EQ (slider.getName(), juce::String (page.name) + " " + label);
            EXPECT_EQ (slider.getSliderStyle(), juce::Slider::RotaryHorizontalVerticalDrag);
            const auto rotary = slider.getRotaryParameters();
            // JUCE measures these angles clockwise from twelve o'clock. The two limits average 2
            // pi, so the middle of the travel points straight up, and the sweep of about 4.9
            // radians leaves the gap at the bottom.
            EXPECT_NEAR (rotary.startAngleRadians, 3.8327432f, 1e-5f);
            EXPECT_NEAR (rotary.endAngleRadians, 8.733627f, 1e-5f);
            EXPECT_TRUE (rotary.stopAtEnd);
            EXPECT_EQ (slider.getTextBoxPosition(), juce::Slider::TextBoxBelow);
            EXPECT_TRUE (slider.isTextBoxEditable()) << id;
            EXPECT_EQ (slider.findColour (juce::Slider::textBoxTextColourId), juce::Colour (0xFF80CAFF));
            EXPECT_EQ (slider.findColour (juce::Slider::textBoxOutlineColourId), juce::Colours::transparentBlack);
            EXPECT_TRUE (slider.isDoubleClickReturnEnabled());
            EXPECT_FLOAT_EQ (static_cast<float> (slider.getDoubleClickReturnValue()), row (id).defaultValue) << id;
        }
}

// One table over the pages: the tab shows the page's dials in its grid, each bound to its
// parameter both ways, with the page's switch and style chooser.
TEST_F (FxPanel, eachPageShowsItsControlsBoundToTheirParameters)
{
    for (const auto& page : pageCases())
    {
        SCOPED_TRACE (page.name);
        // Must come first, because the switch, the preset box and the visible dials checked below
        // all depend on the current page.
        clickTab (page.page);
        EXPECT_EQ (processor.fxPage.load(), page.page);
        for (int i = 0; i < 7; ++i)
            EXPECT_EQ (control<juce::TextButton> ("fx-tab-" + juce::String (i)).getToggleState(), i == page.page) << i;

        // Looping over the whole parameter table with this set catches a dial left over from
        // another page as well as one missing from this page.
        std::map<juce::String, bool> onPage;
        for (const auto& [id, label] : page.dials)
            onPage[id] = true;
        for (const auto& r : fxParameters())
            EXPECT_EQ (dial (r.id).isVisible(), onPage.count (r.id) > 0) << r.id;

        for (size_t k = 0; k < page.dials.size(); ++k)
        {
            const juce::String id (page.dials[k].first);
            SCOPED_TRACE (id);
            auto& slider = dial (id);
            const int column = static_cast<int> (k) % page.columns;
            const int line = static_cast<int> (k) / page.columns;
            // Cells are separated by 8. Both grids end at the same right edge: 148 * 2 + 16 + 140
            // = 452 with three columns, and 111 * 3 + 16 + 103 = 452 with four.
            const int x = (page.cellWidth + 8) * column;
            EXPECT_EQ (slider.getBounds(), juce::Rectangle<int> (x + 16, 139 + 98 * line, page.cellWidth, 80));
            EXPECT_EQ (slider.getTextBoxWidth(), page.cellWidth - 4);
            EXPECT_EQ (slider.getTextBoxHeight(), 20);

            auto* caption = captionOf (slider);
            ASSERT_NE (caption, nullptr);
            EXPECT_EQ (caption->getBounds(), juce::Rectangle<int> (x + 14, 122 + 98 * line, page.cellWidth + 4, 18));
            EXPECT_EQ (caption->getText(), page.dials[k].second);

            const auto& r = row (id);
            // Two different points of the range test the two directions. For compThreshold, -48 to
            // 0 dB, the processor sets -33.6 and the dial then sets -14.4, each allowed an error
            // of 0.048. No messages are pumped in between, so the link has to work within the
            // call.
            const float shown = r.minimum + 0.3f * (r.maximum - r.minimum);
            processor.setParameter (id, shown);
            EXPECT_NEAR (slider.getValue(), shown, 1e-3 * (r.maximum - r.minimum));
            const float moved = r.minimum + 0.7f * (r.maximum - r.minimum);
            slider.setValue (moved, juce::sendNotificationSync);
            EXPECT_NEAR (processor.value (id), moved, 1e-3f * (r.maximum - r.minimum));
        }

        auto& button = enabledButton();
        EXPECT_EQ (button.getButtonText(), page.switchText);
        // Switching off through the processor first makes the click below a real change; a button
        // that was already on would send nothing to the parameter.
        processor.setParameter (page.enableId, 0.0f);
        EXPECT_FALSE (button.getToggleState());
        button.setToggleState (true, juce::sendNotificationSync);
        EXPECT_FLOAT_EQ (processor.value (page.enableId), 1.0f);

        auto& box = presetBox();
        EXPECT_EQ (box.getNumItems(), static_cast<int> (fxPresets (static_cast<FxPage> (page.page)).size()));
        EXPECT_EQ (box.getTextWhenNothingSelected(), "Choose " + juce::String (page.name) + " preset");
        // The parameter changes above must not make the box select a preset by itself; only a
        // choice in the box does that.
        EXPECT_EQ (box.getSelectedId(), 0);

        // Without a style chooser the preset box takes the full width, 16 to 454. With one it ends
        // at 282, and the chooser runs from 292 to the same 454.
        if (juce::String (page.styleId).isEmpty())
        {
            EXPECT_EQ (box.getBounds(), juce::Rectangle<int> (16, 86, 438, 30));
            // A style box may be absent here or exist but be hidden, so a null result is accepted
            // and only a visible one fails.
            for (const auto* other : { "driveType", "modType", "delaySync", "reverbType" })
                if (auto* stale = findById<juce::ComboBox> (*panel, other))
                {
                    EXPECT_FALSE (stale->isVisible()) << other;
                }
            continue;
        }

        EXPECT_EQ (box.getBounds(), juce::Rectangle<int> (16, 86, 266, 30));
        auto& styles = control<juce::ComboBox> (page.styleId);
        EXPECT_TRUE (styles.isVisible());
        EXPECT_EQ (styles.getBounds(), juce::Rectangle<int> (292, 86, 162, 30));
        ASSERT_EQ (styles.getNumItems(), page.styleCount);
        EXPECT_EQ (styles.getItemText (0), fxStyles (static_cast<FxPage> (page.page))[0]);
        EXPECT_EQ (styles.getTooltip(), page.page == 4 ? "Delay timing: free milliseconds or host-synced beat division."
                                                        : "Select the effect character. The preset sets its controls; "
                                                          "every control remains editable.");
        // Item ids count from 1 and the parameter from 0: choosing Delay's seventh item must give
        // 6, and setting the parameter to 1 below must select id 2.
        styles.setSelectedId (page.styleCount, juce::sendNotificationSync);
        EXPECT_FLOAT_EQ (processor.value (page.styleId), static_cast<float> (page.styleCount - 1));
        processor.setParameter (page.styleId, 1.0f);
        EXPECT_EQ (styles.getSelectedId(), 2);
    }
}

TEST_F (FxPanel, theSwitchAndStyleAttachmentsAreRebound)
{
    // After leaving a page, its controls no longer drive its parameters.
    clickTab (2);
    // Passing through page 2 first binds the shared switch to driveOn, so a link kept by mistake
    // would show up below.
    clickTab (0);
    // The same button component serves each page. If the earlier page's link were still active,
    // this one click would switch driveOn off together with toneOn.
    enabledButton().setToggleState (false, juce::sendNotificationSync);
    EXPECT_FLOAT_EQ (processor.value ("toneOn"), 0.0f);
    EXPECT_FLOAT_EQ (processor.value ("driveOn"), 1.0f);

    clickTab (3);
    // The third item, id 3, is value 2. driveType must keep its 0, since page 2's chooser was
    // bound earlier in this test.
    control<juce::ComboBox> ("modType").setSelectedId (3, juce::sendNotificationSync);
    EXPECT_FLOAT_EQ (processor.value ("modType"), 2.0f);
    EXPECT_FLOAT_EQ (processor.value ("driveType"), 0.0f);
}

namespace
{
struct PresetCase
{
    FxPage page;
    // Position in the page's own preset list, counted from 0, not a number across all pages.
    int index;
    const char* name;
    std::vector<std::pair<const char*, float>> expected; // the page's whole state after applying
};
} // namespace

// A preset sets its page completely: listed values, table defaults for the rest, the page on,
// its style or sync; other pages stay as they were.
TEST_F (FxPanel, choosingAPresetAppliesItsValues)
{
    const std::vector<PresetCase> cases {
        { FxPage::tone, 1, "Warm nylon",
          { { "tone", 48 }, { "body", 2 }, { "air", -2 }, { "lowCut", 45 }, { "bodyFreq", 200 }, { "toneMix", 100 }, { "toneOn", 1 } } },
        { FxPage::comp, 0, "Natural touch",
          { { "compress", 12 }, { "compThreshold", -24 }, { "compRatio", 6 }, { "compAttack", 12 }, { "compRelease", 140 },
            { "compMakeup", 4 }, { "compOn", 1 } } },
        { FxPage::drive, 3, "Vintage fuzz",
          { { "driveMix", 100 }, { "driveGain", 30 }, { "driveTone", 2600 }, { "driveBias", 45 }, { "cabinet", 80 },
            { "driveLevel", -14 }, { "driveOn", 1 }, { "driveType", 2 } } },
        { FxPage::mod, 2, "Slow flange",
          { { "chorus", 55 }, { "modRate", 0.16f }, { "modDepth", 65 }, { "modCentre", 32 }, { "modFeedback", 55 },
            { "modWidth", 75 }, { "modOn", 1 }, { "modType", 1 } } },
        { FxPage::delay, 2, "Dotted ping-pong",
          { { "delay", 30 }, { "delayTime", 350 }, { "feedback", 40 }, { "crossfeed", 100 }, { "delayLow", 80 },
            { "delayHigh", 6500 }, { "delayColour", 0 }, { "delayWidth", 100 }, { "delayOn", 1 }, { "delaySync", 3 } } },
        { FxPage::reverb, 6, "Dream space",
          { { "reverb", 65 }, { "reverbDecay", 11 }, { "preDelay", 85 }, { "room", 95 }, { "damping", 70 },
            { "reverbWidth", 100 }, { "reverbLow", 300 }, { "reverbHigh", 10000 }, { "reverbOn", 1 }, { "reverbType", 1 } } },
        { FxPage::output, 3, "Soft output",
          { { "output", -6 }, { "pan", 0 }, { "width", 100 }, { "fxMix", 100 }, { "ceiling", -2 }, { "limitRelease", 180 },
            { "limiterOn", 1 } } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // Every parameter of every page away from what any preset sets, every switch off.
        for (const auto& r : fxParameters())
            processor.setParameter (r.id, r.maximum);
        // The parameter table holds just the dials, so the switches and style choosers have to be
        // set through their own ids. Pages without a style return an empty id and are skipped.
        for (int p = 0; p < 7; ++p)
        {
            processor.setParameter (fxEnableId (static_cast<FxPage> (p)), 0.0f);
            if (juce::String (fxStyleId (static_cast<FxPage> (p))).isNotEmpty())
                processor.setParameter (fxStyleId (static_cast<FxPage> (p)), 2.0f);
        }

        // The preset box lists the presets of the current page only, so the same index would mean
        // another preset if the page were not changed first.
        clickTab (static_cast<int> (c.page));
        choosePreset (c.index);
        EXPECT_EQ (presetBox().getText(), c.name);
        for (const auto& [id, value] : c.expected)
            EXPECT_NEAR (processor.value (id), value, 1e-3f) << id;

        // Dials of the other pages must still be at the maximum given to them above, and their
        // switches still off, which shows that the preset wrote to its own page alone.
        for (const auto& r : fxParameters())
            if (r.page != c.page)
            {
                EXPECT_FLOAT_EQ (processor.value (r.id), r.maximum) << r.id;
            }
        for (int p = 0; p < 7; ++p)
            if (p != static_cast<int> (c.page))
            {
                EXPECT_FLOAT_EQ (processor.value (fxEnableId (static_cast<FxPage> (p))), 0.0f) << p;
            }

        // The dials show what the preset set.
        EXPECT_NEAR (dial (c.expected.front().first).getValue(), c.expected.front().second, 1e-3);
    }
}

TEST_F (FxPanel, aPageRemembersItsPresetUntilEdited)
{
    clickTab (5);
    choosePreset (2);
    // The preset box is shared, so leaving the page must empty it for Comp, and coming back must
    // fill it again from what was remembered for Reverb.
    clickTab (1);
    EXPECT_EQ (presetBox().getSelectedId(), 0);
    EXPECT_EQ (presetBox().getTextWhenNothingSelected(), "Choose Comp preset");
    clickTab (5);
    EXPECT_EQ (presetBox().getText(), "Concert hall");
    // A poll after returning must not take the page change for an edit.
    tick();
    EXPECT_EQ (presetBox().getText(), "Concert hall");

    processor.setParameter ("room", 10.0f);
    tick();
    EXPECT_TRUE (showsCustom());
    // After an edit the remembered preset is dropped for good: on returning, the box shows the
    // neutral prompt, neither "Concert hall" nor "Custom settings".
    clickTab (0);
    clickTab (5);
    EXPECT_EQ (presetBox().getSelectedId(), 0);
    EXPECT_EQ (presetBox().getTextWhenNothingSelected(), "Choose Reverb preset");
}

namespace
{
struct EditCase
{
    const char* what;
    const char* id;
    float value; // applied after "Gentle fingerstyle" on the Comp page
    // Whether the box must read "Custom settings" after the edit; when false, the preset's name
    // must stay.
    bool custom;
};
} // namespace

// "Gentle fingerstyle": compress 65, compThreshold -22, compRatio 2, compAttack 28, compRelease 180,
// compMakeup 2, page on.
TEST_F (FxPanel, editingThePageAfterAPresetShowsCustomSettings)
{
    // The two compThreshold cases enclose the tolerance around the preset's -22: -21.9995 is off
    // by 0.0005 and still counts as the preset, while -21.998 is off by 0.002 and does not.
    const std::vector<EditCase> cases {
        { "a dial of the page", "compAttack", 40.0f, true },
        { "the page's first dial", "compress", 64.0f, true },
        { "the page's last dial", "compMakeup", 2.01f, true },
        { "within the tolerance", "compThreshold", -21.9995f, false },
        { "just past the tolerance", "compThreshold", -21.998f, true },
        { "the page's switch", "compOn", 0.0f, true },
        { "a dial of another page", "reverb", 80.0f, false },
        { "another page's switch", "toneOn", 0.0f, false },
        { "another page's style", "driveType", 2.0f, false },
        { "the same value again", "compRatio", 2.0f, false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        // A new panel carries no preset memory from the case before. The processor is kept, so
        // edits to other pages pile up across cases, while choosing the preset again below
        // rewrites the Comp page.
        panel = std::make_unique<EffectsPanel> (processor);
        clickTab (1);
        choosePreset (1);
        // Polling before the edit shows that the freshly applied preset is recognised as
        // unchanged, so a later "Custom settings" can only come from the edit.
        tick();
        ASSERT_EQ (presetBox().getText(), "Gentle fingerstyle");

        processor.setParameter (c.id, c.value);
        tick();
        EXPECT_EQ (showsCustom(), c.custom);
        if (! c.custom)
        {
            EXPECT_EQ (presetBox().getText(), "Gentle fingerstyle");
        }
    }
}

TEST_F (FxPanel, aDialMovedByTheUserCountsAsAnEditAndUndoingItDoesNotBringThePresetBack)
{
    clickTab (4);
    choosePreset (1); // "Tape echo"
    tick();
    ASSERT_EQ (presetBox().getText(), "Tape echo");

    auto& feedback = dial ("feedback");
    feedback.setValue (50.0, juce::sendNotificationSync);
    // This poll lets the panel see the edited value before the dial is moved back. Once the preset
    // has been dropped, matching values do not restore it.
    tick();
    EXPECT_TRUE (showsCustom());

    feedback.setValue (38.0, juce::sendNotificationSync);
    enabledButton().setToggleState (true, juce::sendNotificationSync);
    tick();
    EXPECT_TRUE (showsCustom());
}

TEST_F (FxPanel, switchingThePageOffCountsAsAnEdit)
{
    clickTab (6);
    choosePreset (2); // "Wide acoustic"
    tick();
    enabledButton().setToggleState (false, juce::sendNotificationSync);
    tick();
    EXPECT_TRUE (showsCustom());
    // Turning the switch back on returns the page to its former values, yet the preset must stay
    // dropped, as with a dial.
    enabledButton().setToggleState (true, juce::sendNotificationSync);
    tick();
    EXPECT_TRUE (showsCustom());
}

TEST_F (FxPanel, aChangedStyleCountsAsAnEdit)
{
    clickTab (3);
    choosePreset (4); // "Acoustic phaser", style Phaser
    tick();
    // Id 1 is the first style, value 0, and so differs from the preset's Phaser. The style counts
    // as part of the page's state just like the dials and the switch.
    control<juce::ComboBox> ("modType").setSelectedId (1, juce::sendNotificationSync);
    tick();
    EXPECT_TRUE (showsCustom());
}

TEST_F (FxPanel, thePageFollowsTheProcessorAcrossAStateRestore)
{
    ElectricProcessor other;
    // The page belongs to the processor and travels in its saved state, although it is not a
    // parameter set by id.
    other.fxPage = 5;
    other.setParameter ("reverbDecay", 5.0f);
    juce::MemoryBlock block;
    other.getStateInformation (block);

    // Starting from another page makes the restore a visible change.
    clickTab (0);
    processor.setStateInformation (block.getData(), static_cast<int> (block.getSize()));
    EXPECT_EQ (processor.fxPage.load(), 5);
    // The restore changes only the processor's page number; the tabs and visible controls follow
    // at the next poll.
    tick();
    EXPECT_TRUE (control<juce::TextButton> ("fx-tab-5").getToggleState());
    EXPECT_FALSE (control<juce::TextButton> ("fx-tab-0").getToggleState());
    EXPECT_TRUE (dial ("reverbDecay").isVisible());
    EXPECT_FALSE (dial ("tone").isVisible());
    EXPECT_TRUE (control<juce::ComboBox> ("reverbType").isVisible());
    EXPECT_EQ (presetBox().getTextWhenNothingSelected(), "Choose Reverb preset");
    // Waits with the message loop running, so the dial may receive the restored value after the
    // restore has returned.
    EXPECT_TRUE (editortest::pumpUntil ([&] { return std::abs (dial ("reverbDecay").getValue() - 5.0) < 1e-3; }));

    // A page chosen on the panel goes into the host state, and a panel opened later starts there.
    clickTab (3);
    processor.getStateInformation (block);
    ElectricProcessor restored;
    restored.setStateInformation (block.getData(), static_cast<int> (block.getSize()));
    EXPECT_EQ (restored.fxPage.load(), 3);
    // Neither a click nor a poll follows, so the constructor itself has to open the processor's
    // page.
    EffectsPanel reopened (restored);
    EXPECT_TRUE (findById<juce::TextButton> (reopened, "fx-tab-3")->getToggleState());
    EXPECT_TRUE (findById<juce::Slider> (reopened, "modDepth")->isVisible());
    EXPECT_FALSE (findById<juce::Slider> (reopened, "tone")->isVisible());
}

TEST_F (FxPanel, theEditorsTimerNoticesEditsAndPageChanges)
{
    // The panel in a real editor, polled by the editor's one timer.
    panel.reset();
    ElectricEditor editor (processor);
    auto& shown = editor.view.effectsPanel;
    auto find = [&shown] (const char* id) { return findById<juce::Component> (shown, id); };

    dynamic_cast<juce::Button*> (find ("fx-tab-2"))->triggerClick();
    ASSERT_TRUE (editortest::pumpUntil ([&] { return processor.fxPage.load() == 2; }));
    auto* presets = dynamic_cast<juce::ComboBox*> (find ("fx-preset"));
    presets->setSelectedId (3, juce::sendNotificationSync); // "Blues overdrive"
    // Moves the dial away from the preset by way of the processor, as host automation would. No
    // poll is called here: the timer has to notice it while messages are pumped.
    processor.setParameter ("driveBias", 60.0f);
    EXPECT_TRUE (editortest::pumpUntil ([&] { return presets->getSelectedId() == 0 && presets->getTextWhenNothingSelected() == "Custom settings"; }));

    // Writes the page directly, without a tab click, so the timer is the only way for the panel to
    // learn of it.
    processor.fxPage = 6;
    EXPECT_TRUE (editortest::pumpUntil ([&] { return dynamic_cast<juce::Button*> (find ("fx-tab-6"))->getToggleState(); }));
    EXPECT_TRUE (find ("limitRelease")->isVisible());
    EXPECT_EQ (dynamic_cast<juce::Button*> (find ("fx-enabled"))->getButtonText(), "Limiter");
}

TEST_F (FxPanel, theDelayTimeDialIsDisabledWhileSynced)
{
    clickTab (4);
    auto& time = dial ("delayTime");
    tick();
    EXPECT_TRUE (time.isEnabled());
    // Any synced division takes the time from the host, so the dial is disabled; value 0 is the
    // one that hands control back to it.
    processor.setParameter ("delaySync", 4.0f); // "1/4"
    tick();
    EXPECT_FALSE (time.isEnabled());
    processor.setParameter ("delaySync", 0.0f); // "Free time"
    tick();
    EXPECT_TRUE (time.isEnabled());
}

namespace
{
struct TypedCase
{
    const char* id;
    const char* typed;
    float expected;
};
} // namespace

TEST_F (FxPanel, typedTextIsReadInTheDialsUnits)
{
    // The tone dial runs from 0 to 100 on a logarithmic scale from 1.2 kHz to 16 times that, 19.2
    // kHz. So 30 kHz would give about 116 and is held at 100, and 72 Hz would give about -101 and
    // is held at 0.
    const std::vector<TypedCase> cases {
        { "delayHigh", "2.5 kHz", 2500.0f },
        { "lowCut", "2.5 kHz", 500.0f },   // clamped to the dial's range
        { "tone", "8.8 kHz", 71.86f },      // 100 ln (8800 / 1200) / ln 16
        { "tone", "72", 0.0f },             // a plain number is hertz, below 1.2 kHz
        { "tone", "30 kHz", 100.0f },
        { "compThreshold", "-30 dB", -30.0f },
        { "preDelay", "40ms", 40.0f },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.id) + " <- " + c.typed);
        auto& slider = dial (c.id);
        // The slider's text box is a Label among its children. Setting its text with a
        // notification takes the same path as a user finishing an edit, including the conversion
        // from units.
        juce::Label* box = nullptr;
        for (auto* child : slider.getChildren())
            if (auto* label = dynamic_cast<juce::Label*> (child))
                box = label;
        ASSERT_NE (box, nullptr);
        box->setText (c.typed, juce::sendNotificationSync);
        EXPECT_NEAR (processor.value (c.id), c.expected, 0.01f);
    }

    // The reverse direction, value to text. For tone, 72 gives 1200 * 16^0.72, about 8834 Hz,
    // shown as 8.83 kHz.
    processor.setParameter ("delayHigh", 6500.0f);
    EXPECT_EQ (dial ("delayHigh").getTextFromValue (dial ("delayHigh").getValue()), "6.50 kHz");
    EXPECT_EQ (dial ("tone").getTextFromValue (72.0), "8.83 kHz");
    EXPECT_EQ (dial ("compRatio").getTextFromValue (6.0), "6.0:1");
}

TEST_F (FxPanel, tooltipsAndCaptionsFollowTheTable)
{
    EXPECT_EQ (dial ("compThreshold").getTooltip(), "Comp / Threshold. -48.0 dB to 0.0 dB. Double-click restores -24.0 dB.");
    EXPECT_EQ (dial ("delayHigh").getTooltip(), "Delay / High cut. 500 Hz to 20.00 kHz. Double-click restores 6.50 kHz.");
    // These blend dials replace the usual name, range and default text with an explanation of the
    // mix.
    for (const auto* wet : { "toneMix", "compress", "fxMix" })
        EXPECT_EQ (dial (wet).getTooltip(), "0%: dry input. 100%: processed signal only. Intermediate values blend the two "
                                            "with smoothed, latency-aligned levels.");

    for (const auto& page : pageCases())
    {
        clickTab (page.page);
        for (const auto& [id, label] : page.dials)
        {
            auto* caption = captionOf (dial (id));
            ASSERT_NE (caption, nullptr) << id;
            // The caption's text decides the colour, so "FX Dry / Wet" on the Output page is blue
            // like the plain "Dry / Wet" captions.
            const bool wet = juce::String (label).contains ("Wet");
            EXPECT_EQ (caption->findColour (juce::Label::textColourId), juce::Colour (wet ? 0xFF80CAFF : 0xFFF0EADE)) << id;
            EXPECT_EQ (caption->getJustificationType(), juce::Justification::centred);
            EXPECT_FLOAT_EQ (caption->getFont().getHeight(), 13.0f);
            EXPECT_FALSE (caption->getFont().isBold());
            // Both start as true so that the check fails unless the label reports otherwise.
            // Captions overlap the dial below by one pixel row and must let clicks through to it.
            bool clicks = true, childClicks = true;
            caption->getInterceptsMouseClicks (clicks, childClicks);
            EXPECT_FALSE (clicks) << id;
        }
    }
}

TEST_F (FxPanel, altClickAndDoubleClickRestoreTheDefault)
{
    clickTab (1);
    auto& slider = dial ("compRelease");
    const auto source = juce::Desktop::getInstance().getMainMouseSource();
    const auto at = slider.getLocalBounds().getCentre().toFloat();
    const auto now = juce::Time::getCurrentTime();
    const auto event = [&] (juce::ModifierKeys mods, int clicks)
    {
        // Handing events straight to the slider needs no window or real mouse. The press position
        // equals the current position, so the event is a click and not a drag.
        return juce::MouseEvent (source, at, mods, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, &slider, &slider, now, at, now, clicks, false);
    };

    processor.setParameter ("compRelease", 600.0f);
    const juce::ModifierKeys altClick (juce::ModifierKeys::altModifier | juce::ModifierKeys::leftButtonModifier);
    slider.mouseDown (event (altClick, 1));
    // By the time of release the left button is up, so just the alt key remains in the modifiers.
    slider.mouseUp (event (juce::ModifierKeys::altModifier, 1));
    EXPECT_FLOAT_EQ (processor.value ("compRelease"), 140.0f);

    // Moves the value away again; otherwise the double-click check would pass on the result of the
    // alt-click.
    processor.setParameter ("compRelease", 600.0f);
    slider.mouseDoubleClick (event (juce::ModifierKeys::leftButtonModifier, 2));
    EXPECT_FLOAT_EQ (processor.value ("compRelease"), 140.0f);
}

namespace
{
// Compares red, green and blue separately and ignores alpha. The channels widen to int before the
// subtraction, so a negative difference is handled properly by abs.
bool near (juce::Colour a, juce::Colour b, int tolerance = 24)
{
    return std::abs (a.getRed() - b.getRed()) <= tolerance && std::abs (a.getGreen() - b.getGreen()) <= tolerance
        && std::abs (a.getBlue() - b.getBlue()) <= tolerance;
}

// Looks for a single matching pixel, which is enough to show that text of that colour was drawn.
// The wide tolerance of 40 allows for smoothed glyph edges, yet keeps the blue and cream captions
// apart, as their red channels differ by 112.
bool anyPixel (const juce::Image& image, juce::Rectangle<int> area, juce::Colour colour)
{
    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
            if (near (image.getPixelAt (x, y), colour, 40))
                return true;
    return false;
}
} // namespace

TEST_F (FxPanel, paintsItsCardAndTitle)
{
    // As the instrument view shows it: the panel inherits the view's look.
    ElectricLook look;
    panel->setLookAndFeel (&look);
    // Pictures are written only when this variable names a folder; otherwise the test just checks
    // pixels.
    const auto folder = juce::String (std::getenv ("KOLVAR_SNAPSHOTS") != nullptr ? std::getenv ("KOLVAR_SNAPSHOTS") : "");
    for (const auto& page : pageCases())
    {
        SCOPED_TRACE (page.name);
        clickTab (page.page);
        editortest::pumpMessages (150); // the clicked tab's flash ends
        // At scale 1 image pixels equal panel coordinates, so the positions below can be read off
        // the layout.
        const auto image = panel->createComponentSnapshot (panel->getLocalBounds(), true, 1.0f);
        ASSERT_EQ (image.getWidth(), 470);

        if (folder.isNotEmpty())
        {
            juce::File file (juce::File (folder).getChildFile ("effects-" + juce::String (page.page) + ".png"));
            // FileOutputStream appends to an existing file, so an old picture has to be removed
            // first.
            file.deleteFile();
            juce::FileOutputStream out (file);
            juce::PNGImageFormat().writeImageToStream (image, out);
        }

        EXPECT_EQ (image.getPixelAt (0, 0).getAlpha(), 0);          // outside the rounded corner
        EXPECT_EQ (image.getPixelAt (469, 325).getAlpha(), 0);
        // Flat fill, so the colour must match exactly, whereas the outline on the edge is compared
        // with a small tolerance.
        EXPECT_EQ (image.getPixelAt (6, 200), juce::Colour (0xFF202630)); // the card
        EXPECT_TRUE (near (image.getPixelAt (0, 163), juce::Colour (0xFF3A495E), 6)); // its outline
        EXPECT_TRUE (near (image.getPixelAt (235, 325), juce::Colour (0xFF3A495E), 6));
        EXPECT_TRUE (anyPixel (image, { 18, 14, 30, 24 }, juce::Colour (0xFF80CAFF)));  // "03"
        EXPECT_TRUE (anyPixel (image, { 52, 12, 280, 28 }, juce::Colour (0xFFF0EADE))); // "STUDIO EFFECTS"
        // The blue of the number must not appear in the title's area, which shows that the two are
        // drawn in separate colours and places.
        EXPECT_FALSE (anyPixel (image, { 52, 12, 280, 28 }, juce::Colour (0xFF80CAFF)));
    }
    // The look is a local object and the panel outlives it, so the panel must let go of it before
    // this function returns.
    panel->setLookAndFeel (nullptr);
}
