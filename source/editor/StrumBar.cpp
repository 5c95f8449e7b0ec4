/*
 * Runs the bar that chooses how chords are struck and lets the user hear the choice. The strum and
 * pick buttons set the stroke and auto-pick parameters and then queue a command to the processor,
 * while the boxes are bound to parameters directly. The lights of those buttons are derived from
 * the parameters in poll(), so it has to run regularly, and changes made elsewhere show up the
 * same way.
 */
#include "editor/StrumBar.h"

#include "core/Processor.h"

#include <cmath>

namespace acoustic
{
namespace box = layout::strumBar;

namespace
{
// Editor strums and picks sound at a fixed strength.
constexpr float auditionVelocity = 0.8f;
} // namespace

StrumBar::StrumBar (ElectricProcessor& owner) : processor (owner), bindings (owner.state)
{
    const auto origin = box::area;
    auto strumButton = [this, origin] (juce::TextButton& button, const char* id, layout::Box bounds, const juce::String& tooltip)
    {
        button.setComponentID (id);
        button.setBounds (layout::inside (origin, bounds));
        button.setTooltip (tooltip);
        button.setMouseCursor (juce::MouseCursor::PointingHandCursor);
        addAndMakeVisible (button);
    };

    strumButton (strumDown, "strum-down", box::strumDown,
                 "Choose down strum for MIDI Chord keys and audition the chord. Low E to high E. MIDI C1 (24) "
                 "always triggers a down strum.");
    strumDown.onClick = [this] { choose (Stroke::strumDown); };

    strumButton (strumUp, "strum-up", box::strumUp,
                 "Choose up strum for MIDI Chord keys and audition the chord. High E to low E. Up arrow / MIDI D1 "
                 "(26).");
    strumUp.onClick = [this] { choose (Stroke::strumUp); };

    strumButton (pickChord, "pick-chord", box::pickChord,
                 "Choose picking for MIDI Chord keys and audition the selected pattern. Pattern, rate, tempo and "
                 "pick strength apply to MIDI too. Auto pick repeats while a chord key is held (or Let ring / pedal "
                 "holds it). MIDI E1 (28).");
    pickChord.onClick = [this] { choose (Stroke::pickChord); };

    strumButton (stop, "stop", box::stop, "Stop notes, queued picks, delay and reverb. Escape / MIDI F1 (29).");
    stop.onClick = [this] { stopAll(); };

    autoPick.setComponentID ("auto-pick");
    autoPick.setBounds (layout::inside (origin, box::autoPick));
    autoPick.setMouseCursor (juce::MouseCursor::PointingHandCursor);
    addAndMakeVisible (autoPick);
    arpAttachment = std::make_unique<juce::AudioProcessorValueTreeState::ButtonAttachment> (processor.state, paramId::arp, autoPick);
    // Turning Auto pick on also selects picking as the stroke, so picking stays chosen when it is
    // turned off again. Turning it off changes no other parameter.
    autoPick.onClick = [this]
    {
        if (autoPick.getToggleState())
            processor.setParameter (paramId::stroke, static_cast<float> (Stroke::pickChord));
    };

    patternBox.addItemList ({ "Ascending", "Descending", "Up and down", "Random" }, 1);
    patternBox.setBounds (layout::inside (origin, box::pattern));
    bindings.combo (patternBox, paramId::pattern);
    addAndMakeVisible (patternBox);

    divisionBox.addItemList ({ "1/4", "1/8", "1/16", "1/8 triplet" }, 1);
    divisionBox.setBounds (layout::inside (origin, box::division));
    bindings.combo (divisionBox, paramId::division);
    addAndMakeVisible (divisionBox);

    midiModeBox.setComponentID ("midi-mode");
    midiModeBox.addItemList ({ "Notes", "Chord keys" }, 1);
    midiModeBox.setBounds (layout::inside (origin, box::midiMode));
    bindings.combo (midiModeBox, paramId::midiMode);
    midiModeBox.setTooltip ("Notes: direct MIDI pitches. Chord keys: keys select the root and octave for the current "
                            "quality. C3-B3 uses the lower selected voicing; octaves above move higher within the "
                            "physical fretboard. Channel and poly aftertouch add vibrato. C1/D1/E1/F1 remain "
                            "performance keys. C4 = MIDI 60.");
    addAndMakeVisible (midiModeBox);

    addAndMakeVisible (tempoLabel);
    // Clicks pass through the read-out to whatever lies beneath it.
    tempoLabel.setInterceptsMouseClicks (false, false);
    tempoLabel.setBounds (layout::inside (origin, box::tempo));
    tempoLabel.setFont (style::font (12.0f, false));
}

void StrumBar::send (GuitarCommand::Type type)
{
    // Strums, picks and stop share this one command shape, so they differ only in type.
    processor.enqueue ({ type, 0, 0, auditionVelocity, BankSlot::any });
}

// Stores the choice before sounding it, so the parameters already describe the new stroke when the
// command is queued. Choosing a strum while Auto pick runs sets arp to 0; choosing picking leaves
// arp as it was.
void StrumBar::choose (Stroke::Value stroke)
{
    processor.setParameter (paramId::stroke, static_cast<float> (stroke));
    // Picking keeps Auto pick running; a strum ends it.
    if (stroke != Stroke::pickChord)
        processor.setParameter (paramId::arp, 0.0f);
    play (stroke);
}

void StrumBar::play (Stroke::Value stroke)
{
    // Values other than strumUp and pickChord fall through to the down strum.
    send (stroke == Stroke::strumUp ? GuitarCommand::strumUp
                                    : stroke == Stroke::pickChord ? GuitarCommand::pickChord : GuitarCommand::strumDown);
}

// Clears Auto pick before queueing the stop, so the pattern is not still switched on when the
// command is taken up. The stroke parameter is left alone and stays as chosen.
void StrumBar::stopAll()
{
    processor.setParameter (paramId::arp, 0.0f);
    send (GuitarCommand::stop);
}

void StrumBar::poll()
{
    // Auto pick counts as picking.
    const int mode = processor.value (paramId::arp) > 0.5f ? Stroke::pickChord : static_cast<int> (processor.value (paramId::stroke));
    // With arp on and strumUp stored, mode is pickChord and only that button lights. The updates
    // must be silent: a click notification would run choose() and sound a chord from a poll.
    strumDown.setToggleState (mode == Stroke::strumDown, juce::dontSendNotification);
    strumUp.setToggleState (mode == Stroke::strumUp, juce::dontSendNotification);
    pickChord.setToggleState (mode == Stroke::pickChord, juce::dontSendNotification);

    const double tempo = processor.tempo.load();
    // The label is rewritten only when the tempo changed. NaN never equals itself, so a NaN tempo
    // rewrites it on each poll.
    if (tempo != lastTempo || std::isnan (tempo) || std::isnan (lastTempo))
    {
        lastTempo = tempo;
        tempoLabel.setText (juce::String (tempo, 1) + " bpm", juce::dontSendNotification);
    }
}

void StrumBar::paint (juce::Graphics& g)
{
    g.setColour (style::captionColour);
    g.setFont (style::font (12.0f, true));
    style::drawLeft (g, "MIDI", layout::inside (box::area, box::midiCaption));
}
} // namespace acoustic
