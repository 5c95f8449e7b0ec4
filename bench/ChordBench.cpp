// Chord lookups on the audio thread: every MIDI key 0-127 x 48 qualities in Drop D with capo 2,
// the setup that makes every candidate shape go through adaptation.
//
//   build/kolvar-chord-bench
//
// Besides Google Benchmark's mean per call, each benchmark reports per-call figures: every
// (key, quality) call is timed on its own several times, its fastest run is its cost, and
// worst_us / median_us are the worst and median of those costs over all 6144 calls. noisy_worst_us
// is the slowest single run seen (scheduler and cache noise included); allocs counts heap
// allocations during the timed calls and must be 0.

#include "engine/ChordLibrary.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <limits>
#include <new>
#include <vector>

namespace
{
std::atomic<long> allocations { 0 };
}

// Counting replacements of the global allocator; they pair malloc with free on purpose.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void* operator new (std::size_t size)
{
    allocations.fetch_add (1, std::memory_order_relaxed);
    if (auto* p = std::malloc (size == 0 ? 1 : size))
        return p;
    throw std::bad_alloc();
}
void operator delete (void* p) noexcept { std::free (p); }
void operator delete (void* p, std::size_t) noexcept { std::free (p); }
#pragma GCC diagnostic pop

namespace
{
using acoustic::ChordLibrary;
using acoustic::ChordShape;
using acoustic::GuitarSetup;

constexpr int keys = 128;
constexpr int qualityCount = 48;

const ChordLibrary& library()
{
    static const ChordLibrary chords;
    return chords;
}

GuitarSetup dropDCapo2()
{
    GuitarSetup setup;
    setup.tuning[0] = 38;
    setup.capo = 2;
    return setup;
}

template <typename Call>
void run (benchmark::State& state, Call call)
{
    const auto& chords = library();
    const auto setup = dropDCapo2();

    for (auto _ : state)
        for (int key = 0; key < keys; ++key)
            for (int q = 0; q < qualityCount; ++q)
                benchmark::DoNotOptimize (call (chords, key, q, setup));
    state.SetItemsProcessed (state.iterations() * keys * qualityCount);

    using Clock = std::chrono::steady_clock;
    std::vector<double> cost (keys * qualityCount, std::numeric_limits<double>::max());
    double noisyWorst = 0.0;
    const long allocationsBefore = allocations.load();
    for (int repeat = 0; repeat < 9; ++repeat)
        for (int key = 0; key < keys; ++key)
            for (int q = 0; q < qualityCount; ++q)
            {
                const auto start = Clock::now();
                benchmark::DoNotOptimize (call (chords, key, q, setup));
                const double us = std::chrono::duration<double, std::micro> (Clock::now() - start).count();
                auto& c = cost[static_cast<size_t> (key * qualityCount + q)];
                c = std::min (c, us);
                noisyWorst = std::max (noisyWorst, us);
            }
    const long allocs = allocations.load() - allocationsBefore;

    std::sort (cost.begin(), cost.end());
    state.counters["worst_us"] = cost.back();
    state.counters["median_us"] = cost[cost.size() / 2];
    state.counters["noisy_worst_us"] = noisyWorst;
    state.counters["allocs"] = static_cast<double> (allocs);
}

void midiShape (benchmark::State& state)
{
    run (state, [] (const ChordLibrary& chords, int key, int q, const GuitarSetup& setup) {
        return chords.midiShape (key, q, 0, -1, setup);
    });
}

void playableShape (benchmark::State& state)
{
    run (state, [] (const ChordLibrary& chords, int key, int q, const GuitarSetup& setup) {
        return chords.playableShape (key % 12, q, key / 12, -1, setup);
    });
}

// A bass filter walks the list the same way but keeps fewer candidates.
void midiShapeWithBass (benchmark::State& state)
{
    run (state, [] (const ChordLibrary& chords, int key, int q, const GuitarSetup& setup) {
        return chords.midiShape (key, q, 3, (key + 7) % 12, setup);
    });
}
} // namespace

BENCHMARK (midiShape)->Unit (benchmark::kMicrosecond);
BENCHMARK (playableShape)->Unit (benchmark::kMicrosecond);
BENCHMARK (midiShapeWithBass)->Unit (benchmark::kMicrosecond);
BENCHMARK_MAIN();
