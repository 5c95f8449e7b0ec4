#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

namespace acoustic
{
// Stub until the preset store lands: remembers its configuration; the metadata hooks do nothing.
class GuitarPresets
{
public:
    GuitarPresets (juce::AudioProcessorValueTreeState& parameterState, juce::String fileExtension,
                   juce::StringArray factorySoundNames, juce::Array<int> schemaParameterCounts,
                   juce::File presetFolder)
        : extension (std::move (fileExtension)),
          factoryNames (std::move (factorySoundNames)),
          folder (std::move (presetFolder)),
          state (parameterState),
          schemaCounts (std::move (schemaParameterCounts))
    {
    }

    void writeMetadata (juce::ValueTree&) {}
    void restoreMetadata (const juce::ValueTree&) {}

    juce::String extension;
    juce::StringArray factoryNames;
    juce::File folder;
    juce::AudioProcessorValueTreeState& state;
    juce::Array<int> schemaCounts;
};
} // namespace acoustic
