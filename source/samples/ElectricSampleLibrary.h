#pragma once

#include "samples/SampleData.h"

#include <juce_core/juce_core.h>

#include <atomic>

namespace acoustic
{
// Stub until the loader lands: eight empty bank slots, never loading.
class SampleLibrary
{
public:
    SampleLibrary() = default;

    juce::String status() const { return {}; }
    juce::String root() const { return {}; }
    bool waitUntilReady (int) { return false; }

    std::atomic<const SampleSet*> banks[8] {};
    std::atomic<bool> loading { false };
};
} // namespace acoustic
