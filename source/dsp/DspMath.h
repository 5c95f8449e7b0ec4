#pragma once

#include <cmath>
#include <cstdint>
#include <cstring>

// Small, inlinable replacements for the library functions that dominate the per-sample work of
// the sound stages. They are pure arithmetic, so the compiler evaluates them exactly as the
// processor does, and a silent input stays exactly silent (tanh(0 + c) - tanh(c) is 0).
#if defined(__GNUC__) || defined(__clang__)
 #define KOLVAR_ALWAYS_INLINE inline __attribute__ ((always_inline))
#else
 #define KOLVAR_ALWAYS_INLINE inline
#endif

namespace acoustic::detail
{
// e^x within about 2 ulp for |x| < 87; saturates outside.
KOLVAR_ALWAYS_INLINE float fastExp (float x) noexcept
{
    x = x < -87.0f ? -87.0f : (x > 88.0f ? 88.0f : x);
    // x = n ln2 + r with |r| <= ln2 / 2, ln2 split in two parts to keep r exact.
    // Rounded by truncation (an inline conversion; floor would be a library call here).
    const float t = x * 1.44269504088896341f;
    const int whole = static_cast<int> (t + (t >= 0.0f ? 0.5f : -0.5f));
    const auto n = static_cast<float> (whole);
    const float r = (x - n * 0.693145751953125f) - n * 1.428606765330187045e-06f;
    // Taylor series to r^7 in Estrin's form: shorter dependency chains than Horner's.
    const float r2 = r * r;
    const float r4 = r2 * r2;
    const float low = (1.0f + r) + r2 * (0.5f + r * (1.0f / 6.0f));
    const float high = ((1.0f / 24.0f) + r * (1.0f / 120.0f)) + r2 * ((1.0f / 720.0f) + r * (1.0f / 5040.0f));
    const float p = low + r4 * high;
    const auto bits = static_cast<std::uint32_t> (whole + 127) << 23;
    float scale;
    std::memcpy (&scale, &bits, sizeof scale);
    return p * scale;
}

// Natural logarithm within a few ulp for normal positive x.
KOLVAR_ALWAYS_INLINE float fastLog (float x) noexcept
{
    std::uint32_t bits;
    std::memcpy (&bits, &x, sizeof bits);
    // x = m 2^e with m in [sqrt(1/2), sqrt(2)).
    int e = static_cast<int> ((bits >> 23) & 0xff) - 127;
    bits = (bits & 0x007fffffu) | 0x3f800000u;
    float m;
    std::memcpy (&m, &bits, sizeof m);
    if (m > 1.41421356f)
    {
        m *= 0.5f;
        ++e;
    }
    // log(m) = 2 atanh(s), s = (m - 1) / (m + 1), |s| < 0.172.
    const float s = (m - 1.0f) / (m + 1.0f);
    const float s2 = s * s;
    float p = 1.0f / 9.0f;
    p = p * s2 + 1.0f / 7.0f;
    p = p * s2 + 1.0f / 5.0f;
    p = p * s2 + 1.0f / 3.0f;
    p = p * s2 + 1.0f;
    return 2.0f * s * p + static_cast<float> (e) * 0.693147180559945309f;
}

// tanh(x) within a few ulp: an odd rational approximation on [-7.9, 7.9], +-1 beyond.
KOLVAR_ALWAYS_INLINE float fastTanh (float x) noexcept
{
    const float limit = 7.90531110763549805f;
    const float c = x < -limit ? -limit : (x > limit ? limit : x);
    // No branches, so loops over it vectorise.
    const float x2 = c * c;
    const float x4 = x2 * x2;
    const float x8 = x4 * x4;
    // Numerator and denominator in Estrin's form, evaluated side by side.
    const float p01 = 4.89352455891786e-03f + x2 * 6.37261928875436e-04f;
    const float p23 = 1.48572235717979e-05f + x2 * 5.12229709037114e-08f;
    const float p45 = -8.60467152213735e-11f + x2 * 2.00018790482477e-13f;
    const float p6 = -2.76076847742355e-16f;
    const float p = c * ((p01 + x4 * p23) + x8 * (p45 + x4 * p6));
    const float q01 = 4.89352518554385e-03f + x2 * 2.26843463243900e-03f;
    const float q23 = 1.18534705686654e-04f + x2 * 1.19825839466702e-06f;
    const float q = q01 + x4 * q23;
    const float t = p / q;
    return t > 1.0f ? 1.0f : (t < -1.0f ? -1.0f : t);
}
} // namespace acoustic::detail

//==============================================================================================
// Four-lane SSE2 forms of the functions above, for the pedal and amplifier loops. Each lane does
// exactly the scalar function's operations in the same order, so results are bit-identical.
#if (defined(__SSE2__) || defined(_M_X64)) && ! defined(KOLVAR_NO_STAGE_SSE)
 #include <emmintrin.h>
 #define KOLVAR_STAGE_SSE 1

namespace acoustic::detail
{
// The scalar clamp x < lo ? lo : (x > hi ? hi : x), NaN passed through (MAXPS/MINPS return the
// second operand when either is a NaN).
KOLVAR_ALWAYS_INLINE __m128 clamp4 (__m128 x, __m128 lo, __m128 hi) noexcept
{
    return _mm_min_ps (hi, _mm_max_ps (lo, x));
}

KOLVAR_ALWAYS_INLINE __m128 fastTanh4 (__m128 x) noexcept
{
    const __m128 limit = _mm_set1_ps (7.90531110763549805f);
    const __m128 c = clamp4 (x, _mm_sub_ps (_mm_setzero_ps(), limit), limit);
    const __m128 x2 = _mm_mul_ps (c, c);
    const __m128 x4 = _mm_mul_ps (x2, x2);
    const __m128 x8 = _mm_mul_ps (x4, x4);
    const __m128 p01 = _mm_add_ps (_mm_set1_ps (4.89352455891786e-03f), _mm_mul_ps (x2, _mm_set1_ps (6.37261928875436e-04f)));
    const __m128 p23 = _mm_add_ps (_mm_set1_ps (1.48572235717979e-05f), _mm_mul_ps (x2, _mm_set1_ps (5.12229709037114e-08f)));
    const __m128 p45 = _mm_add_ps (_mm_set1_ps (-8.60467152213735e-11f), _mm_mul_ps (x2, _mm_set1_ps (2.00018790482477e-13f)));
    const __m128 p6 = _mm_set1_ps (-2.76076847742355e-16f);
    const __m128 p = _mm_mul_ps (c, _mm_add_ps (_mm_add_ps (p01, _mm_mul_ps (x4, p23)), _mm_mul_ps (x8, _mm_add_ps (p45, _mm_mul_ps (x4, p6)))));
    const __m128 q01 = _mm_add_ps (_mm_set1_ps (4.89352518554385e-03f), _mm_mul_ps (x2, _mm_set1_ps (2.26843463243900e-03f)));
    const __m128 q23 = _mm_add_ps (_mm_set1_ps (1.18534705686654e-04f), _mm_mul_ps (x2, _mm_set1_ps (1.19825839466702e-06f)));
    const __m128 q = _mm_add_ps (q01, _mm_mul_ps (x4, q23));
    const __m128 one = _mm_set1_ps (1.0f);
    return clamp4 (_mm_div_ps (p, q), _mm_sub_ps (_mm_setzero_ps(), one), one);
}

// Two channels in the low lanes of a vector: (left, right, 0, 0).
KOLVAR_ALWAYS_INLINE __m128 loadPair (const float* left, const float* right) noexcept
{
    return _mm_unpacklo_ps (_mm_load_ss (left), _mm_load_ss (right));
}

KOLVAR_ALWAYS_INLINE void storePair (__m128 v, float* left, float* right) noexcept
{
    _mm_store_ss (left, v);
    _mm_store_ss (right, _mm_shuffle_ps (v, v, _MM_SHUFFLE (1, 1, 1, 1)));
}

// Two adjacent floats (an interleaved left/right pair) in the low lanes.
KOLVAR_ALWAYS_INLINE __m128 loadInterleaved (const float* p) noexcept
{
    return _mm_castpd_ps (_mm_load_sd (reinterpret_cast<const double*> (p)));
}

KOLVAR_ALWAYS_INLINE void storeInterleaved (float* p, __m128 v) noexcept
{
    _mm_store_sd (reinterpret_cast<double*> (p), _mm_castps_pd (v));
}
} // namespace acoustic::detail
#endif
