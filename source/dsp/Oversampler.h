#pragma once

#include "dsp/DspMath.h"

#include <array>
#include <vector>

namespace acoustic
{
namespace oversampling
{
// One 2x polyphase IIR half-band stage in one direction: `common` first-order allpass sections
// on both polyphase paths, and one more on the direct path when `extra`. Each row holds four
// lanes: direct path left and right, delayed path left and right.
struct HalfBand
{
    static constexpr int most = 8;
    int common = 0;
    bool extra = false;
    alignas (16) float alpha[most][4] {};
    alignas (16) float state[most][4] {};
    alignas (16) float delayed[4] {}; // down stages: the delayed path's last output, lanes 0-1

    // JUCE's design for these settings; false when it needs more sections than `most`.
    bool design (float transitionWidth, float stopbandDb);
    void clear() noexcept;
};

// Four float lanes and the few moves the stages need; every operation is the plain IEEE one.
#if KOLVAR_STAGE_SSE
using Lanes = __m128;

KOLVAR_ALWAYS_INLINE Lanes load (const float* p) noexcept { return _mm_loadu_ps (p); }
KOLVAR_ALWAYS_INLINE void store (float* p, Lanes v) noexcept { _mm_storeu_ps (p, v); }
KOLVAR_ALWAYS_INLINE Lanes add (Lanes a, Lanes b) noexcept { return _mm_add_ps (a, b); }
KOLVAR_ALWAYS_INLINE Lanes sub (Lanes a, Lanes b) noexcept { return _mm_sub_ps (a, b); }
KOLVAR_ALWAYS_INLINE Lanes mul (Lanes a, Lanes b) noexcept { return _mm_mul_ps (a, b); }
KOLVAR_ALWAYS_INLINE Lanes all (float v) noexcept { return _mm_set1_ps (v); }
// (a0, a1, b0, b1)
KOLVAR_ALWAYS_INLINE Lanes lows (Lanes a, Lanes b) noexcept { return _mm_movelh_ps (a, b); }
// (a2, a3, a2, a3)
KOLVAR_ALWAYS_INLINE Lanes highs (Lanes a) noexcept { return _mm_movehl_ps (a, a); }
// (a0, a1, b2, b3)
KOLVAR_ALWAYS_INLINE Lanes lowsThenHighs (Lanes a, Lanes b) noexcept { return _mm_shuffle_ps (a, b, _MM_SHUFFLE (3, 2, 1, 0)); }
// JUCE snaps its allpass states to zero after every block.
KOLVAR_ALWAYS_INLINE Lanes snapToZero (Lanes v) noexcept
{
    return _mm_and_ps (v, _mm_or_ps (_mm_cmplt_ps (v, _mm_set1_ps (-1.0e-8f)), _mm_cmpgt_ps (v, _mm_set1_ps (1.0e-8f))));
}
KOLVAR_ALWAYS_INLINE Lanes pair (const float* left, const float* right) noexcept { return detail::loadPair (left, right); }
KOLVAR_ALWAYS_INLINE void putPair (Lanes v, float* left, float* right) noexcept { detail::storePair (v, left, right); }
// Four frames (a: frames 0 and 1, b: 2 and 3, each L R) to and from four samples per channel.
KOLVAR_ALWAYS_INLINE void toPlanar (Lanes a, Lanes b, float* left, float* right) noexcept
{
    _mm_storeu_ps (left, _mm_shuffle_ps (a, b, _MM_SHUFFLE (2, 0, 2, 0)));
    _mm_storeu_ps (right, _mm_shuffle_ps (a, b, _MM_SHUFFLE (3, 1, 3, 1)));
}
KOLVAR_ALWAYS_INLINE void fromPlanar (const float* left, const float* right, Lanes& a, Lanes& b) noexcept
{
    const Lanes l = _mm_loadu_ps (left), r = _mm_loadu_ps (right);
    a = _mm_unpacklo_ps (l, r);
    b = _mm_unpackhi_ps (l, r);
}
#else
struct Lanes
{
    float v[4];
};

inline Lanes load (const float* p) noexcept { return { { p[0], p[1], p[2], p[3] } }; }
inline void store (float* p, Lanes x) noexcept
{
    for (int i = 0; i < 4; ++i)
        p[i] = x.v[i];
}
inline Lanes add (Lanes a, Lanes b) noexcept { return { { a.v[0] + b.v[0], a.v[1] + b.v[1], a.v[2] + b.v[2], a.v[3] + b.v[3] } }; }
inline Lanes sub (Lanes a, Lanes b) noexcept { return { { a.v[0] - b.v[0], a.v[1] - b.v[1], a.v[2] - b.v[2], a.v[3] - b.v[3] } }; }
inline Lanes mul (Lanes a, Lanes b) noexcept { return { { a.v[0] * b.v[0], a.v[1] * b.v[1], a.v[2] * b.v[2], a.v[3] * b.v[3] } }; }
inline Lanes all (float x) noexcept { return { { x, x, x, x } }; }
inline Lanes lows (Lanes a, Lanes b) noexcept { return { { a.v[0], a.v[1], b.v[0], b.v[1] } }; }
inline Lanes highs (Lanes a) noexcept { return { { a.v[2], a.v[3], a.v[2], a.v[3] } }; }
inline Lanes lowsThenHighs (Lanes a, Lanes b) noexcept { return { { a.v[0], a.v[1], b.v[2], b.v[3] } }; }
inline Lanes snapToZero (Lanes x) noexcept
{
    for (auto& v : x.v)
        if (! (v < -1.0e-8f || v > 1.0e-8f))
            v = 0.0f;
    return x;
}
inline Lanes pair (const float* left, const float* right) noexcept { return { { *left, *right, 0.0f, 0.0f } }; }
inline void putPair (Lanes x, float* left, float* right) noexcept
{
    *left = x.v[0];
    *right = x.v[1];
}
inline void toPlanar (Lanes a, Lanes b, float* left, float* right) noexcept
{
    store (left, { { a.v[0], a.v[2], b.v[0], b.v[2] } });
    store (right, { { a.v[1], a.v[3], b.v[1], b.v[3] } });
}
inline void fromPlanar (const float* left, const float* right, Lanes& a, Lanes& b) noexcept
{
    a = { { left[0], right[0], left[1], right[1] } };
    b = { { left[2], right[2], left[3], right[3] } };
}
#endif

// A stage's sections held in registers over a block: output = alpha input + state,
// state = input - alpha output, in JUCE's order. Common < 0 takes the counts from the stage.
template <int Common, bool Extra>
struct Sections
{
    static constexpr bool dynamic = Common < 0;
    static constexpr int size = dynamic ? HalfBand::most : Common + (Extra ? 1 : 0);
    Lanes alpha[static_cast<size_t> (size)], state[static_cast<size_t> (size)];
    int runtimeCommon = 0;
    bool runtimeExtra = false;

    KOLVAR_ALWAYS_INLINE int common() const noexcept
    {
        if constexpr (dynamic)
            return runtimeCommon;
        else
            return Common;
    }
    KOLVAR_ALWAYS_INLINE bool extra() const noexcept
    {
        if constexpr (dynamic)
            return runtimeExtra;
        else
            return Extra;
    }
    KOLVAR_ALWAYS_INLINE int count() const noexcept { return common() + (extra() ? 1 : 0); }

    explicit Sections (const HalfBand& h) noexcept : runtimeCommon (h.common), runtimeExtra (h.extra)
    {
        for (int i = 0; i < count(); ++i)
        {
            alpha[i] = load (h.alpha[i]);
            state[i] = load (h.state[i]);
        }
    }

    KOLVAR_ALWAYS_INLINE Lanes operator() (Lanes x) noexcept
    {
        for (int i = 0; i < common(); ++i)
        {
            const Lanes o = add (mul (alpha[i], x), state[i]);
            state[i] = sub (x, mul (alpha[i], o));
            x = o;
        }
        if (extra())
        {
            // The direct path's last section; the delayed lanes pass as they are.
            const int i = common();
            const Lanes o = add (mul (alpha[i], x), state[i]);
            state[i] = sub (x, mul (alpha[i], o));
            x = lowsThenHighs (o, x);
        }
        return x;
    }

    void save (HalfBand& h) const noexcept
    {
        for (int i = 0; i < count(); ++i)
            store (h.state[i], snapToZero (state[i]));
    }
};

// Both 2x up stages in one loop, so that their recursions overlap: one host sample (left, right
// in lanes 0-1) to its four frames, a: frames 0 and 1, b: frames 2 and 3, each L R.
template <typename First, typename Second>
struct UpPath
{
    First first;
    Second second;

    UpPath (const HalfBand& f, const HalfBand& s) noexcept : first (f), second (s) {}

    KOLVAR_ALWAYS_INLINE void operator() (Lanes x, Lanes& a, Lanes& b) noexcept
    {
        const Lanes twice = first (lows (x, x));
        a = second (lows (twice, twice));
        b = second (highs (twice));
    }

    void save (HalfBand& f, HalfBand& s) const noexcept
    {
        first.save (f);
        second.save (s);
    }
};

// Both 2x down stages: each output is (previous delayed-path output + direct-path output) / 2,
// the direct path on the even input, the delayed one on the odd.
template <typename Second, typename First>
struct DownPath
{
    Second second;
    First first;
    Lanes previousSecond, previousFirst, half;

    DownPath (const HalfBand& s, const HalfBand& f) noexcept
        : second (s), first (f), previousSecond (load (s.delayed)), previousFirst (load (f.delayed)), half (all (0.5f))
    {
    }

    // Four frames to one host sample in lanes 0-1.
    KOLVAR_ALWAYS_INLINE Lanes operator() (Lanes a, Lanes b) noexcept
    {
        const Lanes d0 = second (a);
        const Lanes even = mul (add (previousSecond, d0), half);
        const Lanes d1 = second (b);
        const Lanes odd = mul (add (highs (d0), d1), half);
        previousSecond = highs (d1);
        const Lanes d = first (lows (even, odd));
        const Lanes y = mul (add (previousFirst, d), half);
        previousFirst = highs (d);
        return y;
    }

    void save (HalfBand& s, HalfBand& f) const noexcept
    {
        second.save (s);
        first.save (f);
        store (s.delayed, previousSecond);
        store (f.delayed, previousFirst);
    }
};

// The section counts JUCE's designs give at maximum quality, known to the compiler.
using FixedUp = UpPath<Sections<3, true>, Sections<2, true>>;
using FixedDown = DownPath<Sections<2, false>, Sections<3, false>>;
using AnyUp = UpPath<Sections<-1, false>, Sections<-1, false>>;
using AnyDown = DownPath<Sections<-1, false>, Sections<-1, false>>;
} // namespace oversampling

// JUCE's 4x oversampler as the stages use it: juce::dsp::Oversampling<float> with two channels,
// two half-band polyphase IIR stages, maximum quality and integer latency, to the bit. Both
// channels and both polyphase paths of a stage run side by side in one vector.
class Oversampler
{
public:
    // Returns the latency in whole host samples.
    int prepare (int maximumBlock);
    void reset() noexcept;
    int latencyInSamples() const noexcept { return latency; }

    struct Channels
    {
        float* left;
        float* right;
    };

    // n samples up to 4 n per channel, to be processed in place and then brought down.
    Channels up (const float* left, const float* right, int n) noexcept;
    void down (float* left, float* right, int n) noexcept;

    // The same with the four times signal interleaved (L R L R ...).
    float* upInterleaved (const float* left, const float* right, int n) noexcept;
    void downInterleaved (float* left, float* right, int n) noexcept;

    // up, then `frames (a, b)` on each host sample's four frames (a: frames 0 and 1, b: frames
    // 2 and 3, each L R, replaced by the processed frames), then down, all in one pass.
    template <typename Frames>
    void run (float* left, float* right, int n, Frames&& frames) noexcept
    {
        if (fixed)
            runWith<oversampling::FixedUp, oversampling::FixedDown> (left, right, n, frames);
        else
            runWith<oversampling::AnyUp, oversampling::AnyDown> (left, right, n, frames);
        fractionalDelay (left, right, n);
    }

private:
    template <typename Up, typename Down, typename Frames>
    KOLVAR_ALWAYS_INLINE void runWith (float* left, float* right, int n, Frames& frames) noexcept
    {
        Up upPath (firstUp, secondUp);
        Down downPath (secondDown, firstDown);
        for (int k = 0; k < n; ++k)
        {
            oversampling::Lanes a, b;
            upPath (oversampling::pair (left + k, right + k), a, b);
            frames (a, b);
            oversampling::putPair (downPath (a, b), left + k, right + k);
        }
        upPath.save (firstUp, secondUp);
        downPath.save (secondDown, firstDown);
    }

    template <typename Up, bool planar>
    void upWith (const float* left, const float* right, int n) noexcept;
    template <typename Down, bool planar>
    void downWith (float* left, float* right, int n) noexcept;
    void fractionalDelay (float* left, float* right, int n) noexcept;

    oversampling::HalfBand firstUp, secondUp, secondDown, firstDown;
    bool fixed = false;
    std::vector<float> fourTimes;
    int block = 0, latency = 0;
    // The Thiran allpass fractional delay that makes the latency whole.
    bool fractional = false;
    int delayWhole = 0;
    float delayFraction = 0.0f, alpha = 0.0f;
    std::array<std::array<float, 16>, 2> history {};
    std::array<float, 2> thiranOutput {};
    int historyPosition = 0;
};
} // namespace acoustic
