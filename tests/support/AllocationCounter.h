#pragma once

#include <cstddef>

namespace kolvar::testing
{
// Counts the heap allocations (operator new in all its forms, malloc, calloc, realloc and the
// aligned allocators) made on the current thread while an instance is alive. Other threads and
// code outside a counter's lifetime are not counted. Counters may nest; each one reports only
// what happened during its own lifetime.
//
//     kolvar::testing::AllocationCounter counter;
//     stage.process (buffer, 0, 512);
//     EXPECT_EQ (counter.allocations(), 0u);
class AllocationCounter
{
public:
    AllocationCounter() noexcept;
    ~AllocationCounter();

    AllocationCounter (const AllocationCounter&) = delete;
    AllocationCounter& operator= (const AllocationCounter&) = delete;

    std::size_t allocations() const noexcept;

private:
    std::size_t startCount;
};
} // namespace kolvar::testing
