#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <array>
#include <cstdint>

namespace acoustic
{
struct PedalSettings
{
    bool enabled = false;
    int model = 0;
    float drive = 45.0f;
    float tone = 50.0f;
    float level = -6.0f;
    float mix = 100.0f;
};

struct PedalModel
{
    const char* name;
    const char* character;
    const char* driveLabel;
    const char* toneLabel;
    std::uint32_t colour;
};

const std::array<PedalModel, 4>& pedalModels();

// Stub until the pedal circuits land: passes audio through with latency 0.
class DistortionPedals
{
public:
    void prepare (double, int, const PedalSettings& s) { settings = s; }
    void setSettings (const PedalSettings& s) { settings = s; }
    void process (juce::AudioBuffer<float>&, int, int) {}
    void reset() {}

    int latency = 0;

private:
    PedalSettings settings;
};
} // namespace acoustic
