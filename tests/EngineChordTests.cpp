// Chords, strums, picking, the auto pick and Chord keys mode with smooth chord changes.
// Shapes come from the shipped chord table: E major is [0, 2, 2, 1, 0, 0], A major
// [-1, 0, 2, 2, 2, 0], C major [-1, 3, 2, 0, 1, 0] (the first fingering of each).

#include "support/EngineFixtures.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

using namespace acoustic;
using kolvar::testing::EngineRig;
using kolvar::testing::steadySettings;
using kolvar::testing::TestBank;

namespace
{
// Plays chords on an engine rig and checks both the queue of pending notes and the voices that
// come out of it. A chord call or chord key first queues events with their string, note, time,
// velocity, attack and key; ticking the rig turns the due ones into voices, so queue checks come
// before the ticks that would consume the events. Times are in samples at 48000 Hz, 48 to the
// millisecond. Strings count from 0, the lowest, to 5; fret -1 means no note, and key -1 that no
// chord key owns it. Settings edited on the rig take effect with apply().
constexpr int E = 4, A = 9;   // pitch classes

EngineSettings chordSettings (int root = E)
{
    auto s = steadySettings();
    s.root = root;
    return s;
}

std::vector<int> pendingStrings (const GuitarEngine& engine)
{
    // Reads the queue without consuming it, in the order the engine keeps it, which callers
    // compare with the order of play.
    std::vector<int> strings;
    for (int i = 0; i < engine.pendingEvents(); ++i)
        strings.push_back (engine.pendingEvent (i).string);
    return strings;
}

std::vector<int> order (GuitarEngine& engine)
{
    // Up and back over six strings gives 10 entries, the longest order expected here, so 12 places
    // are enough. Pointers cannot be elements of this vector, so the braces in the return build it
    // from the range o to o + n.
    int o[12];
    const int n = engine.pickingOrder (engine.currentShape(), o);
    return { o, o + n };
}

// Ticks until `count` voices have started and records the string of each.
std::vector<int> startedStrings (EngineRig& rig, int count, int maxSamples)
{
    // At most one string is noted per tick: voices starting in the same sample would be recorded
    // as one, the last. maxSamples ends the wait when too few voices start, and the short list
    // then fails the caller's comparison.
    std::vector<int> strings;
    auto seen = rig.engine.startCount.load();
    for (int i = 0; i < maxSamples && static_cast<int> (strings.size()) < count; ++i)
    {
        rig.tick();
        if (rig.engine.startCount.load() != seen)
        {
            seen = rig.engine.startCount.load();
            strings.push_back (rig.engine.lastString.load());
        }
    }
    return strings;
}
} // namespace

TEST (EngineChords, CurrentShapeFollowsTheChordParametersAndMutesDisabledStrings)
{
    TestBank bank;
    auto s = chordSettings (E);
    EngineRig rig (bank.get(), s);
    auto shape = rig.engine.currentShape();
    EXPECT_EQ (std::vector<int> (shape.frets, shape.frets + 6), (std::vector<int> { 0, 2, 2, 1, 0, 0 }));

    // Bit n of the mask enables string n. Clearing bit 3 leaves 0x37 and turns fret 1 on string 3
    // into -1, while the other frets stay.
    rig.settings.stringMask = 0x3F & ~(1 << 3);
    rig.apply();
    shape = rig.engine.currentShape();
    EXPECT_EQ (std::vector<int> (shape.frets, shape.frets + 6), (std::vector<int> { 0, 2, 2, -1, 0, 0 }));
}

TEST (EngineChords, SeventyMillisecondDownStrumSpreadsTheStringsOnItsCurve)
{
    TestBank bank;
    EngineRig rig (bank.get(), chordSettings (E));
    // Starting at sample 100 shows that event times are absolute; the check below subtracts the
    // 100 again.
    rig.tick (100);
    rig.engine.playChord (1, false, -1, 1, 0);
    ASSERT_EQ (rig.engine.pendingEvents(), 6);

    // The gaps shrink along the stroke, from 17.5 ms before string 1 to 12.2 ms before string 5,
    // so the strum speeds up. The notes are the open strings 40 45 50 55 59 64 plus the frets 0 2
    // 2 1 0 0.
    const double expectedMs[] { 0.0, 17.5, 31.8, 45.1, 57.8, 70.0 };
    const int notes[] { 40, 47, 52, 56, 59, 64 };
    for (int i = 0; i < 6; ++i)
    {
        const auto& e = rig.engine.pendingEvent (i);
        EXPECT_EQ (e.string, i);
        EXPECT_EQ (e.note, notes[i]);
        EXPECT_NEAR ((e.time - 100) / 48.0, expectedMs[i], 0.05) << i;
        // Each string is 0.023 softer than the one before, from 1.0 on string 0 to 0.885 on string
        // 5, times the velocity setting.
        EXPECT_FLOAT_EQ (e.velocity, (1.0f - 0.023f * i) * rig.settings.velocity);
        EXPECT_FLOAT_EQ (e.attack, -0.035f);
        EXPECT_TRUE (e.chordVoice);
        EXPECT_EQ (e.key, -1);
    }

    // 4000 samples outlast the 3360 of a 70 ms strum, so the last string has time to start.
    EXPECT_EQ (startedStrings (rig, 6, 4000), (std::vector<int> { 0, 1, 2, 3, 4, 5 }));
}

TEST (EngineChords, UpStrumRunsFromTheHighStringWithRisingLevels)
{
    TestBank bank;
    EngineRig rig (bank.get(), chordSettings (A));
    rig.engine.playChord (-1, false, -1, 1, 0);
    EXPECT_EQ (pendingStrings (rig.engine), (std::vector<int> { 5, 4, 3, 2, 1 }));   // A major mutes string 0
    for (int i = 0; i < rig.engine.pendingEvents(); ++i)
    {
        const auto& e = rig.engine.pendingEvent (i);
        // The level goes with the string number: string 5, struck first, gets 1.01 and string 1,
        // struck last, 0.826, before the velocity setting.
        EXPECT_FLOAT_EQ (e.velocity, (0.78f + 0.046f * e.string) * rig.settings.velocity);
        EXPECT_FLOAT_EQ (e.attack, 0.08f);
    }
    // Five strings play, yet the last still falls at 70 ms, sample 3360: the spread covers the
    // notes played, not six fixed places.
    EXPECT_EQ (rig.engine.pendingEvent (4).time, static_cast<std::int64_t> (0.07 * 48000.0));
}

TEST (EngineChords, HumanizeKeepsStrumNotesInOrderAndVelocitiesInRange)
{
    TestBank bank;
    auto s = chordSettings (E);
    s.humanize = 1.0f;
    s.strum = 5.0f;   // short strum: the jitter could reorder notes, the order rule must not let it
    EngineRig rig (bank.get(), s);
    for (int round = 0; round < 20; ++round)
    {
        // Empties the queue, so the six events counted below belong to this round.
        rig.engine.stop();
        rig.engine.playChord (1, false, -1, 1, 0);
        ASSERT_EQ (rig.engine.pendingEvents(), 6);
        for (int i = 0; i < 6; ++i)
        {
            const auto& e = rig.engine.pendingEvent (i);
            EXPECT_EQ (e.string, i);
            // 5 ms is 240 samples, about 42 to 60 between neighbours before jitter. Equal times
            // are allowed; a later string may not come before an earlier one.
            if (i > 0)
                EXPECT_GE (e.time, rig.engine.pendingEvent (i - 1).time);
            EXPECT_GE (e.velocity, 0.008f);
            EXPECT_LE (e.velocity, 1.0f);
        }
    }
}

TEST (EngineChords, OneStringStrumAndPickSoundAtOnce)
{
    for (const bool pick : { false, true })
    {
        // The bank is declared before the rig, so it is destroyed after it and outlives the engine
        // that plays from it.
        TestBank bank;
        auto s = chordSettings (E);
        s.stringMask = 1 << 3;
        EngineRig rig (bank.get(), s);
        rig.tick (50);
        rig.engine.playChord (1, pick, -1, 1, 0);
        ASSERT_EQ (rig.engine.pendingEvents(), 1);
        // A lone string has no spread and no grid offset, so it is due at the current sample. Its
        // strum level still depends on the string number, 1 - 0.023 x 3 = 0.931, while the first
        // picked note gets full level.
        EXPECT_EQ (rig.engine.pendingEvent (0).time, 50);
        EXPECT_EQ (rig.engine.pendingEvent (0).string, 3);
        EXPECT_FLOAT_EQ (rig.engine.pendingEvent (0).velocity, pick ? rig.settings.velocity : (1.0f - 0.069f) * rig.settings.velocity);
        rig.tick();
        EXPECT_EQ (rig.engine.frets[3].load(), 1);
    }
}

TEST (EngineChords, PickingPlaysOneStringPerGridStep)
{
    TestBank bank;
    auto s = chordSettings (E);
    s.tempo = 120.0;
    s.division = 2;   // 1/16: 6000 samples
    s.pattern = 1;    // descending
    EngineRig rig (bank.get(), s);
    rig.engine.playChord (1, true, -1, 1, 0);
    ASSERT_EQ (rig.engine.pendingEvents(), 6);
    for (int i = 0; i < 6; ++i)
    {
        const auto& e = rig.engine.pendingEvent (i);
        EXPECT_EQ (e.string, 5 - i);
        EXPECT_EQ (e.time, i * 6000);
        // The accent goes with the place in the pass, not with the string: string 5 has it here
        // because the pattern descends.
        EXPECT_FLOAT_EQ (e.velocity, (i == 0 ? 1.0f : 0.92f) * rig.settings.velocity);
        EXPECT_FLOAT_EQ (e.attack, 0.0f);
    }
}

TEST (EngineChords, PickingPatterns)
{
    TestBank bank;
    auto s = chordSettings (E);
    EngineRig rig (bank.get(), s);

    struct Case { int pattern; int mask; std::vector<int> expected; };
    // Pattern 2 goes up and back without repeating the turning points, so n strings give 2n - 2
    // entries: 10 for six, 4 for three, 2 for two. By that rule one string would give none, yet it
    // has to play once. With no string enabled the order is empty.
    const Case cases[] {
        { 0, 0x3F, { 0, 1, 2, 3, 4, 5 } },
        { 1, 0x3F, { 5, 4, 3, 2, 1, 0 } },
        { 2, 0x3F, { 0, 1, 2, 3, 4, 5, 4, 3, 2, 1 } },
        { 2, 0x07, { 0, 1, 2, 1 } },
        { 2, 0x03, { 0, 1 } },
        { 2, 0x20, { 5 } },
        { 1, 0x00, {} },
    };
    for (const auto& c : cases)
    {
        rig.settings.pattern = c.pattern;
        rig.settings.stringMask = c.mask;
        rig.apply();
        EXPECT_EQ (order (rig.engine), c.expected) << "pattern " << c.pattern << " mask " << c.mask;
    }

    rig.settings.pattern = 3;
    rig.settings.stringMask = 0x3F;
    rig.apply();
    // Pattern 3 shuffles. Each draw must be a permutation of the six strings, which comparing the
    // sorted copy proves, and the eight draws must contain at least five different orders. There
    // are 720, so a few repeats are tolerated but a stuck order is not.
    std::vector<std::vector<int>> seen;
    for (int i = 0; i < 8; ++i)
    {
        auto o = order (rig.engine);
        auto sorted = o;
        std::sort (sorted.begin(), sorted.end());
        EXPECT_EQ (sorted, (std::vector<int> { 0, 1, 2, 3, 4, 5 }));
        seen.push_back (o);
    }
    // std::unique drops only adjacent duplicates, so equal orders have to be sorted next to each
    // other before they are counted.
    std::sort (seen.begin(), seen.end());
    EXPECT_GT (std::unique (seen.begin(), seen.end()) - seen.begin(), 4);
}

TEST (EngineChords, GridStepFollowsTempoAndDivisionWithinClamps)
{
    TestBank bank;
    EngineRig rig (bank.get());
    struct Case { double tempo; int division; double samples; };
    // A quarter note is 48000 x 60 / tempo samples, divided by 1, 2, 4 or 3 for divisions 0 to 3.
    // 500 bpm counts as 300 and gives 9600; 10 bpm counts as 30 and gives 96000.
    const Case cases[] {
        { 120.0, 3, 8000.0 },     // 1/8 triplet
        { 120.0, 0, 24000.0 },
        { 120.0, 1, 12000.0 },
        { 120.0, 2, 6000.0 },
        { 500.0, 0, 9600.0 },     // clamped to 300 bpm
        { 10.0, 0, 96000.0 },     // clamped to 30 bpm
        { 120.0, 7, 8000.0 },     // division clamped to the triplet
    };
    for (const auto& c : cases)
    {
        rig.settings.tempo = c.tempo;
        rig.settings.division = c.division;
        rig.apply();
        EXPECT_DOUBLE_EQ (rig.engine.stepSamples(), c.samples) << c.tempo << " " << c.division;
    }
}

TEST (EngineChords, AutoPickCyclesThePatternOnTheGrid)
{
    TestBank bank;
    auto s = chordSettings (E);
    s.tempo = 120.0;
    s.division = 3;   // 8000 samples
    s.pattern = 2;
    s.stringMask = 0x03;   // two strings alternate
    EngineRig rig (bank.get(), s);
    // The grid begins at the sample where arp is switched on, so the picks fall on 1000, 9000 and
    // so on rather than on multiples of 8000.
    rig.tick (1000);
    rig.settings.arp = true;
    rig.apply();

    std::vector<std::int64_t> times;
    std::vector<int> strings;
    auto seen = rig.engine.startCount.load();
    // Covers samples 1000 to 40999, so five picks fit and the loop ends just before the one due at
    // 41000.
    for (int i = 0; i < 8000 * 5; ++i)
    {
        // Read before the tick, so it is the position of the sample in which the voice starts, not
        // the one after it.
        const auto t = rig.engine.time();
        rig.tick();
        if (rig.engine.startCount.load() != seen)
        {
            seen = rig.engine.startCount.load();
            times.push_back (t);
            strings.push_back (rig.engine.lastString.load());
        }
    }
    EXPECT_EQ (times, (std::vector<std::int64_t> { 1000, 9000, 17000, 25000, 33000 }));
    EXPECT_EQ (strings, (std::vector<int> { 0, 1, 0, 1, 0 }));

    // Switching it off drops what is pending and stops the grid.
    rig.settings.arp = false;
    // This takes effect at 41000, exactly where the next pick is due. The 20000 samples after it
    // would hold picks at 41000, 49000 and 57000, and none of them may start a voice.
    rig.apply();
    rig.tick (20000);
    EXPECT_EQ (rig.engine.startCount.load(), seen);
}

TEST (EngineChords, ChordKeyStrumsItsChordAndPublishesRootAndKey)
{
    TestBank bank;
    auto s = chordSettings (0);
    s.midiMode = 1;
    // Differs from the velocity of the key played below, so a level taken from the wrong one would
    // show.
    s.velocity = 100.0f / 127.0f;
    EngineRig rig (bank.get(), s);
    rig.noteOn (57, 0.5f);   // A
    // The expected value makes the same trip through a MIDI message, because 0.5 x 127 is 63.5 and
    // a 7-bit velocity must be a whole number.
    const float velocity = juce::MidiMessage::noteOn (1, 57, 0.5f).getFloatVelocity();
    // 57 modulo 12 is 9, so the key overrides the parameter root of 0.
    EXPECT_EQ (rig.engine.midiRoot.load(), A);
    EXPECT_EQ (rig.engine.midiKey.load(), 57);
    EXPECT_EQ (pendingStrings (rig.engine), (std::vector<int> { 1, 2, 3, 4, 5 }));
    for (int i = 0; i < rig.engine.pendingEvents(); ++i)
    {
        const auto& e = rig.engine.pendingEvent (i);
        EXPECT_EQ (e.key, 57);
        EXPECT_FLOAT_EQ (e.velocity, (1.0f - 0.023f * e.string) * velocity);   // the key's velocity
    }
    EXPECT_FLOAT_EQ (rig.engine.currentSettings().velocity, 100.0f / 127.0f);   // restored

    // An octave up plays the same fingering 12 frets higher.
    rig.noteOn (69);
    const auto shape = rig.engine.currentShape();
    EXPECT_EQ (std::vector<int> (shape.frets, shape.frets + 6), (std::vector<int> { -1, 12, 14, 14, 14, 12 }));
}

TEST (EngineChords, StrokeSettingChoosesWhatAChordKeyDoes)
{
    for (const int stroke : { 0, 1, 2 })
    {
        TestBank bank;
        auto s = chordSettings (0);
        s.midiMode = 1;
        s.stroke = stroke;
        EngineRig rig (bank.get(), s);
        rig.noteOn (52);
        ASSERT_EQ (rig.engine.pendingEvents(), 6);
        const auto& first = rig.engine.pendingEvent (0);
        const auto& last = rig.engine.pendingEvent (5);
        // Stroke 0 strums down, 1 strums up and 2 picks on the grid. A strum puts its last note at
        // 70 ms, sample 3360, whichever way it runs; picking puts it five grid steps on.
        EXPECT_EQ (first.string, stroke == 1 ? 5 : 0) << stroke;
        EXPECT_EQ (last.time, stroke == 2 ? 5 * static_cast<std::int64_t> (rig.engine.stepSamples()) : 3360) << stroke;
    }
}

TEST (EngineChords, KeySwitchesPlayTheCurrentChordAtTheKeyVelocityInBothModes)
{
    for (const int mode : { 0, 1 })
    {
        TestBank bank;
        auto s = chordSettings (E);
        s.midiMode = mode;
        s.velocity = 100.0f / 127.0f;
        EngineRig rig (bank.get(), s);
        // Key 26 strums up and key 28, below, picks, both on the E chord of the parameters.
        // Neither selects a chord, so their events carry no key.
        rig.noteOn (26, 0.5f);
        const float velocity = juce::MidiMessage::noteOn (1, 26, 0.5f).getFloatVelocity();
        EXPECT_EQ (pendingStrings (rig.engine), (std::vector<int> { 5, 4, 3, 2, 1, 0 })) << mode;
        EXPECT_FLOAT_EQ (rig.engine.pendingEvent (0).velocity, (0.78f + 0.046f * 5) * velocity);
        EXPECT_EQ (rig.engine.pendingEvent (0).key, -1);
        EXPECT_EQ (rig.engine.midiKey.load(), -1);   // not a chord key
        // Clears the up strum, so index 1 below is the second picked note. Nothing has been ticked
        // yet, so it is due one grid step after 0.
        rig.engine.stop();
        rig.noteOn (28);
        EXPECT_EQ (rig.engine.pendingEvent (1).time, static_cast<std::int64_t> (rig.engine.stepSamples()));
    }
}

TEST (EngineChords, NewChordKeyCancelsPendingStrumNotes)
{
    TestBank bank;
    auto s = chordSettings (0);
    s.midiMode = 1;
    // A smooth change would leave out the strings whose notes stay the same; without it, all five
    // strings of A major are queued again.
    s.legato = false;
    EngineRig rig (bank.get(), s);
    rig.noteOn (52);
    // String 1 is due at 17.5 ms, sample 840, and string 2 at 31.8 ms, about sample 1526, so 1000
    // falls between them.
    rig.tick (1000);   // strings 0 and 1 started, the rest pending
    EXPECT_EQ (rig.engine.startCount.load(), 2);
    rig.noteOn (57);
    for (int i = 0; i < rig.engine.pendingEvents(); ++i)
        EXPECT_EQ (rig.engine.pendingEvent (i).key, 57);
    // The loop above would also pass on an empty queue; this count makes sure the new strum is
    // there.
    EXPECT_EQ (rig.engine.pendingEvents(), 5);
}

TEST (EngineChords, ReleasingAChordKeyCancelsItsPendingNotesAndReleasesItsVoices)
{
    TestBank bank;
    auto s = chordSettings (0);
    s.midiMode = 1;
    EngineRig rig (bank.get(), s);
    rig.noteOn (52);
    rig.noteOn (52);   // the same key twice must be released twice
    rig.tick (4000);
    // Both presses came at the same sample. Six voices rather than twelve show that the second
    // strum replaced the first in the queue.
    const int sounding = rig.engine.soundingVoices();
    EXPECT_EQ (sounding, 6);
    rig.noteOff (52);
    // A slot without a pickup recording is free, so its released flag says nothing and is skipped.
    for (int i = 0; i < rig.engine.voiceSlots(); ++i)
        if (rig.engine.voice (i).pickup != nullptr)
            EXPECT_FALSE (rig.engine.voice (i).released);
    rig.noteOff (52);
    for (int i = 0; i < rig.engine.voiceSlots(); ++i)
        if (rig.engine.voice (i).pickup != nullptr && rig.engine.voice (i).key == 52)
            EXPECT_TRUE (rig.engine.voice (i).released);

    rig.noteOn (57);
    // About 4 ms into a 70 ms strum, so notes are still queued when the key goes up.
    rig.tick (200);
    rig.noteOff (57);
    EXPECT_EQ (rig.engine.pendingEvents(), 0);
}

TEST (EngineChords, SmoothChordChangeKeepsCommonNotesAndDampsTheOthers)
{
    // E major 40 47 52 56 59 64 to A major - 45 52 57 61 64: strings 2 and 5 keep their notes.
    for (const bool legato : { true, false })
    {
        TestBank bank;
        auto s = chordSettings (0);
        s.midiMode = 1;
        s.legato = legato;
        EngineRig rig (bank.get(), s);
        rig.noteOn (52);
        rig.tick (4000);
        const auto before = rig.engine.startCount.load();
        // Slots and ages are noted before the change, because afterwards a string may have another
        // voice. Looking at the same slots later tells a note that kept ringing from one struck
        // again.
        const int keptSlots[] { rig.engine.voiceOnString (2), rig.engine.voiceOnString (5) };
        const std::int64_t keptAges[] { rig.engine.voice (keptSlots[0]).age, rig.engine.voice (keptSlots[1]).age };
        const int lowSlot = rig.engine.voiceOnString (0);
        const int changedSlot = rig.engine.voiceOnString (3);

        rig.noteOn (57);
        if (legato)
        {
            EXPECT_EQ (pendingStrings (rig.engine), (std::vector<int> { 1, 3, 4 }));
            for (const int slot : keptSlots)
            {
                EXPECT_FALSE (rig.engine.voice (slot).released);
                // A kept voice passes to the new key, so that it follows the release of 57 and no
                // longer that of 52.
                EXPECT_EQ (rig.engine.voice (slot).key, 57);
            }
            EXPECT_TRUE (rig.engine.voice (lowSlot).released);
            // The gate falls from 1 to 0 in equal steps over 32.4 ms, which is 32.4 x 48 = 1555.2
            // samples. String 3 is damped the same way although a new note is coming on it.
            EXPECT_NEAR (rig.engine.voice (changedSlot).gateStep, 1.0f / (32.4f * 48.0f), 1e-9f);
            EXPECT_NEAR (rig.engine.voice (lowSlot).gateStep, 1.0f / (32.4f * 48.0f), 1e-9f);
        }
        else
        {
            EXPECT_EQ (pendingStrings (rig.engine), (std::vector<int> { 1, 2, 3, 4, 5 }));
        }

        // The low string has no note in A major: damped over 32.4 ms by a smooth change, left
        // ringing otherwise.
        rig.tick (1500);
        // After 1500 samples the gate is at about 1 - 1500 / 1555.2 = 0.035, so the open string,
        // fret 0, still counts as sounding. The next 100 samples pass the end of the fade and
        // clear it to -1.
        EXPECT_EQ (rig.engine.frets[0].load(), 0);
        rig.tick (100);
        EXPECT_EQ (rig.engine.frets[0].load(), legato ? -1 : 0);
        // Brings the total to 3600 samples, past the 3360 of the strum, so the count of new starts
        // is final.
        rig.tick (2000);
        EXPECT_EQ (rig.engine.startCount.load() - before, legato ? 3 : 5);
        if (legato)
            for (int k = 0; k < 2; ++k)
            {
                // The age stays equal across 3600 samples, so it marks when the note began and is
                // not a running count.
                EXPECT_EQ (rig.engine.voice (keptSlots[k]).age, keptAges[k]);   // never restruck
                EXPECT_NE (rig.engine.voice (keptSlots[k]).pickup, nullptr);
            }
    }
}

TEST (EngineChords, ChordKeyReleasedThirtyMillisecondsBeforeTheNextStillConnects)
{
    // 1440 and 2400 samples: the limit for connecting lies between the two gaps, and the test does
    // not pin it more closely.
    for (const int gapMs : { 30, 50 })
    {
        TestBank bank;
        auto s = chordSettings (0);
        s.midiMode = 1;
        EngineRig rig (bank.get(), s);
        rig.noteOn (52);
        rig.tick (4000);
        const int kept = rig.engine.voiceOnString (5);
        rig.noteOff (52);
        rig.tick (gapMs * 48);
        // The voice is already releasing after either gap, so connecting means taking a release
        // back, not holding one off.
        ASSERT_TRUE (rig.engine.voice (kept).released);
        const auto before = rig.engine.startCount.load();
        rig.noteOn (57);
        if (gapMs == 30)
        {
            EXPECT_FALSE (rig.engine.voice (kept).released) << gapMs;
            EXPECT_FALSE (rig.engine.voice (kept).releasePending);
            EXPECT_FLOAT_EQ (rig.engine.voice (kept).gateTo, 1.0f);
            EXPECT_FLOAT_EQ (rig.engine.voice (kept).gateStep, 1.0f / 240.0f);   // back up over 5 ms
            EXPECT_EQ (pendingStrings (rig.engine), (std::vector<int> { 1, 3, 4 }));
        }
        else
        {
            // Too late to connect, so strings 2 and 5 are struck again although their notes are
            // the same.
            EXPECT_EQ (pendingStrings (rig.engine), (std::vector<int> { 1, 2, 3, 4, 5 })) << gapMs;
        }
        rig.tick (4000);
        EXPECT_EQ (rig.engine.startCount.load() - before, gapMs == 30 ? 3 : 5);
    }
}

TEST (EngineChords, ChordKeysDriveTheAutoPickAndItsPhaseSurvivesASmoothChange)
{
    TestBank bank;
    auto s = chordSettings (0);
    s.midiMode = 1;
    s.arp = true;
    s.tempo = 120.0;
    s.division = 1;   // 12000 samples
    s.velocity = 100.0f / 127.0f;
    EngineRig rig (bank.get(), s);
    rig.tick (500);   // the grid runs on the parameter chord (C major) from the start
    const auto parameterPicks = rig.engine.startCount.load();
    // The one pick fell at sample 0; on this grid the next would be due at 12000.
    EXPECT_EQ (parameterPicks, 1);

    rig.tick (3000);
    rig.noteOn (52, 0.5f);   // restarts the grid on the chord key
    EXPECT_DOUBLE_EQ (rig.engine.nextAutoPickStep(), 3500.0);
    rig.tick();
    // C major mutes string 0 and E major plays it open, so a pick on it must come from the key's
    // chord.
    EXPECT_EQ (rig.engine.lastString.load(), 0);
    const auto& v = rig.engine.voice (rig.engine.voiceOnString (0));
    EXPECT_EQ (v.key, 52);
    EXPECT_TRUE (v.chordVoice);

    rig.tick (4000);
    rig.noteOn (57);         // a smooth change keeps the grid phase: next step still at 15500
    // The current sample is 7501. A restart would put the next step there, while 3500 + 12000 =
    // 15500 is the grid begun by the first key.
    EXPECT_DOUBLE_EQ (rig.engine.nextAutoPickStep(), 15500.0);

    rig.noteOff (52);
    rig.noteOff (57);        // released: the auto pick pauses
    EXPECT_FALSE (rig.engine.autoPickRunning());
    const auto picks = rig.engine.startCount.load();
    // Spans more than two grid steps of 12000, so a pick still running would show in the count.
    rig.tick (30000);
    EXPECT_EQ (rig.engine.startCount.load(), picks);
}

TEST (EngineChords, PedalAndLetRingKeepTheAutoPickAndNotesGoing)
{
    for (const bool ring : { false, true })
    {
        TestBank bank;
        auto s = chordSettings (0);
        s.midiMode = 1;
        s.arp = true;
        s.ring = ring;
        EngineRig rig (bank.get(), s);
        // The pedal, controller 64, and the ring setting are tried one at a time, so each has to
        // hold the notes by itself.
        if (! ring)
            rig.cc (64, 127);
        rig.noteOn (52);
        rig.tick (100);
        rig.noteOff (52);
        EXPECT_TRUE (rig.engine.autoPickRunning()) << ring;
        const int slot = rig.engine.voiceOnString (0);
        // The key going up is remembered as releasePending while released stays false. Lifting the
        // pedal or switching ring off then turns it into a real release.
        EXPECT_FALSE (rig.engine.voice (slot).released);
        EXPECT_TRUE (rig.engine.voice (slot).releasePending);

        if (ring)
        {
            rig.settings.ring = false;   // switching "Let notes ring" off lets go of everything
            rig.apply();
        }
        else
        {
            rig.cc (64, 0);
        }
        EXPECT_TRUE (rig.engine.voice (slot).released) << ring;
        // The key is already up, so with the pedal or ring gone nothing holds the chord and the
        // auto pick stops too.
        EXPECT_FALSE (rig.engine.autoPickRunning()) << ring;
    }
}

TEST (EngineChords, ChordParameterChangeHandsTheChordBackToTheParameters)
{
    TestBank bank;
    auto s = chordSettings (0);
    s.midiMode = 1;
    EngineRig rig (bank.get(), s);
    rig.noteOn (52);
    ASSERT_EQ (rig.engine.midiKey.load(), 52);
    // No sample has been ticked, so the key's whole strum is still queued; the change has to drop
    // it together with the published key and root.
    rig.settings.quality = 1;
    rig.apply();
    EXPECT_EQ (rig.engine.midiKey.load(), -1);
    EXPECT_EQ (rig.engine.midiRoot.load(), -1);
    EXPECT_EQ (rig.engine.pendingEvents(), 0);
    const auto shape = rig.engine.currentShape();   // C minor from the parameters
    EXPECT_EQ (shape.bass, 0);
}

TEST (EngineChords, DisablingAChordStringReleasesItAndDropsItsPendingNotes)
{
    TestBank bank;
    EngineRig rig (bank.get(), chordSettings (E));
    rig.engine.playChord (1, false, -1, 1, 0);
    rig.tick (1000);   // strings 0 and 1 sound
    // Puts a voice on string 4 that is not part of the chord, while the chord's own note for that
    // string is still queued.
    rig.engine.pluck (4, 3, 0.5f);
    rig.tick();
    // The mask becomes 0x0D, leaving strings 0, 2 and 3. Strings 2 to 5 were still queued, so the
    // notes for 4 and 5 go.
    rig.settings.stringMask = 0x3F & ~((1 << 1) | (1 << 4) | (1 << 5));
    rig.apply();
    EXPECT_EQ (pendingStrings (rig.engine), (std::vector<int> { 2, 3 }));
    const auto& chordVoice = rig.engine.voice (rig.engine.voiceOnString (1));
    EXPECT_TRUE (chordVoice.released);
    // 720 samples, a release of 15 ms.
    EXPECT_FLOAT_EQ (chordVoice.gateStep, 1.0f / 720.0f);
    EXPECT_FALSE (rig.engine.voice (rig.engine.voiceOnString (4)).released);   // a pluck is not a chord voice
    EXPECT_FALSE (rig.engine.voice (rig.engine.voiceOnString (0)).released);
}

TEST (EngineChords, StopResetsTheChordStateAndPausesTheAutoPick)
{
    TestBank bank;
    auto s = chordSettings (0);
    s.midiMode = 1;
    s.arp = true;
    EngineRig rig (bank.get(), s);
    rig.noteOn (52);
    rig.tick (100);
    EXPECT_TRUE (rig.engine.autoPickRunning());
    rig.engine.stop();
    EXPECT_FALSE (rig.engine.autoPickRunning());
    EXPECT_EQ (rig.engine.midiKey.load(), -1);
    // The key is forgotten although no note-off came for it.
    EXPECT_EQ (rig.engine.heldKeyCount (1, 52), 0);
    // The next grid place is one whole step after the stop at sample 100, but the auto pick stays
    // paused, so the 50000 samples below pass without a new voice.
    EXPECT_DOUBLE_EQ (rig.engine.nextAutoPickStep(), 100.0 + rig.engine.stepSamples());
    rig.tick (50000);
    EXPECT_EQ (rig.engine.soundingVoices(), 0);

    // The next chord key restarts it at once.
    rig.noteOn (57);
    rig.tick();
    EXPECT_EQ (rig.engine.soundingVoices(), 1);
}
