// Rendering cost of the performance engine alone (no pedal, amplifier or effects): 60 s at
// 48 kHz in blocks of 512, the way the processor drives it (settings and bank per block, MIDI at
// its sample, one tick per sample).
//
//   build/kolvar-engine-bench
//
// Reported per case: x_realtime (seconds of audio per second of CPU), voices (mean sounding
// string voices), per_voice_sample (CPU time per rendered string-voice sample).

#include "engine/ChordLibrary.h"
#include "engine/GuitarEngine.h"
#include "samples/SampleData.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <ctime>
#include <memory>

using namespace acoustic;

namespace
{
constexpr double rate = 48000.0;
constexpr int blockSize = 512;
constexpr int seconds = 60;
constexpr int totalSamples = static_cast<int> (rate) * seconds;

// A 24-bit recording with a decaying, slightly inharmonic pluck, like the real ones.
GuitarSample& addRecording (SampleSet& set, int frames, int channels, int rootNote, double level)
{
    auto* sample = new GuitarSample();
    sample->data.setSize (static_cast<size_t> (frames * channels * 3), true);
    auto* bytes = static_cast<juce::uint8*> (sample->data.getData());
    const double f0 = 440.0 * std::pow (2.0, (rootNote - 69) / 12.0);
    for (int f = 0; f < frames; ++f)
    {
        const double t = f / rate;
        const double env = level * std::exp (-1.5 * t);
        for (int c = 0; c < channels; ++c)
        {
            const double x = env * (std::sin (juce::MathConstants<double>::twoPi * f0 * t + c)
                                    + 0.3 * std::sin (juce::MathConstants<double>::twoPi * 2.01 * f0 * t));
            const auto v = static_cast<juce::int32> (std::lround (juce::jlimit (-0.99, 0.99, x) * 8388607.0));
            auto* p = bytes + (static_cast<size_t> (f) * static_cast<size_t> (channels) + static_cast<size_t> (c)) * 3u;
            p[0] = static_cast<juce::uint8> (v & 0xFF);
            p[1] = static_cast<juce::uint8> ((v >> 8) & 0xFF);
            p[2] = static_cast<juce::uint8> ((v >> 16) & 0xFF);
        }
    }
    sample->frames = frames;
    sample->channels = channels;
    sample->sampleRate = static_cast<int> (rate);
    sample->rootNote = rootNote;
    sample->start = 0;
    set.samples.add (sample);
    return *sample;
}

// Stereo 24-bit sustains (four layers, two takes, one recording per six keys) and mono release
// noises: every voice decodes and interpolates two channels.
std::unique_ptr<SampleSet> makeBank (double sustainSeconds)
{
    auto set = std::make_unique<SampleSet>();
    set->mapped = true;
    set->sustainTakes = 2;
    set->releaseTakes = 2;
    for (int layer = 0; layer < 4; ++layer)
        for (int take = 0; take < 2; ++take)
            for (int root = 36; root < 100; root += 6)
            {
                auto& r = addRecording (*set, static_cast<int> (sustainSeconds * rate), 2, root + 3, 0.2 + 0.15 * layer);
                for (int k = root; k < root + 6; ++k)
                    set->sustain[static_cast<size_t> (layer)][static_cast<size_t> (take)][static_cast<size_t> (k)].pickup = &r;
            }
    for (int take = 0; take < 2; ++take)
    {
        auto& r = addRecording (*set, static_cast<int> (0.3 * rate), 1, 64, 0.05);
        for (auto& slot : set->release[static_cast<size_t> (take)])
            slot.pickup = &r;
    }
    for (auto* s : set->samples)
        set->bytes += static_cast<juce::int64> (s->data.getSize());
    set->count = set->samples.size();
    return set;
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

// Renders 60 s; `perBlock` may send MIDI or commands at the block's start (sample offset 0).
template <typename PerBlock>
void render (benchmark::State& state, const SampleSet& bank, EngineSettings settings, PerBlock perBlock)
{
    double cpu = 0.0, voiceSamples = 0.0, audio = 0.0;
    for (auto _ : state)
    {
        state.PauseTiming();
        auto engine = std::make_unique<GuitarEngine> (chords());
        engine->setSettings (settings);
        engine->prepare (rate);
        state.ResumeTiming();

        juce::ScopedNoDenormals noDenormals;
        const double begin = cpuSeconds();
        float left = 0.0f, right = 0.0f, sum = 0.0f;
        std::int64_t voices = 0;
        for (int start = 0; start < totalSamples; start += blockSize)
        {
            engine->setSettings (settings);
            engine->setBank (&bank);
            perBlock (*engine, start);
            for (int i = 0; i < blockSize; ++i)
            {
                engine->tick (left, right);
                sum += left + right;
                voices += engine->activeVoices.load (std::memory_order_relaxed);
            }
        }
        cpu += cpuSeconds() - begin;
        voiceSamples += static_cast<double> (voices);
        audio += seconds;
        benchmark::DoNotOptimize (sum);
    }
    state.counters["x_realtime"] = audio / cpu;
    state.counters["voices"] = voiceSamples / (audio * rate);
    state.counters["per_voice_sample"] = benchmark::Counter (cpu / voiceSamples);
}

void strums (benchmark::State& state)
{
    static const auto bank = makeBank (4.0);
    EngineSettings s;
    s.root = 4;           // E major: all six strings
    s.release = 1600.0f;
    s.tempo = 120.0;
    const int sixteenth = static_cast<int> (rate * 60.0 / 120.0 / 4.0);
    const auto down = juce::MidiMessage::noteOn (1, 52, 0.8f);
    const auto up = juce::MidiMessage::noteOff (1, 52);
    s.midiMode = 1;       // Chord keys: each strum is a key that is let go before the next
    int next = 0;
    render (state, *bank, s, [&] (GuitarEngine& engine, int start)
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
    static const auto bank = makeBank (61.0);
    EngineSettings s;
    const auto on = juce::MidiMessage::noteOn (1, 52, 0.8f);
    render (state, *bank, s, [&] (GuitarEngine& engine, int start)
    {
        if (start == 0)
            engine.handle (on);
    });
}

// Near full polyphony: 48 plucks at each block start; each damps the earlier ones on its string
// over 9 ms, so about 48 string voices sound for most of every block.
void fullPolyphony (benchmark::State& state)
{
    static const auto bank = makeBank (4.0);
    EngineSettings s;
    render (state, *bank, s, [&] (GuitarEngine& engine, int start)
    {
        juce::ignoreUnused (start);
        for (int string = 0; string < 6; ++string)
                for (int n = 0; n < 8; ++n)
                    engine.pluck (string, n, 0.7f);
    });
}
} // namespace

BENCHMARK (strums)->Unit (benchmark::kMillisecond)->Iterations (3);
BENCHMARK (heldNote)->Unit (benchmark::kMillisecond)->Iterations (3);
BENCHMARK (fullPolyphony)->Unit (benchmark::kMillisecond)->Iterations (3);
BENCHMARK_MAIN();
