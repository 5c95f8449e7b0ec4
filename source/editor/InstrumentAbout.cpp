/*
 * Runs a modal overlay holding a card of product details, two links and a close button, and paints
 * the glowing buttons. open() shows the overlay, makes it modal and gives the close button the
 * keyboard focus; close() ends the modal state, hides it and hands the focus to the about button.
 * The close button, Escape and a click on the dimmed surround lead to close(). Painting, layout
 * and the click test take the card's place from card(), so they agree.
 */
#include "editor/InstrumentAbout.h"

namespace kolvar
{
namespace
{
const juce::String productName { "Kolvar Electric" };
} // namespace

InstrumentAbout::GlassButton::GlassButton (const juce::String& buttonText, juce::Colour accentColour)
    : juce::TextButton (buttonText), accent (accentColour)
{
}

// Pressed is tested first, because a pressed button normally has the mouse over it too and would
// otherwise get the weaker hover value.
float InstrumentAbout::GlassButton::glow (bool highlighted, bool down) const
{
    if (down)
        return 0.42f;
    if (highlighted || hasKeyboardFocus (false))
        return 0.28f;
    return 0.16f;
}

void InstrumentAbout::GlassButton::paintButton (juce::Graphics& g, bool highlighted, bool down)
{
    const auto bounds = getLocalBounds().toFloat();
    // The inset leaves room for the outline, which spreads half a pixel to either side of this
    // edge. The limits stop the size going negative on a button under 3 pixels wide or high.
    const juce::Rectangle<float> r (bounds.getX() + 1.5f, bounds.getY() + 1.5f,
                                    juce::jmax (0.0f, bounds.getWidth() - 3.0f),
                                    juce::jmax (0.0f, bounds.getHeight() - 3.0f));
    const auto t = glow (highlighted, down);
    const juce::Colour base (0xFF0A0A11);

    juce::ColourGradient fill (base.interpolatedWith (accent, t), r.getCentre(), base, r.getTopRight(), true);
    // While pressed, the accent's share is 0.42 at the centre, 0.42 * 0.38 or about 0.16 here, and
    // nothing at the corner.
    fill.addColour (0.62, base.interpolatedWith (accent, t * 0.38f));
    g.setGradientFill (fill);
    g.fillRoundedRectangle (r, 5.0f);

    const bool lit = highlighted || hasKeyboardFocus (false);
    g.setColour (accent.withAlpha (lit ? 0.95f : 0.52f));
    g.drawRoundedRectangle (r, 5.0f, 1.0f);

    g.setColour (juce::Colour (0xFFF0EFF5));
    g.setFont (juce::Font (14.0f).withExtraKerningFactor (0.11f));
    g.drawText (getButtonText(), getLocalBounds(), juce::Justification::centred, false);
}

// The two glass buttons are built from the accent member, so it has to stay declared before them.
InstrumentAbout::InstrumentAbout (juce::Colour accentColour, juce::String line)
    : accent (accentColour), productLine (std::move (line))
{
    setComponentID ("instrument-about");
    setTitle ("About " + productName);
    // paint() spells out the same version text, so change both together.
    setDescription (productName + " by Kolvar Audio. Version 5.2.0 / 2027 reissue. " + productLine);
    setFocusContainerType (juce::Component::FocusContainerType::keyboardFocusContainer);

    aboutButton.setComponentID ("open-about");
    aboutButton.setTitle (getTitle());
    closeButton.setComponentID ("close-about");
    closeButton.setTitle ("Close About");

    for (auto* link : { &siteLink1, &siteLink2 })
    {
        link->setColour (juce::HyperlinkButton::textColourId, accent);
        link->setFont (juce::Font (14.0f), false, juce::Justification::centred);
        addAndMakeVisible (*link);
    }
    // The about button is not added here: as a child it would be hidden along with the closed
    // overlay.
    addAndMakeVisible (closeButton);

    aboutButton.onClick = [this] { open(); };
    closeButton.onClick = [this] { close(); };
}

void InstrumentAbout::open()
{
    if (isVisible())
        return;

    setVisible (true);
    toFront (false);
    enterModalState (false);
    // JUCE can only give the focus to a component that is on screen in a window.
    if (isShowing() && getPeer() != nullptr)
        closeButton.grabKeyboardFocus();
}

void InstrumentAbout::close()
{
    if (! isVisible())
        return;

    exitModalState (0);
    setVisible (false);
    // The focus goes back last, since hiding a component that holds it makes JUCE move it
    // elsewhere.
    if (aboutButton.isShowing() && getPeer() != nullptr)
        aboutButton.grabKeyboardFocus();
}

juce::Rectangle<int> InstrumentAbout::card() const
{
    // An overlay of 1000 by 600 puts the card at 285, 162. In one smaller than the card the
    // position turns negative and the card is cut off at both sides.
    return { (getWidth() - cardWidth) / 2, (getHeight() - cardHeight) / 2, cardWidth, cardHeight };
}

void InstrumentAbout::mouseUp (const juce::MouseEvent& event)
{
    // A drag that starts or ends on the card is not a click outside it.
    const auto inside = card();
    if (inside.contains (event.getPosition()) || inside.contains (event.getMouseDownPosition()))
        return;
    close();
}

bool InstrumentAbout::keyPressed (const juce::KeyPress& key)
{
    // Escape also arrives here from a focused child that does not use it. Other keys return false
    // and travel on to the parent.
    if (key == juce::KeyPress::escapeKey && isVisible())
    {
        close();
        return true;
    }
    return false;
}

void InstrumentAbout::resized()
{
    const auto c = card();
    // The offsets are tied to the card's size: 165 + 100 + 165 = 430 centres the close button. The
    // text rows in paint() end 134 below the card's top, clear of the links at 165.
    siteLink1.setBounds (c.getX() + 24, c.getY() + 165, 382, 23);
    siteLink2.setBounds (c.getX() + 24, c.getY() + 188, 382, 23);
    closeButton.setBounds (c.getX() + 165, c.getY() + 237, 100, 30);
}

void InstrumentAbout::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colours::black.withAlpha (0.68f));

    const auto c = card().toFloat();
    g.setColour (juce::Colours::black.withAlpha (0.42f));
    g.fillRoundedRectangle (c.translated (0.0f, 8.0f), 18.0f);

    const juce::Colour base (0xFF0A0D13);
    juce::ColourGradient fill (base.interpolatedWith (accent, 0.14f), c.getTopLeft(), base, c.getBottomRight(), false);
    fill.addColour (0.48, base.interpolatedWith (accent, 0.07f));
    g.setGradientFill (fill);
    g.fillRoundedRectangle (c, 18.0f);

    g.setColour (accent.withAlpha (0.36f));
    g.drawRoundedRectangle (c, 18.0f, 1.5f);
    g.setColour (juce::Colours::white.withAlpha (0.16f));
    // This inner line lies 3 pixels inside the card, so 424, 269 and radius 15 follow from 430,
    // 275 and 18.
    g.drawRoundedRectangle (c.getX() + 3.0f, c.getY() + 3.0f, 424.0f, 269.0f, 15.0f, 1.0f);

    auto column = juce::Rectangle<float> (c.getX() + 24.0f, c.getY() + 18.0f, 382.0f, 239.0f);
    auto row = [&g, &column] (float height, const juce::String& text, float fontHeight, juce::Colour colour)
    {
        // The height is taken off before the empty check, so an empty text works as a spacer and
        // its zero font height is never used.
        const auto area = column.removeFromTop (height);
        if (text.isEmpty())
            return;
        g.setFont (juce::Font (fontHeight));
        g.setColour (colour);
        g.drawText (text, area, juce::Justification::centred, false);
    };

    row (34.0f, productName, 26.0f, juce::Colour (0xFFEEEEF5));
    row (22.0f, "by Kolvar Audio", 15.0f, juce::Colour (0xFFB5B1C2));
    row (7.0f, {}, 0.0f, {});
    row (24.0f, "Version 5.2.0  /  2027 reissue", 15.0f, accent);
    row (7.0f, {}, 0.0f, {});
    row (22.0f, productLine, 15.0f, juce::Colour (0xFFEEEEF5));
}
} // namespace kolvar
