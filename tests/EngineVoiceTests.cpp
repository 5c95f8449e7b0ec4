// String, release-noise and gesture voices of the performance engine, driven sample by sample
// against small in-memory banks whose recordings hold known values.

#include "support/EngineFixtures.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>

using namespace acoustic;
using kolvar::testing::addConstant;
using kolvar::testing::addRecording;
using kolvar::testing::EngineRig;
using kolvar::testing::steadySettings;
using kolvar::testing::TestBank;

namespace
{
// The engine has to run at this rate for the sample counts below to hold: 0.3 ms is 14.4 samples,
// 9 ms is 432, 15 ms is 720, 20 ms is 960 and 30 ms is 1440. A fade step such as 1 / 432 is one
// sample's share of a 9 ms fade.
constexpr double rate = 48000.0;

float expectedLevel (float velocity) { return 0.7f * std::pow (velocity, 0.9f); }

// The amplitude of a sinusoid of `frequency` in a block (integer number of periods).
double amplitudeAt (const std::vector<float>& x, int from, int count, double frequency)
{
    // Correlates the block with a cosine and a sine of the same frequency and joins the two sums,
    // so the phase of the signal does not matter. With a part period in the block, the two sums
    // would no longer separate cleanly and the result would depend on phase.
    double re = 0.0, im = 0.0;
    for (int n = from; n < from + count; ++n)
    {
        const double w = juce::MathConstants<double>::twoPi * frequency * n / rate;
        re += x[static_cast<size_t> (n)] * std::cos (w);
        im += x[static_cast<size_t> (n)] * std::sin (w);
    }
    // A sinusoid of amplitude A sums to A * count / 2 against its matching reference, so 2 / count
    // scales the sum back to A.
    return 2.0 * std::sqrt (re * re + im * im) / count;
}
} // namespace

// Runs the same generator next to the engine's and compares the draws one by one. The state
// advances before the value is taken, so the seed itself is never returned, and the low 16 bits
// over 65535 give a range of 0 to 1 with both ends included. It needs a fresh rig: an earlier draw
// would shift the whole sequence.
TEST (EngineVoices, RandomSourceIsTheSeededXorshift)
{
    TestBank bank;
    EngineRig rig (bank.get());
    std::uint32_t x = 0x6C616365u;
    for (int i = 0; i < 5; ++i)
    {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        EXPECT_FLOAT_EQ (rig.engine.random(), static_cast<float> (x & 0xFFFFu) / 65535.0f) << i;
    }
}

TEST (EngineVoices, PluckPlaysTheRecordingAtTheVelocityLevelAfterItsShortFadeIn)
{
    TestBank bank;
    EngineRig rig (bank.get());
    rig.engine.pluck (5, 0, 0.9f);   // high E open: note 64, the recording's root
    const auto out = rig.render (200);

    // Velocity 0.9 is m = 114.3, above the third limit, so the expected recording is layer 3, take
    // 0. Its constant value makes each output sample a direct reading of gain and fade.
    const float level = TestBank::sustainLevel (3, 0) * expectedLevel (0.9f);
    EXPECT_FLOAT_EQ (out[0], 0.0f);                                   // fade-in starts at zero
    EXPECT_NEAR (out[7], level * 7.0f / 14.4f, 1e-6f);                // 0.3 ms fade-in
    EXPECT_NEAR (out[100], level, 1e-6f);
    EXPECT_EQ (rig.engine.frets[5].load(), 0);
    EXPECT_EQ (rig.engine.lastString.load(), 5);
    EXPECT_EQ (rig.engine.startCount.load(), 1);
    EXPECT_EQ (rig.engine.activeVoices.load(), 1);

    const int slot = rig.engine.voiceOnString (5);
    ASSERT_GE (slot, 0);
    // The position counts frames read from the recording. Note 64 on a recording with root 64
    // advances by exactly 1.0 per sample, so 200 rendered samples leave it at 200.
    EXPECT_DOUBLE_EQ (rig.engine.voice (slot).position, 200.0);   // root note: one frame per sample
}

TEST (EngineVoices, VelocityChoosesTheLayer)
{
    // Here m is velocity * 127. The current response rounds m and compares it with the limits 32,
    // 64 and 96, which still belong to the lower layer. The older one cuts m / 32 down to a whole
    // number without rounding m first. Of these cases, only 0.504 tells the two apart.
    struct Case { float velocity; int layer; int legacyLayer; };
    const Case cases[] {
        { 0.0f, 0, 0 },      // m is at least 1
        { 0.25f, 0, 0 },     // m = 32, the first limit
        { 0.26f, 1, 1 },     // m = 33
        { 0.5f, 1, 1 },      // m = 63.5 rounds to 64
        { 0.504f, 1, 2 },    // m = 64.008: 64 by rounding, 64 / 32 = 2 for the older response
        { 0.755f, 2, 2 },    // m = 95.9 -> 96
        { 0.76f, 3, 3 },     // m = 96.5 -> 97
        { 1.0f, 3, 3 },
    };
    for (const bool legacy : { false, true })
        for (const auto& c : cases)
        {
            // A new bank and rig for each case keep the take rotation at its start, so the
            // expected recording is take 0 of the layer. With a shared rig the repeated plucks of
            // one key could move on to another take.
            TestBank bank;
            auto s = steadySettings();
            s.legacyDynamics = legacy;
            EngineRig rig (bank.get(), s);
            rig.engine.pluck (5, 0, c.velocity);
            rig.tick();
            const int slot = rig.engine.voiceOnString (5);
            ASSERT_GE (slot, 0);
            EXPECT_EQ (rig.engine.voice (slot).pickup, bank.sustain[legacy ? c.legacyLayer : c.layer][0])
                << "velocity " << c.velocity << (legacy ? " legacy" : "");
        }
}

TEST (EngineVoices, TakesRotatePerKeyAndReleaseNoisesRotateOverTheirOwnTakes)
{
    TestBank bank;
    // Velocity 0.4 is m = 50.8, rounded to 51, which lies in layer 1. With three sustain takes and
    // five release takes the two rotations drift apart: the fourth pluck is back at sustain take 0
    // but pairs it with release take 3, and the sixth is back at release take 0.
    bank.set->sustainTakes = 3;
    EngineRig rig (bank.get());

    const GuitarSample* expected[] { bank.sustain[1][0], bank.sustain[1][1], bank.sustain[1][2], bank.sustain[1][0],
                                     bank.sustain[1][1], bank.sustain[1][2] };
    for (int i = 0; i < 6; ++i)
    {
        rig.engine.pluck (5, 0, 0.4f);
        rig.tick();
        const auto& v = rig.engine.voice (rig.engine.voiceOnString (5));
        EXPECT_EQ (v.pickup, expected[i]) << i;
        // The release recording is already chosen when the note starts and is kept in the voice,
        // so it can be checked here without releasing anything.
        EXPECT_EQ (v.releasePickup, bank.release[i % 5]) << i;
    }

    // Another key keeps its own counter.
    rig.engine.pluck (4, 0, 0.4f);
    rig.tick();
    EXPECT_EQ (rig.engine.voice (rig.engine.voiceOnString (4)).pickup, bank.sustain[1][0]);
}

TEST (EngineVoices, PerStringBanksLookUpTheStringsOwnRecordings)
{
    auto set = std::make_unique<SampleSet>();
    set->mapped = true;
    set->perString = true;
    set->sustainTakes = 2;
    set->releaseTakes = 0;
    const GuitarSample* recordings[2][2] {};
    for (int s = 0; s < 2; ++s)
        for (int take = 0; take < 2; ++take)
        {
            // The four recordings hold 0.1 to 0.4 and are told apart by address. The pointers
            // stored here are used after more recordings have been added, so adding one must not
            // move those already in the set.
            const auto& r = addConstant (*set, 0.1f * static_cast<float> (1 + s * 2 + take), 4800, 45);
            recordings[s][take] = &r;
            set->strings[static_cast<size_t> (s)][static_cast<size_t> (take)][45].pickup = &r;
        }

    EngineRig rig (set.get());
    // String 0 fret 5 and string 1 open are the same standard key 45, but each string counts alone.
    const int sequence[][2] { { 0, 5 }, { 1, 0 }, { 0, 5 }, { 0, 5 }, { 1, 0 } };
    // String 0 counts 0, 1, 0 over its three plucks and string 1 counts 0, 1 over its two. A
    // counter shared by key 45 would give 0, 1, 0, 1, 0 and fail at the second pluck.
    const int expectedTake[] { 0, 0, 1, 0, 1 };
    for (int i = 0; i < 5; ++i)
    {
        rig.engine.pluck (sequence[i][0], sequence[i][1], 0.5f);
        rig.tick();
        const auto& v = rig.engine.voice (rig.engine.voiceOnString (sequence[i][0]));
        EXPECT_EQ (v.pickup, recordings[sequence[i][0]][expectedTake[i]]) << i;
        EXPECT_EQ (v.releasePickup, nullptr);   // the bank has no release noises
    }
}

// Two ways to have nothing to play: a bank that is present but not marked as mapped, and no bank
// at all. In both the pluck is taken without a voice being started, and for the null bank the
// start counter is checked too.
TEST (EngineVoices, UnmappedOrMissingBankStaysSilent)
{
    TestBank bank;
    bank.set->mapped = false;
    EngineRig rig (bank.get());
    rig.engine.pluck (5, 0, 1.0f);
    rig.tick (10);
    EXPECT_EQ (rig.engine.soundingVoices(), 0);

    EngineRig empty (nullptr);
    empty.engine.pluck (5, 0, 1.0f);
    empty.tick (10);
    EXPECT_EQ (empty.engine.soundingVoices(), 0);
    EXPECT_EQ (empty.engine.startCount.load(), 0);
}

TEST (EngineVoices, NewNoteDampsThePreviousNoteOnItsStringOverNineMillisecondsWithItsReleaseNoise)
{
    TestBank bank;
    EngineRig rig (bank.get());
    rig.engine.pluck (5, 0, 0.9f);
    rig.tick (100);
    const int first = rig.engine.voiceOnString (5);
    const float level = rig.engine.voice (first).level;

    // A second pluck on the same string takes a slot of its own, so the old note can fade out
    // while the new one begins. The tick is what carries the pluck out; until then the first voice
    // is untouched.
    rig.engine.pluck (5, 0, 0.9f);
    rig.tick();
    const int second = rig.engine.voiceOnString (5);
    ASSERT_NE (first, second);
    const auto& old = rig.engine.voice (first);
    EXPECT_TRUE (old.released);
    EXPECT_FLOAT_EQ (old.gateStep, 1.0f / 432.0f);

    ASSERT_EQ (rig.engine.releaseVoiceSlots(), 1);
    const auto& noise = rig.engine.releaseVoice (0);
    EXPECT_EQ (noise.pickup, bank.release[0]);
    // The noise takes over the level of the note it ends, so a softly played note also ends with a
    // soft noise.
    EXPECT_FLOAT_EQ (noise.gain, level);

    // Half way the smooth gate is at one half; the voice ends when the gate reaches zero.
    rig.tick (215);
    EXPECT_NEAR (rig.engine.voice (first).gate, 0.5f, 1e-4f);
    rig.tick (217);
    EXPECT_EQ (rig.engine.voice (first).pickup, nullptr);
    EXPECT_EQ (rig.engine.soundingVoices(), 1);
}

TEST (EngineVoices, ReleaseNoiseRendersAtItsLevelAndStartsNoVoiceWhenMuted)
{
    for (const float noiseLevel : { 0.5f, 0.0f })
    {
        TestBank bank;
        auto s = steadySettings();
        s.velocity = 100.0f / 127.0f;
        s.release = 0.01f;   // the string voice is gone after one sample, the noise stays
        s.releaseNoise = noiseLevel;
        EngineRig rig (bank.get(), s);
        rig.noteOn (64, 1.0f);
        rig.tick (200);
        // Read before the note-off, because the very short release empties string 5 after one
        // sample. Taking the gain from the voice also keeps the expected values independent of how
        // note velocity and the velocity setting combine.
        const float gain = rig.engine.voice (rig.engine.voiceOnString (5)).level;
        rig.noteOff (64);
        const auto out = rig.render (4900);

        EXPECT_EQ (rig.engine.soundingVoices(), 0);
        EXPECT_NEAR (out[1000], gain * noiseLevel * TestBank::releaseLevel (0), 1e-6f) << noiseLevel;
        // Fades: 1 ms in, 8 ms out before the end of the 4800-frame recording.
        EXPECT_NEAR (out[24], 0.5f * gain * noiseLevel * TestBank::releaseLevel (0), 1e-3f);
        EXPECT_NEAR (out[4800 - 192], 0.5f * gain * noiseLevel * TestBank::releaseLevel (0), 1e-3f);
        EXPECT_FLOAT_EQ (out[4850], 0.0f);
    }

    // Muted, a release noise would only render silence: no voice is taken for it.
    TestBank bank;
    auto s = steadySettings();
    s.releaseNoise = 0.0f;
    EngineRig rig (bank.get(), s);
    rig.noteOn (64);
    rig.tick (10);
    rig.noteOff (64);
    rig.tick (10);
    EXPECT_EQ (rig.engine.releaseVoiceSlots(), 0);

    // While the level is still fading to 0 the noise starts; muted afterwards, it keeps its
    // place in time and ends when its recording would have.
    s.releaseNoise = 0.5f;
    s.release = 0.01f;
    EngineRig fading (bank.get(), s);
    fading.noteOn (64);
    fading.tick (10);
    s.releaseNoise = 0.0f;
    // The new level is set directly before the note-off with no tick between them, so the smoothed
    // level has not yet reached 0 when the engine decides whether to start the noise. A tick long
    // enough for the fade here would give the muted case above instead.
    fading.engine.setSettings (s);
    fading.noteOff (64);
    EXPECT_EQ (fading.engine.releaseVoiceSlots(), 1);
    const auto tail = fading.render (4900);
    for (int i = 1000; i < 4900; ++i)
        ASSERT_EQ (tail[static_cast<size_t> (i)], 0.0f) << i;
    EXPECT_EQ (fading.engine.releaseVoiceSlots(), 0);
}

// Thirty plucks one sample apart on one string damp 29 notes. A damped note fades for 432 samples,
// so after 30 samples all 29 are still in their slots. The first 24 find a free noise voice and
// the other five fade without one.
TEST (EngineVoices, ReleaseNoisesStopWhenAllTwentyFourSlotsAreBusyButStringsStillRelease)
{
    TestBank bank;
    EngineRig rig (bank.get());
    for (int i = 0; i < 30; ++i)
    {
        rig.engine.pluck (0, 0, 0.8f);
        rig.tick();
    }
    EXPECT_EQ (rig.engine.releaseVoiceSlots(), 24);
    for (int i = 0; i < 24; ++i)
    {
        EXPECT_NE (rig.engine.releaseVoice (i).pickup, nullptr);
    }

    int released = 0;
    for (int i = 0; i < rig.engine.voiceSlots(); ++i)
    {
        const auto& v = rig.engine.voice (i);
        if (v.pickup != nullptr && v.released)
        {
            ++released;
            // The flag is also set on the notes that found no free noise voice. It says that the
            // noise has been dealt with, not that one is playing, so such a note does not ask
            // again later in its fade.
            EXPECT_TRUE (v.releaseNoiseStarted);
            EXPECT_FLOAT_EQ (v.gateStep, 1.0f / 432.0f);
        }
    }
    EXPECT_EQ (released, 29);
}

TEST (EngineVoices, FortyNinthNoteTakesOverTheOldestAndItsStringForgetsIt)
{
    TestBank bank;
    EngineRig rig (bank.get());
    rig.engine.pluck (0, 3, 0.8f);   // the oldest, alone on string 0
    rig.tick();
    const int oldest = rig.engine.voiceOnString (0);
    ASSERT_EQ (rig.engine.frets[0].load(), 3);

    // Plucks go round strings 1 to 5 on frets 0 to 9 and leave string 0 alone. They wait until the
    // single tick below and then start together, so with the first note they fill all 48 voices,
    // most of them already damped by a later note on the same string.
    for (int i = 0; i < 47; ++i)     // 47 more within the 9 ms damping time
        rig.engine.pluck (1 + i % 5, i / 5, 0.8f);
    rig.tick();
    ASSERT_EQ (rig.engine.soundingVoices(), 48);
    const auto releasesBefore = rig.engine.releaseVoiceSlots();

    rig.engine.pluck (2, 12, 0.8f);
    rig.tick();
    EXPECT_EQ (rig.engine.soundingVoices(), 48);
    EXPECT_EQ (rig.engine.voiceOnString (2), oldest);    // the new note took the oldest slot
    EXPECT_EQ (rig.engine.voice (oldest).string, 2);
    EXPECT_EQ (rig.engine.voice (oldest).note, 50 + 12);
    // Once its voice plays on string 2, string 0 must drop the slot number. A stale one would let
    // the next note or release on string 0 act on a voice that now belongs to another string.
    EXPECT_EQ (rig.engine.voiceOnString (0), -1);        // string 0 no longer names it
    EXPECT_EQ (rig.engine.frets[0].load(), -1);
    EXPECT_EQ (rig.engine.frets[2].load(), 12);

    // The taken-over note stopped abruptly: only the voices damped on string 2 made noises.
    int damped = 0;
    for (int i = 0; i < rig.engine.voiceSlots(); ++i)
        damped += (rig.engine.voice (i).pickup != nullptr && rig.engine.voice (i).string == 2 && rig.engine.voice (i).released) ? 1 : 0;
    EXPECT_LE (rig.engine.releaseVoiceSlots(), std::min (24, releasesBefore + damped));

    // A note for string 0 now finds it free.
    rig.engine.handle (juce::MidiMessage::noteOn (1, 40, 0.8f));
    rig.tick();
    EXPECT_EQ (rig.engine.frets[0].load(), 0);
}

TEST (EngineVoices, PalmDampingDecaysAsExpMinusSixteenTAndEndsBelowTheAudibleFloor)
{
    TestBank bank;
    auto s = steadySettings();
    s.palm = 1.0f;
    EngineRig rig (bank.get(), s);
    rig.engine.pluck (5, 0, 1.0f);
    const auto out = rig.render (29800);

    // The ratio of two samples 0.4 s apart tests the decay rate alone, e^-6.4 or about 0.0017,
    // whatever the starting level. The next check adds the level at 0.1 s, where e^-1.6 or about
    // 0.20 of it remains.
    const double t1 = 4800.0 / rate, t2 = 24000.0 / rate;
    EXPECT_NEAR (out[24000] / out[4800], std::exp (-16.0 * (t2 - t1)), 1e-4);
    EXPECT_NEAR (out[4800], TestBank::sustainLevel (3, 0) * expectedLevel (1.0f) * std::exp (-16.0 * t1), 1e-5);
    // amplitude e^(-16 t) falls below 0.00005 at t = ln (20000) / 16
    const int end = static_cast<int> (std::ceil (std::log (20000.0) / 16.0 * rate));
    EXPECT_NE (out[static_cast<size_t> (end - 20)], 0.0f);
    EXPECT_EQ (out[static_cast<size_t> (end + 20)], 0.0f);
}

TEST (EngineVoices, PalmDampingMovesTheToneCornerDownTo1800Hz)
{
    constexpr double frequency = 1800.0;
    // Plays an 1800 Hz tone at its recorded pitch, as note and root are both 64, and returns the
    // amplitude that leaves the engine. Velocity 1.0 selects layer 3, the only layer filled here.
    auto measure = [] (float palm)
    {
        auto set = std::make_unique<SampleSet>();
        set->mapped = true;
        set->releaseTakes = 0;
        const auto& sine = addRecording (*set, 9600, 1, 64, [] (int, int f)
                                         { return 0.5f * static_cast<float> (std::sin (juce::MathConstants<double>::twoPi * frequency * f / rate)); });
        for (auto& slot : set->sustain[3][0])
            slot.pickup = &sine;
        auto s = steadySettings();
        s.palm = palm;
        EngineRig rig (set.get(), s);
        rig.engine.pluck (5, 0, 1.0f);
        auto out = rig.render (4000);
        // The palm setting acts squared on the decay, so palm 1 shrinks the tone by e^(-16 /
        // 48000) per sample and palm 0 not at all. Dividing that out leaves a steady tone whose
        // amplitude shows the filter alone.
        const double decay = std::exp (-16.0 * palm * palm / rate);
        for (size_t n = 0; n < out.size(); ++n)
            out[n] = static_cast<float> (out[n] / std::pow (decay, static_cast<double> (n)));
        // Starting at sample 2000 skips the fade-in and the settling of the filter. At 1800 Hz,
        // 1600 samples hold exactly 60 periods, as amplitudeAt needs.
        return amplitudeAt (out, 2000, 1600, frequency);
    };

    const double open = measure (0.0f);
    EXPECT_NEAR (open, 0.5 * expectedLevel (1.0f), 1e-3);

    // Output = 0.18 x + 0.82 lowpass (x) with a one-pole corner at 1800 Hz.
    const double c = std::exp (-juce::MathConstants<double>::twoPi * frequency / rate);
    const std::complex<double> z = std::polar (1.0, -juce::MathConstants<double>::twoPi * frequency / rate);
    // The response of that sum at the corner frequency is about 0.73. Part of the input bypasses
    // the lowpass, so the result is higher than the lowpass alone would give. Dividing by the open
    // measurement cancels the note's level.
    const double expected = std::abs (0.18 + 0.82 * (1.0 - c) / (1.0 - c * z));
    EXPECT_NEAR (measure (1.0f) / open, expected, 0.005);
}

TEST (EngineVoices, PitchBendOfPlus8191RaisesTheChannelJustUnderTwoSemitones)
{
    TestBank bank;
    EngineRig rig (bank.get());
    // The wheel value 16383 lies 8191 above the centre of 8192, which gives 1.99976 semitones. It
    // is sent before the note, so each of the 1001 samples runs at the bent speed, and the note on
    // channel 2 shows that the bend stays on its own channel.
    rig.engine.handle (juce::MidiMessage::pitchWheel (1, 16383));
    rig.noteOn (64, 0.8f, 1);
    rig.noteOn (59, 0.8f, 2);
    rig.tick (1001);
    const auto& bent = rig.engine.voice (rig.slotOfNote (64));
    const auto& plain = rig.engine.voice (rig.slotOfNote (59));
    const double factor = std::pow (2.0, (8191.0 / 8192.0) * 2.0 / 12.0);
    // The voice's increment leaves the bend out: the channel's factor is applied as the position
    // advances. The bend can therefore change during a note without its base pitch being worked
    // out again.
    EXPECT_NEAR (bent.position, 1001.0 * factor * bent.increment, 1e-3);
    EXPECT_NEAR (plain.position, 1001.0 * plain.increment, 1e-6);
    EXPECT_LT (factor, std::pow (2.0, 2.0 / 12.0));
    EXPECT_NEAR (std::log2 (factor) * 12.0, 2.0, 0.001);
}

TEST (EngineVoices, NotesPlayAtTheirPitchAgainstTheRecordingsRootAndTuningRatio)
{
    auto set = std::make_unique<SampleSet>();
    set->mapped = true;
    set->releaseTakes = 0;
    // The recording is changed before the rig is built, so the engine never sees the earlier rate
    // or ratio. Velocity 0.6 is m = 76.2, which selects layer 2, the one filled below.
    auto& r = const_cast<GuitarSample&> (addConstant (*set, 0.5f, 48000, 60));
    r.sampleRate = 44100;
    r.tuningRatio = 1.01;
    for (auto& slot : set->sustain[2][0])
        slot.pickup = &r;
    EngineRig rig (set.get());
    rig.engine.pluck (3, 2, 0.6f);   // G string fret 2: note 57
    rig.tick();
    const auto& v = rig.engine.voice (rig.engine.voiceOnString (3));
    // Note 57 lies three semitones under root 60, a factor of 0.8409. The sample rates give
    // 0.91875 and the tuning ratio 1.01, so the voice advances about 0.7803 frames per sample.
    EXPECT_NEAR (v.increment, std::pow (2.0, -3.0 / 12.0) * 44100.0 / 48000.0 * 1.01, 1e-12);
}

// The depth is the largest change in playing speed, as a fraction. The wheel adds up to 0.0025,
// about 4 cents, and pressure up to 0.0145, about 25 cents; together they add to 0.017. Key
// pressure counts only for the note on its own key, which the message for key 65 shows.
TEST (EngineVoices, VibratoFollowsPressureAndModWheel)
{
    struct Case { const char* name; int mod; int pressure; int keyPressure; int otherKeyPressure; double depth; };
    const Case cases[] {
        { "none", 0, 0, 0, 0, 0.0 },
        { "mod wheel", 127, 0, 0, 0, 0.0025 },
        { "channel pressure", 0, 127, 0, 0, 0.0145 },
        { "key pressure", 0, 0, 127, 0, 0.0145 },
        { "other key", 0, 0, 0, 127, 0.0 },
        { "both", 127, 127, 0, 0, 0.017 },
    };
    for (const auto& c : cases)
    {
        TestBank bank;
        EngineRig rig (bank.get());
        rig.cc (1, c.mod);
        rig.engine.handle (juce::MidiMessage::channelPressureChange (1, c.pressure));
        rig.noteOn (64);
        rig.engine.handle (juce::MidiMessage::aftertouchChange (1, 64, c.keyPressure));
        rig.engine.handle (juce::MidiMessage::aftertouchChange (1, 65, c.otherKeyPressure));
        rig.tick (4800);   // the pressure smoother settles (15 ms)
        const int slot = rig.slotOfNote (64);
        // The note plays at its root, so without vibrato the position moves by exactly 1.0 per
        // sample and the extremes of the step read as 1 plus and minus the depth. At 5.2 Hz a
        // period is about 9231 samples, so the 9600 observed pass both peaks.
        double lowest = 10.0, highest = 0.0;
        double previous = rig.engine.voice (slot).position;
        for (int i = 0; i < 9600; ++i)   // two vibrato periods at 5.2 Hz
        {
            rig.tick();
            const double position = rig.engine.voice (slot).position;
            lowest = std::min (lowest, position - previous);
            highest = std::max (highest, position - previous);
            previous = position;
        }
        EXPECT_NEAR (highest - 1.0, c.depth, 2e-4) << c.name;
        EXPECT_NEAR (1.0 - lowest, c.depth, 2e-4) << c.name;
    }
}

TEST (EngineVoices, MicrophoneBlendRampsOverTwentyMilliseconds)
{
    auto set = std::make_unique<SampleSet>();
    set->mapped = true;
    set->releaseTakes = 0;
    const auto& pickup = addConstant (*set, 0.2f, 48000);
    const auto& microphone = addConstant (*set, 0.6f, 48000);
    for (auto& slot : set->sustain[3][0])
        slot = { &pickup, &microphone };

    EngineRig rig (set.get());
    rig.engine.pluck (5, 0, 1.0f);
    rig.tick (100);
    rig.settings.microphone = 1.0f;
    rig.apply();
    const auto out = rig.render (1000);
    const float g = expectedLevel (1.0f);
    // The blend is linear and moves on the first rendered sample, so index 479 is step 480:
    // halfway from 0.2 to 0.6, or 0.4, times the note's gain. Index 959 is the last step, and
    // index 999 shows that it holds there.
    EXPECT_NEAR (out[479], g * 0.4f, 1e-5f);   // 480 of 960 ramp steps
    EXPECT_NEAR (out[959], g * 0.6f, 1e-5f);
    EXPECT_NEAR (out[999], g * 0.6f, 1e-5f);
}

TEST (EngineVoices, CapoOrTuningChangeReleasesEverythingOverThirtyMillisecondsPickStrengthDoesNot)
{
    for (const int change : { 0, 1, 2 })
    {
        TestBank bank;
        EngineRig rig (bank.get());
        rig.engine.pluck (2, 3, 0.8f);
        rig.engine.pluck (4, 5, 0.8f);
        rig.tick (100);
        // This pluck has not been carried out when the settings change. A capo or tuning change
        // must drop it as well, because its fret was meant for the old setup; a change of pick
        // strength keeps it, which makes three sounding voices.
        rig.engine.pluck (1, 5, 0.8f);   // still pending at the change
        if (change == 0)
            rig.settings.setup.capo = 2;
        else if (change == 1)
            rig.settings.setup.tuning[0] = 38;
        else
            rig.settings.velocity = 0.3f;
        rig.apply();

        if (change == 2)
        {
            EXPECT_EQ (rig.engine.pendingEvents(), 1);
            rig.tick (2000);
            EXPECT_EQ (rig.engine.soundingVoices(), 3);
            continue;
        }
        EXPECT_EQ (rig.engine.pendingEvents(), 0);
        for (int i = 0; i < rig.engine.voiceSlots(); ++i)
            if (rig.engine.voice (i).pickup != nullptr)
            {
                EXPECT_TRUE (rig.engine.voice (i).released);
                EXPECT_FLOAT_EQ (rig.engine.voice (i).gateStep, 1.0f / 1440.0f);
            }
        rig.tick (1400);   // the smooth gate drops below the audible floor a few samples before its end
        EXPECT_EQ (rig.engine.soundingVoices(), 2);
        rig.tick (41);
        EXPECT_EQ (rig.engine.soundingVoices(), 0);
    }
}

TEST (EngineVoices, BankChangeFadesVoicesWithoutReleaseNoisesFirstAssignmentResetsNothing)
{
    TestBank first, second;
    auto s = steadySettings();
    s.gestureLevel = 1.0f;
    s.midiMode = 1;   // Chord keys: a held chord must be forgotten on a change
    EngineRig rig (nullptr, s);

    rig.noteOn (52);
    EXPECT_EQ (rig.engine.midiKey.load(), 52);
    // Without a bank the chord key still registers and queues its strum. The first bank may arrive
    // while keys are held, so that assignment must leave the queue and held keys alone, or the
    // strum checked below would be lost.
    const int pending = rig.engine.pendingEvents();
    EXPECT_GT (pending, 0);
    rig.engine.setBank (first.get());   // the first bank arrives: nothing is reset
    EXPECT_EQ (rig.engine.midiKey.load(), 52);
    EXPECT_EQ (rig.engine.heldKeyCount (1, 52), 1);
    EXPECT_EQ (rig.engine.pendingEvents(), pending);

    rig.tick (4000);   // the strum plays from the bank
    ASSERT_GT (rig.engine.soundingVoices(), 0);
    ASSERT_TRUE (rig.engine.playGesture (0, 1.0f, 1));
    rig.tick (10);
    const auto noisesBefore = rig.engine.releaseVoiceSlots();

    // Replacing one bank with another is a real change: keys, strings and the last gesture are
    // forgotten at once, while the sounding voices fade over 15 ms. Those voices still read
    // recordings of the first bank, so it has to outlive the fade.
    rig.engine.setBank (second.get());
    EXPECT_EQ (rig.engine.releaseVoiceSlots(), noisesBefore);
    EXPECT_EQ (rig.engine.midiKey.load(), -1);
    EXPECT_EQ (rig.engine.midiRoot.load(), -1);
    EXPECT_EQ (rig.engine.heldKeyCount (1, 52), 0);
    EXPECT_EQ (rig.engine.lastGesture.load(), -1);
    for (int s2 = 0; s2 < 6; ++s2)
    {
        EXPECT_EQ (rig.engine.frets[s2].load(), -1);
        EXPECT_EQ (rig.engine.voiceOnString (s2), -1);
    }
    for (int i = 0; i < rig.engine.voiceSlots(); ++i)
        if (rig.engine.voice (i).pickup != nullptr)
        {
            EXPECT_FLOAT_EQ (rig.engine.voice (i).gateStep, 1.0f / 720.0f);
        }
    EXPECT_FLOAT_EQ (rig.engine.gestureVoice (0).fadeStep, 1.0f / 720.0f);

    rig.tick (721);
    EXPECT_EQ (rig.engine.soundingVoices(), 0);
    EXPECT_EQ (rig.engine.gestureVoiceSlots(), 0);
    EXPECT_EQ (rig.engine.releaseVoiceSlots(), noisesBefore);
}

TEST (EngineVoices, GesturesPlayTheirTakesInTurnAtTheGestureLevel)
{
    TestBank bank;
    auto s = steadySettings();
    s.gestureLevel = 0.5f;
    EngineRig rig (bank.get(), s);

    ASSERT_TRUE (rig.engine.playGesture (1, 1.0f, 1));
    auto out = rig.render (200);
    EXPECT_NEAR (out[100], 0.5f * expectedLevel (1.0f) * 0.4f, 1e-6f);   // gesture 1 take 0
    EXPECT_NEAR (out[24], 0.5f * 0.5f * expectedLevel (1.0f) * 0.4f, 1e-3f);   // 1 ms fade-in
    EXPECT_EQ (rig.engine.lastGesture.load(), 1);

    // The first gesture is still playing, so the second press takes voice 1 and the next take.
    // Gestures overlap where a string would damp its earlier note.
    ASSERT_TRUE (rig.engine.playGesture (1, 1.0f, 1));
    EXPECT_EQ (rig.engine.gestureVoice (1).pickup, bank.gestures[1][1]);
    EXPECT_EQ (rig.engine.gesturesPlayed.load(), 2);
    EXPECT_EQ (rig.engine.gesturePlays[1].load(), 2);
    EXPECT_EQ (rig.engine.gesturePlays[0].load(), 0);

    // Refusals: no such gesture, bad channel or velocity, a take without recording.
    EXPECT_FALSE (rig.engine.playGesture (2, 1.0f, 1));
    EXPECT_FALSE (rig.engine.playGesture (-1, 1.0f, 1));
    EXPECT_FALSE (rig.engine.playGesture (0, 1.0f, 0));
    EXPECT_FALSE (rig.engine.playGesture (0, 1.0f, 17));
    EXPECT_FALSE (rig.engine.playGesture (0, 0.0f, 1));
    EXPECT_FALSE (rig.engine.playGesture (0, std::numeric_limits<float>::quiet_NaN(), 1));
    bank.set->gestures[0].takes[0].pickup = nullptr;
    EXPECT_FALSE (rig.engine.playGesture (0, 1.0f, 1));
    EXPECT_EQ (rig.engine.gesturesPlayed.load(), 2);

    // All 24 voices busy.
    for (int i = 0; i < 22; ++i)
    {
        EXPECT_TRUE (rig.engine.playGesture (1, 1.0f, 1));
    }
    EXPECT_FALSE (rig.engine.playGesture (1, 1.0f, 1));

    // They play to the end of the recording.
    rig.tick (9600);
    EXPECT_EQ (rig.engine.gestureVoiceSlots(), 0);
}

// A press whose take has no recording plays nothing and leaves the take rotation where it was
// (as a press with every voice busy does): once the recording is back, the next press plays that
// take, from a pad (playGesture) or from the gesture's key.
TEST (EngineVoices, AGesturePressWithoutItsTakeRecordingLeavesTheTakeRotationAlone)
{
    for (const bool fromKey : { false, true })
    {
        SCOPED_TRACE (fromKey ? "from its key" : "from the pad");
        TestBank bank;
        // Gesture 0 gets a third take.
        auto& gesture = bank.set->gestures[0];
        const GuitarSample* takes[] { bank.gestures[0][0], bank.gestures[0][1], &addConstant (*bank.set, 0.45f, 9600, -1) };
        gesture.takes[2].pickup = takes[2];
        gesture.takeCount = 3;

        auto s = steadySettings();
        s.gestureKeys = true;
        EngineRig rig (bank.get(), s);
        // Success is read from the play counter, because a note-on returns nothing. This lets the
        // same checks serve both ways of playing a gesture.
        const auto press = [&] {
            const auto before = rig.engine.gesturesPlayed.load();
            if (fromKey)
                rig.noteOn (gesture.key, 1.0f);
            else
                rig.engine.playGesture (0, 1.0f, 1);
            return rig.engine.gesturesPlayed.load() > before;
        };
        ASSERT_TRUE (press());
        EXPECT_EQ (rig.engine.gestureVoice (0).pickup, takes[0]);

        // After the first press the rotation stands at the second take, the one removed here. Two
        // refused presses that each moved it on would lead from take 1 past 2 to 0, and the first
        // press after the recording returns would then play the wrong take.
        gesture.takes[1].pickup = nullptr;
        EXPECT_FALSE (press());
        EXPECT_FALSE (press());
        EXPECT_EQ (rig.engine.gesturePlays[0].load(), 1);
        gesture.takes[1].pickup = takes[1];

        // The rotation goes on from the second take.
        for (const int take : { 1, 2, 0 })
        {
            rig.tick (9600);   // the one before has played to its end
            ASSERT_TRUE (press()) << "take " << take;
            ASSERT_EQ (rig.engine.gestureVoiceSlots(), 1);
            EXPECT_EQ (rig.engine.gestureVoice (0).pickup, takes[take]) << "take " << take;
        }
    }
}

TEST (EngineVoices, SgLeadChoosesHarmonicsAndSlidesForPlucks)
{
    TestBank bank;
    // The articulation tables are indexed by kind and then by standard key. A null entry means
    // that there is no such recording, and the pluck then falls back to the ordinary sustain
    // recording, as the last case shows.
    bank.set->articulations = std::make_unique<SampleSet::ArticulationTables>();
    auto& tables = *bank.set->articulations;
    for (auto& t : tables)
        t.fill (nullptr);
    const auto& harmonic = addConstant (*bank.set, 0.11f, 4800);
    const auto& slideUp2 = addConstant (*bank.set, 0.12f, 4800);
    const auto& legatoDown1 = addConstant (*bank.set, 0.13f, 4800);
    tables[0][62] = &harmonic;      // string 2 (D) fret 12, standard key 62
    tables[5][57] = &slideUp2;      // arriving from 2 semitones below at key 57
    tables[7][53] = &legatoDown1;   // arriving from 1 semitone above at key 53

    struct Case { int articulation; int fromFret; int toFret; const GuitarSample* expected; };
    const Case cases[] {
        { 3, -1, 12, &harmonic },
        { 1, 5, 7, &slideUp2 },
        { 2, 4, 3, &legatoDown1 },
        { 0, 5, 7, bank.sustain[2][0] },    // "Picked" keeps the ordinary recording
        { 1, 4, 7, bank.sustain[2][0] },    // 3 semitones: no slide
        { 2, 5, 7, bank.sustain[2][0] },    // no legato recording there
    };
    for (const auto& c : cases)
    {
        auto s = steadySettings();
        s.leadArticulation = c.articulation;
        EngineRig rig (bank.get(), s);
        // A slide or legato recording depends on where the string comes from, so an earlier note
        // is played to give it a starting fret. The harmonic needs none. Takes are counted per
        // key, so this note does not disturb take 0 expected for the target key.
        if (c.fromFret >= 0)
        {
            rig.engine.pluck (2, c.fromFret, 0.6f);
            rig.tick (10);
        }
        rig.engine.pluck (2, c.toFret, 0.6f);
        rig.tick();
        const auto& v = rig.engine.voice (rig.engine.voiceOnString (2));
        EXPECT_EQ (v.pickup, c.expected) << "articulation " << c.articulation << " " << c.fromFret << "->" << c.toFret;
    }
}
