/*
 * Drives the chord section of the view through a test rig and checks that three places agree: the
 * processor's parameters, the engine's held chord and what the controls show. A test changes one
 * of them, by a search, a box, a click, setParameter() or a direct write to the engine, and then
 * reads the others. Item ids in the boxes are the parameter value plus 1, because JUCE keeps id 0
 * for nothing selected. JUCE delivers triggerClick() through the message queue, so messages are
 * pumped after a click before its result is read.
 */
#include "support/ViewRig.h"

#include <gtest/gtest.h>

using namespace acoustic;

namespace
{
// GoogleTest builds a new fixture object for each test, and the inherited rig with it, so a chord
// set in one test does not carry over into the next.
struct ChordSection : ::testing::Test, editortest::ViewRig
{
    // The library position of the quality with this suffix: a fact of the chord table, not of the view.
    int quality (const juce::String& suffix) const
    {
        for (size_t q = 0; q < processor.chords.qualities.size(); ++q)
            if (processor.chords.qualities[q].suffix == suffix)
                return static_cast<int> (q);
        // ADD_FAILURE marks the test as failed but does not stop it, so the caller still receives
        // the -1 below and compares against that.
        ADD_FAILURE() << "no quality with suffix \"" << suffix << "\"";
        return -1;
    }

    void search (const juce::String& text)
    {
        // The false suppresses the text editor's change notification. The search therefore runs
        // once, through the explicit findChord() call.
        view.chords.chordSearch.setText (text, false);
        view.chords.findChord();
    }

    // Moves the chord away from every expected result, so a search that changes nothing shows.
    void scramble()
    {
        processor.setParameter ("root", 3.0f);
        processor.setParameter ("quality", 1.0f);
        processor.setParameter ("bass", 4.0f);
        processor.setParameter ("voicing", 2.0f);
        // Stands for a chord held on the chord keys: key 55 is a G, since 55 % 12 = 7. A
        // successful search has to clear both fields to -1.
        processor.engine.midiRoot = 7;
        processor.engine.midiKey = 55;
        // A leftover message shows whether a search writes the label in both outcomes: emptied on
        // success, replaced by the hint on failure.
        view.chords.searchMessageLabel.setText ("stale", juce::dontSendNotification);
    }

    std::vector<juce::Button*> shownNotes()
    {
        // The pointers refer to buttons owned by the view and come in the order of chordNotes, so
        // index k is the k-th sounding string, not string number k.
        std::vector<juce::Button*> shown;
        for (auto& b : view.chords.chordNotes)
            if (b.isVisible())
                shown.push_back (&b);
        return shown;
    }
};
} // namespace

TEST_F (ChordSection, chordSymbolGrammar)
{
    struct Case
    {
        const char* text;
        bool found;
        int root;
        const char* suffix;
        // For example "/Eb" is pitch 3 and gives 4, and "/b" is pitch 11 and gives 12.
        int bass; // parameter value: 0 any, else pitch + 1
    };
    // Roots are pitches from C = 0 and wrap at 12: "Cb" is 0 - 1 = 11 and "B#" is 11 + 1 = 0. The
    // accidental belongs to the root before the suffix is read, so "Bb5" is B flat with suffix "5"
    // and not B with "b5". A bad bass still finds the chord, while a bad root or suffix fails the
    // whole search.
    const Case cases[] {
        { "f#m7", true, 6, "m7", 0 },
        { "Bbmaj9", true, 10, "maj9", 0 },
        { "D/F#", true, 2, "", 7 },
        { "C/H", true, 0, "", 0 },        // unreadable bass: any bass
        { "Cm7/", true, 0, "m7", 0 },     // empty bass text
        { "Cb", true, 11, "", 0 },
        { "E#m", true, 5, "m", 0 },
        { "B#", true, 0, "", 0 },
        { "A m7", true, 9, "m7", 0 },     // blanks are removed
        { "  G7  ", true, 7, "7", 0 },
        { "C6/9", true, 0, "6/9", 0 },    // a suffix with a slash wins over a bass
        { "C6/9/E", true, 0, "6/9", 5 },
        { "Am6/9/Gb", true, 9, "m6/9", 7 },
        { "bb", true, 10, "", 0 },        // letters in either case, flat as lower-case b
        { "Bb5", true, 10, "5", 0 },
        { "C7b5", true, 0, "7b5", 0 },
        { "Cm7b5/Eb", true, 0, "m7b5", 4 },
        { "G/b", true, 7, "", 12 },
        { "F/Fbb", true, 5, "", 0 },      // a bass text of three characters is no bass
        { "C/EB", true, 0, "", 0 },       // only a lower-case b is a flat
        { "C/Ex", true, 0, "", 0 },
        { "H7", false, 0, nullptr, 0 },
        { "CM7", false, 0, nullptr, 0 },  // suffixes are case-sensitive
        { "", false, 0, nullptr, 0 },
        { "   ", false, 0, nullptr, 0 },
        { "Cx", false, 0, nullptr, 0 },
        { "C#x/E", false, 0, nullptr, 0 },
        { "H/C", false, 0, nullptr, 0 },
        { "#m", false, 0, nullptr, 0 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String ("\"") + c.text + "\"");
        // Runs before each case so that the result of the previous symbol cannot satisfy the
        // checks of this one.
        scramble();
        search (c.text);
        if (c.found)
        {
            EXPECT_FLOAT_EQ (processor.value ("root"), static_cast<float> (c.root));
            EXPECT_FLOAT_EQ (processor.value ("quality"), static_cast<float> (quality (c.suffix)));
            EXPECT_FLOAT_EQ (processor.value ("bass"), static_cast<float> (c.bass));
            // A new chord starts at its first voicing, because an index chosen for the old chord
            // means nothing in the new list.
            EXPECT_FLOAT_EQ (processor.value ("voicing"), 0.0f);
            EXPECT_EQ (processor.engine.midiRoot.load(), -1);
            EXPECT_EQ (processor.engine.midiKey.load(), -1);
            EXPECT_EQ (view.chords.searchMessageLabel.getText(), "");
            // Read without a tick(), so the section has to be up to date by the time findChord()
            // returns.
            EXPECT_EQ (view.chords.lastRoot, c.root) << "the chord section was rebuilt";
        }
        else
        {
            // On failure the hint is the only thing that may change. The values below are the ones
            // scramble() set, including the held chord, which must go on sounding as the current
            // one.
            EXPECT_EQ (view.chords.searchMessageLabel.getText(), "Try C, Am7, Bbmaj9, F#m11 or D/F#");
            EXPECT_FLOAT_EQ (processor.value ("root"), 3.0f);
            EXPECT_FLOAT_EQ (processor.value ("quality"), 1.0f);
            EXPECT_FLOAT_EQ (processor.value ("bass"), 4.0f);
            EXPECT_FLOAT_EQ (processor.value ("voicing"), 2.0f);
            EXPECT_EQ (processor.engine.midiRoot.load(), 7);
        }
    }
}

TEST_F (ChordSection, boxesListRootsQualitiesAndBasses)
{
    auto& root = get<juce::ComboBox> ("root");
    // Fatal, because the loop below reads twelve items by index.
    ASSERT_EQ (root.getNumItems(), 12);
    const char* pitches[12] { "C", "C#", "D", "Eb", "E", "F", "F#", "G", "Ab", "A", "Bb", "B" };
    for (int k = 0; k < 12; ++k)
    {
        EXPECT_EQ (root.getItemText (k), pitches[k]);
        EXPECT_EQ (root.getItemId (k), k + 1);
    }

    auto& bass = get<juce::ComboBox> ("bass");
    // The twelve pitches plus "Any bass". That entry is parameter value 0 and so has id 1, yet it
    // stands last in the list; position and id must not be mixed up in this box.
    ASSERT_EQ (bass.getNumItems(), 13);
    EXPECT_EQ (bass.getItemText (0), "C");
    EXPECT_EQ (bass.getItemId (0), 2);
    EXPECT_EQ (bass.getItemText (12), "Any bass");
    EXPECT_EQ (bass.getItemId (12), 1);
    EXPECT_EQ (bass.getSelectedId(), 1);

    // Quality items in library order, with a heading wherever the group changes.
    auto& quality = get<juce::ComboBox> ("quality");
    // ComboBox::getNumItems() leaves out section headings, so the count can equal the number of
    // qualities. The headings are read from the underlying menu further down.
    ASSERT_EQ (quality.getNumItems(), static_cast<int> (processor.chords.qualities.size()));
    EXPECT_EQ (quality.getItemText (0), "Major");
    EXPECT_EQ (quality.getItemId (9), 10);
    EXPECT_EQ (quality.getItemText (9), "Minor seventh");
    juce::StringArray headings;
    for (juce::PopupMenu::MenuItemIterator it (*quality.getRootMenu()); it.next();)
        if (it.getItem().isSectionHeader)
            headings.add (it.getItem().text);
    // "Extensions" appears twice because the library returns to that group after "Altered".
    // Sorting or merging the groups would break the match between item id and library position.
    EXPECT_EQ (headings.joinIntoString ("|"), "Triads|Sevenths|Sixths & added tones|Extensions|Altered|Extensions");
}

TEST_F (ChordSection, choosingARootQualityOrBassReplacesTheHeldChord)
{
    struct Case
    {
        const char* id;
        int itemId;
        const char* parameter;
        float value;
    };
    // Each value is the item id minus 1. The order of the two bass cases matters: id 1 is already
    // selected at the start, and a ComboBox does not notify when the same item is set again, so id
    // 5 has to come first.
    const Case cases[] { { "root", 8, "root", 7.0f }, { "quality", 10, "quality", 9.0f }, { "bass", 5, "bass", 4.0f },
                         { "bass", 1, "bass", 0.0f } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.id);
        processor.setParameter ("voicing", 3.0f);
        processor.engine.midiRoot = 2;
        processor.engine.midiKey = 50;
        // The synchronous notification runs the box's handler before the call returns, so the
        // results can be checked without pumping messages.
        get<juce::ComboBox> (c.id).setSelectedId (c.itemId, juce::sendNotificationSync);
        EXPECT_FLOAT_EQ (processor.value (c.parameter), c.value);
        EXPECT_FLOAT_EQ (processor.value ("voicing"), 0.0f);
        EXPECT_EQ (processor.engine.midiRoot.load(), -1);
        EXPECT_EQ (processor.engine.midiKey.load(), -1);
    }

    // The other way: a parameter change reaches its box without choosing anything.
    processor.setParameter ("voicing", 2.0f);
    // Value 9 selects id 10. If the box ran its choice handler here, the voicing would fall back
    // to 0 and a host's automation of the root would disturb it.
    processor.setParameter ("root", 9.0f);
    EXPECT_EQ (get<juce::ComboBox> ("root").getSelectedId(), 10);
    EXPECT_FLOAT_EQ (processor.value ("voicing"), 2.0f);
}

TEST_F (ChordSection, chordNoteButtonsShowTheShapeWithRootTones)
{
    // C major, first voicing: x 3 2 0 1 0, so C3 E3 G3 C4 E4 with the low E string out.
    const auto shape = processor.selectedShape();
    // Fret -1 marks a string that is not played. Index 0 is the low E string, so the sounding
    // strings are 1 to 5.
    ASSERT_EQ (shape.frets[0], -1);
    ASSERT_EQ (shape.voices(), 5);

    EXPECT_FALSE (view.chords.chordNotes[0].isVisible());
    const char* names[6] { "", "C3", "E3", "G3", "C4", "E4" };
    const bool roots[6] { false, true, false, false, true, false };
    // Each shown button costs 6 pixels of gap, the last one included: 356 - 30 = 326, and 326 / 5
    // is cut to 65. The left edges are then 71 apart: 44, 115, 186, 257, 328. The position uses i
    // - 1 because the hidden button of string 0 takes no room.
    const int width = (356 - 6 * 5) / 5; // 65
    for (int i = 1; i < 6; ++i)
    {
        SCOPED_TRACE (i);
        auto& button = get<juce::Button> ("chord-note-" + juce::String (i));
        EXPECT_TRUE (button.isVisible());
        EXPECT_EQ (button.getButtonText(), names[i]);
        EXPECT_EQ (static_cast<bool> (button.getProperties()["rootTone"]), roots[i]);
        EXPECT_EQ (inView (button), juce::Rectangle<int> (44 + (i - 1) * (width + 6), 751, width, 35));
        EXPECT_EQ (button.getTooltip(), juce::String (names[i]) + " / string " + juce::String (6 - i)
                                            + ". Click to include/exclude this string in strums, picking and MIDI chords.");
        EXPECT_TRUE (button.getToggleState()) << "every string takes part at first";
    }
    EXPECT_EQ (view.chords.chordNameLabel.getText(), processor.chordName());
    // The third argument is a pitch with -1 for any bass, one less than the "bass" parameter
    // value.
    const int count = processor.chords.playableCount (0, 0, -1, processor.guitarSetup());
    EXPECT_EQ (view.chords.shapeStatusLabel.getText(), juce::String (count) + " shapes / 5/5 strings / capo 0");

    // Clicking a note switches its string out of strums and picking.
    get<juce::Button> ("chord-note-2").triggerClick();
    // Waits for the parameter first, since the click is delivered later; the tick() after it
    // brings the buttons and the status text up to date.
    ASSERT_TRUE (editortest::pumpUntil ([this] { return processor.value ("stringD") < 0.5f; }));
    tick();
    EXPECT_FALSE (view.chords.chordNotes[2].getToggleState());
    EXPECT_EQ (view.chords.shapeStatusLabel.getText(), juce::String (count) + " shapes / 4/5 strings / capo 0");
    // Bit i stands for string i. Bit 0 is clear because the shape leaves out the low E, and bit 2
    // because the D string was just switched off.
    EXPECT_EQ (view.chords.lastMask, 0b111010);
}

TEST_F (ChordSection, chordNoteWidthsFollowTheSoundingStrings)
{
    // Find shapes of 6 and of 4 strings among the E major and the C major voicings.
    auto findVoicing = [this] (int root, int strings) -> int
    {
        // playableShape() takes the voicing before the bass, whereas playableCount() has no
        // voicing. Both are integers, so the compiler does not catch a swap.
        const auto setup = processor.guitarSetup();
        const int count = processor.chords.playableCount (root, 0, -1, setup);
        for (int v = 0; v < count; ++v)
            if (processor.chords.playableShape (root, 0, v, -1, setup).voices() == strings)
                return v;
        return -1;
    };

    struct Case
    {
        int root, strings, width;
        std::vector<int> xs;
    };
    // Same rule as for five strings: (356 - 36) / 6 = 53 with steps of 59, and (356 - 24) / 4 = 83
    // with steps of 89.
    const Case cases[] { { 4, 6, 53, { 44, 103, 162, 221, 280, 339 } }, { 0, 4, 83, { 44, 133, 222, 311 } } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.strings);
        const int voicing = findVoicing (c.root, c.strings);
        ASSERT_GE (voicing, 0);
        processor.setParameter ("root", static_cast<float> (c.root));
        processor.setParameter ("voicing", static_cast<float> (voicing));
        tick();
        const auto shown = shownNotes();
        // Must be fatal: the loop runs over the shown buttons and indexes c.xs with the same k.
        ASSERT_EQ (shown.size(), c.xs.size());
        for (size_t k = 0; k < shown.size(); ++k)
        {
            EXPECT_EQ (inView (*shown[k]).getX(), c.xs[k]);
            EXPECT_EQ (shown[k]->getWidth(), c.width);
            EXPECT_EQ (inView (*shown[k]).getY(), 751);
        }
    }
}

TEST_F (ChordSection, voicingListWrapsAndFollowsTheParameter)
{
    auto& voicing = get<juce::ComboBox> ("voicing");
    const auto setup = processor.guitarSetup();
    const int count = processor.chords.playableCount (0, 0, -1, setup);
    // The wrap check needs a sixth item to land on.
    ASSERT_GT (count, 6);
    ASSERT_EQ (voicing.getNumItems(), count);
    const auto second = processor.chords.playableShape (0, 0, 1, -1, setup);
    EXPECT_EQ (voicing.getItemText (1), "2 / " + juce::String (count) + " - fret " + juce::String (second.position));
    EXPECT_EQ (voicing.getSelectedId(), 1);

    // A voicing beyond the list wraps around: count + 5 selects the sixth item.
    processor.setParameter ("voicing", static_cast<float> (count + 5));
    EXPECT_EQ (voicing.getSelectedId(), 6);

    // Starts on the last voicing so that one step forward has to wrap to 0, and the step back has
    // to wrap to the end again.
    processor.setParameter ("voicing", static_cast<float> (count - 1));
    view.chords.nextVoicing.triggerClick();
    ASSERT_TRUE (editortest::pumpUntil ([this] { return processor.value ("voicing") == 0.0f; }));
    view.chords.previousVoicing.triggerClick();
    ASSERT_TRUE (editortest::pumpUntil ([&] { return processor.value ("voicing") == static_cast<float> (count - 1); }));
    EXPECT_EQ (voicing.getSelectedId(), count);

    // Choosing an item sets the voicing.
    voicing.setSelectedId (3, juce::sendNotificationSync);
    EXPECT_FLOAT_EQ (processor.value ("voicing"), 2.0f);
    EXPECT_EQ (processor.selectedShape().position, processor.chords.playableShape (0, 0, 2, -1, setup).position);
}

TEST_F (ChordSection, aBassWithoutShapesLeavesTheListEmpty)
{
    // Search for a chord type and bass that have no shape on the standard guitar.
    const auto setup = processor.guitarSetup();
    int quality = -1, bass = -1;
    // The extra condition ends the outer loop as well, since break leaves only the inner one. The
    // pair is looked up rather than written down, so the test does not depend on a particular
    // entry of the chord table.
    for (int q = 0; q < static_cast<int> (processor.chords.qualities.size()) && quality < 0; ++q)
        for (int b = 0; b < 12; ++b)
            if (processor.chords.playableCount (0, q, b, setup) == 0)
            {
                quality = q;
                bass = b;
                break;
            }
    ASSERT_GE (quality, 0) << "some chord type lacks a shape over some bass";

    processor.setParameter ("quality", static_cast<float> (quality));
    // The search used bare pitches, and the parameter keeps 0 for any bass, hence the + 1. The
    // root stays at 0, the root the search was made for.
    processor.setParameter ("bass", static_cast<float> (bass + 1));
    tick();
    auto& voicing = get<juce::ComboBox> ("voicing");
    EXPECT_EQ (voicing.getNumItems(), 0);
    EXPECT_EQ (voicing.getSelectedId(), 0);
    EXPECT_EQ (voicing.getTextWhenNothingSelected(), "No matching shape");
    EXPECT_EQ (view.chords.shapeStatusLabel.getText(), "No playable shape. Try another bass or tuning.");
    EXPECT_TRUE (shownNotes().empty());

    view.chords.nextVoicing.triggerClick();
    // No change is expected, so there is no condition to wait for; the messages are pumped for a
    // while to let the click arrive.
    editortest::pumpMessages (20);
    EXPECT_FLOAT_EQ (processor.value ("voicing"), 0.0f) << "nothing to step through";
}

TEST_F (ChordSection, aChordHeldOnTheChordKeysIsShownUntilAnotherIsChosen)
{
    // The engine publishes a held chord: root G from key 55.
    processor.engine.midiRoot = 7;
    processor.engine.midiKey = 55;
    // Writing the engine's fields notifies nobody, so the view picks the held chord up on its
    // tick.
    tick();
    EXPECT_EQ (view.chords.lastRoot, 7);
    EXPECT_EQ (view.chords.lastKey, 55);
    const int count = processor.chords.playableCount (7, 0, -1, processor.guitarSetup());
    EXPECT_EQ (view.chords.voicingBox.getNumItems(), count);
    EXPECT_EQ (view.chords.chordNameLabel.getText(), processor.chordName());

    get<juce::ComboBox> ("quality").setSelectedId (2, juce::sendNotificationSync);
    EXPECT_EQ (processor.engine.midiRoot.load(), -1);
    // With the held chord gone the section returns to the "root" parameter, still 0, which shows
    // that holding a chord never wrote to it.
    EXPECT_EQ (view.chords.lastRoot, 0);
}

// A symbol that cannot be read is reported as a message about the entry: right under it, in the
// warning colour, with the entry outlined in that colour until a search succeeds.
TEST_F (ChordSection, aFailedSearchIsShownAsAMessageAboutTheEntry)
{
    auto& field = view.chords.chordSearch;
    auto& message = view.chords.searchMessageLabel;
    EXPECT_FALSE (field.showsProblem());

    // H is not a root letter in this grammar, so the search fails at the first character.
    search ("H7");
    EXPECT_EQ (message.getText(), ChordPanel::searchFailure);
    EXPECT_EQ (message.findColour (juce::Label::textColourId), style::warningColour);
    EXPECT_TRUE (field.showsProblem());
    EXPECT_EQ (field.findColour (juce::TextEditor::outlineColourId), style::warningColour);
    EXPECT_EQ (field.findColour (juce::TextEditor::focusedOutlineColourId), style::warningColour);
    // Both positions are relative to the parent component, so this comparison holds only while the
    // field and the message share one parent.
    EXPECT_EQ (message.getY(), field.getBottom() + 1) << "directly under the entry";
    EXPECT_FALSE (message.getBounds().intersects (view.chords.chordNameLabel.getBounds()));

    search ("Am7");
    EXPECT_EQ (message.getText(), "");
    EXPECT_FALSE (field.showsProblem());
    // The field's outline has to match the look's own colour again, not merely differ from the
    // warning colour.
    EXPECT_EQ (field.findColour (juce::TextEditor::outlineColourId), view.look.findColour (juce::TextEditor::outlineColourId));
}
