/*
 * Runs stereo audio in place through a DC blocker, Tone, Comp, Drive, Mod, Delay, Reverb and the
 * output page. prepare must come first, since it sizes the buffers and sets the sample rate;
 * setSettings then moves the targets of the smoothers. process works in chunks, and for each one
 * buildTable turns the smoothers into per-sample values that the pages read. After enough silence
 * rest clears the signal state, and from then on advanceEmpty just moves the clocks until a
 * non-zero sample arrives.
 */
#include "dsp/GuitarEffects.h"
#include "dsp/StageChunks.h"

#include <cmath>

namespace acoustic
{
using namespace fx;

namespace
{
// Lengths in quarter-note beats, in the order of fxStyles for Delay, so index 4, "1/4", is one
// beat. Index 0 is the place of "Free time", which takes its length from delayTime instead.
constexpr double noteBeats[7] { 0.0, 0.25, 0.5, 0.75, 1.0, 1.5, 2.0 };
// Line lengths in seconds before setSettings scales them by room size and reverb type.
constexpr double reverbBaseTimes[8] { 0.0297, 0.0371, 0.0411, 0.0437, 0.0531, 0.0593, 0.0617, 0.0713 };
} // namespace

//==============================================================================================
GuitarEffects::GuitarEffects() { rowConstantValid.fill (false); }

GuitarEffects::~GuitarEffects() = default;

double GuitarEffects::echoSeconds (const FxSettings& s) noexcept
{
    if (s.delaySync != 0)
    {
        // Written so that a non-number tempo also becomes 30. The lower bound keeps the division
        // below away from zero and limits a synced echo to 2 * 60 / 30 = 4 s.
        const double bpm = s.bpm >= 30.0 ? std::min (s.bpm, 300.0) : 30.0;
        return noteBeats[juce::jlimit (0, 6, s.delaySync)] * 60.0 / bpm;
    }
    return static_cast<double> (s.values[delayTime]) / 1000.0;
}

// Reports the state of the running switches, which may differ from the enabled flags in the
// settings. For the output page it speaks of the limiter alone.
bool GuitarEffects::isRunning (FxPage page) const noexcept
{
    switch (page)
    {
        case FxPage::tone: return toneSwitch.isRunning();
        case FxPage::comp: return compSwitch.isRunning();
        case FxPage::drive: return driveSwitch.isRunning();
        case FxPage::mod: return modSwitch.isRunning();
        case FxPage::delay: return delaySwitch.isRunning();
        case FxPage::reverb: return reverbSwitch.isRunning();
        case FxPage::output: return outputPage.limiterSwitch.isRunning();
        default: return false;
    }
}

//==============================================================================================
void GuitarEffects::prepare (double newSampleRate, int newMaximumBlock, const FxSettings& newSettings)
{
    sampleRate = newSampleRate;
    const double rate = sampleRate;
    // Makes the setSettings call further down pass its early return even for unchanged settings,
    // because targets in samples depend on the new rate.
    hasSettings = false;
    maximumBlock = std::max (newMaximumBlock, 1);

    // One stretch of maximumBlock floats per row, addressed by buildTable as row * maximumBlock.
    // Allocating it here keeps buildTable free of allocation.
    sampleValues.assign (static_cast<size_t> (rowCount * maximumBlock), 0.0f);
    mixDry.setSize (2, maximumBlock);
    driveDry.setSize (2, maximumBlock);
    preLimiter.setSize (2, maximumBlock);

    // Ramp lengths in whole samples: 0.04 s at 48 kHz is 1920.
    const auto steps = [rate] (double seconds) { return static_cast<int> (std::floor (seconds * rate)); };
    for (int slot = 0; slot < fxParameterCount; ++slot)
    {
        auto& s = rows[static_cast<size_t> (slot)];
        s.reset (steps (0.04));
        s.setCurrentAndTargetValue (newSettings.values[static_cast<size_t> (slot)]);
    }
    for (int page = 0; page < fxPageCount; ++page)
    {
        auto& s = rows[static_cast<size_t> (pageRow + page)];
        s.reset (steps (0.02));
        s.setCurrentAndTargetValue (newSettings.enabled[static_cast<size_t> (page)] ? 1.0f : 0.0f);
    }
    // The drive page reports its delay in samples; the dry lines below need that number, so this
    // has to precede them.
    latency = drivePage.prepare (rate, maximumBlock);
    drivePage.style.setCurrentAndTargetValue (static_cast<float> (newSettings.driveType));
    rows[modStyleRow].reset (steps (0.05));
    rows[modStyleRow].setCurrentAndTargetValue (static_cast<float> (newSettings.modType));
    rows[reverbStyleRow].reset (steps (0.05));
    rows[reverbStyleRow].setCurrentAndTargetValue (static_cast<float> (newSettings.reverbType));
    rows[delayRow].reset (steps (0.05));
    rows[delayRow].setCurrentAndTargetValue (static_cast<float> (newSettings.values[delayTime] / 1000.0 * rate));

    for (int ch = 0; ch < 2; ++ch)
    {
        // mixLines delay the input for the final FX dry/wet and driveLines delay the Comp output,
        // both by the latency of the drive path, so that dry and wet sound line up.
        mixLines[static_cast<size_t> (ch)].setDelay (latency);
        driveLines[static_cast<size_t> (ch)].setDelay (latency);
    }
    tonePage.prepare (rate);
    modPage.prepare (rate, maximumBlock);
    delayPage.prepare (rate);
    reverbPage.prepare (rate);

    for (int k = 0; k < 16; ++k)
        rows[static_cast<size_t> (reverbLengthRow + k)].reset (steps (0.08));

    compPage.prepare (rate, maximumBlock);
    outputPage.prepare (rate, maximumBlock);

    // Poles depend on the sample rate, and so do the converted row constants, which is why their
    // cache is dropped as well.
    dcPole = poleOf (5.0f, rate);
    rowConstantValid.fill (false);

    // This computes the reverb length and gain targets, which nothing above has set. The loop
    // after it makes them current at once, so the reverb does not start with its lines gliding to
    // their size.
    setSettings (newSettings);
    for (int k = 0; k < 16; ++k)
    {
        auto& s = rows[static_cast<size_t> (reverbLengthRow + k)];
        s.setCurrentAndTargetValue (s.getTargetValue());
    }
    reset();
}

// Sets targets and leaves the signal state alone, so a change during playback glides. Compressor
// and limiter timing goes straight to their pages.
void GuitarEffects::setSettings (const FxSettings& s)
{
    // The tempo is compared only while sync is on, so a changing tempo costs nothing in free time.
    // Turning sync on changes delaySync and so gets past this test with the new tempo.
    if (hasSettings && s.values == settings.values && s.enabled == settings.enabled && s.driveType == settings.driveType
        && s.modType == settings.modType && s.reverbType == settings.reverbType && s.delaySync == settings.delaySync
        && (s.delaySync == 0 || s.bpm == settings.bpm))
        return;

    settings = s;
    hasSettings = true;

    for (int slot = 0; slot < fxParameterCount; ++slot)
        rows[static_cast<size_t> (slot)].setTargetValue (s.values[static_cast<size_t> (slot)]);
    for (int page = 0; page < fxPageCount; ++page)
        rows[static_cast<size_t> (pageRow + page)].setTargetValue (s.enabled[static_cast<size_t> (page)] ? 1.0f : 0.0f);
    // The drive style lives in a smoother of the drive page, not in a row, so buildTable does not
    // advance it.
    drivePage.style.setTargetValue (static_cast<float> (s.driveType));
    rows[modStyleRow].setTargetValue (static_cast<float> (s.modType));
    rows[reverbStyleRow].setTargetValue (static_cast<float> (s.reverbType));

    compPage.setParameters (s.values[compThreshold], s.values[compRatio], s.values[compAttack], s.values[compRelease]);
    outputPage.setParameters (s.values[ceiling], s.values[limitRelease]);

    const double rate = sampleRate;
    rows[delayRow].setTargetValue (static_cast<float> (echoSeconds (s) * rate));

    const double typeFactor = s.reverbType == 1 ? 1.25 : (s.reverbType == 2 ? 0.9 : 0.7);
    // The size factor runs from 0.45 at room 0 to 1.8 at room 100; the default 40 gives 0.99.
    const double size = 0.45 + 0.0135 * static_cast<double> (s.values[room]);
    const double decay = static_cast<double> (s.values[reverbDecay]);
    for (int k = 0; k < 8; ++k)
    {
        // With the defaults the first line gets 0.99 * 0.0297 * 0.7, about 0.0206 s or 988 samples
        // at 48 kHz. For a decay of 1.8 s its gain is 0.001 to the power 0.0206 / 1.8, about
        // 0.924. Longer lines get a lower gain, so all eight fade at the same speed.
        const double t = size * reverbBaseTimes[k] * typeFactor;
        rows[static_cast<size_t> (reverbLengthRow + k)].setTargetValue (static_cast<float> (t * rate));
        // The gain that lets a signal circulating in this line fall by 60 dB over the decay time.
        rows[static_cast<size_t> (reverbGainRow + k)].setTargetValue (static_cast<float> (std::pow (0.001, t / decay)));
    }
}

// Empties everything that holds audio but leaves settings and smoothers as they are. Setting
// waitingForSignal belongs with the clearing: the short path in processChunk relies on the lines
// holding zeros.
void GuitarEffects::clearSignalState()
{
    waitingForSignal = true;
    quietRun = 0;
    tonePage.clear();
    compPage.clear();
    drivePage.clear();
    modPage.clear();
    delayPage.clear();
    reverbPage.clear();
    outputPage.clear();
    for (auto& line : mixLines)
        line.clear();
    for (auto& line : driveLines)
        line.clear();
    channels = {};
    mixDry.clear();
    driveDry.clear();
    preLimiter.clear();
}

void GuitarEffects::reset()
{
    clearSignalState();
    // A full reset also restarts the LFO, so that playback from here begins at the same modulation
    // phase each time.
    modPage.lfoPhase = 0.0;
}

// Input and every tail have been silent long enough: everything is cleared, as after a reset,
// except the LFO, which keeps its time.
void GuitarEffects::rest()
{
    // Saved before and restored after, so the phase survives whatever the clearing does to the mod
    // page.
    const double phase = modPage.lfoPhase;
    clearSignalState();
    modPage.lfoPhase = phase;
}

// Tail length in seconds for the given settings. Reverb and echo times are added, not compared,
// because the reverb follows the delay and still rings after the last repeat.
double GuitarEffects::tailOf (const FxSettings& s)
{
    const auto v = [&s] (int slot) { return static_cast<double> (s.values[static_cast<size_t> (slot)]); };
    double result = 0.0;
    // A signal falls 60 dB in one decay time, so 1.5 times that covers 90 dB: the defaults give
    // 2.7 + 0.012 s.
    if (s.enabled[static_cast<size_t> (FxPage::reverb)] && v (reverb) > 0.0)
        result += 1.5 * v (reverbDecay) + v (preDelay) / 1000.0;

    if (s.enabled[static_cast<size_t> (FxPage::delay)] && v (delay) > 0.0)
    {
        const double repeat = echoSeconds (s);
        // The repeat count needs f below 1; the parameter's range ends at 85 percent. With 28
        // percent the logarithms give 7.2, rounded up to 8, so a 350 ms echo lasts 2.8 s. At or
        // below 0.001 a single repeat is counted, which also avoids the logarithm of zero.
        const double f = v (feedback) / 100.0;
        // Repeats until the echo has fallen by 80 dB.
        result += f > 0.001 ? repeat * std::ceil (std::log (0.0001) / std::log (f)) : repeat;
    }
    return result;
}

//==============================================================================================
void GuitarEffects::process (juce::AudioBuffer<float>& buffer, int start, int count)
{
    if (count < 0) // up to the end of the buffer
        count = buffer.getNumSamples() - start;
    detail::processInChunks (buffer, start, count, maximumBlock,
                             [this] (float* left, float* right, int n) { processChunk (left, right, n); });
}

// Converts a row from its plain unit to what the pages compute with: decibels to gains, hertz to
// filter poles. Smoothing happens before this step, so a level glides in decibels and a cutoff in
// hertz. Rows not named here pass through unchanged.
float GuitarEffects::derive (int row, float v) const noexcept
{
    const double rate = sampleRate;
    switch (row)
    {
        case tone: return poleOf (1200.0f * std::exp2 (4.0f * v / 100.0f), rate);
        case body:
        case air:
        case compMakeup:
        case driveGain:
        case driveLevel:
        case output: return gainOf (v);
        case lowCut:
        case bodyFreq:
        case delayLow:
        case delayHigh:
        case reverbLow:
        case reverbHigh: return poleOf (v, rate);
        // This filter runs inside the oversampled drive stage, so its pole is worked out for four
        // times the host rate.
        case driveTone: return poleOf (v, 4.0 * rate);
        // Maps 0 percent to 16 kHz and 100 percent to 560 Hz, with equal steps of the control
        // giving equal frequency ratios.
        case damping: return poleOf (16000.0f * std::pow (0.035f, v / 100.0f), rate);
        default: return v;
    }
}

// Fills the table with a data pointer and a stride per row, so pages can read sample k at k *
// stride whether or not the row is moving. It advances the smoothers, so it must run once per
// processed chunk, and its contents hold until the next call.
void GuitarEffects::buildTable (int n)
{
    for (int row = 0; row < rowCount; ++row)
    {
        const auto r = static_cast<size_t> (row);
        auto& s = rows[r];
        if (s.isSmoothing())
        {
            // n must not exceed maximumBlock, or the values would run into the next row's stretch.
            float* values = sampleValues.data() + row * maximumBlock;
            for (int k = 0; k < n; ++k)
                values[k] = derive (row, s.getNextValue());
            table.data[r] = values;
            table.stride[r] = 1;
        }
        else
        {
            // A resting smoother is converted once and every sample reads the same entry.
            const float v = s.getTargetValue();
            // Converting again only when the value has changed spares the power and exponential
            // functions while controls rest. The valid flag covers the first use, when there is no
            // earlier value to compare with.
            if (! rowConstantValid[r] || v != rowConstantSource[r])
            {
                rowConstant[r] = derive (row, v);
                rowConstantSource[r] = v;
                rowConstantValid[r] = true;
            }
            table.data[r] = &rowConstant[r];
            table.stride[r] = 0;
        }
    }
}

void GuitarEffects::advanceEmpty (int n)
{
    // The aligning delays hold zeros here (the wait began with a reset), and stay so.
    modPage.advanceLines (n);
    delayPage.advanceLines (n);
    reverbPage.advanceLines (n);

    // The LFO keeps running so the modulation stays in time across the silence.
    modPage.advanceEmpty (rows[modRate], n);
    // modRate is left out because its smoother was handed to the mod page just above; skipping it
    // here too would move it twice.
    for (int row = 0; row < rowCount; ++row)
        if (row != modRate)
            rows[static_cast<size_t> (row)].skip (n);
    // The drive style smoother is not among the rows, so the loop above does not reach it.
    drivePage.skip (n);
    // The limiter is not run either: after the reset that started the wait its detectors rest
    // at zero, and silence would leave them there.
}

// Processes at most maximumBlock samples in place. The page order is fixed, and the rest check at
// the end judges the finished output.
void GuitarEffects::processChunk (float* left, float* right, int n)
{
    // Tests for exact zeros, not for a low level, so even the faintest sample ends the rest. The
    // loop stops at the first such sample.
    bool silentInput = true;
    for (int i = 0; i < n && silentInput; ++i)
        silentInput = left[i] == 0.0f && right[i] == 0.0f;

    // 1. Resting (before the first note, or once everything has died away): only the clocks run.
    if (waitingForSignal)
    {
        if (silentInput)
        {
            advanceEmpty (n);
            // The buffers already hold zeros, so they can be left as the output.
            return;
        }
        waitingForSignal = false;
        quietRun = 0;
    }

    // 2. Smoothed parameters for every sample of the chunk.
    buildTable (n);
    const Table& t = table;

    const Stereo x { left, right };
    const Stereo mix { mixDry.getWritePointer (0), mixDry.getWritePointer (1) };
    const Stereo dry { driveDry.getWritePointer (0), driveDry.getWritePointer (1) };
    const Stereo pre { preLimiter.getWritePointer (0), preLimiter.getWritePointer (1) };

    // 3. DC blocker and the aligned input for the FX dry/wet, then Tone and Comp.
    {
        auto& l = channels[0];
        auto& r = channels[1];
        float inL = l.dcInput, outL = l.dcOutput, inR = r.dcInput, outR = r.dcOutput;
        for (int k = 0; k < n; ++k)
        {
            // Both inputs are copied first because the results overwrite them. The filter takes
            // the difference from the previous input plus dcPole times the previous output: a
            // constant input gives a difference of 0, and the output then decays towards zero.
            const float a = left[k], b = right[k];
            const float dL = a - inL + dcPole * outL;
            const float dR = b - inR + dcPole * outR;
            inL = a, outL = dL, inR = b, outR = dR;
            left[k] = dL;
            right[k] = dR;
        }
        l.dcInput = inL, l.dcOutput = outL, r.dcInput = inR, r.dcOutput = outR;
        // Taken after the DC blocker and before Tone, so the final dry signal has no offset but
        // none of the effects.
        mixLines[0].process (left, mix.left, n);
        mixLines[1].process (right, mix.right, n);
    }
    if (toneSwitch.wake (tonePage, ! t.silent (FxPage::tone, toneMix)))
        tonePage.process (t, x, n);
    // Tone and Comp add no else branch: when wake returns false, the samples in x go on unchanged.
    if (compSwitch.wake (compPage, ! t.silent (FxPage::comp, compress)))
        compPage.process (t, x, n);

    // 4. Drive at four times the host rate, mixed against the delayed Comp output.
    driveLines[0].process (x.left, dry.left, n);
    // The dry lines run on every processed chunk, also while Drive is off, so their history is
    // complete when it comes on.
    driveLines[1].process (x.right, dry.right, n);
    if (driveSwitch.wake (drivePage, ! t.silent (FxPage::drive, driveMix)))
        drivePage.process (t, x, dry, n);
    else
    {
        // The bypass plays the delayed copy instead of x itself; otherwise switching Drive on or
        // off would shift the sound by the latency.
        std::copy (dry.left, dry.left + n, x.left);
        std::copy (dry.right, dry.right + n, x.right);
        drivePage.skip (n);
    }

    // 5. Mod, Delay and Reverb, then the Output page and the limiter.
    if (modSwitch.wake (modPage, ! t.silent (FxPage::mod, chorus)))
        modPage.process (t, x, n);
    else
        modPage.advance (t, n);
    if (delaySwitch.wake (delayPage, ! t.silent (FxPage::delay, delay)))
        delayPage.process (t, x, n);
    if (reverbSwitch.wake (reverbPage, ! t.silent (FxPage::reverb, reverb)))
        reverbPage.process (t, x, n);
    // Runs for every processed chunk, since level and the FX dry/wet mix apply even when the
    // limiter switch is off.
    outputPage.process (t, x, mix, pre, ! t.restsAtZero (switchRow (FxPage::output)), n);

    // 6. Rest on silence: once the input has been silent and the output and every tail held in
    // the lines have stayed below the floor for longer than the lines can remember.
    bool quiet = silentInput;
    for (int k = 0; k < n && quiet; ++k)
        quiet = std::abs (left[k]) < silenceFloor && std::abs (right[k]) < silenceFloor;
    // The number of quiet samples needed before resting. Both sets of dry lines hold up to latency
    // samples, hence twice the latency; running pages add their own memory below.
    int memory = 2 * latency + 8;
    // Looks inside the lines of a running page, because the output can be silent between two
    // repeats while the next echo is still stored. A page that is not running neither blocks the
    // rest nor lengthens the wait.
    const auto holds = [&quiet, &memory] (const Switched& page, float peak, int pageMemory) {
        if (page.isRunning())
        {
            quiet = quiet && peak < silenceFloor;
            memory += pageMemory;
        }
    };
    holds (modSwitch, modPage.linePeak, modPage.memory);
    holds (delaySwitch, delayPage.linePeak, delayPage.memory);
    holds (reverbSwitch, reverbPage.linePeak, reverbPage.memory);
    // The count carries over from chunk to chunk, and one chunk that is not quiet starts it again
    // from zero.
    if (! quiet)
        quietRun = 0;
    else if ((quietRun += n) >= memory)
        rest();
}
} // namespace acoustic
