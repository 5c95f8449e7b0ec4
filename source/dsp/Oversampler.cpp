/*
 * Designs four half-band filter stages from JUCE's own tables and runs stereo audio through them,
 * two up to four times the host rate and two back down. prepare must come first, since it sizes
 * the buffer, picks the filter code and fixes the latency. After that, each block goes up, is
 * processed in place in the shared buffer and comes down with the same layout and sample count. A
 * short allpass delay at the host rate then pads the total latency to whole samples. Filter and
 * delay states carry over from block to block until reset.
 */
#include "dsp/Oversampler.h"

#include <juce_dsp/juce_dsp.h>

#include <algorithm>
#include <cmath>

// The stages snap their states as JUCE's filters do only while JUCE does.
static_assert (JUCE_DSP_ENABLE_SNAP_TO_ZERO, "the oversampler snaps its states to zero like JUCE's filters");

namespace acoustic
{
namespace oversampling
{
bool HalfBand::design (float transitionWidth, float stopbandDb)
{
    // The sections in the order juce::dsp::Oversampling2TimesPolyphaseIIR runs them: the direct
    // path, then the delayed path after its one-sample delay.
    auto structure = juce::dsp::FilterDesign<float>::designIIRLowpassHalfBandPolyphaseAllpassMethod (transitionWidth, stopbandDb);
    std::vector<float> coefficients;
    for (int i = 0; i < structure.directPath.size(); ++i)
        coefficients.push_back (structure.directPath.getObjectPointer (i)->coefficients[0]);
    // Starts at 1 because JUCE's first delayed-path entry is the bare one-sample delay, which the
    // stages realise through the order of their samples instead.
    for (int i = 1; i < structure.delayedPath.size(); ++i)
        coefficients.push_back (structure.delayedPath.getObjectPointer (i)->coefficients[0]);

    // JUCE splits the joined list: the first total - total / 2 are the direct path.
    const int total = static_cast<int> (coefficients.size());
    // Seven coefficients give four direct and three delayed sections, so three common and one
    // extra; six give three of each and no extra.
    const int delayedCount = total / 2, directCount = total - delayedCount;
    *this = HalfBand {};
    // Checked before the rows are written, which would otherwise overrun them. The stage has just
    // been emptied, so on failure it holds no sections.
    if (directCount > most)
        return false;
    common = delayedCount;
    extra = directCount > delayedCount;
    for (int i = 0; i < directCount; ++i)
    {
        // In the extra row lanes 2 and 3 keep their zeros, as Sections passes the delayed lanes
        // around that section.
        alpha[i][0] = alpha[i][1] = coefficients[static_cast<size_t> (i)];
        if (i < delayedCount)
            alpha[i][2] = alpha[i][3] = coefficients[static_cast<size_t> (directCount + i)];
    }
    return true;
}

// Clears only the signal memory; coefficients and section counts stay, so the stage needs no new
// design.
void HalfBand::clear() noexcept
{
    for (auto& row : state)
        std::fill (std::begin (row), std::end (row), 0.0f);
    std::fill (std::begin (delayed), std::end (delayed), 0.0f);
}
} // namespace oversampling

int Oversampler::prepare (int maximumBlock)
{
    block = std::max (maximumBlock, 1);
    // The settings juce::dsp::Oversampling uses for two stages at maximum quality.
    const bool designed = firstUp.design (0.10f * 0.5f, -90.0f) && firstDown.design (0.12f * 0.5f, -75.0f)
                       && secondUp.design (0.10f, -90.0f + 10.0f) && secondDown.design (0.12f, -75.0f + 10.0f);
    jassert (designed);
    juce::ignoreUnused (designed);
    // The fixed paths ignore the stages' runtime counts, so they may run only when all four
    // designs match their template arguments exactly.
    fixed = firstUp.common == 3 && firstUp.extra && secondUp.common == 2 && secondUp.extra && secondDown.common == 2
         && ! secondDown.extra && firstDown.common == 3 && ! firstDown.extra;
    // Four frames of two channels for each host sample. The up and down calls therefore need n no
    // larger than the prepared block; run does not touch this buffer.
    fourTimes.assign (static_cast<size_t> (8 * block), 0.0f);

    // Latency and the fractional delay that rounds it up to whole samples, worked out as
    // juce::dsp::Oversampling and its Thiran delay line do.
    juce::dsp::Oversampling<float> reference (2, 2, juce::dsp::Oversampling<float>::filterHalfBandPolyphaseIIR, true, false);
    const float uncompensated = reference.getLatencyInSamples();
    // A latency of 3.7 gives 0.3, raised to 1.3 for a total of 5; 3.2 gives 0.8 and a total of 4.
    // A latency that is already whole gives 1, turned into no delay at all.
    float fraction = 1.0f - (uncompensated - std::floor (uncompensated));
    if (fraction == 1.0f)
        fraction = 0.0f;
    else if (fraction < 0.618f)
        fraction += 1.0f;
    fractional = fraction > 0.0f;
    const float d = juce::jlimit (0.0f, 8.0f, fraction);
    delayWhole = static_cast<int> (std::floor (d));
    delayFraction = d - static_cast<float> (delayWhole);
    // Keeps the allpass part at 0.618 or more by borrowing a whole sample: 1.3 splits into 1 and
    // 0.3, then becomes 0 and 1.3, with alpha about -0.13.
    if (delayFraction < 0.618f && delayWhole >= 1)
    {
        delayFraction++;
        delayWhole--;
    }
    alpha = (1 - delayFraction) / (1 + delayFraction);
    latency = juce::roundToInt (uncompensated + (fractional ? fraction : 0.0f));
    reset();
    return latency;
}

void Oversampler::reset() noexcept
{
    for (auto* stage : { &firstUp, &secondUp, &secondDown, &firstDown })
        stage->clear();
    for (auto& h : history)
        h.fill (0.0f);
    thiranOutput.fill (0.0f);
    historyPosition = 0;
}

// Works on local copies of coefficients and states, so the states must be saved after the loop or
// the next block would start from old ones.
template <typename Up, bool planar>
void Oversampler::upWith (const float* left, const float* right, int n) noexcept
{
    Up path (firstUp, secondUp);
    float* out = fourTimes.data();
    for (int i = 0; i < n; ++i)
    {
        oversampling::Lanes a, b;
        path (oversampling::pair (left + i, right + i), a, b);
        // The right channel starts at 4 * block whatever n is, so up and downWith agree on its
        // place even for a short block.
        if constexpr (planar)
            oversampling::toPlanar (a, b, out + 4 * i, out + 4 * block + 4 * i);
        else
        {
            oversampling::store (out + 8 * i, a);
            oversampling::store (out + 8 * i + 4, b);
        }
    }
    path.save (firstUp, secondUp);
}

// Undoes the up stages in reverse order, the second one first, and overwrites left and right with
// the host-rate result.
template <typename Down, bool planar>
void Oversampler::downWith (float* left, float* right, int n) noexcept
{
    Down path (secondDown, firstDown);
    const float* in = fourTimes.data();
    for (int i = 0; i < n; ++i)
    {
        oversampling::Lanes a, b;
        if constexpr (planar)
            oversampling::fromPlanar (in + 4 * i, in + 4 * block + 4 * i, a, b);
        else
        {
            a = oversampling::load (in + 8 * i);
            b = oversampling::load (in + 8 * i + 4);
        }
        oversampling::putPair (path (a, b), left + i, right + i);
    }
    path.save (secondDown, firstDown);
    fractionalDelay (left, right, n);
}

// The returned pointers lead into the shared buffer, which the next up or upInterleaved call
// overwrites.
Oversampler::Channels Oversampler::up (const float* left, const float* right, int n) noexcept
{
    if (fixed)
        upWith<oversampling::FixedUp, true> (left, right, n);
    else
        upWith<oversampling::AnyUp, true> (left, right, n);
    return { fourTimes.data(), fourTimes.data() + 4 * block };
}

void Oversampler::down (float* left, float* right, int n) noexcept
{
    if (fixed)
        downWith<oversampling::FixedDown, true> (left, right, n);
    else
        downWith<oversampling::AnyDown, true> (left, right, n);
}

float* Oversampler::upInterleaved (const float* left, const float* right, int n) noexcept
{
    if (fixed)
        upWith<oversampling::FixedUp, false> (left, right, n);
    else
        upWith<oversampling::AnyUp, false> (left, right, n);
    return fourTimes.data();
}

// Pairs with upInterleaved only; after up, the planar samples would be read as alternating
// channels.
void Oversampler::downInterleaved (float* left, float* right, int n) noexcept
{
    if (fixed)
        downWith<oversampling::FixedDown, false> (left, right, n);
    else
        downWith<oversampling::AnyDown, false> (left, right, n);
}

void Oversampler::fractionalDelay (float* left, float* right, int n) noexcept
{
    if (! fractional)
        return;
    // y = x[n - d - 1] + alpha (x[n - d] - y[n - 1]), or x[n - d] with no fraction.
    float* channels[2] { left, right };
    for (size_t c = 0; c < 2; ++c)
    {
        auto& h = history[c];
        float output = thiranOutput[c];
        // Both channels start from the same position, so the member moves on only after the loop
        // over them.
        int write = historyPosition;
        float* x = channels[c];
        for (int i = 0; i < n; ++i)
        {
            // Stored before x[i] is overwritten, since the delay works in place and later samples
            // need the original input.
            h[static_cast<size_t> (write)] = x[i];
            // The mask wraps negative indices too: at write 0 with no whole delay, value2 comes
            // from slot 15.
            const float value1 = h[static_cast<size_t> ((write - delayWhole) & 15)];
            const float value2 = h[static_cast<size_t> ((write - delayWhole - 1) & 15)];
            output = delayFraction == 0.0f ? value1 : value2 + alpha * (value1 - output);
            x[i] = output;
            write = (write + 1) & 15;
        }
        thiranOutput[c] = output;
    }
    historyPosition = (historyPosition + n) & 15;
}
} // namespace acoustic
