#pragma once

#include "core/ParameterHandles.h"
#include "core/ParameterIds.h"
#include "shared/GuitarTypes.h"
#include "dsp/DistortionPedals.h"
#include "dsp/ElectricAmp.h"
#include "dsp/FxModel.h"
#include "dsp/GuitarEffects.h"
#include "engine/ChordLibrary.h"
#include "engine/GuitarEngine.h"
#include "engine/Tunings.h"
#include "presets/GuitarPresets.h"
#include "samples/ElectricSampleLibrary.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <atomic>

namespace acoustic
{
class ElectricProcessor : public juce::AudioProcessor
{
public:
    explicit ElectricProcessor (juce::File presetFolder = {});
    ~ElectricProcessor() override;

    static juce::AudioProcessorValueTreeState::ParameterLayout layout();

    //==========================================================================================
    bool isBusesLayoutSupported (const BusesLayout&) const override;
    void prepareToPlay (double sampleRate, int maximumBlockSize) override;
    void releaseResources() override;
    void processBlock (juce::AudioBuffer<float>&, juce::MidiBuffer&) override;
    using juce::AudioProcessor::processBlock;
    double getTailLengthSeconds() const override;

    const juce::String getName() const override { return "Kolvar Electric"; }
    bool acceptsMidi() const override { return true; }
    bool producesMidi() const override { return false; }
    bool isMidiEffect() const override { return false; }

    bool hasEditor() const override { return true; }
    juce::AudioProcessorEditor* createEditor() override;

    int getNumPrograms() override { return 1; }
    int getCurrentProgram() override { return 0; }
    void setCurrentProgram (int) override {}
    const juce::String getProgramName (int) override { return "Default"; }
    void changeProgramName (int, const juce::String&) override {}

    void getStateInformation (juce::MemoryBlock& destination) override;
    void setStateInformation (const void* data, int sizeInBytes) override;

    //==========================================================================================
    // Editor-facing operations (message thread unless noted).
    bool enqueue (GuitarCommand command);
    void selectGuitar (int guitar);
    // Drops the chord held on the Chord keys, so the chord chosen in the editor plays again.
    void forgetMidiChord();
    static juce::StringArray guitarNames();
    static juce::StringArray presetNames();
    // The guitar factory sound `index` plays (Guitar), or -1 for an index that is no factory sound.
    static int factorySoundGuitar (int index);

    // Factory sounds and the smaller presets, applied as host-visible parameter gestures.
    void loadPreset (int index);
    void loadTuning (int index);
    void loadPedalPreset (int model, int index);
    void loadEffectPreset (FxPage page, int index);

    // Snapshots: callable from any thread, they read only atomic raw values.
    float value (juce::StringRef id) const;
    void setParameter (juce::StringRef id, float plainValue);
    GuitarSetup guitarSetup() const;
    int selectedGuitar() const;
    int selectedBank() const;
    bool stringEnabled (int string) const;
    EngineSettings settings() const;
    AmpSettings ampSettings() const;
    PedalSettings pedalSettings() const;
    FxSettings effectSettings() const;
    ChordShape selectedShape() const;
    juce::String chordName() const;

    // Waits (up to offlineWaitMilliseconds, two minutes) for a bank when the library may still
    // bring it. False when it gave up with the bank still loading.
    static bool waitForSource (const SampleLibrary& source, int bank);
    static std::atomic<int> offlineWaitMilliseconds;   // tests shorten it

    //==========================================================================================
    // Members in construction order.
    TuningLibrary tunings;
    std::atomic<int> fxPage { 0 };
    std::atomic<int> performancePage { 0 };
    ChordLibrary chords;
    juce::SharedResourcePointer<SampleLibrary> library;
    GuitarEngine engine;
    juce::AudioProcessorValueTreeState state;
    GuitarPresets presets;
    std::atomic<float> outputPeak { 0.0f };
    std::atomic<double> tempo { 100.0 };
    std::atomic<bool> legacyDynamics { false };
    juce::AbstractFifo commandFifo { commandCapacity };
    std::array<GuitarCommand, 128> commands {};
    std::atomic<bool> resetRequested { false };
    GuitarEffects effects;
    ElectricAmp amp;
    DistortionPedals pedals;
    std::array<std::atomic<float>*, fxParameterCount + fxPageCount> fxValues {};
    const ParameterHandles handles;
    double sampleRate = 48000.0;
    // Banks an offline render has waited for already: a bank that did not come in time is not
    // waited for again at every block (a stalled load would make each block take the whole wait).
    std::array<std::atomic<bool>, BankSlot::count> offlineWaited {};

    static constexpr int commandCapacity = 128;
    static constexpr int stateSchema = 8;

private:
    // Runs the queued commands, or drops them all when `discard`.
    void executeCommands (int bank, bool discard);
    // Prepares the pedal, the amplifier and the studio effects at sampleRate with the current settings.
    void prepareStages (int maximumBlockSize);
    std::atomic<int> preparedBlockSize { 0 }; // 0 until prepareToPlay
    void waitOnceOffline (int bank);
    void resetStages();
    void processStages (juce::AudioBuffer<float>& buffer, int start, int count);
    bool isStandalone() const;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ElectricProcessor)
};
} // namespace acoustic
