#include "editor/GesturesPanel.h"
#include "editor/ElectricLook.h"

#include "core/Processor.h"
#include "engine/ChordLibrary.h"
#include "samples/SampleData.h"

namespace acoustic
{
namespace
{
juce::Font gestureFont (float height, bool bold)
{
    return editorFont (height, bold);
}

const juce::Colour padFill (0xFF2C3543);
const juce::Colour accent (0xFF80CAFF);
const juce::Colour padOutline (0xFF52667C);
const juce::Colour darkText (0xFF12151C);
const juce::Colour lightText (0xFFF0EADE);
const juce::Colour caption (0xFFAEB6B8);

constexpr const char* archtopNames[14] {
    "String 1", "String 2", "String 3", "String 4", "String 5", "String 6",
    "Group 1", "Group 2", "Group 3", "Group 4",
    "Perc 1", "Perc 2", "Perc 3", "Perc 4",
};

constexpr const char* humbuckerNames[7] {
    "Fret move", "Dead hit 1", "Dead hit 2", "Dead hit 3", "Dead hit 4", "Dead hit 5", "Pick rest",
};

juce::String padName (int guitar, int gesture)
{
    if (guitar == 0)
        return archtopNames[gesture];
    if (gesture < 7)
        return humbuckerNames[gesture];
    return "Gesture " + juce::String (gesture + 1);   // no shipped map gets here
}

juce::Rectangle<int> padBounds (bool fourColumns, int i)
{
    if (fourColumns)
        return { 18 + 87 * (i % 4), 23 + 31 * (i / 4), 84, 29 };
    return { 18 + 116 * (i % 3), 31 + 42 * (i / 3), 112, 36 };
}
} // namespace

//==============================================================================================
void GesturesPanel::Pad::paintButton (juce::Graphics& g, bool highlighted, bool down)
{
    const float t = down ? 1.0f : juce::jlimit (0.0f, 1.0f, flash);

    auto fill = padFill.interpolatedWith (accent, t);
    if (highlighted)
        fill = fill.brighter (0.08f);
    const auto bounds = getLocalBounds().toFloat();
    const juce::Rectangle<float> r (0.5f, 0.5f, juce::jmax (0.0f, bounds.getWidth() - 1.0f), juce::jmax (0.0f, bounds.getHeight() - 1.0f));
    g.setColour (fill);
    g.fillRoundedRectangle (r, 6.0f);

    if (hasKeyboardFocus (false))
    {
        g.setColour (accent);
        g.drawRoundedRectangle (r, 6.0f, 2.0f);
    }
    else
    {
        g.setColour (padOutline);
        g.drawRoundedRectangle (r, 6.0f, 1.0f);
    }

    g.setColour (t > 0.5f ? darkText : lightText);
    const int width = getWidth();
    const bool tall = getHeight() == 36;
    g.setFont (gestureFont (13.5f, true));
    g.drawText (getName(), juce::Rectangle<int> (0, tall ? 1 : 0, width, tall ? 18 : 15), juce::Justification::centred, false);
    g.setFont (gestureFont (12.0f, false));
    g.drawText (keyText, juce::Rectangle<int> (0, tall ? 19 : 14, width, 15), juce::Justification::centred, false);
}

//==============================================================================================
GesturesPanel::GesturesPanel (ElectricProcessor& owner) : processor (owner)
{
    setComponentID ("recorded-gestures");
    setSize (380, 244);

    for (int i = 0; i < padCount; ++i)
    {
        auto pad = std::make_unique<Pad>();
        pad->setComponentID ("gesture-pad-" + juce::String (i));
        pad->setBounds (padBounds (false, i));
        pad->setWantsKeyboardFocus (true);
        pad->setMouseCursor (juce::MouseCursor::PointingHandCursor);
        pad->onClick = [this, i]
        {
            GuitarCommand command;
            command.type = GuitarCommand::gesture;
            command.index = i;
            command.fret = 0;
            command.velocity = processor.value ("velocity") / 127.0f;
            command.bank = lastGuitar;
            processor.enqueue (command);
        };
        lastCounts[static_cast<size_t> (i)] = processor.engine.gesturePlays[i].load();
        addChildComponent (*pad);
        pads[static_cast<size_t> (i)] = std::move (pad);
    }

    levelSlider.setComponentID ("gestureLevel");
    levelSlider.setName ("Recorded gesture level");
    levelSlider.setSliderStyle (juce::Slider::RotaryVerticalDrag);
    levelSlider.setRotaryParameters (juce::MathConstants<float>::pi * 1.22f, juce::MathConstants<float>::pi * 2.78f, true);
    levelSlider.setTextBoxStyle (juce::Slider::TextBoxBelow, false, 100, 20);
    levelSlider.setBounds (146, 167, 104, 73);
    levelAttachment = std::make_unique<juce::AudioProcessorValueTreeState::SliderAttachment> (processor.state, "gestureLevel", levelSlider);
    levelSlider.setColour (juce::Slider::textBoxTextColourId, accent);
    levelSlider.setColour (juce::Slider::textBoxOutlineColourId, juce::Colours::transparentBlack);
    levelSlider.textFromValueFunction = [] (double value) { return juce::String (juce::roundToInt (value)) + " %"; };
    levelSlider.valueFromTextFunction = [] (const juce::String& text) { return text.trim().getDoubleValue(); };
    levelSlider.setDoubleClickReturnValue (true, 50.0, juce::ModifierKeys::altModifier);
    levelSlider.setTooltip ("Volume of recorded string gestures only. 0% is silent, 100% uses full calibrated level. "
                            "Pickup, release noises and ordinary notes keep their separate controls. Double-click: 50%.");
    levelSlider.updateText();
    addChildComponent (levelSlider);

    levelLabel.setText ("Gesture level", juce::dontSendNotification);
    levelLabel.setFont (gestureFont (13.0f, false));
    levelLabel.setJustificationType (juce::Justification::centred);
    levelLabel.setBounds (142, 148, 112, 18);
    levelLabel.setInterceptsMouseClicks (false, false);
    addChildComponent (levelLabel);

    keysToggle.setComponentID ("gesture-keys");
    keysToggle.setBounds (258, 168, 104, 27);
    keysToggle.setTooltip ("Enable the displayed MIDI notes for this guitar in Notes and Chord keys modes. "
                           "One-shots finish naturally; Stop clears them.");
    addChildComponent (keysToggle);

    keyRangeLabel.setText ("F#6 - C7\nMIDI 90 - 96", juce::dontSendNotification);
    keyRangeLabel.setFont (gestureFont (12.0f, false));
    keyRangeLabel.setJustificationType (juce::Justification::centred);
    keyRangeLabel.setBounds (256, 198, 108, 35);
    keyRangeLabel.setInterceptsMouseClicks (false, false);
    addChildComponent (keyRangeLabel);

    refresh();
    startTimerHz (24);
}

GesturesPanel::~GesturesPanel()
{
    stopTimer();
}

int GesturesPanel::shownGestureCount() const
{
    return lastSet != nullptr ? juce::jlimit (0, padCount, lastSet->gestureCount) : 0;
}

void GesturesPanel::refresh()
{
    const int guitar = processor.selectedGuitar();
    const int slot = juce::jlimit (0, SampleLibrary::bankCount - 1, processor.selectedBank());
    const auto* set = processor.library->banks[slot].load (std::memory_order_acquire);

    if (guitar == lastGuitar && set == lastSet)
    {
        // Without gestures the hint follows the library's loading flag.
        const bool loading = processor.library->loading.load();
        if (loading != lastLoading)
        {
            lastLoading = loading;
            if (shownGestureCount() == 0)
                repaint();
        }
        return;
    }

    lastGuitar = guitar;
    lastSet = set;
    lastLoading = processor.library->loading.load();
    const int n = shownGestureCount();

    keysAttachment.reset();
    if (n > 0)
        keysAttachment = std::make_unique<juce::AudioProcessorValueTreeState::ButtonAttachment> (
            processor.state, guitar == 0 ? "archtopGestureKeys" : "gestureKeys", keysToggle);

    keyRangeLabel.setText (guitar == 0 ? "F#6 - G7\nMIDI 90 - 103" : "F#6 - C7\nMIDI 90 - 96", juce::dontSendNotification);

    for (int i = 0; i < padCount; ++i)
    {
        auto& pad = *pads[static_cast<size_t> (i)];
        pad.flash = 0.0f;
        lastCounts[static_cast<size_t> (i)] = processor.engine.gesturePlays[i].load();
        pad.setVisible (i < n);
        if (i < n)
        {
            const auto& gesture = set->gestures[static_cast<size_t> (i)];
            pad.setName (padName (guitar, i));
            pad.setTitle (pad.getName());   // the button text is empty, so screen readers read this
            pad.setBounds (padBounds (guitar == 0, i));
            pad.keyText = ChordLibrary::noteName (gesture.key) + " / " + juce::String (gesture.key);
            pad.setTooltip (pad.getName() + juce::String (juce::CharPointer_UTF8 (" \xe2\x80\x94 ")) + juce::String (gesture.takeCount)
                            + " recorded takes. MIDI " + pad.keyText);
            pad.repaint();
        }
    }

    levelSlider.setVisible (n > 0);
    levelLabel.setVisible (n > 0);
    keysToggle.setVisible (n > 0);
    keyRangeLabel.setVisible (n > 0);
    repaint();
}

void GesturesPanel::timerCallback()
{
    refresh();
    updateFlashes();
}

void GesturesPanel::updateFlashes()
{
    const bool sounding = processor.engine.lastGesture.load() >= 0;
    const bool showing = isVisible();

    for (int i = 0; i < padCount; ++i)
    {
        auto& pad = *pads[static_cast<size_t> (i)];
        const auto count = processor.engine.gesturePlays[i].load();
        const float before = pad.flash;

        if (! sounding)
            pad.flash = 0.0f;   // a stop or a bank change puts every pad out at once
        else if (count != lastCounts[static_cast<size_t> (i)])
            pad.flash = 1.0f;
        else if (before > 0.01f)
            pad.flash = before * 0.76f;
        else
            pad.flash = 0.0f;

        lastCounts[static_cast<size_t> (i)] = count;
        if (pad.flash != before && showing)
            pad.repaint();
    }
}

juce::StringArray GesturesPanel::hintLines() const
{
    if (shownGestureCount() > 0)
        return {};
    if (lastGuitar < 2)
        return { processor.library->loading.load() ? "Loading recorded gestures..." : "Check the sample library." };
    return { "Recorded gestures are available", "on Archtop and Humbucker." };
}

void GesturesPanel::paint (juce::Graphics& g)
{
    g.setColour (caption);
    g.setFont (gestureFont (12.0f, true));
    g.drawText ("RECORDED STRING GESTURES", juce::Rectangle<int> (18, 0, 344, 23), juce::Justification::centredLeft, false);

    const auto lines = hintLines();
    g.setColour (lightText);
    g.setFont (gestureFont (15.0f, false));
    if (lines.size() == 1)
        g.drawText (lines[0], juce::Rectangle<int> (18, 74, 344, 30), juce::Justification::centred, false);
    else if (lines.size() == 2)
    {
        g.drawText (lines[0], juce::Rectangle<int> (18, 69, 344, 26), juce::Justification::centred, false);
        g.drawText (lines[1], juce::Rectangle<int> (18, 97, 344, 26), juce::Justification::centred, false);
    }
}
} // namespace acoustic
