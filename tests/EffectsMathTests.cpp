#include "dsp/DspMath.h"
#include "dsp/EffectPages.h"

#include <juce_dsp/juce_dsp.h>

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

using acoustic::detail::fastExp;
using acoustic::detail::fastLog;
using acoustic::detail::fastTanh;

// The stages use these in place of the library functions; they must agree with them to float
// precision, or the sound would drift from what the formulas describe.
TEST (StageMath, FastTanhMatchesTheLibrary)
{
    double worstAbsolute = 0.0, worstRelative = 0.0;
    for (double x = -12.0; x <= 12.0; x += 0.000137)
    {
        const auto f = static_cast<float> (x);
        const double exact = std::tanh (static_cast<double> (f));
        const double got = fastTanh (f);
        worstAbsolute = std::max (worstAbsolute, std::abs (got - exact));
        if (std::abs (exact) > 1.0e-6)
            worstRelative = std::max (worstRelative, std::abs (got - exact) / std::abs (exact));
        ASSERT_LE (std::abs (got), 1.0);
    }
    EXPECT_LT (worstAbsolute, 5.0e-7); // a few ulp of 1.0, about -126 dB
    EXPECT_LT (worstRelative, 1.0e-6);
    EXPECT_EQ (fastTanh (0.0f), 0.0f);
    EXPECT_EQ (fastTanh (0.3f), -fastTanh (-0.3f));
    EXPECT_NEAR (fastTanh (1.0e30f), 1.0f, 1.0e-6f);
    EXPECT_NEAR (fastTanh (-std::numeric_limits<float>::infinity()), -1.0f, 1.0e-6f);
    EXPECT_FLOAT_EQ (fastTanh (1.0e-30f), 1.0e-30f);
    // Monotonic to within rounding where the curve flattens.
    for (float x = 0.0f; x < 9.0f; x += 0.001f)
        ASSERT_LE (fastTanh (x), fastTanh (x + 0.001f) + 5.0e-7f) << x;
}

TEST (StageMath, FastExpMatchesTheLibrary)
{
    double worstRelative = 0.0;
    for (double x = -80.0; x <= 80.0; x += 0.00731)
    {
        const auto f = static_cast<float> (x);
        const double exact = std::exp (static_cast<double> (f));
        worstRelative = std::max (worstRelative, std::abs (fastExp (f) - exact) / exact);
    }
    EXPECT_LT (worstRelative, 3.0e-7);
    EXPECT_EQ (fastExp (0.0f), 1.0f);
    EXPECT_TRUE (std::isfinite (fastExp (1000.0f)));
    EXPECT_GE (fastExp (-1000.0f), 0.0f);
}

TEST (StageMath, FastLogMatchesTheLibrary)
{
    double worst = 0.0;
    for (double x = 1.0e-30; x < 1.0e30; x *= 1.000731)
    {
        const auto f = static_cast<float> (x);
        worst = std::max (worst, std::abs (fastLog (f) - std::log (static_cast<double> (f))) / std::max (1.0, std::abs (std::log (static_cast<double> (f)))));
    }
    EXPECT_LT (worst, 3.0e-7);
    EXPECT_EQ (fastLog (1.0f), 0.0f);
}

// The effects' own four times oversampler replaces juce::dsp::Oversampling (two stages,
// polyphase IIR, maximum quality, integer latency) and must give its output to the bit, with the
// same latency, over blocks of any length and after a reset.
TEST (StageMath, OversamplerMatchesJuceToTheBit)
{
    constexpr int maximumBlock = 300;
    acoustic::fx::Oversampler ours;
    juce::dsp::Oversampling<float> reference (2, 2, juce::dsp::Oversampling<float>::filterHalfBandPolyphaseIIR, true, true);
    reference.initProcessing (maximumBlock);
    EXPECT_EQ (ours.prepare (maximumBlock), juce::roundToInt (reference.getLatencyInSamples()));

    juce::Random random (5);
    juce::AudioBuffer<float> a (2, maximumBlock), b (2, maximumBlock);
    juce::ScopedNoDenormals noDenormals;
    int mismatches = 0, compared = 0;
    float loudest = 0.0f;
    for (int pass = 0; pass < 2; ++pass)
    {
        for (int blockIndex = 0; blockIndex < 40; ++blockIndex)
        {
            const int n = blockIndex == 3 ? 1 : 1 + random.nextInt (maximumBlock);
            for (int i = 0; i < n; ++i)
            {
                // A loud part, then a decay into the range where the filters snap their state to 0.
                const float level = blockIndex < 30 ? 0.9f : std::pow (10.0f, -static_cast<float> (blockIndex - 29));
                a.setSample (0, i, level * (2.0f * random.nextFloat() - 1.0f));
                a.setSample (1, i, level * std::sin (0.05f * static_cast<float> (i + blockIndex)));
            }
            b.makeCopyOf (a, true);

            float* up = ours.up (a.getWritePointer (0), a.getReadPointer (1), n);
            juce::dsp::AudioBlock<float> block (b.getArrayOfWritePointers(), 2, static_cast<size_t> (n));
            auto referenceUp = reference.processSamplesUp (block);
            for (int i = 0; i < 4 * n; ++i)
                for (int ch = 0; ch < 2; ++ch)
                {
                    ASSERT_EQ (up[2 * i + ch], referenceUp.getSample (ch, i)) << "up, block " << blockIndex << " sample " << i;
                    // Something non-linear in between, as the Drive page does.
                    const float shaped = std::tanh (2.0f * up[2 * i + ch]);
                    up[2 * i + ch] = shaped;
                    referenceUp.setSample (ch, i, shaped);
                }
            ours.down (a.getWritePointer (0), a.getWritePointer (1), n);
            reference.processSamplesDown (block);
            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < n; ++i)
                {
                    ++compared;
                    loudest = std::max (loudest, std::abs (b.getSample (ch, i)));
                    if (a.getSample (ch, i) != b.getSample (ch, i))
                        ++mismatches;
                }
        }
        ours.reset();
        reference.reset();
    }
    EXPECT_EQ (mismatches, 0) << "of " << compared;
    EXPECT_GT (loudest, 0.5f);
}

// The phaser's allpass coefficient without library calls: (1 - tan w) / (1 + tan w) for
// w = pi f / R, f = base 2^e within [40 Hz, 0.4 R], as the library functions give it.
TEST (StageMath, PhaserCoefficientsMatchTheLibrary)
{
    constexpr double rate = 48000.0;
    const auto limit = static_cast<float> (0.4 * rate);
    const auto piOverRate = static_cast<float> (juce::MathConstants<double>::pi / rate);
    std::vector<float> exponents, bases, expected;
    for (const float base : { 100.0f, 370.0f, 1200.0f, 5000.0f })
        for (float e = -2.0f; e <= 2.0f; e += 0.00173f)
            for (const float sign : { 1.0f, -1.0f })
            {
                exponents.push_back (sign * e);
                if (exponents.size() % 2 == 1)
                    bases.push_back (base);
            }
    if (exponents.size() % 2 == 1)
        exponents.pop_back();
    expected.resize (exponents.size());
    double worst = 0.0;
    std::vector<float> got (exponents.size());
    acoustic::fx::ModPage::phaserCoefficients (exponents.data(), bases.data(), static_cast<int> (bases.size()), limit, piOverRate, got.data());
    int limited = 0;
    for (size_t i = 0; i < exponents.size(); ++i)
    {
        float f = std::min (bases[i / 2] * std::exp2 (exponents[i]), limit);
        limited += f >= limit || f < 40.0f ? 1 : 0;
        f = std::max (f, 40.0f);
        const float tn = std::tan (piOverRate * f);
        const float want = (1.0f - tn) / (1.0f + tn);
        // In units of the last place of the coefficient, or of tan w where (1 - tan w) cancels.
        const double unit = std::max (static_cast<double> (std::abs (std::nextafter (want, 2.0f) - want)), std::ldexp (1.0, -24));
        worst = std::max (worst, std::abs (static_cast<double> (got[i]) - want) / unit);
    }
    EXPECT_LE (worst, 4.0); // the float library itself is within about one unit
    EXPECT_GT (limited, 0);
}
