#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <cmath>
#include <cstdint>
#include <vector>

namespace kolvar::testing
{
// A deterministic, guitar-like stereo test signal: plucked strings (Karplus-Strong) in single
// notes and small chords, with decays, gaps and slightly different left and right mixes. The
// same seed gives the same samples on every machine (own generator, no library distributions).
inline juce::AudioBuffer<float> guitarSignal (double sampleRate, int frames, std::uint32_t seed = 1, float level = 0.5f)
{
    juce::AudioBuffer<float> out (2, frames);
    out.clear();

    std::uint32_t state = seed * 2654435761u + 12345u;
    const auto random = [&state] {
        state = state * 1664525u + 1013904223u;
        return static_cast<float> (state >> 8) / static_cast<float> (1u << 24);
    };

    static constexpr float notes[] { 82.41f, 110.0f, 146.83f, 196.0f, 246.94f, 329.63f, 392.0f, 440.0f, 523.25f, 659.26f };
    std::vector<float> line;
    int position = 0;
    while (position < frames)
    {
        const int strings = 1 + static_cast<int> (random() * 3.0f);
        const float amplitude = level * (0.4f + 0.6f * random());
        const int length = static_cast<int> (sampleRate * (0.15 + 0.45 * random()));
        for (int s = 0; s < strings; ++s)
        {
            const float f = notes[static_cast<int> (random() * 10.0f) % 10];
            const int period = std::max (2, static_cast<int> (sampleRate / f));
            line.assign (static_cast<size_t> (period), 0.0f);
            for (auto& v : line)
                v = (2.0f * random() - 1.0f) * amplitude / static_cast<float> (strings);
            const float pan = random();
            const int offset = static_cast<int> (random() * 0.02 * sampleRate); // strum spread
            for (int i = 0, j = 0; i < length && position + offset + i < frames; ++i)
            {
                const int next = (j + 1) % period;
                const float v = line[static_cast<size_t> (j)];
                line[static_cast<size_t> (j)] = 0.996f * 0.5f * (v + line[static_cast<size_t> (next)]);
                j = next;
                const int n = position + offset + i;
                out.addSample (0, n, v * (1.0f - 0.4f * pan));
                out.addSample (1, n, v * (0.6f + 0.4f * pan));
            }
        }
        position += length + static_cast<int> (random() * 0.05 * sampleRate);
    }
    return out;
}

inline juce::AudioBuffer<float> sineSignal (double sampleRate, int frames, float hz, float amplitude)
{
    juce::AudioBuffer<float> out (2, frames);
    for (int i = 0; i < frames; ++i)
    {
        const auto v = amplitude * static_cast<float> (std::sin (2.0 * juce::MathConstants<double>::pi * hz * i / sampleRate));
        out.setSample (0, i, v);
        out.setSample (1, i, v);
    }
    return out;
}

// Runs a stage over the whole buffer in blocks of the given size (the last one may be shorter).
template <typename Stage>
void processInBlocks (Stage& stage, juce::AudioBuffer<float>& buffer, int blockSize)
{
    for (int start = 0; start < buffer.getNumSamples(); start += blockSize)
        stage.process (buffer, start, std::min (blockSize, buffer.getNumSamples() - start));
}

// A normal float, or exactly zero: no denormals, infinities or NaNs.
inline bool isCleanSample (float v) { return v == 0.0f || std::isnormal (v); }

struct SilenceRun
{
    bool clean = true;      // every output sample was normal or zero
    float lastPeak = 0.0f;  // the peak of the last block
};

// Feeds a stage `blocks` blocks of silence of 512 samples, as after the input stops.
template <typename Stage>
SilenceRun feedSilence (Stage& stage, int blocks)
{
    SilenceRun run;
    juce::AudioBuffer<float> silence (2, 512);
    for (int block = 0; block < blocks; ++block)
    {
        silence.clear();
        stage.process (silence, 0, 512);
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < 512; ++i)
                run.clean = run.clean && isCleanSample (silence.getSample (ch, i));
    }
    run.lastPeak = std::max (silence.getMagnitude (0, 0, 512), silence.getMagnitude (1, 0, 512));
    return run;
}
} // namespace kolvar::testing
