// The performance recorder: what the audio thread records reaches the message thread intact, in
// order, and when the consumer falls behind exactly the oldest events go, counted.

#include "engine/PerformanceRecorder.h"
#include "support/AllocationCounter.h"
#include "support/LockCounter.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

using namespace acoustic;
using Kind = PerformanceEvent::Kind;

namespace
{
// Copies the waiting events into a vector in the order drain hands them over. Draining also
// removes them, so a second call with nothing recorded in between returns an empty vector, which
// tests use to show that no event is left behind.
std::vector<PerformanceEvent> drainAll (PerformanceRecorder& recorder)
{
    std::vector<PerformanceEvent> events;
    recorder.drain ([&] (const PerformanceEvent& e) { events.push_back (e); });
    return events;
}

// Event number i carries a payload derived from i, so that a torn or misplaced slot shows.
void recordNumbered (PerformanceRecorder& recorder, std::int64_t i)
{
    // Event 200, for example, becomes note 72, velocity 0.2, string 2 and fret 12 (200 / 6 is 33,
    // less 21). The fields wrap at different lengths, so a slot mixed from two events is unlikely
    // to agree with one number.
    recorder.noteStarted (i, static_cast<int> (i % 128), static_cast<float> (i % 1000) / 1000.0f, static_cast<int> (i % 6),
                          static_cast<int> ((i / 6) % 21), static_cast<NoteSource> (i % noteSourceCount));
}

// Rebuilds the payload from the event's time with the formulas of recordNumbered, so the two must
// change together. Exact float comparison is right here because both sides do the same division. A
// gap event fails the check on its kind, so callers sort gaps out first.
bool carriesItsNumber (const PerformanceEvent& e)
{
    const auto i = e.time;
    return e.kind == Kind::noteStart && e.note == i % 128 && e.velocity == static_cast<float> (i % 1000) / 1000.0f
        && e.string == i % 6 && e.fret == (i / 6) % 21 && e.source == static_cast<NoteSource> (i % noteSourceCount);
}
} // namespace

TEST (EnginePerformanceRecorder, EveryKindOfEventArrivesAsItWasRecorded)
{
    struct Start
    {
        std::int64_t time;
        int note, string, fret;
        float velocity;
        NoteSource source;
    };
    // The rows sit on the edges: time 0 and maxTime, notes 0 and 127, strings 0 and 5, frets 0 and
    // 20. A third has no exact float form, so equality shows that the velocity is not rounded on
    // its way. The fourth time is 4147200000 samples, past the signed 32-bit range.
    const Start starts[] {
        { 0, 40, 0, 0, 0.008f, NoteSource::key },
        { 1, 127, 5, 20, 1.0f, NoteSource::strum },
        { 17, 0, 3, 7, 1.0f / 3.0f, NoteSource::pick },
        { 48000LL * 3600 * 24, 64, 4, 12, 0.5f, NoteSource::autoPick },
        { PerformanceEvent::maxTime, 52, 1, 15, 0.78f, NoteSource::pluck },
    };
    const NoteEnding endings[] { NoteEnding::released, NoteEnding::damped, NoteEnding::decayed };

    // The ring is larger than the number of events below, so nothing is overwritten and the loss
    // count must stay at zero.
    PerformanceRecorder recorder (64);
    for (const auto& s : starts)
        recorder.noteStarted (s.time, s.note, s.velocity, s.string, s.fret, s.source);
    for (int i = 0; i < 3; ++i)
        recorder.noteEnded (100 + i, 60 + i, i, endings[i]);
    recorder.noteResumed (200, 45, 1);
    recorder.cleared (300);
    recorder.clockReset (96000.0);
    recorder.noteStarted (5, 50, 0.25f, 2, 0, NoteSource::key);
    recorder.clockReset (44100.0);
    recorder.noteEnded (9, 50, 2, NoteEnding::damped);

    const auto events = drainAll (recorder);
    // Five starts, three endings, a resume, a clear, and two resets with one note event after
    // each: 5 + 3 + 1 + 1 + 4 = 14. The fixed indices below rely on this order, hence the fatal
    // assertion.
    ASSERT_EQ (events.size(), 14u);
    for (size_t i = 0; i < std::size (starts); ++i)
    {
        SCOPED_TRACE (i);
        const auto& e = events[i];
        EXPECT_EQ (e.kind, Kind::noteStart);
        EXPECT_EQ (e.time, starts[i].time);
        // Before the first reset events belong to epoch 0.
        EXPECT_EQ (e.epoch, 0);
        EXPECT_EQ (e.note, starts[i].note);
        EXPECT_EQ (e.string, starts[i].string);
        EXPECT_EQ (e.fret, starts[i].fret);
        EXPECT_EQ (e.velocity, starts[i].velocity);
        EXPECT_EQ (e.source, starts[i].source);
    }
    for (int i = 0; i < 3; ++i)
    {
        // The endings follow the five starts, so ending i is event 5 + i.
        const auto& e = events[5 + static_cast<size_t> (i)];
        EXPECT_EQ (e.kind, Kind::noteEnd);
        EXPECT_EQ (e.time, 100 + i);
        EXPECT_EQ (e.note, 60 + i);
        EXPECT_EQ (e.string, i);
        EXPECT_EQ (e.ending, endings[i]);
    }
    EXPECT_EQ (events[8].kind, Kind::noteResume);
    EXPECT_EQ (events[8].time, 200);
    EXPECT_EQ (events[8].note, 45);
    EXPECT_EQ (events[8].string, 1);
    EXPECT_EQ (events[9].kind, Kind::cleared);
    EXPECT_EQ (events[9].time, 300);

    // Each reset starts a timeline of its own, at its own rate.
    EXPECT_EQ (events[10].kind, Kind::clockReset);
    EXPECT_EQ (events[10].sampleRate, 96000.0);
    // The reset event already carries the epoch it opens: event 10 and the note after it both have
    // 1, and the second reset moves on to 2.
    EXPECT_EQ (events[10].epoch, 1);
    EXPECT_EQ (events[11].epoch, 1);
    EXPECT_EQ (events[11].time, 5);
    EXPECT_EQ (events[12].sampleRate, 44100.0);
    EXPECT_EQ (events[12].epoch, 2);
    EXPECT_EQ (events[13].epoch, 2);
    EXPECT_EQ (events[13].ending, NoteEnding::damped);

    EXPECT_TRUE (drainAll (recorder).empty());
    EXPECT_EQ (recorder.lostEvents(), 0u);
}

TEST (EnginePerformanceRecorder, WhenFullTheOldestEventsGoAndAreCounted)
{
    struct Case
    {
        // How many events go into the ring before the first drain.
        std::int64_t recorded;
        // What overflows the 64 slots: 65 recorded lose 1, and 200 recorded lose 136.
        std::uint64_t lost;
    };
    // A ring asked for 50 holds 64.
    for (const auto c : { Case { 1, 0 }, Case { 63, 0 }, Case { 64, 0 }, Case { 65, 1 }, Case { 200, 136 } })
    {
        SCOPED_TRACE (c.recorded);
        PerformanceRecorder recorder (50);
        EXPECT_EQ (recorder.capacity(), 64u);
        for (std::int64_t i = 0; i < c.recorded; ++i)
            recordNumbered (recorder, i);

        const auto events = drainAll (recorder);
        // However many events are lost, one gap event stands for them at the front. With 200
        // recorded the drain gives 1 + 200 - 136 = 65 events.
        const size_t gaps = c.lost > 0 ? 1 : 0;
        ASSERT_EQ (events.size(), gaps + static_cast<size_t> (c.recorded) - c.lost);
        if (gaps > 0)
        {
            EXPECT_EQ (events[0].kind, Kind::gap);
            EXPECT_EQ (events[0].lost, c.lost);
        }
        // What is left is the newest, in order.
        for (size_t i = gaps; i < events.size(); ++i)
        {
            // Skips the gap when turning an index into a number. With 200 recorded, events[1] is
            // number 136 and events[64] is number 199.
            EXPECT_EQ (events[i].time, static_cast<std::int64_t> (c.lost + i - gaps));
            EXPECT_TRUE (carriesItsNumber (events[i]));
        }
        EXPECT_EQ (recorder.lostEvents(), c.lost);

        // The count stays; what follows arrives whole.
        for (std::int64_t i = c.recorded; i < c.recorded + 10; ++i)
            recordNumbered (recorder, i);
        // The first drain emptied the ring, so ten more events fit and no gap precedes them. The
        // loss count is a running total that draining does not reset.
        const auto more = drainAll (recorder);
        ASSERT_EQ (more.size(), 10u);
        EXPECT_EQ (more.front().time, c.recorded);
        EXPECT_EQ (recorder.lostEvents(), c.lost);
    }
}

TEST (EnginePerformanceRecorder, DiscardForgetsWhatWaitsWithoutCountingIt)
{
    PerformanceRecorder recorder (8);
    for (int i = 0; i < 20; ++i)
        recordNumbered (recorder, i);
    // Twelve of the twenty events were already overwritten in the ring of 8. Neither those nor the
    // eight still waiting may be reported as lost after a discard.
    recorder.discard();
    EXPECT_TRUE (drainAll (recorder).empty());
    EXPECT_EQ (recorder.lostEvents(), 0u);

    recordNumbered (recorder, 20);
    const auto events = drainAll (recorder);
    // A single event means that no gap event was put in front to stand for the discarded ones.
    ASSERT_EQ (events.size(), 1u);
    EXPECT_EQ (events[0].time, 20);
}

TEST (EnginePerformanceRecorder, TheClockCarriesTheTimelineOfItsReset)
{
    PerformanceRecorder recorder;
    EXPECT_EQ (recorder.clock().epoch, 0);
    EXPECT_EQ (recorder.clock().time, 0);
    recorder.publishClock (4096);
    EXPECT_EQ (recorder.clock().epoch, 0);
    EXPECT_EQ (recorder.clock().time, 4096);
    // A reset moves the epoch on and sets the time back to zero together, so a reader does not
    // take the old 4096 for a position on the new timeline.
    recorder.clockReset (48000.0);
    EXPECT_EQ (recorder.clock().epoch, 1);
    EXPECT_EQ (recorder.clock().time, 0);
    recorder.publishClock (512);
    EXPECT_EQ (recorder.clock().time, 512);
}

TEST (EnginePerformanceRecorder, RecordingNeitherAllocatesNorLocks)
{
    PerformanceRecorder recorder (16);
    // Created after the recorder, so the memory its constructor needs lies outside the counted
    // span.
    kolvar::testing::AllocationCounter allocations;
    kolvar::testing::LockCounter locks;
    // Three events a turn and two more on every tenth turn make 128 in all, so the overwriting of
    // unread events is covered as well as plain recording.
    for (int i = 0; i < 40; ++i)   // round the ring more than twice
    {
        recorder.noteStarted (i, 40 + i % 20, 0.7f, i % 6, i % 20, NoteSource::autoPick);
        recorder.noteEnded (i, 40 + i % 20, i % 6, NoteEnding::decayed);
        recorder.noteResumed (i, 40 + i % 20, i % 6);
        recorder.publishClock (i);
        if (i % 10 == 0)
        {
            recorder.cleared (i);
            recorder.clockReset (44100.0);
        }
    }
    EXPECT_EQ (allocations.allocations(), 0u);
    EXPECT_EQ (locks.locks(), 0u);
}

//==============================================================================================
// Two threads: these run under ThreadSanitizer too.
TEST (EngineRealtimeRecorder, DrainingWhileTheAudioThreadRecordsLosesOnlyWhatWasOverwritten)
{
    constexpr std::int64_t total = 200000;
    // With 8 slots the recording thread can lap the reader within one block of 32 events; with
    // 4096 the reader has far more room.
    for (const std::size_t capacity : { 8u, 4096u })
    {
        SCOPED_TRACE (capacity);
        PerformanceRecorder recorder (capacity);
        std::atomic<bool> done { false };
        // Start at 1 so that the checks for zero at the end fail if the thread never stores its
        // results.
        std::atomic<std::size_t> allocations { 1 }, locks { 1 };

        std::thread audio ([&]
        {
            // Created in the thread's body, so that starting the thread lies outside the counted
            // span.
            kolvar::testing::AllocationCounter allocationCounter;
            kolvar::testing::LockCounter lockCounter;
            for (std::int64_t i = 0; i < total; ++i)
            {
                recordNumbered (recorder, i);
                if (i % 32 == 31)   // a block's end
                {
                    recorder.publishClock (i);
                    std::this_thread::yield();
                }
            }
            allocations = allocationCounter.allocations();
            locks = lockCounter.locks();
            // Set last. A reader that sees it also sees the events recorded before it, which the
            // final drain depends on.
            done = true;
        });

        // Plain integers are enough, as drain calls the callback on this thread.
        std::int64_t delivered = 0, lostInGaps = 0, previous = -1, wrong = 0, outOfOrder = 0, clockBackwards = 0;
        std::int64_t lastClock = 0;
        std::vector<PerformanceEvent> events;
        events.reserve (capacity + 1);
        const auto take = [&] (const PerformanceEvent& e)
        {
            // A gap carries a count and no numbered payload, so it must leave before the checks
            // below.
            if (e.kind == Kind::gap)
            {
                lostInGaps += static_cast<std::int64_t> (e.lost);
                return;
            }
            wrong += carriesItsNumber (e) ? 0 : 1;
            outOfOrder += e.time > previous ? 0 : 1;
            previous = e.time;
            ++delivered;
        };
        // The flag is read before draining, so one full drain follows the moment the thread is
        // seen to be finished. Checking it after the drain could miss events recorded between the
        // two.
        for (bool finished = false; ! finished;)
        {
            finished = done.load();
            const auto clock = recorder.clock().time;
            clockBackwards += clock < lastClock ? 1 : 0;
            lastClock = clock;
            recorder.drain (take);
        }
        audio.join();

        EXPECT_EQ (wrong, 0);
        EXPECT_EQ (outOfOrder, 0);
        EXPECT_EQ (clockBackwards, 0);
        // Each recorded event is either delivered or counted in a gap; one lost silently or
        // delivered twice would upset the sum.
        EXPECT_EQ (delivered + lostInGaps, total);
        EXPECT_EQ (static_cast<std::int64_t> (recorder.lostEvents()), lostInGaps);
        EXPECT_EQ (previous, total - 1);   // the newest is never lost
        EXPECT_EQ (allocations.load(), 0u);
        EXPECT_EQ (locks.load(), 0u);
    }
}

// The audio thread records bursts larger than the ring and waits for the consumer between them:
// every burst loses exactly its oldest events.
TEST (EngineRealtimeRecorder, BurstsLargerThanTheRingLoseExactlyTheirOldest)
{
    constexpr int bursts = 300, burst = 40, capacity = 16;
    PerformanceRecorder recorder (capacity);
    // The two counters make the threads take turns: recorded says that burst b is complete,
    // drained that the ring is empty again. Recording and draining therefore never overlap, which
    // makes the loss of each burst exact.
    std::atomic<int> recorded { 0 }, drained { 0 };

    std::thread audio ([&]
    {
        std::int64_t n = 0;
        for (int b = 1; b <= bursts; ++b)
        {
            for (int i = 0; i < burst; ++i)
                recordNumbered (recorder, n++);
            recorded = b;
            while (drained.load() < b)
                std::this_thread::yield();
        }
    });

    std::vector<std::int64_t> times;
    std::uint64_t gaps = 0;
    int wrong = 0;
    for (int b = 1; b <= bursts; ++b)
    {
        while (recorded.load() < b)
            std::this_thread::yield();
        recorder.drain ([&] (const PerformanceEvent& e)
        {
            if (e.kind == Kind::gap)
                gaps += e.lost;
            else
            {
                times.push_back (e.time);
                wrong += carriesItsNumber (e) ? 0 : 1;
            }
        });
        // Released only after drain has returned, or the next burst would mix with events still
        // being read.
        drained = b;
    }
    audio.join();

    EXPECT_EQ (wrong, 0);
    // Each burst of 40 leaves 16 and loses 24, so 300 bursts lose 7200.
    EXPECT_EQ (gaps, static_cast<std::uint64_t> (bursts * (burst - capacity)));
    EXPECT_EQ (recorder.lostEvents(), gaps);
    ASSERT_EQ (times.size(), static_cast<size_t> (bursts * capacity));
    // Burst b starts at number 40b and keeps its last 16. Burst 0 leaves 24 to 39, and burst 1
    // leaves 64 to 79 in times[16] to times[31].
    for (int b = 0; b < bursts; ++b)
        for (int i = 0; i < capacity; ++i)
            ASSERT_EQ (times[static_cast<size_t> (b * capacity + i)], b * burst + (burst - capacity) + i);
}
