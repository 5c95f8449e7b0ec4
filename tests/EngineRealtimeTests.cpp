// The engine runs on the audio thread: a busy performance must neither allocate nor lock.

#include "support/AllocationCounter.h"
#include "support/EngineFixtures.h"
#include "support/LockCounter.h"

#include <gtest/gtest.h>

#include <vector>

using namespace acoustic;
using kolvar::testing::AllocationCounter;
using kolvar::testing::EngineRig;
using kolvar::testing::LockCounter;
using kolvar::testing::steadySettings;
using kolvar::testing::TestBank;

// Builds 160 blocks of MIDI and settings up front, then plays them through one engine while two
// counters watch, mixing direct calls, bank changes and a stop with the messages. The periods
// differ from block to block, so features overlap in many combinations.
TEST (EngineRealtime, BusyPerformanceNeitherAllocatesNorLocks)
{
    TestBank first, second;
    second.set->articulations = std::make_unique<SampleSet::ArticulationTables>();
    for (auto& t : *second.set->articulations)
        t.fill (first.sustain[2][1]);

    auto s = steadySettings();
    s.humanize = 0.7f;
    s.gestureKeys = true;
    s.gestureLevel = 0.8f;
    s.microphone = 0.5f;
    s.tempo = 180.0;
    s.division = 2;
    EngineRig rig (first.get(), s);

    // Everything the audio thread is handed is built beforehand.
    constexpr int blockSize = 256;
    constexpr int blocks = 160;   // about 0.85 s
    std::vector<std::vector<juce::MidiMessage>> midi (blocks);
    std::vector<EngineSettings> settings (blocks, s);
    for (int b = 0; b < blocks; ++b)
    {
        auto& m = midi[static_cast<size_t> (b)];
        auto& e = settings[static_cast<size_t> (b)];
        // Keys run from 40 to 69, and the second note reaches 73 at most, so melody notes stay
        // clear of the gesture keys at 90 and 91.
        const int key = 40 + (b * 7) % 30;
        m.push_back (juce::MidiMessage::noteOn (1 + b % 3, key, 0.7f));
        m.push_back (juce::MidiMessage::noteOn (1, key + 4, 0.5f));
        // Repeats the channel and key formulas for block b - 3, so the note-off matches that
        // block's first note: block 7 releases key 68 on channel 2, started in block 4.
        if (b % 4 == 3)
            m.push_back (juce::MidiMessage::noteOff (1 + (b - 3) % 3, 40 + ((b - 3) * 7) % 30));
        if (b % 5 == 0)
            m.push_back (juce::MidiMessage::noteOn (1, 90 + b % 2, 0.9f));   // gesture keys
        if (b % 6 == 0)
            m.push_back (juce::MidiMessage::noteOn (1, 24 + 2 * (b % 3), 0.8f));   // strum / pick key switches
        m.push_back (juce::MidiMessage::pitchWheel (1, (b * 997) % 16384));
        m.push_back (juce::MidiMessage::controllerEvent (1, 1, b % 128));
        m.push_back (juce::MidiMessage::controllerEvent (2, 64, (b / 8) % 2 == 0 ? 127 : 0));
        m.push_back (juce::MidiMessage::channelPressureChange (1, (b * 3) % 128));
        m.push_back (juce::MidiMessage::aftertouchChange (1, key, 100));

        e.midiMode = (b / 40) % 2;             // Notes, then Chord keys
        e.arp = (b / 20) % 2 == 1;
        e.pattern = (b / 10) % 4;
        e.ring = (b / 30) % 2 == 1;
        // 0x2F clears bit 4, so one block in sixteen mutes string 4.
        e.stringMask = b % 16 == 15 ? 0x2F : 0x3F;
        e.root = (b / 12) % 12;
        e.setup.tuning[0] = (b / 50) % 2 == 0 ? 40 : 38;   // standard, then drop D
        e.setup.capo = b >= 140 ? 2 : 0;
        e.leadArticulation = (b / 7) % 4;
        e.palm = (b % 9) / 8.0f;
        e.tempo = 60.0 + b;
    }

    // Declared only after the banks, rig, messages and settings exist, because building those
    // allocates and would spoil the zero counts.
    AllocationCounter allocations;
    LockCounter locks;
    for (int b = 0; b < blocks; ++b)
    {
        rig.engine.setSettings (settings[static_cast<size_t> (b)]);
        rig.engine.setBank (b < 100 ? first.get() : second.get());
        if (b % 8 == 0)
            rig.engine.playChord (b % 16 == 0 ? 1 : -1, b % 24 == 0, -1, 1, 0);
        // With b a multiple of 3, b % 6 is 0 or 3, so these plucks land on strings 0 and 3.
        if (b % 3 == 0)
            rig.engine.pluck (b % 6, b % 13, 0.6f);
        if (b % 11 == 0)
            rig.engine.playGesture (b % 2, 0.7f, 1);
        // Stopping with 39 blocks still to come also covers starting again from silence.
        if (b == 120)
            rig.engine.stop();

        const auto& m = midi[static_cast<size_t> (b)];
        for (int i = 0; i < blockSize; ++i)
        {
            // Messages are spread through the block, one every 32 samples: message 3 goes in at
            // sample 96, just before that sample's tick.
            if (i % 32 == 0 && static_cast<size_t> (i / 32) < m.size())
                rig.engine.handle (m[static_cast<size_t> (i / 32)]);
            rig.engine.tick (rig.left, rig.right);
        }
    }

    EXPECT_EQ (allocations.allocations(), 0u);
    EXPECT_EQ (locks.locks(), 0u);
    // An idle engine would pass the zero checks too, so these two prove that notes and gestures
    // really played.
    EXPECT_GT (rig.engine.startCount.load(), 100);
    EXPECT_GT (rig.engine.gesturesPlayed.load(), 5);
}

// A control for the test above: a count of zero means something only if the counter notices a real
// lock.
TEST (EngineRealtime, LockCounterSeesLocks)
{
    juce::CriticalSection section;
    LockCounter locks;
    {
        const juce::ScopedLock lock (section);
    }
    EXPECT_EQ (locks.locks(), 1u);
}
