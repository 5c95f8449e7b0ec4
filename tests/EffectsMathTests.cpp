#include "dsp/DspMath.h"
#include "dsp/EffectPages.h"
#include "dsp/Oversampler.h"
#include "support/GuitarSignal.h"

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

// The stages' four times oversampler must be juce::dsp::Oversampling<float> (two channels, two
// polyphase IIR half-band stages, maximum quality, integer latency) to the bit: same latency,
// same samples up, same samples down, through every entry point, over blocks of any length,
// after a reset and on near-silent signals (JUCE snaps tiny filter states to zero between blocks).
TEST (StageMath, OversamplerEqualsJuceOversamplingBitForBit)
{
    enum class Path
    {
        planar,      // the pedal and the amplifier
        interleaved, // the Drive page's block path
        fused        // the Drive page's single pass
    };
    struct Case
    {
        Path path;
        int block; // 0: random lengths up to the maximum
        int maximumBlock;
        float level;
    };
    const Case cases[] {
        { Path::planar, 512, 512, 0.6f },      { Path::planar, 1, 512, 0.5f },      { Path::planar, 7, 512, 3.0f },
        { Path::planar, 100, 512, 2.0e-8f },   { Path::planar, 333, 512, 1.0e-5f }, { Path::planar, 0, 300, 0.9f },
        { Path::interleaved, 0, 300, 0.9f },   { Path::interleaved, 1, 300, 0.5f }, { Path::interleaved, 64, 300, 2.0e-8f },
        { Path::interleaved, 333, 333, 1.0e-5f }, { Path::fused, 0, 300, 0.9f },     { Path::fused, 1, 300, 0.5f },
        { Path::fused, 7, 512, 3.0f },         { Path::fused, 100, 512, 2.0e-8f },  { Path::fused, 512, 512, 1.0e-5f },
    };
    constexpr int frames = 6000, resetAt = 4000;
    for (const auto& c : cases)
    {
        SCOPED_TRACE (::testing::Message() << "path " << static_cast<int> (c.path) << " block " << c.block << " level " << c.level);
        juce::dsp::Oversampling<float> reference (2, 2, juce::dsp::Oversampling<float>::filterHalfBandPolyphaseIIR, true, true);
        reference.initProcessing (static_cast<size_t> (c.maximumBlock));
        acoustic::Oversampler ours;
        const int latency = ours.prepare (c.maximumBlock);
        ASSERT_EQ (latency, juce::roundToInt (reference.getLatencyInSamples()));
        ASSERT_EQ (ours.latencyInSamples(), latency);
        EXPECT_NEAR (static_cast<float> (latency), reference.getLatencyInSamples(), 1.0e-4f);

        auto expected = kolvar::testing::guitarSignal (48000.0, frames, 23, c.level);
        expected.clear (2000, 500); // silence inside the signal
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 5000; i < frames; ++i) // a decay deep into the range where states snap
                expected.setSample (ch, i, expected.getSample (ch, i) * std::pow (10.0f, -static_cast<float> (i - 5000) / 100.0f));
        auto actual = expected;
        juce::ScopedNoDenormals noDenormals;
        juce::Random random (5);
        // Something nonlinear between up and down, as the stages do.
        const auto shape = [] (int ch, float v) { return std::tanh ((ch == 0 ? 3.0f : 2.0f) * v); };
        bool wasReset = false;
        float loudest = 0.0f;
        for (int start = 0; start < frames;)
        {
            const int n = std::min (c.block > 0 ? c.block : 1 + random.nextInt (c.maximumBlock), frames - start);
            if (start >= resetAt && ! wasReset)
            {
                reference.reset();
                ours.reset();
                wasReset = true;
            }
            float* e[2] { expected.getWritePointer (0, start), expected.getWritePointer (1, start) };
            juce::dsp::AudioBlock<float> block (e, 2, static_cast<size_t> (n));
            auto referenceUp = reference.processSamplesUp (block);
            float* left = actual.getWritePointer (0, start);
            float* right = actual.getWritePointer (1, start);
            const auto check = [&] (int i, int ch, float& ourSample) {
                ASSERT_EQ (ourSample, referenceUp.getSample (ch, i)) << "up, at " << start << " + " << i / 4.0f;
                ourSample = shape (ch, ourSample);
                referenceUp.setSample (ch, i, shape (ch, referenceUp.getSample (ch, i)));
            };
            if (c.path == Path::planar)
            {
                const auto up = ours.up (left, right, n);
                for (int i = 0; i < 4 * n; ++i)
                {
                    check (i, 0, up.left[i]);
                    check (i, 1, up.right[i]);
                }
                ours.down (left, right, n);
            }
            else if (c.path == Path::interleaved)
            {
                float* up = ours.upInterleaved (left, right, n);
                for (int i = 0; i < 4 * n; ++i)
                    for (int ch = 0; ch < 2; ++ch)
                        check (i, ch, up[2 * i + ch]);
                ours.downInterleaved (left, right, n);
            }
            else
            {
                int k = 0;
                ours.run (left, right, n, [&] (acoustic::oversampling::Lanes& a, acoustic::oversampling::Lanes& b) {
                    float f[8];
                    acoustic::oversampling::store (f, a);
                    acoustic::oversampling::store (f + 4, b);
                    for (int j = 0; j < 8; ++j)
                        check (4 * k + j / 2, j % 2, f[j]);
                    a = acoustic::oversampling::load (f);
                    b = acoustic::oversampling::load (f + 4);
                    ++k;
                });
                ASSERT_EQ (k, n);
            }
            if (::testing::Test::HasFatalFailure())
                return;
            reference.processSamplesDown (block);
            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < n; ++i)
                {
                    ASSERT_EQ (actual.getSample (ch, start + i), expected.getSample (ch, start + i)) << "down, at " << start + i;
                    loudest = std::max (loudest, std::abs (expected.getSample (ch, start + i)));
                }
            start += n;
        }
        EXPECT_TRUE (wasReset);
        EXPECT_GT (loudest, 0.3f * std::min (1.0f, c.level)); // the signal came through
    }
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
