#pragma once

#include "presets/GuitarPresets.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace acoustic
{
// Placeholder until the bar is built: the navigator's show() is what Ctrl+F in the view calls.
class SoundNavigator : public juce::Component
{
public:
    explicit SoundNavigator (juce::ComboBox& box) : soundBox (box) {}
    void show() {}

private:
    juce::ComboBox& soundBox;
};

class GuitarPresetBar : public juce::Component
{
public:
    GuitarPresetBar (GuitarPresets& store, std::function<void (int)> factory)
        : presets (store), onFactory (std::move (factory))
    {
        setSize (214, 98);
    }

    GuitarPresets& presets;
    std::function<void (int)> onFactory;
    juce::ComboBox soundBox;
    SoundNavigator navigator { soundBox };
};
} // namespace acoustic
