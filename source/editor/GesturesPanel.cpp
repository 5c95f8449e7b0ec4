/*
 * Builds a page of gesture pads, turns a click on a pad into a command for the engine, and mirrors
 * back what the engine reports as played. The constructor creates the pads once; refresh() later
 * shows, names and places as many as the current sample set offers. poll() is the periodic entry
 * point, and it runs refresh() before updateFlashes() so that a new set has fresh counter
 * baselines before counters are compared. lastGuitar and lastSet hold what is on screen: they
 * decide whether a rebuild is due, which hint is painted and which bank a click addresses.
 */
#include "editor/GesturesPanel.h"
#include "editor/Layout.h"

#include "core/Processor.h"
#include "engine/ChordLibrary.h"
#include "samples/SampleData.h"

namespace acoustic
{
using namespace style;
namespace box = layout::gesturesPanel;

namespace
{
juce::Font gestureFont (float height, bool bold)
{
    return style::font (height, bold);
}

// The order matters: refresh() takes entry i for the name and gestures[i] of the sample set for
// the key and takes, so both must list the gestures in the same order.
constexpr const char* archtopNames[14] {
    "String 1", "String 2", "String 3", "String 4", "String 5", "String 6",
    "Group 1", "Group 2", "Group 3", "Group 4",
    "Perc 1", "Perc 2", "Perc 3", "Perc 4",
};

constexpr const char* humbuckerNames[7] {
    "Fret move", "Dead hit 1", "Dead hit 2", "Dead hit 3", "Dead hit 4", "Dead hit 5", "Pick rest",
};

// The archtop table is read without a range check and relies on the caller passing 0 to 13, which
// refresh() does by staying below padCount. Other guitars use the seven humbucker names and then a
// number, so index 7 would give "Gesture 8".
juce::String padName (int guitar, int gesture)
{
    if (guitar == Guitar::archtop)
        return archtopNames[gesture];
    if (gesture < 7)
        return humbuckerNames[gesture];
    return "Gesture " + juce::String (gesture + 1);   // no shipped map gets here
}

} // namespace

//==============================================================================================
void GesturesPanel::Pad::paintButton (juce::Graphics& g, bool highlighted, bool down)
{
    // A pressed pad is drawn fully lit whatever its flash value, so a click shows before the
    // engine has reported the gesture.
    const float t = down ? 1.0f : juce::jlimit (0.0f, 1.0f, flash);

    auto fill = palette::steel.interpolatedWith (accentColour, t);
    if (highlighted)
        fill = fill.brighter (0.08f);
    const auto bounds = getLocalBounds().toFloat();
    // The half-pixel inset centres a one-pixel outline on whole pixels: a 60 pixel wide pad is
    // outlined from 0.5 to 59.5. The lower limit of 0 keeps an unsized pad from getting a negative
    // width.
    const juce::Rectangle<float> r (0.5f, 0.5f, juce::jmax (0.0f, bounds.getWidth() - 1.0f), juce::jmax (0.0f, bounds.getHeight() - 1.0f));
    g.setColour (fill);
    g.fillRoundedRectangle (r, 6.0f);

    if (hasKeyboardFocus (false))
    {
        g.setColour (accentColour);
        g.drawRoundedRectangle (r, 6.0f, 2.0f);
    }
    else
    {
        g.setColour (palette::steelEdge);
        g.drawRoundedRectangle (r, 6.0f, 1.0f);
    }

    // Text turns dark while the fill is more than halfway to the accent colour. With the fade in
    // updateFlashes() that covers the steps 1.0, 0.76 and 0.58; at 0.44 it is light again.
    g.setColour (t > 0.5f ? darkTextColour : textColour);
    const auto text = textArea();
    // An exact match with the tall height selects the roomier text rows; a pad of any other height
    // gets the compact ones, where the key row starts one pixel inside the name row.
    const bool tall = getHeight() == box::tallPad;
    g.setFont (nameFont());
    g.drawText (getName(), text.withY (tall ? 1 : 0).withHeight (tall ? 18 : 15), juce::Justification::centred, false);
    g.setFont (keyFont());
    g.drawText (keyText, text.withY (tall ? 19 : 14).withHeight (15), juce::Justification::centred, false);
}

juce::Rectangle<int> GesturesPanel::Pad::textArea() const
{
    return getLocalBounds().reduced (textMargin, 0);
}

namespace
{
// The font at `height`, made smaller in half-pixel steps until `text` fits `width`.
juce::Font fitted (float height, bool bold, const juce::String& text, int width)
{
    auto f = gestureFont (height, bold);
    // The height limit ends the loop even when the text still does not fit, for example when the
    // width is 0.
    while (f.getHeight() > 9.0f && f.getStringWidthFloat (text) > static_cast<float> (width))
        f = gestureFont (f.getHeight() - 0.5f, bold);
    return f;
}
} // namespace

juce::Font GesturesPanel::Pad::nameFont() const
{
    return fitted (13.5f, true, getName(), textArea().getWidth());
}

juce::Font GesturesPanel::Pad::keyFont() const
{
    return fitted (12.0f, false, keyText, textArea().getWidth());
}

//==============================================================================================
GesturesPanel::GesturesPanel (ElectricProcessor& owner) : processor (owner)
{
    setComponentID ("recorded-gestures");
    setSize (box::size.getWidth(), box::size.getHeight());

    // Pads start hidden, and refresh() decides which ones appear. A pad must be added as a child
    // before it is moved into the array, because the local pointer is null afterwards.
    for (int i = 0; i < padCount; ++i)
    {
        auto pad = std::make_unique<Pad>();
        pad->setComponentID ("gesture-pad-" + juce::String (i));
        pad->setBounds (box::pad (false, i));
        pad->setWantsKeyboardFocus (true);
        pad->setMouseCursor (juce::MouseCursor::PointingHandCursor);
        pad->onClick = [this, i]
        {
            // The handler reads lastGuitar at the time of the click, so the command goes to the
            // guitar whose pads are shown. It does not light the pad itself; that follows when
            // updateFlashes() sees the play counter change.
            GuitarCommand command;
            command.type = GuitarCommand::gesture;
            command.index = i;
            command.fret = 0;
            command.velocity = processor.value (paramId::velocity) / 127.0f;
            command.bank = lastGuitar;
            processor.enqueue (command);
        };
        lastCounts[static_cast<size_t> (i)] = processor.engine.gesturePlays[i].load();
        addChildComponent (*pad);
        pads[static_cast<size_t> (i)] = std::move (pad);
    }

    level.build (*this, paramId::gestureLevel, false, 100, juce::Slider::RotaryVerticalDrag);
    level.slider.setName ("Recorded gesture level");
    level.slider.setBounds (box::level);
    level.slider.setColour (juce::Slider::textBoxTextColourId, accentColour);
    level.slider.setColour (juce::Slider::textBoxOutlineColourId, juce::Colours::transparentBlack);
    level.attach (processor.state, paramId::gestureLevel,
                  [] (double value) { return juce::String (juce::roundToInt (value)) + " %"; }, style::leadingNumber, 50.0);
    level.slider.setTooltip ("Volume of recorded string gestures only. 0% is silent, 100% uses full calibrated level. "
                             "Pickup, release noises and ordinary notes keep their separate controls. Double-click: 50%.");
    level.caption (*this, "Gesture level", false);
    level.label.setBounds (box::levelLabel);

    keysToggle.setComponentID ("gesture-keys");
    keysToggle.setBounds (box::keys);
    keysToggle.setTooltip ("Enable the displayed MIDI notes for this guitar in Notes and Chord keys modes. "
                           "One-shots finish naturally; Stop clears them.");
    addChildComponent (keysToggle);

    keyRangeLabel.setText ("F#6 - C7\nMIDI 90 - 96", juce::dontSendNotification);
    keyRangeLabel.setFont (gestureFont (12.0f, false));
    keyRangeLabel.setJustificationType (juce::Justification::centred);
    keyRangeLabel.setBounds (box::keyRange);
    keyRangeLabel.setInterceptsMouseClicks (false, false);
    addChildComponent (keyRangeLabel);

    // lastGuitar is still -1 here, so for a guitar index of 0 or more this call takes the full
    // path and sets up the pads.
    refresh();
}

// Limiting the count to padCount keeps a larger set from indexing past the pads; no set at all
// counts as no gestures.
int GesturesPanel::shownGestureCount() const
{
    return lastSet != nullptr ? juce::jlimit (0, padCount, lastSet->gestureCount) : 0;
}

void GesturesPanel::refresh()
{
    const int guitar = processor.selectedGuitar();
    const int slot = juce::jlimit (0, SampleLibrary::bankCount - 1, processor.selectedBank());
    // Acquire order makes whatever was written before a matching release store of this pointer
    // visible before the gestures are read through it.
    const auto* set = processor.library->banks[slot].load (std::memory_order_acquire);

    // Most of the work below is skipped while guitar and set pointer stay the same, as this runs
    // on each poll.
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

    // The old attachment goes first. Assigning directly would construct the new one while the old
    // still listened to the toggle, and one guitar's value could then reach the other guitar's
    // parameter.
    keysAttachment.reset();
    if (n > 0)
        keysAttachment = std::make_unique<juce::AudioProcessorValueTreeState::ButtonAttachment> (
            processor.state, guitar == Guitar::archtop ? paramId::archtopGestureKeys : paramId::gestureKeys, keysToggle);

    keyRangeLabel.setText (guitar == Guitar::archtop ? "F#6 - G7\nMIDI 90 - 103" : "F#6 - C7\nMIDI 90 - 96", juce::dontSendNotification);

    for (int i = 0; i < padCount; ++i)
    {
        auto& pad = *pads[static_cast<size_t> (i)];
        // Clearing the flash and taking the current counter as baseline stops plays from the
        // previous set lighting a pad of the new one.
        pad.flash = 0.0f;
        lastCounts[static_cast<size_t> (i)] = processor.engine.gesturePlays[i].load();
        pad.setVisible (i < n);
        if (i < n)
        {
            const auto& gesture = set->gestures[static_cast<size_t> (i)];
            pad.setName (padName (guitar, i));
            pad.setTitle (pad.getName());   // the button text is empty, so screen readers read this
            pad.setBounds (box::pad (guitar == Guitar::archtop, i));
            pad.keyText = ChordLibrary::noteName (gesture.key) + " / " + juce::String (gesture.key);
            pad.setTooltip (pad.getName() + juce::String (juce::CharPointer_UTF8 (" \xe2\x80\x94 ")) + juce::String (gesture.takeCount)
                            + " recorded takes. MIDI " + pad.keyText);
            pad.repaint();
        }
    }

    level.setVisible (n > 0);
    keysToggle.setVisible (n > 0);
    keyRangeLabel.setVisible (n > 0);
    repaint();
}

void GesturesPanel::poll()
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
        // Counters are compared for difference, so several plays between two polls give one flash.
        const auto count = processor.engine.gesturePlays[i].load();
        const float before = pad.flash;

        // A lit pad fades by 0.76 per poll: 1.0, 0.76, 0.58 and so on. After 17 steps it is at
        // 0.0094, and the next poll sets it to exactly 0, which ends the repaints.
        if (! sounding)
            pad.flash = 0.0f;   // a stop or a bank change puts every pad out at once
        else if (count != lastCounts[static_cast<size_t> (i)])
            pad.flash = 1.0f;
        else if (before > 0.01f)
            pad.flash = before * 0.76f;
        else
            pad.flash = 0.0f;

        // The counter is stored even while the page is hidden, so opening the page does not flash
        // pads for old plays.
        lastCounts[static_cast<size_t> (i)] = count;
        if (pad.flash != before && showing)
            pad.repaint();
    }
}

// Returns no line, one or two; paint() picks the position of the text from that count.
juce::StringArray GesturesPanel::hintLines() const
{
    if (shownGestureCount() > 0)
        return {};
    if (lastGuitar < Guitar::sStyle) // the Archtop and the Humbucker bring gestures
        return { processor.library->loading.load() ? "Loading recorded gestures..." : "Check the sample library." };
    return { "Recorded gestures are available", "on Archtop and Humbucker." };
}

void GesturesPanel::paint (juce::Graphics& g)
{
    g.setColour (captionColour);
    g.setFont (gestureFont (12.0f, true));
    drawLeft (g, "RECORDED STRING GESTURES", box::title);

    const auto lines = hintLines();
    g.setColour (textColour);
    g.setFont (gestureFont (15.0f, false));
    if (lines.size() == 1)
        g.drawText (lines[0], box::hint, juce::Justification::centred, false);
    else if (lines.size() == 2)
    {
        g.drawText (lines[0], box::hintFirst, juce::Justification::centred, false);
        g.drawText (lines[1], box::hintSecond, juce::Justification::centred, false);
    }
}
} // namespace acoustic
