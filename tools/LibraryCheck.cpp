// kolvar-library-check: plays a sample library through the built plug-in, as a host does, and
// judges it as a player would hear it: every key of every guitar starts at its note-on, sounds in
// tune over its sustain, decays before its recording ends and sits level with its neighbours;
// the velocity layers span the dynamics; the factory sounds are equally loud.

#include "AudioMeasures.h"
#include "HostedPlugin.h"
#include "ToolArguments.h"
#include "core/Processor.h"

#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_dsp/juce_dsp.h>

#include <algorithm>
#include <cstdio>
#include <iostream>
#include <cstdlib>
#include <map>
#include <thread>

using namespace kolvar::tools;
namespace measure = kolvar::measure;

namespace
{
constexpr double rate = 48000.0;
constexpr int block = 512;

// What a library must reach.
constexpr double maximumOnsetMs = 3.0;
constexpr double maximumCents = 5.0;
constexpr double maximumEndDb = -60.0;         // the last 50 ms of a held note, against its peak
constexpr double maximumNeighbourStepDb = 1.5;
constexpr double minimumVelocitySpanDb = 20.0; // velocity 20 to 127, where the guitar has layers
constexpr double soundWindowLu = 3.0;          // factory sounds around their median
constexpr double mutedSoundFloorLu = 8.0;      // the muted sounds may sit this much below it
// The pickups, told apart with their levels matched: in some third-octave band, and in some band
// four third-octaves wide (a tone's balance, not one partial).
constexpr double minimumToneDifferenceDb = 6.0, minimumBroadToneDifferenceDb = 4.0;

// The note's onset: where it first reaches a tenth of its peak (-20 dB), so that a pick's click or a
// breath of fret noise before the string sounds does not count as the note.
constexpr double onsetFraction = 0.1;
constexpr double endWindowSeconds = 0.05;
constexpr double longestHoldSeconds = 40.0;
constexpr double minimumClarity = 0.5;
constexpr int velocities[] = { 20, 50, 80, 110, 127 };  // at least one in every layer of every guitar
constexpr int softVelocity = 20, loudVelocity = 127;

juce::String usage()
{
    return "usage: kolvar-library-check [--plugin <bundle>] [--samples <folder>] [--render <kolvar-render>]\n"
           "                            [--banks <list>] [--no-sounds] [--keys]\n"
           "Plays every key of every guitar of a sample library through the plug-in at 48 kHz and measures\n"
           "onset, pitch over the sustain, level steps between neighbouring keys, velocity span and how far a\n"
           "held note has decayed when its recording ends; then renders every factory sound with kolvar-render\n"
           "and measures its loudness (EBU R128, K-weighted, gated). Prints a table and exits with 1 when the\n"
           "library misses a limit.\n"
           "  --samples  the library (default: the one the plug-in finds)\n"
           "  --banks    comma-separated bank names to check (default all), e.g. archtop,sg-harmonics\n"
           "  --keys     print every key's figures as well\n";
}

struct Bank
{
    const char* id;
    const char* name;
    std::vector<std::pair<const char*, float>> settings;
    bool layered;        // has velocity layers: its span is judged
    bool mute;           // recorded mutes: short, judged against the open notes' level
    int lowest = 40;     // the lowest key the bank plays as itself
};

const std::vector<Bank>& banks()
{
    static const std::vector<Bank> all {
        { "archtop", "Archtop", { { "guitarModel", 0 } }, true, false },
        { "humbucker", "Humbucker", { { "guitarModel", 1 } }, true, false },
        { "s-style", "S-style", { { "sStyle", 1 } }, false, false },
        { "t-bridge", "T-style bridge", { { "tStyle", 1 }, { "tPickup", 0 }, { "tArticulation", 0 } }, true, false },
        { "t-neck", "T-style neck", { { "tStyle", 1 }, { "tPickup", 1 }, { "tArticulation", 0 } }, true, false },
        { "t-bridge-mute", "T-style bridge mute", { { "tStyle", 1 }, { "tPickup", 0 }, { "tArticulation", 1 } }, false, true },
        { "t-neck-mute", "T-style neck mute", { { "tStyle", 1 }, { "tPickup", 1 }, { "tArticulation", 1 } }, false, true },
        { "sg-lead", "SG Lead", { { "sgLead", 1 }, { "leadArticulation", 0 } }, false, false },
        // A natural harmonic sounds at least an octave over its open string: the lowest a guitar
        // has is E3. Below it the loader stretches that recording down to fill the keys.
        { "sg-harmonics", "SG harmonics", { { "sgLead", 1 }, { "leadArticulation", 3 } }, false, false, 52 },
    };
    return all;
}

constexpr int highestKey = 84;

// One note's figures.
struct NoteFigures
{
    double onsetMs = 0.0;
    double worstCents = 0.0;     // the sustain window furthest from the key
    double level = 0.0;          // LUFS over the first 400 ms (150 ms for mutes) from the onset
    double shortLevel = 0.0;     // LUFS over the first 150 ms
    double seconds = 0.0;        // until the note falls silent
    double endDb = -200.0;       // loudest 10 ms in the last 50 ms, against the loudest 10 ms
};

class Player
{
public:
    explicit Player (juce::AudioPluginInstance& p) : plugin (p) {}

    int latency = 0;

    // Switches and choices by index, and other parameters to the bottom of their range: all the
    // check needs, without a parameter table of its own.
    void set (const juce::String& id, float plain)
    {
        auto* parameter = kolvar::host::findParameter (plugin, id);
        if (parameter == nullptr)
            throw Failure { "the plug-in has no parameter \"" + id + "\"" };
        const int steps = parameter->getNumSteps();
        const bool discrete = steps > 1 && steps < 1000;
        if (plain != 0.0f && ! discrete)
            throw Failure { "only switches and choices are set to other values than their lowest: " + id };
        parameter->setValueNotifyingHost (plain == 0.0f ? 0.0f : plain / static_cast<float> (steps - 1));
    }

    // Plays one key from silence, holds it `hold` seconds (or until it falls silent), renders at
    // most `seconds`, and returns the left channel from the note-on.
    std::vector<float> play (int key, int velocity, double hold, double seconds)
    {
        juce::AudioBuffer<float> buffer (2, block);
        juce::MidiBuffer midi;
        midi.addEvent (juce::MidiMessage::allSoundOff (1), 0);
        for (int b = 0; b < 12; ++b)   // through every stage's rest
        {
            buffer.clear();
            plugin.processBlock (buffer, midi);
            midi.clear();
        }

        std::vector<float> out;
        const auto total = static_cast<size_t> (seconds * rate) + static_cast<size_t> (latency);
        const auto release = static_cast<juce::int64> (hold * rate);
        juce::int64 position = 0;
        int silentBlocks = 0;
        bool released = false;
        midi.addEvent (juce::MidiMessage::noteOn (1, key, static_cast<juce::uint8> (velocity)), 0);
        while (out.size() < total)
        {
            buffer.clear();
            if (! released && position + block > release)
            {
                midi.addEvent (juce::MidiMessage::noteOff (1, key), static_cast<int> (std::max<juce::int64> (0, release - position)));
                released = true;
            }
            plugin.processBlock (buffer, midi);
            midi.clear();
            out.insert (out.end(), buffer.getReadPointer (0), buffer.getReadPointer (0) + block);
            position += block;
            // The voice has ended once the output stays at the digital floor.
            silentBlocks = buffer.getMagnitude (0, 0, block) < 1.0e-7f ? silentBlocks + 1 : 0;
            if (silentBlocks * block > rate * 0.1 && position > rate * 0.2)
                break;
        }
        out.erase (out.begin(), out.begin() + static_cast<std::ptrdiff_t> (std::min (out.size(), static_cast<size_t> (latency))));
        return out;
    }

private:
    juce::AudioPluginInstance& plugin;
};

NoteFigures measureNote (const std::vector<float>& x, int key, bool mute)
{
    NoteFigures f;
    const int n = static_cast<int> (x.size());
    float peak = 0.0f;
    for (const float v : x)
        peak = std::max (peak, std::abs (v));
    if (peak <= 0.0f)
    {
        f.onsetMs = 1.0e3;
        f.worstCents = 1.0e3;
        f.level = -200.0;
        return f;
    }
    int onset = 0;
    while (onset < n && std::abs (x[static_cast<size_t> (onset)]) < onsetFraction * peak)
        ++onset;
    f.onsetMs = onset / rate * 1000.0;

    const auto weighted = measure::kWeighted (x.data(), n, rate);
    f.shortLevel = measure::stretchLoudness (weighted, onset, static_cast<int> (0.15 * rate));
    f.level = mute ? f.shortLevel : measure::stretchLoudness (weighted, onset, static_cast<int> (0.4 * rate));

    // The end: the last sample above the digital floor.
    int last = n - 1;
    while (last > 0 && std::abs (x[static_cast<size_t> (last)]) < 1.0e-7f)
        --last;
    f.seconds = last / rate;
    const int window = static_cast<int> (0.01 * rate);
    const auto env = measure::envelope (x.data(), last + 1, window, window / 2);
    const double loudest = env.empty() ? 0.0 : *std::max_element (env.begin(), env.end());
    const int tailWindows = static_cast<int> (endWindowSeconds * rate) / (window / 2);
    double tail = 0.0;
    for (int i = std::max (0, static_cast<int> (env.size()) - tailWindows); i < static_cast<int> (env.size()); ++i)
        tail = std::max (tail, env[static_cast<size_t> (i)]);
    f.endDb = measure::decibels (tail / std::max (loudest, 1.0e-12));

    // The sustain: from 150 ms (30 ms for a mute) after the onset until the level has fallen 30 dB
    // (20 dB for a mute), at most 1.2 s; pitch in windows of 100 ms (80 ms), every 50 ms (40 ms).
    // A window without a clear period (a mute's last breath) is not judged.
    const double expected = measure::hertzOf (key);
    const int from = onset + static_cast<int> ((mute ? 0.03 : 0.15) * rate);
    const int length = static_cast<int> ((mute ? 0.08 : 0.1) * rate);
    const double floorDb = mute ? -20.0 : -30.0;
    int to = std::min (n, onset + static_cast<int> (1.2 * rate));
    for (size_t i = 0; i < env.size(); ++i)
        if (static_cast<int> (i) * window / 2 > from && measure::decibels (env[i] / loudest) < floorDb)
        {
            to = std::min (to, static_cast<int> (i) * window / 2);
            break;
        }
    f.worstCents = 0.0;
    bool measured = false;
    for (int at = from; at + length <= to || ! measured; at += length / 2)
    {
        if (at + length > n)
            break;
        const auto pitch = measure::pitchOf (x.data() + at, length, rate, expected / 2.2, expected * 4.6);
        if (pitch.clarity < minimumClarity)
            continue;
        const double cents = pitch.hertz > 0.0 ? measure::centsFrom (key, pitch.hertz) : 1.0e3;
        if (std::abs (cents) > std::abs (f.worstCents))
            f.worstCents = cents;
        measured = true;
    }
    if (! measured)
        f.worstCents = 1.0e3;
    return f;
}

// Third-octave bands from 100 Hz to 8 kHz of a note's first 1.4 s, as power.
constexpr int bandCount = 20;
std::vector<double> bandsOf (const std::vector<float>& x)
{
    constexpr int order = 16, size = 1 << order;
    juce::dsp::FFT fft (order);
    std::vector<float> data (2 * size, 0.0f);
    for (int i = 0; i < size && i < static_cast<int> (x.size()); ++i)
        data[static_cast<size_t> (i)] = x[static_cast<size_t> (i)] * static_cast<float> (0.5 - 0.5 * std::cos (2.0 * juce::MathConstants<double>::pi * i / size));
    fft.performFrequencyOnlyForwardTransform (data.data());
    std::vector<double> bands (bandCount, 1.0e-20);
    for (int b = 0; b < bandCount; ++b)
    {
        const double centre = 100.0 * std::pow (2.0, b / 3.0);
        const int low = static_cast<int> (centre / std::pow (2.0, 1.0 / 6.0) * size / rate);
        const int high = static_cast<int> (centre * std::pow (2.0, 1.0 / 6.0) * size / rate);
        for (int k = low; k <= high && k < size / 2; ++k)
            bands[static_cast<size_t> (b)] += static_cast<double> (data[static_cast<size_t> (k)]) * data[static_cast<size_t> (k)];
    }
    return bands;
}

// How far two tones lie apart once their levels are matched: the largest difference in bands of
// `width` third-octaves (1: every third-octave; `broadBand`: bass, low mids, mids, presence, top).
constexpr int broadBand = 4;
double toneDifference (const std::vector<double>& a, const std::vector<double>& b, int width)
{
    std::vector<double> difference;
    for (int first = 0; first + width <= bandCount; first += width)
    {
        double powerA = 0.0, powerB = 0.0;
        for (int band = first; band < first + width; ++band)
        {
            powerA += a[static_cast<size_t> (band)];
            powerB += b[static_cast<size_t> (band)];
        }
        difference.push_back (10.0 * std::log10 (powerA / powerB));
    }
    double mean = 0.0;
    for (const double d : difference)
        mean += d / static_cast<double> (difference.size());
    double largest = 0.0;
    for (const double d : difference)
        largest = std::max (largest, std::abs (d - mean));
    return largest;
}

struct BankFigures
{
    double onsetMs = 0.0;
    int onsetKey = 0;
    double cents = 0.0;
    int centsKey = 0;
    double step = 0.0;
    int stepKey = 0;
    double span = 1.0e9;
    int spanKey = 0;
    double longest = 0.0;
    double endDb = -200.0;
    int endKey = 0;
    double level = 0.0;    // mean loudness of the loudest notes
    std::vector<double> bands = std::vector<double> (bandCount, 0.0);   // the loudest notes' tone, summed over the keys
};

template <typename T>
void worst (T& value, int& where, T candidate, int key, bool larger)
{
    if (larger ? candidate > value : candidate < value)
    {
        value = candidate;
        where = key;
    }
}

BankFigures checkBank (Player& player, const Bank& bank, bool printKeys, std::map<int, double>* openLevels)
{
    for (const auto& [id, value] : bank.settings)
        player.set (id, value);

    BankFigures figures;
    std::map<int, std::map<int, double>> levels;   // velocity -> key -> level
    std::map<int, double> shortLevels;              // key -> loudest note's first 150 ms
    double sum = 0.0;
    for (int key = bank.lowest; key <= highestKey; ++key)
    {
        for (const int velocity : velocities)
        {
            const bool held = velocity == loudVelocity;
            const auto x = player.play (key, velocity, held ? longestHoldSeconds : 1.5, held ? longestHoldSeconds + 1.0 : 1.6);
            const auto f = measureNote (x, key, bank.mute);
            levels[velocity][key] = f.level;
            worst (figures.onsetMs, figures.onsetKey, f.onsetMs, key, true);
            if (std::abs (f.worstCents) > std::abs (figures.cents))
            {
                figures.cents = f.worstCents;
                figures.centsKey = key;
            }
            if (held)
            {
                for (const int toneKey : { 40, 47, 52, 59, 64, 71, 76 })
                    if (key == toneKey)
                    {
                        const auto bands = bandsOf (x);
                        for (int b = 0; b < bandCount; ++b)
                            figures.bands[static_cast<size_t> (b)] += bands[static_cast<size_t> (b)];
                    }
                figures.longest = std::max (figures.longest, f.seconds);
                worst (figures.endDb, figures.endKey, f.endDb, key, true);
                sum += f.level;
                shortLevels[key] = f.shortLevel;
            }
            if (printKeys)
                std::printf ("  %-20s key %3d vel %3d  onset %6.2f ms  pitch %+7.2f c  level %7.2f LUFS  %s\n", bank.name, key,
                             velocity, f.onsetMs, f.worstCents, f.level,
                             held ? (juce::String ("length ") + juce::String (f.seconds, 2) + " s, end " + juce::String (f.endDb, 1)
                                     + " dB").toRawUTF8()
                                  : "");
        }
        worst (figures.span, figures.spanKey, levels[loudVelocity][key] - levels[softVelocity][key], key, false);
        if (key > bank.lowest)
            for (const int velocity : velocities)
                worst (figures.step, figures.stepKey, std::abs (levels[velocity][key] - levels[velocity][key - 1]), key, true);
    }
    figures.level = sum / (highestKey - bank.lowest + 1);
    if (openLevels != nullptr)
        *openLevels = shortLevels;
    return figures;
}

// The plug-in reports its latency after activation through a message to the host, read on the
// message thread.
int latencyOf (juce::AudioPluginInstance& plugin)
{
    const auto read = [&]
    {
        std::atomic<int> latency { 0 };
        juce::WaitableEvent done;
        juce::MessageManager::callAsync ([&]
        {
            latency = plugin.getLatencySamples();
            done.signal();
        });
        done.wait (-1);
        return latency.load();
    };
    int latency = read();
    for (int waited = 0; latency == 0 && waited < 5000; waited += 5)
    {
        juce::Thread::sleep (5);
        latency = read();
    }
    return latency;
}

// A factory sound rendered by kolvar-render (its demo phrase, its whole chain), measured.
double soundLoudness (const juce::File& render, const juce::File& plugin, const juce::File& samples, int sound,
                      const juce::File& scratch)
{
    const auto out = scratch.getChildFile ("sound-" + juce::String (sound + 1) + ".wav");
    juce::ChildProcess child;
    juce::StringArray args { render.getFullPathName(), "--plugin", plugin.getFullPathName(), "--rate", "48000", "--sound",
                             juce::String (sound + 1), "--out", out.getFullPathName() };
    if (! child.start (args))
        throw Failure { "cannot run " + render.getFullPathName() };
    const auto text = child.readAllProcessOutput();
    child.waitForProcessToFinish (300000);
    if (child.getExitCode() != 0)
        throw Failure { "kolvar-render failed for sound " + juce::String (sound + 1) + ": " + text };
    if (samples != juce::File() && ! text.contains ("samples " + samples.getFullPathName()))
        throw Failure { "kolvar-render played another library: " + text };

    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (out));
    if (reader == nullptr)
        throw Failure { "cannot read " + out.getFullPathName() };
    juce::AudioBuffer<float> audio (2, static_cast<int> (reader->lengthInSamples));
    reader->read (&audio, 0, audio.getNumSamples(), 0, true, true);
    reader.reset();
    out.deleteFile();
    return measure::integratedLoudness (audio.getReadPointer (0), audio.getReadPointer (1), audio.getNumSamples(), rate);
}

int run (const juce::StringArray& args)
{
    auto plugin = kolvar::host::defaultPluginBundle();
    juce::File samples, render;
    juce::StringArray wanted;
    bool sounds = true, printKeys = false;
    for (int i = 0; i < args.size(); ++i)
    {
        const auto& arg = args[i];
        const auto file = [] (const juce::String& path) { return juce::File::getCurrentWorkingDirectory().getChildFile (path); };
        if (arg == "--plugin") plugin = file (nextValue (args, i));
        else if (arg == "--samples") samples = file (nextValue (args, i));
        else if (arg == "--render") render = file (nextValue (args, i));
        else if (arg == "--banks") wanted = juce::StringArray::fromTokens (nextValue (args, i), ",", "");
        else if (arg == "--no-sounds") sounds = false;
        else if (arg == "--keys") printKeys = true;
        else if (arg == "--help" || arg == "-h")
        {
            std::cout << usage();
            return 0;
        }
        else
            throw Failure { "unexpected argument \"" + arg + "\"\n" + usage() };
    }
    for (const auto& name : wanted)
        if (std::none_of (banks().begin(), banks().end(), [&] (const Bank& b) { return name.trim() == b.id; }))
            throw Failure { "no bank \"" + name + "\"" };
    if (render == juce::File())
        render = juce::File::getSpecialLocation (juce::File::currentExecutableFile).getSiblingFile ("kolvar-render");
    if (samples != juce::File())
    {
        if (! samples.isDirectory())
            throw Failure { "no sample library at " + samples.getFullPathName() };
        ::setenv ("KOLVAR_ELECTRIC_SAMPLES", samples.getFullPathName().toRawUTF8(), 1);
    }

    auto loaded = kolvar::host::loadPlugin (plugin, rate, block);
    if (loaded.plugin == nullptr)
        throw Failure { loaded.error };
    auto& instance = *loaded.plugin;
    instance.setNonRealtime (true);
    instance.setPlayConfigDetails (0, 2, rate, block);
    Player player (instance);
    // The instrument itself, as a DI signal: no effects, no amplifier colour, no random detune.
    for (const auto& [id, value] : std::initializer_list<std::pair<const char*, float>> {
             { "ampType", 0 }, { "toneOn", 0 }, { "compOn", 0 }, { "driveOn", 0 }, { "modOn", 0 }, { "delayOn", 0 },
             { "reverbOn", 0 }, { "limiterOn", 0 }, { "pedalEnabled", 0 }, { "human", 0 }, { "palm", 0 },
             { "releaseNoise", 0 }, { "midiMode", 0 }, { "microphone", 0 }, { "sgLead", 0 }, { "sStyle", 0 }, { "tStyle", 0 } })
        player.set (id, value);
    instance.prepareToPlay (rate, block);
    player.latency = latencyOf (instance);

    juce::StringArray failures;
    std::printf ("%-20s %9s %12s %14s %14s %9s %14s\n", "guitar", "onset", "pitch", "neighbours", "vel 20-127", "longest",
                 "end");
    std::map<int, double> openLevels[2];
    std::map<juce::String, std::vector<double>> tones;
    for (const auto& bank : banks())
    {
        if (! wanted.isEmpty() && ! wanted.contains (bank.id))
            continue;
        for (const auto& b : banks())   // a clean selection before each bank's own settings
            for (const auto& [id, value] : b.settings)
                if (juce::String (id) != "tPickup" && juce::String (id) != "tArticulation" && juce::String (id) != "leadArticulation")
                    player.set (id, 0.0f);
        const bool tOpen = juce::String (bank.id) == "t-bridge" || juce::String (bank.id) == "t-neck";
        const int pickup = juce::String (bank.id).startsWith ("t-neck") ? 1 : 0;
        std::map<int, double> levels;
        const auto f = checkBank (player, bank, printKeys, bank.mute || tOpen ? &levels : nullptr);
        tones[bank.id] = f.bands;
        if (tOpen)
            openLevels[pickup] = levels;
        std::printf ("%-20s %6.2f ms %+8.2f c %9.2f dB %12.1f dB %7.2f s %10.1f dB\n", bank.name, f.onsetMs, f.cents, f.step,
                     f.span, f.longest, f.endDb);
        std::printf ("%-20s %9s %12s %14s %14s %9s %14s\n", "", ("key " + juce::String (f.onsetKey)).toRawUTF8(),
                     ("key " + juce::String (f.centsKey)).toRawUTF8(), ("key " + juce::String (f.stepKey)).toRawUTF8(),
                     ("key " + juce::String (f.spanKey)).toRawUTF8(), "", ("key " + juce::String (f.endKey)).toRawUTF8());
        const juce::String name (bank.name);
        if (f.onsetMs > maximumOnsetMs)
            failures.add (name + ": key " + juce::String (f.onsetKey) + " sounds " + juce::String (f.onsetMs, 2) + " ms after its note-on");
        // A palm mute has no sustained part to tune by: its pitch is shown, not judged.
        if (! bank.mute && std::abs (f.cents) > maximumCents)
            failures.add (name + ": key " + juce::String (f.centsKey) + " is " + juce::String (f.cents, 1) + " cents off over its sustain");
        if (f.step > maximumNeighbourStepDb)
            failures.add (name + ": keys " + juce::String (f.stepKey - 1) + " and " + juce::String (f.stepKey) + " differ by "
                          + juce::String (f.step, 1) + " dB");
        if (bank.layered && f.span < minimumVelocitySpanDb)
            failures.add (name + ": velocity 20 to 127 spans only " + juce::String (f.span, 1) + " dB at key " + juce::String (f.spanKey));
        if (f.endDb > maximumEndDb)
            failures.add (name + ": key " + juce::String (f.endKey) + " ends " + juce::String (f.endDb, 1) + " dB under its peak");
        if (bank.mute && ! openLevels[pickup].empty())
        {
            double largest = 0.0;
            for (const auto& [key, level] : levels)
                largest = std::max (largest, std::abs (level - openLevels[pickup][key]));
            std::printf ("%-20s mutes against open notes over their first 150 ms: at most %.1f dB apart\n", "", largest);
        }
    }
    instance.releaseResources();
    loaded.plugin.reset();

    // The pickups' tone against each other: the largest third-octave difference once the levels
    // are matched.
    const char* pickups[] = { "humbucker", "s-style", "t-bridge", "t-neck" };
    if (printKeys)
    {
        std::printf ("\n%-10s", "band Hz");
        for (int band = 0; band < bandCount; ++band)
            std::printf ("%6.0f", 100.0 * std::pow (2.0, band / 3.0));
        std::printf ("\n");
        for (const auto* pickup : pickups)
            if (tones.count (pickup) != 0)
            {
                const auto& t = tones[pickup];
                double mean = 0.0;
                for (const double power : t)
                    mean += 10.0 * std::log10 (power) / bandCount;
                std::printf ("%-10s", pickup);
                for (const double power : t)
                    std::printf ("%+6.1f", 10.0 * std::log10 (power) - mean);
                std::printf ("\n");
            }
    }
    for (int a = 0; a < 4; ++a)
        for (int b = a + 1; b < 4; ++b)
            if (tones.count (pickups[a]) != 0 && tones.count (pickups[b]) != 0)
            {
                const double narrow = toneDifference (tones[pickups[a]], tones[pickups[b]], 1);
                const double broad = toneDifference (tones[pickups[a]], tones[pickups[b]], broadBand);
                std::printf ("tone %-9s against %-9s: at most %4.1f dB apart in a third-octave band, %4.1f dB in a broad band\n",
                             pickups[a], pickups[b], narrow, broad);
                if (narrow < minimumToneDifferenceDb || broad < minimumBroadToneDifferenceDb)
                    failures.add (juce::String (pickups[a]) + " and " + pickups[b] + " sound alike: at most " + juce::String (narrow, 1)
                                  + " dB apart in a third-octave band, " + juce::String (broad, 1) + " dB in a broad band");
            }

    if (sounds)
    {
        const auto names = acoustic::ElectricProcessor::presetNames();
        juce::TemporaryFile scratchFolder;
        const auto scratch = scratchFolder.getFile();
        scratch.createDirectory();
        std::vector<double> loudness;
        for (int s = 0; s < names.size(); ++s)
            loudness.push_back (soundLoudness (render, plugin, samples, s, scratch));
        scratch.deleteRecursively();
        auto sorted = loudness;
        std::sort (sorted.begin(), sorted.end());
        const double median = sorted[sorted.size() / 2];
        std::printf ("\n%-22s %10s %10s\n", "factory sound", "LUFS", "to median");
        for (int s = 0; s < names.size(); ++s)
        {
            const double offset = loudness[static_cast<size_t> (s)] - median;
            std::printf ("%-22s %10.1f %+10.1f\n", names[s].toRawUTF8(), loudness[static_cast<size_t> (s)], offset);
            const bool muted = names[s] == "Muted Funk" || names[s] == "T-style Muted";
            if (offset > soundWindowLu || offset < -(muted ? mutedSoundFloorLu : soundWindowLu))
                failures.add ("\"" + names[s] + "\" is " + juce::String (offset, 1) + " LU from the median");
        }
        std::printf ("median %.1f LUFS, spread %.1f LU\n", median, sorted.back() - sorted.front());
    }

    if (failures.isEmpty())
    {
        std::printf ("\nThe library meets every limit.\n");
        return 0;
    }
    std::printf ("\n%d limits missed:\n  %s\n", failures.size(), failures.joinIntoString ("\n  ").toRawUTF8());
    return 1;
}
} // namespace

int main (int argc, char** argv)
{
    juce::ScopedJuceInitialiser_GUI juce;
    juce::StringArray args;
    for (int i = 1; i < argc; ++i)
        args.add (juce::String::fromUTF8 (argv[i]));
    // The check plays on its own thread while this one delivers the plug-in's messages, as a
    // host's message thread does.
    int exitCode = 2;
    std::thread worker ([&]
    {
        try
        {
            exitCode = run (args);
        }
        catch (const Failure& failure)
        {
            std::cerr << "kolvar-library-check: " << failure.message << "\n";
        }
        juce::MessageManager::getInstance()->stopDispatchLoop();
    });
    juce::MessageManager::getInstance()->runDispatchLoop();
    worker.join();
    return exitCode;
}
