#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace acoustic
{
// The instrument view's look-and-feel; installed on the view, so every hosted panel inherits it.
class ElectricLook : public juce::LookAndFeel_V4
{
public:
    ElectricLook();

    void drawButtonBackground (juce::Graphics&, juce::Button&, const juce::Colour& backgroundColour,
                               bool highlighted, bool down) override;
    juce::Font getTextButtonFont (juce::TextButton&, int buttonHeight) override;
    juce::Font getComboBoxFont (juce::ComboBox&) override;
    void drawRotarySlider (juce::Graphics&, int x, int y, int width, int height, float position,
                           float startAngle, float endAngle, juce::Slider&) override;

    // The dial's inner margin: 7 % of its height, kept between 3 and 7 pixels.
    static float dialMargin (int height) noexcept;
    // The accent of a button: chord-note buttons show their "rootTone" property (the root in the
    // accent, other notes in the second accent), all others the accent.
    static juce::Colour buttonAccent (const juce::Button&);
    // Fill of a button before the press and hover brightening.
    static juce::Colour buttonFill (const juce::Button&);
    static juce::Colour buttonOutline (const juce::Button&);
};
} // namespace acoustic
