#pragma once

#include <cstddef>

namespace kolvar::testing
{
// Counts the lock acquisitions (pthread mutex lock and try-lock, read and write locks) made on the
// current thread while an instance is alive. JUCE's CriticalSection and std::mutex both end in
// these calls. Counters may nest; each reports only what happened during its own lifetime.
class LockCounter
{
public:
    LockCounter() noexcept;
    ~LockCounter();

    LockCounter (const LockCounter&) = delete;
    LockCounter& operator= (const LockCounter&) = delete;

    std::size_t locks() const noexcept;

private:
    std::size_t startCount;
};
} // namespace kolvar::testing
