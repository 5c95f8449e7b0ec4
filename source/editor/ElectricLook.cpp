#include "editor/ElectricLook.h"
#include "editor/Style.h"

#include <cmath>

namespace acoustic
{
using namespace style;

namespace
{
const juce::Colour dialTrack { 0xFF44546A };
const juce::Colour knobLight { 0xFF53667D }, knobShadow { 0xFF151C29 }, knobRim { 0xFF7A8B9E };
} // namespace

ElectricLook::ElectricLook()
{
    setColour (juce::ComboBox::backgroundColourId, palette::inkWell);
    setColour (juce::ComboBox::textColourId, textColour);
    setColour (juce::ComboBox::outlineColourId, palette::inkWellEdge);
    setColour (juce::ComboBox::arrowColourId, accentColour);
    setColour (juce::PopupMenu::backgroundColourId, palette::slate);
    setColour (juce::PopupMenu::textColourId, textColour);
    setColour (juce::PopupMenu::highlightedBackgroundColourId, palette::denim);
    setColour (juce::PopupMenu::highlightedTextColourId, textColour);
    setColour (juce::Label::textColourId, textColour);
    setColour (juce::Slider::textBoxTextColourId, accentColour);
    setColour (juce::Slider::textBoxOutlineColourId, juce::Colours::transparentBlack);
    setColour (juce::ToggleButton::textColourId, textColour);
    setColour (juce::ToggleButton::tickColourId, secondAccentColour);
    setColour (juce::TextEditor::backgroundColourId, palette::inkWell);
    setColour (juce::TextEditor::textColourId, textColour);
    setColour (juce::TextEditor::outlineColourId, palette::inkWellEdge);
    setColour (juce::TextEditor::focusedOutlineColourId, accentColour);
    setColour (juce::TooltipWindow::backgroundColourId, textColour);
    setColour (juce::TooltipWindow::textColourId, darkTextColour);
}

juce::Colour ElectricLook::buttonAccent (const juce::Button& button)
{
    if (button.getComponentID().startsWith ("chord-note-"))
        return static_cast<bool> (button.getProperties().getWithDefault ("rootTone", false)) ? accentColour : secondAccentColour;
    return accentColour;
}

juce::Colour ElectricLook::buttonFill (const juce::Button& button)
{
    return button.getToggleState() ? buttonAccent (button) : palette::steel;
}

juce::Colour ElectricLook::buttonOutline (const juce::Button& button)
{
    return button.getToggleState() ? accentColour : palette::steelEdge;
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
    button.setColour (juce::TextButton::textColourOnId, darkTextColour);
    button.setColour (juce::TextButton::textColourOffId, textColour);
}

juce::Font ElectricLook::getTextButtonFont (juce::TextButton&, int)
{
    return style::font (14.0f, true);
}

juce::Font ElectricLook::getComboBoxFont (juce::ComboBox&)
{
    return style::font (14.0f, false);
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
    g.setColour (dialTrack);
    g.strokePath (track, juce::PathStrokeType (3.0f));

    const auto angle = startAngle + position * (endAngle - startAngle);
    juce::Path valueArc;
    valueArc.addCentredArc (cx, cy, radius, radius, 0.0f, startAngle, angle, true);
    g.setColour (accentColour);
    g.strokePath (valueArc, juce::PathStrokeType (3.0f));

    const auto d = 1.54f * radius;
    const juce::Rectangle<float> knob (cx - d / 2.0f, cy - d / 2.0f, d, d);
    g.setGradientFill (juce::ColourGradient (knobLight, knob.getTopLeft(), knobShadow, knob.getBottomRight(), false));
    g.fillEllipse (knob);
    g.setColour (knobRim);
    g.drawEllipse (knob, 1.0f);

    const juce::Point<float> tip (cx + 0.54f * radius * std::sin (angle), cy - 0.54f * radius * std::cos (angle));
    const juce::Point<float> centre (cx, cy);
    g.setColour (textColour);
    g.drawLine (juce::Line<float> (centre + (tip - centre) * 0.65f, tip), 2.0f);
}
} // namespace acoustic
