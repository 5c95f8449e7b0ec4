#pragma once

#include "dsp/FxModel.h"
#include "editor/Style.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <memory>
#include <vector>

namespace acoustic
{
class ElectricProcessor;

// The studio-effects section: one effect page at a time, its preset and style choosers, its
// switch and one dial per parameter of the page. The shown page lives in the processor's fxPage,
// so the host state carries it. The editor's timer polls it.
class EffectsPanel : public juce::Component
{
public:
    explicit EffectsPanel (ElectricProcessor& owner);

    void showPage (FxPage page);
    // Captures the current page's values right after one of its presets was applied.
    void rememberPreset();

    void poll();
    void paint (juce::Graphics& g) override;

    // One dial per row of the effect table.
    struct Dial : style::Dial
    {
        const FxParameter* parameter = nullptr;
    };

private:
    // The values a preset capture covers: the page's rows in table order, its switch, its style.
    std::vector<float> pageValues (int p) const;
    void presetChosen();

    ElectricProcessor& processor;
    int page = 0;
    std::array<juce::TextButton, fxPageCount> tabs;
    std::vector<std::unique_ptr<Dial>> dials;
    juce::ComboBox presetBox;
    juce::ComboBox styleBox;
    juce::ToggleButton enabledButton;
    std::unique_ptr<juce::AudioProcessorValueTreeState::ButtonAttachment> enabledAttachment;
    std::unique_ptr<juce::AudioProcessorValueTreeState::ComboBoxAttachment> styleAttachment;
    std::array<int, fxPageCount> presetIndex;
    std::array<std::vector<float>, fxPageCount> presetValues;
    juce::Slider* delayTime = nullptr; // free time only: disabled while the delay is synced

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (EffectsPanel)
};
} // namespace acoustic
