#include "dsp/DspMath.h"

#include <gtest/gtest.h>

#include <cmath>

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
