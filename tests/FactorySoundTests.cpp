/*
 * Loads factory sounds, effect presets, pedal presets and tunings into a processor and compares
 * its parameters by id with the expected values; no audio is rendered. The fixture gives each test
 * a new processor, but loads within a test build on each other. Tests therefore first set values
 * that differ from the expected result, then load, then check what was replaced and what was kept.
 * A listener counts the change messages sent to the host, and snapshots of the live values show
 * that a refused load changed nothing.
 */
#include "core/Processor.h"
#include "dsp/FxPresets.h"

#include <gtest/gtest.h>

#include <set>
#include <stdexcept>

using acoustic::ElectricProcessor;
using acoustic::FxPage;

namespace
{
// Follows which parameters are between a gesture's begin and end, and counts changes that arrive
// for one that is not. It lives on the stack, so each test must remove it from the processor
// before it goes out of scope.
struct GestureCounter : juce::AudioProcessorListener
{
    void audioProcessorParameterChanged (juce::AudioProcessor*, int index, float) override
    {
        ++changes;
        if (open.count (index) == 0)
            ++changesOutsideGestures;
    }
    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}
    void audioProcessorParameterChangeGestureBegin (juce::AudioProcessor*, int index) override
    {
        ++begins;
        open.insert (index);
    }
    void audioProcessorParameterChangeGestureEnd (juce::AudioProcessor*, int index) override
    {
        ++ends;
        open.erase (index);
    }

    int changes = 0, changesOutsideGestures = 0, begins = 0, ends = 0;
    std::set<int> open;
};

// Copies the current values in the order of the preset store's list, so two snapshots can be
// compared element by element.
std::vector<float> rawValues (const ElectricProcessor& processor)
{
    std::vector<float> values;
    for (auto* value : processor.presets.liveValues)
        values.push_back (value->load());
    return values;
}

// Gives the parameters spread-out normalised values below 1 by stepping 0.61 and keeping the
// fraction: 0.21, 0.82, 0.43, 0.04 and so on. The changes are sent without gestures, so a
// GestureCounter must be attached only afterwards.
void scatterParameters (ElectricProcessor& processor)
{
    int i = 0;
    for (auto* parameter : processor.getParameters())
        parameter->setValueNotifyingHost (std::fmod (0.21f + 0.61f * static_cast<float> (i++), 1.0f));
}

// Finds an effect parameter's table row by id. An unknown id throws, which fails the test at once
// instead of comparing against some other row. The reference returned points into the table, so
// the table has to outlive the call.
const acoustic::FxParameter& row (const char* id)
{
    for (const auto& r : acoustic::fxParameters())
        if (juce::String (r.id) == id)
            return r;
    throw std::runtime_error (id);
}

class FactorySounds : public ::testing::Test
{
protected:
    float v (const char* id) const { return processor.value (id); }
    void expectValue (const char* id, float expected, const char* context = "")
    {
        EXPECT_NEAR (v (id), expected, 1.0e-3f) << id << " " << context;
    }
    void expectDefault (const char* id, const char* context = "") { expectValue (id, row (id).defaultValue, context); }

    ElectricProcessor processor { juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("kolvar-unused-presets") };
};
} // namespace

//==============================================================================================
TEST_F (FactorySounds, outOfRangeIndicesChangeNothing)
{
    // Marks the selection and the performance page with values that are easy to recognise, so that
    // a refused load which still touched either one would show up.
    processor.presets.factorySelected (6);
    processor.performancePage = 2;
    scatterParameters (processor);
    const auto before = rawValues (processor);

    GestureCounter counter;
    processor.addListener (&counter);
    // Valid sound indices are 0 to 26, so 27 is the first one past the end. In the pedal pairs
    // below only one number is out of range at a time, which tests the model and preset checks
    // separately.
    for (const int index : { -1, 27, 1000 })
        processor.loadPreset (index);
    for (const auto& [model, index] : { std::pair { 4, 0 }, { 0, 4 }, { -1, 0 }, { 0, -1 } })
        processor.loadPedalPreset (model, index);
    processor.loadTuning (-1);
    processor.loadTuning (processor.tunings.presets.size());
    processor.loadEffectPreset (FxPage::delay, 7);
    processor.loadEffectPreset (FxPage::output, -1);
    processor.loadEffectPreset (static_cast<FxPage> (7), 0);
    processor.removeListener (&counter);

    // Begins are added to the changes, so a refused load may not even open an empty gesture.
    EXPECT_EQ (counter.changes + counter.begins, 0);
    EXPECT_EQ (rawValues (processor), before);
    EXPECT_EQ (processor.presets.selection().soundPreset, 6);
    EXPECT_EQ (processor.performancePage.load(), 2);
}

TEST_F (FactorySounds, everyChangeIsAHostGesture)
{
    for (const int index : { 4, 14, 23 })
    {
        GestureCounter counter;
        processor.addListener (&counter);
        processor.loadPreset (index);
        processor.removeListener (&counter);
        EXPECT_GT (counter.changes, 60) << index;
        EXPECT_EQ (counter.changesOutsideGestures, 0) << index;
        EXPECT_EQ (counter.begins, counter.ends) << index;
        // A gesture may be opened without a change being reported, so there can be more begins
        // than changes. Fewer would mean that several changes had been packed into one gesture.
        EXPECT_GE (counter.begins, counter.changes) << index;
    }
}

TEST_F (FactorySounds, baseValuesAndEffectDefaultsReplaceWhateverWasSet)
{
    scatterParameters (processor);
    // This flag is not among the scattered parameters, so it is set by hand to show that loading a
    // sound clears it as well.
    processor.legacyDynamics = true;
    processor.loadPreset (0);

    EXPECT_FALSE (processor.legacyDynamics.load());
    // Sound 0 is expected to leave the effect parameters at their table defaults, which makes it a
    // view of the base values that other sounds build on.
    for (const auto& r : acoustic::fxParameters())
        expectDefault (r.id);
    for (int p = 0; p < acoustic::fxPageCount; ++p)
        EXPECT_EQ (v (acoustic::fxEnableId (static_cast<FxPage> (p))), 1.0f) << p;

    struct Expected { const char* id; float value; };
    for (const auto& e : { Expected { "driveType", 0 }, { "modType", 0 }, { "reverbType", 0 }, { "delaySync", 0 },
                           { "arp", 0 }, { "palm", 0 }, { "human", 30 }, { "strum", 70 }, { "release", 180 },
                           { "ring", 0 }, { "ampBass", 0 }, { "ampMid", 0 }, { "ampTreble", 0 }, { "microphone", 0 },
                           { "ampType", 1 }, { "ampGain", 12 }, { "ampCabinet", 75 }, { "ampLevel", -6 },
                           { "releaseNoise", 18 }, { "pedalEnabled", 0 }, { "gestureKeys", 0 },
                           { "archtopGestureKeys", 0 }, { "gestureLevel", 50 }, { "leadArticulation", 0 },
                           { "output", 0 }, { "sgLead", 0 }, { "sStyle", 0 }, { "tStyle", 0 }, { "guitarModel", 0 } })
        expectValue (e.id, e.value);
}

TEST_F (FactorySounds, theRestOfTheInstrumentIsKept)
{
    struct Kept { const char* id; float value; };
    const std::vector<Kept> kept { { "tuneLowE", 38 }, { "tuneA", 45 }, { "tuneD", 50 }, { "tuneG", 55 }, { "tuneB", 59 },
                                   { "tuneHighE", 62 }, { "capo", 3 }, { "stringB", 0 }, { "velocity", 90 },
                                   { "tempo", 133 }, { "root", 5 }, { "quality", 3 }, { "voicing", 2 }, { "bass", 4 },
                                   { "stroke", 2 }, { "legato", 0 }, { "pattern", 2 }, { "division", 3 },
                                   { "pedalDrive", 61 }, { "pedalTone", 12 } };

    for (int index = 0; index < 27; ++index)
    {
        // The values are set again for each sound, so a change made by one sound cannot hide or
        // cause a failure in the next.
        for (const auto& k : kept)
            processor.setParameter (k.id, k.value);
        processor.setParameter ("midiMode", 1);
        processor.setParameter ("tPickup", 1);
        processor.setParameter ("tArticulation", 1);
        processor.setParameter ("pedalModel", 3);
        processor.setParameter ("guitarModel", 1);

        processor.loadPreset (index);
        const auto name = ElectricProcessor::presetNames()[index];
        for (const auto& k : kept)
        {
            // These three sounds apply a pedal preset, which writes the pedal's own values. For
            // them the pedal entries are skipped, while the rest of the list must still be kept.
            const bool pedalPreset = index == 14 || index == 19 || index == 20;
            if (! (pedalPreset && juce::String (k.id).startsWith ("pedal")))
                expectValue (k.id, k.value, name.toRawUTF8());
        }
        EXPECT_EQ (v ("midiMode"), index >= 24 ? 0.0f : 1.0f) << name;
        // Sounds 16 to 21 choose a pickup and articulation for the T-style guitar, so both are
        // expected to survive only outside that range.
        if (index < 16 || index > 21)
        {
            EXPECT_EQ (v ("tPickup"), 1.0f) << name;
            EXPECT_EQ (v ("tArticulation"), 1.0f) << name;
        }
        if (index != 14 && index != 19 && index != 20)
        {
            EXPECT_EQ (v ("pedalModel"), 3.0f) << name;
        }
        // Guitars 2 and up do not use guitarModel, so their sounds must leave the earlier choice
        // in place. The others are left out because such a sound may set it itself, as sound 0
        // does.
        if (processor.selectedGuitar() >= 2)
        {
            EXPECT_EQ (v ("guitarModel"), 1.0f) << name;
        }
    }
}

TEST_F (FactorySounds, guitarsAndBanks)
{
    // Sound index → guitar and bank (T-style banks follow the pickup and articulation of the sound).
    const int guitars[27] { 0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2, 2, 3, 3, 3, 3, 3, 3, 1, 0, 4, 4, 4 };
    // Guitar 3 spreads over banks 3, 4 and 5, and guitar 4 plays from bank 7, so guitar and bank
    // numbers no longer match from sound 17 on. No sound selects bank 6. The sounds load one after
    // another, so a guitar switch left on by sound 21 would show at sound 22.
    const int banks[27] { 0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2, 2, 3, 4, 5, 4, 3, 3, 1, 0, 7, 7, 7 };
    for (int index = 0; index < 27; ++index)
    {
        processor.loadPreset (index);
        EXPECT_EQ (processor.selectedGuitar(), guitars[index]) << index;
        EXPECT_EQ (processor.selectedBank(), banks[index]) << index;
    }
}

TEST_F (FactorySounds, selectionPerformancePageAndLegacyFlag)
{
    // Starts from a selected user preset that is marked as modified and has baseline values.
    // Loading a factory sound must clear its name, file, flag and baseline, or the user preset
    // would still appear to be the one in use.
    processor.presets.remember ({ "Mine", "Mine.kelectric", -1, true }, std::vector<float> (112, 0.0f));
    for (int index = 0; index < 27; ++index)
    {
        processor.performancePage = 2;
        processor.loadPreset (index);
        const auto selection = processor.presets.selection();
        EXPECT_EQ (selection.soundPreset, index);
        EXPECT_TRUE (selection.name.isEmpty() && selection.file.isEmpty());
        EXPECT_FALSE (selection.modified);
        EXPECT_TRUE (processor.presets.baselineValues().empty());

        // The percussion sounds 22 and 23 open page 4 and the lead sounds from 24 on open page 0.
        // Other sounds leave the page alone, which is why it is set to 2 before each load.
        const int expectedPage = index == 22 || index == 23 ? 4 : index >= 24 ? 0 : 2;
        EXPECT_EQ (processor.performancePage.load(), expectedPage) << index;
    }
}

TEST_F (FactorySounds, pedalIsOffUnlessTheSoundAppliesAPedalPreset)
{
    for (int index = 0; index < 27; ++index)
    {
        // The pedal is switched on first, so an off result comes from the sound and not from the
        // starting state.
        processor.setParameter ("pedalEnabled", 1);
        processor.loadPreset (index);
        const bool pedalPreset = index == 14 || index == 19 || index == 20;
        EXPECT_EQ (v ("pedalEnabled"), pedalPreset ? 1.0f : 0.0f) << index;
    }

    processor.loadPreset (14); // Green Blues on the 808
    expectValue ("pedalModel", 0);
    expectValue ("pedalDrive", 24);
    expectValue ("pedalTone", 46);
    expectValue ("pedalLevel", -4);
    expectValue ("pedalMix", 100);
    // The sound's own amplifier values apply along with the pedal preset: gain 16 and level -12
    // stand in place of the base 12 and -6.
    expectValue ("ampGain", 16);
    expectValue ("ampLevel", -12);

    processor.loadPreset (20); // Alternative Rock on the Rodent
    expectValue ("pedalModel", 2);
    expectValue ("pedalDrive", 52);
    expectValue ("pedalLevel", -8);
    expectValue ("ampType", 2);
}

TEST_F (FactorySounds, allPagesOnAndStylesResetUnlessAPagePresetChoosesOne)
{
    for (int index = 0; index < 27; ++index)
    {
        // Switches the pages off and moves the styles away from 0, so that the results have to be
        // written by the sound rather than being left from before.
        for (int p = 0; p < acoustic::fxPageCount; ++p)
            processor.setParameter (acoustic::fxEnableId (static_cast<FxPage> (p)), 0);
        for (const auto* style : { "driveType", "modType", "reverbType", "delaySync" })
            processor.setParameter (style, 2);

        processor.loadPreset (index);
        for (int p = 0; p < acoustic::fxPageCount; ++p)
            EXPECT_EQ (v (acoustic::fxEnableId (static_cast<FxPage> (p))), 1.0f) << index << " page " << p;

        // "Warm plate" is a plate, "Dream space" a hall; the delay and chorus presets keep the first choice.
        const float reverbType = index == 4 || index == 10 ? 2.0f : index == 7 ? 1.0f : 0.0f;
        EXPECT_EQ (v ("reverbType"), reverbType) << index;
        EXPECT_EQ (v ("driveType"), 0.0f) << index;
        EXPECT_EQ (v ("modType"), 0.0f) << index;
        EXPECT_EQ (v ("delaySync"), 0.0f) << index;
    }
}

TEST_F (FactorySounds, soundValuesOverrideTheirPagePresets)
{
    processor.loadPreset (7); // Ambient Electric
    expectValue ("delay", 40);
    expectValue ("reverb", 49);
    expectValue ("delayTime", 750); // the rest from "Ambient repeats"
    expectValue ("feedback", 70);
    expectValue ("delayColour", 30);
    expectValue ("delayHigh", 4200);
    // Values that the page preset does not name go back to the table defaults, so the earlier
    // state of the page does not leak into the sound.
    for (const auto* id : { "crossfeed", "delayLow", "delayWidth" })
        expectDefault (id);
    expectValue ("reverbDecay", 11); // and from "Dream space"
    expectValue ("room", 95);
    expectValue ("preDelay", 85);
    expectValue ("reverbLow", 300);
    expectValue ("damping", 70);
    for (const auto* id : { "reverbWidth", "reverbHigh" })
        expectDefault (id);
    expectValue ("microphone", 30);
    expectValue ("ampLevel", 0);

    processor.loadPreset (15); // S-style Glass
    expectValue ("chorus", 22);
    expectValue ("modRate", 0.55f);
    expectValue ("modDepth", 55);
    expectValue ("modWidth", 100);
    expectValue ("ampTreble", 4);
    expectValue ("reverb", 22);
    expectValue ("ampGain", 14);

    processor.setParameter ("modOn", 0);
    processor.loadPreset (6); // Wide Chorus
    expectValue ("chorus", 48);
    expectValue ("modOn", 1);
    expectValue ("ampGain", 16);
    expectValue ("microphone", 22);

    processor.loadPreset (4); // Singing Lead: "Tape echo" and "Warm plate" after the amp settings
    expectValue ("delay", 30);
    expectValue ("delayTime", 310);
    expectValue ("reverb", 26);
    expectValue ("reverbDecay", 2.2f);
    expectValue ("ampGain", 32);

    processor.loadPreset (21); // T-style Slapback
    expectValue ("delayTime", 110);
    expectValue ("feedback", 12);
    expectValue ("delay", 14);
    expectValue ("reverb", 8);
    expectValue ("compress", 35);
}

TEST_F (FactorySounds, leadSounds)
{
    const struct { int index; float articulation; float gain; float level; float reverb; } leads[] {
        { 24, 1, 9, -2, 7 }, { 25, 2, 18, -6, 7 }, { 26, 3, 9, 1, 18 }
    };
    for (const auto& lead : leads)
    {
        processor.setParameter ("midiMode", 1);
        // The MIDI mode starts at 1 and must end at 0: unlike the other sounds, the lead sounds
        // set it themselves.
        processor.loadPreset (lead.index);
        expectValue ("leadArticulation", lead.articulation);
        expectValue ("ampGain", lead.gain);
        expectValue ("ampLevel", lead.level);
        expectValue ("reverb", lead.reverb);
        expectValue ("midiMode", 0);
        expectValue ("sgLead", 1);
    }

    processor.loadPreset (22); // Humbucker Session
    expectValue ("gestureKeys", 1);
    expectValue ("gestureLevel", 45);
    expectValue ("human", 20);
    // Loaded straight after sound 22 on purpose: its gesture keys must go off again and its
    // gesture level of 45 must return to the base 50.
    processor.loadPreset (23); // Archtop Percussion
    expectValue ("archtopGestureKeys", 1);
    expectValue ("gestureKeys", 0);
    expectValue ("gestureLevel", 50);
}

//==============================================================================================
TEST_F (FactorySounds, effectPresetResetsItsPageOnly)
{
    processor.setParameter ("delayOn", 0);
    processor.setParameter ("delayTime", 900);
    processor.setParameter ("delayWidth", 10);
    processor.setParameter ("reverb", 77);
    processor.loadEffectPreset (FxPage::delay, 2); // Dotted ping-pong
    expectValue ("delaySync", 3);
    // The preset sets a synchronised time, so delayTime and delayWidth are not named by it and
    // fall back to defaults. The earlier 900 and 10 must be gone, while the reverb value on
    // another page stays at 77.
    expectDefault ("delayTime");
    expectDefault ("delayWidth");
    expectValue ("delay", 30);
    expectValue ("feedback", 40);
    expectValue ("delayHigh", 6500);
    expectValue ("delayOn", 1);
    expectValue ("reverb", 77);

    processor.setParameter ("driveType", 0);
    processor.loadEffectPreset (FxPage::drive, 3); // Vintage fuzz
    expectValue ("driveType", 2);
    expectValue ("driveGain", 30);

    for (const auto page : { FxPage::tone, FxPage::comp, FxPage::output })
    {
        // Raises each parameter of the page to its maximum and turns the page off. The first
        // preset of these three pages is the neutral one, so loading it has to bring the defaults
        // back and switch the page on.
        for (const auto& r : acoustic::fxParameters())
            if (r.page == page)
                processor.setParameter (r.id, r.maximum);
        processor.setParameter (acoustic::fxEnableId (page), 0);
        processor.loadEffectPreset (page, 0); // Balanced, Natural touch, Unity
        for (const auto& r : acoustic::fxParameters())
            if (r.page == page)
                expectDefault (r.id);
        expectValue (acoustic::fxEnableId (page), 1);
    }
}

TEST_F (FactorySounds, pedalPresetSetsOnlyThePedal)
{
    processor.setParameter ("ampGain", 33);
    processor.loadPedalPreset (3, 2);
    // The expected values come from the preset table itself, so this tests the transfer to the
    // parameters and still holds when a preset is retuned. The amplifier gain of 33 shows that
    // nothing outside the pedal is reset, unlike when a sound is loaded.
    const auto& preset = acoustic::pedalPresets (3)[2];
    expectValue ("pedalModel", 3);
    expectValue ("pedalDrive", preset.drive);
    expectValue ("pedalTone", preset.tone);
    expectValue ("pedalLevel", preset.level);
    expectValue ("pedalMix", preset.mix);
    expectValue ("pedalEnabled", 1);
    expectValue ("ampGain", 33);
}

TEST_F (FactorySounds, tuningSetsTheSixStringsOnly)
{
    // With fewer than two tunings the loop would hardly show that one replaces another. Capo and
    // the disabled G string are set only once, so they must survive the whole series of loads.
    ASSERT_GT (processor.tunings.presets.size(), 1);
    processor.setParameter ("capo", 4);
    processor.setParameter ("stringG", 0);
    for (int index = 0; index < processor.tunings.presets.size(); ++index)
    {
        processor.loadTuning (index);
        const auto preset = processor.tunings.presets[index];
        for (int s = 0; s < 6; ++s)
            EXPECT_EQ (v (acoustic::tuningIds[s]), static_cast<float> (preset.notes[s])) << preset.name << " " << s;
        expectValue ("capo", 4);
        expectValue ("stringG", 0);
    }
}
