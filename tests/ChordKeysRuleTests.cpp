// Chord keys and the auto pick across chord changes, bank changes and setup changes.
// At 120 bpm and "1/8" the grid step is 48000 x 60 / 120 x 0.5 = 12000 samples. Chord key 52
// plays E major [0, 2, 2, 1, 0, 0]; key 57 A major [-1, 0, 2, 2, 2, 0], picked 1 2 3 4 5.

#include "support/EngineFixtures.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace acoustic;
using kolvar::testing::EngineRig;
using kolvar::testing::sharedChords;
using kolvar::testing::steadySettings;
using kolvar::testing::TestBank;

namespace
{
constexpr double step = 12000.0;

EngineSettings pickingChordKeys()
{
    auto s = steadySettings();
    s.midiMode = 1;
    s.arp = true;
    s.tempo = 120.0;
    s.division = 1;
    s.velocity = 100.0f / 127.0f;
    return s;
}

struct Pick { std::int64_t time = -1; int string = -1; };

// Runs until the next voice starts (at most `limit` samples) and says when and where.
Pick nextPick (EngineRig& rig, int limit)
{
    const auto seen = rig.engine.startCount.load();
    for (int i = 0; i < limit; ++i)
    {
        const auto t = rig.engine.time();
        rig.tick();
        if (rig.engine.startCount.load() != seen)
            return { t, rig.engine.lastString.load() };
    }
    return {};
}

void tickTo (EngineRig& rig, std::int64_t time)
{
    while (rig.engine.time() < time)
        rig.tick();
}
} // namespace

// The auto pick keeps its grid across a smooth chord change while it runs, or when the chord key
// went up less than 40 ms before the next one; otherwise the new chord restarts the grid.
TEST (ChordKeysRule, GridPhaseSurvivesAQuickChordChangeOnly)
{
    struct Case { const char* why; bool release; bool pedal; int gapMs; bool legato; bool kept; };
    const Case cases[] {
        { "released 30 ms before", true, false, 30, true, true },
        { "released 39 ms before", true, false, 39, true, true },
        { "released 41 ms before", true, false, 41, true, false },
        { "released 50 ms before", true, false, 50, true, false },
        { "still held", false, false, 30, true, true },
        { "pedal holds the pick", true, true, 100, true, true },
        { "without smooth changes", true, false, 30, false, false },
        { "without smooth changes, held", false, false, 30, false, false },
    };
    TestBank bank;
    for (const auto& c : cases)
    {
        auto s = pickingChordKeys();
        s.legato = c.legato;
        EngineRig rig (bank.get(), s);
        if (c.pedal)
            rig.cc (64, 127);
        tickTo (rig, 1000);
        rig.noteOn (52, 0.6f);        // restarts the grid: picks at 1000, 13000, 25000...
        tickTo (rig, 12500);
        if (c.release)
            rig.noteOff (52);
        const std::int64_t pressed = 12500 + c.gapMs * 48;
        tickTo (rig, pressed);
        rig.noteOn (57, 0.6f);
        if (c.kept)
        {
            // On the old grid: the step at 13000 has passed (played or skipped), 25000 is next,
            // and the step counter moved on with it, to the third string of A major.
            EXPECT_DOUBLE_EQ (rig.engine.nextAutoPickStep(), 25000.0) << c.why;
            const auto p = nextPick (rig, 20000);
            EXPECT_EQ (p.time, 25000) << c.why;
            EXPECT_EQ (p.string, 3) << c.why;
        }
        else
        {
            const auto p = nextPick (rig, 20000);
            EXPECT_EQ (p.time, pressed) << c.why;
            EXPECT_EQ (p.string, 1) << c.why;
            const auto q = nextPick (rig, 20000);
            EXPECT_EQ (q.time, pressed + static_cast<std::int64_t> (step)) << c.why;
            EXPECT_EQ (q.string, 2) << c.why;
        }
    }
}

// A bank change pauses an auto pick driven by a chord key (it waits for the next key) but not one
// that plays the parameter chord; either way the grid starts one step after the change.
TEST (ChordKeysRule, BankChangeStopsOnlyAChordKeysPick)
{
    struct Case { const char* why; bool chordKey; bool running; };
    const Case cases[] { { "parameter chord", false, true }, { "chord key held", true, false } };
    TestBank first, second;
    for (const auto& c : cases)
    {
        EngineRig rig (first.get(), pickingChordKeys());
        tickTo (rig, 1000);
        if (c.chordKey)
            rig.noteOn (52, 0.6f);
        tickTo (rig, 5000);
        rig.engine.setBank (second.get());
        EXPECT_EQ (rig.engine.autoPickRunning(), c.running) << c.why;
        EXPECT_DOUBLE_EQ (rig.engine.nextAutoPickStep(), 5000.0 + step) << c.why;
        const auto p = nextPick (rig, 30000);
        if (c.running)
        {
            EXPECT_EQ (p.time, 5000 + static_cast<std::int64_t> (step)) << c.why;
            EXPECT_EQ (p.string, 1) << c.why;   // C major x32010 from its first string
        }
        else
        {
            EXPECT_EQ (p.time, -1) << c.why;
            rig.noteOn (57, 0.6f);              // the next chord key restarts it at once
            const auto q = nextPick (rig, 10);
            EXPECT_EQ (q.string, 1) << c.why;
        }
    }
}

// A change of tuning, capo or MIDI mode forgets the chord key's chord: the auto pick goes on, one
// step after the change, from the first string of the parameter chord, at the pick strength and
// with no key.
TEST (ChordKeysRule, SetupChangeResetsTheChordState)
{
    enum Change { tuning, capo, mode };
    for (const auto change : { tuning, capo, mode })
    {
        TestBank bank;
        EngineRig rig (bank.get(), pickingChordKeys());
        tickTo (rig, 1000);
        rig.noteOn (52, 0.3f);
        const auto first = nextPick (rig, 10);
        ASSERT_EQ (first.string, 0);
        ASSERT_EQ (rig.engine.voice (rig.engine.voiceOnString (0)).key, 52);
        tickTo (rig, 5000);
        if (change == tuning)
            rig.settings.setup.tuning[0] = 38;
        else if (change == capo)
            rig.settings.setup.capo = 1;
        else
            rig.settings.midiMode = 0;
        rig.apply();

        EXPECT_EQ (rig.engine.midiKey.load(), -1) << change;
        EXPECT_TRUE (rig.engine.autoPickRunning()) << change;
        EXPECT_DOUBLE_EQ (rig.engine.nextAutoPickStep(), 5000.0 + step) << change;

        const auto shape = sharedChords().playableShape (0, 0, 0, -1, rig.settings.setup);
        int firstString = 0;
        while (firstString < 6 && shape.frets[firstString] < 0)
            ++firstString;
        ASSERT_LT (firstString, 6);
        const auto p = nextPick (rig, 20000);
        EXPECT_EQ (p.time, 5000 + static_cast<std::int64_t> (step)) << change;
        EXPECT_EQ (p.string, firstString) << change;
        const auto& v = rig.engine.voice (rig.engine.voiceOnString (p.string));
        EXPECT_EQ (v.key, -1) << change;
        EXPECT_EQ (v.note, shape.frets[firstString] + shape.tuning[firstString]) << change;
        EXPECT_NEAR (v.level, v.pickup->gain * 0.7f * GuitarEngine::curve (100.0f / 127.0f), 1.0e-6f) << change;
    }
}

// While a chord key drives the auto pick, its picks play at the key's velocity scaled by the pick
// strength; the chord's release keeps the picks of a held pedal going at that velocity.
TEST (ChordKeysRule, AutoPickPlaysAtTheChordKeysVelocity)
{
    struct Case { float keyVelocity; float pickStrength; };
    for (const auto& c : { Case { 0.3f, 100.0f }, Case { 0.8f, 50.0f }, Case { 1.0f, 127.0f } })
    {
        TestBank bank;
        auto s = pickingChordKeys();
        s.velocity = c.pickStrength / 127.0f;
        EngineRig rig (bank.get(), s);
        tickTo (rig, 1000);
        rig.noteOn (52, c.keyVelocity);
        const auto p = nextPick (rig, 10);
        ASSERT_EQ (p.string, 0);
        const float raw = std::round (c.keyVelocity * 127.0f) / 127.0f;   // the message keeps 7 bits
        const float v = juce::jlimit (0.008f, 1.0f, raw * c.pickStrength / 100.0f);
        const auto& voice = rig.engine.voice (rig.engine.voiceOnString (0));
        EXPECT_NEAR (voice.level, voice.pickup->gain * 0.7f * GuitarEngine::curve (v), 1.0e-5f) << c.keyVelocity << " " << c.pickStrength;
    }
}
