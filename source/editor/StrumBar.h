#pragma once

#include "editor/Controls.h"
#include "shared/GuitarTypes.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

namespace acoustic
{
class ElectricProcessor;

// The row under the fretboard: the three strokes and Stop (which also choose how the Chord keys
// play), Auto pick with its pattern and rate, the host tempo and the MIDI mode.
class StrumBar : public juce::Component
{
public:
    explicit StrumBar (ElectricProcessor&);

    // What the buttons (and the view's keys) do.
    void choose (Stroke::Value stroke); // sets the stroke, ends Auto pick unless picking, plays it
    void play (Stroke::Value stroke);   // plays the stroke without changing anything
    void stopAll();                     // ends Auto pick and stops every note

    // Lights the button of the stroke the Chord keys play, and shows the tempo when it changed.
    void poll();

    void paint (juce::Graphics&) override;

    ElectricProcessor& processor;
    juce::TextButton strumDown { "Strum down" }, strumUp { "Strum up" }, pickChord { "Pick chord" }, stop { "Stop" };
    juce::ToggleButton autoPick { "Auto pick" };
    juce::ComboBox patternBox, divisionBox, midiModeBox;
    juce::Label tempoLabel;

private:
    void send (GuitarCommand::Type type);

    Bindings bindings;
    std::unique_ptr<juce::AudioProcessorValueTreeState::ButtonAttachment> arpAttachment;
    double lastTempo = -1.0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (StrumBar)
};
} // namespace acoustic
