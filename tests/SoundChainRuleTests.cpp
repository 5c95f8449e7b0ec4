// Sound-chain rules with every control away from the value where its effect vanishes: the Tone
// and Output pages against the filters written out here, compressor and limiter settings changed
// after prepare, stages switched or faded back in, and changes made while a stage rests on silence.

#include "dsp/DistortionPedals.h"
#include "dsp/ElectricAmp.h"
#include "dsp/GuitarEffects.h"
#include "support/GuitarSignal.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <vector>

using namespace acoustic;
using kolvar::testing::guitarSignal;
using kolvar::testing::processInBlocks;
using kolvar::testing::sineSignal;

namespace
{
int slotOf (const char* id)
{
    for (const auto& row : fxParameters())
        if (juce::String (row.id) == id)
            return row.slot;
    ADD_FAILURE() << id;
    return 0;
}

struct Value { const char* id; float value; };

// Studio effects with only the pages named switched on (the limiter off unless asked).
FxSettings effects (std::initializer_list<FxPage> on, std::initializer_list<Value> values)
{
    FxSettings s;
    s.enabled.fill (false);
    for (const auto page : on)
        s.enabled[static_cast<size_t> (page)] = true;
    for (const auto& v : values)
        s.values[static_cast<size_t> (slotOf (v.id))] = v.value;
    return s;
}

float maxDifference (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b, int from = 0)
{
    float d = 0.0f;
    for (int ch = 0; ch < 2; ++ch)
        for (int i = from; i < a.getNumSamples(); ++i)
            d = std::max (d, std::abs (a.getSample (ch, i) - b.getSample (ch, i)));
    return d;
}

float peak (const juce::AudioBuffer<float>& b, int from = 0)
{
    return std::max (b.getMagnitude (0, from, b.getNumSamples() - from), b.getMagnitude (1, from, b.getNumSamples() - from));
}

double pole (double f, double rate)
{
    return std::exp (-2.0 * juce::MathConstants<double>::pi * juce::jlimit (5.0, 0.45 * rate, f) / rate);
}

struct OnePole
{
    double p = 0.0, y = 0.0;
    double operator() (double x) { y = (1.0 - p) * x + p * y; return y; }
};

// The Tone page, FX dry/wet, width, balance and output gain for fixed settings, every other page
// off and the limiter off, delayed by the stage's latency.
juce::AudioBuffer<float> referenceToneAndOutput (const FxSettings& s, const juce::AudioBuffer<float>& input, double rate, int latency)
{
    auto v = [&s] (const char* id) { return static_cast<double> (s.values[static_cast<size_t> (slotOf (id))]); };
    const bool toneOn = s.enabled[static_cast<size_t> (FxPage::tone)];
    const int n = input.getNumSamples();
    std::vector<double> d[2], t[2];
    for (int ch = 0; ch < 2; ++ch)
    {
        double previousX = 0.0, previousD = 0.0;
        OnePole lowCut { pole (v ("lowCut"), rate) }, bass { pole (v ("bodyFreq"), rate) }, air { pole (4500.0, rate) },
            high { pole (1200.0 * std::pow (2.0, 4.0 * v ("tone") / 100.0), rate) };
        const double body = std::pow (10.0, v ("body") / 20.0), airGain = std::pow (10.0, v ("air") / 20.0);
        for (int i = 0; i < n; ++i)
        {
            const double x = input.getSample (ch, i);
            const double dc = x - previousX + pole (5.0, rate) * previousD;
            previousX = x;
            previousD = dc;
            const double h = dc - lowCut (dc);
            const double z = h + (body - 1.0) * bass (h);
            const double w = z + (airGain - 1.0) * (z - air (z));
            d[ch].push_back (dc);
            t[ch].push_back (dc + (high (w) - dc) * v ("toneMix") / 100.0 * (toneOn ? 1.0 : 0.0));
        }
    }
    juce::AudioBuffer<float> out (2, n);
    const double p = v ("pan") / 100.0, gain = std::pow (10.0, v ("output") / 20.0);
    const double leftGain = p > 0.0 ? 1.0 - p : 1.0, rightGain = p < 0.0 ? 1.0 + p : 1.0;
    for (int i = 0; i < n; ++i)
    {
        double side[2] {};
        for (int ch = 0; ch < 2; ++ch)
        {
            const int k = i - latency;
            const double dry = k >= 0 ? d[ch][static_cast<size_t> (k)] : 0.0;
            const double wet = k >= 0 ? t[ch][static_cast<size_t> (k)] : 0.0;
            side[ch] = dry + v ("fxMix") / 100.0 * (wet - dry);
        }
        const double m = (side[0] + side[1]) / 2.0, sd = (side[0] - side[1]) / 2.0 * v ("width") / 100.0;
        out.setSample (0, i, static_cast<float> (juce::jlimit (-0.999999, 0.999999, leftGain * gain * (m + sd))));
        out.setSample (1, i, static_cast<float> (juce::jlimit (-0.999999, 0.999999, rightGain * gain * (m - sd))));
    }
    return out;
}

juce::AudioBuffer<float> runEffects (const FxSettings& s, const juce::AudioBuffer<float>& input, double rate, int& latency)
{
    GuitarEffects stage;
    stage.prepare (rate, 512, s);
    latency = stage.latency;
    auto buffer = input;
    processInBlocks (stage, buffer, 512);
    return buffer;
}

juce::AudioBuffer<float> silenceThen (double rate, int silentSamples, const juce::AudioBuffer<float>& signal)
{
    juce::AudioBuffer<float> out (2, silentSamples + signal.getNumSamples());
    out.clear();
    for (int ch = 0; ch < 2; ++ch)
        out.copyFrom (ch, silentSamples, signal, ch, 0, signal.getNumSamples());
    juce::ignoreUnused (rate);
    return out;
}
} // namespace

//==============================================================================================
TEST (SoundChainRule, ToneAndOutputPagesFollowTheirFilters)
{
    using P = FxPage;
    struct Case { const char* why; FxSettings settings; };
    const Case cases[] {
        { "bass shelf up", effects ({ P::tone }, { { "body", 9.0f }, { "bodyFreq", 300.0f } }) },
        { "bass down, air up", effects ({ P::tone }, { { "body", -6.0f }, { "air", 8.0f }, { "bodyFreq", 150.0f } }) },
        { "air down, darker, low cut", effects ({ P::tone }, { { "air", -10.0f }, { "tone", 40.0f }, { "lowCut", 120.0f } }) },
        { "half wet tone", effects ({ P::tone }, { { "body", 6.0f }, { "air", 6.0f }, { "toneMix", 50.0f } }) },
        { "tone page off", effects ({}, { { "body", 9.0f }, { "air", -9.0f } }) },
        { "mono", effects ({ P::tone }, { { "width", 0.0f } }) },
        { "narrow", effects ({ P::tone }, { { "width", 35.0f }, { "body", 4.0f } }) },
        { "wide", effects ({ P::tone }, { { "width", 160.0f } }) },
        { "widest", effects ({ P::tone }, { { "width", 200.0f }, { "air", 5.0f } }) },
        { "balance left", effects ({ P::tone }, { { "pan", -60.0f } }) },
        { "balance right", effects ({ P::tone }, { { "pan", 35.0f }, { "width", 80.0f } }) },
        { "output down", effects ({ P::tone }, { { "output", -7.5f } }) },
        { "output up", effects ({ P::tone }, { { "output", 4.0f }, { "pan", 20.0f } }) },
        { "fx dry / wet", effects ({ P::tone }, { { "fxMix", 30.0f }, { "body", 8.0f }, { "tone", 20.0f } }) },
    };
    for (const double rate : { 44100.0, 48000.0, 96000.0 })
    {
        const auto input = guitarSignal (rate, static_cast<int> (0.25 * rate), 5, 0.3f);
        for (const auto& c : cases)
        {
            int latency = 0;
            const auto got = runEffects (c.settings, input, rate, latency);
            const auto expected = referenceToneAndOutput (c.settings, input, rate, latency);
            EXPECT_LT (maxDifference (got, expected), 1.0e-3f) << c.why << " at " << rate;
            EXPECT_GT (peak (expected), 0.05f) << c.why;
        }
    }
}

// Compressor and limiter settings take effect when they change after prepare, exactly as if the
// stage had been prepared with them.
TEST (SoundChainRule, CompressorAndLimiterFollowChangesAfterPrepare)
{
    using P = FxPage;
    const double rate = 48000.0;
    const auto comp = effects ({ P::comp }, { { "compress", 100.0f }, { "compMakeup", 0.0f } });
    const auto limit = effects ({ P::output }, { { "output", 6.0f } });
    const auto deepLimit = effects ({ P::output }, { { "output", 6.0f }, { "ceiling", -12.0f } });
    struct Case { const char* why; FxSettings before; Value change; };
    const Case cases[] {
        { "threshold", comp, { "compThreshold", -40.0f } },
        { "ratio", comp, { "compRatio", 12.0f } },
        { "attack", comp, { "compAttack", 0.5f } },
        { "release", comp, { "compRelease", 600.0f } },
        { "ceiling", limit, { "ceiling", -9.0f } },
        { "limiter release", deepLimit, { "limitRelease", 400.0f } },
    };
    // A note with a loud start, then a quieter sustain: the compressor and limiter work on both.
    auto input = sineSignal (rate, static_cast<int> (0.6 * rate), 220.0f, 0.7f);
    for (int i = 0; i < input.getNumSamples(); ++i)
        for (int ch = 0; ch < 2; ++ch)
            input.setSample (ch, i, input.getSample (ch, i) * (i < rate * 0.2 ? 1.0f : 0.35f));
    for (const auto& c : cases)
    {
        auto after = c.before;
        after.values[static_cast<size_t> (slotOf (c.change.id))] = c.change.value;

        GuitarEffects changed;
        changed.prepare (rate, 512, c.before);
        changed.setSettings (after);
        auto a = input;
        processInBlocks (changed, a, 512);

        int latency = 0;
        const auto b = runEffects (after, input, rate, latency);
        const auto unchanged = runEffects (c.before, input, rate, latency);
        const int settled = static_cast<int> (0.05 * rate);   // past the 40 ms parameter ramps
        EXPECT_LT (maxDifference (a, b, settled), 1.0e-5f) << c.why;
        EXPECT_GT (maxDifference (b, unchanged, settled), 1.0e-3f) << c.why << " must matter for this signal";
    }
}

//==============================================================================================
// A pedal switched back on, or a model fading back in, starts from cleared circuits: fed a
// near-silent input (not exactly zero, so the stage does not rest and clear itself), it stays
// silent instead of playing out what its circuits held when they stopped.
TEST (SoundChainRule, PedalCircuitsComeBackCleared)
{
    const double rate = 48000.0;
    auto settings = [] (int model, bool on) {
        PedalSettings s;
        s.enabled = on;
        s.model = model;
        s.drive = 80.0f;
        s.tone = 60.0f;
        s.level = 0.0f;
        s.mix = 100.0f;
        return s;
    };
    auto nearSilence = [rate] (double seconds) {
        juce::AudioBuffer<float> b (2, static_cast<int> (seconds * rate));
        for (int ch = 0; ch < 2; ++ch)
            juce::FloatVectorOperations::fill (b.getWritePointer (ch), 1.0e-9f, b.getNumSamples());
        return b;
    };
    struct Case { const char* why; PedalSettings away; PedalSettings back; };
    const Case cases[] {
        { "switched off and on", settings (0, false), settings (0, true) },
        { "model 0 fades out and back in", settings (1, true), settings (0, true) },
        { "model 3 fades out and back in", settings (2, true), settings (3, true) },
    };
    for (const auto& c : cases)
    {
        DistortionPedals stage;
        const auto start = c.back;
        stage.prepare (rate, 512, start);
        auto loud = guitarSignal (rate, static_cast<int> (0.2 * rate), 7, 0.6f);
        processInBlocks (stage, loud, 512);
        stage.setSettings (c.away);                   // while the note still sounds
        auto more = guitarSignal (rate, static_cast<int> (0.05 * rate), 8, 0.6f);
        processInBlocks (stage, more, 512);
        auto settle = nearSilence (1.0);              // the other circuit (or the bypass) settles
        processInBlocks (stage, settle, 512);
        ASSERT_LT (peak (settle, settle.getNumSamples() - 512), 1.0e-5f) << c.why;

        stage.setSettings (c.back);
        auto after = nearSilence (0.1);
        processInBlocks (stage, after, 512);
        EXPECT_LT (peak (after), 1.0e-5f) << c.why;
    }
}

// A change made while a stage rests on silence has finished its ramp when the first note comes:
// the silent stretch advances the smoothers by the samples they would have run, oversampled
// ones four per host sample.
TEST (SoundChainRule, ChangesMadeDuringSilenceAreDoneWhenTheNoteArrives)
{
    struct Case
    {
        const char* why;
        std::function<juce::AudioBuffer<float> (bool changeDuringSilence, const juce::AudioBuffer<float>&)> run;
        int silentBlocks;   // just longer than the ramps: a ramp counted too slowly is still running
    };
    const double rate = 48000.0;
    const int pedalSilence = 2 * 512;   // the pedal's 20 ms ramp, switched on at a block start

    auto amp = [=] (bool change, const juce::AudioBuffer<float>& input) {
        AmpSettings before, after;
        after.type = 3;
        after.gain = 30.0f;
        after.bass = 6.0f;
        after.treble = -6.0f;
        after.cabinet = 20.0f;
        after.level = 0.0f;
        ElectricAmp stage;
        stage.prepare (rate, 512, change ? before : after);
        stage.setSettings (after);
        auto buffer = input;
        processInBlocks (stage, buffer, 512);
        return buffer;
    };
    auto pedal = [=] (bool change, const juce::AudioBuffer<float>& input) {
        PedalSettings before, after;
        before.enabled = after.enabled = false;
        before.model = 0;
        before.drive = 20.0f;
        after.model = 2;
        after.drive = 80.0f;
        after.tone = 70.0f;
        after.level = 3.0f;
        DistortionPedals stage;
        stage.prepare (rate, 512, change ? before : after);
        stage.setSettings (after);
        auto buffer = input;
        for (int start = 0; start < buffer.getNumSamples(); start += 512)
        {
            if (start == pedalSilence)
            {
                after.enabled = true;   // switched on as the note arrives
                stage.setSettings (after);
            }
            stage.process (buffer, start, std::min (512, buffer.getNumSamples() - start));
        }
        return buffer;
    };
    auto driveStyle = [=] (bool change, const juce::AudioBuffer<float>& input) {
        auto before = effects ({ FxPage::drive }, { { "driveMix", 100.0f }, { "driveGain", 6.0f } });
        auto after = before;
        after.driveType = 2;
        after.values[static_cast<size_t> (slotOf ("driveGain"))] = 20.0f;
        GuitarEffects stage;
        stage.prepare (rate, 512, change ? before : after);
        stage.setSettings (after);
        auto buffer = input;
        processInBlocks (stage, buffer, 512);
        return buffer;
    };
    auto modStyle = [=] (bool change, const juce::AudioBuffer<float>& input) {
        auto before = effects ({ FxPage::mod }, { { "chorus", 100.0f } });
        auto after = before;
        after.modType = 2;
        GuitarEffects stage;
        stage.prepare (rate, 512, change ? before : after);
        stage.setSettings (after);
        auto buffer = input;
        processInBlocks (stage, buffer, 512);
        return buffer;
    };
    // Amplifier 25 ms, pedal 20 ms, Drive and Mod styles 50 ms.
    const Case cases[] { { "amplifier", amp, 3 }, { "pedal", pedal, 2 }, { "drive style", driveStyle, 5 }, { "mod style", modStyle, 5 } };

    for (const auto& c : cases)
    {
        const int silent = c.silentBlocks * 512;
        const auto input = silenceThen (rate, silent, sineSignal (rate, static_cast<int> (0.1 * rate), 330.0f, 0.4f));
        const auto changed = c.run (true, input);
        const auto prepared = c.run (false, input);
        EXPECT_GT (peak (prepared, silent), 0.01f) << c.why;
        EXPECT_LT (maxDifference (changed, prepared), 1.0e-5f) << c.why;
    }
}

// The same for a pedal that has gone to rest on the silence after a note: a change made while it
// rests is done when the next note wakes it, as if the pedal had had the new settings all along.
TEST (SoundChainRule, ChangesMadeWhileThePedalRestsAreDoneWhenItWakes)
{
    const double rate = 48000.0;
    PedalSettings before, after;
    before.enabled = after.enabled = true;
    before.drive = 20.0f;
    before.level = -6.0f;
    after.drive = 85.0f;
    after.tone = 20.0f;
    after.level = 2.0f;
    after.mix = 60.0f;

    auto run = [&] (const PedalSettings& first) {
        DistortionPedals stage;
        stage.prepare (rate, 512, first);
        auto note = sineSignal (rate, 5 * 512, 330.0f, 0.4f);
        processInBlocks (stage, note, 512);
        juce::AudioBuffer<float> silence (2, 47 * 512);
        silence.clear();
        processInBlocks (stage, silence, 512);
        EXPECT_TRUE (stage.isResting());
        stage.setSettings (after);
        juce::AudioBuffer<float> wait (2, 2 * 512);   // just past the 20 ms ramp
        wait.clear();
        processInBlocks (stage, wait, 512);
        auto next = sineSignal (rate, 10 * 512, 330.0f, 0.4f);
        processInBlocks (stage, next, 512);
        return next;
    };
    const auto changed = run (before);
    const auto prepared = run (after);
    EXPECT_GT (peak (prepared), 0.01f);
    EXPECT_LT (maxDifference (changed, prepared), 1.0e-5f);
}
