#pragma once

#include "editor/Style.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <memory>

namespace acoustic
{
class ElectricProcessor;

// The distortion-pedal page: model, switch, the model's factory presets, three dials whose
// captions follow the model, and the dry/wet blend, on an enclosure drawn in the model's colour.
// Everything shown is derived from the parameters, so a poll of the editor's timer brings it up
// to date after a preset load, an automation move or a state restore.
class PedalPanel : public juce::Component
{
public:
    explicit PedalPanel (ElectricProcessor& owner);

    void refresh();
    void poll();
    void paint (juce::Graphics&) override;

    // Shown when no factory preset matches the current controls.
    static constexpr const char* customText = "Custom / choose a pedal preset";

private:
    int modelValue() const;

    ElectricProcessor& processor;
    juce::ComboBox modelBox;
    juce::ComboBox presetBox;
    juce::ToggleButton enabledButton { "Enabled" };
    std::array<style::Dial, 3> dials;
    style::Slider mixSlider;
    juce::Label mixLabel;
    std::unique_ptr<juce::AudioProcessorValueTreeState::ComboBoxAttachment> modelAttachment;
    std::unique_ptr<juce::AudioProcessorValueTreeState::ButtonAttachment> enabledAttachment;
    std::unique_ptr<juce::AudioProcessorValueTreeState::SliderAttachment> mixAttachment;
    int shownModel = -1;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PedalPanel)
};
} // namespace acoustic
