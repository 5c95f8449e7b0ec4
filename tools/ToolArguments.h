#pragma once

// Command-line pieces the render and screenshot tools share, so both read and check their
// arguments alike.

#include <juce_audio_processors/juce_audio_processors.h>

#include <cmath>
#include <functional>

namespace kolvar::tools
{
// A bad argument: printed as one line, and the tool exits with 1.
struct Failure
{
    juce::String message;
};

// A --set <id>=<value>, in the parameter's own units.
struct Setting
{
    juce::String id;
    float value;
};

inline double parseNumber (const juce::String& text, const juce::String& what)
{
    const auto trimmed = text.trim();
    if (trimmed.isEmpty() || ! trimmed.containsOnly ("0123456789.-+eE") || ! std::isfinite (trimmed.getDoubleValue()))
        throw Failure { what + " must be a number, not \"" + text + "\"" };
    return trimmed.getDoubleValue();
}

// A whole number from low to high: "0.5" or "1e9" is refused, not cut to 0 or wrapped around.
inline int parseWholeNumber (const juce::String& text, const juce::String& what, int low, int high)
{
    const auto trimmed = text.trim();
    const auto value = trimmed.getLargeIntValue();
    if (trimmed.isEmpty() || trimmed.length() > 9 || ! trimmed.containsOnly ("0123456789") || value < low || value > high)
        throw Failure { what + " must be a whole number from " + juce::String (low) + " to " + juce::String (high) + ", not \"" + text + "\"" };
    return static_cast<int> (value);
}

// The value after the option at i, moving i on to it.
inline juce::String nextValue (const juce::StringArray& args, int& i)
{
    if (i + 1 >= args.size())
        throw Failure { args[i] + " needs a value" };
    return args[++i];
}

inline Setting parseSetting (const juce::String& assignment)
{
    if (! assignment.containsChar ('='))
        throw Failure { "--set expects <id>=<value>, not \"" + assignment + "\"" };
    const auto id = assignment.upToFirstOccurrenceOf ("=", false, false).trim();
    const auto value = parseNumber (assignment.fromFirstOccurrenceOf ("=", false, false), "the value of " + id);
    return { id, static_cast<float> (value) };
}

// Every setting names a parameter and lies in its range; checked before anything is written.
inline void checkSettings (const juce::Array<Setting>& settings,
                           const std::function<juce::RangedAudioParameter* (const juce::String&)>& find)
{
    for (const auto& setting : settings)
    {
        auto* parameter = find (setting.id);
        if (parameter == nullptr)
            throw Failure { "unknown parameter id \"" + setting.id + "\"" };
        const auto& range = parameter->getNormalisableRange();
        if (setting.value < range.start || setting.value > range.end)
            throw Failure { "value " + juce::String (setting.value) + " is out of range for " + setting.id + " ("
                            + juce::String (range.start) + " to " + juce::String (range.end) + ")" };
    }
}
} // namespace kolvar::tools
