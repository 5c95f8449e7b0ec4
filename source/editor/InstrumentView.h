#pragma once

#include "core/Processor.h"
#include "editor/EffectsPanel.h"
#include "editor/ElectricLook.h"
#include "editor/Fretboard.h"
#include "editor/GesturesPanel.h"
#include "editor/InstrumentAbout.h"
#include "editor/PedalPanel.h"
#include "presets/GuitarPresetBar.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <memory>
#include <vector>

namespace acoustic
{
// The whole user interface, laid out once at 1320 x 850; the editor scales it to the window.
// It polls the processor at 24 Hz and repaints only what changed.
class InstrumentView : public juce::Component, public juce::Timer
{
public:
    explicit InstrumentView (ElectricProcessor&);
    ~InstrumentView() override;

    struct Dial
    {
        int pageTag = 0; // performance page 0..4; -2 Archtop only, -3 Archtop and Humbucker only
        juce::Slider slider;
        juce::Label label;
        std::unique_ptr<juce::AudioProcessorValueTreeState::SliderAttachment> attachment;
    };

    void bindCombo (juce::ComboBox& box, const char* id, bool choosesChord);
    Dial& addDial (const char* id, const char* title, int x, int y, int width, int height);

    void refreshModel();
    bool keyPressed (const juce::KeyPress&) override;
    void timerCallback() override;
    void paint (juce::Graphics&) override;

    // Chord section.
    void refreshShapes();
    void refreshShapes (int voicing);
    void findChord();

    // Performance section.
    void showPerformancePage (int page);
    void refreshTunings();
    void saveTuning();

    // Result paths of the asynchronous dialogs, kept apart so they can be driven directly.
    void folderChosen (const juce::File& folder);
    void tuningDialogFinished (int result, const juce::String& name);
    // The refusal text for a name the tuning library will not take; empty for an acceptable name.
    juce::String tuningSaveProblem (const juce::String& name) const;

    // Display rules shared by the timer, the painting and the tests.
    static juce::String dialText (const juce::String& id, double value);
    static int meterLevel (float peak);      // tenths of a dB, -1000 for silence
    static double meterDecibels (float peak); // limited below at -100
    static juce::String meterText (float peak);
    static bool segmentLit (float peak, int segment);
    static juce::String voiceText (int voices);
    static juce::String sharpNoteName (int midiNote);

    // Chord symbol grammar: true with root, quality index and bass value (0 = any, else pitch + 1).
    struct ChordChoice
    {
        int root = -1, quality = -1, bass = 0;
    };
    static bool parseChord (const ChordLibrary&, const juce::String& text, ChordChoice& choice);
    static int symbolPitch (const juce::String& text);

    static const juce::String searchFailure;
    static constexpr int chipsX = 24, chipsY = 76, chipsWidth = 332, chipsHeight = 30;

    //==========================================================================================
    // Members in construction order.
    ElectricProcessor& processor;
    ElectricLook look;
    Fretboard fretboard;
    EffectsPanel effectsPanel;
    kolvar::InstrumentAbout about;
    GuitarPresetBar presetBar;
    PedalPanel pedalPanel;
    GesturesPanel gesturesPanel;
    juce::TextButton strumDown { "Strum down" }, strumUp { "Strum up" }, pickChord { "Pick chord" }, stop { "Stop" };
    juce::TextButton previousVoicing { "<" }, nextVoicing { ">" };
    juce::TextButton locateSamples { "Locate samples" };
    juce::ToggleButton autoPick { "Auto pick" }, letRing { "Let ring" }, smoothChanges { "Smooth changes" };
    juce::ComboBox rootBox, qualityBox, bassBox, voicingBox;
    juce::ComboBox midiModeBox, modelBox, tPickupBox, tArticulationBox, leadArticulationBox;
    juce::ComboBox ampModelBox;
    juce::ComboBox patternBox, divisionBox;
    juce::ComboBox tuningPresetBox, capoBox;
    std::array<juce::TextButton, 5> pageButtons;
    juce::TextButton saveTuningButton { "Save tuning..." }; // the button of saveTuning()
    std::array<juce::ComboBox, 6> stringTuningBoxes;
    std::array<juce::Label, 6> stringLabels;
    std::array<juce::TextButton, 6> chordNotes;
    std::array<std::unique_ptr<juce::AudioProcessorValueTreeState::ButtonAttachment>, 6> chordNoteAttachments;
    juce::TextEditor chordSearch;
    juce::Label chordNameLabel, shapeStatusLabel, libraryStatusLabel, tempoLabel, searchMessageLabel;
    std::vector<std::unique_ptr<Dial>> dials;
    std::vector<std::unique_ptr<juce::ParameterAttachment>> comboAttachments;
    std::unique_ptr<juce::ParameterAttachment> voicingAttachment;
    std::unique_ptr<juce::AudioProcessorValueTreeState::ButtonAttachment> arpAttachment, ringAttachment, legatoAttachment;
    std::unique_ptr<juce::FileChooser> folderChooser;
    int lastRoot = -10, lastQuality = -10, lastBass = -10, lastVoicing = -10, lastModel = -1, lastKey = -10, lastMask = -1;
    GuitarSetup lastSetup;
    int lastFrets[6] { -2, -2, -2, -2, -2, -2 };
    int lastVoices = -1, lastMeter = -1, lastEnabled = -1;
    double lastTempo = -1.0;
    int page = -1;

private:
    // The view's palette and font, shared by its three source files.
    static inline const juce::Colour background { 0xFF12151C }, panel { 0xFF202630 }, ink { 0xFFF0EADE },
                                     muted { 0xFFAEB6B8 }, gold { 0xFF80CAFF }, teal { 0xFFD3B88C };
    static juce::Font font (float height, bool bold);

    void buildHeader();
    void buildStrumRow();
    void buildChordSection();
    void buildPerformanceSection();
    void buildFooter();
    void paintHeader (juce::Graphics&);
    void paintMeter (juce::Graphics&);
    void paintChordCaptions (juce::Graphics&);
    void send (GuitarCommand::Type type, int index = 0, int fret = 0, float velocity = 0.8f);
    void chooseSampleFolder();
    juce::ParameterAttachment* attach (const char* id, std::function<void (float)> changed);
    int enabledMask() const;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (InstrumentView)
};
} // namespace acoustic
