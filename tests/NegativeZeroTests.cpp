// A zero is stored and shown as 0, never as a negative zero.

#include "core/Processor.h"

#include <gtest/gtest.h>

#include <cmath>

using acoustic::ElectricProcessor;

TEST (NegativeZero, ZeroValuesAreStoredAndShownWithoutASign)
{
    ElectricProcessor processor;
    int zeros = 0;
    for (auto* p : processor.getParameters())
    {
        auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (p);
        ASSERT_NE (ranged, nullptr);
        const auto& range = ranged->getNormalisableRange();
        // The default and a value set to 0 by the host or the editor.
        for (const float normalised : { ranged->getDefaultValue(), range.start <= 0.0f && range.end >= 0.0f ? range.convertTo0to1 (0.0f) : -1.0f })
        {
            // The -1 stands for a range that does not contain 0, such as the tempo's 40 to 240,
            // and no real normalised value is below 0.
            if (normalised < 0.0f)
                continue;
            const float plain = range.convertFrom0to1 (normalised);
            if (plain != 0.0f)
                continue;
            ++zeros;
            // A plain comparison cannot see the sign, because -0.0f == 0.0f holds.
            EXPECT_FALSE (std::signbit (plain)) << ranged->getParameterID();
            EXPECT_FALSE (ranged->getText (normalised, 32).startsWith ("-")) << ranged->getParameterID() << ": " << ranged->getText (normalised, 32);
        }
    }
    // Keeps the loop from passing without having met enough zeros to test.
    EXPECT_GT (zeros, 10);

    // The saved state writes no "-0".
    processor.setParameter ("ampBass", 0.0f);
    // Moving away and back makes the zero arrive as a change, not as the default already held.
    processor.setParameter ("ampMid", 3.0f);
    processor.setParameter ("ampMid", 0.0f);
    juce::MemoryBlock block;
    processor.getStateInformation (block);
    const auto xml = juce::AudioProcessor::getXmlFromBinary (block.getData(), static_cast<int> (block.getSize()));
    ASSERT_NE (xml, nullptr);
    for (const auto* child : xml->getChildWithTagNameIterator ("PARAM"))
    {
        const auto value = child->getStringAttribute ("value");
        // The prefix alone would also match a value such as -0.7, so the number must be zero too.
        EXPECT_FALSE (value.startsWith ("-0") && value.getDoubleValue() == 0.0) << child->getStringAttribute ("id") << " = " << value;
    }
}
