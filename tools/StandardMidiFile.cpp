/*
 * Turns the bytes of a MIDI file into one list of channel messages stamped in seconds.
 * readStandardMidiFile checks the header, then walks the chunks and hands each MTrk body to a
 * TrackReader, which appends to message and tempo vectors shared by the tracks, in absolute ticks.
 * The vectors are sorted and run through a TempoMap only after the last track, because a tempo
 * change in one track also times the notes of the others. A fault in a track ends the read with a
 * failed Result, before `song` has received anything.
 */
#include "StandardMidiFile.h"

#include <algorithm>
#include <cstring>

namespace kolvar::midi
{
namespace
{
constexpr size_t chunkHeaderBytes = 8;
constexpr std::uint32_t headerDataBytes = 6;
constexpr int longestVariableLength = 4;        // 0x0FFFFFFF at most
constexpr std::uint32_t defaultTempo = 500000;  // microseconds per quarter note: 120 bpm
constexpr std::uint8_t metaEvent = 0xff, systemExclusive = 0xf0, escape = 0xf7;
constexpr std::uint8_t endOfTrack = 0x2f, setTempo = 0x51;

// A meta event shorter than its type's fixed layout carries no usable value.
std::uint32_t shortestMetaLength (std::uint8_t type)
{
    switch (type)
    {
        case 0x20: return 1; // channel prefix
        case 0x21: return 1; // port
        case setTempo: return 3;
        case 0x54: return 5; // SMPTE offset
        case 0x58: return 4; // time signature
        case 0x59: return 2; // key signature
        // No minimum for the rest, so an end of track or an empty text event passes with length 0.
        default: return 0;
    }
}

struct TickMessage
{
    // Counted from the start of the track, not from the event before, so messages of different
    // tracks can be compared.
    std::int64_t tick = 0;
    std::uint8_t bytes[3] {};
    std::uint8_t size = 0;
};

struct TempoChange
{
    std::int64_t tick = 0;
    std::uint32_t microsecondsPerQuarter = defaultTempo;
};

// The caller makes sure that the bytes are there; more than 4 would not fit the result. The bytes
// 07 a1 20 give 0x07a120 = 500000.
std::uint32_t bigEndian (const std::uint8_t* p, int bytes)
{
    std::uint32_t value = 0;
    for (int i = 0; i < bytes; ++i)
        value = (value << 8) | p[i];
    return value;
}

// A cursor over the data of one track: `at` moves towards `stop` and is checked against it before
// bytes are read. `file` only turns `at` into a byte position for error messages.
class TrackReader
{
public:
    TrackReader (const std::uint8_t* fileStart, const std::uint8_t* begin, const std::uint8_t* end, int number)
        : file (fileStart), at (begin), stop (end), track (number) {}

    // Appends the track's channel messages and tempo changes; `lastTick` becomes the latest tick
    // of any event.
    juce::Result read (std::vector<TickMessage>& messages, std::vector<TempoChange>& tempos, std::int64_t& lastTick)
    {
        // One delta can reach 0x0FFFFFFF, so a signed 32-bit sum would overflow at the ninth such
        // event.
        std::int64_t tick = 0;
        // 0 stands for no status byte yet; a real one has its top bit set.
        std::uint8_t running = 0;
        while (at < stop)
        {
            std::uint32_t delta = 0;
            if (! variableLength (delta))
                return problem ("a delta time is cut off or longer than 4 bytes");
            tick += delta;
            lastTick = std::max (lastTick, tick);
            if (at >= stop)
                return problem ("an event is cut off");

            const auto first = *at;
            if (first == metaEvent)
            {
                ++at;
                if (at >= stop)
                    return problem ("a meta event is cut off");
                const auto type = *at++;
                std::uint32_t length = 0;
                if (! variableLength (length) || length > static_cast<std::uint32_t> (stop - at))
                    return problem ("a meta event is cut off");
                // Has to come before the tempo is read: a set tempo event of length 1 at the end
                // of the data would otherwise send bigEndian past it.
                if (length < shortestMetaLength (type))
                    return problem ("a meta event of type 0x" + juce::String::toHexString (type) + " is shorter than "
                                    + juce::String (shortestMetaLength (type)) + " bytes");
                if (type == setTempo)
                {
                    const auto tempo = bigEndian (at, 3);
                    // Time would stand still from such a change on, and firstTempo would divide by
                    // it.
                    if (tempo == 0)
                        return problem ("a tempo of 0 microseconds per quarter note");
                    tempos.push_back ({ tick, tempo });
                }
                // Moves by the declared length, not by what was used, so a longer payload is
                // skipped whole.
                at += length;
                if (type == endOfTrack)
                    return juce::Result::ok(); // whatever follows in the chunk is not part of the track
                continue; // running status carries on across meta events, as players expect
            }
            if (first == systemExclusive || first == escape)
            {
                // System exclusive and escaped packets do not reach the instrument.
                ++at;
                std::uint32_t length = 0;
                if (! variableLength (length) || length > static_cast<std::uint32_t> (stop - at))
                    return problem ("a system exclusive event is cut off");
                at += length;
                continue;
            }
            if (first >= systemExclusive) // system common and real-time messages are no file events
                return problem ("the status byte 0x" + juce::String::toHexString (first) + " has no place in a MIDI file");

            // With running status, 90 3c 40 00 3e 40 holds two notes: after the delta 00 comes the
            // data byte 3e, so `running` stays 0x90 and `at` stays put for the loop below to read
            // 3e as the first data byte.
            if ((first & 0x80) != 0)
            {
                running = first;
                ++at;
            }
            else if (running == 0)
            {
                return problem ("a data byte has no status byte before it");
            }

            TickMessage message;
            message.tick = tick;
            message.bytes[0] = running;
            // Program change (0xc0) and channel pressure (0xd0) carry one data byte, the other
            // channel messages two.
            const auto kind = running & 0xf0;
            message.size = static_cast<std::uint8_t> (kind == 0xc0 || kind == 0xd0 ? 2 : 3);
            if (static_cast<std::ptrdiff_t> (message.size - 1) > stop - at)
                return problem ("an event is cut off");
            for (int i = 1; i < message.size; ++i)
            {
                if ((*at & 0x80) != 0)
                    return problem ("a data byte is above 127");
                message.bytes[i] = *at++;
            }
            messages.push_back (message);
        }
        // Data that ends between two events is accepted without an end of track event.
        return juce::Result::ok();
    }

private:
    // Seven bits per byte, highest first; a set top bit means that another byte follows. 81 48
    // gives 1 * 128 + 72 = 200. False means that the data or the fourth byte came to an end with
    // the number still open.
    bool variableLength (std::uint32_t& value)
    {
        value = 0;
        for (int i = 0; i < longestVariableLength && at < stop; ++i)
        {
            const auto byte = *at++;
            value = (value << 7) | (byte & 0x7fu);
            if ((byte & 0x80) == 0)
                return true;
        }
        return false;
    }

    juce::Result problem (const juce::String& what) const
    {
        return juce::Result::fail ("track " + juce::String (track) + ": " + what + " at byte "
                                   + juce::String (static_cast<juce::int64> (at - file)));
    }

    const std::uint8_t* const file;
    const std::uint8_t* at;
    const std::uint8_t* const stop;
    const int track;
};

// Seconds of a tick through the tempo map, walking forward only: ticks must come in order.
class TempoMap
{
public:
    TempoMap (const std::vector<TempoChange>& changes, int ticksPerQuarter)
        : tempos (changes), perQuarter (static_cast<double> (ticksPerQuarter)) {}

    // At 480 ticks per quarter with a change to 250000 at tick 960, tick 1440 gives 960 ticks at
    // the default tempo (1 s) plus 480 at the new one (0.25 s), 1.25 s. Of several changes at one
    // tick the last one counts.
    double seconds (std::int64_t tick)
    {
        while (next < tempos.size() && tempos[next].tick <= tick)
        {
            startSeconds += static_cast<double> (tempos[next].tick - startTick) * secondsPerTick;
            startTick = tempos[next].tick;
            secondsPerTick = tempos[next].microsecondsPerQuarter / 1.0e6 / perQuarter;
            ++next;
        }
        return startSeconds + static_cast<double> (tick - startTick) * secondsPerTick;
    }

private:
    // Held by reference: the vector must be sorted by tick, outlive the map and stay unchanged.
    const std::vector<TempoChange>& tempos;
    const double perQuarter;
    size_t next = 0;
    std::int64_t startTick = 0;
    double startSeconds = 0.0;
    // Needs perQuarter declared above it, since members are initialised in order of declaration.
    double secondsPerTick = defaultTempo / 1.0e6 / perQuarter;
};
} // namespace

juce::Result readStandardMidiFile (const void* data, size_t size, MidiSong& song)
{
    song = {};
    const auto* const file = static_cast<const std::uint8_t*> (data);
    if (file == nullptr || size < chunkHeaderBytes + headerDataBytes || std::memcmp (file, "MThd", 4) != 0)
        return juce::Result::fail ("no MIDI file header");
    if (size > static_cast<size_t> (maximumFileBytes))
        return juce::Result::fail ("larger than " + juce::String (maximumFileBytes / (1024 * 1024)) + " MiB");

    const auto headerLength = bigEndian (file + 4, 4);
    // A longer header is accepted and its extra bytes are skipped. The upper bound also keeps
    // `size - offset` from wrapping below zero in the chunk loop.
    if (headerLength < headerDataBytes || headerLength > size - chunkHeaderBytes)
        return juce::Result::fail ("the file header is cut off");
    // The track count between these two fields is not read; the loop counts the MTrk chunks it
    // meets.
    const auto format = static_cast<int> (bigEndian (file + 8, 2));
    const auto division = bigEndian (file + 12, 2);
    if (format > 2)
        return juce::Result::fail ("format " + juce::String (format) + " is no Standard MIDI File format");
    if ((division & 0x8000) != 0)
        return juce::Result::fail ("timed in SMPTE frames, which is not supported");
    if (division == 0)
        return juce::Result::fail ("0 ticks per quarter note");

    std::vector<TickMessage> messages;
    std::vector<TempoChange> tempos;
    std::int64_t lastTick = 0;
    int tracks = 0;
    // Chunks of other types are skipped; bytes after the last whole chunk are not a chunk.
    for (size_t offset = chunkHeaderBytes + headerLength; size - offset >= chunkHeaderBytes;)
    {
        const auto* chunk = file + offset;
        const auto length = bigEndian (chunk + 4, 4);
        const bool isTrack = std::memcmp (chunk, "MTrk", 4) == 0;
        // Compared with what is left instead of added to the offset; the loop condition guarantees
        // the 8 bytes subtracted here.
        if (length > size - offset - chunkHeaderBytes)
        {
            if (isTrack)
                return juce::Result::fail ("track " + juce::String (tracks + 1) + " is cut off at byte " + juce::String (size));
            break;
        }
        if (isTrack)
        {
            TrackReader reader (file, chunk + chunkHeaderBytes, chunk + chunkHeaderBytes + length, ++tracks);
            if (const auto result = reader.read (messages, tempos, lastTick); result.failed())
                return result;
        }
        offset += chunkHeaderBytes + length;
    }
    if (tracks == 0)
        return juce::Result::fail ("no track");

    // Each track is in time order already; a stable sort keeps equal times in track order, then
    // in file order, as a sequencer plays them.
    const auto byTick = [] (const auto& a, const auto& b) { return a.tick < b.tick; };
    std::stable_sort (messages.begin(), messages.end(), byTick);
    std::stable_sort (tempos.begin(), tempos.end(), byTick);

    TempoMap map (tempos, static_cast<int> (division));
    song.messages.reserve (messages.size());
    for (const auto& message : messages)
    {
        TimedMessage timed;
        timed.seconds = map.seconds (message.tick);
        std::copy (std::begin (message.bytes), std::end (message.bytes), std::begin (timed.bytes));
        timed.size = message.size;
        song.messages.push_back (timed);
    }
    // No message lies after lastTick, so this call still keeps the map's ticks in order.
    song.length = map.seconds (lastTick);
    song.firstTempo = tempos.empty() ? 0.0 : 60.0e6 / tempos.front().microsecondsPerQuarter;
    song.format = format;
    song.tracks = tracks;
    return juce::Result::ok();
}
} // namespace kolvar::midi
