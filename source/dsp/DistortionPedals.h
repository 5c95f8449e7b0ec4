#pragma once

#include "dsp/FractionalDelayLine.h"
#include "dsp/Oversampler.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <array>
#include <memory>
#include <vector>

namespace juce::dsp
{
template <typename> class Compressor;
template <typename> class Limiter;
} // namespace juce::dsp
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
// The diode clipper of PedalCircuit::diode for one fixed resistance, solved once over 0..12 V
// and read back by cubic Hermite interpolation of the voltage and its slope (error below 1e-7).
// The DS, Rodent and Pi Fuzz circuits clip through fixed resistances and use these.
class DiodeTable
{
public:
    explicit DiodeTable (double resistance);

    float operator() (float v) const noexcept
    {
        const float a = v >= 0.0f ? (v < 12.0f ? v : 12.0f) : (v > -12.0f ? -v : 12.0f); // NaN reads as 12
        const float x = a * (static_cast<float> (intervals) / 12.0f);
        int i = static_cast<int> (x);
        if (i > intervals - 1)
            i = intervals - 1;
        const float t = x - static_cast<float> (i);
        const float t2 = t * t, t3 = t2 * t;
        const float* node = nodes.data() + 2 * static_cast<size_t> (i);
        const float y = (2.0f * t3 - 3.0f * t2 + 1.0f) * node[0] + (t3 - 2.0f * t2 + t) * node[1]
                      + (3.0f * t2 - 2.0f * t3) * node[2] + (t3 - t2) * node[3];
        return v < 0.0f ? -y : y;
    }

    // The same for count values in place (count a multiple of 4), four at a time where SSE2 is
    // available; bit-identical to operator().
    void apply (float* v, int count) const noexcept;

    // The three tables the fixed-resistance circuits use: 1000, 2200 and 10000 ohms.
    static const DiodeTable& ohms1000();
    static const DiodeTable& ohms2200();
    static const DiodeTable& ohms10000();

private:
    static constexpr int intervals = 2048;
    // Per node the voltage and dy/da times the node spacing, side by side, so that one interval's
    // four values are adjacent.
    std::array<float, 2 * (intervals + 1)> nodes {};
};

// The same clipper for a resistance that moves with the 808's drive (51 k to 551 k): tables at 24
// resistances, evenly spaced in log(r), read by Hermite interpolation in the voltage and cubic
// Lagrange interpolation across the four nearest resistances. The weights depend only on the
// resistance, so they are computed once per control update.
class VariableDiodeTable
{
public:
    struct Weights
    {
        int first = 0;
        std::array<float, 4> w { 1.0f, 0.0f, 0.0f, 0.0f };
    };

    static const VariableDiodeTable& instance();

    Weights weightsFor (float resistance) const noexcept;

    float operator() (float v, const Weights& weights) const noexcept
    {
        const float a = v >= 0.0f ? (v < 12.0f ? v : 12.0f) : (v > -12.0f ? -v : 12.0f); // NaN reads as 12
        const float x = a * (static_cast<float> (intervals) / 12.0f);
        int i = static_cast<int> (x);
        if (i > intervals - 1)
            i = intervals - 1;
        const float t = x - static_cast<float> (i);
        const float t2 = t * t, t3 = t2 * t;
        const float h00 = 2.0f * t3 - 3.0f * t2 + 1.0f, h10 = t3 - 2.0f * t2 + t, h01 = 3.0f * t2 - 2.0f * t3, h11 = t3 - t2;
        float y = 0.0f;
        for (size_t j = 0; j < 4; ++j)
        {
            const auto* row = nodes.data() + (static_cast<size_t> (weights.first) + j) * rowSize + 2 * static_cast<size_t> (i);
            y += weights.w[j] * (h00 * row[0] + h10 * row[1] + h01 * row[2] + h11 * row[3]);
        }
        return v < 0.0f ? -y : y;
    }

    // count values in place (count a multiple of 4), then w = addend + clipped value; bit-identical
    // to operator().
    void applyAndAdd (float* v, const float* addend, int count, const Weights& weights) const noexcept;

    static constexpr float lowest = 51000.0f;
    static constexpr float highest = 551000.0f;

private:
    VariableDiodeTable();

    static constexpr int intervals = 1024;
    static constexpr int rows = 24;
    static constexpr size_t rowSize = 2 * (intervals + 1); // value and scaled slope per node
    std::array<float, rows * rowSize> nodes {};
    float logLowest = 0.0f, logSpacing = 1.0f;
};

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
    // count ticks of one channel in place, each output times weight and then level.
    void run (int channel, float* x, int count, float weight, float level) noexcept;
    // The same for both channels at once (count a multiple of 4), section by section over
    // sub-blocks; `work` holds workFloats floats. Bit-identical to run() on each channel.
    void runStereo (float* left, float* right, int count, float weight, float level, float* work) noexcept;

    static constexpr int pairBlock = 256;                // samples per sub-block
    static constexpr int workFloats = 2 * 2 * pairBlock; // two interleaved rows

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

    template <int circuit> float step (Channel& channel, float x) const noexcept;
    template <int circuit> void runChannel (Channel& channel, float* x, int count, float weight, float level) const noexcept;
    template <int circuit> void runPair (float* left, float* right, int count, float weight, float level, float* work) noexcept;

    std::array<Channel, 2> channels;
    double sampleRate = 192000.0;
    int model = 0;
    float drive = 0.45f;
    float tone = 0.5f;
    float gain = 1.0f;
    float resistance = 0.0f;
    float slewStep = 300000.0f / 192000.0f;
    float dcCoefficient = 1.0f;
    VariableDiodeTable::Weights clipWeights; // the 808's clipper at the current resistance
};

//==============================================================================================
// The first stage after the voices. The selected circuit runs at four times the host rate; model
// changes crossfade over 20 ms and the dry path is delayed by the oversampler's latency, so the
// stage has the same latency whether it is on, off or half mixed.
class DistortionPedals
{
public:
    DistortionPedals();
    ~DistortionPedals();

    void prepare (double sampleRate, int maximumBlock, const PedalSettings& settings);
    void setSettings (const PedalSettings& settings);
    void process (juce::AudioBuffer<float>& buffer, int start, int count);
    void reset();

    // Current crossfade weight of a model's circuit (0..1).
    float weight (int model) const noexcept;
    // True while the circuits are not run: the pedal is off, or it rests on silence.
    bool isBypassed() const noexcept { return bypassed; }
    bool isResting() const noexcept { return resting; }

    // Output below this magnitude counts as silence for the rest on silence (-120 dBFS).
    static constexpr float silenceFloor = 1.0e-6f;

    int latency = 0;

private:
    using Smoother = juce::SmoothedValue<float, juce::ValueSmoothingTypes::Linear>;

    void processChunk (float* left, float* right, int n);

    std::array<PedalCircuit, 4> circuits;
    std::array<Smoother, 4> weights;
    Smoother drive, tone, level, mix, enabled;
    Oversampler oversampling;
    detail::FractionalDelayLine dryLeft, dryRight;
    juce::AudioBuffer<float> scratch; // delayed dry left, delayed dry right, wet amount
    PedalSettings settings;
    int maximumBlock = 0;
    int controlCounter = 0;
    bool bypassed = false;
    bool resting = false;  // input and output silent: the circuits wait for the next sound
    bool controlsSettled = false; // the circuits' controls hold the resting drive and tone
    int quietRun = 0;      // samples of silent input and output in a row
    int restHold = 2400;   // quiet samples (beyond the latency) before the circuits rest

    std::array<float, PedalCircuit::workFloats> circuitWork {};

    float cachedLevelDb = 0.0f;
    float cachedLevelGain = 1.0f;
};
} // namespace acoustic
