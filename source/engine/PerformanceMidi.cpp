/*
 * Turns a phrase into a Standard MIDI File and saves it. build() cleans the timing once, has
 * place() turn sample times into tick notes that do not overlap within a channel and pitch, then
 * gathers each track's messages in any order and leaves the sorting to sequenceOf(). write()
 * renders that file in memory first and replaces the target only after the bytes on disk have
 * passed its checks.
 */
#include "engine/PerformanceMidi.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>
#include <tuple>
#include <vector>

namespace acoustic::performanceMidi
{
namespace
{
constexpr int trackNameType = 3;
const char* const instrumentName = "Kolvar Electric";

struct PlacedNote
{
    int channel = 1;
    int pitch = 0;
    int on = 0, off = 0;   // ticks
    int velocity = 1;
};

// One message of a track, in the order a reader must meet them at one tick.
struct TrackEvent
{
    // Note-offs rank before note-ons so that a note cut at the tick where its pitch is struck
    // again does not silence the new one.
    enum Rank { meta = 0, noteOff = 1, noteOn = 2, endOfTrack = 3 };
    int tick = 0;
    Rank rank = meta;
    juce::MidiMessage message;
};

// Needs a timing that went through fromHost(): 120 bpm gives 500000, and the slowest tempo, 4 bpm,
// gives 15000000, which still fits the three bytes of a tempo event.
int microsecondsPerQuarter (const PhraseTiming& timing) noexcept
{
    return static_cast<int> (std::lround (60.0e6 / timing.tempo));
}

// The standard form: 24 MIDI clocks per metronome click, eight 32nd notes per quarter note.
juce::MidiMessage timeSignature (int numerator, int denominator)
{
    // The format stores the denominator as a power of two, so 8 is written as 3. This is exact
    // only because fromHost() lets through nothing but powers of two.
    const int power = std::countr_zero (static_cast<unsigned> (denominator));
    const juce::uint8 bytes[] { 0xff, 0x58, 0x04, static_cast<juce::uint8> (numerator), static_cast<juce::uint8> (power), 24, 8 };
    return juce::MidiMessage (bytes, static_cast<int> (sizeof (bytes)));
}

// Notes on ticks, each cut short where the next note of its pitch on its channel begins (MIDI
// cannot tell two such notes apart); two that begin at one tick become one.
std::vector<PlacedNote> place (const PerformedPhrase& phrase, const PhraseTiming& timing, MidiLayout layout)
{
    // Ticks at the tempo as written in the file, so that a reader's conversion back gives the
    // times played.
    const double rate = std::isfinite (phrase.sampleRate) && phrase.sampleRate > 0.0 ? phrase.sampleRate : 48000.0;
    // At 120 bpm and 48 kHz this is 960 / (0.5 * 48000) = 0.04, so 24000 samples make 960 ticks,
    // one quarter note.
    const double ticksPerSample = ticksPerQuarter / (microsecondsPerQuarter (timing) * 1.0e-6 * rate);
    const auto tickOf = [&] (std::int64_t t)
    {
        const double ticks = static_cast<double> (t - phrase.origin) * ticksPerSample;
        // Times before the origin become tick 0. The upper bound stays one below the largest int
        // so that p.on + 1 below cannot overflow.
        return static_cast<int> (std::lround (std::clamp (ticks, 0.0, std::numeric_limits<int>::max() - 1.0)));
    };

    std::vector<PlacedNote> placed;
    placed.reserve (phrase.notes.size());
    for (const auto& n : phrase.notes)
    {
        PlacedNote p;
        p.channel = layout == MidiLayout::singleChannel ? singleChannel : channelOfString (juce::jlimit (0, 5, n.string));
        p.pitch = juce::jlimit (0, 127, n.note);
        p.on = tickOf (n.start);
        // A note too short for a tick still gets one, or it would be erased at the end as empty.
        p.off = std::max (tickOf (std::max (n.end, n.start)), p.on + 1);
        p.velocity = midiVelocity (n.velocity);
        placed.push_back (p);
    }

    // Brings the notes of one channel and pitch together in order of start, so comparing
    // neighbours is enough to find every overlap.
    std::stable_sort (placed.begin(), placed.end(), [] (const PlacedNote& a, const PlacedNote& b)
                      { return std::tie (a.channel, a.pitch, a.on) < std::tie (b.channel, b.pitch, b.on); });
    for (size_t i = 1; i < placed.size(); ++i)
    {
        auto& before = placed[i - 1];
        auto& after = placed[i];
        // Notes that only touch need no change. Otherwise the earlier one is cut: 0-960 followed
        // by 480-1200 becomes 0-480.
        if (before.channel != after.channel || before.pitch != after.pitch || before.off <= after.on)
            continue;
        // Struck together on two strings: one note, as loud and as long as the two.
        if (before.on == after.on)
        {
            // The later entry takes over the merged values, so a third note at the same tick
            // merges in turn. Velocities 90 and 100 with ends 960 and 1440 leave one note of 100
            // ending at 1440.
            after.velocity = std::max (after.velocity, before.velocity);
            after.off = std::max (after.off, before.off);
        }
        // After a merge this gives the earlier entry zero length, which marks it for the erase
        // below.
        before.off = after.on;
    }
    placed.erase (std::remove_if (placed.begin(), placed.end(), [] (const PlacedNote& p) { return p.off <= p.on; }),
                  placed.end());
    return placed;
}

juce::MidiMessageSequence sequenceOf (std::vector<TrackEvent> events)
{
    // Being stable, the sort keeps events of equal tick and rank as they were added: name, tempo,
    // time signature at tick 0.
    std::stable_sort (events.begin(), events.end(), [] (const TrackEvent& a, const TrackEvent& b)
                      { return a.tick != b.tick ? a.tick < b.tick : a.rank < b.rank; });
    juce::MidiMessageSequence sequence;
    for (auto& e : events)
        sequence.addEvent (e.message.withTimeStamp (e.tick));   // after every event at its tick, so the order holds
    return sequence;
}

void addNotes (std::vector<TrackEvent>& events, const std::vector<PlacedNote>& placed, int channel)
{
    for (const auto& p : placed)
        if (p.channel == channel)
        {
            events.push_back ({ p.on, TrackEvent::noteOn, juce::MidiMessage::noteOn (p.channel, p.pitch, static_cast<juce::uint8> (p.velocity)) });
            events.push_back ({ p.off, TrackEvent::noteOff, juce::MidiMessage::noteOff (p.channel, p.pitch) });
        }
}

void addName (std::vector<TrackEvent>& events, const juce::String& name)
{
    events.push_back ({ 0, TrackEvent::meta, juce::MidiMessage::textMetaEvent (trackNameType, name) });
}

// Ends a track where the last note of the phrase ends, so every track has the phrase's length.
void addEnd (std::vector<TrackEvent>& events, int tick)
{
    events.push_back ({ tick, TrackEvent::endOfTrack, juce::MidiMessage::endOfTrack() });
}
} // namespace

int midiVelocity (float velocity) noexcept
{
    // Rounding NaN or infinity to an integer has no defined result, so these become the softest
    // note.
    if (! std::isfinite (velocity))
        return 1;
    // The floor is 1 because a note-on with velocity 0 means note-off in MIDI. A velocity of 0.5
    // gives 63.5, rounded to 64.
    return juce::jlimit (1, 127, static_cast<int> (std::lround (velocity * 127.0f)));
}

int fileType (MidiLayout layout) noexcept
{
    return layout == MidiLayout::singleChannel ? 0 : 1;
}

juce::MidiFile build (const PerformedPhrase& phrase, const PhraseTiming& given, MidiLayout layout)
{
    // Placement, tempo event and time signature all use this one cleaned timing, so the ticks
    // agree with the tempo written beside them.
    const auto timing = PhraseTiming::fromHost (given.tempo, given.numerator, given.denominator);
    const auto placed = place (phrase, timing, layout);
    int length = 0;
    for (const auto& p : placed)
        length = std::max (length, p.off);

    std::vector<TrackEvent> conductor;
    addName (conductor, instrumentName);
    conductor.push_back ({ 0, TrackEvent::meta, juce::MidiMessage::tempoMetaEvent (microsecondsPerQuarter (timing)) });
    conductor.push_back ({ 0, TrackEvent::meta, timeSignature (timing.numerator, timing.denominator) });

    juce::MidiFile file;
    file.setTicksPerQuarterNote (ticksPerQuarter);
    // A type 0 file holds a single track, so the notes join the tempo and time signature there.
    if (layout == MidiLayout::singleChannel)
    {
        addNotes (conductor, placed, singleChannel);
        addEnd (conductor, length);
        file.addTrack (sequenceOf (std::move (conductor)));
        return file;
    }

    addEnd (conductor, length);
    file.addTrack (sequenceOf (std::move (conductor)));
    for (int channel = 1; channel <= 6; ++channel)
    {
        // A string without notes gets no track, so a track's position in the file does not tell
        // its string; its channel and name do.
        if (std::none_of (placed.begin(), placed.end(), [channel] (const PlacedNote& p) { return p.channel == channel; }))
            continue;
        std::vector<TrackEvent> track;
        addName (track, "String " + juce::String (channel));
        addNotes (track, placed, channel);
        addEnd (track, length);
        file.addTrack (sequenceOf (std::move (track)));
    }
    return file;
}

juce::Result write (const PerformedPhrase& phrase, const PhraseTiming& timing, MidiLayout layout, const juce::File& target)
{
    if (phrase.empty())
        return juce::Result::fail ("Nothing was played.");

    const auto file = build (phrase, timing, layout);
    // Rendering to memory first gives the exact byte count that the file on disk is compared with.
    juce::MemoryOutputStream bytes;
    if (! file.writeTo (bytes, fileType (layout)))
        return juce::Result::fail ("Cannot write the MIDI file.");

    // The temporary file is deleted when this object goes out of scope, so the early returns below
    // leave none behind.
    const juce::TemporaryFile temporary (target);
    {
        // The inner scope closes the stream before the size is read and the file moved; Windows
        // may refuse to move a file that is still open.
        juce::FileOutputStream out (temporary.getFile());
        if (! out.openedOk() || ! out.write (bytes.getData(), bytes.getDataSize()))
            return juce::Result::fail ("Cannot write the MIDI file.");
        // Writes are buffered, so a full disk may show only once they are flushed; the status is
        // therefore read afterwards.
        out.flush();
        if (out.getStatus().failed())
            return juce::Result::fail ("Cannot write the MIDI file.");
    }
    if (temporary.getFile().getSize() != static_cast<juce::int64> (bytes.getDataSize()))
        return juce::Result::fail ("Cannot write the MIDI file.");
    // The first step that touches the target: every failure before it leaves the old file as it
    // was.
    if (! temporary.overwriteTargetFileWithTemporary())
        return juce::Result::fail ("Cannot replace the MIDI file.");
    return juce::Result::ok();
}
} // namespace acoustic::performanceMidi
