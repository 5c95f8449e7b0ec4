#pragma once

#include <juce_graphics/juce_graphics.h>

// Where everything sits. The instrument view is laid out once at 1320 x 850 (the editor scales it
// as a whole); its sections are given in the view's coordinates, and each panel places its
// controls by subtracting its own origin. Panels that are built alone (effects, pedal, gestures,
// the preset bar and its search overlay) are given in their own coordinates. Painting and
// repainting use the same rectangles, so a repaint always covers what the paint draws.
namespace acoustic::layout
{
using Box = juce::Rectangle<int>;

// A rectangle of the view in the coordinates of a panel whose origin is `panel`'s.
inline Box inside (Box panel, Box area) { return area - panel.getPosition(); }

inline constexpr int viewWidth = 1320, viewHeight = 850;
inline const Box view { 0, 0, viewWidth, viewHeight };

// The window's size limits.
inline constexpr int minimumWidth = 1100, minimumHeight = 708;
inline constexpr int maximumWidth = 1848, maximumHeight = 1190;

namespace header
{
inline const Box band { 0, 0, viewWidth, 112 };
inline const Box rule { 0, 111, viewWidth, 1 };
inline const Box maker { 26, 15, 300, 23 };
inline const Box product { 24, 34, 335, 43 };
inline const Box about { 230, 39, 92, 32 };

// The open-string chips, low E first, and the area their repaint covers.
inline const Box chips { 24, 76, 332, 30 };
inline Box chip (int string) { return { 26 + 50 * string, 79, 45, 23 }; }

// Every caption of the guitar area sits on one row: "GUITAR", the columns' captions and the
// captions of the dials there.
inline constexpr int captionRow = 9, captionHeight = 19;
inline const Box guitarCaption { 380, captionRow, 280, captionHeight };
inline const Box guitar { 380, 35, 266, 38 };
inline const Box modelLine { 380, 80, 280, 23 };

// Two columns beside the guitar box, with three rows each: caption, value (or box), remark.
inline constexpr int leftColumn = 675, rightColumn = 790, columnWidth = 108, wideColumnWidth = 223;
inline constexpr int valueRow = 49, valueHeight = 24;
inline constexpr int remarkRow = 80, remarkHeight = 20;
inline const Box leadArticulation { leftColumn, 44, wideColumnWidth, 31 };
inline const Box tPickup { leftColumn, 44, columnWidth, 31 };
inline const Box tArticulation { rightColumn, 44, columnWidth, 31 };
inline const Box micDial { leftColumn, captionRow, 105, 86 };
inline const Box releaseNoiseDial { rightColumn, captionRow, 105, 86 };

inline const Box presetBar { 917, 7, 214, 98 };

// The output meter: caption, 23 segments, the level and the voice count, top to bottom.
inline const Box meter { 1160, 11, 136, 89 };
inline const Box meterCaption { 1160, 11, 136, 21 };
inline constexpr int segmentCount = 23, segmentTop = 39, segmentPitch = 6, segmentWidth = 4, segmentHeight = 12;
inline const Box meterLevel { 1160, 54, 136, 21 };
inline const Box meterVoices { 1160, 78, 136, 22 };
} // namespace header

namespace fretboard
{
inline const Box caption { 26, 120, 270, 23 };
inline const Box hint { 414, 120, 880, 23 };
inline const Box neck { 24, 158, 1272, 250 };
} // namespace fretboard

// Notices over the fretboard, centred on it: one alone, or two stacked `gap` apart.
namespace notices
{
inline constexpr int width = 640, height = 92, gap = 12;
inline Box card (int index, int count)
{
    const int total = count * height + (count - 1) * gap;
    const int top = fretboard::neck.getCentreY() - total / 2 + index * (height + gap);
    return { fretboard::neck.getCentreX() - width / 2, top, width, height };
}
} // namespace notices

namespace strumBar
{
inline const Box area { 24, 427, 1272, 40 };
inline const Box strumDown { 24, 427, 141, 40 };
inline const Box strumUp { 174, 427, 130, 40 };
inline const Box pickChord { 313, 427, 130, 40 };
inline const Box stop { 452, 427, 82, 40 };
inline const Box autoPick { 549, 428, 112, 38 };
inline const Box pattern { 661, 431, 150, 33 };
inline const Box division { 820, 431, 112, 33 };
inline const Box tempo { 944, 435, 145, 25 };
inline const Box midiCaption { 1072, 435, 40, 25 };
inline const Box midiMode { 1118, 431, 178, 33 };
} // namespace strumBar

namespace chords
{
inline const Box section { 24, 486, 390, 326 };
inline const Box rootCaption { 44, 527, 90, 20 };
inline const Box qualityCaption { 141, 527, 253, 20 };
inline const Box bassCaption { 44, 593, 112, 20 };
inline const Box voicingCaption { 166, 593, 226, 20 };
inline const Box root { 44, 550, 87, 33 };
inline const Box quality { 141, 550, 253, 33 };
inline const Box bass { 44, 616, 112, 33 };
inline const Box voicing { 166, 616, 166, 33 };
inline const Box previousVoicing { 340, 616, 25, 33 };
inline const Box nextVoicing { 369, 616, 25, 33 };
inline const Box search { 44, 666, 350, 34 };
inline const Box searchMessage { 44, 701, 350, 15 };
inline const Box name { 45, 716, 328, 30 };
// One button per sounding string, side by side with gaps of `noteGap` across the row.
inline const Box notes { 44, 751, 356, 35 };
inline constexpr int noteGap = 6;
inline const Box status { 45, 790, 350, 19 };
} // namespace chords

namespace performance
{
inline const Box section { 430, 486, 380, 326 };
inline const Box pageButtons[5] { { 448, 530, 68, 30 }, { 522, 530, 60, 30 }, { 588, 530, 46, 30 },
                                  { 640, 530, 85, 30 }, { 731, 530, 61, 30 } };
// Where every page sits: the pedal and gestures panels, and the Playing, Tuning and Amp pages.
inline const Box page { 430, 568, 380, 244 };

// Dials of the Playing and Amp pages: three columns, each dial 104 x 85 with its caption.
inline constexpr int dialColumns[3] { 445, 562, 679 };
inline constexpr int dialWidth = 104, dialHeight = 85;
inline Box dial (int column, int top) { return { dialColumns[column], top, dialWidth, dialHeight }; }

namespace playing
{
inline const Box caption { 448, 568, 343, 27 };
inline constexpr int dialRows[2] { 605, 697 };
// The switches keep clear of the card's rounded bottom edge.
inline const Box letRing { 446, 783, 155, 26 };
inline const Box smoothChanges { 610, 783, 190, 26 };
} // namespace playing

namespace tuning
{
inline const Box preset { 449, 575, 208, 31 };
inline const Box save { 666, 575, 123, 31 };
// Strings 0..2 in the first row, 3..5 in the second: a label above each box.
inline constexpr int stringX = 449, stringPitch = 116, stringWidth = 106;
inline constexpr int labelRows[2] { 620, 692 }, boxRows[2] { 643, 715 };
inline constexpr int labelHeight = 20, boxHeight = 31;
inline Box stringLabel (int string) { return { stringX + stringPitch * (string % 3), labelRows[string / 3], stringWidth, labelHeight }; }
inline Box stringBox (int string) { return { stringX + stringPitch * (string % 3), boxRows[string / 3], stringWidth, boxHeight }; }
inline const Box capo { 449, 773, 340, 31 };
} // namespace tuning

namespace amp
{
inline const Box model { 449, 573, 340, 32 };
inline constexpr int dialRows[2] { 616, 710 };
} // namespace amp
} // namespace performance

inline const Box effects { 826, 486, 470, 326 };

namespace footer
{
inline const Box status { 24, 821, 760, 22 };
inline const Box locateSamples { 1146, 819, 150, 25 };
} // namespace footer

// The dials made by a panel take a caption band of this height above the slider itself.
inline constexpr int dialCaptionBand = 16;

// The studio-effects panel, in its own coordinates.
namespace effectsPanel
{
inline const Box size { 0, 0, 470, 326 };
inline const Box number { 18, 14, 30, 24 };
inline const Box title { 52, 12, 280, 28 };
inline const Box enabled { 352, 13, 103, 25 };
inline Box tab (int page) { return { 16 + 63 * page, 47, 60, 30 }; }
inline const Box wholePreset { 16, 86, 438, 30 };
inline const Box preset { 16, 86, 266, 30 };
inline const Box style { 292, 86, 162, 30 };
// The dials fill two rows across `dialsWidth`, `dialGap` apart.
inline constexpr int dialsWidth = 446, dialGap = 8, dialRowHeight = 98;
inline constexpr int labelX = 14, labelY = 122, labelHeight = 18;
inline constexpr int sliderX = 16, sliderY = 139, sliderHeight = 80;
} // namespace effectsPanel

// The distortion-pedal page, in its own coordinates.
namespace pedalPanel
{
inline const Box size { 0, 0, 380, 244 };
inline const Box model { 16, 3, 240, 29 };
inline const Box enabled { 264, 3, 100, 29 };
inline const Box preset { 16, 39, 348, 29 };
inline Box dial (int k) { return { 9 + 117 * k, 101, 110, 84 }; }
inline Box dialLabel (int k) { return { 9 + 117 * k, 84, 110, 18 }; }
inline constexpr int dialTextWidth = 106;
inline const Box mix { 84, 187, 280, 32 };
inline const Box mixLabel { 16, 192, 74, 22 };
inline const Box enclosure { 6, 76, 368, 108 };
inline const Box description { 16, 223, 348, 18 };
// The strip holding the description line.
inline Box descriptionStrip (int width) { return { 0, 220, width, 24 }; }
} // namespace pedalPanel

// The recorded-gestures page, in its own coordinates.
namespace gesturesPanel
{
inline const Box size { 0, 0, 380, 244 };
inline const Box title { 18, 0, 344, 23 };
// Archtop: four columns of small pads; the other guitars: three columns of tall ones.
inline Box pad (bool fourColumns, int i)
{
    if (fourColumns)
        return { 18 + 87 * (i % 4), 23 + 31 * (i / 4), 84, 29 };
    return { 18 + 116 * (i % 3), 31 + 42 * (i / 3), 112, 36 };
}
inline constexpr int tallPad = 36;
inline const Box level { 146, 167, 104, 73 };
inline const Box levelLabel { 142, 148, 112, 18 };
inline const Box keys { 258, 168, 104, 27 };
inline const Box keyRange { 256, 198, 108, 35 };
inline const Box hint { 18, 74, 344, 30 };
inline const Box hintFirst { 18, 69, 344, 26 };
inline const Box hintSecond { 18, 97, 344, 26 };
} // namespace gesturesPanel

// The preset bar and its search overlay, in their own coordinates.
namespace presetBar
{
inline const Box size { 0, 0, 214, 98 };
inline const Box navigator { 0, 0, 214, 25 };
inline const Box sounds { 0, 30, 214, 32 };
inline const Box saveAs { 0, 67, 112, 25 };
inline const Box files { 119, 67, 95, 25 };
// The navigator's back and next buttons are at most this wide, the find button `navigatorGap` from each.
inline constexpr int stepButton = 32, navigatorGap = 5;

inline const Box results { 0, 0, 350, 294 };
inline const Box query { 8, 8, 334, 33 };
inline const Box list { 8, 49, 334, 210 };
inline const Box count { 9, 263, 334, 25 };
inline constexpr int rowHeight = 30;
} // namespace presetBar
} // namespace acoustic::layout
