// The measurements the library writer tunes and levels with and the library check judges by.

#include "AudioMeasures.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace
{
constexpr double rate = 48000.0;
constexpr double twoPi = 6.283185307179586;

// A plucked-string-like tone: harmonics with the given weights (index 0 the fundamental), decaying.
std::vector<float> tone (double hertz, std::vector<double> weights, double seconds = 0.2, double decay = 0.0)
{
    std::vector<float> x (static_cast<size_t> (seconds * rate));
    for (size_t i = 0; i < x.size(); ++i)
    {
        const double t = static_cast<double> (i) / rate;
        double v = 0.0;
        for (size_t h = 0; h < weights.size(); ++h)
            v += weights[h] * std::sin (twoPi * hertz * static_cast<double> (h + 1) * t + 0.3 * static_cast<double> (h));
        x[i] = static_cast<float> (0.3 * v * std::exp (-decay * t));
    }
    return x;
}
} // namespace

TEST (AudioMeasures, pitchIsFoundToAFractionOfACentAcrossTheGuitarsRange)
{
    for (const double midi : { 40.0, 40.3, 52.0, 57.0, 64.0, 71.9, 84.0, 88.0 })
    {
        const auto x = tone (kolvar::measure::hertzOf (midi), { 1.0, 0.6, 0.4, 0.3, 0.2, 0.1 }, 0.1, 3.0);
        const auto pitch = kolvar::measure::pitchOf (x.data(), static_cast<int> (x.size()), rate);
        EXPECT_NEAR (kolvar::measure::centsFrom (midi, pitch.hertz), 0.0, 0.3) << midi;
        EXPECT_GT (pitch.clarity, 0.9) << midi;
    }
}

TEST (AudioMeasures, pitchSeesOctaveErrorsBothWays)
{
    const struct { double played, expected, cents; } cases[] {
        { 88.0, 64.0, 2400.0 },   // a harmonic two octaves over its key
        { 52.0, 64.0, -1200.0 },  // an octave under
        { 76.0, 64.0, 1200.0 },
    };
    for (const auto& c : cases)
    {
        const auto x = tone (kolvar::measure::hertzOf (c.played), { 1.0, 0.5, 0.3 });
        const double expected = kolvar::measure::hertzOf (c.expected);
        const auto pitch = kolvar::measure::pitchOf (x.data(), static_cast<int> (x.size()), rate, expected / 2.6, expected * 4.6);
        EXPECT_NEAR (kolvar::measure::centsFrom (c.expected, pitch.hertz), c.cents, 1.0) << c.played;
    }
}

TEST (AudioMeasures, aWeakFundamentalStillGivesTheNotesPitch)
{
    // A low string heard through a pickup: the fundamental 30 dB under the second and third harmonics.
    const auto x = tone (kolvar::measure::hertzOf (40.0), { 0.03, 1.0, 1.0, 0.5, 0.3, 0.2 });
    const double expected = kolvar::measure::hertzOf (40.0);
    const auto pitch = kolvar::measure::pitchOf (x.data(), static_cast<int> (x.size()), rate, expected / 2.6, expected * 4.6);
    EXPECT_NEAR (kolvar::measure::centsFrom (40.0, pitch.hertz), 0.0, 1.0);

    // The second harmonic over a fundamental and a third 10 dB under it: still the note.
    const auto y = tone (kolvar::measure::hertzOf (55.0), { 0.3, 1.0, 0.3, 0.3, 0.05 });
    const double g = kolvar::measure::hertzOf (55.0);
    const auto second = kolvar::measure::pitchOf (y.data(), static_cast<int> (y.size()), rate, g / 2.6, g * 4.6);
    EXPECT_NEAR (kolvar::measure::centsFrom (55.0, second.hertz), 0.0, 1.0);
}

TEST (AudioMeasures, noiseHasNoClearPitch)
{
    std::vector<float> x (9600);
    unsigned state = 1;
    for (auto& v : x)
    {
        state = state * 1664525u + 1013904223u;
        v = static_cast<float> (state >> 8) / 16777216.0f - 0.5f;
    }
    EXPECT_LT (kolvar::measure::pitchOf (x.data(), static_cast<int> (x.size()), rate).clarity, 0.5);
}

TEST (AudioMeasures, loudnessFollowsTheReferenceTones)
{
    // BS.1770: a 997 Hz sine of peak -20 dBFS reads -20.0 LUFS in both channels, -23.0 in one.
    const auto sine = tone (997.0, { 1.0 }, 5.0);
    std::vector<float> scaled (sine.size());
    const double amplitude = std::pow (10.0, -20.0 / 20.0);
    for (size_t i = 0; i < sine.size(); ++i)
        scaled[i] = static_cast<float> (sine[i] / 0.3 * amplitude);
    const int n = static_cast<int> (scaled.size());
    EXPECT_NEAR (kolvar::measure::integratedLoudness (scaled.data(), scaled.data(), n, rate), -20.0, 0.1);
    EXPECT_NEAR (kolvar::measure::integratedLoudness (scaled.data(), nullptr, n, rate), -23.0, 0.1);

    // The gate: silence around a tone does not lower its loudness.
    std::vector<float> padded (scaled.size() * 3, 0.0f);
    std::copy (scaled.begin(), scaled.end(), padded.begin() + static_cast<std::ptrdiff_t> (scaled.size()));
    EXPECT_NEAR (kolvar::measure::integratedLoudness (padded.data(), padded.data(), static_cast<int> (padded.size()), rate), -20.0, 0.3);

    // K-weighting: a low tone counts for less than a tone of the same level in the presence band.
    const auto low = tone (40.0, { 1.0 }, 2.0), high = tone (3000.0, { 1.0 }, 2.0);
    const double lowLoudness = kolvar::measure::integratedLoudness (low.data(), nullptr, static_cast<int> (low.size()), rate);
    const double highLoudness = kolvar::measure::integratedLoudness (high.data(), nullptr, static_cast<int> (high.size()), rate);
    EXPECT_GT (highLoudness - lowLoudness, 4.0);
}
