// The output limiter's ceiling: what leaves the stage never peaks above it.

#include "dsp/GuitarEffects.h"
#include "support/GuitarSignal.h"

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
