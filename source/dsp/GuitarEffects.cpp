#include "dsp/GuitarEffects.h"
#include "dsp/StageChunks.h"
#include "dsp/DspMath.h"

#include <juce_dsp/juce_dsp.h>

#include <cmath>

namespace acoustic::detail
{
// Runs a limiter over a block without the make-up gain and full-scale clip that
// dsp::Limiter::process adds: that gain lifts the threshold to +3.75 dBFS and then clips, so a
// ceiling below 0 dB would make the output louder. Only the limiter's own two stages run here.
struct CeilingOnly
{
    juce::dsp::ProcessContextReplacing<float> context;
};
} // namespace acoustic::detail

namespace juce::dsp
{
template <>
template <>
void Limiter<float>::process<acoustic::detail::CeilingOnly> (const acoustic::detail::CeilingOnly& run) noexcept
{
    firstStageCompressor.process (run.context);
    secondStageCompressor.process (run.context);
}
} // namespace juce::dsp

namespace acoustic
{
namespace
{
constexpr float pi = 3.14159265358979323846f;
constexpr float twoPiF = 2.0f * pi;
constexpr double twoPi = 6.283185307179586476925286766559;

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

constexpr double noteBeats[7] { 0.0, 0.25, 0.5, 0.75, 1.0, 1.5, 2.0 };
constexpr double reverbBaseTimes[8] { 0.0297, 0.0371, 0.0411, 0.0437, 0.0531, 0.0593, 0.0617, 0.0713 };
constexpr double diffuserMilliseconds[4] { 3.7, 7.9, 5.3, 11.1 };

float gainOf (float dB) noexcept { return dB <= -100.0f ? 0.0f : std::pow (10.0f, dB / 20.0f); }

// exp(-2 pi f / R) with f limited to [5 Hz, 0.45 R].
float poleOf (float hz, double rate) noexcept
{
    const auto f = juce::jlimit (5.0, 0.45 * rate, static_cast<double> (hz));
    return static_cast<float> (std::exp (-twoPi * f / rate));
}

inline float lowPass (float& state, float input, float p) noexcept
{
    state = (1.0f - p) * input + p * state;
    return state;
}

inline float schroeder (detail::FractionalDelayLine& line, float time, float input) noexcept
{
    const float v = line.read (time);
    const float out = v - 0.6f * input;
    line.write (input + 0.6f * out);
    return out;
}
} // namespace

//==============================================================================================
GuitarEffects::GuitarEffects()
    : oversampling (std::make_unique<juce::dsp::Oversampling<float>> (2, 2, juce::dsp::Oversampling<float>::filterHalfBandPolyphaseIIR, true, true)),
      compressor (std::make_unique<juce::dsp::Compressor<float>>()),
      limiter (std::make_unique<juce::dsp::Limiter<float>>())
{
    rowConstantValid.fill (false);
}

GuitarEffects::~GuitarEffects() = default;

float GuitarEffects::shape (float w, float e) noexcept
{
    if (e <= 0.0f)
        return detail::fastTanh (w);
    const float arc = (2.0f / pi) * std::atan (1.8f * w);
    if (e <= 1.0f)
    {
        const float t = detail::fastTanh (w);
        return t + e * (arc - t);
    }
    const float clipped = juce::jlimit (-1.0f, 1.0f, 2.5f * w) / (1.0f + 0.15f * std::abs (w));
    return arc + (e - 1.0f) * (clipped - arc);
}

float GuitarEffects::modBlend (float chorusTap, float flangerTap, float phaser, float r) noexcept
{
    if (r <= 1.0f)
        return chorusTap + r * (flangerTap - chorusTap);
    return flangerTap + (r - 1.0f) * (phaser - flangerTap);
}

double GuitarEffects::echoSeconds (const FxSettings& s) noexcept
{
    if (s.delaySync != 0)
    {
        const double bpm = s.bpm >= 30.0 ? std::min (s.bpm, 300.0) : 30.0;
        return noteBeats[juce::jlimit (0, 6, s.delaySync)] * 60.0 / bpm;
    }
    return static_cast<double> (s.values[delayTime]) / 1000.0;
}

template <typename Visitor>
void GuitarEffects::forEachLine (Visitor&& visit)
{
    for (auto* group : { &mixLines, &driveLines, &modLines, &echoLines, &preDelayLines })
        for (auto& line : *group)
            visit (line);
    for (auto& line : diffusers)
        visit (line);
    for (auto& line : reverbLines)
        visit (line);
}

//==============================================================================================
void GuitarEffects::prepare (double newSampleRate, int newMaximumBlock, const FxSettings& newSettings)
{
    sampleRate = newSampleRate;
    const double rate = sampleRate;
    hasSettings = false;
    maximumBlock = std::max (newMaximumBlock, 1);

    sampleValues.assign (static_cast<size_t> (rowCount * maximumBlock), 0.0f);
    mixDry.setSize (2, maximumBlock);
    driveDry.setSize (2, maximumBlock);
    preLimiter.setSize (2, maximumBlock);

    const auto steps = [rate] (double seconds) { return static_cast<int> (std::floor (seconds * rate)); };
    for (int slot = 0; slot < fxParameterCount; ++slot)
    {
        auto& s = rows[static_cast<size_t> (slot)];
        s.reset (steps (0.04));
        s.setCurrentAndTargetValue (newSettings.values[static_cast<size_t> (slot)]);
    }
    for (int page = 0; page < fxPageCount; ++page)
    {
        auto& s = rows[static_cast<size_t> (pageRow + page)];
        s.reset (steps (0.02));
        s.setCurrentAndTargetValue (newSettings.enabled[static_cast<size_t> (page)] ? 1.0f : 0.0f);
    }
    driveStyleSmoother.reset (static_cast<int> (std::floor (4.0 * rate * 0.05)));
    driveStyleSmoother.setCurrentAndTargetValue (static_cast<float> (newSettings.driveType));
    rows[modStyleRow].reset (steps (0.05));
    rows[modStyleRow].setCurrentAndTargetValue (static_cast<float> (newSettings.modType));
    rows[reverbStyleRow].reset (steps (0.05));
    rows[reverbStyleRow].setCurrentAndTargetValue (static_cast<float> (newSettings.reverbType));
    rows[delayRow].reset (steps (0.05));
    rows[delayRow].setCurrentAndTargetValue (static_cast<float> (newSettings.values[delayTime] / 1000.0 * rate));

    oversampling->initProcessing (static_cast<size_t> (maximumBlock));
    latency = juce::roundToInt (oversampling->getLatencyInSamples());
    for (int ch = 0; ch < 2; ++ch)
    {
        mixLines[static_cast<size_t> (ch)].setSize (latency + 8);
        driveLines[static_cast<size_t> (ch)].setSize (latency + 8);
        modLines[static_cast<size_t> (ch)].setSize (static_cast<int> (0.08 * rate) + 4);
        echoLines[static_cast<size_t> (ch)].setSize (static_cast<int> (4.1 * rate) + 4);
        preDelayLines[static_cast<size_t> (ch)].setSize (static_cast<int> (0.26 * rate) + 4);
    }
    for (auto& line : diffusers)
        line.setSize (static_cast<int> (0.025 * rate) + 4);
    for (auto& line : reverbLines)
        line.setSize (static_cast<int> (0.2 * rate) + 4);

    for (int k = 0; k < 16; ++k)
        rows[static_cast<size_t> (reverbLengthRow + k)].reset (steps (0.08));

    const juce::dsp::ProcessSpec setup { rate, static_cast<juce::uint32> (maximumBlock), 2 };
    compressor->prepare (setup);
    limiter->prepare (setup);

    dcPole = poleOf (5.0f, rate);
    airPole = poleOf (4500.0f, rate);
    driveCabinetHighPole = poleOf (4200.0f, 4.0 * rate);
    driveCabinetLowPole = poleOf (90.0f, 4.0 * rate);
    driveDcPole = poleOf (driveDcHz, 4.0 * rate);
    for (size_t k = 0; k < 4; ++k)
        diffuserTimes[k] = static_cast<float> (diffuserMilliseconds[k] * rate / 1000.0);
    rowConstantValid.fill (false);
    phaserBaseCentre = -1.0f;

    setSettings (newSettings);
    for (int k = 0; k < 16; ++k)
    {
        auto& s = rows[static_cast<size_t> (reverbLengthRow + k)];
        s.setCurrentAndTargetValue (s.getTargetValue());
    }
    reset();
}

void GuitarEffects::setSettings (const FxSettings& s)
{
    if (hasSettings && s.values == settings.values && s.enabled == settings.enabled && s.driveType == settings.driveType
        && s.modType == settings.modType && s.reverbType == settings.reverbType && s.delaySync == settings.delaySync
        && (s.delaySync == 0 || s.bpm == settings.bpm))
        return;

    settings = s;
    hasSettings = true;

    for (int slot = 0; slot < fxParameterCount; ++slot)
        rows[static_cast<size_t> (slot)].setTargetValue (s.values[static_cast<size_t> (slot)]);
    for (int page = 0; page < fxPageCount; ++page)
        rows[static_cast<size_t> (pageRow + page)].setTargetValue (s.enabled[static_cast<size_t> (page)] ? 1.0f : 0.0f);
    driveStyleSmoother.setTargetValue (static_cast<float> (s.driveType));
    rows[modStyleRow].setTargetValue (static_cast<float> (s.modType));
    rows[reverbStyleRow].setTargetValue (static_cast<float> (s.reverbType));

    compressor->setThreshold (s.values[compThreshold]);
    compressor->setRatio (std::max (1.0f, s.values[compRatio]));
    compressor->setAttack (s.values[compAttack]);
    compressor->setRelease (s.values[compRelease]);
    limiter->setThreshold (s.values[ceiling]);
    limiter->setRelease (s.values[limitRelease]);

    const double rate = sampleRate;
    rows[delayRow].setTargetValue (static_cast<float> (echoSeconds (s) * rate));

    const double typeFactor = s.reverbType == 1 ? 1.25 : (s.reverbType == 2 ? 0.9 : 0.7);
    const double size = 0.45 + 0.0135 * static_cast<double> (s.values[room]);
    const double decay = static_cast<double> (s.values[reverbDecay]);
    for (int k = 0; k < 8; ++k)
    {
        const double t = size * reverbBaseTimes[k] * typeFactor;
        rows[static_cast<size_t> (reverbLengthRow + k)].setTargetValue (static_cast<float> (t * rate));
        // The gain that lets a signal circulating in this line fall by 60 dB over the decay time.
        rows[static_cast<size_t> (reverbGainRow + k)].setTargetValue (static_cast<float> (std::pow (0.001, t / decay)));
    }
}

void GuitarEffects::reset()
{
    waitingForSignal = true;
    limiterResting = false;
    oversampling->reset();
    compressor->reset();
    limiter->reset();
    lfoPhase = 0.0;
    forEachLine ([] (detail::FractionalDelayLine& line) { line.clear(); });
    dampingState.fill (0.0f);
    channels = {};
    mixDry.clear();
    driveDry.clear();
    preLimiter.clear();
}

double GuitarEffects::tail() const
{
    const auto v = [this] (int slot) { return static_cast<double> (settings.values[static_cast<size_t> (slot)]); };
    double result = 0.0;
    if (settings.enabled[static_cast<size_t> (FxPage::reverb)] && v (reverb) > 0.0)
        result += 1.5 * v (reverbDecay) + v (preDelay) / 1000.0;

    if (settings.enabled[static_cast<size_t> (FxPage::delay)] && v (delay) > 0.0)
    {
        const double repeat = echoSeconds (settings);
        const double f = v (feedback) / 100.0;
        // Repeats until the echo has fallen by 80 dB.
        result += f > 0.001 ? repeat * std::ceil (std::log (0.0001) / std::log (f)) : repeat;
    }
    return result;
}

//==============================================================================================
void GuitarEffects::process (juce::AudioBuffer<float>& buffer, int start, int count)
{
    if (count < 0) // up to the end of the buffer
        count = buffer.getNumSamples() - start;
    detail::processInChunks (buffer, start, count, maximumBlock,
                             [this] (float* left, float* right, int n) { processChunk (left, right, n); });
}

float GuitarEffects::derive (int row, float v) const noexcept
{
    const double rate = sampleRate;
    switch (row)
    {
        case tone: return poleOf (1200.0f * std::exp2 (4.0f * v / 100.0f), rate);
        case body:
        case air:
        case compMakeup:
        case driveGain:
        case driveLevel:
        case output: return gainOf (v);
        case lowCut:
        case bodyFreq:
        case delayLow:
        case delayHigh:
        case reverbLow:
        case reverbHigh: return poleOf (v, rate);
        case driveTone: return poleOf (v, 4.0 * rate);
        case damping: return poleOf (16000.0f * std::pow (0.035f, v / 100.0f), rate);
        default: return v;
    }
}

void GuitarEffects::buildTable (int n)
{
    for (int row = 0; row < rowCount; ++row)
    {
        const auto r = static_cast<size_t> (row);
        auto& s = rows[r];
        if (s.isSmoothing())
        {
            float* values = sampleValues.data() + row * maximumBlock;
            for (int k = 0; k < n; ++k)
                values[k] = derive (row, s.getNextValue());
            rowData[r] = values;
            rowStride[r] = 1;
        }
        else
        {
            // A resting smoother is converted once and every sample reads the same entry.
            const float v = s.getTargetValue();
            if (! rowConstantValid[r] || v != rowConstantSource[r])
            {
                rowConstant[r] = derive (row, v);
                rowConstantSource[r] = v;
                rowConstantValid[r] = true;
            }
            rowData[r] = &rowConstant[r];
            rowStride[r] = 0;
        }
    }
}

void GuitarEffects::runLimiter (float* left, float* right, int n)
{
    float* pointers[2] { left, right };
    juce::dsp::AudioBlock<float> block (pointers, 2, static_cast<size_t> (n));
    limiter->process (detail::CeilingOnly { juce::dsp::ProcessContextReplacing<float> (block) });
}

void GuitarEffects::advanceEmpty (float* left, float* right, int n)
{
    forEachLine ([n] (detail::FractionalDelayLine& line) { line.advance (n); });

    // The LFO keeps running so the modulation stays in time across the silence.
    auto& rate = rows[modRate];
    const double toPhase = twoPi / sampleRate;
    for (int k = 0; k < n; ++k)
    {
        lfoPhase += static_cast<double> (rate.getNextValue()) * toPhase;
        if (lfoPhase > twoPi)
            lfoPhase -= twoPi;
    }
    for (int row = 0; row < rowCount; ++row)
        if (row != modRate)
            rows[static_cast<size_t> (row)].skip (n);
    driveStyleSmoother.skip (4 * n);

    // The limiter would only turn silence into silence: its detectors rest at zero after a reset
    // and stay there. Instead of running it, it is settled by a reset when the signal starts.
    limiterResting = true;
    juce::ignoreUnused (left, right);
}

void GuitarEffects::processChunk (float* left, float* right, int n)
{
    // 1. Before the first note only the clocks run.
    if (waitingForSignal)
    {
        bool silent = true;
        for (int i = 0; i < n && silent; ++i)
            silent = left[i] == 0.0f && right[i] == 0.0f;
        if (silent)
        {
            advanceEmpty (left, right, n);
            return;
        }
        waitingForSignal = false;
        if (limiterResting)
        {
            limiter->reset();
            limiterResting = false;
        }
    }

    // 2. Smoothed parameters for every sample of the chunk.
    buildTable (n);

    float* data[2] { left, right };
    float* mix[2] { mixDry.getWritePointer (0), mixDry.getWritePointer (1) };
    float* dry[2] { driveDry.getWritePointer (0), driveDry.getWritePointer (1) };
    float* pre[2] { preLimiter.getWritePointer (0), preLimiter.getWritePointer (1) };
    const double rate = sampleRate;

    // 3. DC blocker, Tone and Comp.
    for (int k = 0; k < n; ++k)
    {
        const float lowCutPole = value (lowCut, k), bodyGain = value (body, k), bodyPole = value (bodyFreq, k);
        const float airGain = value (air, k), highCutPole = value (tone, k);
        const float toneAmount = value (toneMix, k) / 100.0f * value (pageRow + static_cast<int> (FxPage::tone), k);
        const float makeup = value (compMakeup, k);
        const float compAmount = value (compress, k) / 100.0f * value (pageRow + static_cast<int> (FxPage::comp), k);

        for (int ch = 0; ch < 2; ++ch)
        {
            auto& st = channels[static_cast<size_t> (ch)];
            const float x = data[ch][k];
            const float d = x - st.dcInput + dcPole * st.dcOutput;
            st.dcInput = x;
            st.dcOutput = d;

            auto& mixLine = mixLines[static_cast<size_t> (ch)];
            if (latency > 0)
            {
                mix[ch][k] = mixLine.readWhole (latency);
                mixLine.write (d);
            }
            else
                mix[ch][k] = d;

            const float h = d - lowPass (st.lowCut, d, lowCutPole);
            const float z = h + (bodyGain - 1.0f) * lowPass (st.body, h, bodyPole);
            const float w = z + (airGain - 1.0f) * (z - lowPass (st.air, z, airPole));
            const float t = d + (lowPass (st.highCut, w, highCutPole) - d) * toneAmount;

            const float c = compressor->processSample (ch, t);
            const float u = t + (c * makeup - t) * compAmount;

            auto& driveLine = driveLines[static_cast<size_t> (ch)];
            if (latency > 0)
            {
                dry[ch][k] = driveLine.readWhole (latency);
                driveLine.write (u);
            }
            else
                dry[ch][k] = u;
            data[ch][k] = u;
        }
    }

    // 4. Drive at four times the host rate.
    {
        juce::dsp::AudioBlock<float> block (data, 2, static_cast<size_t> (n));
        auto up = oversampling->processSamplesUp (block);
        float* over[2] { up.getChannelPointer (0), up.getChannelPointer (1) };
        float lastStyle = -1.0f, lastBias = 0.0f, offset = 0.0f;
        const int total = 4 * n;
        for (int i = 0; i < total; ++i)
        {
            const int k = i >> 2;
            const float e = driveStyleSmoother.getNextValue();
            const float g = value (driveGain, k);
            const float b = 0.0035f * value (driveBias, k);
            const float tonePole = value (driveTone, k);
            const float cab = value (cabinet, k) / 100.0f;
            const float lvl = value (driveLevel, k);
            if (e != lastStyle || b != lastBias)
            {
                // The bias adds an offset; removing it keeps the shaper centred.
                offset = shape (b, e);
                lastStyle = e;
                lastBias = b;
            }
            for (int ch = 0; ch < 2; ++ch)
            {
                auto& st = channels[static_cast<size_t> (ch)];
                const float shaped = shape (g * over[ch][i] + b, e) - offset;
                // An asymmetric curve leaves DC on the signal: a high-pass well below the guitar removes it.
                const float y = shaped - st.driveDcInput + driveDcPole * st.driveDcOutput;
                st.driveDcInput = shaped;
                st.driveDcOutput = y;
                const float s1 = lowPass (st.driveTone, y, tonePole);
                const float s2 = lowPass (st.driveCabinetHigh, s1, driveCabinetHighPole);
                const float s3 = lowPass (st.driveCabinetLow, s2, driveCabinetLowPole);
                over[ch][i] = (s1 + cab * (s2 - s3 - s1)) * lvl;
            }
        }
        oversampling->processSamplesDown (block);
    }

    // 5. Drive dry/wet, Mod, Delay, Reverb and Output, per host sample.
    const float msToSamples = static_cast<float> (rate / 1000.0);
    const float piOverRate = static_cast<float> (juce::MathConstants<double>::pi / rate);
    const float phaserLimit = static_cast<float> (0.4 * rate);
    const double toPhase = twoPi / rate;

    for (int k = 0; k < n; ++k)
    {
        float xL = data[0][k], xR = data[1][k];

        // Drive dry/wet against the delayed Comp output.
        {
            const float amount = value (driveMix, k) / 100.0f * value (pageRow + static_cast<int> (FxPage::drive), k);
            xL = dry[0][k] + (xL - dry[0][k]) * amount;
            xR = dry[1][k] + (xR - dry[1][k]) * amount;
        }

        // Mod: chorus, flanger and phaser from one LFO.
        {
            const float r = value (modStyleRow, k);
            const float depth = value (modDepth, k) / 100.0f;
            const float centre = value (modCentre, k);
            const float fb = value (modFeedback, k) / 100.0f;
            const float phaseOffset = value (modWidth, k) / 100.0f * pi;
            const float amount = value (chorus, k) / 100.0f * value (pageRow + static_cast<int> (FxPage::mod), k);
            if (centre != phaserBaseCentre)
            {
                phaserBaseCentre = centre;
                phaserBase = 100.0f * std::pow (50.0f, centre / 100.0f);
            }
            const float chorusCentre = 0.5f + 0.3f * centre;
            const float flangerCentre = 0.1f + 0.05f * centre;
            const float keep = 1.0f - 0.5f * std::abs (fb);
            const auto phase = static_cast<float> (lfoPhase);

            float* x[2] { &xL, &xR };
            for (int ch = 0; ch < 2; ++ch)
            {
                auto& st = channels[static_cast<size_t> (ch)];
                auto& line = modLines[static_cast<size_t> (ch)];
                const float in = *x[ch];
                const float s = std::sin (phase + static_cast<float> (ch) * phaseOffset);
                const float chorusTap = line.read (std::max (chorusCentre + 8.0f * depth * s, 0.1f) * msToSamples);
                const float flangerTap = line.read (std::max (flangerCentre + 2.0f * depth * s, 0.05f) * msToSamples);

                float f = std::min (phaserBase * std::exp2 (2.0f * depth * s), phaserLimit);
                if (f < 40.0f)
                    f = 40.0f;
                const float t = std::tan (piOverRate * f);
                const float a = (1.0f - t) / (1.0f + t);
                float u = in + fb * st.phaserFeedback;
                for (size_t j = 0; j < 6; ++j)
                {
                    const float out = a * (st.allpassOutput[j] - u) + st.allpassInput[j];
                    st.allpassInput[j] = u;
                    st.allpassOutput[j] = out;
                    u = out;
                }
                const float phaser = detail::fastTanh (u);
                st.phaserFeedback = phaser;

                const float w = modBlend (chorusTap, flangerTap, phaser, r);
                line.write (in * keep + fb * w);
                *x[ch] = in + (w - in) * amount;
            }
            lfoPhase += static_cast<double> (value (modRate, k)) * toPhase;
            if (lfoPhase > twoPi)
                lfoPhase -= twoPi;
        }

        // Delay: stereo echo with ping-pong crossfeed.
        {
            const float time = value (delayRow, k);
            const float readL = echoLines[0].read (time);
            const float readR = echoLines[1].read (time);
            const float highPole = value (delayHigh, k), lowPole = value (delayLow, k);
            const float colour = 1.0f + 0.03f * value (delayColour, k);
            auto& sl = channels[0];
            auto& sr = channels[1];
            const float hL = lowPass (sl.echoHigh, readL, highPole);
            const float hR = lowPass (sr.echoHigh, readR, highPole);
            const float eL = detail::fastTanh (colour * (hL - lowPass (sl.echoLow, hL, lowPole))) / colour;
            const float eR = detail::fastTanh (colour * (hR - lowPass (sr.echoLow, hR, lowPole))) / colour;

            const float cf = value (crossfeed, k) / 100.0f;
            const float fb = value (feedback, k) / 100.0f;
            const float mono = 0.5f * (xL + xR);
            echoLines[0].write (xL + cf * (mono - xL) + fb * (eL + cf * (eR - eL)));
            echoLines[1].write ((1.0f - cf) * xR + fb * (eR + cf * (eL - eR)));

            const float m = 0.5f * (eL + eR);
            const float s = 0.5f * (eL - eR) * value (delayWidth, k) / 100.0f;
            const float amount = value (delay, k) / 100.0f * value (pageRow + static_cast<int> (FxPage::delay), k);
            xL += (m + s - xL) * amount;
            xR += (m - s - xR) * amount;
        }

        // Reverb: pre-delay, diffusers and the eight-line network.
        {
            const float p = value (preDelay, k) * msToSamples;
            float pL = xL, pR = xR;
            if (p >= 1.0f)
            {
                pL = preDelayLines[0].read (p);
                pR = preDelayLines[1].read (p);
            }
            preDelayLines[0].write (xL);
            preDelayLines[1].write (xR);

            const float dL = schroeder (diffusers[1], diffuserTimes[1], schroeder (diffusers[0], diffuserTimes[0], pL));
            const float dR = schroeder (diffusers[3], diffuserTimes[3], schroeder (diffusers[2], diffuserTimes[2], pR));
            const float r = value (reverbStyleRow, k);
            const float diffusion = r <= 1.0f ? 0.25f + 0.5f * r : 0.75f + 0.25f * (r - 1.0f);
            const float inL = 0.23f * (pL + diffusion * (dL - pL));
            const float inR = 0.23f * (pR + diffusion * (dR - pR));

            const float dampPole = value (damping, k);
            float v[8];
            float sum = 0.0f;
            for (int j = 0; j < 8; ++j)
            {
                const float read = reverbLines[static_cast<size_t> (j)].read (value (reverbLengthRow + j, k));
                v[j] = lowPass (dampingState[static_cast<size_t> (j)], read, dampPole);
                sum += v[j];
            }
            const float mean = 0.25f * sum;
            for (int j = 0; j < 8; ++j)
                reverbLines[static_cast<size_t> (j)].write (value (reverbGainRow + j, k) * (mean - v[j]) + ((j & 1) == 0 ? inL : inR));

            const float oL = 0.5f * (v[0] + v[2] - v[4] + v[6]);
            const float oR = 0.5f * (v[1] - v[3] + v[5] + v[7]);
            const float highPole = value (reverbHigh, k), lowPole = value (reverbLow, k);
            auto& sl = channels[0];
            auto& sr = channels[1];
            const float hL = lowPass (sl.reverbHigh, oL, highPole);
            const float hR = lowPass (sr.reverbHigh, oR, highPole);
            const float bL = hL - lowPass (sl.reverbLow, hL, lowPole);
            const float bR = hR - lowPass (sr.reverbLow, hR, lowPole);
            const float m = 0.5f * (bL + bR);
            const float s = 0.5f * (bL - bR) * value (reverbWidth, k) / 100.0f;
            const float amount = value (reverb, k) / 100.0f * value (pageRow + static_cast<int> (FxPage::reverb), k);
            xL += (m + s - xL) * amount;
            xR += (m - s - xR) * amount;
        }

        // Output: FX dry/wet against the aligned input, width, balance, gain.
        {
            const float fx = value (fxMix, k) / 100.0f;
            xL = mix[0][k] + fx * (xL - mix[0][k]);
            xR = mix[1][k] + fx * (xR - mix[1][k]);
            const float m = 0.5f * (xL + xR);
            const float s = 0.5f * (xL - xR) * value (width, k) / 100.0f;
            xL = m + s;
            xR = m - s;
            const float balance = value (pan, k) / 100.0f;
            const float gain = value (output, k);
            xL *= (balance > 0.0f ? 1.0f - balance : 1.0f) * gain;
            xR *= (balance < 0.0f ? 1.0f + balance : 1.0f) * gain;
            pre[0][k] = xL;
            pre[1][k] = xR;
            data[0][k] = xL;
            data[1][k] = xR;
        }
    }

    // 6. Limiter, 7. its switch and the safety clamp.
    runLimiter (left, right, n);
    constexpr float limit = 0.999999f;
    for (int k = 0; k < n; ++k)
    {
        const float on = value (pageRow + static_cast<int> (FxPage::output), k);
        for (int ch = 0; ch < 2; ++ch)
        {
            const float y = pre[ch][k] + on * (data[ch][k] - pre[ch][k]);
            data[ch][k] = juce::jlimit (-limit, limit, y);
        }
    }
}
} // namespace acoustic
