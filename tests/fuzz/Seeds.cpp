// Writes the seed corpora of the fuzz targets from files the instrument itself writes, and the
// inputs that once broke a reader as regression cases:
//     build-asan/kolvar-fuzz-seeds tests/fuzz/corpus
#include "FuzzSupport.h"

#include "engine/Tunings.h"

#include <string>

namespace
{
// Creates the folder first because a new corpus has none. A file of the same name is replaced, so
// a second run refreshes the seeds and leaves other files in the folder alone.
void write (const juce::File& folder, const juce::String& name, const void* data, size_t size)
{
    folder.createDirectory();
    KOLVAR_FUZZ_CHECK (folder.getChildFile (name).replaceWithData (data, size));
}

// The length comes from the string object, so zero bytes inside are written too. Callers with
// zeros in a literal must pass its length, or the string ends at the first one.
void write (const juce::File& folder, const juce::String& name, const std::string& bytes)
{
    write (folder, name, bytes.data(), bytes.size());
}

// Wraps state text as the processor's own block does: a four-byte constant, the text's length as a
// little-endian int, the text and a zero byte the length leaves out. Three characters give 12
// bytes.
std::string hostBlock (const std::string& text)
{
    juce::MemoryOutputStream out;
    out.writeInt (0x21324356);
    out.writeInt (static_cast<int> (text.size()));
    out.write (text.data(), text.size());
    out.writeByte (0);
    return std::string (static_cast<const char*> (out.getData()), out.getDataSize());
}

// Undoes hostBlock: skips the 8 bytes in front and drops the closing zero, so a block of 109 bytes
// gives 100 characters. The block must hold at least 9 bytes, or the subtraction wraps.
std::string stateText (acoustic::ElectricProcessor& processor)
{
    const auto block = kolvar::fuzz::savedState (processor);
    return std::string (static_cast<const char*> (block.getData()) + 8, block.getSize() - 9);
}

// Changes only the first match, in a copy. A missing match aborts, because a case written without
// its change would look like a good seed and test nothing.
std::string replaced (std::string text, const std::string& what, const std::string& with)
{
    const auto at = text.find (what);
    KOLVAR_FUZZ_CHECK (at != std::string::npos);
    return text.replace (at, what.size(), with);
}
} // namespace

int main (int argc, char** argv)
{
    KOLVAR_FUZZ_CHECK (argc == 2);
    const juce::File corpus (juce::File::getCurrentWorkingDirectory().getChildFile (argv[1]));
    auto& processor = kolvar::fuzz::processor();

    // Host state and presets: the default sound, a factory sound, and one with a user preset selected.
    const auto hostState = corpus.getChildFile ("host-state");
    const auto presetFile = corpus.getChildFile ("preset-file");
    write (hostState, "seed-default", hostBlock (stateText (processor)));
    // The one processor is changed step by step from here on, and stateText reads whatever it
    // holds at that moment, so moving these calls changes the seeds.
    processor.loadPreset (5);
    write (hostState, "seed-factory-sound", hostBlock (stateText (processor)));
    processor.setParameter ("guitarModel", 1.0f);
    processor.setParameter ("capo", 3.0f);
    KOLVAR_FUZZ_CHECK (processor.presets.save ("Seed & Friends", processor.presets.snapshot(), true).wasOk());
    write (hostState, "seed-user-preset", hostBlock (stateText (processor)));
    const auto saved = processor.presets.folder.getChildFile ("Seed & Friends.kelectric");
    juce::MemoryBlock presetBytes;
    KOLVAR_FUZZ_CHECK (saved.loadFileAsData (presetBytes));
    // The same sound in three forms: the preset file as saved, the bare state text, and that text
    // inside a block.
    write (presetFile, "seed-preset", presetBytes.getData(), presetBytes.getSize());
    write (presetFile, "seed-bare-state", stateText (processor));
    write (presetFile, "seed-binary-state", hostBlock (stateText (processor)));

    // Taken while the user preset is selected. The cases below search this text for an attribute
    // or element and abort if it isn't there.
    const auto text = stateText (processor);
    // The search for '>' starts at the root's own tag, so an XML declaration before it can't
    // supply the match.
    const auto rootEnd = text.find ('>', text.find ("<KolvarElectricState"));
    // 0xff occurs nowhere in UTF-8; here it follows the finished document.
    write (hostState, "regression-utf8-after-root", hostBlock (text + "\xff>"));
    // 0xac is a UTF-8 continuation byte, placed where no lead byte comes before it.
    write (hostState, "regression-utf8-baseline", hostBlock (replaced (text, "userPresetBaseline=\"", "userPresetBaseline=\"\xac")));
    write (hostState, "regression-instruction", hostBlock ("<KolvarElectricState><?x?>1</KolvarElectricState>"));
    // Keeps the text up to and including the root's '>', then ends inside a character reference
    // that has no semicolon.
    write (hostState, "regression-cut-reference", hostBlock (text.substr (0, rootEnd + 1) + "&#x2"));
    // The old value stays behind the inserted digits: 350 would become 2568.7350.
    write (hostState, "regression-out-of-range", hostBlock (replaced (text, "id=\"delayTime\" value=\"", "id=\"delayTime\" value=\"2568.7")));
    // The replacement ends with the matched text, so the first real PARAM stays whole after the
    // added one.
    write (hostState, "regression-newer-id", hostBlock (replaced (text, "<PARAM", "<PARAM id=\"futureKnob\" value=\"3\"/><PARAM")));
    write (presetFile, "regression-instruction", std::string ("<KolvarElectricState><?x?>1</KolvarElectricState>"));
    write (presetFile, "regression-cut-reference", std::string ("<KolvarElectricState>&#x2"));

    // tunings.json as the library writes it.
    const auto tunings = corpus.getChildFile ("tunings");
    {
        const auto file = kolvar::fuzz::workFolder().getChildFile ("seed-tunings.json");
        acoustic::TuningLibrary library (file);
        const int lowC[6] { 36, 43, 48, 55, 60, 64 };
        const int open[6] { 38, 45, 50, 54, 57, 62 };
        // Both saves go to the same file, and it is read only afterwards, so the seed holds both
        // tunings.
        KOLVAR_FUZZ_CHECK (library.save ("  Low C", lowC) && library.save ("Open \xc3\xa9", open));
        juce::MemoryBlock bytes;
        KOLVAR_FUZZ_CHECK (file.loadFileAsData (bytes));
        write (tunings, "seed-tunings", bytes.getData(), bytes.getSize());
    }
    // One complete tuning in an array left open; each use adds its own tail, so the odd number
    // comes after a good entry.
    const std::string mine = "[{\"name\":\"Mine\",\"notes\":[40,45,50,55,59,64]}";
    write (tunings, "regression-utf8-minus", std::string ("{\"\xff\":-"));
    // This number is above 9223372036854775807, the largest signed 64-bit integer.
    write (tunings, "regression-long-digits", mine + ",12345678901234567890]");
    // The exponent alone is too large for a 32-bit int.
    write (tunings, "regression-long-exponent", mine + ",1e99999999999]");

    // The optional banks' maps as the library writer makes them.
    const auto copyMap = [&] (unsigned guitar, const char* path, const char* target)
    {
        // Each guitar mask gets a generated library of its own, and the path is the one where the
        // matching fuzz target puts its input.
        juce::MemoryBlock bytes;
        KOLVAR_FUZZ_CHECK (kolvar::fuzz::sampleLibrary (guitar).getChildFile (path).loadFileAsData (bytes));
        const auto folder = corpus.getChildFile (target);
        write (folder, "seed-map", bytes.getData(), bytes.getSize());
        write (folder, "regression-utf8-minus", std::string ("{\"\xff\":-"));
        // At 23 digits the number doesn't fit 64 bits, signed or unsigned.
        write (folder, "regression-long-digits", std::string ("{\"format\":12345678901234567890123}"));
    };
    copyMap (kolvar::library::tStyleBridge, "tstyle-gpl/bridge/map.json", "tstyle-map");
    copyMap (kolvar::library::sgLead, "sg-lead/map.json", "lead-map");

    // Recordings of each format the library holds: 24-bit mono and stereo, 16-bit.
    const auto wavs = corpus.getChildFile ("wav-file");
    int count = 0;
    // In path order, not the file system's listing order, so every machine writes the same seeds.
    auto recordings = kolvar::fuzz::sampleLibrary().findChildFiles (juce::File::findFiles, true, "*.wav");
    recordings.sort();
    for (const auto& file : recordings)
    {
        juce::MemoryBlock bytes;
        KOLVAR_FUZZ_CHECK (file.loadFileAsData (bytes));
        // One of each size class is plenty.
        static juce::StringArray sizes;
        // Sizes are grouped in steps of 4096 bytes: 5000 and 8000 both give 1, 8200 gives 2. The
        // first file of a group in path order is kept, up to six in all.
        const auto key = juce::String (bytes.getSize() / 4096);
        if (sizes.contains (key) || count >= 6)
            continue;
        sizes.add (key);
        write (wavs, "seed-" + juce::String (++count), bytes.getData(), bytes.getSize());
    }

    // A few qualities of the shipped chord table, and the numbers that overflowed.
    const auto chords = corpus.getChildFile ("chord-table");
    // Each quality lists twelve roots, and an empty list is a root without shapes. In the first
    // major shape, frets 3 2 0 1 0 on strings 45 50 55 59 64 give notes 48 52 55 60 64, which are
    // 0, 4 and 7 above the root, as its intervals say.
    write (chords, "seed-two-qualities", std::string (R"({"schema":1,"tuning":[40,45,50,55,59,64],"qualities":[)"
        R"({"name":"Major","suffix":"","group":"Triads","intervals":[0,4,7],"roots":[[[-1,3,2,0,1,0],[8,10,10,9,8,8]],[[-1,4,3,1,2,1]],[[-1,-1,0,2,3,2]],[],[[0,2,2,1,0,0]],[[1,3,3,2,1,1]],[],[[3,2,0,0,0,3]],[],[[-1,0,2,2,2,0]],[],[[-1,2,4,4,4,2]]]},)"
        R"({"name":"Minor","suffix":"m","group":"Triads","intervals":[0,3,7],"roots":[[[-1,3,5,5,4,3]],[],[[-1,-1,0,2,3,1]],[],[[0,2,2,0,0,0]],[],[],[],[],[[-1,0,2,2,1,0]],[],[]]}]})"));
    // 4294967296 is 2 to the 32nd and becomes 0 if cut to 32 bits; 2147483647 is the largest int,
    // so adding 1 overflows; 1e300 is beyond every integer type. There is also one root list
    // instead of twelve.
    write (chords, "regression-huge-fret", std::string (R"({"qualities":[{"name":"X","suffix":"","group":"","intervals":[0,4294967296],"roots":[[[2147483647,0,0,0,0,0],[1e300,0,0,0,0,0]]]}]})"));

    // MIDI files for the render tool: a song as JUCE writes it, and the forms JUCE's own reader got
    // wrong (an unknown chunk, running status after a meta event, an escape packet).
    const auto midi = corpus.getChildFile ("midi-file");
    {
        juce::MidiMessageSequence track;
        // 600000 microseconds a quarter at 480 ticks makes 120 ticks last 0.15 s, and the track's
        // 1920 ticks 2.4 s.
        track.addEvent (juce::MidiMessage::tempoMetaEvent (600000), 0.0);
        track.addEvent (juce::MidiMessage::timeSignatureMetaEvent (3, 4), 0.0);
        for (int i = 0; i < 6; ++i)
        {
            // Notes start every 120 ticks and last 400, so up to four sound at once.
            track.addEvent (juce::MidiMessage::noteOn (1, 40 + 5 * i, 0.8f), i * 120.0);
            track.addEvent (juce::MidiMessage::noteOff (1, 40 + 5 * i), i * 120.0 + 400.0);
        }
        track.addEvent (juce::MidiMessage::controllerEvent (1, 64, 127), 800.0);
        track.addEvent (juce::MidiMessage::pitchWheel (1, 12000), 900.0);
        track.addEvent (juce::MidiMessage::endOfTrack(), 1920.0);
        juce::MidiFile file;
        file.setTicksPerQuarterNote (480);
        file.addTrack (track);
        // The same track twice gives a format 1 file in which every event has a twin at the same
        // time, so merging the tracks has to deal with ties.
        file.addTrack (track);
        juce::MemoryOutputStream out;
        KOLVAR_FUZZ_CHECK (file.writeTo (out, 1));
        write (midi, "seed-song", out.getData(), out.getDataSize());
    }
    // Chunk length 6, format 0, one track, and 0x01e0 = 480 ticks a quarter. The explicit 14 keeps
    // the zero bytes.
    const std::string header ("MThd\0\0\0\6\0\0\0\1\1\xe0", 14);
    const auto track = [] (const std::string& events)
    {
        // The chunk length is written high byte first, as MIDI files need: 13 bytes of events give
        // 0, 0, 0, 13.
        const auto n = static_cast<juce::uint32> (events.size());
        return std::string ("MTrk") + static_cast<char> (n >> 24) + static_cast<char> ((n >> 16) & 0xff)
             + static_cast<char> ((n >> 8) & 0xff) + static_cast<char> (n & 0xff) + events;
    };
    const std::string endOfTrack ("\0\xff\x2f\0", 4);
    // The extra chunk has a valid length of 3, so a reader can step over it. The delta 0x83 0x60
    // is 3 * 128 + 96 = 480 ticks, and two stray bytes follow the last chunk.
    write (midi, "seed-unknown-chunk", header + std::string ("XFIH\0\0\0\3abc", 11)
                                          + track (std::string ("\0\x90\x3c\x64\x83\x60\x80\x3c\0", 9) + endOfTrack) + "\r\n");
    // The last event has no status byte and relies on the 0x90 from before the text event;
    // velocity 0 makes it a note-off. The literal is split because "abc" would otherwise be read
    // as more hex digits of \x03.
    write (midi, "seed-running-status-after-meta",
           header + track (std::string ("\0\x90\x3c\x64\0\xff\x01\x03" "abc\x83\x60\x3c\0", 15) + endOfTrack));
    // The 0xf7 packet carries a whole note-on as its three bytes; a short system exclusive message
    // follows, then a normal note-on with its own status.
    write (midi, "seed-escape-packet", header + track (std::string ("\0\xf7\x03\x90\x3d\x64\0\xf0\x02\x7e\xf7\0\x90\x3c\x64", 15) + endOfTrack));
    // The tempo event declares two bytes of data, where a tempo has three.
    write (midi, "regression-short-tempo", header + track (std::string ("\0\xff\x51\x02\x07\xa1", 6) + endOfTrack));
    write (midi, "regression-system-common", header + track (std::string ("\0\xf2\x10\x20", 4) + endOfTrack));
    // Four bytes are the longest delta a file may hold: 0xff 0xff 0xff 0x7f is 268435455 ticks,
    // about 279620 s at 480 ticks and the default half second a quarter.
    write (midi, "regression-longest-delta", header + track (std::string ("\0\x90\x3c\x64\xff\xff\xff\x7f\x80\x3c\0", 11) + endOfTrack));

    // State files for the render and screenshot tools: the preset, the instrument's state, and the
    // wrappers JUCE's VST3 and LV2 hosts save it in.
    const auto states = corpus.getChildFile ("state-file");
    // The whole block, header and closing zero included, because the host wrappers below carry it
    // unchanged.
    const auto own = kolvar::fuzz::savedState (processor);
    write (states, "seed-preset", presetBytes.getData(), presetBytes.getSize());
    write (states, "seed-bare-state", stateText (processor));
    write (states, "seed-binary-state", own.getData(), own.getSize());
    {
        juce::MemoryOutputStream component;
        component.write (own.getData(), own.getSize());
        component.writeInt64 (0); // JUCE's VST3 wrapper's private data, as it appends it
        const juce::int64 privateSize = 0;
        component.writeInt64 (privateSize);
        // The name goes last and without a closing zero, so 8 + 8 + 15 = 31 bytes follow the
        // state.
        component << "JUCEPrivateData";
        juce::XmlElement wrapper ("VST3PluginState");
        // JUCE's encoding is not standard Base64: it starts with the byte count in decimal and a
        // dot.
        wrapper.createNewChildElement ("IComponent")->addTextElement (component.getMemoryBlock().toBase64Encoding());
        juce::MemoryBlock block;
        juce::AudioProcessor::copyXmlToBinary (wrapper, block);
        write (states, "seed-vst3-state", block.getData(), block.getSize());
        write (states, "seed-vst3-text", wrapper.toString().toStdString());
    }
    // Ends inside an open quote; each use adds the encoded state and then closes the quote, the
    // node and the statement.
    const std::string lv2Start = "<https://kolvar.audio/plugins/electric/savedState>\n\ta pset:Preset ;\n"
                                 "\tlv2:appliesTo <https://kolvar.audio/plugins/electric> ;\n"
                                 "\tlv2:port [\n\t\tlv2:symbol \"enabled\" ;\n\t\tpset:value 1.0\n\t] ;\n"
                                 "\tstate:state [\n\t\t<https://kolvar.audio/plugins/electric:StateString> \"";
    write (states, "seed-lv2-state", lv2Start + own.toBase64Encoding().toStdString() + "\"\n\t] .\n");
    write (states, "regression-lv2-no-plugin", std::string ("<urn:s> <http://lv2plug.in/ns/ext/state#state> [] .\n"));
    // The count before the dot is negative and no data follows it.
    write (states, "regression-lv2-size", lv2Start + "-1.\"\n\t] .\n");
    // 4096 nested nodes that never close, so a reader that recurses for each one goes that deep.
    write (states, "regression-deep-turtle", "<urn:s> <urn:p> " + std::string (4096, '['));
    write (states, "regression-cut-reference", std::string ("<KolvarElectricState>&#x2"));
    return 0;
}
