#pragma once

#include "dsp/FractionalDelayLine.h"
#include "dsp/FxModel.h"
#include "dsp/Oversampler.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

// The pages of the studio effects, one class each. GuitarEffects runs them one after the other
// over a chunk; a page that is not heard in a chunk is not run at all and starts from cleared
// state when it is heard again.
namespace acoustic::fx
{
// Slots of the parameter table.
enum Slot : int
{
    tone = 0, body, air, lowCut, bodyFreq, toneMix,
    compress, compThreshold, compRatio, compAttack, compRelease, compMakeup,
    driveMix, driveGain, driveTone, driveBias, cabinet, driveLevel,
    chorus, modRate, modDepth, modCentre, modFeedback, modWidth,
    delay, delayTime, feedback, crossfeed, delayLow, delayHigh, delayColour, delayWidth,
    reverb, reverbDecay, preDelay, room, damping, reverbWidth, reverbLow, reverbHigh,
    output, pan, width, fxMix, ceiling, limitRelease
};

// Rows of the per-sample table: the 46 parameters, the seven page switches, the Mod and Reverb
// styles, the echo time and the reverb line lengths and gains.
constexpr int pageRow = fxParameterCount;
constexpr int modStyleRow = pageRow + fxPageCount;
constexpr int reverbStyleRow = modStyleRow + 1;
constexpr int delayRow = reverbStyleRow + 1;
constexpr int reverbLengthRow = delayRow + 1;
constexpr int reverbGainRow = reverbLengthRow + 8;
constexpr int rowCount = reverbGainRow + 8;

constexpr int switchRow (FxPage page) noexcept { return pageRow + static_cast<int> (page); }

// One chunk's per-sample values; a resting row has stride 0 and a single entry.
struct Table
{
    std::array<const float*, rowCount> data {};
    std::array<int, rowCount> stride {};

    float operator() (int row, int k) const noexcept
    {
        return data[static_cast<size_t> (row)][k * stride[static_cast<size_t> (row)]];
    }

    bool restsAtZero (int row) const noexcept
    {
        return stride[static_cast<size_t> (row)] == 0 && data[static_cast<size_t> (row)][0] == 0.0f;
    }

    // A page whose switch or dry/wet rests at exactly 0 adds nothing to any sample of the chunk.
    bool silent (FxPage page, int mixSlot) const noexcept { return restsAtZero (switchRow (page)) || restsAtZero (mixSlot); }
};

// Left and right samples of a chunk.
struct Stereo
{
    float* left;
    float* right;
    float* operator[] (int ch) const noexcept { return ch == 0 ? left : right; }
};

constexpr double twoPi = 6.283185307179586476925286766559;
constexpr float pi = 3.14159265358979323846f;

inline float gainOf (float dB) noexcept { return dB <= -100.0f ? 0.0f : std::pow (10.0f, dB / 20.0f); }

// exp(-2 pi f / R) with f limited to [5 Hz, 0.45 R].
inline float poleOf (float hz, double rate) noexcept
{
    const auto f = juce::jlimit (5.0, 0.45 * rate, static_cast<double> (hz));
    return static_cast<float> (std::exp (-twoPi * f / rate));
}

inline float lowPass (float& state, float input, float p) noexcept
{
    state = (1.0f - p) * input + p * state;
    return state;
}

// Tracks whether a page ran in the last chunk, so that it is cleared before it runs again.
class Switched
{
public:
    // Returns whether the page runs; a page that was skipped is cleared first.
    template <typename Page>
    bool wake (Page& page, bool heard) noexcept
    {
        if (heard && ! running)
            page.clear();
        running = heard;
        return heard;
    }
    bool isRunning() const noexcept { return running; }
    void stop() noexcept { running = false; }

private:
    bool running = false;
};

// A delay line that can also read and write runs of samples at once: a run of up to back - 1
// samples read at a fixed tap only sees samples written before the run.
class BlockDelayLine : public detail::FractionalDelayLine
{
public:
    // What readTap (tap) would give at each of the next `count` samples, count <= tap.back - 1.
    void readRun (Tap tap, float* out, int count) const noexcept;
    // Writes `count` samples, as write() one after the other.
    void writeRun (const float* in, int count) noexcept;
};

// A delay by a whole number of samples over runs of samples: the values a
// detail::FractionalDelayLine read at that delay before each write would give.
class WholeDelay
{
public:
    void setDelay (int samples)
    {
        delay = std::max (samples, 0);
        history.assign (static_cast<size_t> (delay), 0.0f);
    }
    void clear() noexcept { std::fill (history.begin(), history.end(), 0.0f); }

    // `out` must not overlap `in`.
    void process (const float* in, float* out, int n) noexcept
    {
        const int d = delay;
        float* h = history.data();
        if (n >= d)
        {
            std::copy (h, h + d, out);
            std::copy (in, in + n - d, out + d);
            std::copy (in + n - d, in + n, h);
        }
        else
        {
            std::copy (h, h + n, out);
            std::copy (h + n, h + d, h);
            std::copy (in, in + n, h + d - n);
        }
    }

private:
    std::vector<float> history;
    int delay = 0;
};

// juce::dsp::Compressor<float> (peak detector, hard knee) with the same arithmetic, for a stereo
// pair and inline.
class StereoCompressor
{
public:
    void prepare (double rate)
    {
        expFactor = -2.0 * juce::MathConstants<double>::pi * 1000.0 / rate;
        update();
        reset();
    }
    void set (float thresholdDb, float newRatio, float attackMs, float releaseMs)
    {
        thresholdDecibels = thresholdDb;
        ratio = newRatio;
        attackTime = attackMs;
        releaseTime = releaseMs;
        update();
    }
    void reset() noexcept { envelope = {}; }

    float process (size_t channel, float input) noexcept
    {
        const float level = std::abs (input);
        float& previous = envelope[channel];
        const float cte = level > previous ? attack : release;
        const float env = level + cte * (previous - level);
        previous = env;
        const float gain = env < threshold ? 1.0f : std::pow (env * thresholdInverse, ratioInverse - 1.0f);
        return gain * input;
    }

private:
    void update()
    {
        threshold = juce::Decibels::decibelsToGain (thresholdDecibels, -200.0f);
        thresholdInverse = 1.0f / threshold;
        ratioInverse = 1.0f / ratio;
        attack = limitedCte (attackTime);
        release = limitedCte (releaseTime);
    }
    float limitedCte (float timeMs) const noexcept
    {
        return timeMs < 1.0e-3f ? 0.0f : static_cast<float> (std::exp (expFactor / timeMs));
    }

    double expFactor = -0.142;
    float thresholdDecibels = 0.0f, ratio = 1.0f, attackTime = 1.0f, releaseTime = 100.0f;
    float threshold = 1.0f, thresholdInverse = 1.0f, ratioInverse = 1.0f, attack = 0.0f, release = 0.0f;
    std::array<float, 2> envelope {};
};

//==============================================================================================
class TonePage
{
public:
    void prepare (double rate) { airPole = poleOf (4500.0f, rate); }
    void clear() noexcept { states = {}; }
    void process (const Table& t, Stereo x, int n) noexcept;

private:
    struct State { float lowCut = 0, body = 0, air = 0, highCut = 0; };
    std::array<State, 2> states;
    float airPole = 0;
};

class CompPage
{
public:
    CompPage();
    ~CompPage();
    void prepare (double rate, int maximumBlock);
    void setParameters (float threshold, float ratio, float attack, float release);
    void clear() noexcept;
    void process (const Table& t, Stereo x, int n) noexcept;

private:
    StereoCompressor compressor;
};

class DrivePage
{
public:
    using Smoother = juce::SmoothedValue<float, juce::ValueSmoothingTypes::Linear>;

    DrivePage();
    ~DrivePage();
    // Returns the oversampler's latency in whole host samples.
    int prepare (double rate, int maximumBlock);
    void clear() noexcept;
    // Shapes x at four times the host rate and mixes it against the delayed Comp output `dry`.
    void process (const Table& t, Stereo x, Stereo dry, int n) noexcept;
    // Keeps the style ramp in time while the page is not run.
    void skip (int n) noexcept { style.skip (4 * n); }

    static float shape (float w, float e) noexcept;

    Smoother style; // advances at four times the host rate

    // Corner of the high-pass after the shaper, which keeps its asymmetry from adding DC.
    static constexpr float dcHz = 8.0f;

private:
    void mix (const Table& t, Stereo x, Stereo dry, int n) noexcept;
    bool runSteady (const Table& t, Stereo x, int n) noexcept;

    struct State
    {
        float tone = 0, cabinetHigh = 0, cabinetLow = 0;
        float dcInput = 0, dcOutput = 0;
    };
    Oversampler oversampling;
    std::array<State, 2> states;
    float cabinetHighPole = 0, cabinetLowPole = 0, dcPole = 0;
};

class ModPage
{
public:
    void prepare (double rate, int maximumBlock);
    void clear() noexcept;
    void process (const Table& t, Stereo x, int n) noexcept;
    // Moves the LFO on by n samples (while the page is not run or the stage rests).
    void advance (const Table& t, int n) noexcept;
    void advanceEmpty (juce::SmoothedValue<float, juce::ValueSmoothingTypes::Linear>& rate, int n) noexcept;
    void advanceLines (int n) noexcept;
    void clearLines() noexcept;

    static float blend (float chorus, float flanger, float phaser, float r) noexcept;
    // The phaser's allpass coefficients (1 - tan w) / (1 + tan w), w = pi f / R, of n samples
    // for both channels (exponents e and results side by side), f = base 2^e limited to
    // [40 Hz, limit].
    static void phaserCoefficients (const float* exponents, const float* bases, int n, float limit, float piOverRate, float* out) noexcept;

    double lfoPhase = 0.0;
    float linePeak = 0.0f; // largest value written into the lines in the last chunk
    int memory = 0;        // samples a value stays in the lines

private:
    struct State
    {
        std::array<float, 6> allpassInput {}, allpassOutput {};
        float phaserFeedback = 0;
    };
    std::array<detail::FractionalDelayLine, 2> lines;
    std::array<State, 2> states;
    // Per sample and channel, from the LFO: chorus and flanger delays; the allpass coefficients
    // of both channels side by side.
    std::array<std::vector<float>, 2> chorusDelay, flangerDelay;
    std::vector<float> coefficients, phaserExponents, phaserBases;
    std::vector<int> tapBacks; // the taps' read positions: chorus L, flanger L, chorus R, flanger R
    std::vector<float> tapFracs;
    double sampleRate = 48000.0;
    float phaserBaseCentre = -1.0f, phaserBase = 100.0f;
};

class DelayPage
{
public:
    void prepare (double rate);
    void clear() noexcept;
    void process (const Table& t, Stereo x, int n) noexcept;
    void advanceLines (int n) noexcept;

    float linePeak = 0.0f;
    int memory = 0;

private:
    static constexpr int run = 256; // samples worked on together

    void processRun (const Table& t, Stereo x, int offset, int n, float& peak) noexcept;

    struct State { float high = 0, low = 0; };
    std::array<BlockDelayLine, 2> lines;
    std::array<State, 2> states;
    // Scratch for one run: the echoes read, then the band-passed echoes.
    std::array<float, run> readLeft {}, readRight {}, writeLeft {}, writeRight {};
};

class ReverbPage
{
public:
    void prepare (double rate);
    void clear() noexcept;
    void process (const Table& t, Stereo x, int n) noexcept;
    void advanceLines (int n) noexcept;

    float linePeak = 0.0f;
    int memory = 0;

private:
    static constexpr int run = 256; // samples worked on together

    void processRun (const Table& t, Stereo x, int offset, int n, float& peak) noexcept;

    struct State { float high = 0, low = 0; };
    std::array<detail::FractionalDelayLine, 2> preDelayLines;
    std::array<BlockDelayLine, 4> diffusers;
    std::array<BlockDelayLine, 8> lines;
    std::array<float, 8> dampingState {};
    std::array<State, 2> states;
    std::array<BlockDelayLine::Tap, 4> diffuserTaps {};
    float msToSamples = 48.0f;
    // Scratch for one run: pre-delayed and diffused input, line reads and writes, outputs.
    std::array<float, run> preLeft {}, preRight {}, diffusedLeft {}, diffusedRight {}, stageScratch {};
    std::array<std::array<float, run>, 8> lineValues {}, lineWrites {};
    std::array<float, run> outLeft {}, outRight {};
};

// FX dry/wet, width, balance and gain, then the limiter with its switch and the safety clamp.
class OutputPage
{
public:
    OutputPage();
    ~OutputPage();
    void prepare (double rate, int maximumBlock);
    void setParameters (float ceiling, float release);
    void clear() noexcept;
    // `mix` is the stage's aligned input, `pre` receives the signal before the limiter.
    void process (const Table& t, Stereo x, Stereo mix, Stereo pre, bool limiterHeard, int n) noexcept;

    Switched limiterSwitch;

private:
    // The two stages of juce::dsp::Limiter without its make-up gain and clip: that gain lifts the
    // threshold to +3.75 dBFS and then clips, so a ceiling below 0 dB would make the output louder.
    StereoCompressor limiterFirst, limiterSecond;
    float ceilingDb = -10.0f, releaseMs = 100.0f;
};
} // namespace acoustic::fx
