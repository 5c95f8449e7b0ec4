#pragma once

#include <juce_core/juce_core.h>

#include <functional>

// Writes a complete synthetic sample library: every folder, file name, count and format the
// loader expects, with plucked-string recordings at the mapped pitches. Deterministic for a seed.
namespace kolvar::library
{
enum Guitar : unsigned
{
    archtop = 1u << 0,
    humbucker = 1u << 1,
    sStyle = 1u << 2,
    tStyleBridge = 1u << 3,
    tStyleNeck = 1u << 4,
    sgLead = 1u << 5,

    tStyle = tStyleBridge | tStyleNeck,
    allGuitars = archtop | humbucker | sStyle | tStyle | sgLead
};

struct Options
{
    juce::File root;                 // the Samples folder to write into
    double seconds = 2.5;            // length of a sustained note; other recordings scale with it
    unsigned guitars = allGuitars;
    juce::uint32 seed = 1;
    int threads = 0;                 // 0: one per core
    juce::File soundFont;            // when set, the recordings are played from this SoundFont
    // Called on the calling thread while files are written (done, total).
    std::function<void (int, int)> progress;
};

struct Summary
{
    int files = 0;
    juce::int64 bytes = 0;
};

constexpr double minimumSeconds = 0.005;
constexpr double maximumSeconds = 30.0;

// Parses a comma-separated guitar list ("archtop,humbucker,s-style,t-style,t-style-bridge,
// t-style-neck,sg-lead" or "all"); 0 when a name is unknown or the list is empty.
unsigned parseGuitars (const juce::String& list);

// Empty when the guitars include the Archtop and the Humbucker, without which the instrument
// does not play from a library; otherwise the warning for the user.
juce::String requiredGuitarsWarning (unsigned guitars);

// Empty when the options can be written; otherwise the message for the user.
juce::String checkOptions (const Options& options);

// Writes the library. Nothing is written when the options are refused.
juce::Result writeLibrary (const Options& options, Summary* summary = nullptr);

// The number of recordings a library of these guitars holds.
int fileCount (unsigned guitars);
} // namespace kolvar::library
