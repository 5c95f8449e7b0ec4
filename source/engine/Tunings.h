#pragma once

#include "shared/GuitarTypes.h"

#include <juce_core/juce_core.h>

namespace acoustic
{
// Shared string tables; string 0 is the lowest string.
inline constexpr const int (&tuning)[6] = standardTuning;
inline constexpr const char* tuningIds[6] { "tuneLowE", "tuneA", "tuneD", "tuneG", "tuneB", "tuneHighE" };
inline constexpr const char* stringIds[6] { "stringLowE", "stringA", "stringD", "stringG", "stringB", "stringHighE" };

struct TuningPreset
{
    juce::String name;
    int notes[6] {}; // open-string MIDI notes, lowest string first
};

// Named tunings: the factory ones first, then the user's own from a JSON file. Message thread only.
class TuningLibrary
{
public:
    static constexpr int factoryCount = 9;
    static constexpr int maximumNameLength = 48;

    explicit TuningLibrary (juce::File tuningsFile);

    // Stores a user tuning under `name` (a user tuning of exactly that name gets the new notes)
    // and rewrites the file. False when the name is empty or a factory name, a note lies more than
    // an octave from standard tuning, or the file cannot be written; nothing changes then. A file
    // holding anything the rewrite would drop is first copied to "tunings.json.unread" (numbered
    // when that exists) beside it.
    bool save (const juce::String& name, const int (&notes)[6]);

    // True when `note` may tune string `string` (0-5): within an octave of standard tuning.
    static bool inRange (int string, int note) noexcept;

    juce::File file;
    juce::Array<TuningPreset> presets;
};
} // namespace acoustic
