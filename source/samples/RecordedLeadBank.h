#pragma once

#include "samples/SampleData.h"

#include <juce_core/juce_core.h>

#include <functional>
#include <memory>
#include <vector>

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

// The same builds in two steps around reading the recordings, so that a loader can read those of
// several banks with one set of workers. A plan holds what was checked before any recording is
// read: the failure found there, or the recordings to read and the format they must have.
struct RecordedBankPlan
{
    struct Placement
    {
        int table;       // SG Lead articulation table, or -1 for the ordinary notes
        int key;
        double pitch;
    };

    juce::Result result { juce::Result::ok() };
    juce::var map;
    juce::Array<juce::File> recordings;
    std::function<bool (const GuitarSample&)> accept;
    std::vector<Placement> placements;   // SG Lead: where each recording goes, in reading order
};

RecordedBankPlan planTStylePickup (const juce::File& pickupFolder);
juce::Result buildTStylePickup (const juce::File& pickupFolder, const RecordedBankPlan& plan, RecordingBatch batch, TStylePickupBank& bank);

RecordedBankPlan planRecordedLead (const juce::File& folder);
std::unique_ptr<SampleSet> buildRecordedLead (const RecordedBankPlan& plan, RecordingBatch batch);

// Nearest whole note, halves to the even neighbour (60.5 -> 60, 59.5 -> 60).
int roundPitchToKey (double pitch) noexcept;
} // namespace acoustic
