// Rendering cost of the performance engine alone (no pedal, amplifier or effects): 60 s at
// 48 kHz in blocks of 512, the way the processor drives it (settings and bank per block, MIDI at
// its sample, the block rendered between MIDI events). KOLVAR_BENCH_HASH=1 prints a fingerprint
// of the engine's output per case, to check that a change leaves the output bit-identical.
//
//   build/kolvar-engine-bench --benchmark_repetitions=5 --benchmark_report_aggregates_only=true
//
// Cases: silence (the fixed cost of a sample), strums (E major as a chord key struck every 1/16
// at 120 bpm with a 1600 ms note release), heldNote (one note for the whole minute) and
// fullPolyphony (48 plucks per block: about 41 string voices on average). Each of these runs
// with recordings in the Archtop's format (mono 24-bit, microphone twins not blended in) and in
// the S-style's (stereo:1, 16-bit, every voice reads two channels). fullPolyphonyBlended is the
// Archtop's full polyphony with the microphone twins blended in at 30 %.
// Reported per case: x_realtime (seconds of audio per second of CPU), voices (mean sounding
// string voices), per_voice_sample (CPU time per rendered string-voice sample, everything else
// of the case included).
//
// The chain/ cases drive the engine and the three sound stages the way the processor does (pedal,
// amplifier, effects after every block) and report ms_per_s (CPU milliseconds per second of
// audio), x_realtime, and x_engine: the chain's cost over the engine alone, rendered in the same
// case. Pin it to one core for comparable figures:
//
//   taskset -c 3 build/kolvar-engine-bench --benchmark_filter=chain

#include "dsp/DistortionPedals.h"
#include "dsp/ElectricAmp.h"
#include "dsp/GuitarEffects.h"
#include "engine/ChordLibrary.h"
#include "engine/GuitarEngine.h"
#include "samples/SampleData.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>

using namespace acoustic;

namespace
{
constexpr double rate = 48000.0;
constexpr int blockSize = 512;
constexpr int seconds = 60;
constexpr int totalSamples = static_cast<int> (rate) * seconds;

constexpr double recordingRate = 44100.0;   // the rate of the Archtop and S-style recordings

// A recording with a decaying, slightly inharmonic pluck, like the real ones (16 or 24 bits).
GuitarSample& addRecording (SampleSet& set, int frames, int channels, int bytesPerSample, int rootNote, double level)
{
    auto* sample = new GuitarSample();
    sample->data.setSize (static_cast<size_t> (frames * channels * bytesPerSample), true);
    auto* bytes = static_cast<juce::uint8*> (sample->data.getData());
    const double f0 = 440.0 * std::pow (2.0, (rootNote - 69) / 12.0);
    const double full = bytesPerSample == 3 ? 8388607.0 : 32767.0;
    for (int f = 0; f < frames; ++f)
    {
        const double t = f / recordingRate;
        const double env = level * std::exp (-1.5 * t);
        for (int c = 0; c < channels; ++c)
        {
            const double x = env * (std::sin (juce::MathConstants<double>::twoPi * f0 * t + c)
                                    + 0.3 * std::sin (juce::MathConstants<double>::twoPi * 2.01 * f0 * t));
            const auto v = static_cast<juce::int32> (std::lround (juce::jlimit (-0.99, 0.99, x) * full));
            auto* p = bytes + (static_cast<size_t> (f) * static_cast<size_t> (channels) + static_cast<size_t> (c))
                                  * static_cast<size_t> (bytesPerSample);
            for (int b = 0; b < bytesPerSample; ++b)
                p[b] = static_cast<juce::uint8> ((v >> (8 * b)) & 0xFF);
        }
    }
    sample->frames = frames;
    sample->channels = channels;
    sample->bytesPerSample = bytesPerSample;
    sample->sampleRate = static_cast<int> (recordingRate);
    sample->rootNote = rootNote;
    sample->start = 0;
    set.samples.add (sample);
    return *sample;
}

// Sustains in four layers and two takes (one recording per six keys) and release noises, in the
// formats of two real banks: the Archtop's mono 24-bit pickup recordings with microphone twins
// (read only when blended in), or the S-style's stereo 16-bit ones with their 441-frame fade-out,
// where every voice reads two channels.
std::unique_ptr<SampleSet> makeBank (bool stereo, double sustainSeconds)
{
    auto set = std::make_unique<SampleSet>();
    set->mapped = true;
    set->sustainTakes = 2;
    set->releaseTakes = 2;
    const int frames = static_cast<int> (sustainSeconds * recordingRate);
    for (int layer = 0; layer < 4; ++layer)
        for (int take = 0; take < 2; ++take)
            for (int root = 36; root < 100; root += 6)
            {
                auto& r = addRecording (*set, frames, stereo ? 2 : 1, stereo ? 2 : 3, root + 3, 0.2 + 0.15 * layer);
                GuitarSample* m = nullptr;
                if (stereo)
                    r.fadeFrames = 441;
                else
                    m = &addRecording (*set, frames, 1, 3, root + 3, 0.1 + 0.15 * layer);
                for (int k = root; k < root + 6; ++k)
                    set->sustain[static_cast<size_t> (layer)][static_cast<size_t> (take)][static_cast<size_t> (k)] = { &r, m };
            }
    for (int take = 0; take < 2; ++take)
    {
        auto& r = addRecording (*set, static_cast<int> (0.3 * recordingRate), 1, 3, 64, 0.05);
        for (auto& slot : set->release[static_cast<size_t> (take)])
            slot.pickup = &r;
    }
    for (auto* s : set->samples)
        set->bytes += static_cast<juce::int64> (s->data.getSize());
    set->count = set->samples.size();
    return set;
}

// Banks are built once per format and length.
const SampleSet& bank (bool stereo, double sustainSeconds)
{
    static std::unique_ptr<SampleSet> banks[2][2];
    auto& b = banks[stereo ? 1 : 0][sustainSeconds > 10.0 ? 1 : 0];
    if (b == nullptr)
        b = makeBank (stereo, sustainSeconds);
    return *b;
}

const ChordLibrary& chords()
{
    static const ChordLibrary library;
    return library;
}

double cpuSeconds()
{
    timespec t {};
    clock_gettime (CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double> (t.tv_sec) + 1e-9 * static_cast<double> (t.tv_nsec);
}

// Renders 60 s (`name` labels the output fingerprint); `perBlock` may send MIDI or commands at the block's start (sample offset 0).
template <typename PerBlock>
void render (benchmark::State& state, const char* name, const SampleSet& bank, EngineSettings settings, PerBlock perBlock)
{
    double cpu = 0.0, voiceSamples = 0.0, audio = 0.0;
    const bool hashing = std::getenv ("KOLVAR_BENCH_HASH") != nullptr;   // a fingerprint of the output
    for (auto _ : state)
    {
        state.PauseTiming();
        auto engine = std::make_unique<GuitarEngine> (chords());
        engine->setSettings (settings);
        engine->prepare (rate);
        state.ResumeTiming();

        juce::ScopedNoDenormals noDenormals;
        const double begin = cpuSeconds();
        float left[blockSize], right[blockSize], sum = 0.0f;
        std::uint64_t hash = 1469598103934665603ull;
        for (int start = 0; start < totalSamples; start += blockSize)
        {
            engine->setSettings (settings);
            engine->setBank (&bank);
            perBlock (*engine, start);
            engine->renderBlock (left, right, blockSize);
            for (int i = 0; i < blockSize; ++i)
            {
                sum += left[i] + right[i];
                if (hashing)
                {
                    std::uint32_t bl, br;
                    std::memcpy (&bl, &left[i], 4);
                    std::memcpy (&br, &right[i], 4);
                    hash = (hash ^ bl) * 1099511628211ull;
                    hash = (hash ^ br) * 1099511628211ull;
                }
            }
        }
        cpu += cpuSeconds() - begin;
        voiceSamples += static_cast<double> (engine->renderedVoiceSamples());
        audio += seconds;
        benchmark::DoNotOptimize (sum);
        if (hashing)
            std::fprintf (stderr, "hash %s %016llx\n", name, static_cast<unsigned long long> (hash));
    }
    state.counters["x_realtime"] = audio / cpu;
    state.counters["voices"] = voiceSamples / (audio * rate);
    state.counters["per_voice_sample"] = benchmark::Counter (cpu / voiceSamples);
}

void strums (benchmark::State& state)
{
    const auto& set = bank (state.range (0) != 0, 4.0);
    EngineSettings s;
    s.root = 4;           // E major: all six strings
    s.release = 1600.0f;
    s.tempo = 120.0;
    const int sixteenth = static_cast<int> (rate * 60.0 / 120.0 / 4.0);
    const auto down = juce::MidiMessage::noteOn (1, 52, 0.8f);
    const auto up = juce::MidiMessage::noteOff (1, 52);
    s.midiMode = 1;       // Chord keys: each strum is a key that is let go before the next
    int next = 0;
    render (state, state.range (0) != 0 ? "strums/stereo" : "strums/mono", set, s, [&] (GuitarEngine& engine, int start)
    {
        if (start == 0)
            next = 0;
        if (start + blockSize > next)
        {
            engine.handle (up);
            engine.handle (down);
            next += sixteenth;
        }
    });
}

void heldNote (benchmark::State& state)
{
    const auto& set = bank (state.range (0) != 0, 61.0);
    EngineSettings s;
    const auto on = juce::MidiMessage::noteOn (1, 52, 0.8f);
    render (state, state.range (0) != 0 ? "heldNote/stereo" : "heldNote/mono", set, s, [&] (GuitarEngine& engine, int start)
    {
        if (start == 0)
            engine.handle (on);
    });
}

// Near full polyphony: 48 plucks at each block start; each damps the earlier ones on its string
// over 9 ms, so about 48 string voices sound for most of every block.
void fullPolyphony (benchmark::State& state)
{
    const auto& set = bank (state.range (0) != 0, 4.0);
    EngineSettings s;
    render (state, state.range (0) != 0 ? "fullPolyphony/stereo" : "fullPolyphony/mono", set, s, [&] (GuitarEngine& engine, int start)
    {
        juce::ignoreUnused (start);
        for (int string = 0; string < 6; ++string)
            for (int n = 0; n < 8; ++n)
                engine.pluck (string, n, 0.7f);
    });
}

// The same on the Archtop's format with its microphone twins blended in, so every voice reads
// two recordings.
void fullPolyphonyBlended (benchmark::State& state)
{
    const auto& set = bank (false, 4.0);
    EngineSettings s;
    s.microphone = 0.3f;
    render (state, "fullPolyphonyBlended", set, s, [&] (GuitarEngine& engine, int start)
    {
        juce::ignoreUnused (start);
        for (int string = 0; string < 6; ++string)
            for (int n = 0; n < 8; ++n)
                engine.pluck (string, n, 0.7f);
    });
}

//==============================================================================================
// The whole chain: engine, pedal, amplifier and effects per block, as in the processor.
struct ChainSetup
{
    PedalSettings pedal;
    AmpSettings amp;
    FxSettings fx;
};

// Pedal off, amp at Direct / DI, every effect page switched off.
ChainSetup everythingOff()
{
    ChainSetup c;
    c.pedal.enabled = false;
    c.amp.type = 0;
    c.fx.enabled.fill (false);
    return c;
}

// The costliest pedal (Pi Fuzz), the Lead amp and every effect page on and audibly wet.
ChainSetup everythingOn()
{
    ChainSetup c;
    c.pedal.enabled = true;
    c.pedal.model = 3;
    c.pedal.drive = 60.0f;
    c.amp.type = 3;
    c.amp.gain = 24.0f;
    const auto set = [&c] (const char* id, float v) {
        for (const auto& row : fxParameters())
            if (juce::String (row.id) == id)
                c.fx.values[static_cast<size_t> (row.slot)] = v;
    };
    set ("compress", 60.0f);
    set ("driveMix", 50.0f);
    set ("chorus", 40.0f);
    set ("delay", 30.0f);
    set ("reverb", 30.0f);
    c.fx.enabled.fill (true);
    return c;
}

// Renders 60 s twice, the engine alone and then the whole chain; only the samples from
// `measureFrom` on are timed, so a case can measure the silence after its notes.
template <typename PerBlock>
void renderChain (benchmark::State& state, const char* name, const SampleSet& bank, EngineSettings settings, const ChainSetup& chain,
                  int measureFrom, PerBlock perBlock)
{
    double engineCpu = 0.0, chainCpu = 0.0, audio = 0.0;
    juce::AudioBuffer<float> buffer (2, blockSize);
    const bool hashing = std::getenv ("KOLVAR_BENCH_HASH") != nullptr;   // of the engine's output
    for (auto _ : state)
    {
        for (int pass = 0; pass < 2; ++pass)
        {
            state.PauseTiming();
            const bool stages = pass == 1;
            auto engine = std::make_unique<GuitarEngine> (chords());
            engine->setSettings (settings);
            engine->prepare (rate);
            auto pedals = std::make_unique<DistortionPedals>();
            auto amp = std::make_unique<ElectricAmp>();
            auto effects = std::make_unique<GuitarEffects>();
            pedals->prepare (rate, blockSize, chain.pedal);
            amp->prepare (rate, blockSize, chain.amp);
            effects->prepare (rate, blockSize, chain.fx);
            state.ResumeTiming();

            juce::ScopedNoDenormals noDenormals;
            double begin = cpuSeconds();
            float sum = 0.0f;
            std::uint64_t hash = 1469598103934665603ull;
            for (int start = 0; start < totalSamples; start += blockSize)
            {
                if (start == measureFrom)
                    begin = cpuSeconds();
                engine->setSettings (settings);
                engine->setBank (&bank);
                if (stages)
                {
                    effects->setSettings (chain.fx);
                    amp->setSettings (chain.amp);
                    pedals->setSettings (chain.pedal);
                }
                perBlock (*engine, start);
                auto* left = buffer.getWritePointer (0);
                auto* right = buffer.getWritePointer (1);
                engine->renderBlock (left, right, blockSize);
                if (hashing && ! stages)
                    for (int i = 0; i < blockSize; ++i)
                    {
                        std::uint32_t bl, br;
                        std::memcpy (&bl, &left[i], 4);
                        std::memcpy (&br, &right[i], 4);
                        hash = (hash ^ bl) * 1099511628211ull;
                        hash = (hash ^ br) * 1099511628211ull;
                    }
                if (stages)
                {
                    pedals->process (buffer, 0, blockSize);
                    amp->process (buffer, 0, blockSize);
                    effects->process (buffer, 0, blockSize);
                }
                sum += buffer.getSample (0, 0) + buffer.getSample (1, blockSize - 1);
            }
            (stages ? chainCpu : engineCpu) += cpuSeconds() - begin;
            benchmark::DoNotOptimize (sum);
            if (hashing && ! stages)
                std::fprintf (stderr, "hash %s %016llx\n", name, static_cast<unsigned long long> (hash));
        }
        audio += static_cast<double> (totalSamples - measureFrom) / rate;
    }
    state.counters["ms_per_s"] = 1000.0 * chainCpu / audio;
    state.counters["engine_ms_per_s"] = 1000.0 * engineCpu / audio;
    state.counters["x_realtime"] = audio / chainCpu;
    state.counters["x_engine"] = chainCpu / std::max (engineCpu, 1.0e-9);
}

// The strums case's dense part through the chain.
template <typename Setup>
void chainDense (benchmark::State& state, Setup setup)
{
    EngineSettings s;
    s.root = 4;
    s.release = 1600.0f;
    s.tempo = 120.0;
    s.midiMode = 1;
    const int sixteenth = static_cast<int> (rate * 60.0 / 120.0 / 4.0);
    const auto down = juce::MidiMessage::noteOn (1, 52, 0.8f);
    const auto up = juce::MidiMessage::noteOff (1, 52);
    int next = 0;
    renderChain (state, "chain/dense", bank (false, 4.0), s, setup(), 0, [&] (GuitarEngine& engine, int start)
    {
        if (start == 0)
            next = 0;
        if (start + blockSize > next)
        {
            engine.handle (up);
            engine.handle (down);
            next += sixteenth;
        }
    });
}

// No notes at all, everything on.
void chainNoNotes (benchmark::State& state)
{
    renderChain (state, "chain/noNotes", bank (false, 4.0), EngineSettings {}, everythingOn(), 0, [] (GuitarEngine&, int) {});
}

// A chord held for 1 s, then silence; timed from 30 s on, when every tail (1.8 s reverb decay,
// the 350 ms echo at 28 % feedback) lies far below -120 dBFS.
void chainAfterChord (benchmark::State& state)
{
    EngineSettings s;
    s.root = 4;
    s.midiMode = 1;
    const auto down = juce::MidiMessage::noteOn (1, 52, 0.8f);
    const auto up = juce::MidiMessage::noteOff (1, 52);
    const int releaseAt = static_cast<int> (rate) / blockSize * blockSize;
    const int measureFrom = totalSamples / 2 / blockSize * blockSize;
    renderChain (state, "chain/afterChord", bank (false, 4.0), s, everythingOn(), measureFrom, [&] (GuitarEngine& engine, int start)
    {
        if (start == 0)
            engine.handle (down);
        else if (start == releaseAt)
            engine.handle (up);
    });
}

// Nothing sounds: the fixed cost of a sample.
void silence (benchmark::State& state)
{
    render (state, "silence", bank (false, 4.0), EngineSettings {}, [] (GuitarEngine&, int) {});
}
} // namespace

BENCHMARK (silence)->Unit (benchmark::kMillisecond)->Iterations (3);
BENCHMARK (strums)->ArgName ("stereo")->Arg (0)->Arg (1)->Unit (benchmark::kMillisecond)->Iterations (3);
BENCHMARK (heldNote)->ArgName ("stereo")->Arg (0)->Arg (1)->Unit (benchmark::kMillisecond)->Iterations (3);
BENCHMARK (fullPolyphony)->ArgName ("stereo")->Arg (0)->Arg (1)->Unit (benchmark::kMillisecond)->Iterations (3);
BENCHMARK (fullPolyphonyBlended)->Unit (benchmark::kMillisecond)->Iterations (3);
BENCHMARK_CAPTURE (chainDense, all switches off, everythingOff)->Name ("chain/dense part, pedal off, amp Direct, pages off")->Unit (benchmark::kMillisecond)->Iterations (2);
BENCHMARK_CAPTURE (chainDense, all on, everythingOn)->Name ("chain/dense part, everything on")->Unit (benchmark::kMillisecond)->Iterations (2);
BENCHMARK (chainNoNotes)->Name ("chain/no notes, everything on")->Unit (benchmark::kMillisecond)->Iterations (2);
BENCHMARK (chainAfterChord)->Name ("chain/silence after a 1 s chord, everything on")->Unit (benchmark::kMillisecond)->Iterations (2);
BENCHMARK_MAIN();
