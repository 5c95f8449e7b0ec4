#include "core/Processor.h"
#include "support/SampleLibraryFixture.h"

#include <gtest/gtest.h>

namespace
{
constexpr double sampleRate = 48000.0;
constexpr int blockSize = 256;

float renderBlocks (acoustic::ElectricProcessor& processor, juce::MidiBuffer& midi, int blocks)
{
    juce::AudioBuffer<float> buffer (2, blockSize);
    float peak = 0.0f;
    for (int b = 0; b < blocks; ++b)
    {
        processor.processBlock (buffer, midi);
        midi.clear();
        peak = juce::jmax (peak, buffer.getMagnitude (0, 0, blockSize), buffer.getMagnitude (1, 0, blockSize));
    }
    return peak;
}
} // namespace

// Every factory sound, applied to a running instrument with a complete generated library, makes sound:
// its guitar's bank is there, its articulation plays and its pedal, amplifier and effect settings pass
// the notes through.
TEST (FactorySoundRender, everySoundPlaysNotesThroughTheWholeChain)
{
    const auto& samples = kolvar::testing::sharedLibrary();
    const kolvar::testing::ScopedSampleRoot sampleRoot (samples);
    const auto presetFolder = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("kolvar-unused-presets");
    acoustic::ElectricProcessor processor (presetFolder);
    if (processor.library->root() != samples.getFullPathName())
        processor.library->requestRoot (samples, false);
    ASSERT_TRUE (kolvar::testing::waitForLoad (*processor.library));
    for (int bank = 0; bank < 8; ++bank)
        ASSERT_NE (processor.library->banks[bank].load(), nullptr) << "bank " << bank << ": " << processor.library->status();

    processor.setRateAndBufferSizeDetails (sampleRate, blockSize);
    processor.prepareToPlay (sampleRate, blockSize);

    const auto names = acoustic::ElectricProcessor::presetNames();
    for (int index = 0; index < names.size(); ++index)
    {
        processor.loadPreset (index);

        // Cut whatever the previous sound left ringing (an 11 s reverb, say) so only this sound counts.
        acoustic::GuitarCommand stop;
        stop.type = acoustic::GuitarCommand::stop;
        ASSERT_TRUE (processor.enqueue (stop));
        juce::MidiBuffer midi;
        ASSERT_EQ (renderBlocks (processor, midi, 1), 0.0f) << names[index];

        midi.addEvent (juce::MidiMessage::noteOn (1, 52, 0.8f), 0);
        midi.addEvent (juce::MidiMessage::noteOn (1, 59, 0.8f), 0);
        const float peak = renderBlocks (processor, midi, 40);
        EXPECT_GT (peak, 0.01f) << names[index];
        EXPECT_LT (peak, 4.0f) << names[index];

        midi.addEvent (juce::MidiMessage::noteOff (1, 52), 0);
        midi.addEvent (juce::MidiMessage::noteOff (1, 59), 0);
        renderBlocks (processor, midi, 1);
    }
    processor.releaseResources();
}
