// The editor's cost on the message thread, on a real ElectricProcessor:
//
//   build/kolvar-editor-bench
//
// fullPaint    one complete paint of the editor at 1320 x 850 into an image (target <= 10 ms).
// viewTick     one 24 Hz poll of the instrument view when nothing changed (target <= 50 us);
//              repaints_per_tick counts the repaint requests that reach the window (target 0).
// editorTick   the same for every running timer of the editor (the view's one timer polls every panel).
//
// presetPoll   the preset bar's folder rescan (every 15th tick of its 5 Hz timer) over 500 preset
//              files, when nothing changed (target <= 2 ms); presetPollChanged the same when one
//              file changed since the last scan, so the whole list is read again.
//
// Repaints are counted where every repaint request of a visible component ends up: the window's
// top component. The editor sits in a parent whose cached-image hook sees each request.

#include "core/Processor.h"
#include "editor/GuitarPresetBar.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <benchmark/benchmark.h>

#include <vector>

namespace
{
// Stands where the host's window would be; counts each repaint request that reaches it.
struct Window final : juce::Component
{
    struct Counter final : juce::CachedComponentImage
    {
        void paint (juce::Graphics&) override {}
        bool invalidateAll() override { ++requests; return true; }
        bool invalidate (const juce::Rectangle<int>&) override { ++requests; return true; }
        void releaseResources() override {}
        long requests = 0;
    };

    Window()
    {
        counter = new Counter();
        setCachedComponentImage (counter); // owned by the component from here on
        setBounds (0, 0, 1320, 850);
        setVisible (true);
    }

    Counter* counter = nullptr;
};

struct Fixture
{
    Fixture()
    {
        editor.reset (processor.createEditorIfNeeded());
        window.addAndMakeVisible (*editor);
        editor->setBounds (0, 0, 1320, 850);
        collectTimers (*editor);
        // A few polls first, so every cache the view keeps holds the current readings.
        for (int i = 0; i < 6; ++i)
            for (auto* timer : timers)
                timer->timerCallback();
    }

    ~Fixture()
    {
        window.removeAllChildren();
        editor.reset();
    }

    void collectTimers (juce::Component& component)
    {
        if (auto* timer = dynamic_cast<juce::Timer*> (&component); timer != nullptr && timer->isTimerRunning())
        {
            timers.push_back (timer);
            if (view == nullptr && component.getWidth() == 1320 && component.getHeight() == 850)
                view = timer;
        }
        for (auto* child : component.getChildren())
            collectTimers (*child);
    }

    acoustic::ElectricProcessor processor;
    Window window;
    std::unique_ptr<juce::AudioProcessorEditor> editor;
    std::vector<juce::Timer*> timers;
    juce::Timer* view = nullptr;
};

void fullPaint (benchmark::State& state)
{
    Fixture fixture;
    juce::Image image (juce::Image::ARGB, 1320, 850, true);
    {
        // Glyphs load from the font files on first use, once per process: not a cost of each paint.
        juce::Graphics g (image);
        fixture.editor->paintEntireComponent (g, true);
    }
    for (auto _ : state)
    {
        juce::Graphics g (image);
        fixture.editor->paintEntireComponent (g, true);
        benchmark::DoNotOptimize (image.getPixelAt (660, 425));
    }
}

void tick (benchmark::State& state, bool wholeEditor)
{
    Fixture fixture;
    if (fixture.view == nullptr)
    {
        state.SkipWithError ("the editor has no 1320 x 850 view with a running timer");
        return;
    }
    // The count is only worth reading if a repaint of the editor's view truly reaches it.
    const auto seen = fixture.window.counter->requests;
    if (auto* viewComponent = dynamic_cast<juce::Component*> (fixture.view))
        viewComponent->repaint (10, 10, 20, 20);
    if (fixture.window.counter->requests != seen + 1)
    {
        state.SkipWithError ("a repaint of the view did not reach the counting window");
        return;
    }

    std::vector<juce::Timer*> timers { fixture.view };
    if (wholeEditor)
        timers = fixture.timers;

    const auto before = fixture.window.counter->requests;
    for (auto _ : state)
        for (auto* timer : timers)
            timer->timerCallback();

    state.counters["timers"] = static_cast<double> (timers.size());
    state.counters["repaints_per_tick"]
        = static_cast<double> (fixture.window.counter->requests - before) / static_cast<double> (state.iterations());
}

void viewTick (benchmark::State& state) { tick (state, false); }
void editorTick (benchmark::State& state) { tick (state, true); }
// A preset folder with 500 presets saved through the store, and a bar watching it.
struct PresetFolder
{
    PresetFolder()
    {
        folder.getFile().createDirectory();
        processor = std::make_unique<acoustic::ElectricProcessor> (folder.getFile());
        for (int i = 0; i < 500; ++i)
            if (processor->presets.save ("Preset " + juce::String (i).paddedLeft ('0', 3), processor->presets.snapshot(), false).failed())
                std::abort();
        bar = std::make_unique<acoustic::GuitarPresetBar> (processor->presets, [] (int) {});
        bar->refresh (true);
    }
    ~PresetFolder()
    {
        bar.reset();
        processor.reset();
        folder.getFile().deleteRecursively();
    }

    juce::TemporaryFile folder;
    std::unique_ptr<acoustic::ElectricProcessor> processor;
    std::unique_ptr<acoustic::GuitarPresetBar> bar;
};

void presetPoll (benchmark::State& state)
{
    PresetFolder presets;
    for (auto _ : state)
        presets.bar->refresh (false);
    state.counters["entries"] = static_cast<double> (presets.bar->entries.size());
}

void presetPollChanged (benchmark::State& state)
{
    PresetFolder presets;
    const auto file = presets.processor->presets.folder.getChildFile ("Preset 250" + presets.processor->presets.extension);
    auto stamp = file.getLastModificationTime();
    for (auto _ : state)
    {
        state.PauseTiming();
        stamp = stamp + juce::RelativeTime::seconds (1.0);
        file.setLastModificationTime (stamp);
        state.ResumeTiming();
        presets.bar->refresh (false);
    }
    state.counters["entries"] = static_cast<double> (presets.bar->entries.size());
}
} // namespace

BENCHMARK (presetPoll)->Unit (benchmark::kMillisecond);
BENCHMARK (presetPollChanged)->Unit (benchmark::kMillisecond);
BENCHMARK (fullPaint)->Unit (benchmark::kMillisecond);
BENCHMARK (viewTick)->Unit (benchmark::kMicrosecond);
BENCHMARK (editorTick)->Unit (benchmark::kMicrosecond);

int main (int argc, char** argv)
{
    juce::ScopedJuceInitialiser_GUI juce;
    benchmark::Initialize (&argc, argv);
    if (benchmark::ReportUnrecognizedArguments (argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
