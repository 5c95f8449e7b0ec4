// The contract every sound stage keeps, checked once for all of them: the pedal in each model,
// the amplifier in each voicing, the studio effects with everything on and with each page alone.
#include "dsp/DistortionPedals.h"
#include "dsp/ElectricAmp.h"
#include "dsp/GuitarEffects.h"
#include "support/GuitarSignal.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

using namespace acoustic;
using kolvar::testing::guitarSignal;
using kolvar::testing::isCleanSample;
using kolvar::testing::processInBlocks;
using kolvar::testing::sineSignal;

namespace
{
// One stage behind a common face, with the settings it is heard with and the settings that
// leave only its dry path (its latency delay).
class AnyStage
{
public:
    // Stages are owned and destroyed through unique_ptr<AnyStage>, which needs a virtual
    // destructor.
    virtual ~AnyStage() = default;
    virtual void prepare (double rate, int maximumBlock, bool bypassed) = 0;
    // Works in place on count samples from start, in both channels. Tests pass a count of zero and
    // counts above maximumBlock, so a stage must cope with both.
    virtual void process (juce::AudioBuffer<float>& buffer, int start, int count) = 0;
    virtual void reset() = 0;
    virtual int latency() const = 0;
};

// Adapts any stage type that has prepare, setSettings, process, reset and latency; a type lacking
// one of them fails to compile, so no common base class is needed in the stages themselves.
template <typename Stage, typename Settings>
class StageOf final : public AnyStage
{
public:
    StageOf (Settings heardWith, Settings bypassedWith) : heard (heardWith), bypass (bypassedWith) {}

    void prepare (double rate, int maximumBlock, bool bypassed) override
    {
        // The choice between heard and bypassed is made here, so switching takes another prepare.
        // The same settings go in by both routes, prepare first.
        stage.prepare (rate, maximumBlock, bypassed ? bypass : heard);
        stage.setSettings (bypassed ? bypass : heard);
    }
    void process (juce::AudioBuffer<float>& buffer, int start, int count) override { stage.process (buffer, start, count); }
    void reset() override { stage.reset(); }
    // Reads the stage's own member, so ask after prepare: the tests expect a value that belongs to
    // the prepared sample rate.
    int latency() const override { return stage.latency; }

private:
    Stage stage;
    Settings heard, bypass;
};

// Carries a factory, not a stage: GoogleTest copies its parameters, which a unique_ptr would not
// allow, and every call to make gives a stage with no history.
struct StageCase
{
    std::string name;
    std::function<std::unique_ptr<AnyStage>()> make;
};

// GoogleTest finds this through argument-dependent lookup, so it must stay in StageCase's
// namespace; failures then show the name instead of raw bytes.
void PrintTo (const StageCase& c, std::ostream* os) { *os << c.name; }

StageCase pedalCase (int model)
{
    PedalSettings on;
    on.enabled = true;
    on.model = model;
    on.drive = 70.0f;
    on.tone = 40.0f;
    on.level = -3.0f;
    on.mix = 90.0f;
    // Copied after all controls are set, so the bypassed pedal differs from the heard one in the
    // enabled flag alone.
    PedalSettings off = on;
    off.enabled = false;
    return { "Pedal" + std::to_string (model),
             [on, off] { return std::make_unique<StageOf<DistortionPedals, PedalSettings>> (on, off); } };
}

StageCase ampCase (int type)
{
    AmpSettings heard;
    heard.type = type;
    heard.gain = 18.0f;
    heard.bass = 3.0f;
    heard.treble = -2.0f;
    // For type 0 the two settings are identical, so that case runs the dry path in every test.
    AmpSettings direct = heard;
    direct.type = 0; // Direct / DI: the input, delayed
    return { "Amp" + std::to_string (type),
             [heard, direct] { return std::make_unique<StageOf<ElectricAmp, AmpSettings>> (heard, direct); } };
}

// Looks the slot up by id in the parameter table. An id that no row has changes nothing and raises
// no error, so spell new ones exactly as in the table.
void setValue (FxSettings& s, const char* id, float v)
{
    for (const auto& row : fxParameters())
        if (juce::String (row.id) == id)
            s.values[static_cast<size_t> (row.slot)] = v;
}

FxSettings everyPageOff()
{
    FxSettings s;
    // Clears the page switches and leaves the values at their defaults. This is also the bypassed
    // setting of every effects case.
    s.enabled.fill (false);
    return s;
}

StageCase effectsCase (const std::string& name, FxSettings heard)
{
    return { name, [heard] { return std::make_unique<StageOf<GuitarEffects, FxSettings>> (heard, everyPageOff()); } };
}

// Each page alone, with its dry/wet up so that it is heard.
StageCase effectsPageCase (FxPage page, const char* mixId)
{
    auto s = everyPageOff();
    s.enabled[static_cast<size_t> (page)] = true;
    setValue (s, mixId, 60.0f);
    // Set whichever page is under test; with the other pages off, only the delay or reverb case is
    // meant to use them.
    setValue (s, "delayTime", 40.0f);
    setValue (s, "reverbDecay", 0.8f);
    return effectsCase (std::string ("Effects") + fxPageName (page), s);
}

std::vector<StageCase> everyStage()
{
    std::vector<StageCase> cases;
    for (int model = 0; model < 4; ++model)
        cases.push_back (pedalCase (model));
    for (int type = 0; type < 4; ++type)
        cases.push_back (ampCase (type));

    // No enabled flag is set here, so this case relies on FxSettings having its pages on by
    // default.
    FxSettings all;
    setValue (all, "driveMix", 50.0f);
    setValue (all, "chorus", 40.0f);
    setValue (all, "delay", 30.0f);
    setValue (all, "delayTime", 40.0f);
    setValue (all, "reverbDecay", 0.8f);
    cases.push_back (effectsCase ("EffectsAllPages", all));

    cases.push_back (effectsPageCase (FxPage::tone, "toneMix"));
    cases.push_back (effectsPageCase (FxPage::comp, "compress"));
    cases.push_back (effectsPageCase (FxPage::drive, "driveMix"));
    cases.push_back (effectsPageCase (FxPage::mod, "chorus"));
    cases.push_back (effectsPageCase (FxPage::delay, "delay"));
    cases.push_back (effectsPageCase (FxPage::reverb, "reverb"));
    cases.push_back (effectsPageCase (FxPage::output, "fxMix"));
    return cases;
}

constexpr double rate = 48000.0;

// Each call to prepared builds a new stage, so two stages in one test share no state through the
// fixture.
class StageContract : public ::testing::TestWithParam<StageCase>
{
protected:
    std::unique_ptr<AnyStage> prepared (bool bypassed = false, int maximumBlock = 512, double sampleRate = rate)
    {
        auto stage = GetParam().make();
        stage->prepare (sampleRate, maximumBlock, bypassed);
        return stage;
    }
};

TEST_P (StageContract, SilenceInIsSilenceOut)
{
    auto stage = prepared();
    // Block sizes that do not divide the oversampler's or the stage's own chunking.
    static constexpr int sizes[] { 512, 1, 37, 300, 7, 511, 64, 1000 };
    juce::AudioBuffer<float> buffer (2, 1000);
    // One round is 2432 samples, so forty make about two seconds, long enough for slowly building
    // offsets or tails to show. The 1000-sample block is nearly twice the prepared maximum of 512.
    for (int round = 0; round < 40; ++round)
        for (const int n : sizes)
        {
            // Processing is in place, so without this the next block would be fed the previous
            // output instead of silence.
            buffer.clear();
            stage->process (buffer, 0, n);
            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < n; ++i)
                    ASSERT_EQ (buffer.getSample (ch, i), 0.0f) << "round " << round << ", block of " << n << ", sample " << i;
        }
}

TEST_P (StageContract, ResetLeavesNoNaNOrDenormal)
{
    auto stage = prepared();
    // A burst far above full scale with a square wave on the right fills every state.
    auto loud = sineSignal (rate, 9600, 97.0f, 10.0f);
    // Steps of 5 alternate between even and odd indices: +10 at sample 0, -10 at 5, +10 at 10. The
    // samples between keep the sine, so the right channel jumps hard and differs from the left.
    for (int i = 0; i < loud.getNumSamples(); i += 5)
        loud.setSample (1, i, i % 2 == 0 ? 10.0f : -10.0f);
    processInBlocks (*stage, loud, 512);
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < loud.getNumSamples(); ++i)
            ASSERT_TRUE (std::isfinite (loud.getSample (ch, i))) << ch << " " << i;

    stage->reset();

    // Straight after the reset nothing of the burst is left: silence gives exact zeros.
    juce::AudioBuffer<float> silence (2, 4800);
    silence.clear();
    processInBlocks (*stage, silence, 480);
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < silence.getNumSamples(); ++i)
            ASSERT_EQ (silence.getSample (ch, i), 0.0f) << ch << " " << i;

    // A quiet signal with a tiny fade-out afterwards stays normal or zero throughout.
    auto quiet = guitarSignal (rate, 9600, 23, 0.01f);
    // The level drops a millionfold at sample 4800 and then fades towards zero, reaching about
    // 2e-10 of the original at the last sample. Filter and envelope states have to decay through
    // very small numbers here.
    for (int i = 4800; i < 9600; ++i)
        for (int ch = 0; ch < 2; ++ch)
            quiet.setSample (ch, i, quiet.getSample (ch, i) * 1.0e-6f * static_cast<float> (9600 - i) / 4800.0f);
    processInBlocks (*stage, quiet, 333);
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < quiet.getNumSamples(); ++i)
            ASSERT_TRUE (isCleanSample (quiet.getSample (ch, i))) << ch << " " << i << " " << quiet.getSample (ch, i);
}

TEST_P (StageContract, OddBlockSizesGiveTheSameOutput)
{
    auto input = guitarSignal (rate, 7000, 29);
    input.setSample (0, 0, 0.01f); // starts at once, so no chunking skips a leading silence

    // Runs a fresh stage over a copy of the input, cycling through the block sizes in pattern
    // until the buffer is used up.
    const auto run = [this, &input] (int maximumBlock, std::initializer_list<int> pattern) {
        auto stage = prepared (false, maximumBlock);
        auto buffer = input;
        int start = 0;
        for (size_t i = 0; start < buffer.getNumSamples(); ++i)
        {
            // The last block is cut to what remains: the odd pattern sums to 1678, so after four
            // cycles and blocks of 1 and 37, only 250 of the next 511 are left.
            const int n = std::min (*(pattern.begin() + i % pattern.size()), buffer.getNumSamples() - start);
            stage->process (buffer, start, n);
            stage->process (buffer, start, 0); // an empty call changes nothing
            start += n;
        }
        return buffer;
    };

    // All 7000 samples go in with one call although the stage was prepared for 512, so it has to
    // split the work itself.
    const auto whole = run (512, { 7000 });
    const auto odd = run (512, { 1, 37, 511, 3, 129, 997 });
    const auto small = run (33, { 33, 17 });
    // Oversamplers may round differently where chunks meet: equal to rounding, not to the bit.
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < input.getNumSamples(); ++i)
        {
            ASSERT_NEAR (whole.getSample (ch, i), odd.getSample (ch, i), 1.0e-6f) << ch << " " << i;
            ASSERT_NEAR (whole.getSample (ch, i), small.getSample (ch, i), 1.0e-6f) << ch << " " << i;
        }
}

TEST_P (StageContract, ReportedLatencyIsWhereTheDryPathArrives)
{
    for (const double sampleRate : { 44100.0, 48000.0, 96000.0 })
    {
        // Bypassed, so what comes out is the dry path alone and its delay can be read directly.
        auto stage = prepared (true, 512, sampleRate);
        const int latency = stage->latency();
        ASSERT_GT (latency, 0) << sampleRate;
        // The settings do not move the latency: the host hears it only at prepare time.
        EXPECT_EQ (prepared (false, 512, sampleRate)->latency(), latency) << sampleRate;
        // Nor may the maximum block size move it.
        EXPECT_EQ (prepared (true, 64, sampleRate)->latency(), latency) << sampleRate;

        constexpr int at = 300;
        juce::AudioBuffer<float> buffer (2, 2048);
        buffer.clear();
        // The channels get impulses of different size and sign, so swapped, summed or inverted
        // channels show up below.
        buffer.setSample (0, at, 0.5f);
        buffer.setSample (1, at, -0.25f);
        processInBlocks (*stage, buffer, 256);

        for (int ch = 0; ch < 2; ++ch)
        {
            // Nothing may arrive early: a dry path that leaks past its delay or rings ahead of the
            // peak fails here, before the peak is looked for.
            for (int i = 0; i < at + latency; ++i)
                ASSERT_LT (std::abs (buffer.getSample (ch, i)), 1.0e-6f) << sampleRate << " " << ch << " " << i;
            int peak = 0;
            // The strict comparison keeps the earliest of equal peaks. The search covers the whole
            // buffer, so a louder late echo would also be caught.
            for (int i = 1; i < buffer.getNumSamples(); ++i)
                if (std::abs (buffer.getSample (ch, i)) > std::abs (buffer.getSample (ch, peak)))
                    peak = i;
            EXPECT_EQ (peak, at + latency) << sampleRate << " " << ch;
            // Compares signed values, so besides the level, within 0.01, the polarity has to
            // survive.
            EXPECT_NEAR (buffer.getSample (ch, peak), ch == 0 ? 0.5f : -0.25f, 0.01f) << sampleRate << " " << ch;
        }
    }
}

// The name becomes the end of the test's name, as in
// EveryStage/StageContract.SilenceInIsSilenceOut/Pedal0. GoogleTest demands unique names of
// letters, digits and underscores, which new cases must respect.
INSTANTIATE_TEST_SUITE_P (EveryStage, StageContract, ::testing::ValuesIn (everyStage()),
                          [] (const ::testing::TestParamInfo<StageCase>& each) { return each.param.name; });
} // namespace
