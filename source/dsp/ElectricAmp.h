#pragma once

#include "dsp/DistortionPedals.h"
#include "dsp/FractionalDelayLine.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <array>
#include <memory>

namespace juce::dsp
{
template <typename> class Compressor;
template <typename> class Limiter;
} // namespace juce::dsp

namespace acoustic
{
struct AmpSettings
{
    int type = 1;          // 0 Direct / DI, 1 Clean, 2 Crunch, 3 Lead
    float gain = 12.0f;    // dB
    float bass = 0.0f;     // dB
    float middle = 0.0f;   // dB
    float treble = 0.0f;   // dB
    float cabinet = 75.0f; // percent
    float level = -6.0f;   // dB
};

// The amplifier: DC blocker, three-band tone stack, clean / crunch / lead voices blended by a
// continuous voicing value, a band-pass cabinet and an output level, at four times the host rate.
// Direct / DI crossfades to the input, delayed by the oversampler's latency.
class ElectricAmp
{
public:
    // Pole of y = (1 - a) x + a y for the fixed corners at the oversampled rate.
    struct Poles
    {
        float low = 0, middle = 0, cabinetHigh = 0, cabinetLow = 0, preamp = 0, voiceDc = 0;
        static Poles at (double oversampledRate);
    };

    // One channel's filter states and the per-sample steps that use them.
    struct Channel
    {
        float lowSplit = 0, middleSplit = 0, cabinetHigh = 0, cabinetLow = 0;
        float dcInput = 0, dcOutput = 0, preamp = 0;
        float voiceInput = 0, voiceOutput = 0;

        // The preamp and lead curves are asymmetric and leave DC on the voice; a high-pass far
        // below the guitar takes it out before the cabinet.
        float voiceDcBlock (float a, float pole) noexcept
        {
            voiceOutput = a - voiceInput + pole * voiceOutput;
            voiceInput = a;
            return voiceOutput;
        }

        float dcBlock (float x) noexcept
        {
            dcOutput = 0.99965f * dcOutput + (x - dcInput);
            dcInput = x;
            return dcOutput;
        }

        float toneStack (float d, const Poles& poles, float gain, float bass, float middle, float treble) noexcept
        {
            lowSplit = (1.0f - poles.low) * d + poles.low * lowSplit;
            middleSplit = (1.0f - poles.middle) * d + poles.middle * middleSplit;
            return gain * (bass * lowSplit + middle * (middleSplit - lowSplit) + treble * (d - middleSplit));
        }
    };

    // The voicing blend for voicing value m: 1 clean, 2 crunch, 3 lead, crossfading between
    // neighbours. p is the tone stack output, q the preamp output.
    static float voice (float p, float q, float m) noexcept;

    // Corner of the high-pass on the blended voice.
    static constexpr double voiceDcHz = 8.0;

    ElectricAmp();
    ~ElectricAmp();

    void prepare (double sampleRate, int maximumBlock, const AmpSettings& settings);
    void setSettings (const AmpSettings& settings);
    void process (juce::AudioBuffer<float>& buffer, int start, int count);
    void reset();

    float voicing() const noexcept { return type.getCurrentValue(); }
    // True before the first signal and again once input and decay have fallen silent.
    bool isWaitingForSignal() const noexcept { return waitingForSignal; }
    // True while the stage passes the delayed input at Direct / DI without running the amplifier.
    bool isDirect() const noexcept { return direct; }

    // Output below this magnitude counts as silence for the rest on silence (-120 dBFS).
    static constexpr float silenceFloor = 1.0e-6f;

    int latency = 0;

private:
    using Smoother = juce::SmoothedValue<float, juce::ValueSmoothingTypes::Linear>;

    void processChunk (float* left, float* right, int n);
    void processSignal (float* left, float* right, int n);
    void clearSignalState();
    // Steps 5's filters, voices and cabinet for both channels at once, section by section over
    // sub-blocks (SSE2). Bit-identical to the per-channel passes.
    void amplifyPairs (float* left, float* right, float* const* rows, int total, bool typeRamping) noexcept;

    static constexpr int pairBlock = 256; // oversampled samples per sub-block

    AmpSettings settings;
    Oversampler oversampling;
    Smoother type, gain, bass, middle, treble, cabinet, level;
    detail::FractionalDelayLine dryLeft, dryRight;
    juce::AudioBuffer<float> scratch; // delayed dry left, delayed dry right, amplifier amount
    juce::AudioBuffer<float> work;    // per oversampled sample: controls, then one channel's stages
    std::array<Channel, 2> channels;
    std::array<float, 3 * 2 * pairBlock> pairWork {}; // interleaved tone stack, preamp, voice
    Poles poles;
    double sampleRate = 48000.0;
    bool waitingForSignal = true;
    bool direct = false;   // the last chunk passed the input at Direct / DI
    int quietRun = 0;      // samples of silent input and output in a row
    int restHold = 2400;   // quiet samples (beyond the latency) before the stage rests
    int maximumBlock = 0;

    // Linear factors of the dB smoothers, recomputed only when a value moves.
    std::array<float, 5> cachedDb {};
    std::array<float, 5> cachedGain {};
};
} // namespace acoustic
