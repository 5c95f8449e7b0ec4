/*
 * Sets parameters on a processor by id and checks the plain values it derives from them for the
 * sound engine, the amplifier, the pedal and the effects. A snapshot combines several parameters:
 * the guitar follows from four switches, and that guitar then decides which other settings pass
 * through and which read as zero or off. Settings are returned by value and taken afresh after
 * each change, so an earlier copy does not follow a later set. Within a test the changes add up on
 * one processor, which makes the order of the steps matter.
 */
#include "core/Processor.h"

#include <gtest/gtest.h>

using namespace acoustic;

namespace
{
// The test framework builds this anew for each test, so every test starts from the default
// parameters.
struct Snapshots : ::testing::Test
{
    ElectricProcessor processor;
    void set (const char* id, float value) { processor.setParameter (id, value); }
};
} // namespace

TEST_F (Snapshots, guitarAndBankFollowTheSwitchesInOrder)
{
    // The switches rank sgLead, tStyle, sStyle, guitarModel, and the first one on decides. Guitar
    // 3 has four banks, 3 + pickup + 2 * articulation: both on give 3 + 1 + 2 = 6. In the last row
    // every switch is on and sgLead still wins, with guitar 4 and bank 7.
    const struct
    {
        float sgLead, tStyle, sStyle, model, pickup, articulation;
        int guitar, bank;
    } cases[] {
        { 0, 0, 0, 0, 0, 0, 0, 0 }, { 0, 0, 0, 1, 0, 0, 1, 1 }, { 0, 0, 1, 1, 0, 0, 2, 2 },
        { 0, 1, 1, 0, 0, 0, 3, 3 }, { 0, 1, 0, 0, 1, 0, 3, 4 }, { 0, 1, 0, 0, 0, 1, 3, 5 },
        { 0, 1, 0, 0, 1, 1, 3, 6 }, { 1, 1, 1, 1, 1, 1, 4, 7 },
    };
    for (const auto& c : cases)
    {
        set ("sgLead", c.sgLead);
        set ("tStyle", c.tStyle);
        set ("sStyle", c.sStyle);
        set ("guitarModel", c.model);
        set ("tPickup", c.pickup);
        set ("tArticulation", c.articulation);
        EXPECT_EQ (processor.selectedGuitar(), c.guitar);
        EXPECT_EQ (processor.selectedBank(), c.bank);
    }
}

TEST_F (Snapshots, selectGuitarSetsTheModelSwitches)
{
    // The order of the rows matters: guitar 3 follows guitar 2 and so finds the S-style switch on,
    // and guitar 4 then clears it.
    const struct
    {
        int guitar;
        float sgLead, tStyle, sStyle, model;
    } cases[] {
        { 1, 0, 0, 0, 1 }, { 2, 0, 0, 1, 1 }, { 3, 0, 1, 1, 1 }, { 4, 1, 0, 0, 1 }, { 0, 0, 0, 0, 0 },
    };
    for (const auto& c : cases)
    {
        processor.selectGuitar (c.guitar);
        SCOPED_TRACE (c.guitar);
        EXPECT_EQ (processor.selectedGuitar(), c.guitar);
        EXPECT_EQ (processor.value ("sgLead"), c.sgLead);
        EXPECT_EQ (processor.value ("tStyle"), c.tStyle);
        EXPECT_EQ (processor.value ("sStyle"), c.sStyle); // T-style keeps the S-style switch as it was
        EXPECT_EQ (processor.value ("guitarModel"), c.model);
    }

    // Numbers outside 0 to 4 must leave guitar 0 selected, where the last row put it.
    processor.selectGuitar (5);
    processor.selectGuitar (-1);
    EXPECT_EQ (processor.selectedGuitar(), 0);
}

TEST_F (Snapshots, engineSettingsScaleAndGateByGuitar)
{
    set ("velocity", 127.0f);
    set ("microphone", 40.0f);
    set ("releaseNoise", 30.0f);
    set ("human", 50.0f);
    set ("legato", 0.0f);
    set ("tuneLowE", 38.0f);
    set ("capo", 3.0f);
    auto s = processor.settings();
    EXPECT_FLOAT_EQ (s.velocity, 1.0f);
    EXPECT_FLOAT_EQ (s.microphone, 0.4f);
    EXPECT_FLOAT_EQ (s.releaseNoise, 0.3f);
    EXPECT_FLOAT_EQ (s.humanize, 0.5f);
    EXPECT_FALSE (s.legato);
    // The open note is reported without the capo: 38 stays 38 and does not become 41.
    EXPECT_EQ (s.setup.tuning[0], 38);
    EXPECT_EQ (s.setup.capo, 3);
    // Six low bits set, one for each string, as no string has been switched off yet.
    EXPECT_EQ (s.stringMask, 0x3F);

    // Velocity is divided by 127 and not by 100 like the percentages, so its lowest step is small
    // but not zero.
    set ("velocity", 1.0f);
    EXPECT_FLOAT_EQ (processor.settings().velocity, 1.0f / 127.0f);

    // The parameters keep their values while the guitar changes. Guitar 1 silences the microphone
    // only, guitar 2 the release noise too.
    processor.selectGuitar (1);
    s = processor.settings();
    EXPECT_EQ (s.microphone, 0.0f);
    EXPECT_FLOAT_EQ (s.releaseNoise, 0.3f);

    processor.selectGuitar (2);
    s = processor.settings();
    EXPECT_EQ (s.microphone, 0.0f);
    EXPECT_EQ (s.releaseNoise, 0.0f);
}

TEST_F (Snapshots, stringMaskAndBass)
{
    // Starts from an empty mask, so the single bit seen next can come only from the G string:
    // index 3, value 8.
    for (auto* id : stringIds)
        set (id, 0.0f);
    EXPECT_EQ (processor.settings().stringMask, 0);
    set ("stringG", 1.0f);
    EXPECT_EQ (processor.settings().stringMask, 1 << 3);
    EXPECT_TRUE (processor.stringEnabled (3));
    EXPECT_FALSE (processor.stringEnabled (2));

    // The engine counts from zero and takes -1 as no bass, so the setting is the parameter less
    // one: 12 gives 11 and 1 gives 0.
    EXPECT_EQ (processor.settings().bass, -1);
    set ("bass", 12.0f);
    EXPECT_EQ (processor.settings().bass, 11);
    set ("bass", 1.0f);
    EXPECT_EQ (processor.settings().bass, 0);
}

TEST_F (Snapshots, gestureKeysAndLeadArticulationDependOnTheGuitar)
{
    // Guitar 0 reads a gesture switch of its own. Guitar 1 ignores it and needs the other one,
    // while the lead articulation stays 0 until guitar 4 is selected.
    set ("archtopGestureKeys", 1.0f);
    set ("leadArticulation", 2.0f);
    EXPECT_TRUE (processor.settings().gestureKeys);
    EXPECT_EQ (processor.settings().leadArticulation, 0);

    processor.selectGuitar (1);
    EXPECT_FALSE (processor.settings().gestureKeys);
    set ("gestureKeys", 1.0f);
    EXPECT_TRUE (processor.settings().gestureKeys);

    processor.selectGuitar (4);
    EXPECT_EQ (processor.settings().leadArticulation, 2);

    // The flag stays set on the processor, but the settings report it for guitar 0 and not for
    // guitar 4.
    processor.legacyDynamics = true;
    EXPECT_FALSE (processor.settings().legacyDynamics);
    processor.selectGuitar (0);
    EXPECT_TRUE (processor.settings().legacyDynamics);
}

TEST_F (Snapshots, stageSettingsCopyTheirParameters)
{
    set ("ampType", 3.0f);
    set ("ampGain", 30.0f);
    set ("ampMid", -4.0f);
    set ("pedalEnabled", 1.0f);
    set ("pedalModel", 2.0f);
    set ("pedalLevel", -11.0f);
    const auto a = processor.ampSettings();
    EXPECT_EQ (a.type, 3);
    EXPECT_FLOAT_EQ (a.gain, 30.0f);
    EXPECT_FLOAT_EQ (a.middle, -4.0f);
    // Cabinet and, below, the pedal mix are not set here, so these are their defaults arriving
    // unchanged.
    EXPECT_FLOAT_EQ (a.cabinet, 75.0f);
    const auto p = processor.pedalSettings();
    EXPECT_TRUE (p.enabled);
    EXPECT_EQ (p.model, 2);
    EXPECT_FLOAT_EQ (p.level, -11.0f);
    EXPECT_FLOAT_EQ (p.mix, 100.0f);

    set ("reverbDecay", 4.5f);
    set ("limiterOn", 0.0f);
    set ("delaySync", 4.0f);
    set ("modType", 2.0f);
    // The tempo is a member of the processor and not a parameter, yet it must reach the effects in
    // the same snapshot.
    processor.tempo = 133.0;
    const auto fx = processor.effectSettings();
    EXPECT_NEAR (fx.values[33], 4.5f, 1e-5f);
    // Switching the limiter off clears entry 6 alone of the two checked; entry 5 stays on.
    EXPECT_FALSE (fx.enabled[6]);
    EXPECT_TRUE (fx.enabled[5]);
    EXPECT_EQ (fx.delaySync, 4);
    EXPECT_EQ (fx.modType, 2);
    EXPECT_EQ (fx.bpm, 133.0);
}
