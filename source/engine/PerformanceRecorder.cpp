#include "engine/PerformanceRecorder.h"

#include <algorithm>
#include <bit>

namespace acoustic
{
namespace
{
using Kind = PerformanceEvent::Kind;

// A slot's two payload words. The time word: time in bits 0-47, epoch in bits 48-63. The field
// word: the velocity's float bits (or the sample rate's, for a clock reset) in bits 0-31, then a
// byte each of note and fret (two's complement), and four bits each of string, source or ending,
// and kind.
constexpr int timeBits = 48;
constexpr std::uint64_t timeMask = (std::uint64_t { 1 } << timeBits) - 1;

std::uint64_t fieldWord (Kind kind, float value, int note, int fret, int string, int cause) noexcept
{
    return std::uint64_t { std::bit_cast<std::uint32_t> (value) }
         | std::uint64_t { static_cast<std::uint8_t> (note) } << 32
         | std::uint64_t { static_cast<std::uint8_t> (fret) } << 40
         | std::uint64_t { static_cast<std::uint8_t> (string) & 0xFu } << 48
         | std::uint64_t { static_cast<std::uint8_t> (cause) & 0xFu } << 52
         | std::uint64_t { static_cast<std::uint8_t> (kind) & 0xFu } << 56;
}

PerformanceEvent decode (std::uint64_t timeWord, std::uint64_t fields) noexcept
{
    PerformanceEvent e;
    e.time = static_cast<std::int64_t> (timeWord & timeMask);
    e.epoch = static_cast<int> (timeWord >> timeBits);
    const float value = std::bit_cast<float> (static_cast<std::uint32_t> (fields));
    e.note = static_cast<std::uint8_t> (fields >> 32);
    e.fret = static_cast<std::int8_t> (static_cast<std::uint8_t> (fields >> 40));
    e.string = static_cast<int> ((fields >> 48) & 0xFu);
    const int cause = static_cast<int> ((fields >> 52) & 0xFu);
    e.kind = static_cast<Kind> ((fields >> 56) & 0xFu);
    if (e.kind == Kind::clockReset)
        e.sampleRate = value;
    else
        e.velocity = value;
    if (e.kind == Kind::noteStart)
        e.source = static_cast<NoteSource> (std::min (cause, noteSourceCount - 1));
    else if (e.kind == Kind::noteEnd)
        e.ending = static_cast<NoteEnding> (std::min (cause, noteEndingCount - 1));
    return e;
}
} // namespace

PerformanceRecorder::PerformanceRecorder (std::size_t wanted)
{
    const std::size_t size = std::bit_ceil (std::max<std::size_t> (wanted, 2));
    slots = std::make_unique<Slot[]> (size);
    mask = size - 1;
}

std::uint64_t PerformanceRecorder::timeWord (std::int64_t time) const noexcept
{
    const auto t = static_cast<std::uint64_t> (std::clamp<std::int64_t> (time, 0, PerformanceEvent::maxTime));
    return t | static_cast<std::uint64_t> (epoch) << timeBits;
}

// The sequence lock's write side: the odd stamp goes out before any payload word (the release
// fence keeps the payload stores after it), the even stamp after all of them.
void PerformanceRecorder::push (std::uint64_t time, std::uint64_t fields) noexcept
{
    const std::uint64_t n = head.load (std::memory_order_relaxed);
    auto& slot = slots[static_cast<std::size_t> (n) & mask];
    slot.sequence.store (2 * n + 1, std::memory_order_relaxed);
    std::atomic_thread_fence (std::memory_order_release);
    slot.words[0].store (time, std::memory_order_relaxed);
    slot.words[1].store (fields, std::memory_order_relaxed);
    slot.sequence.store (2 * n + 2, std::memory_order_release);
    head.store (n + 1, std::memory_order_release);
}

// The read side: the payload counts only when the slot held event `index` before the copy and
// still holds it after (the acquire fence keeps the second stamp load after the payload loads).
bool PerformanceRecorder::read (std::uint64_t index, PerformanceEvent& event) const noexcept
{
    const auto& slot = slots[static_cast<std::size_t> (index) & mask];
    const std::uint64_t stamp = 2 * index + 2;
    if (slot.sequence.load (std::memory_order_acquire) != stamp)
        return false;
    const std::uint64_t time = slot.words[0].load (std::memory_order_relaxed);
    const std::uint64_t fields = slot.words[1].load (std::memory_order_relaxed);
    std::atomic_thread_fence (std::memory_order_acquire);
    if (slot.sequence.load (std::memory_order_relaxed) != stamp)
        return false;
    event = decode (time, fields);
    return true;
}

void PerformanceRecorder::noteStarted (std::int64_t time, int note, float velocity, int string, int fret,
                                       NoteSource source) noexcept
{
    push (timeWord (time), fieldWord (Kind::noteStart, velocity, note, fret, string, static_cast<int> (source)));
}

void PerformanceRecorder::noteEnded (std::int64_t time, int note, int string, NoteEnding ending) noexcept
{
    push (timeWord (time), fieldWord (Kind::noteEnd, 0.0f, note, 0, string, static_cast<int> (ending)));
}

void PerformanceRecorder::noteResumed (std::int64_t time, int note, int string) noexcept
{
    push (timeWord (time), fieldWord (Kind::noteResume, 0.0f, note, 0, string, 0));
}

void PerformanceRecorder::clockReset (double sampleRate) noexcept
{
    epoch = (epoch + 1) % PerformanceEvent::epochCount;
    push (timeWord (0), fieldWord (Kind::clockReset, static_cast<float> (sampleRate), 0, 0, 0, 0));
    publishClock (0);
}

void PerformanceRecorder::cleared (std::int64_t time) noexcept
{
    push (timeWord (time), fieldWord (Kind::cleared, 0.0f, 0, 0, 0, 0));
}

void PerformanceRecorder::publishClock (std::int64_t time) noexcept
{
    clockWord.store (timeWord (time), std::memory_order_release);
}

PerformanceRecorder::Clock PerformanceRecorder::clock() const noexcept
{
    const std::uint64_t word = clockWord.load (std::memory_order_acquire);
    return { static_cast<int> (word >> timeBits), static_cast<std::int64_t> (word & timeMask) };
}

void PerformanceRecorder::discard() noexcept
{
    next = head.load (std::memory_order_acquire);
}
} // namespace acoustic
