#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace acoustic
{
// A card over the fretboard that says why the instrument cannot be heard, with the one action that
// mends it. The view shows it while the cause lasts.
class Notice : public juce::Component
{
public:
    Notice (const juce::String& componentId, const juce::String& actionText);

    // Shows the card with these texts; repaints only what changed.
    void show (const juce::String& title, const juce::String& detail, bool actionEnabled);

    void paint (juce::Graphics&) override;
    void resized() override;

    juce::String title, detail;
    juce::TextButton action;

    // The title's and the detail's rows, in the card's coordinates.
    juce::Rectangle<int> titleArea() const;
    juce::Rectangle<int> detailArea() const;
};
} // namespace acoustic
