#include "support/AllocationCounter.h"

#include <gtest/gtest.h>

#include <juce_audio_basics/juce_audio_basics.h>

#include <memory>
#include <thread>
#include <vector>

using kolvar::testing::AllocationCounter;

// The counter must see every way the code under test could reach the heap, or a clean result
// from it would mean nothing.
TEST (AllocationCounter, SeesNewVectorsAndJuceBuffers)
{
    {
        AllocationCounter counter;
        auto value = std::make_unique<int> (3);
        EXPECT_EQ (counter.allocations(), 1u);
    }
    {
        AllocationCounter counter;
        std::vector<float> samples (100);
        EXPECT_GE (counter.allocations(), 1u);
    }
    {
        AllocationCounter counter;
        juce::AudioBuffer<float> buffer (2, 256); // HeapBlock allocates with malloc
        EXPECT_GE (counter.allocations(), 1u);
    }
    {
        AllocationCounter counter;
        juce::String text ("a string long enough to need the heap");
        text << " and some more";
        EXPECT_GE (counter.allocations(), 1u);
    }
}

TEST (AllocationCounter, CountsNothingWithoutAllocationAndNothingOnOtherThreads)
{
    std::vector<float> samples (64, 1.0f);
    AllocationCounter counter;
    float sum = 0.0f;
    for (auto s : samples)
        sum += s;
    EXPECT_EQ (sum, 64.0f);
    EXPECT_EQ (counter.allocations(), 0u);

    // Starting a thread allocates a little on this thread; the thousand allocations made on the
    // other thread must not be counted here.
    std::thread other ([] {
        for (int i = 0; i < 1000; ++i)
            auto p = std::make_unique<int> (i);
    });
    other.join();
    EXPECT_LT (counter.allocations(), 20u);
}

TEST (AllocationCounter, NestedCountersReportTheirOwnLifetime)
{
    AllocationCounter outer;
    auto first = std::make_unique<int> (1);
    {
        AllocationCounter inner;
        EXPECT_EQ (inner.allocations(), 0u);
        auto second = std::make_unique<int> (2);
        EXPECT_EQ (inner.allocations(), 1u);
    }
    EXPECT_EQ (outer.allocations(), 2u);
}
