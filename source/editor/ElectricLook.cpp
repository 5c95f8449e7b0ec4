#include "editor/ElectricLook.h"

#include <cmath>

namespace acoustic
{
namespace
{
const juce::Colour background { 0xFF12151C };
const juce::Colour panel { 0xFF202630 };
const juce::Colour ink { 0xFFF0EADE };
const juce::Colour muted { 0xFFAEB6B8 };
const juce::Colour gold { 0xFF80CAFF };
const juce::Colour teal { 0xFFD3B88C };

juce::Font font (float height, bool bold) { return editorFont (height, bold); }
} // namespace

juce::Font editorFont (float height, bool bold)
{
    static const bool installed = juce::Font::findAllTypefaceNames().contains ("Segoe UI");
    const int style = bold ? juce::Font::bold : juce::Font::plain;
    return installed ? juce::Font ("Segoe UI", height, style) : juce::Font (height, style);
}

ElectricLook::ElectricLook()
{
    setColour (juce::ComboBox::backgroundColourId, juce::Colour (0xFF141A25));
    setColour (juce::ComboBox::textColourId, ink);
    setColour (juce::ComboBox::outlineColourId, juce::Colour (0xFF45546B));
    setColour (juce::ComboBox::arrowColourId, gold);
    setColour (juce::PopupMenu::backgroundColourId, panel);
    setColour (juce::PopupMenu::textColourId, ink);
    setColour (juce::PopupMenu::highlightedBackgroundColourId, juce::Colour (0xFF365978));
    setColour (juce::PopupMenu::highlightedTextColourId, ink);
    setColour (juce::Label::textColourId, ink);
    setColour (juce::Slider::textBoxTextColourId, gold);
    setColour (juce::Slider::textBoxOutlineColourId, juce::Colours::transparentBlack);
    setColour (juce::ToggleButton::textColourId, ink);
    setColour (juce::ToggleButton::tickColourId, teal);
    setColour (juce::TextEditor::backgroundColourId, juce::Colour (0xFF141A25));
    setColour (juce::TextEditor::textColourId, ink);
    setColour (juce::TextEditor::outlineColourId, juce::Colour (0xFF45546B));
    setColour (juce::TextEditor::focusedOutlineColourId, gold);
    setColour (juce::TooltipWindow::backgroundColourId, ink);
    setColour (juce::TooltipWindow::textColourId, background);
}

juce::Colour ElectricLook::buttonAccent (const juce::Button& button)
{
    if (button.getComponentID().startsWith ("chord-note-"))
        return static_cast<bool> (button.getProperties().getWithDefault ("rootTone", false)) ? gold : teal;
    return gold;
}

juce::Colour ElectricLook::buttonFill (const juce::Button& button)
{
    return button.getToggleState() ? buttonAccent (button) : juce::Colour (0xFF2C3543);
}

juce::Colour ElectricLook::buttonOutline (const juce::Button& button)
{
    return button.getToggleState() ? gold : juce::Colour (0xFF52667C);
}

void ElectricLook::drawButtonBackground (juce::Graphics& g, juce::Button& button, const juce::Colour&,
                                         bool highlighted, bool down)
{
    auto bounds = button.getLocalBounds().toFloat();
    const juce::Rectangle<float> r (bounds.getX() + 0.5f, bounds.getY() + 0.5f,
                                    juce::jmax (0.0f, bounds.getWidth() - 1.0f),
                                    juce::jmax (0.0f, bounds.getHeight() - 1.0f));

    auto fill = buttonFill (button);
    if (down)
        fill = fill.brighter (0.15f);
    else if (highlighted)
        fill = fill.brighter (0.08f);

    g.setColour (fill);
    g.fillRoundedRectangle (r, 6.0f);
    g.setColour (buttonOutline (button));
    g.drawRoundedRectangle (r, 6.0f, 1.0f);

    // Lit buttons carry dark text on the accent, unlit ones light text on the dark fill.
    button.setColour (juce::TextButton::textColourOnId, background);
    button.setColour (juce::TextButton::textColourOffId, ink);
}

juce::Font ElectricLook::getTextButtonFont (juce::TextButton&, int)
{
    return font (14.0f, true);
}

juce::Font ElectricLook::getComboBoxFont (juce::ComboBox&)
{
    return font (14.0f, false);
}

float ElectricLook::dialMargin (int height) noexcept
{
    return juce::jlimit (3.0f, 7.0f, static_cast<float> (height) * 0.07f);
}

void ElectricLook::drawRotarySlider (juce::Graphics& g, int x, int y, int width, int height, float position,
                                     float startAngle, float endAngle, juce::Slider&)
{
    const auto m = dialMargin (height);
    const auto w = juce::jmax (0.0f, static_cast<float> (width) - 2.0f * m);
    const auto h = juce::jmax (0.0f, static_cast<float> (height) - 2.0f * m);
    const auto radius = juce::jmin (w, h) / 2.0f;
    const auto cx = static_cast<float> (x) + m + w / 2.0f;
    const auto cy = static_cast<float> (y) + m + h / 2.0f;

    juce::Path track;
    track.addCentredArc (cx, cy, radius, radius, 0.0f, startAngle, endAngle, true);
    g.setColour (juce::Colour (0xFF44546A));
    g.strokePath (track, juce::PathStrokeType (3.0f));

    const auto angle = startAngle + position * (endAngle - startAngle);
    juce::Path valueArc;
    valueArc.addCentredArc (cx, cy, radius, radius, 0.0f, startAngle, angle, true);
    g.setColour (gold);
    g.strokePath (valueArc, juce::PathStrokeType (3.0f));

    const auto d = 1.54f * radius;
    const juce::Rectangle<float> knob (cx - d / 2.0f, cy - d / 2.0f, d, d);
    g.setGradientFill (juce::ColourGradient (juce::Colour (0xFF53667D), knob.getTopLeft(),
                                             juce::Colour (0xFF151C29), knob.getBottomRight(), false));
    g.fillEllipse (knob);
    g.setColour (juce::Colour (0xFF7A8B9E));
    g.drawEllipse (knob, 1.0f);

    const juce::Point<float> tip (cx + 0.54f * radius * std::sin (angle), cy - 0.54f * radius * std::cos (angle));
    const juce::Point<float> centre (cx, cy);
    g.setColour (ink);
    g.drawLine (juce::Line<float> (centre + (tip - centre) * 0.65f, tip), 2.0f);
}
} // namespace acoustic
