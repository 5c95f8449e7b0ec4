#pragma once

#include "dsp/FxModel.h"

#include <vector>

namespace acoustic
{
struct FxPresetValue
{
    int slot;    // row of fxParameters()
    float value; // plain units
};

// A factory preset of one studio-effect page. Parameters it does not list take their defaults
// when it is applied, and applying it switches the page on.
struct FxPreset
{
    const char* name;
    std::vector<FxPresetValue> values;
    int style = 0; // driveType, modType or reverbType; 0 elsewhere
    int sync = 0;  // delaySync, Delay page only
};

// The page's presets in chooser order; built once, lives for the whole process.
const std::vector<FxPreset>& fxPresets (FxPage page);
} // namespace acoustic
