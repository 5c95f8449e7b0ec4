#pragma once

#include <algorithm>
#include <cmath>
#include <vector>

namespace acoustic::detail
{
// Ring buffer with linear interpolation. Reading before writing in the same sample gives a delay
// of exactly `delay` samples for whole-number delays. Sized once in prepare, never on audio.
class FractionalDelayLine
{
public:
    void setSize (int samples)
    {
        buffer.assign (static_cast<size_t> (std::max (samples, 0)), 0.0f);
        writePosition = 0;
    }

    void clear() noexcept
    {
        std::fill (buffer.begin(), buffer.end(), 0.0f);
        writePosition = 0;
    }

    int size() const noexcept { return static_cast<int> (buffer.size()); }
    int position() const noexcept { return writePosition; }

    // The delay is clamped to [1, size - 2]. The whole and fractional parts are split before
    // subtracting from the write position, so long lines keep their fractional resolution.
    float read (float delay) const noexcept
    {
        const int n = size();
        if (n == 0)
            return 0.0f;

        // Written so that a non-number delay also lands on 1 and never indexes outside the line.
        const auto longest = static_cast<float> (std::max (1, n - 2));
        delay = delay >= 1.0f ? (delay <= longest ? delay : longest) : 1.0f;
        const auto whole = static_cast<int> (delay);
        const float fraction = delay - static_cast<float> (whole);

        int i = writePosition - whole;
        float frac = 0.0f;
        if (fraction > 0.0f)
        {
            --i;
            frac = 1.0f - fraction;
        }
        if (i < 0)
            i += n;
        const int j = i + 1 < n ? i + 1 : 0;
        const float a = buffer[static_cast<size_t> (i)];
        return a + frac * (buffer[static_cast<size_t> (j)] - a);
    }

    // A delay split once into the parts read() uses, for a delay that stays the same over many
    // samples; readTap (tapFor (d)) gives exactly read (d).
    struct Tap
    {
        int back = 1;       // whole samples behind the write position
        float frac = 0.0f;  // weight of the following sample
    };

    Tap tapFor (float delay) const noexcept
    {
        Tap tap;
        const int n = size();
        const auto longest = static_cast<float> (std::max (1, n - 2));
        delay = delay >= 1.0f ? (delay <= longest ? delay : longest) : 1.0f;
        const auto whole = static_cast<int> (delay);
        const float fraction = delay - static_cast<float> (whole);
        tap.back = whole;
        if (fraction > 0.0f)
        {
            ++tap.back;
            tap.frac = 1.0f - fraction;
        }
        return tap;
    }

    float readTap (Tap tap) const noexcept
    {
        const int n = size();
        if (n == 0)
            return 0.0f;
        int i = writePosition - tap.back;
        if (i < 0)
            i += n;
        const int j = i + 1 < n ? i + 1 : 0;
        const float a = buffer[static_cast<size_t> (i)];
        return a + tap.frac * (buffer[static_cast<size_t> (j)] - a);
    }

    // Exact read at a whole-number delay already known to lie in [1, size - 2].
    float readWhole (int delay) const noexcept
    {
        int i = writePosition - delay;
        if (i < 0)
            i += size();
        return buffer[static_cast<size_t> (i)];
    }

    void write (float x) noexcept
    {
        buffer[static_cast<size_t> (writePosition)] = x;
        if (++writePosition >= size())
            writePosition = 0;
    }

    // Moves the write position as if `count` samples had been written, without touching the
    // contents (used while a stage skips silence and its lines already hold zeros).
    void advance (int count) noexcept
    {
        const int n = size();
        if (n > 0 && count > 0)
            writePosition = static_cast<int> ((static_cast<long long> (writePosition) + count) % n);
    }

protected:
    std::vector<float> buffer;
    int writePosition = 0;
};

// A stage's dry path: the input of both channels delayed by the stage's own latency, so that dry and
// processed signal line up. With no latency the input is copied as it is.
inline void delayDryPath (FractionalDelayLine& leftLine, FractionalDelayLine& rightLine, int latency, const float* left,
                          const float* right, float* dryLeft, float* dryRight, int n) noexcept
{
    if (latency <= 0)
    {
        std::copy (left, left + n, dryLeft);
        std::copy (right, right + n, dryRight);
        return;
    }
    for (int i = 0; i < n; ++i)
    {
        dryLeft[i] = leftLine.readWhole (latency);
        leftLine.write (left[i]);
        dryRight[i] = rightLine.readWhole (latency);
        rightLine.write (right[i]);
    }
}
} // namespace acoustic::detail
