/*
 * Drives an ElectricProcessor directly, with no host around it: the tests set parameters or state,
 * render blocks and read the results back. Queued commands, the reset flag, the meter and the
 * tempo carry over from one block to the next, so the order of steps inside a test matters.
 * GoogleTest builds a new fixture for each test, so this state starts afresh every time.
 */
#include "core/Processor.h"
#include "support/PluginBlocks.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace acoustic;

namespace
{
struct Processor : ::testing::Test
{
    ElectricProcessor processor;

    void SetUp() override { processor.prepareToPlay (48000.0, 512); }

    void block (int channels, int samples, juce::MidiBuffer midi = {})
    {
        juce::AudioBuffer<float> buffer (channels, samples);
        kolvar::test::render (processor, buffer, midi);
    }
};
} // namespace

TEST_F (Processor, identity)
{
    EXPECT_EQ (processor.getName(), "Kolvar Electric");
    EXPECT_TRUE (processor.acceptsMidi());
    EXPECT_FALSE (processor.producesMidi());
    EXPECT_FALSE (processor.isMidiEffect());
    EXPECT_EQ (processor.getNumPrograms(), 1);
    EXPECT_EQ (processor.getProgramName (0), "Default");
    EXPECT_EQ (processor.getBusCount (true), 0);
    ASSERT_EQ (processor.getBusCount (false), 1);
    EXPECT_EQ (processor.getBus (false, 0)->getName(), "Stereo");
    EXPECT_EQ (processor.getBus (false, 0)->getCurrentLayout(), juce::AudioChannelSet::stereo());
    EXPECT_EQ (ElectricProcessor::presetNames().size(), 27);
    EXPECT_EQ (ElectricProcessor::presetNames()[25], "SG Hammer & Pull");
    EXPECT_EQ (ElectricProcessor::guitarNames()[3], "T-style / FlameStudios");
}

TEST_F (Processor, busLayouts)
{
    juce::AudioProcessor::BusesLayout layout;
    layout.outputBuses.add (juce::AudioChannelSet::stereo());
    EXPECT_TRUE (processor.isBusesLayoutSupported (layout));

    // A disabled input bus has no channels and so counts as no input; a mono one must be refused.
    layout.inputBuses.add (juce::AudioChannelSet::disabled());
    EXPECT_TRUE (processor.isBusesLayoutSupported (layout));

    auto withInput = layout;
    withInput.inputBuses.getReference (0) = juce::AudioChannelSet::mono();
    EXPECT_FALSE (processor.isBusesLayoutSupported (withInput));

    for (const auto& output : { juce::AudioChannelSet::mono(), juce::AudioChannelSet::create5point1(), juce::AudioChannelSet::disabled() })
    {
        juce::AudioProcessor::BusesLayout other;
        other.outputBuses.add (output);
        EXPECT_FALSE (processor.isBusesLayoutSupported (other)) << output.getDescription();
    }
}

TEST_F (Processor, monoBufferStaysSilentAndLeavesCommandsQueued)
{
    ASSERT_TRUE (processor.enqueue ({ GuitarCommand::pluck, 0, 3, 0.9f, -1 }));
    juce::AudioBuffer<float> mono (1, 64);
    // A non-zero sample goes in first, so a magnitude of 0 afterwards shows that the block was
    // cleared, not merely left untouched.
    mono.setSample (0, 10, 0.5f);
    juce::MidiBuffer midi;
    midi.addEvent (juce::MidiMessage::noteOn (1, 52, 0.8f), 0);
    kolvar::test::render (processor, mono, midi);
    EXPECT_EQ (mono.getMagnitude (0, 0, 64), 0.0f);
    EXPECT_EQ (processor.commandFifo.getNumReady(), 1);

    block (2, 64);
    EXPECT_EQ (processor.commandFifo.getNumReady(), 0);
}

TEST_F (Processor, fullQueueTurnsStopIntoAResetThatDiscardsTheRest)
{
    int queued = 0;
    // Runs until the first refusal, which is not counted, and leaves the queue full for the steps
    // below.
    while (processor.enqueue ({ GuitarCommand::strumDown, 0, 0, 0.8f, -1 }))
        ++queued;
    EXPECT_EQ (queued, ElectricProcessor::commandCapacity - 1); // the FIFO keeps one slot free
    EXPECT_FALSE (processor.enqueue ({ GuitarCommand::pluck, 1, 1, 0.8f, -1 }));
    EXPECT_FALSE (processor.resetRequested.load());

    // Stop does not need a free slot: it is accepted by raising the reset flag, where the pluck
    // above was refused.
    EXPECT_TRUE (processor.enqueue ({ GuitarCommand::stop, 0, 0, 0.8f, -1 }));
    EXPECT_TRUE (processor.resetRequested.load());

    block (2, 32);
    EXPECT_FALSE (processor.resetRequested.load());
    EXPECT_EQ (processor.commandFifo.getNumReady(), 0);
    EXPECT_TRUE (processor.enqueue ({ GuitarCommand::pluck, 1, 1, 0.8f, -1 }));
}

TEST_F (Processor, tailLength)
{
    processor.setParameter ("reverbOn", 0.0f);
    processor.setParameter ("delayOn", 0.0f);
    EXPECT_DOUBLE_EQ (processor.getTailLengthSeconds(), 8.0);

    // Twelve semitones below the standard low E (MIDI 40) a recording plays at half speed, so the
    // 8 s tail doubles to 16 s.
    processor.setParameter ("tuneLowE", 28.0f);
    EXPECT_DOUBLE_EQ (processor.getTailLengthSeconds(), 16.0);
    processor.setParameter ("tuneLowE", 52.0f); // tuned up: recordings play faster, no longer tail
    EXPECT_DOUBLE_EQ (processor.getTailLengthSeconds(), 8.0);

    processor.setParameter ("reverbOn", 1.0f);
    processor.setParameter ("reverb", 20.0f);
    processor.setParameter ("reverbDecay", 2.0f);
    processor.setParameter ("preDelay", 100.0f);
    EXPECT_NEAR (processor.getTailLengthSeconds(), 8.0 + 3.0 + 0.1, 1e-4);
    // At amount 0 the reverb adds nothing although its switch stays on, so the delay can be
    // measured alone.
    processor.setParameter ("reverb", 0.0f);

    processor.setParameter ("delayOn", 1.0f);
    processor.setParameter ("delay", 30.0f);
    processor.setParameter ("feedback", 0.0f);
    processor.setParameter ("delayTime", 350.0f);
    EXPECT_NEAR (processor.getTailLengthSeconds(), 8.0 + 0.35, 1e-4);

    // With feedback the repeats count too: 14 of 0.35 s add 4.9 s, where no feedback left one.
    processor.setParameter ("feedback", 50.0f);
    EXPECT_NEAR (processor.getTailLengthSeconds(), 8.0 + 14 * 0.35, 1e-4);

    processor.setParameter ("delaySync", 4.0f); // a quarter note at the last block's tempo
    // Written directly, as no block runs here to update it. At 120 bpm a quarter note lasts 60 /
    // 120 = 0.5 s, which replaces the 350 ms of delayTime.
    processor.tempo = 120.0;
    EXPECT_NEAR (processor.getTailLengthSeconds(), 8.0 + 14 * 0.5, 1e-4);
    // Unclamped, a beat would last 6 s; at 30 bpm it lasts 2 s, so the tail is 8 + 28 = 36 s.
    processor.tempo = 10.0; // clamped to 30 bpm
    EXPECT_NEAR (processor.getTailLengthSeconds(), 8.0 + 14 * 2.0, 1e-4);
}

TEST_F (Processor, meterHoldsThePeakAndFallsBackWith120msTimeConstant)
{
    processor.outputPeak = 1.0f;
    // No note plays, so the block just lets the peak fall: exp (-480 / 5760) is about 0.92.
    block (2, 480);
    EXPECT_NEAR (processor.outputPeak.load(), std::exp (-480.0 / (0.12 * 48000.0)), 1e-6);

    // 96000 more samples are 2 s, or about 16.7 time constants, which puts the peak far below the
    // floor.
    for (int i = 0; i < 20; ++i)
        block (2, 4800);
    EXPECT_EQ (processor.outputPeak.load(), 0.0f); // below -100 dB it reads as silence
}

TEST_F (Processor, hostTempoWinsOverTheTempoParameter)
{
    struct Head : juce::AudioPlayHead
    {
        juce::Optional<PositionInfo> getPosition() const override
        {
            PositionInfo info;
            info.setBpm (bpm);
            info.setIsPlaying (false);
            return info;
        }
        // A tempo of 0 is not usable, so the first block falls back to the parameter's 90.
        double bpm = 0.0;
    } head;

    processor.setParameter ("tempo", 90.0f);
    processor.setPlayHead (&head);
    block (2, 16);
    EXPECT_DOUBLE_EQ (processor.tempo.load(), 90.0);

    head.bpm = 137.5;
    block (2, 16);
    EXPECT_DOUBLE_EQ (processor.tempo.load(), 137.5);
    EXPECT_DOUBLE_EQ (processor.effectSettings().bpm, 137.5);
    // `head` dies with the test body, before the fixture's processor, so the pointer must be taken
    // back first.
    processor.setPlayHead (nullptr);
}

TEST_F (Processor, oddBlockSizesAndEventPositionsAreSafe)
{
    juce::MidiBuffer midi;
    midi.addEvent (juce::MidiMessage::noteOn (1, 52, 0.8f), 0);
    midi.addEvent (juce::MidiMessage::noteOn (1, 29, 0.8f), 3);
    midi.addEvent (juce::MidiMessage::allSoundOff (1), 5);
    midi.addEvent (juce::MidiMessage::noteOn (1, 60, 0.8f), 5000); // past the block: ignored
    const juce::uint8 sysex[] { 0xf0, 0x7e, 0x7f, 0x06, 0x01, 0xf7 };
    midi.addEvent (sysex, 6, 2);
    // The sizes run from an empty block to one eight times the prepared 512. Size 1 holds just the
    // event at 0, size 7 all but the one at 5000, and 4096 still ends before that one.
    for (int size : { 0, 1, 7, 4096 })
    {
        auto copy = midi;
        juce::AudioBuffer<float> buffer (2, size);
        kolvar::test::render (processor, buffer, copy);
        EXPECT_TRUE (copy.isEmpty());
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < size; ++i)
                ASSERT_TRUE (std::isfinite (buffer.getSample (ch, i)));
    }
}
