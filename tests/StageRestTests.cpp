// The sound stages rest on silence and skip what is switched off: what they then produce, and
// how they come back.
#include "dsp/DistortionPedals.h"
#include "dsp/ElectricAmp.h"
#include "dsp/GuitarEffects.h"
#include "support/GoldenFile.h"
#include "support/GuitarSignal.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>

using namespace acoustic;
using kolvar::testing::guitarSignal;
using kolvar::testing::processInBlocks;
using kolvar::testing::sineSignal;

namespace
{
constexpr double rate = 48000.0;
constexpr int block = 512;
constexpr float floor120 = 1.0e-6f; // -120 dBFS

int slot (const char* id)
{
    for (const auto& row : fxParameters())
        if (juce::String (row.id) == id)
            return row.slot;
    ADD_FAILURE() << "no parameter " << id;
    return 0;
}

FxSettings fxWith (std::initializer_list<std::pair<const char*, float>> values, bool pagesOn = true)
{
    FxSettings s;
    s.enabled.fill (pagesOn);
    for (const auto& [id, v] : values)
        s.values[static_cast<size_t> (slot (id))] = v;
    return s;
}

// Every page heard, with a long echo and reverb tail. The modulation depth is 0 so that the
// LFO's phase, which keeps running through a rest, does not change the sound.
FxSettings allWet()
{
    return fxWith ({ { "compress", 60.0f }, { "driveMix", 50.0f }, { "chorus", 40.0f }, { "modDepth", 0.0f }, { "delay", 30.0f },
                     { "delayTime", 350.0f }, { "feedback", 28.0f }, { "reverb", 30.0f } });
}

// One stage behind a common face, so that one table of cases covers all three.
struct AnyStage
{
    std::function<void (juce::AudioBuffer<float>&, int, int)> process;
    std::function<bool()> resting;
    int latency = 0;
};

struct StageCase
{
    const char* name;
    double silenceSeconds; // long enough for every tail to die away and the stage to rest
    std::function<std::shared_ptr<AnyStage>()> make;
};

template <typename Stage, typename Settings, typename Resting>
std::shared_ptr<AnyStage> wrap (Settings settings, Resting resting)
{
    auto stage = std::make_shared<Stage>();
    stage->prepare (rate, block, settings);
    auto any = std::make_shared<AnyStage>();
    any->process = [stage] (juce::AudioBuffer<float>& b, int start, int count) { stage->process (b, start, count); };
    any->resting = [stage, resting] { return resting (*stage); };
    any->latency = stage->latency;
    return any;
}

std::vector<StageCase> stageCases()
{
    PedalSettings fuzz;
    fuzz.enabled = true;
    fuzz.model = 3;
    fuzz.drive = 70.0f;
    PedalSettings overdrive = fuzz;
    overdrive.model = 0;
    overdrive.mix = 60.0f;
    AmpSettings lead;
    lead.type = 3;
    lead.gain = 30.0f;
    AmpSettings clean;
    clean.type = 1;
    return {
        { "pedal Pi Fuzz", 1.0, [fuzz] { return wrap<DistortionPedals> (fuzz, [] (const DistortionPedals& p) { return p.isResting(); }); } },
        { "pedal 808 mixed", 1.0, [overdrive] { return wrap<DistortionPedals> (overdrive, [] (const DistortionPedals& p) { return p.isResting(); }); } },
        { "amp Lead", 1.0, [lead] { return wrap<ElectricAmp> (lead, [] (const ElectricAmp& a) { return a.isWaitingForSignal(); }); } },
        { "amp Clean", 1.0, [clean] { return wrap<ElectricAmp> (clean, [] (const ElectricAmp& a) { return a.isWaitingForSignal(); }); } },
        { "effects all wet", 12.0, [] { return wrap<GuitarEffects> (allWet(), [] (const GuitarEffects& e) { return e.isWaitingForSignal(); }); } },
        { "effects echo after a gap", 16.0, [] {
              // A 1.2 s echo of a 0.5 s note: between the repeats input, output and the lines'
              // writes are all silent, but a repeat is still on its way.
              auto s = fxWith ({ { "delay", 50.0f }, { "delayTime", 1200.0f }, { "feedback", 20.0f } }, false);
              s.enabled[static_cast<size_t> (FxPage::delay)] = true;
              return wrap<GuitarEffects> (s, [] (const GuitarEffects& e) { return e.isWaitingForSignal(); });
          } },
        { "effects reverb only", 9.0, [] {
              auto s = fxWith ({ { "reverb", 40.0f }, { "reverbDecay", 3.0f } }, false);
              s.enabled[static_cast<size_t> (FxPage::reverb)] = true;
              return wrap<GuitarEffects> (s, [] (const GuitarEffects& e) { return e.isWaitingForSignal(); });
          } },
    };
}

// Half a second of guitar, then silence.
juce::AudioBuffer<float> noteThenSilence (double silenceSeconds)
{
    const int note = static_cast<int> (0.5 * rate);
    const int total = note + static_cast<int> (silenceSeconds * rate);
    juce::AudioBuffer<float> b (2, total);
    b.clear();
    const auto g = guitarSignal (rate, note, 21, 0.6f);
    for (int ch = 0; ch < 2; ++ch)
        b.copyFrom (ch, 0, g, ch, 0, note);
    return b;
}

float maxDifference (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b, int from = 0)
{
    float worst = 0.0f;
    for (int ch = 0; ch < 2; ++ch)
        for (int i = from; i < a.getNumSamples(); ++i)
            worst = std::max (worst, std::abs (a.getSample (ch, i) - b.getSample (ch, i)));
    return worst;
}
} // namespace

// Resting changes nothing audible: the output stays within -120 dBFS of a render that never
// rests (its silence carries a 1e-20 offset, which the stages must process), and once at rest
// the stage is exactly silent.
TEST (StageRest, RestsOnceInputAndTailsAreSilentWithoutChangingTheSound)
{
    for (const auto& c : stageCases())
    {
        SCOPED_TRACE (c.name);
        const auto input = noteThenSilence (c.silenceSeconds);
        auto nearlySilent = input;
        for (int ch = 0; ch < 2; ++ch)
            for (int i = static_cast<int> (0.5 * rate); i < input.getNumSamples(); ++i)
                nearlySilent.setSample (ch, i, 1.0e-20f);

        auto resting = c.make();
        auto awake = c.make();
        auto out = input;
        auto reference = nearlySilent;
        int restedAt = -1;
        for (int start = 0; start < out.getNumSamples(); start += block)
        {
            const int n = std::min (block, out.getNumSamples() - start);
            resting->process (out, start, n);
            awake->process (reference, start, n);
            if (restedAt < 0 && resting->resting())
                restedAt = start + n;
            EXPECT_FALSE (awake->resting()) << start;
        }
        ASSERT_GT (restedAt, 0) << "never came to rest";
        EXPECT_TRUE (resting->resting());
        EXPECT_LT (maxDifference (out, reference), floor120);
        // There was a tail to hear before the stage rested.
        const int noteEnd = static_cast<int> (0.5 * rate) + resting->latency;
        EXPECT_GT (out.getMagnitude (0, noteEnd, restedAt - noteEnd), 1.0e-4f);
        for (int ch = 0; ch < 2; ++ch)
            EXPECT_EQ (out.getMagnitude (ch, restedAt, out.getNumSamples() - restedAt), 0.0f);
    }
}

// A stage at rest wakes on the first non-zero sample, even in the middle of a block, and then
// sounds exactly like a stage prepared fresh and fed the same blocks.
TEST (StageRest, WakesOnTheFirstSampleLikeAFreshStage)
{
    for (const auto& c : stageCases())
    {
        SCOPED_TRACE (c.name);
        const auto first = noteThenSilence (c.silenceSeconds);
        auto stage = c.make();
        auto out = first;
        processInBlocks (*stage, out, block);
        ASSERT_TRUE (stage->resting());

        // A new note 100 samples into a block.
        const int frames = 8 * block;
        juce::AudioBuffer<float> second (2, frames);
        second.clear();
        const auto g = guitarSignal (rate, frames - 100, 33, 0.6f);
        for (int ch = 0; ch < 2; ++ch)
            second.copyFrom (ch, 100, g, ch, 0, frames - 100);

        auto woken = second;
        processInBlocks (*stage, woken, block);
        EXPECT_FALSE (stage->resting());
        auto fresh = c.make();
        auto expected = second;
        processInBlocks (*fresh, expected, block);
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < frames; ++i)
                ASSERT_EQ (woken.getSample (ch, i), expected.getSample (ch, i)) << ch << " " << i;
        EXPECT_GT (woken.getMagnitude (0, 100 + stage->latency, 200), 1.0e-3f);
    }
}

// Each effect page stops running once its switch (or its dry/wet) has come to rest at 0, and
// runs again as soon as it is heard.
TEST (EffectsStage, SwitchedOffPagesAreNotRun)
{
    struct PageCase
    {
        FxPage page;
        const char* mix; // the page's dry/wet, nullptr for the limiter
    };
    const PageCase pages[] { { FxPage::tone, "toneMix" }, { FxPage::comp, "compress" }, { FxPage::drive, "driveMix" },
                             { FxPage::mod, "chorus" }, { FxPage::delay, "delay" }, { FxPage::reverb, "reverb" },
                             { FxPage::output, nullptr } };
    const auto signal = guitarSignal (rate, 12000, 5, 0.5f);
    for (const auto& p : pages)
    {
        for (const bool byMix : { false, true })
        {
            if (byMix && p.mix == nullptr)
                continue;
            SCOPED_TRACE (std::string (fxPageName (p.page)) + (byMix ? " by its dry/wet" : " by its switch"));
            auto on = allWet();
            auto off = on;
            if (byMix)
                off.values[static_cast<size_t> (slot (p.mix))] = 0.0f;
            else
                off.enabled[static_cast<size_t> (p.page)] = false;

            GuitarEffects stage;
            stage.prepare (rate, block, on);
            auto buffer = signal;
            stage.process (buffer, 0, block);
            EXPECT_TRUE (stage.isRunning (p.page));
            stage.setSettings (off);
            stage.process (buffer, block, block); // the 20 or 40 ms ramp is still running
            EXPECT_TRUE (stage.isRunning (p.page));
            stage.process (buffer, 2 * block, 5 * block);
            stage.process (buffer, 7 * block, block);
            EXPECT_FALSE (stage.isRunning (p.page));
            for (const auto other : pages)
            {
                if (other.page != p.page)
                {
                    EXPECT_TRUE (stage.isRunning (other.page)) << fxPageName (other.page);
                }
            }
            stage.setSettings (on);
            stage.process (buffer, 8 * block, block);
            EXPECT_TRUE (stage.isRunning (p.page));
        }
    }
}

// A page switched back on starts from cleared state: the echo of what was played before it was
// switched off never comes back. Two histories that differ only before the switch-off give the
// same output once the page is on again.
TEST (EffectsStage, PageSwitchedBackOnStartsCleared)
{
    auto delayOnly = fxWith ({ { "delay", 100.0f }, { "delayTime", 300.0f }, { "feedback", 0.0f }, { "crossfeed", 0.0f } }, false);
    delayOnly.enabled[static_cast<size_t> (FxPage::delay)] = true;
    auto delayOff = delayOnly;
    delayOff.enabled[static_cast<size_t> (FxPage::delay)] = false;

    const int frames = static_cast<int> (0.8 * rate);
    const auto hum = sineSignal (rate, frames, 220.0f, 0.01f); // keeps the stage from resting
    auto withBurst = hum;
    const auto burst = sineSignal (rate, static_cast<int> (0.05 * rate), 440.0f, 0.5f);
    for (int ch = 0; ch < 2; ++ch)
        withBurst.addFrom (ch, 0, burst, ch, 0, burst.getNumSamples());

    const int offAt = 6 * block;     // 64 ms: the echo of the burst is still in the line
    const int onAt = 20 * block;     // 213 ms: long after the switch ramp, before the echo (300 ms)
    const auto run = [&] (juce::AudioBuffer<float> b, bool switchOff = true) {
        GuitarEffects stage;
        stage.prepare (rate, block, delayOnly);
        for (int start = 0; start < frames; start += block)
        {
            if (start == offAt && switchOff)
                stage.setSettings (delayOff);
            if (start == onAt)
                stage.setSettings (delayOnly);
            stage.process (b, start, std::min (block, frames - start));
        }
        return b;
    };
    const auto a = run (withBurst);
    const auto b = run (hum);
    EXPECT_LT (maxDifference (a, b, onAt), 1.0e-4f);
    // Left on, the page repeats the burst at 300 ms: that is what clearing removes.
    EXPECT_GT (maxDifference (run (withBurst, false), run (hum, false), onAt), 0.3f);
}

// At Direct / DI the amplifier is not run: the output is the input delayed by the latency, and
// leaving Direct starts the amplifier from silence, so what came before no longer matters.
TEST (AmpStage, DirectSkipsTheAmplifierAndLeavesItCleared)
{
    AmpSettings direct;
    direct.type = 0;
    AmpSettings clean;
    clean.type = 1;
    clean.gain = 20.0f;
    const int frames = 16 * block;
    auto signal = guitarSignal (rate, frames, 8, 0.5f);
    const auto hum = sineSignal (rate, frames, 150.0f, 0.05f);
    for (int ch = 0; ch < 2; ++ch)
        signal.addFrom (ch, 0, hum, ch, 0, frames);

    ElectricAmp stage;
    stage.prepare (rate, block, direct);
    auto out = signal;
    stage.process (out, 0, block);
    EXPECT_TRUE (stage.isDirect());
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < block; ++i)
            ASSERT_EQ (out.getSample (ch, i), i < stage.latency ? 0.0f : signal.getSample (ch, i - stage.latency));

    // Clean, then Direct, then Clean again.
    const int directAt = 4 * block, switchAt = 8 * block;
    const auto run = [&] (juce::AudioBuffer<float> b) {
        ElectricAmp a;
        a.prepare (rate, block, clean);
        a.process (b, 0, directAt);
        a.setSettings (direct);
        a.process (b, directAt, switchAt - directAt);
        EXPECT_TRUE (a.isDirect());
        a.setSettings (clean);
        a.process (b, switchAt, frames - switchAt);
        EXPECT_FALSE (a.isDirect());
        return b;
    };
    auto recent = signal; // the same last 100 samples before the switch, nothing earlier
    for (int ch = 0; ch < 2; ++ch)
        recent.clear (ch, 0, switchAt - 100);
    const auto a = run (signal);
    const auto b = run (recent);
    for (int ch = 0; ch < 2; ++ch)
        for (int i = switchAt; i < frames; ++i)
            ASSERT_EQ (a.getSample (ch, i), b.getSample (ch, i)) << ch << " " << i;
}

// The three stages in a row through switches off and on again (pedal on, off, on; amp Clean,
// Direct, Clean; every effect page on, off, on), pinned to a reference.
TEST (StageSwitches, GoldenOutput)
{
    PedalSettings pedalOn;
    pedalOn.enabled = true;
    pedalOn.model = 1;
    pedalOn.drive = 40.0f;
    auto pedalOff = pedalOn;
    pedalOff.enabled = false;
    AmpSettings clean;
    clean.type = 1;
    clean.gain = 18.0f;
    auto direct = clean;
    direct.type = 0;
    const auto pagesOn = allWet();
    auto pagesOff = pagesOn;
    pagesOff.enabled.fill (false);

    const int frames = 24 * block;
    auto buffer = guitarSignal (rate, frames, 17, 0.5f);
    DistortionPedals pedals;
    ElectricAmp amp;
    GuitarEffects effects;
    pedals.prepare (rate, block, pedalOn);
    amp.prepare (rate, block, clean);
    effects.prepare (rate, block, pagesOn);
    for (int b = 0; b < 24; ++b)
    {
        const bool off = b >= 8 && b < 16;
        pedals.setSettings (off ? pedalOff : pedalOn);
        amp.setSettings (off ? direct : clean);
        effects.setSettings (off ? pagesOff : pagesOn);
        pedals.process (buffer, b * block, block);
        amp.process (buffer, b * block, block);
        effects.process (buffer, b * block, block);
        if (b == 15)
        {
            EXPECT_TRUE (pedals.isBypassed());
            EXPECT_TRUE (amp.isDirect());
            for (int p = 0; p < fxPageCount; ++p)
                EXPECT_FALSE (effects.isRunning (static_cast<FxPage> (p))) << p;
        }
    }
    kolvar::testing::expectMatchesGolden (buffer, "switches", rate);
}

// Drive and tone changed while the circuits were not run (the pedal off, or resting on silence)
// reach the circuits as soon as they run again: the result equals a pedal that had those settings
// from the start.
TEST (PedalStage, CircuitsUseTheControlsSetWhileTheyWereNotRun)
{
    for (const bool whileResting : { false, true })
        for (int model = 0; model < 4; ++model)
        {
            SCOPED_TRACE (std::string (whileResting ? "resting, model " : "off, model ") + std::to_string (model));
            PedalSettings before;
            before.enabled = true;
            before.model = model;
            before.drive = 20.0f;
            before.tone = 30.0f;
            auto changed = before;
            changed.drive = 90.0f;
            changed.tone = 80.0f;
            auto changedOff = changed;
            changedOff.enabled = false;

            // Resting, the change comes long after the circuits stopped (their tail is 50 ms).
            const int frames = 160 * block, onAt = 150 * block, pauseAt = whileResting ? 100 * block : 4 * block;
            auto signal = guitarSignal (rate, frames, 12, 0.5f);
            if (whileResting)
                for (int ch = 0; ch < 2; ++ch)
                    signal.clear (ch, 4 * block, onAt - 4 * block);
            DistortionPedals a, b;
            a.prepare (rate, block, before);
            b.prepare (rate, block, whileResting ? changed : changedOff);
            auto outA = signal, outB = signal;
            for (int start = 0; start < frames; start += block)
            {
                if (start == pauseAt)
                {
                    EXPECT_EQ (a.isResting(), whileResting);
                    a.setSettings (whileResting ? changed : changedOff);
                }
                if (start == onAt)
                {
                    a.setSettings (changed);
                    b.setSettings (changed);
                    EXPECT_TRUE (a.isBypassed());
                }
                a.process (outA, start, block);
                b.process (outB, start, block);
            }
            for (int ch = 0; ch < 2; ++ch)
                for (int i = onAt; i < frames; ++i)
                    ASSERT_EQ (outA.getSample (ch, i), outB.getSample (ch, i)) << ch << " " << i;
        }
}
