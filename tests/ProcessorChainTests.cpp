// The processor's block loop with the real engine and stages over a generated library.

#include "core/Processor.h"
#include "support/PluginBlocks.h"
#include "support/SampleLibraryFixture.h"

#include <gtest/gtest.h>

using namespace acoustic;

namespace
{
// At this rate a 512-sample block lasts about 10.7 ms, which gives the block counts in the tests
// their length in time.
constexpr double rate = 48000.0;
constexpr int blockSize = 512;

// Gives each test a prepared processor with its samples loaded; block renders one buffer through
// it and returns the output for measuring.
struct Chain : ::testing::Test
{
    static std::unique_ptr<ElectricProcessor> makeProcessor()
    {
        const auto& samples = kolvar::testing::sharedLibrary();
        // The sample root has to be in place while the constructor runs, and it is withdrawn when
        // this function returns.
        const kolvar::testing::ScopedSampleRoot root (samples);
        auto made = std::make_unique<ElectricProcessor>();
        // A load is requested only if the new processor did not already take up this root.
        if (made->library->root() != samples.getFullPathName())
            made->library->requestRoot (samples, false);
        // EXPECT is used because the ASSERT macros return without a value and do not compile in a
        // function that returns one.
        EXPECT_TRUE (kolvar::testing::waitForLoad (*made->library));
        made->setRateAndBufferSizeDetails (rate, blockSize);
        made->prepareToPlay (rate, blockSize);
        return made;
    }

    void SetUp() override { processor = makeProcessor(); }

    juce::AudioBuffer<float> block (juce::MidiBuffer midi = {}, int samples = blockSize)
    {
        juce::AudioBuffer<float> buffer (2, samples);
        kolvar::test::render (*processor, buffer, midi);
        return buffer;
    }

    static float peak (const juce::AudioBuffer<float>& buffer, int start, int count)
    {
        return juce::jmax (buffer.getMagnitude (0, start, count), buffer.getMagnitude (1, start, count));
    }

    // A plucked note into a long reverb and repeating delay, rendered until the recording itself has ended.
    void ringingTail()
    {
        processor->setParameter ("reverb", 100.0f);
        processor->setParameter ("reverbDecay", 8.0f);
        processor->setParameter ("delay", 60.0f);
        processor->setParameter ("feedback", 70.0f);
        juce::MidiBuffer midi;
        midi.addEvent (juce::MidiMessage::noteOn (1, 52, 0.9f), 0);
        block (midi);
        // With the block above this makes 21 * 512 = 10752 samples, about 224 ms.
        for (int i = 0; i < 20; ++i)
            block();
        // With no voice active, whatever is still heard comes from the effects alone, which the
        // tests on cutting tails depend on.
        ASSERT_EQ (processor->engine.activeVoices.load(), 0);
    }

    std::unique_ptr<ElectricProcessor> processor;
};
} // namespace

TEST_F (Chain, allSoundOffCutsTheEffectTailsAtItsSample)
{
    ringingTail();
    ASSERT_GT (peak (block(), 0, blockSize), 1e-4f);

    juce::MidiBuffer midi;
    midi.addEvent (juce::MidiMessage::allSoundOff (1), 200);
    const auto cut = block (midi);
    EXPECT_GT (peak (cut, 0, 200), 1e-4f); // the part before keeps its effects output
    EXPECT_EQ (peak (cut, 200, blockSize - 200), 0.0f);
    // A silent following block shows that the stored reverb and delay sound was dropped, not just
    // muted for the rest of the previous block.
    EXPECT_EQ (peak (block(), 0, blockSize), 0.0f);
}

TEST_F (Chain, stopKeyCutsButItsNoteOffDoesNot)
{
    ringingTail();
    juce::MidiBuffer midi;
    midi.addEvent (juce::MidiMessage::noteOn (1, 29, 0.0f), 100); // velocity 0: a note-off
    const auto kept = block (midi);
    EXPECT_GT (peak (kept, 100, blockSize - 100), 1e-4f);

    // The buffer is passed to block by value and keeps its events, so the note-off must be cleared
    // before reuse.
    midi.clear();
    midi.addEvent (juce::MidiMessage::noteOn (1, 29, 0.7f), 300);
    const auto cut = block (midi);
    EXPECT_GT (peak (cut, 0, 300), 1e-4f);
    EXPECT_EQ (peak (cut, 300, blockSize - 300), 0.0f);
}

// The last field of a command names its bank. With bank 0 selected, a command for bank 1 is
// ignored, one for bank 0 plays, and -1 plays without naming a bank. The count of 1 after the
// second command also shows that the first was dropped and not merely delayed.
TEST_F (Chain, gestureCommandsPlayOnlyForTheirBank)
{
    ASSERT_EQ (processor->selectedBank(), 0);
    const auto played = [this] { return processor->engine.gesturesPlayed.load(); };

    ASSERT_TRUE (processor->enqueue ({ GuitarCommand::gesture, 2, 0, 0.8f, 1 }));
    block();
    EXPECT_EQ (played(), 0);

    ASSERT_TRUE (processor->enqueue ({ GuitarCommand::gesture, 2, 0, 0.8f, 0 }));
    block();
    EXPECT_EQ (played(), 1);

    ASSERT_TRUE (processor->enqueue ({ GuitarCommand::gesture, 3, 0, 0.8f, -1 }));
    block();
    EXPECT_EQ (played(), 2);
    EXPECT_EQ (processor->engine.lastGesture.load(), 3);
}

TEST_F (Chain, editorCommandsReachTheEngine)
{
    ASSERT_TRUE (processor->enqueue ({ GuitarCommand::pluck, 1, 3, 0.8f, -1 }));
    block();
    EXPECT_EQ (processor->engine.startCount.load(), 1);
    EXPECT_EQ (processor->engine.lastString.load(), 1);

    ASSERT_TRUE (processor->enqueue ({ GuitarCommand::strumDown, 0, 0, 0.8f, -1 }));
    // Ten blocks, about 107 ms, give the strum time to start its strings.
    for (int i = 0; i < 10; ++i)
        block();
    EXPECT_GE (processor->engine.startCount.load(), 1 + 5); // C major sounds on five strings

    ASSERT_TRUE (processor->enqueue ({ GuitarCommand::stop, 0, 0, 0.8f, -1 }));
    block();
    EXPECT_EQ (processor->engine.activeVoices.load(), 0);
}

namespace
{
// Reports only a tempo and the playing flag, with no musical position. It starts out stopped, but
// a test can set playing to true.
struct StoppedTransport : juce::AudioPlayHead
{
    juce::Optional<PositionInfo> getPosition() const override
    {
        PositionInfo info;
        info.setBpm (120.0);
        info.setIsPlaying (playing);
        return info;
    }
    bool playing = false;
};

// Returns the engine's total of started notes, so it needs a processor that has not played
// anything yet.
juce::int64 notesWithAutoPick (ElectricProcessor& processor, juce::AudioPlayHead& head)
{
    processor.setPlayHead (&head);
    processor.setParameter ("arp", 1.0f);
    juce::AudioBuffer<float> buffer (2, blockSize);
    // 100 * 512 = 51200 samples. An eighth at 120 BPM is 0.25 s or 12000 samples, so the run spans
    // a little over four grid steps, enough for the callers' check of more than three notes.
    for (int i = 0; i < 100; ++i) // a second at 48 kHz: several picks of the 1/8 grid
    {
        juce::MidiBuffer midi;
        kolvar::test::render (processor, buffer, midi);
    }
    // The processor keeps only a pointer to the play head, which may be destroyed before it, so
    // the pointer is cleared here.
    processor.setPlayHead (nullptr);
    return processor.engine.startCount.load();
}
} // namespace

TEST_F (Chain, autoPickFollowsTheHostTransport)
{
    StoppedTransport head;
    EXPECT_EQ (notesWithAutoPick (*processor, head), 0);

    head.playing = true;
    // A new processor starts its note count at zero and carries nothing over from the stopped run.
    auto playing = makeProcessor();
    EXPECT_GT (notesWithAutoPick (*playing, head), 3);
}

TEST_F (Chain, autoPickRunsInTheStandaloneApplicationWithoutTransport)
{
    // The AudioProcessor constructor picks up this setting, so it must come before makeProcessor.
    // It is reset straight afterwards so that processors created later are not taken for
    // standalone ones.
    juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_Standalone);
    auto standalone = makeProcessor();
    juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_Undefined);
    ASSERT_EQ (standalone->wrapperType, juce::AudioProcessor::wrapperType_Standalone);

    StoppedTransport head;
    // The transport is stopped, as in the run that gave zero notes above; only the wrapper type
    // differs.
    EXPECT_GT (notesWithAutoPick (*standalone, head), 3);
}
