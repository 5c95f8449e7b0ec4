#include "core/Processor.h"
#include "editor/Fretboard.h"
#include "support/PluginBlocks.h"
#include "support/SampleLibraryFixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <vector>

using namespace acoustic;

namespace
{
// The view's fretboard is 1272 wide.
constexpr int boardWidth = 1272;
constexpr int boardHeight = 250;

// The neck's strings, high E at y 54 and low E at y 199, 29 apart; string 0 is the low E.
float yOf (int string) { return 54.0f + 29.0f * static_cast<float> (5 - string); }

struct Pluck
{
    int string, fret;
    bool operator== (const Pluck&) const = default;
};

std::ostream& operator<< (std::ostream& out, const Pluck& p) { return out << "(" << p.string << ", " << p.fret << ")"; }

struct FretboardTest : ::testing::Test
{
    ElectricProcessor processor;
    Fretboard board { processor };

    void SetUp() override
    {
        board.setSize (boardWidth, boardHeight);
        drain();
    }

    // Takes every command the editor has queued for the audio thread, in order.
    std::vector<GuitarCommand> drain()
    {
        std::vector<GuitarCommand> taken;
        int start1, size1, start2, size2;
        processor.commandFifo.prepareToRead (ElectricProcessor::commandCapacity, start1, size1, start2, size2);
        for (int i = 0; i < size1; ++i)
            taken.push_back (processor.commands[static_cast<size_t> (start1 + i)]);
        for (int i = 0; i < size2; ++i)
            taken.push_back (processor.commands[static_cast<size_t> (start2 + i)]);
        processor.commandFifo.finishedRead (size1 + size2);
        return taken;
    }

    // The queued plucks; fails the test for any other command or a wrong velocity.
    std::vector<Pluck> plucks()
    {
        const float velocity = processor.value ("velocity") / 127.0f;
        std::vector<Pluck> result;
        for (const auto& c : drain())
        {
            EXPECT_EQ (c.type, GuitarCommand::pluck);
            EXPECT_FLOAT_EQ (c.velocity, velocity);
            EXPECT_EQ (c.bank, -1);
            result.push_back ({ c.index, c.fret });
        }
        return result;
    }

    juce::MouseEvent event (juce::Point<float> p)
    {
        const auto now = juce::Time::getCurrentTime();
        return { juce::Desktop::getInstance().getMainMouseSource(), p, {}, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f,
                 &board, &board, now, p, now, 1, false };
    }

    void press (float x, float y) { board.mouseDown (event ({ x, y })); }
    void drag (float x, float y) { board.mouseDrag (event ({ x, y })); }
    void release (float x, float y) { board.mouseUp (event ({ x, y })); }
    void click (float x, float y)
    {
        press (x, y);
        release (x, y);
    }
};
} // namespace

//==============================================================================================
TEST_F (FretboardTest, identity)
{
    EXPECT_EQ (board.getComponentID(), "fretboard");
    EXPECT_EQ (board.getTitle(), "Playable guitar fretboard");
    EXPECT_EQ (board.getMouseCursor(), juce::MouseCursor (juce::MouseCursor::PointingHandCursor));
}

TEST_F (FretboardTest, fretWiresFollowTheEqualTemperedRule)
{
    // x = 146 + 1015 * (1 - 2^(-n/12)) / (1 - 2^(-20/12)) at width 1272.
    const struct { int fret; float x; } cases[] {
        { 0, 146.0f }, { 1, 229.162f }, { 2, 307.656f }, { 3, 381.745f }, { 4, 451.676f },
        { 5, 517.681f }, { 12, 886.855f }, { 19, 1133.248f }, { 20, 1161.0f },
    };
    for (const auto& c : cases)
        EXPECT_NEAR (board.fretX (c.fret), c.x, 0.01f) << "fret " << c.fret;

    // The twelfth fret halves the nut-to-fret-20 scale span, whatever the width.
    board.setSize (800, boardHeight);
    EXPECT_NEAR (board.fretX (20), 689.0f, 0.01f);
    EXPECT_NEAR (board.fretX (12), 542.339f, 0.01f);
}

TEST_F (FretboardTest, stringsAndNotePoints)
{
    const struct { int string; float y; } strings[] { { 5, 54.0f }, { 4, 83.0f }, { 3, 112.0f }, { 2, 141.0f }, { 1, 170.0f }, { 0, 199.0f } };
    for (const auto& s : strings)
        EXPECT_FLOAT_EQ (board.stringY (s.string), s.y) << "string " << s.string;

    const struct { int capo, string, fret; float x, y; } notes[] {
        { 0, 0, 0, 82.0f, 199.0f },     // open string: the open column's centre
        { 0, 5, 1, 187.581f, 54.0f },   // middle of the nut and fret 1
        { 0, 2, 12, 864.828f, 141.0f },
        { 0, 3, 20, 1147.124f, 112.0f },
        { 3, 2, 3, 82.0f, 141.0f },     // with a capo its fret is the open column
        { 3, 1, 4, 416.711f, 170.0f },
    };
    for (const auto& n : notes)
    {
        processor.setParameter ("capo", static_cast<float> (n.capo));
        const auto p = board.notePoint (n.string, n.fret);
        EXPECT_NEAR (p.x, n.x, 0.01f) << "capo " << n.capo << " string " << n.string << " fret " << n.fret;
        EXPECT_FLOAT_EQ (p.y, n.y);
    }
}

TEST_F (FretboardTest, positionAtPoints)
{
    const float mid3 = 344.701f, mid4 = 416.711f, mid12 = 864.828f;
    const float fret12 = 886.85f, fret20 = 1161.0f; // fret 12 is at 886.8547
    const struct { int capo; float x, y; int string, fret; } cases[] {
        // The open column plays the capo fret.
        { 0, 50, 199, 0, 0 },
        { 3, 50, 199, 0, 3 },
        { 0, 2, 54, 5, 0 },
        { 0, 112, 54, 5, 0 },
        { 0, 1.5f, 54, -1, -1 },
        // Between the column and the neck nothing; just left of the nut is fret 0.
        { 0, 113, 54, -1, -1 },
        { 0, 133.5f, 54, -1, -1 },
        { 0, 134, 54, 5, 0 },
        { 0, 146, 54, 5, 0 },
        { 3, 140, 54, -1, -1 },
        // Fret spaces: the space left of wire k is fret k.
        { 0, 146.5f, 54, 5, 1 },
        { 0, mid12, 112, 3, 12 },
        { 0, fret12, 112, 3, 12 },
        { 0, fret12 + 0.5f, 112, 3, 13 },
        { 0, fret20, 141, 2, 20 },
        { 0, fret20 + 10, 141, 2, 20 },
        { 0, fret20 + 10.5f, 141, -1, -1 },
        // Behind a capo nothing is clickable; the first space past it is.
        { 3, 187.581f, 112, -1, -1 },
        { 3, 307.0f, 112, -1, -1 },
        { 3, mid3, 112, -1, -1 },
        { 3, mid4, 112, 3, 4 },
        // Vertical edges and the halfway rounding between strings.
        { 0, mid4, 38, -1, -1 },
        { 0, mid4, 38.9f, -1, -1 },
        { 0, mid4, 39, 5, 4 },
        { 0, mid4, 40, 5, 4 },
        { 0, mid4, 213, 0, 4 },
        { 0, mid4, 214, 0, 4 },
        { 0, mid4, 214.5f, -1, -1 },
        { 0, mid4, 215, -1, -1 },
        { 0, mid4, 68, 5, 4 },
        { 0, mid4, 68.5f, 4, 4 },
        { 0, mid4, 184.5f, 0, 4 },
        { 0, mid4, 184, 1, 4 },
    };
    for (const auto& c : cases)
    {
        processor.setParameter ("capo", static_cast<float> (c.capo));
        const auto pos = board.positionAt ({ c.x, c.y });
        EXPECT_EQ (pos.string, c.string) << "capo " << c.capo << " at (" << c.x << ", " << c.y << ")";
        EXPECT_EQ (pos.fret, c.fret) << "capo " << c.capo << " at (" << c.x << ", " << c.y << ")";
    }
}

//==============================================================================================
TEST_F (FretboardTest, clicksQueueOnePluckEach)
{
    processor.setParameter ("velocity", 100.0f);
    const float mid2 = 268.409f, mid4 = 416.711f;
    const struct { int capo; float x, y; std::vector<Pluck> expected; } cases[] {
        { 0, 50, 199, { { 0, 0 } } },
        { 3, 50, 199, { { 0, 3 } } },
        { 3, 187.581f, 199, {} },
        { 3, mid2, 199, {} },
        { 3, 344.701f, 112, {} },
        { 3, mid4, 112, { { 3, 4 } } },
        { 0, mid4, 38, {} },
        { 0, mid4, 215, {} },
        { 0, mid4, 40, { { 5, 4 } } },
        { 0, mid4, 213, { { 0, 4 } } },
        { 0, 864.828f, 83, { { 4, 12 } } },
        // Between the last fret's reach and the STRUM strip nothing sounds.
        { 0, 1180.0f, 112, {} },
        { 0, 1186.5f, 112, {} },
    };
    for (const auto& c : cases)
    {
        processor.setParameter ("capo", static_cast<float> (c.capo));
        click (c.x, c.y);
        EXPECT_EQ (plucks(), c.expected) << "capo " << c.capo << " at (" << c.x << ", " << c.y << ")";
    }
}

TEST_F (FretboardTest, dragOnTheNeckPlaysEachNewPositionOnce)
{
    const float mid5 = 484.679f;

    // Along fret 5 from the low E to the high E in small steps: one note per string entered.
    press (mid5, 205);
    for (float y = 204; y >= 45; y -= 3)
        drag (mid5, y);
    EXPECT_EQ (plucks(), (std::vector<Pluck> { { 0, 5 }, { 1, 5 }, { 2, 5 }, { 3, 5 }, { 4, 5 }, { 5, 5 } }));

    // Holding still plays nothing more.
    drag (mid5, 45);
    drag (mid5, 46);
    EXPECT_TRUE (plucks().empty());

    // Any position other than the last one plays again, also one already played in this press.
    drag (mid5, 83);
    drag (mid5, 54);
    EXPECT_EQ (plucks(), (std::vector<Pluck> { { 4, 5 }, { 5, 5 } }));

    // Leaving the neck and coming back to the last position does not replay it.
    drag (mid5, 20);
    drag (mid5, 54);
    EXPECT_TRUE (plucks().empty());
    release (mid5, 54);

    // A new press starts afresh.
    click (mid5, 54);
    EXPECT_EQ (plucks(), (std::vector<Pluck> { { 5, 5 } }));
}

TEST_F (FretboardTest, strumPlucksTheEnabledStringsOfTheShapeInCrossingOrder)
{
    processor.setParameter ("velocity", 90.0f);
    processor.setParameter ("stringG", 0.0f);
    const auto shape = processor.selectedShape();

    // The default chord must both mute a string and play the switched-off one, or this proves little.
    bool mutes = false;
    for (auto f : shape.frets)
        mutes = mutes || f < 0;
    ASSERT_TRUE (mutes);
    ASSERT_GE (shape.frets[3], 0);

    std::vector<Pluck> down, up;
    for (int s = 5; s >= 0; --s)
        if (shape.frets[s] >= 0 && s != 3)
            down.push_back ({ s, shape.frets[s] });
    up.assign (down.rbegin(), down.rend());

    const float strip = 1215.0f; // inside the STRUM strip (1189 .. 1246)

    // Top to bottom in one move: the jumped-over strings are filled in.
    press (strip, 40);
    drag (strip, 213);
    EXPECT_EQ (plucks(), down);

    // Back over them in the same press plucks nothing again.
    drag (strip, 40);
    drag (strip, 213);
    EXPECT_TRUE (plucks().empty());
    release (strip, 213);

    // Bottom to top in small steps: low E first.
    press (strip, 213);
    for (float y = 210; y >= 40; y -= 7)
        drag (strip, y);
    EXPECT_EQ (plucks(), up);
    release (strip, 40);

    // A strum may leave the strip sideways; outside the neck's height it waits.
    press (strip, 20);
    EXPECT_TRUE (plucks().empty());
    drag (600.0f, 83.0f); // the B string is the first reached
    drag (600.0f, 230.0f);
    drag (600.0f, 199.0f);
    std::vector<Pluck> fromB;
    for (int s = 4; s >= 0; --s)
        if (shape.frets[s] >= 0 && s != 3)
            fromB.push_back ({ s, shape.frets[s] });
    EXPECT_EQ (plucks(), fromB);
    release (600.0f, 199.0f);
}

TEST_F (FretboardTest, strumStartsRightOfTheLastFretReach)
{
    // fretX (20) + 26 = 1187: a press right of it strums, one at or left of it is a neck press.
    press (1188.0f, 40);
    EXPECT_FALSE (plucks().empty());
    release (1188.0f, 40);

    press (1186.5f, 40);
    drag (1186.5f, 213);
    EXPECT_TRUE (plucks().empty());
    release (1186.5f, 213);
}

//==============================================================================================
namespace
{
struct FretboardPainting : FretboardTest
{
    juce::Image render()
    {
        juce::Image image (juce::Image::ARGB, boardWidth, boardHeight, true);
        {
            juce::Graphics g (image);
            board.paintEntireComponent (g, false);
        }
        if (const char* path = std::getenv ("KOLVAR_FRETBOARD_PNG"))
        {
            juce::File file (juce::String (path) + "-" + ::testing::UnitTest::GetInstance()->current_test_info()->name() + ".png");
            file.deleteFile();
            juce::FileOutputStream out (file);
            juce::PNGImageFormat().writeImageToStream (image, out);
        }
        return image;
    }

    static juce::Colour over (juce::Colour under, juce::Colour top, float alpha)
    {
        return under.interpolatedWith (top, alpha);
    }

    static void expectNear (juce::Colour actual, juce::Colour expected, int tolerance, const std::string& where)
    {
        EXPECT_NEAR (actual.getRed(), expected.getRed(), tolerance) << where << " " << actual.toDisplayString (false) << " vs " << expected.toDisplayString (false);
        EXPECT_NEAR (actual.getGreen(), expected.getGreen(), tolerance) << where << " " << actual.toDisplayString (false) << " vs " << expected.toDisplayString (false);
        EXPECT_NEAR (actual.getBlue(), expected.getBlue(), tolerance) << where << " " << actual.toDisplayString (false) << " vs " << expected.toDisplayString (false);
    }
};

const juce::Colour rootBlue { 0xFF80CAFF };  // chord notes on the root's pitch class
const juce::Colour otherTan { 0xFFD3B88C };  // the chord's other notes
const juce::Colour unlit { 0xFF242A2E };     // open marker of a string not sounding open

int pitchClass (int note) { return ((note % 12) + 12) % 12; }
} // namespace

TEST_F (FretboardPainting, fingeredNotesShowRootAndSwitchState)
{
    // (root, string switched off): the default major chord on C, and on D with its B string off.
    const struct { int root; int off; } cases[] { { 0, -1 }, { 2, 4 }, { 0, 1 } };
    for (const auto& c : cases)
    {
        processor.setParameter ("root", static_cast<float> (c.root));
        for (auto* id : stringIds)
            processor.setParameter (id, 1.0f);
        if (c.off >= 0)
            processor.setParameter (stringIds[c.off], 0.0f);

        const auto shape = processor.selectedShape();
        const auto image = render();
        int fingered = 0;
        for (int s = 0; s < 6; ++s)
        {
            const int f = shape.frets[s];
            if (f <= 0)
                continue;
            ++fingered;
            ASSERT_NE (f, 10);

            // A disc of radius 10.5 over a shadow of radius 11.5 centred 2.5 lower; probe 8 below
            // the note's centre, clear of the string and the note name. The same row in the
            // empty fret-10 space shows what lies underneath.
            const float middle = (board.fretX (f - 1) + board.fretX (f)) * 0.5f;
            const int y = static_cast<int> (yOf (s)) + 8;
            const auto under = image.getPixelAt (static_cast<int> ((board.fretX (9) + board.fretX (10)) * 0.5f), y);
            const auto shadowed = over (under, juce::Colours::black, 0.4f);
            const bool isRoot = pitchClass (shape.tuning[s] + f) == c.root;
            const auto expected = over (shadowed, isRoot ? rootBlue : otherTan, s == c.off ? 0.22f : 0.94f);

            const std::string where = "root " + std::to_string (c.root) + " string " + std::to_string (s) + " fret " + std::to_string (f);
            expectNear (image.getPixelAt (static_cast<int> (middle), y), expected, 3, where);
        }
        EXPECT_GE (fingered, 2);
    }
}

TEST_F (FretboardPainting, openMarkersLightForOpenChordStrings)
{
    const struct { int root; int off; } cases[] { { 0, -1 }, { 2, -1 }, { 2, 2 }, { 4, 5 } };
    for (const auto& c : cases)
    {
        processor.setParameter ("root", static_cast<float> (c.root));
        for (auto* id : stringIds)
            processor.setParameter (id, 1.0f);
        if (c.off >= 0)
            processor.setParameter (stringIds[c.off], 0.0f);

        const auto shape = processor.selectedShape();
        const auto setup = processor.guitarSetup();
        const auto image = render();
        int lit = 0;
        for (int s = 0; s < 6; ++s)
        {
            // Marker (65, y - 10, 34, 20); its left part is clear of the "0"/"x" centred at x 82.
            const auto pixel = image.getPixelAt (70, static_cast<int> (yOf (s)) + 6);
            juce::Colour expected = unlit;
            if (shape.frets[s] == setup.capo && s != c.off)
            {
                ++lit;
                expected = pitchClass (setup.tuning[s] + setup.capo) == c.root ? rootBlue : otherTan;
            }
            expectNear (pixel, expected, 1, "root " + std::to_string (c.root) + " string " + std::to_string (s));
        }
        if (c.off < 0)
        {
            EXPECT_GE (lit, 1);
        }
    }
}

TEST_F (FretboardPainting, hoverOutlinesThePositionUnderTheMouseUntilItLeaves)
{
    const auto baseline = render();

    // String 3 (y 112), fret 10: outline (middle - 15, 100, 30, 24).
    const auto p = juce::Point<float> (771.0f, 112.0f);
    board.mouseMove (event (p));
    const auto hovered = render();
    const int left = static_cast<int> ((board.fretX (9) + board.fretX (10)) * 0.5f - 15.0f);
    EXPECT_NE (hovered.getPixelAt (left, 112), baseline.getPixelAt (left, 112));
    EXPECT_GT (hovered.getPixelAt (left, 112).getBrightness(), baseline.getPixelAt (left, 112).getBrightness());
    // Its note name appears under the open column.
    int named = 0;
    for (int y = 230; y < 249; ++y)
        for (int x = 7; x < 112; ++x)
            named += hovered.getPixelAt (x, y) != baseline.getPixelAt (x, y) ? 1 : 0;
    EXPECT_GT (named, 20);
    // The same string one fret over stays as it was.
    const int elsewhere = static_cast<int> ((board.fretX (10) + board.fretX (11)) * 0.5f - 15.0f);
    EXPECT_EQ (hovered.getPixelAt (elsewhere, 112), baseline.getPixelAt (elsewhere, 112));

    // Outside the neck, or gone: nothing left behind.
    board.mouseMove (event ({ 771.0f, 20.0f }));
    EXPECT_EQ (render().getPixelAt (left, 112), baseline.getPixelAt (left, 112));
    board.mouseMove (event (p));
    board.mouseExit (event ({ 771.0f, 300.0f }));
    const auto after = render();
    for (int y = 98; y < 126; ++y)
        for (int x = left - 2; x < left + 33; ++x)
            ASSERT_EQ (after.getPixelAt (x, y), baseline.getPixelAt (x, y)) << x << ", " << y;
}

TEST_F (FretboardPainting, boldLabelsStayBoldWhereTheTypefaceIsMissing)
{
    // "STRUM", 12 bold, centred in (int (fretX (20) + 28) - 2, 6, 62, 20); nothing else is drawn there.
    const auto image = render();
    const juce::Rectangle<int> label { static_cast<int> (board.fretX (20) + 28.0f) - 2, 6, 62, 20 };
    const auto ink = [&label] (const juce::Image& im)
    {
        int sum = 0;
        for (int y = label.getY(); y < label.getBottom(); ++y)
            for (int x = label.getX(); x < label.getRight(); ++x)
                sum += im.getPixelAt (x, y).getAlpha();
        return sum;
    };

    // The same word drawn plain, in the requested face and in the system's sans-serif.
    for (const auto& plain : { juce::Font ("Segoe UI", 12.0f, juce::Font::plain), juce::Font (12.0f, juce::Font::plain) })
    {
        juce::Image reference (juce::Image::ARGB, boardWidth, boardHeight, true);
        {
            juce::Graphics g (reference);
            g.setColour (juce::Colour (0xFFF0EADE));
            g.setFont (plain);
            g.drawText ("STRUM", label, juce::Justification::centred, true);
        }
        EXPECT_GT (ink (image), ink (reference) * 6 / 5) << plain.getTypefaceName();
        EXPECT_GT (ink (reference), 0);
    }
}

TEST_F (FretboardPainting, capoShadesTheNeckBehindItsBar)
{
    const auto open = render();
    for (int capo : { 1, 3, 7 })
    {
        processor.setParameter ("capo", static_cast<float> (capo));
        const auto image = render();
        const std::string where = "capo " + std::to_string (capo);

        // Behind the capo: black at 0.42 over the neck (the nut's first space, between strings).
        expectNear (image.getPixelAt (160, 100), over (open.getPixelAt (160, 100), juce::Colours::black, 0.42f), 2, where);
        // In front of it the neck is untouched.
        const int front = static_cast<int> (board.fretX (capo)) + 12;
        EXPECT_EQ (image.getPixelAt (front, 100), open.getPixelAt (front, 100)) << where;

        // The bar: a left-to-right gradient from x - 9 to x + 3 around the capo's fret wire.
        const float x = board.fretX (capo);
        const int column = static_cast<int> (x) - 4;
        const float t = (static_cast<float> (column) + 0.5f - (x - 9.0f)) / 12.0f;
        expectNear (image.getPixelAt (column, 130), juce::Colour (0xFFB2B9B8).interpolatedWith (juce::Colour (0xFF323D40), t), 3, where);
    }
}

//==============================================================================================
namespace
{
// A processor playing a generated library, so plucks start real voices and the engine reports them.
struct FretboardPlaying : ::testing::Test
{
    std::unique_ptr<ElectricProcessor> processor;
    std::unique_ptr<Fretboard> board;

    void SetUp() override
    {
        const auto& samples = kolvar::testing::sharedLibrary();
        const kolvar::testing::ScopedSampleRoot root (samples);
        processor = std::make_unique<ElectricProcessor>();
        if (processor->library->root() != samples.getFullPathName())
            processor->library->requestRoot (samples, false);
        ASSERT_TRUE (kolvar::testing::waitForLoad (*processor->library));
        processor->setRateAndBufferSizeDetails (48000.0, 256);
        processor->prepareToPlay (48000.0, 256);
        board = std::make_unique<Fretboard> (*processor);
        board->setSize (boardWidth, boardHeight);
    }

    void TearDown() override
    {
        board.reset();
        if (processor != nullptr)
            processor->releaseResources();
    }

    void block()
    {
        juce::AudioBuffer<float> buffer (2, 256);
        juce::MidiBuffer midi;
        kolvar::test::render (*processor, buffer, midi);
    }

    void click (juce::Point<float> p)
    {
        const auto now = juce::Time::getCurrentTime();
        const juce::MouseEvent e { juce::Desktop::getInstance().getMainMouseSource(), p, {}, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f,
                                   board.get(), board.get(), now, p, now, 1, false };
        board->mouseDown (e);
        board->mouseUp (e);
    }

    juce::Image render()
    {
        juce::Image image (juce::Image::ARGB, boardWidth, boardHeight, true);
        juce::Graphics g (image);
        board->paintEntireComponent (g, false);
        return image;
    }
};

const juce::Colour ring { 0xFFFFE6BA };

float distance (juce::Colour a, juce::Colour b)
{
    const auto d = [] (juce::uint8 x, juce::uint8 y) { return static_cast<float> (x) - static_cast<float> (y); };
    return std::hypot (d (a.getRed(), b.getRed()), d (a.getGreen(), b.getGreen()), d (a.getBlue(), b.getBlue()));
}
} // namespace

TEST_F (FretboardPlaying, aClickSoundsTheStringAndTheBoardRingsIt)
{
    // (capo, click, string, fret, ring centre x): on the neck, and in the open column with a capo.
    const float mid4 = 416.711f, mid7 = 609.385f;
    const struct { int capo; float x, y; int string, fret; float centre; } cases[] {
        { 0, mid4, 141, 2, 4, mid4 },
        { 0, mid7, 54, 5, 7, mid7 },
        { 2, 50, 170, 1, 2, 82.0f },
        { 2, 50, 199, 0, 2, 82.0f },
    };
    for (const auto& c : cases)
    {
        processor->setParameter ("capo", static_cast<float> (c.capo));
        block();
        ASSERT_EQ (processor->engine.frets[c.string].load(), -1);
        const int x = static_cast<int> (c.centre);
        const int top = static_cast<int> (yOf (c.string)) - 12; // the ring's upper edge
        const auto before = render().getPixelAt (x, top);

        click ({ c.x, c.y });
        block();
        EXPECT_EQ (processor->engine.frets[c.string].load(), c.fret) << "string " << c.string;
        for (int s = 0; s < 6; ++s)
        {
            if (s != c.string)
            {
                EXPECT_EQ (processor->engine.frets[s].load(), -1) << "string " << s;
            }
        }

        // The 1.5-wide edge covers three quarters of this pixel row: most of the way to the ring colour.
        const auto after = render().getPixelAt (x, top);
        EXPECT_GT (distance (before, ring), 60.0f) << "string " << c.string;
        EXPECT_LT (distance (after, ring), 0.35f * distance (before, ring)) << "string " << c.string << " " << after.toDisplayString (false);

        processor->enqueue ({ GuitarCommand::stop, 0, 0, 0.0f, -1 });
        block();
    }
}

TEST_F (FretboardPlaying, aStrumSoundsTheShapeOnItsEnabledStrings)
{
    processor->setParameter ("stringB", 0.0f);
    const auto shape = processor->selectedShape();
    const auto now = juce::Time::getCurrentTime();
    const auto at = [&] (float y)
    {
        const juce::Point<float> p { 1215.0f, y };
        return juce::MouseEvent { juce::Desktop::getInstance().getMainMouseSource(), p, {}, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f,
                                  board.get(), board.get(), now, { 1215.0f, 40.0f }, now, 1, true };
    };
    board->mouseDown (at (40));
    board->mouseDrag (at (213));
    board->mouseUp (at (213));
    block();

    for (int s = 0; s < 6; ++s)
    {
        const int expected = s == 4 ? -1 : shape.frets[s];
        EXPECT_EQ (processor->engine.frets[s].load(), expected) << "string " << s;
    }
}

// The neck is kept as an image between paints: after a resize or at another pixel scale it must
// look exactly as a board that was never painted before.
TEST_F (FretboardPainting, neckIsRedrawnForANewSizeAndScale)
{
    const auto paintAt = [] (Fretboard& b, int width, float scale)
    {
        juce::Image image (juce::Image::ARGB, juce::roundToInt (static_cast<float> (width) * scale),
                           juce::roundToInt (static_cast<float> (boardHeight) * scale), true);
        juce::Graphics g (image);
        g.addTransform (juce::AffineTransform::scale (scale));
        b.paintEntireComponent (g, false);
        return image;
    };
    const auto same = [] (const juce::Image& a, const juce::Image& b)
    {
        if (a.getBounds() != b.getBounds())
            return false;
        for (int y = 0; y < a.getHeight(); ++y)
            for (int x = 0; x < a.getWidth(); ++x)
                if (a.getPixelAt (x, y) != b.getPixelAt (x, y))
                    return false;
        return true;
    };

    paintAt (board, boardWidth, 1.0f);
    for (const auto& [width, scale] : { std::pair { boardWidth - 180, 1.0f }, std::pair { boardWidth - 180, 2.0f }, std::pair { boardWidth, 1.0f } })
    {
        SCOPED_TRACE (juce::String (width) + " at " + juce::String (scale));
        board.setSize (width, boardHeight);
        Fretboard fresh { processor };
        fresh.setSize (width, boardHeight);
        EXPECT_TRUE (same (paintAt (board, width, scale), paintAt (fresh, width, scale)));
    }
}
