// kolvar-render: plays a MIDI file (or a built-in phrase) through the built plug-in, offline, into a
// 24-bit WAV file. It hosts the .vst3 through JUCE's VST3 classes exactly as a DAW would.

#include "HostedPlugin.h"
#include "core/Processor.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <algorithm>
#include <cstdio>
#include <iostream>
#include <thread>
#include <unistd.h>

namespace
{
constexpr const char* usage =
    "usage: kolvar-render [--plugin <bundle.vst3>] [--out <file.wav>] [--midi <song.mid>] [--state <file>]\n"
    "                     [--set <id>=<value>]... [--rate <hz>] [--block <samples>] [--seconds <length>]\n"
    "                     [--tempo <bpm>]\n"
    "Renders offline through the built plug-in, with the host transport playing. Without --midi a short\n"
    "demo phrase plays. The host tempo is the MIDI file's first tempo, else --tempo (default 120).\n"
    "Values of --set are in the parameter's own units (dB, %, ms, index of a choice, 0/1 of a switch).\n";

struct Failure
{
    juce::String message;
};

// Knows the instrument's parameter ids and ranges without running an instrument.
class ParameterTable final : public juce::AudioProcessor
{
public:
    ParameterTable() : state (*this, nullptr, "KolvarElectricState", acoustic::ElectricProcessor::layout()) {}

    juce::RangedAudioParameter* find (const juce::String& id) { return state.getParameter (id); }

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

struct Setting
{
    juce::String id;
    float value;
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

double parseNumber (const juce::String& text, const juce::String& what)
{
    const auto trimmed = text.trim();
    if (trimmed.isEmpty() || ! trimmed.containsOnly ("0123456789.-+eE"))
        throw Failure { what + " must be a number, not \"" + text + "\"" };
    return trimmed.getDoubleValue();
}

Options parse (const juce::StringArray& args)
{
    Options options;
    auto next = [&args] (int& i) -> juce::String
    {
        if (i + 1 >= args.size())
            throw Failure { args[i] + " needs a value" };
        return args[++i];
    };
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
        else if (arg == "--set")
        {
            const auto assignment = next (i);
            if (! assignment.containsChar ('='))
                throw Failure { "--set expects <id>=<value>, not \"" + assignment + "\"" };
            const auto id = assignment.upToFirstOccurrenceOf ("=", false, false).trim();
            const auto value = parseNumber (assignment.fromFirstOccurrenceOf ("=", false, false), "the value of " + id);
            options.settings.add ({ id, static_cast<float> (value) });
        }
        else if (arg == "--help" || arg == "-h")
        {
            std::cout << usage;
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

int renderAll (const Options&, juce::AudioPluginInstance&, RenderPlayHead&, const juce::MidiMessageSequence&,
               juce::TemporaryFile&, const juce::File&);

int run (const Options& options)
{
    // Settings are checked before anything is loaded or written.
    ParameterTable table;
    for (const auto& setting : options.settings)
    {
        auto* parameter = table.find (setting.id);
        if (parameter == nullptr)
            throw Failure { "unknown parameter id \"" + setting.id + "\"" };
        const auto& range = parameter->getNormalisableRange();
        if (setting.value < range.start || setting.value > range.end)
            throw Failure { "value " + juce::String (setting.value) + " is out of range for " + setting.id + " ("
                            + juce::String (range.start) + " to " + juce::String (range.end) + ")" };
    }

    double fileTempo = 0.0;
    const auto sequence = options.midi == juce::File() ? demoPhrase() : readMidi (options.midi, fileTempo);
    RenderPlayHead transport;
    transport.bpm = options.tempo > 0.0 ? options.tempo : (fileTempo > 0.0 ? fileTempo : 120.0);
    transport.sampleRate = options.sampleRate;

    juce::MemoryBlock state;
    if (options.state != juce::File() && ! options.state.loadFileAsData (state))
        throw Failure { "cannot read the state file " + options.state.getFullPathName() };

    auto output = options.output;
    if (output.isDirectory())
        throw Failure { "the output is a folder: " + output.getFullPathName() };
    juce::TemporaryFile temporary (output, juce::TemporaryFile::useHiddenFile);
    {
        juce::FileOutputStream probe (temporary.getFile());
        if (! probe.openedOk())
            throw Failure { "cannot write " + output.getFullPathName() };
    }

    auto loaded = kolvar::host::loadPlugin (options.plugin, options.sampleRate, options.blockSize);
    if (loaded.plugin == nullptr)
        throw Failure { loaded.error };
    auto& plugin = *loaded.plugin;

    if (state.getSize() > 0)
        plugin.setStateInformation (state.getData(), static_cast<int> (state.getSize()));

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
    // Wait (briefly) for the latency report that follows activation.
    for (int waited = 0; plugin.getLatencySamples() == 0 && waited < 1000; waited += 5)
        juce::Thread::sleep (5);

    const int latency = plugin.getLatencySamples();
    const double tail = plugin.getTailLengthSeconds();
    const double musicLength = sequence.getEndTime();
    const double seconds = options.seconds >= 0.0 ? options.seconds : musicLength + juce::jmin (tail, 4.0);
    const auto total = static_cast<juce::int64> (seconds * options.sampleRate);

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
    juce::MidiBuffer midi;
    int eventIndex = 0;
    double peak = 0.0, sumOfSquares = 0.0;
    juce::int64 rendered = -latency; // the first `latency` samples are the plug-in's delay, not music

    while (rendered < total)
    {
        const auto blockStart = rendered + latency;
        const int n = static_cast<int> (std::min<juce::int64> (options.blockSize, total - rendered));
        midi.clear();
        for (; eventIndex < sequence.getNumEvents(); ++eventIndex)
        {
            const auto& message = sequence.getEventPointer (eventIndex)->message;
            const auto at = static_cast<juce::int64> (std::llround (message.getTimeStamp() * options.sampleRate));
            if (at >= blockStart + n)
                break;
            if (! message.isMetaEvent())
                midi.addEvent (message, static_cast<int> (std::max<juce::int64> (0, at - blockStart)));
        }

        buffer.setSize (2, n, false, false, true);
        buffer.clear();
        transport.samples = juce::jmax<juce::int64> (0, blockStart);
        plugin.processBlock (buffer, midi);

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
    std::cout << "wrote " << output.getFullPathName() << " (" << juce::String (seconds, 2) << " s, "
              << juce::String (options.sampleRate, 0) << " Hz, 24-bit stereo)\n"
              << "peak " << decibels (peak) << ", RMS " << decibels (rms) << "\n"
              << "latency " << latency << " samples, tail " << juce::String (tail, 2) << " s\n";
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
