#pragma once

#include "samples/SampleData.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__) || defined(_M_X64)
 #include <emmintrin.h>
 #define KOLVAR_READER_SSE 1
#endif

namespace acoustic
{
// Reads both channels of one recording at fractional frames with the same Catmull-Rom kernel and
// end fade as GuitarSample::interpolate, giving the same values. This is the inner loop of every
// string and release-noise voice, so the format is looked at once, when the voice binds its
// recording, and each sample is fetched with a single word load. The first and last frames, and
// any other format, go through GuitarSample::interpolate.
class RecordingReader
{
public:
    void bind (const GuitarSample* s) noexcept
    {
        sample = s;
        pcm = nullptr;
        fastStart = 1.0;
        fastLimit = 0.0;   // an empty fast range: everything goes through the recording
        if (s == nullptr)
            return;

        const auto frameBytes = static_cast<std::int64_t> (s->channels) * s->bytesPerSample;
        const bool known = (s->bytesPerSample == 3 || s->bytesPerSample == 2) && (s->channels == 1 || s->channels == 2);
        if (! known || s->frames < 8 || s->dataOffset < 0
            || s->dataOffset + frameBytes * s->frames > static_cast<std::int64_t> (s->data.getSize()))
            return;

        pcm = static_cast<const std::uint8_t*> (s->data.getData()) + s->dataOffset;
        frameStride = static_cast<int> (frameBytes);
        stereo = s->channels == 2;
        wide = s->bytesPerSample == 3;
        // A 24-bit read takes the word that ends with the sample, one byte before it: the first
        // frame can be read that way only when the PCM data does not begin the block.
        fastStart = (! wide || s->dataOffset >= 1) ? 1.0 : 2.0;
        fastLimit = s->frames - 2.0;   // the kernel's last frame is the recording's last
        fadeFrom = s->fadeFrames > 0 ? static_cast<double> (s->frames) - s->fadeFrames : fastLimit;
    }

    [[gnu::always_inline]] void read (double position, float& left, float& right) const noexcept
    {
        if (! (position >= fastStart && position < fastLimit))
        {
            readEdge (position, left, right);
            return;
        }

        const int i = static_cast<int> (position);
        const auto t = static_cast<float> (position - i);
        const auto* p = pcm + static_cast<std::int64_t> (i - 1) * frameStride;
        if (wide && ! stereo)
        {
            left = right = kernel (t, load24 (p), load24 (p + 3), load24 (p + 6), load24 (p + 9)) * (1.0f / 8388608.0f);
        }
        else if (! wide && ! stereo)
        {
            left = right = kernel (t, load16 (p), load16 (p + 2), load16 (p + 4), load16 (p + 6)) * (1.0f / 32768.0f);
        }
        else if (wide)
        {
           #if KOLVAR_READER_SSE
            kernelPair (t, pair24 (p), pair24 (p + 6), pair24 (p + 12), pair24 (p + 18), 1.0f / 8388608.0f, left, right);
           #else
            left = kernel (t, load24 (p), load24 (p + 6), load24 (p + 12), load24 (p + 18)) * (1.0f / 8388608.0f);
            right = kernel (t, load24 (p + 3), load24 (p + 9), load24 (p + 15), load24 (p + 21)) * (1.0f / 8388608.0f);
           #endif
        }
        else
        {
           #if KOLVAR_READER_SSE
            // The four frames are 16 contiguous bytes: widen them in two halves, keeping the sign.
            const __m128i frames = _mm_loadu_si128 (reinterpret_cast<const __m128i*> (p));
            const __m128 early = _mm_cvtepi32_ps (_mm_srai_epi32 (_mm_unpacklo_epi16 (frames, frames), 16));
            const __m128 late = _mm_cvtepi32_ps (_mm_srai_epi32 (_mm_unpackhi_epi16 (frames, frames), 16));
            kernelPair (t, early, _mm_movehl_ps (early, early), late, _mm_movehl_ps (late, late), 1.0f / 32768.0f, left, right);
           #else
            left = kernel (t, load16 (p), load16 (p + 4), load16 (p + 8), load16 (p + 12)) * (1.0f / 32768.0f);
            right = kernel (t, load16 (p + 2), load16 (p + 6), load16 (p + 10), load16 (p + 14)) * (1.0f / 32768.0f);
           #endif
        }

        if (position > fadeFrom)
        {
            const auto gain = static_cast<float> (juce::jlimit (0.0, 1.0, (sample->frames - position) / sample->fadeFrames));
            left *= gain;
            right *= gain;
        }
    }

    const GuitarSample* recording() const noexcept { return sample; }

    // Mono 24-bit and stereo 16-bit recordings can also be read four at a time (readMono24x4,
    // readStereo16x4).
    bool monoWide() const noexcept { return pcm != nullptr && wide && ! stereo; }
    bool stereoNarrow() const noexcept { return pcm != nullptr && ! wide && stereo; }
    // Positions p with low <= p < high are read by the fast path with no end fade.
    double plainLow() const noexcept { return fastStart; }
    double plainHigh() const noexcept { return std::min (fastLimit, std::nextafter (fadeFrom, HUGE_VAL)); }
    const std::uint8_t* frames() const noexcept { return pcm; }

   #if KOLVAR_READER_SSE
    // Four recordings of one format, one per lane, each at its own position (two lanes per
    // double vector) inside its plain range: the values read() gives, to the bit. A null
    // recording reads as silence.
    static __m128 readMono24x4 (const std::uint8_t* const pcm[4], __m128d position01, __m128d position23) noexcept
    {
        __m128 t;
        int index[4];
        split (position01, position23, t, index);
        __m128i taps[4];
        for (int k = 0; k < 4; ++k)
            taps[k] = pcm[k] != nullptr ? taps24 (pcm[k] + static_cast<std::int64_t> (index[k] - 1) * 3) : _mm_setzero_si128();
        // Lane k holds recording k's four frames: one frame per vector instead.
        transpose (taps[0], taps[1], taps[2], taps[3]);
        return kernel4 (t, _mm_cvtepi32_ps (taps[0]), _mm_cvtepi32_ps (taps[1]), _mm_cvtepi32_ps (taps[2]), _mm_cvtepi32_ps (taps[3]),
                        _mm_set1_ps (1.0f / 8388608.0f));
    }

    static void readStereo16x4 (const std::uint8_t* const pcm[4], __m128d position01, __m128d position23, __m128& left, __m128& right) noexcept
    {
        __m128 t;
        int index[4];
        split (position01, position23, t, index);
        __m128i early[4], late[4];
        for (int k = 0; k < 4; ++k)
        {
            if (pcm[k] == nullptr)
            {
                early[k] = late[k] = _mm_setzero_si128();
                continue;
            }
            // Four frames, 16 contiguous bytes, widened with their sign as read() does.
            const __m128i frames = _mm_loadu_si128 (reinterpret_cast<const __m128i*> (pcm[k] + static_cast<std::int64_t> (index[k] - 1) * 4));
            early[k] = _mm_srai_epi32 (_mm_unpacklo_epi16 (frames, frames), 16);   // left, right of x-1, x0
            late[k] = _mm_srai_epi32 (_mm_unpackhi_epi16 (frames, frames), 16);    // of x1, x2
        }
        transpose (early[0], early[1], early[2], early[3]);
        transpose (late[0], late[1], late[2], late[3]);
        const __m128 scale = _mm_set1_ps (1.0f / 32768.0f);
        left = kernel4 (t, _mm_cvtepi32_ps (early[0]), _mm_cvtepi32_ps (early[2]), _mm_cvtepi32_ps (late[0]), _mm_cvtepi32_ps (late[2]), scale);
        right = kernel4 (t, _mm_cvtepi32_ps (early[1]), _mm_cvtepi32_ps (early[3]), _mm_cvtepi32_ps (late[1]), _mm_cvtepi32_ps (late[3]), scale);
    }
   #endif

private:
    [[gnu::noinline]] void readEdge (double position, float& left, float& right) const noexcept
    {
        left = sample->interpolate (0, position);
        right = sample->channels > 1 ? sample->interpolate (1, position) : left;
    }

    // The Catmull-Rom kernel exactly as GuitarSample::interpolate writes it, on raw values.
    static float kernel (float t, float xm1, float x0, float x1, float x2) noexcept
    {
        return x0 + 0.5f * t * ((x1 - xm1) + t * ((2.0f * xm1 - 5.0f * x0 + 4.0f * x1 - x2) + t * (3.0f * (x0 - x1) + x2 - xm1)));
    }

    // A 24-bit sample at p: the word ending with its three bytes, shifted down with its sign.
    static std::int32_t int24 (const std::uint8_t* p) noexcept
    {
        std::int32_t w;
        std::memcpy (&w, p - 1, sizeof (w));
        return w >> 8;
    }

    static float load24 (const std::uint8_t* p) noexcept { return static_cast<float> (int24 (p)); }

    static float load16 (const std::uint8_t* p) noexcept
    {
        std::int16_t w;
        std::memcpy (&w, p, sizeof (w));
        return static_cast<float> (w);
    }

   #if KOLVAR_READER_SSE
    // One 24-bit stereo frame as [left, right, 0, 0].
    static __m128 pair24 (const std::uint8_t* p) noexcept
    {
        return _mm_cvtepi32_ps (_mm_setr_epi32 (int24 (p), int24 (p + 3), 0, 0));
    }

    // Each lane's frame index and fraction, as read() takes them from its position.
    static void split (__m128d position01, __m128d position23, __m128& t, int index[4]) noexcept
    {
        const __m128i i01 = _mm_cvttpd_epi32 (position01);
        const __m128i i23 = _mm_cvttpd_epi32 (position23);
        const __m128 t01 = _mm_cvtpd_ps (_mm_sub_pd (position01, _mm_cvtepi32_pd (i01)));
        const __m128 t23 = _mm_cvtpd_ps (_mm_sub_pd (position23, _mm_cvtepi32_pd (i23)));
        t = _mm_movelh_ps (t01, t23);
        index[0] = _mm_cvtsi128_si32 (i01);
        index[1] = _mm_cvtsi128_si32 (_mm_shuffle_epi32 (i01, 1));
        index[2] = _mm_cvtsi128_si32 (i23);
        index[3] = _mm_cvtsi128_si32 (_mm_shuffle_epi32 (i23, 1));
    }

    static void transpose (__m128i& a, __m128i& b, __m128i& c, __m128i& d) noexcept
    {
        const __m128i u0 = _mm_unpacklo_epi32 (a, b), u1 = _mm_unpacklo_epi32 (c, d);
        const __m128i u2 = _mm_unpackhi_epi32 (a, b), u3 = _mm_unpackhi_epi32 (c, d);
        a = _mm_unpacklo_epi64 (u0, u1);
        b = _mm_unpackhi_epi64 (u0, u1);
        c = _mm_unpacklo_epi64 (u2, u3);
        d = _mm_unpackhi_epi64 (u2, u3);
    }

    // The kernel lane by lane, operation for operation as the scalar one, so the results are the
    // same to the bit.
    static __m128 kernel4 (__m128 tt, __m128 xm1, __m128 x0, __m128 x1, __m128 x2, __m128 scale) noexcept
    {
        const __m128 a = _mm_sub_ps (x1, xm1);
        const __m128 b = _mm_sub_ps (_mm_add_ps (_mm_sub_ps (_mm_mul_ps (_mm_set1_ps (2.0f), xm1), _mm_mul_ps (_mm_set1_ps (5.0f), x0)),
                                                 _mm_mul_ps (_mm_set1_ps (4.0f), x1)),
                                     x2);
        const __m128 c = _mm_sub_ps (_mm_add_ps (_mm_mul_ps (_mm_set1_ps (3.0f), _mm_sub_ps (x0, x1)), x2), xm1);
        const __m128 inner = _mm_add_ps (a, _mm_mul_ps (tt, _mm_add_ps (b, _mm_mul_ps (tt, c))));
        return _mm_mul_ps (_mm_add_ps (x0, _mm_mul_ps (_mm_mul_ps (_mm_set1_ps (0.5f), tt), inner)), scale);
    }

    // Both channels at once (the two low lanes).
    static void kernelPair (float t, __m128 xm1, __m128 x0, __m128 x1, __m128 x2, float scale, float& left, float& right) noexcept
    {
        const __m128 value = kernel4 (_mm_set1_ps (t), xm1, x0, x1, x2, _mm_set1_ps (scale));
        left = _mm_cvtss_f32 (value);
        right = _mm_cvtss_f32 (_mm_shuffle_ps (value, value, 1));
    }

    // The 24-bit frame at p and the three after it as [x-1, x0, x1, x2], each read like int24 (the word
    // that ends with the sample, shifted down with its sign) and from the same bytes.
    static __m128i taps24 (const std::uint8_t* p) noexcept
    {
        const __m128i low = _mm_loadl_epi64 (reinterpret_cast<const __m128i*> (p - 1));    // bytes p-1 .. p+6
        const __m128i high = _mm_loadl_epi64 (reinterpret_cast<const __m128i*> (p + 4));   // bytes p+4 .. p+11
        const __m128i early = _mm_unpacklo_epi32 (low, _mm_srli_epi64 (low, 24));
        const __m128i late = _mm_unpacklo_epi32 (_mm_srli_epi64 (high, 8), _mm_srli_epi64 (high, 32));
        return _mm_srai_epi32 (_mm_unpacklo_epi64 (early, late), 8);
    }
   #endif

    const GuitarSample* sample = nullptr;
    const std::uint8_t* pcm = nullptr;
    double fastStart = 1.0, fastLimit = 0.0;   // positions in [fastStart, fastLimit) take the fast path
    double fadeFrom = 0.0;                     // the end fade applies beyond it
    int frameStride = 0;
    bool stereo = false, wide = false;         // two channels; 24-bit
};
} // namespace acoustic
