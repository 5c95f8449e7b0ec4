#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <gtest/gtest.h>

#include <cmath>

namespace kolvar::testing
{
// Plays notes through a hosted plug-in at three rates in blocks of awkward sizes, offline so the
// first block waits for the recordings: every sample must be finite and normal, and the notes
// must really sound.
inline void expectCleanAudioAtEveryRateAndBlockSize (juce::AudioPluginInstance& plugin)
{
    const int sizes[] { 1, 2, 3, 16, 64, 127, 480, 512, 1000, 4096, 7, 2048, 1 };
    plugin.setNonRealtime (true);
    float loudest = 0.0f;
    for (double rate : { 44100.0, 48000.0, 96000.0 })
    {
        plugin.releaseResources();
        plugin.setPlayConfigDetails (0, 2, rate, 4096);
        plugin.prepareToPlay (rate, 4096);

        int key = 40, blocks = 0;
        for (int round = 0; round < 3; ++round)
            for (int size : sizes)
            {
                juce::AudioBuffer<float> buffer (2, size);
                juce::MidiBuffer midi;
                if (blocks++ % 3 == 0)
                {
                    midi.addEvent (juce::MidiMessage::noteOn (1, key, 0.9f), 0);
                    midi.addEvent (juce::MidiMessage::noteOff (1, key - 7), size - 1);
                    key = 40 + (key - 38) % 30;
                }
                plugin.processBlock (buffer, midi);
                for (int ch = 0; ch < 2; ++ch)
                    for (int i = 0; i < size; ++i)
                    {
                        const float x = buffer.getSample (ch, i);
                        ASSERT_TRUE (std::isfinite (x)) << rate << " " << size;
                        ASSERT_NE (std::fpclassify (x), FP_SUBNORMAL) << rate << " " << size;
                        loudest = std::max (loudest, std::abs (x));
                    }
            }
    }
    plugin.setNonRealtime (false);
    EXPECT_GT (loudest, 0.01f);
}
} // namespace kolvar::testing
