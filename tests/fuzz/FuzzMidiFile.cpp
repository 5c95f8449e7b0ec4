// A MIDI file given to the render tool. Whatever it holds, the reader refuses it with a reason
// and nothing read, or gives whole channel messages in time order, at finite times within the
// song's length, that fill a block's buffer as JUCE's own addEvent would.
#include "FuzzSupport.h"

#include "StandardMidiFile.h"

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    if (size > (1u << 20))
        return -1;

    kolvar::midi::MidiSong song;
    const auto result = kolvar::midi::readStandardMidiFile (data, size, song);
    if (result.failed())
    {
        KOLVAR_FUZZ_CHECK (result.getErrorMessage().isNotEmpty());
        KOLVAR_FUZZ_CHECK (song.messages.empty() && song.tracks == 0);
        return 0;
    }

    KOLVAR_FUZZ_CHECK (song.tracks >= 1 && song.format >= 0 && song.format <= 2);
    KOLVAR_FUZZ_CHECK (std::isfinite (song.length) && song.length >= 0.0);
    KOLVAR_FUZZ_CHECK (std::isfinite (song.firstTempo) && song.firstTempo >= 0.0);
    KOLVAR_FUZZ_CHECK (song.messages.size() <= size / 2);

    juce::MidiBuffer appended, added;
    double previous = 0.0;
    int position = 0;
    for (const auto& m : song.messages)
    {
        KOLVAR_FUZZ_CHECK (std::isfinite (m.seconds) && m.seconds >= previous && m.seconds <= song.length);
        KOLVAR_FUZZ_CHECK (m.bytes[0] >= 0x80 && m.bytes[0] < 0xf0);
        KOLVAR_FUZZ_CHECK (m.size == juce::MidiMessage::getMessageLengthFromFirstByte (m.bytes[0]));
        for (int i = 1; i < m.size; ++i)
            KOLVAR_FUZZ_CHECK (m.bytes[i] < 0x80);
        if (m.seconds > previous)
            ++position;
        previous = m.seconds;
        if (appended.getNumEvents() < 64)
        {
            kolvar::midi::appendInTimeOrder (appended, m.bytes, m.size, position);
            added.addEvent (m.bytes, m.size, position);
        }
    }
    KOLVAR_FUZZ_CHECK (appended.data.size() == added.data.size());
    KOLVAR_FUZZ_CHECK (added.data.isEmpty()
                       || std::memcmp (appended.data.begin(), added.data.begin(), static_cast<size_t> (added.data.size())) == 0);
    return 0;
}
