/*
 * Draws the instrument's header band and keeps its controls in step with the processor. A choice
 * in the guitar box goes to the processor only; refreshModel() later notices the new guitar,
 * switches the visible controls, tells the listener and repaints. pollStrings() and pollMeter()
 * likewise compare the processor's current values with the last ones seen and repaint just the
 * chips or the meter. No timer runs here, so the owner has to call these three regularly. paint()
 * reads the processor afresh rather than the remembered values.
 */
#include "editor/InstrumentHeader.h"

#include "core/Processor.h"

#include <cmath>

namespace acoustic
{
using namespace style;
namespace box = layout::header;

namespace
{
// The factory sounds are listed under their guitar's name: "Archtop" of "Archtop / Shinyguitar".
juce::StringArray factoryGroups()
{
    const auto guitars = ElectricProcessor::guitarNames();
    juce::StringArray groups;
    // The list runs parallel to the factory sounds, so repeats are kept: two sounds of one guitar
    // add its name twice. A guitar name without the separator is used whole.
    for (int i = 0; i < ElectricProcessor::presetNames().size(); ++i)
        groups.add (guitars[ElectricProcessor::factorySoundGuitar (i)].upToFirstOccurrenceOf (" / ", false, false));
    return groups;
}
} // namespace

InstrumentHeader::InstrumentHeader (ElectricProcessor& owner)
    : processor (owner),
      presetBar (owner.presets, [this] (int index) { processor.loadPreset (index); }, factoryGroups()),
      bindings (owner.state)
{
    // Item ids are the guitar index plus one, because JUCE uses id 0 for no selection. This box
    // has no binding: onChange carries the choice out and refreshModel() brings the processor's
    // state back.
    modelBox.setComponentID ("guitar-model");
    modelBox.addItemList (ElectricProcessor::guitarNames(), 1);
    modelBox.setBounds (box::guitar);
    modelBox.setTooltip ("Five recorded guitars. SG Lead has picked, slide, legato and natural harmonic recordings. "
                         "T-style has separate direct bridge/neck recordings, three sustain dynamics and recorded "
                         "mutes; one take per note. S-style has one mp dynamic and three takes per string. Existing "
                         "automation retains its original meaning.");
    modelBox.onChange = [this]
    {
        // An empty selection has id 0 and would otherwise ask for guitar -1.
        if (modelBox.getSelectedId() >= 1)
            processor.selectGuitar (modelBox.getSelectedId() - 1);
    };
    addAndMakeVisible (modelBox);

    leadArticulationBox.setComponentID ("sg-lead-articulation");
    leadArticulationBox.addItemList ({ "Picked", "Slide", "Legato", "Natural harmonic" }, 1);
    leadArticulationBox.setBounds (box::leadArticulation);
    bindings.combo (leadArticulationBox, paramId::leadArticulation);
    leadArticulationBox.setTooltip ("In Notes mode overlap two notes one or two semitones apart for a recorded slide, "
                                    "hammer-on or pull-off. Natural harmonics play at sounding pitch.");
    addAndMakeVisible (leadArticulationBox);

    tPickupBox.setComponentID ("t-style-pickup");
    tPickupBox.addItemList ({ "Bridge", "Neck" }, 1);
    tPickupBox.setBounds (box::tPickup);
    bindings.combo (tPickupBox, paramId::tPickup);
    tPickupBox.setTooltip ("Choose the separately recorded T-style pickup. No synthesized or phase-unverified blend.");
    addAndMakeVisible (tPickupBox);

    tArticulationBox.setComponentID ("t-style-articulation");
    tArticulationBox.addItemList ({ "Sustain", "Muted" }, 1);
    tArticulationBox.setBounds (box::tArticulation);
    bindings.combo (tArticulationBox, paramId::tArticulation);
    tArticulationBox.setTooltip ("Sustain: three recorded dynamics. Muted: actual damped-string recordings, "
                                 "independent of playing strength. Palm damping on Playing adds further envelope "
                                 "damping.");
    addAndMakeVisible (tArticulationBox);

    addDial (micDial, *this, processor.state, paramId::microphone, "Mic blend", box::micDial);
    addDial (releaseNoiseDial, *this, processor.state, paramId::releaseNoise, "Release noise", box::releaseNoiseDial);

    addAndMakeVisible (presetBar);
    presetBar.setBounds (box::presetBar);
}

//==============================================================================================
bool InstrumentHeader::refreshModel()
{
    // lastModel starts at -1, so the first call sets up the controls even for guitar 0. Until then
    // the boxes added by the constructor are all visible.
    const int g = processor.selectedGuitar();
    if (g == lastModel)
        return false;

    lastModel = g;
    // Without dontSendNotification this would fire onChange and select the guitar again in the
    // processor.
    modelBox.setSelectedId (g + 1, juce::dontSendNotification);
    // The captions around these boxes come from columnTexts, so showing a box for another guitar
    // needs matching rows there.
    leadArticulationBox.setVisible (g == Guitar::sgLead);
    tPickupBox.setVisible (g == Guitar::tStyle);
    tArticulationBox.setVisible (g == Guitar::tStyle);
    // The microphone is recorded on the Archtop only, release noises on the Archtop and Humbucker.
    micDial.setVisible (g == Guitar::archtop);
    releaseNoiseDial.setVisible (g == Guitar::archtop || g == Guitar::humbucker);
    // Called once lastModel and the visibilities are up to date, so the listener sees the new
    // state, and a refreshModel() call from inside it returns false unless the guitar has changed
    // again.
    if (onGuitarChanged != nullptr)
        onGuitarChanged();
    repaint (box::band);
    return true;
}

// Bit s stands for string s: only strings 0 and 5 on gives 1 + 32 = 33, all six give 63. The
// result is never negative, so the initial lastEnabled of -1 forces a repaint on the first poll.
int InstrumentHeader::enabledMask() const
{
    int mask = 0;
    for (int s = 0; s < 6; ++s)
        if (processor.stringEnabled (s))
            mask |= 1 << s;
    return mask;
}

void InstrumentHeader::repaintChips()
{
    repaint (box::chips);
}

bool InstrumentHeader::pollStrings()
{
    bool changed = false;
    for (int s = 0; s < 6; ++s)
    {
        // Loaded once, so the value compared is also the value remembered, even if the engine
        // changes it in between. The loop runs on after a change is found, because every string's
        // last fret has to be stored.
        const int fret = processor.engine.frets[s].load();
        changed = changed || fret != lastFrets[s];
        lastFrets[s] = fret;
    }
    const int enabled = enabledMask();
    changed = changed || enabled != lastEnabled;
    lastEnabled = enabled;
    if (changed)
        repaintChips();
    return changed;
}

void InstrumentHeader::pollMeter()
{
    // Comparing whole tenths of a dB avoids repaints for changes the text would not show: peaks of
    // 0.5 and 0.501 both give -60.
    const int level = meterLevel (processor.outputPeak.load());
    const int voices = processor.engine.activeVoices.load();
    if (level != lastMeter || voices != lastVoices)
    {
        lastMeter = level;
        lastVoices = voices;
        repaint (box::meter);
    }
}

//==============================================================================================
int InstrumentHeader::meterLevel (float peak)
{
    // The logarithm of zero is minus infinity and that of a negative number is not a number. -1000
    // is also what the -100 dB floor gives, so peaks at or below 0.00001 count as silence.
    if (peak <= 0.0f)
        return -1000;
    // Tenths of a dB, halves to even.
    return static_cast<int> (std::nearbyint (10.0 * juce::jmax (20.0 * std::log10 (static_cast<double> (peak)), -100.0)));
}

// The unrounded reading behind both the text and the segments. It uses the same floor as
// meterLevel(), which decides when they are repainted, so keep the two formulas alike.
double InstrumentHeader::meterDecibels (float peak)
{
    if (peak <= 0.0f)
        return -100.0;
    return juce::jmax (20.0 * std::log10 (static_cast<double> (peak)), -100.0);
}

juce::String InstrumentHeader::meterText (float peak)
{
    const auto db = meterDecibels (peak);
    // The floor value of -100 is shown as "-inf dBFS"; a peak of 0.5 gives "-6.0 dBFS" and 1.0
    // gives "0.0 dBFS".
    return db > -99.9 ? juce::String (db, 1) + " dBFS" : juce::String ("-inf dBFS");
}

// Segments are 2 dB apart, the first lighting at -46 dB and segment 23 at 0 dB. A peak of 0.5 is
// about -6.02 dB, so it lights segments 0 to 19 but just misses segment 20, which needs -6.
bool InstrumentHeader::segmentLit (float peak, int segment)
{
    return meterDecibels (peak) >= 2.0 * segment - 46.0;
}

juce::String InstrumentHeader::voiceText (int voices)
{
    return juce::String (voices) + (voices == 1 ? " voice" : " voices");
}

juce::String InstrumentHeader::sharpNoteName (int midiNote)
{
    static const char* const names[12] { "C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B" };
    // The remainder of a negative number is negative in C++, so 12 is added before the second
    // remainder. Note 60 gives C4 and 40 gives E2; -1 gives pitch 11 and octave -2, because the
    // octave below is rounded down rather than towards zero.
    const int pitch = ((midiNote % 12) + 12) % 12;
    const int octave = (midiNote >= 0 ? midiNote / 12 : (midiNote - 11) / 12) - 1;
    return juce::String (names[pitch]) + juce::String (octave);
}

//==============================================================================================
void InstrumentHeader::paint (juce::Graphics& g)
{
    const int width = getWidth();
    // The gradient's end points are fixed, so a header wider than 880 goes on in the end colour.
    // Only the band and the rule stretch with the width.
    g.setGradientFill (juce::ColourGradient (palette::harbour, 0.0f, 0.0f, palette::charcoal, 880.0f, 114.0f, false));
    g.fillRect (box::band.withWidth (width));
    g.setColour (accentColour.withAlpha (0.42f));
    g.fillRect (box::rule.withWidth (width));

    g.setColour (accentColour);
    g.setFont (font (12.0f, true));
    drawLeft (g, "KOLVAR AUDIO", box::maker);
    g.setColour (textColour);
    g.setFont (font (31.0f, true));
    drawLeft (g, "ELECTRIC", box::product);

    // The open strings, low E first: lit while the string sounds, with the sounding note.
    const auto setup = processor.guitarSetup();
    g.setFont (font (14.0f, true));
    for (int s = 0; s < 6; ++s)
    {
        const auto chip = box::chip (s);
        // One read serves both the colour and the note name, so a chip cannot be lit with the note
        // of a silent string.
        const int fret = processor.engine.frets[s].load();
        const bool sounding = fret >= 0;
        g.setColour (sounding ? accentColour : textColour.withAlpha (0.075f));
        g.fillRoundedRectangle (chip.toFloat(), 4.0f);
        // Sounding takes precedence over the string switch: a string switched off while it still
        // rings stays lit, and its label dims once it is silent.
        if (sounding)
            g.setColour (darkTextColour);
        else
            g.setColour (processor.stringEnabled (s) ? textColour : captionColour.withAlpha (0.55f));
        // Frets are added to the tuning without the capo, while a silent string shows its note at
        // the capo. With tuning 40 and capo 2, silence shows F#2 (42) and fret 5 shows A2 (45).
        g.drawText (sharpNoteName (setup.tuning[s] + (sounding ? fret : setup.capo)), chip, juce::Justification::centred, true);
    }

    const int guitar = processor.selectedGuitar();
    g.setColour (captionColour);
    g.setFont (font (12.0f, true));
    drawLeft (g, "GUITAR", box::guitarCaption);

    // Indexed by guitar, so the order has to follow the Guitar constants. A guitar added without a
    // line here would leave a null entry.
    static const char* const modelLines[Guitar::count] { "4 dynamics / 4 recorded takes", "4 dynamics / 3 recorded takes",
                                                         "1 mp layer / 3 takes per string", "3 sustain layers / recorded mute",
                                                         "SG Standard / bridge pickup DI" };
    g.setColour (accentColour);
    g.setFont (font (13.0f, false));
    drawLeft (g, modelLines[juce::jlimit (0, Guitar::count - 1, guitar)], box::modelLine);

    paintGuitarCaptions (g, guitar);
    paintMeter (g);
}

namespace
{
// What a guitar shows beside its box where it has no control there: a caption, a value in the
// accent and a remark, top to bottom (empty texts are left out).
struct ColumnText
{
    int guitar, x, width;
    const char* caption;
    const char* value;
    const char* remark;
};

// A guitar may have several rows or none; the Archtop has none, as both its dials are shown. The
// value is "" where a box offers the choice instead. It must not be null, because
// paintGuitarCaptions() reads its first character.
const ColumnText columnTexts[] {
    { Guitar::humbucker, box::leftColumn, box::columnWidth, "PICKUP SOURCE", "Both pickups", "Recorded DI" },
    { Guitar::sStyle, box::leftColumn, box::columnWidth, "PICKUP SOURCE", "Tex-Mex Strat", "Recorded signal" },
    { Guitar::sStyle, box::rightColumn, box::columnWidth, "RELEASE", "Envelope only", "Playing tab" },
    { Guitar::tStyle, box::leftColumn, box::columnWidth, "PICKUP", "", "Recorded DI" },
    { Guitar::tStyle, box::rightColumn, box::columnWidth, "ARTICULATION", "", "1 recorded take" },
    { Guitar::sgLead, box::leftColumn, box::wideColumnWidth, "ARTICULATION", "", "Overlap for slides and legato" },
};
} // namespace

void InstrumentHeader::paintGuitarCaptions (juce::Graphics& g, int guitar)
{
    for (const auto& column : columnTexts)
    {
        if (column.guitar != guitar)
            continue;
        g.setColour (captionColour);
        g.setFont (font (12.0f, true));
        drawLeft (g, column.caption, { column.x, box::captionRow, column.width, box::captionHeight });
        if (*column.value != 0)
        {
            g.setColour (accentColour);
            g.setFont (font (14.0f, false));
            drawLeft (g, column.value, { column.x, box::valueRow, column.width, box::valueHeight });
        }
        g.setColour (captionColour);
        g.setFont (font (12.0f, false));
        drawLeft (g, column.remark, { column.x, box::remarkRow, column.width, box::remarkHeight });
    }
}

void InstrumentHeader::paintMeter (juce::Graphics& g)
{
    // Segments and text share this one reading, so they cannot disagree within a repaint.
    const float peak = processor.outputPeak.load();
    g.setColour (captionColour);
    g.setFont (font (13.0f, true));
    drawLeft (g, "MASTER", box::meterCaption);

    // Tan up to -12 dB, the accent to -6 dB, coral above.
    for (int k = 0; k < box::segmentCount; ++k)
    {
        // These limits rest on the scale in segmentLit(): segment 17 lights at 2 * 17 - 46 = -12
        // dB and segment 20 at -6. Change them together.
        const juce::Colour lit = k <= 17 ? palette::tan : k <= 20 ? palette::skyBlue : palette::coral;
        g.setColour (segmentLit (peak, k) ? lit : textColour.withAlpha (0.12f));
        g.fillRoundedRectangle (static_cast<float> (box::meter.getX() + box::segmentPitch * k), static_cast<float> (box::segmentTop),
                                static_cast<float> (box::segmentWidth), static_cast<float> (box::segmentHeight), 1.0f);
    }

    g.setColour (textColour);
    g.setFont (font (14.0f, false));
    drawLeft (g, meterText (peak), box::meterLevel);
    g.setColour (captionColour);
    g.setFont (font (13.0f, false));
    drawLeft (g, voiceText (processor.engine.activeVoices.load()), box::meterVoices);
}
} // namespace acoustic
