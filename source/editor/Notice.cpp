/*
 * Draws a rounded card with a title, up to three lines of detail and one button, and shows it on
 * demand. show() stores the texts that paint() later draws, and both paint() and resized() carve
 * their areas out of the same padded bounds, so the text ends before the button starts.
 */
#include "editor/Notice.h"
#include "editor/Style.h"

namespace acoustic
{
using namespace style;

namespace
{
constexpr int padding = 16, actionWidth = 150, actionHeight = 32, titleHeight = 24;
} // namespace

Notice::Notice (const juce::String& componentId, const juce::String& actionText) : action (actionText)
{
    setComponentID (componentId);
    action.setComponentID (componentId + "-action");
    action.setMouseCursor (juce::MouseCursor::PointingHandCursor);
    addAndMakeVisible (action);
}

void Notice::show (const juce::String& newTitle, const juce::String& newDetail, bool actionEnabled)
{
    // Calling this again with unchanged texts costs no repaint; the button state and visibility
    // below are applied on every call.
    if (newTitle != title || newDetail != detail)
    {
        title = newTitle;
        detail = newDetail;
        setTitle (title);
        setDescription (detail);
        repaint();
    }
    action.setEnabled (actionEnabled);
    setVisible (true);
}

juce::Rectangle<int> Notice::titleArea() const
{
    // For a 600 wide card the padded width is 568; less 166, that leaves text from 16 to 418, and
    // the button starts at 434.
    return getLocalBounds().reduced (padding).withTrimmedRight (actionWidth + padding).withHeight (titleHeight);
}

juce::Rectangle<int> Notice::detailArea() const
{
    return getLocalBounds().reduced (padding).withTrimmedRight (actionWidth + padding).withTrimmedTop (titleHeight + 2);
}

void Notice::resized()
{
    action.setBounds (getLocalBounds().reduced (padding).removeFromRight (actionWidth).withSizeKeepingCentre (actionWidth, actionHeight));
}

void Notice::paint (juce::Graphics& g)
{
    const auto card = getLocalBounds().toFloat().reduced (0.5f);
    g.setColour (palette::slate.withAlpha (0.97f));
    g.fillRoundedRectangle (card, 10.0f);
    g.setColour (warningColour);
    g.drawRoundedRectangle (card, 10.0f, 1.5f);

    g.setColour (textColour);
    g.setFont (font (17.0f, true));
    drawLeft (g, title, titleArea());
    g.setColour (captionColour);
    g.setFont (font (13.0f, false));
    g.drawFittedText (detail, detailArea(), juce::Justification::topLeft, 3, 1.0f);
}
} // namespace acoustic
