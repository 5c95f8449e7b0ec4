#pragma once

// Tests whose windows must really open (dialogs, menus, keyboard focus, a hosted editor's own
// window) need a display; without one JUCE's windows crash or never take the focus. Such a test
// starts with KOLVAR_NEEDS_DISPLAY(), which skips it with a clear message when there is none
// (CI runs the suite under xvfb-run).

#include <juce_gui_basics/juce_gui_basics.h>

#include <gtest/gtest.h>

namespace kolvar::testing
{
inline bool haveDisplay()
{
    return juce::Desktop::getInstance().getDisplays().getPrimaryDisplay() != nullptr;
}
} // namespace kolvar::testing

#define KOLVAR_NEEDS_DISPLAY()                                                                        \
    if (! kolvar::testing::haveDisplay())                                                             \
        GTEST_SKIP() << "needs a display for windows of its own (none found): run it under xvfb-run -a"
