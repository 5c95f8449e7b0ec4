#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace acoustic
{
class ElectricProcessor;

// Placeholder until the panel is built: an empty component at the place the view gives it.
class PedalPanel : public juce::Component
{
public:
    explicit PedalPanel (ElectricProcessor& owner) : processor (owner) {}

private:
    ElectricProcessor& processor;
};
} // namespace acoustic
