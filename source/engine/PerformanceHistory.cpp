/*
 * Rebuilds notes with starts and ends from the recorder's event stream, and cuts the last phrase
 * out of them. Events enter through take(), which keeps per string the index of the open note and
 * of the latest note in one shared list. Those indices and phraseFloor point into that list, so
 * whatever removes notes from it must shift or reset them too. Event times count from their
 * epoch's zero, and base moves them onto one timeline that carries on across clock resets.
 */
#include "engine/PerformanceHistory.h"

#include <algorithm>
#include <bit>
#include <cmath>

namespace acoustic
{
PhraseTiming PhraseTiming::fromHost (double tempo, int numerator, int denominator) noexcept
{
    PhraseTiming t;
    // Each value is checked alone, so 500 bpm in 7/0 keeps the tempo and the 7 and gives 7/4.
    if (std::isfinite (tempo) && tempo >= minimumTempo && tempo <= maximumTempo)
        t.tempo = tempo;
    if (numerator >= 1 && numerator <= maximumNumerator)
        t.numerator = numerator;
    if (denominator >= 1 && denominator <= 64 && std::has_single_bit (static_cast<unsigned> (denominator)))
        t.denominator = denominator;
    return t;
}

double PhraseTiming::barSamples (double sampleRate) const noexcept
{
    // A 6/8 bar is 6 * 4.0 / 8 = 3 quarters; at 120 bpm that is 1.5 s, or 72000 samples at 48 kHz.
    const double quarters = numerator * 4.0 / denominator;
    return quarters * 60.0 / tempo * sampleRate;
}

//==============================================================================================
PerformanceHistory::PerformanceHistory (std::size_t maximum) : maximumNotes (std::max<std::size_t> (maximum, 1)) {}

std::size_t PerformanceHistory::drain (PerformanceRecorder& recorder)
{
    // Read before the events: every event recorded before the clock was published is among them.
    const auto clock = recorder.clock();
    const auto taken = recorder.drain ([this] (const PerformanceEvent& e) { take (e); });
    takeClock (clock);
    return taken;
}

// Runs after the events, when epoch is that of the last one taken. If a reset was drained after
// the clock was read, the epochs differ and the old reading is ignored.
void PerformanceHistory::takeClock (const PerformanceRecorder::Clock& clock)
{
    if (clock.epoch == epoch)   // a clock of another timeline says nothing about this one
        advance (onTimeline (clock.time));
}

void PerformanceHistory::advance (std::int64_t time) noexcept
{
    latest = std::max (latest, time);
}

void PerformanceHistory::take (const PerformanceEvent& e)
{
    using Kind = PerformanceEvent::Kind;
    if (e.kind == Kind::gap)
    {
        // What happened in the hole is unknown: notes open before it end where the history lost
        // sight of them, and no phrase spans it.
        closeOpenNotes (latest, NoteEnding::damped);
        breakPhrase();
        return;
    }
    // The reset event itself may have been overwritten, so a changed epoch alone also starts a
    // timeline. This must come before onTimeline(), which needs the new base.
    if (e.kind == Kind::clockReset || e.epoch != epoch)
        startTimeline (e);

    const std::int64_t t = onTimeline (e.time);
    advance (t);
    // A recorded string is four bits wide and can reach 15, so s may index the arrays only where
    // onString holds.
    const bool onString = e.string >= 0 && e.string < 6 && e.note >= 0 && e.note < 128;
    const auto s = static_cast<std::size_t> (e.string);

    switch (e.kind)
    {
        case Kind::noteStart:
            if (! onString)
                return;
            if (openOnString[s] != none)
                endNote (static_cast<std::size_t> (openOnString[s]), t, NoteEnding::damped);
            {
                PerformedNote n;
                n.start = t;
                n.note = e.note;
                n.string = e.string;
                n.fret = e.fret;
                n.velocity = e.velocity;
                n.source = e.source;
                played.push_back (n);
            }
            // Set before keepWithinLimit(), which shifts these indices if it drops notes.
            openOnString[s] = lastOnString[s] = static_cast<std::ptrdiff_t> (played.size() - 1);
            keepWithinLimit();
            break;

        case Kind::noteEnd:
            // An end for another note than the open one is ignored: a new strike on the string has
            // already ended that note.
            if (onString && openOnString[s] != none && played[static_cast<std::size_t> (openOnString[s])].note == e.note)
                endNote (static_cast<std::size_t> (openOnString[s]), t, e.ending);
            break;

        case Kind::noteResume:
            // lastOnString outlives endNote(), which is how an ended note can be found again and
            // reopened.
            if (onString && openOnString[s] == none && lastOnString[s] != none
                && played[static_cast<std::size_t> (lastOnString[s])].note == e.note)
            {
                played[static_cast<std::size_t> (lastOnString[s])].end = -1;
                openOnString[s] = lastOnString[s];
            }
            break;

        case Kind::cleared:
            clear();
            break;

        case Kind::clockReset:
        case Kind::gap:
            break;
    }
}

void PerformanceHistory::startTimeline (const PerformanceEvent& e)
{
    // Open notes end at the latest time of the old timeline, before any rescaling, so their ends
    // are scaled with the rest.
    closeOpenNotes (latest, NoteEnding::damped);
    if (e.kind == PerformanceEvent::Kind::clockReset && std::isfinite (e.sampleRate) && e.sampleRate > 0.0
        && e.sampleRate != rate)
    {
        // Going from 48000 to 96000 gives a factor of 2: a note at 24000 moves to 48000 and stays
        // at half a second.
        const double factor = e.sampleRate / rate;
        const auto scale = [factor] (std::int64_t t) { return static_cast<std::int64_t> (std::llround (static_cast<double> (t) * factor)); };
        for (auto& n : played)
        {
            n.start = scale (n.start);
            if (n.end >= 0)
                n.end = scale (n.end);
        }
        latest = scale (latest);
        rate = e.sampleRate;
    }
    epoch = e.epoch;
    // Taken after the rescaling, so the new epoch's zero falls on the latest known time: with
    // latest at 96000, an event at 480 lands on 96480.
    base = latest;
    breakPhrase();
}

void PerformanceHistory::endNote (std::size_t index, std::int64_t time, NoteEnding ending)
{
    auto& n = played[index];
    // A note never ends before it starts; an earlier time gives it zero length.
    n.end = std::max (time, n.start);
    n.ending = ending;
    openOnString[n.string] = none;
}

void PerformanceHistory::closeOpenNotes (std::int64_t time, NoteEnding ending)
{
    for (const auto open : openOnString)
        if (open != none)
            endNote (static_cast<std::size_t> (open), time, ending);
}

void PerformanceHistory::breakPhrase()
{
    // The next note to be added gets this index, so until one arrives lastPhrase() is empty.
    phraseFloor = played.size();
}

void PerformanceHistory::clear()
{
    played.clear();
    std::fill (std::begin (openOnString), std::end (openOnString), none);
    std::fill (std::begin (lastOnString), std::end (lastOnString), none);
    phraseFloor = 0;
}

// Gives up the oldest notes, a batch at a time so that a long performance does not move the
// whole history for every note.
void PerformanceHistory::keepWithinLimit()
{
    if (played.size() <= maximumNotes)
        return;
    // With the limit at 65536, note 65537 drops 1 + 4096 = 4097 notes and leaves 61440, so the
    // next move comes 4097 notes later. The newest note always stays.
    const std::size_t excess = std::min (played.size(), played.size() - maximumNotes + maximumNotes / 16);
    played.erase (played.begin(), played.begin() + static_cast<std::ptrdiff_t> (excess));
    dropped += excess;
    const auto shift = [excess] (std::ptrdiff_t& index)
    {
        // A dropped note's index becomes none, so a later end event for it is ignored; with 4097
        // dropped, index 5000 becomes 903.
        index = index == none || index < static_cast<std::ptrdiff_t> (excess) ? none : index - static_cast<std::ptrdiff_t> (excess);
    };
    for (auto& i : openOnString)
        shift (i);
    for (auto& i : lastOnString)
        shift (i);
    phraseFloor = phraseFloor > excess ? phraseFloor - excess : 0;
}

//==============================================================================================
PerformedPhrase PerformanceHistory::lastPhrase (const PhraseTiming& timing) const
{
    // Also guards the element accesses below, which need at least one note from phraseFloor on.
    if (phraseFloor >= played.size())
        return phraseFrom (played.size());

    // The fields of timing are public and may hold anything, so they pass through fromHost()
    // again. At 120 bpm, 4/4 and 48 kHz a bar is 96000 samples, pause 192000 and span 3072000.
    const double bar = PhraseTiming::fromHost (timing.tempo, timing.numerator, timing.denominator).barSamples (rate);
    const double pause = pauseBars * bar;
    const double span = maximumPhraseBars * bar;
    const auto endOf = [this] (const PerformedNote& n) { return n.sounding() ? std::max (latest, n.start) : n.end; };

    // Times are whole samples and bars rarely are: half a sample decides "exactly" either way.
    constexpr double half = 0.5;
    std::size_t first = phraseFloor;
    std::int64_t heard = endOf (played[first]);   // until when something sounded
    for (std::size_t i = first + 1; i < played.size(); ++i)
    {
        // Silence counts from the end of whatever rang longest, not of the previous note, so a
        // held bass note bridges a rest. With pause at 192000, a silence of 192000 stays inside
        // the phrase and 192001 starts a new one.
        if (static_cast<double> (played[i].start - heard) > pause + half)
            first = i;
        heard = std::max (heard, endOf (played[i]));
    }

    const std::int64_t lastStart = played.back().start;
    // A start exactly span before the last one is left out: 3072000 exceeds 3071999.5, while
    // 3071999 does not.
    while (static_cast<double> (lastStart - played[first].start) > span - half)
        ++first;
    return phraseFrom (first);
}

PerformedPhrase PerformanceHistory::everything() const
{
    return phraseFrom (0);
}

PerformedPhrase PerformanceHistory::phraseFrom (std::size_t first) const
{
    PerformedPhrase phrase;
    phrase.sampleRate = rate;
    // The notes are copied, so closing the sounding ones below leaves the history's own notes
    // open.
    phrase.notes.assign (played.begin() + static_cast<std::ptrdiff_t> (first), played.end());
    for (auto& n : phrase.notes)
        if (n.sounding())
            n.end = std::max (latest, n.start);
    if (! phrase.notes.empty())
        phrase.origin = phrase.notes.front().start;
    return phrase;
}
} // namespace acoustic
