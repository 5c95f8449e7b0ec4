/*
 * Checks that an instrument processor's saved state survives a round trip and that incomplete,
 * edited or unusable blocks are dealt with predictably. Each test gets a fresh processor from the
 * fixture, saves it to a binary block, often turns that block into XML to change it, and loads it
 * back. A load that is accepted overwrites parameters, pages and flags and raises resetRequested;
 * one that is refused must leave the next save byte for byte as it was.
 */
#include "core/Processor.h"
#include "support/PluginBlocks.h"

#include <gtest/gtest.h>

#include <random>

using namespace acoustic;

namespace
{
juce::MemoryBlock saved (ElectricProcessor& processor)
{
    juce::MemoryBlock block;
    processor.getStateInformation (block);
    return block;
}

void restore (ElectricProcessor& processor, const juce::MemoryBlock& block)
{
    processor.setStateInformation (block.getData(), static_cast<int> (block.getSize()));
}

std::unique_ptr<juce::XmlElement> xmlOf (const juce::MemoryBlock& block)
{
    return juce::AudioProcessor::getXmlFromBinary (block.getData(), static_cast<int> (block.getSize()));
}

// A saved state with some parameter children removed and root properties replaced.
juce::MemoryBlock edited (ElectricProcessor& processor, std::initializer_list<const char*> removeIds,
                          std::initializer_list<std::pair<const char*, juce::var>> properties,
                          std::initializer_list<const char*> removeProperties = {})
{
    // Starts from a real save, so an edit leaves the rest of the block valid. Children go first,
    // then properties are set, then properties are removed, so a name in both property lists ends
    // up absent. An ID that matches no child is skipped silently.
    auto xml = xmlOf (saved (processor));
    for (auto* id : removeIds)
        if (auto* child = xml->getChildByAttribute ("id", id))
            xml->removeChildElement (child, true);
    for (const auto& [name, value] : properties)
        xml->setAttribute (name, value.toString());
    for (auto* name : removeProperties)
        xml->removeAttribute (name);
    juce::MemoryBlock block;
    juce::AudioProcessor::copyXmlToBinary (*xml, block);
    return block;
}

struct State : ::testing::Test
{
    ElectricProcessor processor;
};
} // namespace

TEST_F (State, roundTripsEveryParameterPagesAndFlags)
{
    std::mt19937 random (7);
    std::uniform_real_distribution<float> unit (0.0f, 1.0f);
    for (auto* parameter : processor.getParameters())
        parameter->setValueNotifyingHost (unit (random));
    processor.fxPage = 5;
    processor.performancePage = 3;
    processor.legacyDynamics = true;
    const auto block = saved (processor);

    ElectricProcessor other;
    restore (other, block);
    ASSERT_EQ (other.getParameters().size(), processor.getParameters().size());
    for (int i = 0; i < processor.getParameters().size(); ++i)
        EXPECT_NEAR (other.getParameters()[i]->getValue(), processor.getParameters()[i]->getValue(), 1e-6f) << i;
    EXPECT_EQ (other.fxPage.load(), 5);
    EXPECT_EQ (other.performancePage.load(), 3);
    EXPECT_TRUE (other.legacyDynamics.load());
    EXPECT_TRUE (other.resetRequested.load());
    // Saving the loaded copy must give identical bytes, which also covers anything in the block
    // that the checks above do not read.
    EXPECT_EQ (saved (other), block);
}

TEST_F (State, writesTheCurrentSchemaWithPlainValues)
{
    processor.setParameter ("ampGain", 20.0f);
    processor.setParameter ("ring", 1.0f);
    processor.setParameter ("ampType", 3.0f);
    const auto xml = xmlOf (saved (processor));
    ASSERT_NE (xml, nullptr);
    EXPECT_TRUE (xml->hasTagName ("KolvarElectricState"));
    EXPECT_EQ (xml->getIntAttribute ("schema"), 8);
    EXPECT_EQ (xml->getNumChildElements(), 112);
    EXPECT_EQ (xml->getChildByAttribute ("id", "ampGain")->getDoubleAttribute ("value"), 20.0);
    EXPECT_EQ (xml->getChildByAttribute ("id", "ring")->getDoubleAttribute ("value"), 1.0);
    EXPECT_EQ (xml->getChildByAttribute ("id", "ampType")->getDoubleAttribute ("value"), 3.0);
    EXPECT_EQ (xml->getFirstChildElement()->getTagName(), "PARAM");

    // The children must follow the processor's own parameter order; index advances in step with
    // the iterator.
    int index = 0;
    for (auto* child : xml->getChildIterator())
        EXPECT_EQ (child->getStringAttribute ("id"),
                   dynamic_cast<juce::RangedAudioParameter*> (processor.getParameters()[index++])->paramID);
}

TEST_F (State, schemaOneMeansLegacyDynamicsAndSavingUpgradesIt)
{
    // With schema absent the block counts as schema 1, and the explicit legacyDynamics of false is
    // overruled. At schema 2 the stored flag is believed, as the last case shows.
    restore (processor, edited (processor, {}, { { "legacyDynamics", false } }, { "schema" }));
    EXPECT_TRUE (processor.legacyDynamics.load());
    EXPECT_EQ (xmlOf (saved (processor))->getIntAttribute ("schema"), 8);

    restore (processor, edited (processor, {}, { { "schema", 1 }, { "legacyDynamics", false } }));
    EXPECT_TRUE (processor.legacyDynamics.load());

    restore (processor, edited (processor, {}, { { "schema", 2 }, { "legacyDynamics", false } }));
    EXPECT_FALSE (processor.legacyDynamics.load());
}

TEST_F (State, missingParametersTakeDefaultsExceptSmoothChordChanges)
{
    processor.setParameter ("capo", 5.0f);
    processor.setParameter ("ampGain", 30.0f);
    // legato starts at 1 in a fresh processor, yet a block without it loads as 0. Asserting the 1
    // first proves that the load changed it.
    ASSERT_EQ (processor.value ("legato"), 1.0f);
    restore (processor, edited (processor, { "legato", "capo", "ampGain" }, {}));
    EXPECT_EQ (processor.value ("legato"), 0.0f);
    EXPECT_EQ (processor.value ("capo"), 0.0f);
    EXPECT_FLOAT_EQ (processor.value ("ampGain"), 12.0f);

    // The completed tree is what the next save starts from.
    EXPECT_EQ (xmlOf (saved (processor))->getNumChildElements(), 112);
}

TEST_F (State, pagesAreLimitedToTheirRanges)
{
    // The two values lie outside their ranges on opposite sides: 9 comes down to 6 and -3 comes up
    // to 0.
    restore (processor, edited (processor, {}, { { "fxPage", 9 }, { "performancePage", -3 } }));
    EXPECT_EQ (processor.fxPage.load(), 6);
    EXPECT_EQ (processor.performancePage.load(), 0);
}

TEST_F (State, outOfRangeAndUnknownValuesAreHarmless)
{
    auto xml = xmlOf (saved (processor));
    xml->getChildByAttribute ("id", "ampGain")->setAttribute ("value", 1000.0);
    auto* unknown = xml->createNewChildElement ("PARAM");
    unknown->setAttribute ("id", "notAParameter");
    unknown->setAttribute ("value", 3);
    juce::MemoryBlock block;
    juce::AudioProcessor::copyXmlToBinary (*xml, block);
    // One load carries both oddities: the stored 1000 is limited to ampGain's upper end of 42, and
    // the child with an unknown ID does not stop the rest from loading.
    restore (processor, block);
    EXPECT_EQ (processor.value ("ampGain"), 42.0f);
}

TEST_F (State, foreignOrMalformedBlocksChangeNothing)
{
    // 33 and page 2 differ from the 1 and 4 inside the blocks below, so a partial load would show
    // up in the comparison.
    processor.setParameter ("ampGain", 33.0f);
    processor.fxPage = 2;
    const auto before = saved (processor);

    const juce::String plainXml = "<KolvarElectricState schema=\"8\" fxPage=\"4\"><PARAM id=\"ampGain\" value=\"1\"/></KolvarElectricState>";
    const juce::String foreign = "<OtherState fxPage=\"4\"><PARAM id=\"ampGain\" value=\"1\"/></OtherState>";
    // Expands recursively in JUCE's parser; must be refused before parsing.
    const juce::String entities = "<!DOCTYPE a [<!ENTITY a \"&a;&a;\">]><a>&a;</a>";
    const juce::String lowerCase = "<!doctype KolvarElectricState [<!entity e \"x\">]><KolvarElectricState fxPage=\"4\"/>";
    const juce::String billionLaughs =
        "<!DOCTYPE KolvarElectricState [<!ENTITY a \"aaaaaaaaaa\"><!ENTITY b \"&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;\">"
        "<!ENTITY c \"&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;\"><!ENTITY d \"&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;\">]>"
        "<KolvarElectricState fxPage=\"4\"><PARAM id=\"ampGain\" value=\"&d;\"/></KolvarElectricState>";

    juce::Array<juce::MemoryBlock> blocks;
    // This block is plain text with usable content but without JUCE's binary header, so it must be
    // refused for its wrapping alone.
    blocks.add (juce::MemoryBlock (plainXml.toRawUTF8(), plainXml.getNumBytesAsUTF8()));
    blocks.add (kolvar::test::binaryBlock (foreign));
    blocks.add (kolvar::test::binaryBlock (entities));
    blocks.add (kolvar::test::binaryBlock (lowerCase));
    blocks.add (kolvar::test::binaryBlock (billionLaughs));
    blocks.add (kolvar::test::binaryBlock ("<KolvarElectricState"));
    // JUCE's marker for binary XML with neither length nor text after it.
    blocks.add (juce::MemoryBlock ("VC2!", 4));
    blocks.add (juce::MemoryBlock());

    for (const auto& block : blocks)
    {
        // Cleared on each pass because an accepted load sets it; a true value afterwards would
        // mean the block got through.
        processor.resetRequested = false;
        restore (processor, block);
        EXPECT_EQ (saved (processor), before) << blocks.indexOf (block);
        EXPECT_FALSE (processor.resetRequested.load()) << blocks.indexOf (block);
    }
    // A null pointer with a non-zero size must be turned away before the data is read.
    processor.setStateInformation (nullptr, 100);
    EXPECT_EQ (saved (processor), before);
}
