#pragma once

#include "dsp/FxModel.h"

#include <juce_audio_basics/juce_audio_basics.h>

namespace acoustic
{
// Stub until the studio effects land: passes audio through with latency 0.
class GuitarEffects
{
public:
    void prepare (double, int, const FxSettings& s) { settings = s; }
    void setSettings (const FxSettings& s) { settings = s; }
    void process (juce::AudioBuffer<float>&, int, int) {}
    void reset() {}

    int latency = 0;

private:
    FxSettings settings;
};
} // namespace acoustic
