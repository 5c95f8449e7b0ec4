/*
 * Processes stereo audio in place through tone, compression, drive, modulation, delay, reverb and
 * output stages, reading parameters from a table whose rows hold either one resting value or one
 * value per sample. A row at rest opens a faster path: constants are hoisted, delay lines are read
 * in whole runs, and samples go four at a time, while moving rows fall back to sample-by-sample
 * loops. The run-based paths rely on a read, compute, write order in which no piece is longer than
 * the shortest delay it reads. Buffers and filter poles come from prepare, which has to run before
 * process, and clear empties the signal memory. Filter states live in the page objects, are copied
 * to locals for a loop and stored back afterwards, so consecutive blocks join without a break.
 */
#include "dsp/EffectPages.h"
#include "dsp/DspMath.h"

#include <juce_dsp/juce_dsp.h>

#include <cstdint>
#include <cstring>

// The vector paths use SSE2, the x86-64 baseline; elsewhere (or with KOLVAR_NO_SIMD) the scalar
// paths give the same results.
#if defined(__SSE2__) && ! defined(KOLVAR_NO_SIMD)
 #define KOLVAR_FX_SSE2 1
 #include <emmintrin.h>
#else
 // Defined as 0 rather than left undefined, because the code tests the macro's value with #if as
 // well as combining it with another flag.
 #define KOLVAR_FX_SSE2 0
#endif

namespace acoustic::fx
{
namespace
{
// Four float lanes; the pages put the left and right channel (and sometimes two more values)
// side by side. Every operation is the plain IEEE one, lane by lane, so results are exactly those
// of the scalar code they replace.
#if KOLVAR_FX_SSE2
struct V4
{
    __m128 v;

    // Interleaving (l, 0, 0, 0) with (r, 0, 0, 0) gives (l, r, 0, 0), so the two spare lanes start
    // at zero and the filters can run on them without affecting left or right.
    static V4 of (float l, float r) noexcept { return { _mm_unpacklo_ps (_mm_set_ss (l), _mm_set_ss (r)) }; }
    static V4 of (float a, float b, float c, float d) noexcept { return { _mm_setr_ps (a, b, c, d) }; }
    static V4 all (float x) noexcept { return { _mm_set1_ps (x) }; }
    static V4 load (const float* p) noexcept { return { _mm_loadu_ps (p) }; }
    // Two floats into lanes 0 and 1, zeros above.
    static V4 load2 (const float* p) noexcept { return { _mm_castpd_ps (_mm_load_sd (reinterpret_cast<const double*> (p))) }; }
    void store (float* p) const noexcept { _mm_storeu_ps (p, v); }
    void store2 (float* p) const noexcept { _mm_store_sd (reinterpret_cast<double*> (p), _mm_castps_pd (v)); }
    float left() const noexcept { return _mm_cvtss_f32 (v); }
    float right() const noexcept { return _mm_cvtss_f32 (_mm_shuffle_ps (v, v, _MM_SHUFFLE (1, 1, 1, 1))); }
    float lane2() const noexcept { return _mm_cvtss_f32 (_mm_movehl_ps (v, v)); }
    float lane3() const noexcept { return _mm_cvtss_f32 (_mm_shuffle_ps (v, v, _MM_SHUFFLE (3, 3, 3, 3))); }

    friend V4 operator+ (V4 a, V4 b) noexcept { return { _mm_add_ps (a.v, b.v) }; }
    friend V4 operator- (V4 a, V4 b) noexcept { return { _mm_sub_ps (a.v, b.v) }; }
    friend V4 operator* (V4 a, V4 b) noexcept { return { _mm_mul_ps (a.v, b.v) }; }
    friend V4 operator/ (V4 a, V4 b) noexcept { return { _mm_div_ps (a.v, b.v) }; }
    // For numbers, min (a, b) is a < b ? a : b and max (a, b) is a > b ? a : b.
    friend V4 min (V4 a, V4 b) noexcept { return { _mm_min_ps (a.v, b.v) }; }
    // MAXPS returns its second operand when either input is a NaN, and the scalar fallback's p > q
    // ? p : q does the same. Operand order therefore matters to callers: putting the constant
    // second turns a NaN into that constant.
    friend V4 max (V4 a, V4 b) noexcept { return { _mm_max_ps (a.v, b.v) }; }
    // -0.0f has just the sign bit set, so and-not clears the sign of each lane and leaves the
    // magnitude untouched, including for zero and NaN.
    friend V4 abs (V4 a) noexcept { return { _mm_andnot_ps (_mm_set1_ps (-0.0f), a.v) }; }
    // Lanes 0 and 1 of a, then lanes 0 and 1 of b; lanes 2 and 3 of a (twice).
    static V4 lowHigh (V4 a, V4 b) noexcept { return { _mm_movelh_ps (a.v, b.v) }; }
    static V4 high (V4 a) noexcept { return { _mm_movehl_ps (a.v, a.v) }; }
};
#else
struct V4
{
    float v[4];

    static V4 of (float l, float r) noexcept { return { { l, r, 0.0f, 0.0f } }; }
    static V4 of (float a, float b, float c, float d) noexcept { return { { a, b, c, d } }; }
    static V4 all (float x) noexcept { return { { x, x, x, x } }; }
    static V4 load (const float* p) noexcept { return { { p[0], p[1], p[2], p[3] } }; }
    static V4 load2 (const float* p) noexcept { return { { p[0], p[1], 0.0f, 0.0f } }; }
    void store (float* p) const noexcept { std::copy (v, v + 4, p); }
    void store2 (float* p) const noexcept { p[0] = v[0]; p[1] = v[1]; }
    float left() const noexcept { return v[0]; }
    float right() const noexcept { return v[1]; }
    float lane2() const noexcept { return v[2]; }
    float lane3() const noexcept { return v[3]; }

    template <typename Op>
    static V4 map (V4 a, V4 b, Op op) noexcept { return { { op (a.v[0], b.v[0]), op (a.v[1], b.v[1]), op (a.v[2], b.v[2]), op (a.v[3], b.v[3]) } }; }
    friend V4 operator+ (V4 a, V4 b) noexcept { return map (a, b, [] (float p, float q) { return p + q; }); }
    friend V4 operator- (V4 a, V4 b) noexcept { return map (a, b, [] (float p, float q) { return p - q; }); }
    friend V4 operator* (V4 a, V4 b) noexcept { return map (a, b, [] (float p, float q) { return p * q; }); }
    friend V4 operator/ (V4 a, V4 b) noexcept { return map (a, b, [] (float p, float q) { return p / q; }); }
    friend V4 min (V4 a, V4 b) noexcept { return map (a, b, [] (float p, float q) { return p < q ? p : q; }); }
    friend V4 max (V4 a, V4 b) noexcept { return map (a, b, [] (float p, float q) { return p > q ? p : q; }); }
    friend V4 abs (V4 a) noexcept { return map (a, a, [] (float p, float) { return std::abs (p); }); }
    static V4 lowHigh (V4 a, V4 b) noexcept { return { { a.v[0], a.v[1], b.v[0], b.v[1] } }; }
    static V4 high (V4 a) noexcept { return { { a.v[2], a.v[3], a.v[2], a.v[3] } }; }
};
#endif
using Pair = V4;

// detail::fastTanh on every lane, the same operations in the same order.
inline V4 tanhOf (V4 x) noexcept
{
    const auto limit = V4::all (7.90531110763549805f);
    // The constant is the second operand of max, so a NaN lane becomes -7.905 here and leaves the
    // function close to -1. In the feedback loops that use this curve, this stops a NaN from
    // circulating through the shaped value.
    const auto c = min (max (x, V4::all (-7.90531110763549805f)), limit);
    const auto x2 = c * c;
    const auto x4 = x2 * x2;
    const auto x8 = x4 * x4;
    const auto p01 = V4::all (4.89352455891786e-03f) + x2 * V4::all (6.37261928875436e-04f);
    const auto p23 = V4::all (1.48572235717979e-05f) + x2 * V4::all (5.12229709037114e-08f);
    const auto p45 = V4::all (-8.60467152213735e-11f) + x2 * V4::all (2.00018790482477e-13f);
    const auto p6 = V4::all (-2.76076847742355e-16f);
    const auto p = c * ((p01 + x4 * p23) + x8 * (p45 + x4 * p6));
    const auto q01 = V4::all (4.89352518554385e-03f) + x2 * V4::all (2.26843463243900e-03f);
    const auto q23 = V4::all (1.18534705686654e-04f) + x2 * V4::all (1.19825839466702e-06f);
    const auto q = q01 + x4 * q23;
    const auto t = p / q;
    // Rounding in the quotient can land a hair beyond 1 near the ends of the range, so the result
    // is clamped again. Feedback paths count on the magnitude being at most 1.
    return min (max (t, V4::all (-1.0f)), V4::all (1.0f));
}

// 2^e and tan w for the phaser are worked out in double precision and rounded once, which is
// what the float library functions aim for, without their calls. The series are in Estrin's
// form (short dependency chains); the same code runs on plain doubles and on two-lane vectors.
namespace phaser
{
#if KOLVAR_FX_SSE2
using D = __m128d;
inline D all (double x) noexcept { return _mm_set1_pd (x); }
// GCC and Clang give vector types the arithmetic operators, lane by lane.
#endif

// e^z for |z| <= ln2 / 2, to the z^9 term.
template <typename T, typename C>
KOLVAR_ALWAYS_INLINE T expSeries (T z, C c) noexcept
{
    // Neighbouring terms are paired first and the pairs joined with z^2, z^4 and z^8, so several
    // multiplications can run at once. The argument c turns a constant into T, which lets one body
    // serve both double and the two-lane vector.
    const T z2 = z * z, z4 = z2 * z2, z8 = z4 * z4;
    const T q01 = c (1.0) + z, q23 = c (1.0 / 2) + c (1.0 / 6) * z, q45 = c (1.0 / 24) + c (1.0 / 120) * z;
    const T q67 = c (1.0 / 720) + c (1.0 / 5040) * z, q89 = c (1.0 / 40320) + c (1.0 / 362880) * z;
    return ((q01 + q23 * z2) + (q45 + q67 * z2) * z4) + q89 * z8;
}

// tan v for v in (0, 0.4 pi]: v S(v^2) / C(v^2) with the sine series to v^15 and the cosine
// series to v^16.
template <typename T, typename C>
KOLVAR_ALWAYS_INLINE T tanSeries (T v, C c) noexcept
{
    // Sine and cosine are both series in y = v^2, with the odd factor v put back at the end. The
    // division is well conditioned over the stated range: at v = 0.4 pi the cosine is still about
    // 0.309, whereas closer to pi / 2 it would approach zero.
    const T y = v * v, y2 = y * y, y4 = y2 * y2, y8 = y4 * y4;
    const T s01 = c (1.0) - c (1.0 / 6) * y, s23 = c (1.0 / 120) - c (1.0 / 5040) * y;
    const T s45 = c (1.0 / 362880) - c (1.0 / 39916800) * y, s67 = c (1.0 / 6227020800.0) - c (1.0 / 1307674368000.0) * y;
    const T sn = (s01 + s23 * y2) + (s45 + s67 * y2) * y4;
    const T c01 = c (1.0) - c (1.0 / 2) * y, c23 = c (1.0 / 24) - c (1.0 / 720) * y;
    const T c45 = c (1.0 / 40320) - c (1.0 / 3628800) * y, c67 = c (1.0 / 479001600.0) - c (1.0 / 87178291200.0) * y;
    const T cs = ((c01 + c23 * y2) + (c45 + c67 * y2) * y4) + c (1.0 / 20922789888000.0) * y8;
    return v * sn / cs;
}

inline double exp2 (double x) noexcept
{
    // The clamp keeps m + 1023 between 903 and 1143, inside the exponent field of a normal double,
    // and keeps the result within the range of a float, to which the caller converts it.
    x = std::min (std::max (x, -120.0), 120.0);
    // Rounding to nearest leaves a remainder of at most 0.5, which times ln 2 stays inside the
    // range expSeries is meant for. For x = 1.3, m is 1, the series gives 2^0.3 = 1.2311, and
    // scaling by 2 yields 2.462.
    const double m = std::nearbyint (x);
    const double p = expSeries ((x - m) * 0.693147180559945309417, [] (double k) { return k; });
    // Places the biased exponent directly into the bits of a double with a zero mantissa, which is
    // exactly 2^m. For m = 1 the field holds 1024, which reads back as 2.0.
    const auto bits = static_cast<std::uint64_t> (static_cast<std::int64_t> (m) + 1023) << 52;
    double scale;
    std::memcpy (&scale, &bits, sizeof scale);
    return p * scale;
}
} // namespace phaser

// detail::FractionalDelayLine::tapFor for n delays on a line whose longest delay is `longest`.
void splitTaps (const float* delays, float longest, int* backs, float* fracs, int n) noexcept
{
    // Each delay becomes an integer distance to the older neighbour plus a weight for the newer
    // one. A delay of 10.25 gives back = 11 and frac = 0.75, so the read is a quarter of the
    // sample 11 back and three quarters of the one 10 back. A whole delay of 10 gives back = 10
    // and frac = 0.
    int k = 0;
#if KOLVAR_FX_SSE2
    const __m128 one = _mm_set1_ps (1.0f), top = _mm_set1_ps (longest), zero = _mm_setzero_ps();
    for (; k + 4 <= n; k += 4)
    {
        // max picks 1 for a non-number, as tapFor does.
        const __m128 d = _mm_min_ps (_mm_max_ps (_mm_loadu_ps (delays + k), one), top);
        // Truncation equals floor here because d has already been raised to at least 1, so the
        // fraction computed next is never negative.
        const __m128i whole = _mm_cvttps_epi32 (d);
        const __m128 fraction = _mm_sub_ps (d, _mm_cvtepi32_ps (whole));
        const __m128 above = _mm_cmpgt_ps (fraction, zero);
        // back = whole + 1 where there is a fraction (the mask is -1 there).
        _mm_storeu_si128 (reinterpret_cast<__m128i*> (backs + k), _mm_sub_epi32 (whole, _mm_castps_si128 (above)));
        // The mask forces the weight to 0 for a whole delay. Without it, 1 - 0 would give a weight
        // of 1 with back equal to the delay itself, and the read would land one sample too late in
        // the line.
        _mm_storeu_ps (fracs + k, _mm_and_ps (above, _mm_sub_ps (one, fraction)));
    }
#endif
    // Finishes the last n % 4 delays after the vector loop, or does the whole job in a build
    // without SSE2.
    for (; k < n; ++k)
    {
        float d = delays[k];
        // The comparison is phrased so that a NaN fails d >= 1 and ends up as a delay of 1.
        // Turning the test round to d < 1 would let the NaN through to the integer conversion.
        d = d >= 1.0f ? (d <= longest ? d : longest) : 1.0f;
        const auto whole = static_cast<int> (d);
        const float fraction = d - static_cast<float> (whole);
        backs[k] = fraction > 0.0f ? whole + 1 : whole;
        fracs[k] = fraction > 0.0f ? 1.0f - fraction : 0.0f;
    }
}
} // namespace

// Turns modulation into allpass coefficients: f = base * 2^exponent, held between 40 Hz and the
// limit, then (1 - tan w) / (1 + tan w). The exponents and results are left/right pairs, so both
// arrays need 2n entries while bases needs n. At f = R / 4, w is pi / 4, its tangent is 1 and the
// coefficient is 0, which makes each allpass a plain one-sample delay.
void ModPage::phaserCoefficients (const float* exponents, const float* bases, int n, float limit, float piOverRate, float* out) noexcept
{
    // Two passes with short chains each, so that many samples are in flight: first the
    // frequencies' w = pi f / R (into out), then the coefficients.
#if KOLVAR_FX_SSE2
    using namespace phaser;
    const auto c = [] (double k) { return _mm_set1_pd (k); };
    const auto zero = _mm_setzero_si128();
    for (int k = 0; k < n; ++k)
    {
        const __m128 e = _mm_castpd_ps (_mm_load_sd (reinterpret_cast<const double*> (exponents + 2 * k)));
        const __m128d x = _mm_min_pd (_mm_max_pd (_mm_cvtps_pd (e), all (-120.0)), all (120.0));
        // The conversion rounds to nearest under the default rounding mode, matching nearbyint in
        // the scalar path. A truncating conversion would let the remainder approach 1 and take the
        // series outside its range.
        const __m128i whole = _mm_cvtpd_epi32 (x);
        const __m128d p = expSeries ((x - _mm_cvtepi32_pd (whole)) * all (0.693147180559945309417), c);
        // Interleaving with zeros widens each 32-bit biased exponent to 64 bits, so the shift by
        // 52 drops it into the exponent field of its own double lane.
        const __m128i bits = _mm_slli_epi64 (_mm_unpacklo_epi32 (_mm_add_epi32 (whole, _mm_set1_epi32 (1023)), zero), 52);
        const __m128 power = _mm_cvtpd_ps (p * _mm_castsi128_pd (bits));
        // The upper limit is applied before the 40 Hz floor, so the floor has the last word. Both
        // bounds keep w positive and, with the limit the caller passes (0.4 of the sample rate),
        // at or below 0.4 pi, which tanSeries needs.
        __m128 f = _mm_min_ps (_mm_mul_ps (_mm_set1_ps (bases[k]), power), _mm_set1_ps (limit));
        f = _mm_max_ps (f, _mm_set1_ps (40.0f));
        _mm_store_sd (reinterpret_cast<double*> (out + 2 * k), _mm_castps_pd (_mm_mul_ps (_mm_set1_ps (piOverRate), f)));
    }
    const __m128 one = _mm_set1_ps (1.0f);
    for (int k = 0; k < n; ++k)
    {
        // This pass works in place: each w pair is read from out before the coefficient pair
        // overwrites the same two floats. The loop must therefore not start until the first pass
        // has filled those entries.
        const __m128d v = _mm_cvtps_pd (_mm_castpd_ps (_mm_load_sd (reinterpret_cast<const double*> (out + 2 * k))));
        const __m128 tn = _mm_cvtpd_ps (tanSeries (v, c));
        _mm_store_sd (reinterpret_cast<double*> (out + 2 * k), _mm_castps_pd (_mm_div_ps (_mm_sub_ps (one, tn), _mm_add_ps (one, tn))));
    }
#else
    const auto c = [] (double k) { return k; };
    for (int i = 0; i < 2 * n; ++i)
    {
        // Here i counts channels as well as samples, so i / 2 picks the base that the left and
        // right entries of one sample share.
        float f = std::min (bases[i / 2] * static_cast<float> (phaser::exp2 (static_cast<double> (exponents[i]))), limit);
        if (f < 40.0f)
            f = 40.0f;
        const auto tn = static_cast<float> (phaser::tanSeries (static_cast<double> (piOverRate * f), c));
        out[i] = (1.0f - tn) / (1.0f + tn);
    }
#endif
}

namespace
{
// Delays of the four diffusers: the first two are chained on the left channel and the last two on
// the right. The sides have different times, so the same input is smeared differently on each. A
// longer time would have to fit the 25 ms lines that prepare allocates.
constexpr double diffuserMilliseconds[4] { 3.7, 7.9, 5.3, 11.1 };

// The values of a table row for samples k .. k + 3.
inline V4 rowQuad (const Table& t, int row, int k) noexcept
{
    const auto r = static_cast<size_t> (row);
    // A stride of 0 means the row has a single value, so loading four from it would read past that
    // value; it is spread over the lanes instead. For a moving row the caller must make sure that
    // k + 3 is still inside the chunk.
    return t.stride[r] == 0 ? V4::all (t.data[r][0]) : V4::load (t.data[r] + k);
}

// A Schroeder allpass over a run: out = v - 0.6 in, the line takes in + 0.6 out.
void schroederRun (BlockDelayLine& line, BlockDelayLine::Tap tap, const float* in, float* out, int n, float& peak) noexcept
{
    // Holds the line's new samples until the piece is finished, since they may only be stored
    // after its reads are done. Its size is one of the three bounds on a piece.
    float written[256];
    // Reading a run touches the line up to count - back samples relative to the write position, so
    // back - 1 is the longest run that stays on samples already written. With back = 5, four reads
    // cover distances 5 to 1; a fifth would need a sample this piece has yet to produce. The
    // minimum of 1 keeps the loop moving when back is 1.
    const int longest = std::max (1, tap.back - 1);
    V4 peaks = V4::all (0.0f);
    for (int start = 0; start < n;)
    {
        const int count = std::min ({ longest, n - start, 256 });
        // The delayed samples go straight into out and are then replaced by the result. The input
        // must not overlap out, because this read would overwrite it before it is used.
        line.readRun (tap, out + start, count);
        int i = 0;
        for (; i + 4 <= count; i += 4)
        {
            const auto x = V4::load (in + start + i);
            const auto o = V4::load (out + start + i) - V4::all (0.6f) * x;
            const auto w = x + V4::all (0.6f) * o;
            o.store (out + start + i);
            w.store (written + i);
            peaks = max (peaks, abs (w));
        }
        for (; i < count; ++i)
        {
            const float x = in[start + i];
            const float o = out[start + i] - 0.6f * x;
            const float w = x + 0.6f * o;
            out[start + i] = o;
            written[i] = w;
            peak = std::max (peak, std::abs (w));
        }
        line.writeRun (written, count);
        start += count;
    }
    // The vector loop keeps a separate maximum in each lane and the scalar tail updates peak
    // directly, so the two are joined here. What is measured is the signal stored in the line, not
    // the output.
    peak = std::max ({ peak, peaks.left(), peaks.right(), peaks.lane2(), peaks.lane3() });
}
} // namespace

//==============================================================================================
void TonePage::process (const Table& t, Stereo x, int n) noexcept
{
    // Both channels side by side.
    auto& l = states[0];
    auto& r = states[1];
    // Filter memories are gathered into left/right vectors for the loop and put back at the end.
    // Keeping them in locals avoids a load and store per sample, but an early return added to the
    // loop would lose the updates.
    auto lowCutState = V4::of (l.lowCut, r.lowCut), bodyState = V4::of (l.body, r.body);
    auto airState = V4::of (l.air, r.air), highCutState = V4::of (l.highCut, r.highCut);
    const auto one = V4::all (1.0f);
    const auto airKeep = V4::all (airPole), airIn = V4::all (1.0f - airPole);
    for (int k = 0; k < n; ++k)
    {
        const auto lowCutPole = V4::all (t (lowCut, k)), bodyGain = V4::all (t (body, k)), bodyPole = V4::all (t (bodyFreq, k));
        const auto airGain = V4::all (t (air, k)), highCutPole = V4::all (t (tone, k));
        // Mix percentage and page switch multiply into one factor: 50 with the switch at 1 gives
        // 0.5. At 0 the output is the input, yet the filters keep following the signal, so raising
        // the amount later does not start them from stale values.
        const auto amount = V4::all (t (toneMix, k) / 100.0f * t (switchRow (FxPage::tone), k));
        const auto d = V4::of (x.left[k], x.right[k]);
        // A one-pole low-pass tracks the lows, and subtracting it from the input leaves the
        // high-passed signal. A pole nearer 1 follows more slowly and so cuts less.
        lowCutState = (one - lowCutPole) * d + lowCutPole * lowCutState;
        const auto h = d - lowCutState;
        bodyState = (one - bodyPole) * h + bodyPole * bodyState;
        // Acts as a low shelf: the low part of h is added again with weight bodyGain - 1. A gain
        // of 1 adds nothing, 2 doubles the lows, and content above the corner passes almost
        // unchanged.
        const auto z = h + (bodyGain - one) * bodyState;
        airState = airIn * z + airKeep * airState;
        // The mirror image of the previous step: z - airState is the part above the fixed air
        // corner, scaled by airGain - 1. A gain of 1 again leaves the signal as it was.
        const auto w = z + (airGain - one) * (z - airState);
        highCutState = (one - highCutPole) * w + highCutPole * highCutState;
        const auto y = d + (highCutState - d) * amount;
        x.left[k] = y.left();
        x.right[k] = y.right();
    }
    l.lowCut = lowCutState.left(), r.lowCut = lowCutState.right();
    l.body = bodyState.left(), r.body = bodyState.right();
    l.air = airState.left(), r.air = airState.right();
    l.highCut = highCutState.left(), r.highCut = highCutState.right();
}

//==============================================================================================
CompPage::CompPage() = default;
CompPage::~CompPage() = default;

void CompPage::prepare (double rate, int) { compressor.prepare (rate); }

void CompPage::setParameters (float threshold, float ratio, float attack, float release)
{
    // A ratio below 1 would ask for expansion instead of compression, so it is raised to 1, where
    // the level passes unchanged.
    compressor.set (threshold, std::max (1.0f, ratio), attack, release);
}

void CompPage::clear() noexcept { compressor.reset(); }

void CompPage::process (const Table& t, Stereo x, int n) noexcept
{
    for (int k = 0; k < n; ++k)
    {
        const float makeup = t (compMakeup, k);
        const float amount = t (compress, k) / 100.0f * t (switchRow (FxPage::comp), k);
        for (int ch = 0; ch < 2; ++ch)
        {
            const float in = x[ch][k];
            // The detector is fed even when amount is 0, so its envelope is already current when
            // the page fades in. The channels are processed separately through their channel
            // index.
            const float c = compressor.process (static_cast<size_t> (ch), in);
            // Makeup gain applies to the compressed signal alone before the blend. With in = 0.8,
            // c = 0.4, makeup = 1.5 and amount = 0.5 the wet value is 0.6 and the output 0.7.
            x[ch][k] = in + (c * makeup - in) * amount;
        }
    }
}

//==============================================================================================
DrivePage::DrivePage() = default;
DrivePage::~DrivePage() = default;

int DrivePage::prepare (double rate, int maximumBlock)
{
    // Style advances once per oversampled frame, so its 50 ms ramp is counted at four times the
    // rate: 9600 steps at 48 kHz. The poles below use the same fourfold rate because their filters
    // run between the up and down conversion; using the plain rate would shift their corners up by
    // a factor of four.
    style.reset (static_cast<int> (std::floor (4.0 * rate * 0.05)));
    cabinetHighPole = poleOf (4200.0f, 4.0 * rate);
    cabinetLowPole = poleOf (90.0f, 4.0 * rate);
    dcPole = poleOf (dcHz, 4.0 * rate);
    return oversampling.prepare (maximumBlock);
}

void DrivePage::clear() noexcept
{
    oversampling.reset();
    // Clears the filter memories together with the oversampler's, since a leftover from either
    // would sound in the next block. The style ramp is a setting rather than signal memory and
    // stays where it is.
    states = {};
}

// Morphs between three curves as e rises: tanh at 0, a scaled arctangent at 1 and a hard clip with
// falling output at 2. Values between them are linear blends, so e = 1.25 is three quarters
// arctangent and one quarter clip. The pieces meet at 1, so sweeping the style makes no jump.
float DrivePage::shape (float w, float e) noexcept
{
    if (e <= 0.0f)
        return detail::fastTanh (w);
    // The factor 2 / pi scales the arctangent's limit of pi / 2 to 1. It is worked out before the
    // next branch because both remaining ranges blend with it.
    const float arc = (2.0f / pi) * std::atan (1.8f * w);
    if (e <= 1.0f)
    {
        const float t = detail::fastTanh (w);
        return t + e * (arc - t);
    }
    // The clip is reached at |w| = 0.4, and beyond that the divisor lowers the output as the drive
    // rises: w = 1 gives 1 / 1.15 = 0.87. Above e = 2 the next line would extrapolate past this
    // curve.
    const float clipped = juce::jlimit (-1.0f, 1.0f, 2.5f * w) / (1.0f + 0.15f * std::abs (w));
    return arc + (e - 1.0f) * (clipped - arc);
}

void DrivePage::process (const Table& t, Stereo x, Stereo dry, int n) noexcept
{
    // True when each value the shaper and its filters read is constant over the chunk, which
    // allows reading column 0 once. The mix and switch rows are left out on purpose, since mix
    // reads them per sample on each path. A new parameter inside the oversampled part has to be
    // added to this test.
    const bool steady = ! style.isSmoothing() && t.stride[driveGain] == 0 && t.stride[driveBias] == 0 && t.stride[driveTone] == 0
                     && t.stride[cabinet] == 0 && t.stride[driveLevel] == 0;
    // The order of the conditions matters: runSteady processes x as a side effect, so it may be
    // reached only after the steady and pure-tanh tests have passed. When it returns true the
    // audio is already back at the base rate and just the dry blend is left.
    if (steady && style.getTargetValue() <= 0.0f && runSteady (t, x, n))
    {
        mix (t, x, dry, n);
        return;
    }
    float* over = oversampling.upInterleaved (x.left, x.right, n); // L R L R ... at four times the rate
    const int total = 4 * n;
    if (steady)
    {
        // Nothing moves in this chunk: first the curve over the whole buffer, then both
        // channels' filters side by side.
        const float e = style.getTargetValue();
        const float g = t (driveGain, 0), b = 0.0035f * t (driveBias, 0), tonePole = t (driveTone, 0);
        const float cab = t (cabinet, 0) / 100.0f, lvl = t (driveLevel, 0);
        // The curve's output for silence, since the drive term vanishes there. Subtracting it
        // makes zero input give exactly zero; a driveBias of 100 sets b = 0.35, for which tanh
        // alone would leave a constant 0.336.
        const float centre = shape (b, e);
        int i = 0;
        if (e <= 0.0f)
        {
            const auto gain = V4::all (g), bias = V4::all (b), middle = V4::all (centre);
            for (; i + 4 <= 2 * total; i += 4)
                (tanhOf (gain * V4::load (over + i) + bias) - middle).store (over + i);
            for (; i < 2 * total; ++i)
                over[i] = detail::fastTanh (g * over[i] + b) - centre;
        }
        else
            for (; i < 2 * total; ++i)
                over[i] = shape (g * over[i] + b, e) - centre;

        // The shaper has no memory, so it can be finished over the whole buffer first. These
        // recursive filters do have memory and must take the frames in time order, though left and
        // right can share a vector.
        auto& l = states[0];
        auto& r = states[1];
        auto dcInput = V4::of (l.dcInput, r.dcInput), dcOutput = V4::of (l.dcOutput, r.dcOutput);
        auto tone = V4::of (l.tone, r.tone), high = V4::of (l.cabinetHigh, r.cabinetHigh), low = V4::of (l.cabinetLow, r.cabinetLow);
        const auto dc = V4::all (dcPole);
        const auto toneIn = V4::all (1.0f - tonePole), toneKeep = V4::all (tonePole);
        const auto highIn = V4::all (1.0f - cabinetHighPole), highKeep = V4::all (cabinetHighPole);
        const auto lowIn = V4::all (1.0f - cabinetLowPole), lowKeep = V4::all (cabinetLowPole);
        const auto cabinetAmount = V4::all (cab), level = V4::all (lvl);
        for (int k = 0; k < total; ++k)
        {
            const auto shaped = V4::load2 (over + 2 * k);
            // First-order DC blocker: the difference of successive inputs removes a constant, and
            // the pole near 1 restores the frequencies above its corner.
            const auto y = shaped - dcInput + dc * dcOutput;
            dcInput = shaped;
            dcOutput = y;
            tone = toneIn * y + toneKeep * tone;
            high = highIn * tone + highKeep * high;
            // The 90 Hz low-pass runs on the output of the 4200 Hz one, so high - low is a
            // band-pass between these corners. The line after this blends it with tone: an amount
            // of 0 gives tone alone, 1 gives the band-pass alone.
            low = lowIn * high + lowKeep * low;
            ((tone + cabinetAmount * (high - low - tone)) * level).store2 (over + 2 * k);
        }
        l.dcInput = dcInput.left(), r.dcInput = dcInput.right();
        l.dcOutput = dcOutput.left(), r.dcOutput = dcOutput.right();
        l.tone = tone.left(), r.tone = tone.right();
        l.cabinetHigh = high.left(), r.cabinetHigh = high.right();
        l.cabinetLow = low.left(), r.cabinetLow = low.right();
    }
    // The starting style of -1 lies outside the range of 0 to 2 that the curves span, so the first
    // frame always computes an offset. After that the offset is reused until style or bias
    // changes, saving a call to shape per frame at rest.
    float lastStyle = -1.0f, lastBias = 0.0f, offset = 0.0f;
    for (int i = 0; ! steady && i < total; ++i)
    {
        // Four oversampled frames share one table column: frames 0 to 3 use sample 0, frames 4 to
        // 7 use sample 1. Style alone moves within such a group.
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
            float& sample = over[2 * i + ch];
            const float shaped = shape (g * sample + b, e) - offset;
            // An asymmetric curve leaves DC on the signal: a high-pass well below the guitar removes it.
            const float y = shaped - st.dcInput + dcPole * st.dcOutput;
            st.dcInput = shaped;
            st.dcOutput = y;
            const float s1 = lowPass (st.tone, y, tonePole);
            const float s2 = lowPass (st.cabinetHigh, s1, cabinetHighPole);
            const float s3 = lowPass (st.cabinetLow, s2, cabinetLowPole);
            sample = (s1 + cab * (s2 - s3 - s1)) * lvl;
        }
    }
    oversampling.downInterleaved (x.left, x.right, n);
    mix (t, x, dry, n);
}

void DrivePage::mix (const Table& t, Stereo x, Stereo dry, int n) noexcept
{
    for (int k = 0; k < n; ++k)
    {
        // Here dry must be a separate copy of the signal from before the drive. If it shared
        // memory with x, the difference would be 0 and the mix control would have no effect.
        const float amount = t (driveMix, k) / 100.0f * t (switchRow (FxPage::drive), k);
        x.left[k] = dry.left[k] + (x.left[k] - dry.left[k]) * amount;
        x.right[k] = dry.right[k] + (x.right[k] - dry.right[k]) * amount;
    }
}

namespace
{
// The oversampler's lanes and V4 hold the same four floats.
KOLVAR_ALWAYS_INLINE V4 fromLanes (const oversampling::Lanes& v) noexcept
{
#if KOLVAR_FX_SSE2 && KOLVAR_STAGE_SSE
    // With both flags set the two types wrap the same register, so the conversion costs nothing.
    // Otherwise one side may be a plain array, and the values go through memory in unchanged lane
    // order.
    return { v };
#else
    float f[4];
    oversampling::store (f, v);
    return V4::load (f);
#endif
}

KOLVAR_ALWAYS_INLINE oversampling::Lanes toLanes (const V4& x) noexcept
{
#if KOLVAR_FX_SSE2 && KOLVAR_STAGE_SSE
    return x.v;
#else
    float f[4];
    x.store (f);
    return oversampling::load (f);
#endif
}
} // namespace

// The steady tanh curve inside the oversampler's single pass: the operations of the block path,
// frame by frame in the same order.
bool DrivePage::runSteady (const Table& t, Stereo x, int n) noexcept
{
    // Reads column 0 throughout and shapes with tanh regardless of style, so it depends on the
    // caller having checked that the rows rest and that the style is at or below 0. It leaves the
    // wet signal in x, without the dry blend.
    const float g = t (driveGain, 0), b = 0.0035f * t (driveBias, 0), tonePole = t (driveTone, 0);
    const float cab = t (cabinet, 0) / 100.0f, lvl = t (driveLevel, 0);
    const float centre = shape (b, style.getTargetValue());
    auto& l = states[0];
    auto& r = states[1];
    auto dcInput = V4::of (l.dcInput, r.dcInput), dcOutput = V4::of (l.dcOutput, r.dcOutput);
    auto tone = V4::of (l.tone, r.tone), high = V4::of (l.cabinetHigh, r.cabinetHigh), low = V4::of (l.cabinetLow, r.cabinetLow);
    const auto gain = V4::all (g), bias = V4::all (b), middle = V4::all (centre);
    const auto dc = V4::all (dcPole);
    const auto toneIn = V4::all (1.0f - tonePole), toneKeep = V4::all (tonePole);
    const auto highIn = V4::all (1.0f - cabinetHighPole), highKeep = V4::all (cabinetHighPole);
    const auto lowIn = V4::all (1.0f - cabinetLowPole), lowKeep = V4::all (cabinetLowPole);
    const auto cabinetAmount = V4::all (cab), level = V4::all (lvl);
    // Handles one stereo frame in lanes 0 and 1. When a vector holds two frames the upper lanes
    // run through the same arithmetic, but lanes do not mix here, and the upper results and states
    // are dropped. The captured states make the order of calls significant: each call is one step
    // in time.
    const auto filter = [&] (V4 shaped) {
        const auto y = shaped - dcInput + dc * dcOutput;
        dcInput = shaped;
        dcOutput = y;
        tone = toneIn * y + toneKeep * tone;
        high = highIn * tone + highKeep * high;
        low = lowIn * high + lowKeep * low;
        return (tone + cabinetAmount * (high - low - tone)) * level;
    };
    oversampling.run (x.left, x.right, n, [&] (oversampling::Lanes& firstLanes, oversampling::Lanes& secondLanes) {
        // Each vector holds two frames as (L, R, L, R). The shaper treats the four values at once,
        // then V4::high brings the later frame down to the lanes the filter uses, and lowHigh
        // packs the two results in their original order.
        V4 first = fromLanes (firstLanes), second = fromLanes (secondLanes);
        const auto a = tanhOf (gain * first + bias) - middle;
        const auto c = tanhOf (gain * second + bias) - middle;
        // Frame by frame, in order.
        const auto o0 = filter (a);
        const auto o1 = filter (V4::high (a));
        const auto o2 = filter (c);
        const auto o3 = filter (V4::high (c));
        firstLanes = toLanes (V4::lowHigh (o0, o1));
        secondLanes = toLanes (V4::lowHigh (o2, o3));
    });
    l.dcInput = dcInput.left(), r.dcInput = dcInput.right();
    l.dcOutput = dcOutput.left(), r.dcOutput = dcOutput.right();
    l.tone = tone.left(), r.tone = tone.right();
    l.cabinetHigh = high.left(), r.cabinetHigh = high.right();
    l.cabinetLow = low.left(), r.cabinetLow = low.right();
    return true;
}

//==============================================================================================
void ModPage::prepare (double rate, int maximumBlock)
{
    sampleRate = rate;
    for (auto* rows : { &chorusDelay, &flangerDelay })
        for (auto& row : *rows)
            row.assign (static_cast<size_t> (maximumBlock), 0.0f);
    // Coefficients and exponents hold a left/right pair per sample, while the bases hold one value
    // for both. Taps need four entries per sample: chorus and flanger for each channel. A block
    // longer than maximumBlock would overrun these arrays.
    coefficients.assign (static_cast<size_t> (2 * maximumBlock + 2), 0.0f);
    phaserExponents.assign (static_cast<size_t> (2 * maximumBlock + 2), 0.0f);
    phaserBases.assign (static_cast<size_t> (maximumBlock + 1), 0.0f);
    tapBacks.assign (static_cast<size_t> (4 * maximumBlock), 1);
    tapFracs.assign (static_cast<size_t> (4 * maximumBlock), 0.0f);
    // The lines hold 80 ms. With modCentre and modDepth at 100 the longest chorus tap is 30.5 + 8
    // = 38.5 ms, so it fits; widening the sweep in process means checking this length too.
    for (auto& line : lines)
        line.setSize (static_cast<int> (0.08 * rate) + 4);
    memory = lines[0].size();
    // Marks the cached phaser frequency as stale, so a centre of 0 or more is computed afresh in
    // the first block after preparing.
    phaserBaseCentre = -1.0f;
}

void ModPage::clear() noexcept
{
    // Line contents and filter states are cleared together because both feed back into the output.
    // The LFO phase is not touched, so the sweep carries on from where it was.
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
    // The style runs from chorus at 0 through flanger at 1 to phaser at 2. At 1.25 the result is
    // 0.75 flanger plus 0.25 phaser, and both formulas give the flanger at exactly 1.
    if (r <= 1.0f)
        return chorusTap + r * (flangerTap - chorusTap);
    return flangerTap + (r - 1.0f) * (phaser - flangerTap);
}

void ModPage::advance (const Table& t, int n) noexcept
{
    const double toPhase = twoPi / sampleRate;
    // Moves the LFO on by n samples without touching audio. At a resting rate one multiplication
    // replaces the loop, and fmod is needed because a long block may span several cycles.
    if (t.stride[modRate] == 0)
    {
        lfoPhase = std::fmod (lfoPhase + static_cast<double> (n) * (static_cast<double> (t (modRate, 0)) * toPhase), twoPi);
        return;
    }
    for (int k = 0; k < n; ++k)
    {
        lfoPhase += static_cast<double> (t (modRate, k)) * toPhase;
        // One subtraction is enough here because a single step is far less than a full turn as
        // long as the LFO rate is below the sample rate.
        if (lfoPhase > twoPi)
            lfoPhase -= twoPi;
    }
}

void ModPage::advanceEmpty (juce::SmoothedValue<float, juce::ValueSmoothingTypes::Linear>& rate, int n) noexcept
{
    const double toPhase = twoPi / sampleRate;
    // Same phase movement as advance, but the rate comes from its smoother instead of a table.
    // During a ramp getNextValue is called n times, which also moves the smoother on; calling this
    // for samples that a table was already built from would advance the ramp twice.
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
// the audio), then both channels' delay lines and allpass chains side by side.
void ModPage::process (const Table& t, Stereo x, int n) noexcept
{
    const double rate = sampleRate;
    const float msToSamples = static_cast<float> (rate / 1000.0);
    const float piOverRate = static_cast<float> (juce::MathConstants<double>::pi / rate);
    const float phaserLimit = static_cast<float> (0.4 * rate);
    const double toPhase = twoPi / rate;

    float* chorusL = chorusDelay[0].data();
    float* chorusR = chorusDelay[1].data();
    float* flangerL = flangerDelay[0].data();
    float* flangerR = flangerDelay[1].data();
    float* a = coefficients.data();
    float* exponents = phaserExponents.data();
    float* bases = phaserBases.data();
    for (int k = 0; k < n; ++k)
    {
        const float depth = t (modDepth, k) / 100.0f;
        const float centre = t (modCentre, k);
        // A width of 100 places the right LFO half a cycle from the left, so one side's delay is
        // longest when the other's is shortest. At 0 both sides sweep together.
        const float phaseOffset = t (modWidth, k) / 100.0f * pi;
        // The power is recomputed only when the centre changes, since it is costly per sample. It
        // maps 0 to 100 Hz, 50 to about 707 Hz and 100 to 5000 Hz, giving equal steps in pitch.
        if (centre != phaserBaseCentre)
        {
            phaserBaseCentre = centre;
            phaserBase = 100.0f * std::pow (50.0f, centre / 100.0f);
        }
        const float chorusCentre = 0.5f + 0.3f * centre;
        const float flangerCentre = 0.1f + 0.05f * centre;
        const auto phase = static_cast<float> (lfoPhase);
        const float sL = std::sin (phase);
        const float sR = std::sin (phase + phaseOffset);
        // Delays are worked out in milliseconds and floored before conversion to samples. At
        // centre 50 and full depth the chorus swings from 7.5 to 23.5 ms, but at centre 0 it would
        // reach -7.5 ms without the floor of 0.1 ms.
        chorusL[k] = std::max (chorusCentre + 8.0f * depth * sL, 0.1f) * msToSamples;
        chorusR[k] = std::max (chorusCentre + 8.0f * depth * sR, 0.1f) * msToSamples;
        flangerL[k] = std::max (flangerCentre + 2.0f * depth * sL, 0.05f) * msToSamples;
        flangerR[k] = std::max (flangerCentre + 2.0f * depth * sR, 0.05f) * msToSamples;
        const float twoDepth = 2.0f * depth;
        // The exponent is in octaves, so full depth sweeps the phaser from a quarter of its base
        // frequency to four times it.
        exponents[2 * k] = twoDepth * sL;
        exponents[2 * k + 1] = twoDepth * sR;
        bases[k] = phaserBase;
        lfoPhase += static_cast<double> (t (modRate, k)) * toPhase;
        if (lfoPhase > twoPi)
            lfoPhase -= twoPi;
    }
    phaserCoefficients (exponents, bases, n, phaserLimit, piOverRate, a);
    // The four taps of every sample split into their read positions, four at a time.
    int* backs = tapBacks.data();
    float* fracs = tapFracs.data();
    const auto longest = static_cast<float> (std::max (1, lines[0].size() - 2));
    // This order fixes the layout of the tap arrays: n entries for left chorus, then left flanger,
    // right chorus and right flanger. The audio loop relies on it with its offsets of 0, n, 2n and
    // 3n, so both places must change together.
    const float* delays[4] { chorusL, flangerL, chorusR, flangerR };
    for (int tap = 0; tap < 4; ++tap)
        splitTaps (delays[tap], longest, backs + tap * n, fracs + tap * n, n);

    auto& lineL = lines[0];
    auto& lineR = lines[1];
    auto& stL = states[0];
    auto& stR = states[1];
    float* dataL = x.left;
    float* dataR = x.right;
    float peak = 0.0f;
    Pair in[6], out[6];
    for (size_t j = 0; j < 6; ++j)
    {
        in[j] = Pair::of (stL.allpassInput[j], stR.allpassInput[j]);
        out[j] = Pair::of (stL.allpassOutput[j], stR.allpassOutput[j]);
    }
    auto feedbackValue = Pair::of (stL.phaserFeedback, stR.phaserFeedback);
    for (int k = 0; k < n; ++k)
    {
        const float r = t (modStyleRow, k);
        const float fb = t (modFeedback, k) / 100.0f;
        const float amount = t (chorus, k) / 100.0f * t (switchRow (FxPage::mod), k);
        // The line's input is turned down as feedback grows, to 0.6 at 80 percent, which offsets
        // part of the level that builds up from recirculation. The absolute value treats negative
        // feedback alike.
        const float keep = 1.0f - 0.5f * std::abs (fb);
        const float inputL = dataL[k], inputR = dataR[k];
        using Tap = detail::FractionalDelayLine::Tap;
        // The four reads come before this sample's writes, so each tap counts its distance from
        // the previous sample. Moving a write above them would shorten that channel's delays by
        // one.
        const float chorusTapL = lineL.readTap (Tap { backs[k], fracs[k] });
        const float flangerTapL = lineL.readTap (Tap { backs[n + k], fracs[n + k] });
        const float chorusTapR = lineR.readTap (Tap { backs[2 * n + k], fracs[2 * n + k] });
        const float flangerTapR = lineR.readTap (Tap { backs[3 * n + k], fracs[3 * n + k] });

        const auto coefficient = Pair::load (a + 2 * k);
        auto u = Pair::of (inputL, inputR) + Pair::all (fb) * feedbackValue;
        for (size_t j = 0; j < 6; ++j)
        {
            // First-order allpass: the output is the previous input plus the coefficient times the
            // previous output minus the current input. The loop feeds each result to the next
            // stage, and in[j] has to be updated after its old value was used.
            const auto o = coefficient * (out[j] - u) + in[j];
            in[j] = u;
            out[j] = o;
            u = o;
        }
        const auto phaser = tanhOf (u);
        // What goes round the phaser loop is the tanh output, at most 1 in size, so strong
        // feedback saturates instead of growing without bound. It is used one sample later.
        feedbackValue = phaser;
        const float phaserL = phaser.left(), phaserR = phaser.right();

        const float wL = blend (chorusTapL, flangerTapL, phaserL, r);
        const float wR = blend (chorusTapR, flangerTapR, phaserR, r);
        // The blended effect is what recirculates, so with a style above 1 part of the phaser
        // signal enters the delay lines too.
        const float writtenL = inputL * keep + fb * wL;
        const float writtenR = inputR * keep + fb * wR;
        lineL.write (writtenL);
        lineR.write (writtenR);
        // Covers both places where sound can linger, the delay lines and the phaser loop. The dry
        // input counts only through its share of the written value.
        peak = std::max (peak, std::max (std::abs (writtenL), std::abs (phaserL)));
        peak = std::max (peak, std::max (std::abs (writtenR), std::abs (phaserR)));
        dataL[k] = inputL + (wL - inputL) * amount;
        dataR[k] = inputR + (wR - inputR) * amount;
    }
    for (size_t j = 0; j < 6; ++j)
    {
        stL.allpassInput[j] = in[j].left();
        stR.allpassInput[j] = in[j].right();
        stL.allpassOutput[j] = out[j].left();
        stR.allpassOutput[j] = out[j].right();
    }
    stL.phaserFeedback = feedbackValue.left();
    stR.phaserFeedback = feedbackValue.right();
    linePeak = peak;
}

//==============================================================================================
void DelayPage::prepare (double rate)
{
    // Each line holds 4.1 seconds plus a few spare samples, which bounds the longest echo that can
    // be read.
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
    float peak = 0.0f;
    // Blocks are cut into pieces of at most run samples, so the scratch arrays need to hold no
    // more than that. The peak accumulates over the pieces and is published once.
    for (int offset = 0; offset < n; offset += run)
        processRun (t, x, offset, std::min (run, n - offset), peak);
    linePeak = peak;
}

// With the echo time at rest, in pieces shorter than the echo: the reads of a piece at once, the
// filters sample by sample (the only recursion), then the colour, the writes and the mix four
// samples at a time.
void DelayPage::processRun (const Table& t, Stereo x, int offset, int n, float& peak) noexcept
{
    auto& sl = states[0];
    auto& sr = states[1];
    // While the time glides each sample needs its own read position, so the work is done singly.
    // The arithmetic must stay in step with the block version below, or the sound would change
    // when the glide ends.
    if (t.stride[delayRow] != 0)
    {
        for (int i = 0; i < n; ++i)
        {
            const int k = offset + i;
            float xL = x.left[k], xR = x.right[k];
            const float time = t (delayRow, k);
            const float readL = lines[0].read (time);
            const float readR = lines[1].read (time);
            const float highPole = t (delayHigh, k), lowPole = t (delayLow, k);
            // Saturation of the repeats: tanh (c x) / c has a gain near 1 for quiet signals and
            // levels off at 1 / c. A colour of 100 gives c = 4 and a ceiling of 0.25; a colour of
            // 0 gives c = 1.
            const float colour = 1.0f + 0.03f * t (delayColour, k);
            const float hL = lowPass (sl.high, readL, highPole);
            const float hR = lowPass (sr.high, readR, highPole);
            const float eL = detail::fastTanh (colour * (hL - lowPass (sl.low, hL, lowPole))) / colour;
            const float eR = detail::fastTanh (colour * (hR - lowPass (sr.low, hR, lowPole))) / colour;

            const float cf = t (crossfeed, k) / 100.0f;
            const float fb = t (feedback, k) / 100.0f;
            const float mono = 0.5f * (xL + xR);
            // Crossfeed moves from two independent echoes to a ping-pong. At 0 each line takes its
            // own input and repeats. At 1 the left line takes the mono sum plus the right repeat,
            // while the right line takes just the left repeat, so echoes alternate between the
            // sides.
            const float writeL = xL + cf * (mono - xL) + fb * (eL + cf * (eR - eL));
            const float writeR = (1.0f - cf) * xR + fb * (eR + cf * (eL - eR));
            lines[0].write (writeL);
            lines[1].write (writeR);
            peak = std::max (peak, std::max (std::abs (writeL), std::abs (writeR)));

            const float m = 0.5f * (eL + eR);
            // Scales the difference between the sides and leaves their average alone: a width of 0
            // gives mono repeats, 100 the original stereo.
            const float s = 0.5f * (eL - eR) * t (delayWidth, k) / 100.0f;
            const float amount = t (delay, k) / 100.0f * t (switchRow (FxPage::delay), k);
            xL += (m + s - xL) * amount;
            xR += (m - s - xR) * amount;
            x.left[k] = xL;
            x.right[k] = xR;
        }
        return;
    }

    // One tap serves both channels, because the lines have the same length and share the echo
    // time, which the table gives in samples.
    const auto tap = lines[0].tapFor (t (delayRow, 0));
    // A run may be at most back - 1 samples long, otherwise it would read positions this same
    // piece has yet to write. Short echoes therefore lead to more, smaller pieces.
    const int longest = std::max (1, tap.back - 1);
    V4 peaks = V4::all (0.0f);
    for (int start = 0; start < n;)
    {
        const int count = std::min (longest, n - start);
        lines[0].readRun (tap, readLeft.data(), count);
        lines[1].readRun (tap, readRight.data(), count);
        // The band-pass of the repeats; its output replaces the reads.
        float highL = sl.high, lowL = sl.low, highR = sr.high, lowR = sr.low;
        // The two one-pole states depend on the preceding sample, so this part cannot be split
        // into groups of four. The difference of the two low-passes keeps the band between their
        // corners.
        for (int i = 0; i < count; ++i)
        {
            const int k = offset + start + i;
            const auto u = static_cast<size_t> (i);
            const float highPole = t (delayHigh, k), lowPole = t (delayLow, k);
            const float hL = lowPass (highL, readLeft[u], highPole);
            const float hR = lowPass (highR, readRight[u], highPole);
            readLeft[u] = hL - lowPass (lowL, hL, lowPole);
            readRight[u] = hR - lowPass (lowR, hR, lowPole);
        }
        // States go back before the next piece, which loads them again at the top of the loop.
        sl.high = highL, sl.low = lowL, sr.high = highR, sr.low = lowR;

        // The scalar tail runs the same code with every lane holding the one sample.
        const auto step = [&] (auto load, auto store, int k, int i) {
            using T = V4;
            const auto v = [] (float c) { return V4::all (c); };
            // One body serves both the four-sample and the single-sample case: load decides
            // whether the lanes hold neighbours or copies, and store how many are written. The
            // terms repeat the per-sample branch above in the same order.
            const T colour = v (1.0f) + v (0.03f) * load (delayColour, k);
            const T eL = tanhOf (colour * load (readLeft.data() + i)) / colour;
            const T eR = tanhOf (colour * load (readRight.data() + i)) / colour;
            const T xL = load (x.left + k), xR = load (x.right + k);
            const T cf = load (crossfeed, k) / v (100.0f);
            const T fb = load (feedback, k) / v (100.0f);
            const T mono = v (0.5f) * (xL + xR);
            const T writeL = xL + cf * (mono - xL) + fb * (eL + cf * (eR - eL));
            const T writeR = (v (1.0f) - cf) * xR + fb * (eR + cf * (eL - eR));
            store (writeLeft.data() + i, writeL);
            store (writeRight.data() + i, writeR);
            peaks = max (peaks, max (abs (writeL), abs (writeR)));
            const T m = v (0.5f) * (eL + eR);
            const T s = v (0.5f) * (eL - eR) * load (delayWidth, k) / v (100.0f);
            const T amount = load (delay, k) / v (100.0f) * load (switchRow (FxPage::delay), k);
            // Overwrites the input, so it has to come after xL and xR were loaded and used for the
            // line writes.
            store (x.left + k, xL + (m + s - xL) * amount);
            store (x.right + k, xR + (m - s - xR) * amount);
        };
        int i = 0;
        // Loads four neighbouring samples, choosing by argument type between a table row and a
        // plain buffer. A row at rest is spread over the lanes by rowQuad.
        struct Quad
        {
            const Table& t;
            V4 operator() (int row, int k) const noexcept { return rowQuad (t, row, k); }
            V4 operator() (const float* p) const noexcept { return V4::load (p); }
        };
        for (; i + 4 <= count; i += 4)
            step (Quad { t }, [] (float* p, V4 v) { v.store (p); }, offset + start + i, i);
        struct One
        {
            const Table& t;
            V4 operator() (int row, int k) const noexcept { return V4::all (t (row, k)); }
            V4 operator() (const float* p) const noexcept { return V4::all (*p); }
        };
        // Each lane carries the same sample, so the running peaks stay correct in each of them and
        // the left lane alone is stored.
        for (; i < count; ++i)
            step (One { t }, [] (float* p, V4 v) { *p = v.left(); }, offset + start + i, i);
        // The lines take the new samples only after the whole piece is computed, which also moves
        // their write positions on by count. Writing before both reads would shift what the tap
        // points to.
        lines[0].writeRun (writeLeft.data(), count);
        lines[1].writeRun (writeRight.data(), count);
        start += count;
    }
    peak = std::max ({ peak, peaks.left(), peaks.right(), peaks.lane2(), peaks.lane3() });
}

//==============================================================================================
void BlockDelayLine::readRun (Tap tap, float* out, int count) const noexcept
{
    const int n = size();
    // A line that has not been given a size yields silence, since there is nothing to index.
    if (n == 0)
    {
        std::fill (out, out + count, 0.0f);
        return;
    }
    const float* b = buffer.data();
    const float frac = tap.frac;
    // Starts at the older of the two samples to blend. One addition of n undoes the wrap, which
    // holds as long as back does not exceed the line's length. The write position is not moved, so
    // several runs can be read before a write.
    int i = writePosition - tap.back;
    if (i < 0)
        i += n;
    for (int k = 0; k < count;)
    {
        // A stretch where both samples of every read lie inside the buffer.
        const int stretch = std::min (count - k, n - 1 - i);
        // At the last index the newer neighbour is at the start of the buffer, so this one sample
        // is blended with b[0] by hand. With n = 8 and i = 6, one sample comes from the plain
        // stretch, the next from here, and reading resumes at 0.
        if (stretch <= 0)
        {
            const float a = b[i];
            out[k++] = a + frac * (b[0] - a);
            i = 0;
            continue;
        }
        int m = 0;
        const auto weight = V4::all (frac);
        for (; m + 4 <= stretch; m += 4)
        {
            const auto a = V4::load (b + i + m);
            (a + weight * (V4::load (b + i + m + 1) - a)).store (out + k + m);
        }
        for (; m < stretch; ++m)
        {
            const float a = b[i + m];
            out[k + m] = a + frac * (b[i + m + 1] - a);
        }
        k += stretch;
        i += stretch;
    }
}

void BlockDelayLine::writeRun (const float* in, int count) noexcept
{
    const int n = size();
    while (count > 0)
    {
        // Copies up to the physical end, then continues from the start. With n = 8, position 6 and
        // 5 samples, two go to the end and three to the front, leaving the position at 3.
        const int part = std::min (count, n - writePosition);
        std::copy (in, in + part, buffer.begin() + writePosition);
        in += part;
        count -= part;
        writePosition += part;
        if (writePosition >= n)
            writePosition = 0;
    }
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
    // The diffuser times are fixed, so their taps are worked out once. This comes after setSize
    // because a tap is held within the length of its line.
    for (size_t k = 0; k < 4; ++k)
        diffuserTaps[k] = diffusers[k].tapFor (static_cast<float> (diffuserMilliseconds[k] * rate / 1000.0));
    msToSamples = static_cast<float> (rate / 1000.0);
    // Adds up the longest route through the page: the pre-delay, two diffusers in series per side,
    // and one of the eight lines.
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
    // The damping filters sit inside the feedback loop, so their memory has to go along with the
    // lines or a remnant would circulate again.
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
    float peak = 0.0f;
    for (int offset = 0; offset < n; offset += run)
        processRun (t, x, offset, std::min (run, n - offset), peak);
    linePeak = peak;
}

// One run of samples, stage by stage: the pre-delay, the diffusers, the eight lines, the output
// filters. Every line is read and written in pieces shorter than its delay, so each piece only
// reads what earlier pieces wrote, and the result is that of going sample by sample.
void ReverbPage::processRun (const Table& t, Stereo x, int offset, int n, float& peak) noexcept
{
    auto& sl = states[0];
    auto& sr = states[1];

    const bool restingPreDelay = t.stride[preDelay] == 0;
    // Computed from the first column in either case but used only while the pre-delay rests, where
    // it spares converting the same time for each sample.
    const auto preDelayTap = preDelayLines[0].tapFor (t (preDelay, 0) * msToSamples);
    for (int i = 0; i < n; ++i)
    {
        const int k = offset + i;
        const float xL = x.left[k], xR = x.right[k];
        const float p = t (preDelay, k) * msToSamples;
        float pL = xL, pR = xR;
        // A line read before its write cannot deliver less than one sample of delay, so shorter
        // times pass the input straight through. The line is still written below, which gives it
        // history to read when the time is raised.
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
        preLeft[static_cast<size_t> (i)] = pL;
        preRight[static_cast<size_t> (i)] = pR;
    }

    // Each side passes through two diffusers in series. The scratch buffer carries the signal
    // between them and is free again for the right side once the left is finished; a stage may not
    // write into its own input.
    schroederRun (diffusers[0], diffuserTaps[0], preLeft.data(), stageScratch.data(), n, peak);
    schroederRun (diffusers[1], diffuserTaps[1], stageScratch.data(), diffusedLeft.data(), n, peak);
    schroederRun (diffusers[2], diffuserTaps[2], preRight.data(), stageScratch.data(), n, peak);
    schroederRun (diffusers[3], diffuserTaps[3], stageScratch.data(), diffusedRight.data(), n, peak);
    // The lines' input, in place of the pre-delayed signal.
    for (int i = 0; i < n; ++i)
    {
        const auto u = static_cast<size_t> (i);
        const float r = t (reverbStyleRow, offset + i);
        // Style sets how much diffused signal replaces the plain one: 0.25 at 0, 0.75 at 1 and 1.0
        // at 2. Both formulas agree at 1, so a sweep has no jump.
        const float diffusion = r <= 1.0f ? 0.25f + 0.5f * r : 0.75f + 0.25f * (r - 1.0f);
        preLeft[u] = 0.23f * (preLeft[u] + diffusion * (diffusedLeft[u] - preLeft[u]));
        preRight[u] = 0.23f * (preRight[u] + diffusion * (diffusedRight[u] - preRight[u]));
    }
    const float* inLeft = preLeft.data();
    const float* inRight = preRight.data();

    bool restingLengths = true;
    std::array<BlockDelayLine::Tap, 8> taps;
    int shortest = lines[0].size();
    for (int j = 0; j < 8; ++j)
    {
        restingLengths = restingLengths && t.stride[static_cast<size_t> (reverbLengthRow + j)] == 0;
        taps[static_cast<size_t> (j)] = lines[static_cast<size_t> (j)].tapFor (t (reverbLengthRow + j, 0));
        // The shortest tap limits the piece for the whole network, because each line's new input
        // depends on the outputs of all eight.
        shortest = std::min (shortest, taps[static_cast<size_t> (j)].back);
    }
    if (restingLengths)
    {
        // Keeps the eight reads of a piece on samples that earlier pieces have written, by the
        // same back - 1 rule as in the diffusers.
        const int longest = std::max (1, shortest - 1);
        V4 peaks = V4::all (0.0f);
        for (int start = 0; start < n;)
        {
            const int count = std::min (longest, n - start);
            for (size_t j = 0; j < 8; ++j)
                lines[j].readRun (taps[j], lineValues[j].data() + start, count);
            // The damping low-passes, all eight side by side.
            std::array<float, 8> damp = dampingState;
            for (int i = start; i < start + count; ++i)
            {
                const float p = t (damping, offset + i);
                // Damping is applied to what was read, before the lines are mixed, so highs fade a
                // little more on each trip round the loop. The filtered value takes the place of
                // the read.
                for (size_t j = 0; j < 8; ++j)
                    lineValues[j][static_cast<size_t> (i)] = lowPass (damp[j], lineValues[j][static_cast<size_t> (i)], p);
            }
            dampingState = damp;

            int i = start;
            for (; i + 4 <= start + count; i += 4)
            {
                V4 v[8];
                for (size_t j = 0; j < 8; ++j)
                    v[j] = V4::load (lineValues[j].data() + i);
                // Summed in line order, as one sample at a time would.
                auto sum = V4::all (0.0f) + v[0];
                for (size_t j = 1; j < 8; ++j)
                    sum = sum + v[j];
                // A quarter of the sum is twice the mean of eight values, which makes mean - v[j]
                // an energy-preserving reflection. A lone 1 becomes -0.75 in its own line and 0.25
                // in the other seven, whose squares add up to 1. Decay is therefore left to the
                // gain rows and the damping; changing the number of lines means changing this
                // factor.
                const auto mean = V4::all (0.25f) * sum;
                const auto l = V4::load (inLeft + i), r = V4::load (inRight + i);
                for (size_t j = 0; j < 8; ++j)
                {
                    // Even-numbered lines receive the left input and odd ones the right. The
                    // mixing above then spreads each side over the whole network.
                    const auto written = rowQuad (t, reverbGainRow + static_cast<int> (j), offset + i) * (mean - v[j]) + ((j & 1) == 0 ? l : r);
                    written.store (lineWrites[j].data() + i);
                    peaks = max (peaks, abs (written));
                }
                (V4::all (0.5f) * (v[0] + v[2] - v[4] + v[6])).store (outLeft.data() + i);
                (V4::all (0.5f) * (v[1] - v[3] + v[5] + v[7])).store (outRight.data() + i);
            }
            for (; i < start + count; ++i)
            {
                const auto u = static_cast<size_t> (i);
                float v[8];
                float sum = 0.0f;
                for (size_t j = 0; j < 8; ++j)
                {
                    v[j] = lineValues[j][u];
                    sum += v[j];
                }
                const float mean = 0.25f * sum;
                for (size_t j = 0; j < 8; ++j)
                {
                    const float written = t (reverbGainRow + static_cast<int> (j), offset + i) * (mean - v[j]) + ((j & 1) == 0 ? inLeft[u] : inRight[u]);
                    lineWrites[j][u] = written;
                    peak = std::max (peak, std::abs (written));
                }
                // Left is taken from the even lines and right from the odd ones, each with one
                // sign turned, so the two outputs differ even for a centred source.
                outLeft[u] = 0.5f * (v[0] + v[2] - v[4] + v[6]);
                outRight[u] = 0.5f * (v[1] - v[3] + v[5] + v[7]);
            }
            // The eight lines are written together after the piece is complete, leaving their
            // write positions equal for the next round of reads.
            for (size_t j = 0; j < 8; ++j)
                lines[j].writeRun (lineWrites[j].data() + start, count);
            start += count;
        }
        peak = std::max ({ peak, peaks.left(), peaks.right(), peaks.lane2(), peaks.lane3() });
    }
    else
    {
        // Lengths moving: one sample at a time.
        for (int i = 0; i < n; ++i)
        {
            const int k = offset + i;
            const auto u = static_cast<size_t> (i);
            const float dampPole = t (damping, k);
            float v[8];
            float sum = 0.0f;
            for (int j = 0; j < 8; ++j)
            {
                const auto& line = lines[static_cast<size_t> (j)];
                // The lengths change from sample to sample, so each line is read at its own
                // current position. Reading and summing all eight lines has to finish before the
                // write loop, since each written value needs the complete mean.
                v[j] = lowPass (dampingState[static_cast<size_t> (j)], line.read (t (reverbLengthRow + j, k)), dampPole);
                sum += v[j];
            }
            const float mean = 0.25f * sum;
            for (int j = 0; j < 8; ++j)
            {
                const float written = t (reverbGainRow + j, k) * (mean - v[j]) + ((j & 1) == 0 ? inLeft[u] : inRight[u]);
                lines[static_cast<size_t> (j)].write (written);
                peak = std::max (peak, std::abs (written));
            }
            outLeft[u] = 0.5f * (v[0] + v[2] - v[4] + v[6]);
            outRight[u] = 0.5f * (v[1] - v[3] + v[5] + v[7]);
        }
    }

    for (int i = 0; i < n; ++i)
    {
        const int k = offset + i;
        const auto u = static_cast<size_t> (i);
        float xL = x.left[k], xR = x.right[k];
        const float highPole = t (reverbHigh, k), lowPole = t (reverbLow, k);
        const float hL = lowPass (sl.high, outLeft[u], highPole);
        const float hR = lowPass (sr.high, outRight[u], highPole);
        // Band-limits the finished reverb outside the feedback loop, so these two corners colour
        // the sound without altering the decay.
        const float bL = hL - lowPass (sl.low, hL, lowPole);
        const float bR = hR - lowPass (sr.low, hR, lowPole);
        const float m = 0.5f * (bL + bR);
        const float s = 0.5f * (bL - bR) * t (reverbWidth, k) / 100.0f;
        // With the amount at 0 the input passes through while the network goes on running, so a
        // tail is already present when the page is turned up.
        const float amount = t (reverb, k) / 100.0f * t (switchRow (FxPage::reverb), k);
        xL += (m + s - xL) * amount;
        xR += (m - s - xR) * amount;
        x.left[k] = xL;
        x.right[k] = xR;
    }
}

//==============================================================================================
OutputPage::OutputPage() = default;
OutputPage::~OutputPage() = default;

void OutputPage::prepare (double rate, int)
{
    limiterFirst.prepare (rate);
    limiterSecond.prepare (rate);
    // Applies the remembered ceiling and release again once both stages have the new rate, so a
    // change of rate keeps the user's settings.
    setParameters (ceilingDb, releaseMs);
}

// The settings juce::dsp::Limiter gives its two stages.
void OutputPage::setParameters (float newCeilingDb, float release)
{
    ceilingDb = newCeilingDb;
    releaseMs = release;
    // The first stage is fixed and gentle: above -10 dB it compresses 4 to 1. The second does the
    // limiting with a ratio of 1000, where 10 dB over the ceiling comes out as 0.01 dB over. Only
    // the second follows the parameters.
    limiterFirst.set (-10.0f, 4.0f, 2.0f, 200.0f);
    limiterSecond.set (ceilingDb, 1000.0f, 0.001f, releaseMs);
}

void OutputPage::clear() noexcept
{
    limiterFirst.reset();
    limiterSecond.reset();
}

void OutputPage::process (const Table& t, Stereo x, Stereo mix, Stereo pre, bool limiterHeard, int n) noexcept
{
    // Four samples at a time; the tail runs the same code with every lane holding one sample.
    const auto step = [&] (auto load, auto store, int k) {
        const auto v = [] (float c) { return V4::all (c); };
        const V4 fx = load (fxMix, k) / v (100.0f);
        const V4 mixL = load (mix.left + k), mixR = load (mix.right + k);
        // At this point x is the fully processed signal and mix the one to fade back to: 0 percent
        // gives mix alone, 100 gives x alone.
        V4 xL = mixL + fx * (load (x.left + k) - mixL);
        V4 xR = mixR + fx * (load (x.right + k) - mixR);
        const V4 m = v (0.5f) * (xL + xR);
        const V4 s = v (0.5f) * (xL - xR) * load (width, k) / v (100.0f);
        xL = m + s;
        xR = m - s;
        const V4 balance = load (pan, k) / v (100.0f);
        // The balance lowers the side turned away from and leaves the other at full gain: 0.5
        // halves the left and keeps the right at 1. It does not boost the favoured side.
        const V4 gain = load (output, k);
        // 1 - balance for a positive balance, else 1; 1 + balance for a negative one, else 1.
        xL = xL * ((v (1.0f) - max (balance, v (0.0f))) * gain);
        xR = xR * ((v (1.0f) + min (balance, v (0.0f))) * gain);
        // A copy of the signal ahead of the limiter is kept for the crossfade further down. It
        // needs memory of its own, because x is overwritten with the limited result.
        store (pre.left + k, xL);
        store (pre.right + k, xR);
        store (x.left + k, xL);
        store (x.right + k, xR);
    };
    struct Quad
    {
        const Table& t;
        V4 operator() (int row, int k) const noexcept { return rowQuad (t, row, k); }
        V4 operator() (const float* p) const noexcept { return V4::load (p); }
    };
    struct One
    {
        const Table& t;
        V4 operator() (int row, int k) const noexcept { return V4::all (t (row, k)); }
        V4 operator() (const float* p) const noexcept { return V4::all (*p); }
    };
    int done = 0;
    for (; done + 4 <= n; done += 4)
        step (Quad { t }, [] (float* p, V4 v) { v.store (p); }, done);
    for (; done < n; ++done)
        step (One { t }, [] (float* p, V4 v) { *p = v.left(); }, done);

    constexpr float limit = 0.999999f;
    // The switch is consulted once per block, before any limiting, and its answer picks the path.
    // When it is false the two limiter stages are skipped entirely.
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

    for (int k = 0; k < n; ++k)
    {
        const float on = t (switchRow (FxPage::output), k);
        for (size_t ch = 0; ch < 2; ++ch)
        {
            const int c = static_cast<int> (ch);
            // The order is fixed: the gentle stage evens out the level first, and the hard one
            // catches what remains above the ceiling.
            const float limited = limiterSecond.process (ch, limiterFirst.process (ch, x[c][k]));
            const float y = pre[c][k] + on * (limited - pre[c][k]);
            // The clamp is needed here as well, since a partly faded switch lets through some of
            // the unlimited signal, which may exceed full scale.
            x[c][k] = juce::jlimit (-limit, limit, y);
        }
    }
}
} // namespace acoustic::fx
