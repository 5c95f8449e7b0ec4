/*
 * Builds the parameter list that the processor hands to its value tree, and the conversions behind
 * the continuous values. The layout function gathers names from the chord library, the pedal
 * models and the effect table, then passes ids, ranges and defaults to small helpers that create
 * the JUCE parameters. Continuous parameters go through exactRange, whose two directions share
 * fromNormalised, so both round in the same way. The order of the add calls is the order of the
 * processor's parameters, so an insertion midway moves the index of those after it.
 */
#include "core/ParameterIds.h"
#include "core/Processor.h"
#include "core/SwitchParameter.h"

#include <cmath>
#include <set>

namespace kolvar
{
// Derives the reported value from the on/off state, so a caller sees exactly 0 or 1 and nothing
// between.
float SwitchParameter::getValue() const
{
    return get() ? 1.0f : 0.0f;
}
} // namespace kolvar

namespace acoustic
{
namespace
{
using Layout = juce::AudioProcessorValueTreeState::ParameterLayout;

// The 1 is JUCE's version hint, which Audio Unit builds use when ordering parameters. The helpers
// below that create parameters take their id from here, so they share it.
juce::ParameterID pid (const juce::String& id) { return { id, 1 }; }

// Maps a proportion to start + (end - start) * proportion^(1 / skew). With 20 to 1600 and skew
// 0.5, a proportion of 0.5 gives 20 + 1580 * 0.25 = 415, so a skew below 1 spreads the low values
// over more of the control.
double fromNormalised (double start, double end, double skew, double proportion)
{
    proportion = juce::jlimit (0.0, 1.0, proportion);
    if (skew != 1.0 && proportion > 0.0)
        proportion = std::exp (std::log (proportion) / skew);
    const auto value = start + (end - start) * proportion;

    // A float proportion cannot land exactly on most round values (-6 dB, 350 ms). Within about one
    // step of the proportion, prefer the round value, so defaults and typed values are stored as given.
    const auto step = std::abs (end - start) * 1.2e-7 * juce::jmax (1.0, 1.0 / skew);
    // Tries whole numbers first, then ever finer decimals, so the coarsest round value within
    // reach wins. For -24 to 6 the step is 3.6e-6: the float nearest 0.6 gives about -5.9999993,
    // which is close enough to -6 and becomes -6.
    for (double grid = 1.0; grid >= 0.0001; grid *= 0.1)
        if (const auto round = std::round (value / grid) * grid; std::abs (round - value) <= step)
            return round + 0.0;   // adding +0 turns a negative zero into 0
    return value + 0.0;
}

// A continuous range whose two conversions are exact inverses on every value they produce, so a
// state that is saved, restored and saved again gives the same bytes instead of drifting by an
// ulp per round trip.
juce::NormalisableRange<float> exactRange (float minimum, float maximum, float skew)
{
    const double skewFactor = skew;
    auto from = [skewFactor] (float start, float end, float proportion)
    { return static_cast<float> (fromNormalised (start, end, skewFactor, proportion)); };

    auto to = [skewFactor, from] (float start, float end, float value)
    {
        auto proportion = juce::jlimit (0.0, 1.0, (static_cast<double> (value) - start) / (static_cast<double> (end) - start));
        if (skewFactor != 1.0 && proportion > 0.0)
            proportion = std::pow (proportion, skewFactor);

        const auto estimate = static_cast<float> (proportion);
        auto candidate = estimate;
        // Starts three floats below the estimate and tries seven in rising order, because the
        // power formula ignores the rounding in fromNormalised and may miss by a few floats. The
        // lowest one that gives back the value is taken.
        for (int step = 0; step < 3; ++step)
            candidate = std::nextafter (candidate, -1.0f);
        // The range test matters at the ends: fromNormalised clamps, so a proportion just below 0
        // would also give back the start value and be returned.
        for (int step = 0; step < 7; ++step, candidate = std::nextafter (candidate, 2.0f))
            if (candidate >= 0.0f && candidate <= 1.0f && from (start, end, candidate) == value)
                return candidate;
        // Reached for a value that no nearby proportion produces, such as one finer than a float
        // proportion can express.
        return estimate;
    };

    auto snap = [] (float start, float end, float value) { return juce::jlimit (start, end, value); };

    juce::NormalisableRange<float> range (minimum, maximum, from, to, snap);
    range.interval = 0.0f;
    // JUCE converts through the lambdas when they are set, so this changes no conversion; it only
    // lets readers of the field see the curve.
    range.skew = skew;
    range.symmetricSkew = false;
    return range;
}

void addFloat (Layout& layout, const juce::String& id, const juce::String& name, float minimum, float maximum,
               float skew, float defaultValue)
{
    layout.add (std::make_unique<juce::AudioParameterFloat> (
        pid (id), name, exactRange (minimum, maximum, skew), defaultValue));
}

void addInt (Layout& layout, const juce::String& id, const juce::String& name, int minimum, int maximum, int defaultValue)
{
    layout.add (std::make_unique<juce::AudioParameterInt> (pid (id), name, minimum, maximum, defaultValue));
}

void addChoice (Layout& layout, const juce::String& id, const juce::String& name, const juce::StringArray& choices,
                int defaultIndex)
{
    layout.add (std::make_unique<juce::AudioParameterChoice> (pid (id), name, choices, defaultIndex));
}

void addSwitch (Layout& layout, const juce::String& id, const juce::String& name, bool defaultOn)
{
    layout.add (std::make_unique<kolvar::SwitchParameter> (pid (id), name, defaultOn));
}

void addRow (Layout& layout, const FxParameter& row, const juce::String& name)
{
    addFloat (layout, row.id, name, row.minimum, row.maximum, row.skew, row.defaultValue);
}

// Finds a table row by the text of its id. An unknown id asserts in a debug build and falls back
// to the first row in a release build, so the table must not be empty.
const FxParameter& row (const char* id)
{
    for (const auto& r : fxParameters())
        if (juce::StringRef (r.id) == juce::StringRef (id))
            return r;
    jassertfalse;
    return fxParameters().front();
}

juce::StringArray pitchTexts()
{
    juce::StringArray texts;
    for (int pitch = 0; pitch < 12; ++pitch)
        texts.add (ChordLibrary::pitchName (pitch));
    return texts;
}
} // namespace

juce::AudioProcessorValueTreeState::ParameterLayout ElectricProcessor::layout()
{
    Layout layout;

    juce::StringArray qualities;
    {
        // Needed only for its quality names, so the library is destroyed with this block. The
        // choice index is the position in library.qualities, which makes that order part of a
        // saved state.
        const ChordLibrary library;
        for (const auto& quality : library.qualities)
            qualities.add (quality.name);
    }

    juce::StringArray pedalNames;
    for (const auto& model : pedalModels())
        pedalNames.add (model.name);

    const auto pitches = pitchTexts();
    // The extra first entry shifts the pitches by one: choice 0 is "Any bass", choice 1 is pitch 0
    // and choice 12 is pitch 11.
    auto bassChoices = pitches;
    bassChoices.insert (0, "Any bass");

    addFloat (layout, paramId::microphone, "Microphone blend", 0.0f, 100.0f, 1.0f, 0.0f);
    addFloat (layout, paramId::releaseNoise, "Recorded release", 0.0f, 100.0f, 1.0f, 18.0f);
    addChoice (layout, paramId::ampType, "Amplifier", { "Direct / DI", "Clean", "Crunch", "Lead" }, 1);
    addFloat (layout, paramId::ampGain, "Amp gain", 0.0f, 42.0f, 1.0f, 12.0f);
    addFloat (layout, paramId::ampBass, "Amp bass", -12.0f, 12.0f, 1.0f, 0.0f);
    addFloat (layout, paramId::ampMid, "Amp middle", -12.0f, 12.0f, 1.0f, 0.0f);
    addFloat (layout, paramId::ampTreble, "Amp treble", -12.0f, 12.0f, 1.0f, 0.0f);
    addFloat (layout, paramId::ampCabinet, "Speaker cabinet", 0.0f, 100.0f, 1.0f, 75.0f);
    addFloat (layout, paramId::ampLevel, "Amp level", -24.0f, 6.0f, 1.0f, -6.0f);
    addChoice (layout, paramId::midiMode, "MIDI play mode", { "Notes", "Chord keys" }, 0);
    addChoice (layout, paramId::root, "Chord root", pitches, 0);
    addChoice (layout, paramId::quality, "Chord quality", qualities, 0);
    addInt (layout, paramId::voicing, "Chord voicing", 0, 2047, 0);
    addChoice (layout, paramId::bass, "Bass note", bassChoices, 0);
    addFloat (layout, paramId::velocity, "Pick strength", 1.0f, 127.0f, 1.0f, 100.0f);
    addFloat (layout, paramId::strum, "Strum duration", 0.0f, 250.0f, 0.65f, 70.0f);
    addFloat (layout, paramId::human, "Humanize", 0.0f, 100.0f, 1.0f, 30.0f);
    addFloat (layout, paramId::palm, "Palm damping", 0.0f, 100.0f, 1.0f, 0.0f);
    addFloat (layout, paramId::release, "Note release", 20.0f, 1600.0f, 0.5f, 180.0f);
    addFloat (layout, paramId::tempo, "Internal tempo", 40.0f, 240.0f, 1.0f, 100.0f);
    addSwitch (layout, paramId::ring, "Let notes ring", false);
    addSwitch (layout, paramId::arp, "Arpeggiator", false);
    addChoice (layout, paramId::pattern, "Picking pattern", { "Ascending", "Descending", "Up and down", "Random" }, 0);
    addChoice (layout, paramId::division, "Picking rate", { "1/4", "1/8", "1/16", "1/8 triplet" }, 1);

    // These ten studio-effect rows predate the effect table; they keep their old names.
    addRow (layout, row ("tone"), "Tone");
    addRow (layout, row ("body"), "Body EQ");
    addRow (layout, row ("chorus"), "Chorus mix");
    addRow (layout, row ("compress"), "Compression");
    addRow (layout, row ("delay"), "Delay mix");
    addRow (layout, row ("delayTime"), "Delay time");
    addRow (layout, row ("feedback"), "Delay feedback");
    addChoice (layout, paramId::delaySync, "Delay sync", fxStyles (FxPage::delay), 0);
    addRow (layout, row ("reverb"), "Reverb mix");
    addRow (layout, row ("room"), "Reverb size");
    addRow (layout, row ("output"), "Output");
    addChoice (layout, paramId::stroke, "Chord keys stroke", { "Strum down", "Strum up", "Pick chord" }, 0);
    addSwitch (layout, paramId::legato, "Smooth chord changes", true);

    // Must name exactly the rows added one by one above: a row missing here would be added twice,
    // and one listed here but not added above would be left out.
    const std::set<juce::String> early { "tone", "body", "chorus", "compress", "delay",
                                         "delayTime", "feedback", "reverb", "room", "output" };
    for (const auto& r : fxParameters())
        if (early.count (r.id) == 0)
            addRow (layout, r, juce::String (fxPageName (r.page)) + " " + r.name);

    for (int page = 0; page < fxPageCount; ++page)
        addSwitch (layout, fxEnableId (static_cast<FxPage> (page)),
                   juce::String (fxPageName (static_cast<FxPage> (page))) + " enabled", true);

    addChoice (layout, paramId::driveType, "Drive character", fxStyles (FxPage::drive), 0);
    addChoice (layout, paramId::modType, "Modulation type", fxStyles (FxPage::mod), 0);
    addChoice (layout, paramId::reverbType, "Reverb space", fxStyles (FxPage::reverb), 0);

    for (int s = 0; s < 6; ++s)
    {
        // Index 0 is string 6 and index 5 is string 1.
        const auto number = juce::String (6 - s);
        // An octave either way: an open note of 40 allows 28 to 52.
        addInt (layout, tuningIds[s], "String " + number + " open tuning", tuning[s] - 12, tuning[s] + 12, tuning[s]);
        addSwitch (layout, stringIds[s], "Chord string " + number, true);
    }
    addInt (layout, paramId::capo, "Capo fret", 0, 12, 0);

    // selectGuitar writes Guitar::archtop or Guitar::humbucker here as a number, so the order of
    // the two choices must match those values.
    addChoice (layout, paramId::guitarModel, "Guitar model", { "Archtop / Shinyguitar", "Humbucker / Cedar" }, 0);
    addSwitch (layout, paramId::pedalEnabled, "Distortion pedal enabled", false);
    addChoice (layout, paramId::pedalModel, "Distortion pedal model", pedalNames, 0);
    addFloat (layout, paramId::pedalDrive, "Pedal drive", 0.0f, 100.0f, 1.0f, 45.0f);
    addFloat (layout, paramId::pedalTone, "Pedal tone / filter", 0.0f, 100.0f, 1.0f, 50.0f);
    addFloat (layout, paramId::pedalLevel, "Pedal level", -30.0f, 12.0f, 1.0f, -6.0f);
    addFloat (layout, paramId::pedalMix, "Pedal dry / wet", 0.0f, 100.0f, 1.0f, 100.0f);
    addSwitch (layout, paramId::sStyle, "S-style guitar", false);
    addSwitch (layout, paramId::tStyle, "T-style guitar", false);
    addChoice (layout, paramId::tPickup, "T-style pickup", { "Bridge", "Neck" }, 0);
    addChoice (layout, paramId::tArticulation, "T-style articulation", { "Sustain", "Recorded mute" }, 0);
    addFloat (layout, paramId::gestureLevel, "Recorded gesture level", 0.0f, 100.0f, 1.0f, 50.0f);
    addSwitch (layout, paramId::gestureKeys, "Recorded gesture MIDI keys", false);
    addSwitch (layout, paramId::archtopGestureKeys, "Archtop gesture MIDI keys", false);
    addSwitch (layout, paramId::sgLead, "SG Lead guitar", false);
    addChoice (layout, paramId::leadArticulation, "SG Lead articulation", { "Picked", "Slide", "Legato", "Natural harmonic" }, 0);

    return layout;
}
} // namespace acoustic
