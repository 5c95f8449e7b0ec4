#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace kolvar
{
// The modal about overlay. Its "ABOUT" button belongs to it but is placed by the host view.
class InstrumentAbout : public juce::Component
{
public:
    class GlassButton : public juce::TextButton
    {
    public:
        GlassButton (const juce::String& buttonText, juce::Colour accentColour);

        void paintButton (juce::Graphics&, bool highlighted, bool down) override;

        // Glow of the fill: strongest while pressed, then under the mouse or with focus.
        float glow (bool highlighted, bool down) const;

        juce::Colour accent;
    };

    InstrumentAbout (juce::Colour accentColour, juce::String productLine);

    void mouseUp (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;
    bool keyPressed (const juce::KeyPress&) override;
    void resized() override;

    void open();
    void close();

    // The centred card in the overlay's own coordinates.
    juce::Rectangle<int> card() const;

    static constexpr int cardWidth = 430;
    static constexpr int cardHeight = 275;

    juce::Colour accent;
    juce::String productLine;
    GlassButton aboutButton { "ABOUT", accent };
    GlassButton closeButton { "CLOSE", accent };
    juce::HyperlinkButton siteLink1 { "www.kolvaraudio.com", juce::URL ("https://www.kolvaraudio.com") };
    juce::HyperlinkButton siteLink2 { "www.kolvarelectric.com", juce::URL ("https://www.kolvarelectric.com") };

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (InstrumentAbout)
};
} // namespace kolvar
