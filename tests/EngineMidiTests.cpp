// MIDI performance of the engine: message handling, controllers, the Notes-mode string search,
// plucks and gestures from keys.

#include "support/EngineFixtures.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace acoustic;
using kolvar::testing::addConstant;
using kolvar::testing::EngineRig;
using kolvar::testing::steadySettings;
using kolvar::testing::TestBank;

namespace
{
// Copies the six atomic fret values into a plain array, so a test can compare the whole neck in
// one EXPECT_EQ. Index 0 is the lowest string, and -1 stands for a string with no sounding note.
std::array<int, 6> soundingFrets (const GuitarEngine& engine)
{
    std::array<int, 6> f {};
    for (int s = 0; s < 6; ++s)
        f[static_cast<size_t> (s)] = engine.frets[s].load();
    return f;
}

// For tests that expect an exact output level: a key velocity of 1.0 then reaches the voice as
// 1.0, with no pick strength factor to allow for in the expected value.
EngineSettings unscaled()
{
    auto s = steadySettings();
    s.velocity = 100.0f / 127.0f;   // "Pick strength" 100 passes key velocities unchanged
    return s;
}
} // namespace

// Key 47 could also sound at fret 7 of string 0, and key 52 at fret 7 of string 1. The search has
// to settle on frets 0, 2, 2 on the three lowest strings, which gives each note a string of its
// own. One tick starts all three pending notes.
TEST (EngineMidi, ThreeNotesTogetherLandOnTheCheapestStrings)
{
    TestBank bank;
    EngineRig rig (bank.get());
    rig.noteOn (40);
    rig.noteOn (47);
    rig.noteOn (52);
    rig.tick();
    EXPECT_EQ (soundingFrets (rig.engine), (std::array<int, 6> { 0, 2, 2, -1, -1, -1 }));
    EXPECT_EQ (rig.engine.startCount.load(), 3);
}

// E3 (key 52) has two candidates here: fret 2 on the D string (50 + 2) or fret 7 on the A string
// (45 + 7). Each case leaves the D string in a different state, and the string chosen shows
// whether that state costs more than the longer reach.
TEST (EngineMidi, BusyStringsCostByWhatTheyHold)
{
    // D3 sounds on the open D string; E3 would go there at fret 2 unless that note still matters.
    struct Case { const char* name; int expectedString; };
    const Case cases[] {
        { "held key", 1 },           // 180
        { "pedal-held key", 1 },     // released key, pending: 24
        { "pluck", 1 },              // no key: 24
        { "released key", 2 },       // released: free
    };
    for (int i = 0; i < 4; ++i)
    {
        TestBank bank;
        EngineRig rig (bank.get());
        if (i == 2)
            rig.engine.pluck (2, 0, 0.7f);
        else
            rig.noteOn (50);
        rig.tick (10);
        // The pedal has to go down before the key goes up. In the other order the note would
        // simply be released, and this case would be the same as the last one.
        if (i == 1)
            rig.cc (64, 127);
        if (i == 1 || i == 3)
            rig.noteOff (50);
        rig.tick (10);
        // This holds in the released case too: the string still reports fret 0 while the note
        // fades. The choice below therefore depends on the state of the voice, not on whether the
        // string has fallen silent.
        ASSERT_EQ (rig.engine.frets[2].load(), 0) << cases[i].name;

        rig.noteOn (52);
        rig.tick();
        const auto& v = rig.engine.voice (rig.slotOfNote (52));
        EXPECT_EQ (v.string, cases[i].expectedString) << cases[i].name;
        // The fret is the note less the open string: 52 - 45 = 7 on string 1, 52 - 50 = 2 on
        // string 2.
        EXPECT_EQ (v.note - rig.settings.setup.tuning[v.string], cases[i].expectedString == 1 ? 7 : 2) << cases[i].name;
    }
}

// Frets are counted from the nut, not from the capo, so with the capo at 3 the low string starts
// at key 40 + 3 = 43 and reports fret 3. The upper limit is fret 20: key 85 needs 85 - 64 = 21 on
// the highest string.
TEST (EngineMidi, NotesOutOfRangeOnEveryStringAreNotPlayed)
{
    TestBank bank;
    auto s = steadySettings();
    s.setup.capo = 3;
    EngineRig rig (bank.get(), s);
    rig.noteOn (41);   // below the capo on the low string
    rig.noteOn (85);   // fret 21 on the high string
    rig.tick (5);
    EXPECT_EQ (rig.engine.startCount.load(), 0);
    rig.noteOn (43);   // the capo fret itself
    rig.tick();
    EXPECT_EQ (rig.engine.frets[0].load(), 3);
}

// The first six keys are the open strings, so they fill the neck. Key 69 would fit at fret 5 of
// the highest string, but it comes seventh in the same tick and gets no voice.
TEST (EngineMidi, OnlySixNotesStartTogether)
{
    TestBank bank;
    EngineRig rig (bank.get());
    for (const int key : { 40, 45, 50, 55, 59, 64, 69 })
        rig.noteOn (key);
    rig.tick();
    EXPECT_EQ (rig.engine.startCount.load(), 6);
    EXPECT_EQ (rig.slotOfNote (69), -1);
    EXPECT_EQ (soundingFrets (rig.engine), (std::array<int, 6> { 0, 0, 0, 0, 0, 0 }));
}

TEST (EngineMidi, PendingEventsAreCappedAtTwoHundredFiftySix)
{
    TestBank bank;
    EngineRig rig (bank.get());
    // Both remainders stay inside the neck (strings 0 to 5, frets 0 to 11), so the cap alone turns
    // plucks away: 44 of the 300. Nothing ticks in between, so the queue can't drain.
    for (int i = 0; i < 300; ++i)
        rig.engine.pluck (i % 6, i % 12, 0.5f);
    EXPECT_EQ (rig.engine.pendingEvents(), 256);
    // Notes from keys share the queue and its cap with plucks.
    rig.noteOn (64);
    EXPECT_EQ (rig.engine.pendingEvents(), 256);
}

// Valid strings are 0 to 5, and valid frets run from the capo to 20, both ends included. The check
// happens in pluck() itself: the count is read without a tick, so a bad pluck never enters the
// queue.
TEST (EngineMidi, PlucksOutsideTheNeckAreIgnored)
{
    TestBank bank;
    auto s = steadySettings();
    s.setup.capo = 2;
    EngineRig rig (bank.get(), s);
    rig.engine.pluck (-1, 3, 0.5f);
    rig.engine.pluck (6, 3, 0.5f);
    rig.engine.pluck (0, 1, 0.5f);
    rig.engine.pluck (0, 21, 0.5f);
    EXPECT_EQ (rig.engine.pendingEvents(), 0);
    rig.engine.pluck (0, 20, 0.5f);
    rig.engine.pluck (0, 2, 0.5f);
    EXPECT_EQ (rig.engine.pendingEvents(), 2);
}

// With the low string tuned down to 24, all the keys tried here are within reach of a string. A
// key that stays silent is therefore silent because it is a switch, not because it is out of
// range.
TEST (EngineMidi, KeySwitchesNeverSoundAsNotesButTheirNeighboursDo)
{
    TestBank bank;
    auto s = steadySettings();
    s.setup.tuning[0] = 24;   // so that keys 24..29 lie on the low string
    EngineRig rig (bank.get(), s);

    for (const int key : { 24, 25, 26, 27, 28 })
    {
        rig.noteOn (key);
        rig.tick (4000);   // long enough for a strum to play out
        // Only 25 and 27 are ordinary notes here, at frets 1 and 3 of the retuned string.
        if (key == 25 || key == 27)
        {
            EXPECT_EQ (rig.engine.frets[0].load(), key - 24) << key;
        }
        else
        {
            EXPECT_EQ (rig.slotOfNote (key), -1) << key;
        }
        rig.noteOff (key);
    }

    rig.noteOn (29);   // stop
    EXPECT_EQ (rig.engine.soundingVoices(), 0);
    // The voices are gone before any tick, so the key acts as soon as it arrives. The ticks then
    // show that no note 29 was queued as well, which could have sounded at fret 5 of the low
    // string.
    rig.tick (10);
    EXPECT_EQ (rig.slotOfNote (29), -1);
}

TEST (EngineMidi, SustainPedalHoldsReleasedNotesUntilItIsLifted)
{
    TestBank bank;
    EngineRig rig (bank.get());
    rig.cc (64, 100);
    rig.noteOn (64);
    rig.noteOff (64);   // before the note started: the pedal keeps it pending
    EXPECT_EQ (rig.engine.pendingEvents(), 1);
    rig.tick (100);
    rig.noteOff (64);
    const int slot = rig.slotOfNote (64);
    ASSERT_GE (slot, 0);
    EXPECT_FALSE (rig.engine.voice (slot).released);
    EXPECT_TRUE (rig.engine.voice (slot).releasePending);
    // Longer than the 8640 samples a release takes, so a note that had been let go by mistake
    // would be gone by now.
    rig.tick (20000);
    EXPECT_EQ (rig.engine.soundingVoices(), 1);

    // A pedal value of 63 counts as up, while 100 counted as down.
    rig.cc (64, 63);    // up
    EXPECT_TRUE (rig.engine.voice (slot).released);
    // The gate closes in 0.18 s: 0.18 x 48000 = 8640 samples, which is the number of ticks needed
    // below before the voice is gone.
    EXPECT_FLOAT_EQ (rig.engine.voice (slot).gateStep, 1.0f / (0.18f * 48000.0f));
    rig.tick (8640);
    EXPECT_EQ (rig.engine.soundingVoices(), 0);
}

// The key-up removes the pending event of its own note and leaves the other one, so a single voice
// starts.
TEST (EngineMidi, KeyUpBeforeTheNoteStartsCancelsItWithoutThePedal)
{
    TestBank bank;
    EngineRig rig (bank.get());
    rig.noteOn (64);
    rig.noteOn (60);
    rig.noteOff (64);
    EXPECT_EQ (rig.engine.pendingEvents(), 1);
    rig.tick();
    EXPECT_EQ (rig.engine.startCount.load(), 1);
    EXPECT_EQ (rig.slotOfNote (64), -1);
}

// The two controllers write one shared value and are not multiplied. Whichever order they come in,
// the second one (32) sets the level to 32/127; a product would give 64/127 of that.
TEST (EngineMidi, ChannelVolumeTakesTheLaterOfControllersSevenAndEleven)
{
    for (const bool volumeFirst : { true, false })
    {
        TestBank bank;
        EngineRig rig (bank.get(), unscaled());
        rig.cc (volumeFirst ? 7 : 11, 64);
        rig.cc (volumeFirst ? 11 : 7, 32);
        rig.noteOn (64, 1.0f);
        const auto out = rig.render (100);
        EXPECT_NEAR (out[99], TestBank::sustainLevel (3, 0) * 0.7f * 32.0f / 127.0f, 1e-6f) << volumeFirst;
    }
}

// Every controller is moved away from its default first, and the key is let go under the pedal, so
// each check after the reset fails if its controller was left as it was.
TEST (EngineMidi, ResetAllControllersRestoresTheChannel)
{
    TestBank bank;
    EngineRig rig (bank.get(), unscaled());
    rig.engine.handle (juce::MidiMessage::pitchWheel (1, 0));
    rig.cc (7, 10);
    rig.cc (1, 127);
    rig.cc (64, 127);
    rig.noteOn (64, 1.0f);
    rig.tick (100);
    rig.noteOff (64);
    const int slot = rig.slotOfNote (64);
    ASSERT_FALSE (rig.engine.voice (slot).released);

    rig.cc (121, 0);
    EXPECT_TRUE (rig.engine.voice (slot).released);   // the pedal went up
    // Key 64 reads its recording at one frame per sample when unbent. With the wheel still at 0
    // the step would be 2^(-2/12), about 0.891.
    const double before = rig.engine.voice (slot).position;
    const auto out = rig.render (1);
    EXPECT_NEAR (rig.engine.voice (slot).position - before, 1.0, 1e-6);   // no bend, no vibrato
    // The voice has just been released, so the check leaves 1 percent for a fade that has begun. A
    // volume still at 10/127 would be far below that.
    EXPECT_GT (out[0], TestBank::sustainLevel (3, 0) * 0.7f * 0.99f);       // volume back at 1
}

TEST (EngineMidi, VelocityIsScaledByPickStrength)
{
    TestBank bank;
    auto s = steadySettings();
    s.velocity = 1.0f;
    EngineRig rig (bank.get(), s);
    EXPECT_FLOAT_EQ (rig.engine.midiVelocity (0.5f), 0.635f);
    EXPECT_FLOAT_EQ (rig.engine.midiVelocity (0.9f), 1.0f);
    EXPECT_FLOAT_EQ (rig.engine.midiVelocity (0.0f), 0.008f);
    rig.settings.velocity = 100.0f / 127.0f;
    rig.apply();
    EXPECT_FLOAT_EQ (rig.engine.midiVelocity (0.5f), 0.5f);
}

TEST (EngineMidi, AllNotesOffAndAllSoundOffStopEverything)
{
    for (const bool soundOff : { false, true })
    {
        TestBank bank;
        EngineRig rig (bank.get());
        rig.noteOn (64);
        rig.noteOn (52);
        rig.tick (10);
        // No tick follows, so this pluck is still pending when the message arrives. Together with
        // the chord and the gesture, all three kinds of activity are there to be stopped.
        rig.engine.pluck (0, 0, 0.5f);
        ASSERT_TRUE (rig.engine.playGesture (0, 1.0f, 1));
        // All Notes Off comes in on channel 3 although the notes were played on channel 1: it
        // stops the whole engine, not one channel.
        rig.engine.handle (soundOff ? juce::MidiMessage::allSoundOff (1) : juce::MidiMessage::allNotesOff (3));
        EXPECT_EQ (rig.engine.soundingVoices(), 0);
        EXPECT_EQ (rig.engine.pendingEvents(), 0);
        EXPECT_EQ (rig.engine.gestureVoiceSlots(), 0);
        EXPECT_EQ (rig.engine.lastString.load(), -1);
        // The cut voices fade out within 5 ms instead of stepping to zero; then all is silent.
        const auto out = rig.render (480);
        for (size_t i = 240; i < out.size(); ++i)
            ASSERT_EQ (out[i], 0.0f) << i;
    }
}

// A gesture starts inside the note-on, with no tick and no pending event, and keeps the channel of
// its key. With the keys switched off, 91 is queued like any other note, since the range check
// comes only when a note is about to start.
TEST (EngineMidi, GestureKeysPlayGesturesOnlyWhenSwitchedOn)
{
    for (const bool keys : { true, false })
    {
        TestBank bank;
        auto s = steadySettings();
        s.gestureKeys = keys;
        s.gestureLevel = 1.0f;
        EngineRig rig (bank.get(), s);
        rig.noteOn (91, 0.5f, 4);
        if (keys)
        {
            EXPECT_EQ (rig.engine.lastGesture.load(), 1);
            EXPECT_EQ (rig.engine.gesturePlays[1].load(), 1);
            EXPECT_EQ (rig.engine.gestureVoice (0).channel, 4);
            EXPECT_EQ (rig.engine.pendingEvents(), 0);
            rig.noteOff (91, 4);   // one-shot: the key going up changes nothing
            EXPECT_NE (rig.engine.gestureVoice (0).pickup, nullptr);
        }
        else
        {
            EXPECT_EQ (rig.engine.gesturesPlayed.load(), 0);
            ASSERT_EQ (rig.engine.pendingEvents(), 1);   // an ordinary note (too high for any string)
            EXPECT_EQ (rig.engine.pendingEvent (0).note, 91);
        }
        rig.noteOn (89);   // not a gesture key
        EXPECT_EQ (rig.engine.gesturesPlayed.load(), keys ? 1 : 0);
    }
}

TEST (EngineMidi, SgLeadSlidesOrHammersFromTheOnlyHeldNote)
{
    TestBank bank;
    bank.set->articulations = std::make_unique<SampleSet::ArticulationTables>();
    // With the other entries null, the two set below are the only articulation recordings the
    // engine can find.
    for (auto& t : *bank.set->articulations)
        t.fill (nullptr);
    const auto& slide = addConstant (*bank.set, 0.12f, 4800);
    const auto& legato = addConstant (*bank.set, 0.13f, 4800);
    (*bank.set->articulations)[5][66] = &slide;    // slide up two semitones to key 66
    (*bank.set->articulations)[10][66] = &legato;  // hammer-on two semitones up to key 66

    // A null expected recording means the note must be picked in the normal way, using neither the
    // slide nor the legato. secondHeld adds another held key, so that the old note is no longer
    // the only one.
    struct Case { const char* name; int articulation; bool secondHeld; int channel; const GuitarSample* expected; };
    const Case cases[] {
        { "slide", 1, false, 1, &slide },
        { "legato", 2, false, 1, &legato },
        { "slide with two held", 1, true, 1, nullptr },
        { "slide on another channel", 1, false, 2, nullptr },
        { "picked", 0, false, 1, nullptr },
    };
    for (const auto& c : cases)
    {
        auto s = steadySettings();
        s.leadArticulation = c.articulation;
        EngineRig rig (bank.get(), s);
        rig.noteOn (64);   // high E open
        if (c.secondHeld)
            rig.noteOn (55);
        rig.tick (10);
        rig.noteOn (66, 0.6f, c.channel);
        rig.tick();
        const int slot = rig.slotOfNote (66);
        // slotOfNote gives -1 when the note has no voice, so this has to stop the test before the
        // slot is used as an index.
        ASSERT_GE (slot, 0) << c.name;
        const auto& v = rig.engine.voice (slot);
        if (c.expected != nullptr)
        {
            EXPECT_EQ (v.pickup, c.expected) << c.name;
            EXPECT_EQ (v.string, 5) << c.name;
            EXPECT_TRUE (rig.engine.voice (rig.slotOfNote (64)).released) << c.name;   // the old note is damped
        }
        else
        {
            EXPECT_NE (v.pickup, &slide) << c.name;
            EXPECT_NE (v.pickup, &legato) << c.name;
        }
    }
}

// The read position moves by 2^(semitones/12) frames per sample on an open string: 1 at the
// centre, about 0.944 at 4096 and about 0.891 at 0. The first tick starts the voice and the second
// one measures the step.
TEST (EngineMidi, PitchWheelCentreIsNeutralAndExtremesAreTwoSemitones)
{
    TestBank bank;
    EngineRig rig (bank.get());
    for (const auto& [value, semitones] : { std::pair { 8192, 0.0 }, std::pair { 0, -2.0 }, std::pair { 4096, -1.0 } })
    {
        rig.engine.handle (juce::MidiMessage::pitchWheel (1, value));
        rig.engine.pluck (5, 0, 0.5f);
        rig.tick();
        const int slot = rig.engine.voiceOnString (5);
        const double before = rig.engine.voice (slot).position;
        rig.tick();
        EXPECT_NEAR (rig.engine.voice (slot).position - before, std::pow (2.0, semitones / 12.0), 1e-6) << value;
    }
}

// Bytes above 127 where a MIDI message holds data (hosts may pass them unchecked) drop the whole
// message in every kind of message and both modes: nothing it could mean is played or applied.
TEST (EngineMidi, MessagesWithDataBytesAbove127AreDropped)
{
    // Builds the message from bytes exactly as given, so values above 127 reach the engine. The
    // length passed on is the number of bytes listed, which also allows a message that is too
    // short.
    const auto raw = [] (std::initializer_list<int> bytes)
    {
        juce::uint8 data[3] {};
        int n = 0;
        for (const auto b : bytes)
            data[n++] = static_cast<juce::uint8> (b);
        return juce::MidiMessage (data, n);
    };
    struct Case
    {
        const char* what;
        juce::MidiMessage message;
    };
    // Masking to seven bits would turn several of these into working messages: 157 - 128 = 29 is
    // the stop key, and 135 - 128 = 7 is volume. The last case has no byte above 127 and is
    // dropped because its velocity is missing.
    const Case cases[] = {
        { "note-on, key 159", raw ({ 0x90, 159, 100 }) },
        { "note-on, key 29 + 128 (the stop key when masked)", raw ({ 0x90, 157, 100 }) },
        { "note-on, velocity 200", raw ({ 0x90, 60, 200 }) },
        { "volume 255", raw ({ 0xb0, 7, 0xff }) },
        { "expression 200", raw ({ 0xb0, 11, 200 }) },
        { "controller 135 (7 when masked)", raw ({ 0xb0, 135, 10 }) },
        { "All Sound Off with value 128", raw ({ 0xb0, 120, 128 }) },
        { "pitch wheel high byte 255", raw ({ 0xe0, 0, 0xff }) },
        { "key pressure on key 200", raw ({ 0xa0, 200, 127 }) },
        { "channel pressure 255", raw ({ 0xd0, 0xff }) },
        { "a note-on cut short", raw ({ 0x90, 60 }) },
    };
    for (const int mode : { MidiMode::notes, MidiMode::chordKeys })
    {
        auto settings = unscaled();
        settings.midiMode = mode;

        // The expected sound comes from a second engine with the same settings that never gets the
        // bad message, so the test needs no knowledge of what key 64 plays in either mode.
        TestBank reference;
        EngineRig clean (reference.get(), settings);
        clean.noteOn (64, 1.0f);
        const auto expected = clean.render (400);

        for (const auto& c : cases)
        {
            TestBank bank;
            EngineRig rig (bank.get(), settings);
            rig.noteOn (64, 1.0f);
            // Sent while the note is still pending, so a stop or a volume change that got through
            // would affect the output from the first sample on.
            rig.engine.handle (c.message);
            const auto out = rig.render (400);
            // The samples are compared for exact equality, so even a slight change in level or
            // pitch counts as the message having been applied.
            EXPECT_EQ (out, expected) << c.what << ", mode " << mode;
        }
    }
}
