#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace acoustic
{
class ElectricProcessor;

// Placeholder until the panel is built: an empty component at the place the view gives it.
class GesturesPanel : public juce::Component
{
public:
    explicit GesturesPanel (ElectricProcessor& owner) : processor (owner) {}

private:
    ElectricProcessor& processor;
};
} // namespace acoustic
