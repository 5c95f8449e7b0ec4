// kolvar-render: plays a MIDI file (or a built-in phrase) through the built plug-in, offline, into a
// 24-bit WAV file. It hosts the .vst3 through JUCE's VST3 classes exactly as a DAW would.

#include "HostedPlugin.h"
#include "ToolArguments.h"
#include "core/Processor.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <iostream>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace kolvar::tools;

namespace
{
juce::String usage()
{
    return "usage: kolvar-render [--plugin <bundle>] [--out <file.wav>] [--midi <song.mid>]\n"
           "                     [--state <file> | --sound <name|number>] [--set <id>=<value>]...\n"
           "                     [--rate <hz>] [--block <samples>] [--seconds <length>] [--tempo <bpm>]\n"
           "       kolvar-render --list-params\n"
           "Renders offline through the built plug-in, with the host transport playing. Without --midi a short\n"
           "demo phrase plays. The host tempo is the MIDI file's first tempo, else --tempo (default 120).\n"
           "  --plugin   the .vst3 or .lv2 bundle (default " + kolvar::host::defaultPluginBundle().getFullPathName() + ")\n"
           "  --state    a saved state: the plug-in's own XML (a preset file) or a host's state block\n"
           "  --sound    a factory sound, by name or by number 1-" + juce::String (acoustic::ElectricProcessor::presetNames().size()) + "\n"
           "  --set      values in the parameter's own units (dB, %, ms, index of a choice, 0/1 of a switch);\n"
           "             --list-params prints every id with its range and default\n"
           "The sample library is the one the plug-in finds (KOLVAR_ELECTRIC_SAMPLES, beside the plug-in, or the\n"
           "folder remembered by kolvar-library); the tool says which, and stops when there is none.\n";
}

// The unit a parameter's plain value is given in (the parameters carry no unit label).
juce::String unitOf (juce::RangedAudioParameter& parameter)
{
    const auto id = parameter.getParameterID();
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
    ParameterTable() : state (*this, nullptr, "KolvarElectricState", acoustic::ElectricProcessor::layout()) {}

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
                const auto text = juce::String (v + 0.0f, 3).trimCharactersAtEnd ("0").trimCharactersAtEnd (".");
                return text == "-0" ? juce::String ("0") : text;
            };
            const auto unit = unitOf (*ranged);
            juce::String line = ranged->getParameterID().paddedRight (' ', 20) + " \"" + ranged->getName (64) + "\"  "
                              + plain (range.start) + " to " + plain (range.end) + (unit.isNotEmpty() ? " " + unit : juce::String())
                              + ", default " + plain (range.convertFrom0to1 (ranged->getDefaultValue()));
            if (auto* choice = dynamic_cast<juce::AudioParameterChoice*> (ranged))
            {
                juce::StringArray texts;
                for (int k = 0; k < choice->choices.size(); ++k)
                    texts.add (juce::String (k) + " " + choice->choices[k]);
                line << " (" << texts.joinIntoString (", ") << ")";
            }
            out << line << "\n";
        }
    }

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
    juce::File midi;
    juce::File state;
    juce::Array<Setting> settings;
    double sampleRate = 48000.0;
    int blockSize = 512;
    double seconds = -1.0;
    double tempo = 0.0; // 0: the MIDI file's, else 120
    juce::String sound;
    bool listParameters = false;
};

// The transport of an offline render: always playing, at one tempo.
struct RenderPlayHead final : juce::AudioPlayHead
{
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
    juce::int64 samples = 0;
};

Options parse (const juce::StringArray& args)
{
    Options options;
    auto next = [&args] (int& i) { return nextValue (args, i); };
    auto file = [] (const juce::String& path) { return juce::File::getCurrentWorkingDirectory().getChildFile (path); };

    for (int i = 0; i < args.size(); ++i)
    {
        const auto& arg = args[i];
        if (arg == "--plugin") options.plugin = file (next (i));
        else if (arg == "--out") options.output = file (next (i));
        else if (arg == "--midi") options.midi = file (next (i));
        else if (arg == "--state") options.state = file (next (i));
        else if (arg == "--rate") options.sampleRate = parseNumber (next (i), "--rate");
        else if (arg == "--block") options.blockSize = static_cast<int> (parseNumber (next (i), "--block"));
        else if (arg == "--seconds") options.seconds = parseNumber (next (i), "--seconds");
        else if (arg == "--tempo") options.tempo = parseNumber (next (i), "--tempo");
        else if (arg == "--set") options.settings.add (parseSetting (next (i)));
        else if (arg == "--sound") options.sound = next (i);
        else if (arg == "--list-params") options.listParameters = true;
        else if (arg == "--help" || arg == "-h")
        {
            std::cout << usage();
            std::exit (0);
        }
        else
            throw Failure { "unknown option \"" + arg + "\"" };
    }

    if (options.sampleRate < 8000.0 || options.sampleRate > 384000.0)
        throw Failure { "--rate must lie between 8000 and 384000 Hz" };
    if (options.blockSize < 1 || options.blockSize > 65536)
        throw Failure { "--block must lie between 1 and 65536 samples" };
    if (options.seconds > 3600.0)
        throw Failure { "--seconds must be at most 3600" };
    if (options.tempo != 0.0 && (options.tempo < 20.0 || options.tempo > 400.0))
        throw Failure { "--tempo must lie between 20 and 400 bpm" };
    if (options.sound.isNotEmpty() && options.state != juce::File())
        throw Failure { "--sound and --state cannot be combined" };
    return options;
}

// The demo: an E minor phrase, single notes then strummed chords, in Notes mode.
juce::MidiMessageSequence demoPhrase()
{
    juce::MidiMessageSequence sequence;
    const double beat = 0.6;
    auto note = [&sequence] (int key, double start, double length, float velocity)
    {
        sequence.addEvent (juce::MidiMessage::noteOn (1, key, velocity), start);
        sequence.addEvent (juce::MidiMessage::noteOff (1, key), start + length);
    };

    const int melody[] { 40, 47, 52, 55, 59, 64, 59, 55 };
    for (int i = 0; i < 8; ++i)
        note (melody[i], i * beat * 0.5, beat * 0.5, 0.75f);

    const int chords[4][6] { { 40, 47, 52, 55, 59, 64 }, { 48, 52, 55, 60, 64, 0 }, { 43, 47, 50, 55, 59, 67 }, { 50, 57, 62, 66, 0, 0 } };
    double time = 4.0 * beat;
    for (const auto& chord : chords)
    {
        for (int strum = 0; strum < 2; ++strum, time += 2.0 * beat)
            for (int s = 0; s < 6 && chord[s] > 0; ++s)
                note (chord[s], time + s * 0.012, 1.9 * beat, strum == 0 ? 0.85f : 0.65f);
    }
    note (40, time, 3.0 * beat, 0.8f);
    sequence.updateMatchedPairs();
    return sequence;
}

juce::MidiMessageSequence readMidi (const juce::File& file, double& tempo)
{
    if (! file.existsAsFile())
        throw Failure { "no MIDI file at " + file.getFullPathName() };
    juce::FileInputStream in (file);
    juce::MidiFile midi;
    if (! in.openedOk() || ! midi.readFrom (in) || midi.getNumTracks() == 0)
        throw Failure { "not a MIDI file: " + file.getFullPathName() };
    if (midi.getTimeFormat() <= 0)
        throw Failure { "MIDI files timed in SMPTE frames are not supported: " + file.getFullPathName() };

    juce::MidiMessageSequence tempos;
    midi.findAllTempoEvents (tempos);
    if (tempos.getNumEvents() > 0)
        if (const auto secondsPerQuarter = tempos.getEventPointer (0)->message.getTempoSecondsPerQuarterNote(); secondsPerQuarter > 0.0)
            tempo = 60.0 / secondsPerQuarter;

    midi.convertTimestampTicksToSeconds();
    juce::MidiMessageSequence sequence;
    for (int track = 0; track < midi.getNumTracks(); ++track)
        sequence.addSequence (*midi.getTrack (track), 0.0);
    sequence.updateMatchedPairs();
    return sequence;
}

void progress (double fraction)
{
    static int shown = -1;
    if (! isatty (fileno (stderr)))
        return;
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
    places.add ("KOLVAR_ELECTRIC_SAMPLES: " + (environment.isNotEmpty() ? environment : juce::String ("(not set)")));
    const auto contents = binary.getParentDirectory().getParentDirectory();
    if (contents.getFileName() == "Contents")
        places.add (contents.getChildFile ("Resources/Samples").getFullPathName());
    places.add (binary.getSiblingFile ("Samples").getFullPathName());
    const auto remembered = acoustic::SampleLibrary::samplesPathFile();
    const auto text = remembered.loadFileAsString().trim();
    places.add (remembered.getFullPathName() + ": " + (text.isNotEmpty() ? text : juce::String ("(none)")));
    places.add ("a Samples folder beside a Build folder above " + binary.getParentDirectory().getFullPathName());
    return places;
}

// The sample folder the plug-in will play from; fails when there is no usable one.
juce::File checkSamples (const juce::File& bundle)
{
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

// The plug-in's own state (what getStateInformation gives) for a factory sound, made by the
// processor's own loadPreset.
std::unique_ptr<juce::XmlElement> factorySoundState (int index)
{
    acoustic::ElectricProcessor processor;
    processor.loadPreset (index);
    juce::MemoryBlock block;
    processor.getStateInformation (block);
    return juce::AudioProcessor::getXmlFromBinary (block.getData(), static_cast<int> (block.getSize()));
}

// What a state file holds: the plug-in's own state tree, or a host's state block to pass on.
struct StateFile
{
    std::unique_ptr<juce::XmlElement> own;
    juce::MemoryBlock host;
};

StateFile readState (const juce::File& file)
{
    juce::MemoryBlock data;
    if (! file.loadFileAsData (data))
        throw Failure { "cannot read the state file " + file.getFullPathName() };
    StateFile state;
    if (auto binary = juce::AudioProcessor::getXmlFromBinary (data.getData(), static_cast<int> (data.getSize())))
    {
        if (binary->hasTagName ("KolvarElectricState"))
            state.own = std::move (binary);
        else
            state.host = data;   // a host's wrapper (VST3PluginState)
        return state;
    }
    const auto text = data.toString();
    if (auto xml = juce::parseXML (text))
    {
        if (xml->hasTagName ("KolvarElectricState"))
            state.own = std::move (xml);
        else if (xml->hasTagName ("VST3PluginState"))
            juce::AudioProcessor::copyXmlToBinary (*xml, state.host);
        if (state.own != nullptr || state.host.getSize() > 0)
            return state;
    }
    if (text.trimStart().startsWith ("@prefix") || text.contains ("state:"))
    {
        state.host = data;   // an LV2 host's state
        return state;
    }
    throw Failure { "not a Kolvar Electric state (neither the plug-in's XML nor a host's state block): " + file.getFullPathName() };
}

// Gives the plug-in its own state: inside the wrapper a VST3 host keeps it in, or for an LV2
// plug-in parameter by parameter.
void applyOwnState (juce::AudioPluginInstance& plugin, const juce::XmlElement& own)
{
    if (plugin.getPluginDescription().pluginFormatName == "VST3")
    {
        juce::MemoryBlock component;
        juce::AudioProcessor::copyXmlToBinary (own, component);
        juce::XmlElement wrapper ("VST3PluginState");
        wrapper.createNewChildElement ("IComponent")->addTextElement (component.toBase64Encoding());
        juce::MemoryBlock block;
        juce::AudioProcessor::copyXmlToBinary (wrapper, block);
        plugin.setStateInformation (block.getData(), static_cast<int> (block.getSize()));
        return;
    }

    ParameterTable table;
    for (const auto* child : own.getChildWithTagNameIterator ("PARAM"))
    {
        const auto id = child->getStringAttribute ("id");
        auto* known = table.find (id);
        auto* parameter = kolvar::host::findParameter (plugin, id);
        if (known != nullptr && parameter != nullptr && child->hasAttribute ("value"))
            parameter->setValueNotifyingHost (known->convertTo0to1 (static_cast<float> (child->getDoubleAttribute ("value"))));
    }
}

// Reads the plug-in's latency on the message thread, where the host writes it.
int latencyOf (juce::AudioPluginInstance& plugin)
{
    std::atomic<int> latency { 0 };
    juce::WaitableEvent read;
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
bool arrivesAsParameter (const juce::MidiMessage& m)
{
    return m.isController() || m.isPitchWheel() || m.isChannelPressure() || m.isProgramChange();
}

int renderAll (const Options&, juce::AudioPluginInstance&, RenderPlayHead&, const juce::MidiMessageSequence&,
               juce::TemporaryFile&, const juce::File&);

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

    double fileTempo = 0.0;
    const auto sequence = options.midi == juce::File() ? demoPhrase() : readMidi (options.midi, fileTempo);
    RenderPlayHead transport;
    transport.bpm = options.tempo > 0.0 ? options.tempo : (fileTempo > 0.0 ? fileTempo : 120.0);
    transport.sampleRate = options.sampleRate;

    StateFile state;
    if (options.state != juce::File())
        state = readState (options.state);
    const int sound = options.sound.isNotEmpty() ? soundIndex (options.sound) : -1;

    auto output = options.output;
    if (output.isDirectory())
        throw Failure { "the output is a folder: " + output.getFullPathName() };
    juce::TemporaryFile temporary (output, juce::TemporaryFile::useHiddenFile);
    {
        juce::FileOutputStream probe (temporary.getFile());
        if (! probe.openedOk())
            throw Failure { "cannot write " + output.getFullPathName() };
    }

    if (! options.plugin.exists())
        throw Failure { "no plug-in at " + options.plugin.getFullPathName() };
    const auto samples = checkSamples (options.plugin);
    if (sound >= 0)
        state.own = factorySoundState (sound);

    auto loaded = kolvar::host::loadPlugin (options.plugin, options.sampleRate, options.blockSize);
    if (loaded.plugin == nullptr)
        throw Failure { loaded.error };
    auto& plugin = *loaded.plugin;
    std::cout << "samples " << samples.getFullPathName() << "\n";
    if (sound >= 0)
        std::cout << "sound " << acoustic::ElectricProcessor::presetNames()[sound] << "\n";

    if (state.own != nullptr)
        applyOwnState (plugin, *state.own);
    else if (state.host.getSize() > 0)
        plugin.setStateInformation (state.host.getData(), static_cast<int> (state.host.getSize()));

    for (const auto& setting : options.settings)
    {
        auto* parameter = kolvar::host::findParameter (plugin, setting.id);
        if (parameter == nullptr)
            throw Failure { "the plug-in has no parameter \"" + setting.id + "\"" };
        parameter->setValueNotifyingHost (table.find (setting.id)->convertTo0to1 (setting.value));
    }

    plugin.setNonRealtime (true);
    plugin.setPlayHead (&transport);
    plugin.setPlayConfigDetails (0, 2, options.sampleRate, options.blockSize);
    plugin.prepareToPlay (options.sampleRate, options.blockSize);

    // The plug-in reports its latency after activation, through a message to the host; so the music
    // renders on its own thread while this one delivers messages, as a DAW's would.
    int exitCode = 1;
    juce::String failure;
    std::thread renderer ([&]
    {
        try
        {
            exitCode = renderAll (options, plugin, transport, sequence, temporary, output);
        }
        catch (const Failure& f)
        {
            failure = f.message;
        }
        juce::MessageManager::getInstance()->stopDispatchLoop();
    });
    juce::MessageManager::getInstance()->runDispatchLoop();
    renderer.join();
    plugin.releaseResources();
    plugin.setPlayHead (nullptr);

    if (failure.isNotEmpty())
        throw Failure { failure };
    return exitCode;
}

int renderAll (const Options& options, juce::AudioPluginInstance& plugin, RenderPlayHead& transport,
               const juce::MidiMessageSequence& sequence, juce::TemporaryFile& temporary, const juce::File& output)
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
    for (int waited = 0; latency == 0 && waited < 5000; waited += 5)
    {
        juce::Thread::sleep (5);
        latency = latencyOf (plugin);
    }

    const double tail = plugin.getTailLengthSeconds();
    const double musicLength = sequence.getEndTime();
    // LV2 has no tail report: such a render runs on after the music until the output has stayed
    // below -100 dBFS for a quarter of a second, at most 4 s.
    const bool tailUnknown = lv2 && tail <= 0.0 && options.seconds < 0.0;
    const double renderedTail = tailUnknown ? 4.0 : juce::jmin (tail, 4.0);
    const double seconds = options.seconds >= 0.0 ? options.seconds : musicLength + renderedTail;
    auto total = static_cast<juce::int64> (seconds * options.sampleRate);
    const auto musicEnd = static_cast<juce::int64> (musicLength * options.sampleRate);
    const auto quietNeeded = static_cast<juce::int64> (0.25 * options.sampleRate);
    juce::int64 quiet = 0;

    std::unique_ptr<juce::AudioFormatWriter> writer;
    {
        auto stream = std::make_unique<juce::FileOutputStream> (temporary.getFile());
        if (! stream->openedOk())
            throw Failure { "cannot write " + output.getFullPathName() };
        stream->setPosition (0);
        stream->truncate();
        juce::WavAudioFormat wav;
        writer.reset (wav.createWriterFor (stream.get(), options.sampleRate, 2, 24, {}, 0));
        if (writer == nullptr)
            throw Failure { "cannot write a WAV file at " + output.getFullPathName() };
        stream.release();
    }

    juce::AudioBuffer<float> buffer (2, options.blockSize);
    juce::MidiBuffer midi, part;
    int eventIndex = 0;
    double peak = 0.0, sumOfSquares = 0.0;
    juce::int64 rendered = -latency; // the first `latency` samples are the plug-in's delay, not music
    std::vector<int> splits;

    while (rendered < total)
    {
        const auto blockStart = rendered + latency;
        const int n = static_cast<int> (std::min<juce::int64> (options.blockSize, total - rendered));
        midi.clear();
        splits.assign (1, 0);
        for (; eventIndex < sequence.getNumEvents(); ++eventIndex)
        {
            const auto& message = sequence.getEventPointer (eventIndex)->message;
            const auto at = static_cast<juce::int64> (std::llround (message.getTimeStamp() * options.sampleRate));
            if (at >= blockStart + n)
                break;
            if (message.isMetaEvent())
                continue;
            const int offset = static_cast<int> (std::max<juce::int64> (0, at - blockStart));
            midi.addEvent (message, offset);
            if (arrivesAsParameter (message) && offset > splits.back())
                splits.push_back (offset);
        }
        splits.push_back (n);

        buffer.setSize (2, n, false, false, true);
        buffer.clear();
        for (size_t k = 0; k + 1 < splits.size(); ++k)
        {
            const int from = splits[k], length = splits[k + 1] - splits[k];
            part.clear();
            part.addEvents (midi, from, length, -from);
            juce::AudioBuffer<float> piece (buffer.getArrayOfWritePointers(), 2, from, length);
            transport.samples = juce::jmax<juce::int64> (0, blockStart + from);
            plugin.processBlock (piece, part);
        }

        const int skip = static_cast<int> (juce::jlimit<juce::int64> (0, n, -rendered));
        if (n - skip > 0)
        {
            for (int ch = 0; ch < 2; ++ch)
                for (int i = skip; i < n; ++i)
                {
                    const double x = buffer.getSample (ch, i);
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
            quiet = buffer.getMagnitude (0, n) < 1.0e-5f ? quiet + n : 0;
            if (quiet >= quietNeeded)
                total = rendered;
        }
        progress (juce::jlimit (0.0, 1.0, static_cast<double> (rendered) / static_cast<double> (std::max<juce::int64> (1, total))));
    }
    plugin.releaseResources();

    if (! writer->flush())
        throw Failure { "cannot write " + output.getFullPathName() };
    writer.reset();
    if (! temporary.overwriteTargetFileWithTemporary())
        throw Failure { "cannot write " + output.getFullPathName() };

    const double rms = total > 0 ? std::sqrt (sumOfSquares / (2.0 * static_cast<double> (total))) : 0.0;
    auto decibels = [] (double x) { return juce::String (juce::Decibels::gainToDecibels (x, -200.0), 1) + " dBFS"; };
    const double length = static_cast<double> (total) / options.sampleRate;
    const double music = juce::jmin (musicLength, length);
    std::cout << "wrote " << output.getFullPathName() << " (" << juce::String (options.sampleRate, 0) << " Hz, 24-bit stereo)\n"
              << "length " << juce::String (length, 2) << " s: " << juce::String (music, 2) << " s of music and "
              << juce::String (length - music, 2) << " s of tail"
              << (options.seconds >= 0.0 ? " (--seconds)"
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
    juce::ScopedJuceInitialiser_GUI juce;
    juce::StringArray args;
    for (int i = 1; i < argc; ++i)
        args.add (juce::String::fromUTF8 (argv[i]));

    try
    {
        return run (parse (args));
    }
    catch (const Failure& failure)
    {
        std::cerr << "kolvar-render: " << failure.message << "\n";
        return 1;
    }
}
