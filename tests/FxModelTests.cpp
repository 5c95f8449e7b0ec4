/*
 * Checks the effect parameter table, the name and style tables of its pages, the conversion
 * between values and text in both directions, and the default settings. The table from
 * fxParameters() is the common source: tests walk it, look up a row by id, or take a copy with
 * another unit. No test leaves state behind for the next.
 */
#include "dsp/FxModel.h"

#include <gtest/gtest.h>

using namespace acoustic;

namespace
{
// Returns a reference into the table itself. An unknown id throws, which gtest reports as a
// failure of the calling test.
const FxParameter& row (const char* id)
{
    for (const auto& r : fxParameters())
        if (juce::String (r.id) == id)
            return r;
    throw std::runtime_error (id);
}

// Changes a copy of the first row, so the table stays as it was and the other fields keep that
// row's values.
FxParameter withUnit (FxUnit unit)
{
    auto r = fxParameters().front();
    r.unit = unit;
    return r;
}
} // namespace

TEST (FxModel, tableRowsAreContiguousPagesInSlotOrder)
{
    const auto& table = fxParameters();
    // Stops on a wrong size, because rows 33 and 45 are read by literal index below.
    ASSERT_EQ (table.size(), 46u);
    int previousPage = 0;
    for (size_t i = 0; i < table.size(); ++i)
    {
        EXPECT_EQ (table[i].slot, static_cast<int> (i));
        // Pages 0, 0, 1 pass but 0, 1, 0 fails, so the rows of one page stay together.
        EXPECT_GE (static_cast<int> (table[i].page), previousPage);
        EXPECT_LE (table[i].minimum, table[i].defaultValue);
        EXPECT_LE (table[i].defaultValue, table[i].maximum);
        previousPage = static_cast<int> (table[i].page);
    }
    EXPECT_STREQ (table[0].id, "tone");
    EXPECT_STREQ (table[33].id, "reverbDecay");
    EXPECT_STREQ (table[45].id, "limitRelease");
}

TEST (FxModel, pageTables)
{
    const char* names[] { "Tone", "Comp", "Drive", "Mod", "Delay", "Reverb", "Output" };
    const char* switches[] { "toneOn", "compOn", "driveOn", "modOn", "delayOn", "reverbOn", "limiterOn" };
    const char* styles[] { "", "", "driveType", "modType", "delaySync", "reverbType", "" };
    // A count of 0 goes with an empty style id above.
    const int styleCounts[] { 0, 0, 3, 3, 7, 3, 0 };
    for (int p = 0; p < fxPageCount; ++p)
    {
        const auto page = static_cast<FxPage> (p);
        EXPECT_STREQ (fxPageName (page), names[p]);
        EXPECT_STREQ (fxEnableId (page), switches[p]);
        EXPECT_STREQ (fxStyleId (page), styles[p]);
        EXPECT_EQ (fxStyles (page).size(), styleCounts[p]);
    }
    EXPECT_EQ (fxStyles (FxPage::delay)[3], "1/8 dotted");
    EXPECT_EQ (fxStyles (FxPage::drive)[0], "Warm saturation");
}

TEST (FxModel, valueTexts)
{
    const struct
    {
        FxUnit unit;
        double value;
        const char* text;
    } cases[] {
        { FxUnit::hertz, 999.0, "999 Hz" },
        { FxUnit::hertz, 1000.0, "1.00 kHz" },
        { FxUnit::hertz, 9.5, "9.50 Hz" },
        { FxUnit::hertz, 0.32, "0.32 Hz" },
        { FxUnit::hertz, 200.0, "200 Hz" },
        { FxUnit::hertz, 6500.0, "6.50 kHz" },
        { FxUnit::percent, 12.4, "12 %" },
        { FxUnit::percent, 12.5, "13 %" },
        { FxUnit::percent, -12.5, "-13 %" },
        { FxUnit::decibels, -0.7, "-0.7 dB" },
        { FxUnit::milliseconds, 2.0, "2.0 ms" },
        { FxUnit::milliseconds, 350.0, "350 ms" },
        { FxUnit::seconds, 1.8, "1.80 s" },
        { FxUnit::ratio, 6.0, "6.0:1" },
        { FxUnit::toneCutoff, 72.0, "8.83 kHz" },
        { FxUnit::toneCutoff, 0.0, "1.20 kHz" },
        { FxUnit::toneCutoff, 100.0, "19.20 kHz" },
    };
    // The tone cutoff cases follow 1200 Hz * 16^(value / 100): 72 gives about 8834 Hz, shown as
    // 8.83 kHz. Halves of a percent round away from zero.
    for (const auto& c : cases)
        EXPECT_EQ (fxText (withUnit (c.unit), c.value), juce::String (c.text)) << c.value;
}

TEST (FxModel, typedTexts)
{
    EXPECT_DOUBLE_EQ (fxValue (withUnit (FxUnit::hertz), "2.5 kHz"), 2500.0);
    EXPECT_DOUBLE_EQ (fxValue (withUnit (FxUnit::milliseconds), "2.5KHZ"), 2500.0);
    // A lone "k" does not multiply; the line above shows that "KHZ" does, whatever the row's unit.
    EXPECT_DOUBLE_EQ (fxValue (withUnit (FxUnit::percent), "2.5k"), 2.5);
    EXPECT_DOUBLE_EQ (fxValue (withUnit (FxUnit::decibels), "-3 dB"), -3.0);

    const auto& tone = row ("tone");
    EXPECT_NEAR (fxValue (tone, "8.8 kHz"), 71.9, 0.05);
    // A bare number is read as hertz, not as a position: 72 Hz lies below the 1200 Hz end and
    // gives 0.
    EXPECT_DOUBLE_EQ (fxValue (tone, "72"), 0.0);
    EXPECT_DOUBLE_EQ (fxValue (tone, "30 kHz"), 100.0);
    EXPECT_DOUBLE_EQ (fxValue (tone, "1200"), 0.0);
    // The inverse of the curve: 4800 / 1200 = 4, the square root of 16, so halfway.
    EXPECT_NEAR (fxValue (tone, "4800"), 50.0, 1e-9);
}

TEST (FxModel, defaultSettingsAreTheTableDefaults)
{
    const FxSettings settings;
    for (const auto& r : fxParameters())
        EXPECT_EQ (settings.values[static_cast<size_t> (r.slot)], r.defaultValue) << r.id;
    for (bool on : settings.enabled)
        EXPECT_TRUE (on);
    EXPECT_EQ (settings.driveType, 0);
    EXPECT_EQ (settings.modType, 0);
    EXPECT_EQ (settings.reverbType, 0);
    EXPECT_EQ (settings.delaySync, 0);
    EXPECT_EQ (settings.bpm, 100.0);
}
