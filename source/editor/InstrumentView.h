#pragma once

#include "core/Processor.h"
#include "editor/ChordPanel.h"
#include "editor/EffectsPanel.h"
#include "editor/ElectricLook.h"
#include "editor/Fretboard.h"
#include "editor/InstrumentAbout.h"
#include "editor/InstrumentHeader.h"
#include "editor/Notice.h"
#include "editor/PerformancePanel.h"
#include "editor/StrumBar.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>

namespace acoustic
{
// The whole user interface, laid out once at 1320 x 850; the editor scales it to the window.
// It paints the window's frame (background, fretboard captions, section cards), holds the header,
// the fretboard, the strum bar, the chord, performance and effects sections, the footer and the
// about overlay, handles the keyboard shortcuts, and runs the one timer that polls the processor
// for every panel, repainting only what changed.
class InstrumentView : public juce::Component, public juce::Timer
{
public:
    explicit InstrumentView (ElectricProcessor&);
    ~InstrumentView() override;

    bool keyPressed (const juce::KeyPress&) override;
    void timerCallback() override;
    void paint (juce::Graphics&) override;

    // The "Locate samples" dialog's result, kept apart so it can be driven directly.
    void folderChosen (const juce::File& folder);

    // Shows the notices of what keeps the instrument silent: no sample library, or (in the
    // stand-alone application) no audio output device.
    void pollNotices();

    // Whether an audio output is missing, and how its settings open; the stand-alone
    // application's device unless a test or the screenshot tool says otherwise.
    std::function<bool()> audioOutputMissing;
    std::function<void()> openAudioSettings;

    static constexpr int pollsPerSecond = 24;
    // The preset bar is polled on every fifth tick, about five times a second.
    static constexpr int presetBarDivider = 5;

    //==========================================================================================
    // Members in construction order.
    ElectricProcessor& processor;
    ElectricLook look;
    Fretboard fretboard;
    EffectsPanel effectsPanel;
    kolvar::InstrumentAbout about;
    InstrumentHeader header;
    StrumBar strumBar;
    ChordPanel chords;
    PerformancePanel performance;
    juce::Label libraryStatusLabel;
    juce::TextButton locateSamples { "Locate samples" };
    Notice libraryNotice { "library-notice", "Locate samples" };
    Notice audioNotice { "audio-notice", "Audio settings..." };
    std::unique_ptr<juce::FileChooser> folderChooser;

private:
    void chooseSampleFolder();
    void shapeChanged();

    int presetBarTicks = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (InstrumentView)
};
} // namespace acoustic
