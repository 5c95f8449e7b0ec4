/*
 * Shows one effect page at a time, with its dials, on/off switch, optional style list and factory
 * presets. All dials are built once and bound for the panel's lifetime, whereas the single switch
 * and style box are bound afresh by showPage for each page. The page number is shared with the
 * processor, so a page restored there is picked up by poll. Choosing a preset loads it and
 * captures the resulting values; poll compares against that capture and drops the preset's name
 * once a control has moved away.
 */
#include "editor/EffectsPanel.h"
#include "editor/Layout.h"

#include "core/Processor.h"
#include "dsp/FxPresets.h"

#include <cmath>

namespace acoustic
{
using namespace style;
namespace box = layout::effectsPanel;

namespace
{
juce::Font effectFont (float height, bool bold)
{
    return style::font (height, bold);
}

// Page numbers also come from the processor's shared state, and they index the tab and preset
// arrays, so both ways in are clamped.
int clampPage (int p) { return juce::jlimit (0, fxPageCount - 1, p); }

// Goes by the row's name: a row counts as a dry/wet blend if its name contains "Wet" with that
// capital.
bool isWet (const FxParameter& row) { return juce::String (row.name).contains ("Wet"); }

juce::String tooltipFor (const FxParameter& row)
{
    if (isWet (row))
        return "0%: dry input. 100%: processed signal only. Intermediate values blend the two with smoothed, "
               "latency-aligned levels.";

    return juce::String (fxPageName (row.page)) + " / " + row.name + ". " + fxText (row, row.minimum) + " to "
         + fxText (row, row.maximum) + ". Double-click restores " + fxText (row, row.defaultValue) + ".";
}

int rowCount (int p)
{
    int n = 0;
    for (const auto& row : fxParameters())
        n += static_cast<int> (row.page) == p ? 1 : 0;
    return n;
}
} // namespace

EffectsPanel::EffectsPanel (ElectricProcessor& owner) : processor (owner)
{
    // -1 means no preset is known for a page. The index is kept per page, so a preset's name
    // survives a visit to another page.
    presetIndex.fill (-1);

    setComponentID ("effects");
    setSize (box::size.getWidth(), box::size.getHeight());

    for (int i = 0; i < fxPageCount; ++i)
    {
        auto& tab = tabs[static_cast<size_t> (i)];
        tab.setButtonText (fxPageName (static_cast<FxPage> (i)));
        tab.setComponentID ("fx-tab-" + juce::String (i));
        tab.setBounds (box::tab (i));
        tab.setMouseCursor (juce::MouseCursor::PointingHandCursor);
        tab.onClick = [this, i] { showPage (static_cast<FxPage> (i)); };
        addAndMakeVisible (tab);
    }

    presetBox.setComponentID ("fx-preset");
    presetBox.setTooltip ("Factory presets for this effect only. Other effects, guitar tuning and chord choices stay "
                          "as you set them.");
    presetBox.onChange = [this] { presetChosen(); };
    addAndMakeVisible (presetBox);

    addAndMakeVisible (styleBox);
    enabledButton.setBounds (box::enabled);
    enabledButton.setComponentID ("fx-enabled");
    addAndMakeVisible (enabledButton);

    for (const auto& row : fxParameters())
    {
        // Dials live on the heap so their addresses hold while the vector grows; delayTime points
        // into one of them. The text functions keep references to the parameter rows, so that
        // table must outlast the dials.
        auto dial = std::make_unique<Dial>();
        dial->parameter = &row;
        const juce::String pageName (fxPageName (row.page));

        auto& slider = dial->slider;
        dial->build (*this, row.id, false, 100);
        slider.setName (pageName + " " + row.name);
        slider.setColour (juce::Slider::textBoxTextColourId, accentColour);
        slider.setColour (juce::Slider::textBoxOutlineColourId, juce::Colours::transparentBlack);
        // The dial shows and reads the effect units.
        dial->attach (processor.state, row.id, [&row] (double v) { return fxText (row, v); },
                      [&row] (const juce::String& text) { return fxValue (row, text); }, row.defaultValue);
        slider.setTooltip (tooltipFor (row));

        // Dry / wet blends are captioned in the accent.
        dial->caption (*this, row.name, false);
        dial->label.setColour (juce::Label::textColourId, isWet (row) ? accentColour : textColour);

        if (juce::StringRef ("delayTime") == juce::StringRef (row.id))
            delayTime = &slider;
        dials.push_back (std::move (dial));
    }

    // Comes last, as it places dials that must exist by now.
    showPage (static_cast<FxPage> (clampPage (processor.fxPage.load())));
}

// Also serves to set up the first page, so it assumes nothing about an earlier one. Storing the
// page in the processor keeps poll from seeing a difference and switching again.
void EffectsPanel::showPage (FxPage shown)
{
    const int p = clampPage (static_cast<int> (shown));
    page = p;
    processor.fxPage.exchange (p);
    for (int i = 0; i < fxPageCount; ++i)
        tabs[static_cast<size_t> (i)].setToggleState (i == p, juce::dontSendNotification);

    // The page's dials in two rows, as many columns as the longer row needs.
    const int n = rowCount (p);
    // Rounds up, so 7 dials give 4 columns: dials 0 to 3 on the first row, 4 to 6 on the second.
    // With a width of 600 and a gap of 10 each cell is (600 - 40) / 4 = 140. A page without dials
    // has 0 columns, but then the loop never reaches the division by columns.
    const int columns = (n + 1) / 2;
    const int cell = columns > 0 ? (box::dialsWidth - box::dialGap * columns) / columns : 0;
    int k = 0;
    for (auto& dial : dials)
    {
        const bool onPage = static_cast<int> (dial->parameter->page) == p;
        if (onPage)
        {
            const int x = (cell + box::dialGap) * (k % columns);
            const int y = box::dialRowHeight * (k / columns);
            dial->label.setBounds (x + box::labelX, box::labelY + y, cell + 4, box::labelHeight);
            dial->slider.setBounds (x + box::sliderX, box::sliderY + y, cell, box::sliderHeight);
            dial->slider.setTextBoxStyle (juce::Slider::TextBoxBelow, false, cell - 4, dialTextHeight);
            ++k;
        }
        dial->setVisible (onPage);
    }

    const auto pageId = static_cast<FxPage> (p);
    // Released before the new one is made. A plain assignment would build the new attachment
    // first, and for that moment the button would be tied to the parameters of two pages.
    enabledAttachment.reset();
    enabledButton.setButtonText (pageId == FxPage::output ? "Limiter" : "Enabled");
    enabledAttachment = std::make_unique<juce::AudioProcessorValueTreeState::ButtonAttachment> (
        processor.state, fxEnableId (pageId), enabledButton);

    // The old attachment goes before the list is cleared, so it never acts on another page's
    // items. The new one is made only after the items are added, because it selects the current
    // style among them as it is created.
    styleAttachment.reset();
    styleBox.clear (juce::dontSendNotification);
    const auto styles = fxStyles (pageId);
    styleBox.setVisible (! styles.isEmpty());
    styleBox.setComponentID (fxStyleId (pageId));
    if (styles.isEmpty())
    {
        presetBox.setBounds (box::wholePreset);
        styleBox.setTooltip ({});
    }
    else
    {
        presetBox.setBounds (box::preset);
        styleBox.setBounds (box::style);
        styleBox.addItemList (styles, 1);
        styleAttachment = std::make_unique<juce::AudioProcessorValueTreeState::ComboBoxAttachment> (
            processor.state, fxStyleId (pageId), styleBox);
        styleBox.setTooltip (pageId == FxPage::delay
                                 ? "Delay timing: free milliseconds or host-synced beat division."
                                 : "Select the effect character. The preset sets its controls; every control remains editable.");
    }

    presetBox.clear (juce::dontSendNotification);
    juce::StringArray names;
    for (const auto& preset : fxPresets (pageId))
        names.add (preset.name);
    presetBox.addItemList (names, 1);
    presetBox.setTextWhenNothingSelected ("Choose " + juce::String (fxPageName (pageId)) + " preset");
    // Index -1 becomes id 0, which selects nothing and shows the prompt. Without notification, as
    // otherwise merely returning to a page would load its preset again over the user's edits.
    presetBox.setSelectedId (presetIndex[static_cast<size_t> (p)] + 1, juce::dontSendNotification);

    repaint();
}

void EffectsPanel::presetChosen()
{
    const int id = presetBox.getSelectedId();
    if (id <= 0)
        return;

    // The preset is loaded before the values are captured, so the capture holds what the
    // parameters really became.
    processor.loadEffectPreset (static_cast<FxPage> (page), id - 1);
    presetIndex[static_cast<size_t> (page)] = id - 1;
    rememberPreset();
}

// The page's dial values in table order, then the switch, then the style if the page has one.
// Captured and current lists are compared by position, so both must come from here.
std::vector<float> EffectsPanel::pageValues (int p) const
{
    const auto pageId = static_cast<FxPage> (p);
    std::vector<float> values;
    for (const auto& row : fxParameters())
        if (row.page == pageId)
            values.push_back (processor.value (row.id));
    values.push_back (processor.value (fxEnableId (pageId)));
    if (const juce::String styleId (fxStyleId (pageId)); styleId.isNotEmpty())
        values.push_back (processor.value (styleId));
    return values;
}

void EffectsPanel::rememberPreset()
{
    presetValues[static_cast<size_t> (page)] = pageValues (page);
}

// Meant to be called repeatedly. Only the visible page is compared with its preset, so a change
// made to a hidden page shows up on the first poll after that page is opened again.
void EffectsPanel::poll()
{
    if (const int shared = clampPage (processor.fxPage.load()); shared != page)
    {
        // A host state restored while the editor is open moves the panel.
        showPage (static_cast<FxPage> (shared));
        return;
    }

    if (static_cast<FxPage> (page) == FxPage::delay)
    {
        // While the delay follows the host, its free time has no use, so that dial is disabled.
        const bool freeTime = processor.value (paramId::delaySync) < 0.5f;
        if (delayTime != nullptr && delayTime->isEnabled() != freeTime)
            delayTime->setEnabled (freeTime);
    }

    const auto index = static_cast<size_t> (page);
    if (presetIndex[index] < 0)
        return;

    const auto current = pageValues (page);
    const auto& captured = presetValues[index];
    // A capture shorter than the current list counts as changed, which also keeps the loop from
    // reading past its end.
    bool unchanged = captured.size() >= current.size();
    for (size_t i = 0; unchanged && i < current.size(); ++i)
        unchanged = std::abs (current[i] - captured[i]) <= 0.001f;
    if (unchanged)
        return;

    // Only the display forgets the preset; the parameters stay. Turning a control back does not
    // restore the name, since the comparison stops once the index is -1.
    presetIndex[index] = -1;
    presetBox.setSelectedId (0, juce::dontSendNotification);
    presetBox.setTextWhenNothingSelected ("Custom settings");
}

void EffectsPanel::paint (juce::Graphics& g)
{
    const auto bounds = getLocalBounds().toFloat();
    g.setColour (palette::slate);
    g.fillRoundedRectangle (bounds, 12.0f);
    g.setColour (palette::slateEdge);
    // The half-pixel inset keeps the one-pixel stroke inside the bounds, and jmax stops a tiny
    // panel from giving a negative size.
    g.drawRoundedRectangle (0.5f, 0.5f, juce::jmax (0.0f, bounds.getWidth() - 1.0f),
                            juce::jmax (0.0f, bounds.getHeight() - 1.0f), 12.0f, 1.0f);

    g.setColour (accentColour);
    g.setFont (effectFont (12.0f, true));
    g.drawText ("03", box::number, juce::Justification::centredLeft, true);
    g.setColour (textColour);
    g.setFont (effectFont (17.0f, true));
    g.drawText ("STUDIO EFFECTS", box::title, juce::Justification::centredLeft, true);
}
} // namespace acoustic
