#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <algorithm>

namespace acoustic::detail
{
// The stages size their scratch memory for `maximumBlock` samples, but hosts may send longer
// blocks: run `chunk (left, right, n)` over channels 0 and 1 of [start, start + count) in pieces
// that fit. Ranges outside the buffer are cut to it.
template <typename Chunk>
void processInChunks (juce::AudioBuffer<float>& buffer, int start, int count, int maximumBlock, Chunk&& chunk)
{
    if (maximumBlock <= 0 || buffer.getNumChannels() < 2 || start < 0 || start >= buffer.getNumSamples())
        return;
    count = std::min (count, buffer.getNumSamples() - start);
    if (count < 1)
        return;

    juce::ScopedNoDenormals noDenormals;
    auto* left = buffer.getWritePointer (0, start);
    auto* right = buffer.getWritePointer (1, start);
    for (int done = 0; done < count;)
    {
        const int n = std::min (maximumBlock, count - done);
        chunk (left + done, right + done, n);
        done += n;
    }
}
} // namespace acoustic::detail
