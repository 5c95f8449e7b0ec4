#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>

namespace acoustic
{
// What started a recorded note.
enum class NoteSource : std::uint8_t
{
    key,        // a Notes-mode MIDI key
    strum,      // a strum, from a chord key, a key switch or the editor
    pick,       // a picked chord
    autoPick,   // a step of the auto pick
    pluck       // a single string plucked in the editor
};
inline constexpr int noteSourceCount = 5;

// What ended it.
enum class NoteEnding : std::uint8_t
{
    released,   // its key (or the pedal holding it) went up
    damped,     // the string was struck again, the chord changed, or everything stopped
    decayed     // it died away by itself
};
inline constexpr int noteEndingCount = 3;

// One thing the recorder hands to the message thread.
struct PerformanceEvent
{
    enum class Kind : std::uint8_t
    {
        noteStart,
        noteEnd,
        noteResume,   // a note already ended rings on (a chord change kept its string)
        clockReset,   // the engine's sample clock starts again from 0 (sampleRate says at what rate)
        cleared,      // what was played before this point is to be forgotten
        gap           // consumer side only: `lost` events went here, overwritten before they were read
    };

    Kind kind = Kind::noteStart;
    std::int64_t time = 0;      // samples since the clock's last reset
    int epoch = 0;              // which reset `time` counts from (wraps at epochCount)
    int note = 0;               // MIDI note
    int string = 0;             // 0 = low E
    int fret = 0;
    float velocity = 0.0f;      // 0..1, as the engine plays it
    NoteSource source = NoteSource::key;
    NoteEnding ending = NoteEnding::released;
    double sampleRate = 0.0;    // clockReset
    std::uint64_t lost = 0;     // gap

    static constexpr int epochCount = 1 << 16;
    static constexpr std::int64_t maxTime = (std::int64_t { 1 } << 48) - 1;
};

// Records what the engine plays, for the message thread to collect.
//
// The audio thread is the only producer and never waits: every event goes into the next slot of
// a ring, whether or not the consumer has read what was there, so when the consumer falls behind
// the oldest events are overwritten. Each slot carries a sequence stamp written around its
// payload (a sequence lock): the consumer copies the payload and keeps it only when the stamp is
// the one of the event it expects, unchanged across the copy; a slot overwritten before or while
// it was read counts as lost. Every field is an atomic, so nothing is ever read torn and no
// access is a data race.
//
// Producer operations: audio thread only (or whichever thread owns the engine, one at a time).
// Consumer operations: one consumer thread, the message thread. Sized at construction.
class PerformanceRecorder
{
public:
    // At least `capacity` events (rounded up to a power of two) wait for the consumer.
    explicit PerformanceRecorder (std::size_t capacity = defaultCapacity);

    static constexpr std::size_t defaultCapacity = 16384;

    //==========================================================================================
    // Producer (real-time safe: no allocation, no lock, no wait).
    void noteStarted (std::int64_t time, int note, float velocity, int string, int fret, NoteSource source) noexcept;
    void noteEnded (std::int64_t time, int note, int string, NoteEnding ending) noexcept;
    void noteResumed (std::int64_t time, int note, int string) noexcept;
    // The sample clock restarts at 0 at this rate; later times count from here.
    void clockReset (double sampleRate) noexcept;
    // Asks the consumer to forget everything recorded before this point.
    void cleared (std::int64_t time) noexcept;
    // Where the clock stands (once per block): tells the consumer how long open notes have sounded.
    void publishClock (std::int64_t time) noexcept;

    //==========================================================================================
    // Consumer.
    // Hands every event recorded since the last drain to take (const PerformanceEvent&), oldest
    // first, with a gap event where overwritten ones were. Events recorded while it runs wait for
    // the next drain. Returns the number of recorded events handed over.
    template <typename Take>
    std::size_t drain (Take&& take);
    // Forgets whatever waits, without counting it as lost.
    void discard() noexcept;
    // Events overwritten before the consumer read them, since construction (readable anywhere).
    std::uint64_t lostEvents() const noexcept { return lost.load (std::memory_order_relaxed); }

    struct Clock
    {
        int epoch = 0;
        std::int64_t time = 0;
    };
    Clock clock() const noexcept;

    std::size_t capacity() const noexcept { return mask + 1; }

private:
    struct Slot
    {
        std::atomic<std::uint64_t> sequence { 0 };   // 2n + 1 while event n is written, 2n + 2 once it is
        std::atomic<std::uint64_t> words[2] {};
    };

    void push (std::uint64_t timeWord, std::uint64_t fieldWord) noexcept;
    bool read (std::uint64_t index, PerformanceEvent& event) const noexcept;
    std::uint64_t timeWord (std::int64_t time) const noexcept;

    std::unique_ptr<Slot[]> slots;
    std::size_t mask = 0;
    std::atomic<std::uint64_t> head { 0 };           // events published; written by the producer only
    std::atomic<std::uint64_t> clockWord { 0 };      // epoch and time, as a slot's time word
    int epoch = 0;                                   // producer's
    std::uint64_t next = 0;                          // consumer's: the next event to read
    std::atomic<std::uint64_t> lost { 0 };
};

template <typename Take>
std::size_t PerformanceRecorder::drain (Take&& take)
{
    const std::uint64_t end = head.load (std::memory_order_acquire);
    std::uint64_t missed = 0;
    std::size_t delivered = 0;

    const auto reportGap = [&]
    {
        if (missed == 0)
            return;
        lost.fetch_add (missed, std::memory_order_relaxed);
        PerformanceEvent gap;
        gap.kind = PerformanceEvent::Kind::gap;
        gap.lost = missed;
        take (static_cast<const PerformanceEvent&> (gap));
        missed = 0;
    };

    if (end - next > capacity())   // far behind: no slot holds anything older than this
    {
        missed += end - capacity() - next;
        next = end - capacity();
    }
    for (; next < end; ++next)
    {
        PerformanceEvent e;
        if (! read (next, e))
        {
            ++missed;   // overwritten since `end` was read
            continue;
        }
        reportGap();
        take (static_cast<const PerformanceEvent&> (e));
        ++delivered;
    }
    reportGap();
    return delivered;
}
} // namespace acoustic
