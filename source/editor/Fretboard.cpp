/*
 * Draws a guitar neck with the selected chord, the sounding notes and the position under the
 * mouse, and turns presses and drags into pluck commands queued on the processor. Painting and
 * hit-testing share the same geometry helpers, so a note is played where it is drawn. A press
 * clears the gesture's state and decides between single notes and strumming; drags continue in
 * that mode until release. Strings are numbered 0 to 5 from the bottom row up. Frets are counted
 * from the nut, and the fret equal to the capo means the open string.
 */
#include "editor/Fretboard.h"
#include "editor/Style.h"

#include "core/Processor.h"

#include <cmath>

namespace acoustic
{
namespace
{
using namespace style::palette;

// Root notes in the accent, the chord's other notes in the second accent, as on the chord buttons.
const juce::Colour& rootNote = style::accentColour;
const juce::Colour& chordNote = style::secondAccentColour;

juce::Font neckFont (float height, bool bold) { return style::font (height, bold); }

constexpr int fretCount = 20;
// 1 - 2^(-20/12): the share of the scale length that 20 equal-tempered frets take.
constexpr double twentyFretShare = 0.68501973;

// The remainder of a negative number is negative in C++, so 12 is added and the remainder taken
// again: -1 gives 11.
int pitchClass (int note) { return ((note % 12) + 12) % 12; }
} // namespace

Fretboard::Fretboard (ElectricProcessor& owner) : processor (owner)
{
    setComponentID ("fretboard");
    // The title is what assistive software such as a screen reader announces.
    setTitle ("Playable guitar fretboard");
    setMouseCursor (juce::MouseCursor::PointingHandCursor);
}

//==============================================================================================
float Fretboard::fretX (int n) const
{
    // Dividing by the share of 20 frets stretches the neck to the component: fret 0 lies at 146
    // and fret 20 at 111 pixels from the right edge, which leaves room for the strum strip. At a
    // width of 1000, fret 12 lies at 146 + 743 * 0.5 / 0.685, about 688, and fret 20 at 889.
    const double share = 1.0 - std::pow (2.0, -n / 12.0);
    return static_cast<float> (146.0 + (getWidth() - 257) * share / twentyFretShare);
}

// String 5 is the top row at y = 54 and string 0 the bottom one at y = 199.
float Fretboard::stringY (int s) const { return 54.0f + 29.0f * static_cast<float> (5 - s); }

// The middle of the space in front of wire n. It needs n of 1 or more; the open string is placed
// in its own column by the callers.
float Fretboard::fretMiddle (int n) const { return (fretX (n - 1) + fretX (n)) * 0.5f; }

int Fretboard::capo() const { return static_cast<int> (processor.value (paramId::capo)); }

juce::Point<float> Fretboard::notePoint (int s, int fret) const
{
    // With a capo at 3, fret 3 goes to the open column at x = 82 and fret 5 between wires 4 and 5.
    const float x = fret == capo() ? 82.0f : fretMiddle (fret);
    return { x, stringY (s) };
}

int Fretboard::stringUnder (float y) const
{
    // Picks the nearest row and counts it from the bottom: y = 100 is 1.59 rows down, rounds to 2
    // and gives string 3. Points beyond the outer rows are clamped to them.
    const auto row = static_cast<int> (std::round ((y - 54.0f) / 29.0f));
    return juce::jlimit (0, 5, 5 - row);
}

Fretboard::Position Fretboard::positionAt (juce::Point<float> p) const
{
    // The band reaches 15 pixels beyond the outer strings, at y = 54 and 199. Outside it the
    // result is an empty position.
    if (p.y < 39.0f || p.y > 214.0f)
        return {};

    const int string = stringUnder (p.y);
    const int c = capo();
    if (p.x >= 2.0f && p.x <= 112.0f)
        return { string, c };

    // The gap between the open column and the neck belongs to neither. Past the last wire, 10 more
    // pixels still count as fret 20.
    if (p.x < 134.0f || p.x > fretX (fretCount) + 10.0f)
        return {};

    // Looks for the first wire at or to the right of the point. At a width of 1000, x = 230 lies
    // between wires 1 (207) and 2 (264) and gives 2. Left of the nut gives 0, and a point past
    // wire 19 keeps the starting value of 20.
    int m = fretCount;
    for (int k = 0; k < fretCount; ++k)
        if (p.x <= fretX (k))
        {
            m = k;
            break;
        }

    // Behind the capo nothing sounds; the capo fret itself is the open column.
    if (m < c || (c > 0 && p.x < fretX (c)))
        return {};

    return { string, m };
}

void Fretboard::playAt (juce::Point<float> p)
{
    // Scales the velocity so that a setting of 127 becomes 1.0.
    const float velocity = processor.value (paramId::velocity) / 127.0f;

    if (! strumming)
    {
        const auto pos = positionAt (p);
        // A drag plucks again only on reaching another position. Leaving the neck keeps the last
        // one, so coming back to the same spot stays silent.
        if (pos.isNone() || (pos.string == lastString && pos.fret == lastFret))
            return;

        processor.enqueue ({ GuitarCommand::pluck, pos.string, pos.fret, velocity, -1 });
        lastString = pos.string;
        lastFret = pos.fret;
        return;
    }

    // Outside the strings' height the strum pauses. The last string is kept, so re-entering
    // elsewhere fills in the strings between.
    if (p.y < 39.0f || p.y > 214.0f)
        return;

    const auto shape = processor.selectedShape();
    const int c = stringUnder (p.y);
    // The first touch has no previous string, so the range starts and ends at the string under the
    // mouse.
    const int d = lastString < 0 ? c : lastString;
    const int step = c >= d ? 1 : -1;

    // Every string between the last one reached and this one, so a fast drag misses none.
    for (int s = d;; s += step)
    {
        const int fret = shape.frets[s];
        // A negative fret marks a string the chord leaves out. The bit mask lets a string sound
        // once per press: moving from 5 to 2 visits 5, 4, 3 and 2, and skips 5 because its bit is
        // already set.
        if ((strummed & (1 << s)) == 0 && fret >= 0 && processor.stringEnabled (s))
        {
            processor.enqueue ({ GuitarCommand::pluck, s, fret, velocity, -1 });
            // Set only when the string was plucked; strings 5 and 4 give the mask 48.
            strummed |= 1 << s;
        }
        // Tested after the pluck so that the last string is included, whichever way the loop runs.
        if (s == c)
            break;
    }

    lastString = c;
}

//==============================================================================================
void Fretboard::mouseDown (const juce::MouseEvent& e)
{
    grabKeyboardFocus();
    // Forgetting the last position lets a second press on the same spot pluck again.
    lastString = lastFret = -1;
    strummed = 0;
    // Decided once per press, so a drag that starts on the neck never turns into a strum. The
    // limit lies 2 pixels left of the drawn strip.
    strumming = static_cast<float> (e.x) > fretX (fretCount) + 26.0f;
    playAt (e.position);
}

void Fretboard::mouseDrag (const juce::MouseEvent& e) { playAt (e.position); }

void Fretboard::mouseUp (const juce::MouseEvent&)
{
    // The strum mask is left as it is, since the next press clears it.
    lastString = lastFret = -1;
    strumming = false;
}

// The framework sends moves only while no button is held, so the outline stays put during a drag.
void Fretboard::mouseMove (const juce::MouseEvent& e) { setHover (positionAt (e.position)); }

void Fretboard::mouseExit (const juce::MouseEvent&) { setHover ({}); }

void Fretboard::setHover (Position p)
{
    // Moving within one position asks for no repaint.
    if (p.string == hoverString && p.fret == hoverFret)
        return;

    // Only the old and new outline and the note name under the open column change.
    const auto outline = [this] (int string, int fret)
    {
        // Has to match the outline drawn in paint, 30 x 24 around the note; 67 is the open
        // column's 82 less 15. The 2 pixels added on each side cover the line's width and
        // smoothing.
        const float x = fret == capo() ? 67.0f : fretMiddle (fret) - 15.0f;
        return juce::Rectangle<float> (x, stringY (string) - 12.0f, 30.0f, 24.0f).expanded (2.0f).getSmallestIntegerContainer();
    };
    if (hoverString >= 0 && hoverFret >= 0)
        repaint (outline (hoverString, hoverFret));
    if (! p.isNone())
        repaint (outline (p.string, p.fret));
    repaint (7, 230, 105, 19);

    // Stored last because the old outline's area was still needed above. Repainting happens later,
    // so paint sees the new values.
    hoverString = p.string;
    hoverFret = p.fret;
}

//==============================================================================================
void Fretboard::paintNeck (juce::Graphics& g) const
{
    // The result is kept and reused while the size stays the same, so only things that depend on
    // the size belong here. Whatever follows the processor's state is drawn in paint.
    const auto width = static_cast<float> (getWidth());
    const auto text = [&g] (const juce::String& t, juce::Colour colour, float height, bool bold,
                            juce::Rectangle<float> area, juce::Justification justification = juce::Justification::centred)
    {
        g.setColour (colour);
        g.setFont (neckFont (height, bold));
        g.drawText (t, area, justification, true);
    };

    // Neck and grain.
    const juce::Rectangle<float> board { 123.0f, 33.0f, width - 125.0f, 188.0f };
    g.setGradientFill (juce::ColourGradient (juce::Colour (0xFF414955), 0.0f, 33.0f, juce::Colour (0xFF12151B), 0.0f, 221.0f, false));
    g.fillRoundedRectangle (board, 5.0f);
    g.setColour (juce::Colour (0xFFBEA978));
    g.drawRoundedRectangle (board, 5.0f, 2.0f);

    // Thirty faint lines from y = 38 to 212, with each third one a little stronger.
    for (int k = 0; k < 30; ++k)
    {
        g.setColour (juce::Colour (0xFFA1A9B5).withAlpha (k % 3 == 0 ? 0.035f : 0.015f));
        g.drawHorizontalLine (38 + 6 * k, 124.0f, width - 3.0f);
    }

    // Open-strings column and fret-number band.
    const juce::Rectangle<float> column { 2.0f, 33.0f, 109.0f, 187.0f };
    g.setColour (juce::Colour (0xFF0F1214));
    g.fillRoundedRectangle (column, 8.0f);
    g.setColour (juce::Colour (0xFF40464A));
    g.drawRoundedRectangle (column, 8.0f, 1.0f);
    g.setColour (juce::Colour (0xFF16191B).withAlpha (0.94f));
    g.fillRect (juce::Rectangle<float> (122.0f, 225.0f, width - 122.0f, 25.0f));
    text ("OPEN STRINGS", greySilver, 12.0f, true, { 4.0f, 6.0f, 108.0f, 20.0f });

    // Position dots.
    g.setColour (juce::Colour (0xFFD0C6AD).withAlpha (0.55f));
    // The dots lie between two strings, so the strings drawn later do not cover them. Fret 12
    // carries two instead of one.
    const auto dot = [this, &g] (int fret, float top) { g.fillEllipse (fretMiddle (fret) - 3.0f, top, 6.0f, 6.0f); };
    for (int fret : { 3, 5, 7, 9, 15, 17, 19 })
        dot (fret, 123.0f);
    dot (12, 94.0f);
    dot (12, 150.0f);

    // Fret wires and numbers.
    for (int n = 1; n <= fretCount; ++n)
    {
        const float x = fretX (n);
        // Each wire is built from back to front: a shadow on its right, the rounded metal, then a
        // thin highlight.
        g.setColour (juce::Colours::black.withAlpha (0.5f));
        g.fillRect (juce::Rectangle<float> (x + 1.0f, 38.0f, 2.7f, 179.0f));
        g.setGradientFill (juce::ColourGradient (juce::Colour (0xFF666D70), x - 1.2f, 0.0f, juce::Colour (0xFFEDE9DC), x + 0.6f, 0.0f, false));
        g.fillRoundedRectangle (x - 1.2f, 37.0f, 2.8f, 181.0f, 1.0f);
        g.setColour (juce::Colour (0xFFF8F1DB).withAlpha (0.6f));
        g.drawVerticalLine (static_cast<int> (x), 39.0f, 217.0f);
        text (juce::String (n), greySilver, 12.0f, false,
              { static_cast<float> (static_cast<int> (fretMiddle (n)) - 14), 229.0f, 28.0f, 20.0f });
    }

    // Indexed by string, thickest at the bottom row. The three lowest strings are drawn as wound
    // ones.
    static constexpr float thickness[6] { 1.7f, 1.4f, 1.1f, 0.75f, 0.75f, 0.75f };
    for (int s = 0; s < 6; ++s)
    {
        const float y = stringY (s);
        const float w = thickness[s];
        const bool wound = s <= 2;
        const auto colour = juce::Colour (wound ? 0xFFC4A06A : 0xFFD8DADD);

        // Four passes from back to front: shadow, dark edge, body and a light line along the top.
        // They start at 146, where fretX puts the nut.
        g.setColour (juce::Colours::black.withAlpha (0.58f));
        g.drawLine (146.0f, y + 2.0f, width, y + 2.0f, w + 1.0f);
        g.setColour (colour.darker (0.3f));
        g.drawLine (146.0f, y, width, y, w + 0.6f);
        g.setColour (colour);
        g.drawLine (146.0f, y - 0.35f, width, y - 0.35f, w);
        g.setColour (juce::Colours::white.withAlpha (0.45f));
        g.drawLine (146.0f, y - 0.8f, width, y - 0.8f, 0.35f);

        if (wound)
        {
            // One path for all of a string's windings: they never touch, and one fill is far
            // cheaper than hundreds of short strokes.
            juce::Path windings;
            for (int i = 0;; ++i)
            {
                // Computed from the index, so rounding errors do not add up along the string. A
                // width of 1000 gives 267 windings, the last at 998.2.
                const float x = 147.0f + 3.2f * static_cast<float> (i);
                if (x >= width)
                    break;
                windings.addLineSegment ({ x, y - 0.7f, x + 0.5f, y + 0.6f }, 0.4f);
            }
            g.setColour (juce::Colours::black.withAlpha (0.25f));
            g.fillPath (windings);
        }
    }
}

void Fretboard::paint (juce::Graphics& g)
{
    // Setup and shape are copied once, so the six strings are drawn from one and the same chord.
    const auto setup = processor.guitarSetup();
    const auto shape = processor.selectedShape();
    // A negative midiRoot gives way to the root parameter. The value is compared with pitch
    // classes, so only 0 to 11 can match a note.
    int root = processor.engine.midiRoot.load();
    if (root < 0)
        root = static_cast<int> (processor.value (paramId::root));
    const int c = setup.capo;

    const auto text = [&g] (const juce::String& t, juce::Colour colour, float height, bool bold,
                            juce::Rectangle<float> area, juce::Justification justification = juce::Justification::centred)
    {
        g.setColour (colour);
        g.setFont (neckFont (height, bold));
        g.drawText (t, area, justification, true);
    };

    g.setImageResamplingQuality (juce::Graphics::highResamplingQuality);

    // The neck, frets and strings change only with the size.
    neck.draw (g, getLocalBounds(), [this] (juce::Graphics& layer) { paintNeck (layer); });

    // The strings' open notes, the chord shape and what sounds now.
    for (int s = 0; s < 6; ++s)
    {
        const float y = stringY (s);
        const bool enabled = processor.stringEnabled (s);

        // The capo raises the open note: a string tuned to 40 with a capo at 2 is named as note
        // 42.
        const int open = setup.tuning[s] + c;
        text (ChordLibrary::noteName (open), offWhite, 14.0f, true, { 12.0f, y - 11.0f, 42.0f, 22.0f },
              juce::Justification::centredLeft);

        const int f = shape.frets[s];
        const float x0 = notePoint (s, c).x;
        // The open column lights up only when the chord uses the string open. A string fretted
        // higher shows an unlit "0", and one left out or switched off shows "x".
        const bool lit = f == c && enabled;
        g.setColour (lit ? (pitchClass (open) == root ? rootNote : chordNote) : juce::Colour (0xFF242A2E));
        g.fillRoundedRectangle (x0 - 17.0f, y - 10.0f, 34.0f, 20.0f, 6.0f);
        text (f >= 0 && enabled ? "0" : "x", lit ? juce::Colour (0xFF111517) : greySilver, 13.0f, true,
              { static_cast<float> (static_cast<int> (x0) - 15), y - 10.0f, 30.0f, 20.0f });

        if (f > c)
        {
            const auto centre = notePoint (s, f);
            // Shape frets count from the nut, so the capo is not added: fret 5 on a string tuned
            // to 40 is 45, pitch class 9.
            const int note = f + shape.tuning[s];
            g.setColour (juce::Colours::black.withAlpha (0.4f));
            g.fillEllipse (centre.x - 11.0f, centre.y - 9.0f, 23.0f, 23.0f);
            // A string switched off keeps its dot, but faded, so the chord's shape stays readable.
            g.setColour ((pitchClass (note) == root ? rootNote : chordNote).withAlpha (enabled ? 0.94f : 0.22f));
            g.fillEllipse (centre.x - 10.5f, centre.y - 10.5f, 21.0f, 21.0f);
            text (ChordLibrary::pitchName (note), juce::Colour (0xFF121716), 12.0f, true,
                  { static_cast<float> (static_cast<int> (centre.x) - 13), centre.y - 10.0f, 26.0f, 20.0f });
        }

        // Relaxed order is enough: the number only says where to draw the glow, and nothing else
        // read here depends on it.
        const int e = processor.engine.frets[s].load (std::memory_order_relaxed);
        // A fret below the capo or above 20 has no place on the neck and gets no glow.
        if (e >= c && e <= fretCount)
        {
            const auto centre = notePoint (s, e);
            g.setColour (juce::Colour (0xFFFFE1AA).withAlpha (0.16f));
            g.fillEllipse (centre.x - 18.0f, centre.y - 18.0f, 36.0f, 36.0f);
            g.setColour (juce::Colour (0xFFFFE6BA));
            g.drawRoundedRectangle (centre.x - 15.0f, centre.y - 12.0f, 30.0f, 24.0f, 7.0f, 1.5f);
        }
    }

    // Capo.
    if (c > 0)
    {
        const float x = fretX (c);
        g.setColour (juce::Colours::black.withAlpha (0.42f));
        // The shade over the unused frets ends at x - 4, under the capo bar, which spans x - 9 to
        // x + 3.
        g.fillRect (juce::Rectangle<float> (146.0f, 35.0f, x - 150.0f, 185.0f));
        g.setGradientFill (juce::ColourGradient (juce::Colour (0xFFB2B9B8), x - 9.0f, 0.0f, juce::Colour (0xFF323D40), x + 3.0f, 0.0f, false));
        g.fillRoundedRectangle (x - 9.0f, 34.0f, 12.0f, 188.0f, 4.0f);
        text ("CAPO " + juce::String (c), offWhite, 12.0f, true, { static_cast<float> (static_cast<int> (x) - 35), 4.0f, 80.0f, 21.0f });
    }

    // The position under the mouse, and its note under the open column.
    if (hoverString >= 0 && hoverFret >= 0)
    {
        // The same rectangle that setHover repaints; if one changes, the other has to follow, or
        // traces of the old outline stay behind.
        const float x = hoverFret == c ? 67.0f : fretMiddle (hoverFret) - 15.0f;
        g.setColour (offWhite.withAlpha (0.65f));
        g.drawRoundedRectangle (x, stringY (hoverString) - 12.0f, 30.0f, 24.0f, 7.0f, 1.0f);
        // The hovered fret already counts from the nut, so the note is the tuning plus the fret.
        // The text area is the one setHover repaints.
        text (ChordLibrary::noteName (setup.tuning[hoverString] + hoverFret), offWhite, 13.0f, false, { 7.0f, 230.0f, 105.0f, 19.0f });
    }

    // STRUM strip.
    const float sx = fretX (fretCount) + 28.0f;
    const juce::Rectangle<float> strip { sx, 37.0f, 57.0f, 181.0f };
    g.setColour (juce::Colour (0xFF111719).withAlpha (0.5f));
    g.fillRoundedRectangle (strip, 7.0f);
    g.setColour (rootNote.withAlpha (0.4f));
    g.drawRoundedRectangle (strip, 7.0f, 1.0f);
    text ("STRUM", offWhite, 12.0f, true, { static_cast<float> (static_cast<int> (sx) - 2), 6.0f, 62.0f, 20.0f });
}
} // namespace acoustic
