/*
 * Lets the user choose a chord by root, type, bass and voicing, or by typing its symbol, and shows
 * the resulting shape as one toggle button per sounding string. The choices are held in the
 * processor's parameters rather than here. Edits write a parameter, and the display is then
 * rebuilt by refreshShapes from the parameters, the guitar setup and a held MIDI chord, which
 * overrides the root. That rebuild also records the inputs it used, so poll can spot a change made
 * elsewhere and rebuild only then. Typed symbols go through parseChord, which touches no widget or
 * parameter, before findChord applies them.
 */
#include "editor/ChordPanel.h"

#include "core/Processor.h"

namespace acoustic
{
using namespace style;
namespace box = layout::chords;

namespace
{
layout::Box place (layout::Box area) { return layout::inside (box::section, area); }
} // namespace

const juce::String ChordPanel::searchFailure { "Try C, Am7, Bbmaj9, F#m11 or D/F#" };

// Each combo box is filled before it is bound, because binding selects the item for the current
// parameter value at once. The voicing part comes near the end for a similar reason: its initial
// update runs refreshShapes, which uses the other boxes' parameters and the note buttons.
ChordPanel::ChordPanel (ElectricProcessor& owner) : processor (owner), bindings (owner.state)
{
    const auto& chords = processor.chords;

    chordNameLabel.setComponentID ("chord-name");
    shapeStatusLabel.setComponentID ("shape-status");
    searchMessageLabel.setComponentID ("chord-search-message");
    for (auto* label : { &chordNameLabel, &shapeStatusLabel, &searchMessageLabel })
    {
        // The labels let clicks through, so they never block a control that lies beneath them.
        addAndMakeVisible (*label);
        label->setInterceptsMouseClicks (false, false);
        label->setFont (font (13.0f, false));
    }

    rootBox.setComponentID ("root");
    // Item ids are the parameter value plus one, since a combo box keeps id 0 for "nothing
    // selected". C is value 0 and id 1, B is value 11 and id 12.
    for (int k = 0; k < 12; ++k)
        rootBox.addItem (ChordLibrary::pitchName (k), k + 1);
    rootBox.setBounds (place (box::root));
    bindings.combo (rootBox, paramId::root, [this] { chordChosen(); });
    addAndMakeVisible (rootBox);

    qualityBox.setComponentID ("quality");
    for (size_t q = 0; q < chords.qualities.size(); ++q)
    {
        const auto& quality = chords.qualities[q];
        // A heading wherever the group changes, so a group in two runs is headed twice.
        if (q == 0 || quality.group != chords.qualities[q - 1].group)
            qualityBox.addSectionHeading (quality.group);
        // The id comes from the index in the quality list, so headings take no id and the
        // parameter value stays a direct index into chords.qualities.
        qualityBox.addItem (quality.name, static_cast<int> (q) + 1);
    }
    qualityBox.setBounds (place (box::quality));
    bindings.combo (qualityBox, paramId::quality, [this] { chordChosen(); });
    addAndMakeVisible (qualityBox);

    bassBox.setComponentID ("bass");
    // Bass value 0 means any bass and pitch k is stored as k + 1, so with the usual id of value +
    // 1 pitch k gets id k + 2. F# is pitch 6, value 7, id 8.
    for (int k = 0; k < 12; ++k)
        bassBox.addItem (ChordLibrary::pitchName (k), k + 2);
    bassBox.addItem ("Any bass", 1);
    bassBox.setBounds (place (box::bass));
    bindings.combo (bassBox, paramId::bass, [this] { chordChosen(); });
    bassBox.setTooltip ("Filter chord shapes by the lowest sounding pitch. Some extended chords have no shape for a "
                        "particular bass; choose Any bass to see all shapes.");
    addAndMakeVisible (bassBox);

    voicingBox.setComponentID ("voicing");
    voicingBox.setBounds (place (box::voicing));
    voicingBox.setTextWhenNothingSelected ("No matching shape");
    addAndMakeVisible (voicingBox);

    previousVoicing.setBounds (place (box::previousVoicing));
    nextVoicing.setBounds (place (box::nextVoicing));
    addAndMakeVisible (previousVoicing);
    addAndMakeVisible (nextVoicing);
    nextVoicing.onClick = [this]
    {
        // Steps from the item shown, not from the raw parameter, which may lie beyond the list.
        // Both buttons wrap: with 5 shapes, next from index 4 gives 5 % 5 = 0, and previous from
        // index 0 gives (5 + 0 - 1) % 5 = 4. An empty list is skipped, as % 0 is undefined.
        const int n = voicingBox.getNumItems();
        if (n >= 1)
            processor.setParameter (paramId::voicing, static_cast<float> ((voicingBox.getSelectedItemIndex() + 1) % n));
    };
    previousVoicing.onClick = [this]
    {
        const int n = voicingBox.getNumItems();
        if (n >= 1)
            processor.setParameter (paramId::voicing, static_cast<float> ((n + voicingBox.getSelectedItemIndex() - 1) % n));
    };

    chordSearch.setComponentID ("chord-search");
    chordSearch.setBounds (place (box::search));
    chordSearch.setFont (font (14.0f, false));
    chordSearch.setHint ("Find a chord: F#m7 or D/F#", captionColour);
    chordSearch.onReturnKey = [this] { findChord(); };
    addAndMakeVisible (chordSearch);

    // The failure text is a message about the entry: in the warning colour, right under it, and
    // the entry outlined in the same colour while it stands.
    searchMessageLabel.setBounds (place (box::searchMessage));
    searchMessageLabel.setFont (font (12.0f, false));
    searchMessageLabel.setColour (juce::Label::textColourId, warningColour);

    chordNameLabel.setBounds (place (box::name));
    chordNameLabel.setFont (font (26.0f, true));
    chordNameLabel.setColour (juce::Label::textColourId, accentColour);

    for (int i = 0; i < 6; ++i)
    {
        auto& button = chordNotes[static_cast<size_t> (i)];
        button.setComponentID ("chord-note-" + juce::String (i));
        button.setClickingTogglesState (true);
        button.setMouseCursor (juce::MouseCursor::PointingHandCursor);
        // Added hidden; refreshShapes shows just the buttons whose string sounds in the current
        // shape.
        addChildComponent (button);
        // The attachments are declared after the buttons in the class, so they are destroyed first
        // and can still detach from a live button.
        chordNoteAttachments[static_cast<size_t> (i)] =
            std::make_unique<juce::AudioProcessorValueTreeState::ButtonAttachment> (processor.state, stringIds[i], button);
    }

    shapeStatusLabel.setBounds (place (box::status));
    shapeStatusLabel.setFont (font (12.0f, false));
    shapeStatusLabel.setColour (juce::Label::textColourId, captionColour);

    // Voicing does not use Bindings::combo because its list depends on the chord: a new value has
    // to rebuild the items, not merely select one.
    if (auto* parameter = processor.state.getParameter (paramId::voicing))
    {
        // The new value comes with the call: the framework tells attachments before it updates the
        // tree's raw value, so reading "voicing" here would still give the old one.
        voicingAttachment = std::make_unique<juce::ParameterAttachment> (
            *parameter, [this] (float value) { refreshShapes (static_cast<int> (value)); });
        voicingBox.onChange = [this]
        {
            // With no matching shape the box has id 0 and index -1, which must not reach the
            // parameter.
            if (voicingBox.getSelectedId() > 0)
                voicingAttachment->setValueAsCompleteGesture (static_cast<float> (voicingBox.getSelectedItemIndex()));
        };
        voicingAttachment->sendInitialUpdate();
    }

    previousVoicing.setMouseCursor (juce::MouseCursor::PointingHandCursor);
    nextVoicing.setMouseCursor (juce::MouseCursor::PointingHandCursor);
}

// Runs after a combo box has written its parameter. Voicing goes back to 0 because an index into
// the old chord's shapes means nothing for the new one. The refresh comes last so it sees both the
// reset voicing and the dropped MIDI chord.
void ChordPanel::chordChosen()
{
    // The chosen chord replaces any chord held on the Chord keys.
    processor.setParameter (paramId::voicing, 0.0f);
    processor.forgetMidiChord();
    refreshShapes();
}

void ChordPanel::paint (juce::Graphics& g)
{
    g.setColour (captionColour);
    g.setFont (font (12.0f, true));
    for (const auto& [text, area] : { std::pair<const char*, layout::Box> { "ROOT", box::rootCaption },
                                      { "CHORD TYPE", box::qualityCaption },
                                      { "BASS", box::bassCaption },
                                      { "VOICING / POSITION", box::voicingCaption } })
        drawLeft (g, text, place (area));
}

// Compares the present inputs with those recorded by the last refreshShapes. It catches changes
// that come with no call to this panel, such as host automation, a new tuning or capo, MIDI chords
// and the string buttons, whose attachments write their parameters directly.
bool ChordPanel::poll()
{
    auto& engine = processor.engine;
    const int midiRoot = engine.midiRoot.load();
    const int root = midiRoot >= 0 ? midiRoot : static_cast<int> (processor.value (paramId::root));
    const auto shape = processor.selectedShape();
    // One bit per string that both sounds in the shape and is switched on. Frets { -1, 3, 2, 0, 1,
    // 0 } with all strings on set bits 1 to 5, giving 62. It must be formed as in refreshShapes,
    // or poll would rebuild on each call.
    int mask = 0;
    for (int s = 0; s < 6; ++s)
        if (shape.frets[s] >= 0 && processor.stringEnabled (s))
            mask |= 1 << s;
    const auto setup = processor.guitarSetup();
    const int key = midiRoot >= 0 ? engine.midiKey.load() : -1;
    const bool sameSetup = setup.capo == lastSetup.capo
                           && std::equal (std::begin (setup.tuning), std::end (setup.tuning), std::begin (lastSetup.tuning));

    if (root == lastRoot && key == lastKey && static_cast<int> (processor.value (paramId::quality)) == lastQuality
        && static_cast<int> (processor.value (paramId::bass)) - 1 == lastBass
        && static_cast<int> (processor.value (paramId::voicing)) == lastVoicing && sameSetup && mask == lastMask)
        return false;

    refreshShapes();
    return true;
}

void ChordPanel::refreshShapes()
{
    refreshShapes (static_cast<int> (processor.value (paramId::voicing)));
}

// Takes the voicing as an argument because the attachment calls this before the stored value is
// updated. Everything else is read from the processor here. The r, q, b and key values use the
// same conversions as poll, with b = -1 for any bass and key = -1 when no MIDI chord is held.
void ChordPanel::refreshShapes (int v)
{
    const auto& chords = processor.chords;
    const int midiRoot = processor.engine.midiRoot.load();
    const int r = midiRoot >= 0 ? midiRoot : static_cast<int> (processor.value (paramId::root));
    const int q = static_cast<int> (processor.value (paramId::quality));
    const int b = static_cast<int> (processor.value (paramId::bass)) - 1;
    const auto setup = processor.guitarSetup();
    const int key = midiRoot >= 0 ? processor.engine.midiKey.load() : -1;

    // The count always follows the root, also while a MIDI key picks the shapes.
    const int count = chords.playableCount (r, q, b, setup);

    voicingBox.clear (juce::dontSendNotification);
    for (int i = 0; i < count; ++i)
    {
        const auto shape = key >= 0 ? chords.midiShape (key, q, i, b, setup) : chords.playableShape (r, q, i, b, setup);
        voicingBox.addItem (juce::String (i + 1) + " / " + juce::String (count) + " - fret " + juce::String (shape.position), i + 1);
    }
    if (count >= 1)
        voicingBox.setSelectedId ((((v % count) + count) % count) + 1, juce::dontSendNotification);

    // The processor's selectedShape and chordName, computed from these same inputs.
    const auto shape = key >= 0 ? chords.midiShape (key, q, v, b, setup) : chords.playableShape (r, q, v, b, setup);
    chordNameLabel.setText (chords.symbol (r, q, &shape), juce::dontSendNotification);
    const int t = shape.voices();
    const auto row = place (box::notes);
    // Shares the row equally among the sounding strings, with one gap reserved per button. A 300
    // wide row with gap 6 and 5 voices gives (300 - 30) / 5 = 54. No voices gives 0 instead of a
    // division by zero.
    const int wd = t > 0 ? (row.getWidth() - box::noteGap * t) / t : 0;

    int shown = 0, enabled = 0, mask = 0;
    for (int i = 0; i < 6; ++i)
    {
        auto& button = chordNotes[static_cast<size_t> (i)];
        const int f = shape.frets[i];
        if (f < 0)
        {
            button.setVisible (false);
            continue;
        }

        const int note = f + shape.tuning[i];
        const auto name = ChordLibrary::noteName (note);
        button.setButtonText (name);
        // Note and root are compared as pitch classes, so the root is marked in every octave: note
        // 60 with root 0 gives true. Setting a property does not redraw a button, hence the
        // repaint below.
        button.getProperties().set ("rootTone", ((note % 12) + 12) % 12 == r);
        button.setTooltip (name + " / string " + juce::String (6 - i)
                           + ". Click to include/exclude this string in strums, picking and MIDI chords.");
        // Placed by the count of buttons shown so far, not by string index, so muted strings leave
        // no hole in the row.
        button.setBounds (row.getX() + shown * (wd + box::noteGap), row.getY(), wd, row.getHeight());
        button.setVisible (true);
        button.repaint();
        ++shown;

        if (processor.stringEnabled (i))
        {
            ++enabled;
            mask |= 1 << i;
        }
    }

    shapeStatusLabel.setText (t < 1 ? juce::String ("No playable shape. Try another bass or tuning.")
                                    : juce::String (count) + " shapes / " + juce::String (enabled) + "/" + juce::String (t)
                                          + " strings / capo " + juce::String (setup.capo),
                              juce::dontSendNotification);

    // Recorded on every rebuild, whoever asked for it, so the next poll does not repeat work
    // already done here.
    lastRoot = r;
    lastQuality = q;
    lastBass = b;
    lastVoicing = v;
    lastKey = key;
    lastSetup = setup;
    lastMask = mask;
    // Unset during construction, when the initial voicing update already comes through here.
    if (onShapeChanged != nullptr)
        onShapeChanged();
}

// Pitch class 0 to 11 of a note name with at most one accidental, or -1 if it is not one. The
// letter may be in either case, but a flat is a lower-case b, so "bb" reads as B flat, 10.
int ChordPanel::symbolPitch (const juce::String& text)
{
    if (text.isEmpty() || text.length() > 2)
        return -1;

    static const juce::String letters { "CDEFGAB" };
    static const int pitches[7] { 0, 2, 4, 5, 7, 9, 11 };
    const int letter = letters.indexOfChar (juce::CharacterFunctions::toUpperCase (text[0]));
    if (letter < 0)
        return -1;

    int pitch = pitches[letter];
    if (text.length() == 2)
    {
        if (text[1] == '#')
            ++pitch;
        else if (text[1] == 'b')
            --pitch;
        else
            return -1;
    }
    // Wraps the two names that leave the octave: Cb is -1 and becomes 11, B# is 12 and becomes 0.
    return (pitch + 12) % 12;
}

// Splits the text into root, suffix and optional bass. On failure it returns false and leaves
// choice as it was. "F#m7" has a two-character root, pitch 6, and the suffix "m7". Empty text
// yields root -1 and fails.
bool ChordPanel::parseChord (const ChordLibrary& chords, const juce::String& text, ChordChoice& choice)
{
    const auto t = text.trim().removeCharacters (" ");
    const int rootLength = t.length() >= 2 && (t[1] == '#' || t[1] == 'b') ? 2 : 1;
    const int root = symbolPitch (t.substring (0, rootLength));
    const auto rest = t.substring (rootLength);

    auto qualityOf = [&chords] (const juce::String& suffix)
    {
        for (size_t q = 0; q < chords.qualities.size(); ++q)
            if (chords.qualities[q].suffix == suffix)
                return static_cast<int> (q);
        return -1;
    };

    // The whole remainder first, so suffixes with a slash ("6/9") win over a bass.
    if (const int quality = qualityOf (rest); quality >= 0)
    {
        if (root < 0)
            return false;
        choice = { root, quality, 0 };
        return true;
    }

    // The last slash separates the bass, so a suffix may contain one itself: "C6/9/E" splits into
    // "6/9" and "E", giving bass 4 + 1 = 5.
    const int slash = rest.lastIndexOfChar ('/');
    if (slash < 0)
        return false;

    const int quality = qualityOf (rest.substring (0, slash));
    if (quality < 0 || root < 0)
        return false;
    // An unreadable bass falls back to any bass rather than failing the search.
    choice = { root, quality, symbolPitch (rest.substring (slash + 1)) + 1 };
    return true;
}

// A symbol that cannot be read changes no parameter and leaves the entry in place for correction.
// On success the combo boxes follow their parameters without notification, so chordChosen does not
// run; its steps are therefore repeated here after the three values are set.
void ChordPanel::findChord()
{
    ChordChoice choice;
    if (! parseChord (processor.chords, chordSearch.getText(), choice))
    {
        searchMessageLabel.setText (searchFailure, juce::dontSendNotification);
        chordSearch.setProblem (true);
        return;
    }

    processor.setParameter (paramId::root, static_cast<float> (choice.root));
    processor.setParameter (paramId::quality, static_cast<float> (choice.quality));
    processor.setParameter (paramId::bass, static_cast<float> (choice.bass));
    processor.setParameter (paramId::voicing, 0.0f);
    processor.forgetMidiChord();
    searchMessageLabel.setText ({}, juce::dontSendNotification);
    chordSearch.setProblem (false);
    refreshShapes();
}
} // namespace acoustic
