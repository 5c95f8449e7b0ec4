// The recorded-gestures page against a real processor over a generated library: the pads each
// guitar offers, their commands, their flashing from clicks and MIDI, and the hints without pads.

#include "core/Processor.h"
#include "support/EditorFixtures.h"
#include "editor/GesturesPanel.h"
#include "support/PluginBlocks.h"
#include "support/SampleLibraryFixture.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace acoustic;
using editortest::findById;

namespace
{
constexpr double rate = 48000.0;
constexpr int blockSize = 256;

// What one pad should show. The position in the arrays below is the pad number and also the
// gesture index sent to the engine.
struct Expected
{
    const char* name;
    int key;
    const char* keyText;
    // Read by the Archtop test, where the tooltip states the number of takes.
    int takes;
};

// As the shipped maps and the panel's label tables give them.
const Expected archtop[14] {
    { "String 1", 90, "F#6 / 90", 5 }, { "String 2", 91, "G6 / 91", 5 },  { "String 3", 92, "Ab6 / 92", 5 },
    { "String 4", 93, "A6 / 93", 5 },  { "String 5", 94, "Bb6 / 94", 5 }, { "String 6", 95, "B6 / 95", 5 },
    { "Group 1", 96, "C7 / 96", 5 },   { "Group 2", 97, "C#7 / 97", 5 },  { "Group 3", 98, "D7 / 98", 5 },
    { "Group 4", 99, "Eb7 / 99", 5 },  { "Perc 1", 100, "E7 / 100", 4 },  { "Perc 2", 101, "F7 / 101", 4 },
    { "Perc 3", 102, "F#7 / 102", 4 }, { "Perc 4", 103, "G7 / 103", 4 },
};

// Pad order is not key order here: Dead hit 3 on key 94 comes before Dead hit 4 on key 93, so a
// key cannot be worked out as 90 plus the pad number.
const Expected humbucker[7] {
    { "Fret move", 90, "F#6 / 90", 5 },  { "Dead hit 1", 91, "G6 / 91", 5 }, { "Dead hit 2", 92, "Ab6 / 92", 5 },
    { "Dead hit 3", 94, "Bb6 / 94", 5 }, { "Dead hit 4", 93, "A6 / 93", 5 }, { "Dead hit 5", 95, "B6 / 95", 5 },
    { "Pick rest", 96, "C7 / 96", 5 },
};

// Gives each test its own processor and panel. Nothing runs by itself: a test renders a block to
// move the engine on, then polls the panel to make it look at the result.
struct GesturesPanelTest : ::testing::Test
{
    // Asked from SetUp, when the object is fully constructed, so a derived fixture's answer takes
    // effect.
    virtual bool withLibrary() const { return true; }

    void SetUp() override
    {
        if (withLibrary())
        {
            const auto& samples = kolvar::testing::sharedLibrary();
            // Stays in scope until the load has finished, so it covers both the processor's
            // construction and the wait below.
            const kolvar::testing::ScopedSampleRoot root (samples);
            processor = std::make_unique<ElectricProcessor>();
            // Requests the generated library only if the processor did not already settle on it,
            // which avoids a second load.
            if (processor->library->root() != samples.getFullPathName())
                processor->library->requestRoot (samples, false);
            ASSERT_TRUE (kolvar::testing::waitForLoad (*processor->library));
        }
        else
        {
            processor = std::make_unique<ElectricProcessor>();
            ASSERT_TRUE (kolvar::testing::waitForLoad (*processor->library));
        }
        // A host sets these details before preparing; without them the processor's own
        // getSampleRate() and getBlockSize() would not match the rate it is prepared for.
        processor->setRateAndBufferSizeDetails (rate, blockSize);
        processor->prepareToPlay (rate, blockSize);
        panel = std::make_unique<GesturesPanel> (*processor);
        // JUCE components start out invisible.
        panel->setVisible (true);
    }

    // gtest calls this even when an assertion stopped SetUp early; resetting a pointer that is
    // still empty does nothing.
    void TearDown() override
    {
        // The panel works on the processor it was built with, so it has to go first.
        panel.reset();
        processor.reset();
    }

    // Finds hidden pads too: the fourteen pads exist for each guitar and are shown or hidden as
    // needed. A missing one throws, so callers can use the reference without a null check.
    GesturesPanel::Pad& pad (int i)
    {
        auto* found = findById<GesturesPanel::Pad> (*panel, "gesture-pad-" + juce::String (i));
        if (found == nullptr)
            throw std::runtime_error ("no pad " + std::to_string (i));
        return *found;
    }

    template <typename Type>
    Type& control (const char* id)
    {
        auto* found = findById<Type> (*panel, id);
        if (found == nullptr)
            throw std::runtime_error (std::string ("no control ") + id);
        return *found;
    }

    // isVisible() is the pad's own flag, so this works although the panel is never put on a
    // desktop.
    int visiblePads()
    {
        int n = 0;
        for (int i = 0; i < 14; ++i)
            n += pad (i).isVisible() ? 1 : 0;
        return n;
    }

    // Renders one block of 256 samples. The engine takes the waiting commands during it, so a
    // command has no effect on the engine's gesture counters before this runs.
    void block (juce::MidiBuffer midi = {})
    {
        juce::AudioBuffer<float> buffer (2, blockSize);
        kolvar::test::render (*processor, buffer, midi);
    }

    // The order matters: the block comes before the poll, so the panel sees the engine already on
    // the new guitar. Tests that need the moment in between call selectGuitar() themselves.
    void choose (int guitar)
    {
        processor->selectGuitar (guitar);
        block();   // the engine takes the new bank
        tick();
    }

    // One call is one step of the flash's fade.
    void tick() { panel->poll(); }

    // The commands waiting in the queue, without taking them.
    std::vector<GuitarCommand> queued()
    {
        std::vector<GuitarCommand> list;
        const int ready = processor->commandFifo.getNumReady();
        int start1, size1, start2, size2;
        // The waiting entries may wrap round the end of the ring, hence two ranges: three entries
        // starting in the last slot come back as one there and two from slot 0. Leaving out
        // finishedRead() is what keeps them queued for the next block.
        processor->commandFifo.prepareToRead (ready, start1, size1, start2, size2);
        for (int i = 0; i < size1; ++i)
            list.push_back (processor->commands[static_cast<size_t> (start1 + i)]);
        for (int i = 0; i < size2; ++i)
            list.push_back (processor->commands[static_cast<size_t> (start2 + i)]);
        return list;
    }

    // Draws at scale 1, so a pad's bounds in the panel can be used directly as pixel positions in
    // the image.
    juce::Image render()
    {
        juce::Image image (juce::Image::ARGB, panel->getWidth(), panel->getHeight(), true);
        juce::Graphics g (image);
        g.fillAll (juce::Colour (0xFF202630));
        g.drawImageAt (panel->createComponentSnapshot (panel->getLocalBounds(), true, 1.0f), 0, 0);
        return image;
    }

    void save (const juce::Image& image, const juce::String& name)
    {
        const auto outDir = juce::File (KOLVAR_BINARY_DIR).getChildFile ("shots");
        outDir.createDirectory();
        juce::FileOutputStream out (outDir.getChildFile (name));
        // A JUCE file stream opens an existing file at its end. Without going back to the start
        // and truncating, a new picture would be appended to the one from an earlier run.
        out.setPosition (0);
        out.truncate();
        juce::PNGImageFormat().writeImageToStream (image, out);
    }

    std::unique_ptr<ElectricProcessor> processor;
    std::unique_ptr<GesturesPanel> panel;
};

// Runs the same SetUp without pointing the processor at the generated library.
struct GesturesWithoutLibrary : GesturesPanelTest
{
    bool withLibrary() const override { return false; }
};
} // namespace

TEST_F (GesturesPanelTest, archtopOffersFourteenPadsInFourColumns)
{
    choose (0);
    EXPECT_EQ (panel->getComponentID(), "recorded-gestures");
    // Fatal, since the layout checks below make no sense with another number of pads.
    ASSERT_EQ (visiblePads(), 14);
    for (int i = 0; i < 14; ++i)
    {
        SCOPED_TRACE (i);
        const auto& e = archtop[i];
        EXPECT_EQ (pad (i).getName(), e.name);
        EXPECT_EQ (pad (i).getButtonText(), "");
        EXPECT_EQ (pad (i).keyText, e.keyText);
        // Columns are 87 apart for pads 84 wide, rows 31 apart for pads 29 high. Pad 13 is in
        // column 1 of row 3, at x = 18 + 87 = 105 and y = 23 + 93 = 116.
        EXPECT_EQ (pad (i).getBounds(), juce::Rectangle<int> (18 + 87 * (i % 4), 23 + 31 * (i / 4), 84, 29));
        // The dash is given as UTF-8 bytes through CharPointer_UTF8, because juce::String takes a
        // plain char pointer as ASCII.
        EXPECT_EQ (pad (i).getTooltip(), juce::String (e.name) + juce::String (juce::CharPointer_UTF8 (" \xe2\x80\x94 "))
                                             + juce::String (e.takes) + " recorded takes. MIDI " + e.keyText);
        EXPECT_TRUE (pad (i).getWantsKeyboardFocus());
    }
    // Rows of 4, 4, 4 and 2.
    EXPECT_EQ (pad (12).getY(), 116);
    EXPECT_EQ (pad (13).getX(), 18 + 87);

    int shownLabels = 0;
    for (auto* child : panel->getChildren())
        if (auto* label = dynamic_cast<juce::Label*> (child))
            shownLabels += label->isVisible() ? 1 : 0;
    EXPECT_EQ (shownLabels, 2);   // "Gesture level" and the key range
    EXPECT_TRUE (control<juce::Slider> ("gestureLevel").isVisible());
    EXPECT_TRUE (control<juce::ToggleButton> ("gesture-keys").isVisible());
    EXPECT_TRUE (panel->hintLines().isEmpty());
}

TEST_F (GesturesPanelTest, keyRangeAndKeysSwitchFollowTheGuitar)
{
    // Each guitar has its own parameter behind the one switch; "other" is the one that must stay
    // untouched.
    const struct { int guitar; const char* range; const char* bound; const char* other; } cases[] {
        { 0, "F#6 - G7\nMIDI 90 - 103", "archtopGestureKeys", "gestureKeys" },
        { 1, "F#6 - C7\nMIDI 90 - 96", "gestureKeys", "archtopGestureKeys" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.guitar);
        // Both start at off, so a value found on after the click can only come from the switch.
        processor->setParameter ("gestureKeys", 0.0f);
        processor->setParameter ("archtopGestureKeys", 0.0f);
        choose (c.guitar);

        juce::String range;
        for (auto* child : panel->getChildren())
            if (auto* label = dynamic_cast<juce::Label*> (child))
                if (label->getText().contains ("MIDI"))
                    range = label->getText();
        EXPECT_EQ (range, c.range);

        auto& keys = control<juce::ToggleButton> ("gesture-keys");
        EXPECT_EQ (keys.getButtonText(), "MIDI keys");
        // The synchronous notification runs the listeners before returning, so the parameter can
        // be read on the next line.
        keys.setToggleState (true, juce::sendNotificationSync);
        EXPECT_GT (processor->value (c.bound), 0.5f);
        EXPECT_LT (processor->value (c.other), 0.5f);
        // The way back: a change of the parameter must reach the switch at once, with no poll in
        // between.
        processor->setParameter (c.bound, 0.0f);
        EXPECT_FALSE (keys.getToggleState());
    }
}

TEST_F (GesturesPanelTest, humbuckerOffersSevenPadsInThreeColumns)
{
    choose (1);
    ASSERT_EQ (visiblePads(), 7);
    for (int i = 0; i < 7; ++i)
    {
        SCOPED_TRACE (i);
        const auto& e = humbucker[i];
        EXPECT_TRUE (pad (i).isVisible());
        EXPECT_EQ (pad (i).getName(), e.name);
        EXPECT_EQ (pad (i).keyText, e.keyText);
        // Wider pads than the Archtop's, with gaps of 4 across and 6 down. Pad 6 starts the third
        // row at x = 18, y = 31 + 84 = 115.
        EXPECT_EQ (pad (i).getBounds(), juce::Rectangle<int> (18 + 116 * (i % 3), 31 + 42 * (i / 3), 112, 36));
    }
    for (int i = 7; i < 14; ++i)
        EXPECT_FALSE (pad (i).isVisible()) << i;   // the Humbucker has no such gestures
    EXPECT_EQ (pad (3).getName(), "Dead hit 3");
    EXPECT_EQ (pad (3).keyText, "Bb6 / 94");
}

TEST_F (GesturesPanelTest, guitarsWithoutGesturesShowTheHintAndNoControls)
{
    for (const int guitar : { 2, 3, 4 })
    {
        SCOPED_TRACE (guitar);
        // Goes back to the Archtop each time, so every guitar in the list has to hide pads and
        // controls that were really showing.
        choose (0);
        ASSERT_EQ (visiblePads(), 14);
        choose (guitar);
        EXPECT_EQ (visiblePads(), 0);
        EXPECT_FALSE (control<juce::Slider> ("gestureLevel").isVisible());
        EXPECT_FALSE (control<juce::ToggleButton> ("gesture-keys").isVisible());
        for (auto* child : panel->getChildren())
        {
            if (dynamic_cast<juce::Label*> (child) != nullptr)
            {
                EXPECT_FALSE (child->isVisible()) << child->getName();
            }
        }
        EXPECT_EQ (panel->hintLines(), juce::StringArray ({ "Recorded gestures are available", "on Archtop and Humbucker." }));
    }
}

TEST_F (GesturesPanelTest, aPadQueuesItsGestureForTheBankItWasBuiltFor)
{
    // Includes the last pad of both guitars, 13 and 6, and both ends of the velocity range, 1 and
    // 127.
    const struct { int guitar, pad; float velocity; } cases[] { { 0, 5, 90.0f }, { 0, 13, 127.0f }, { 1, 3, 40.0f }, { 1, 6, 1.0f } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.guitar) + "/" + juce::String (c.pad));
        choose (c.guitar);
        processor->setParameter ("velocity", c.velocity);
        // Choosing the guitar must leave nothing queued, or the count of one below would not prove
        // that the click sent it.
        ASSERT_TRUE (queued().empty());

        pad (c.pad).triggerClick();   // delivered as a message, like a real click
        ASSERT_TRUE (editortest::pumpUntil ([this] { return ! queued().empty(); }));

        const auto commands = queued();
        ASSERT_EQ (commands.size(), 1u);
        EXPECT_EQ (commands[0].type, GuitarCommand::gesture);
        EXPECT_EQ (commands[0].index, c.pad);
        EXPECT_EQ (commands[0].fret, 0);
        // The parameter counts in MIDI steps and the command from 0 to 1: 90 becomes about 0.709.
        EXPECT_NEAR (commands[0].velocity, c.velocity / 127.0f, 1e-6f);
        EXPECT_EQ (commands[0].bank, c.guitar);   // Archtop and Humbucker: bank = guitar

        // Compared with its earlier value instead of with 1, so the check does not depend on what
        // was played before.
        const auto before = processor->engine.gesturePlays[c.pad].load();
        block();
        EXPECT_EQ (processor->engine.gesturePlays[c.pad].load(), before + 1);
        EXPECT_EQ (processor->engine.lastGesture.load(), c.pad);
    }
}

TEST_F (GesturesPanelTest, aPlayedPadFlashesAndFadesOut)
{
    choose (0);
    pad (2).triggerClick();
    ASSERT_TRUE (editortest::pumpUntil ([this] { return ! queued().empty(); }));
    block();
    tick();
    // The poll that discovers the gesture sets full light without fading it; the fade starts with
    // the next one.
    for (int i = 0; i < 14; ++i)
        EXPECT_FLOAT_EQ (pad (i).flash, i == 2 ? 1.0f : 0.0f) << i;

    // Each tick keeps 76 % of the light: still above 0.01 after 16, below it after 17, out after 18.
    float expected = 1.0f;
    for (int k = 1; k <= 17; ++k)
    {
        tick();
        expected *= 0.76f;
        EXPECT_NEAR (pad (2).flash, expected, 1e-5f) << k;
    }
    // After 17 steps about 0.0094 is left. A value under 0.01 still shows until the next poll,
    // which then sets exactly 0 instead of fading on.
    EXPECT_GT (pad (2).flash, 0.0f);
    EXPECT_LT (pad (2).flash, 0.01f);
    tick();
    EXPECT_EQ (pad (2).flash, 0.0f);
}

TEST_F (GesturesPanelTest, aGestureFromMidiLightsItsPadLikeAClick)
{
    for (const int guitar : { 0, 1 })
    {
        SCOPED_TRACE (guitar);
        choose (guitar);
        // Switches on the keys of the guitar being played; each has its own parameter.
        processor->setParameter (guitar == 0 ? "archtopGestureKeys" : "gestureKeys", 1.0f);
        // Pad 4 has key 94 on the Archtop but 93 on the Humbucker, so a mapping that took 90 plus
        // the pad number would light the wrong pad there.
        const int gesture = 4;
        const int key = guitar == 0 ? archtop[gesture].key : humbucker[gesture].key;
        juce::MidiBuffer midi;
        midi.addEvent (juce::MidiMessage::noteOn (1, key, 0.8f), 10);
        block (midi);
        ASSERT_EQ (processor->engine.lastGesture.load(), gesture);
        tick();
        for (int i = 0; i < 14; ++i)
            EXPECT_FLOAT_EQ (pad (i).flash, i == gesture ? 1.0f : 0.0f) << i;
    }
}

TEST_F (GesturesPanelTest, stopPutsEveryFlashOutAtOnce)
{
    choose (0);
    // Three gestures fall into the same block and must light together from one poll, although
    // lastGesture holds a single index.
    for (const int i : { 0, 7, 11 })
        ASSERT_TRUE (processor->enqueue ({ GuitarCommand::gesture, i, 0, 0.8f, 0 }));
    block();
    tick();
    tick();
    // The first poll lit them at 1 and the second took one fading step.
    for (const int i : { 0, 7, 11 })
        ASSERT_NEAR (pad (i).flash, 0.76f, 1e-5f);

    // Index and fret are placeholders here, and the bank is -1 instead of a particular guitar's.
    ASSERT_TRUE (processor->enqueue ({ GuitarCommand::stop, 0, 0, 0.8f, -1 }));
    block();
    tick();
    // Exactly zero: ordinary fading would have left 0.76 * 0.76, about 0.58.
    for (int i = 0; i < 14; ++i)
        EXPECT_EQ (pad (i).flash, 0.0f) << i;
}

TEST_F (GesturesPanelTest, changingTheGuitarRebuildsThePadsUnlit)
{
    choose (0);
    ASSERT_TRUE (processor->enqueue ({ GuitarCommand::gesture, 1, 0, 0.8f, 0 }));
    block();
    tick();
    ASSERT_EQ (pad (1).flash, 1.0f);
    // Selected directly, without choose(), to leave out the block. Pad 1 exists on both guitars,
    // so light carried over from the old one would show.
    processor->selectGuitar (1);
    tick();   // before any block: the engine still reports the Archtop's gesture
    EXPECT_EQ (pad (1).flash, 0.0f);
    EXPECT_EQ (pad (1).getName(), "Dead hit 1");
}

TEST_F (GesturesPanelTest, paintsLitAndUnlitPads)
{
    choose (0);
    ASSERT_TRUE (processor->enqueue ({ GuitarCommand::gesture, 6, 0, 0.8f, 0 }));
    block();
    tick();
    auto image = render();
    save (image, "gestures-archtop.png");

    // A pad's fill, read beside its text: the lit one is the accent, the others the dark fill.
    const auto fillAt = [&] (int i) { return image.getPixelAt (pad (i).getX() + 4, pad (i).getBottom() - 4); };
    // Read after the poll that lit the pad, while its flash is still 1; another poll would already
    // have started the fade.
    EXPECT_EQ (fillAt (6).getARGB(), 0xFF80CAFFu);
    EXPECT_EQ (fillAt (5).getARGB(), 0xFF2C3543u);

    // The remaining pictures are written for viewing and not compared with anything.
    choose (1);
    save (render(), "gestures-humbucker.png");
    choose (2);
    save (render(), "gestures-s-style.png");
}

TEST_F (GesturesWithoutLibrary, archtopAndHumbuckerAskForTheLibrary)
{
    for (const int guitar : { 0, 1 })
    {
        SCOPED_TRACE (guitar);
        // No block is rendered in this test; polling after the selection is enough to bring up the
        // hint.
        processor->selectGuitar (guitar);
        tick();
        EXPECT_EQ (visiblePads(), 0);
        EXPECT_FALSE (control<juce::Slider> ("gestureLevel").isVisible());
        EXPECT_EQ (panel->hintLines(), juce::StringArray ("Check the sample library."));

        // The same pair of guitar and (absent) bank while a load runs.
        processor->library->loading = true;
        // Guitar and bank are as before, so the panel must also watch the loading flag, both when
        // it rises and when it falls again.
        tick();
        EXPECT_EQ (panel->hintLines(), juce::StringArray ("Loading recorded gestures..."));
        processor->library->loading = false;
        tick();
        EXPECT_EQ (panel->hintLines(), juce::StringArray ("Check the sample library."));
    }
    processor->selectGuitar (3);
    tick();
    // Two lines are the hint for guitars without gestures, which takes precedence over the
    // one-line request to check the library.
    EXPECT_EQ (panel->hintLines().size(), 2);
    save (render(), "gestures-no-library.png");
}

// The pads' texts keep a margin from both edges, in a smaller font where a name would not fit.
TEST_F (GesturesPanelTest, padTextsKeepClearOfThePadsEdges)
{
    for (const int guitar : { 0, 1 })
    {
        choose (guitar);
        for (int i = 0; i < 14; ++i)
        {
            auto& p = pad (i);
            if (! p.isVisible())
                continue;
            SCOPED_TRACE (p.getName());
            const auto area = p.textArea();
            // Only the left and right sides are reduced; the text area keeps the pad's full
            // height.
            EXPECT_EQ (area, p.getLocalBounds().reduced (GesturesPanel::Pad::textMargin, 0));
            EXPECT_LE (p.nameFont().getStringWidthFloat (p.getName()), static_cast<float> (area.getWidth()));
            EXPECT_LE (p.keyFont().getStringWidthFloat (p.keyText), static_cast<float> (area.getWidth()));

            // Inside the outline, the margins hold nothing but the pad's fill.
            const auto image = p.createComponentSnapshot (p.getLocalBounds(), true, 1.0f);
            // The reference colour comes from the left margin at mid height, so it is the pad's
            // own fill whatever colour that is.
            const auto fill = image.getPixelAt (3, p.getHeight() / 2);
            // Leaves out three rows at the top and bottom for the outline. Across, it tests two
            // columns just inside each side and the last margin column next to the text, where
            // overlong text would appear first.
            for (int y = 3; y < p.getHeight() - 3; ++y)
                for (int x : { 2, 3, GesturesPanel::Pad::textMargin - 1, p.getWidth() - GesturesPanel::Pad::textMargin,
                               p.getWidth() - 4, p.getWidth() - 3 })
                    ASSERT_EQ (image.getPixelAt (x, y), fill) << x << ", " << y;
        }
    }

    // A name too long for the pad is drawn smaller, still inside the margins.
    auto& p = pad (0);
    // The loop ended on the Humbucker, so this is its pad 0, 112 wide. nameFont() goes by the
    // current name, so the longer one takes effect without a repaint.
    p.setName ("Fret move and pick scrape");
    const auto font = p.nameFont();
    EXPECT_LT (font.getHeight(), 13.5f);
    EXPECT_LE (font.getStringWidthFloat (p.getName()), static_cast<float> (p.textArea().getWidth()));
}
