/*
 * Gives the editor's widgets, menus and dialogs their colours, fonts and shapes. The constructor
 * fills a colour table that the framework's inherited drawing and the methods here look up by id.
 * A button is painted in two passes: the background pass picks fill and outline from the toggle
 * state and stores the text colours on the button, and the text pass reads them back. An alert is
 * built and measured first, then painted with the same fonts. Dials are drawn from the size,
 * position and angles handed in, so no drawing state is kept between calls.
 */
#include "editor/ElectricLook.h"
#include "editor/Style.h"

#include <cmath>

namespace acoustic
{
using namespace style;

namespace
{
const juce::Colour dialTrack { 0xFF44546A };
// The knob's gradient runs from the light colour at its top left to the shadow at its bottom
// right.
const juce::Colour knobLight { 0xFF53667D }, knobShadow { 0xFF151C29 }, knobRim { 0xFF7A8B9E };
} // namespace

// These are defaults: a colour set on a component itself wins over the entry made here for the
// same id.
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
    // A transparent outline leaves the slider's value without a frame.
    setColour (juce::Slider::textBoxOutlineColourId, juce::Colours::transparentBlack);
    setColour (juce::ToggleButton::textColourId, textColour);
    setColour (juce::ToggleButton::tickColourId, secondAccentColour);
    setColour (juce::TextEditor::backgroundColourId, palette::inkWell);
    setColour (juce::TextEditor::textColourId, textColour);
    setColour (juce::TextEditor::outlineColourId, palette::inkWellEdge);
    setColour (juce::TextEditor::focusedOutlineColourId, accentColour);
    // Tooltips swap the usual scheme: the text colour becomes the background and the dark text
    // goes on it.
    setColour (juce::TooltipWindow::backgroundColourId, textColour);
    setColour (juce::TooltipWindow::textColourId, darkTextColour);
    setColour (juce::AlertWindow::backgroundColourId, palette::slate);
    setColour (juce::AlertWindow::textColourId, textColour);
    setColour (juce::AlertWindow::outlineColourId, palette::slateEdge);
}

// The component ID prefix is what marks a chord-note button. One without the "rootTone" property
// counts as a non-root note and gets the second accent.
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

// A lit button is outlined in the first accent even when its fill is the second one, so a lit
// non-root chord note shows both colours.
juce::Colour ElectricLook::buttonOutline (const juce::Button& button)
{
    return button.getToggleState() ? accentColour : palette::steelEdge;
}

// The colour argument is ignored, so setting a button's own background colour changes nothing; the
// toggle state and component ID decide the fill. The framework calls this before drawButtonText,
// which relies on the text colours stored at the end.
void ElectricLook::drawButtonBackground (juce::Graphics& g, juce::Button& button, const juce::Colour&,
                                         bool highlighted, bool down)
{
    auto bounds = button.getLocalBounds().toFloat();
    // The half-pixel inset puts the 1 pixel outline on whole pixels: a 100 x 30 button gives a 99
    // x 29 rectangle at 0.5, 0.5. The lower limit of 0 keeps a button without size from giving a
    // negative one.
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
    // Both colours are written on each paint, so a text colour set on the button elsewhere does
    // not last.
    button.setColour (juce::TextButton::textColourOffId, textColour);
}

// The height is ignored, so button texts have one size however tall the button is.
juce::Font ElectricLook::getTextButtonFont (juce::TextButton&, int)
{
    return style::font (14.0f, true);
}

juce::Font ElectricLook::getComboBoxFont (juce::ComboBox&)
{
    return style::font (14.0f, false);
}

juce::Font ElectricLook::getPopupMenuFont()
{
    return style::font (15.0f, false);
}

juce::Rectangle<int> ElectricLook::buttonTextArea (const juce::Button& button)
{
    // The rounded corners take 6 pixels; 4 of margin leave room for the widest label of each row.
    constexpr int margin = 4;
    // The vertical inset shrinks with low buttons so that some height is left for the text: 10
    // pixels high gives 3, while 20 would give 6 and is held at 4.
    const int yIndent = juce::jmin (4, button.proportionOfHeight (0.3f));
    return button.getLocalBounds().reduced (margin, yIndent);
}

void ElectricLook::drawButtonText (juce::Graphics& g, juce::TextButton& button, bool, bool)
{
    // Same font as the framework gets from getTextButtonFont when it measures a button, so
    // measured and drawn widths agree.
    g.setFont (getTextButtonFont (button, button.getHeight()));
    g.setColour (button.findColour (button.getToggleState() ? juce::TextButton::textColourOnId : juce::TextButton::textColourOffId)
                     .withMultipliedAlpha (button.isEnabled() ? 1.0f : 0.5f));
    // A scale of 1 keeps every text at its width: one too long for its button is cut with an
    // ellipsis rather than squeezed.
    g.drawFittedText (button.getButtonText(), buttonTextArea (button), juce::Justification::centred, 1, 1.0f);
}

void ElectricLook::drawToggleButton (juce::Graphics& g, juce::ToggleButton& button, bool highlighted, bool down)
{
    // The framework's toggle in the editor's typeface.
    const auto fontSize = juce::jmin (15.0f, static_cast<float> (button.getHeight()) * 0.75f);
    // For a button 16 pixels high the font is 12 and the box 13.2, placed 1.4 from the top. The
    // box ends at x = 17.2 and the text starts at 23.
    const auto tickWidth = fontSize * 1.1f;
    drawTickBox (g, button, 4.0f, (static_cast<float> (button.getHeight()) - tickWidth) * 0.5f, tickWidth, tickWidth,
                 button.getToggleState(), button.isEnabled(), highlighted, down);

    g.setColour (button.findColour (juce::ToggleButton::textColourId));
    g.setFont (style::font (fontSize, false));
    // Must follow setColour, which would otherwise replace the reduced opacity with the colour's
    // own.
    if (! button.isEnabled())
        g.setOpacity (0.5f);
    g.drawFittedText (button.getButtonText(),
                      button.getLocalBounds().withTrimmedLeft (juce::roundToInt (tickWidth) + 10).withTrimmedRight (2),
                      juce::Justification::centredLeft, 10);
}

juce::PopupMenu::Options ElectricLook::menuOptions (juce::Component& target)
{
    // As a child of the window's top component the menu stays inside the window, and the framework
    // spreads a long one over columns before it runs past the window's edge.
    constexpr int columns = 4, itemHeight = 26;
    auto options = juce::PopupMenu::Options()
                       .withTargetComponent (&target)
                       .withMaximumNumColumns (columns)
                       .withStandardItemHeight (itemHeight);
    // A target without a parent is its own top-level component. It is not made the menu's parent,
    // and the menu then opens as a window of its own.
    if (auto* window = target.getTopLevelComponent(); window != &target)
        options = options.withParentComponent (window);
    return options;
}

juce::PopupMenu::Options ElectricLook::getOptionsForComboBoxPopupMenu (juce::ComboBox& box, juce::Label&)
{
    // Opens with the current choice scrolled into view and highlighted, and never narrower than
    // its box.
    return menuOptions (box)
        .withItemThatMustBeVisible (box.getSelectedId())
        .withInitiallySelectedItem (box.getSelectedId())
        .withMinimumWidth (box.getWidth());
}

juce::Label* ElectricLook::createSliderTextBox (juce::Slider& slider)
{
    // The base class builds the label with its colours and behaviour; only the font is changed.
    // The slider that asked for the label takes ownership of it.
    auto* label = LookAndFeel_V4::createSliderTextBox (slider);
    label->setFont (style::font (15.0f, false));
    return label;
}

//==============================================================================================
juce::AlertWindow* ElectricLook::createAlertWindow (const juce::String& title, const juce::String& message,
                                                    const juce::String& button1, const juce::String& button2,
                                                    const juce::String& button3, juce::MessageBoxIconType icon,
                                                    int numButtons, juce::Component* associated)
{
    // The framework's own recipe, but the window takes this look before anything is laid out in it,
    // and it is centred over the whole window rather than the component that opened it.
    auto* window = new juce::AlertWindow (title, {}, icon, associated != nullptr ? associated->getTopLevelComponent() : nullptr);
    // The window does not own its look, so this object has to outlive it.
    window->setLookAndFeel (this);
    // The constructor was given an empty message because setMessage lays the window out: at this
    // point the text is measured with this look's fonts instead of the default ones.
    window->setMessage (message);

    // A lone button answers to both Escape and Return and gives the result 0.
    if (numButtons == 1)
    {
        window->addButton (button1, 0, juce::KeyPress (juce::KeyPress::escapeKey), juce::KeyPress (juce::KeyPress::returnKey));
        return window;
    }

    // The first letter of a button's text, in lower case, is its shortcut: "Save" is chosen with
    // s.
    const juce::KeyPress button1ShortCut (static_cast<int> (juce::CharacterFunctions::toLowerCase (button1[0])), 0, 0);
    juce::KeyPress button2ShortCut (static_cast<int> (juce::CharacterFunctions::toLowerCase (button2[0])), 0, 0);
    // With equal first letters, as in "Save" and "Skip", the first button keeps the key. The
    // second gets an empty KeyPress, which no key matches.
    if (button1ShortCut == button2ShortCut)
        button2ShortCut = juce::KeyPress();

    // Return gives 1 and Escape gives 0, so the cancelling choice belongs in the second place.
    if (numButtons == 2)
    {
        window->addButton (button1, 1, juce::KeyPress (juce::KeyPress::returnKey), button1ShortCut);
        window->addButton (button2, 0, juce::KeyPress (juce::KeyPress::escapeKey), button2ShortCut);
    }
    else
    {
        // With three buttons the results are 1, 2 and 0. Escape picks the third, and Return is
        // bound to none of them.
        window->addButton (button1, 1, button1ShortCut);
        window->addButton (button2, 2, button2ShortCut);
        window->addButton (button3, 0, juce::KeyPress (juce::KeyPress::escapeKey));
    }
    return window;
}

juce::Rectangle<float> ElectricLook::alertIconArea()
{
    // The sign ends at x = 62, which leaves 18 pixels before text that starts at 80.
    return { 22.0f, 24.0f, 40.0f, 36.0f };
}

void ElectricLook::drawAlertBox (juce::Graphics& g, juce::AlertWindow& alert, const juce::Rectangle<int>&,
                                 juce::TextLayout& textLayout)
{
    const auto bounds = alert.getLocalBounds().toFloat();
    g.setColour (alert.findColour (juce::AlertWindow::backgroundColourId));
    g.fillRoundedRectangle (bounds, 8.0f);
    g.setColour (alert.findColour (juce::AlertWindow::outlineColourId));
    // Inset by half the line width so that the outline is not clipped at the window's edge.
    g.drawRoundedRectangle (bounds.reduced (0.5f), 8.0f, 1.0f);

    // The window's layout keeps 80 pixels left of the text for an icon.
    int iconSpace = 0;
    if (alert.getAlertType() != juce::MessageBoxIconType::NoIcon)
    {
        const auto area = alertIconArea();
        const bool warning = alert.getAlertType() == juce::MessageBoxIconType::WarningIcon;
        // A warning is a triangle over the whole 40 x 36 area; the other types get a circle of 36
        // pixels centred in it.
        juce::Path sign;
        if (warning)
            sign.addTriangle (area.getCentreX(), area.getY(), area.getRight(), area.getBottom(), area.getX(), area.getBottom());
        else
            sign.addEllipse (area.withSizeKeepingCentre (area.getHeight(), area.getHeight()));
        g.setColour (warning ? palette::coral : accentColour);
        g.fillPath (sign.createPathWithRoundedCorners (4.0f));

        g.setColour (palette::nightBlue);
        g.setFont (style::font (22.0f, true));
        const auto mark = warning ? "!" : alert.getAlertType() == juce::MessageBoxIconType::InfoIcon ? "i" : "?";
        // A triangle is widest at its base, so its mark sits lower: trimming 8 pixels moves the
        // mark's centre from y = 42 to 46.
        g.drawText (mark, area.withTrimmedTop (warning ? 8.0f : 0.0f), juce::Justification::centred, false);
        iconSpace = 80;
    }

    // The width shrinks by the icon space as well, so the text stays inside the window. An alert
    // without an icon gives its text the full width.
    textLayout.draw (g, juce::Rectangle<int> (iconSpace, 30, alert.getWidth() - iconSpace,
                                              alert.getHeight() - getAlertWindowButtonHeight() - 20).toFloat());
}

juce::Font ElectricLook::getAlertWindowTitleFont()
{
    return style::font (17.0f, true);
}

juce::Font ElectricLook::getAlertWindowMessageFont()
{
    return style::font (14.0f, false);
}

juce::Font ElectricLook::getAlertWindowFont()
{
    return style::font (13.0f, false);
}

float ElectricLook::dialMargin (int height) noexcept
{
    // A height of 60 gives 4.2; 40 would give 2.8 and is raised to 3; 120 would give 8.4 and is
    // held at 7.
    return juce::jlimit (3.0f, 7.0f, static_cast<float> (height) * 0.07f);
}

// The position runs from 0 to 1 between the two angles, which are in radians, clockwise from
// straight up.
void ElectricLook::drawRotarySlider (juce::Graphics& g, int x, int y, int width, int height, float position,
                                     float startAngle, float endAngle, juce::Slider&)
{
    const auto m = dialMargin (height);
    const auto w = juce::jmax (0.0f, static_cast<float> (width) - 2.0f * m);
    const auto h = juce::jmax (0.0f, static_cast<float> (height) - 2.0f * m);
    // The smaller side sets the radius, so the dial stays round and centred in an oblong area. At
    // 100 x 60 the margin is 4.2, the radius 25.8 and the centre 50, 30.
    const auto radius = juce::jmin (w, h) / 2.0f;
    const auto cx = static_cast<float> (x) + m + w / 2.0f;
    const auto cy = static_cast<float> (y) + m + h / 2.0f;

    juce::Path track;
    track.addCentredArc (cx, cy, radius, radius, 0.0f, startAngle, endAngle, true);
    g.setColour (dialTrack);
    g.strokePath (track, juce::PathStrokeType (3.0f));

    // Linear between the ends: from 4 to 8 radians, a position of 0.25 gives 5.
    const auto angle = startAngle + position * (endAngle - startAngle);
    juce::Path valueArc;
    valueArc.addCentredArc (cx, cy, radius, radius, 0.0f, startAngle, angle, true);
    g.setColour (accentColour);
    g.strokePath (valueArc, juce::PathStrokeType (3.0f));

    // The knob reaches 0.77 of the radius, which leaves a gap to the arc: at radius 25.8 it ends
    // at 19.9, and the 3 pixel arc begins at 24.3.
    const auto d = 1.54f * radius;
    const juce::Rectangle<float> knob (cx - d / 2.0f, cy - d / 2.0f, d, d);
    g.setGradientFill (juce::ColourGradient (knobLight, knob.getTopLeft(), knobShadow, knob.getBottomRight(), false));
    g.fillEllipse (knob);
    g.setColour (knobRim);
    g.drawEllipse (knob, 1.0f);

    // Angle 0 points up and y grows downwards, hence sine for x and a subtracted cosine for y.
    const juce::Point<float> tip (cx + 0.54f * radius * std::sin (angle), cy - 0.54f * radius * std::cos (angle));
    const juce::Point<float> centre (cx, cy);
    g.setColour (textColour);
    // The pointer is only the outer 35 % of the line from the centre, from about 0.35 to 0.54 of
    // the radius.
    g.drawLine (juce::Line<float> (centre + (tip - centre) * 0.65f, tip), 2.0f);
}
} // namespace acoustic
