/*
 * Plays synthetic guitar and sine signals through the electric amplifier stage and checks what
 * comes back. A stage is prepared at 48 kHz and then processes a buffer in place, so tests that
 * need the input afterwards hand it a copy. Results are compared with the input shifted by the
 * stage's latency, with formulas written out here, with a second stage, or with a stored golden
 * file. A setSettings call between process calls starts a ramp, and the sample positions in
 * several tests are chosen around it.
 */
#include "dsp/ElectricAmp.h"
#include "support/AllocationCounter.h"
#include "support/GoldenFile.h"
#include "support/GuitarSignal.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace acoustic;
using kolvar::testing::guitarSignal;
using kolvar::testing::processInBlocks;
using kolvar::testing::sineSignal;

namespace
{
constexpr double rate = 48000.0;

// Bass, middle and treble keep the AmpSettings defaults; tests that need other values set them on
// the result.
AmpSettings amp (int type, float gain = 12.0f, float cabinet = 75.0f, float level = -6.0f)
{
    AmpSettings s;
    s.type = type;
    s.gain = gain;
    s.cabinet = cabinet;
    s.level = level;
    return s;
}

// A new stage per call means no filter state carries over from an earlier render. The result still
// contains the stage's latency, so compare renders with each other or shift the index.
juce::AudioBuffer<float> render (const AmpSettings& s, const juce::AudioBuffer<float>& input, int block = 512)
{
    ElectricAmp stage;
    stage.prepare (rate, 512, s);
    auto buffer = input;
    processInBlocks (stage, buffer, block);
    return buffer;
}

// Amplitude of the component at hz over the second half of channel 0.
double amplitudeAt (const juce::AudioBuffer<float>& b, double hz)
{
    // The first half is left out because it holds the latency and the filters settling. With 19200
    // samples, 9600 remain, which is a whole number of cycles for the tones used here: 25 Hz gives
    // 5, 400 Hz gives 80.
    const int from = b.getNumSamples() / 2, to = b.getNumSamples();
    double s = 0.0, c = 0.0;
    for (int i = from; i < to; ++i)
    {
        const double phase = 2.0 * juce::MathConstants<double>::pi * hz * i / rate;
        s += b.getSample (0, i) * std::sin (phase);
        c += b.getSample (0, i) * std::cos (phase);
    }
    // Using sine and cosine together makes the result independent of phase, so the latency does
    // not matter. A tone of amplitude A sums to A * N / 2 over N samples, hence the factor 2 / N.
    return 2.0 * std::sqrt (s * s + c * c) / (to - from);
}
} // namespace

TEST (AmpStage, DirectIsTheInputDelayedByTheLatency)
{
    const auto input = guitarSignal (rate, 6000, 2);
    ElectricAmp stage;
    // The comparison below is exact, so the gain of 40, the cabinet of 75 and the level of -6 must
    // leave no trace on type 0.
    stage.prepare (rate, 512, amp (0, 40.0f));
    ASSERT_GT (stage.latency, 0);
    auto buffer = input;
    // 333 does not divide 6000, so the run ends with a short block of 6 samples.
    processInBlocks (stage, buffer, 333);
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < buffer.getNumSamples(); ++i)
        {
            const float expected = i < stage.latency ? 0.0f : input.getSample (ch, i - stage.latency);
            ASSERT_EQ (buffer.getSample (ch, i), expected) << ch << " " << i;
        }
}

TEST (AmpStage, VoicingBlendsNeighbours)
{
    for (float p : { -0.8f, -0.1f, 0.05f, 0.4f, 1.5f })
    {
        // Keeping q different from p shows which argument each voice reads: clean takes p, crunch
        // and lead take q.
        const float q = 0.7f * p;
        const float clean = std::tanh (0.65f * p) / 1.25f;
        const float crunch = 0.48f * std::tanh (2.8f * q);
        // The 0.08 bias makes this voice asymmetric; subtracting tanh (0.08) brings zero input
        // back to zero output.
        const float lead = 0.42f * std::tanh (2.0f * (std::tanh (4.5f * q + 0.08f) - std::tanh (0.08f)));
        EXPECT_FLOAT_EQ (ElectricAmp::voice (p, q, 1.0f), clean);
        EXPECT_FLOAT_EQ (ElectricAmp::voice (p, q, 2.0f), crunch);
        EXPECT_FLOAT_EQ (ElectricAmp::voice (p, q, 3.0f), lead);
        EXPECT_NEAR (ElectricAmp::voice (p, q, 1.5f), 0.5f * (clean + crunch), 1.0e-6f);
        EXPECT_NEAR (ElectricAmp::voice (p, q, 2.25f), 0.75f * crunch + 0.25f * lead, 1.0e-6f);
    }
}

TEST (AmpStage, CleanToLeadPassesTheCrunchVoiceHalfway)
{
    const auto input = sineSignal (rate, 12000, 147.0f, 0.3f);
    ElectricAmp stage;
    stage.prepare (rate, 512, amp (1, 12.0f, 0.0f));
    auto ramped = input;
    stage.process (ramped, 0, 4800);
    // The ramp lasts 1200 samples at 48 kHz, so after 600 the voicing has gone from 1 halfway to
    // 3, which is 2.
    stage.setSettings (amp (3, 12.0f, 0.0f));
    stage.process (ramped, 4800, 600); // half of the 25 ms ramp
    EXPECT_NEAR (stage.voicing(), 2.0f, 1.0e-3f);
    stage.process (ramped, 5400, 600);
    EXPECT_FLOAT_EQ (stage.voicing(), 3.0f);
    stage.process (ramped, 6000, 6000);

    // Around the midpoint the output is that of the crunch voice played steadily, and clearly
    // not the clean or lead voice.
    const auto clean = render (amp (1, 12.0f, 0.0f), input);
    const auto crunch = render (amp (2, 12.0f, 0.0f), input);
    const auto lead = render (amp (3, 12.0f, 0.0f), input);
    // Input sample 5400 meets voicing 2 and leaves the stage one latency later. Over the 8 samples
    // either side the voicing moves by only 8 * 2 / 1200, about 0.013.
    const int mid = 5400 + stage.latency;
    double fromCrunch = 0.0, fromClean = 0.0, fromLead = 0.0;
    for (int i = mid - 8; i <= mid + 8; ++i)
    {
        fromCrunch = std::max (fromCrunch, static_cast<double> (std::abs (ramped.getSample (0, i) - crunch.getSample (0, i))));
        fromClean = std::max (fromClean, static_cast<double> (std::abs (ramped.getSample (0, i) - clean.getSample (0, i))));
        fromLead = std::max (fromLead, static_cast<double> (std::abs (ramped.getSample (0, i) - lead.getSample (0, i))));
    }
    EXPECT_LT (fromCrunch, 0.01);
    // A match with crunch would prove nothing if the three voices sounded alike here, so the other
    // two must be clearly further away.
    EXPECT_GT (fromClean, 5.0 * fromCrunch);
    EXPECT_GT (fromLead, 5.0 * fromCrunch);

    // After the ramp the stage is the lead amp.
    for (int i = 9000; i < 12000; ++i)
        ASSERT_NEAR (ramped.getSample (0, i), lead.getSample (0, i), 1.0e-4f) << i;
}

TEST (AmpStage, LeadingSilenceIsSkippedButLaterSilenceCarriesTheDecay)
{
    const auto signal = guitarSignal (rate, 4000, 9);
    juce::AudioBuffer<float> delayed (2, 3000 + 4000 + 9000);
    delayed.clear();
    for (int ch = 0; ch < 2; ++ch)
        delayed.copyFrom (ch, 3000, signal, ch, 0, 4000);

    ElectricAmp stage;
    stage.prepare (rate, 512, amp (2));
    auto out = delayed;
    // The silence gets its own call, so the next one begins exactly where the signal does. Both
    // stages then process the same 13000 samples in one call, which lets the comparison below ask
    // for bit equality.
    stage.process (out, 0, 3000);
    EXPECT_TRUE (stage.isWaitingForSignal());
    EXPECT_EQ (out.getMagnitude (0, 3000), 0.0f);
    stage.process (out, 3000, out.getNumSamples() - 3000);
    EXPECT_FALSE (stage.isWaitingForSignal());

    // Skipping the silence is invisible: the rest equals a stage that started with the signal.
    ElectricAmp fresh;
    fresh.prepare (rate, 512, amp (2));
    juce::AudioBuffer<float> direct (2, 4000 + 9000);
    direct.clear();
    for (int ch = 0; ch < 2; ++ch)
        direct.copyFrom (ch, 0, signal, ch, 0, 4000);
    fresh.process (direct, 0, direct.getNumSamples());
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < direct.getNumSamples(); ++i)
            ASSERT_EQ (out.getSample (ch, 3000 + i), direct.getSample (ch, i)) << ch << " " << i;

    // Silence after the signal is processed: the filters ring out.
    EXPECT_GT (direct.getMagnitude (0, 4000 + stage.latency, 200), 0.0f);

    stage.reset();
    EXPECT_TRUE (stage.isWaitingForSignal());
}

TEST (AmpStage, FlatToneStackPassesTheDcBlockedInput)
{
    const auto poles = ElectricAmp::Poles::at (4.0 * rate);
    ElectricAmp::Channel channel, reference;
    const auto input = guitarSignal (rate, 4000, 4);
    for (int i = 0; i < input.getNumSamples(); ++i)
    {
        const float x = input.getSample (0, i) + 0.2f; // with an offset for the blocker to remove
        const float d = channel.dcBlock (x);
        // Only channel goes on to run the tone stack, so equality here shows that the stack leaves
        // the blocker's state alone.
        EXPECT_EQ (d, reference.dcBlock (x));
        ASSERT_NEAR (channel.toneStack (d, poles, 1.0f, 1.0f, 1.0f, 1.0f), d, 1.0e-6f) << i;
    }
    // The blocker removes the offset.
    float last = 0.0f;
    ElectricAmp::Channel blocker;
    for (int i = 0; i < 200000; ++i)
        last = blocker.dcBlock (0.2f);
    EXPECT_NEAR (last, 0.0f, 1.0e-4f);
}

TEST (AmpStage, CabinetZeroIsFlatAndFullCabinetBandPasses)
{
    // A quiet clean amp is linear (about 0.52 times the input), so the response shows the cabinet.
    const auto response = [] (float cabinet, float hz) {
        // At an amplitude of 0.001 tanh is practically a straight line, so dividing the output
        // amplitude by 0.001 gives the gain at hz.
        const auto input = sineSignal (rate, 19200, hz, 0.001f);
        const auto out = render (amp (1, 0.0f, cabinet, 0.0f), input);
        return amplitudeAt (out, hz) / 0.001;
    };
    // The slope of the clean voice at zero, 0.52.
    const double voice = 0.65 / 1.25;
    for (float hz : { 150.0f, 1000.0f, 12000.0f })
        EXPECT_NEAR (response (0.0f, hz), voice, 0.02) << hz;

    EXPECT_NEAR (response (100.0f, 400.0f), voice, 0.08);
    EXPECT_LT (response (100.0f, 14000.0f), 0.4 * voice); // above the 4.2 kHz high cut
    EXPECT_LT (response (100.0f, 25.0f), 0.4 * voice);    // below the 85 Hz low cut
    // With the cabinet at zero the same 25 Hz tone keeps at least 0.85 of the voice gain, so the
    // loss measured above comes from the cabinet and not from another filter in the stage.
    EXPECT_GT (response (0.0f, 25.0f), 0.85 * voice);
}

TEST (AmpStage, LongBlocksEqualShortBlocks)
{
    // The signal starts at once, so no chunking skips a leading silence.
    auto input = guitarSignal (rate, 5000, 8);
    input.setSample (0, 0, 0.01f);
    const auto run = [&] (int maximumBlock, int block) {
        ElectricAmp stage;
        stage.prepare (rate, maximumBlock, amp (1));
        stage.setSettings (amp (3, 30.0f, 50.0f)); // ramps across chunk boundaries
        auto buffer = input;
        processInBlocks (stage, buffer, block);
        return buffer;
    };
    // JUCE's oversampler rounds differently where chunks meet, so the chunkings agree to
    // rounding, not to the bit.
    const auto a = run (64, 5000), b = run (64, 41), c = run (1024, 1024);
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < input.getNumSamples(); ++i)
        {
            ASSERT_NEAR (a.getSample (ch, i), b.getSample (ch, i), 1.0e-6f) << ch << " " << i;
            ASSERT_NEAR (a.getSample (ch, i), c.getSample (ch, i), 1.0e-6f) << ch << " " << i;
        }
}

TEST (AmpStage, HugeInputStaysFiniteAndDecaysToSilence)
{
    for (int type = 0; type < 4; ++type)
    {
        ElectricAmp stage;
        AmpSettings s = amp (type, 42.0f, 50.0f, 6.0f);
        s.bass = s.middle = s.treble = 12.0f;
        stage.prepare (rate, 512, s);
        auto buffer = sineSignal (rate, 4800, 82.0f, 10.0f);
        // Overwrites every fifth sample of the right channel with full jumps: 0 gets 10, 5 gets
        // -10, 10 gets 10 again. The left channel stays a plain sine.
        for (int i = 0; i < 4800; i += 5)
            buffer.setSample (1, i, i % 2 == 0 ? 10.0f : -10.0f);
        processInBlocks (stage, buffer, 512);
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < buffer.getNumSamples(); ++i)
                ASSERT_TRUE (std::isfinite (buffer.getSample (ch, i))) << type;

        const auto tail = kolvar::testing::feedSilence (stage, 400); // about four seconds
        EXPECT_TRUE (tail.clean) << type;
        // The peak must reach exactly zero; a residue that merely becomes tiny fails.
        EXPECT_EQ (tail.lastPeak, 0.0f) << type;
    }
}

TEST (AmpStage, SettingsAndProcessDoNotAllocate)
{
    ElectricAmp stage;
    stage.prepare (rate, 256, amp (1));
    auto buffer = guitarSignal (rate, 3000, 12);

    // Created after prepare and the buffer, so their allocations stay out of the count.
    kolvar::testing::AllocationCounter counter;
    stage.process (buffer, 0, 0);
    stage.setSettings (amp (3, 30.0f));
    stage.process (buffer, 0, 1500); // longer than the prepared block
    stage.setSettings (amp (0));
    stage.process (buffer, 1500, 1500);
    stage.reset();
    EXPECT_EQ (counter.allocations(), 0u);
}

TEST (AmpStage, GoldenOutput)
{
    const int frames = 2048;
    const auto input = guitarSignal (rate, frames, 6, 0.5f);
    // Four segments of 2048 frames: three steady renders, then one run with a settings change.
    // Their order, length and input are part of the golden file, so changing any of them calls for
    // a new one.
    juce::AudioBuffer<float> all (2, 4 * frames);

    AmpSettings shaped = amp (1, 20.0f, 40.0f, -3.0f);
    shaped.bass = 6.0f;
    shaped.middle = -4.0f;
    shaped.treble = 3.0f;
    const AmpSettings settings[3] { shaped, amp (2, 24.0f, 75.0f), amp (3, 36.0f, 100.0f, -12.0f) };
    for (int k = 0; k < 3; ++k)
    {
        const auto out = render (settings[k], input, 256);
        for (int ch = 0; ch < 2; ++ch)
            all.copyFrom (ch, k * frames, out, ch, 0, frames);
    }

    ElectricAmp stage; // Direct to Lead and a gain change mid-way
    stage.prepare (rate, 512, amp (0));
    auto buffer = input;
    stage.process (buffer, 0, 600);
    stage.setSettings (amp (3, 30.0f, 60.0f));
    // The remaining 1448 samples leave room for a 1200-sample ramp to finish.
    stage.process (buffer, 600, frames - 600);
    for (int ch = 0; ch < 2; ++ch)
        all.copyFrom (ch, 3 * frames, buffer, ch, 0, frames);

    kolvar::testing::expectMatchesGolden (all, "amp", rate);
}
