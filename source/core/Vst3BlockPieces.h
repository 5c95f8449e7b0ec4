#pragma once

// JUCE's VST3 client sizes its scratch buffers, and prepares the plug-in, for the block size the
// host promises at setupProcessing; a host that then sends a longer block makes it write past
// them. The VST3 client is built from a copy of JUCE's in which every process call goes through
// Vst3BlockPieces: a block longer than the size it was prepared for is played as consecutive
// pieces of that size, each with its own MIDI events and play-head position (see CMakeLists.txt).
//
// Included by that copy only, after JUCE's VST3 headers and juce_VST3Common.h.

#include <algorithm>
#include <cmath>
#include <vector>

namespace kolvar
{
class Vst3BlockPieces
{
public:
    // Called where JUCE's client sizes its buffers (message thread, not while processing).
    void prepare (const juce::ClientBufferMapper& mapper, int blockSize)
    {
        preparedBlock = blockSize;
        inputs.resize (mapper.getInputMap().size());
        outputs.resize (mapper.getOutputMap().size());
        const auto channels = [] (const std::vector<juce::DynamicChannelMapping>& map)
        {
            size_t count = 0;
            for (const auto& bus : map)
                count += bus.size();
            return count;
        };
        inputPointers32.resize (channels (mapper.getInputMap()));
        inputPointers64.resize (inputPointers32.size());
        outputPointers32.resize (channels (mapper.getOutputMap()));
        outputPointers64.resize (outputPointers32.size());
        for (auto* midi : { &whole, &output })
            midi->ensureSize (midiBytes);
    }

    // Runs processPiece (a ProcessData&) once for a block that fits, else once per piece with
    // `midi` (the client's MIDI buffer) holding that piece's events and `context` (the client's
    // play-head source) moved to the piece's start. Allocates nothing unless the block brings more
    // MIDI than any block before it, as JUCE's own MIDI buffer does then.
    template <typename FloatType, typename ProcessPiece>
    void process (Steinberg::Vst::ProcessData& data, juce::MidiBuffer& midi,
                  Steinberg::Vst::ProcessContext& context, ProcessPiece&& processPiece)
    {
        if (data.numSamples <= preparedBlock)
        {
            processPiece (data);
            return;
        }
        if (preparedBlock < 1 || ! fits (data.numInputs, data.inputs, inputs, inputPointers32)
            || ! fits (data.numOutputs, data.outputs, outputs, outputPointers32))
        {
            // Buses unlike the ones announced as well: nothing can be played safely.
            clearOutputs<FloatType> (data);
            midi.clear();
            return;
        }

        const auto start = context;
        whole.swapWith (midi);
        // No piece holds more than the whole block brought.
        for (auto* buffer : { &midi, &output })
        {
            buffer->clear();
            buffer->ensureSize (static_cast<size_t> (whole.data.size()));
        }
        auto next = whole.cbegin();
        auto piece = data;
        piece.inputs = inputs.data();
        piece.outputs = outputs.data();
        for (int offset = 0; offset < data.numSamples; offset += preparedBlock)
        {
            piece.numSamples = std::min (preparedBlock, data.numSamples - offset);
            const bool last = offset + piece.numSamples >= data.numSamples;
            point<FloatType> (data.numInputs, data.inputs, inputs, pointers<FloatType> (true), offset);
            point<FloatType> (data.numOutputs, data.outputs, outputs, pointers<FloatType> (false), offset);

            // Events before the block stay in the first piece and events after it in the last,
            // where the plug-in would have seen them in the whole block.
            midi.clear();
            for (; next != whole.cend(); ++next)
            {
                const auto event = *next;
                if (! last && event.samplePosition >= offset + piece.numSamples)
                    break;
                midi.addEvent (event.data, event.numBytes, event.samplePosition - offset);
            }
            context = advanced (start, offset);
            processPiece (piece);
            for (const auto event : midi)
                output.addEvent (event.data, event.numBytes, event.samplePosition + offset);
        }
        context = start;
        midi.swapWith (output);
    }

private:
    // JUCE's client reserves this much for its own MIDI buffer.
    static constexpr size_t midiBytes = 2048;

    static bool fits (Steinberg::int32 count, const Steinberg::Vst::AudioBusBuffers* buses,
                      const std::vector<Steinberg::Vst::AudioBusBuffers>& slots, const std::vector<float*>& channels)
    {
        if (count < 0 || static_cast<size_t> (count) > slots.size() || (count > 0 && buses == nullptr))
            return false;
        size_t used = 0;
        for (Steinberg::int32 bus = 0; bus < count; ++bus)
            used += static_cast<size_t> (std::max (0, buses[bus].numChannels));
        return used <= channels.size();
    }

    template <typename FloatType>
    std::vector<FloatType*>& pointers (bool input)
    {
        if constexpr (std::is_same_v<FloatType, float>)
            return input ? inputPointers32 : outputPointers32;
        else
            return input ? inputPointers64 : outputPointers64;
    }

    template <typename FloatType>
    static FloatType**& channelsOf (Steinberg::Vst::AudioBusBuffers& bus)
    {
        return juce::getAudioBusPointer (juce::detail::Tag<FloatType> {}, bus);
    }

    // The piece's buses: the host's, with every channel starting `offset` samples later.
    template <typename FloatType>
    static void point (Steinberg::int32 count, Steinberg::Vst::AudioBusBuffers* host,
                       std::vector<Steinberg::Vst::AudioBusBuffers>& slots, std::vector<FloatType*>& channels, int offset)
    {
        size_t used = 0;
        for (Steinberg::int32 bus = 0; bus < count; ++bus)
        {
            auto& slot = slots[static_cast<size_t> (bus)];
            slot = host[bus];
            auto** given = channelsOf<FloatType> (host[bus]);
            if (given == nullptr)
                continue; // the host's "no buffers here", kept as it is
            auto** mine = channels.data() + used;
            for (int ch = 0; ch < std::max (0, host[bus].numChannels); ++ch)
                mine[ch] = given[ch] != nullptr ? given[ch] + offset : nullptr;
            channelsOf<FloatType> (slot) = mine;
            used += static_cast<size_t> (std::max (0, host[bus].numChannels));
        }
    }

    template <typename FloatType>
    static void clearOutputs (Steinberg::Vst::ProcessData& data)
    {
        if (data.outputs == nullptr)
            return;
        for (Steinberg::int32 bus = 0; bus < data.numOutputs; ++bus)
            if (auto** channels = channelsOf<FloatType> (data.outputs[bus]))
                for (int ch = 0; ch < data.outputs[bus].numChannels; ++ch)
                    if (channels[ch] != nullptr)
                        std::fill (channels[ch], channels[ch] + data.numSamples, FloatType {});
    }

    // The play-head position `samples` after the block's start, in every unit JUCE's client reads.
    static Steinberg::Vst::ProcessContext advanced (const Steinberg::Vst::ProcessContext& start, int samples)
    {
        using Context = Steinberg::Vst::ProcessContext;
        auto context = start;
        context.projectTimeSamples += samples;
        context.continousTimeSamples += samples;
        if (context.sampleRate <= 0.0)
            return context;
        const double seconds = samples / context.sampleRate;
        if ((context.state & Context::kSystemTimeValid) != 0)
            context.systemTime += static_cast<Steinberg::int64> (seconds * 1.0e9);
        if ((context.state & Context::kTempoValid) != 0 && (context.state & Context::kProjectTimeMusicValid) != 0)
        {
            context.projectTimeMusic += seconds * context.tempo / 60.0;
            if ((context.state & Context::kBarPositionValid) != 0 && (context.state & Context::kTimeSigValid) != 0
                && context.timeSigNumerator > 0 && context.timeSigDenominator > 0)
            {
                const double bar = 4.0 * context.timeSigNumerator / context.timeSigDenominator;
                context.barPositionMusic += bar * std::floor ((context.projectTimeMusic - context.barPositionMusic) / bar);
            }
        }
        return context;
    }

    int preparedBlock = 0;
    std::vector<Steinberg::Vst::AudioBusBuffers> inputs, outputs;
    std::vector<float*> inputPointers32, outputPointers32;
    std::vector<double*> inputPointers64, outputPointers64;
    juce::MidiBuffer whole, output;
};
} // namespace kolvar
