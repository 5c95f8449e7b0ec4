/*
 * Runs a two-channel guitar amplifier in place on a range of an audio buffer. prepare sizes the
 * buffers and must come before process, which cuts the range into chunks; each chunk is either
 * skipped while the stage rests or run through processSignal. There the input is delayed for the
 * dry path, upsampled by four, shaped by filters and tanh curves, brought back down and crossfaded
 * with the dry copy. The smoothers count oversampled samples, so paths that skip the work still
 * move them by four steps per host sample. Filter states live in channels and carry over between
 * chunks, whichever of the SSE or scalar passes is built.
 */
#include "dsp/ElectricAmp.h"
#include "dsp/StageChunks.h"
#include "dsp/DspMath.h"

#include <juce_dsp/juce_dsp.h>

#include <cmath>

namespace acoustic
{
namespace
{
constexpr double twoPi = 6.283185307179586476925286766559;

// What the biased tanh curves give for zero input. Subtracting it maps silence to exactly zero,
// without which the output could never fall below silenceFloor and the stage would not come to
// rest.
const float preampOffset = detail::fastTanh (0.12f);
const float leadOffset = detail::fastTanh (0.08f);

float decibelsToGain (float dB) noexcept
{
    // -100 dB and below become a true zero, so a control can mute its band completely. Otherwise
    // -6 dB gives 10^-0.3, about 0.501.
    return dB <= -100.0f ? 0.0f : std::pow (10.0f, dB / 20.0f);
}

// Feedback coefficient a of a one-pole low-pass with its corner at hz. For 240 Hz at 192 kHz this
// is exp(-0.00785), about 0.992; the input then gets weight 1 - a, which keeps unity gain at DC.
float pole (double hz, double rate) { return static_cast<float> (std::exp (-twoPi * hz / rate)); }

// Rows of the oversampled work buffer.
enum WorkRow : int { typeRow = 0, gainRow, bassRow, middleRow, trebleRow, levelRow, cabinetRow, toneRow, preampRow = toneRow + 2, voiceRow = preampRow + 2, cleanRow = voiceRow + 2, crunchRow, leadRow, workChannels };
} // namespace

// Expects the oversampled rate, as the filters run there; prepare passes 4 * sampleRate. With the
// host rate the corners would land four times too high.
ElectricAmp::Poles ElectricAmp::Poles::at (double rate)
{
    Poles p;
    p.low = pole (240.0, rate);
    p.middle = pole (2200.0, rate);
    p.cabinetHigh = pole (4200.0, rate);
    p.cabinetLow = pole (85.0, rate);
    p.preamp = pole (6000.0, rate);
    p.voiceDc = pole (voiceDcHz, rate);
    return p;
}

// Blends neighbouring voices by m and evaluates a tanh only where its weight is above zero. At m =
// 1.5, s is 0.5 and u is 0, so half clean and half crunch; at m = 2.25, s is 1 and u is 0.25, so a
// quarter lead and three quarters crunch. Below 1 the result is pure clean, and the fade towards
// Direct happens in processSignal instead. Clean is fed by p and so bypasses the preamp curve.
float ElectricAmp::voice (float p, float q, float m) noexcept
{
    const float clean = m < 2.0f ? detail::fastTanh (0.65f * p) / 1.25f : 0.0f;
    const float crunch = (m > 1.0f && m < 3.0f) ? 0.48f * detail::fastTanh (2.8f * q) : 0.0f;
    const float lead = m > 2.0f ? 0.42f * detail::fastTanh (2.0f * (detail::fastTanh (4.5f * q + 0.08f) - leadOffset)) : 0.0f;
    const float s = juce::jlimit (0.0f, 1.0f, m - 1.0f);
    const float u = juce::jlimit (0.0f, 1.0f, m - 2.0f);
    return u * lead + (1.0f - u) * (s * crunch + (1.0f - s) * clean);
}

ElectricAmp::ElectricAmp() = default;

ElectricAmp::~ElectricAmp() = default;

void ElectricAmp::prepare (double newSampleRate, int newMaximumBlock, const AmpSettings& newSettings)
{
    sampleRate = newSampleRate;
    maximumBlock = std::max (newMaximumBlock, 32);
    // The delay lines below are sized from this latency and the quiet count in processChunk
    // includes it, so it has to be known first.
    latency = oversampling.prepare (maximumBlock);

    scratch.setSize (3, maximumBlock);
    // Rows hold oversampled samples, hence four per host sample of the largest chunk.
    work.setSize (workChannels, 4 * maximumBlock);
    dryLeft.setSize (latency + 8);
    dryRight.setSize (latency + 8);
    poles = Poles::at (4.0 * sampleRate);

    // A ramp lasts 25 ms counted in oversampled samples: 4800 steps at 48 kHz.
    const int steps = static_cast<int> (std::floor (0.025 * 4.0 * sampleRate));
    for (auto* s : { &type, &gain, &bass, &middle, &treble, &cabinet, &level })
        s->reset (steps);
    setSettings (newSettings);
    // Jump to the targets just set, so playback starts on the given settings and not with a ramp
    // towards them.
    for (auto* s : { &type, &gain, &bass, &middle, &treble, &cabinet, &level })
        s->setCurrentAndTargetValue (s->getTargetValue());

    // Same order as the dB array in processSignal, because both index the caches by k.
    const Smoother* dB[5] { &gain, &bass, &middle, &treble, &level };
    for (size_t k = 0; k < 5; ++k)
    {
        // The caches must be seeded here: processSignal converts only when a value differs from
        // cachedDb. Both arrays start at zero, so a control resting at 0 dB would otherwise match
        // and keep a linear factor of 0 where 1 is needed.
        cachedDb[k] = dB[k]->getCurrentValue();
        cachedGain[k] = decibelsToGain (cachedDb[k]);
    }

    // 50 ms at the host rate, as quietRun counts host samples: 2400 at 48 kHz.
    restHold = static_cast<int> (0.05 * sampleRate);
    clearSignalState();
}

// Moves the targets only; the smoothers get there during processing. type ramps as a continuous
// number, so going from 1 to 3 passes through crunch on the way.
void ElectricAmp::setSettings (const AmpSettings& newSettings)
{
    settings = newSettings;
    type.setTargetValue (static_cast<float> (newSettings.type));
    gain.setTargetValue (newSettings.gain);
    bass.setTargetValue (newSettings.bass);
    middle.setTargetValue (newSettings.middle);
    treble.setTargetValue (newSettings.treble);
    cabinet.setTargetValue (newSettings.cabinet);
    level.setTargetValue (newSettings.level);
}

void ElectricAmp::reset() { clearSignalState(); }

// Puts the stage to rest with its whole signal history at zero, which is what lets processChunk
// skip the work while waitingForSignal is set. Smoothers and gain caches are left alone, so
// control ramps continue across a reset.
void ElectricAmp::clearSignalState()
{
    waitingForSignal = true;
    quietRun = 0;
    direct = false;
    oversampling.reset();
    dryLeft.clear();
    dryRight.clear();
    scratch.clear();
    channels = {};
}

void ElectricAmp::process (juce::AudioBuffer<float>& buffer, int start, int count)
{
    // scratch and work are sized for maximumBlock, so no chunk may be longer than that.
    detail::processInChunks (buffer, start, count, maximumBlock,
                             [this] (float* left, float* right, int n) { processChunk (left, right, n); });
}

void ElectricAmp::processChunk (float* left, float* right, int n)
{
    // Tested before processSignal overwrites the buffer in place. The comparison is with exact
    // zero, so even a very faint input wakes the stage.
    bool silentInput = true;
    for (int i = 0; i < n && silentInput; ++i)
        silentInput = left[i] == 0.0f && right[i] == 0.0f;

    // 1. Resting (before the first note, or once the input and the filters' decay have died
    // away): the lines hold zeros and the filters rest, so nothing needs computing.
    if (waitingForSignal)
    {
        if (silentInput)
        {
            // The buffer is already silent and serves as the output; only the positions of the
            // lines and the control ramps move on, so a setting changed during the rest has
            // settled by the time a note arrives if the ramp has had time to finish.
            dryLeft.advance (n);
            dryRight.advance (n);
            for (auto* s : { &type, &gain, &bass, &middle, &treble, &cabinet, &level })
                s->skip (4 * n);
            return;
        }
        waitingForSignal = false;
        quietRun = 0;
    }

    processSignal (left, right, n);

    // Silent input alone is not enough, since the latency and the filters still have a tail to
    // play out. One sample at or above the floor in either channel restarts the count for the
    // whole chunk.
    bool quiet = silentInput;
    for (int i = 0; i < n && quiet; ++i)
        quiet = std::abs (left[i]) < silenceFloor && std::abs (right[i]) < silenceFloor;
    if (! quiet)
        quietRun = 0;
    else if ((quietRun += n) >= latency + restHold)
        clearSignalState();
}

#if KOLVAR_STAGE_SSE
namespace
{
KOLVAR_ALWAYS_INLINE __m128 onePole (__m128& y, __m128 oneMinusPole, __m128 pole, __m128 x) noexcept
{
    // Updates the caller's state y in place and returns it, with the terms in the same order as
    // the scalar filters so that rounding agrees.
    y = _mm_add_ps (_mm_mul_ps (oneMinusPole, x), _mm_mul_ps (pole, y));
    return y;
}

// Lane 0 is left and lane 1 is right; the two upper lanes start at zero and are dropped again by
// putPairState.
KOLVAR_ALWAYS_INLINE __m128 pairState (float left, float right) noexcept { return _mm_setr_ps (left, right, 0.0f, 0.0f); }

KOLVAR_ALWAYS_INLINE void putPairState (__m128 v, float& left, float& right) noexcept
{
    alignas (16) float lanes[4];
    _mm_store_ps (lanes, v);
    left = lanes[0];
    right = lanes[1];
}

// ElectricAmp::voice for four values; only the voices asked for are computed (the others read 0,
// as they do in voice() wherever the voicing does not hear them).
template <bool clean, bool crunch, bool lead>
KOLVAR_ALWAYS_INLINE __m128 voice4 (__m128 p, __m128 q, __m128 m) noexcept
{
    using namespace detail;
    const __m128 one = _mm_set1_ps (1.0f), two = _mm_set1_ps (2.0f), three = _mm_set1_ps (3.0f), zero = _mm_setzero_ps();
    __m128 c = zero, k = zero, l = zero;
    // The comparison yields a mask of all ones or all zeros per lane, so the AND does the work of
    // the conditional in voice() without a branch. It stays necessary while the type ramps, when
    // lanes can lie on different sides of a limit.
    if constexpr (clean)
        c = _mm_and_ps (_mm_cmplt_ps (m, two), _mm_div_ps (fastTanh4 (_mm_mul_ps (_mm_set1_ps (0.65f), p)), _mm_set1_ps (1.25f)));
    if constexpr (crunch)
        k = _mm_and_ps (_mm_and_ps (_mm_cmpgt_ps (m, one), _mm_cmplt_ps (m, three)),
                        _mm_mul_ps (_mm_set1_ps (0.48f), fastTanh4 (_mm_mul_ps (_mm_set1_ps (2.8f), q))));
    if constexpr (lead)
    {
        const __m128 inner = _mm_sub_ps (fastTanh4 (_mm_add_ps (_mm_mul_ps (_mm_set1_ps (4.5f), q), _mm_set1_ps (0.08f))), _mm_set1_ps (leadOffset));
        l = _mm_and_ps (_mm_cmpgt_ps (m, two), _mm_mul_ps (_mm_set1_ps (0.42f), fastTanh4 (_mm_mul_ps (two, inner))));
    }
    const __m128 s = clamp4 (_mm_sub_ps (m, one), zero, one);
    const __m128 u = clamp4 (_mm_sub_ps (m, two), zero, one);
    return _mm_add_ps (_mm_mul_ps (u, l), _mm_mul_ps (_mm_sub_ps (one, u), _mm_add_ps (_mm_mul_ps (s, k), _mm_mul_ps (_mm_sub_ps (one, s), c))));
}

// count is in interleaved floats, two per sample, and is consumed four at a time, so it must be a
// multiple of 4. The caller meets this because total is four times the host count and pairBlock is
// 256. The template flags must cover every voice with a nonzero weight at the given types.
template <bool clean, bool crunch, bool lead>
void voices (const float* tone, const float* preamp, float* out, int count, const float* types, bool perSample) noexcept
{
    const __m128 fixed = _mm_set1_ps (types[0]);
    for (int j = 0; j < count; j += 4)
    {
        // Lanes hold (left, right) of two samples; each sample's voicing serves both channels.
        const __m128 pair = detail::loadInterleaved (types + j / 2);
        // Duplicates each voicing for left and right: at j = 4 it reads types 2 and 3 and gives
        // lanes (t2, t2, t3, t3).
        const __m128 m = perSample ? _mm_unpacklo_ps (pair, pair) : fixed;
        _mm_storeu_ps (out + j, voice4<clean, crunch, lead> (_mm_loadu_ps (tone + j), _mm_loadu_ps (preamp + j), m));
    }
}
} // namespace

// Carries out the whole oversampled chain in place on left and right. Filter states are held in
// local vectors across all sub-blocks and written back once at the end. Recursive filters advance
// one sample at a time with both channels side by side, while the memoryless curves take two
// samples of both channels per vector. Arithmetic order follows the scalar passes, so a change to
// one has to be made in the other.
void ElectricAmp::amplifyPairs (float* left, float* right, float* const* rows, int total, bool typeRamping) noexcept
{
    using namespace detail;
    auto& sl = channels[0];
    auto& sr = channels[1];
    const Poles p = poles;
    const auto constant = [] (float v) { return _mm_set1_ps (v); };
    const __m128 lowA = constant (p.low), lowB = constant (1.0f - p.low);
    const __m128 midA = constant (p.middle), midB = constant (1.0f - p.middle);
    const __m128 preA = constant (p.preamp), preB = constant (1.0f - p.preamp);
    const __m128 cabLowA = constant (p.cabinetLow), cabLowB = constant (1.0f - p.cabinetLow);
    const __m128 cabHighA = constant (p.cabinetHigh), cabHighB = constant (1.0f - p.cabinetHigh);
    const __m128 voiceDc = constant (p.voiceDc), dcPole = constant (0.99965f), one = constant (1.0f);

    __m128 dcIn = pairState (sl.dcInput, sr.dcInput), dcOut = pairState (sl.dcOutput, sr.dcOutput);
    __m128 lowSplit = pairState (sl.lowSplit, sr.lowSplit), middleSplit = pairState (sl.middleSplit, sr.middleSplit);
    __m128 preamp = pairState (sl.preamp, sr.preamp);
    __m128 voiceIn = pairState (sl.voiceInput, sr.voiceInput), voiceOut = pairState (sl.voiceOutput, sr.voiceOutput);
    __m128 cabLow = pairState (sl.cabinetLow, sr.cabinetLow), cabHigh = pairState (sl.cabinetHigh, sr.cabinetHigh);

    // Three consecutive sections of 2 * pairBlock floats each, holding left and right interleaved.
    float* tone = pairWork.data();
    float* pre = tone + 2 * pairBlock;
    float* voice = pre + 2 * pairBlock;
    // Stands for the whole chunk only when typeRamping is false; otherwise the per-sample row is
    // used.
    const float m = rows[typeRow][0];

    for (int b = 0; b < total; b += pairBlock)
    {
        const int n = std::min (pairBlock, total - b);
        const float* gainAt = rows[gainRow] + b;
        const float* bassAt = rows[bassRow] + b;
        const float* middleAt = rows[middleRow] + b;
        const float* trebleAt = rows[trebleRow] + b;
        float* l = left + b;
        float* r = right + b;

        // DC blocker and tone stack.
        for (int i = 0; i < n; ++i)
        {
            const __m128 x = loadPair (l + i, r + i);
            // Needs the previous input, so dcIn is replaced only afterwards.
            dcOut = _mm_add_ps (_mm_mul_ps (dcPole, dcOut), _mm_sub_ps (x, dcIn));
            dcIn = x;
            const __m128 d = dcOut;
            onePole (lowSplit, lowB, lowA, d);
            onePole (middleSplit, midB, midA, d);
            // The bands are differences of the two low-passes, so they add up to d again when the
            // three factors are 1: low + (middle - low) + (d - middle).
            const __m128 bands = _mm_add_ps (_mm_add_ps (_mm_mul_ps (_mm_load1_ps (bassAt + i), lowSplit),
                                                         _mm_mul_ps (_mm_load1_ps (middleAt + i), _mm_sub_ps (middleSplit, lowSplit))),
                                             _mm_mul_ps (_mm_load1_ps (trebleAt + i), _mm_sub_ps (d, middleSplit)));
            storeInterleaved (tone + 2 * i, _mm_mul_ps (_mm_load1_ps (gainAt + i), bands));
        }

        // Preamp curve, then its low-pass.
        const __m128 k15 = constant (1.5f), bias = constant (0.12f), offset = constant (preampOffset);
        for (int j = 0; j < 2 * n; j += 4)
            _mm_storeu_ps (pre + j, _mm_sub_ps (fastTanh4 (_mm_add_ps (_mm_mul_ps (k15, _mm_loadu_ps (tone + j)), bias)), offset));
        for (int i = 0; i < n; ++i)
            storeInterleaved (pre + 2 * i, onePole (preamp, preB, preA, loadInterleaved (pre + 2 * i)));

        // Voices: the whole blend while the voicing ramps, else only the voices it hears.
        const float* types = rows[typeRow] + b;
        // The branches use the same limits as voice(). At exactly m = 2 only crunch is computed,
        // at 1.5 clean and crunch, at 2.5 crunch and lead.
        if (typeRamping)
            voices<true, true, true> (tone, pre, voice, 2 * n, types, true);
        else if (m < 2.0f)
            (m > 1.0f ? voices<true, true, false> : voices<true, false, false>) (tone, pre, voice, 2 * n, types, false);
        else if (m < 3.0f)
            (m > 2.0f ? voices<false, true, true> : voices<false, true, false>) (tone, pre, voice, 2 * n, types, false);
        else
            voices<false, false, true> (tone, pre, voice, 2 * n, types, false);

        // Voice DC blocker, cabinet band-pass and blend, output level.
        const float* cabinetAt = rows[cabinetRow] + b;
        const float* levelAt = rows[levelRow] + b;
        for (int i = 0; i < n; ++i)
        {
            const __m128 a = loadInterleaved (voice + 2 * i);
            voiceOut = _mm_add_ps (_mm_sub_ps (a, voiceIn), _mm_mul_ps (voiceDc, voiceOut));
            voiceIn = a;
            const __m128 v = voiceOut;
            onePole (cabLow, cabLowB, cabLowA, v);
            // Takes the low-pass just updated away from v, leaving the part above cabinetLow, and
            // smooths that with cabinetHigh; the two together form the band-pass.
            onePole (cabHigh, cabHighB, cabHighA, _mm_sub_ps (v, cabLow));
            const __m128 c = _mm_load1_ps (cabinetAt + i);
            storePair (_mm_mul_ps (_mm_load1_ps (levelAt + i), _mm_add_ps (_mm_mul_ps (c, cabHigh), _mm_mul_ps (_mm_sub_ps (one, c), v))), l + i, r + i);
        }
    }

    // Without this write-back the next chunk would start from old filter states and click.
    putPairState (dcIn, sl.dcInput, sr.dcInput);
    putPairState (dcOut, sl.dcOutput, sr.dcOutput);
    putPairState (lowSplit, sl.lowSplit, sr.lowSplit);
    putPairState (middleSplit, sl.middleSplit, sr.middleSplit);
    putPairState (preamp, sl.preamp, sr.preamp);
    putPairState (voiceIn, sl.voiceInput, sr.voiceInput);
    putPairState (voiceOut, sl.voiceOutput, sr.voiceOutput);
    putPairState (cabLow, sl.cabinetLow, sr.cabinetLow);
    putPairState (cabHigh, sl.cabinetHigh, sr.cabinetHigh);
}
#else
// Keeps the member defined in builds without SSE, where processSignal takes its scalar branch and
// does not call it.
void ElectricAmp::amplifyPairs (float*, float*, float* const*, int, bool) noexcept {}
#endif

// Expects n to be at most maximumBlock. The dry delay is fed on every call, before the Direct
// shortcut, so its history is continuous when the type moves between Direct and an amplifier
// voice.
void ElectricAmp::processSignal (float* left, float* right, int n)
{
    auto* dryL = scratch.getWritePointer (0);
    auto* dryR = scratch.getWritePointer (1);
    auto* amount = scratch.getWritePointer (2);

    // 2. Latency-aligned dry path.
    detail::delayDryPath (dryLeft, dryRight, latency, left, right, dryL, dryR, n);

    // At Direct / DI, once the type ramp has finished, the output is the delayed input: the
    // oversampler, the filters and the voices are not run. They start again from silence.
    if (type.getTargetValue() == 0.0f && ! type.isSmoothing())
    {
        // The skipped amplifier would have used four control steps per host sample; the ramps keep
        // the same timing here.
        for (auto* s : { &type, &gain, &bass, &middle, &treble, &cabinet, &level })
            s->skip (4 * n);
        std::copy (dryL, dryL + n, left);
        std::copy (dryR, dryR + n, right);
        direct = true;
        return;
    }
    // The oversampler and filters still hold signal from before the Direct stretch. Clearing them
    // keeps that old sound from reappearing, and the restart is masked because the type ramp
    // begins near 0, where the output is almost all dry.
    if (direct)
    {
        oversampling.reset();
        channels = {};
        direct = false;
    }

    // 3.-5. The amplifier at four times the host rate, in passes over the chunk so that the
    // waveshapers (the costly part) run as vector loops between the recursive filters.
    const auto up = oversampling.up (left, right, n);
    const int total = 4 * n;
    const Poles p = poles;

    float* w[workChannels];
    for (int row = 0; row < workChannels; ++row)
        w[row] = work.getWritePointer (row);

    // Controls per oversampled sample: a resting smoother fills its row with one value.
    Smoother* dB[5] { &gain, &bass, &middle, &treble, &level };
    for (size_t k = 0; k < 5; ++k)
    {
        // Relies on gain, bass, middle, treble and level being consecutive rows in WorkRow, in the
        // order of dB above.
        auto* row = w[gainRow + static_cast<int> (k)];
        auto& s = *dB[k];
        if (! s.isSmoothing())
        {
            const float value = s.getTargetValue();
            // Checked at rest too, because skip() may have finished a ramp without touching the
            // cache.
            if (value != cachedDb[k])
            {
                cachedDb[k] = value;
                cachedGain[k] = decibelsToGain (value);
            }
            std::fill (row, row + total, cachedGain[k]);
            continue;
        }
        for (int i = 0; i < total; ++i)
        {
            const float value = s.getNextValue();
            // Spares the pow call for a sample whose value has not moved.
            if (value != cachedDb[k])
            {
                cachedDb[k] = value;
                cachedGain[k] = decibelsToGain (value);
            }
            row[i] = cachedGain[k];
        }
    }
    // Read before the row is filled: getNextValue can end the ramp inside this chunk, and
    // isSmoothing would then report false although the row is not constant.
    const bool typeRamping = type.isSmoothing();
    if (typeRamping)
        for (int i = 0; i < total; ++i)
            w[typeRow][i] = type.getNextValue();
    else
        std::fill (w[typeRow], w[typeRow] + total, type.getTargetValue());
    if (cabinet.isSmoothing())
        for (int i = 0; i < total; ++i)
            w[cabinetRow][i] = cabinet.getNextValue() / 100.0f;
    else
        std::fill (w[cabinetRow], w[cabinetRow] + total, cabinet.getTargetValue() / 100.0f);
    // Wet share at the host rate, from the first of each four oversampled values. A voicing of
    // 0.25 gives a quarter amplifier; everything from 1 up is fully wet.
    for (int i = 0; i < n; ++i)
        amount[i] = juce::jlimit (0.0f, 1.0f, w[typeRow][4 * i]);

    // These three describe the whole chunk only when the type is not ramping; the ramping paths
    // work from the row.
    const float m = w[typeRow][0];
    const float s = juce::jlimit (0.0f, 1.0f, m - 1.0f);
    const float u = juce::jlimit (0.0f, 1.0f, m - 2.0f);

#if KOLVAR_STAGE_SSE
    juce::ignoreUnused (s, u, p);
    // The result stays in the oversampler's own buffers, where down() picks it up.
    amplifyPairs (up.left, up.right, w, total, typeRamping);
#else
    // The recursive filters run both channels in one loop (two independent chains), the
    // waveshapers one channel at a time as vector loops.
    float* x[2] { up.left, up.right };
    float* tone[2] { w[toneRow], w[toneRow + 1] };
    float* pre[2] { w[preampRow], w[preampRow + 1] };
    float* a[2] { w[voiceRow], w[voiceRow + 1] };
    auto& sl = channels[0];
    auto& sr = channels[1];

    for (int i = 0; i < total; ++i)
    {
        const float g = w[gainRow][i], lo = w[bassRow][i], mid = w[middleRow][i], hi = w[trebleRow][i];
        // The DC blocker goes first, since an offset would shift the working point of the curves
        // that follow.
        tone[0][i] = sl.toneStack (sl.dcBlock (x[0][i]), p, g, lo, mid, hi);
        tone[1][i] = sr.toneStack (sr.dcBlock (x[1][i]), p, g, lo, mid, hi);
    }

    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < total; ++i)
            pre[ch][i] = detail::fastTanh (1.5f * tone[ch][i] + 0.12f) - preampOffset;

    {
        // The state runs in locals through the loop and is stored once after it, so the next chunk
        // continues smoothly.
        float ql = sl.preamp, qr = sr.preamp;
        for (int i = 0; i < total; ++i)
        {
            ql = (1.0f - p.preamp) * pre[0][i] + p.preamp * ql;
            qr = (1.0f - p.preamp) * pre[1][i] + p.preamp * qr;
            pre[0][i] = ql;
            pre[1][i] = qr;
        }
        sl.preamp = ql;
        sr.preamp = qr;
    }

    for (int ch = 0; ch < 2; ++ch)
    {
        // While ramping, each sample has its own voicing, so the blend is evaluated sample by
        // sample and not from s and u.
        if (typeRamping)
        {
            for (int i = 0; i < total; ++i)
                a[ch][i] = voice (tone[ch][i], pre[ch][i], w[typeRow][i]);
            continue;
        }

        // One voicing for the whole chunk: only the voices it hears are computed.
        float* clean = w[cleanRow];
        float* crunch = w[crunchRow];
        float* lead = w[leadRow];
        const float* t = tone[ch];
        const float* q = pre[ch];
        // The limits match voice(): a voice that is zero-filled here also has zero weight in the
        // blend below.
        if (m < 2.0f)
            for (int i = 0; i < total; ++i)
                clean[i] = detail::fastTanh (0.65f * t[i]) / 1.25f;
        else
            std::fill (clean, clean + total, 0.0f);
        if (m > 1.0f && m < 3.0f)
            for (int i = 0; i < total; ++i)
                crunch[i] = 0.48f * detail::fastTanh (2.8f * q[i]);
        else
            std::fill (crunch, crunch + total, 0.0f);
        if (m > 2.0f)
            for (int i = 0; i < total; ++i)
                lead[i] = 0.42f * detail::fastTanh (2.0f * (detail::fastTanh (4.5f * q[i] + 0.08f) - leadOffset));
        else
            std::fill (lead, lead + total, 0.0f);
        for (int i = 0; i < total; ++i)
            a[ch][i] = u * lead[i] + (1.0f - u) * (s * crunch[i] + (1.0f - s) * clean[i]);
    }

    for (int i = 0; i < total; ++i)
    {
        const float c = w[cabinetRow][i], out = w[levelRow][i];
        // Has to precede the cabinet: the unfiltered share (1 - c) would otherwise pass the offset
        // of the asymmetric curves straight to the output.
        a[0][i] = sl.voiceDcBlock (a[0][i], p.voiceDc);
        a[1][i] = sr.voiceDcBlock (a[1][i], p.voiceDc);
        sl.cabinetLow = (1.0f - p.cabinetLow) * a[0][i] + p.cabinetLow * sl.cabinetLow;
        sr.cabinetLow = (1.0f - p.cabinetLow) * a[1][i] + p.cabinetLow * sr.cabinetLow;
        // Uses cabinetLow as updated for this same sample, as the SSE pass does.
        sl.cabinetHigh = (1.0f - p.cabinetHigh) * (a[0][i] - sl.cabinetLow) + p.cabinetHigh * sl.cabinetHigh;
        sr.cabinetHigh = (1.0f - p.cabinetHigh) * (a[1][i] - sr.cabinetLow) + p.cabinetHigh * sr.cabinetHigh;
        // With cabinet at 75 percent c is 0.75, so a quarter of the voice bypasses the band-pass.
        // Writing to x puts the result where down() reads it.
        x[0][i] = out * (c * sl.cabinetHigh + (1.0f - c) * a[0][i]);
        x[1][i] = out * (c * sr.cabinetHigh + (1.0f - c) * a[1][i]);
    }
#endif

    // 6. Back to the host rate, 7. crossfade against the delayed input.
    oversampling.down (left, right, n);
    for (int i = 0; i < n; ++i)
    {
        // left and right now hold the amplifier output, late by the oversampler's latency. dryL
        // and dryR were delayed by the same amount, so the two line up and partial mixes do not
        // comb-filter from a time offset.
        const float wet = amount[i];
        left[i] = (1.0f - wet) * dryL[i] + wet * left[i];
        right[i] = (1.0f - wet) * dryR[i] + wet * right[i];
    }
}
} // namespace acoustic
