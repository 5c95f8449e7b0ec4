// The preset bar's folder poll with 500 preset files, on the message thread as the bar runs it.
//
//   kolvar-presetbar-bench [--benchmark_filter=...]
//
// "scan tick, folder unchanged" is what the bar pays every three seconds (one directory pass and
// a comparison), "idle tick" the other fourteen ticks, and "scan tick, one file changed" the scan
// after another instance saved: the store reads and checks only the file that changed, and the box
// is rebuilt.

#include "core/Processor.h"
#include "editor/GuitarPresetBar.h"

#include <benchmark/benchmark.h>

#include <memory>

namespace
{
constexpr int presetCount = 500;

struct Folder
{
    Folder()
    {
        root.createDirectory();
        processor = std::make_unique<acoustic::ElectricProcessor> (root);

        auto state = processor->presets.snapshot();
        for (auto* property : { "soundPreset", "userPresetName", "userPresetFile", "userPresetBaseline" })
            state.removeProperty (property, nullptr);

        for (int i = 0; i < presetCount; ++i)
        {
            const auto name = "Bench preset " + juce::String (i).paddedLeft ('0', 3);
            juce::XmlElement document ("KolvarElectricStatePreset");
            document.setAttribute ("format", "1");
            document.setAttribute ("name", name);
            document.addChildElement (state.createXml().release());
            root.getChildFile (name + ".kelectric").replaceWithText (document.toString());
        }

        bar = std::make_unique<acoustic::GuitarPresetBar> (processor->presets, [] (int) {});
    }

    ~Folder()
    {
        bar.reset();
        processor.reset();
        root.deleteRecursively();
    }

    // The next call of the tick is a scan tick.
    void scanNext() { bar->ticks = acoustic::GuitarPresetBar::scanTicks - 1; }

    juce::File root = juce::File::getSpecialLocation (juce::File::tempDirectory)
                          .getChildFile ("kolvar-presetbar-bench-" + juce::Uuid().toString());
    std::unique_ptr<acoustic::ElectricProcessor> processor;
    std::unique_ptr<acoustic::GuitarPresetBar> bar;
};

// Made in main, inside JUCE's lifetime, and gone before JUCE shuts down.
std::unique_ptr<Folder> benchFolder;

Folder& folder() { return *benchFolder; }

void scanTickUnchanged (benchmark::State& state)
{
    auto& f = folder();
    for (auto _ : state)
    {
        f.scanNext();
        f.bar->poll();
    }
    state.counters["entries"] = f.bar->entries.size();
}

void pollUnchanged (benchmark::State& state)
{
    auto& f = folder();
    for (auto _ : state)
        f.bar->refresh (false);
}

void idleTick (benchmark::State& state)
{
    auto& f = folder();
    f.bar->ticks = 0;
    for (auto _ : state)
    {
        if (f.bar->ticks > acoustic::GuitarPresetBar::scanTicks - 3)
            f.bar->ticks = 0;
        f.bar->poll();
    }
}

void scanTickOneFileChanged (benchmark::State& state)
{
    auto& f = folder();
    const auto touched = f.root.getChildFile ("Bench preset 250.kelectric");
    auto stamp = juce::Time::getCurrentTime();
    for (auto _ : state)
    {
        state.PauseTiming();
        stamp = stamp + juce::RelativeTime::milliseconds (10);
        touched.setLastModificationTime (stamp);
        f.scanNext();
        state.ResumeTiming();
        f.bar->poll();
    }
    state.counters["entries"] = f.bar->entries.size();
}
} // namespace

BENCHMARK (scanTickUnchanged)->Name ("scan tick, folder unchanged (500 files)")->Unit (benchmark::kMillisecond);
BENCHMARK (pollUnchanged)->Name ("refresh(false), folder unchanged (500 files)")->Unit (benchmark::kMillisecond);
BENCHMARK (idleTick)->Name ("idle tick")->Unit (benchmark::kMicrosecond);
BENCHMARK (scanTickOneFileChanged)->Name ("scan tick, one file changed (500 files)")->Unit (benchmark::kMillisecond)->Iterations (10);

int main (int argc, char** argv)
{
    juce::ScopedJuceInitialiser_GUI juce;
    benchmark::Initialize (&argc, argv);
    benchFolder = std::make_unique<Folder>();
    benchmark::RunSpecifiedBenchmarks();
    benchFolder.reset();
    benchmark::Shutdown();
    return 0;
}
