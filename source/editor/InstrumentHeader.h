#pragma once

#include "editor/Controls.h"
#include "editor/GuitarPresetBar.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace acoustic
{
class ElectricProcessor;

// The header band: the product's name, the open-string chips, the guitar with its own controls
// and captions, the preset bar and the output meter. It sits at the view's origin, so its
// coordinates are the view's.
class InstrumentHeader : public juce::Component
{
public:
    explicit InstrumentHeader (ElectricProcessor&);

    // Shows the selected guitar's controls and captions when the guitar changed; true then.
    bool refreshModel();
    // Repaints the chips when the sounding frets or the string switches changed; true then.
    bool pollStrings();
    // Repaints the meter when its tenth-of-a-dB reading or the voice count changed.
    void pollMeter();
    void repaintChips();

    void paint (juce::Graphics&) override;

    // Display rules shared by the painting and the tests.
    static int meterLevel (float peak);       // tenths of a dB, -1000 for silence
    static double meterDecibels (float peak); // limited below at -100
    static juce::String meterText (float peak);
    static bool segmentLit (float peak, int segment);
    static juce::String voiceText (int voices);
    static juce::String sharpNoteName (int midiNote);

    // Called after the guitar changed (the chord shapes depend on it).
    std::function<void()> onGuitarChanged;

    ElectricProcessor& processor;
    GuitarPresetBar presetBar;
    juce::ComboBox modelBox, tPickupBox, tArticulationBox, leadArticulationBox;
    style::Dial micDial, releaseNoiseDial;

private:
    void paintGuitarCaptions (juce::Graphics&, int guitar);
    void paintMeter (juce::Graphics&);
    int enabledMask() const;

    Bindings bindings;
    int lastModel = -1;
    int lastFrets[6] { -2, -2, -2, -2, -2, -2 };
    int lastEnabled = -1, lastMeter = -1, lastVoices = -1;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (InstrumentHeader)
};
} // namespace acoustic
