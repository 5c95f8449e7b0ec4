#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

namespace acoustic
{
struct AmpSettings
{
    int type = 1;
    float gain = 12.0f;
    float bass = 0.0f;
    float middle = 0.0f;
    float treble = 0.0f;
    float cabinet = 75.0f;
    float level = -6.0f;
};

// Stub until the amplifier lands: passes audio through with latency 0.
class ElectricAmp
{
public:
    void prepare (double, int, const AmpSettings& s) { settings = s; }
    void setSettings (const AmpSettings& s) { settings = s; }
    void process (juce::AudioBuffer<float>&, int, int) {}
    void reset() {}

    int latency = 0;

private:
    AmpSettings settings;
};
} // namespace acoustic
