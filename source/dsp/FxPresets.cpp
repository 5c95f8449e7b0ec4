/*
 * Builds the factory presets of the effect pages and hands them out by page. Each preset is
 * written with readable parameter ids, which slotOf turns into table slots while the lists are
 * being built, so users of a preset work with slots and need no string search. The lists are made
 * together on the first call of fxPresets and kept in a static; later calls return a reference
 * into it.
 */
#include "dsp/FxPresets.h"

#include <cstring>
#include <initializer_list>
#include <utility>

namespace acoustic
{
namespace
{
// A linear search by text, run during the one-time build. An unknown id stops in a debug build; in
// a release build it yields slot 0, so a misspelt id would set "tone" instead.
int slotOf (const char* id)
{
    for (const auto& row : fxParameters())
        if (std::strcmp (row.id, id) == 0)
            return row.slot;
    jassertfalse; // every id below is a row of the table
    return 0;
}

// The name pointer is stored as it is, so it must outlive the preset, as a string literal does.
// Values are in the units of the table and are not checked against the row's range here.
FxPreset preset (const char* name, std::initializer_list<std::pair<const char*, float>> values, int style = 0, int sync = 0)
{
    FxPreset p { name, {}, style, sync };
    p.values.reserve (values.size());
    for (const auto& [id, value] : values)
        p.values.push_back ({ slotOf (id), value });
    return p;
}

std::array<std::vector<FxPreset>, fxPageCount> build()
{
    std::array<std::vector<FxPreset>, fxPageCount> pages;

    // An empty list, as in "Balanced", stands for the page at its table defaults. The tone values
    // are on the 0 to 100 scale, not in hertz: 12 in "Radio guitar" is a cutoff near 1.67 kHz,
    // which with a low cut of 450 Hz leaves a narrow band.
    pages[static_cast<size_t> (FxPage::tone)] = {
        preset ("Balanced", {}),
        preset ("Warm nylon", { { "tone", 48 }, { "body", 2 }, { "air", -2 }, { "lowCut", 45 } }),
        preset ("Bright steel", { { "tone", 95 }, { "air", 3 }, { "lowCut", 70 } }),
        preset ("Fingerstyle detail", { { "body", -2 }, { "bodyFreq", 160 }, { "air", 2 }, { "tone", 82 } }),
        preset ("Radio guitar", { { "lowCut", 450 }, { "tone", 12 }, { "body", -5 } }),
    };

    // The value of "compress" is the wet share, so "Parallel sustain" mixes half of an 8:1 signal
    // with the plain one. Presets that leave out compRelease get its default of 140 ms.
    pages[static_cast<size_t> (FxPage::comp)] = {
        preset ("Natural touch", {}),
        preset ("Gentle fingerstyle", { { "compress", 65 }, { "compThreshold", -22 }, { "compRatio", 2 }, { "compAttack", 28 }, { "compRelease", 180 }, { "compMakeup", 2 } }),
        preset ("Strum control", { { "compress", 80 }, { "compThreshold", -25 }, { "compRatio", 4 }, { "compAttack", 16 }, { "compMakeup", 4 } }),
        preset ("Parallel sustain", { { "compress", 50 }, { "compThreshold", -36 }, { "compRatio", 8 }, { "compAttack", 8 }, { "compMakeup", 10 } }),
        preset ("Fast pick", { { "compress", 100 }, { "compThreshold", -18 }, { "compRatio", 3 }, { "compAttack", 2 }, { "compRelease", 65 }, { "compMakeup", 2 } }),
    };

    // The number after the list is an index into fxStyles for Drive: 0 warm saturation, 1
    // overdrive, 2 fuzz. driveLevel falls as driveGain rises, from -2 dB at 7 dB of drive to -14
    // dB at 30 dB, which offsets part of the added level.
    pages[static_cast<size_t> (FxPage::drive)] = {
        preset ("Clean warmth", { { "driveMix", 18 }, { "driveGain", 7 }, { "driveLevel", -2 }, { "cabinet", 10 } }, 0),
        preset ("Acoustic edge", { { "driveMix", 42 }, { "driveGain", 15 }, { "driveTone", 5200 }, { "driveLevel", -6 } }, 1),
        preset ("Blues overdrive", { { "driveMix", 70 }, { "driveGain", 23 }, { "driveTone", 3800 }, { "driveBias", 25 }, { "cabinet", 65 }, { "driveLevel", -10 } }, 1),
        preset ("Vintage fuzz", { { "driveMix", 100 }, { "driveGain", 30 }, { "driveTone", 2600 }, { "driveBias", 45 }, { "cabinet", 80 }, { "driveLevel", -14 } }, 2),
        preset ("Lo-fi nylon", { { "driveMix", 55 }, { "driveGain", 17 }, { "driveTone", 1200 }, { "cabinet", 90 }, { "driveLevel", -8 } }, 0),
    };

    // The style index picks 0 chorus, 1 flanger or 2 phaser. modRate is in hertz, so 0.16 is one
    // cycle in 6.25 seconds. modFeedback may be negative, as in "Jet flange".
    pages[static_cast<size_t> (FxPage::mod)] = {
        preset ("Gentle double", { { "chorus", 22 }, { "modRate", 0.28f }, { "modDepth", 24 }, { "modCentre", 46 } }, 0),
        preset ("Wide chorus", { { "chorus", 48 }, { "modRate", 0.55f }, { "modDepth", 55 }, { "modWidth", 100 } }, 0),
        preset ("Slow flange", { { "chorus", 55 }, { "modRate", 0.16f }, { "modDepth", 65 }, { "modCentre", 32 }, { "modFeedback", 55 } }, 1),
        preset ("Jet flange", { { "chorus", 65 }, { "modRate", 0.45f }, { "modDepth", 82 }, { "modFeedback", -65 } }, 1),
        preset ("Acoustic phaser", { { "chorus", 45 }, { "modRate", 0.35f }, { "modDepth", 65 }, { "modFeedback", 25 } }, 2),
        preset ("Rotating phase", { { "chorus", 75 }, { "modRate", 2.2f }, { "modDepth", 80 }, { "modWidth", 100 } }, 2),
    };

    // The first number is the unused style and must be given to reach the second, the sync index.
    // Synced presets list no delayTime because echoSeconds takes the time from the tempo: index 3
    // at 100 bpm gives 0.75 * 60 / 100 = 0.45 s.
    pages[static_cast<size_t> (FxPage::delay)] = {
        preset ("Slapback", { { "delay", 22 }, { "delayTime", 95 }, { "feedback", 10 }, { "crossfeed", 0 }, { "delayHigh", 6000 } }, 0, 0),
        preset ("Tape echo", { { "delay", 30 }, { "delayTime", 310 }, { "feedback", 38 }, { "delayColour", 65 }, { "delayHigh", 3200 }, { "crossfeed", 35 } }, 0, 0),
        preset ("Dotted ping-pong", { { "delay", 30 }, { "feedback", 40 }, { "delayHigh", 6500 } }, 0, 3),
        preset ("Eighth notes", { { "delay", 24 }, { "feedback", 28 }, { "crossfeed", 20 } }, 0, 2),
        preset ("Wide quarter", { { "delay", 35 }, { "feedback", 45 }, { "delayWidth", 100 } }, 0, 4),
        preset ("Ambient repeats", { { "delay", 55 }, { "delayTime", 750 }, { "feedback", 70 }, { "delayColour", 30 }, { "delayHigh", 4200 } }, 0, 0),
        preset ("Dark echo", { { "delay", 38 }, { "delayTime", 440 }, { "feedback", 55 }, { "delayLow", 250 }, { "delayHigh", 1800 }, { "delayColour", 70 } }, 0, 0),
    };

    // Style 0 is room, 1 hall and 2 plate, which also scales the line lengths. Long decays
    // lengthen the reported tail: "Dream space" gives 1.5 * 11 + 0.085, about 16.6 s.
    pages[static_cast<size_t> (FxPage::reverb)] = {
        preset ("Small studio", { { "reverb", 16 }, { "reverbDecay", 0.65f }, { "room", 20 }, { "preDelay", 5 } }, 0),
        preset ("Wooden room", { { "reverb", 24 }, { "reverbDecay", 1.3f }, { "room", 45 }, { "damping", 65 }, { "reverbHigh", 6500 } }, 0),
        preset ("Concert hall", { { "reverb", 28 }, { "reverbDecay", 3.4f }, { "room", 75 }, { "preDelay", 28 } }, 1),
        preset ("Warm plate", { { "reverb", 26 }, { "reverbDecay", 2.2f }, { "room", 52 }, { "preDelay", 18 }, { "damping", 55 } }, 2),
        preset ("Bright plate", { { "reverb", 32 }, { "reverbDecay", 2.8f }, { "room", 65 }, { "damping", 20 }, { "reverbHigh", 16000 } }, 2),
        preset ("Cathedral", { { "reverb", 48 }, { "reverbDecay", 7.5f }, { "room", 100 }, { "preDelay", 55 }, { "damping", 35 } }, 1),
        preset ("Dream space", { { "reverb", 65 }, { "reverbDecay", 11 }, { "room", 95 }, { "preDelay", 85 }, { "reverbLow", 300 }, { "damping", 70 } }, 1),
    };

    // A width of 100 is the default and the middle of the 0 to 200 range, so 35 narrows the image
    // and 145 widens it.
    pages[static_cast<size_t> (FxPage::output)] = {
        preset ("Unity", {}),
        preset ("Narrow centre", { { "width", 35 } }),
        preset ("Wide acoustic", { { "width", 145 }, { "ceiling", -1 } }),
        preset ("Soft output", { { "output", -6 }, { "ceiling", -2 }, { "limitRelease", 180 } }),
    };

    return pages;
}
} // namespace

// The first call allocates and fills the lists for all pages, so it belongs outside the audio
// callback; C++ makes that initialisation run once even when threads race for it. A page outside
// the enum is clamped to the nearest valid one.
const std::vector<FxPreset>& fxPresets (FxPage page)
{
    static const auto pages = build();
    return pages[static_cast<size_t> (juce::jlimit (0, fxPageCount - 1, static_cast<int> (page)))];
}
} // namespace acoustic
