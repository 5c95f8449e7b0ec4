#pragma once

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>

// The editor's visual vocabulary in one place: the palette, the typeface, the dial's geometry and
// the dial itself. Every panel draws with these, so a colour or an angle changes here only.
namespace acoustic::style
{
// The palette, named by what the colours are.
namespace palette
{
inline const juce::Colour nightBlue { 0xFF12151C };    // the window behind everything
inline const juce::Colour slate { 0xFF202630 };        // section cards, menus
inline const juce::Colour slateEdge { 0xFF3A495E };    // the cards' outline
inline const juce::Colour offWhite { 0xFFF0EADE };     // text
inline const juce::Colour silver { 0xFFAEB6B8 };       // captions
inline const juce::Colour greySilver { 0xFFAEB4B6 };   // the fretboard's captions, a touch greener
inline const juce::Colour skyBlue { 0xFF80CAFF };      // the accent: lit buttons, values, root notes
inline const juce::Colour tan { 0xFFD3B88C };          // the second accent: other chord notes, ticks
inline const juce::Colour coral { 0xFFFF856F };        // the meter's top segments
inline const juce::Colour steel { 0xFF2C3543 };        // an unlit button
inline const juce::Colour steelEdge { 0xFF52667C };    // an unlit button's outline
inline const juce::Colour inkWell { 0xFF141A25 };      // boxes and text fields
inline const juce::Colour inkWellEdge { 0xFF45546B };  // their outline
inline const juce::Colour denim { 0xFF365978 };        // the highlighted menu item
inline const juce::Colour harbour { 0xFF1C344B };      // the header band's gradient, from
inline const juce::Colour charcoal { 0xFF1A2026 };     // ... to
inline const juce::Colour pewter { 0xFF9CAAB5 };       // hints in empty search fields
inline const juce::Colour mist { 0xFFD0D5D9 };         // the search overlay's count line
} // namespace palette

// What the colours are for.
inline const juce::Colour& textColour = palette::offWhite;
inline const juce::Colour& captionColour = palette::silver;
inline const juce::Colour& accentColour = palette::skyBlue;
inline const juce::Colour& secondAccentColour = palette::tan;
inline const juce::Colour& darkTextColour = palette::nightBlue; // on a lit accent
inline const juce::Colour& warningColour = palette::coral;

// "Segoe UI" at a height and weight. Where it is not installed (Linux, as a rule) the editor's own
// embedded face, Inter, takes its place: the platform's fallbacks draw a bold "i" like an "l" and
// run wider than the buttons were laid out for.
juce::Font font (float height, bool bold);
bool segoeInstalled();
extern const juce::String embeddedTypefaceName;

// Text drawn left-aligned and vertically centred, never shortened: the captions' way.
void drawLeft (juce::Graphics&, const juce::String& text, juce::Rectangle<int> area);

// A section card: the rounded fill and outline, its number in the accent and its title.
void paintSection (juce::Graphics&, juce::Rectangle<int> area, const juce::String& number, const juce::String& title);

// Dial geometry: the rotary arc runs from 1.22 pi to 2.78 pi, clockwise through the top.
inline constexpr float dialStart = 3.8327432f;
inline constexpr float dialEnd = 8.7336273f;
inline constexpr int dialTextHeight = 20;
inline constexpr float captionHeight = 13.0f;

// The leading number of a typed text: "250 ms", "-3.5dB" and "7" read as 250, -3.5 and 7.
double leadingNumber (const juce::String& text);

// A slider that makes its value box again whenever it joins a window. The framework makes the box
// once, with the look it finds at that moment; a panel built before it joins the view would keep
// the framework's outlined boxes otherwise.
class Slider : public juce::Slider
{
public:
    void parentHierarchyChanged() override;
};

// The one dial of the editor: a rotary slider with its value box below, its caption and the
// attachment that binds it to a parameter.
class Dial
{
public:
    style::Slider slider;
    juce::Label label;
    std::unique_ptr<juce::AudioProcessorValueTreeState::SliderAttachment> attachment;

    // The slider, added to `parent` (shown or not), rotary between the editor's angles, with an
    // editable value box below it.
    void build (juce::Component& parent, const juce::String& id, bool shown, int textBoxWidth,
                juce::Slider::SliderStyle style = juce::Slider::RotaryHorizontalVerticalDrag);
    // The caption: centred, plain, ignoring the mouse.
    void caption (juce::Component& parent, const juce::String& text, bool shown);
    // Binds the slider to the parameter; its box then shows `show (value)`, reads typed text with
    // `read`, and a double-click (or an Alt-click) returns it to `home`.
    void attach (juce::AudioProcessorValueTreeState&, const juce::String& id, std::function<juce::String (double)> show,
                 std::function<double (const juce::String&)> read, double home);
    // The parameter's own default, for dials whose home is the parameter's.
    static double defaultOf (juce::AudioProcessorValueTreeState&, const juce::String& id);

    void setVisible (bool shown);
    bool isVisible() const { return slider.isVisible(); }
};
} // namespace acoustic::style
