#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

namespace kolvar
{
// A boolean parameter that always reads back a clean 0 or 1, even when a host writes
// something in between.
class SwitchParameter : public juce::AudioParameterBool
{
public:
    using juce::AudioParameterBool::AudioParameterBool;

    float getValue() const override;
};
} // namespace kolvar
