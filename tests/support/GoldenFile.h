#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

namespace kolvar::testing
{
// Golden references: a fixed input rendered through a stage once and stored as a 32-bit float
// WAV in tests/golden/<name>.wav. A later change that alters the sound by more than the tolerance
// fails the comparison.
//
// To regenerate the references on purpose (after an intended change of the sound), run the tests
// with KOLVAR_UPDATE_GOLDEN=1 in the environment, e.g.
//     KOLVAR_UPDATE_GOLDEN=1 build/kolvar-engine-tests --gtest_filter='*Golden*'
// and commit the rewritten files together with the change.
bool updatingGoldenFiles();

// Compares with the stored reference (or rewrites it when updating); reports through gtest.
void expectMatchesGolden (const juce::AudioBuffer<float>& rendered, const juce::String& name, double sampleRate,
                          float tolerance = 1.0e-5f);
} // namespace kolvar::testing
