/*
 * Simulates four guitar pedal circuits built from one-pole RC filters and diode clippers, running
 * at four times the host rate. Each block is delayed for a dry path, upsampled, sent through the
 * circuits, brought back down and mixed with the dry signal. Model changes are crossfades between
 * circuits, steered by one smoothed weight each. The clippers read tables that prepare() builds,
 * so it must run before any audio. A steady single circuit takes a faster block path whose
 * arithmetic has to match the per-sample path, since processing switches between the two. Bypass
 * and silence skip the circuits, which restart cleared.
 */
#include "dsp/DistortionPedals.h"
#include "dsp/StageChunks.h"
#include "dsp/DspMath.h"

#include <juce_dsp/juce_dsp.h>

#include <cmath>

namespace acoustic
{
namespace
{
constexpr double twoPi = 6.283185307179586476925286766559;

// At -100 dB and below the gain is exactly zero, a true mute; above that, -6 dB gives about 0.501.
float decibelsToGain (float dB) noexcept
{
    return dB <= -100.0f ? 0.0f : std::pow (10.0f, dB / 20.0f);
}

// What the biased shaper of circuit 1 gives for zero input. Subtracting it there keeps silence at
// zero while the bias still clips the two half-waves differently.
const float tanhOffset = detail::fastTanh (0.12f);

// Corner frequencies of RC0..RC6 per model; 0 marks a stage the model does not use.
constexpr float corners[4][7] {
    { 16.0f, 720.0f, 723.0f, 3200.0f, 400.0f, 0.0f, 18000.0f },
    { 28.0f, 110.0f, 6000.0f, 234.0f, 1063.0f, 0.0f, 18000.0f },
    { 16.0f, 60.0f, 1540.0f, 16000.0f, 32000.0f, 0.0f, 18000.0f },
    { 55.0f, 1780.0f, 94.0f, 1170.0f, 550.0f, 1800.0f, 18000.0f },
};
} // namespace

// The position in this list is the model number used by the corner table, the circuit switches and
// the crossfade weights, so all of them must be reordered together.
const std::array<PedalModel, 4>& pedalModels()
{
    static constexpr std::array<PedalModel, 4> models { {
        { "808 Overdrive / TS808", "TS808 character", "Drive", "Tone", 0xff72c59b },
        { "DS Distortion / DS-1", "DS-1 character", "Distortion", "Tone", 0xffefa35d },
        { "Rodent / RAT", "RAT character / more Filter = darker", "Distortion", "Filter", 0xffb3bdcd },
        { "Pi Fuzz / Big Muff", "Big Muff character", "Sustain", "Tone", 0xffda928e },
    } };
    return models;
}

const std::array<PedalPreset, 4>& pedalPresets (int model)
{
    static constexpr std::array<std::array<PedalPreset, 4>, 4> presets { {
        { { { "Green Blues", 24.0f, 46.0f, -4.0f, 100.0f },
            { "Mid Lead", 67.0f, 58.0f, -6.0f, 100.0f },
            { "Amp Push", 5.0f, 62.0f, 4.0f, 100.0f },
            { "Tight Rhythm", 36.0f, 74.0f, -4.0f, 100.0f } } },
        { { { "Orange Crunch", 20.0f, 38.0f, -7.0f, 100.0f },
            { "Hard Rock", 64.0f, 48.0f, -8.0f, 100.0f },
            { "Bright Attack", 43.0f, 79.0f, -10.0f, 100.0f },
            { "Dark Solo", 81.0f, 22.0f, -7.0f, 100.0f } } },
        { { { "Rodent Edge", 15.0f, 28.0f, -7.0f, 100.0f },
            { "Alternative Rock", 52.0f, 48.0f, -8.0f, 100.0f },
            { "Thick Lead", 79.0f, 73.0f, -6.0f, 100.0f },
            { "Ratty Fuzz", 100.0f, 39.0f, -10.0f, 100.0f } } },
        { { { "Singing Pi", 65.0f, 49.0f, -9.0f, 100.0f },
            { "Wall Of Fuzz", 94.0f, 43.0f, -11.0f, 100.0f },
            { "Woolly Low", 78.0f, 12.0f, -9.0f, 100.0f },
            { "Bright Sustain", 86.0f, 82.0f, -12.0f, 100.0f } } },
    } };
    // A model outside 0 to 3 gets the nearest valid row, so the reference returned is valid for
    // any argument.
    return presets[static_cast<size_t> (juce::jlimit (0, 3, model))];
}

//==============================================================================================
void PedalCircuit::RC::tune (float hz, double rate) noexcept
{
    // Keeps the corner between 5 Hz and 0.44 of the sample rate, below Nyquist. The one-pole
    // coefficient then follows from 1 - exp(-2 pi f / rate): 720 Hz at 192 kHz gives about 0.0233.
    const double f = hz < 5.0f ? 5.0 : std::min (static_cast<double> (hz), 0.44 * rate);
    coefficient = static_cast<float> (1.0 - std::exp (-twoPi * f / rate));
}

// Solves y + k sinh(y / vt) = |v| for the voltage across a diode pair fed through r, then restores
// the sign. This is the direct solution; the tables hold the same curve at fixed nodes.
float PedalCircuit::diode (float v, float r) noexcept
{
    constexpr float vt = 0.045f;
    constexpr float inverseVt = 1.0f / vt;

    // Works on the magnitude, limited to 12. A NaN also becomes 12 and, as it does not compare
    // below zero, comes out positive instead of spreading into the filters.
    const float a = std::isnan (v) ? 12.0f : std::min (std::abs (v), 12.0f);
    // The lower bound on k keeps the division a / k finite as r approaches zero; it takes effect
    // below about 20 ohms.
    const float k = std::max (2.0f * r * 2.52e-9f, 1.0e-7f);
    const float halfK = 0.5f * k;
    const float slope = halfK * inverseVt;
    const float curvature = slope * inverseVt;

    // Start where the diodes alone would carry the whole input: y = vt asinh(a / k), or a.
    const float z = a / k;
    // The logarithm is asinh written out. The limit a holds because the diodes can only lower the
    // voltage, so the solution never exceeds the input.
    float y = std::min (vt * detail::fastLog (z + std::sqrt (z * z + 1.0f)), a);

    // f(y) = k sinh(y / vt) + y - a is convex and rises steeply, so Halley's iteration (Newton
    // with the curvature term) converges from the start value in two to four steps; it stops
    // once a step is below a microvolt, where the remaining error is far below float precision.
    for (int step = 0; step < 6; ++step)
    {
        // One exponential and its reciprocal supply both the sinh and the cosh terms, so the
        // function and its two derivatives need no further calls.
        const float e = detail::fastExp (y * inverseVt);
        const float inverseE = 1.0f / e;
        const float f = (e - inverseE) * halfK + y - a;
        const float f1 = (e + inverseE) * slope + 1.0f;
        const float f2 = (e - inverseE) * curvature;
        // A step that overshoots below zero is pulled back, as the solution for a magnitude cannot
        // be negative.
        const float next = std::max (y - 2.0f * f * f1 / (2.0f * f1 * f1 - f * f2), 0.0f);
        const bool settled = std::abs (next - y) <= 1.0e-6f;
        y = next;
        if (settled)
            break;
    }
    return v < 0.0f ? -y : y;
}

namespace
{
// Solves the clipper in double precision at every node of a row, continuing from the last node.
template <typename Store>
void solveRow (double r, int intervals, Store&& store)
{
    // The constants and the lower bound on k must match those in PedalCircuit::diode, or the
    // tables describe a different clipper.
    constexpr double vt = 0.045;
    const double k = std::max (2.0 * r * 2.52e-9, 1.0e-7);
    const double spacing = 12.0 / intervals;
    for (int n = 0; n <= intervals; ++n)
    {
        const double a = spacing * n;
        // The estimate is taken from the node's own input, again capped at a, so node 0 starts and
        // stays at zero.
        double y = std::min (vt * std::asinh (a / k), a);
        // Newton steps run until the double no longer changes, with 60 as the bound in case it
        // keeps alternating between neighbours.
        for (int step = 0; step < 60; ++step)
        {
            const double f = k * std::sinh (y / vt) + y - a;
            const double next = std::max (y - f / (k * std::cosh (y / vt) / vt + 1.0), 0.0);
            if (next == y)
                break;
            y = next;
        }
        // The slope follows from differentiating the equation: dy/da = 1 / (1 + k cosh(y / vt) /
        // vt). It is multiplied by the node spacing because the interpolation runs from 0 to 1
        // between nodes.
        store (n, static_cast<float> (y), static_cast<float> (spacing / (1.0 + k * std::cosh (y / vt) / vt)));
    }
}
} // namespace

DiodeTable::DiodeTable (double r)
{
    // Value and slope are interleaved, so four consecutive floats from an even index describe one
    // whole interval: value, slope, next value, next slope.
    solveRow (r, intervals, [this] (int n, float y, float dy) {
        nodes[2 * static_cast<size_t> (n)] = y;
        nodes[2 * static_cast<size_t> (n) + 1] = dy;
    });
}

#if KOLVAR_STAGE_SSE
namespace
{
// The Hermite basis of operator() for four voltages at once, with the lanes' node offsets.
struct Hermite4
{
    // The four basis weights per lane, plus a sign bit set in the lanes whose input was negative.
    // They depend only on the voltage, so one instance can serve several rows.
    __m128 h00, h10, h01, h11, negative;
    alignas (16) int offset[4];

    Hermite4 (__m128 v, int intervals) noexcept
    {
        const __m128 signMask = _mm_set1_ps (-0.0f);
        // |v| limited to 12, a NaN reading as 12 (MINPS returns its second operand then).
        const __m128 a = _mm_min_ps (_mm_andnot_ps (signMask, v), _mm_set1_ps (12.0f));
        const __m128 x = _mm_mul_ps (a, _mm_set1_ps (static_cast<float> (intervals) / 12.0f));
        // The index stops one short of the last node so that a right-hand neighbour exists. At the
        // limit of 12 the index is intervals - 1 and t is 1, which lands exactly on the last node.
        const __m128i i = _mm_cvttps_epi32 (_mm_min_ps (x, _mm_set1_ps (static_cast<float> (intervals - 1))));
        const __m128 t = _mm_sub_ps (x, _mm_cvtepi32_ps (i));
        const __m128 t2 = _mm_mul_ps (t, t), t3 = _mm_mul_ps (t2, t);
        const __m128 two = _mm_set1_ps (2.0f), three = _mm_set1_ps (3.0f);
        // Cubic Hermite weights: at t = 0 only h00 is 1 and at t = 1 only h01 is, so the curve
        // passes through every node and meets its neighbours with the same slope.
        h00 = _mm_add_ps (_mm_sub_ps (_mm_mul_ps (two, t3), _mm_mul_ps (three, t2)), _mm_set1_ps (1.0f));
        h10 = _mm_add_ps (_mm_sub_ps (t3, _mm_mul_ps (two, t2)), t);
        h01 = _mm_sub_ps (_mm_mul_ps (three, t2), _mm_mul_ps (two, t3));
        h11 = _mm_sub_ps (t3, t2);
        // Stored as a bare sign bit, so that an XOR later negates just these lanes.
        negative = _mm_and_ps (_mm_cmplt_ps (v, _mm_setzero_ps()), signMask);
        // Doubled because each node takes two floats: interval 5 starts at float 10.
        _mm_store_si128 (reinterpret_cast<__m128i*> (offset), _mm_add_epi32 (i, i));
    }

    // One row of nodes: the interpolated value of each lane (before the sign).
    __m128 row (const float* nodes) const noexcept
    {
        // Each load brings one lane's value, slope, next value and next slope. The transpose
        // regroups them by kind, so each register can be multiplied by one basis weight.
        __m128 n0 = _mm_loadu_ps (nodes + offset[0]);
        __m128 n1 = _mm_loadu_ps (nodes + offset[1]);
        __m128 n2 = _mm_loadu_ps (nodes + offset[2]);
        __m128 n3 = _mm_loadu_ps (nodes + offset[3]);
        _MM_TRANSPOSE4_PS (n0, n1, n2, n3);
        return _mm_add_ps (_mm_add_ps (_mm_add_ps (_mm_mul_ps (h00, n0), _mm_mul_ps (h10, n1)), _mm_mul_ps (h01, n2)), _mm_mul_ps (h11, n3));
    }
};
} // namespace
#endif

// Clips the buffer in place. The vector loop works in fours, so v must have room up to the next
// multiple of four: a count of 6 reads and writes 8 floats.
void DiodeTable::apply (float* v, int count) const noexcept
{
#if KOLVAR_STAGE_SSE
    for (int i = 0; i < count; i += 4)
    {
        const __m128 x = _mm_loadu_ps (v + i);
        const Hermite4 h (x, intervals);
        _mm_storeu_ps (v + i, _mm_xor_ps (h.row (nodes.data()), h.negative));
    }
#else
    for (int i = 0; i < count; ++i)
        v[i] = (*this) (v[i]);
#endif
}

// Replaces each v with the clipped v plus its addend. Both buffers need room up to the next
// multiple of four, as in DiodeTable::apply.
void VariableDiodeTable::applyAndAdd (float* v, const float* addend, int count, const Weights& weights) const noexcept
{
#if KOLVAR_STAGE_SSE
    const float* rowStart[4];
    __m128 w[4];
    for (size_t j = 0; j < 4; ++j)
    {
        // The weights apply to four neighbouring resistance rows, so first + 3 must still be a
        // row; weightsFor() ensures this.
        rowStart[j] = nodes.data() + (static_cast<size_t> (weights.first) + j) * rowSize;
        w[j] = _mm_set1_ps (weights.w[j]);
    }
    for (int i = 0; i < count; i += 4)
    {
        const __m128 x = _mm_loadu_ps (v + i);
        const Hermite4 h (x, intervals);
        __m128 y = _mm_setzero_ps();
        // Interpolates along the voltage in each row, then blends the rows. The sign is applied
        // once after the blend, since every row holds magnitudes only.
        for (size_t j = 0; j < 4; ++j)
            y = _mm_add_ps (y, _mm_mul_ps (w[j], h.row (rowStart[j])));
        _mm_storeu_ps (v + i, _mm_add_ps (_mm_loadu_ps (addend + i), _mm_xor_ps (y, h.negative)));
    }
#else
    for (int i = 0; i < count; ++i)
        v[i] = addend[i] + (*this) (v[i], weights);
#endif
}

const DiodeTable& DiodeTable::ohms1000()
{
    // Built on the first call and shared by all instances from then on. PedalCircuit::prepare
    // makes that call, so audio code only reads the finished table.
    static const DiodeTable table (1000.0);
    return table;
}

const DiodeTable& DiodeTable::ohms2200()
{
    static const DiodeTable table (2200.0);
    return table;
}

const DiodeTable& DiodeTable::ohms10000()
{
    static const DiodeTable table (10000.0);
    return table;
}

VariableDiodeTable::VariableDiodeTable()
{
    // Rows are spaced evenly in the logarithm of the resistance, so neighbouring rows differ by a
    // constant ratio. weightsFor() inverts this same mapping.
    logLowest = std::log (lowest);
    logSpacing = (std::log (highest) - logLowest) / static_cast<float> (rows - 1);
    for (size_t row = 0; row < static_cast<size_t> (rows); ++row)
    {
        const double r = std::exp (static_cast<double> (logLowest) + static_cast<double> (logSpacing) * static_cast<double> (row));
        auto* data = nodes.data() + row * rowSize;
        solveRow (r, intervals, [data] (int n, float y, float dy) {
            data[2 * n] = y;
            data[2 * n + 1] = dy;
        });
    }
}

const VariableDiodeTable& VariableDiodeTable::instance()
{
    static const VariableDiodeTable table;
    return table;
}

// Finds the four rows around a resistance and their cubic Lagrange weights. A resistance outside
// the table is clamped to its ends.
VariableDiodeTable::Weights VariableDiodeTable::weightsFor (float resistance) const noexcept
{
    const float p = (std::log (juce::jlimit (lowest, highest, resistance)) - logLowest) / logSpacing;
    Weights result;
    // Takes one row below the position and two above, shifted inward at the table's ends. Position
    // 5.3 normally gives first = 4 and u = 1.3.
    result.first = juce::jlimit (0, rows - 4, static_cast<int> (p) - 1);
    const float u = p - static_cast<float> (result.first);
    // The weights sum to 1. For u = 1.3 they are about -0.06, 0.77, 0.33 and -0.05, so the outer
    // rows correct the two inner ones with a negative share.
    result.w[0] = -(u - 1.0f) * (u - 2.0f) * (u - 3.0f) / 6.0f;
    result.w[1] = u * (u - 2.0f) * (u - 3.0f) / 2.0f;
    result.w[2] = -u * (u - 1.0f) * (u - 3.0f) / 2.0f;
    result.w[3] = u * (u - 1.0f) * (u - 2.0f) / 6.0f;
    return result;
}

void PedalCircuit::prepare (double rate, int newModel)
{
    // Build the shared tables here, never first on the audio thread.
    VariableDiodeTable::instance();
    DiodeTable::ohms1000();
    DiodeTable::ohms2200();
    DiodeTable::ohms10000();

    sampleRate = rate;
    model = juce::jlimit (0, 3, newModel);
    // The largest change per sample allowed by the slew limiter in circuit 2. Dividing by the rate
    // keeps the limit per second constant: at 192 kHz it is 1.5625.
    slewStep = static_cast<float> (300000.0 / rate);
    // Feedback of the output DC blocker, whose corner lies at 12 Hz.
    dcCoefficient = static_cast<float> (std::exp (-twoPi * 12.0 / rate));

    for (auto& channel : channels)
        for (size_t stage = 0; stage < 7; ++stage)
        {
            const float corner = corners[model][stage];
            const double f = std::min (static_cast<double> (corner), 0.44 * rate);
            // A corner of 0 gives a coefficient of 0, so an unused stage would hold its cleared
            // state.
            channel.rc[stage].coefficient = corner > 0.0f ? static_cast<float> (1.0 - std::exp (-twoPi * f / rate)) : 0.0f;
        }

    // Has to follow the loop above, because circuit 2 replaces the table's corners for RC3 and RC4
    // with ones derived from drive and tone.
    controls (drive, tone);
    reset();
}

// Derives what the circuit needs from drive and tone, both limited to 0 to 1. It leaves the filter
// states alone, so it can run in the middle of a sound.
void PedalCircuit::controls (float newDrive, float newTone) noexcept
{
    drive = juce::jlimit (0.0f, 1.0f, newDrive);
    tone = juce::jlimit (0.0f, 1.0f, newTone);
    // Squaring gives finer control at the low end: half drive adds only a quarter of the range.
    const float d2 = drive * drive;

    switch (model)
    {
        case 0:
            // Half drive gives 51000 + 125000 = 176000 ohms and a gain of about 37. The same
            // resistance picks the clipper's rows here, which spares the logarithm in weightsFor()
            // for each sample.
            resistance = 51000.0f + 500000.0f * d2;
            gain = resistance / 4700.0f;
            clipWeights = VariableDiodeTable::instance().weightsFor (resistance);
            break;
        case 1:
            gain = 3.0f + 150.0f * d2;
            break;
        case 2:
        {
            // At half drive this is 25100 ohms, which narrows the bandwidth below to about 1.7
            // kHz. At zero drive the formula exceeds 300 kHz and the 16 kHz cap applies.
            resistance = 100.0f + 100000.0f * d2;
            // The op-amp's gain-bandwidth product narrows its bandwidth as the gain rises.
            const float bandwidth = std::min (1000000.0f / (1.0f + resistance / 47.0f + resistance / 560.0f), 16000.0f);
            // The tone adds resistance to an RC low-pass, so raising it darkens the sound: the
            // corner falls from about 32 kHz at 0 to about 475 Hz at 1.
            const float filter = 1.0f / (static_cast<float> (twoPi) * (1500.0f + 100000.0f * tone * tone) * 3.3e-9f);
            for (auto& channel : channels)
            {
                channel.rc[3].tune (bandwidth, sampleRate);
                channel.rc[4].tune (filter, sampleRate);
            }
            break;
        }
        case 3:
        default:
            gain = 0.04f + 0.96f * d2;
            break;
    }
}

// Clears the signal history only. Coefficients, gain and tone stay, so the circuit can go on
// without another controls() call.
void PedalCircuit::reset() noexcept
{
    for (auto& channel : channels)
    {
        for (auto& rc : channel.rc)
            rc.state = 0.0f;
        channel.slew = 0.0f;
        channel.dcInput = 0.0f;
        channel.dcOutput = 0.0f;
    }
}

// Runs one oversampled sample through the circuit chosen at compile time. An RC step returns the
// low-passed signal, so subtracting it from its input leaves the high-pass. Any change here must
// be repeated in runPair(), which does the same arithmetic for two channels.
template <int circuit>
float PedalCircuit::step (Channel& ch, float x) const noexcept
{
    auto& rc = ch.rc;
    const float t = tone;

    const float u = 2.0f * x;
    const float s0 = rc[0].step (u);
    const float h = u - s0; // input coupling high-pass

    float out = 0.0f;
    if constexpr (circuit == 0)
    {
        const float s1 = rc[1].step (h);
        // Only the part above RC1's corner is amplified and clipped. The next line adds the
        // unclipped signal back, so low notes stay cleaner than the mids.
        const float c = VariableDiodeTable::instance() ((h - s1) * gain, clipWeights);
        const float w = h + c;
        const float s2 = rc[2].step (w);
        const float s3 = rc[3].step (s2);
        const float s4 = rc[4].step (s2);
        // Tone fades from the low-passed s4 to s2 with its treble, s2 - s3, boosted by 2.8.
        out = 1.8f * ((1.0f - t) * s4 + t * (s2 + 2.8f * (s2 - s3)));
    }
    else if constexpr (circuit == 1)
    {
        const float s1 = rc[1].step (h);
        const float g = h - s1;
        // The input is shaped before the gain is applied, then limited to 4.2 either way before
        // RC2 and the diodes.
        const float b = juce::jlimit (-4.2f, 4.2f, 2.0f * (detail::fastTanh (3.0f * g + 0.12f) - tanhOffset) * gain);
        const float s2 = rc[2].step (b);
        const float c = DiodeTable::ohms2200() (s2);
        const float s3 = rc[3].step (c);
        const float s4 = rc[4].step (c);
        // Tone fades between a low-pass and a high-pass of the clipped signal, whose corners of
        // 234 Hz and 1063 Hz leave a dip between them at middle settings.
        out = 3.4f * (t * (c - s4) + (1.0f - t) * s3);
    }
    else if constexpr (circuit == 2)
    {
        const float s1 = rc[1].step (h);
        const float s2 = rc[2].step (h);
        // Two boosted high-pass branches join the direct signal: one from 60 Hz with gain R / 560,
        // and one from 1540 Hz with the much larger gain R / 47. The sum is limited to 4.2 either
        // way.
        const float v = juce::jlimit (-4.2f, 4.2f, h + (h - s1) * resistance / 560.0f + (h - s2) * resistance / 47.0f);
        const float s3 = rc[3].step (v);
        // The output follows its target by at most slewStep per sample, so large fast swings turn
        // into ramps before they reach the diodes.
        ch.slew += juce::jlimit (-slewStep, slewStep, s3 - ch.slew);
        const float c = DiodeTable::ohms1000() (ch.slew);
        const float s4 = rc[4].step (c);
        out = 2.2f * s4;
    }
    else
    {
        // First of two clipping stages in series. Drive scales only this one; the second has a
        // fixed gain of 18.
        const float c1 = DiodeTable::ohms10000() (h * 70.0f * gain);
        const float s1 = rc[1].step (c1);
        const float s2 = rc[2].step (s1);
        // Subtracting the 94 Hz low-pass removes the lows and any offset before the second
        // clipper.
        const float c2 = DiodeTable::ohms10000() ((s1 - s2) * 18.0f);
        const float s3 = rc[3].step (c2);
        const float s4 = rc[4].step (s3);
        const float s5 = rc[5].step (s3);
        out = 4.5f * (t * (s3 - s5) + (1.0f - t) * s4);
    }

    const float s6 = rc[6].step (out);
    const float y = 0.5f * s6;
    // One-pole DC blocker: it passes changes of y and lets its own output decay, which removes the
    // offset that uneven clipping leaves. Both states must be updated after this line.
    const float result = y - ch.dcInput + dcCoefficient * ch.dcOutput;
    ch.dcInput = y;
    ch.dcOutput = result;
    return result;
}

float PedalCircuit::tick (int channelIndex, float x) noexcept
{
    // Only the lowest bit is used, so any index maps to one of the two channels.
    auto& ch = channels[static_cast<size_t> (channelIndex & 1)];
    switch (model)
    {
        case 0: return step<0> (ch, x);
        case 1: return step<1> (ch, x);
        case 2: return step<2> (ch, x);
        case 3:
        default: return step<3> (ch, x);
    }
}

template <int circuit>
void PedalCircuit::runChannel (Channel& channel, float* x, int count, float weight, float level) const noexcept
{
    Channel ch = channel;   // the states stay in registers over the run
    // Starting from 0.0f looks redundant but repeats the sum in DistortionPedals::processChunk,
    // where a product of -0.0 also becomes +0.0. Weight is applied before level for the same
    // reason.
    for (int i = 0; i < count; ++i)
        x[i] = (0.0f + weight * step<circuit> (ch, x[i])) * level;
    channel = ch;
}

void PedalCircuit::run (int channelIndex, float* x, int count, float weight, float level) noexcept
{
    auto& ch = channels[static_cast<size_t> (channelIndex & 1)];
    switch (model)
    {
        case 0: runChannel<0> (ch, x, count, weight, level); break;
        case 1: runChannel<1> (ch, x, count, weight, level); break;
        case 2: runChannel<2> (ch, x, count, weight, level); break;
        case 3:
        default: runChannel<3> (ch, x, count, weight, level); break;
    }
}

#if KOLVAR_STAGE_SSE
namespace
{
// One RC step for the two channels in the low lanes.
KOLVAR_ALWAYS_INLINE __m128 rcStep (__m128& state, __m128 coefficient, __m128 u) noexcept
{
    // Moves the state towards the input by the coefficient's share. The new state is also the
    // low-pass output, so callers use the result directly.
    state = _mm_add_ps (state, _mm_mul_ps (coefficient, _mm_sub_ps (u, state)));
    return state;
}
} // namespace

// Each section runs over a whole sub-block before the next: the recursive filters as two-lane
// loops with short dependency chains, the clippers and the DS's shaper four values at a time.
// Every lane does the scalar step's operations in the same order.
template <int circuit>
void PedalCircuit::runPair (float* left, float* right, int count, float weight, float level, float* work) noexcept
{
    using namespace detail;
    auto& c0 = channels[0];
    auto& c1 = channels[1];
    __m128 st[7], co[7];
    for (size_t k = 0; k < 7; ++k)
    {
        // Left sits in lane 0 and right in lane 1. The upper lanes start at zero and are never
        // stored back.
        st[k] = _mm_setr_ps (c0.rc[k].state, c1.rc[k].state, 0.0f, 0.0f);
        co[k] = _mm_setr_ps (c0.rc[k].coefficient, c1.rc[k].coefficient, 0.0f, 0.0f);
    }
    __m128 slew = _mm_setr_ps (c0.slew, c1.slew, 0.0f, 0.0f);
    __m128 dcIn = _mm_setr_ps (c0.dcInput, c1.dcInput, 0.0f, 0.0f);
    __m128 dcOut = _mm_setr_ps (c0.dcOutput, c1.dcOutput, 0.0f, 0.0f);

    const __m128 two = _mm_set1_ps (2.0f);
    const __m128 t = _mm_set1_ps (tone);
    const __m128 oneMinusT = _mm_set1_ps (1.0f - tone);
    const __m128 g = _mm_set1_ps (gain);
    const __m128 dcK = _mm_set1_ps (dcCoefficient);
    const __m128 wv = _mm_set1_ps (weight);
    const __m128 lv = _mm_set1_ps (level);
    const __m128 half = _mm_set1_ps (0.5f);

    // The work buffer is split into two rows of pairBlock interleaved stereo frames, so it must
    // hold at least 4 * pairBlock floats.
    float* rowA = work;
    float* rowB = work + 2 * pairBlock;

    // RC6, the DC blocker, weight and level, then out to the channels.
    const auto finish = [&] (__m128 out, int i) {
        const __m128 s6 = rcStep (st[6], co[6], out);
        const __m128 y = _mm_mul_ps (half, s6);
        const __m128 result = _mm_add_ps (_mm_sub_ps (y, dcIn), _mm_mul_ps (dcK, dcOut));
        dcIn = y;
        dcOut = result;
        storePair (_mm_mul_ps (_mm_add_ps (_mm_setzero_ps(), _mm_mul_ps (wv, result)), lv), left + i, right + i);
    };

    // The filter states live outside this loop and carry over from one sub-block to the next, so
    // the split cannot be heard.
    for (int b = 0; b < count; b += pairBlock)
    {
        const int m = std::min (pairBlock, count - b);
        float* l = left + b;
        float* r = right + b;
        // Sections count within the sub-block, while finish() writes at positions in the whole
        // run, hence the added b.
        const auto end = [&] (__m128 out, int i) { finish (out, b + i); };

        if constexpr (circuit == 0)
        {
            for (int i = 0; i < m; ++i)
            {
                const __m128 u = _mm_mul_ps (two, loadPair (l + i, r + i));
                const __m128 h = _mm_sub_ps (u, rcStep (st[0], co[0], u));
                const __m128 s1 = rcStep (st[1], co[1], h);
                storeInterleaved (rowA + 2 * i, _mm_mul_ps (_mm_sub_ps (h, s1), g));
                // Keeps the unclipped signal, since rowA is overwritten by the clipper and this
                // circuit adds both.
                storeInterleaved (rowB + 2 * i, h);
            }
            VariableDiodeTable::instance().applyAndAdd (rowA, rowB, 2 * m, clipWeights);
            const __m128 k18 = _mm_set1_ps (1.8f), k28 = _mm_set1_ps (2.8f);
            for (int i = 0; i < m; ++i)
            {
                const __m128 w = loadInterleaved (rowA + 2 * i);
                const __m128 s2 = rcStep (st[2], co[2], w);
                const __m128 s3 = rcStep (st[3], co[3], s2);
                const __m128 s4 = rcStep (st[4], co[4], s2);
                end (_mm_mul_ps (k18, _mm_add_ps (_mm_mul_ps (oneMinusT, s4), _mm_mul_ps (t, _mm_add_ps (s2, _mm_mul_ps (k28, _mm_sub_ps (s2, s3)))))), i);
            }
        }
        else if constexpr (circuit == 1)
        {
            for (int i = 0; i < m; ++i)
            {
                const __m128 u = _mm_mul_ps (two, loadPair (l + i, r + i));
                const __m128 h = _mm_sub_ps (u, rcStep (st[0], co[0], u));
                const __m128 s1 = rcStep (st[1], co[1], h);
                storeInterleaved (rowA + 2 * i, _mm_sub_ps (h, s1));
            }
            const __m128 three = _mm_set1_ps (3.0f), bias = _mm_set1_ps (0.12f), offset = _mm_set1_ps (tanhOffset);
            const __m128 lo = _mm_set1_ps (-4.2f), hi = _mm_set1_ps (4.2f);
            // Handles two stereo frames at a time. With an odd m the last pass also changes one
            // frame beyond the end, which later loops do not read: m = 3 fills 6 floats and
            // touches 8.
            for (int i = 0; i < 2 * m; i += 4)
            {
                const __m128 gv = _mm_loadu_ps (rowA + i);
                const __m128 shaped = _mm_mul_ps (_mm_mul_ps (two, _mm_sub_ps (fastTanh4 (_mm_add_ps (_mm_mul_ps (three, gv), bias)), offset)), g);
                _mm_storeu_ps (rowA + i, clamp4 (shaped, lo, hi));
            }
            for (int i = 0; i < m; ++i)
                storeInterleaved (rowA + 2 * i, rcStep (st[2], co[2], loadInterleaved (rowA + 2 * i)));
            DiodeTable::ohms2200().apply (rowA, 2 * m);
            const __m128 k34 = _mm_set1_ps (3.4f);
            for (int i = 0; i < m; ++i)
            {
                const __m128 c = loadInterleaved (rowA + 2 * i);
                const __m128 s3 = rcStep (st[3], co[3], c);
                const __m128 s4 = rcStep (st[4], co[4], c);
                end (_mm_mul_ps (k34, _mm_add_ps (_mm_mul_ps (t, _mm_sub_ps (c, s4)), _mm_mul_ps (oneMinusT, s3))), i);
            }
        }
        else if constexpr (circuit == 2)
        {
            const __m128 rv = _mm_set1_ps (resistance);
            const __m128 k560 = _mm_set1_ps (560.0f), k47 = _mm_set1_ps (47.0f);
            const __m128 lo = _mm_set1_ps (-4.2f), hi = _mm_set1_ps (4.2f);
            const __m128 slewHi = _mm_set1_ps (slewStep), slewLo = _mm_set1_ps (-slewStep);
            for (int i = 0; i < m; ++i)
            {
                const __m128 u = _mm_mul_ps (two, loadPair (l + i, r + i));
                const __m128 h = _mm_sub_ps (u, rcStep (st[0], co[0], u));
                const __m128 s1 = rcStep (st[1], co[1], h);
                const __m128 s2 = rcStep (st[2], co[2], h);
                const __m128 v = _mm_add_ps (_mm_add_ps (h, _mm_div_ps (_mm_mul_ps (_mm_sub_ps (h, s1), rv), k560)),
                                             _mm_div_ps (_mm_mul_ps (_mm_sub_ps (h, s2), rv), k47));
                const __m128 s3 = rcStep (st[3], co[3], clamp4 (v, lo, hi));
                // Each value depends on the one before it, so the slew limiter stays in the
                // frame-by-frame loop while the clipper after it can take four values at once.
                slew = _mm_add_ps (slew, clamp4 (_mm_sub_ps (s3, slew), slewLo, slewHi));
                storeInterleaved (rowA + 2 * i, slew);
            }
            DiodeTable::ohms1000().apply (rowA, 2 * m);
            const __m128 k22 = _mm_set1_ps (2.2f);
            for (int i = 0; i < m; ++i)
                end (_mm_mul_ps (k22, rcStep (st[4], co[4], loadInterleaved (rowA + 2 * i))), i);
        }
        else
        {
            const __m128 k70 = _mm_set1_ps (70.0f), k18 = _mm_set1_ps (18.0f);
            for (int i = 0; i < m; ++i)
            {
                const __m128 u = _mm_mul_ps (two, loadPair (l + i, r + i));
                const __m128 h = _mm_sub_ps (u, rcStep (st[0], co[0], u));
                storeInterleaved (rowA + 2 * i, _mm_mul_ps (_mm_mul_ps (h, k70), g));
            }
            const auto& clip = DiodeTable::ohms10000();
            clip.apply (rowA, 2 * m);
            for (int i = 0; i < m; ++i)
            {
                const __m128 s1 = rcStep (st[1], co[1], loadInterleaved (rowA + 2 * i));
                const __m128 s2 = rcStep (st[2], co[2], s1);
                storeInterleaved (rowA + 2 * i, _mm_mul_ps (_mm_sub_ps (s1, s2), k18));
            }
            // The second clipping needs the filtered result of the first for the entire sub-block,
            // so the loops cannot be merged or swapped.
            clip.apply (rowA, 2 * m);
            const __m128 k45 = _mm_set1_ps (4.5f);
            for (int i = 0; i < m; ++i)
            {
                const __m128 c2 = loadInterleaved (rowA + 2 * i);
                const __m128 s3 = rcStep (st[3], co[3], c2);
                const __m128 s4 = rcStep (st[4], co[4], s3);
                const __m128 s5 = rcStep (st[5], co[5], s3);
                end (_mm_mul_ps (k45, _mm_add_ps (_mm_mul_ps (t, _mm_sub_ps (s3, s5)), _mm_mul_ps (oneMinusT, s4))), i);
            }
        }
    }

    alignas (16) float lanes[4];
    const auto put = [&lanes] (__m128 v, float& a, float& b) {
        _mm_store_ps (lanes, v);
        a = lanes[0];
        b = lanes[1];
    };
    // Writes the working copies back. Without this the next run would restart from old states and
    // click.
    for (size_t k = 0; k < 7; ++k)
        put (st[k], c0.rc[k].state, c1.rc[k].state);
    put (slew, c0.slew, c1.slew);
    put (dcIn, c0.dcInput, c1.dcInput);
    put (dcOut, c0.dcOutput, c1.dcOutput);
}
#endif

// Processes both channels in place with constant weight and level. Without the vector code it runs
// the channels one after the other and leaves the work buffer unused.
void PedalCircuit::runStereo (float* left, float* right, int count, float weight, float level, float* work) noexcept
{
#if KOLVAR_STAGE_SSE
    switch (model)
    {
        case 0: runPair<0> (left, right, count, weight, level, work); break;
        case 1: runPair<1> (left, right, count, weight, level, work); break;
        case 2: runPair<2> (left, right, count, weight, level, work); break;
        case 3:
        default: runPair<3> (left, right, count, weight, level, work); break;
    }
#else
    juce::ignoreUnused (work);
    run (0, left, count, weight, level);
    run (1, right, count, weight, level);
#endif
}

//==============================================================================================
DistortionPedals::DistortionPedals() = default;

DistortionPedals::~DistortionPedals() = default;

// Sizes the buffers, prepares all four circuits and jumps every smoother to its target, so
// playback starts on the chosen model without a fade. It allocates, so it must not run during
// processing.
void DistortionPedals::prepare (double sampleRate, int newMaximumBlock, const PedalSettings& newSettings)
{
    maximumBlock = std::max (newMaximumBlock, 32);
    latency = oversampling.prepare (maximumBlock);

    scratch.setSize (3, maximumBlock);
    // The dry lines must cover the oversampler's latency, which is known only after its prepare()
    // call above.
    dryLeft.setSize (latency + 8);
    dryRight.setSize (latency + 8);

    // Circuits and smoothers run at the oversampled rate: a host rate of 48 kHz gives 192 kHz.
    const double rate = 4.0 * sampleRate;
    for (int k = 0; k < 4; ++k)
        circuits[static_cast<size_t> (k)].prepare (rate, k);

    // Ramps last 20 ms, counted in oversampled samples: 3840 steps at 192 kHz.
    const int steps = static_cast<int> (std::floor (0.02 * rate));
    const int model = juce::jlimit (0, 3, newSettings.model);
    for (int k = 0; k < 4; ++k)
    {
        auto& w = weights[static_cast<size_t> (k)];
        w.reset (steps);
        w.setCurrentAndTargetValue (k == model ? 1.0f : 0.0f);
    }
    for (auto* s : { &drive, &tone, &level, &mix, &enabled })
        s->reset (steps);

    // Sets the targets first; the lines after it then move the current values there at once, so
    // nothing glides in from older settings.
    setSettings (newSettings);
    for (auto* s : { &drive, &tone, &level, &mix })
        s->setCurrentAndTargetValue (s->getTargetValue());
    enabled.setCurrentAndTargetValue (newSettings.enabled ? 1.0f : 0.0f);

    // Silence must last 50 ms beyond the latency before the circuits rest. This count is in host
    // samples: 2400 at 48 kHz.
    restHold = static_cast<int> (0.05 * sampleRate);
    // Keeps the single-circuit path closed until the loop has handed drive and tone to the
    // circuits.
    controlsSettled = false;
    cachedLevelDb = level.getCurrentValue();
    cachedLevelGain = decibelsToGain (cachedLevelDb);

    reset();
}

// Only sets targets; process() glides towards them. Percentages become fractions, while the level
// stays in decibels and is converted after smoothing.
void DistortionPedals::setSettings (const PedalSettings& newSettings)
{
    settings = newSettings;
    settings.model = juce::jlimit (0, 3, newSettings.model);

    drive.setTargetValue (newSettings.drive / 100.0f);
    tone.setTargetValue (newSettings.tone / 100.0f);
    level.setTargetValue (newSettings.level);
    mix.setTargetValue (newSettings.mix / 100.0f);
    enabled.setTargetValue (newSettings.enabled ? 1.0f : 0.0f);

    const int m = newSettings.model;
    // The outer comparisons fold out-of-range models onto the first and last circuit, just as the
    // clamp does, so exactly one entry is true.
    const bool wanted[4] { m < 1, m == 1, m == 2, m > 2 };
    for (size_t k = 0; k < 4; ++k)
    {
        const float target = wanted[k] ? 1.0f : 0.0f;
        auto& w = weights[k];
        // Repeated calls with the same model change nothing. A circuit that is still fading out
        // keeps its state when chosen again, since clearing it while audible would click.
        if (target != w.getTargetValue())
        {
            // A circuit that fades in starts from silence, not from whatever it held last time.
            if (w.getCurrentValue() == 0.0f)
                circuits[k].reset();
            w.setTargetValue (target);
        }
    }
}

// Clears the audio history and the rest state but leaves the smoothers where they are. A zero
// counter makes the per-sample loop refresh the controls on its first sample.
void DistortionPedals::reset()
{
    oversampling.reset();
    for (auto& circuit : circuits)
        circuit.reset();
    dryLeft.clear();
    dryRight.clear();
    scratch.clear();
    controlCounter = 0;
    bypassed = false;
    resting = false;
    quietRun = 0;
}

float DistortionPedals::weight (int model) const noexcept
{
    return weights[static_cast<size_t> (juce::jlimit (0, 3, model))].getCurrentValue();
}

void DistortionPedals::process (juce::AudioBuffer<float>& buffer, int start, int count)
{
    detail::processInChunks (buffer, start, count, maximumBlock,
                             [this] (float* left, float* right, int n) { processChunk (left, right, n); });
}

void DistortionPedals::processChunk (float* left, float* right, int n)
{
    // The first two scratch channels hold the delayed dry signal, and the third holds the wet
    // share for each host sample.
    auto* dryL = scratch.getWritePointer (0);
    auto* dryR = scratch.getWritePointer (1);
    auto* wet = scratch.getWritePointer (2);

    // Compares with exact zero, so even a very faint input counts as sound. The loop stops at the
    // first sample that is not silent.
    bool silentInput = true;
    for (int i = 0; i < n && silentInput; ++i)
        silentInput = left[i] == 0.0f && right[i] == 0.0f;

    // Resting on silence: the dry lines hold zeros and the output is the silent input as it is.
    if (resting && silentInput)
    {
        dryLeft.advance (n);
        dryRight.advance (n);
        // Smoothers count oversampled steps, so they skip four per host sample: 64 samples advance
        // them by 256. Without this a ramp would wait until the next sound.
        const int steps = 4 * n;
        for (auto& w : weights)
            w.skip (steps);
        for (auto* s : { &drive, &tone, &level, &mix, &enabled })
            s->skip (steps);
        return;
    }
    resting = false;

    // 1. Latency-aligned dry path.
    detail::delayDryPath (dryLeft, dryRight, latency, left, right, dryL, dryR, n);

    // 2. Fully off: only the dry delay and a copy.
    if (enabled.getCurrentValue() == 0.0f && enabled.getTargetValue() == 0.0f)
    {
        // The dry delay above has already run, so the output keeps the same latency as when the
        // pedal is on. The enable smoother is settled here and needs no skip.
        const int steps = 4 * n;
        for (auto& w : weights)
            w.skip (steps);
        for (auto* s : { &drive, &tone, &level, &mix })
            s->skip (steps);
        std::copy (dryL, dryL + n, left);
        std::copy (dryR, dryR + n, right);
        bypassed = true;
        return;
    }

    // 3. Coming back from bypass: start the circuits and the oversampler from silence.
    if (bypassed)
    {
        controlsSettled = false;   // drive and tone may have moved while the circuits were not run
        oversampling.reset();
        for (auto& circuit : circuits)
            circuit.reset();
        controlCounter = 0;
        bypassed = false;
    }

    // 4. Oversampled circuits.
    const auto up = oversampling.up (left, right, n);
    // The upsampled buffers are processed in place and then read back by oversampling.down().
    auto* upL = up.left;
    auto* upR = up.right;
    const int total = 4 * n;

    // Nothing ramps and one circuit is heard alone: it runs each channel in one pass. The
    // controls already hold these values; the counter moves on as if they had been applied.
    int alone = -1;
    // A smoother still moving rules out the single pass. So do controls not yet applied, because
    // the circuits refresh drive and tone only every 16 samples.
    bool steady = controlsSettled && ! (drive.isSmoothing() || tone.isSmoothing() || level.isSmoothing() || mix.isSmoothing() || enabled.isSmoothing());
    for (int k = 0; k < 4 && steady; ++k)
    {
        const auto& w = weights[static_cast<size_t> (k)];
        steady = ! w.isSmoothing();
        if (steady && w.getCurrentValue() > 0.0f)
        {
            // A second audible circuit ends the search with steady false. If no circuit is
            // audible, alone stays -1 and the general loop runs.
            steady = alone < 0;
            alone = k;
        }
    }
    if (steady && alone >= 0)
    {
        const float dB = level.getCurrentValue();
        if (dB != cachedLevelDb)
        {
            cachedLevelDb = dB;
            cachedLevelGain = decibelsToGain (dB);
        }
        std::fill (wet, wet + n, mix.getCurrentValue() * enabled.getCurrentValue());
        // Lands where 'total' single increments would, so the refresh rhythm survives a change of
        // path: 12 + 40 = 52 leaves 4.
        controlCounter = (controlCounter + total) & 15;
        auto& circuit = circuits[static_cast<size_t> (alone)];
        const float w = weights[static_cast<size_t> (alone)].getCurrentValue();
        circuit.runStereo (upL, upR, total, w, cachedLevelGain, circuitWork.data());
    }

    // The second half of the condition skips this loop entirely when the single pass has already
    // produced the block.
    for (int i = 0; i < total && ! (steady && alone >= 0); ++i)
    {
        float w[4];
        // Every smoother advances on each sample, including those of silent circuits, so that all
        // ramps stay in step.
        for (size_t k = 0; k < 4; ++k)
            w[k] = weights[k].getNextValue();
        const float d = drive.getNextValue();
        const float t = tone.getNextValue();
        const float dB = level.getNextValue();
        const float m = mix.getNextValue();
        const float on = enabled.getNextValue();

        // The power function runs only when the level has changed, which during a level ramp can
        // be on each sample.
        if (dB != cachedLevelDb)
        {
            cachedLevelDb = dB;
            cachedLevelGain = decibelsToGain (dB);
        }

        if (controlCounter == 0)
        {
            // Silent circuits get the values too, so one that starts to fade in already has the
            // current drive and tone.
            for (auto& circuit : circuits)
                circuit.controls (d, t);
            // Checked right after the values were handed over: if both ramps are finished, the
            // circuits now hold the final settings.
            controlsSettled = ! drive.isSmoothing() && ! tone.isSmoothing();
        }
        controlCounter = (controlCounter + 1) & 15;

        // The wet share is needed once per host sample, so it is taken from the first of each four
        // oversampled steps.
        if ((i & 3) == 0)
            wet[i >> 2] = m * on;

        float outL = 0.0f, outR = 0.0f;
        const float inL = upL[i], inR = upR[i];
        for (size_t k = 0; k < 4; ++k)
        {
            // A circuit at zero weight costs nothing and its state stands still; setSettings()
            // clears it before it fades in again.
            if (w[k] > 0.0f)
            {
                outL += w[k] * circuits[k].tick (0, inL);
                outR += w[k] * circuits[k].tick (1, inR);
            }
        }
        upL[i] = outL * cachedLevelGain;
        upR[i] = outR * cachedLevelGain;
    }

    // 5. Back to the host rate, 6. dry/wet against the delayed input.
    oversampling.down (left, right, n);
    // The wet share combines mix and enable, so switching the pedal off fades to the dry signal.
    // Both signals are equally late, which avoids comb filtering in the blend.
    for (int i = 0; i < n; ++i)
    {
        const float m = wet[i];
        left[i] = m * left[i] + (1.0f - m) * dryL[i];
        right[i] = m * right[i] + (1.0f - m) * dryR[i];
    }

    // 7. Rest on silence: once the input has been silent and the circuits' decay has stayed
    // below the floor for a while, they stop until the next sound (and then start cleared).
    bool quiet = silentInput;
    for (int i = 0; i < n && quiet; ++i)
        quiet = std::abs (left[i]) < silenceFloor && std::abs (right[i]) < silenceFloor;
    // A single sample above the floor restarts the count, so only unbroken quiet leads to rest.
    if (! quiet)
        quietRun = 0;
    else if ((quietRun += n) >= latency + restHold)
    {
        // By now the silence has outlasted the latency, so the dry lines hold only zeros. Setting
        // bypassed as well makes the next sound clear the circuits and the oversampler before use.
        resting = true;
        bypassed = true;
        quietRun = 0;
    }
}
} // namespace acoustic
