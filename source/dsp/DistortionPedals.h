#pragma once

#include "dsp/FractionalDelayLine.h"

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_dsp/juce_dsp.h>

#include <array>
#include <cstdint>

namespace acoustic
{
struct PedalSettings
{
    bool enabled = false;
    int model = 0;
    float drive = 45.0f; // percent
    float tone = 50.0f;  // percent (Filter on the Rodent)
    float level = -6.0f; // dB, wet signal
    float mix = 100.0f;  // percent
};

struct PedalModel
{
    const char* name;
    const char* character;
    const char* driveLabel;
    const char* toneLabel;
    std::uint32_t colour;
};

struct PedalPreset
{
    const char* name;
    float drive;
    float tone;
    float level;
    float mix;
};

const std::array<PedalModel, 4>& pedalModels();

// The four factory presets of a model; the model is clamped to 0..3.
const std::array<PedalPreset, 4>& pedalPresets (int model);

//==============================================================================================
// One pedal circuit for two channels: one-pole RC filters around a diode clipper, run at the
// oversampled rate.
class PedalCircuit
{
public:
    struct RC
    {
        float state = 0.0f;
        float coefficient = 0.0f;

        float step (float u) noexcept
        {
            state += coefficient * (u - state);
            return state;
        }

        void tune (float hz, double rate) noexcept;
    };

    void prepare (double rate, int model);
    void controls (float drive, float tone) noexcept;
    void reset() noexcept;
    float tick (int channel, float x) noexcept;

    // Voltage across an anti-parallel diode pair fed from v through resistance r.
    static float diode (float v, float r) noexcept;

    int circuitModel() const noexcept { return model; }
    float gainValue() const noexcept { return gain; }
    float resistanceValue() const noexcept { return resistance; }
    float stageCoefficient (int stage) const noexcept { return channels[0].rc[static_cast<size_t> (stage)].coefficient; }
    double rate() const noexcept { return sampleRate; }

private:
    struct Channel
    {
        std::array<RC, 7> rc;
        float slew = 0.0f;
        float dcInput = 0.0f;
        float dcOutput = 0.0f;
    };

    std::array<Channel, 2> channels;
    double sampleRate = 192000.0;
    int model = 0;
    float drive = 0.45f;
    float tone = 0.5f;
    float gain = 1.0f;
    float resistance = 0.0f;
    float slewStep = 300000.0f / 192000.0f;
    float dcCoefficient = 1.0f;
};

//==============================================================================================
// The first stage after the voices. The selected circuit runs at four times the host rate; model
// changes crossfade over 20 ms and the dry path is delayed by the oversampler's latency, so the
// stage has the same latency whether it is on, off or half mixed.
class DistortionPedals
{
public:
    DistortionPedals();

    void prepare (double sampleRate, int maximumBlock, const PedalSettings& settings);
    void setSettings (const PedalSettings& settings);
    void process (juce::AudioBuffer<float>& buffer, int start, int count);
    void reset();

    // Current crossfade weight of a model's circuit (0..1).
    float weight (int model) const noexcept;

    int latency = 0;

private:
    using Smoother = juce::SmoothedValue<float, juce::ValueSmoothingTypes::Linear>;

    void processChunk (float* left, float* right, int n);

    std::array<PedalCircuit, 4> circuits;
    std::array<Smoother, 4> weights;
    Smoother drive, tone, level, mix, enabled;
    juce::dsp::Oversampling<float> oversampling;
    detail::FractionalDelayLine dryLeft, dryRight;
    juce::AudioBuffer<float> scratch; // delayed dry left, delayed dry right, wet amount
    PedalSettings settings;
    int maximumBlock = 0;
    int controlCounter = 0;
    bool bypassed = false;

    float cachedLevelDb = 0.0f;
    float cachedLevelGain = 1.0f;
};
} // namespace acoustic
