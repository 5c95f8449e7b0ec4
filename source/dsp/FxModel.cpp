/*
 * Holds the effect parameters as a constant table and turns their values into text and back. The
 * rows give each parameter its slot, page, id, range, default and unit; fxText and fxValue work
 * from the unit, and the FxSettings constructor copies the defaults into place by slot. The
 * per-page name and id arrays are indexed by FxPage through pageIndex, so their order follows that
 * enum. The order of the style lists is a contract too, because the effect stage reads the chosen
 * index as a number.
 */
#include "FxModel.h"

#include <cmath>

namespace acoustic
{
namespace
{
using P = FxPage;
using U = FxUnit;

// Columns are slot, page, id, name, minimum, maximum, default, skew and unit. The slot must equal
// the row's position, since settings values are stored by slot and GuitarEffects uses the same
// numbers as its smoother rows. Too few rows would still compile: the rest would be zero-filled
// with null ids, which a string comparison over the rows cannot take. As a constexpr object the
// table is ready before any dynamic initialiser runs, so a static FxSettings can be built from it.
constexpr std::array<FxParameter, fxParameterCount> table { {
    { 0, P::tone, "tone", "High cut", 0.0f, 100.0f, 72.0f, 1.0f, U::toneCutoff },
    { 1, P::tone, "body", "Bass", -12.0f, 12.0f, 0.0f, 1.0f, U::decibels },
    { 2, P::tone, "air", "Air", -12.0f, 12.0f, 0.0f, 1.0f, U::decibels },
    { 3, P::tone, "lowCut", "Low cut", 20.0f, 500.0f, 35.0f, 0.4f, U::hertz },
    { 4, P::tone, "bodyFreq", "Bass frequency", 80.0f, 800.0f, 200.0f, 0.5f, U::hertz },
    { 5, P::tone, "toneMix", "Dry / Wet", 0.0f, 100.0f, 100.0f, 1.0f, U::percent },
    { 6, P::comp, "compress", "Dry / Wet", 0.0f, 100.0f, 12.0f, 1.0f, U::percent },
    { 7, P::comp, "compThreshold", "Threshold", -48.0f, 0.0f, -24.0f, 1.0f, U::decibels },
    { 8, P::comp, "compRatio", "Ratio", 1.0f, 12.0f, 6.0f, 0.6f, U::ratio },
    { 9, P::comp, "compAttack", "Attack", 0.1f, 100.0f, 12.0f, 0.4f, U::milliseconds },
    { 10, P::comp, "compRelease", "Release", 10.0f, 1000.0f, 140.0f, 0.5f, U::milliseconds },
    { 11, P::comp, "compMakeup", "Makeup", 0.0f, 24.0f, 4.0f, 1.0f, U::decibels },
    { 12, P::drive, "driveMix", "Dry / Wet", 0.0f, 100.0f, 0.0f, 1.0f, U::percent },
    { 13, P::drive, "driveGain", "Drive", 0.0f, 36.0f, 12.0f, 1.0f, U::decibels },
    { 14, P::drive, "driveTone", "Tone", 300.0f, 16000.0f, 6000.0f, 0.4f, U::hertz },
    { 15, P::drive, "driveBias", "Asymmetry", 0.0f, 100.0f, 10.0f, 1.0f, U::percent },
    { 16, P::drive, "cabinet", "Cabinet", 0.0f, 100.0f, 35.0f, 1.0f, U::percent },
    { 17, P::drive, "driveLevel", "Level", -24.0f, 6.0f, -6.0f, 1.0f, U::decibels },
    { 18, P::mod, "chorus", "Dry / Wet", 0.0f, 100.0f, 0.0f, 1.0f, U::percent },
    { 19, P::mod, "modRate", "Rate", 0.05f, 8.0f, 0.32f, 0.4f, U::hertz },
    { 20, P::mod, "modDepth", "Depth", 0.0f, 100.0f, 30.0f, 1.0f, U::percent },
    { 21, P::mod, "modCentre", "Centre", 0.0f, 100.0f, 40.0f, 1.0f, U::percent },
    { 22, P::mod, "modFeedback", "Feedback", -90.0f, 90.0f, 8.0f, 1.0f, U::percent },
    { 23, P::mod, "modWidth", "Stereo phase", 0.0f, 100.0f, 75.0f, 1.0f, U::percent },
    { 24, P::delay, "delay", "Dry / Wet", 0.0f, 100.0f, 0.0f, 1.0f, U::percent },
    { 25, P::delay, "delayTime", "Time", 40.0f, 1500.0f, 350.0f, 0.5f, U::milliseconds },
    { 26, P::delay, "feedback", "Feedback", 0.0f, 85.0f, 28.0f, 1.0f, U::percent },
    { 27, P::delay, "crossfeed", "Crossfeed", 0.0f, 100.0f, 100.0f, 1.0f, U::percent },
    { 28, P::delay, "delayLow", "Low cut", 20.0f, 1500.0f, 80.0f, 0.4f, U::hertz },
    { 29, P::delay, "delayHigh", "High cut", 500.0f, 20000.0f, 6500.0f, 0.4f, U::hertz },
    { 30, P::delay, "delayColour", "Tape colour", 0.0f, 100.0f, 0.0f, 1.0f, U::percent },
    { 31, P::delay, "delayWidth", "Stereo width", 0.0f, 100.0f, 100.0f, 1.0f, U::percent },
    { 32, P::reverb, "reverb", "Dry / Wet", 0.0f, 100.0f, 16.0f, 1.0f, U::percent },
    { 33, P::reverb, "reverbDecay", "Decay", 0.2f, 12.0f, 1.8f, 0.5f, U::seconds },
    { 34, P::reverb, "preDelay", "Pre-delay", 0.0f, 250.0f, 12.0f, 0.5f, U::milliseconds },
    { 35, P::reverb, "room", "Size", 0.0f, 100.0f, 40.0f, 1.0f, U::percent },
    { 36, P::reverb, "damping", "Damping", 0.0f, 100.0f, 45.0f, 1.0f, U::percent },
    { 37, P::reverb, "reverbWidth", "Stereo width", 0.0f, 100.0f, 100.0f, 1.0f, U::percent },
    { 38, P::reverb, "reverbLow", "Low cut", 20.0f, 1500.0f, 120.0f, 0.4f, U::hertz },
    { 39, P::reverb, "reverbHigh", "High cut", 500.0f, 20000.0f, 10000.0f, 0.4f, U::hertz },
    { 40, P::output, "output", "Output", -36.0f, 6.0f, 0.0f, 1.0f, U::decibels },
    { 41, P::output, "pan", "Balance", -100.0f, 100.0f, 0.0f, 1.0f, U::percent },
    { 42, P::output, "width", "Stereo width", 0.0f, 200.0f, 100.0f, 1.0f, U::percent },
    { 43, P::output, "fxMix", "FX Dry / Wet", 0.0f, 100.0f, 100.0f, 1.0f, U::percent },
    { 44, P::output, "ceiling", "Limiter ceiling", -12.0f, 0.0f, -0.7f, 1.0f, U::decibels },
    { 45, P::output, "limitRelease", "Limiter release", 5.0f, 500.0f, 90.0f, 0.5f, U::milliseconds },
} };

constexpr const char* pageNames[fxPageCount] { "Tone", "Comp", "Drive", "Mod", "Delay", "Reverb", "Output" };
// The last id names the limiter rather than the page: the effect stage hands the output switch to
// the output page as its limiter flag, while level, balance and width stay in force.
constexpr const char* enableIds[fxPageCount] { "toneOn", "compOn", "driveOn", "modOn", "delayOn", "reverbOn", "limiterOn" };
// The Delay entry selects the tempo sync, which FxSettings keeps in delaySync and not in a type
// field.
constexpr const char* styleIds[fxPageCount] { "", "", "driveType", "modType", "delaySync", "reverbType", "" };

// Clamps a value cast from outside the enum, so 9 gives 6 and the arrays above are not read past
// their ends.
int pageIndex (FxPage page) { return juce::jlimit (0, fxPageCount - 1, static_cast<int> (page)); }

juce::String number (double value, int places)
{
    return places == 0 ? juce::String (value) : juce::String (value, places);
}

juce::String hertzText (double hz)
{
    // The switch to kHz happens at exactly 1000, so 1000 reads "1.00 kHz" and 8834 reads "8.83
    // kHz".
    if (hz >= 1000.0)
        return number (hz / 1000.0, 2) + " kHz";
    // Below 10 Hz a modulation rate needs its two decimals.
    return (hz < 10.0 ? number (hz, 2) : number (hz, 0)) + " Hz";
}
} // namespace

const std::array<FxParameter, fxParameterCount>& fxParameters() { return table; }

const char* fxPageName (FxPage page) { return pageNames[pageIndex (page)]; }
const char* fxEnableId (FxPage page) { return enableIds[pageIndex (page)]; }
const char* fxStyleId (FxPage page) { return styleIds[pageIndex (page)]; }

// The position in a list is the number stored in the settings. Reordering needs matching changes
// elsewhere: delay entry 3, "1/8 dotted", must meet noteBeats[3] = 0.75, and reverb entry 1,
// "Hall", must meet the 1.25 size factor in GuitarEffects::setSettings.
juce::StringArray fxStyles (FxPage page)
{
    switch (page)
    {
        case FxPage::drive: return { "Warm saturation", "Overdrive", "Fuzz" };
        case FxPage::mod: return { "Chorus", "Flanger", "Phaser" };
        case FxPage::delay: return { "Free time", "1/16", "1/8", "1/8 dotted", "1/4", "1/4 dotted", "1/2" };
        case FxPage::reverb: return { "Room", "Hall", "Plate" };
        case FxPage::tone:
        case FxPage::comp:
        case FxPage::output:
        default: return {};
    }
}

juce::String fxText (const FxParameter& parameter, double value)
{
    switch (parameter.unit)
    {
        // Going through an integer also prints -0.4 as "0 %" instead of a negative zero.
        case FxUnit::percent: return juce::String (static_cast<long long> (std::round (value))) + " %";
        case FxUnit::decibels: return number (value, 1) + " dB";
        case FxUnit::hertz: return hertzText (value);
        case FxUnit::milliseconds: return (value < 10.0 ? number (value, 1) : number (value, 0)) + " ms";
        case FxUnit::seconds: return number (value, 2) + " s";
        case FxUnit::ratio: return number (value, 1) + ":1";
        // The 0 to 100 control covers four octaves above 1200 Hz: 0 is 1200 Hz, 72 is about 8.83
        // kHz and 100 is 19.2 kHz. GuitarEffects::derive uses the same curve, so the text matches
        // the filter.
        case FxUnit::toneCutoff: return hertzText (1200.0 * std::pow (2.0, 4.0 * value / 100.0));
    }
    return number (value, 1);
}

// Reverses fxText for typed text; units after the number are ignored apart from kHz. The tone
// cutoff is held to 0 to 100, while other results are returned without clamping to the row's
// range.
double fxValue (const FxParameter& parameter, const juce::String& text)
{
    auto result = text.getDoubleValue();
    if (text.containsIgnoreCase ("khz"))
        result *= 1000.0;

    if (parameter.unit == FxUnit::toneCutoff)
    {
        // Text without a number parses as 0 and ends here as well, which keeps zero and negative
        // values out of the logarithm.
        if (result < 1200.0)
            return 0.0;
        // 19200 is 1200 times 16, hence the division by log 16: 4800 Hz gives log 4 / log 16 =
        // 0.5, so 50.
        return 100.0 * std::log (juce::jmin (result, 19200.0) / 1200.0) / std::log (16.0);
    }
    return result;
}

FxSettings::FxSettings()
{
    for (const auto& row : table)
        values[static_cast<size_t> (row.slot)] = row.defaultValue;
    // All pages start switched on, yet driveMix, chorus and delay default to 0, so tailOf counts
    // no echo time for untouched settings.
    enabled.fill (true);
}
} // namespace acoustic
