#include "editor/Editor.h"
#include "support/EditorFixtures.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace acoustic;

namespace
{
struct EditorShell : ::testing::Test
{
    ElectricProcessor processor;
    std::unique_ptr<juce::AudioProcessorEditor> editor { processor.createEditor() };

    ElectricEditor& shell() { return *dynamic_cast<ElectricEditor*> (editor.get()); }

    // What a host does with a size it wants: ask the editor's constrainer, then apply the answer.
    juce::Rectangle<int> offer (int width, int height)
    {
        auto* constrainer = editor->getConstrainer();
        juce::Rectangle<int> bounds (0, 0, width, height);
        constrainer->checkBounds (bounds, editor->getBounds(), {}, false, false, false, false);
        editor->setSize (bounds.getWidth(), bounds.getHeight());
        return editor->getBounds();
    }
};
} // namespace

TEST_F (EditorShell, processorReturnsTheInstrumentEditorAtItsLogicalSize)
{
    ASSERT_NE (dynamic_cast<ElectricEditor*> (editor.get()), nullptr);
    EXPECT_EQ (editor->getWidth(), 1320);
    EXPECT_EQ (editor->getHeight(), 850);
    EXPECT_TRUE (editor->isResizable());
    EXPECT_NE (editor->resizableCorner, nullptr) << "a corner resizer besides host resizing";
    EXPECT_EQ (shell().view.getBounds(), juce::Rectangle<int> (0, 0, 1320, 850));
    EXPECT_TRUE (shell().view.getTransform().isIdentity());
    EXPECT_EQ (shell().tooltips.getParentComponent(), editor.get());
}

TEST_F (EditorShell, hostSizesAreLimitedAndKeepTheAspectRatio)
{
    const double ratio = 1320.0 / 850.0;
    struct Case
    {
        int offeredWidth, offeredHeight;
        int expectedWidth, expectedHeight; // 0 = only the general rules are checked
    };
    const Case cases[] {
        { 1000, 700, 1100, 708 },  // below both minimums
        { 3000, 3000, 1848, 1190 }, // above both maximums (1.4 x the logical size)
        { 1320, 850, 1320, 850 },
        { 1584, 1020, 1584, 1020 }, // 1.2 x exactly
        { 1500, 850, 0, 0 },
        { 1200, 1100, 0, 0 },
        { 1100, 2000, 0, 0 },
    };

    for (const auto& c : cases)
    {
        const auto bounds = offer (c.offeredWidth, c.offeredHeight);
        SCOPED_TRACE (juce::String (c.offeredWidth) + " x " + juce::String (c.offeredHeight) + " -> " + bounds.toString());
        if (c.expectedWidth > 0)
        {
            EXPECT_EQ (bounds.getWidth(), c.expectedWidth);
            EXPECT_EQ (bounds.getHeight(), c.expectedHeight);
        }
        EXPECT_GE (bounds.getWidth(), 1100);
        EXPECT_LE (bounds.getWidth(), 1848);
        EXPECT_GE (bounds.getHeight(), 708);
        EXPECT_LE (bounds.getHeight(), 1190);
        // Whole pixels: the height is the ratio's height for that width, give or take one pixel.
        EXPECT_LE (std::abs (bounds.getWidth() / ratio - bounds.getHeight()), 1.0);
    }
}

TEST_F (EditorShell, viewIsScaledAsAWholeAndKeepsItsCoordinates)
{
    editor->setVisible (true);
    for (const auto& size : { juce::Point<int> (1100, 708), juce::Point<int> (1848, 1190), juce::Point<int> (1584, 1020) })
    {
        editor->setSize (size.x, size.y);
        auto& view = shell().view;
        EXPECT_EQ (view.getBounds(), juce::Rectangle<int> (0, 0, 1320, 850));

        for (const auto& p : { juce::Point<float> (100.0f, 50.0f), juce::Point<float> (1000.0f, 700.0f),
                               juce::Point<float> (size.x - 1.0f, size.y - 1.0f) })
        {
            const auto local = view.getLocalPoint (editor.get(), p);
            EXPECT_NEAR (local.x, p.x * 1320.0f / size.x, 1.0e-3f);
            EXPECT_NEAR (local.y, p.y * 850.0f / size.y, 1.0e-3f);
        }

        // The strum-down button's centre in view coordinates, found at the scaled window point.
        auto* strumDown = editortest::findById<juce::Button> (view, "strum-down");
        ASSERT_NE (strumDown, nullptr);
        const juce::Point<int> windowPoint (juce::roundToInt (94.0 * size.x / 1320.0), juce::roundToInt (447.0 * size.y / 850.0));
        EXPECT_EQ (editor->getComponentAt (windowPoint), strumDown);
    }
}

TEST_F (EditorShell, aClickAtAWindowPointReachesTheScaledViewPoint)
{
    editor->setSize (1100, 708);
    editortest::showOnDesktop (*editor);
    auto* peer = editor->getPeer();
    ASSERT_NE (peer, nullptr);
    editortest::drainCommands (processor);

    // The "Stop" button spans (452, 427, 82, 40) in the view: its centre (493, 447) is at this window point.
    const juce::Point<float> at (493.0f * 1100.0f / 1320.0f, 447.0f * 708.0f / 850.0f);
    const auto time = juce::Time::getMillisecondCounter();
    peer->handleMouseEvent (juce::MouseInputSource::InputSourceType::mouse, at, juce::ModifierKeys::leftButtonModifier,
                            juce::MouseInputSource::defaultPressure, 0.0f, time);
    peer->handleMouseEvent (juce::MouseInputSource::InputSourceType::mouse, at, juce::ModifierKeys(),
                            juce::MouseInputSource::defaultPressure, 0.0f, time + 30);

    const auto commands = editortest::drainCommands (processor);
    ASSERT_EQ (commands.size(), 1u);
    EXPECT_EQ (commands[0].type, GuitarCommand::stop);
    editor->removeFromDesktop();
}

TEST_F (EditorShell, viewPollsTheProcessor24TimesASecond)
{
    auto& view = shell().view;
    view.timerCallback();
    EXPECT_TRUE (view.isTimerRunning());
    EXPECT_EQ (view.getTimerInterval(), 1000 / 24);
}
