// All Notes Off, All Sound Off, the stop key and the stop command end every voice without a click.

#include "support/EngineFixtures.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>

using namespace acoustic;
using kolvar::testing::EngineRig;
using kolvar::testing::TestBank;

namespace
{
constexpr double rate = 48000.0;
const int cutLimit = static_cast<int> (0.005 * rate);   // the fade may last at most 5 ms

struct Cut
{
    const char* name;
    std::function<void (EngineRig&)> apply;
};

const Cut cuts[] {
    { "All Notes Off", [] (EngineRig& rig) { rig.cc (123, 0); } },
    { "All Sound Off", [] (EngineRig& rig) { rig.cc (120, 0); } },
    { "stop key", [] (EngineRig& rig) { rig.noteOn (29); } },
    { "stop", [] (EngineRig& rig) { rig.engine.stop(); } },
};

// Three strings sound: the recordings are constant, so without a fade the cut is one big step.
void playChord (EngineRig& rig)
{
    rig.noteOn (52);
    rig.noteOn (59);
    rig.noteOn (64);
    rig.tick (2400);
}
} // namespace

TEST (EngineCut, CutVoicesRampToSilenceWithinFiveMilliseconds)
{
    TestBank bank;
    for (const auto& cut : cuts)
    {
        EngineRig rig (bank.get());
        playChord (rig);
        const float before = rig.render (1).front();
        ASSERT_GT (before, 0.01f) << cut.name;

        cut.apply (rig);
        const auto after = rig.render (cutLimit + 200);
        // The level falls steadily: no step bigger than the whole level spread over 2 ms.
        float previous = before, largestStep = 0.0f;
        for (int i = 0; i < cutLimit; ++i)
        {
            largestStep = std::max (largestStep, std::abs (after[static_cast<size_t> (i)] - previous));
            EXPECT_LE (std::abs (after[static_cast<size_t> (i)]), std::abs (previous) + 1.0e-6f) << cut.name << " sample " << i;
            previous = after[static_cast<size_t> (i)];
        }
        EXPECT_LT (largestStep, before / static_cast<float> (0.002 * rate)) << cut.name;
        for (size_t i = static_cast<size_t> (cutLimit); i < after.size(); ++i)
            ASSERT_EQ (after[i], 0.0f) << cut.name << " still sounds at sample " << i;
        EXPECT_EQ (rig.engine.cutVoiceSlots(), 0) << cut.name;
    }
}

TEST (EngineCut, TheCutIsImmediateForEverythingButTheSound)
{
    TestBank bank;
    for (const auto& cut : cuts)
    {
        EngineRig rig (bank.get());
        playChord (rig);
        rig.noteOn (67);   // still pending: a cut drops it
        cut.apply (rig);

        EXPECT_EQ (rig.engine.soundingVoices(), 0) << cut.name;
        EXPECT_EQ (rig.engine.voiceSlots(), 0) << cut.name;
        EXPECT_EQ (rig.engine.pendingEvents(), 0) << cut.name;
        for (int s = 0; s < 6; ++s)
            EXPECT_EQ (rig.engine.frets[s].load(), -1) << cut.name;

        rig.tick (10);
        EXPECT_EQ (rig.engine.activeVoices.load(), 0) << cut.name;
        EXPECT_EQ (rig.engine.releaseVoiceSlots(), 0) << cut.name;   // no release noise from cut voices
        EXPECT_EQ (rig.engine.startCount.load(), 3) << cut.name;

        // A note right after the cut plays normally, beside the fading ones.
        rig.noteOn (64);
        rig.tick (1);
        EXPECT_EQ (rig.engine.soundingVoices(), 1) << cut.name;
    }
}

TEST (EngineCut, PrepareDropsFadingVoices)
{
    TestBank bank;
    EngineRig rig (bank.get());
    playChord (rig);
    rig.engine.stop();
    rig.engine.prepare (rate);
    for (const float x : rig.render (64))
        ASSERT_EQ (x, 0.0f);
}
