#include "dsp/ElectricAmp.h"
#include "dsp/DspMath.h"

#include <cmath>

namespace acoustic
{
namespace
{
constexpr double twoPi = 6.283185307179586476925286766559;

const float preampOffset = detail::runtimeTanh (0.12f);
const float leadOffset = detail::runtimeTanh (0.08f);

float decibelsToGain (float dB) noexcept
{
    return dB <= -100.0f ? 0.0f : std::pow (10.0f, dB / 20.0f);
}

float pole (double hz, double rate) { return static_cast<float> (std::exp (-twoPi * hz / rate)); }
} // namespace

ElectricAmp::Poles ElectricAmp::Poles::at (double rate)
{
    Poles p;
    p.low = pole (240.0, rate);
    p.middle = pole (2200.0, rate);
    p.cabinetHigh = pole (4200.0, rate);
    p.cabinetLow = pole (85.0, rate);
    p.preamp = pole (6000.0, rate);
    return p;
}

float ElectricAmp::voice (float p, float q, float m) noexcept
{
    const float clean = m < 2.0f ? std::tanh (0.65f * p) / 1.25f : 0.0f;
    const float crunch = (m > 1.0f && m < 3.0f) ? 0.48f * std::tanh (2.8f * q) : 0.0f;
    const float lead = m > 2.0f ? 0.42f * std::tanh (2.0f * (std::tanh (4.5f * q + 0.08f) - leadOffset)) : 0.0f;
    const float s = juce::jlimit (0.0f, 1.0f, m - 1.0f);
    const float u = juce::jlimit (0.0f, 1.0f, m - 2.0f);
    return u * lead + (1.0f - u) * (s * crunch + (1.0f - s) * clean);
}

ElectricAmp::ElectricAmp()
    : oversampling (2, 2, juce::dsp::Oversampling<float>::filterHalfBandPolyphaseIIR, true, true)
{
}

void ElectricAmp::prepare (double newSampleRate, int newMaximumBlock, const AmpSettings& newSettings)
{
    sampleRate = newSampleRate;
    maximumBlock = std::max (newMaximumBlock, 32);
    oversampling.initProcessing (static_cast<size_t> (maximumBlock));
    latency = juce::roundToInt (oversampling.getLatencyInSamples());

    scratch.setSize (3, maximumBlock);
    dryLeft.setSize (latency + 8);
    dryRight.setSize (latency + 8);
    poles = Poles::at (4.0 * sampleRate);

    const int steps = static_cast<int> (std::floor (0.025 * 4.0 * sampleRate));
    for (auto* s : { &type, &gain, &bass, &middle, &treble, &cabinet, &level })
        s->reset (steps);
    setSettings (newSettings);
    for (auto* s : { &type, &gain, &bass, &middle, &treble, &cabinet, &level })
        s->setCurrentAndTargetValue (s->getTargetValue());

    const Smoother* dB[5] { &gain, &bass, &middle, &treble, &level };
    for (size_t k = 0; k < 5; ++k)
    {
        cachedDb[k] = dB[k]->getCurrentValue();
        cachedGain[k] = decibelsToGain (cachedDb[k]);
    }

    clearSignalState();
}

void ElectricAmp::setSettings (const AmpSettings& newSettings)
{
    settings = newSettings;
    type.setTargetValue (static_cast<float> (newSettings.type));
    gain.setTargetValue (newSettings.gain);
    bass.setTargetValue (newSettings.bass);
    middle.setTargetValue (newSettings.middle);
    treble.setTargetValue (newSettings.treble);
    cabinet.setTargetValue (newSettings.cabinet);
    level.setTargetValue (newSettings.level);
}

void ElectricAmp::reset() { clearSignalState(); }

void ElectricAmp::clearSignalState()
{
    waitingForSignal = true;
    oversampling.reset();
    dryLeft.clear();
    dryRight.clear();
    scratch.clear();
    channels = {};
}

void ElectricAmp::process (juce::AudioBuffer<float>& buffer, int start, int count)
{
    if (maximumBlock <= 0 || buffer.getNumChannels() < 2 || start < 0)
        return;
    count = std::min (count, buffer.getNumSamples() - start);
    if (count < 1)
        return;

    juce::ScopedNoDenormals noDenormals;
    auto* left = buffer.getWritePointer (0, start);
    auto* right = buffer.getWritePointer (1, start);
    for (int done = 0; done < count;)
    {
        const int n = std::min (maximumBlock, count - done);
        processChunk (left + done, right + done, n);
        done += n;
    }
}

void ElectricAmp::processChunk (float* left, float* right, int n)
{
    // 1. Before the first note nothing needs computing: the lines hold zeros and the filters rest.
    if (waitingForSignal)
    {
        bool silent = true;
        for (int i = 0; i < n && silent; ++i)
            silent = left[i] == 0.0f && right[i] == 0.0f;
        if (silent)
        {
            dryLeft.advance (n);
            dryRight.advance (n);
            for (auto* s : { &type, &gain, &bass, &middle, &treble, &cabinet, &level })
                s->skip (4 * n);
            return;
        }
        waitingForSignal = false;
    }

    auto* dryL = scratch.getWritePointer (0);
    auto* dryR = scratch.getWritePointer (1);
    auto* amount = scratch.getWritePointer (2);

    // 2. Latency-aligned dry path.
    if (latency > 0)
    {
        for (int i = 0; i < n; ++i)
        {
            dryL[i] = dryLeft.readWhole (latency);
            dryLeft.write (left[i]);
            dryR[i] = dryRight.readWhole (latency);
            dryRight.write (right[i]);
        }
    }
    else
    {
        std::copy (left, left + n, dryL);
        std::copy (right, right + n, dryR);
    }

    // 3.-5. The amplifier at four times the host rate.
    float* pointers[2] { left, right };
    juce::dsp::AudioBlock<float> block (pointers, 2, static_cast<size_t> (n));
    auto up = oversampling.processSamplesUp (block);
    float* data[2] { up.getChannelPointer (0), up.getChannelPointer (1) };
    const int total = 4 * n;
    const Poles p = poles;
    Smoother* dB[5] { &gain, &bass, &middle, &treble, &level };

    for (int i = 0; i < total; ++i)
    {
        const float m = type.getNextValue();
        for (size_t k = 0; k < 5; ++k)
        {
            const float value = dB[k]->getNextValue();
            if (value != cachedDb[k])
            {
                cachedDb[k] = value;
                cachedGain[k] = decibelsToGain (value);
            }
        }
        const float c = cabinet.getNextValue() / 100.0f;
        const float g = cachedGain[0], lowGain = cachedGain[1], midGain = cachedGain[2], highGain = cachedGain[3];
        const float out = cachedGain[4];

        if ((i & 3) == 0)
            amount[i >> 2] = juce::jlimit (0.0f, 1.0f, m);

        for (size_t ch = 0; ch < 2; ++ch)
        {
            auto& st = channels[ch];
            const float x = data[ch][i];
            const float d = st.dcBlock (x);
            const float tone = st.toneStack (d, p, g, lowGain, midGain, highGain);
            st.preamp = (1.0f - p.preamp) * (std::tanh (1.5f * tone + 0.12f) - preampOffset) + p.preamp * st.preamp;
            const float a = voice (tone, st.preamp, m);
            st.cabinetLow = (1.0f - p.cabinetLow) * a + p.cabinetLow * st.cabinetLow;
            st.cabinetHigh = (1.0f - p.cabinetHigh) * (a - st.cabinetLow) + p.cabinetHigh * st.cabinetHigh;
            data[ch][i] = out * (c * st.cabinetHigh + (1.0f - c) * a);
        }
    }

    // 6. Back to the host rate, 7. crossfade against the delayed input.
    oversampling.processSamplesDown (block);
    for (int i = 0; i < n; ++i)
    {
        const float m = amount[i];
        left[i] = (1.0f - m) * dryL[i] + m * left[i];
        right[i] = (1.0f - m) * dryR[i] + m * right[i];
    }
}
} // namespace acoustic
