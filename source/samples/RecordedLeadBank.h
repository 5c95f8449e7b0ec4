#pragma once

#include "samples/SampleData.h"

#include <juce_core/juce_core.h>

#include <memory>

namespace acoustic
{
// The banks that carry their own map.json: the T-style pickups (tstyle-gpl/bridge, .../neck)
// and the SG Lead (sg-lead). Both builds run on the loader thread and share nothing until the
// loader publishes what they return.

struct TStylePickupBank
{
    std::unique_ptr<SampleSet> main;   // owns the pickup's 180 recordings
    std::unique_ptr<SampleSet> mute;   // the recorded mutes on every layer; owns nothing
};

// Builds both sets of one pickup folder; on failure the result holds the message and the bank
// stays empty.
juce::Result loadTStylePickup (const juce::File& pickupFolder, TStylePickupBank& bank);

// Builds the SG Lead set from its folder, or returns nothing when the map or a recording fails.
std::unique_ptr<SampleSet> loadRecordedLead (const juce::File& folder);

// Nearest whole note, halves to the even neighbour (60.5 -> 60, 59.5 -> 60).
int roundPitchToKey (double pitch) noexcept;
} // namespace acoustic
