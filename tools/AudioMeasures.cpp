/*
 * Turns raw float samples into pitch, loudness and level figures without keeping state between
 * calls. For pitch, an FFT-based difference function picks a candidate period, which direct sums
 * over the samples then sharpen. For loudness, samples pass through two filters in series, are
 * averaged as power over stretches or gated blocks, and become LUFS at the very end. Filter a
 * whole signal before cutting stretches from it, because the filters start from zero on each call.
 */
#include "AudioMeasures.h"

#include <juce_dsp/juce_dsp.h>

#include <algorithm>
#include <cmath>
#include <limits>

namespace kolvar::measure
{
namespace
{
// Below this the cumulative mean normalised difference counts as a period.
constexpr double periodThreshold = 0.2;
// ... and it must come this close to the deepest dip.
constexpr double periodMargin = 0.08;

// The lag-domain difference function d(t) = sum (x[i] - x[i + t])^2 over the first half of the
// stretch, for every lag up to the half, through one correlation by FFT.
std::vector<double> differences (const float* x, int count, int& window)
{
    // Each lag compares the same number of samples, so values at different lags can be weighed
    // against each other. A count of 4800 gives a window of 2400 and lags 0 to 2399.
    window = count / 2;
    const int lags = count - window;
    int order = 1;
    // Zero padding to at least count + window keeps the circular correlation from wrapping into
    // the lags read below. For 4800 samples that is 7200, so the size becomes 8192.
    while ((1 << order) < count + window)
        ++order;
    const int size = 1 << order;
    juce::dsp::FFT fft (order);
    std::vector<float> a (static_cast<size_t> (2 * size)), b (a.size());
    std::copy (x, x + window, a.begin());
    std::copy (x, x + count, b.begin());
    fft.performRealOnlyForwardTransform (a.data());
    fft.performRealOnlyForwardTransform (b.data());
    for (int k = 0; k <= size / 2; ++k)
    {
        const auto re = static_cast<size_t> (2 * k), im = re + 1;
        // conj (A) * B
        const float r = a[re] * b[re] + a[im] * b[im];
        const float i = a[re] * b[im] - a[im] * b[re];
        // Stored after both parts are computed, since i still needs the old a[re].
        a[re] = r;
        a[im] = i;
    }
    fft.performRealOnlyInverseTransform (a.data());

    std::vector<double> prefix (static_cast<size_t> (count) + 1, 0.0);
    for (int i = 0; i < count; ++i)
        prefix[static_cast<size_t> (i) + 1] = prefix[static_cast<size_t> (i)] + static_cast<double> (x[i]) * x[i];
    // Energy of the window starting at `from`, as a difference of two prefix sums, so each lag
    // costs one subtraction instead of a new sum.
    const auto energy = [&] (int from) { return prefix[static_cast<size_t> (from + window)] - prefix[static_cast<size_t> (from)]; };

    std::vector<double> d (static_cast<size_t> (lags));
    // Expands the squared difference into two energies minus twice the correlation. Rounding in
    // the float FFT can push a near-perfect match just below zero, hence the clamp.
    for (int t = 0; t < lags; ++t)
        d[static_cast<size_t> (t)] = std::max (0.0, energy (0) + energy (t) - 2.0 * a[static_cast<size_t> (t)]);
    return d;
}

// Vertex of the parabola through f at t - 1, t and t + 1. Values 4, 1, 2 give t + 0.25. At either
// end of f, or where the three points do not curve upwards, t comes back unchanged.
double parabolicMinimum (const std::vector<double>& f, int t)
{
    if (t <= 0 || t + 1 >= static_cast<int> (f.size()))
        return t;
    const double a = f[static_cast<size_t> (t - 1)], b = f[static_cast<size_t> (t)], c = f[static_cast<size_t> (t + 1)];
    const double denominator = a - 2.0 * b + c;
    return denominator > 0.0 ? t + 0.5 * (a - c) / denominator : t;
}

// Second-order filter whose coefficients are already divided by a0. It carries its state from
// sample to sample, so each channel and stage needs its own instance.
struct Biquad
{
    double b0, b1, b2, a1, a2;
    double z1 = 0.0, z2 = 0.0;

    float operator() (double in) noexcept
    {
        const double out = b0 * in + z1;
        // Must run before z2 is overwritten, as it takes in the previous sample's z2.
        z1 = b1 * in - a1 * out + z2;
        z2 = b2 * in - a2 * out;
        return static_cast<float> (out);
    }
};
} // namespace

double hertzOf (double midi) { return 440.0 * std::pow (2.0, (midi - 69.0) / 12.0); }
double midiOf (double hertz) { return 69.0 + 12.0 * std::log2 (hertz / 440.0); }
// A frequency of zero or less gives 0, which reads as perfectly in tune, so callers must test for
// a missing pitch first.
double centsFrom (double midi, double hertz) { return hertz > 0.0 ? 1200.0 * std::log2 (hertz / hertzOf (midi)) : 0.0; }
// The floor turns a gain of zero into -240 dB rather than minus infinity.
double decibels (double gain) { return 20.0 * std::log10 (std::max (gain, 1.0e-12)); }

Pitch pitchOf (const float* x, int count, double rate, double lowHz, double highHz)
{
    Pitch result;
    const int shortest = std::max (2, static_cast<int> (rate / highHz));
    const int longest = static_cast<int> (std::ceil (rate / lowHz));
    // Guarantees at least longest + 2 lags, so the longest lag still has a right-hand neighbour
    // for the parabola.
    if (count < 2 * (longest + 2))
        return result;

    int window = 0;
    const auto d = differences (x, count, window);

    // cumulative mean normalised difference
    std::vector<double> normalised (d.size(), 1.0);
    double running = 0.0;
    for (size_t t = 1; t < d.size(); ++t)
    {
        running += d[t];
        // The value at t over the mean of lags 1 to t, which removes the trivial dip near lag 0.
        // Silence stays at 1 and so ends with clarity 0.
        normalised[t] = running > 0.0 ? d[t] * static_cast<double> (t) / running : 1.0;
    }

    // The deepest dip in the range, and then the first lag that comes close to it, followed down
    // to its own minimum: the shortest clear period, so a note an octave up is found up there,
    // while a strong second harmonic over a weak fundamental is not taken for the note.
    int best = -1;
    double lowest = std::numeric_limits<double>::max();
    for (int t = shortest; t <= longest && t < static_cast<int> (normalised.size()); ++t)
        if (normalised[static_cast<size_t> (t)] < lowest)
        {
            lowest = normalised[static_cast<size_t> (t)];
            best = t;
        }
    // With a deepest dip of 0.05 the bar is 0.13: an earlier lag at 0.10 wins, one at 0.16 does
    // not. With a deepest dip of 0.3 the bar is 0.2, nothing passes, and the deepest dip stands.
    const double threshold = std::min (periodThreshold, lowest + periodMargin);
    for (int t = shortest; t < best; ++t)
        if (normalised[static_cast<size_t> (t)] < threshold)
        {
            while (t + 1 <= longest && normalised[static_cast<size_t> (t + 1)] < normalised[static_cast<size_t> (t)])
                ++t;
            best = t;
            break;
        }
    if (best < 0)
        return result;
    // At the edge of the range the chosen lag may lie on a slope, where the vertex can fall far
    // away; it may move one lag at most.
    const double period = std::clamp (parabolicMinimum (normalised, best), best - 1.0, best + 1.0);
    result.clarity = std::clamp (1.0 - normalised[static_cast<size_t> (best)], 0.0, 1.0);

    // Refine at doubling multiples of the period, up to the largest the stretch holds: the error
    // of one lag is shared out over the periods. Computed in double, straight from the samples.
    const int lags = count - window;
    const auto exact = [&] (int t)
    {
        double sum = 0.0;
        for (int i = 0; i < window; ++i)
        {
            const double e = static_cast<double> (x[i]) - x[i + t];
            sum += e * e;
        }
        return sum;
    };
    double refined = period;
    // The margin of 4 keeps the highest lag tried, centre + 3, inside the samples. A period of
    // 582.5 with 2400 lags is refined at 2 and 4 periods, and an error of 0.1 lag at the latter
    // shrinks to 0.025.
    for (int multiple = 2; std::isfinite (refined) && refined * multiple + 4.0 < lags; multiple *= 2)
    {
        if (refined * multiple < 4.0)
            continue;
        const int centre = static_cast<int> (std::lround (refined * multiple));
        std::vector<double> near (7);
        for (int k = 0; k < 7; ++k)
            near[static_cast<size_t> (k)] = exact (centre - 3 + k);
        // Searches the inner five of the seven lags, so the parabola has a neighbour on both
        // sides.
        const auto deepest = static_cast<int> (std::min_element (near.begin() + 1, near.end() - 1) - near.begin());
        refined = (centre - 3 + parabolicMinimum (near, deepest)) / multiple;
    }
    result.hertz = rate / refined;
    return result;
}

std::vector<float> kWeighted (const float* x, int count, double rate)
{
    // The BS.1770 pre-filter (a high shelf of +4 dB) and the RLB high-pass, designed for the rate.
    const double pi = juce::MathConstants<double>::pi;
    Biquad shelf {}, highPass {};
    {
        const double f0 = 1681.974450955533, gain = 3.999843853973347, q = 0.7071752369554196;
        const double k = std::tan (pi * f0 / rate);
        // vh is the shelf's linear gain at the top, about 1.585; at DC the coefficients below give
        // exactly 1.
        const double vh = std::pow (10.0, gain / 20.0), vb = std::pow (vh, 0.4996667741545416);
        const double a0 = 1.0 + k / q + k * k;
        shelf = { (vh + vb * k / q + k * k) / a0, 2.0 * (k * k - vh) / a0, (vh - vb * k / q + k * k) / a0,
                  2.0 * (k * k - 1.0) / a0, (1.0 - k / q + k * k) / a0 };
    }
    {
        const double f0 = 38.13547087602444, q = 0.5003270373238773;
        const double k = std::tan (pi * f0 / rate);
        const double a0 = 1.0 + k / q + k * k;
        // The numerator is not divided by a0, as in the BS.1770 coefficients, which leaves a
        // passband gain of about 1.005 at 48 kHz.
        highPass = { 1.0, -2.0, 1.0, 2.0 * (k * k - 1.0) / a0, (1.0 - k / q + k * k) / a0 };
    }
    std::vector<float> out (static_cast<size_t> (std::max (0, count)));
    for (int i = 0; i < count; ++i)
        out[static_cast<size_t> (i)] = highPass (shelf (x[i]));
    return out;
}

double loudnessOfPower (double meanSquare)
{
    return meanSquare > 0.0 ? -0.691 + 10.0 * std::log10 (meanSquare) : -std::numeric_limits<double>::infinity();
}

double stretchLoudness (const std::vector<float>& weighted, int from, int count)
{
    from = std::clamp (from, 0, static_cast<int> (weighted.size()));
    // A stretch running past the end is shortened and averaged over the frames it has, so missing
    // frames do not count as silence.
    count = std::clamp (count, 0, static_cast<int> (weighted.size()) - from);
    double sum = 0.0;
    for (int i = from; i < from + count; ++i)
        sum += static_cast<double> (weighted[static_cast<size_t> (i)]) * weighted[static_cast<size_t> (i)];
    return loudnessOfPower (count > 0 ? sum / count : 0.0);
}

double integratedLoudness (const float* left, const float* right, int count, double rate)
{
    const auto l = kWeighted (left, count, rate);
    const auto r = right != nullptr ? kWeighted (right, count, rate) : std::vector<float>();
    const int block = static_cast<int> (std::lround (0.4 * rate)), hop = block / 4;

    std::vector<double> powers;
    // Blocks must fit whole: a signal shorter than one block yields no powers and a result of
    // minus infinity.
    for (int from = 0; from + block <= count; from += hop)
    {
        double sum = 0.0;
        for (int i = from; i < from + block; ++i)
        {
            // Channel powers add up rather than average, so the same signal on both sides reads
            // about 3 dB louder than in mono.
            sum += static_cast<double> (l[static_cast<size_t> (i)]) * l[static_cast<size_t> (i)];
            if (! r.empty())
                sum += static_cast<double> (r[static_cast<size_t> (i)]) * r[static_cast<size_t> (i)];
        }
        powers.push_back (sum / block);
    }
    const auto gatedMean = [&] (double gate)
    {
        double sum = 0.0;
        int n = 0;
        for (const double p : powers)
            if (loudnessOfPower (p) > gate)
            {
                sum += p;
                ++n;
            }
        return n > 0 ? sum / n : 0.0;
    };
    constexpr double absoluteGate = -70.0, relativeGate = -10.0;
    // A first mean of -20 LUFS sets the gate at -30. For silence this is minus infinity, and the
    // maximum below falls back to -70.
    const double relative = loudnessOfPower (gatedMean (absoluteGate)) + relativeGate;
    return loudnessOfPower (gatedMean (std::max (absoluteGate, relative)));
}

std::vector<double> envelope (const float* x, int count, int window, int hop)
{
    std::vector<double> out;
    window = std::max (1, window);
    hop = std::max (1, hop);
    // Value i covers the frames from i * hop, and an incomplete last window is dropped: 1000
    // frames with window 480 and hop 240 give three values. Fewer frames than one window give an
    // empty result.
    for (int from = 0; from + window <= count; from += hop)
    {
        double sum = 0.0;
        for (int i = from; i < from + window; ++i)
            sum += static_cast<double> (x[i]) * x[i];
        out.push_back (std::sqrt (sum / window));
    }
    return out;
}
} // namespace kolvar::measure
