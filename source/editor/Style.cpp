/*
 * Gives the panels their typeface, captions, section cards and the dial that binds a slider to a
 * parameter. font() uses the installed Segoe UI or a shared pair of embedded faces, and the
 * drawing helpers and dial captions get their fonts through it. A Dial is assembled in steps:
 * build and caption add its two components to a parent, and attach binds the slider and then
 * replaces the texts which that binding installs.
 */
#include "editor/Style.h"

#include "EditorFonts.h"

namespace acoustic::style
{
namespace
{
// The embedded faces, made on first use and let go when the framework shuts its GUI down (a
// plug-in may be loaded and unloaded many times in one host process).
class EmbeddedFaces : public juce::DeletedAtShutdown
{
public:
    EmbeddedFaces()
        : regular (juce::Typeface::createSystemTypefaceFor (EditorFonts::InterRegular_otf, EditorFonts::InterRegular_otfSize)),
          bold (juce::Typeface::createSystemTypefaceFor (EditorFonts::InterBold_otf, EditorFonts::InterBold_otfSize))
    {
    }
    // Clears the static pointer as the object goes, so a later getInstance() makes new faces
    // instead of returning a deleted object.
    ~EmbeddedFaces() override { clearSingletonInstance(); }

    juce::Typeface::Ptr regular, bold;

    // This variant takes no lock, so fonts must be requested from one thread.
    JUCE_DECLARE_SINGLETON_SINGLETHREADED_MINIMAL (EmbeddedFaces)
};

JUCE_IMPLEMENT_SINGLETON (EmbeddedFaces)
} // namespace

const juce::String embeddedTypefaceName { "Inter" };

bool segoeInstalled()
{
    // The list of installed fonts is read once per load; a font installed later is not noticed.
    static const bool installed = juce::Font::findAllTypefaceNames().contains ("Segoe UI");
    return installed;
}

juce::Font font (float height, bool bold)
{
    if (segoeInstalled())
        return juce::Font ("Segoe UI", height, bold ? juce::Font::bold : juce::Font::plain);
    auto* faces = EmbeddedFaces::getInstance();
    // The weight comes from the chosen face, not from a style flag, so bold is a drawn bold.
    return juce::Font (bold ? faces->bold : faces->regular).withHeight (height);
}

void drawLeft (juce::Graphics& g, const juce::String& text, juce::Rectangle<int> area)
{
    g.drawText (text, area, juce::Justification::centredLeft, false);
}

void paintSection (juce::Graphics& g, juce::Rectangle<int> area, const juce::String& number, const juce::String& title)
{
    g.setColour (palette::slate);
    g.fillRoundedRectangle (area.toFloat(), 12.0f);
    g.setColour (palette::slateEdge);
    g.drawRoundedRectangle (area.toFloat(), 12.0f, 1.0f);
    g.setColour (accentColour);
    g.setFont (font (12.0f, true));
    // Both boxes centre on y + 26 (14 + 12 and 12 + 14), so number and title line up although
    // their heights differ.
    drawLeft (g, number, { area.getX() + 18, area.getY() + 14, 30, 24 });
    g.setColour (textColour);
    g.setFont (font (17.0f, true));
    drawLeft (g, title, { area.getX() + 52, area.getY() + 12, area.getWidth() - 70, 28 });
}

double leadingNumber (const juce::String& text)
{
    return text.trim().getDoubleValue();
}

void Slider::parentHierarchyChanged()
{
    juce::Slider::parentHierarchyChanged();
    lookAndFeelChanged();
}

void Dial::build (juce::Component& parent, const juce::String& id, bool shown, int textBoxWidth,
                  juce::Slider::SliderStyle style)
{
    slider.setComponentID (id);
    slider.setSliderStyle (style);
    // The last argument stops a drag at either end instead of letting it jump from maximum to
    // minimum.
    slider.setRotaryParameters (dialStart, dialEnd, true);
    slider.setTextBoxStyle (juce::Slider::TextBoxBelow, false, textBoxWidth, dialTextHeight);
    if (shown)
        parent.addAndMakeVisible (slider);
    else
        parent.addChildComponent (slider);
}

void Dial::caption (juce::Component& parent, const juce::String& text, bool shown)
{
    label.setText (text, juce::dontSendNotification);
    label.setJustificationType (juce::Justification::centred);
    label.setFont (font (captionHeight, false));
    label.setInterceptsMouseClicks (false, false);
    if (shown)
        parent.addAndMakeVisible (label);
    else
        parent.addChildComponent (label);
}

void Dial::attach (juce::AudioProcessorValueTreeState& state, const juce::String& id,
                   std::function<juce::String (double)> show, std::function<double (const juce::String&)> read, double home)
{
    attachment = std::make_unique<juce::AudioProcessorValueTreeState::SliderAttachment> (state, id, slider);
    // Set after the attachment, which installs the parameter's own texts.
    slider.textFromValueFunction = std::move (show);
    slider.valueFromTextFunction = std::move (read);
    // Also after the attachment, which sets the parameter's default as the return value.
    slider.setDoubleClickReturnValue (true, home, juce::ModifierKeys::altModifier);
    slider.updateText();
}

double Dial::defaultOf (juce::AudioProcessorValueTreeState& state, const juce::String& id)
{
    // The stored default is normalised: 0.25 on a linear 0 to 200 range comes back as 50. An
    // unknown id gives 0.
    if (auto* parameter = state.getParameter (id))
        return parameter->convertFrom0to1 (parameter->getDefaultValue());
    return 0.0;
}

void Dial::setVisible (bool shown)
{
    slider.setVisible (shown);
    label.setVisible (shown);
}
} // namespace acoustic::style
