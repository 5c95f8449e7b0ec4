/*
 * Sends known signals through the distortion stage and checks the samples that come out, then
 * tests the circuit and diode maths underneath on their own. A stage is prepared once with the
 * sample rate, the largest block and the starting settings; after that it works in place on a
 * stereo buffer, and later settings take effect as ramps during the following process calls. The
 * circuit tests run at four times the host rate and compare fast paths with slow ones: tables with
 * the diode solver, and the stereo run with single ticks. A stored golden output guards the
 * overall sound against unintended changes.
 */
#include "dsp/DistortionPedals.h"
#include "support/AllocationCounter.h"
#include "support/GoldenFile.h"
#include "support/GuitarSignal.h"

#include <gtest/gtest.h>
#include <juce_dsp/juce_dsp.h>

#include <cmath>
#include <limits>
#include <vector>

using namespace acoustic;
using kolvar::testing::guitarSignal;
using kolvar::testing::processInBlocks;
using kolvar::testing::sineSignal;

namespace
{
// At this rate the 20 ms ramps last 960 samples; the circuit tests use four times as much, 192
// kHz.
constexpr double rate = 48000.0;

// Builds settings in user units: drive, tone and mix in percent, level in decibels. The circuit's
// own controls() takes fractions from 0 to 1 instead.
PedalSettings pedal (int model, bool enabled = true, float drive = 60.0f, float tone = 50.0f, float level = -6.0f, float mix = 100.0f)
{
    PedalSettings s;
    s.enabled = enabled;
    s.model = model;
    s.drive = drive;
    s.tone = tone;
    s.level = level;
    s.mix = mix;
    return s;
}

// Runs a fresh stage over a copy, because processing overwrites its buffer and the input is used
// again for the next model. The settings go in through prepare, so the output does not begin with
// a change of settings.
juce::AudioBuffer<float> render (const PedalSettings& s, const juce::AudioBuffer<float>& input, int block = 512, int maximumBlock = 512)
{
    DistortionPedals stage;
    stage.prepare (rate, maximumBlock, s);
    auto buffer = input;
    processInBlocks (stage, buffer, block);
    return buffer;
}

// Turns a one-pole coefficient back into its corner frequency, the inverse of a = 1 - exp(-2 pi f
// / rate). At 192 kHz a corner of 16000 Hz gives a coefficient of about 0.408, and this returns
// 16000 for it. The coefficient must be below 1, or the logarithm has no finite value.
float cornerOf (float coefficient, double sampleRate)
{
    return static_cast<float> (-std::log (1.0 - coefficient) * sampleRate / (2.0 * juce::MathConstants<double>::pi));
}

// Largest jump between neighbouring samples over both channels, used as a measure for clicks. It
// starts at from + 1, so it never reads a sample before the range.
float largestStep (const juce::AudioBuffer<float>& b, int from, int to)
{
    float largest = 0.0f;
    for (int ch = 0; ch < 2; ++ch)
        for (int i = from + 1; i < to; ++i)
            largest = std::max (largest, std::abs (b.getSample (ch, i) - b.getSample (ch, i - 1)));
    return largest;
}
} // namespace

TEST (PedalStage, OffOrMixZeroIsTheInputDelayedByTheLatency)
{
    const auto input = guitarSignal (rate, 6000, 3);
    struct Case { const char* name; PedalSettings settings; };
    // The level is +6 dB in the mix 0 cases, so the output can equal the input only if the level
    // does not touch the dry signal.
    const Case cases[] {
        { "off", pedal (0, false) },
        { "off, other model", pedal (3, false, 100.0f) },
        { "808 mix 0", pedal (0, true, 80.0f, 50.0f, 6.0f, 0.0f) },
        { "DS mix 0", pedal (1, true, 80.0f, 50.0f, 6.0f, 0.0f) },
        { "Rodent mix 0", pedal (2, true, 80.0f, 50.0f, 6.0f, 0.0f) },
        { "Pi mix 0", pedal (3, true, 80.0f, 50.0f, 6.0f, 0.0f) },
    };
    for (const auto& c : cases)
    {
        DistortionPedals stage;
        stage.prepare (rate, 256, c.settings);
        ASSERT_GT (stage.latency, 0) << c.name;
        auto buffer = input;
        processInBlocks (stage, buffer, 100);
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < buffer.getNumSamples(); ++i)
            {
                // The delay starts out empty, which gives zeros for the first samples. After that
                // the comparison is exact, so even a trace of the circuit or a rounding step in
                // the dry path would fail.
                const float expected = i < stage.latency ? 0.0f : input.getSample (ch, i - stage.latency);
                ASSERT_EQ (buffer.getSample (ch, i), expected) << c.name << " channel " << ch << " sample " << i;
            }
    }
}

TEST (PedalStage, SwitchingOnFadesInAndOffReturnsToTheExactDryPath)
{
    const auto input = sineSignal (rate, 9600, 196.0f, 0.4f);
    DistortionPedals stage;
    stage.prepare (rate, 512, pedal (1, false));
    const int latency = stage.latency;
    auto buffer = input;

    // The pedal is off up to sample 2400, on up to 4800 and off again to the end. Settings change
    // only between process calls, so each switch falls on a known sample.
    stage.process (buffer, 0, 2400);
    stage.setSettings (pedal (1, true));
    stage.process (buffer, 2400, 2400);
    stage.setSettings (pedal (1, false));
    stage.process (buffer, 4800, 4800);

    // The wet signal differs clearly from the dry one while the pedal is on.
    double difference = 0.0;
    // Starts 1200 samples after switching on, when the 960-sample ramp is over, and averages over
    // the 1200 samples left. The input is read earlier by the latency so that both signals line
    // up.
    for (int i = 3600; i < 4800; ++i)
        difference += std::abs (buffer.getSample (0, i) - input.getSample (0, i - latency));
    EXPECT_GT (difference / 1200.0, 0.01);

    // 20 ms (960 samples) after switching off the circuit is gone and the dry path is exact.
    for (int i = 4800 + 960; i < 9600; ++i)
        ASSERT_EQ (buffer.getSample (0, i), input.getSample (0, i - latency)) << i;

    // Switching on ramps: the first samples after the switch are still almost dry.
    EXPECT_NEAR (buffer.getSample (0, 2401), input.getSample (0, 2401 - latency), 0.01f);
}

TEST (PedalStage, ModelChangeCrossfadesWithComplementaryWeights)
{
    const auto input = sineSignal (rate, 14400, 220.0f, 0.3f);
    DistortionPedals stage;
    stage.prepare (rate, 480, pedal (0, true, 40.0f));
    auto buffer = input;
    // Lets the first model settle for 100 ms, so the later fade starts from a steady state with
    // full weight on model 0.
    stage.process (buffer, 0, 4800);
    EXPECT_EQ (stage.weight (0), 1.0f);

    stage.setSettings (pedal (2, true, 40.0f));
    const int rampSamples = 960; // 20 ms at the host rate
    // Goes through the fade in 20 steps of 1 ms, so the weights are checked along the way and not
    // only at the ends.
    for (int start = 4800; start < 4800 + rampSamples; start += 48)
    {
        stage.process (buffer, start, 48);
        const float w0 = stage.weight (0), w2 = stage.weight (2);
        // The two weights must add up to 1 at each step, or the level would dip or swell during
        // the change. The models that take no part stay at exactly 0.
        EXPECT_NEAR (w0 + w2, 1.0f, 1.0e-5f) << start;
        EXPECT_EQ (stage.weight (1), 0.0f);
        EXPECT_EQ (stage.weight (3), 0.0f);
        // The step that ends at sample 5280 is the middle of the ramp, where both models must
        // weigh one half.
        if (start + 48 == 4800 + rampSamples / 2)
        {
            EXPECT_NEAR (w0, 0.5f, 1.0e-3f);
            EXPECT_NEAR (w2, 0.5f, 1.0e-3f);
        }
    }
    EXPECT_NEAR (stage.weight (0), 0.0f, 1.0e-6f);
    EXPECT_NEAR (stage.weight (2), 1.0f, 1.0e-6f);
    stage.process (buffer, 4800 + rampSamples, 14400 - 4800 - rampSamples);

    // No click: the largest sample-to-sample step while both circuits sound stays within the
    // steps of the two models played steadily.
    const float before = largestStep (buffer, 2400, 4800);
    const float after = largestStep (buffer, 9600, 14400);
    // The output lags behind the input, so the window reaches past the ramp by the latency and a
    // small margin. The two steady ranges keep well away from the start and from the fade.
    const float during = largestStep (buffer, 4800, 4800 + rampSamples + stage.latency + 64);
    EXPECT_LE (during, 1.1f * std::max (before, after));
}

TEST (PedalStage, LongBlocksEqualShortBlocks)
{
    const auto input = guitarSignal (rate, 5000, 7);
    auto settings = pedal (3, false, 70.0f, 30.0f);

    // Processes the same input with a chosen preparation size and a repeating list of call
    // lengths. Everything else is equal, so a difference between two runs can only come from how
    // the signal was cut.
    const auto run = [&] (int maximumBlock, std::initializer_list<int> pattern) {
        DistortionPedals stage;
        stage.prepare (rate, maximumBlock, settings);
        stage.setSettings (pedal (3, true, 20.0f, 30.0f)); // fades in and ramps the drive across chunks
        auto buffer = input;
        int start = 0;
        for (int i = 0; start < buffer.getNumSamples(); ++i)
        {
            // Takes the lengths in turn and cuts the last one to what is left. With { 37, 1, 64,
            // 13 } the list repeats 43 times for 4945 samples, then gives 37, 1 and finally 17
            // instead of 64.
            const int n = std::min (*(pattern.begin() + (i % static_cast<int> (pattern.size()))), buffer.getNumSamples() - start);
            stage.process (buffer, start, n);
            stage.process (buffer, start, 0); // empty calls change nothing
            start += n;
        }
        return buffer;
    };

    // 5000 samples in one call to a stage prepared for 64: the stage must split a long block
    // itself, and its ramps must run on across the pieces.
    const auto oneBlock = run (64, { 5000 });
    const auto shortBlocks = run (64, { 37, 1, 64, 13 });
    const auto hostSized = run (512, { 512 });
    // JUCE's oversampler may round differently where chunks meet, so the chunkings are compared
    // to rounding rather than to the bit.
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < input.getNumSamples(); ++i)
        {
            ASSERT_NEAR (oneBlock.getSample (ch, i), shortBlocks.getSample (ch, i), 1.0e-6f) << ch << " " << i;
            ASSERT_NEAR (oneBlock.getSample (ch, i), hostSized.getSample (ch, i), 1.0e-6f) << ch << " " << i;
        }
}

TEST (PedalCircuit, RodentOpAmpCornerFollowsTheDrive)
{
    const double oversampled = 4.0 * rate;
    PedalCircuit circuit;
    // The second argument is the model, here the Rodent; stages 3 and 4 are read from this model's
    // circuit.
    circuit.prepare (oversampled, 2);

    // Arguments are drive and tone as fractions, both first at their lower end and then at their
    // upper end.
    circuit.controls (0.0f, 0.0f);
    EXPECT_NEAR (cornerOf (circuit.stageCoefficient (3), oversampled), 16000.0f, 1.0f);
    EXPECT_NEAR (cornerOf (circuit.stageCoefficient (4), oversampled), 32150.0f, 50.0f); // filter open

    circuit.controls (1.0f, 1.0f);
    // Full drive pulls this corner down from 16000 to 433 Hz, so more gain also means less treble
    // from this stage.
    EXPECT_NEAR (cornerOf (circuit.stageCoefficient (3), oversampled), 433.0f, 0.5f);
    EXPECT_NEAR (cornerOf (circuit.stageCoefficient (4), oversampled), 475.0f, 1.0f); // filter closed

    // Out-of-range controls clamp.
    circuit.controls (5.0f, -1.0f);
    // Tone now sits at the opposite end from the call before, yet the result is the same 433 Hz,
    // so this corner depends on drive and not on tone.
    EXPECT_NEAR (cornerOf (circuit.stageCoefficient (3), oversampled), 433.0f, 0.5f);
}

TEST (PedalCircuit, DiodeSolvesTheClipperAndStaysBounded)
{
    for (float r : { 1000.0f, 2200.0f, 10000.0f, 51000.0f, 551000.0f })
    {
        EXPECT_EQ (PedalCircuit::diode (0.0f, r), 0.0f);

        // Input beyond all limits must still give a usable sample. Even NaN has to come out as a
        // finite positive value of at most 12, so one bad sample cannot spread through the filter
        // states that follow.
        for (float v : { 1.0e6f, std::numeric_limits<float>::infinity(), std::numeric_limits<float>::quiet_NaN() })
        {
            const float y = PedalCircuit::diode (v, r);
            EXPECT_TRUE (std::isfinite (y));
            EXPECT_GT (y, 0.0f);
            EXPECT_LE (y, 12.0f);
        }
        EXPECT_LT (PedalCircuit::diode (-1.0e6f, r), 0.0f);
        EXPECT_GE (PedalCircuit::diode (-1.0e6f, r), -12.0f);

        // The result satisfies y + 2 r Is sinh(y / Vt) = |v| and keeps the sign of v.
        float previous = 0.0f;
        for (float v : { 1.0e-4f, 0.01f, 0.1f, 0.5f, 1.0f, 3.0f, 12.0f })
        {
            const float y = PedalCircuit::diode (v, r);
            // Puts the result back into the circuit equation in double precision. With r = 1000
            // and y = 0.5 the diode term is about 0.169, so that y belongs to an input of about
            // 0.669. The allowed error grows with v once v is above 1.
            const double residual = y + 2.0 * r * 2.52e-9 * std::sinh (y / 0.045) - v;
            EXPECT_LT (std::abs (residual), 1.0e-4 * std::max (1.0f, v)) << "v " << v << " r " << r;
            // The inputs rise, so each output must be larger than the one before. A solver that
            // stopped too early could break this order even with small residuals.
            EXPECT_GT (y, previous);
            // The symmetry is exact and not approximate: both signs must take the same
            // calculation.
            EXPECT_EQ (PedalCircuit::diode (-v, r), -y);
            previous = y;
        }
    }
}

TEST (PedalCircuit, DiodeTablesAgreeWithTheSolver)
{
    const std::pair<const DiodeTable*, float> tables[] { { &DiodeTable::ohms1000(), 1000.0f },
                                                         { &DiodeTable::ohms2200(), 2200.0f },
                                                         { &DiodeTable::ohms10000(), 10000.0f } };
    for (const auto& [table, r] : tables)
    {
        double worst = 0.0;
        // The sweep goes past 12 on both sides. The tables hold their end value from there on, so
        // agreement out to 13 also shows that the solver limits its input at the same point.
        for (double v = -13.0; v <= 13.0; v += 0.000173)
        {
            // Both sides get the same rounded float, so the conversion from double adds nothing to
            // the measured error.
            const auto f = static_cast<float> (v);
            worst = std::max (worst, static_cast<double> (std::abs ((*table) (f) - PedalCircuit::diode (f, r))));
        }
        EXPECT_LT (worst, 2.0e-7) << r;
        EXPECT_EQ ((*table) (0.0f), 0.0f);
        // NaN ends up at the upper end of the table instead of producing an arbitrary index, and
        // huge negative values mirror the upper end.
        EXPECT_EQ ((*table) (std::numeric_limits<float>::quiet_NaN()), (*table) (12.0f));
        EXPECT_EQ ((*table) (-1.0e9f), -(*table) (12.0f));
    }
}

TEST (PedalCircuit, VariableDiodeTableAgreesWithTheSolverAcrossTheDrive)
{
    const auto& table = VariableDiodeTable::instance();
    double worst = 0.0;
    for (float drive = 0.0f; drive <= 1.0f; drive += 0.0137f)
    {
        // The resistance grows with the square of the drive: 51000 at 0, 176000 at one half and
        // 551000 at full drive.
        const float r = 51000.0f + 500000.0f * drive * drive;
        // The weights depend only on the resistance, so they are worked out once per drive setting
        // and then used for every voltage.
        const auto weights = table.weightsFor (r);
        for (double v = -13.0; v <= 13.0; v += 0.00173)
        {
            const auto f = static_cast<float> (v);
            worst = std::max (worst, static_cast<double> (std::abs (table (f, weights) - PedalCircuit::diode (f, r))));
        }
        EXPECT_EQ (table (0.0f, weights), 0.0f);
    }
    // The limit is five times wider than for the fixed tables, as this table also has to cover the
    // resistances in between.
    EXPECT_LT (worst, 1.0e-6);
}

TEST (PedalTables, ModelsAndPresetsWithClampedModel)
{
    const auto& models = pedalModels();
    EXPECT_STREQ (models[0].name, "808 Overdrive / TS808");
    EXPECT_STREQ (models[2].toneLabel, "Filter");
    EXPECT_EQ (models[3].colour, 0xffda928eu);

    // Compares addresses and not contents: an index outside 0 to 3 must lead to the very table of
    // the nearest model.
    EXPECT_EQ (&pedalPresets (-1), &pedalPresets (0));
    EXPECT_EQ (&pedalPresets (7), &pedalPresets (3));
    EXPECT_STREQ (pedalPresets (-1)[0].name, "Green Blues");
    EXPECT_STREQ (pedalPresets (7)[0].name, "Singing Pi");
    EXPECT_STREQ (pedalPresets (2)[3].name, "Ratty Fuzz");
    EXPECT_EQ (pedalPresets (2)[3].drive, 100.0f);
    EXPECT_EQ (pedalPresets (3)[3].level, -12.0f);
    for (int m = 0; m < 4; ++m)
        for (const auto& p : pedalPresets (m))
        {
            EXPECT_EQ (p.mix, 100.0f);
            EXPECT_GE (p.drive, 0.0f);
            EXPECT_LE (p.drive, 100.0f);
        }
}

TEST (PedalStage, HugeInputStaysFiniteAndDecaysToSilence)
{
    for (int model = 0; model < 4; ++model)
    {
        DistortionPedals stage;
        stage.prepare (rate, 512, pedal (model, true, 100.0f, 100.0f, 12.0f));
        auto buffer = sineSignal (rate, 4800, 110.0f, 10.0f);
        // Adds full-scale spikes to the second channel. Since 7 is odd, i alternates between even
        // and odd, so the spikes change sign each time: +10 at 0, -10 at 7, +10 at 14.
        for (int i = 0; i < 4800; i += 7)
            buffer.setSample (1, i, i % 2 == 0 ? 10.0f : -10.0f);
        processInBlocks (stage, buffer, 512);
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < buffer.getNumSamples(); ++i)
                ASSERT_TRUE (std::isfinite (buffer.getSample (ch, i))) << model;

        const auto tail = kolvar::testing::feedSilence (stage, 200); // about two seconds
        EXPECT_TRUE (tail.clean) << model;
        // The peak must be exactly 0, so filter states have to reach zero and not linger as tiny
        // values.
        EXPECT_EQ (tail.lastPeak, 0.0f) << model;
    }
}

TEST (PedalStage, SettingsAndProcessDoNotAllocate)
{
    DistortionPedals stage;
    stage.prepare (rate, 256, pedal (0, false));
    auto buffer = guitarSignal (rate, 3000, 11);

    // Created after prepare and after the test signal, both of which may allocate, so only the
    // calls below are counted.
    kolvar::testing::AllocationCounter counter;
    stage.setSettings (pedal (0, true));
    stage.process (buffer, 0, 1000); // longer than the prepared block
    stage.setSettings (pedal (3, true, 90.0f));
    // An empty call straight after a model change, while a fade is waiting to start, must not
    // allocate either.
    stage.process (buffer, 1000, 0);
    stage.process (buffer, 1000, 1000);
    stage.setSettings (pedal (3, false));
    stage.process (buffer, 2000, 1000);
    stage.reset();
    EXPECT_EQ (counter.allocations(), 0u);
}

TEST (PedalStage, GoldenOutput)
{
    // Each model on the same input, then a model change with a drive and level ramp.
    const int frames = 2048;
    const auto input = guitarSignal (rate, frames, 5, 0.6f);
    // Five sections of 2048 samples: one for each model and a last one for the change between two
    // models.
    juce::AudioBuffer<float> all (2, 5 * frames);
    for (int model = 0; model < 4; ++model)
    {
        // Each model gets its own settings: drive runs 25, 45, 65, 85 and tone 30, 45, 60, 75. Mix
        // 85 keeps some dry signal in, so the alignment of dry and wet is part of the stored
        // result.
        const auto out = render (pedal (model, true, 25.0f + 20.0f * model, 30.0f + 15.0f * model, -4.0f, 85.0f), input, 300);
        for (int ch = 0; ch < 2; ++ch)
            all.copyFrom (ch, model * frames, out, ch, 0, frames);
    }
    DistortionPedals stage;
    stage.prepare (rate, 512, pedal (1, true, 30.0f, 60.0f));
    auto buffer = input;
    stage.process (buffer, 0, 700);
    // The change comes at sample 700, inside the section, so the model fade and the ramps to the
    // new drive, tone and level are all recorded.
    stage.setSettings (pedal (2, true, 90.0f, 20.0f, -10.0f));
    stage.process (buffer, 700, frames - 700);
    for (int ch = 0; ch < 2; ++ch)
        all.copyFrom (ch, 4 * frames, buffer, ch, 0, frames);

    // The sections are compared as one signal, so their order, the input seed and the block sizes
    // belong to the stored result just as much as the circuit does.
    kolvar::testing::expectMatchesGolden (all, "pedals", rate);
}

TEST (PedalCircuit, StereoRunEqualsTheSampleBySampleTicks)
{
    // The whole-chunk, both-channel run must give exactly the per-sample circuit of each channel.
    struct Case
    {
        int model;
        float drive, tone, weight, level, gain;
    };
    const Case cases[] { { 0, 0.0f, 0.2f, 1.0f, 0.5f, 1.0f },  { 0, 0.7f, 0.9f, 0.6f, 1.3f, 4.0f },
                         { 1, 0.3f, 0.0f, 1.0f, 0.5f, 1.0f },  { 1, 1.0f, 0.6f, 0.4f, 2.0f, 6.0f },
                         { 2, 0.0f, 1.0f, 1.0f, 0.8f, 1.0f },  { 2, 0.9f, 0.3f, 0.7f, 1.0f, 8.0f },
                         { 3, 0.5f, 0.5f, 1.0f, 0.25f, 1.0f }, { 3, 1.0f, 0.1f, 0.3f, 1.0f, 5.0f } };
    const int frames = 1000; // several sub-blocks and a shorter last one
    for (const auto& c : cases)
    {
        // Two circuits with the same preparation and controls. Each keeps its own filter states,
        // so the one run by ticks cannot disturb the one run in chunks.
        PedalCircuit stereo, reference;
        for (auto* circuit : { &stereo, &reference })
        {
            circuit->prepare (4.0 * rate, c.model);
            circuit->controls (c.drive, c.tone);
        }
        auto signal = guitarSignal (4.0 * rate, 3 * frames, 17, 0.8f);
        signal.applyGain (c.gain);
        // Scratch space handed in by the caller, so the run needs no buffer of its own; workFloats
        // gives its size.
        std::vector<float> work (PedalCircuit::workFloats);
        for (int pass = 0; pass < 3; ++pass) // states carried across runs
        {
            auto* left = signal.getWritePointer (0, pass * frames);
            auto* right = signal.getWritePointer (1, pass * frames);
            // Copied before the stereo run, which overwrites the signal in place.
            std::vector<float> expectedLeft (left, left + frames), expectedRight (right, right + frames);
            for (int i = 0; i < frames; ++i)
            {
                // Weight first, then level, in the same order as the run is expected to work.
                // Another grouping could round differently and break the exact comparison.
                expectedLeft[static_cast<size_t> (i)] = (0.0f + c.weight * reference.tick (0, expectedLeft[static_cast<size_t> (i)])) * c.level;
                expectedRight[static_cast<size_t> (i)] = (0.0f + c.weight * reference.tick (1, expectedRight[static_cast<size_t> (i)])) * c.level;
            }
            stereo.runStereo (left, right, frames, c.weight, c.level, work.data());
            for (int i = 0; i < frames; ++i)
            {
                // Exact equality on purpose: the chunked run is a faster route to the same
                // samples, not an approximation of them.
                ASSERT_EQ (left[i], expectedLeft[static_cast<size_t> (i)]) << "model " << c.model << " pass " << pass << " sample " << i;
                ASSERT_EQ (right[i], expectedRight[static_cast<size_t> (i)]) << "model " << c.model << " pass " << pass << " sample " << i;
            }
        }
    }
}
