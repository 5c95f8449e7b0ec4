#include "dsp/DistortionPedals.h"

namespace acoustic
{
const std::array<PedalModel, 4>& pedalModels()
{
    static constexpr std::array<PedalModel, 4> models { {
        { "808 Overdrive / TS808", "TS808 character", "Drive", "Tone", 0xff72c59b },
        { "DS Distortion / DS-1", "DS-1 character", "Distortion", "Tone", 0xffefa35d },
        { "Rodent / RAT", "RAT character / more Filter = darker", "Distortion", "Filter", 0xffb3bdcd },
        { "Pi Fuzz / Big Muff", "Big Muff character", "Sustain", "Tone", 0xffda928e },
    } };
    return models;
}
} // namespace acoustic
