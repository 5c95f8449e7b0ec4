/*
 * Follows parameter values, pages and the current selection through the two ways they are kept:
 * preset files written by save and read by load, and the state block exchanged with the host. The
 * typical test sets some knobs, stores them, disturbs the processor, restores it and compares. The
 * baseline runs through most of these tests: it holds the parameter values of the selected user
 * preset, in parameter order, and a selection counts as modified when the live values move away
 * from it. The helpers at the top convert between processor, binary block and ValueTree so that
 * tests can inspect or alter the metadata.
 */
#include "support/PresetFixtures.h"

#include <gtest/gtest.h>

using acoustic::GuitarPresets;
using namespace presettest;

namespace
{
// Moves every parameter away from its default to a legal value of its own.
void scatterParameters (acoustic::ElectricProcessor& processor)
{
    int i = 0;
    for (auto* parameter : processor.getParameters())
    {
        // Steps of 0.37, wrapped at 1, give neighbouring parameters different positions: 0.13,
        // 0.50, 0.87, 0.24 and so on. If two values were swapped on the way to the file and back,
        // it would show.
        const auto normalised = std::fmod (0.13f + 0.37f * static_cast<float> (i++), 1.0f);
        parameter->beginChangeGesture();
        // A position within 0.05 of the default is mirrored: 0.13 against a default of 0.1 becomes
        // 0.87.
        parameter->setValueNotifyingHost (std::abs (normalised - parameter->getDefaultValue()) < 0.05f ? 1.0f - normalised : normalised);
        parameter->endChangeGesture();
    }
}

void resetParameters (acoustic::ElectricProcessor& processor)
{
    // getDefaultValue is already normalised to 0..1, which is what setValueNotifyingHost takes.
    for (auto* parameter : processor.getParameters())
        parameter->setValueNotifyingHost (parameter->getDefaultValue());
}

// Copies the current values in the order of presets.parameters and in real units, not normalised.
// expectSameValues relies on both.
std::vector<float> liveValues (const GuitarPresets& presets)
{
    std::vector<float> values;
    for (auto* value : presets.liveValues)
        values.push_back (value->load());
    return values;
}

void expectSameValues (const GuitarPresets& presets, const std::vector<float>& actual, const std::vector<float>& expected)
{
    // ASSERT_EQ leaves only this helper when it fails; the calling test goes on. It is still
    // needed, because the loop indexes both vectors by the size of the first.
    ASSERT_EQ (actual.size(), expected.size());
    for (size_t i = 0; i < actual.size(); ++i)
    {
        // The tolerance grows with the range of the parameter: a span of 100 allows a difference
        // of 0.001. This leaves room for rounding on the way through text and normalised values.
        const auto& range = presets.parameters[static_cast<int> (i)]->getNormalisableRange();
        EXPECT_NEAR (actual[i], expected[i], 1.0e-5f * (range.end - range.start))
            << presets.parameters[static_cast<int> (i)]->paramID;
    }
}

juce::MemoryBlock hostState (acoustic::ElectricProcessor& processor)
{
    juce::MemoryBlock block;
    processor.getStateInformation (block);
    return block;
}

// Gives an invalid tree if the block does not hold XML in JUCE's binary layout.
juce::ValueTree decode (const juce::MemoryBlock& block)
{
    auto xml = juce::AudioProcessor::getXmlFromBinary (block.getData(), static_cast<int> (block.getSize()));
    return xml != nullptr ? juce::ValueTree::fromXml (*xml) : juce::ValueTree();
}

// The counterpart of decode. The tree must be valid, since the result of createXml is dereferenced
// and an invalid tree gives null.
juce::MemoryBlock encode (const juce::ValueTree& tree)
{
    juce::MemoryBlock block;
    juce::AudioProcessor::copyXmlToBinary (*tree.createXml(), block);
    return block;
}
} // namespace

//==============================================================================================
TEST (PresetRoundTrip, saveThenLoadRestoresEveryParameterAndThePages)
{
    PresetRig rig;
    scatterParameters (*rig.processor);
    rig.processor->fxPage = 5;
    rig.processor->performancePage = 3;
    const auto saved = liveValues (rig.presets());
    ASSERT_TRUE (rig.presets().save ("Everything", rig.presets().snapshot(), false).wasOk());

    // Everything the load should bring back is first set to something else, the selection
    // included. Otherwise a load that did nothing could pass.
    resetParameters (*rig.processor);
    rig.processor->fxPage = 0;
    rig.processor->performancePage = 0;
    rig.presets().factorySelected (2);

    // Counts only the change reports that concern state outside the parameters, which is how the
    // host learns that the pages and the selection have changed.
    struct Notifications : juce::AudioProcessorListener
    {
        void audioProcessorParameterChanged (juce::AudioProcessor*, int, float) override {}
        void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails& d) override { count += d.nonParameterStateChanged ? 1 : 0; }
        int count = 0;
    } notifications;
    // Added after the reset, so that only what the load itself reports is counted.
    rig.processor->addListener (&notifications);

    // An empty string means success, any other text is the error message.
    EXPECT_EQ (rig.presets().load (rig.folder().getChildFile ("Everything.kelectric")), "");
    // The listener is a local declared after the rig and is destroyed before it, so it must be
    // removed while it still exists.
    rig.processor->removeListener (&notifications);
    EXPECT_GE (notifications.count, 1);

    expectSameValues (rig.presets(), liveValues (rig.presets()), saved);
    EXPECT_EQ (rig.processor->fxPage.load(), 5);
    EXPECT_EQ (rig.processor->performancePage.load(), 3);

    const auto selection = rig.presets().selection();
    EXPECT_EQ (selection.name, "Everything");
    EXPECT_EQ (selection.file, "Everything.kelectric");
    // -1 means that no factory sound is selected; the 2 set above must not survive loading a user
    // preset.
    EXPECT_EQ (selection.soundPreset, -1);
    EXPECT_FALSE (selection.modified);
    expectSameValues (rig.presets(), rig.presets().baselineValues(), saved);
}

TEST (PresetRoundTrip, failedLoadChangesNothing)
{
    PresetRig rig;
    rig.processor->setParameter ("ampGain", 20.0f);
    rig.presets().factorySelected (9);
    const auto before = liveValues (rig.presets());

    // A wrapper without a state inside. The second attempt fails earlier, because the file does
    // not exist, so both a content error and a read error are covered.
    const auto bad = writeFile (rig.folder().getChildFile ("Bad.kelectric"), "<KolvarElectricStatePreset format=\"1\"/>");
    EXPECT_EQ (rig.presets().load (bad), "Unsupported preset for Kolvar Electric.");
    EXPECT_EQ (rig.presets().load (rig.folder().getChildFile ("Missing.kelectric")),
               "Cannot read the preset file, or it exceeds 256 KiB.");

    // Compared without tolerance: a failed load must not write any parameter, not even with the
    // value it already has after rounding.
    EXPECT_EQ (liveValues (rig.presets()), before);
    EXPECT_EQ (rig.presets().selection().soundPreset, 9);
    // A refused file must not ask for a reset either. Neither setParameter nor factorySelected is
    // expected to raise this flag.
    EXPECT_FALSE (rig.processor->resetRequested.load());
}

TEST (PresetRoundTrip, loadingFromOutsideTheFolderKeepsNoFileName)
{
    PresetRig rig;
    auto state = rig.stateTree();
    // 17 differs from the default of 12, so the value found after loading must come from the file.
    child (state, "ampGain").setProperty ("value", 17, nullptr);
    const auto outside = writeFile (rig.root.dir.getChildFile ("Elsewhere.kelectric"), presetDocument (state, "Visitor"));

    EXPECT_EQ (rig.presets().load (outside), "");
    EXPECT_EQ (rig.processor->value ("ampGain"), 17.0f);
    EXPECT_EQ (rig.presets().selection().name, "Visitor");
    // The selection stores a bare file name, which only makes sense inside the preset folder. For
    // a file from elsewhere just the preset name is kept.
    EXPECT_TRUE (rig.presets().selection().file.isEmpty());
}

TEST (PresetRoundTrip, modifiedFollowsTheKnobsAgainstTheBaseline)
{
    PresetRig rig;
    rig.processor->setParameter ("ampGain", 21.0f);
    ASSERT_TRUE (rig.presets().save ("Knobs", rig.presets().snapshot(), false).wasOk());
    resetParameters (*rig.processor);
    ASSERT_EQ (rig.presets().load (rig.folder().getChildFile ("Knobs.kelectric")), "");
    EXPECT_FALSE (rig.presets().selection().modified);

    rig.processor->setParameter ("ampGain", 23.0f);
    EXPECT_TRUE (rig.presets().selection().modified);
    // 0.00005 away from the saved 21 still counts as unchanged, so rounding does not mark a preset
    // as modified, whereas 23 does.
    rig.processor->setParameter ("ampGain", 21.00005f);
    EXPECT_FALSE (rig.presets().selection().modified);

    rig.processor->setParameter ("capo", 3.0f);
    EXPECT_TRUE (rig.presets().selection().modified);
    // Only ampGain was changed before saving, so the baseline holds capo at its default of 0.
    // Going back there clears the mark again.
    rig.processor->setParameter ("capo", 0.0f);
    EXPECT_FALSE (rig.presets().selection().modified);

    // A remembered "modified" sticks whatever the knobs say.
    auto current = rig.presets().selection();
    current.modified = true;
    rig.presets().remember (current, rig.presets().baselineValues());
    EXPECT_TRUE (rig.presets().selection().modified);

    // Factory sounds have no baseline and are never reported as modified by knobs.
    rig.presets().factorySelected (3);
    // Far from the default of 12, so a comparison with any leftover baseline would show up as
    // modified.
    rig.processor->setParameter ("ampGain", 40.0f);
    const auto factory = rig.presets().selection();
    EXPECT_EQ (factory.soundPreset, 3);
    EXPECT_FALSE (factory.modified);
    EXPECT_TRUE (factory.name.isEmpty() && factory.file.isEmpty());
}

//==============================================================================================
TEST (PresetHostState, reopensWithTheSameSelectionAndBaseline)
{
    PresetRig rig;
    rig.processor->setParameter ("tone", 40.0f);
    ASSERT_TRUE (rig.presets().save ("Session Sound", rig.presets().snapshot(), false).wasOk());
    const auto baseline = rig.presets().baselineValues();
    // From here on the live value is 90 and the baseline 40. The host state must carry both, or
    // the reopened session could not tell that the preset was changed.
    rig.processor->setParameter ("tone", 90.0f);
    ASSERT_TRUE (rig.presets().selection().modified);

    const auto block = hostState (*rig.processor);
    const auto tree = decode (block);
    EXPECT_EQ (tree["soundPreset"].toString(), "-1");
    EXPECT_EQ (tree["userPresetName"].toString(), "Session Sound");
    EXPECT_EQ (tree["userPresetFile"].toString(), "Session Sound.kelectric");
    // The baseline travels as one comma-separated text with a token for each parameter in
    // parameter order, each written with exactly nine decimals. Position alone links a token to
    // its parameter, so tone is token 24.
    const auto tokens = juce::StringArray::fromTokens (tree["userPresetBaseline"].toString(), ",", "");
    ASSERT_EQ (tokens.size(), 112);
    EXPECT_EQ (tokens[24], "40.000000000"); // tone
    for (const auto& token : tokens)
        EXPECT_EQ (token.fromFirstOccurrenceOf (".", false, false).length(), 9) << token;

    // A second processor on the same folder stands for reopening the project. It gets nothing from
    // the first one but the block.
    acoustic::ElectricProcessor reopened (rig.folder());
    reopened.setStateInformation (block.getData(), static_cast<int> (block.getSize()));
    const auto selection = reopened.presets.selection();
    EXPECT_EQ (selection.name, "Session Sound");
    EXPECT_EQ (selection.file, "Session Sound.kelectric");
    EXPECT_EQ (selection.soundPreset, -1);
    EXPECT_TRUE (selection.modified);
    expectSameValues (reopened.presets, reopened.presets.baselineValues(), baseline);

    // Turning tone back to the baseline clears the mark, so what was restored above came from
    // comparing values and not from a stored flag, which would have stuck.
    reopened.setParameter ("tone", 40.0f);
    EXPECT_FALSE (reopened.presets.selection().modified);
}

TEST (PresetHostState, factorySelectionAndEmptyBaselineTravel)
{
    PresetRig rig;
    rig.presets().factorySelected (12);
    const auto tree = decode (hostState (*rig.processor));
    EXPECT_EQ (static_cast<int> (tree["soundPreset"]), 12);
    EXPECT_EQ (tree["userPresetName"].toString(), "");
    EXPECT_EQ (tree["userPresetBaseline"].toString(), "");

    acoustic::ElectricProcessor reopened (rig.folder());
    const auto block = encode (tree);
    reopened.setStateInformation (block.getData(), static_cast<int> (block.getSize()));
    EXPECT_EQ (reopened.presets.selection().soundPreset, 12);
    // The empty text must come back as no baseline at all, not as a list with one empty token.
    EXPECT_TRUE (reopened.presets.baselineValues().empty());
}

TEST (PresetHostState, restoreMetadataRules)
{
    PresetRig rig;
    auto& presets = rig.presets();
    const auto base = decode (hostState (*rig.processor));

    struct Case { juce::var soundPreset; const char* name; const char* file; int expectedPreset; const char* expectedName; const char* expectedFile; };
    // An index outside the factory sounds, such as 27 or -4, becomes -1. A valid user name wins
    // over the factory index, so 3 turns into -1, while the invalid name "con" is dropped with its
    // file and the 3 stands. A file name with a path, another extension or nothing before the
    // extension is dropped, but the preset name stays. The extension may be in any case and is
    // kept as written.
    for (const auto& c : { Case { 5, "", "", 5, "", "" },
                           Case { 27, "", "", -1, "", "" },
                           Case { -4, "", "", -1, "", "" },
                           Case { 3, "con", "con.kelectric", 3, "", "" },
                           Case { 3, "Mine", "Mine.kelectric", -1, "Mine", "Mine.kelectric" },
                           Case { 3, "Mine", "Mine.KELECTRIC", -1, "Mine", "Mine.KELECTRIC" },
                           Case { 3, "Mine", "../Mine.kelectric", -1, "Mine", "" },
                           Case { 3, "Mine", "Mine.txt", -1, "Mine", "" },
                           Case { 3, "Mine", ".kelectric", -1, "Mine", "" } })
    {
        auto tree = base.createCopy();
        tree.setProperty ("soundPreset", c.soundPreset, nullptr);
        tree.setProperty ("userPresetName", c.name, nullptr);
        tree.setProperty ("userPresetFile", c.file, nullptr);
        tree.setProperty ("userPresetBaseline", "", nullptr);
        // All cases go through one presets object, so each restore must also replace whatever the
        // case before it left behind.
        presets.restoreMetadata (tree);
        const auto selection = presets.selection();
        EXPECT_EQ (selection.soundPreset, c.expectedPreset) << c.name << " " << c.file;
        EXPECT_EQ (selection.name, c.expectedName) << c.name;
        EXPECT_EQ (selection.file, c.expectedFile) << c.file;
        EXPECT_FALSE (selection.modified);
    }
}

TEST (PresetHostState, baselineTokensMustMatchAParameterCount)
{
    PresetRig rig;
    auto& presets = rig.presets();
    auto tree = decode (hostState (*rig.processor));
    // The state says 12 for ampGain while the tokens say 1.5, so baseline[3] tells which source
    // was used.
    child (tree, "ampGain").setProperty ("value", 12.0, nullptr);
    tree.setProperty ("userPresetName", "Mine", nullptr);

    // Builds `count` tokens: the first as given, for the microphone at index 0, and "1.5" for the
    // rest, which includes ampGain at index 3.
    const auto tokens = [] (int count, const char* first)
    {
        juce::StringArray list;
        list.add (first);
        while (list.size() < count)
            list.add ("1.5");
        return list.joinIntoString (",");
    };

    struct Case { const char* schema; int count; const char* first; float expectedFirst; float expectedAmpGain; };
    // A list is used only if its length is 112 or the count of the state's schema: 110 tokens suit
    // schema 7 but not schema 8, where the values of the state are taken instead. In the row with
    // "junk" the list as a whole is accepted, so ampGain becomes 1.5 and only the microphone keeps
    // the 0 from the state.
    for (const auto& c : { Case { "8", 112, "7.25", 7.25f, 1.5f },   // every parameter
                           Case { "7", 110, "7.25", 7.25f, 1.5f },   // the count of the state's own schema
                           Case { "8", 110, "7.25", 0.0f, 12.0f },   // a count of another schema: ignored
                           Case { "3", 103, "junk", 0.0f, 1.5f },    // a token that is not a number keeps the value
                           Case { "8", 5, "7.25", 0.0f, 12.0f } })
    {
        auto copy = tree.createCopy();
        copy.setProperty ("schema", c.schema, nullptr);
        copy.setProperty ("userPresetBaseline", tokens (c.count, c.first), nullptr);
        presets.restoreMetadata (copy);
        const auto baseline = presets.baselineValues();
        // The baseline has full length whatever the number of tokens. With 110 tokens, the last
        // two parameters have none of their own.
        ASSERT_EQ (baseline.size(), 112u);
        EXPECT_EQ (baseline[0], c.expectedFirst) << c.schema << "/" << c.count; // microphone
        EXPECT_EQ (baseline[3], c.expectedAmpGain) << c.schema << "/" << c.count;
        EXPECT_EQ (presets.selection().name, "Mine");
    }
}

TEST (PresetHostState, writeMetadataFillsMissingValuesFromTheLiveParameters)
{
    PresetRig rig;
    rig.processor->setParameter ("ampBass", -7.0f);
    juce::ValueTree tree ("KolvarElectricState");
    // ampBass has no value and must get the live -7. ampMid comes with a 3, which must not be
    // overwritten.
    tree.appendChild (juce::ValueTree ("PARAM").setProperty ("id", "ampBass", nullptr), nullptr);
    tree.appendChild (juce::ValueTree ("PARAM").setProperty ("id", "ampMid", nullptr).setProperty ("value", 3, nullptr), nullptr);
    rig.presets().writeMetadata (tree);
    EXPECT_FLOAT_EQ (static_cast<float> (child (tree, "ampBass")["value"]), -7.0f);
    EXPECT_EQ (static_cast<int> (child (tree, "ampMid")["value"]), 3);
    EXPECT_EQ (static_cast<int> (tree["soundPreset"]), -1);
    // The property is expected even though no user preset is selected here; its text may then be
    // empty.
    EXPECT_TRUE (tree.hasProperty ("userPresetBaseline"));
}
