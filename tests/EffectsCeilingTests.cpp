// The output limiter's ceiling: what leaves the stage never peaks above it.

#include "dsp/GuitarEffects.h"
#include "support/GuitarSignal.h"

#include <juce_dsp/juce_dsp.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>

using namespace acoustic;

namespace
{
constexpr double rate = 48000.0;

int slot (const char* id)
{
    for (const auto& row : fxParameters())
        if (juce::String (row.id) == id)
            return row.slot;
    ADD_FAILURE() << "no parameter " << id;
    return 0;
}

// Only the Output page: the limiter alone shapes the level.
FxSettings limiterOnly (float ceiling, float outputDb)
{
    FxSettings s;
    s.enabled.fill (false);
    s.enabled[static_cast<size_t> (FxPage::output)] = true;
    s.values[static_cast<size_t> (slot ("ceiling"))] = ceiling;
    s.values[static_cast<size_t> (slot ("output"))] = outputDb;
    return s;
}

juce::AudioBuffer<float> run (const FxSettings& s, juce::AudioBuffer<float> buffer)
{
    GuitarEffects stage;
    stage.prepare (rate, 512, s);
    kolvar::testing::processInBlocks (stage, buffer, 512);
    return buffer;
}

float peakOf (const juce::AudioBuffer<float>& b, int from = 0)
{
    return std::max (b.getMagnitude (0, from, b.getNumSamples() - from), b.getMagnitude (1, from, b.getNumSamples() - from));
}

float decibels (float gain) { return 20.0f * std::log10 (std::max (gain, 1.0e-9f)); }
} // namespace

TEST (EffectsCeiling, OutputPeaksStayAtTheCeilingForEveryCeilingAndDrive)
{
    const auto signal = kolvar::testing::guitarSignal (rate, 96000, 21, 0.5f);
    const float signalPeak = peakOf (signal);
    float worstOvershoot = -100.0f;

    for (const float ceiling : { -12.0f, -9.0f, -6.0f, -3.0f, -1.0f, -0.7f, -0.1f })
        for (const float over : { 0.0f, 3.0f, 6.0f, 12.0f })
        {
            // The signal reaches the limiter `over` dB above the ceiling.
            auto input = signal;
            input.applyGain (std::pow (10.0f, (ceiling + over) / 20.0f) / signalPeak);
            const auto out = run (limiterOnly (ceiling, 0.0f), input);
            const float overshoot = decibels (peakOf (out)) - ceiling;
            worstOvershoot = std::max (worstOvershoot, overshoot);
            EXPECT_LE (overshoot, 0.05f) << "ceiling " << ceiling << " dB, input " << over << " dB over it";
            // And the limiter limits: the peaks reach the ceiling, not far below it.
            if (over >= 3.0f)
            {
                EXPECT_GT (overshoot, -1.5f) << "ceiling " << ceiling << " dB, input " << over << " dB over it";
            }
        }
    std::printf ("worst limiter overshoot: %+.4f dB\n", static_cast<double> (worstOvershoot));
}

TEST (EffectsCeiling, OutputGainAheadOfTheLimiterCannotPushPastTheCeiling)
{
    auto input = kolvar::testing::guitarSignal (rate, 48000, 5, 0.5f);
    input.applyGain (0.9f / peakOf (input));
    for (const float ceiling : { -12.0f, -6.0f, -0.7f })
    {
        const auto out = run (limiterOnly (ceiling, 6.0f), input);
        EXPECT_LE (decibels (peakOf (out)), ceiling + 0.05f) << ceiling;
        // Nothing reaches the safety clamp.
        EXPECT_LT (peakOf (out), 0.999f) << ceiling;
    }
}

TEST (EffectsCeiling, QuietSignalsPassTheLimiterUnchanged)
{
    // Far below the ceiling and below the limiter's first stage, the limiter leaves the level alone.
    auto input = kolvar::testing::guitarSignal (rate, 48000, 9, 0.5f);
    input.applyGain (0.1f / peakOf (input));   // -20 dBFS
    auto off = limiterOnly (-0.7f, 0.0f);
    off.enabled[static_cast<size_t> (FxPage::output)] = false;
    const auto reference = run (off, input);
    const auto limited = run (limiterOnly (-0.7f, 0.0f), input);
    EXPECT_NEAR (decibels (peakOf (limited)), decibels (peakOf (reference)), 0.05f);
}

// The limiter's first stage is juce::dsp::Limiter's: -10 dB, ratio 4, 2 ms attack and a release of
// its own, 200 ms, whatever the user's release, which belongs to the second stage alone. Below
// the ceiling only the first stage acts, so the output is the unlimited signal through that
// compressor, for every release setting.
TEST (EffectsCeiling, TheFirstStageKeepsItsOwnReleaseWhateverTheUserRelease)
{
    auto guitar = kolvar::testing::guitarSignal (rate, 96000, 17, 0.5f);
    guitar.applyGain (0.95f / peakOf (guitar));
    // A loud sine that steps down by 5.6 dB, still above the first stage's threshold: the gain
    // recovers at the first stage's release.
    auto step = kolvar::testing::sineSignal (rate, 48000, 997.0f, 0.95f);
    for (int c = 0; c < 2; ++c)
        step.applyGain (c, 9600, 48000 - 9600, 0.5f);
    const std::pair<const char*, const juce::AudioBuffer<float>*> inputs[] { { "guitar", &guitar }, { "step", &step } };

    for (const auto& [what, input] : inputs)
    {
        auto off = limiterOnly (0.0f, 0.0f);
        off.enabled[static_cast<size_t> (FxPage::output)] = false;
        auto expected = run (off, *input);
        const auto unlimited = expected;

        juce::dsp::Compressor<float> first;
        first.prepare ({ rate, 512, 2 });
        first.setThreshold (-10.0f);
        first.setRatio (4.0f);
        first.setAttack (2.0f);
        first.setRelease (200.0f);
        for (int n = 0; n < expected.getNumSamples(); ++n)
            for (int c = 0; c < 2; ++c)
                expected.setSample (c, n, first.processSample (c, expected.getSample (c, n)));
        auto taken = expected;
        for (int c = 0; c < 2; ++c)
            taken.addFrom (c, 0, unlimited, c, 0, unlimited.getNumSamples(), -1.0f);
        ASSERT_GT (peakOf (taken), 0.2f) << what << ": the first stage must take something off";

        for (const float release : { 5.0f, 90.0f, 500.0f })
        {
            auto s = limiterOnly (0.0f, 0.0f);
            s.values[static_cast<size_t> (slot ("limitRelease"))] = release;
            const auto out = run (s, *input);
            float worst = 0.0f;
            for (int c = 0; c < 2; ++c)
                for (int n = 0; n < out.getNumSamples(); ++n)
                    worst = std::max (worst, std::abs (out.getSample (c, n) - expected.getSample (c, n)));
            EXPECT_LT (worst, 1.0e-6f) << what << ", release " << release << " ms";
        }
    }
}
