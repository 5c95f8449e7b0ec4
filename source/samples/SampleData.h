#pragma once

namespace acoustic
{
// Stub until the sample data lands: one bank of recordings.
struct SampleSet
{
};
} // namespace acoustic
