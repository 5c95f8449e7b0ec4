// The preset store's "modified" flag: a live value counts as changed only when it is more than
// 0.0001 away from the loaded preset's value, in plain units, either way.

#include "support/PresetFixtures.h"

#include <gtest/gtest.h>

using presettest::PresetRig;

TEST (PresetStoreRule, ModifiedOnlyBeyondTheToleranceEitherWay)
{
    struct Case { const char* id; float saved; float delta; bool modified; };
    const Case cases[] {
        { "ampGain", 21.0f, 0.00008f, false },
        { "ampGain", 21.0f, -0.00008f, false },
        { "ampGain", 21.0f, 0.00013f, true },
        { "ampGain", 21.0f, -0.00013f, true },
        { "pedalTone", 50.0f, 0.00007f, false },
        { "pedalTone", 50.0f, 0.0002f, true },
        { "ampLevel", -3.0f, -0.00006f, false },
        { "ampLevel", -3.0f, -0.00015f, true },
    };
    for (const auto& c : cases)
    {
        PresetRig rig;
        rig.processor->setParameter (c.id, c.saved);
        ASSERT_TRUE (rig.presets().save ("Edge", rig.presets().snapshot(), false).wasOk());
        rig.processor->setParameter (c.id, c.saved + 5.0f);
        ASSERT_EQ (rig.presets().load (rig.folder().getChildFile ("Edge.kelectric")), "");
        ASSERT_FALSE (rig.presets().selection().modified) << c.id;

        // The host's normalised value carries the change: check what the parameter really holds.
        rig.processor->setParameter (c.id, c.saved + c.delta);
        const float held = rig.processor->value (c.id) - c.saved;
        ASSERT_NEAR (held, c.delta, 0.00002f) << c.id << " cannot hold the step";
        EXPECT_EQ (rig.presets().selection().modified, c.modified) << c.id << " moved by " << held;
    }
}
