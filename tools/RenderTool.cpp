// kolvar-render: plays a MIDI file (or a built-in phrase) through the built plug-in, offline, into a
// 24-bit WAV file. It hosts the .vst3 through JUCE's VST3 classes exactly as a DAW would.

#include "HostedPlugin.h"
#include "StandardMidiFile.h"
#include "StateFile.h"
#include "ToolArguments.h"
#include "shared/UserFile.h"
#include "core/Processor.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <algorithm>
#include <atomic>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <optional>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace kolvar::tools;

namespace
{
// The host tempos the instrument follows (its auto-pick and delay sync hold any other at the nearer end).
constexpr double slowestTempo = 30.0, fastestTempo = 300.0, defaultTempo = 120.0;
constexpr double lowestRate = 8000.0, highestRate = 384000.0;
constexpr int largestBlock = 65536;
// A render lasts the music and its tail; a longer one than this must be asked for with --seconds.
constexpr double longestRenderUnasked = 600.0;
constexpr double longestRender = 3600.0;

// Meant for the limits and defaults shown in usage and error texts, which are whole numbers, so
// nothing is lost by leaving out decimals.
juce::String number (double value) { return juce::String (value, 0); }

juce::String usage()
{
    return "usage: kolvar-render [--plugin <bundle>] [--out <file.wav>] [--midi <song.mid>]\n"
           "                     [--state <file> | --sound <name|number>] [--set <id>=<value>]...\n"
           "                     [--rate <hz>] [--block <samples>] [--seconds <length>] [--tempo <bpm>]\n"
           "       kolvar-render --list-params\n"
           "Renders offline through the built plug-in, with the host transport playing. Without --midi a short\n"
           "demo phrase plays. The host tempo is --tempo, else the MIDI file's first tempo, else " + number (defaultTempo) + " bpm.\n"
           "  --plugin   the .vst3 or .lv2 bundle (default " + kolvar::host::defaultPluginBundle().getFullPathName() + ")\n"
           "  --state    a saved state: a preset file (.kelectric), the instrument's own state, or a VST3 or LV2\n"
           "             host's saved state (at most " + juce::File::descriptionOfSizeInBytes (kolvar::tools::maximumStateFileBytes) + ")\n"
           "  --sound    a factory sound, by name or by number 1-" + juce::String (acoustic::ElectricProcessor::presetNames().size()) + "\n"
           "  --set      values in the parameter's own units (dB, %, ms, index of a choice, 0/1 of a switch);\n"
           "             --list-params prints every id with its range and default\n"
           "  --rate     " + number (lowestRate) + " to " + number (highestRate) + " Hz (default 48000); --block 1 to " + juce::String (largestBlock)
           + " samples (default 512)\n"
           "  --seconds  the length of the render, above 0 and at most " + number (longestRender) + " s (default: the music, at most\n"
           "             " + number (longestRenderUnasked) + " s, and up to 4 s of its tail); --tempo " + number (slowestTempo) + " to " + number (fastestTempo) + " bpm\n"
           "The sample library is the one the plug-in finds (KOLVAR_ELECTRIC_SAMPLES, beside the plug-in, or the\n"
           "folder remembered by kolvar-library); the tool says which, and stops when there is none.\n";
}

// The unit a parameter's plain value is given in (the parameters carry no unit label).
juce::String unitOf (juce::RangedAudioParameter& parameter)
{
    const auto id = parameter.getParameterID();
    // The effect parameters' own table is asked first. A row whose unit has no text here only
    // leaves the switch, so the id goes on to the type checks and id lists below and may still get
    // a unit there.
    for (const auto& row : acoustic::fxParameters())
        if (id == row.id)
            switch (row.unit)
            {
                case acoustic::FxUnit::percent: return "%";
                case acoustic::FxUnit::decibels: return "dB";
                case acoustic::FxUnit::hertz: return "Hz";
                case acoustic::FxUnit::milliseconds: return "ms";
                case acoustic::FxUnit::seconds: return "s";
                case acoustic::FxUnit::ratio: return ":1";
                case acoustic::FxUnit::toneCutoff: return "% (high cut 1.2 to 19.2 kHz)";
                default: break;
            }
    // The type decides before the id lists do, so a switch or choice is described by how its value
    // is given, 0/1 or an index, whatever its id.
    if (dynamic_cast<juce::AudioParameterBool*> (&parameter) != nullptr)
        return "switch";
    if (dynamic_cast<juce::AudioParameterChoice*> (&parameter) != nullptr)
        return "choice";
    static const juce::StringArray decibels { "ampGain", "ampBass", "ampMid", "ampTreble", "ampLevel", "pedalLevel" };
    static const juce::StringArray percent { "microphone", "releaseNoise", "human", "palm", "gestureLevel", "pedalDrive",
                                             "pedalTone", "pedalMix", "ampCabinet" };
    if (decibels.contains (id)) return "dB";
    if (percent.contains (id)) return "%";
    if (id == "strum" || id == "release") return "ms";
    if (id == "tempo") return "bpm";
    if (id == "velocity") return "MIDI velocity";
    if (id.startsWith ("tune")) return "MIDI note";
    if (id == "capo") return "fret";
    return {};
}

// Knows the instrument's parameter ids and ranges without running an instrument.
class ParameterTable final : public juce::AudioProcessor
{
public:
    // Building the value tree state from the instrument's own layout adds its parameters to this
    // processor. That is what fills getParameters() for list() and lets find() look ids up.
    ParameterTable() : state (*this, nullptr, "KolvarElectricState", acoustic::ElectricProcessor::layout()) {}

    // Gives nullptr for an id the layout does not have; run() hands this lookup to checkSettings.
    juce::RangedAudioParameter* find (const juce::String& id) { return state.getParameter (id); }

    // One line per parameter: id, name, range with unit, default (and a choice's texts).
    void list (std::ostream& out)
    {
        for (auto* p : getParameters())
        {
            auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (p);
            if (ranged == nullptr)
                continue;
            const auto& range = ranged->getNormalisableRange();
            const auto plain = [] (float v)
            {
                // Three decimals, then the zeros and the point they leave are cut: 0.500 becomes
                // "0.5" and 100.000 becomes "100", since trimming zeros stops at the point. Adding
                // 0.0f turns a negative zero into a plain one, and a tiny negative such as
                // -0.0004, which ends up as "-0", is printed as "0".
                const auto text = juce::String (v + 0.0f, 3).trimCharactersAtEnd ("0").trimCharactersAtEnd (".");
                return text == "-0" ? juce::String ("0") : text;
            };
            const auto unit = unitOf (*ranged);
            // The default is held normalised from 0 to 1, so it goes back through the range to
            // stand in the same plain units as the two ends before it.
            juce::String line = ranged->getParameterID().paddedRight (' ', 20) + " \"" + ranged->getName (64) + "\"  "
                              + plain (range.start) + " to " + plain (range.end) + (unit.isNotEmpty() ? " " + unit : juce::String())
                              + ", default " + plain (range.convertFrom0to1 (ranged->getDefaultValue()));
            if (auto* choice = dynamic_cast<juce::AudioParameterChoice*> (ranged))
            {
                // Each text is preceded by its index because the index is the value that --set
                // takes for a choice.
                juce::StringArray texts;
                for (int k = 0; k < choice->choices.size(); ++k)
                    texts.add (juce::String (k) + " " + choice->choices[k]);
                line << " (" << texts.joinIntoString (", ") << ")";
            }
            out << line << "\n";
        }
    }

    // From here on the overrides only satisfy AudioProcessor's interface. The table is never
    // prepared or played, so empty bodies are enough.
    const juce::String getName() const override { return {}; }
    void prepareToPlay (double, int) override {}
    void releaseResources() override {}
    void processBlock (juce::AudioBuffer<float>&, juce::MidiBuffer&) override {}
    using juce::AudioProcessor::processBlock;
    double getTailLengthSeconds() const override { return 0.0; }
    bool acceptsMidi() const override { return true; }
    bool producesMidi() const override { return false; }
    juce::AudioProcessorEditor* createEditor() override { return nullptr; }
    bool hasEditor() const override { return false; }
    int getNumPrograms() override { return 1; }
    int getCurrentProgram() override { return 0; }
    void setCurrentProgram (int) override {}
    const juce::String getProgramName (int) override { return {}; }
    void changeProgramName (int, const juce::String&) override {}
    void getStateInformation (juce::MemoryBlock&) override {}
    void setStateInformation (const void*, int) override {}

private:
    juce::AudioProcessorValueTreeState state;
};

struct Options
{
    juce::File plugin = kolvar::host::defaultPluginBundle();
    juce::File output = juce::File::getCurrentWorkingDirectory().getChildFile ("kolvar-demo.wav");
    // An empty File means the option was not given. run() then plays the demo phrase, and for the
    // state below it keeps the plug-in's or a factory sound's state.
    juce::File midi;
    juce::File state;
    juce::Array<Setting> settings;
    double sampleRate = 48000.0;
    int blockSize = 512;
    // Kept apart from a plain number because its presence matters as well as its value: it lifts
    // the limit on the length of the music, and renderAll() then neither adds a tail nor stops at
    // silence.
    std::optional<double> seconds;
    std::optional<double> tempo; // else the MIDI file's, else defaultTempo
    // Kept as typed; run() turns it into an index with soundIndex(), where an unknown sound fails.
    juce::String sound;
    bool listParameters = false;
};

// The transport of an offline render: always playing, at one tempo.
struct RenderPlayHead final : juce::AudioPlayHead
{
    // Everything is worked out from the sample position, so the three times cannot drift apart. At
    // 120 bpm and 48000 Hz, sample 24000 is 0.5 s and quarter note 1.0.
    juce::Optional<PositionInfo> getPosition() const override
    {
        PositionInfo info;
        info.setIsPlaying (true);
        info.setBpm (bpm);
        info.setTimeInSamples (samples);
        info.setTimeInSeconds (static_cast<double> (samples) / sampleRate);
        info.setPpqPosition (static_cast<double> (samples) / sampleRate * bpm / 60.0);
        return info;
    }

    double bpm = 120.0, sampleRate = 48000.0;
    // renderAll() sets this before each processBlock call, so a block cut into pieces reports the
    // right position for each piece and not just for the block's start.
    juce::int64 samples = 0;
};

Options parse (const juce::StringArray& args)
{
    Options options;
    // The index goes by reference so that the loop carries on after the value. Were it left where
    // it was, the value itself would be read as an option and end in the unknown option failure.
    auto next = [&args] (int& i) { return nextValue (args, i); };
    // A relative path is taken from the working directory; getChildFile returns an absolute path
    // unchanged.
    auto file = [] (const juce::String& path) { return juce::File::getCurrentWorkingDirectory().getChildFile (path); };

    for (int i = 0; i < args.size(); ++i)
    {
        const auto& arg = args[i];
        // Options are taken from left to right and a repeated one replaces the earlier value,
        // except --set, which adds to a list in the order given.
        if (arg == "--plugin") options.plugin = file (next (i));
        else if (arg == "--out") options.output = file (next (i));
        else if (arg == "--midi") options.midi = file (next (i));
        else if (arg == "--state") options.state = file (next (i));
        else if (arg == "--rate") options.sampleRate = parseNumber (next (i), "--rate");
        else if (arg == "--block") options.blockSize = parseWholeNumber (next (i), "--block", 1, largestBlock);
        else if (arg == "--seconds") options.seconds = parseNumber (next (i), "--seconds");
        else if (arg == "--tempo") options.tempo = parseNumber (next (i), "--tempo");
        else if (arg == "--set") options.settings.add (parseSetting (next (i)));
        else if (arg == "--sound") options.sound = next (i);
        else if (arg == "--list-params") options.listParameters = true;
        else if (arg == "--help" || arg == "-h")
        {
            // Leaves at once, so arguments after --help are not looked at, and neither are the
            // range checks below.
            std::cout << usage();
            std::exit (0);
        }
        else
            throw Failure { "unknown option \"" + arg + "\"" };
    }

    // The ranges are checked once the whole line is read, so the order of the options makes no
    // difference. The bounds themselves are allowed, except that a length of 0 s is refused.
    if (options.sampleRate < lowestRate || options.sampleRate > highestRate)
        throw Failure { "--rate must lie between " + number (lowestRate) + " and " + number (highestRate) + " Hz" };
    if (options.seconds && (*options.seconds <= 0.0 || *options.seconds > longestRender))
        throw Failure { "--seconds must be above 0 and at most " + number (longestRender) };
    if (options.tempo && (*options.tempo < slowestTempo || *options.tempo > fastestTempo))
        throw Failure { "--tempo must lie between " + number (slowestTempo) + " and " + number (fastestTempo)
                        + " bpm, the tempos the instrument follows" };
    // Both would name the state to start from. --set may go with either, because its values are
    // written on top of that state.
    if (options.sound.isNotEmpty() && options.state != juce::File())
        throw Failure { "--sound and --state cannot be combined" };
    return options;
}

// What the render plays: channel messages in time order and how long the music lasts.
using Song = kolvar::midi::MidiSong;

// The demo: an E minor phrase, single notes then strummed chords, in Notes mode.
Song demoPhrase()
{
    Song song;
    // Seconds per beat. The phrase is laid out in seconds, so --tempo changes what the transport
    // reports and leaves the notes where they are.
    const double beat = 0.6;
    auto add = [&song] (const juce::MidiMessage& message, double time)
    {
        kolvar::midi::TimedMessage timed;
        timed.seconds = time;
        timed.size = static_cast<std::uint8_t> (message.getRawDataSize());
        std::memcpy (timed.bytes, message.getRawData(), timed.size);
        song.messages.push_back (timed);
        // The length is the latest event's time, here the last note-off. The melody takes 8 x 0.3
        // = 2.4 s, the eight strums 8 x 1.2 = 9.6 s and the closing note 1.8 s, which makes 13.8
        // s.
        song.length = std::max (song.length, time);
    };
    auto note = [&add] (int key, double start, double length, float velocity)
    {
        add (juce::MidiMessage::noteOn (1, key, velocity), start);
        add (juce::MidiMessage::noteOff (1, key), start + length);
    };

    const int melody[] { 40, 47, 52, 55, 59, 64, 59, 55 };
    for (int i = 0; i < 8; ++i)
        note (melody[i], i * beat * 0.5, beat * 0.5, 0.75f);

    // A 0 fills up a chord with fewer than six notes, and the strum loop stops at the first one,
    // so zeros may stand only at the end of a row.
    const int chords[4][6] { { 40, 47, 52, 55, 59, 64 }, { 48, 52, 55, 60, 64, 0 }, { 43, 47, 50, 55, 59, 67 }, { 50, 57, 62, 66, 0, 0 } };
    double time = 4.0 * beat;
    for (const auto& chord : chords)
    {
        for (int strum = 0; strum < 2; ++strum, time += 2.0 * beat)
            for (int s = 0; s < 6 && chord[s] > 0; ++s)
                note (chord[s], time + s * 0.012, 1.9 * beat, strum == 0 ? 0.85f : 0.65f);
    }
    note (40, time, 3.0 * beat, 0.8f);
    // Each note adds its on and off together, so the list is out of order until here. renderAll()
    // stops scanning at the first message beyond its block and needs ascending times. The stable
    // sort keeps messages of equal time in the order they were added.
    std::stable_sort (song.messages.begin(), song.messages.end(),
                      [] (const auto& a, const auto& b) { return a.seconds < b.seconds; });
    return song;
}

Song readMidi (const juce::File& file)
{
    // Asked separately so that a mistyped path gets a plainer message than a file that is there
    // but cannot be read or is too large.
    if (! file.exists())
        throw Failure { "no MIDI file at " + file.getFullPathName() };
    juce::String problem;
    const auto data = kolvar::readUserFile (file, kolvar::midi::maximumFileBytes, problem);
    if (! data)
        throw Failure { "cannot read the MIDI file " + file.getFullPathName() + ": " + problem };
    Song song;
    if (const auto result = kolvar::midi::readStandardMidiFile (data->getData(), data->getSize(), song); result.failed())
        throw Failure { "not a MIDI file: " + file.getFullPathName() + " (" + result.getErrorMessage() + ")" };
    return song;
}

void progress (double fraction)
{
    // The number of bar cells last drawn. Output happens only when it changes, so a call for every
    // block stays cheap, and the percentage moves in steps of 2.5. It also means the closing line
    // break is printed once.
    static int shown = -1;
    if (! isatty (fileno (stderr)))
        return;
    // The fraction must lie from 0 to 1, which renderAll() ensures by clamping; beyond that one of
    // the two lengths below would be negative. A fraction of 0.5 gives 20 filled cells of 40.
    const int width = 40, filled = static_cast<int> (fraction * width);
    if (filled == shown)
        return;
    shown = filled;
    std::string bar (static_cast<size_t> (filled), '#');
    bar.append (static_cast<size_t> (width - filled), '.');
    std::fprintf (stderr, "\r[%s] %3d%%", bar.c_str(), static_cast<int> (fraction * 100.0));
    if (filled == width)
        std::fprintf (stderr, "\n");
    std::fflush (stderr);
}

// Where the plug-in's own discovery looks for the sample library, in its order, for a plug-in
// running from `binary`. The root it picks comes from SampleLibrary::findRoot; this list only
// names the places for the user.
juce::StringArray samplePlaces (const juce::File& binary)
{
    juce::StringArray places;
    const auto environment = juce::SystemStats::getEnvironmentVariable ("KOLVAR_ELECTRIC_SAMPLES", {});
    const auto unusable = acoustic::SampleLibrary::environmentProblem();
    // The variable is listed even when it is not set, so the user learns that it exists. When its
    // value cannot be used, the part of the problem text after the first ": " is added in
    // brackets.
    places.add ("KOLVAR_ELECTRIC_SAMPLES: " + (environment.isNotEmpty() ? environment : juce::String ("(not set)"))
                + (unusable.isNotEmpty() ? " (" + unusable.fromFirstOccurrenceOf (": ", false, false).trimCharactersAtEnd (".") + ")" : juce::String()));
    // In a bundle laid out as X.vst3/Contents/<platform>/X.so, two levels above the binary is
    // Contents. In a flat one such as X.lv2/X.so it is some other folder, and the name test here
    // and below tells the two apart.
    const auto contents = binary.getParentDirectory().getParentDirectory();
    if (contents.getFileName() == "Contents")
        places.add (contents.getChildFile ("Resources/Samples").getFullPathName());
    places.add (binary.getSiblingFile ("Samples").getFullPathName());
    // The bundle itself is the parent of Contents, or else the folder that holds the binary; the
    // place named is a Samples folder next to it.
    const auto bundle = contents.getFileName() == "Contents" ? contents.getParentDirectory() : binary.getParentDirectory();
    places.add (bundle.getSiblingFile ("Samples").getFullPathName());
    const auto remembered = acoustic::SampleLibrary::samplesPathFile();
    juce::String problem;
    const auto data = kolvar::readUserFile (remembered, 64 * 1024, problem);
    // A file that is absent, empty or unreadable ends up as an empty text and is listed as
    // "(none)"; the reason in `problem` is not shown.
    const auto text = data ? data->toString().trim() : juce::String();
    places.add (remembered.getFullPathName() + ": " + (text.isNotEmpty() ? text : juce::String ("(none)")));
    places.add ("a Samples folder beside a Build folder above " + binary.getParentDirectory().getFullPathName());
    return places;
}

// The sample folder the plug-in will play from; fails when there is no usable one.
juce::File checkSamples (const juce::File& bundle)
{
    // The search starts from the plug-in's binary and not from this tool's, because the places
    // beside the plug-in depend on where that binary lies.
    const auto binary = kolvar::host::pluginBinary (bundle);
    const auto root = acoustic::SampleLibrary::findRoot (binary);
    if (! acoustic::SampleLibrary::isValidRoot (root))
        throw Failure { "no usable sample library: no folder holding the Archtop (shinyguitar) and Humbucker (cedarguitar) "
                        "recordings was found. Looked in:\n  " + samplePlaces (binary).joinIntoString ("\n  ")
                        + "\nWrite one with kolvar-library, or point KOLVAR_ELECTRIC_SAMPLES at one." };
    return root;
}

// A factory sound by name (letter case ignored) or by number from 1.
int soundIndex (const juce::String& wanted)
{
    const auto names = acoustic::ElectricProcessor::presetNames();
    const auto text = wanted.trim();
    if (text.containsOnly ("0123456789") && text.isNotEmpty())
    {
        // "3" gives index 2. A number outside the list does not fail here but goes on to the
        // names, so a sound whose name is made of digits can still be found.
        const int number = text.getIntValue();
        if (number >= 1 && number <= names.size())
            return number - 1;
    }
    for (int i = 0; i < names.size(); ++i)
        if (names[i].equalsIgnoreCase (text))
            return i;
    juce::StringArray listed;
    for (int i = 0; i < names.size(); ++i)
        listed.add (juce::String (i + 1) + " " + names[i]);
    throw Failure { "no factory sound \"" + wanted + "\"; the sounds are: " + listed.joinIntoString (", ") };
}

// The instrument's state block for a factory sound, made by the processor's own loadPreset.
juce::MemoryBlock factorySoundState (acoustic::ElectricProcessor& processor, int index)
{
    processor.loadPreset (index);
    juce::MemoryBlock block;
    processor.getStateInformation (block);
    return block;
}

// The --set values written into a state block of the instrument's own (made in this process), in
// their plain units. Given with the state they are there from the first sample in either format;
// as parameter changes they would arrive only after the plug-in was prepared, each host in its
// own way.
juce::MemoryBlock withSettings (const juce::MemoryBlock& own, const juce::Array<Setting>& settings)
{
    // Without settings the block is passed on byte for byte and not taken through XML and back.
    if (settings.isEmpty())
        return own;
    const auto xml = juce::AudioProcessor::getXmlFromBinary (own.getData(), static_cast<int> (own.getSize()));
    if (xml == nullptr)
        throw Failure { "the instrument's state could not be read back" };
    for (const auto& setting : settings)
    {
        // Setting the attribute replaces any earlier value, so when an id is given twice the last
        // --set wins. A parameter the state does not mention gets a new element in the form the
        // value tree state writes: PARAM with id and value.
        auto* parameter = xml->getChildByAttribute ("id", setting.id);
        if (parameter == nullptr)
        {
            parameter = xml->createNewChildElement ("PARAM");
            parameter->setAttribute ("id", setting.id);
        }
        parameter->setAttribute ("value", setting.value);
    }
    juce::MemoryBlock block;
    juce::AudioProcessor::copyXmlToBinary (*xml, block);
    return block;
}

// Gives the plug-in a state block of the instrument's own, inside the wrapper its host keeps it in,
// so that it arrives whole (every parameter and the instrument's own properties) and alike
// through either format.
void applyState (juce::AudioPluginInstance& plugin, const juce::MemoryBlock& own)
{
    if (plugin.getPluginDescription().pluginFormatName == "LV2")
    {
        // The LV2 host's own state of the plug-in as it stands, with the instrument's state put in.
        juce::MemoryBlock current;
        plugin.getStateInformation (current);
        auto text = current.toString();
        const auto key = "<" + juce::String (kolvar::tools::lv2PluginUri) + ":StateString>";
        // A failed search gives -1, which carries through to `close`, so a single test covers a
        // missing key and a missing quote. Otherwise `open` and `close` are the quotes around the
        // old value, and only the text between them is replaced.
        const auto at = text.indexOf (key);
        const auto open = at >= 0 ? text.indexOfChar (at + key.length(), '"') : -1;
        const auto close = open >= 0 ? text.indexOfChar (open + 1, '"') : -1;
        if (close < 0)
            throw Failure { "the LV2 plug-in's state has no " + key + " to restore into" };
        // The encoded block has no quote or backslash in it, so it can stand inside the Turtle
        // string without escapes. Everything else the host wrote stays as it was.
        text = text.substring (0, open + 1) + own.toBase64Encoding() + text.substring (close);
        plugin.setStateInformation (text.toRawUTF8(), static_cast<int> (text.getNumBytesAsUTF8()));
        return;
    }

    // These are the element names JUCE's VST3 host uses for its own saved state, with the
    // component's block as encoded text. Under another name the block would not be found on
    // restoring.
    juce::XmlElement wrapper ("VST3PluginState");
    wrapper.createNewChildElement ("IComponent")->addTextElement (own.toBase64Encoding());
    juce::MemoryBlock block;
    juce::AudioProcessor::copyXmlToBinary (wrapper, block);
    plugin.setStateInformation (block.getData(), static_cast<int> (block.getSize()));
}

// The hidden file a render writes before it replaces the output. JUCE's TemporaryFile removes it
// when the tool ends normally or with an error; a signal ends the process without that, so the
// handler removes it (unlink may be called there) and then lets the signal take its course.
class TemporaryOutputGuard
{
public:
    explicit TemporaryOutputGuard (const juce::File& file)
    {
        const auto text = file.getFullPathName().toStdString();
        // A path too long for the buffer leaves `path` empty and installs no handlers; the file is
        // then removed only on a normal end or an error.
        if (text.size() >= sizeof (path))
            return;
        // The path is complete, with its ending zero, before the first handler is installed, so a
        // signal cannot find half a name.
        std::memcpy (path, text.c_str(), text.size() + 1);
        struct sigaction action {};
        action.sa_handler = removeAndRaise;
        // The default action is back in force once the handler is entered. The raise in
        // removeAndRaise() therefore ends the process by that same signal, as the caller expects
        // to see it, and does not run the handler again.
        action.sa_flags = static_cast<int> (SA_RESETHAND);
        sigemptyset (&action.sa_mask);
        for (const int signal : signals)
            sigaction (signal, &action, nullptr);
    }

    ~TemporaryOutputGuard()
    {
        // The handlers go before the path is cleared. This puts back the default actions, not any
        // that were set before the guard.
        for (const int signal : signals)
            std::signal (signal, SIG_DFL);
        path[0] = 0;
    }

private:
    static void removeAndRaise (int signal)
    {
        if (path[0] != 0)
            ::unlink (path);
        std::raise (signal);
    }

    // Fatal faults and aborts are listed beside the user's interrupts because the plug-in runs in
    // this process, and a crash in it would leave the hidden file behind too.
    static constexpr int signals[] { SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE, SIGABRT, SIGSEGV, SIGBUS, SIGFPE };
    // Static because a signal handler gets no object, and a fixed array because the handler must
    // not allocate. There is room for one path, so only one guard may exist at a time.
    static inline char path[PATH_MAX + 1] {};
};

// Reads the plug-in's latency on the message thread, where the host writes it.
int latencyOf (juce::AudioPluginInstance& plugin)
{
    std::atomic<int> latency { 0 };
    juce::WaitableEvent read;
    // Capturing locals by reference works because the wait below holds this frame until the
    // callback has signalled. Call it only from another thread while the message loop runs: on the
    // message thread it would wait for itself without end.
    juce::MessageManager::callAsync ([&]
    {
        latency = plugin.getLatencySamples();
        read.signal();
    });
    read.wait (-1);
    return latency.load();
}

// Events that a VST3 host turns into parameter changes, which JUCE 7 delivers at the start of the
// block: the tool starts a new block at each, so they land at their own sample.
bool arrivesAsParameter (const kolvar::midi::TimedMessage& m)
{
    // The low four bits are the channel and are masked off, so 0xb3 counts as 0xb0. The kinds are
    // control change, pitch bend, channel pressure and program change; notes do not split a block.
    const auto kind = m.bytes[0] & 0xf0;
    return kind == 0xb0 || kind == 0xe0 || kind == 0xd0 || kind == 0xc0;
}

int renderAll (const Options&, juce::AudioPluginInstance&, RenderPlayHead&, const Song&, juce::TemporaryFile&,
               const juce::File&);

juce::String noPluginMessage (const juce::File& bundle)
{
    // The advice on building or installing is given only when the default bundle is missing;
    // somebody who named a bundle just needs to see the path.
    if (bundle != kolvar::host::defaultPluginBundle())
        return "no plug-in at " + bundle.getFullPathName();
    return "no plug-in at " + bundle.getFullPathName() + ": pass the built one with --plugin (for example --plugin \""
         "build/KolvarElectric_artefacts/Release/VST3/Kolvar Electric.vst3\"), or run scripts/demo.sh, which installs it there";
}

int run (const Options& options)
{
    ParameterTable table;
    if (options.listParameters)
    {
        table.list (std::cout);
        return 0;
    }

    // Settings are checked before anything is loaded or written.
    checkSettings (options.settings, [&] (const juce::String& id) { return table.find (id); });

    const auto song = options.midi == juce::File() ? demoPhrase() : readMidi (options.midi);
    // A length that is not finite fails even with --seconds. Music of exactly 600 s is still
    // accepted without it.
    if (! std::isfinite (song.length) || (! options.seconds && song.length > longestRenderUnasked))
        throw Failure { "the music lasts " + juce::String (song.length, 1) + " s, longer than a render may last without --seconds ("
                        + number (longestRenderUnasked) + " s); --seconds sets the length of the render, up to " + number (longestRender) + " s" };

    RenderPlayHead transport;
    // The first of these that is present wins. A tempo from the file is passed on as it is,
    // without the range check that --tempo gets.
    transport.bpm = options.tempo ? *options.tempo : song.firstTempo > 0.0 ? song.firstTempo : defaultTempo;
    transport.sampleRate = options.sampleRate;
    const juce::String tempoSource = options.tempo ? "--tempo" : song.firstTempo > 0.0 ? "the MIDI file's first tempo" : "the default";

    // The state to start from, read and checked here (by the instrument's own readers, in this
    // process) before anything is loaded or written.
    const int sound = options.sound.isNotEmpty() ? soundIndex (options.sound) : -1;
    kolvar::tools::StateFile start;
    // With none of the three options the block stays empty, and further down the plug-in is left
    // in the state it starts with.
    if (sound >= 0 || options.state != juce::File() || ! options.settings.isEmpty())
    {
        // An instrument in this process that only makes or reads the state block; it is gone at
        // the end of this scope, before the plug-in is loaded.
        acoustic::ElectricProcessor reader;
        if (sound >= 0)
            start.block = factorySoundState (reader, sound);
        else if (options.state != juce::File())
        {
            if (const auto result = kolvar::tools::readStateFile (options.state, reader.presets, start); result.failed())
                throw Failure { result.getErrorMessage() };
        }
        else
            reader.getStateInformation (start.block);
        // Done last, so that --set overrides the values of the sound or the state file.
        start.block = withSettings (start.block, options.settings);
    }

    auto output = options.output;
    if (output.isDirectory())
        throw Failure { "the output is a folder: " + output.getFullPathName() };
    juce::TemporaryFile temporary (output, juce::TemporaryFile::useHiddenFile);
    {
        // Creates the hidden file now, so an output that cannot be written fails before the slow
        // loading. The scope closes it again, and renderAll() opens it anew.
        juce::FileOutputStream probe (temporary.getFile());
        if (! probe.openedOk())
            throw Failure { "cannot write " + output.getFullPathName() };
    }
    // Declared after `temporary` and so destroyed before it: the handlers are gone by the time
    // TemporaryFile deletes the file.
    const TemporaryOutputGuard guard (temporary.getFile());

    if (! options.plugin.exists())
        throw Failure { noPluginMessage (options.plugin) };
    const auto samples = checkSamples (options.plugin);

    auto loaded = kolvar::host::loadPlugin (options.plugin, options.sampleRate, options.blockSize, true);
    if (loaded.plugin == nullptr)
        throw Failure { loaded.error };
    auto& plugin = *loaded.plugin;
    if (const auto problem = acoustic::SampleLibrary::environmentProblem(); problem.isNotEmpty())
        std::cout << "note: " << problem << "\n";
    std::cout << "samples " << samples.getFullPathName() << "\n";
    if (sound >= 0)
        std::cout << "sound " << acoustic::ElectricProcessor::presetNames()[sound] << "\n";
    if (options.state != juce::File())
        std::cout << "state " << options.state.getFullPathName() << " (" << start.kind << ")\n";
    std::cout << "tempo " << juce::String (transport.bpm, 2).trimCharactersAtEnd ("0").trimCharactersAtEnd (".") << " bpm ("
              << tempoSource << ")\n";

    // Restored before prepareToPlay, so the plug-in is prepared with the final values and the
    // first sample already has them.
    if (start.block.getSize() > 0)
        applyState (plugin, start.block);

    plugin.setNonRealtime (true);
    plugin.setPlayHead (&transport);
    plugin.setPlayConfigDetails (0, 2, options.sampleRate, options.blockSize);
    plugin.prepareToPlay (options.sampleRate, options.blockSize);

    // The plug-in reports its latency after activation, through a message to the host; so the music
    // renders on its own thread while this one delivers messages, as a DAW's would.
    int exitCode = 1;
    // An exception leaving a std::thread would end the process, so the renderer stores its message
    // here and run() throws it again after the join. The join also makes this and `exitCode`
    // readable without a lock.
    juce::String failure;
    std::thread renderer ([&]
    {
        try
        {
            exitCode = renderAll (options, plugin, transport, song, temporary, output);
        }
        catch (const Failure& f)
        {
            failure = f.message;
        }
        // Reached after a failure as well; without it the loop below would keep running and the
        // tool would never end.
        juce::MessageManager::getInstance()->stopDispatchLoop();
    });
    juce::MessageManager::getInstance()->runDispatchLoop();
    renderer.join();
    // renderAll() releases the plug-in itself when it succeeds; this call also covers a render
    // that failed halfway.
    plugin.releaseResources();
    // The play head is a local of this function, so the plug-in must not keep a pointer to it.
    plugin.setPlayHead (nullptr);

    if (failure.isNotEmpty())
        throw Failure { failure };
    return exitCode;
}

int renderAll (const Options& options, juce::AudioPluginInstance& plugin, RenderPlayHead& transport, const Song& song,
               juce::TemporaryFile& temporary, const juce::File& output)
{
    // An LV2 plug-in reports its latency through an output port, which the host reads after a
    // run: one empty block brings the report (and any --set values) without rendering anything.
    const bool lv2 = plugin.getPluginDescription().pluginFormatName == "LV2";
    if (lv2)
    {
        juce::AudioBuffer<float> none (2, 0);
        juce::MidiBuffer nothing;
        plugin.processBlock (none, nothing);
    }

    // Wait for the latency report that follows activation; on a busy machine it can take a while,
    // and a render without it would be shifted by the latency.
    int latency = latencyOf (plugin);
    // Asks every 5 ms for at most 5 s of sleeping. A plug-in whose latency really is 0 looks the
    // same as one that has not reported yet, so it takes the full wait.
    for (int waited = 0; latency == 0 && waited < 5000; waited += 5)
    {
        juce::Thread::sleep (5);
        latency = latencyOf (plugin);
    }

    const double tail = plugin.getTailLengthSeconds();
    const double musicLength = song.length;
    // LV2 has no tail report: such a render runs on after the music until the output has stayed
    // below -100 dBFS for a quarter of a second, at most 4 s.
    const bool tailUnknown = lv2 && tail <= 0.0 && ! options.seconds;
    // A reported tail of 2.5 s is rendered whole and one of 9 s is cut to 4. With an unknown tail,
    // 4 s is only the upper limit, and the loop below lowers `total` when silence comes earlier.
    const double renderedTail = tailUnknown ? 4.0 : juce::jmin (tail, 4.0);
    const double seconds = options.seconds ? *options.seconds : musicLength + renderedTail;
    auto total = static_cast<juce::int64> (seconds * options.sampleRate);
    // Silence counts towards the end only after this sample, so a long rest within the music does
    // not stop the render.
    const auto musicEnd = static_cast<juce::int64> (juce::jmin (musicLength, seconds) * options.sampleRate);
    const auto quietNeeded = static_cast<juce::int64> (0.25 * options.sampleRate);
    juce::int64 quiet = 0;

    std::unique_ptr<juce::AudioFormatWriter> writer;
    {
        auto stream = std::make_unique<juce::FileOutputStream> (temporary.getFile());
        if (! stream->openedOk())
            throw Failure { "cannot write " + output.getFullPathName() };
        // JUCE opens an existing file for appending, so the stream is moved to the start and cut
        // there before the header is written.
        stream->setPosition (0);
        stream->truncate();
        juce::WavAudioFormat wav;
        writer.reset (wav.createWriterFor (stream.get(), options.sampleRate, 2, 24, {}, 0));
        if (writer == nullptr)
            throw Failure { "cannot write a WAV file at " + output.getFullPathName() };
        // The writer owns the stream once it has been created. Before that the unique_ptr keeps
        // it, so a failed createWriterFor does not leak it.
        stream.release();
    }

    juce::AudioBuffer<float> buffer (2, options.blockSize);
    juce::MidiBuffer part;
    struct Placed
    {
        // Counted from the start of the whole block, not of the piece the event ends up in.
        int offset;
        size_t index;
    };
    std::vector<Placed> placed;
    size_t eventIndex = 0;
    double peak = 0.0, sumOfSquares = 0.0;
    // `rendered` counts samples of the finished file and starts below zero by the latency. With
    // 700 samples of latency and blocks of 512 it runs -700, -188, 324, and writing begins 188
    // samples into the second block.
    juce::int64 rendered = -latency; // the first `latency` samples are the plug-in's delay, not music
    std::vector<int> splits;

    while (rendered < total)
    {
        // The plug-in's own clock, which starts at 0 and runs ahead of the file by the latency.
        // Events and the transport are placed on it.
        const auto blockStart = rendered + latency;
        const int n = static_cast<int> (std::min<juce::int64> (options.blockSize, total - rendered));
        placed.clear();
        splits.assign (1, 0);
        for (; eventIndex < song.messages.size(); ++eventIndex)
        {
            const auto& message = song.messages[eventIndex];
            // Times far past the render are never rounded to a sample (they would not fit one).
            const double position = message.seconds * options.sampleRate;
            // An event that would round to the block's end belongs to the next block. With the end
            // at 512, position 511.4 becomes sample 511 here, while 511.5 waits and lands at
            // offset 0 of the next one.
            if (position >= static_cast<double> (blockStart + n) - 0.5)
                break;
            const int offset = static_cast<int> (std::max<juce::int64> (0, std::llround (position) - blockStart));
            placed.push_back ({ offset, eventIndex });
            // Offsets never decrease because the song is sorted, so this keeps the splits strictly
            // rising and no piece is empty. Controllers at 100, 100 and 300 in a block of 512 give
            // 0, 100, 300, 512; one at offset 0 needs no split.
            if (arrivesAsParameter (message) && offset > splits.back())
                splits.push_back (offset);
        }
        splits.push_back (n);

        // The last block may be shorter; the flag at the end keeps the memory already allocated.
        // Clearing matters because the plug-in works in place and would otherwise be handed its
        // previous output.
        buffer.setSize (2, n, false, false, true);
        buffer.clear();
        size_t next = 0;
        for (size_t k = 0; k + 1 < splits.size(); ++k)
        {
            const int from = splits[k], length = splits[k + 1] - splits[k];
            part.clear();
            // `next` runs on across the pieces, so each event is sent once. Its offset is made
            // relative to the piece: a note at 120 in the piece from 100 to 300 arrives at 20.
            for (; next < placed.size() && placed[next].offset < from + length; ++next)
            {
                const auto& message = song.messages[placed[next].index];
                kolvar::midi::appendInTimeOrder (part, message.bytes, message.size, placed[next].offset - from);
            }
            // Refers to the block's own memory without copying, so the output of each piece lands
            // in its place in `buffer`.
            juce::AudioBuffer<float> piece (buffer.getArrayOfWritePointers(), 2, from, length);
            transport.samples = juce::jmax<juce::int64> (0, blockStart + from);
            plugin.processBlock (piece, part);
        }

        // The part of this block that is still the plug-in's delay: the whole block while
        // `rendered` is at or below -n, and 0 once it has reached 0.
        const int skip = static_cast<int> (juce::jlimit<juce::int64> (0, n, -rendered));
        if (n - skip > 0)
        {
            for (int ch = 0; ch < 2; ++ch)
                for (int i = skip; i < n; ++i)
                {
                    const double x = buffer.getSample (ch, i);
                    // Failing here leaves an existing output file untouched, because the temporary
                    // file replaces it only at the very end.
                    if (! std::isfinite (x))
                        throw Failure { "the plug-in produced a non-finite sample" };
                    peak = juce::jmax (peak, std::abs (x));
                    sumOfSquares += x * x;
                }
            if (! writer->writeFromAudioSampleBuffer (buffer, skip, n - skip))
                throw Failure { "cannot write " + output.getFullPathName() };
        }
        rendered += n;
        if (tailUnknown && rendered > musicEnd)
        {
            // Counted in whole blocks, and one louder block starts the count again. At 48000 Hz
            // 12000 quiet samples are needed, which takes 24 blocks of 512. Setting `total` to
            // `rendered` ends the loop and keeps the reported length and RMS true to what was
            // written.
            quiet = buffer.getMagnitude (0, n) < 1.0e-5f ? quiet + n : 0;
            if (quiet >= quietNeeded)
                total = rendered;
        }
        // `rendered` is negative during the latency and `total` can be 0 for a very short length,
        // hence the clamp and the divisor of at least 1.
        progress (juce::jlimit (0.0, 1.0, static_cast<double> (rendered) / static_cast<double> (std::max<juce::int64> (1, total))));
    }
    plugin.releaseResources();

    if (! writer->flush())
        throw Failure { "cannot write " + output.getFullPathName() };
    // Destroying the writer closes the file, which must be complete and closed before it takes the
    // output's place.
    writer.reset();
    if (! temporary.overwriteTargetFileWithTemporary())
        throw Failure { "cannot write " + output.getFullPathName() };

    // The sum runs over both channels, hence twice the number of samples. Complete silence is
    // printed as -200 dBFS, the floor given to gainToDecibels.
    const double rms = total > 0 ? std::sqrt (sumOfSquares / (2.0 * static_cast<double> (total))) : 0.0;
    auto decibels = [] (double x) { return juce::String (juce::Decibels::gainToDecibels (x, -200.0), 1) + " dBFS"; };
    const double length = static_cast<double> (total) / options.sampleRate;
    const double music = juce::jmin (musicLength, length);
    std::cout << "wrote " << output.getFullPathName() << " (" << juce::String (options.sampleRate, 0) << " Hz, 24-bit stereo)\n"
              << "length " << juce::String (length, 2) << " s: " << juce::String (music, 2) << " s of music and "
              << juce::String (length - music, 2) << " s of tail"
              << (options.seconds ? " (--seconds)"
                  : tailUnknown ? " (until silent: LV2 reports no tail)"
                  : (tail > renderedTail ? " (at most 4 s of tail is rendered)" : ""))
              << "\n"
              << "peak " << decibels (peak) << ", RMS " << decibels (rms) << "\n"
              << "latency " << latency << " samples, reported tail " << juce::String (tail, 2) << " s\n";
    return 0;
}
} // namespace

int main (int argc, char** argv)
{
    // Makes this the message thread, on which run() later runs the dispatch loop. It is declared
    // first so that it outlives everything made from JUCE below.
    juce::ScopedJuceInitialiser_GUI juce;
    juce::StringArray args;
    for (int i = 1; i < argc; ++i)
        args.add (juce::String::fromUTF8 (argv[i]));

    try
    {
        // Parsing happens inside the try as well, so a bad option and a failed render both end as
        // one message on stderr and exit code 1.
        return run (parse (args));
    }
    catch (const Failure& failure)
    {
        std::cerr << "kolvar-render: " << failure.message << "\n";
        return 1;
    }
}
