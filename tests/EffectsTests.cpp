/*
 * Runs the GuitarEffects stage on synthetic signals and compares the result with a closed formula,
 * a second render or a stored golden file. Settings are built with Fx, and render passes them to a
 * fresh stage through prepare and then processes a copy of the input. Tests that need a change in
 * mid-stream drive the stage themselves: prepare first, then setSettings between process calls, so
 * that ramps are still running when the audio is measured. Expected sample positions are offset by
 * the latency the stage reports after prepare.
 */
#include "dsp/GuitarEffects.h"
#include "support/AllocationCounter.h"
#include "support/GoldenFile.h"
#include "support/GuitarSignal.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace acoustic;
using kolvar::testing::guitarSignal;
using kolvar::testing::processInBlocks;
using kolvar::testing::sineSignal;

namespace
{
constexpr double rate = 48000.0;

// Linear search by id. An unknown id records a test failure and returns slot 0, so callers still
// index the value array within bounds.
int slot (const char* id)
{
    for (const auto& row : fxParameters())
        if (juce::String (row.id) == id)
            return row.slot;
    ADD_FAILURE() << "no parameter " << id;
    return 0;
}

// Chainable builder around FxSettings. The setters change the object in place, so a variant of a
// shared base has to start from a copy, as in Fx (base).set (...).
struct Fx
{
    FxSettings s;

    // The returned reference may point into a temporary Fx {}. Callers keep the result with plain
    // auto, which copies it before the temporary dies at the end of the statement; auto& would
    // dangle.
    Fx& set (const char* id, float v)
    {
        s.values[static_cast<size_t> (slot (id))] = v;
        return *this;
    }
    Fx& page (FxPage p, bool on)
    {
        s.enabled[static_cast<size_t> (p)] = on;
        return *this;
    }
    Fx& allPages (bool on)
    {
        s.enabled.fill (on);
        return *this;
    }
    // Lets an Fx be passed wherever the stage takes FxSettings. The reference points into this
    // object and is valid only as long as it lives.
    operator const FxSettings&() const { return s; }
};

// Only the page switches go off; the parameter values keep their defaults.
Fx allOff() { return Fx {}.allPages (false); }

// The prepared maximum stays at 512 whatever the block argument says. The latency is read after
// prepare, and a null pointer skips it.
juce::AudioBuffer<float> render (const FxSettings& s, const juce::AudioBuffer<float>& input, int block = 512, int* latency = nullptr)
{
    GuitarEffects stage;
    stage.prepare (rate, 512, s);
    if (latency != nullptr)
        *latency = stage.latency;
    // Processing works in place, so the caller's input is copied and can be used again for the
    // next render.
    auto buffer = input;
    processInBlocks (stage, buffer, block);
    return buffer;
}

// Pole of a one-pole high-pass with a 5 Hz corner: exp (-2 pi * 5 / 48000) is about 0.99935.
float dcPole() { return static_cast<float> (std::exp (-2.0 * juce::MathConstants<double>::pi * 5.0 / rate)); }

// The stage's input DC blocker, delayed by `latency` and clamped like the stage output.
juce::AudioBuffer<float> blockedAndDelayed (const juce::AudioBuffer<float>& input, int latency)
{
    juce::AudioBuffer<float> out (2, input.getNumSamples());
    out.clear();
    const float p = dcPole();
    for (int ch = 0; ch < 2; ++ch)
    {
        float px = 0.0f, pd = 0.0f;
        // The first latency samples of the output stay zero, and the last latency samples of the
        // input fall off the end.
        for (int i = 0; i + latency < input.getNumSamples(); ++i)
        {
            const float x = input.getSample (ch, i);
            const float d = x - px + p * pd;
            px = x;
            pd = d;
            // Only the written sample is clamped. The filter state keeps the unclamped value,
            // otherwise a loud peak would bend the samples after it.
            out.setSample (ch, i + latency, juce::jlimit (-0.999999f, 0.999999f, d));
        }
    }
    return out;
}

// Reports the largest difference and where it occurs. Both buffers need two channels, and b must
// be at least as long as a; samples before from are ignored.
void expectClose (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b, float tolerance, const char* what,
                  int from = 0)
{
    float worst = 0.0f;
    int at = 0;
    for (int ch = 0; ch < 2; ++ch)
        for (int i = from; i < a.getNumSamples(); ++i)
        {
            const float d = std::abs (a.getSample (ch, i) - b.getSample (ch, i));
            // Written as a negation because comparisons with NaN are false: d > worst would skip a
            // NaN, while this form catches it and turns it into an infinite error that fails the
            // test.
            if (! (d <= worst))
            {
                worst = std::isnan (d) ? INFINITY : d;
                at = i;
            }
        }
    EXPECT_LE (worst, tolerance) << what << " at sample " << at;
}

// Sum of channel samples over [from, from + length).
double sumOf (const juce::AudioBuffer<float>& b, int ch, int from, int length)
{
    double s = 0.0;
    for (int i = from; i < from + length; ++i)
        s += b.getSample (ch, i);
    return s;
}
} // namespace

TEST (EffectsStage, EverythingOffIsTheDcBlockedInputDelayedAndClamped)
{
    auto input = guitarSignal (rate, 9000, 21, 0.8f);
    for (int i = 0; i < input.getNumSamples(); ++i)
        for (int ch = 0; ch < 2; ++ch)
            input.setSample (ch, i, 5.0f * input.getSample (ch, i) + 0.1f); // offset, peaks past full scale

    // The second way to a neutral chain: the pages other than output stay switched on, but their
    // mix amounts are zero.
    Fx mixesAtZero = Fx {}.page (FxPage::output, false);
    for (const char* id : { "toneMix", "compress", "driveMix", "chorus", "delay", "reverb" })
        mixesAtZero.set (id, 0.0f);

    // The entries are evaluated from left to right, so the fourth copies mixesAtZero before the
    // fifth changes it in place. The fxMix values should not matter, because dry and wet are the
    // same signal here.
    const Fx cases[] { allOff(), allOff().set ("fxMix", 0.0f), allOff().set ("fxMix", 37.0f), mixesAtZero,
                       mixesAtZero.set ("fxMix", 10.0f) };
    for (const auto& c : cases)
    {
        int latency = 0;
        const auto out = render (c, input, 300, &latency);
        ASSERT_GT (latency, 0);
        expectClose (out, blockedAndDelayed (input, latency), 1.0e-6f, "bypassed chain");
        EXPECT_LE (out.getMagnitude (0, out.getNumSamples()), 0.999999f);
        EXPECT_GT (out.getMagnitude (0, out.getNumSamples()), 0.99f); // the clamp was reached
    }
}

TEST (EffectsStage, PageSwitchFadesOverTwentyMilliseconds)
{
    const auto input = sineSignal (rate, 9600, 5000.0f, 0.4f);
    const auto on = allOff().page (FxPage::tone, true).set ("tone", 0.0f).set ("body", 6.0f);
    // Keeps the same tone and body values as the other settings, so the page switch is the only
    // difference between the two renders.
    const auto off = allOff().set ("tone", 0.0f).set ("body", 6.0f);

    int latency = 0;
    const auto withTone = render (on, input, 480, &latency);
    const auto without = render (off, input, 480);

    // Starts with the page on and turns it off at sample 4800. The expected output is a crossfade
    // between the two steady renders.
    GuitarEffects stage;
    stage.prepare (rate, 480, on);
    auto switched = input;
    stage.process (switched, 0, 4800);
    stage.setSettings (off);
    stage.process (switched, 4800, 4800);

    const int ramp = 960; // 20 ms
    float worst = 0.0f;
    for (int k = 4800 + latency; k < 9600; ++k)
    {
        const int j = k - latency; // the input sample whose switch value shaped output sample k
        // The switch has already moved one step at the first sample after the change: the weight
        // is 959/960 at j = 4800 and reaches 0 at j = 5759.
        const float weight = std::max (0.0f, 1.0f - static_cast<float> (j - 4800 + 1) / ramp);
        const float expected = without.getSample (0, k) + weight * (withTone.getSample (0, k) - without.getSample (0, k));
        worst = std::max (worst, std::abs (switched.getSample (0, k) - expected));
    }
    EXPECT_LT (worst, 1.0e-5f);
    // The two renders really differ, so the fade is visible.
    EXPECT_GT (std::abs (withTone.getMagnitude (0, 4800, 4800) - without.getMagnitude (0, 4800, 4800)), 0.1f);
    // The ramp must land on exactly zero, not merely close to it; 4800 samples leave ample time
    // for its 960 steps.
    EXPECT_EQ (stage.pageSwitch (FxPage::tone), 0.0f);
}

TEST (EffectsStage, LimiterSwitchKeepsGainWidthBalanceAndMix)
{
    const auto input = guitarSignal (rate, 6000, 14, 0.3f);
    // The output page is off here, which disables the limiter. Level, pan, width and mix must work
    // all the same.
    const auto base = allOff().page (FxPage::tone, true).set ("tone", 10.0f).set ("lowCut", 300.0f);
    const auto wet = render (base, input);
    // Rendering the dry signal through the stage gives it the same latency and DC blocking as the
    // wet one, so the two can be mixed sample by sample.
    const auto dry = render (Fx (base).set ("fxMix", 0.0f), input);
    const auto shaped = render (Fx (base).set ("fxMix", 70.0f).set ("output", -6.0f).set ("pan", 30.0f).set ("width", 60.0f), input);

    const float gain = std::pow (10.0f, -6.0f / 20.0f);
    float worst = 0.0f;
    for (int i = 0; i < input.getNumSamples(); ++i)
    {
        // Rebuilds the 70 % mix by hand, starting from dry and moving 0.7 of the way to wet.
        const float l = dry.getSample (0, i) + 0.7f * (wet.getSample (0, i) - dry.getSample (0, i));
        const float r = dry.getSample (1, i) + 0.7f * (wet.getSample (1, i) - dry.getSample (1, i));
        // Width acts after the mix and scales only the side signal: 60 % gives a factor of 0.6.
        const float m = 0.5f * (l + r), s = 0.5f * (l - r) * 0.6f;
        // Pan 30 lowers the left channel to 1 - 0.3 = 0.7 and leaves the right at full level. The
        // -6 dB output gain is about 0.501 on both.
        worst = std::max (worst, std::abs (shaped.getSample (0, i) - 0.7f * gain * (m + s)));
        worst = std::max (worst, std::abs (shaped.getSample (1, i) - gain * (m - s)));
    }
    EXPECT_LT (worst, 1.0e-5f);

    // With the limiter on, loud peaks stay under full scale.
    auto loud = input;
    loud.applyGain (8.0f);
    const auto limited = render (Fx (base).page (FxPage::output, true).set ("output", 6.0f).set ("ceiling", -6.0f), loud);
    EXPECT_LE (limited.getMagnitude (0, limited.getNumSamples()), 0.999999f);
}

TEST (EffectsStage, DriveStylesAndTheirBlend)
{
    // The inputs cover both signs, zero and the clipped region. At w = 1.1 the third curve limits
    // 2.75 to 1 and divides by 1.165, giving about 0.858.
    for (float w : { -3.0f, -0.6f, -0.05f, 0.0f, 0.3f, 1.1f, 4.0f })
    {
        const float arc = (2.0f / juce::MathConstants<float>::pi) * std::atan (1.8f * w);
        const float clipped = juce::jlimit (-1.0f, 1.0f, 2.5f * w) / (1.0f + 0.15f * std::abs (w));
        EXPECT_FLOAT_EQ (GuitarEffects::shape (w, 0.0f), std::tanh (w));
        EXPECT_NEAR (GuitarEffects::shape (w, 1.0f), arc, 1.0e-6f);
        EXPECT_NEAR (GuitarEffects::shape (w, 2.0f), clipped, 1.0e-6f);
        EXPECT_NEAR (GuitarEffects::shape (w, 0.5f), 0.5f * (std::tanh (w) + arc), 1.0e-6f);
        // A fractional style mixes its two neighbours linearly: 1.25 takes three quarters of curve
        // 1 and one quarter of curve 2.
        EXPECT_NEAR (GuitarEffects::shape (w, 1.25f), 0.75f * arc + 0.25f * clipped, 1.0e-6f);
    }

    // Warm saturation to Fuzz passes the Overdrive curve halfway through the 50 ms ramp.
    GuitarEffects stage;
    auto settings = Fx {}.set ("driveMix", 100.0f);
    stage.prepare (rate, 512, settings);
    settings.s.driveType = 2;
    stage.setSettings (settings);
    auto buffer = guitarSignal (rate, 2400, 3);
    // 1200 samples are 25 ms, half of the ramp from 0 to 2, so the style value should stand at 1.
    stage.process (buffer, 0, 1200);
    EXPECT_NEAR (stage.styleValue (FxPage::drive), 1.0f, 1.0e-3f);
    stage.process (buffer, 1200, 1200);
    EXPECT_FLOAT_EQ (stage.styleValue (FxPage::drive), 2.0f);
}

TEST (EffectsStage, LeadingSilenceOnlyRunsTheClocks)
{
    const auto signal = guitarSignal (rate, 6000, 15);
    const int gap = 5000;
    juce::AudioBuffer<float> late (2, gap + 6000);
    late.clear();
    for (int ch = 0; ch < 2; ++ch)
        late.copyFrom (ch, gap, signal, ch, 0, 6000);

    // Without modulation, skipping the silence is invisible.
    const auto noMod = Fx {}.page (FxPage::mod, false).set ("delay", 30.0f).set ("driveMix", 50.0f);
    GuitarEffects stage;
    stage.prepare (rate, 500, noMod);
    auto out = late;
    stage.process (out, 0, gap);
    // Exact zeros must not end the waiting state, however many arrive; the first nonzero input
    // does.
    EXPECT_TRUE (stage.isWaitingForSignal());
    EXPECT_EQ (out.getMagnitude (0, gap), 0.0f);
    stage.process (out, gap, 6000);
    EXPECT_FALSE (stage.isWaitingForSignal());

    // A fresh stage that gets the signal at once is the reference. Agreement after the gap shows
    // that the skipped silence left no trace in filters or delay lines.
    const auto direct = render (noMod, signal, 500);
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < 6000; ++i)
            ASSERT_NEAR (out.getSample (ch, gap + i), direct.getSample (ch, i), 1.0e-6f) << ch << " " << i;

    // With modulation the LFO keeps running through the skipped silence: the result matches a
    // stage that processed the silence in full (a tiny first sample defeats the skip there).
    const auto mod = Fx {}.set ("chorus", 100.0f).set ("modRate", 3.0f).set ("modDepth", 100.0f);
    auto skipped = late;
    auto full = late;
    // Not zero, so stage b starts processing at once, yet far too small to show within the
    // tolerance.
    full.setSample (0, 0, 1.0e-20f);
    GuitarEffects a, b;
    a.prepare (rate, 500, mod);
    b.prepare (rate, 500, mod);
    processInBlocks (a, skipped, 500);
    processInBlocks (b, full, 500);
    expectClose (skipped, full, 1.0e-5f, "modulation after skipped silence", gap);

    // A reset after real audio must bring back the waiting state as well.
    stage.reset();
    EXPECT_TRUE (stage.isWaitingForSignal());
}

TEST (EffectsStage, TailFollowsDelayAndReverb)
{
    GuitarEffects stage;
    auto s = Fx {}.set ("delay", 30.0f).set ("delayTime", 350.0f).set ("feedback", 28.0f);
    stage.prepare (rate, 512, s);
    // Neither the 1.8 s decay nor the 12 ms is set above, so this relies on the parameter
    // defaults. The part comes to 2.712 s and adds to the delay's 2.8 s.
    const double reverbPart = 1.5 * 1.8 + 12.0 / 1000.0;
    EXPECT_NEAR (stage.tail(), 2.8 + reverbPart, 1.0e-6);

    stage.setSettings (Fx (s).page (FxPage::reverb, false));
    // 2.8 s is eight repeats of 350 ms. At 28 % feedback the eighth power is the first below
    // 0.0001: 0.28^7 is about 0.00013 and 0.28^8 about 0.00004.
    EXPECT_NEAR (stage.tail(), 2.8, 1.0e-6);

    stage.setSettings (Fx (s).page (FxPage::reverb, false).set ("feedback", 0.0f));
    // Without feedback there is a single echo, so the tail is one delay time.
    EXPECT_NEAR (stage.tail(), 0.35, 1.0e-6);

    auto synced = Fx (s).page (FxPage::reverb, false).set ("feedback", 50.0f);
    synced.s.delaySync = 4; // 1/4
    synced.s.bpm = 120.0;
    stage.setSettings (synced);
    // A quarter at 120 bpm lasts 0.5 s, and 0.5^14 is the first power below 0.0001, which gives 7
    // s.
    EXPECT_NEAR (stage.tail(), 0.5 * 14.0, 1.0e-6);

    // With both levels at zero the tail is zero, although the two pages are still switched on.
    stage.setSettings (Fx (s).set ("delay", 0.0f).set ("reverb", 0.0f));
    EXPECT_EQ (stage.tail(), 0.0);
}

TEST (EffectsStage, EqualSettingsChangeNothingEvenWithAnotherTempoInFreeTime)
{
    const auto input = guitarSignal (rate, 4000, 16);
    auto s = Fx {}.set ("delay", 40.0f).set ("delayTime", 120.0f);

    GuitarEffects a, b;
    a.prepare (rate, 512, s);
    b.prepare (rate, 512, s);
    auto outA = input, outB = input;
    a.process (outA, 0, 2000);
    b.process (outB, 0, 2000);
    const float echo = a.echoTimeSamples();

    // The delay runs in free time here, so a new tempo must not restart a ramp or move the echo.
    // The comparison below is exact, so even a rounding difference between the stages would fail.
    auto otherTempo = s;
    otherTempo.s.bpm = 173.0;
    a.setSettings (otherTempo);
    b.setSettings (s);
    a.process (outA, 2000, 2000);
    b.process (outB, 2000, 2000);
    EXPECT_EQ (a.echoTimeSamples(), echo);
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < 4000; ++i)
            ASSERT_EQ (outA.getSample (ch, i), outB.getSample (ch, i));

    // In synced time the tempo counts.
    auto synced = s;
    synced.s.delaySync = 2;
    a.setSettings (synced);
    const auto before = a.echoTimeSamples();
    synced.s.bpm = 150.0;
    a.setSettings (synced);
    // 4000 samples outlast the 50 ms glide, so the echo time has settled when it is read.
    a.process (outA, 0, 4000);
    // Division 2 is half a beat: 0.2 s at 150 bpm, or 9600 samples, against 5760 for the free time
    // of 120 ms.
    EXPECT_NEAR (a.echoTimeSamples(), 0.5 * 60.0 / 150.0 * rate, 0.01);
    EXPECT_NE (a.echoTimeSamples(), before);
}

TEST (EffectsDelay, PingPongClickReturnsLeftAtHalfLevelThenAlternates)
{
    const float click = 0.01f;
    const int t = 9600; // 200 ms
    const int window = 6;
    // Full crossfeed and width give pure alternation between the sides, and the echo filters are
    // opened wide so they take little from the click.
    auto settings = allOff().page (FxPage::delay, true).set ("delay", 100.0f).set ("delayTime", 200.0f)
                        .set ("crossfeed", 100.0f).set ("delayWidth", 100.0f).set ("delayLow", 20.0f).set ("delayHigh", 20000.0f);

    // A click on either side must give the same echoes: the line is fed with the mean of both
    // channels, so one click arrives at half level.
    for (int clickChannel = 0; clickChannel < 2; ++clickChannel)
    {
        // The fourth repeat lands at 4 * t plus the latency. The extra 2000 samples leave room for
        // that latency and the summing window.
        juce::AudioBuffer<float> input (2, 4 * t + 2000);
        input.clear();
        input.setSample (clickChannel, 0, click);

        int latency = 0;
        const auto single = render (Fx (settings).set ("feedback", 0.0f), input, 512, &latency);
        const int at = t + latency;
        // The echo's filters spread the click over a few samples; their sum is its level.
        EXPECT_NEAR (sumOf (single, 0, at, window) / click, 0.5, 0.02) << clickChannel;
        EXPECT_NEAR (sumOf (single, 1, at, window) / click, 0.0, 1.0e-6) << clickChannel;
        // Nothing before T, and no second repeat.
        EXPECT_LT (single.getMagnitude (0, latency + 10, t - 20), 1.0e-6f);
        // Starts 20 samples before the second repeat would arrive and ends 20 before the fourth,
        // so it covers the places of the second and third on this side.
        EXPECT_LT (single.getMagnitude (0, 2 * t + latency - 20, 2 * t), 1.0e-6f);
        EXPECT_LT (single.getMagnitude (1, 2 * t + latency - 20, 2 * t), 1.0e-6f);

        // With feedback the repeats alternate right, left, right, each fb times the last.
        const auto repeats = render (Fx (settings).set ("feedback", 50.0f), input, 512);
        // Later repeats are divided by this one, which cancels the click level and leaves the
        // feedback factors 0.5, 0.25 and 0.125.
        const double first = sumOf (repeats, 0, at, window);
        EXPECT_NEAR (sumOf (repeats, 1, at, window), 0.0, 1.0e-6);
        EXPECT_NEAR (sumOf (repeats, 1, at + t, window) / first, 0.5, 0.03);
        EXPECT_NEAR (sumOf (repeats, 0, at + t, window) / first, 0.0, 0.01);
        EXPECT_NEAR (sumOf (repeats, 0, at + 2 * t, window) / first, 0.25, 0.03);
        EXPECT_NEAR (sumOf (repeats, 1, at + 2 * t, window) / first, 0.0, 0.01);
        EXPECT_NEAR (sumOf (repeats, 1, at + 3 * t, window) / first, 0.125, 0.03);
    }
}

TEST (EffectsDelay, SyncedQuarterAtTempoAndGlide)
{
    auto s = Fx {};
    s.s.delaySync = 4; // "1/4"
    s.s.bpm = 120.0;
    EXPECT_DOUBLE_EQ (GuitarEffects::echoSeconds (s), 0.5);

    // After prepare the echo time glides from the free time to the synced one, while the
    // line is still empty.
    GuitarEffects stage;
    stage.prepare (rate, 512, s);
    juce::AudioBuffer<float> buffer (2, 2400);
    buffer.clear();
    stage.process (buffer, 0, 2400);
    EXPECT_NEAR (stage.echoTimeSamples(), 24000.0f, 0.01f);

    s.s.bpm = 100.0; // 0.6 s
    stage.setSettings (s);
    stage.process (buffer, 0, 1200); // 25 ms, silence keeps the clocks running too
    // The glide is linear in samples: halfway from 24000 to 28800 is 26400.
    EXPECT_NEAR (stage.echoTimeSamples(), 26400.0f, 1.0f);
    stage.process (buffer, 1200, 1200);
    EXPECT_NEAR (stage.echoTimeSamples(), 28800.0f, 0.01f);

    // The tempo is limited to 30..300 and the division to the table.
    s.s.bpm = 10.0;
    s.s.delaySync = 6;
    // 10 bpm is raised to 30, so a beat lasts 2 s, and division 6 spans two beats.
    EXPECT_DOUBLE_EQ (GuitarEffects::echoSeconds (s), 4.0);
    s.s.delaySync = 99;
    s.s.bpm = 1000.0;
    // Index 99 falls back to the last division, again two beats, and 1000 bpm drops to 300: 2 *
    // 0.2 s = 0.4 s.
    EXPECT_DOUBLE_EQ (GuitarEffects::echoSeconds (s), 0.4);
}

TEST (EffectsReverb, ZeroPreDelayFeedsTheCurrentSample)
{
    juce::AudioBuffer<float> input (2, 6000);
    input.clear();
    input.setSample (0, 10, 0.5f);
    input.setSample (1, 10, -0.25f);
    const auto base = allOff().page (FxPage::reverb, true).set ("reverb", 100.0f);
    // Two samples expressed in milliseconds, about 0.0417, because the parameter takes that unit.
    const float twoSamples = static_cast<float> (2.0 * 1000.0 / rate);

    // If a zero pre-delay read a stale or late sample, the two renders would no longer be exactly
    // two samples apart.
    const auto now = render (Fx (base).set ("preDelay", 0.0f), input);
    const auto later = render (Fx (base).set ("preDelay", twoSamples), input);
    float worst = 0.0f;
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i + 2 < 6000; ++i)
            worst = std::max (worst, std::abs (later.getSample (ch, i + 2) - now.getSample (ch, i)));
    EXPECT_LT (worst, 1.0e-5f);
    // Guards against passing with two silent renders.
    EXPECT_GT (now.getMagnitude (0, 6000), 0.001f);
}

TEST (EffectsMod, StyleOneAndAHalfBlendsFlangerAndPhaserEqually)
{
    EXPECT_FLOAT_EQ (GuitarEffects::modBlend (0.2f, 0.6f, -0.4f, 1.5f), 0.5f * (0.6f - 0.4f));
    // Between chorus and flanger, halfway: 0.5 * (0.2 + 0.6) = 0.4, with no share of the phaser
    // value.
    EXPECT_FLOAT_EQ (GuitarEffects::modBlend (0.2f, 0.6f, -0.4f, 0.5f), 0.4f);
    EXPECT_FLOAT_EQ (GuitarEffects::modBlend (0.2f, 0.6f, -0.4f, 0.0f), 0.2f);
    EXPECT_FLOAT_EQ (GuitarEffects::modBlend (0.2f, 0.6f, -0.4f, 1.0f), 0.6f);
    EXPECT_FLOAT_EQ (GuitarEffects::modBlend (0.2f, 0.6f, -0.4f, 2.0f), -0.4f);

    // The style ramps over 50 ms: halfway from Flanger to Phaser it is 1.5.
    auto s = Fx {}.set ("chorus", 60.0f);
    s.s.modType = 1;
    GuitarEffects stage;
    stage.prepare (rate, 512, s);
    s.s.modType = 2;
    stage.setSettings (s);
    auto buffer = guitarSignal (rate, 1200, 4);
    stage.process (buffer, 0, 1200);
    EXPECT_NEAR (stage.styleValue (FxPage::mod), 1.5f, 1.0e-3f);
}

TEST (EffectsReverb, LineGainsFallSixtyDecibelsOverTheDecay)
{
    // A negative gain marks a case without a fixed gain figure; it is then checked only by the
    // formula in the loop below.
    struct Case { float decay, size; int type; float firstGain, lastGain, firstMs, lastMs; };
    const Case cases[] {
        { 12.0f, 100.0f, 1, 0.962f, 0.912f, 66.8f, 160.4f },
        { 0.2f, 0.0f, 0, 0.724f, 0.460f, 9.36f, 22.46f },
        { 1.8f, 40.0f, 0, -1.0f, -1.0f, 20.6f, 49.4f },
        { 1.8f, 40.0f, 1, -1.0f, -1.0f, 36.8f, 88.2f },
    };
    for (const auto& c : cases)
    {
        auto s = Fx {}.set ("reverbDecay", c.decay).set ("room", c.size);
        s.s.reverbType = c.type;
        GuitarEffects stage;
        stage.prepare (rate, 512, s);
        if (c.firstGain > 0.0f)
        {
            EXPECT_NEAR (stage.reverbLineGain (0), c.firstGain, 0.0015f);
            EXPECT_NEAR (stage.reverbLineGain (7), c.lastGain, 0.0015f);
        }
        EXPECT_NEAR (stage.reverbLineLength (0) / rate * 1000.0, c.firstMs, 0.06);
        EXPECT_NEAR (stage.reverbLineLength (7) / rate * 1000.0, c.lastMs, 0.06);
        for (int k = 0; k < 8; ++k)
        {
            const double t = stage.reverbLineLength (k) / rate;
            // A loop of t seconds needs the gain 0.001^(t / decay) so that repeated passes lose 60
            // dB over the decay time. For 66.8 ms and 12 s that is about 0.962. The actual line
            // length is used, so rounding to samples does not disturb the tight tolerance.
            EXPECT_NEAR (stage.reverbLineGain (k), std::pow (0.001, t / c.decay), 1.0e-5);
        }
    }
}

TEST (EffectsStage, LongBlocksEqualShortBlocks)
{
    auto input = guitarSignal (rate, 6000, 17);
    input.setSample (0, 0, 0.01f); // no leading silence to skip
    auto s = Fx {}.set ("driveMix", 60.0f).set ("chorus", 50.0f).set ("delay", 30.0f).set ("delayTime", 45.0f);
    // The settings change after prepare and before the first sample, so ramps are under way from
    // the start. Ramp progress that depended on block size would show up as a difference.
    const auto run = [&] (int maximumBlock, int block) {
        GuitarEffects stage;
        stage.prepare (rate, maximumBlock, s);
        auto changed = Fx (s).set ("tone", 20.0f).set ("modDepth", 90.0f);
        changed.s.reverbType = 2;
        stage.setSettings (changed); // ramps across chunk boundaries
        auto buffer = input;
        processInBlocks (stage, buffer, block);
        return buffer;
    };
    // The first run hands over 6000 samples in one call although only 64 were prepared, so the
    // stage has to split them. Blocks of 29 put the boundaries at other places.
    const auto a = run (64, 6000), b = run (64, 29), c = run (1024, 1024);
    expectClose (a, b, 1.0e-6f, "64 against 29");
    expectClose (a, c, 1.0e-6f, "64 against 1024");

    // A negative count means "to the end of the buffer".
    GuitarEffects stage;
    // Repeats the steps of run with the same prepared size, so the negative count is the only
    // thing that differs from a.
    stage.prepare (rate, 64, s);
    auto changed = Fx (s).set ("tone", 20.0f).set ("modDepth", 90.0f);
    changed.s.reverbType = 2;
    stage.setSettings (changed);
    auto whole = input;
    stage.process (whole, 0, -1);
    expectClose (a, whole, 1.0e-6f, "negative count");
}

TEST (EffectsStage, HugeInputStaysFiniteAndDecaysToSilence)
{
    // Piles up high drive, feedback, decay, makeup and output settings to stress the recursive
    // parts of the chain.
    auto loud = Fx {}.set ("driveMix", 100.0f).set ("driveGain", 36.0f).set ("chorus", 100.0f).set ("modFeedback", 90.0f)
                    .set ("delay", 100.0f).set ("feedback", 85.0f).set ("reverb", 100.0f).set ("reverbDecay", 12.0f)
                    .set ("output", 6.0f).set ("width", 200.0f).set ("compMakeup", 24.0f).set ("compress", 100.0f);
    loud.s.modType = 1;
    auto buffer = sineSignal (rate, 9600, 82.0f, 10.0f);
    // Overwrites every third sample of the right channel. The index changes parity each step, so
    // the spikes alternate between +10 and -10.
    for (int i = 0; i < 9600; i += 3)
        buffer.setSample (1, i, i % 2 == 0 ? 10.0f : -10.0f);
    const auto out = render (loud, buffer);
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < out.getNumSamples(); ++i)
            ASSERT_TRUE (std::isfinite (out.getSample (ch, i)) && std::abs (out.getSample (ch, i)) < 1.0f) << i;

    // Short tails: after the input stops, the output decays without denormals to exact silence.
    auto brief = Fx (loud).set ("feedback", 0.0f).set ("reverbDecay", 0.2f).set ("modFeedback", 20.0f);
    GuitarEffects stage;
    stage.prepare (rate, 512, brief);
    auto burst = buffer;
    processInBlocks (stage, burst, 512);
    const auto tail = kolvar::testing::feedSilence (stage, 500); // about five seconds
    EXPECT_TRUE (tail.clean);
    EXPECT_EQ (tail.lastPeak, 0.0f);
}

TEST (EffectsStage, SettingsAndProcessDoNotAllocate)
{
    GuitarEffects stage;
    // Memory is claimed here, before the counter exists; the calls after it must manage with what
    // prepare set up.
    stage.prepare (rate, 256, Fx {});
    auto buffer = guitarSignal (rate, 3000, 18);
    // Built ahead of the counter because slot creates juce::String temporaries, which can allocate
    // and would be counted.
    auto other = Fx {}.set ("driveMix", 70.0f).set ("chorus", 40.0f).set ("delay", 30.0f).set ("ceiling", -3.0f);
    other.s.driveType = 2;
    other.s.modType = 2;
    other.s.reverbType = 1;
    other.s.delaySync = 3;
    other.s.bpm = 133.0;

    juce::AudioBuffer<float> silence (2, 300);
    silence.clear();
    kolvar::testing::AllocationCounter counter;
    stage.process (silence, 0, 300); // silence skip
    stage.setSettings (other);
    // A count of zero is a valid empty call, unlike a negative count, which runs to the end of the
    // buffer.
    stage.process (buffer, 0, 0);
    stage.process (buffer, 0, 1000); // longer than the prepared block
    stage.setSettings (Fx {});
    stage.process (buffer, 1000, -1);
    stage.reset();
    EXPECT_EQ (counter.allocations(), 0u);
}

TEST (EffectsStage, GoldenOutput)
{
    const int frames = 8192;
    const auto input = guitarSignal (rate, frames, 19, 0.5f);
    // Holds the three renders end to end, 8192 samples each, so that one golden file covers them
    // all.
    juce::AudioBuffer<float> all (2, 3 * frames);

    auto first = Fx {}.set ("driveMix", 40.0f).set ("chorus", 35.0f).set ("delay", 30.0f).set ("delayTime", 60.0f)
                     .set ("feedback", 40.0f).set ("reverb", 30.0f).set ("compress", 60.0f).set ("body", 3.0f);
    auto second = Fx (first).set ("delayColour", 60.0f).set ("crossfeed", 40.0f).set ("modFeedback", 60.0f).set ("pan", -20.0f);
    second.s.driveType = 1;
    second.s.modType = 1;
    second.s.reverbType = 1;
    second.s.delaySync = 1;
    second.s.bpm = 140.0;
    // Derived from first, not from second, so the changes made for the second render do not carry
    // over.
    auto third = Fx (first).set ("driveGain", 30.0f).set ("driveBias", 60.0f).set ("output", 6.0f).set ("ceiling", -3.0f)
                     .set ("width", 160.0f).set ("damping", 80.0f).set ("preDelay", 30.0f);
    third.s.driveType = 2;
    third.s.modType = 2;
    third.s.reverbType = 2;

    const FxSettings* settings[3] { &first.s, &second.s, &third.s };
    for (int k = 0; k < 3; ++k)
    {
        GuitarEffects stage;
        stage.prepare (rate, 512, *settings[k]);
        auto buffer = input;
        stage.process (buffer, 0, 3000);
        // Only the third render switches styles after 3000 samples, which puts the style ramps
        // themselves into the golden data.
        if (k == 2) // a style change while sounding
        {
            auto changed = third;
            changed.s.driveType = 0;
            changed.s.modType = 0;
            stage.setSettings (changed);
        }
        stage.process (buffer, 3000, frames - 3000);
        for (int ch = 0; ch < 2; ++ch)
            all.copyFrom (ch, k * frames, buffer, ch, 0, frames);
    }
    // The golden data depends on the order of the renders, their settings and the split at 3000,
    // so changing one of these changes the expected output too.
    kolvar::testing::expectMatchesGolden (all, "effects", rate);
}
