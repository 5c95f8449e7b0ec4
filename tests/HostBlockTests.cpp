// Blocks a host was not supposed to send, through the built .vst3 in JUCE's VST3 host: a block
// longer than the maximum the host announced must play as the same notes in blocks of that
// maximum would, without writing past the plug-in's buffers (the ASan stage runs these).

#include "HostedPlugin.h"
#include "support/SampleLibraryFixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace
{
const juce::File bundle { KOLVAR_VST3_PATH };
constexpr double rate = 44100.0;
constexpr int promisedBlock = 512;

struct Event
{
    int at;
    juce::MidiMessage message;
};

struct HostileHostBlocks : ::testing::Test
{
    static void SetUpTestSuite()
    {
        // Recordings long enough to still sound at the end of the longest block.
        library = std::make_unique<kolvar::testing::TemporaryLibrary> (kolvar::library::allGuitars, 0.25);
        sampleRoot = std::make_unique<kolvar::testing::ScopedSampleRoot> (library->root());
    }
    static void TearDownTestSuite()
    {
        sampleRoot.reset();
        library.reset();
    }

    // A fresh instance prepared for the promised maximum, offline so the first block waits for
    // the recordings; every render starts from the same state.
    static std::unique_ptr<juce::AudioPluginInstance> prepared()
    {
        auto result = kolvar::host::loadPlugin (bundle, rate, promisedBlock);
        EXPECT_NE (result.plugin, nullptr) << result.error;
        if (result.plugin != nullptr)
        {
            result.plugin->setNonRealtime (true);
            result.plugin->setPlayConfigDetails (0, 2, rate, promisedBlock);
            result.plugin->prepareToPlay (rate, promisedBlock);
        }
        return std::move (result.plugin);
    }

    // Renders `length` samples in host blocks of `block`, each event in the block that holds it.
    static juce::AudioBuffer<float> render (const std::vector<Event>& events, int length, int block)
    {
        juce::AudioBuffer<float> audio (2, length);
        audio.clear();
        auto plugin = prepared();
        if (plugin == nullptr)
            return audio;
        for (int at = 0; at < length; at += block)
        {
            const int size = std::min (block, length - at);
            juce::AudioBuffer<float> buffer (2, size);
            juce::MidiBuffer midi;
            for (const auto& event : events)
                if (event.at >= at && event.at < at + size)
                    midi.addEvent (event.message, event.at - at);
            plugin->processBlock (buffer, midi);
            for (int ch = 0; ch < 2; ++ch)
                audio.copyFrom (ch, at, buffer, ch, 0, size);
        }
        plugin->releaseResources();
        return audio;
    }

    static inline std::unique_ptr<kolvar::testing::TemporaryLibrary> library;
    static inline std::unique_ptr<kolvar::testing::ScopedSampleRoot> sampleRoot;
};

// The first sample louder than the threshold on either channel, or -1.
int firstAudible (const juce::AudioBuffer<float>& audio, float threshold = 1.0e-4f)
{
    for (int i = 0; i < audio.getNumSamples(); ++i)
        for (int ch = 0; ch < audio.getNumChannels(); ++ch)
            if (std::abs (audio.getSample (ch, i)) > threshold)
                return i;
    return -1;
}
} // namespace

TEST_F (HostileHostBlocks, aBlockLongerThanPromisedPlaysAsTheSameNotesInPromisedBlocks)
{
    // Notes on both sides of piece boundaries and on the block's last sample. (No controllers:
    // JUCE's VST3 host turns them into parameter points at the start of the host's block.)
    const std::vector<Event> events {
        { 300, juce::MidiMessage::noteOn (1, 52, 0.8f) },
        { 511, juce::MidiMessage::noteOn (1, 57, 0.7f) },
        { 512, juce::MidiMessage::noteOn (1, 64, 0.9f) },
        { 4095, juce::MidiMessage::noteOff (1, 52) },
        { 4096, juce::MidiMessage::noteOn (1, 45, 1.0f) },
        { 6001, juce::MidiMessage::noteOn (1, 69, 0.6f) },
    };
    // 8192 is a whole number of promised blocks; the others end in a shorter piece.
    for (const int length : { 8192, 8192 + 333, 20 * promisedBlock + 1 })
    {
        SCOPED_TRACE (length);
        auto withLast = events;
        withLast.push_back ({ length - 1, juce::MidiMessage::noteOff (1, 64) });

        const auto whole = render (withLast, length, length);
        const auto inBlocks = render (withLast, length, promisedBlock);

        ASSERT_GT (inBlocks.getMagnitude (0, 0, length), 0.01f);
        const int onset = firstAudible (inBlocks);
        EXPECT_GE (onset, 300);
        EXPECT_EQ (firstAudible (whole), onset);
        float difference = 0.0f;
        int worst = -1;
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < length; ++i)
                if (const float d = std::abs (whole.getSample (ch, i) - inBlocks.getSample (ch, i)); d > difference)
                {
                    difference = d;
                    worst = i;
                }
        EXPECT_LE (difference, 1.0e-6f) << "first at sample " << worst;
    }
}

TEST_F (HostileHostBlocks, aNoteLateInALongBlockStartsAtItsSample)
{
    // Alone in the block: silence up to its sample, sound soon after it.
    const int length = 8192, at = 5000;
    const auto audio = render ({ { at, juce::MidiMessage::noteOn (1, 52, 0.9f) } }, length, length);
    const int onset = firstAudible (audio);
    ASSERT_GE (onset, 0) << "the note never sounded";
    EXPECT_GE (onset, at);
    // The stages' oversampling delays the output by a few dozen samples at most.
    EXPECT_LT (onset, at + 256);
}
