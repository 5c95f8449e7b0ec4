#include "dsp/DistortionPedals.h"
#include "dsp/StageChunks.h"
#include "dsp/DspMath.h"

#include <juce_dsp/juce_dsp.h>

#include <cmath>

namespace acoustic
{
namespace
{
constexpr double twoPi = 6.283185307179586476925286766559;

float decibelsToGain (float dB) noexcept
{
    return dB <= -100.0f ? 0.0f : std::pow (10.0f, dB / 20.0f);
}

const float tanhOffset = detail::fastTanh (0.12f);

// Corner frequencies of RC0..RC6 per model; 0 marks a stage the model does not use.
constexpr float corners[4][7] {
    { 16.0f, 720.0f, 723.0f, 3200.0f, 400.0f, 0.0f, 18000.0f },
    { 28.0f, 110.0f, 6000.0f, 234.0f, 1063.0f, 0.0f, 18000.0f },
    { 16.0f, 60.0f, 1540.0f, 16000.0f, 32000.0f, 0.0f, 18000.0f },
    { 55.0f, 1780.0f, 94.0f, 1170.0f, 550.0f, 1800.0f, 18000.0f },
};
} // namespace

const std::array<PedalModel, 4>& pedalModels()
{
    static constexpr std::array<PedalModel, 4> models { {
        { "808 Overdrive / TS808", "TS808 character", "Drive", "Tone", 0xff72c59b },
        { "DS Distortion / DS-1", "DS-1 character", "Distortion", "Tone", 0xffefa35d },
        { "Rodent / RAT", "RAT character / more Filter = darker", "Distortion", "Filter", 0xffb3bdcd },
        { "Pi Fuzz / Big Muff", "Big Muff character", "Sustain", "Tone", 0xffda928e },
    } };
    return models;
}

const std::array<PedalPreset, 4>& pedalPresets (int model)
{
    static constexpr std::array<std::array<PedalPreset, 4>, 4> presets { {
        { { { "Green Blues", 24.0f, 46.0f, -4.0f, 100.0f },
            { "Mid Lead", 67.0f, 58.0f, -6.0f, 100.0f },
            { "Amp Push", 5.0f, 62.0f, 4.0f, 100.0f },
            { "Tight Rhythm", 36.0f, 74.0f, -4.0f, 100.0f } } },
        { { { "Orange Crunch", 20.0f, 38.0f, -7.0f, 100.0f },
            { "Hard Rock", 64.0f, 48.0f, -8.0f, 100.0f },
            { "Bright Attack", 43.0f, 79.0f, -10.0f, 100.0f },
            { "Dark Solo", 81.0f, 22.0f, -7.0f, 100.0f } } },
        { { { "Rodent Edge", 15.0f, 28.0f, -7.0f, 100.0f },
            { "Alternative Rock", 52.0f, 48.0f, -8.0f, 100.0f },
            { "Thick Lead", 79.0f, 73.0f, -6.0f, 100.0f },
            { "Ratty Fuzz", 100.0f, 39.0f, -10.0f, 100.0f } } },
        { { { "Singing Pi", 65.0f, 49.0f, -9.0f, 100.0f },
            { "Wall Of Fuzz", 94.0f, 43.0f, -11.0f, 100.0f },
            { "Woolly Low", 78.0f, 12.0f, -9.0f, 100.0f },
            { "Bright Sustain", 86.0f, 82.0f, -12.0f, 100.0f } } },
    } };
    return presets[static_cast<size_t> (juce::jlimit (0, 3, model))];
}

//==============================================================================================
void PedalCircuit::RC::tune (float hz, double rate) noexcept
{
    const double f = hz < 5.0f ? 5.0 : std::min (static_cast<double> (hz), 0.44 * rate);
    coefficient = static_cast<float> (1.0 - std::exp (-twoPi * f / rate));
}

float PedalCircuit::diode (float v, float r) noexcept
{
    constexpr float vt = 0.045f;
    constexpr float inverseVt = 1.0f / vt;

    const float a = std::isnan (v) ? 12.0f : std::min (std::abs (v), 12.0f);
    const float k = std::max (2.0f * r * 2.52e-9f, 1.0e-7f);
    const float halfK = 0.5f * k;
    const float slope = halfK * inverseVt;
    const float curvature = slope * inverseVt;

    // Start where the diodes alone would carry the whole input: y = vt asinh(a / k), or a.
    const float z = a / k;
    float y = std::min (vt * detail::fastLog (z + std::sqrt (z * z + 1.0f)), a);

    // f(y) = k sinh(y / vt) + y - a is convex and rises steeply, so Halley's iteration (Newton
    // with the curvature term) converges from the start value in two to four steps; it stops
    // once a step is below a microvolt, where the remaining error is far below float precision.
    for (int step = 0; step < 6; ++step)
    {
        const float e = detail::fastExp (y * inverseVt);
        const float inverseE = 1.0f / e;
        const float f = (e - inverseE) * halfK + y - a;
        const float f1 = (e + inverseE) * slope + 1.0f;
        const float f2 = (e - inverseE) * curvature;
        const float next = std::max (y - 2.0f * f * f1 / (2.0f * f1 * f1 - f * f2), 0.0f);
        const bool settled = std::abs (next - y) <= 1.0e-6f;
        y = next;
        if (settled)
            break;
    }
    return v < 0.0f ? -y : y;
}

namespace
{
// Solves the clipper in double precision at every node of a row, continuing from the last node.
template <typename Store>
void solveRow (double r, int intervals, Store&& store)
{
    constexpr double vt = 0.045;
    const double k = std::max (2.0 * r * 2.52e-9, 1.0e-7);
    const double spacing = 12.0 / intervals;
    for (int n = 0; n <= intervals; ++n)
    {
        const double a = spacing * n;
        double y = std::min (vt * std::asinh (a / k), a);
        for (int step = 0; step < 60; ++step)
        {
            const double f = k * std::sinh (y / vt) + y - a;
            const double next = std::max (y - f / (k * std::cosh (y / vt) / vt + 1.0), 0.0);
            if (next == y)
                break;
            y = next;
        }
        store (n, static_cast<float> (y), static_cast<float> (spacing / (1.0 + k * std::cosh (y / vt) / vt)));
    }
}
} // namespace

DiodeTable::DiodeTable (double r)
{
    solveRow (r, intervals, [this] (int n, float y, float dy) {
        value[static_cast<size_t> (n)] = y;
        slope[static_cast<size_t> (n)] = dy;
    });
}

const DiodeTable& DiodeTable::ohms1000()
{
    static const DiodeTable table (1000.0);
    return table;
}

const DiodeTable& DiodeTable::ohms2200()
{
    static const DiodeTable table (2200.0);
    return table;
}

const DiodeTable& DiodeTable::ohms10000()
{
    static const DiodeTable table (10000.0);
    return table;
}

VariableDiodeTable::VariableDiodeTable()
{
    logLowest = std::log (lowest);
    logSpacing = (std::log (highest) - logLowest) / static_cast<float> (rows - 1);
    for (size_t row = 0; row < static_cast<size_t> (rows); ++row)
    {
        const double r = std::exp (static_cast<double> (logLowest) + static_cast<double> (logSpacing) * static_cast<double> (row));
        auto* data = nodes.data() + row * rowSize;
        solveRow (r, intervals, [data] (int n, float y, float dy) {
            data[2 * n] = y;
            data[2 * n + 1] = dy;
        });
    }
}

const VariableDiodeTable& VariableDiodeTable::instance()
{
    static const VariableDiodeTable table;
    return table;
}

VariableDiodeTable::Weights VariableDiodeTable::weightsFor (float resistance) const noexcept
{
    const float p = (std::log (juce::jlimit (lowest, highest, resistance)) - logLowest) / logSpacing;
    Weights result;
    result.first = juce::jlimit (0, rows - 4, static_cast<int> (p) - 1);
    const float u = p - static_cast<float> (result.first);
    result.w[0] = -(u - 1.0f) * (u - 2.0f) * (u - 3.0f) / 6.0f;
    result.w[1] = u * (u - 2.0f) * (u - 3.0f) / 2.0f;
    result.w[2] = -u * (u - 1.0f) * (u - 3.0f) / 2.0f;
    result.w[3] = u * (u - 1.0f) * (u - 2.0f) / 6.0f;
    return result;
}

void PedalCircuit::prepare (double rate, int newModel)
{
    // Build the shared tables here, never first on the audio thread.
    VariableDiodeTable::instance();
    DiodeTable::ohms1000();
    DiodeTable::ohms2200();
    DiodeTable::ohms10000();

    sampleRate = rate;
    model = juce::jlimit (0, 3, newModel);
    slewStep = static_cast<float> (300000.0 / rate);
    dcCoefficient = static_cast<float> (std::exp (-twoPi * 12.0 / rate));

    for (auto& channel : channels)
        for (size_t stage = 0; stage < 7; ++stage)
        {
            const float corner = corners[model][stage];
            const double f = std::min (static_cast<double> (corner), 0.44 * rate);
            channel.rc[stage].coefficient = corner > 0.0f ? static_cast<float> (1.0 - std::exp (-twoPi * f / rate)) : 0.0f;
        }

    controls (drive, tone);
    reset();
}

void PedalCircuit::controls (float newDrive, float newTone) noexcept
{
    drive = juce::jlimit (0.0f, 1.0f, newDrive);
    tone = juce::jlimit (0.0f, 1.0f, newTone);
    const float d2 = drive * drive;

    switch (model)
    {
        case 0:
            resistance = 51000.0f + 500000.0f * d2;
            gain = resistance / 4700.0f;
            clipWeights = VariableDiodeTable::instance().weightsFor (resistance);
            break;
        case 1:
            gain = 3.0f + 150.0f * d2;
            break;
        case 2:
        {
            resistance = 100.0f + 100000.0f * d2;
            // The op-amp's gain-bandwidth product narrows its bandwidth as the gain rises.
            const float bandwidth = std::min (1000000.0f / (1.0f + resistance / 47.0f + resistance / 560.0f), 16000.0f);
            const float filter = 1.0f / (static_cast<float> (twoPi) * (1500.0f + 100000.0f * tone * tone) * 3.3e-9f);
            for (auto& channel : channels)
            {
                channel.rc[3].tune (bandwidth, sampleRate);
                channel.rc[4].tune (filter, sampleRate);
            }
            break;
        }
        case 3:
        default:
            gain = 0.04f + 0.96f * d2;
            break;
    }
}

void PedalCircuit::reset() noexcept
{
    for (auto& channel : channels)
    {
        for (auto& rc : channel.rc)
            rc.state = 0.0f;
        channel.slew = 0.0f;
        channel.dcInput = 0.0f;
        channel.dcOutput = 0.0f;
    }
}

template <int circuit>
float PedalCircuit::step (Channel& ch, float x) const noexcept
{
    auto& rc = ch.rc;
    const float t = tone;

    const float u = 2.0f * x;
    const float s0 = rc[0].step (u);
    const float h = u - s0; // input coupling high-pass

    float out = 0.0f;
    if constexpr (circuit == 0)
    {
        const float s1 = rc[1].step (h);
        const float c = VariableDiodeTable::instance() ((h - s1) * gain, clipWeights);
        const float w = h + c;
        const float s2 = rc[2].step (w);
        const float s3 = rc[3].step (s2);
        const float s4 = rc[4].step (s2);
        out = 1.8f * ((1.0f - t) * s4 + t * (s2 + 2.8f * (s2 - s3)));
    }
    else if constexpr (circuit == 1)
    {
        const float s1 = rc[1].step (h);
        const float g = h - s1;
        const float b = juce::jlimit (-4.2f, 4.2f, 2.0f * (detail::fastTanh (3.0f * g + 0.12f) - tanhOffset) * gain);
        const float s2 = rc[2].step (b);
        const float c = DiodeTable::ohms2200() (s2);
        const float s3 = rc[3].step (c);
        const float s4 = rc[4].step (c);
        out = 3.4f * (t * (c - s4) + (1.0f - t) * s3);
    }
    else if constexpr (circuit == 2)
    {
        const float s1 = rc[1].step (h);
        const float s2 = rc[2].step (h);
        const float v = juce::jlimit (-4.2f, 4.2f, h + (h - s1) * resistance / 560.0f + (h - s2) * resistance / 47.0f);
        const float s3 = rc[3].step (v);
        ch.slew += juce::jlimit (-slewStep, slewStep, s3 - ch.slew);
        const float c = DiodeTable::ohms1000() (ch.slew);
        const float s4 = rc[4].step (c);
        out = 2.2f * s4;
    }
    else
    {
        const float c1 = DiodeTable::ohms10000() (h * 70.0f * gain);
        const float s1 = rc[1].step (c1);
        const float s2 = rc[2].step (s1);
        const float c2 = DiodeTable::ohms10000() ((s1 - s2) * 18.0f);
        const float s3 = rc[3].step (c2);
        const float s4 = rc[4].step (s3);
        const float s5 = rc[5].step (s3);
        out = 4.5f * (t * (s3 - s5) + (1.0f - t) * s4);
    }

    const float s6 = rc[6].step (out);
    const float y = 0.5f * s6;
    const float result = y - ch.dcInput + dcCoefficient * ch.dcOutput;
    ch.dcInput = y;
    ch.dcOutput = result;
    return result;
}

float PedalCircuit::tick (int channelIndex, float x) noexcept
{
    auto& ch = channels[static_cast<size_t> (channelIndex & 1)];
    switch (model)
    {
        case 0: return step<0> (ch, x);
        case 1: return step<1> (ch, x);
        case 2: return step<2> (ch, x);
        case 3:
        default: return step<3> (ch, x);
    }
}

template <int circuit>
void PedalCircuit::runChannel (Channel& channel, float* x, int count, float weight, float level) const noexcept
{
    Channel ch = channel;   // the states stay in registers over the run
    for (int i = 0; i < count; ++i)
        x[i] = (0.0f + weight * step<circuit> (ch, x[i])) * level;
    channel = ch;
}

void PedalCircuit::run (int channelIndex, float* x, int count, float weight, float level) noexcept
{
    auto& ch = channels[static_cast<size_t> (channelIndex & 1)];
    switch (model)
    {
        case 0: runChannel<0> (ch, x, count, weight, level); break;
        case 1: runChannel<1> (ch, x, count, weight, level); break;
        case 2: runChannel<2> (ch, x, count, weight, level); break;
        case 3:
        default: runChannel<3> (ch, x, count, weight, level); break;
    }
}

//==============================================================================================
DistortionPedals::DistortionPedals()
    : oversampling (std::make_unique<juce::dsp::Oversampling<float>> (2, 2, juce::dsp::Oversampling<float>::filterHalfBandPolyphaseIIR, true, true))
{
}

DistortionPedals::~DistortionPedals() = default;

void DistortionPedals::prepare (double sampleRate, int newMaximumBlock, const PedalSettings& newSettings)
{
    maximumBlock = std::max (newMaximumBlock, 32);
    oversampling->initProcessing (static_cast<size_t> (maximumBlock));
    latency = juce::roundToInt (oversampling->getLatencyInSamples());

    scratch.setSize (3, maximumBlock);
    dryLeft.setSize (latency + 8);
    dryRight.setSize (latency + 8);

    const double rate = 4.0 * sampleRate;
    for (int k = 0; k < 4; ++k)
        circuits[static_cast<size_t> (k)].prepare (rate, k);

    const int steps = static_cast<int> (std::floor (0.02 * rate));
    const int model = juce::jlimit (0, 3, newSettings.model);
    for (int k = 0; k < 4; ++k)
    {
        auto& w = weights[static_cast<size_t> (k)];
        w.reset (steps);
        w.setCurrentAndTargetValue (k == model ? 1.0f : 0.0f);
    }
    for (auto* s : { &drive, &tone, &level, &mix, &enabled })
        s->reset (steps);

    setSettings (newSettings);
    for (auto* s : { &drive, &tone, &level, &mix })
        s->setCurrentAndTargetValue (s->getTargetValue());
    enabled.setCurrentAndTargetValue (newSettings.enabled ? 1.0f : 0.0f);

    restHold = static_cast<int> (0.05 * sampleRate);
    controlsSettled = false;
    cachedLevelDb = level.getCurrentValue();
    cachedLevelGain = decibelsToGain (cachedLevelDb);

    reset();
}

void DistortionPedals::setSettings (const PedalSettings& newSettings)
{
    settings = newSettings;
    settings.model = juce::jlimit (0, 3, newSettings.model);

    drive.setTargetValue (newSettings.drive / 100.0f);
    tone.setTargetValue (newSettings.tone / 100.0f);
    level.setTargetValue (newSettings.level);
    mix.setTargetValue (newSettings.mix / 100.0f);
    enabled.setTargetValue (newSettings.enabled ? 1.0f : 0.0f);

    const int m = newSettings.model;
    const bool wanted[4] { m < 1, m == 1, m == 2, m > 2 };
    for (size_t k = 0; k < 4; ++k)
    {
        const float target = wanted[k] ? 1.0f : 0.0f;
        auto& w = weights[k];
        if (target != w.getTargetValue())
        {
            // A circuit that fades in starts from silence, not from whatever it held last time.
            if (w.getCurrentValue() == 0.0f)
                circuits[k].reset();
            w.setTargetValue (target);
        }
    }
}

void DistortionPedals::reset()
{
    oversampling->reset();
    for (auto& circuit : circuits)
        circuit.reset();
    dryLeft.clear();
    dryRight.clear();
    scratch.clear();
    controlCounter = 0;
    bypassed = false;
    resting = false;
    quietRun = 0;
}

float DistortionPedals::weight (int model) const noexcept
{
    return weights[static_cast<size_t> (juce::jlimit (0, 3, model))].getCurrentValue();
}

void DistortionPedals::process (juce::AudioBuffer<float>& buffer, int start, int count)
{
    detail::processInChunks (buffer, start, count, maximumBlock,
                             [this] (float* left, float* right, int n) { processChunk (left, right, n); });
}

void DistortionPedals::processChunk (float* left, float* right, int n)
{
    auto* dryL = scratch.getWritePointer (0);
    auto* dryR = scratch.getWritePointer (1);
    auto* wet = scratch.getWritePointer (2);

    bool silentInput = true;
    for (int i = 0; i < n && silentInput; ++i)
        silentInput = left[i] == 0.0f && right[i] == 0.0f;

    // Resting on silence: the dry lines hold zeros and the output is the silent input as it is.
    if (resting && silentInput)
    {
        dryLeft.advance (n);
        dryRight.advance (n);
        const int steps = 4 * n;
        for (auto& w : weights)
            w.skip (steps);
        for (auto* s : { &drive, &tone, &level, &mix, &enabled })
            s->skip (steps);
        return;
    }
    resting = false;

    // 1. Latency-aligned dry path.
    detail::delayDryPath (dryLeft, dryRight, latency, left, right, dryL, dryR, n);

    // 2. Fully off: only the dry delay and a copy.
    if (enabled.getCurrentValue() == 0.0f && enabled.getTargetValue() == 0.0f)
    {
        const int steps = 4 * n;
        for (auto& w : weights)
            w.skip (steps);
        for (auto* s : { &drive, &tone, &level, &mix })
            s->skip (steps);
        std::copy (dryL, dryL + n, left);
        std::copy (dryR, dryR + n, right);
        bypassed = true;
        return;
    }

    // 3. Coming back from bypass: start the circuits and the oversampler from silence.
    if (bypassed)
    {
        controlsSettled = false;   // drive and tone may have moved while the circuits were not run
        oversampling->reset();
        for (auto& circuit : circuits)
            circuit.reset();
        controlCounter = 0;
        bypassed = false;
    }

    // 4. Oversampled circuits.
    float* channels[2] { left, right };
    juce::dsp::AudioBlock<float> block (channels, 2, static_cast<size_t> (n));
    auto up = oversampling->processSamplesUp (block);
    auto* upL = up.getChannelPointer (0);
    auto* upR = up.getChannelPointer (1);
    const int total = 4 * n;

    // Nothing ramps and one circuit is heard alone: it runs each channel in one pass. The
    // controls already hold these values; the counter moves on as if they had been applied.
    int alone = -1;
    bool steady = controlsSettled && ! (drive.isSmoothing() || tone.isSmoothing() || level.isSmoothing() || mix.isSmoothing() || enabled.isSmoothing());
    for (int k = 0; k < 4 && steady; ++k)
    {
        const auto& w = weights[static_cast<size_t> (k)];
        steady = ! w.isSmoothing();
        if (steady && w.getCurrentValue() > 0.0f)
        {
            steady = alone < 0;
            alone = k;
        }
    }
    if (steady && alone >= 0)
    {
        const float dB = level.getCurrentValue();
        if (dB != cachedLevelDb)
        {
            cachedLevelDb = dB;
            cachedLevelGain = decibelsToGain (dB);
        }
        std::fill (wet, wet + n, mix.getCurrentValue() * enabled.getCurrentValue());
        controlCounter = (controlCounter + total) & 15;
        auto& circuit = circuits[static_cast<size_t> (alone)];
        const float w = weights[static_cast<size_t> (alone)].getCurrentValue();
        circuit.run (0, upL, total, w, cachedLevelGain);
        circuit.run (1, upR, total, w, cachedLevelGain);
    }

    for (int i = 0; i < total && ! (steady && alone >= 0); ++i)
    {
        float w[4];
        for (size_t k = 0; k < 4; ++k)
            w[k] = weights[k].getNextValue();
        const float d = drive.getNextValue();
        const float t = tone.getNextValue();
        const float dB = level.getNextValue();
        const float m = mix.getNextValue();
        const float on = enabled.getNextValue();

        if (dB != cachedLevelDb)
        {
            cachedLevelDb = dB;
            cachedLevelGain = decibelsToGain (dB);
        }

        if (controlCounter == 0)
        {
            for (auto& circuit : circuits)
                circuit.controls (d, t);
            controlsSettled = ! drive.isSmoothing() && ! tone.isSmoothing();
        }
        controlCounter = (controlCounter + 1) & 15;

        if ((i & 3) == 0)
            wet[i >> 2] = m * on;

        float outL = 0.0f, outR = 0.0f;
        const float inL = upL[i], inR = upR[i];
        for (size_t k = 0; k < 4; ++k)
        {
            if (w[k] > 0.0f)
            {
                outL += w[k] * circuits[k].tick (0, inL);
                outR += w[k] * circuits[k].tick (1, inR);
            }
        }
        upL[i] = outL * cachedLevelGain;
        upR[i] = outR * cachedLevelGain;
    }

    // 5. Back to the host rate, 6. dry/wet against the delayed input.
    oversampling->processSamplesDown (block);
    for (int i = 0; i < n; ++i)
    {
        const float m = wet[i];
        left[i] = m * left[i] + (1.0f - m) * dryL[i];
        right[i] = m * right[i] + (1.0f - m) * dryR[i];
    }

    // 7. Rest on silence: once the input has been silent and the circuits' decay has stayed
    // below the floor for a while, they stop until the next sound (and then start cleared).
    bool quiet = silentInput;
    for (int i = 0; i < n && quiet; ++i)
        quiet = std::abs (left[i]) < silenceFloor && std::abs (right[i]) < silenceFloor;
    if (! quiet)
        quietRun = 0;
    else if ((quietRun += n) >= latency + restHold)
    {
        resting = true;
        bypassed = true;
        quietRun = 0;
    }
}
} // namespace acoustic
