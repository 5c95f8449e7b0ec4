#pragma once

#include <juce_core/juce_core.h>

#include <array>

// The studio effects described once, as data: the parameter set, the settings snapshot,
// the effect stage, the presets and the effects panel all read this table.
namespace acoustic
{
enum class FxPage : int { tone = 0, comp = 1, drive = 2, mod = 3, delay = 4, reverb = 5, output = 6 };

constexpr int fxPageCount = 7;
constexpr int fxParameterCount = 46;

enum class FxUnit : int { percent = 0, decibels = 1, hertz = 2, milliseconds = 3, seconds = 4, ratio = 5, toneCutoff = 6 };

struct FxParameter
{
    int slot;
    FxPage page;
    const char* id;
    const char* name;
    float minimum;
    float maximum;
    float defaultValue;
    float skew;
    FxUnit unit;
};

// The 46 rows in slot order; rows of one page are contiguous.
const std::array<FxParameter, fxParameterCount>& fxParameters();

const char* fxPageName (FxPage page);
const char* fxEnableId (FxPage page);
const char* fxStyleId (FxPage page); // "" for pages without a style
juce::StringArray fxStyles (FxPage page);

juce::String fxText (const FxParameter& parameter, double value);
double fxValue (const FxParameter& parameter, const juce::String& text);

struct FxSettings
{
    FxSettings();

    std::array<float, fxParameterCount> values {};
    std::array<bool, fxPageCount> enabled {};
    int driveType = 0;
    int modType = 0;
    int reverbType = 0;
    int delaySync = 0;
    double bpm = 100.0;
};
} // namespace acoustic
