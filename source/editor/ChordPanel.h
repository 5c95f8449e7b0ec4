#pragma once

#include "editor/Controls.h"
#include "shared/GuitarTypes.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <functional>
#include <memory>

namespace acoustic
{
class ChordLibrary;
class ElectricProcessor;

// The chord library section: root, chord type, bass and voicing, the chord-symbol search, the
// chord's name and one button per sounding string (which also switches strings on and off).
// The view paints the section's card behind it.
class ChordPanel : public juce::Component
{
public:
    explicit ChordPanel (ElectricProcessor&);

    // Rebuilds the voicing list and the chord display from the parameters (or a held MIDI chord).
    void refreshShapes();
    void refreshShapes (int voicing);
    // Reads the search field's chord symbol and selects that chord, or says why not.
    void findChord();
    // True (after rebuilding) when an input of the chord display changed since it was built.
    bool poll();

    void paint (juce::Graphics&) override;

    // Chord symbol grammar: true with root, quality index and bass value (0 = any, else pitch + 1).
    struct ChordChoice
    {
        int root = -1, quality = -1, bass = 0;
    };
    static bool parseChord (const ChordLibrary&, const juce::String& text, ChordChoice& choice);
    static int symbolPitch (const juce::String& text);

    static const juce::String searchFailure;

    // Called whenever the shape shown changed: the fretboard and the chips draw it too.
    std::function<void()> onShapeChanged;

    ElectricProcessor& processor;
    juce::Label chordNameLabel, shapeStatusLabel, searchMessageLabel;
    juce::ComboBox rootBox, qualityBox, bassBox, voicingBox;
    juce::TextButton previousVoicing { "<" }, nextVoicing { ">" };
    SearchField chordSearch;
    std::array<juce::TextButton, 6> chordNotes;
    std::array<std::unique_ptr<juce::AudioProcessorValueTreeState::ButtonAttachment>, 6> chordNoteAttachments;

    // What the display was last built from; none of the initial values can be a real reading.
    int lastRoot = -10, lastQuality = -10, lastBass = -10, lastVoicing = -10, lastKey = -10, lastMask = -1;
    GuitarSetup lastSetup;

private:
    void chordChosen();

    Bindings bindings;
    std::unique_ptr<juce::ParameterAttachment> voicingAttachment;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ChordPanel)
};
} // namespace acoustic
