/*
 * Drives the plug-in editor and its parts as a host or user would, and checks sizes, scaling,
 * input routing, painted pixels and the about overlay. EditorShell makes a processor and the
 * editor it returns; input tests send events through the editor's window peer and count the
 * commands that then wait in the processor, draining the queue beforehand so that only their own
 * input shows. The look tests paint into cleared off-screen images and read pixels back.
 * AboutOverlay places the overlay in a plain host component, so its open, close and focus rules
 * are tested without an editor.
 */
#include "editor/Editor.h"
#include "editor/Style.h"
#include "support/EditorFixtures.h"
#include "support/NeedsDisplay.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace acoustic;

namespace
{
struct EditorShell : ::testing::Test
{
    ElectricProcessor processor;
    // Declared after the processor and therefore destroyed before it: an editor refers to its
    // processor, so the processor has to outlive it.
    std::unique_ptr<juce::AudioProcessorEditor> editor { processor.createEditor() };

    // Dereferences the cast directly, so it holds only while the processor creates an
    // ElectricEditor; the first test asserts exactly that.
    ElectricEditor& shell() { return *dynamic_cast<ElectricEditor*> (editor.get()); }

    // What a host does with a size it wants: ask the editor's constrainer, then apply the answer.
    juce::Rectangle<int> offer (int width, int height)
    {
        auto* constrainer = editor->getConstrainer();
        juce::Rectangle<int> bounds (0, 0, width, height);
        // The rectangle is corrected in place. The four false flags say that no edge is being
        // dragged, so the size is judged as a whole, and the empty rectangle gives no screen
        // limits. The current bounds go in as the old ones, so an answer can depend on the size
        // the previous offer left behind.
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
    // At the logical size the scale is 1, so the view needs no transform.
    EXPECT_TRUE (shell().view.getTransform().isIdentity());
    // A tooltip window with a parent is drawn inside that parent and not as a desktop window of
    // its own.
    EXPECT_EQ (shell().tooltips.getParentComponent(), editor.get());
}

// Offers a run of sizes to one editor, each starting from the result of the one before. The limits
// are 1100 x 708 and 1848 x 1190: the upper pair is 1.4 times 1320 x 850, and 708 is 1100 x 850 /
// 1320 = 708.33 rounded to a whole pixel.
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
        // Set after the offer because the trace text includes the resulting bounds.
        SCOPED_TRACE (juce::String (c.offeredWidth) + " x " + juce::String (c.offeredHeight) + " -> " + bounds.toString());
        if (c.expectedWidth > 0)
        {
            EXPECT_EQ (bounds.getWidth(), c.expectedWidth);
            EXPECT_EQ (bounds.getHeight(), c.expectedHeight);
        }
        // These checks run for the rows with exact expectations too, so a row with zeros still has
        // to land within the limits and on the ratio.
        EXPECT_GE (bounds.getWidth(), 1100);
        EXPECT_LE (bounds.getWidth(), 1848);
        EXPECT_GE (bounds.getHeight(), 708);
        EXPECT_LE (bounds.getHeight(), 1190);
        // Whole pixels: the height is the ratio's height for that width, give or take one pixel.
        EXPECT_LE (std::abs (bounds.getWidth() / ratio - bounds.getHeight()), 1.0);
    }
}

// The view keeps its 1320 x 850 layout at each window size, and only its transform changes.
// Positions inside the view can therefore be written as constants whatever the window size.
TEST_F (EditorShell, viewIsScaledAsAWholeAndKeepsItsCoordinates)
{
    // getComponentAt finds visible components only, so the hit test below needs the editor to be
    // shown.
    editor->setVisible (true);
    for (const auto& size : { juce::Point<int> (1100, 708), juce::Point<int> (1848, 1190), juce::Point<int> (1584, 1020) })
    {
        editor->setSize (size.x, size.y);
        auto& view = shell().view;
        EXPECT_EQ (view.getBounds(), juce::Rectangle<int> (0, 0, 1320, 850));

        // The last point is the window's bottom-right pixel, which must still map inside the view:
        // at a width of 1848, x = 1847 becomes 1319.29.
        for (const auto& p : { juce::Point<float> (100.0f, 50.0f), juce::Point<float> (1000.0f, 700.0f),
                               juce::Point<float> (size.x - 1.0f, size.y - 1.0f) })
        {
            const auto local = view.getLocalPoint (editor.get(), p);
            // Each axis has its own factor, because whole-pixel sizes miss the exact ratio
            // slightly. In a window of 1100 x 708, y = 50 maps to 50 x 850 / 708 = 60.03; using
            // the width's factor for both axes would give 60.00 and miss the tolerance.
            EXPECT_NEAR (local.x, p.x * 1320.0f / size.x, 1.0e-3f);
            EXPECT_NEAR (local.y, p.y * 850.0f / size.y, 1.0e-3f);
        }

        // The strum-down button's centre in view coordinates, found at the scaled window point.
        auto* strumDown = editortest::findById<juce::Button> (view, "strum-down");
        // Asserted because a null button would equal a null result from getComponentAt, and the
        // comparison below would then pass with nothing found.
        ASSERT_NE (strumDown, nullptr);
        // In the 1100 x 708 window the centre (94, 447) becomes (78.33, 372.33), rounded to (78,
        // 372).
        const juce::Point<int> windowPoint (juce::roundToInt (94.0 * size.x / 1320.0), juce::roundToInt (447.0 * size.y / 850.0));
        EXPECT_EQ (editor->getComponentAt (windowPoint), strumDown);
    }
}

TEST_F (EditorShell, aClickAtAWindowPointReachesTheScaledViewPoint)
{
    // Sized away from 1320 x 850, so that a click taken without the view's scaling would land on
    // the wrong view point.
    editor->setSize (1100, 708);
    editortest::showOnDesktop (*editor);
    auto* peer = editor->getPeer();
    ASSERT_NE (peer, nullptr);
    // Empties the queue, so that the count after the click covers the click alone.
    editortest::drainCommands (processor);

    // The "Stop" button spans (452, 427, 82, 40) in the view: its centre (493, 447) is at this window point.
    const juce::Point<float> at (493.0f * 1100.0f / 1320.0f, 447.0f * 708.0f / 850.0f);
    const auto time = juce::Time::getMillisecondCounter();
    // A click is two events at the same point: the left button modifier marks the press, and the
    // empty modifiers 30 ms later mark the release.
    peer->handleMouseEvent (juce::MouseInputSource::InputSourceType::mouse, at, juce::ModifierKeys::leftButtonModifier,
                            juce::MouseInputSource::defaultPressure, 0.0f, time);
    peer->handleMouseEvent (juce::MouseInputSource::InputSourceType::mouse, at, juce::ModifierKeys(),
                            juce::MouseInputSource::defaultPressure, 0.0f, time + 30);

    const auto commands = editortest::drainCommands (processor);
    // Must stop the test on a wrong count, since the next line reads the first element.
    ASSERT_EQ (commands.size(), 1u);
    EXPECT_EQ (commands[0].type, GuitarCommand::stop);
    editor->removeFromDesktop();
}

TEST_F (EditorShell, viewPollsTheProcessor24TimesASecond)
{
    auto& view = shell().view;
    // Runs one poll by hand, without a message loop, and then checks that the poll has left the
    // timer running.
    view.timerCallback();
    EXPECT_TRUE (view.isTimerRunning());
    // Integer division gives 41 ms, so the real rate is slightly above 24 per second.
    EXPECT_EQ (view.getTimerInterval(), 1000 / 24);
}

//==============================================================================================
// Look

namespace
{
// Opaque ARGB values written out here and not read from the style code, so a change to the palette
// shows up as a failing test.
const juce::Colour gold (0xFF80CAFF), teal (0xFFD3B88C), ink (0xFFF0EADE), background (0xFF12151C);
const juce::Colour unlitFill (0xFF2C3543), unlitOutline (0xFF52667C);

// Paints the button's background alone and returns (centre pixel, top-edge pixel).
std::pair<juce::Colour, juce::Colour> paintedBackground (ElectricLook& look, juce::TextButton& button, bool over, bool down)
{
    // Cleared to transparent, so any colour read back was put there by the look.
    juce::Image image (juce::Image::ARGB, button.getWidth(), button.getHeight(), true);
    juce::Graphics g (image);
    // Red is not among the expected colours, so a look that filled with the colour passed in, and
    // not with its own choice, would fail.
    look.drawButtonBackground (g, button, juce::Colours::red, over, down);
    // For a 60 x 30 button these are the pixels (30, 15) and (30, 0). The edge pixel is taken
    // mid-width, away from the corners.
    return { image.getPixelAt (button.getWidth() / 2, button.getHeight() / 2), image.getPixelAt (button.getWidth() / 2, 0) };
}
} // namespace

// A button that is off gets the unlit pair whatever its id or property. One that is on has a gold
// outline and a gold fill, except a chord-note button that is not a root tone, whose fill is teal.
TEST (ElectricLookTest, buttonFillAndOutlineFollowToggleStateAndRootTone)
{
    ElectricLook look;
    struct Case
    {
        const char* id;
        int rootTone; // -1 = no property
        bool on;
        juce::Colour fill, outline;
    };
    const Case cases[] {
        { "strum-down", -1, false, unlitFill, unlitOutline },
        { "strum-down", -1, true, gold, gold },
        { "strum-down", 0, true, gold, gold },        // only chord-note buttons read the property
        { "chord-note-2", -1, true, teal, gold },     // no property: not a root tone
        { "chord-note-2", 0, true, teal, gold },
        { "chord-note-2", 1, true, gold, gold },
        { "chord-note-5", 1, false, unlitFill, unlitOutline },
        { "performance-amp", -1, true, gold, gold },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.id) + " rootTone " + juce::String (c.rootTone) + (c.on ? " on" : " off"));
        juce::TextButton button ("x");
        button.setComponentID (c.id);
        // The size has to be set before painting, because the test image takes its dimensions from
        // the button.
        button.setSize (60, 30);
        if (c.rootTone >= 0)
            button.getProperties().set ("rootTone", c.rootTone == 1);
        button.setToggleState (c.on, juce::dontSendNotification);

        // The static functions are checked first and the painted pixels after them, so the
        // painting is held to the same choice of colours.
        EXPECT_EQ (ElectricLook::buttonFill (button), c.fill);
        EXPECT_EQ (ElectricLook::buttonOutline (button), c.outline);
        const auto [centre, edge] = paintedBackground (look, button, false, false);
        EXPECT_EQ (centre, c.fill);
        EXPECT_EQ (edge, c.outline);

        // Pressed and hovered brighten the fill, pressed more.
        EXPECT_EQ (paintedBackground (look, button, true, false).first, c.fill.brighter (0.08f));
        EXPECT_EQ (paintedBackground (look, button, false, true).first, c.fill.brighter (0.15f));
        // When both flags are set, the pressed brightness wins and the two do not add up.
        EXPECT_EQ (paintedBackground (look, button, true, true).first, c.fill.brighter (0.15f));

        // The painting sets the text colours: dark on the accent, light on the dark fill.
        EXPECT_EQ (button.findColour (juce::TextButton::textColourOnId), background);
        EXPECT_EQ (button.findColour (juce::TextButton::textColourOffId), ink);
    }
}

TEST (ElectricLookTest, dialMarginIsSevenPercentBetweenThreeAndSeven)
{
    struct Case
    {
        int height;
        float margin;
    };
    // Shows both clamps: 42 x 0.07 = 2.94 is raised to 3, 50 gives 3.5 unclamped, and 200 x 0.07 =
    // 14 is cut to 7.
    const Case cases[] { { 20, 3.0f }, { 0, 3.0f }, { 42, 3.0f }, { 50, 3.5f }, { 70, 4.9f }, { 100, 7.0f }, { 200, 7.0f } };
    for (const auto& c : cases)
        EXPECT_NEAR (ElectricLook::dialMargin (c.height), c.margin, 1.0e-5f) << c.height;

    // The painted track: a dial 200 high and 200 wide has radius (200 - 14) / 2 = 93 around (100, 100).
    ElectricLook look;
    juce::Slider slider;
    juce::Image image (juce::Image::ARGB, 200, 200, true);
    {
        // The graphics context ends with this scope, so drawing is finished before any pixel is
        // read.
        juce::Graphics g (image);
        // The slider position 1.0 is full value. The last two numbers before the slider are the
        // start and end angles in radians, clockwise from the top; 3/2 pi = 4.712 lies between
        // them.
        look.drawRotarySlider (g, 0, 0, 200, 200, 1.0f, 3.8327432f, 8.7336273f, slider);
    }
    // At full value the value arc covers the track; its leftmost point (angle 3/2 pi) lies at x = 100 - 93.
    EXPECT_EQ (image.getPixelAt (7, 100), gold);
    EXPECT_EQ (image.getPixelAt (3, 100).getAlpha(), 0) << "nothing in the margin";
}

TEST (ElectricLookTest, fontsAndColours)
{
    ElectricLook look;
    juce::TextButton button;
    juce::ComboBox box;
    // "Segoe UI" where it is installed; elsewhere the editor's embedded face, bold where asked.
    const bool segoe = juce::Font::findAllTypefaceNames().contains ("Segoe UI");
    const juce::String face = segoe ? "Segoe UI" : style::embeddedTypefaceName;
    const auto buttonFont = look.getTextButtonFont (button, 30);
    EXPECT_EQ (buttonFont.getTypefaceName(), face);
    EXPECT_FLOAT_EQ (buttonFont.getHeight(), 14.0f);
    EXPECT_TRUE (buttonFont.isBold());
    const auto boxFont = look.getComboBoxFont (box);
    EXPECT_EQ (boxFont.getTypefaceName(), face);
    EXPECT_FLOAT_EQ (boxFont.getHeight(), 14.0f);
    EXPECT_FALSE (boxFont.isBold());

    struct Row
    {
        int id;
        juce::uint32 argb;
    };
    const Row rows[] {
        { juce::ComboBox::backgroundColourId, 0xFF141A25 }, { juce::ComboBox::textColourId, 0xFFF0EADE },
        { juce::ComboBox::outlineColourId, 0xFF45546B },    { juce::ComboBox::arrowColourId, 0xFF80CAFF },
        { juce::PopupMenu::backgroundColourId, 0xFF202630 }, { juce::PopupMenu::highlightedBackgroundColourId, 0xFF365978 },
        { juce::Label::textColourId, 0xFFF0EADE },          { juce::Slider::textBoxTextColourId, 0xFF80CAFF },
        { juce::Slider::textBoxOutlineColourId, 0x00000000 }, { juce::ToggleButton::tickColourId, 0xFFD3B88C },
        { juce::TextEditor::focusedOutlineColourId, 0xFF80CAFF }, { juce::TooltipWindow::backgroundColourId, 0xFFF0EADE },
        { juce::TooltipWindow::textColourId, 0xFF12151C },
    };
    // Colours are compared as raw ARGB, alpha included, so the text box outline must be fully
    // transparent. The id is printed in hex, the way JUCE's headers write colour ids.
    for (const auto& row : rows)
        EXPECT_EQ (look.findColour (row.id).getARGB(), row.argb) << std::hex << row.id;
}

// A bold title really is drawn heavier than a plain one (a missing face must not lose the weight).
TEST (ElectricLookTest, boldTextIsDrawnBold)
{
    // Measures how much ink the text lays down by summing the alpha of each pixel on a transparent
    // image. Inside this test the name hides the colour of the same name above.
    const auto ink = [] (bool bold)
    {
        juce::Image image (juce::Image::ARGB, 400, 60, true);
        {
            juce::Graphics g (image);
            g.setColour (juce::Colours::white);
            g.setFont (acoustic::style::font (31.0f, bold));
            g.drawText ("ELECTRIC", 0, 0, 400, 60, juce::Justification::centredLeft, false);
        }
        double sum = 0.0;
        for (int y = 0; y < image.getHeight(); ++y)
            for (int x = 0; x < image.getWidth(); ++x)
                sum += image.getPixelAt (x, y).getFloatAlpha();
        return sum;
    };
    // If the bold request fell back to the plain face, both sums would be equal and the 15 percent
    // margin would not be met.
    EXPECT_GT (ink (true), 1.15 * ink (false));
}

//==============================================================================================
// About overlay

namespace
{
// Holds the overlay and a stand-alone parent for it. Adding a component to a JUCE parent does not
// pass ownership, so the fixture still owns the overlay and its button.
struct AboutOverlay : ::testing::Test
{
    kolvar::InstrumentAbout about { gold, "Sampled Electric Guitar" };
    juce::Component host;

    AboutOverlay()
    {
        host.setSize (1320, 850);
        host.addAndMakeVisible (about.aboutButton);
        // Added without being made visible, so each test starts with the overlay closed while its
        // button is showing.
        host.addChildComponent (about);
        about.setBounds (host.getLocalBounds());
    }

    ~AboutOverlay() override
    {
        // Modal state is global to the process, so a test that ends with the overlay open, for
        // instance after a failed assertion, must not leave it to the next one.
        if (about.isCurrentlyModal())
            about.exitModalState (0);
    }

    // A press at `down` and a release at `up`, in the overlay's coordinates.
    void click (juce::Point<float> down, juce::Point<float> up)
    {
        const auto now = juce::Time::getCurrentTime();
        // Only the release is delivered, but it carries the press position with it, and the last
        // argument marks it as a drag when the two points differ. The overlay thus has to judge
        // both ends of the gesture from this one event.
        const juce::MouseEvent event (juce::Desktop::getInstance().getMainMouseSource(), up, {},
                                      juce::MouseInputSource::defaultPressure, 0.0f, 0.0f, 0.0f, 0.0f, &about, &about,
                                      now, down, now, 1, down != up);
        about.mouseUp (event);
    }
};
} // namespace

TEST_F (AboutOverlay, identityAndLayout)
{
    EXPECT_EQ (about.getComponentID(), "instrument-about");
    EXPECT_EQ (about.getTitle(), "About Kolvar Electric");
    // The last sentence is the text given to the constructor in the fixture.
    EXPECT_EQ (about.getDescription(), "Kolvar Electric by Kolvar Audio. Version 5.2.0 / 2027 reissue. Sampled Electric Guitar");
    EXPECT_TRUE (about.isKeyboardFocusContainer());
    EXPECT_EQ (about.aboutButton.getComponentID(), "open-about");
    EXPECT_EQ (about.aboutButton.getTitle(), "About Kolvar Electric");
    EXPECT_EQ (about.aboutButton.getButtonText(), "ABOUT");
    EXPECT_EQ (about.closeButton.getComponentID(), "close-about");
    EXPECT_EQ (about.closeButton.getTitle(), "Close About");
    EXPECT_EQ (about.closeButton.getParentComponent(), &about);
    EXPECT_EQ (about.aboutButton.getParentComponent(), &host) << "placed by the host, not by the overlay";
    EXPECT_FALSE (about.isVisible());

    // Card (445, 287, 430, 275) in a 1320 x 850 overlay.
    EXPECT_EQ (about.card(), juce::Rectangle<int> (445, 287, 430, 275));
    // The links sit 24 pixels in from both card sides, 445 + 24 = 469 and 430 - 48 = 382, and the
    // second begins where the first ends, at 452 + 23 = 475.
    EXPECT_EQ (about.siteLink1.getBounds(), juce::Rectangle<int> (469, 452, 382, 23));
    EXPECT_EQ (about.siteLink2.getBounds(), juce::Rectangle<int> (469, 475, 382, 23));
    EXPECT_EQ (about.closeButton.getBounds(), juce::Rectangle<int> (610, 524, 100, 30));
    EXPECT_EQ (about.siteLink1.findColour (juce::HyperlinkButton::textColourId), gold);

    about.setBounds (0, 0, 1001, 700); // odd sizes round down
    // Here (1001 - 430) / 2 = 285.5 and (700 - 275) / 2 = 212.5.
    EXPECT_EQ (about.card().getPosition(), juce::Point<int> (285, 212));
}

TEST_F (AboutOverlay, opensAndClosesByItsRules)
{
    about.aboutButton.triggerClick();
    // triggerClick only posts a message, so the message loop has to run before the overlay can
    // appear.
    ASSERT_TRUE (editortest::pumpUntil ([this] { return about.isVisible(); }));
    EXPECT_TRUE (about.isCurrentlyModal());

    struct Case
    {
        const char* name;
        juce::Point<float> down, up;
        bool closes;
    };
    const juce::Point<float> inside (660.0f, 400.0f), outside (100.0f, 100.0f), corner (445.0f, 287.0f), beyond (444.0f, 287.0f);
    // The overlay closes only when press and release both lie outside the card. The left and top
    // edges belong to the card: x = 445 counts as inside and x = 444 as outside.
    const Case cases[] {
        { "inside to inside", inside, inside, false },
        { "drag from the card to outside", inside, outside, false },
        { "press outside, release on the card", outside, inside, false },
        { "the card's top-left pixel is inside", corner, corner, false },
        { "one pixel left of the card", beyond, beyond, true },
        { "outside to outside", outside, { 1300.0f, 840.0f }, true },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // Reopens the overlay after a case that closed it and has no effect after one that did
        // not, so the order of the cases does not matter.
        about.open();
        click (c.down, c.up);
        EXPECT_EQ (about.isVisible(), ! c.closes);
        EXPECT_EQ (about.isCurrentlyModal(), ! c.closes);
    }

    about.open();
    about.open(); // already open: nothing more
    EXPECT_TRUE (about.isCurrentlyModal());
    about.closeButton.triggerClick();
    ASSERT_TRUE (editortest::pumpUntil ([this] { return ! about.isVisible(); }));
    EXPECT_FALSE (about.isCurrentlyModal());
    // A single close must undo both open calls: a second modal entry would still be current here.
    EXPECT_EQ (juce::Component::getCurrentlyModalComponent(), nullptr);
}

// The return value tells JUCE whether the key was consumed: false lets it travel on to the parent.
// The overlay takes Escape only while it is open, so once closed it does not swallow the key.
TEST_F (AboutOverlay, escapeClosesOnlyAnOpenOverlay)
{
    EXPECT_FALSE (about.keyPressed (juce::KeyPress (juce::KeyPress::escapeKey))) << "hidden: the key is someone else's";
    about.open();
    EXPECT_FALSE (about.keyPressed (juce::KeyPress (juce::KeyPress::spaceKey))) << "other keys: the view decides";
    EXPECT_TRUE (about.isVisible());
    EXPECT_TRUE (about.keyPressed (juce::KeyPress (juce::KeyPress::escapeKey)));
    EXPECT_FALSE (about.isVisible());
    EXPECT_FALSE (about.keyPressed (juce::KeyPress (juce::KeyPress::escapeKey)));
}

TEST_F (AboutOverlay, focusMovesToCloseAndBackToAbout)
{
    KOLVAR_NEEDS_DISPLAY();
    // A component can hold the keyboard focus only while it is showing in a desktop window.
    editortest::showOnDesktop (host);
    about.open();
    EXPECT_TRUE (about.closeButton.hasKeyboardFocus (false));
    about.close();
    EXPECT_TRUE (about.aboutButton.hasKeyboardFocus (false));

    // Off screen there is no focus to hand over, and opening still works.
    host.removeFromDesktop();
    about.open();
    EXPECT_TRUE (about.isVisible());
    EXPECT_FALSE (about.closeButton.hasKeyboardFocus (false));
    about.close();
}

// With neither flag set the glow is lowest. The second flag outranks the first: both together give
// 0.42, just as the second does alone.
TEST_F (AboutOverlay, glassButtonGlow)
{
    auto& button = about.closeButton;
    EXPECT_FLOAT_EQ (button.glow (false, false), 0.16f);
    EXPECT_FLOAT_EQ (button.glow (true, false), 0.28f);
    EXPECT_FLOAT_EQ (button.glow (false, true), 0.42f);
    EXPECT_FLOAT_EQ (button.glow (true, true), 0.42f);
    EXPECT_EQ (button.accent, gold);
}

TEST_F (EditorShell, theOverlayInTheViewCoversItAndTakesTheFocus)
{
    KOLVAR_NEEDS_DISPLAY();
    auto& view = shell().view;
    editortest::showOnDesktop (*editor);
    auto* peer = editor->getPeer();
    ASSERT_NE (peer, nullptr);
    // Gives the focus to the view first, so the later checks show that it really moved to the
    // close button.
    view.grabKeyboardFocus();

    editortest::findById<juce::Button> (view, "open-about")->triggerClick();
    ASSERT_TRUE (editortest::pumpUntil ([&] { return view.about.isVisible(); }));
    EXPECT_EQ (view.about.getBounds(), view.getLocalBounds());
    EXPECT_TRUE (view.about.closeButton.hasKeyboardFocus (false));

    // Keys typed now reach the focused close button, then the overlay, then the view: Space plays nothing.
    editortest::drainCommands (processor);
    // Sent through the peer and not to a component, so that it follows the real focus and parent
    // chain.
    peer->handleKeyPress (juce::KeyPress (juce::KeyPress::spaceKey, {}, ' '));
    EXPECT_EQ (editortest::drainCommands (processor).size(), 0u);
    EXPECT_TRUE (view.about.isVisible());

    peer->handleKeyPress (juce::KeyPress (juce::KeyPress::escapeKey));
    // The key is handled within the call, so unlike the button click it needs no message pumping.
    EXPECT_FALSE (view.about.isVisible());
    EXPECT_TRUE (view.about.aboutButton.hasKeyboardFocus (false));
    // Escape closed the overlay without also reaching the instrument as a command.
    EXPECT_EQ (editortest::drainCommands (processor).size(), 0u);
    editor->removeFromDesktop();
}
