#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace acoustic
{
// The instrument view's look-and-feel; installed on the view, so every hosted panel inherits it.
// The menus, dialogs and tooltips the editor opens take it too, so nothing it shows falls back to
// the framework's own colours or typeface.
class ElectricLook : public juce::LookAndFeel_V4
{
public:
    ElectricLook();

    void drawButtonBackground (juce::Graphics&, juce::Button&, const juce::Colour& backgroundColour,
                               bool highlighted, bool down) override;
    void drawButtonText (juce::Graphics&, juce::TextButton&, bool highlighted, bool down) override;
    void drawToggleButton (juce::Graphics&, juce::ToggleButton&, bool highlighted, bool down) override;
    juce::Font getTextButtonFont (juce::TextButton&, int buttonHeight) override;
    juce::Font getComboBoxFont (juce::ComboBox&) override;
    juce::Font getPopupMenuFont() override;
    juce::PopupMenu::Options getOptionsForComboBoxPopupMenu (juce::ComboBox&, juce::Label&) override;
    juce::Label* createSliderTextBox (juce::Slider&) override;
    void drawRotarySlider (juce::Graphics&, int x, int y, int width, int height, float position,
                           float startAngle, float endAngle, juce::Slider&) override;

    juce::AlertWindow* createAlertWindow (const juce::String& title, const juce::String& message, const juce::String& button1,
                                          const juce::String& button2, const juce::String& button3,
                                          juce::MessageBoxIconType, int numButtons, juce::Component* associated) override;
    void drawAlertBox (juce::Graphics&, juce::AlertWindow&, const juce::Rectangle<int>& textArea, juce::TextLayout&) override;
    juce::Font getAlertWindowTitleFont() override;
    juce::Font getAlertWindowMessageFont() override;
    juce::Font getAlertWindowFont() override;

    // Where a text button's text goes: the button less a small margin each side. Texts are laid
    // out to fit there and are never squeezed.
    static juce::Rectangle<int> buttonTextArea (const juce::Button&);
    // Menus open inside the window that holds their box, in as many columns as they need there.
    static juce::PopupMenu::Options menuOptions (juce::Component& target);
    // The warning sign of an alert: inside the window's corner, never cut off.
    static juce::Rectangle<float> alertIconArea();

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
