#include "core/Processor.h"
#include "support/PluginBlocks.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace acoustic;

// The plug-in reports the three stages' latencies summed, whatever the host's rate and block.
TEST (EffectsChain, PluginLatencyIsTheSumOfTheStages)
{
    for (const auto& [rate, block] : { std::pair { 48000.0, 512 }, std::pair { 44100.0, 64 }, std::pair { 96000.0, 2048 } })
    {
        DistortionPedals pedals;
        ElectricAmp amp;
        GuitarEffects effects;
        pedals.prepare (rate, block, {});
        amp.prepare (rate, block, {});
        effects.prepare (rate, block, {});
        const int expected = pedals.latency + amp.latency + effects.latency;
        EXPECT_GT (pedals.latency, 0);
        EXPECT_GT (amp.latency, 0);
        EXPECT_GT (effects.latency, 0);

        ElectricProcessor processor;
        processor.prepareToPlay (rate, block);
        EXPECT_EQ (processor.getLatencySamples(), expected) << rate << " " << block;
    }
}

// Blocks larger than announced, empty blocks and a cut in the middle pass the real stages safely.
TEST (EffectsChain, OddBlocksRunThroughTheChain)
{
    ElectricProcessor processor;
    processor.prepareToPlay (48000.0, 128);
    for (int samples : { 128, 1000, 0, 1, 4096 })
    {
        juce::AudioBuffer<float> buffer (2, samples);
        juce::MidiBuffer midi;
        if (samples > 10)
            midi.addEvent (juce::MidiMessage::allSoundOff (1), samples / 2);
        kolvar::test::render (processor, buffer, midi);
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < samples; ++i)
                ASSERT_TRUE (std::isfinite (buffer.getSample (ch, i)));
    }
    processor.releaseResources();
}
