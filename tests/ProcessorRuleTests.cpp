// Processor rules that hold across the block loop: the reset request, the meter at any rate, the
// chord a MIDI key selects, the gesture command's channel, the waits for a bank and what every
// factory sound puts back.

#include "core/Processor.h"
#include "dsp/FxModel.h"
#include "support/PluginBlocks.h"
#include "support/SampleLibraryFixture.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <set>
#include <thread>

using namespace acoustic;

namespace
{
juce::File unusedPresetFolder()
{
    return juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("kolvar-unused-presets");
}

void block (ElectricProcessor& processor, int samples, juce::MidiBuffer midi = {})
{
    juce::AudioBuffer<float> buffer (2, samples);
    kolvar::test::render (processor, buffer, midi);
}

// Runs `wait` on its own thread; `finished` tells whether it has returned.
struct Waiter
{
    explicit Waiter (std::function<void()> wait)
        : thread ([this, wait] { wait(); finished = true; }) {}
    ~Waiter() { thread.join(); }

    bool returnsWithin (int milliseconds)
    {
        for (int i = 0; i < milliseconds && ! finished; ++i)
            std::this_thread::sleep_for (std::chrono::milliseconds (1));
        return finished;
    }

    std::atomic<bool> finished { false };
    std::thread thread;
};
} // namespace

//==============================================================================================
// A reset request stops the engine and drops the commands still queued: they never run.
TEST (ProcessorRule, ResetRequestDiscardsTheQueuedCommands)
{
    struct Case { const char* why; int reset; bool discarded; };   // reset: 0 none, 1 the flag, 2 a state restore
    for (const auto& c : { Case { "no reset", 0, false }, Case { "reset flag", 1, true }, Case { "state restore", 2, true } })
    {
        ElectricProcessor processor (unusedPresetFolder());
        processor.prepareToPlay (48000.0, 512);
        juce::MemoryBlock saved;
        processor.getStateInformation (saved);

        ASSERT_TRUE (processor.enqueue ({ GuitarCommand::strumDown, 0, 0, 0.8f, -1 }));
        ASSERT_TRUE (processor.enqueue ({ GuitarCommand::pickChord, 0, 0, 0.8f, -1 }));
        if (c.reset == 1)
            processor.resetRequested = true;
        else if (c.reset == 2)
            processor.setStateInformation (saved.getData(), static_cast<int> (saved.getSize()));
        block (processor, 32);

        // C major x32010: a strum and a pick leave most of their strings pending after 32 samples.
        EXPECT_EQ (processor.commandFifo.getNumReady(), 0) << c.why;
        if (c.discarded)
        {
            EXPECT_EQ (processor.engine.pendingEvents(), 0) << c.why;
        }
        else
        {
            EXPECT_GE (processor.engine.pendingEvents(), 8) << c.why;
        }
        EXPECT_FALSE (processor.resetRequested.load()) << c.why;
    }
}

// The meter holds the peak and falls back with a 120 ms time constant at the prepared rate.
TEST (ProcessorRule, MeterFallsWithItsTimeConstantAtEveryRate)
{
    for (const double rate : { 22050.0, 44100.0, 96000.0, 192000.0 })
    {
        ElectricProcessor processor (unusedPresetFolder());
        processor.setRateAndBufferSizeDetails (rate, 1024);
        processor.prepareToPlay (rate, 1024);
        processor.outputPeak = 1.0f;
        block (processor, 960);
        EXPECT_NEAR (processor.outputPeak.load(), std::exp (-960.0 / (0.12 * rate)), 1.0e-6) << rate;
    }
}

// In Chord keys mode the shape and name shown are those of the key held: its octave chooses the
// fingering, its pitch class names the chord; once the chord parameters change they rule again.
TEST (ProcessorRule, SelectedShapeAndChordNameFollowTheChordKey)
{
    struct Case { int key; int quality; int bassParameter; int capo; };
    const Case cases[] {
        { 57, 1, 0, 0 },    // A minor where the keys lie
        { 69, 1, 0, 0 },    // an octave up: the same fingering 12 frets up, or the closest
        { 45, 0, 0, 0 },    // an octave down
        { 62, 7, 0, 2 },    // D7 above a capo
        { 52, 0, 9, 0 },    // E major with G# in the bass: a slash chord
    };
    for (const auto& c : cases)
    {
        ElectricProcessor processor (unusedPresetFolder());
        processor.prepareToPlay (48000.0, 512);
        processor.setParameter ("midiMode", 1.0f);
        processor.setParameter ("root", 0.0f);
        processor.setParameter ("quality", static_cast<float> (c.quality));
        processor.setParameter ("bass", static_cast<float> (c.bassParameter));
        processor.setParameter ("capo", static_cast<float> (c.capo));
        block (processor, 32);
        juce::MidiBuffer midi;
        midi.addEvent (juce::MidiMessage::noteOn (1, c.key, 0.8f), 5);
        block (processor, 32, midi);

        GuitarSetup setup;
        setup.capo = c.capo;
        const int bass = c.bassParameter - 1;
        const auto expected = processor.chords.midiShape (c.key, c.quality, 0, bass, setup);
        const auto shape = processor.selectedShape();
        for (int s = 0; s < 6; ++s)
            EXPECT_EQ (shape.frets[s], expected.frets[s]) << "key " << c.key << " string " << s;
        EXPECT_EQ (shape.position, expected.position) << c.key;
        EXPECT_EQ (processor.chordName(), processor.chords.symbol (c.key % 12, c.quality, &expected)) << c.key;
        const auto root = ChordLibrary::pitchName (c.key);
        EXPECT_TRUE (processor.chordName().startsWith (root)) << processor.chordName();

        processor.setParameter ("root", 2.0f);   // the parameters take the chord back
        block (processor, 32);
        const auto parameterShape = processor.chords.playableShape (2, c.quality, 0, bass, setup);
        EXPECT_EQ (processor.chordName(), processor.chords.symbol (2, c.quality, &parameterShape)) << c.key;
        EXPECT_EQ (processor.selectedShape().frets[5], parameterShape.frets[5]) << c.key;
    }
}

// A gesture pad plays its gesture on MIDI channel 1, so channel 1's volume applies to it.
TEST (ProcessorRule, GestureCommandsPlayOnChannelOne)
{
    const auto& samples = kolvar::testing::sharedLibrary();
    const kolvar::testing::ScopedSampleRoot root (samples);
    ElectricProcessor processor (unusedPresetFolder());
    if (processor.library->root() != samples.getFullPathName())
        processor.library->requestRoot (samples, false);
    ASSERT_TRUE (kolvar::testing::waitForLoad (*processor.library));
    processor.setRateAndBufferSizeDetails (48000.0, 512);
    processor.prepareToPlay (48000.0, 512);
    processor.setParameter ("reverbOn", 0.0f);
    processor.setParameter ("delayOn", 0.0f);
    block (processor, 512);

    ASSERT_TRUE (processor.enqueue ({ GuitarCommand::gesture, 2, 0, 0.8f, -1 }));
    block (processor, 64);
    ASSERT_EQ (processor.engine.gesturesPlayed.load(), 1);
    int channel = -1;
    for (int i = 0; i < processor.engine.gestureVoiceSlots(); ++i)
        if (processor.engine.gestureVoice (i).pickup != nullptr)
            channel = processor.engine.gestureVoice (i).channel;
    EXPECT_EQ (channel, 1);
}

//==============================================================================================
// While the loader is busy, a wait for a bank lasts only if the bank's folder is there: the
// T-style bridge banks (3, 5) need "tstyle-gpl/bridge", the neck banks (4, 6) "tstyle-gpl/neck".
TEST (ProcessorRule, WaitForABankLooksForItsOwnFolder)
{
    struct Case { const char* folder; int bank; bool waits; };
    const Case cases[] {
        { "tstyle-gpl/bridge", 3, true },  { "tstyle-gpl/bridge", 5, true },
        { "tstyle-gpl/bridge", 4, false }, { "tstyle-gpl/bridge", 6, false },
        { "tstyle-gpl/neck", 4, true },    { "tstyle-gpl/neck", 6, true },
        { "tstyle-gpl/neck", 3, false },   { "tstyle-gpl/neck", 5, false },
        { "brackfen-strat/samples", 2, true }, { "tstyle-gpl/neck", 2, false },
        { "tstyle-gpl/neck", 7, false },   { "sg-lead", 7, false },   // only "sg-lead/map.json" counts
    };
    kolvar::testing::TemporaryLibrary written (kolvar::library::archtop | kolvar::library::humbucker);
    const kolvar::testing::ScopedSampleRoot scoped (written.root());
    for (const auto& c : cases)
    {
        SampleLibrary library;
        ASSERT_TRUE (kolvar::testing::waitForLoad (library));
        ASSERT_EQ (library.root(), written.root().getFullPathName());
        const auto folder = written.root().getChildFile (c.folder);
        ASSERT_TRUE (folder.createDirectory());

        library.loading = true;   // a load still running, as after a new root was chosen
        {
            Waiter waiter ([&library, &c] { ElectricProcessor::waitForSource (library, c.bank); });
            if (c.waits)
            {
                std::this_thread::sleep_for (std::chrono::milliseconds (100));
                EXPECT_FALSE (waiter.finished.load()) << c.folder << " bank " << c.bank;
                library.loading = false;   // the load ends: the wait ends with it
            }
            EXPECT_TRUE (waiter.returnsWithin (10000)) << c.folder << " bank " << c.bank;
            library.loading = false;
        }
        written.root().getChildFile (c.folder).deleteRecursively();
        written.root().getChildFile ("tstyle-gpl").deleteRecursively();
    }
}

// A restore on the message thread waits for the restored guitar's bank while the loader works on
// it, and does not wait for a bank whose folder is absent.
TEST (ProcessorRule, RestoreWaitsForTheRestoredGuitarsBank)
{
    kolvar::testing::TemporaryLibrary written (kolvar::library::archtop | kolvar::library::humbucker);
    const kolvar::testing::ScopedSampleRoot scoped (written.root());
    ASSERT_TRUE (juce::MessageManager::getInstance()->isThisTheMessageThread());
    for (const bool neck : { false, true })
    {
        ElectricProcessor processor (unusedPresetFolder());
        if (processor.library->root() != written.root().getFullPathName())
            processor.library->requestRoot (written.root(), false);   // another instance made the library first
        ASSERT_TRUE (kolvar::testing::waitForLoad (*processor.library));
        ASSERT_EQ (processor.library->root(), written.root().getFullPathName());
        ASSERT_TRUE (written.root().getChildFile ("tstyle-gpl/bridge").createDirectory());
        processor.selectGuitar (3);
        processor.setParameter ("tPickup", neck ? 1.0f : 0.0f);
        ASSERT_EQ (processor.selectedBank(), neck ? 4 : 3);
        juce::MemoryBlock saved;
        processor.getStateInformation (saved);
        processor.selectGuitar (0);

        // The bridge's loader works for a second, far longer than a restore. The neck's loader works
        // until the restore has returned, however slow the machine, so a restore that waits for it
        // returns only once the loader has given up.
        std::atomic<bool> loaderDone { false }, restored { false };
        processor.library->loading = true;
        std::thread loader ([&] {
            const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds (neck ? 30 : 1);
            while (std::chrono::steady_clock::now() < giveUp && ! (neck && restored.load()))
                std::this_thread::sleep_for (std::chrono::milliseconds (5));
            loaderDone = true;
            processor.library->loading = false;
        });
        processor.setStateInformation (saved.getData(), static_cast<int> (saved.getSize()));
        const bool waited = loaderDone.load();
        restored = true;
        loader.join();
        EXPECT_EQ (processor.selectedBank(), neck ? 4 : 3);
        EXPECT_EQ (waited, ! neck) << (neck ? "neck: no folder, no wait" : "bridge: waits for the loader");
        written.root().getChildFile ("tstyle-gpl").deleteRecursively();
    }
}

//==============================================================================================
namespace
{
struct SoundRecipe
{
    std::vector<const char*> named;   // parameters its own changes set
    std::vector<FxPage> pages;        // pages whose presets it applies
    bool pedal = false;               // applies a pedal preset
};

const std::vector<const char*> sCommon { "ampGain", "ampLevel", "ampBass", "ampTreble", "reverb" };
const std::vector<const char*> tCommon { "tPickup", "tArticulation", "ampGain", "ampLevel", "compress", "reverb" };

std::vector<const char*> join (std::vector<const char*> a, const std::vector<const char*>& b)
{
    a.insert (a.end(), b.begin(), b.end());
    return a;
}

std::vector<SoundRecipe> recipes()
{
    using P = FxPage;
    return {
        { {}, {} },
        { { "ampType", "compress", "reverb", "toneMix" }, {} },
        { { "ampBass", "ampMid", "ampTreble", "ampGain", "tone" }, {} },
        { { "ampType", "ampGain", "ampLevel", "microphone", "reverb" }, {} },
        { { "ampType", "ampGain", "ampLevel" }, { P::delay, P::reverb } },
        { { "palm", "ampGain", "ampTreble", "strum", "compress", "reverb" }, {} },
        { { "ampGain", "microphone" }, { P::mod } },
        { { "microphone", "delay", "reverb", "ampLevel" }, { P::delay, P::reverb } },
        { { "ampGain", "ampLevel", "ampTreble", "reverb" }, {} },
        { { "ampType", "ampGain", "ampBass", "ampMid", "ampTreble", "ampLevel", "reverb" }, {} },
        { { "ampType", "ampGain", "ampCabinet", "ampLevel" }, { P::delay, P::reverb } },
        { { "ampType", "compress", "reverb", "toneMix" }, {} },
        { sCommon, {} },
        { join (sCommon, { "palm", "strum", "compress" }), {} },
        { sCommon, {}, true },
        { join (sCommon, { "chorus" }), { P::mod } },
        { tCommon, {} },
        { join (tCommon, { "ampBass", "ampTreble" }), {} },
        { join (tCommon, { "strum" }), {} },
        { tCommon, {}, true },
        { join (tCommon, { "ampType" }), {}, true },
        { join (tCommon, { "delayTime", "feedback", "delay" }), {} },
        { { "ampGain", "ampLevel", "compress", "reverb", "human", "gestureLevel", "gestureKeys" }, {} },
        { { "microphone", "archtopGestureKeys", "reverb" }, {} },
        { { "midiMode", "leadArticulation", "ampLevel", "ampGain", "reverb" }, {} },
        { { "midiMode", "leadArticulation", "ampGain", "reverb" }, {} },
        { { "midiMode", "leadArticulation", "ampLevel", "ampGain", "reverb" }, {} },
    };
}
} // namespace

// Every factory sound first puts back the base values, every effect default and the page
// switches, and ends with the output at 0 dB: whatever it does not name itself is reset.
TEST (ProcessorRule, EveryFactorySoundResetsWhatItsRecipeDoesNotName)
{
    struct Base { const char* id; float value; };
    const Base base[] {
        { "pedalEnabled", 0 }, { "gestureKeys", 0 }, { "archtopGestureKeys", 0 }, { "gestureLevel", 50 },
        { "leadArticulation", 0 }, { "driveType", 0 }, { "modType", 0 }, { "reverbType", 0 }, { "delaySync", 0 },
        { "arp", 0 }, { "palm", 0 }, { "human", 30 }, { "strum", 70 }, { "release", 180 }, { "ring", 0 },
        { "ampBass", 0 }, { "ampMid", 0 }, { "ampTreble", 0 }, { "microphone", 0 }, { "ampType", 1 },
        { "ampGain", 12 }, { "ampCabinet", 75 }, { "ampLevel", -6 }, { "releaseNoise", 18 }, { "output", 0 },
    };
    const auto all = recipes();
    ASSERT_EQ (all.size(), 27u);
    ElectricProcessor processor (unusedPresetFolder());
    for (int sound = 0; sound < 27; ++sound)
    {
        const auto& recipe = all[static_cast<size_t> (sound)];
        // Move everything away from what the recipe would set.
        int i = 0;
        for (auto* parameter : processor.getParameters())
            parameter->setValueNotifyingHost (std::fmod (0.13f + 0.37f * static_cast<float> (i++ + sound), 1.0f));
        processor.setParameter ("output", -17.0f);
        processor.loadPreset (sound);

        const std::set<juce::String> named (recipe.named.begin(), recipe.named.end());
        auto onPresetPage = [&recipe] (FxPage page) { return std::find (recipe.pages.begin(), recipe.pages.end(), page) != recipe.pages.end(); };
        const auto name = ElectricProcessor::presetNames()[sound];
        for (const auto& b : base)
        {
            const juce::String id (b.id);
            if (named.count (id) > 0 || (recipe.pedal && id == "pedalEnabled")
                || (id == "modType" && onPresetPage (FxPage::mod)) || (id == "delaySync" && onPresetPage (FxPage::delay))
                || (id == "reverbType" && onPresetPage (FxPage::reverb)))
                continue;
            EXPECT_NEAR (processor.value (b.id), b.value, 1.0e-3f) << name << ": " << b.id;
        }
        for (const auto& row : fxParameters())
        {
            if (named.count (row.id) == 0 && ! onPresetPage (row.page))
            {
                EXPECT_NEAR (processor.value (row.id), row.defaultValue, 1.0e-3f) << name << ": " << row.id;
            }
        }
        for (int p = 0; p < fxPageCount; ++p)
            EXPECT_EQ (processor.value (fxEnableId (static_cast<FxPage> (p))), 1.0f) << name << ": page " << p;
        EXPECT_FALSE (processor.legacyDynamics.load()) << name;
    }
}
