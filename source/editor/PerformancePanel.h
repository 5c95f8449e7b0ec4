#pragma once

#include "editor/Controls.h"
#include "editor/GesturesPanel.h"
#include "editor/PedalPanel.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <functional>
#include <memory>

namespace acoustic
{
class ElectricProcessor;

// The Playing page: pick strength, strum time, humanize, palm damping, note release and tempo,
// Let ring and Smooth changes.
class PlayingPage : public juce::Component
{
public:
    explicit PlayingPage (ElectricProcessor&);
    void paint (juce::Graphics&) override;

    std::array<style::Dial, 6> dials;
    juce::ToggleButton letRing { "Let ring" }, smoothChanges { "Smooth changes" };

private:
    std::unique_ptr<juce::AudioProcessorValueTreeState::ButtonAttachment> ringAttachment, legatoAttachment;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PlayingPage)
};

// The Tuning page: the stored tunings, saving one, the six open strings and the capo.
class TuningPage : public juce::Component
{
public:
    explicit TuningPage (ElectricProcessor&);

    // Lists the tunings and selects the one the strings are in (the capo is not part of it).
    void refreshTunings();
    void saveTuning();
    // The save dialog's answer, kept apart so it can be driven directly.
    void tuningDialogFinished (int result, const juce::String& name);
    // The refusal text for a name the tuning library will not take; empty for an acceptable name.
    juce::String tuningSaveProblem (const juce::String& name) const;

    // Called after a tuning or a string changed here (the chord shapes depend on them).
    std::function<void()> onTuningChanged;

    ElectricProcessor& processor;
    juce::ComboBox tuningPresetBox;
    juce::TextButton saveTuningButton { "Save tuning..." };
    std::array<juce::Label, 6> stringLabels;
    std::array<juce::ComboBox, 6> stringTuningBoxes;
    juce::ComboBox capoBox;

private:
    Bindings bindings;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TuningPage)
};

// The Amp page: the amplifier model and its six dials.
class AmpPage : public juce::Component
{
public:
    explicit AmpPage (ElectricProcessor&);

    juce::ComboBox ampModelBox;
    std::array<style::Dial, 6> dials;

private:
    Bindings bindings;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (AmpPage)
};

// The performance section: five page buttons over one page at a time. The page shown lives in
// the processor's performancePage too, so the host state carries it. The view paints the card.
class PerformancePanel : public juce::Component
{
public:
    enum Page : int { playingPage = 0, tuningPage = 1, ampPage = 2, pedalPage = 3, gesturesPage = 4, pageCount = 5 };

    explicit PerformancePanel (ElectricProcessor&);

    // Shows a page (limited to the five), lights its button and stores it in the processor.
    void showPage (int page);
    // Follows a page the processor got from elsewhere (a state restore, a factory sound).
    void poll();

    ElectricProcessor& processor;
    std::array<juce::TextButton, pageCount> pageButtons;
    PlayingPage playing;
    TuningPage tuning;
    AmpPage amp;
    PedalPanel pedalPanel;
    GesturesPanel gesturesPanel;
    int page = -1;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PerformancePanel)
};
} // namespace acoustic
