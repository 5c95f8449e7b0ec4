// The message thread's performance history: notes paired with their ends, one timeline across
// clock resets, clearing, and the choice of the last phrase played.

#include "engine/PerformanceHistory.h"
#include "shared/GuitarTypes.h"

#include <gtest/gtest.h>

#include <limits>
#include <utility>
#include <vector>

using namespace acoustic;

namespace
{
// Records through a real recorder and reads through the history's drain, as the plug-in does.
struct Played
{
    PerformanceRecorder recorder { 1024 };
    PerformanceHistory history;

    explicit Played (std::size_t maximumNotes = PerformanceHistory::defaultMaximumNotes) : history (maximumNotes) {}

    void start (std::int64_t t, int string, int note, NoteSource source = NoteSource::key)
    {
        recorder.noteStarted (t, note, 0.5f, string, note - standardTuning[string], source);
    }
    void end (std::int64_t t, int string, int note, NoteEnding ending = NoteEnding::released)
    {
        recorder.noteEnded (t, note, string, ending);
    }
    // A note from t to t + length on string 0.
    void note (std::int64_t t, std::int64_t length, int note = 45)
    {
        start (t, 0, note);
        end (t + length, 0, note);
    }
    const std::vector<PerformedNote>& notes()
    {
        history.drain (recorder);
        return history.notes();
    }
    PerformedPhrase phrase (const PhraseTiming& timing = {})
    {
        history.drain (recorder);
        return history.lastPhrase (timing);
    }
};

std::vector<std::int64_t> startsOf (const PerformedPhrase& phrase)
{
    std::vector<std::int64_t> starts;
    for (const auto& n : phrase.notes)
        starts.push_back (n.start);
    return starts;
}

using Spans = std::vector<std::pair<std::int64_t, std::int64_t>>;   // start, end

Spans spansOf (const std::vector<PerformedNote>& notes)
{
    Spans spans;
    for (const auto& n : notes)
        spans.emplace_back (n.start, n.end);
    return spans;
}

constexpr std::int64_t bar120 = 96000;   // a 4/4 bar at 120 bpm and 48 kHz
} // namespace

TEST (EnginePerformanceHistory, EachEndClosesTheNoteOfItsStringAndPitch)
{
    Played p;
    p.start (0, 0, 40, NoteSource::strum);
    p.start (10, 1, 45, NoteSource::pick);
    p.end (100, 0, 40, NoteEnding::released);
    p.end (110, 1, 50);                        // another pitch: not this string's note
    p.end (120, 2, 45);                        // another string
    p.end (200, 1, 45, NoteEnding::decayed);
    p.end (300, 1, 45, NoteEnding::damped);    // already ended

    const auto& notes = p.notes();
    ASSERT_EQ (notes.size(), 2u);
    EXPECT_EQ (notes[0].start, 0);
    EXPECT_EQ (notes[0].end, 100);
    EXPECT_EQ (notes[0].ending, NoteEnding::released);
    EXPECT_EQ (notes[0].source, NoteSource::strum);
    EXPECT_EQ (notes[0].fret, 0);
    EXPECT_EQ (notes[1].start, 10);
    EXPECT_EQ (notes[1].end, 200);
    EXPECT_EQ (notes[1].ending, NoteEnding::decayed);
    EXPECT_EQ (notes[1].source, NoteSource::pick);
    EXPECT_EQ (notes[1].string, 1);
}

TEST (EnginePerformanceHistory, AStringStruckAgainDampsTheNoteItHeld)
{
    Played p;
    p.start (0, 2, 50);
    p.start (480, 2, 52);   // no end was recorded for the first
    p.start (480, 3, 55);
    p.end (900, 2, 50);     // the first note's late end changes nothing

    const auto& notes = p.notes();
    ASSERT_EQ (notes.size(), 3u);
    EXPECT_EQ (notes[0].end, 480);
    EXPECT_EQ (notes[0].ending, NoteEnding::damped);
    EXPECT_TRUE (notes[1].sounding());
    EXPECT_TRUE (notes[2].sounding());

    // Notes still sounding last until where the clock stands.
    p.recorder.publishClock (2000);
    const auto phrase = p.phrase();
    ASSERT_EQ (phrase.notes.size(), 3u);
    EXPECT_EQ (phrase.notes[1].end, 2000);
    EXPECT_EQ (phrase.notes[2].end, 2000);
    EXPECT_EQ (phrase.origin, 0);
}

TEST (EnginePerformanceHistory, AResumedNoteRingsOn)
{
    Played p;
    p.start (0, 3, 55);
    p.end (100, 3, 55);
    p.recorder.noteResumed (110, 55, 3);
    ASSERT_EQ (p.notes().size(), 1u);
    EXPECT_TRUE (p.notes()[0].sounding());
    p.end (500, 3, 55, NoteEnding::damped);
    // Only the string's latest note, of the same pitch, comes back.
    p.start (600, 4, 59);
    p.end (700, 4, 59);
    p.recorder.noteResumed (710, 60, 4);
    p.start (800, 5, 64);
    p.end (900, 5, 64);
    p.start (1000, 5, 65);
    p.end (1100, 5, 65);
    p.recorder.noteResumed (1110, 64, 5);

    const auto& notes = p.notes();
    EXPECT_EQ (spansOf (notes), (Spans { { 0, 500 }, { 600, 700 }, { 800, 900 }, { 1000, 1100 } }));
    EXPECT_EQ (notes[0].ending, NoteEnding::damped);
}

TEST (EnginePerformanceHistory, ClearingForgetsWhatCameBefore)
{
    // Asked for in the stream (the audio thread's stop), or on the message thread (a restore).
    Played p;
    p.start (0, 0, 40);
    p.start (10, 1, 45);
    p.recorder.cleared (50);
    p.end (60, 0, 40);   // belongs to a forgotten note
    p.start (70, 2, 50);
    p.end (90, 2, 50);
    ASSERT_EQ (p.notes().size(), 1u);
    EXPECT_EQ (p.notes()[0].start, 70);
    EXPECT_EQ (p.notes()[0].end, 90);

    p.start (100, 1, 47);
    p.history.drain (p.recorder);
    p.history.clear();
    EXPECT_TRUE (p.history.empty());
    EXPECT_TRUE (p.history.lastPhrase ({}).empty());
    p.end (150, 1, 47);
    p.start (200, 1, 47);
    p.end (250, 1, 47);
    ASSERT_EQ (p.notes().size(), 1u);
    EXPECT_EQ (p.notes()[0].start, 200);
    EXPECT_EQ (p.notes()[0].end, 250);
}

TEST (EnginePerformanceHistory, AClockResetContinuesTheTimelineAndStartsANewPhrase)
{
    Played p;
    p.recorder.clockReset (48000.0);
    p.start (1000, 0, 40);
    p.end (2000, 0, 40);
    p.start (2500, 1, 45);          // still sounding at the reset
    p.recorder.publishClock (3000);
    p.history.drain (p.recorder);

    p.recorder.clockReset (96000.0);
    p.start (0, 2, 50);             // counts from the reset again
    p.end (960, 2, 50);
    p.recorder.publishClock (4800);

    const auto& notes = p.notes();
    EXPECT_EQ (p.history.sampleRate(), 96000.0);
    ASSERT_EQ (notes.size(), 3u);
    // Everything before is at the new rate; the new timeline starts where the old one stood.
    EXPECT_EQ (spansOf (notes), (Spans { { 2000, 4000 }, { 5000, 6000 }, { 6000, 6960 } }));
    EXPECT_EQ (p.history.latestTime(), 6000 + 4800);

    // A clock read before the reset tells nothing about the new timeline.
    p.history.takeClock ({ 1, 90000 });
    EXPECT_EQ (p.history.latestTime(), 6000 + 4800);

    // No pause, but the phrase does not reach back across the reset.
    const auto phrase = p.history.lastPhrase ({});
    EXPECT_EQ (startsOf (phrase), (std::vector<std::int64_t> { 6000 }));
    EXPECT_EQ (phrase.sampleRate, 96000.0);
    EXPECT_EQ (p.history.everything().notes.size(), 3u);
}

TEST (EnginePerformanceHistory, OverwrittenEventsEndThePhraseBeforeThem)
{
    Played p;
    p.start (0, 0, 40);
    p.history.drain (p.recorder);
    // More than the ring holds before the next drain: the oldest of them are lost.
    for (int i = 0; i < 1100; ++i)
        p.note (100 + i * 10, 5);
    const auto& notes = p.notes();
    EXPECT_EQ (p.recorder.lostEvents(), 2200u - 1024u);
    EXPECT_EQ (notes[0].end, 0);   // where the history lost sight of it
    const auto phrase = p.history.lastPhrase ({});
    EXPECT_EQ (phrase.notes.size(), notes.size() - 1);
    EXPECT_EQ (phrase.notes.back().start, 100 + 1099 * 10);
}

TEST (EnginePerformanceHistory, KeepsTheNewestNotesWithinItsLimit)
{
    Played p (16);
    for (int i = 0; i < 40; ++i)
        p.start (i * 100, i % 6, 40 + i % 6 * 5);
    p.end (3950, 3, 55);   // the 40th note, on string 3
    const auto& notes = p.notes();
    EXPECT_LE (notes.size(), 16u);
    EXPECT_EQ (notes.size() + p.history.droppedNotes(), 40u);
    EXPECT_EQ (notes.back().start, 3900);
    EXPECT_EQ (notes.back().end, 3950);
    // Each string's note before its last was damped by it.
    EXPECT_EQ (notes[notes.size() - 7].end, notes[notes.size() - 1].start);
}

//==============================================================================================
TEST (EnginePerformancePhrase, APauseOfMoreThanTwoBarsStartsANewPhrase)
{
    struct Case
    {
        const char* what;
        PhraseTiming timing;
        std::int64_t silence;   // from the first note's end to the second's start
        bool split;
    };
    const std::int64_t bar34 = 72000;   // 3/4 at 120 bpm
    const std::int64_t bar68at90 = 48000 * 2 * 60 / 90 * 3 / 2;
    const Case cases[] {
        { "just over two bars", {}, 2 * bar120 + 1, true },
        { "exactly two bars", {}, 2 * bar120, false },
        { "well under", {}, bar120, false },
        { "3/4: over two of its bars", { 120.0, 3, 4 }, 2 * bar34 + 1, true },
        { "3/4: exactly two of its bars", { 120.0, 3, 4 }, 2 * bar34, false },
        { "6/8 at 90 bpm: over", { 90.0, 6, 8 }, 2 * bar68at90 + 1, true },
        { "6/8 at 90 bpm: exactly", { 90.0, 6, 8 }, 2 * bar68at90, false },
        { "slower tempo, longer bars", { 60.0, 4, 4 }, 2 * bar120 + 1, false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        Played p;
        p.note (0, 1000);
        p.note (1000 + c.silence, 1000);
        const auto phrase = p.phrase (c.timing);
        EXPECT_EQ (phrase.notes.size(), c.split ? 1u : 2u);
        EXPECT_EQ (phrase.notes.back().start, 1000 + c.silence);
        EXPECT_EQ (phrase.origin, phrase.notes.front().start);
    }
}

TEST (EnginePerformancePhrase, ANoteStillRingingIsNoPause)
{
    Played p;
    p.start (0, 0, 40);                 // rings four bars
    p.end (4 * bar120, 0, 40);
    p.note (bar120 / 2, 1000, 50);      // a short note over it
    p.note (4 * bar120 + bar120, 1000, 52);
    EXPECT_EQ (p.phrase().notes.size(), 3u);

    // A note with no end yet sounds until the clock.
    Played q;
    q.start (0, 1, 45);
    q.recorder.publishClock (5 * bar120);
    q.note (5 * bar120, 1000);
    EXPECT_EQ (q.phrase().notes.size(), 2u);
}

TEST (EnginePerformancePhrase, APhraseSpansLessThanThirtyTwoBars)
{
    struct Case
    {
        PhraseTiming timing;
        std::int64_t bar;
    };
    for (const auto c : { Case { {}, bar120 }, Case { { 150.0, 3, 4 }, 48000 * 3 * 60 / 150 }, Case { { 60.0, 7, 8 }, 48000 * 7 / 2 } })
    {
        SCOPED_TRACE (c.bar);
        Played p;
        for (int k = 0; k < 40; ++k)   // one note a bar, without a pause
            p.note (k * c.bar, 1000);
        const auto phrase = p.phrase (c.timing);
        ASSERT_EQ (phrase.notes.size(), 32u);
        EXPECT_EQ (phrase.notes.front().start, 8 * c.bar);
        EXPECT_EQ (phrase.notes.back().start, 39 * c.bar);
        EXPECT_EQ (phrase.origin, 8 * c.bar);
    }

    // After a pause the cap counts within the phrase.
    Played p;
    p.note (0, 1000);
    for (int k = 0; k < 5; ++k)
        p.note ((10 + k) * bar120, 1000);
    EXPECT_EQ (p.phrase().notes.size(), 5u);
}

TEST (EnginePerformancePhrase, NothingPlayedGivesAnEmptyPhrase)
{
    Played p;
    EXPECT_TRUE (p.phrase().empty());
    p.note (0, 10);
    p.recorder.cleared (20);
    EXPECT_TRUE (p.phrase().empty());
    EXPECT_TRUE (p.history.everything().empty());
}

TEST (EnginePerformancePhrase, TimingAHostShouldNeverSendFallsBackFieldByField)
{
    const auto t = PhraseTiming::fromHost (0.0, 0, 3);
    EXPECT_EQ (t.tempo, 120.0);
    EXPECT_EQ (t.numerator, 4);
    EXPECT_EQ (t.denominator, 4);
    const auto u = PhraseTiming::fromHost (97.5, 7, 8);
    EXPECT_EQ (u.tempo, 97.5);
    EXPECT_EQ (u.numerator, 7);
    EXPECT_EQ (u.denominator, 8);
    EXPECT_EQ (PhraseTiming::fromHost (std::numeric_limits<double>::quiet_NaN(), 5, 16).tempo, 120.0);
    EXPECT_EQ (PhraseTiming::fromHost (2000.0, 65, 128).numerator, 4);
    EXPECT_EQ (PhraseTiming::fromHost (2000.0, 65, 128).denominator, 4);
    EXPECT_DOUBLE_EQ (u.barSamples (48000.0), 3.5 * 60.0 / 97.5 * 48000.0);
}
