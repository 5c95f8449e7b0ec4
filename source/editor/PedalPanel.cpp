/*
 * Builds a fixed-size page of pedal controls, binds them to the processor's parameter state and
 * keeps the texts that depend on the model in step with it. The constructor creates the controls
 * and their attachments; from then on refresh() does the updating, called by the model box, by
 * poll() and at the end of construction. It caches the model on display in shownModel, which also
 * tells the preset box whose presets a chosen item belongs to. Selections made by refresh() are
 * silent, so showing a preset does not load it.
 */
#include "editor/PedalPanel.h"
#include "editor/Layout.h"

#include "core/Processor.h"
#include "dsp/DistortionPedals.h"

#include <cmath>

namespace acoustic
{
namespace box = layout::pedalPanel;

namespace
{
// Every text of this panel is plain.
juce::Font pedalFont (float height)
{
    return style::font (height, false);
}

// One dial's parameter ID, caption ID, reset value and unit, which picks the dB or percent text.
struct DialSpec
{
    const char* id;
    const char* labelId;
    double defaultValue;
    bool decibels;
};

// The order is fixed: entry k configures dials[k] in column k, and refresh() addresses drive, tone
// and level as 0, 1 and 2.
constexpr DialSpec dialSpecs[3] {
    { paramId::pedalDrive, "pedal-drive-label", 45.0, false },
    { paramId::pedalTone, "pedal-tone-label", 50.0, false },
    { paramId::pedalLevel, "pedal-level-label", -6.0, true },
};

juce::String percentText (double value)
{
    return juce::String (juce::roundToInt (value)) + " %";
}

const PedalModel& modelAt (int model)
{
    // Out-of-range numbers are clamped to 0..3, so -1 reads entry 0 and 7 reads entry 3 instead of
    // running off the table.
    return pedalModels()[static_cast<size_t> (juce::jlimit (0, 3, model))];
}
} // namespace

PedalPanel::PedalPanel (ElectricProcessor& owner) : processor (owner)
{
    setComponentID ("distortion-pedals");
    // The layout is fixed: bounds are set once here, and there is no resized() to move the
    // children.
    setSize (box::size.getWidth(), box::size.getHeight());

    modelBox.setComponentID ("pedal-model");
    modelBox.setBounds (box::model);
    int id = 1;
    for (const auto& model : pedalModels())
        modelBox.addItem (model.name, id++);
    modelBox.setTooltip ("Independent Kolvar models following the TS808, DS-1, RAT and Big Muff circuit characters. "
                         "Pedal runs before the amplifier. Model changes crossfade smoothly.");
    // The preset list follows a model chosen here at once, not a tick later.
    modelBox.onChange = [this] { refresh(); };
    addAndMakeVisible (modelBox);

    enabledButton.setComponentID ("pedal-enabled");
    enabledButton.setBounds (box::enabled);
    addAndMakeVisible (enabledButton);
    enabledAttachment = std::make_unique<juce::AudioProcessorValueTreeState::ButtonAttachment> (processor.state, paramId::pedalEnabled, enabledButton);

    presetBox.setComponentID ("pedal-preset");
    presetBox.setBounds (box::preset);
    presetBox.setTooltip ("Four presets for each circuit. A pedal preset enables this pedal and changes only its controls; "
                          "guitar, amplifier, FX and MIDI performance stay as set.");
    presetBox.setTextWhenNothingSelected (customText);
    // IDs run from 1 and presets from 0, so item 3 loads preset 2; an ID of 0 means nothing is
    // selected and loads nothing.
    presetBox.onChange = [this]
    {
        // The listed presets are those of the shown model, which the tick keeps equal to the
        // parameter's; between an outside model change and the next tick it is the one chosen from.
        if (const int chosen = presetBox.getSelectedId(); chosen > 0)
            processor.loadPedalPreset (shownModel, chosen - 1);
    };
    addAndMakeVisible (presetBox);

    for (size_t k = 0; k < dials.size(); ++k)
    {
        const auto& spec = dialSpecs[k];
        auto& dial = dials[k];
        const int column = static_cast<int> (k);

        dial.build (*this, spec.id, true, box::dialTextWidth);
        dial.slider.setName (spec.id);
        dial.slider.setBounds (box::dial (column));
        dial.attach (processor.state, spec.id,
                     spec.decibels ? std::function<juce::String (double)> ([] (double value) { return juce::String (value, 1) + " dB"; })
                                   : std::function<juce::String (double)> (percentText),
                     style::leadingNumber, spec.defaultValue);

        // The captions follow the model (refresh).
        dial.caption (*this, {}, true);
        dial.label.setComponentID (spec.labelId);
        dial.label.setBounds (box::dialLabel (column));
    }

    mixSlider.setComponentID (paramId::pedalMix);
    mixSlider.setName ("Pedal dry / wet");
    mixSlider.setSliderStyle (juce::Slider::LinearHorizontal);
    mixSlider.setTextBoxStyle (juce::Slider::TextBoxRight, false, 55, 22);
    mixSlider.setBounds (box::mix);
    mixSlider.setTooltip ("0%: latency-aligned dry guitar. 100%: pedal only. Amp and studio FX follow this blend. "
                          "Pedal bypass has exactly the same latency.");
    addAndMakeVisible (mixSlider);
    mixAttachment = std::make_unique<juce::AudioProcessorValueTreeState::SliderAttachment> (processor.state, paramId::pedalMix, mixSlider);
    // These follow the attachment because its constructor installs its own text functions and
    // double-click value, which would otherwise replace the ones set here; updateText() then
    // redraws the value already shown.
    mixSlider.textFromValueFunction = percentText;
    mixSlider.valueFromTextFunction = style::leadingNumber;
    mixSlider.setDoubleClickReturnValue (true, 100.0, juce::ModifierKeys::altModifier);
    mixSlider.updateText();

    mixLabel.setText ("Dry / Wet", juce::dontSendNotification);
    mixLabel.setFont (pedalFont (13.0f));
    mixLabel.setBounds (box::mixLabel);
    addAndMakeVisible (mixLabel);

    // Bound last: its first update refreshes the captions, which must exist by then.
    modelAttachment = std::make_unique<juce::AudioProcessorValueTreeState::ComboBoxAttachment> (processor.state, paramId::pedalModel, modelBox);
    refresh();
}

int PedalPanel::modelValue() const
{
    // The parameter arrives as a float; the cast drops any fraction and the clamp keeps the result
    // a valid index, so 2.0 gives 2 and 5.0 gives 3.
    return juce::jlimit (0, 3, static_cast<int> (processor.value (paramId::pedalModel)));
}

// Works in two parts. What depends on the model is rebuilt only when the model differs from
// shownModel, which starts at -1 so the first call always builds; the preset selection is worked
// out again on every call, because any dial may have moved.
void PedalPanel::refresh()
{
    const int m = modelValue();
    if (m != shownModel)
    {
        shownModel = m;
        const auto& model = modelAt (m);

        presetBox.clear (juce::dontSendNotification);
        int id = 1;
        for (const auto& preset : pedalPresets (m))
            presetBox.addItem (preset.name, id++);

        dials[0].label.setText (model.driveLabel, juce::dontSendNotification);
        dials[1].label.setText (model.toneLabel, juce::dontSendNotification);
        dials[2].label.setText ("Level", juce::dontSendNotification);
        dials[0].slider.setTitle (model.driveLabel);
        dials[1].slider.setTitle (model.toneLabel);
        dials[2].slider.setTitle ("Pedal level");

        dials[0].slider.setTooltip (m == 3 ? "Sustain sets how strongly the two feedback-diode stages compress and distort the note."
                                           : "Gain into this model's clipping and filtering stages. Double-click restores 45%.");
        dials[1].slider.setTooltip (m == 2 ? "Filter follows the RAT direction: turn up to cut more treble, from bright to dark."
                                           : "Tone follows this circuit's low/high frequency balance. Turn up for a brighter sound.");
        dials[2].slider.setTooltip ("Pedal output level, -30 to +12 dB. Raising it pushes the amplifier harder. Double-click restores -6 dB.");

        for (auto& dial : dials)
            dial.slider.setColour (juce::Slider::textBoxTextColourId, juce::Colour (model.colour));

        repaint();
    }

    // The last matching preset wins, as the table lists them.
    const auto current = processor.pedalSettings();
    // Zero stays when the pedal is off or nothing matches, and the box then shows customText.
    int selected = 0;
    if (current.enabled)
    {
        // Tolerates small rounding differences in the stored floats: 45.004 matches 45, while
        // 45.02 does not.
        const auto near = [] (float a, float b) { return std::abs (a - b) < 0.01f; };
        int index = 1;
        for (const auto& preset : pedalPresets (m))
        {
            if (near (preset.drive, current.drive) && near (preset.tone, current.tone)
                && near (preset.level, current.level) && near (preset.mix, current.mix))
                selected = index;
            ++index;
        }
    }
    // Must stay silent: with a notification, each poll that changed the selection would load that
    // preset and overwrite the controls.
    presetBox.setSelectedId (selected, juce::dontSendNotification);
}

void PedalPanel::poll()
{
    // The description line depends only on the model, which refresh repaints on a change.
    refresh();
}

void PedalPanel::paint (juce::Graphics& g)
{
    // Reads the model from the parameter rather than shownModel, so a repaint before the next
    // refresh() already has the new colour and text.
    const auto& model = modelAt (static_cast<int> (processor.value (paramId::pedalModel)));
    const juce::Colour colour (model.colour);

    const auto enclosure = box::enclosure.toFloat();
    g.setColour (colour.withAlpha (0.06f));
    g.fillRoundedRectangle (enclosure, 9.0f);
    g.setColour (colour.withAlpha (0.5f));
    g.drawRoundedRectangle (enclosure, 9.0f, 1.0f);

    g.setColour (colour);
    g.setFont (pedalFont (12.0f));
    g.drawText (juce::String (model.character) + " / before amp", box::description, juce::Justification::centredLeft, true);
}
} // namespace acoustic
