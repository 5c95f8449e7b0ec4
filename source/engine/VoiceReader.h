#pragma once

#include "samples/SampleData.h"

#include <cstdint>
#include <cstring>

namespace acoustic
{
// Reads both channels of one recording at fractional frames: the Catmull-Rom kernel and end fade
// of GuitarSample::interpolate, with the four frames decoded once for both channels and the
// kernel applied as four weights shared by the two. This is the inner loop of every string and
// release-noise voice, so the format is looked at once, when the voice binds its recording.
//
// Away from the recording's edges the frames are read with word loads that may touch the bytes of
// the following frame, so the fast path stops one frame before the kernel's last frame; the edges
// and any other format go through GuitarSample::interpolate.
class RecordingReader
{
public:
    void bind (const GuitarSample* s) noexcept
    {
        sample = s;
        format = Format::generic;
        pcm = nullptr;
        fastLimit = 0.0;
        if (s == nullptr)
            return;

        const auto frameBytes = static_cast<std::int64_t> (s->channels) * s->bytesPerSample;
        const bool known = (s->bytesPerSample == 3 || s->bytesPerSample == 2) && (s->channels == 1 || s->channels == 2);
        if (! known || s->frames < 8 || s->dataOffset < 0
            || s->dataOffset + frameBytes * s->frames > static_cast<std::int64_t> (s->data.getSize()))
            return;

        pcm = static_cast<const std::uint8_t*> (s->data.getData()) + s->dataOffset;
        frameStride = static_cast<int> (frameBytes);
        fastLimit = s->frames - 3.0;   // the frame after the kernel's last one still exists
        if (s->bytesPerSample == 3)
            format = s->channels == 2 ? Format::stereo24 : Format::mono24;
        else
            format = s->channels == 2 ? Format::stereo16 : Format::mono16;
    }

    void read (double position, float& left, float& right) const noexcept
    {
        if (! (position >= 1.0 && position < fastLimit))
        {
            readEdge (position, left, right);
            return;
        }

        const int i = static_cast<int> (position);
        const auto t = static_cast<float> (position - i);
        const float t2 = t * t, t3 = t2 * t;
        const float w0 = 0.5f * (2.0f * t2 - t3 - t);
        const float w1 = 0.5f * (3.0f * t3 - 5.0f * t2 + 2.0f);
        const float w2 = 0.5f * (4.0f * t2 - 3.0f * t3 + t);
        const float w3 = 0.5f * (t3 - t2);

        const auto* p = pcm + static_cast<std::int64_t> (i - 1) * frameStride;
        switch (format)
        {
            case Format::stereo24:
            {
                float l[4], r[4];
                for (int k = 0; k < 4; ++k, p += 6)
                {
                    std::uint64_t w;
                    std::memcpy (&w, p, sizeof (w));
                    l[k] = static_cast<float> (static_cast<std::int32_t> (static_cast<std::uint32_t> (w) << 8) >> 8);
                    r[k] = static_cast<float> (static_cast<std::int32_t> (static_cast<std::uint32_t> (w >> 24) << 8) >> 8);
                }
                left = (w0 * l[0] + w1 * l[1] + w2 * l[2] + w3 * l[3]) * (1.0f / 8388608.0f);
                right = (w0 * r[0] + w1 * r[1] + w2 * r[2] + w3 * r[3]) * (1.0f / 8388608.0f);
                break;
            }
            case Format::mono24:
            {
                float x[4];
                for (int k = 0; k < 4; ++k, p += 3)
                {
                    std::uint32_t w;
                    std::memcpy (&w, p, sizeof (w));
                    x[k] = static_cast<float> (static_cast<std::int32_t> (w << 8) >> 8);
                }
                left = right = (w0 * x[0] + w1 * x[1] + w2 * x[2] + w3 * x[3]) * (1.0f / 8388608.0f);
                break;
            }
            case Format::stereo16:
            {
                float l[4], r[4];
                for (int k = 0; k < 4; ++k, p += 4)
                {
                    std::int16_t a, b;
                    std::memcpy (&a, p, sizeof (a));
                    std::memcpy (&b, p + 2, sizeof (b));
                    l[k] = static_cast<float> (a);
                    r[k] = static_cast<float> (b);
                }
                left = (w0 * l[0] + w1 * l[1] + w2 * l[2] + w3 * l[3]) * (1.0f / 32768.0f);
                right = (w0 * r[0] + w1 * r[1] + w2 * r[2] + w3 * r[3]) * (1.0f / 32768.0f);
                break;
            }
            case Format::mono16:
            {
                float x[4];
                for (int k = 0; k < 4; ++k, p += 2)
                {
                    std::int16_t a;
                    std::memcpy (&a, p, sizeof (a));
                    x[k] = static_cast<float> (a);
                }
                left = right = (w0 * x[0] + w1 * x[1] + w2 * x[2] + w3 * x[3]) * (1.0f / 32768.0f);
                break;
            }
            case Format::generic:
            default:
                left = right = 0.0f;
                break;
        }

        const int fade = sample->fadeFrames;
        if (fade > 0 && sample->frames - position < fade)
        {
            const auto gain = static_cast<float> (juce::jlimit (0.0, 1.0, (sample->frames - position) / fade));
            left *= gain;
            right *= gain;
        }
    }

    const GuitarSample* recording() const noexcept { return sample; }

private:
    [[gnu::noinline]] void readEdge (double position, float& left, float& right) const noexcept
    {
        left = sample->interpolate (0, position);
        right = sample->channels > 1 ? sample->interpolate (1, position) : left;
    }

    enum class Format : std::uint8_t { generic, stereo24, mono24, stereo16, mono16 };

    const GuitarSample* sample = nullptr;
    const std::uint8_t* pcm = nullptr;
    double fastLimit = 0.0;   // positions below it (and from 1) take the fast path
    int frameStride = 0;
    Format format = Format::generic;
};
} // namespace acoustic
