#pragma once

#include "engine/PerformanceRecorder.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace acoustic
{
// One note as it was played.
struct PerformedNote
{
    std::int64_t start = 0;   // samples, on the history's timeline
    std::int64_t end = -1;    // -1 while it sounds
    int note = 0;
    int string = 0;           // 0 = low E
    int fret = 0;
    float velocity = 0.0f;    // 0..1
    NoteSource source = NoteSource::key;
    NoteEnding ending = NoteEnding::released;   // once it has ended

    bool sounding() const noexcept { return end < 0; }
};

// The host's tempo and time signature, as a phrase is measured and written with them. Values a
// host should never send (a tempo outside minimumTempo..maximumTempo, a numerator outside
// 1..maximumNumerator, a denominator that is not a power of two up to 64) are replaced by
// 120 bpm and 4/4, each on its own.
struct PhraseTiming
{
    static constexpr double defaultTempo = 120.0;
    static constexpr double minimumTempo = 4.0;     // a MIDI tempo holds at most ~16.8 s per beat
    static constexpr double maximumTempo = 1000.0;
    static constexpr int maximumNumerator = 64;

    double tempo = defaultTempo;   // quarter notes per minute
    int numerator = 4;
    int denominator = 4;

    static PhraseTiming fromHost (double tempo, int numerator, int denominator) noexcept;
    double barSamples (double sampleRate) const noexcept;
};

// A run of notes taken from the history, every one ended: notes still sounding end at the time
// the history was last told the clock stood at.
struct PerformedPhrase
{
    std::vector<PerformedNote> notes;   // by start time
    double sampleRate = 48000.0;
    std::int64_t origin = 0;            // where the phrase's time 0 is: its first note's start

    bool empty() const noexcept { return notes.empty(); }
};

// What was played, on the message thread: drained from the recorder, notes paired with their
// ends on the same string and note, on one timeline at one sample rate.
//
// Pairing: a note ends at its end event; a string struck again damps the note it still held;
// a resumed note rings on. Across a clock reset the timeline goes on from the latest time it
// knew (at the new sample rate, everything before rescaled), and notes still open then end
// there. Neither a reset nor a gap of overwritten events is ever inside a phrase.
class PerformanceHistory
{
public:
    static constexpr std::size_t defaultMaximumNotes = 1 << 16;
    // A phrase follows the last pause longer than this, and spans less than maximumPhraseBars.
    static constexpr double pauseBars = 2.0;
    static constexpr double maximumPhraseBars = 32.0;

    explicit PerformanceHistory (std::size_t maximumNotes = defaultMaximumNotes);

    // Takes everything the recorder holds; returns the number of recorded events taken.
    std::size_t drain (PerformanceRecorder& recorder);
    void take (const PerformanceEvent& event);
    void takeClock (const PerformanceRecorder::Clock& clock);
    // Forgets every note; the timeline goes on.
    void clear();

    const std::vector<PerformedNote>& notes() const noexcept { return played; }
    bool empty() const noexcept { return played.empty(); }
    double sampleRate() const noexcept { return rate; }
    // The latest time the history knows of: an event's, or the clock's.
    std::int64_t latestTime() const noexcept { return latest; }
    // Notes given up, oldest first, to stay within maximumNotes.
    std::uint64_t droppedNotes() const noexcept { return dropped; }

    // The last phrase played: the notes since the last pause of more than pauseBars (while no
    // note sounded), of which those that start within the maximumPhraseBars before the last
    // start. Empty when nothing was played.
    PerformedPhrase lastPhrase (const PhraseTiming& timing) const;
    // Every note kept.
    PerformedPhrase everything() const;

private:
    PerformedPhrase phraseFrom (std::size_t first) const;
    void endNote (std::size_t index, std::int64_t time, NoteEnding ending);
    void closeOpenNotes (std::int64_t time, NoteEnding ending);
    void breakPhrase();
    void startTimeline (const PerformanceEvent& event);
    std::int64_t onTimeline (std::int64_t time) const noexcept { return base + time; }
    void advance (std::int64_t time) noexcept;
    void keepWithinLimit();

    std::vector<PerformedNote> played;
    std::size_t maximumNotes;
    std::uint64_t dropped = 0;
    static constexpr std::ptrdiff_t none = -1;
    std::ptrdiff_t openOnString[6] { none, none, none, none, none, none };   // its unended note
    std::ptrdiff_t lastOnString[6] { none, none, none, none, none, none };   // its latest note
    std::size_t phraseFloor = 0;   // no phrase reaches back before this note
    double rate = 48000.0;
    int epoch = 0;
    std::int64_t base = 0;         // timeline time of the current epoch's 0
    std::int64_t latest = 0;
};
} // namespace acoustic
