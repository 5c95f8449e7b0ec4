#include "dsp/EffectPages.h"
#include "dsp/DspMath.h"

#include <juce_dsp/juce_dsp.h>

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

namespace acoustic::fx
{
namespace
{
constexpr double diffuserMilliseconds[4] { 3.7, 7.9, 5.3, 11.1 };

inline float schroeder (detail::FractionalDelayLine& line, detail::FractionalDelayLine::Tap tap, float input, float& peak) noexcept
{
    const float v = line.readTap (tap);
    const float out = v - 0.6f * input;
    const float written = input + 0.6f * out;
    line.write (written);
    peak = std::max (peak, std::abs (written));
    return out;
}
} // namespace

//==============================================================================================
void TonePage::process (const Table& t, Stereo x, int n) noexcept
{
    for (int k = 0; k < n; ++k)
    {
        const float lowCutPole = t (lowCut, k), bodyGain = t (body, k), bodyPole = t (bodyFreq, k);
        const float airGain = t (air, k), highCutPole = t (tone, k);
        const float amount = t (toneMix, k) / 100.0f * t (switchRow (FxPage::tone), k);
        for (int ch = 0; ch < 2; ++ch)
        {
            auto& st = states[static_cast<size_t> (ch)];
            const float d = x[ch][k];
            const float h = d - lowPass (st.lowCut, d, lowCutPole);
            const float z = h + (bodyGain - 1.0f) * lowPass (st.body, h, bodyPole);
            const float w = z + (airGain - 1.0f) * (z - lowPass (st.air, z, airPole));
            x[ch][k] = d + (lowPass (st.highCut, w, highCutPole) - d) * amount;
        }
    }
}

//==============================================================================================
CompPage::CompPage() : compressor (std::make_unique<juce::dsp::Compressor<float>>()) {}
CompPage::~CompPage() = default;

void CompPage::prepare (double rate, int maximumBlock)
{
    compressor->prepare ({ rate, static_cast<juce::uint32> (maximumBlock), 2 });
}

void CompPage::setParameters (float threshold, float ratio, float attack, float release)
{
    compressor->setThreshold (threshold);
    compressor->setRatio (std::max (1.0f, ratio));
    compressor->setAttack (attack);
    compressor->setRelease (release);
}

void CompPage::clear() noexcept { compressor->reset(); }

void CompPage::process (const Table& t, Stereo x, int n) noexcept
{
    for (int k = 0; k < n; ++k)
    {
        const float makeup = t (compMakeup, k);
        const float amount = t (compress, k) / 100.0f * t (switchRow (FxPage::comp), k);
        for (int ch = 0; ch < 2; ++ch)
        {
            const float in = x[ch][k];
            const float c = compressor->processSample (ch, in);
            x[ch][k] = in + (c * makeup - in) * amount;
        }
    }
}

//==============================================================================================
DrivePage::DrivePage()
    : oversampling (std::make_unique<juce::dsp::Oversampling<float>> (2, 2, juce::dsp::Oversampling<float>::filterHalfBandPolyphaseIIR, true, true))
{
}

DrivePage::~DrivePage() = default;

int DrivePage::prepare (double rate, int maximumBlock)
{
    style.reset (static_cast<int> (std::floor (4.0 * rate * 0.05)));
    oversampling->initProcessing (static_cast<size_t> (maximumBlock));
    cabinetHighPole = poleOf (4200.0f, 4.0 * rate);
    cabinetLowPole = poleOf (90.0f, 4.0 * rate);
    dcPole = poleOf (dcHz, 4.0 * rate);
    return juce::roundToInt (oversampling->getLatencyInSamples());
}

void DrivePage::clear() noexcept
{
    oversampling->reset();
    states = {};
}

float DrivePage::shape (float w, float e) noexcept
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

void DrivePage::process (const Table& t, Stereo x, Stereo dry, int n) noexcept
{
    float* data[2] { x.left, x.right };
    juce::dsp::AudioBlock<float> block (data, 2, static_cast<size_t> (n));
    auto up = oversampling->processSamplesUp (block);
    float* over[2] { up.getChannelPointer (0), up.getChannelPointer (1) };
    float lastStyle = -1.0f, lastBias = 0.0f, offset = 0.0f;
    const int total = 4 * n;
    const bool steady = ! style.isSmoothing() && t.stride[driveGain] == 0 && t.stride[driveBias] == 0 && t.stride[driveTone] == 0
                     && t.stride[cabinet] == 0 && t.stride[driveLevel] == 0;
    if (steady)
    {
        // Nothing moves in this chunk: one channel at a time with its filters in registers, and
        // the tanh curve of style 0 inline.
        const float e = style.getTargetValue();
        const float g = t (driveGain, 0), b = 0.0035f * t (driveBias, 0), tonePole = t (driveTone, 0);
        const float cab = t (cabinet, 0) / 100.0f, lvl = t (driveLevel, 0);
        const float centre = shape (b, e);
        const auto run = [&] (auto curve) {
            for (int ch = 0; ch < 2; ++ch)
            {
                State st = states[static_cast<size_t> (ch)];
                float* o = over[ch];
                for (int i = 0; i < total; ++i)
                {
                    const float shaped = curve (g * o[i] + b) - centre;
                    const float y = shaped - st.dcInput + dcPole * st.dcOutput;
                    st.dcInput = shaped;
                    st.dcOutput = y;
                    const float s1 = lowPass (st.tone, y, tonePole);
                    const float s2 = lowPass (st.cabinetHigh, s1, cabinetHighPole);
                    const float s3 = lowPass (st.cabinetLow, s2, cabinetLowPole);
                    o[i] = (s1 + cab * (s2 - s3 - s1)) * lvl;
                }
                states[static_cast<size_t> (ch)] = st;
            }
        };
        if (e <= 0.0f)
            run ([] (float w) { return detail::fastTanh (w); });
        else
            run ([e] (float w) { return shape (w, e); });
    }
    for (int i = 0; ! steady && i < total; ++i)
    {
        const int k = i >> 2;
        const float e = style.getNextValue();
        const float g = t (driveGain, k);
        const float b = 0.0035f * t (driveBias, k);
        const float tonePole = t (driveTone, k);
        const float cab = t (cabinet, k) / 100.0f;
        const float lvl = t (driveLevel, k);
        if (e != lastStyle || b != lastBias)
        {
            // The bias adds an offset; removing it keeps the shaper centred.
            offset = shape (b, e);
            lastStyle = e;
            lastBias = b;
        }
        for (int ch = 0; ch < 2; ++ch)
        {
            auto& st = states[static_cast<size_t> (ch)];
            const float shaped = shape (g * over[ch][i] + b, e) - offset;
            // An asymmetric curve leaves DC on the signal: a high-pass well below the guitar removes it.
            const float y = shaped - st.dcInput + dcPole * st.dcOutput;
            st.dcInput = shaped;
            st.dcOutput = y;
            const float s1 = lowPass (st.tone, y, tonePole);
            const float s2 = lowPass (st.cabinetHigh, s1, cabinetHighPole);
            const float s3 = lowPass (st.cabinetLow, s2, cabinetLowPole);
            over[ch][i] = (s1 + cab * (s2 - s3 - s1)) * lvl;
        }
    }
    oversampling->processSamplesDown (block);

    for (int k = 0; k < n; ++k)
    {
        const float amount = t (driveMix, k) / 100.0f * t (switchRow (FxPage::drive), k);
        x.left[k] = dry.left[k] + (x.left[k] - dry.left[k]) * amount;
        x.right[k] = dry.right[k] + (x.right[k] - dry.right[k]) * amount;
    }
}

//==============================================================================================
void ModPage::prepare (double rate, int maximumBlock)
{
    sampleRate = rate;
    for (auto* rows : { &chorusDelay, &flangerDelay, &coefficient })
        for (auto& row : *rows)
            row.assign (static_cast<size_t> (maximumBlock), 0.0f);
    for (auto& line : lines)
        line.setSize (static_cast<int> (0.08 * rate) + 4);
    memory = lines[0].size();
    phaserBaseCentre = -1.0f;
}

void ModPage::clear() noexcept
{
    clearLines();
    states = {};
}

void ModPage::clearLines() noexcept
{
    for (auto& line : lines)
        line.clear();
}

void ModPage::advanceLines (int n) noexcept
{
    for (auto& line : lines)
        line.advance (n);
}

float ModPage::blend (float chorusTap, float flangerTap, float phaser, float r) noexcept
{
    if (r <= 1.0f)
        return chorusTap + r * (flangerTap - chorusTap);
    return flangerTap + (r - 1.0f) * (phaser - flangerTap);
}

void ModPage::advance (const Table& t, int n) noexcept
{
    const double toPhase = twoPi / sampleRate;
    if (t.stride[modRate] == 0)
    {
        lfoPhase = std::fmod (lfoPhase + static_cast<double> (n) * (static_cast<double> (t (modRate, 0)) * toPhase), twoPi);
        return;
    }
    for (int k = 0; k < n; ++k)
    {
        lfoPhase += static_cast<double> (t (modRate, k)) * toPhase;
        if (lfoPhase > twoPi)
            lfoPhase -= twoPi;
    }
}

void ModPage::advanceEmpty (juce::SmoothedValue<float, juce::ValueSmoothingTypes::Linear>& rate, int n) noexcept
{
    const double toPhase = twoPi / sampleRate;
    if (! rate.isSmoothing())
    {
        lfoPhase = std::fmod (lfoPhase + static_cast<double> (n) * (static_cast<double> (rate.getTargetValue()) * toPhase), twoPi);
        return;
    }
    for (int k = 0; k < n; ++k)
    {
        lfoPhase += static_cast<double> (rate.getNextValue()) * toPhase;
        if (lfoPhase > twoPi)
            lfoPhase -= twoPi;
    }
}

// In two passes: first everything the LFO decides for each sample and channel (independent of
// the audio), then each channel's delay line and allpass chain, whose state stays in registers.
void ModPage::process (const Table& t, Stereo x, int n) noexcept
{
    const double rate = sampleRate;
    const float msToSamples = static_cast<float> (rate / 1000.0);
    const float piOverRate = static_cast<float> (juce::MathConstants<double>::pi / rate);
    const float phaserLimit = static_cast<float> (0.4 * rate);
    const double toPhase = twoPi / rate;

    for (int k = 0; k < n; ++k)
    {
        const float depth = t (modDepth, k) / 100.0f;
        const float centre = t (modCentre, k);
        const float phaseOffset = t (modWidth, k) / 100.0f * pi;
        if (centre != phaserBaseCentre)
        {
            phaserBaseCentre = centre;
            phaserBase = 100.0f * std::pow (50.0f, centre / 100.0f);
        }
        const float chorusCentre = 0.5f + 0.3f * centre;
        const float flangerCentre = 0.1f + 0.05f * centre;
        const auto phase = static_cast<float> (lfoPhase);
        for (int ch = 0; ch < 2; ++ch)
        {
            const auto c = static_cast<size_t> (ch);
            const auto i = static_cast<size_t> (k);
            const float s = std::sin (phase + static_cast<float> (ch) * phaseOffset);
            chorusDelay[c][i] = std::max (chorusCentre + 8.0f * depth * s, 0.1f) * msToSamples;
            flangerDelay[c][i] = std::max (flangerCentre + 2.0f * depth * s, 0.05f) * msToSamples;
            float f = std::min (phaserBase * std::exp2 (2.0f * depth * s), phaserLimit);
            if (f < 40.0f)
                f = 40.0f;
            const float tn = std::tan (piOverRate * f);
            coefficient[c][i] = (1.0f - tn) / (1.0f + tn);
        }
        lfoPhase += static_cast<double> (t (modRate, k)) * toPhase;
        if (lfoPhase > twoPi)
            lfoPhase -= twoPi;
    }

    float peak = 0.0f;
    for (int ch = 0; ch < 2; ++ch)
    {
        const auto c = static_cast<size_t> (ch);
        auto& line = lines[c];
        auto& st = states[c];
        std::array<float, 6> in = st.allpassInput, out = st.allpassOutput;
        float feedbackValue = st.phaserFeedback;
        float* data = x[ch];
        const float* chorusTaps = chorusDelay[c].data();
        const float* flangerTaps = flangerDelay[c].data();
        const float* a = coefficient[c].data();
        for (int k = 0; k < n; ++k)
        {
            const float r = t (modStyleRow, k);
            const float fb = t (modFeedback, k) / 100.0f;
            const float amount = t (chorus, k) / 100.0f * t (switchRow (FxPage::mod), k);
            const float keep = 1.0f - 0.5f * std::abs (fb);
            const float input = data[k];
            const float chorusTap = line.read (chorusTaps[k]);
            const float flangerTap = line.read (flangerTaps[k]);

            float u = input + fb * feedbackValue;
            for (size_t j = 0; j < 6; ++j)
            {
                const float o = a[k] * (out[j] - u) + in[j];
                in[j] = u;
                out[j] = o;
                u = o;
            }
            const float phaser = detail::fastTanh (u);
            feedbackValue = phaser;

            const float w = blend (chorusTap, flangerTap, phaser, r);
            const float written = input * keep + fb * w;
            line.write (written);
            peak = std::max (peak, std::max (std::abs (written), std::abs (phaser)));
            data[k] = input + (w - input) * amount;
        }
        st.allpassInput = in;
        st.allpassOutput = out;
        st.phaserFeedback = feedbackValue;
    }
    linePeak = peak;
}

//==============================================================================================
void DelayPage::prepare (double rate)
{
    for (auto& line : lines)
        line.setSize (static_cast<int> (4.1 * rate) + 4);
    memory = lines[0].size();
}

void DelayPage::clear() noexcept
{
    for (auto& line : lines)
        line.clear();
    states = {};
}

void DelayPage::advanceLines (int n) noexcept
{
    for (auto& line : lines)
        line.advance (n);
}

void DelayPage::process (const Table& t, Stereo x, int n) noexcept
{
    auto& sl = states[0];
    auto& sr = states[1];
    float peak = 0.0f;
    const bool restingTime = t.stride[delayRow] == 0;
    const auto tap = lines[0].tapFor (t (delayRow, 0));
    for (int k = 0; k < n; ++k)
    {
        float xL = x.left[k], xR = x.right[k];
        const float time = t (delayRow, k);
        const float readL = restingTime ? lines[0].readTap (tap) : lines[0].read (time);
        const float readR = restingTime ? lines[1].readTap (tap) : lines[1].read (time);
        const float highPole = t (delayHigh, k), lowPole = t (delayLow, k);
        const float colour = 1.0f + 0.03f * t (delayColour, k);
        const float hL = lowPass (sl.high, readL, highPole);
        const float hR = lowPass (sr.high, readR, highPole);
        const float eL = detail::fastTanh (colour * (hL - lowPass (sl.low, hL, lowPole))) / colour;
        const float eR = detail::fastTanh (colour * (hR - lowPass (sr.low, hR, lowPole))) / colour;

        const float cf = t (crossfeed, k) / 100.0f;
        const float fb = t (feedback, k) / 100.0f;
        const float mono = 0.5f * (xL + xR);
        const float writeL = xL + cf * (mono - xL) + fb * (eL + cf * (eR - eL));
        const float writeR = (1.0f - cf) * xR + fb * (eR + cf * (eL - eR));
        lines[0].write (writeL);
        lines[1].write (writeR);
        peak = std::max (peak, std::max (std::abs (writeL), std::abs (writeR)));

        const float m = 0.5f * (eL + eR);
        const float s = 0.5f * (eL - eR) * t (delayWidth, k) / 100.0f;
        const float amount = t (delay, k) / 100.0f * t (switchRow (FxPage::delay), k);
        xL += (m + s - xL) * amount;
        xR += (m - s - xR) * amount;
        x.left[k] = xL;
        x.right[k] = xR;
    }
    linePeak = peak;
}

//==============================================================================================
void ReverbPage::prepare (double rate)
{
    for (auto& line : preDelayLines)
        line.setSize (static_cast<int> (0.26 * rate) + 4);
    for (auto& line : diffusers)
        line.setSize (static_cast<int> (0.025 * rate) + 4);
    for (auto& line : lines)
        line.setSize (static_cast<int> (0.2 * rate) + 4);
    for (size_t k = 0; k < 4; ++k)
        diffuserTaps[k] = diffusers[k].tapFor (static_cast<float> (diffuserMilliseconds[k] * rate / 1000.0));
    msToSamples = static_cast<float> (rate / 1000.0);
    memory = preDelayLines[0].size() + 2 * diffusers[0].size() + lines[0].size();
}

void ReverbPage::clear() noexcept
{
    for (auto& line : preDelayLines)
        line.clear();
    for (auto& line : diffusers)
        line.clear();
    for (auto& line : lines)
        line.clear();
    dampingState.fill (0.0f);
    states = {};
}

void ReverbPage::advanceLines (int n) noexcept
{
    for (auto& line : preDelayLines)
        line.advance (n);
    for (auto& line : diffusers)
        line.advance (n);
    for (auto& line : lines)
        line.advance (n);
}

void ReverbPage::process (const Table& t, Stereo x, int n) noexcept
{
    auto& sl = states[0];
    auto& sr = states[1];
    float peak = 0.0f;
    // Lengths that rest over the chunk are split into their read positions once.
    bool restingLengths = true;
    std::array<detail::FractionalDelayLine::Tap, 8> taps;
    for (int j = 0; j < 8; ++j)
    {
        restingLengths = restingLengths && t.stride[static_cast<size_t> (reverbLengthRow + j)] == 0;
        taps[static_cast<size_t> (j)] = lines[static_cast<size_t> (j)].tapFor (t (reverbLengthRow + j, 0));
    }
    const bool restingPreDelay = t.stride[preDelay] == 0;
    const auto preDelayTap = preDelayLines[0].tapFor (t (preDelay, 0) * msToSamples);
    for (int k = 0; k < n; ++k)
    {
        float xL = x.left[k], xR = x.right[k];
        const float p = t (preDelay, k) * msToSamples;
        float pL = xL, pR = xR;
        if (p >= 1.0f)
        {
            if (restingPreDelay)
            {
                pL = preDelayLines[0].readTap (preDelayTap);
                pR = preDelayLines[1].readTap (preDelayTap);
            }
            else
            {
                pL = preDelayLines[0].read (p);
                pR = preDelayLines[1].read (p);
            }
        }
        preDelayLines[0].write (xL);
        preDelayLines[1].write (xR);

        const float dL = schroeder (diffusers[1], diffuserTaps[1], schroeder (diffusers[0], diffuserTaps[0], pL, peak), peak);
        const float dR = schroeder (diffusers[3], diffuserTaps[3], schroeder (diffusers[2], diffuserTaps[2], pR, peak), peak);
        const float r = t (reverbStyleRow, k);
        const float diffusion = r <= 1.0f ? 0.25f + 0.5f * r : 0.75f + 0.25f * (r - 1.0f);
        const float inL = 0.23f * (pL + diffusion * (dL - pL));
        const float inR = 0.23f * (pR + diffusion * (dR - pR));

        const float dampPole = t (damping, k);
        float v[8];
        float sum = 0.0f;
        for (int j = 0; j < 8; ++j)
        {
            const auto& line = lines[static_cast<size_t> (j)];
            const float read = restingLengths ? line.readTap (taps[static_cast<size_t> (j)]) : line.read (t (reverbLengthRow + j, k));
            v[j] = lowPass (dampingState[static_cast<size_t> (j)], read, dampPole);
            sum += v[j];
        }
        const float mean = 0.25f * sum;
        for (int j = 0; j < 8; ++j)
        {
            const float written = t (reverbGainRow + j, k) * (mean - v[j]) + ((j & 1) == 0 ? inL : inR);
            lines[static_cast<size_t> (j)].write (written);
            peak = std::max (peak, std::abs (written));
        }

        const float oL = 0.5f * (v[0] + v[2] - v[4] + v[6]);
        const float oR = 0.5f * (v[1] - v[3] + v[5] + v[7]);
        const float highPole = t (reverbHigh, k), lowPole = t (reverbLow, k);
        const float hL = lowPass (sl.high, oL, highPole);
        const float hR = lowPass (sr.high, oR, highPole);
        const float bL = hL - lowPass (sl.low, hL, lowPole);
        const float bR = hR - lowPass (sr.low, hR, lowPole);
        const float m = 0.5f * (bL + bR);
        const float s = 0.5f * (bL - bR) * t (reverbWidth, k) / 100.0f;
        const float amount = t (reverb, k) / 100.0f * t (switchRow (FxPage::reverb), k);
        xL += (m + s - xL) * amount;
        xR += (m - s - xR) * amount;
        x.left[k] = xL;
        x.right[k] = xR;
    }
    linePeak = peak;
}

//==============================================================================================
OutputPage::OutputPage() : limiter (std::make_unique<juce::dsp::Limiter<float>>()) {}
OutputPage::~OutputPage() = default;

void OutputPage::prepare (double rate, int maximumBlock)
{
    limiter->prepare ({ rate, static_cast<juce::uint32> (maximumBlock), 2 });
}

void OutputPage::setParameters (float ceilingDb, float release)
{
    limiter->setThreshold (ceilingDb);
    limiter->setRelease (release);
}

void OutputPage::clear() noexcept { limiter->reset(); }

void OutputPage::process (const Table& t, Stereo x, Stereo mix, Stereo pre, bool limiterHeard, int n) noexcept
{
    for (int k = 0; k < n; ++k)
    {
        float xL = x.left[k], xR = x.right[k];
        const float fx = t (fxMix, k) / 100.0f;
        xL = mix.left[k] + fx * (xL - mix.left[k]);
        xR = mix.right[k] + fx * (xR - mix.right[k]);
        const float m = 0.5f * (xL + xR);
        const float s = 0.5f * (xL - xR) * t (width, k) / 100.0f;
        xL = m + s;
        xR = m - s;
        const float balance = t (pan, k) / 100.0f;
        const float gain = t (output, k);
        xL *= (balance > 0.0f ? 1.0f - balance : 1.0f) * gain;
        xR *= (balance < 0.0f ? 1.0f + balance : 1.0f) * gain;
        pre.left[k] = xL;
        pre.right[k] = xR;
        x.left[k] = xL;
        x.right[k] = xR;
    }

    constexpr float limit = 0.999999f;
    if (! limiterSwitch.wake (*this, limiterHeard))
    {
        // Limiter switched off: only the safety clamp.
        for (int k = 0; k < n; ++k)
        {
            x.left[k] = juce::jlimit (-limit, limit, x.left[k]);
            x.right[k] = juce::jlimit (-limit, limit, x.right[k]);
        }
        return;
    }

    float* pointers[2] { x.left, x.right };
    juce::dsp::AudioBlock<float> block (pointers, 2, static_cast<size_t> (n));
    limiter->process (detail::CeilingOnly { juce::dsp::ProcessContextReplacing<float> (block) });
    for (int k = 0; k < n; ++k)
    {
        const float on = t (switchRow (FxPage::output), k);
        for (int ch = 0; ch < 2; ++ch)
        {
            const float y = pre[ch][k] + on * (x[ch][k] - pre[ch][k]);
            x[ch][k] = juce::jlimit (-limit, limit, y);
        }
    }
}
} // namespace acoustic::fx
