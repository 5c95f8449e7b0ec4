#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <atomic>

// The parameters the snapshots read, looked up by id once when the processor is built: a block
// then reads each one with a single atomic load instead of a search by name. The parameter
// objects live as long as the tree (a state restore only changes their values), so the
// pointers never dangle. A handle to a parameter that does not exist reads as 0.
namespace acoustic
{
class ParameterHandle
{
public:
    ParameterHandle() = default;
    ParameterHandle (const juce::AudioProcessorValueTreeState& state, juce::StringRef id)
        : raw (state.getRawParameterValue (id)) {}

    // The plain value.
    float rawValue() const noexcept { return raw != nullptr ? raw->load() : 0.0f; }
    bool exists() const noexcept { return raw != nullptr; }

private:
    const std::atomic<float>* raw = nullptr;
};

// Plain units: dB, Hz, percent, notes.
struct FloatHandle : ParameterHandle
{
    using ParameterHandle::ParameterHandle;
    float operator()() const noexcept { return rawValue(); }
};

// Choices and integers: the raw value truncated.
struct IntHandle : ParameterHandle
{
    using ParameterHandle::ParameterHandle;
    int operator()() const noexcept { return static_cast<int> (rawValue()); }
};

// Switches: on above one half.
struct SwitchHandle : ParameterHandle
{
    using ParameterHandle::ParameterHandle;
    bool operator()() const noexcept { return rawValue() > 0.5f; }
};

struct ParameterHandles
{
    ParameterHandles() = default;
    explicit ParameterHandles (const juce::AudioProcessorValueTreeState& s);

    // The guitar.
    std::array<IntHandle, 6> tune;
    IntHandle capo;
    std::array<SwitchHandle, 6> chordString;
    SwitchHandle sgLead, tStyle, sStyle;
    IntHandle guitarModel, tPickup, tArticulation;

    // The performance.
    FloatHandle microphone, releaseNoise;
    IntHandle midiMode, root, quality, voicing, bass;
    FloatHandle velocity, strum, human, palm, release;
    SwitchHandle ring, arp, legato;
    IntHandle leadArticulation;
    FloatHandle gestureLevel;
    SwitchHandle archtopGestureKeys, gestureKeys;
    IntHandle pattern, division, stroke;
    FloatHandle tempo;

    // The amplifier.
    IntHandle ampType;
    FloatHandle ampGain, ampBass, ampMid, ampTreble, ampCabinet, ampLevel;

    // The pedal.
    SwitchHandle pedalEnabled;
    IntHandle pedalModel;
    FloatHandle pedalDrive, pedalTone, pedalLevel, pedalMix;

    // The studio effects' styles (their table values are the processor's fxValues).
    IntHandle driveType, modType, reverbType, delaySync;
};
} // namespace acoustic
