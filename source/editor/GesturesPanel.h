#pragma once

#include "editor/Style.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <cstdint>
#include <memory>

namespace acoustic
{
class ElectricProcessor;
struct SampleSet;

// The "Noises" page: one pad per recorded string gesture of the selected guitar, the level of all
// gestures and the switch that lets their MIDI keys play them. Pads play through the command
// queue and light up whenever the engine reports their gesture played, from a click or from MIDI.
// The editor's timer polls it.
class GesturesPanel : public juce::Component
{
public:
    static constexpr int padCount = 14;

    class Pad : public juce::TextButton
    {
    public:
        Pad() = default;
        void paintButton (juce::Graphics&, bool highlighted, bool down) override;

        // The texts keep this far from the pad's edges, in a smaller font where they would not fit.
        static constexpr int textMargin = 5;
        juce::Rectangle<int> textArea() const;
        juce::Font nameFont() const;
        juce::Font keyFont() const;

        juce::String keyText;   // the gesture's key, e.g. "F#6 / 90"
        float flash = 0.0f;     // 0..1, how lit the pad is
    };

    explicit GesturesPanel (ElectricProcessor& owner);

    void refresh();
    void poll();
    void paint (juce::Graphics&) override;

    // The lines painted when the selected guitar offers no gestures (empty while pads are shown).
    juce::StringArray hintLines() const;

private:
    void updateFlashes();
    int shownGestureCount() const;

    ElectricProcessor& processor;
    std::array<std::unique_ptr<Pad>, padCount> pads;
    style::Dial level;
    juce::Label keyRangeLabel;
    juce::ToggleButton keysToggle { "MIDI keys" };
    std::unique_ptr<juce::AudioProcessorValueTreeState::ButtonAttachment> keysAttachment;
    std::array<std::int64_t, padCount> lastCounts {};
    int lastGuitar = -1;
    const SampleSet* lastSet = nullptr;
    bool lastLoading = false;   // the hint changes when a load ends without a bank

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (GesturesPanel)
};
} // namespace acoustic
