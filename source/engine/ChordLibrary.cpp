#include "engine/ChordLibrary.h"

namespace acoustic
{
namespace
{
const char* const fixedQualityNames[] {
    "Major", "Minor", "Suspended 2", "Suspended 4", "Diminished", "Augmented", "Power fifth",
    "Dominant seventh", "Major seventh", "Minor seventh", "Minor major seventh", "Half diminished",
    "Diminished seventh", "Augmented seventh", "Augmented major seventh", "Seventh suspended 4",
    "Seventh suspended 2", "Major sixth", "Minor sixth", "Add ninth", "Minor add ninth", "Add eleventh",
    "Minor add eleventh", "Six nine", "Minor six nine", "Dominant ninth", "Major ninth", "Minor ninth",
    "Minor major ninth", "Ninth suspended 4", "Dominant eleventh", "Minor eleventh",
    "Dominant thirteen (no 5, 11)", "Major thirteen (no 5, 11)", "Minor thirteen (no 5, 11)",
    "Seventh flat ninth", "Seventh sharp ninth", "Seventh flat fifth", "Seventh sharp eleventh",
    "Seventh flat thirteen", "Major seventh sharp eleventh", "Ninth flat fifth", "Ninth sharp fifth",
    "Seventh flat ninth sharp fifth", "Seventh sharp ninth sharp fifth", "Major seventh flat fifth",
    "Minor seventh add eleventh", "Major seventh add thirteenth"
};

const char* const pitchNames[12] { "C", "C#", "D", "Eb", "E", "F", "F#", "G", "Ab", "A", "Bb", "B" };
} // namespace

ChordLibrary::ChordLibrary()
{
    for (auto* name : fixedQualityNames)
    {
        ChordQuality quality;
        quality.name = name;
        qualities.push_back (std::move (quality));
    }
}

juce::String ChordLibrary::pitchName (int note) { return pitchNames[((note % 12) + 12) % 12]; }

juce::String ChordLibrary::noteName (int note)
{
    return pitchName (note) + juce::String (static_cast<int> (std::floor (note / 12.0)) - 1);
}

ChordShape ChordLibrary::playableShape (int, int, int, int, GuitarSetup setup) const
{
    ChordShape empty;
    std::copy (std::begin (setup.tuning), std::end (setup.tuning), std::begin (empty.tuning));
    return empty;
}

ChordShape ChordLibrary::midiShape (int, int quality, int index, int bass, GuitarSetup setup) const
{
    return playableShape (0, quality, index, bass, setup);
}

juce::String ChordLibrary::symbol (int root, int, const ChordShape*) const { return pitchName (root); }
} // namespace acoustic
