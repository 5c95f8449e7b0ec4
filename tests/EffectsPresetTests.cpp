/*
 * Checks the effect preset table as plain data, without rendering audio. The first test pins how
 * many presets a page holds, and the second cross-checks their values against the parameter table
 * for page, range and duplicates. The last one picks out single entries by position, so reordering
 * presets or their values breaks it even when the numbers stay valid.
 */
#include "dsp/FxPresets.h"

#include <gtest/gtest.h>

#include <set>

using namespace acoustic;

TEST (EffectsPresets, CountsPerPage)
{
    // Indexed by the numeric value of FxPage, so the counts must follow the enum's order.
    const size_t expected[fxPageCount] { 5, 5, 5, 6, 7, 7, 4 };
    for (int page = 0; page < fxPageCount; ++page)
        EXPECT_EQ (fxPresets (static_cast<FxPage> (page)).size(), expected[page]) << fxPageName (static_cast<FxPage> (page));
}

TEST (EffectsPresets, EverySlotBelongsToItsPageAndLiesInRange)
{
    const auto& table = fxParameters();
    for (int page = 0; page < fxPageCount; ++page)
    {
        const auto p = static_cast<FxPage> (page);
        std::set<juce::String> names;
        for (const auto& preset : fxPresets (p))
        {
            // The set is new for each page, so two pages may share a preset name but one page may
            // not repeat it.
            EXPECT_TRUE (names.insert (preset.name).second) << "duplicate " << preset.name;
            std::set<int> slots;
            for (const auto& v : preset.values)
            {
                // These two checks must stop the test, because the slot indexes the parameter
                // table on the next line.
                ASSERT_GE (v.slot, 0);
                ASSERT_LT (v.slot, fxParameterCount);
                const auto& row = table[static_cast<size_t> (v.slot)];
                EXPECT_EQ (row.page, p) << preset.name << " sets " << row.id;
                EXPECT_GE (v.value, row.minimum) << preset.name << " " << row.id;
                EXPECT_LE (v.value, row.maximum) << preset.name << " " << row.id;
                EXPECT_TRUE (slots.insert (v.slot).second) << preset.name << " sets " << row.id << " twice";
            }
            const int styles = fxStyles (p).size();
            // On the delay page the list from fxStyles bounds the sync division instead of a
            // style, so style must stay 0. On the other pages the roles swap.
            if (p == FxPage::delay)
            {
                EXPECT_EQ (preset.style, 0);
                EXPECT_GE (preset.sync, 0);
                EXPECT_LT (preset.sync, styles);
            }
            else
            {
                EXPECT_EQ (preset.sync, 0);
                EXPECT_GE (preset.style, 0);
                // A page without styles gives 0 here. Raising the bound to 1 leaves style 0 as the
                // one accepted value.
                EXPECT_LT (preset.style, std::max (styles, 1));
            }
        }
    }
}

TEST (EffectsPresets, SelectedEntries)
{
    const auto slotOf = [] (const char* id) {
        for (const auto& row : fxParameters())
            if (juce::String (row.id) == id)
                return row.slot;
        return -1;
    };

    const auto& tone = fxPresets (FxPage::tone);
    EXPECT_STREQ (tone[0].name, "Balanced");
    EXPECT_TRUE (tone[0].values.empty());
    EXPECT_TRUE (fxPresets (FxPage::comp)[0].values.empty());
    EXPECT_STREQ (fxPresets (FxPage::output)[0].name, "Unity");
    EXPECT_TRUE (fxPresets (FxPage::output)[0].values.empty());

    // "Warm nylon" keeps its values in stored order.
    ASSERT_EQ (tone[1].values.size(), 4u);
    EXPECT_EQ (tone[1].values[0].slot, slotOf ("tone"));
    EXPECT_EQ (tone[1].values[0].value, 48.0f);
    EXPECT_EQ (tone[1].values[3].slot, slotOf ("lowCut"));
    EXPECT_EQ (tone[1].values[3].value, 45.0f);

    const auto& pingPong = fxPresets (FxPage::delay)[2];
    EXPECT_STREQ (pingPong.name, "Dotted ping-pong");
    EXPECT_EQ (pingPong.sync, 3);
    for (const auto& v : pingPong.values)
        EXPECT_NE (v.slot, slotOf ("delayTime")); // the time stays at its default

    // Index 2 is the last of the three drive styles, and the level is expected as the last stored
    // value.
    const auto& fuzz = fxPresets (FxPage::drive)[3];
    EXPECT_STREQ (fuzz.name, "Vintage fuzz");
    EXPECT_EQ (fuzz.style, 2);
    EXPECT_EQ (fuzz.values.back().slot, slotOf ("driveLevel"));
    EXPECT_EQ (fuzz.values.back().value, -14.0f);

    const auto& dream = fxPresets (FxPage::reverb)[6];
    EXPECT_STREQ (dream.name, "Dream space");
    EXPECT_EQ (dream.style, 1);
    EXPECT_EQ (dream.values[1].value, 11.0f);
    EXPECT_STREQ (fxPresets (FxPage::mod)[5].name, "Rotating phase");
    EXPECT_EQ (fxPresets (FxPage::mod)[5].values[1].value, 2.2f);

    // One table for the whole process.
    EXPECT_EQ (&fxPresets (FxPage::mod), &fxPresets (FxPage::mod));
}
