#include "samples/SampleData.h"

#include <cmath>
#include <cstring>
#include <limits>
#include <new>

namespace acoustic
{
namespace
{
    juce::uint32 readU32 (const juce::uint8* p) noexcept
    {
        return static_cast<juce::uint32> (p[0]) | (static_cast<juce::uint32> (p[1]) << 8)
             | (static_cast<juce::uint32> (p[2]) << 16) | (static_cast<juce::uint32> (p[3]) << 24);
    }

    juce::uint16 readU16 (const juce::uint8* p) noexcept
    {
        return static_cast<juce::uint16> (p[0] | (p[1] << 8));
    }

    bool isId (const juce::uint8* p, const char* id) noexcept
    {
        return std::memcmp (p, id, 4) == 0;
    }
} // namespace

bool GuitarSample::load (const juce::File& file)
{
    data.reset();
    dataOffset = 0;
    frames = 0;
    channels = 0;

    // One read straight into the block: the whole file stays in memory as it is on disk.
    juce::FileInputStream in (file);
    if (! in.openedOk())
        return false;
    const auto size = in.getTotalLength();
    if (size < 44)
        return false;
    try
    {
        data.setSize (static_cast<size_t> (size));
    }
    catch (const std::bad_alloc&)
    {
        data.reset();
        return false;
    }
    juce::InputStream& stream = in;
    if (stream.read (data.getData(), static_cast<size_t> (size)) != static_cast<ssize_t> (size))
    {
        data.reset();
        return false;
    }
    return parse();
}

bool GuitarSample::parse()
{
    const auto size = static_cast<juce::int64> (data.getSize());
    const auto* bytes = static_cast<const juce::uint8*> (data.getData());
    if (size < 44 || ! isId (bytes, "RIFF") || ! isId (bytes + 8, "WAVE"))
        return false;

    bool acceptable = false;
    bool sawData = false;
    int fmtChannels = 0, fmtBytes = 0;
    juce::int64 fmtRate = 0;
    juce::int64 payloadOffset = 0, payloadSize = 0;

    for (juce::int64 pos = 12; pos + 8 <= size;)
    {
        const auto* header = bytes + pos;
        const auto chunkSize = static_cast<juce::int64> (readU32 (header + 4));
        const auto payload = pos + 8;
        if (chunkSize > size - payload)
            return false;

        const auto* body = bytes + payload;
        if (isId (header, "fmt ") && chunkSize >= 16)
        {
            const int tag = readU16 (body);
            const int bits = readU16 (body + 14);
            fmtChannels = readU16 (body + 2);
            fmtRate = static_cast<juce::int64> (readU32 (body + 4));
            fmtBytes = bits / 8;

            const bool pcm = tag == 1 || (tag == 0xFFFE && chunkSize >= 40 && readU16 (body + 24) == 1);
            acceptable = pcm && (bits == 16 || bits == 24) && (fmtChannels == 1 || fmtChannels == 2)
                      && fmtRate > 0 && fmtRate <= std::numeric_limits<int>::max();
        }
        else if (isId (header, "data"))
        {
            if (! acceptable)
                return false;
            sawData = true;
            payloadOffset = payload;
            payloadSize = chunkSize;
        }

        pos = payload + chunkSize + (chunkSize & 1);
    }

    if (! acceptable || ! sawData)
        return false;

    // Everything derived from the payload uses the format in force after the whole walk, so a
    // later "fmt " chunk cannot make frames reach past the data.
    const auto frameBytes = static_cast<juce::int64> (fmtChannels) * fmtBytes;
    const auto frameCount = payloadSize / frameBytes;
    if (frameCount < 4 || frameCount > std::numeric_limits<int>::max())
        return false;

    channels = fmtChannels;
    bytesPerSample = fmtBytes;
    sampleRate = static_cast<int> (fmtRate);
    dataOffset = payloadOffset;
    frames = static_cast<int> (frameCount);

    // Peak over every fourth frame, in integers; the scale is applied once.
    const auto* pcm = bytes + dataOffset;
    int loudest = 0;
    if (bytesPerSample == 2)
    {
        for (size_t f = 0; f < static_cast<size_t> (frames); f += 4)
            for (int c = 0; c < channels; ++c)
            {
                const auto* p = pcm + f * static_cast<size_t> (channels * 2) + static_cast<size_t> (c * 2);
                loudest = std::max (loudest, std::abs (static_cast<int> (static_cast<juce::int16> (p[0] | (p[1] << 8)))));
            }
        peak = static_cast<float> (loudest) * (1.0f / 32768.0f);
    }
    else
    {
        for (size_t f = 0; f < static_cast<size_t> (frames); f += 4)
            for (int c = 0; c < channels; ++c)
            {
                const auto* p = pcm + f * static_cast<size_t> (channels * 3) + static_cast<size_t> (c * 3);
                const auto value = static_cast<juce::int32> (static_cast<juce::uint32> (p[0]) << 8 | static_cast<juce::uint32> (p[1]) << 16
                                                             | static_cast<juce::uint32> (p[2]) << 24) >> 8;
                loudest = std::max (loudest, std::abs (value));
            }
        peak = static_cast<float> (loudest) * (1.0f / 8388608.0f);
    }

    const float threshold = 2.0f * std::max (0.004f * peak, 0.00008f);
    const auto scan = std::min (2 * static_cast<juce::int64> (sampleRate), static_cast<juce::int64> (frames) - 1);
    for (juce::int64 k = 0; k < scan; ++k)
    {
        const auto f = static_cast<int> (k);
        if (std::abs (decode (0, f)) + std::abs (decode (channels - 1, f)) > threshold)
        {
            start = static_cast<int> (std::max<juce::int64> (0, k - sampleRate / 500));
            break;
        }
    }
    return true;
}

float GuitarSample::decode (int channel, int frame) const noexcept
{
    const auto* p = static_cast<const juce::uint8*> (data.getData()) + dataOffset
                  + (static_cast<juce::int64> (frame) * channels + std::min (channel, channels - 1)) * bytesPerSample;
    if (bytesPerSample == 2)
        return static_cast<float> (static_cast<juce::int16> (p[0] | (p[1] << 8))) * (1.0f / 32768.0f);

    const auto value = static_cast<juce::int32> (static_cast<juce::uint32> (p[0]) << 8
                                                 | static_cast<juce::uint32> (p[1]) << 16
                                                 | static_cast<juce::uint32> (p[2]) << 24) >> 8;
    return static_cast<float> (value) * (1.0f / 8388608.0f);
}

float GuitarSample::read (int channel, int frame) const noexcept
{
    if (frame < 0 || frame >= frames || channels < 1)
        return 0.0f;
    return decode (std::max (0, channel), frame);
}

float GuitarSample::interpolate (int channel, double position) const noexcept
{
    if (! (position > -3.0 && position < static_cast<double> (frames) + 1.0))
        return 0.0f;   // also catches NaN; no frame of the kernel can lie inside the recording

    const int i = static_cast<int> (position);
    const auto t = static_cast<float> (position - i);
    float xm1, x0, x1, x2;
    if (i >= 1 && i + 2 < frames)
    {
        const int c = std::max (0, channel);
        xm1 = decode (c, i - 1);
        x0 = decode (c, i);
        x1 = decode (c, i + 1);
        x2 = decode (c, i + 2);
    }
    else
    {
        xm1 = read (channel, i - 1);
        x0 = read (channel, i);
        x1 = read (channel, i + 1);
        x2 = read (channel, i + 2);
    }

    auto value = x0 + 0.5f * t * ((x1 - xm1) + t * ((2.0f * xm1 - 5.0f * x0 + 4.0f * x1 - x2) + t * (3.0f * (x0 - x1) + x2 - xm1)));
    if (fadeFrames > 0)
        value *= static_cast<float> (juce::jlimit (0.0, 1.0, (frames - position) / fadeFrames));
    return value;
}

const GuitarSample* SampleSet::find (int string, int layer, int key, int& root) const noexcept
{
    if (static_cast<unsigned> (string) > 5u || static_cast<unsigned> (layer) > 2u || static_cast<unsigned> (key) > 127u)
        return nullptr;
    if (! mapped)
        return nullptr;

    const auto& slot = perString ? strings[static_cast<size_t> (string)][0][static_cast<size_t> (key)]
                                 : sustain[static_cast<size_t> (layer)][0][static_cast<size_t> (key)];
    if (slot.pickup == nullptr)
        return nullptr;
    root = slot.pickup->rootNote;
    return slot.pickup;
}
} // namespace acoustic
