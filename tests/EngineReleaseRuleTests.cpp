// Release rules and the engine's small bookkeeping: which release wins when two overlap, notes
// that start after their key went up, pressure, gesture counters and levels, release-noise gain,
// strum levels, the attack draw and what prepare resets.

#include "support/EngineFixtures.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

using namespace acoustic;
using kolvar::testing::EngineRig;
using kolvar::testing::steadySettings;
using kolvar::testing::TestBank;

namespace
{
EngineSettings unscaled()
{
    auto s = steadySettings();
    s.velocity = 100.0f / 127.0f;   // "Pick strength" 100
    return s;
}

bool sounds (const GuitarEngine& engine, int slot, int note)
{
    return slot >= 0 && slot < engine.voiceSlots() && engine.voice (slot).pickup != nullptr && engine.voice (slot).note == note;
}

// Samples from now until the voice in the slot stops sounding (or `limit`).
int samplesUntilSilent (EngineRig& rig, int slot, int note, int limit)
{
    for (int i = 0; i < limit; ++i)
    {
        if (! sounds (rig.engine, slot, note))
            return i;
        rig.tick();
    }
    return limit;
}

std::uint32_t xorshift (std::uint32_t& x)
{
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    return x;
}
float draw (std::uint32_t& x) { return static_cast<float> (xorshift (x) & 0xFFFFu) / 65535.0f; }
} // namespace

//==============================================================================================
// Two releases of one voice: whichever ends it sooner wins. A damp is a new note on the string
// (9 ms); a key-up releases over the "Note release" time.
TEST (EngineReleaseRule, TheSoonerOfTwoReleasesEndsTheNote)
{
    struct Case { const char* why; bool dampFirst; float noteRelease; int gapMs; int endMs; };
    const Case cases[] {
        { "9 ms damp, then a 180 ms key-up 1 ms later", true, 180.0f, 1, 9 },
        { "9 ms damp, then a 20 ms key-up 5 ms later", true, 20.0f, 5, 9 },
        { "180 ms key-up, then a damp 50 ms later", false, 180.0f, 50, 59 },
        { "20 ms key-up, then a damp 5 ms later", false, 20.0f, 5, 14 },
        { "20 ms key-up, then a damp 15 ms later", false, 20.0f, 15, 20 },
    };
    TestBank bank;
    for (const auto& c : cases)
    {
        auto s = steadySettings();
        s.release = c.noteRelease;
        EngineRig rig (bank.get(), s);
        rig.noteOn (52);   // E3: fret 2 on the D string
        rig.tick (100);
        const int slot = rig.slotOfNote (52);
        ASSERT_EQ (rig.engine.voice (slot).string, 2);
        auto damp = [&rig] { rig.engine.pluck (2, 7, 0.5f); };   // starts at the next sample
        if (c.dampFirst)
            damp();
        else
            rig.noteOff (52);
        rig.tick (c.gapMs * 48);
        if (c.dampFirst)
            rig.noteOff (52);
        else
            damp();
        const int elapsed = c.gapMs * 48 + samplesUntilSilent (rig, slot, 52, 48000);
        // The smoothstep gate drops below the audible floor a little before it reaches 0.
        EXPECT_LE (elapsed, c.endMs * 48 + 2) << c.why;
        EXPECT_GE (elapsed, c.endMs * 48 - 48) << c.why;
    }
}

// A strum runs on after its chord key went up while the pedal (or "Let notes ring") holds: the
// strings that start after the key-up are held as released, and end once the hold lets go.
TEST (EngineReleaseRule, StrumNotesStartedAfterTheKeyUpEndWhenTheHoldLetsGo)
{
    for (const bool ring : { false, true })
    {
        TestBank bank;
        auto s = steadySettings();
        s.midiMode = 1;
        s.release = 20.0f;
        s.ring = ring;
        EngineRig rig (bank.get(), s);
        if (! ring)
            rig.cc (64, 127);
        rig.noteOn (52);       // E major on all six strings over 70 ms
        rig.tick (480);        // 10 ms: the first string sounds
        rig.noteOff (52);
        rig.tick (48 * 80);    // the rest of the strum starts after the key-up
        ASSERT_EQ (rig.engine.soundingVoices(), 6) << ring;
        for (int str = 0; str < 6; ++str)
        {
            const auto& v = rig.engine.voice (rig.engine.voiceOnString (str));
            EXPECT_TRUE (v.releasePending) << "string " << str << " ring " << ring;
            EXPECT_FALSE (v.released) << "string " << str << " ring " << ring;
        }
        rig.tick (48 * 200);
        ASSERT_EQ (rig.engine.soundingVoices(), 6) << ring;   // held as long as the hold lasts

        if (ring)
        {
            rig.settings.ring = false;
            rig.apply();
        }
        else
        {
            rig.cc (64, 0);
        }
        rig.tick (48 * 20 + 2);
        EXPECT_EQ (rig.engine.soundingVoices(), 0) << ring;
    }
}

// Switching "Let notes ring" off lets go only of the channels whose pedal is up; a channel whose
// pedal is down lets go when its pedal lifts.
TEST (EngineReleaseRule, LetRingOffReleasesOnlyChannelsWithoutThePedal)
{
    TestBank bank;
    auto s = steadySettings();
    s.ring = true;
    s.release = 20.0f;
    EngineRig rig (bank.get(), s);
    rig.cc (64, 127, 2);
    rig.noteOn (52, 0.7f, 1);
    rig.noteOn (57, 0.7f, 2);
    rig.noteOn (62, 0.7f, 3);
    rig.tick (10);
    rig.noteOff (52, 1);
    rig.noteOff (57, 2);
    rig.noteOff (62, 3);
    const int one = rig.slotOfNote (52), two = rig.slotOfNote (57), three = rig.slotOfNote (62);
    rig.tick (48 * 100);
    ASSERT_TRUE (sounds (rig.engine, one, 52) && sounds (rig.engine, two, 57) && sounds (rig.engine, three, 62));

    rig.settings.ring = false;
    rig.apply();
    rig.tick (48 * 21);
    EXPECT_FALSE (sounds (rig.engine, one, 52));
    EXPECT_TRUE (sounds (rig.engine, two, 57));    // its pedal is down
    EXPECT_FALSE (sounds (rig.engine, three, 62));
    rig.cc (64, 0, 3);                              // another channel's pedal changes nothing
    rig.tick (48 * 21);
    EXPECT_TRUE (sounds (rig.engine, two, 57));
    rig.cc (64, 0, 2);
    rig.tick (48 * 21);
    EXPECT_FALSE (sounds (rig.engine, two, 57));
}

//==============================================================================================
// Polyphonic pressure belongs to the key press: a note-off and stop clear it, so the next note on
// that key starts without vibrato. Channel pressure survives stop.
TEST (EngineReleaseRule, KeyPressureEndsWithItsKey)
{
    struct Case { const char* why; bool viaStop; bool channelPressure; bool expectVibrato; };
    const Case cases[] {
        { "note-off clears poly pressure", false, false, false },
        { "stop clears poly pressure", true, false, false },
        { "stop keeps channel pressure", true, true, true },
    };
    TestBank bank;
    for (const auto& c : cases)
    {
        EngineRig rig (bank.get());
        rig.noteOn (64);
        rig.tick (10);
        if (c.channelPressure)
            rig.engine.handle (juce::MidiMessage::channelPressureChange (1, 127));
        else
            rig.engine.handle (juce::MidiMessage::aftertouchChange (1, 64, 127));
        rig.tick (480);
        ASSERT_GT (rig.engine.voice (rig.slotOfNote (64)).vibratoDepth, 0.1f) << c.why;
        if (c.viaStop)
            rig.engine.stop();
        else
            rig.noteOff (64);
        rig.tick (48 * 200);
        rig.noteOn (64);
        rig.tick (48 * 50);
        const float depth = rig.engine.voice (rig.slotOfNote (64)).vibratoDepth;
        if (c.expectVibrato)
            EXPECT_GT (depth, 0.5f) << c.why;
        else
            EXPECT_EQ (depth, 0.0f) << c.why;
    }
}

// A gesture that cannot play counts nothing and does not move its take counter.
TEST (EngineReleaseRule, FailedGesturesLeaveTheCountersAlone)
{
    TestBank bank;
    EngineRig rig (bank.get());
    const struct { int gesture; float velocity; int channel; } failures[] {
        { 2, 0.8f, 1 },           // no such gesture in this bank
        { -1, 0.8f, 1 },
        { 0, 0.0f, 1 },           // velocity must be positive
        { 0, std::nanf (""), 1 },
        { 0, 0.8f, 0 },           // channel out of range
        { 0, 0.8f, 17 },
    };
    for (const auto& f : failures)
        EXPECT_FALSE (rig.engine.playGesture (f.gesture, f.velocity, f.channel));
    EXPECT_EQ (rig.engine.gesturesPlayed.load(), 0);
    EXPECT_EQ (rig.engine.gesturePlays[0].load(), 0);
    EXPECT_EQ (rig.engine.lastGesture.load(), -1);

    // The first real play is still take 0, then take 1.
    ASSERT_TRUE (rig.engine.playGesture (0, 0.8f, 1));
    EXPECT_EQ (rig.engine.gestureVoice (0).pickup, bank.gestures[0][0]);
    EXPECT_EQ (rig.engine.gesturesPlayed.load(), 1);
    EXPECT_EQ (rig.engine.gesturePlays[0].load(), 1);
    EXPECT_EQ (rig.engine.lastGesture.load(), 0);

    // With every gesture voice busy the next play fails and its take is not used up.
    int played = 1;
    while (rig.engine.playGesture (1, 0.8f, 1))
        ++played;
    EXPECT_EQ (played, GuitarEngine::maxGestureVoices);
    EXPECT_EQ (rig.engine.gesturesPlayed.load(), GuitarEngine::maxGestureVoices);
    EXPECT_EQ (rig.engine.gesturePlays[1].load(), GuitarEngine::maxGestureVoices - 1);
    EXPECT_FALSE (rig.engine.playGesture (0, 0.8f, 1));
    EXPECT_EQ (rig.engine.gesturePlays[0].load(), 1);
    rig.tick (9600);   // the gestures end
    ASSERT_TRUE (rig.engine.playGesture (0, 0.8f, 1));
    EXPECT_EQ (rig.engine.gestureVoice (0).pickup, bank.gestures[0][1]);
}

// A gesture key's level: its velocity is scaled by the pick strength, then the gesture level.
TEST (EngineReleaseRule, GestureKeysFollowPickStrengthAndGestureLevel)
{
    struct Case { int midiVelocity; float pickStrength; float gestureLevel; };
    const Case cases[] { { 127, 100, 1.0f }, { 64, 100, 1.0f }, { 127, 50, 1.0f }, { 100, 40, 0.5f }, { 127, 100, 0.25f } };
    TestBank bank;
    for (const auto& c : cases)
    {
        auto s = steadySettings();
        s.gestureKeys = true;
        s.velocity = c.pickStrength / 127.0f;
        s.gestureLevel = c.gestureLevel;
        EngineRig rig (bank.get(), s);
        rig.engine.handle (juce::MidiMessage::noteOn (1, 90, static_cast<juce::uint8> (c.midiVelocity)));
        rig.tick (200);   // past the 1 ms fade-in
        const float v = juce::jlimit (0.008f, 1.0f, static_cast<float> (c.midiVelocity) / 127.0f * c.pickStrength / 100.0f);
        const float expected = 0.7f * std::pow (v, 0.9f) * c.gestureLevel * 0.2f;   // take 0 of gesture 0 is 0.2
        EXPECT_NEAR (rig.left, expected, 2.0e-4f) << c.midiVelocity << " " << c.pickStrength << " " << c.gestureLevel;
    }
}

// The release noise starts at the string's level times the bank's release gain.
TEST (EngineReleaseRule, ReleaseNoiseGainComesFromTheBank)
{
    for (const float releaseGain : { 1.0f, 0.5f, 0.125f })
    {
        TestBank bank;
        bank.set->releaseGain = releaseGain;
        auto s = unscaled();
        s.releaseNoise = 1.0f;
        EngineRig rig (bank.get(), s);
        rig.engine.pluck (2, 3, 1.0f);
        rig.tick (100);
        const float level = rig.engine.voice (rig.engine.voiceOnString (2)).level;
        rig.engine.pluck (2, 5, 1.0f);   // damps the first note: its release noise starts
        rig.tick();
        ASSERT_GE (rig.engine.releaseVoiceSlots(), 1);
        EXPECT_NEAR (rig.engine.releaseVoice (0).gain, level * releaseGain, 1.0e-6f) << releaseGain;
    }
}

// Strum levels by string: down strokes fall by 2.3 % a string from the low E, up strokes rise by
// 4.6 % a string from 78 %; a pick plays its first note at full level and the rest at 92 %.
TEST (EngineReleaseRule, StrumLevelsFollowTheStringOrder)
{
    struct Case { int direction; bool pick; std::vector<float> factor; };
    const Case cases[] {
        { 1, false, { 1.0f, 0.977f, 0.954f, 0.931f, 0.908f, 0.885f } },
        { -1, false, { 1.01f, 0.964f, 0.918f, 0.872f, 0.826f, 0.78f } },   // listed from the high E
        { 1, true, { 1.0f, 0.92f, 0.92f, 0.92f, 0.92f, 0.92f } },
    };
    TestBank bank;
    for (const auto& c : cases)
    {
        auto s = steadySettings();
        s.root = 4;           // E major on all six strings
        s.velocity = 0.6f;
        EngineRig rig (bank.get(), s);
        rig.engine.playChord (c.direction, c.pick, -1, 1, 0);
        ASSERT_EQ (rig.engine.pendingEvents(), 6);
        for (int i = 0; i < 6; ++i)
        {
            const auto& e = rig.engine.pendingEvent (i);
            EXPECT_EQ (e.string, c.direction < 0 ? 5 - i : i);
            EXPECT_NEAR (e.velocity, c.factor[static_cast<size_t> (i)] * 0.6f, 1.0e-5f) << "direction " << c.direction << " pick " << c.pick << " note " << i;
        }
    }
}

// The level of a strummed string depends on the string, not on its place in the stroke: with the
// top strings (or others) muted, an up-strum still starts at 78 % + 4.6 % for each string above the
// low E, and a down-strum still loses 2.3 % a string from the low E. The voices start at those
// levels.
TEST (EngineReleaseRule, StrumLevelsFollowTheStringWhenStringsAreMuted)
{
    struct Case { const char* muted; int mask; };
    const Case cases[] {
        { "high E", 0x1F }, { "B and high E", 0x0F }, { "G, B and high E", 0x07 }, { "B", 0x2F }, { "low E and high E", 0x1E },
        { "low E and A", 0x3C },
    };
    TestBank bank;
    for (const auto& c : cases)
        for (const int direction : { -1, 1 })
        {
            SCOPED_TRACE (testing::Message() << (direction < 0 ? "up" : "down") << "-strum, " << c.muted << " muted");
            auto s = steadySettings();
            s.root = 4;           // E major on all six strings
            s.velocity = 0.6f;
            s.stringMask = c.mask;
            EngineRig rig (bank.get(), s);
            rig.engine.playChord (direction, false, -1, 1, 0);

            std::vector<int> expectedOrder, order;
            for (int k = 0; k < 6; ++k)
                if (const int str = direction < 0 ? 5 - k : k; (c.mask & (1 << str)) != 0)
                    expectedOrder.push_back (str);
            ASSERT_EQ (rig.engine.pendingEvents(), static_cast<int> (expectedOrder.size()));
            std::vector<float> velocity (6, 0.0f);
            for (int i = 0; i < rig.engine.pendingEvents(); ++i)
            {
                const auto& e = rig.engine.pendingEvent (i);
                order.push_back (e.string);
                const float factor = direction < 0 ? 0.78f + 0.046f * e.string : 1.0f - 0.023f * e.string;
                EXPECT_NEAR (e.velocity, factor * 0.6f, 1.0e-6f) << "string " << e.string;
                velocity[static_cast<size_t> (e.string)] = e.velocity;
            }
            EXPECT_EQ (order, expectedOrder);

            rig.tick (static_cast<int> (0.08 * 48000.0));   // the whole stroke
            for (const int str : expectedOrder)
            {
                const int slot = rig.engine.voiceOnString (str);
                ASSERT_GE (slot, 0) << "string " << str;
                EXPECT_NEAR (rig.engine.voice (slot).level, 0.7f * GuitarEngine::curve (velocity[static_cast<size_t> (str)]), 1.0e-6f) << "string " << str;
            }
        }
}

// With humanize the voice's detune takes the first random draw and the attack brightness the
// second: attack = humanize x (r2 - 0.5) x 0.2 + the event's attack offset.
TEST (EngineReleaseRule, AttackHumanizeUsesTheSecondDrawOfTheVoice)
{
    struct Case { float humanize; int plucks; };
    for (const auto& c : { Case { 1.0f, 3 }, Case { 0.5f, 2 } })
    {
        TestBank bank;
        auto s = steadySettings();
        s.humanize = c.humanize;
        EngineRig rig (bank.get(), s);
        std::uint32_t state = 0x6C616365u;
        for (int p = 0; p < c.plucks; ++p)
        {
            rig.engine.pluck (p, 3, 0.7f);
            rig.tick();
            const float detuneDraw = draw (state);
            const float attackDraw = draw (state);
            const auto& v = rig.engine.voice (rig.engine.voiceOnString (p));
            EXPECT_NEAR (v.attack, c.humanize * (attackDraw - 0.5f) * 0.2f, 1.0e-6f) << "pluck " << p;
            const double cents = (detuneDraw - 0.5) * c.humanize * 5.0;   // +-2.5 cents at full humanize
            const double expectedIncrement = std::pow (2.0, (cents / 100.0 + (43 + p * 5 - 64)) / 12.0);
            EXPECT_NEAR (v.increment, expectedIncrement, 1.0e-6) << "pluck " << p;
        }
    }
}

// prepare puts every channel's controllers back: pedal up, no bend, no modulation, full volume,
// no pressure.
TEST (EngineReleaseRule, PrepareResetsEveryChannelsControllers)
{
    TestBank bank;
    EngineRig rig (bank.get(), unscaled());
    for (const int ch : { 1, 9, 16 })
    {
        rig.cc (64, 127, ch);
        rig.cc (1, 127, ch);
        rig.cc (7, 20, ch);
        rig.engine.handle (juce::MidiMessage::pitchWheel (ch, 16383));
        rig.engine.handle (juce::MidiMessage::channelPressureChange (ch, 127));
        rig.engine.handle (juce::MidiMessage::aftertouchChange (ch, 64, 127));
    }
    rig.engine.prepare (48000.0);
    for (const int ch : { 1, 9, 16 })
    {
        rig.noteOn (64, 1.0f, ch);   // high E open
        rig.tick (48 * 30);
        const int slot = rig.slotOfNote (64);
        ASSERT_GE (slot, 0) << ch;
        const auto& v = rig.engine.voice (slot);
        EXPECT_EQ (v.vibratoDepth, 0.0f) << "pressure, channel " << ch;
        EXPECT_NEAR (rig.left, v.level * v.pickup->peak, 1.0e-5f) << "volume, channel " << ch;
        const double before = v.position;
        rig.tick (100);
        EXPECT_NEAR (rig.engine.voice (slot).position - before, 100.0 * v.increment, 1.0e-6) << "bend or mod wheel, channel " << ch;
        rig.noteOff (64, ch);
        EXPECT_TRUE (rig.engine.voice (slot).released) << "pedal, channel " << ch;
        rig.tick (48 * 200);
    }
}

// With humanize a strum draws its length factor once, then per string a timing jitter (none for
// the first string) and a velocity variation; the times never go backwards. Worked out here from
// the same seeded generator for a fresh engine.
TEST (EngineReleaseRule, HumanizedStrumTimesAndLevelsFollowTheirDraws)
{
    struct Case { int direction; bool pick; float humanize; float strumMs; };
    const Case cases[] { { 1, false, 1.0f, 70.0f }, { -1, false, 0.6f, 120.0f }, { 1, true, 1.0f, 70.0f }, { 1, false, 1.0f, 0.0f } };
    TestBank bank;
    for (const auto& c : cases)
    {
        auto s = steadySettings();
        s.root = 4;   // E major on all six strings
        s.humanize = c.humanize;
        s.strum = c.strumMs;
        s.velocity = 0.6f;
        EngineRig rig (bank.get(), s);
        rig.engine.playChord (c.direction, c.pick, -1, 1, 0);
        ASSERT_EQ (rig.engine.pendingEvents(), 6);

        std::uint32_t state = 0x6C616365u;
        const double t = 1.0 + (draw (state) - 0.5) * c.humanize * 0.08;
        const double length = c.strumMs / 1000.0 * 48000.0 * t;
        const double jitterScale = c.pick ? 0.008 : 0.004;
        const double step = rig.engine.stepSamples();
        std::int64_t last = 0;
        for (int i = 0; i < 6; ++i)
        {
            const int str = c.direction < 0 ? 5 - i : i;
            const double offset = c.pick ? i * step : std::pow (i / 5.0, 0.86) * length;
            const double jitter = i == 0 ? 0.0 : (draw (state) - 0.5) * c.humanize * 48000.0 * jitterScale;
            const auto time = std::max (last, static_cast<std::int64_t> (std::max (0.0, offset + jitter)));
            last = time;
            const float factor = c.pick ? (i == 0 ? 1.0f : 0.92f) : c.direction < 0 ? 0.78f + 0.046f * str : 1.0f - 0.023f * str;
            const float velocity = juce::jlimit (0.008f, 1.0f, (1.0f + (draw (state) - 0.5f) * c.humanize * 0.12f) * factor * 0.6f);

            const auto& e = rig.engine.pendingEvent (i);
            EXPECT_EQ (e.string, str);
            EXPECT_NEAR (static_cast<double> (e.time), static_cast<double> (time), 1.0) << "note " << i << " strum " << c.strumMs << " pick " << c.pick;
            EXPECT_NEAR (e.velocity, velocity, 1.0e-5f) << "note " << i;
        }
    }
}

// Pressure reaches a voice's vibrato depth through a one-pole smoother of 15 ms at any rate:
// after t seconds of full pressure the depth is 1 - e^(-t / 0.015).
TEST (EngineReleaseRule, PressureReachesTheVibratoWithAFifteenMillisecondSmoother)
{
    TestBank bank;
    for (const double rate : { 48000.0, 96000.0, 44100.0 })
    {
        EngineRig rig (bank.get());
        rig.engine.prepare (rate);
        rig.noteOn (64);
        rig.tick (4);
        const int slot = rig.slotOfNote (64);
        ASSERT_GE (slot, 0);
        rig.engine.handle (juce::MidiMessage::channelPressureChange (1, 127));
        int done = 0;
        for (const double t : { 0.0075, 0.015, 0.045 })
        {
            const int target = static_cast<int> (t * rate);
            rig.tick (target - done);
            done = target;
            EXPECT_NEAR (rig.engine.voice (slot).vibratoDepth, 1.0 - std::exp (-target / (0.015 * rate)), 2.0e-3) << rate << " Hz after " << t << " s";
        }
    }
}
