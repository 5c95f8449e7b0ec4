#pragma once

#include "editor/InstrumentView.h"
#include "editor/Layout.h"

#include <juce_audio_processors/juce_audio_processors.h>

namespace acoustic
{
// The plug-in window: one instrument view at 1320 x 850, scaled as a whole to the window size.
class ElectricEditor : public juce::AudioProcessorEditor
{
public:
    explicit ElectricEditor (ElectricProcessor&);
    ~ElectricEditor() override;

    void resized() override;
    // Keys that reach the window itself (before anything inside has focus) go to the view.
    bool keyPressed (const juce::KeyPress&) override;

    static constexpr int logicalWidth = layout::viewWidth;
    static constexpr int logicalHeight = layout::viewHeight;

    InstrumentView view;
    juce::TooltipWindow tooltips { this, 650 };

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ElectricEditor)
};
} // namespace acoustic
