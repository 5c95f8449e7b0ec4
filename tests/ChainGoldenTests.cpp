// Golden references of the whole sound chain (pedal, amplifier, studio effects) at 44.1 and
// 96 kHz, every control away from its default, long enough for the echoes and the reverb tail.

#include "dsp/DistortionPedals.h"
#include "dsp/ElectricAmp.h"
#include "dsp/GuitarEffects.h"
#include "support/GoldenFile.h"
#include "support/GuitarSignal.h"

#include <gtest/gtest.h>

using namespace acoustic;

namespace
{
// Overwrites the defaults by parameter id, finding each slot through fxParameters. An id without a
// matching row leaves its slot at the default and raises no failure, so the ids here have to
// follow that table.
FxSettings everyPageAway()
{
    FxSettings s;
    struct Value { const char* id; float value; };
    const Value values[] {
        { "tone", 60 }, { "body", 3 }, { "air", 2 }, { "lowCut", 60 }, { "bodyFreq", 250 }, { "toneMix", 90 },
        { "compress", 40 }, { "compThreshold", -30 }, { "compRatio", 4 }, { "compAttack", 5 }, { "compRelease", 200 }, { "compMakeup", 3 },
        { "driveMix", 30 }, { "driveGain", 10 }, { "driveTone", 5000 }, { "driveBias", 20 }, { "cabinet", 50 }, { "driveLevel", -3 },
        { "chorus", 30 }, { "modRate", 0.8f }, { "modDepth", 40 }, { "modCentre", 50 }, { "modFeedback", 20 }, { "modWidth", 60 },
        { "delay", 35 }, { "delayTime", 120 }, { "feedback", 45 }, { "crossfeed", 60 }, { "delayLow", 120 }, { "delayHigh", 5000 },
        { "delayColour", 30 }, { "delayWidth", 80 },
        { "reverb", 30 }, { "reverbDecay", 0.9f }, { "preDelay", 20 }, { "room", 55 }, { "damping", 35 }, { "reverbWidth", 80 },
        { "reverbLow", 150 }, { "reverbHigh", 8000 },
        { "output", -2 }, { "pan", 10 }, { "width", 120 }, { "fxMix", 90 }, { "ceiling", -1.5f }, { "limitRelease", 60 },
    };
    for (const auto& v : values)
        for (const auto& row : fxParameters())
            if (juce::String (row.id) == v.id)
                s.values[static_cast<size_t> (row.slot)] = v.value;
    // The three types are members of their own, outside the slot table.
    s.driveType = 1;
    s.modType = 1;
    s.reverbType = 2;
    return s;
}
} // namespace

TEST (ChainGolden, GoldenOutput)
{
    PedalSettings pedal;
    pedal.enabled = true;
    pedal.model = 2;
    pedal.drive = 55.0f;
    pedal.tone = 35.0f;
    pedal.level = -4.0f;
    pedal.mix = 70.0f;
    AmpSettings amp;
    amp.type = 2;
    amp.gain = 20.0f;
    amp.bass = 3.0f;
    amp.middle = -2.0f;
    amp.treble = 4.0f;
    amp.cabinet = 60.0f;
    amp.level = -8.0f;
    const auto fx = everyPageAway();

    for (const double rate : { 44100.0, 96000.0 })
    {
        const int frames = static_cast<int> (rate);   // 0.3 s of playing, then echoes and the tail
        juce::AudioBuffer<float> buffer (2, frames);
        buffer.clear();
        // The notes fill the first 0.3 s of a one-second buffer, 28800 of 96000 frames at 96 kHz.
        // The rest stays zero, so what sounds there comes from the stages.
        const auto notes = kolvar::testing::guitarSignal (rate, static_cast<int> (0.3 * rate), 23, 0.5f);
        for (int ch = 0; ch < 2; ++ch)
            buffer.copyFrom (ch, 0, notes, ch, 0, notes.getNumSamples());

        DistortionPedals pedals;
        ElectricAmp amplifier;
        GuitarEffects effects;
        pedals.prepare (rate, 512, pedal);
        amplifier.prepare (rate, 512, amp);
        effects.prepare (rate, 512, fx);
        for (int start = 0; start < frames; start += 512)
        {
            // Neither length is a multiple of 512: the last block has 68 frames at 44.1 kHz and
            // 256 at 96 kHz.
            const int n = std::min (512, frames - start);
            // Each stage overwrites the range that the next one reads. Another order would distort
            // the echoes and the reverb as well, and would no longer match the golden files.
            pedals.process (buffer, start, n);
            amplifier.process (buffer, start, n);
            effects.process (buffer, start, n);
        }
        // The threshold merely tells the two rates apart; each has its own reference because the
        // buffers differ in length and content.
        const auto name = rate < 50000.0 ? "chain-44k" : "chain-96k";
        kolvar::testing::expectMatchesGolden (buffer, name, rate);

        // The tail is there: echoes and reverb still sound after the notes have ended.
        const int late = static_cast<int> (0.7 * rate);
        EXPECT_GT (buffer.getMagnitude (0, late, frames - late), 1.0e-4f) << rate;
    }
}
