#pragma once

#include <juce_core/juce_core.h>

namespace acoustic
{
// Shared string tables; string 0 is the lowest string.
inline constexpr int tuning[6] { 40, 45, 50, 55, 59, 64 };
inline constexpr const char* tuningIds[6] { "tuneLowE", "tuneA", "tuneD", "tuneG", "tuneB", "tuneHighE" };
inline constexpr const char* stringIds[6] { "stringLowE", "stringA", "stringD", "stringG", "stringB", "stringHighE" };

struct TuningPreset
{
    juce::String name;
    int notes[6] {};
};

// Stub until the tuning library lands: knows its file and nothing else.
class TuningLibrary
{
public:
    explicit TuningLibrary (juce::File tuningsFile) : file (std::move (tuningsFile)) {}

    juce::File file;
    juce::Array<TuningPreset> presets;
};
} // namespace acoustic
