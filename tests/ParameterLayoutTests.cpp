/*
 * Holds the processor's published parameters to a hand-written table of ids, names, types, ranges
 * and defaults. The first test walks the processor's list and the table side by side by index, so
 * both must have the same length and order. The other tests check choice texts, key positions,
 * unique ids, the rounding of switches and the match between quality choices and chord library.
 * The fixture gives each test its own processor, so a value written in one is not seen in another.
 * A new parameter needs a new row and a new count here as well.
 */
#include "core/Processor.h"
#include "core/SwitchParameter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <set>

using acoustic::ElectricProcessor;

namespace
{
// The kind decides which JUCE class the parameter must have and which of the row's numbers are
// compared: AudioParameterFloat for F, AudioParameterInt for I, AudioParameterChoice for C and
// SwitchParameter for S.
enum Kind { F, I, C, S };

// One expected parameter. A row's position in the table is part of what is tested, since it is
// compared with the parameter at the same host index.
struct Row
{
    const char* id;
    const char* name;
    Kind kind;
    float minimum; // float / integer range; choice count for choices
    float maximum;
    // Compared for F only. A skew of 1 is linear, and a smaller one gives more of the control's
    // travel to the low values: with 0.5, the middle of the 20 to 1600 release range is 20 + 0.25
    // * 1580 = 415.
    float skew;
    float defaultValue; // plain units, index for choices, 0/1 for switches
};

// The published order is a persistent format: hosts and stored projects rely on it.
const Row expected[] {
    { "microphone", "Microphone blend", F, 0, 100, 1, 0 },
    { "releaseNoise", "Recorded release", F, 0, 100, 1, 18 },
    { "ampType", "Amplifier", C, 4, 0, 0, 1 },
    { "ampGain", "Amp gain", F, 0, 42, 1, 12 },
    { "ampBass", "Amp bass", F, -12, 12, 1, 0 },
    { "ampMid", "Amp middle", F, -12, 12, 1, 0 },
    { "ampTreble", "Amp treble", F, -12, 12, 1, 0 },
    { "ampCabinet", "Speaker cabinet", F, 0, 100, 1, 75 },
    { "ampLevel", "Amp level", F, -24, 6, 1, -6 },
    { "midiMode", "MIDI play mode", C, 2, 0, 0, 0 },
    { "root", "Chord root", C, 12, 0, 0, 0 },
    { "quality", "Chord quality", C, 48, 0, 0, 0 },
    { "voicing", "Chord voicing", I, 0, 2047, 0, 0 },
    { "bass", "Bass note", C, 13, 0, 0, 0 },
    { "velocity", "Pick strength", F, 1, 127, 1, 100 },
    { "strum", "Strum duration", F, 0, 250, 0.65f, 70 },
    { "human", "Humanize", F, 0, 100, 1, 30 },
    { "palm", "Palm damping", F, 0, 100, 1, 0 },
    { "release", "Note release", F, 20, 1600, 0.5f, 180 },
    { "tempo", "Internal tempo", F, 40, 240, 1, 100 },
    { "ring", "Let notes ring", S, 0, 0, 0, 0 },
    { "arp", "Arpeggiator", S, 0, 0, 0, 0 },
    { "pattern", "Picking pattern", C, 4, 0, 0, 0 },
    { "division", "Picking rate", C, 4, 0, 0, 1 },
    { "tone", "Tone", F, 0, 100, 1, 72 },
    { "body", "Body EQ", F, -12, 12, 1, 0 },
    { "chorus", "Chorus mix", F, 0, 100, 1, 0 },
    { "compress", "Compression", F, 0, 100, 1, 12 },
    { "delay", "Delay mix", F, 0, 100, 1, 0 },
    { "delayTime", "Delay time", F, 40, 1500, 0.5f, 350 },
    { "feedback", "Delay feedback", F, 0, 85, 1, 28 },
    { "delaySync", "Delay sync", C, 7, 0, 0, 0 },
    { "reverb", "Reverb mix", F, 0, 100, 1, 16 },
    { "room", "Reverb size", F, 0, 100, 1, 40 },
    { "output", "Output", F, -36, 6, 1, 0 },
    { "stroke", "Chord keys stroke", C, 3, 0, 0, 0 },
    { "legato", "Smooth chord changes", S, 0, 0, 0, 1 },
    { "air", "Tone Air", F, -12, 12, 1, 0 },
    { "lowCut", "Tone Low cut", F, 20, 500, 0.4f, 35 },
    { "bodyFreq", "Tone Bass frequency", F, 80, 800, 0.5f, 200 },
    { "toneMix", "Tone Dry / Wet", F, 0, 100, 1, 100 },
    { "compThreshold", "Comp Threshold", F, -48, 0, 1, -24 },
    { "compRatio", "Comp Ratio", F, 1, 12, 0.6f, 6 },
    { "compAttack", "Comp Attack", F, 0.1f, 100, 0.4f, 12 },
    { "compRelease", "Comp Release", F, 10, 1000, 0.5f, 140 },
    { "compMakeup", "Comp Makeup", F, 0, 24, 1, 4 },
    { "driveMix", "Drive Dry / Wet", F, 0, 100, 1, 0 },
    { "driveGain", "Drive Drive", F, 0, 36, 1, 12 },
    { "driveTone", "Drive Tone", F, 300, 16000, 0.4f, 6000 },
    { "driveBias", "Drive Asymmetry", F, 0, 100, 1, 10 },
    { "cabinet", "Drive Cabinet", F, 0, 100, 1, 35 },
    { "driveLevel", "Drive Level", F, -24, 6, 1, -6 },
    { "modRate", "Mod Rate", F, 0.05f, 8, 0.4f, 0.32f },
    { "modDepth", "Mod Depth", F, 0, 100, 1, 30 },
    { "modCentre", "Mod Centre", F, 0, 100, 1, 40 },
    { "modFeedback", "Mod Feedback", F, -90, 90, 1, 8 },
    { "modWidth", "Mod Stereo phase", F, 0, 100, 1, 75 },
    { "crossfeed", "Delay Crossfeed", F, 0, 100, 1, 100 },
    { "delayLow", "Delay Low cut", F, 20, 1500, 0.4f, 80 },
    { "delayHigh", "Delay High cut", F, 500, 20000, 0.4f, 6500 },
    { "delayColour", "Delay Tape colour", F, 0, 100, 1, 0 },
    { "delayWidth", "Delay Stereo width", F, 0, 100, 1, 100 },
    { "reverbDecay", "Reverb Decay", F, 0.2f, 12, 0.5f, 1.8f },
    { "preDelay", "Reverb Pre-delay", F, 0, 250, 0.5f, 12 },
    { "damping", "Reverb Damping", F, 0, 100, 1, 45 },
    { "reverbWidth", "Reverb Stereo width", F, 0, 100, 1, 100 },
    { "reverbLow", "Reverb Low cut", F, 20, 1500, 0.4f, 120 },
    { "reverbHigh", "Reverb High cut", F, 500, 20000, 0.4f, 10000 },
    { "pan", "Output Balance", F, -100, 100, 1, 0 },
    { "width", "Output Stereo width", F, 0, 200, 1, 100 },
    { "fxMix", "Output FX Dry / Wet", F, 0, 100, 1, 100 },
    { "ceiling", "Output Limiter ceiling", F, -12, 0, 1, -0.7f },
    { "limitRelease", "Output Limiter release", F, 5, 500, 0.5f, 90 },
    { "toneOn", "Tone enabled", S, 0, 0, 0, 1 },
    { "compOn", "Comp enabled", S, 0, 0, 0, 1 },
    { "driveOn", "Drive enabled", S, 0, 0, 0, 1 },
    { "modOn", "Mod enabled", S, 0, 0, 0, 1 },
    { "delayOn", "Delay enabled", S, 0, 0, 0, 1 },
    { "reverbOn", "Reverb enabled", S, 0, 0, 0, 1 },
    { "limiterOn", "Output enabled", S, 0, 0, 0, 1 },
    { "driveType", "Drive character", C, 3, 0, 0, 0 },
    { "modType", "Modulation type", C, 3, 0, 0, 0 },
    { "reverbType", "Reverb space", C, 3, 0, 0, 0 },
    { "tuneLowE", "String 6 open tuning", I, 28, 52, 0, 40 },
    { "stringLowE", "Chord string 6", S, 0, 0, 0, 1 },
    { "tuneA", "String 5 open tuning", I, 33, 57, 0, 45 },
    { "stringA", "Chord string 5", S, 0, 0, 0, 1 },
    { "tuneD", "String 4 open tuning", I, 38, 62, 0, 50 },
    { "stringD", "Chord string 4", S, 0, 0, 0, 1 },
    { "tuneG", "String 3 open tuning", I, 43, 67, 0, 55 },
    { "stringG", "Chord string 3", S, 0, 0, 0, 1 },
    { "tuneB", "String 2 open tuning", I, 47, 71, 0, 59 },
    { "stringB", "Chord string 2", S, 0, 0, 0, 1 },
    { "tuneHighE", "String 1 open tuning", I, 52, 76, 0, 64 },
    { "stringHighE", "Chord string 1", S, 0, 0, 0, 1 },
    { "capo", "Capo fret", I, 0, 12, 0, 0 },
    { "guitarModel", "Guitar model", C, 2, 0, 0, 0 },
    { "pedalEnabled", "Distortion pedal enabled", S, 0, 0, 0, 0 },
    { "pedalModel", "Distortion pedal model", C, 4, 0, 0, 0 },
    { "pedalDrive", "Pedal drive", F, 0, 100, 1, 45 },
    { "pedalTone", "Pedal tone / filter", F, 0, 100, 1, 50 },
    { "pedalLevel", "Pedal level", F, -30, 12, 1, -6 },
    { "pedalMix", "Pedal dry / wet", F, 0, 100, 1, 100 },
    { "sStyle", "S-style guitar", S, 0, 0, 0, 0 },
    { "tStyle", "T-style guitar", S, 0, 0, 0, 0 },
    { "tPickup", "T-style pickup", C, 2, 0, 0, 0 },
    { "tArticulation", "T-style articulation", C, 2, 0, 0, 0 },
    { "gestureLevel", "Recorded gesture level", F, 0, 100, 1, 50 },
    { "gestureKeys", "Recorded gesture MIDI keys", S, 0, 0, 0, 0 },
    { "archtopGestureKeys", "Archtop gesture MIDI keys", S, 0, 0, 0, 0 },
    { "sgLead", "SG Lead guitar", S, 0, 0, 0, 0 },
    { "leadArticulation", "SG Lead articulation", C, 4, 0, 0, 0 },
};

// GoogleTest builds a new fixture for each TEST_F, so the processor starts with its defaults every
// time.
struct Fixture : ::testing::Test
{
    ElectricProcessor processor;
};
} // namespace

TEST_F (Fixture, publishesEveryParameterInItsFixedOrder)
{
    const auto& parameters = processor.getParameters();
    // Both sizes are asserted before the loop, because it indexes the table by the processor's
    // count. A mismatch ends the test here instead of reading past the end of the table.
    ASSERT_EQ (parameters.size(), 112);
    ASSERT_EQ (std::size (expected), 112u);

    for (int index = 0; index < parameters.size(); ++index)
    {
        const auto& row = expected[index];
        SCOPED_TRACE (juce::String (index) + " " + row.id);
        // The list holds the base parameter type, which has neither the paramID nor the range, so
        // each entry is cast first.
        auto* parameter = dynamic_cast<juce::RangedAudioParameter*> (parameters[index]);
        ASSERT_NE (parameter, nullptr);
        EXPECT_EQ (parameter->paramID, juce::String (row.id));
        // The argument is the greatest length allowed. 100 is more than any name in the table
        // needs, so nothing is cut off.
        EXPECT_EQ (parameter->getName (100), juce::String (row.name));
        EXPECT_EQ (parameter->getParameterID().isEmpty(), false);
        // No parameter may publish a unit label, so one added to a single parameter fails here.
        EXPECT_EQ (parameter->getLabel(), juce::String());

        const auto& range = parameter->getNormalisableRange();
        // getDefaultValue gives a normalised number, while the table holds plain units. For the
        // amp level, -6 in the range -24 to 6 is stored as 18 / 30 = 0.6 and converted back here.
        const float plainDefault = parameter->convertFrom0to1 (parameter->getDefaultValue());
        switch (row.kind)
        {
            case F:
                // A wrong class ends the whole test at this row, so later rows are not checked
                // until it is put right.
                ASSERT_NE (dynamic_cast<juce::AudioParameterFloat*> (parameter), nullptr);
                EXPECT_FLOAT_EQ (range.start, row.minimum);
                EXPECT_FLOAT_EQ (range.end, row.maximum);
                EXPECT_FLOAT_EQ (range.skew, row.skew);
                // An interval of 0 means that the range does not snap values to steps.
                EXPECT_EQ (range.interval, 0.0f);
                EXPECT_FALSE (range.symmetricSkew);
                EXPECT_EQ (plainDefault, row.defaultValue); // stored exactly as given, not an ulp off
                break;
            case I:
                ASSERT_NE (dynamic_cast<juce::AudioParameterInt*> (parameter), nullptr);
                EXPECT_FLOAT_EQ (range.start, row.minimum);
                EXPECT_FLOAT_EQ (range.end, row.maximum);
                EXPECT_FLOAT_EQ (plainDefault, row.defaultValue);
                break;
            case C:
            {
                auto* choice = dynamic_cast<juce::AudioParameterChoice*> (parameter);
                ASSERT_NE (choice, nullptr);
                // For choices the minimum column holds the number of entries, so the amplifier's 4
                // means valid indices 0 to 3.
                EXPECT_EQ (choice->choices.size(), static_cast<int> (row.minimum));
                EXPECT_FLOAT_EQ (plainDefault, row.defaultValue);
                break;
            }
            case S:
                ASSERT_NE (dynamic_cast<kolvar::SwitchParameter*> (parameter), nullptr);
                // A switch's normalised and plain values are the same 0 or 1, so the default needs
                // no conversion.
                EXPECT_FLOAT_EQ (parameter->getDefaultValue(), row.defaultValue);
                break;
        }
    }
}

TEST_F (Fixture, choiceTextsAreTheInstrumentsOwn)
{
    // Returns a copy of the texts. The id has to name a choice parameter, because the result of
    // the cast is used directly.
    const auto choicesOf = [this] (const char* id)
    { return dynamic_cast<juce::AudioParameterChoice*> (processor.state.getParameter (id))->choices; };

    // The order carries meaning: each index is the number of semitones above C, so 9 is A.
    EXPECT_EQ (choicesOf ("root").joinIntoString (","), "C,C#,D,Eb,E,F,F#,G,Ab,A,Bb,B");
    EXPECT_EQ (choicesOf ("bass")[0], "Any bass");
    // "Any bass" takes index 0 and moves the notes up by one, so B is at 12 here but at 11 in the
    // root list.
    EXPECT_EQ (choicesOf ("bass")[12], "B");
    EXPECT_EQ (choicesOf ("quality")[0], "Major");
    EXPECT_EQ (choicesOf ("quality")[32], "Dominant thirteen (no 5, 11)");
    // The last of the 48 entries. Together with the probes at 0 and 32, it catches an entry
    // inserted or removed in between, which would shift the later texts.
    EXPECT_EQ (choicesOf ("quality")[47], "Major seventh add thirteenth");
    // The delay sync is chosen by index, so the order matters as much as the wording: index 4 must
    // stay the quarter note.
    EXPECT_EQ (choicesOf ("delaySync").joinIntoString (","), "Free time,1/16,1/8,1/8 dotted,1/4,1/4 dotted,1/2");
    EXPECT_EQ (choicesOf ("pedalModel")[2], "Rodent / RAT");
    EXPECT_EQ (choicesOf ("guitarModel")[1], "Humbucker / Cedar");
    EXPECT_EQ (choicesOf ("leadArticulation")[3], "Natural harmonic");
    EXPECT_EQ (choicesOf ("driveType")[2], "Fuzz");
    EXPECT_EQ (choicesOf ("modType")[1], "Flanger");
    EXPECT_EQ (choicesOf ("reverbType")[2], "Plate");
}

TEST_F (Fixture, schemaBoundariesSitAtTheirHostIndices)
{
    const auto& parameters = processor.getParameters();
    // These positions repeat part of the table on purpose of their own: even if a parameter were
    // added to both the processor and the table, one put among the six pedal parameters at 97 to
    // 102 would still push sStyle off 103 and fail here. New parameters therefore belong after the
    // last one.
    const std::pair<int, const char*> boundaries[] { { 96, "guitarModel" }, { 97, "pedalEnabled" }, { 103, "sStyle" },
                                                     { 104, "tStyle" }, { 107, "gestureLevel" }, { 109, "archtopGestureKeys" },
                                                     { 110, "sgLead" }, { 111, "leadArticulation" } };
    for (const auto& [index, id] : boundaries)
        EXPECT_EQ (dynamic_cast<juce::RangedAudioParameter*> (parameters[index])->paramID, juce::String (id));

    std::set<juce::String> ids;
    // insert reports false in its second member when the id is already in the set, so a duplicate
    // fails.
    for (auto* p : parameters)
        EXPECT_TRUE (ids.insert (dynamic_cast<juce::RangedAudioParameter*> (p)->paramID).second);
}

TEST_F (Fixture, switchesReadBackCleanValues)
{
    auto* ring = processor.state.getParameter ("ring");
    // Pairs of the value written and the value read back. The threshold is 0.5 and belongs to the
    // on side: 0.4999 gives 0 and 0.5 gives 1.
    const std::pair<float, float> cases[] { { 0.0f, 0.0f }, { 0.4f, 0.0f }, { 0.4999f, 0.0f }, { 0.5f, 1.0f }, { 0.7f, 1.0f }, { 1.0f, 1.0f } };
    for (const auto& [written, read] : cases)
    {
        ring->setValueNotifyingHost (written);
        // Exact equality is intended: after writing 0.7 the parameter must report 1, not the raw
        // number.
        EXPECT_EQ (ring->getValue(), read) << written;
        // The processor's own lookup by id must agree with the parameter object about on and off.
        EXPECT_EQ (processor.value ("ring") > 0.5f, read == 1.0f) << written;
    }
}

TEST_F (Fixture, qualityChoicesMatchTheChordLibrary)
{
    auto* quality = dynamic_cast<juce::AudioParameterChoice*> (processor.state.getParameter ("quality"));
    // Equal sizes are required before the loop, which uses one index for both lists.
    ASSERT_EQ (quality->choices.size(), static_cast<int> (processor.chords.qualities.size()));
    // The names are compared position by position because a quality is passed on as an index. Were
    // the two lists ordered differently, the host would show one chord while the library supplied
    // another.
    for (int i = 0; i < quality->choices.size(); ++i)
        EXPECT_EQ (quality->choices[i], processor.chords.qualities[static_cast<size_t> (i)].name);
}
