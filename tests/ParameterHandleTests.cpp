// Every parameter a snapshot reads reaches its field, also after a state restore has replaced the
// tree: the snapshots read handles that were looked up once, so a wrong id or a handle left
// pointing at a replaced parameter would read 0 or a stale value without any other sign.
#include "core/Processor.h"

#include <gtest/gtest.h>

#include <functional>
#include <initializer_list>
#include <utility>
#include <vector>

using namespace acoustic;

namespace
{
// Gathers the result of each getter under test, so that one check can compare several of them,
// such as the capo in both the setup and the engine settings.
struct Snapshot
{
    EngineSettings engine;
    AmpSettings amp;
    PedalSettings pedal;
    FxSettings fx;
    GuitarSetup setup;
    int guitar = 0, bank = 0;
    bool strings[6] {};
};

Snapshot snapshotOf (const ElectricProcessor& p)
{
    // Aggregate initialisation fills the members in declaration order, so the calls must keep that
    // order. The guitar and the bank are both int, and swapping them would still compile. The
    // string flags start as false and are filled by the loop.
    Snapshot s { p.settings(), p.ampSettings(), p.pedalSettings(), p.effectSettings(), p.guitarSetup(), p.selectedGuitar(), p.selectedBank() };
    for (int string = 0; string < 6; ++string)
        s.strings[string] = p.stringEnabled (string);
    return s;
}

// One case: the parameters to set, in plain units and not as 0 to 1, and the check that the
// resulting snapshot must pass. The name only labels a failure.
struct Row
{
    const char* name;
    std::vector<std::pair<const char*, float>> values;
    std::function<void (const Snapshot&)> check;
};

std::vector<Row> rows()
{
    // The guitar rows set one selector each and expect the guitar or bank that follows from it.
    // The two gesture rows set their switches in opposite ways: the default guitar must follow
    // archtopGestureKeys and the Humbucker must follow gestureKeys, though both end up in the same
    // engine field.
    return {
        { "capo", { { "capo", 5.0f } }, [] (auto& s) { EXPECT_EQ (s.setup.capo, 5); EXPECT_EQ (s.engine.setup.capo, 5); } },
        { "tuning", { { "tuneLowE", 38.0f }, { "tuneA", 44.0f }, { "tuneD", 51.0f }, { "tuneG", 56.0f }, { "tuneB", 60.0f }, { "tuneHighE", 62.0f } },
          [] (auto& s) {
              // Each note differs from its string's default and from the other five, so an unread
              // parameter or two swapped strings would fail.
              const int expected[6] { 38, 44, 51, 56, 60, 62 };
              for (int i = 0; i < 6; ++i)
                  EXPECT_EQ (s.engine.setup.tuning[i], expected[i]) << i;
          } },
        { "chord strings", { { "stringLowE", 0.0f }, { "stringD", 0.0f }, { "stringHighE", 0.0f } },
          [] (auto& s) {
              // Bit 0 is the low E string. Switching off strings 0, 2 and 5 clears 1, 4 and 32
              // from 63, which leaves 26, or 0b011010.
              EXPECT_EQ (s.engine.stringMask, 0b011010);
              EXPECT_FALSE (s.strings[0]);
              EXPECT_TRUE (s.strings[1]);
              EXPECT_FALSE (s.strings[5]);
          } },
        { "Humbucker", { { "guitarModel", 1.0f } }, [] (auto& s) { EXPECT_EQ (s.guitar, 1); EXPECT_EQ (s.bank, 1); } },
        { "S-style", { { "sStyle", 1.0f } }, [] (auto& s) { EXPECT_EQ (s.guitar, 2); EXPECT_EQ (s.bank, 2); } },
        { "T-style neck, recorded mutes", { { "tStyle", 1.0f }, { "tPickup", 1.0f }, { "tArticulation", 1.0f } },
          [] (auto& s) { EXPECT_EQ (s.guitar, 3); EXPECT_EQ (s.bank, 6); } },
        { "SG Lead slide", { { "sgLead", 1.0f }, { "leadArticulation", 1.0f } },
          [] (auto& s) { EXPECT_EQ (s.bank, 7); EXPECT_EQ (s.engine.leadArticulation, 1); } },
        { "Archtop blend and noise", { { "microphone", 40.0f }, { "releaseNoise", 30.0f } },
          [] (auto& s) { EXPECT_FLOAT_EQ (s.engine.microphone, 0.4f); EXPECT_FLOAT_EQ (s.engine.releaseNoise, 0.3f); } },
        { "chord", { { "midiMode", 1.0f }, { "root", 9.0f }, { "quality", 3.0f }, { "voicing", 2.0f }, { "bass", 5.0f } },
          [] (auto& s) {
              EXPECT_EQ (s.engine.midiMode, 1);
              EXPECT_EQ (s.engine.root, 9);
              EXPECT_EQ (s.engine.quality, 3);
              EXPECT_EQ (s.engine.voicing, 2);
              // The choice list begins with "Any bass", so the engine's number is one less than
              // the choice index: 5 becomes 4.
              EXPECT_EQ (s.engine.bass, 4);
          } },
        { "playing", { { "velocity", 127.0f }, { "strum", 120.0f }, { "human", 40.0f }, { "palm", 25.0f }, { "release", 900.0f } },
          [] (auto& s) {
              EXPECT_FLOAT_EQ (s.engine.velocity, 1.0f);
              EXPECT_NEAR (s.engine.strum, 120.0f, 1.0e-3f);
              // Percentages reach the engine as fractions, so 40 becomes 0.4, while strum and
              // release keep their own units. Those two have skewed ranges, and converting through
              // the curve and back can round, hence the tolerances.
              EXPECT_NEAR (s.engine.humanize, 0.4f, 1.0e-5f);
              EXPECT_NEAR (s.engine.palm, 0.25f, 1.0e-5f);
              EXPECT_NEAR (s.engine.release, 900.0f, 1.0e-2f);
          } },
        { "switches", { { "ring", 1.0f }, { "arp", 1.0f }, { "legato", 0.0f } },
          [] (auto& s) { EXPECT_TRUE (s.engine.ring); EXPECT_TRUE (s.engine.arp); EXPECT_FALSE (s.engine.legato); } },
        { "Archtop gestures", { { "gestureLevel", 70.0f }, { "archtopGestureKeys", 1.0f }, { "gestureKeys", 0.0f } },
          [] (auto& s) { EXPECT_NEAR (s.engine.gestureLevel, 0.7f, 1.0e-5f); EXPECT_TRUE (s.engine.gestureKeys); } },
        { "Humbucker gestures", { { "guitarModel", 1.0f }, { "archtopGestureKeys", 0.0f }, { "gestureKeys", 1.0f } },
          [] (auto& s) { EXPECT_TRUE (s.engine.gestureKeys); } },
        { "picking", { { "pattern", 3.0f }, { "division", 2.0f }, { "stroke", 2.0f }, { "tempo", 150.0f } },
          [] (auto& s) {
              EXPECT_EQ (s.engine.pattern, 3);
              EXPECT_EQ (s.engine.division, 2);
              EXPECT_EQ (s.engine.stroke, 2);
              EXPECT_NEAR (s.engine.tempo, 150.0, 1.0e-3);
          } },
        { "amplifier", { { "ampType", 2.0f }, { "ampGain", 20.0f }, { "ampBass", 4.0f }, { "ampMid", -3.0f }, { "ampTreble", 5.0f }, { "ampCabinet", 40.0f }, { "ampLevel", -12.0f } },
          [] (auto& s) {
              EXPECT_EQ (s.amp.type, 2);
              EXPECT_NEAR (s.amp.gain, 20.0f, 1.0e-3f);
              // Three different values, one of them negative, show up any mix-up between the tone
              // controls.
              EXPECT_NEAR (s.amp.bass, 4.0f, 1.0e-3f);
              EXPECT_NEAR (s.amp.middle, -3.0f, 1.0e-3f);
              EXPECT_NEAR (s.amp.treble, 5.0f, 1.0e-3f);
              // Unlike the engine's fractions, the amplifier and pedal settings keep percentages
              // as they are: 40 stays 40.
              EXPECT_NEAR (s.amp.cabinet, 40.0f, 1.0e-3f);
              EXPECT_NEAR (s.amp.level, -12.0f, 1.0e-3f);
          } },
        { "pedal", { { "pedalEnabled", 1.0f }, { "pedalModel", 3.0f }, { "pedalDrive", 80.0f }, { "pedalTone", 20.0f }, { "pedalLevel", -9.0f }, { "pedalMix", 60.0f } },
          [] (auto& s) {
              EXPECT_TRUE (s.pedal.enabled);
              EXPECT_EQ (s.pedal.model, 3);
              EXPECT_NEAR (s.pedal.drive, 80.0f, 1.0e-3f);
              EXPECT_NEAR (s.pedal.tone, 20.0f, 1.0e-3f);
              EXPECT_NEAR (s.pedal.level, -9.0f, 1.0e-3f);
              EXPECT_NEAR (s.pedal.mix, 60.0f, 1.0e-3f);
          } },
        { "effect styles", { { "driveType", 2.0f }, { "modType", 1.0f }, { "reverbType", 2.0f }, { "delaySync", 3.0f } },
          [] (auto& s) {
              EXPECT_EQ (s.fx.driveType, 2);
              EXPECT_EQ (s.fx.modType, 1);
              EXPECT_EQ (s.fx.reverbType, 2);
              EXPECT_EQ (s.fx.delaySync, 3);
          } },
    };
}

void apply (ElectricProcessor& p, const Row& row)
{
    for (const auto& [id, value] : row.values)
    {
        // A failed ASSERT leaves only this helper, not the calling test, and it stops before the
        // unknown id is set. The id is printed because one row may hold several.
        ASSERT_NE (p.state.getParameter (id), nullptr) << id;
        p.setParameter (id, value);
    }
}
} // namespace

TEST (ParameterHandles, EverySnapshotFieldFollowsItsParameter)
{
    for (const auto& row : rows())
    {
        SCOPED_TRACE (row.name);
        // A new processor for each row keeps values from leaking into the next one. A guitar
        // switch left on, for example, could change the guitar and bank that a later row expects.
        ElectricProcessor processor;
        apply (processor, row);
        row.check (snapshotOf (processor));
    }
}

TEST (ParameterHandles, SnapshotsFollowARestoredState)
{
    for (const auto& row : rows())
    {
        SCOPED_TRACE (row.name);
        ElectricProcessor source;
        apply (source, row);
        juce::MemoryBlock saved;
        source.getStateInformation (saved);

        ElectricProcessor restored;
        // The restored processor is fully built before the state arrives, so its handles already
        // exist when the tree is replaced. The same check then has to hold without any call to
        // setParameter on this instance.
        restored.setStateInformation (saved.getData(), static_cast<int> (saved.getSize()));
        row.check (snapshotOf (restored));
    }
}

TEST (ParameterHandles, TailFollowsTheCurrentParametersBeforeAnyBlock)
{
    // No block has run, so the effects stage has never seen these values: the tail is worked
    // out from the parameters themselves. Standard tuning: 8 s of string, plus a quarter-note
    // echo at 120 bpm (0.5 s) with 50 % feedback, ceil (ln 0.0001 / ln 0.5) = 14 repeats.
    ElectricProcessor processor;
    // The reverb is on by default, so it is switched off to leave only the strings and the echo in
    // the expected sum.
    processor.setParameter ("reverbOn", 0.0f);
    processor.setParameter ("delayOn", 1.0f);
    // The delay mix is 0 by default and has to be raised for the echo to be heard at all.
    processor.setParameter ("delay", 40.0f);
    // Choice 4 is the quarter note, which makes the echo follow the tempo set below instead of the
    // free delay time.
    processor.setParameter ("delaySync", 4.0f);
    processor.setParameter ("feedback", 50.0f);
    processor.tempo = 120.0;
    EXPECT_NEAR (processor.getTailLengthSeconds(), 8.0 + 0.5 * 14.0, 1.0e-6);

    // With the echo off, the 15 s tail must fall back to the 8 s of string at once, still without
    // a block having run.
    processor.setParameter ("delayOn", 0.0f);
    EXPECT_NEAR (processor.getTailLengthSeconds(), 8.0, 1.0e-6);
}
