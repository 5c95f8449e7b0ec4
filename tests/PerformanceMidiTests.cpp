// The performance as a Standard MIDI File: read back with JUCE's own reader, its notes sit at the
// times played, on the strings' channels, with the tempo and time signature written.

#include "engine/PerformanceMidi.h"
#include "shared/GuitarTypes.h"

#include <gtest/gtest.h>

#include <vector>

using namespace acoustic;

namespace
{
// Times are given in seconds and kept as samples from the origin: 0.2371 s at 48 kHz becomes 11381
// samples. The string must be 0 to 5, since it indexes the standard tuning to find the fret.
PerformedNote played (double seconds, double length, int string, int note, float velocity, double rate, std::int64_t origin)
{
    PerformedNote n;
    n.start = origin + static_cast<std::int64_t> (std::llround (seconds * rate));
    // The length is rounded by itself and added to the rounded start, so the end can differ by a
    // sample from rounding the end time directly. That is far below the tolerance the tests allow.
    n.end = n.start + static_cast<std::int64_t> (std::llround (length * rate));
    n.string = string;
    n.note = note;
    n.fret = note - standardTuning[string];
    n.velocity = velocity;
    return n;
}

// The type starts at -1, which no MIDI file has, so a read that never sets it cannot pass for type
// 0 or 1.
struct ReadBack
{
    juce::MidiFile file;
    int type = -1;
};

// Takes the file through its byte form in memory, so the tests check what a reader would find and
// not just the objects that were built. Failures are reported with EXPECT because ASSERT cannot be
// used in a function that returns a value.
ReadBack writeAndRead (const juce::MidiFile& file, int type)
{
    juce::MemoryOutputStream out;
    EXPECT_TRUE (file.writeTo (out, type));
    // The stream reads the output's buffer in place instead of copying it, so the output has to
    // outlive it.
    juce::MemoryInputStream in (out.getData(), out.getDataSize(), false);
    ReadBack r;
    // The second argument makes the reader match note-ons with note-offs, which notesOf relies on
    // to find where each note ends.
    EXPECT_TRUE (r.file.readFrom (in, true, &r.type));
    return r;
}

struct ReadNote
{
    int channel, pitch, velocity;
    double on, off;   // seconds
};

// Lists the notes in the order of their note-ons. Times come out in whatever unit the track holds,
// so a caller that wants seconds must run convertTimestampTicksToSeconds on the file first.
std::vector<ReadNote> notesOf (const juce::MidiMessageSequence& track)
{
    std::vector<ReadNote> notes;
    for (int i = 0; i < track.getNumEvents(); ++i)
    {
        const auto& m = track.getEventPointer (i)->message;
        if (! m.isNoteOn())
            continue;
        // The index is -1 when a note-on has no note-off. That fails the test here, and the note
        // is still listed with an end of -1, so that no event is read from a missing index.
        const int off = track.getIndexOfMatchingKeyUp (i);
        EXPECT_GE (off, 0);
        notes.push_back ({ m.getChannel(), m.getNoteNumber(), m.getVelocity(), m.getTimeStamp(),
                           off >= 0 ? track.getEventTime (off) : -1.0 });
    }
    return notes;
}

// Returns the first name event's text, or an empty string for a track without a name.
juce::String trackName (const juce::MidiMessageSequence& track)
{
    for (const auto* e : track)
        if (e->message.isTrackNameEvent())
            return e->message.getTextFromTextMetaEvent();
    return {};
}

// Leaves room for rounding to ticks. With 960 ticks to the quarter, a tick at the slowest tempo
// used here, 63.5 bpm, lasts about 0.98 ms, so rounding to the nearest one moves a note by less
// than half a millisecond.
constexpr double withinOneMillisecond = 0.001;
} // namespace

// Sample rate, tempo and meter change together from case to case, so a time comes back right only
// if samples were turned into ticks with the phrase's own rate and the given tempo.
TEST (EnginePerformanceMidi, EachStringIsATrackOnItsChannelAtTheTimesPlayed)
{
    struct Case
    {
        double rate;
        PhraseTiming timing;
    };
    for (const auto c : { Case { 48000.0, { 120.0, 4, 4 } }, Case { 44100.0, { 97.0, 7, 8 } }, Case { 96000.0, { 63.5, 3, 4 } } })
    {
        SCOPED_TRACE (c.timing.tempo);
        // A start other than zero shows that the file counts from the phrase's origin and not from
        // the recorder's clock.
        const std::int64_t origin = 12345;
        PerformedPhrase phrase;
        phrase.sampleRate = c.rate;
        phrase.origin = origin;
        // The strings are 0, 2 and 5, so three are silent, and string 5 plays twice. The
        // velocities take in both ends of the MIDI range: 0.008 becomes 1 and 1.0 becomes 127.
        phrase.notes = { played (0.0, 0.5, 0, 40, 100.0f / 127.0f, c.rate, origin),
                         played (0.2371, 0.8629, 2, 52, 0.008f, c.rate, origin),
                         played (1.777, 0.723, 5, 64, 1.0f, c.rate, origin),
                         played (3.0, 0.2, 5, 67, 0.5f, c.rate, origin) };

        const auto r = writeAndRead (performanceMidi::build (phrase, c.timing, MidiLayout::trackPerString), 1);
        EXPECT_EQ (r.type, 1);
        EXPECT_EQ (r.file.getTimeFormat(), performanceMidi::ticksPerQuarter);
        ASSERT_EQ (r.file.getNumTracks(), 4);   // the conductor, then the three strings that played

        juce::MidiMessageSequence tempo, meter;
        r.file.findAllTempoEvents (tempo);
        r.file.findAllTimeSigEvents (meter);
        ASSERT_EQ (tempo.getNumEvents(), 1);
        ASSERT_EQ (meter.getNumEvents(), 1);
        // A MIDI file stores the tempo as whole microseconds per quarter note, so 97 bpm
        // (0.618556... s) cannot come back exactly. The tolerance is one such microsecond.
        EXPECT_NEAR (tempo.getEventPointer (0)->message.getTempoSecondsPerQuarterNote(), 60.0 / c.timing.tempo, 1.0e-6);
        int numerator = 0, denominator = 0;
        meter.getEventPointer (0)->message.getTimeSignatureInfo (numerator, denominator);
        EXPECT_EQ (numerator, c.timing.numerator);
        EXPECT_EQ (denominator, c.timing.denominator);
        const auto* conductor = r.file.getTrack (0);
        EXPECT_TRUE (notesOf (*conductor).empty());
        EXPECT_TRUE (conductor->getEventPointer (0)->message.isTrackNameEvent());

        // The conversion rewrites the times in place, so it runs on a copy and the file as read
        // stays in ticks. It applies the tempo found in the conductor track to the string tracks
        // too.
        auto file = r.file;
        file.convertTimestampTicksToSeconds();
        struct Expected
        {
            int track, channel;
            std::vector<size_t> notes;   // indices into the phrase
        };
        // Channels are fixed at 6 minus the string index, while track numbers count just the
        // strings that played, highest string first. String 2 is therefore on channel 4 but in
        // track 2.
        for (const auto& e : { Expected { 1, 1, { 2, 3 } }, Expected { 2, 4, { 1 } }, Expected { 3, 6, { 0 } } })
        {
            SCOPED_TRACE (e.channel);
            const auto& track = *file.getTrack (e.track);
            EXPECT_EQ (trackName (track), "String " + juce::String (e.channel));
            const auto notes = notesOf (track);
            ASSERT_EQ (notes.size(), e.notes.size());
            for (size_t k = 0; k < notes.size(); ++k)
            {
                const auto& want = phrase.notes[e.notes[k]];
                EXPECT_EQ (notes[k].channel, e.channel);
                EXPECT_EQ (notes[k].pitch, want.note);
                // Halves round up: 0.5 gives 63.5 and so 64. The lower limit is 1 because a
                // note-on with velocity 0 means a note-off in MIDI, and the note would vanish.
                EXPECT_EQ (notes[k].velocity, juce::jlimit (1, 127, static_cast<int> (std::lround (want.velocity * 127.0f))));
                EXPECT_NEAR (notes[k].on, static_cast<double> (want.start - origin) / c.rate, withinOneMillisecond);
                EXPECT_NEAR (notes[k].off, static_cast<double> (want.end - origin) / c.rate, withinOneMillisecond);
            }
        }
    }
}

// Type 0 holds a single track, so tempo and meter must sit among the notes instead of in a
// conductor track. The three strings all land on channel 1, and the overlap of the first two notes
// stays because their pitches differ.
TEST (EnginePerformanceMidi, OneChannelIsASingleTrackOfTypeZero)
{
    const double rate = 48000.0;
    PerformedPhrase phrase;
    phrase.sampleRate = rate;
    phrase.notes = { played (0.0, 0.25, 0, 40, 0.5f, rate, 0), played (0.1, 0.3, 3, 57, 0.6f, rate, 0),
                     played (0.4, 0.2, 5, 66, 0.7f, rate, 0) };

    auto r = writeAndRead (performanceMidi::build (phrase, { 140.0, 5, 4 }, MidiLayout::singleChannel), 0);
    EXPECT_EQ (r.type, 0);
    ASSERT_EQ (r.file.getNumTracks(), 1);
    juce::MidiMessageSequence tempo, meter;
    r.file.findAllTempoEvents (tempo);
    r.file.findAllTimeSigEvents (meter);
    ASSERT_EQ (tempo.getNumEvents(), 1);
    EXPECT_NEAR (tempo.getEventPointer (0)->message.getTempoSecondsPerQuarterNote(), 60.0 / 140.0, 1.0e-6);
    ASSERT_EQ (meter.getNumEvents(), 1);
    r.file.convertTimestampTicksToSeconds();
    const auto notes = notesOf (*r.file.getTrack (0));
    ASSERT_EQ (notes.size(), 3u);
    for (size_t k = 0; k < 3; ++k)
    {
        EXPECT_EQ (notes[k].channel, 1);
        EXPECT_EQ (notes[k].pitch, phrase.notes[k].note);
        EXPECT_NEAR (notes[k].on, static_cast<double> (phrase.notes[k].start) / rate, withinOneMillisecond);
        EXPECT_NEAR (notes[k].off, static_cast<double> (phrase.notes[k].end) / rate, withinOneMillisecond);
    }
}

// A string struck again on the same pitch: its note-off and the new note-on share a tick, and
// the note-off must come first or a reader pairs them the wrong way round.
TEST (EnginePerformanceMidi, ANoteDampedByItsStringEndsBeforeTheNextBegins)
{
    // Both layouts must give the same order. The events are examined as built, without a trip
    // through a reader that might rearrange them.
    for (const auto layout : { MidiLayout::trackPerString, MidiLayout::singleChannel })
    {
        PerformedPhrase phrase;
        phrase.notes = { played (0.0, 0.1, 1, 50, 0.5f, 48000.0, 0), played (0.1, 0.1, 1, 50, 0.5f, 48000.0, 0),
                         played (0.2, 0.05, 1, 52, 0.5f, 48000.0, 0) };
        phrase.notes[0].ending = NoteEnding::damped;
        const auto file = performanceMidi::build (phrase, {}, layout);
        // The last track holds the notes in either layout: track 1 behind the conductor, or track
        // 0 when there is just one.
        const auto& track = *file.getTrack (file.getNumTracks() - 1);

        std::vector<juce::String> order;
        for (const auto* e : track)
            if (e->message.isNoteOnOrOff())
                order.push_back (juce::String (e->message.isNoteOn() ? "on " : "off ") + juce::String (e->message.getNoteNumber())
                                 + " @" + juce::String (e->message.getTimeStamp()));
        // At the default 120 bpm a second is two quarters of 960 ticks, so 0.1 s is 192 ticks and
        // the last note's end at 0.25 s is 480.
        EXPECT_EQ (order, (std::vector<juce::String> { "on 50 @0", "off 50 @192", "on 50 @192", "off 50 @384", "on 52 @384", "off 52 @480" }));
        EXPECT_TRUE (track.getEventPointer (track.getNumEvents() - 1)->message.isEndOfTrackMetaEvent());
        EXPECT_EQ (track.getEndTime(), 480.0);
    }
}

// On one channel two strings sounding the same pitch would leave a reader unable to pair the
// notes: the earlier one ends where the later one begins, and two struck together become one.
TEST (EnginePerformanceMidi, OnOneChannelTheSamePitchNeverOverlapsItself)
{
    // The first pair overlaps from 0.5 s to 2 s. The second pair starts together with different
    // lengths and velocities, which shows what the merged note keeps from each.
    PerformedPhrase phrase;
    phrase.notes = { played (0.0, 2.0, 5, 64, 0.3f, 48000.0, 0), played (0.5, 0.5, 4, 64, 0.5f, 48000.0, 0),
                     played (3.0, 1.0, 5, 64, 0.3f, 48000.0, 0), played (3.0, 0.5, 4, 64, 0.9f, 48000.0, 0) };
    auto r = writeAndRead (performanceMidi::build (phrase, {}, MidiLayout::singleChannel), 0);
    r.file.convertTimestampTicksToSeconds();
    const auto notes = notesOf (*r.file.getTrack (0));
    ASSERT_EQ (notes.size(), 3u);
    EXPECT_NEAR (notes[0].on, 0.0, withinOneMillisecond);
    // Cut from 2.0 s by the other string's start. It does not come back when that note ends at 1.0
    // s, so four notes played give three in the file.
    EXPECT_NEAR (notes[0].off, 0.5, withinOneMillisecond);
    EXPECT_NEAR (notes[1].on, 0.5, withinOneMillisecond);
    EXPECT_NEAR (notes[1].off, 1.0, withinOneMillisecond);
    EXPECT_NEAR (notes[2].on, 3.0, withinOneMillisecond);
    // The merged note takes the longer length from one string and the greater velocity from the
    // other: 0.9 x 127 = 114.3, written as 114.
    EXPECT_NEAR (notes[2].off, 4.0, withinOneMillisecond);
    EXPECT_EQ (notes[2].velocity, 114);

    // On their own strings' channels they do not meet.
    auto s = writeAndRead (performanceMidi::build (phrase, {}, MidiLayout::trackPerString), 1);
    s.file.convertTimestampTicksToSeconds();
    EXPECT_NEAR (notesOf (*s.file.getTrack (1))[0].off, 2.0, withinOneMillisecond);
}

// A note whose end equals its start still needs its note-off after its note-on. On a shared tick
// the note-off goes first, which would leave this note without an end, so it is stretched to tick
// 1.
TEST (EnginePerformanceMidi, AnInstantNoteLastsOneTick)
{
    PerformedPhrase phrase;
    phrase.notes = { played (0.0, 0.0, 2, 50, 0.5f, 48000.0, 0) };
    const auto file = performanceMidi::build (phrase, {}, MidiLayout::trackPerString);
    const auto& track = *file.getTrack (1);
    std::vector<double> times;
    for (const auto* e : track)
        if (e->message.isNoteOnOrOff())
            times.push_back (e->message.getTimeStamp());
    EXPECT_EQ (times, (std::vector<double> { 0.0, 1.0 }));
}

TEST (EnginePerformanceMidi, WritesTheFileOrSaysWhyNot)
{
    // This only picks an unused name in the temporary folder; the directory is created on the next
    // line.
    const auto folder = juce::File::createTempFile ("midi-out");
    ASSERT_TRUE (folder.createDirectory());
    PerformedPhrase phrase;
    phrase.notes = { played (0.0, 0.5, 0, 40, 0.5f, 48000.0, 0), played (0.5, 0.5, 1, 47, 0.5f, 48000.0, 0) };

    const auto target = folder.getChildFile ("phrase.mid");
    ASSERT_TRUE (target.replaceWithText ("an older file"));
    const auto written = performanceMidi::write (phrase, { 100.0, 4, 4 }, MidiLayout::trackPerString, target);
    EXPECT_TRUE (written.wasOk()) << written.getErrorMessage();
    {
        // The inner block closes the stream before the later write and the clean-up, since some
        // systems refuse to replace or delete an open file.
        juce::FileInputStream in (target);
        juce::MidiFile file;
        int type = -1;
        ASSERT_TRUE (file.readFrom (in, true, &type));
        EXPECT_EQ (type, 1);
        EXPECT_EQ (file.getNumTracks(), 3);
    }

    const auto empty = folder.getChildFile ("empty.mid");
    // An empty phrase is refused before the target is touched, so no empty file appears.
    EXPECT_EQ (performanceMidi::write ({}, {}, MidiLayout::singleChannel, empty).getErrorMessage(), "Nothing was played.");
    EXPECT_FALSE (empty.exists());

    const auto blocked = target.getChildFile ("inside-a-file.mid");   // its folder is a file
    EXPECT_EQ (performanceMidi::write (phrase, {}, MidiLayout::singleChannel, blocked).getErrorMessage(), "Cannot write the MIDI file.");
    // The older text was 13 bytes long, so a larger size means the MIDI file replaced it and the
    // failed write left that file alone.
    EXPECT_GT (target.getSize(), 13);   // still the file written before
    // Just phrase.mid remains, so neither the refused nor the failed write left a temporary file
    // behind.
    EXPECT_EQ (folder.getNumberOfChildFiles (juce::File::findFiles), 1);
    folder.deleteRecursively();
}

// From what the audio thread records to the file: a strum and its release, a damped string.
TEST (EnginePerformanceMidi, WhatWasRecordedIsWhatTheFileHolds)
{
    PerformanceRecorder recorder;
    PerformanceHistory history;
    const double rate = 48000.0;
    recorder.clockReset (rate);
    // The strum starts half a second into the recording. The phrase takes this as its origin, so
    // the file's first note is expected at 0 s.
    const std::int64_t down = 24000;
    const int strum[6] { 0, 840, 1526, 2165, 2774, 3360 };   // 70 ms down strum at 48 kHz
    const int chord[6] { 40, 47, 52, 56, 59, 64 };           // E major
    for (int s = 0; s < 6; ++s)
        recorder.noteStarted (down + strum[s], chord[s], 0.78f, s, chord[s] - standardTuning[s], NoteSource::strum);
    recorder.noteStarted (down + 48000, 59, 0.6f, 4, 0, NoteSource::pluck);   // string 2 again: damps its note
    // String 4's chord note and its later pluck share pitch 59. The pluck has already ended the
    // first, so the loop's end closes the pluck, and the extra one below finds nothing left to
    // close.
    for (int s = 0; s < 6; ++s)
        recorder.noteEnded (down + 96000, chord[s], s, NoteEnding::released);
    recorder.noteEnded (down + 96000, 59, 4, NoteEnding::released);
    history.drain (recorder);

    const auto phrase = history.lastPhrase ({ 120.0, 4, 4 });
    ASSERT_EQ (phrase.notes.size(), 7u);
    EXPECT_EQ (phrase.origin, down);
    auto r = writeAndRead (performanceMidi::build (phrase, { 120.0, 4, 4 }, MidiLayout::trackPerString), 1);
    r.file.convertTimestampTicksToSeconds();
    ASSERT_EQ (r.file.getNumTracks(), 7);
    for (int s = 0; s < 6; ++s)
    {
        SCOPED_TRACE (s);
        // All six strings played, so track and channel numbers agree here: both are 6 minus the
        // string index.
        const auto notes = notesOf (*r.file.getTrack (6 - s));
        ASSERT_EQ (notes.size(), s == 4 ? 2u : 1u);
        EXPECT_EQ (notes[0].channel, 6 - s);
        EXPECT_EQ (notes[0].pitch, chord[s]);
        EXPECT_NEAR (notes[0].on, strum[s] / rate, withinOneMillisecond);
        // String 4's chord note stops when the pluck begins, 48000 samples or 1 s after the
        // origin. The others last until the release at 96000 samples, which is 2 s.
        EXPECT_NEAR (notes[0].off, s == 4 ? 1.0 : 2.0, withinOneMillisecond);
    }
    const auto second = notesOf (*r.file.getTrack (2));
    EXPECT_NEAR (second[1].on, 1.0, withinOneMillisecond);
    EXPECT_NEAR (second[1].off, 2.0, withinOneMillisecond);
}
