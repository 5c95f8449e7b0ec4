// Cost of each sound stage on 60 s of a guitar-like signal at 48 kHz stereo in blocks of 512,
// as a real-time factor and as a multiple of a bare JUCE 4x oversampler round trip (the floor
// every stage pays), and ms_per_s, CPU milliseconds per second of audio.
// Run pinned to one core: taskset -c 3 build/kolvar-stage-bench
#include "../tests/support/GuitarSignal.h"

#include "dsp/DistortionPedals.h"
#include "dsp/ElectricAmp.h"
#include "dsp/GuitarEffects.h"

#include <benchmark/benchmark.h>
#include <juce_dsp/juce_dsp.h>

#include <chrono>
#include <cstdlib>

using namespace acoustic;

namespace
{
constexpr double rate = 48000.0;
// The block size is the most samples one process call gets, and every stage is prepared for it. A
// pass covers 60 x 48000 = 2,880,000 frames, which is exactly 5625 blocks of 512.
constexpr int block = 512;
constexpr double seconds = 60.0;
constexpr int frames = static_cast<int> (seconds * rate);

const juce::AudioBuffer<float>& guitar()
{
    // The signal is rendered on first use and then shared, so all cases that ask for it play
    // identical samples and only the first caller pays for making it.
    static const auto signal = kolvar::testing::guitarSignal (rate, frames, 42, 0.6f);
    return signal;
}

// One second of guitar, then silence: the stages' tails die away and they should come to rest.
const juce::AudioBuffer<float>& noteThenSilence()
{
    static const auto signal = [] {
        // This takes a copy, because the shared guitar signal must stay whole for the other cases.
        // The clear then covers frames 48000 up to the end, 2,832,000 of them.
        auto b = guitar();
        b.clear (static_cast<int> (rate), frames - static_cast<int> (rate));
        return b;
    }();
    return signal;
}

const juce::AudioBuffer<float>& silence()
{
    static const auto signal = [] {
        juce::AudioBuffer<float> b (2, frames);
        b.clear();
        return b;
    }();
    return signal;
}

// Runs one whole signal through a stage, block by block, and returns the wall-clock seconds of the
// processing alone. Process is called with the buffer, a start frame and a count, and must work in
// place on that range. Afterwards work holds the stage's output, which the dumps rely on.
template <typename Process>
double timeOnePass (const juce::AudioBuffer<float>& input, juce::AudioBuffer<float>& work, Process&& process)
{
    // Stages overwrite their input, so each pass needs a fresh copy. It is made before the clock
    // starts, and the true argument lets later passes reuse the storage already allocated.
    work.makeCopyOf (input, true);
    // Decaying tails reach denormal numbers, which many processors handle far more slowly;
    // flushing them to zero keeps that out of the timing.
    juce::ScopedNoDenormals noDenormals;
    const auto start = std::chrono::steady_clock::now();
    for (int s = 0; s < frames; s += block)
        process (work, s, std::min (block, frames - s));
    // The last block would be cut short if the frame count were not a multiple of the block size;
    // with the present constants it never is.
    return std::chrono::duration<double> (std::chrono::steady_clock::now() - start).count();
}

struct Floor
{
    // Two channels and a factor exponent of 2, that is 2^2 = 4 times the sample rate. The last two
    // arguments ask for maximum filter quality and a whole-sample latency.
    juce::dsp::Oversampling<float> oversampling { 2, 2, juce::dsp::Oversampling<float>::filterHalfBandPolyphaseIIR, true, true };
    Floor() { oversampling.initProcessing (block); }

    void process (juce::AudioBuffer<float>& buffer, int start, int count)
    {
        juce::dsp::AudioBlock<float> b (buffer);
        auto sub = b.getSubBlock (static_cast<size_t> (start), static_cast<size_t> (count));
        auto up = oversampling.processSamplesUp (sub);
        // Nothing is done to the oversampled signal, so the compiler is told that it is used; the
        // round trip must not be optimised away.
        benchmark::DoNotOptimize (up.getChannelPointer (0));
        oversampling.processSamplesDown (sub);
    }
};

// Seconds the bare JUCE round trip needs for the same 60 s of guitar, measured once per run and
// then reused as the divisor of xFloor.
double floorSeconds()
{
    static const double value = [] {
        juce::AudioBuffer<float> work;
        // The fastest of three passes counts, since other work on the machine can only slow a pass
        // down. Each pass builds a new Floor, so none starts with filter state left by the one
        // before.
        double best = 1.0e9;
        for (int pass = 0; pass < 3; ++pass)
        {
            Floor f;
            best = std::min (best, timeOnePass (guitar(), work, [&f] (auto& b, int s, int n) { f.process (b, s, n); }));
        }
        return best;
    }();
    return value;
}

// The measuring core that the two named overloads below end in. make returns a pointer to a
// prepared stage, and a new one is built for every iteration so that no tail or smoothing carries
// over.
template <typename MakeStage>
void runStage (benchmark::State& state, const juce::AudioBuffer<float>& input, MakeStage&& make)
{
    juce::AudioBuffer<float> work;
    double total = 0.0;
    for (auto _ : state)
    {
        // Building and preparing the stage is kept out of the library's own timer.
        state.PauseTiming();
        auto stage = make();
        state.ResumeTiming();
        const double t = timeOnePass (input, work, [&stage] (auto& b, int s, int n) { stage->process (b, s, n); });
        // The counters add up t instead of reading the library's timer, which also includes
        // copying the input.
        total += t;
        benchmark::DoNotOptimize (work.getReadPointer (0));
    }
    const double perPass = total / static_cast<double> (state.iterations());
    // For example, 0.3 s per pass gives 60 / 0.3 = 200 times real time and 1000 x 0.3 / 60 = 5 ms
    // per second of audio; with a floor of 0.1 s, xFloor is 3.
    state.counters["xRealtime"] = seconds / perPass;
    // The first case to get here triggers the floor measurement. It runs after the timed loop, so
    // it does not add to any case's time.
    state.counters["xFloor"] = perPass / floorSeconds();
    state.counters["ms_per_s"] = 1000.0 * perPass / seconds;
}

// Model numbers run from 0 to 3, in the order of the pedal cases registered below. The settings go
// into prepare, so the stage starts with them and not by changing over to them.
std::unique_ptr<DistortionPedals> pedal (int model, bool on)
{
    PedalSettings s;
    s.enabled = on;
    s.model = model;
    s.drive = 60.0f;
    auto p = std::make_unique<DistortionPedals>();
    p->prepare (rate, block, s);
    return p;
}

std::unique_ptr<ElectricAmp> amp (int type)
{
    AmpSettings s;
    s.type = type;
    s.gain = 24.0f;
    auto a = std::make_unique<ElectricAmp>();
    a->prepare (rate, block, s);
    return a;
}

// Every page on and audibly wet.
FxSettings allWet()
{
    FxSettings s;
    // Looks a parameter up by its text id and writes its slot. An id that matches no row changes
    // nothing, so a renamed parameter would silently drop out of the wet case.
    const auto set = [&s] (const char* id, float v) {
        for (const auto& row : fxParameters())
            if (juce::String (row.id) == id)
                s.values[static_cast<size_t> (row.slot)] = v;
    };
    set ("compress", 60.0f);
    set ("driveMix", 50.0f);
    set ("chorus", 40.0f);
    set ("delay", 30.0f);
    set ("reverb", 30.0f);
    s.enabled.fill (true);
    return s;
}

FxSettings allOff()
{
    FxSettings s;
    s.enabled.fill (false);
    return s;
}

std::unique_ptr<GuitarEffects> effects (const FxSettings& s)
{
    auto e = std::make_unique<GuitarEffects>();
    e->prepare (rate, block, s);
    return e;
}

// With KOLVAR_BENCH_DUMP=dir set, the cases also write their output once as raw stereo floats
// (left block, then right) to dir/<name>.f32, so that two builds can be compared sample by sample.
void writeDump (const juce::String& name, const juce::AudioBuffer<float>& work)
{
    const char* dir = std::getenv ("KOLVAR_BENCH_DUMP");
    if (dir == nullptr)
        return;
    juce::FileOutputStream out (juce::File (dir).getChildFile (name + ".f32"));
    // JUCE opens an existing file for appending, so the position is moved back and the old content
    // cut off; otherwise a second run would add to the first.
    out.setPosition (0);
    out.truncate();
    for (int ch = 0; ch < 2; ++ch)
        out.write (work.getReadPointer (ch), sizeof (float) * static_cast<size_t> (work.getNumSamples()));
}

void dumpEffects (const char* name, const juce::AudioBuffer<float>& input, const FxSettings& s)
{
    // Checked before the stage is built, so that a normal run does not spend an extra pass over
    // the signal.
    if (std::getenv ("KOLVAR_BENCH_DUMP") == nullptr)
        return;
    auto stage = effects (s);
    juce::AudioBuffer<float> work;
    timeOnePass (input, work, [&stage] (auto& b, int st, int n) { stage->process (b, st, n); });
    writeDump (name, work);
}

// The other styles, and every control moving once a second, for the comparison only.
void dumpEffectStyles()
{
    if (std::getenv ("KOLVAR_BENCH_DUMP") == nullptr)
        return;
    auto styles = allWet();
    styles.driveType = 1;
    styles.modType = 2;
    styles.reverbType = 1;
    styles.values[22] = 60.0f; // modFeedback
    dumpEffects ("styles", guitar(), styles);

    auto stage = effects (allWet());
    juce::AudioBuffer<float> work;
    // A fixed seed makes the moves repeat from run to run, as comparing two builds requires. The
    // draws follow the order of fxParameters(), so reordering that table changes this dump even if
    // the sound code is the same.
    juce::Random random (7);
    timeOnePass (guitar(), work, [&stage, &random] (auto& b, int st, int n) {
        // 48128 is 94 x 512, the multiple of the block size just above one second. st only takes
        // multiples of 512, so testing against 48000 would match only every 192000 frames, or four
        // seconds. The first match is at frame 0, and a pass makes 60 changes.
        if (st % 48128 == 0)
        {
            auto s = allWet();
            for (const auto& row : fxParameters())
                s.values[static_cast<size_t> (row.slot)] = row.minimum + random.nextFloat() * (row.maximum - row.minimum);
            // The styles are drawn after all the values; nextInt (3) gives 0, 1 or 2.
            s.driveType = random.nextInt (3);
            s.modType = random.nextInt (3);
            s.reverbType = random.nextInt (3);
            s.values[44] = -0.5f; // ceiling: keep the limiter working
            stage->setSettings (s);
        }
        stage->process (b, st, n);
    });
    writeDump ("moving", work);
}

template <typename MakeStage>
void runStage (benchmark::State& state, const char* name, const juce::AudioBuffer<float>& input, FxSettings s, MakeStage&& make)
{
    // The flag belongs to one instantiation of the template. Every registered lambda has its own
    // type, so each case gets its own flag and dumps once even if the library calls it again.
    static bool dumped = false;
    if (! dumped)
    {
        dumpEffects (name, input, s);
        // The style and movement dumps hang on this one case, so filtering it out of a run leaves
        // them out too.
        if (juce::String (name) == "wet")
            dumpEffectStyles();
    }
    dumped = true;
    // With the name gone, this picks the three-argument overload, which does the measuring. The
    // dump pass above stays outside its timed loop.
    runStage (state, input, std::forward<MakeStage> (make));
}

// The pedal and amplifier cases dump their output the same way, once per case.
template <typename MakeStage>
void runStage (benchmark::State& state, const char* name, const juce::AudioBuffer<float>& input, MakeStage&& make)
{
    static bool dumped = false;
    if (std::getenv ("KOLVAR_BENCH_DUMP") != nullptr && ! dumped)
    {
        // The dump uses a stage of its own, so the measured ones still start fresh.
        auto stage = make();
        juce::AudioBuffer<float> work;
        timeOnePass (input, work, [&stage] (auto& b, int st, int n) { stage->process (b, st, n); });
        writeDump (name, work);
    }
    dumped = true;
    runStage (state, input, std::forward<MakeStage> (make));
}

// The pedal's and amplifier's own oversampler (bit-identical to the JUCE one above).
struct StereoFloor
{
    Oversampler oversampling;
    StereoFloor() { oversampling.prepare (block); }

    void process (juce::AudioBuffer<float>& buffer, int start, int count)
    {
        auto* left = buffer.getWritePointer (0, start);
        auto* right = buffer.getWritePointer (1, start);
        const auto up = oversampling.up (left, right, count);
        benchmark::DoNotOptimize (up.left);
        // Folds the oversampled signal back down into the same range of the caller's buffer, so
        // the work is in place as timeOnePass expects.
        oversampling.down (left, right, count);
    }
};

void stereoFloorBench (benchmark::State& state)
{
    runStage (state, guitar(), [] { return std::make_unique<StereoFloor>(); });
}

void floorBench (benchmark::State& state)
{
    // This case divides its average by the best floor pass, so its xFloor shows how much the
    // measurement itself varies: it should lie close to 1.
    runStage (state, guitar(), [] {
        auto f = std::make_unique<Floor>();
        return f;
    });
}
} // namespace

// The number of iterations is fixed throughout because one iteration is already a full 60 s pass.
BENCHMARK (floorBench)->Name ("floor/oversampler 4x round trip")->Unit (benchmark::kMillisecond)->Iterations (3);
BENCHMARK (stereoFloorBench)->Name ("floor/pedal and amp stereo oversampler 4x round trip")->Unit (benchmark::kMillisecond)->Iterations (3);

// The arguments are evaluated when the case runs, before its loop, so signals are not rendered at
// program start. A string first selects a dumping overload and names the file; cases without one
// never dump.
BENCHMARK_CAPTURE (runStage, pedal 808, "pedal808", guitar(), [] { return pedal (0, true); })->Unit (benchmark::kMillisecond)->Iterations (2);
BENCHMARK_CAPTURE (runStage, pedal DS, "pedalDS", guitar(), [] { return pedal (1, true); })->Unit (benchmark::kMillisecond)->Iterations (2);
BENCHMARK_CAPTURE (runStage, pedal Rodent, "pedalRodent", guitar(), [] { return pedal (2, true); })->Unit (benchmark::kMillisecond)->Iterations (2);
BENCHMARK_CAPTURE (runStage, pedal Pi Fuzz, "pedalPiFuzz", guitar(), [] { return pedal (3, true); })->Unit (benchmark::kMillisecond)->Iterations (2);
BENCHMARK_CAPTURE (runStage, amp Lead, "ampLead", guitar(), [] { return amp (3); })->Unit (benchmark::kMillisecond)->Iterations (2);
BENCHMARK_CAPTURE (runStage, effects all pages wet, "wet", guitar(), allWet(), [] { return effects (allWet()); })->Unit (benchmark::kMillisecond)->Iterations (2);

// These stages never receive a signal, which shows what an instance costs while nobody plays. The
// pedal is switched off here and switched on in the separate case below.
BENCHMARK_CAPTURE (runStage, idle pedal off on silence, silence(), [] { return pedal (3, false); })->Unit (benchmark::kMillisecond)->Iterations (5);
BENCHMARK_CAPTURE (runStage, idle amp on silence, silence(), [] { return amp (3); })->Unit (benchmark::kMillisecond)->Iterations (5);
BENCHMARK_CAPTURE (runStage, idle effects on silence, silence(), [] { return effects (allWet()); })->Unit (benchmark::kMillisecond)->Iterations (5);

BENCHMARK_CAPTURE (runStage, idle pedal on on silence, silence(), [] { return pedal (0, true); })->Unit (benchmark::kMillisecond)->Iterations (5);

BENCHMARK_CAPTURE (runStage, after a note pedal 808, "afternotePedal", noteThenSilence(), [] { return pedal (0, true); })->Unit (benchmark::kMillisecond)->Iterations (2);
BENCHMARK_CAPTURE (runStage, after a note amp Lead, "afternoteAmp", noteThenSilence(), [] { return amp (3); })->Unit (benchmark::kMillisecond)->Iterations (2);
BENCHMARK_CAPTURE (runStage, after a note effects all pages wet, "afternote", noteThenSilence(), allWet(), [] { return effects (allWet()); })->Unit (benchmark::kMillisecond)->Iterations (2);

// Real signal through stages that are turned off: the cost of passing audio on. Only the amplifier
// case has a name and so a dump.
BENCHMARK_CAPTURE (runStage, switched off pedal, guitar(), [] { return pedal (0, false); })->Unit (benchmark::kMillisecond)->Iterations (3);
BENCHMARK_CAPTURE (runStage, switched off amp Direct, "ampDirect", guitar(), [] { return amp (0); })->Unit (benchmark::kMillisecond)->Iterations (3);
BENCHMARK_CAPTURE (runStage, switched off effects every page, guitar(), [] { return effects (allOff()); })->Unit (benchmark::kMillisecond)->Iterations (3);

BENCHMARK_MAIN();
