/*
 * Turns two kinds of recorded guitar folder, each described by a map.json, into SampleSet tables
 * indexed by key. The work runs in three steps: a plan function checks the map and lists the
 * recordings, readRecordings reads that list into a batch, and a build function checks the batch
 * against the plan and moves its samples into the set. The load functions chain the three in one
 * call. A build needs the same plan that its batch was read from, because samples are matched to
 * files or placements by index. A failed check yields an error or a null pointer, never a partly
 * filled bank.
 */
#include "samples/RecordedLeadBank.h"

#include "shared/UntrustedText.h"

#include <cmath>
#include <limits>
#include <map>
#include <optional>
#include <set>
#include <utility>
#include <vector>

namespace acoustic
{
namespace
{
    // Integers from the map files are taken only when the JSON value is a whole number that fits,
    // so 16.5 or 4294967312 can never narrow into an accepted value.
    std::optional<int> wholeNumber (const juce::var& v)
    {
        if (v.isInt())
            return static_cast<int> (v);
        if (v.isInt64())
        {
            const auto wide = static_cast<juce::int64> (v);
            if (wide >= std::numeric_limits<int>::min() && wide <= std::numeric_limits<int>::max())
                return static_cast<int> (wide);
            return std::nullopt;
        }
        if (v.isDouble())
        {
            // Finiteness and range are tested before the cast, because casting a double that int
            // can't hold is undefined behaviour. 16.0 passes as 16.
            const double d = v;
            if (std::isfinite (d) && d == std::floor (d)
                && d >= std::numeric_limits<int>::min() && d <= std::numeric_limits<int>::max())
                return static_cast<int> (d);
        }
        // Void, text and boolean values end here, so a missing property or a quoted "16" counts as
        // no number.
        return std::nullopt;
    }

    bool isWhole (const juce::var& v, int expected)
    {
        const auto n = wholeNumber (v);
        return n.has_value() && *n == expected;
    }

    juce::var parseFile (const juce::File& file)
    {
        return kolvar::readUntrustedJsonFile (file);
    }

    // Keys 40 to 84 make 45 keys; three sustain layers and one mute for each give the 180
    // recordings, so these three constants must change together.
    constexpr int lowestTStyleKey = 40;
    constexpr int highestTStyleKey = 84;
    constexpr int tStyleRecordings = 180;
    constexpr int tStyleFade = 441;
    constexpr float tStyleGain = 0.5f;

    constexpr int leadRegions = 103;
    constexpr float leadGain = 2.0f;
} // namespace

int roundPitchToKey (double pitch) noexcept
{
    const double below = std::floor (pitch);
    const double fraction = pitch - below;
    double key = fraction > 0.5 ? below + 1.0 : below;
    if (fraction == 0.5 && std::fmod (below, 2.0) != 0.0)
        key = below + 1.0;
    return static_cast<int> (key);
}

//==============================================================================================
RecordedBankPlan planTStylePickup (const juce::File& pickupFolder)
{
    RecordedBankPlan plan;
    plan.map = parseFile (pickupFolder.getChildFile ("map.json"));
    const auto& map = plan.map;
    if (map["format"].toString() != "kolvar-electric-external-1" || ! isWhole (map["bits"], 16)
        || ! isWhole (map["rate"], 44100) || ! isWhole (map["channels"], 1) || ! isWhole (map["takes"], 1))
        plan.result = juce::Result::fail ("Invalid external T-style bank metadata.");
    else if (const auto& regions = map["regions"]; ! regions.isArray() || regions.size() != tStyleRecordings)
        plan.result = juce::Result::fail ("Incomplete external T-style mapping.");
    if (plan.result.failed())
        return plan;

    // The iterator promises no order, so buildTStylePickup finds recordings by their path and not
    // by their position in this list.
    for (const auto& entry : juce::RangedDirectoryIterator (pickupFolder.getChildFile ("notes"), false, "*.wav", juce::File::findFiles))
        plan.recordings.add (entry.getFile());
    // Mono 16-bit at 44100 Hz, the same format the map's metadata had to declare above.
    plan.accept = [] (const GuitarSample& sample) {
        return sample.sampleRate == 44100 && sample.channels == 1 && sample.bytesPerSample == 2;
    };
    return plan;
}

juce::Result buildTStylePickup (const juce::File& pickupFolder, const RecordedBankPlan& plan, RecordingBatch batch, TStylePickupBank& bank)
{
    // Cleared first and assigned only at the very end, so a caller sees either both sets or
    // neither.
    bank = {};
    if (plan.result.failed())
        return plan.result;
    const auto& regions = plan.map["regions"];
    const auto& files = plan.recordings;
    // A firstBad below the file count marks a refused recording. The size test also guards the
    // indexing of batch.samples by file number further down.
    if (batch.firstBad < files.size() || batch.stopped || batch.samples.size() != static_cast<size_t> (files.size()))
        return juce::Result::fail ("Invalid T-style PCM16 source recording.");

    auto main = std::make_unique<SampleSet>();
    main->mapped = true;
    main->sustainTakes = 1;
    main->releaseTakes = 0;
    main->layerLimits = { 70, 95, 127 };
    main->releaseGain = 1.0f;

    // This set only borrows its samples: every recording, mutes included, goes into main->samples.
    // Main must therefore live as long as mute is in use.
    auto mute = std::make_unique<SampleSet>();
    mute->mapped = true;
    mute->sustainTakes = 1;
    mute->releaseTakes = 0;
    mute->layerLimits = { 127, 127, 127 };
    mute->releaseGain = 1.0f;

    // Maps the path below the pickup folder, as the map's regions spell it, to its sample. The raw
    // pointers stay usable after release() because main->samples keeps the objects.
    std::map<juce::String, GuitarSample*> lookup;
    for (int i = 0; i < files.size(); ++i)
    {
        auto& sample = batch.samples[static_cast<size_t> (i)];
        sample->fadeFrames = tStyleFade;
        sample->gain = tStyleGain;
        const auto path = pathBelow (pickupFolder, files.getReference (i));
        lookup.emplace (path, sample.get());
        main->bytes += static_cast<juce::int64> (sample->data.getSize());
        main->samples.add (sample.release());
    }
    if (static_cast<int> (lookup.size()) != tStyleRecordings)
        return juce::Result::fail ("T-style needs all 180 recordings per pickup.");

    // seen[0..2] sustain layers, seen[3] the mute, per key
    std::array<std::array<bool, SampleSet::keyCount>, 4> seen {};
    for (const auto& region : *regions.getArray())
    {
        const auto kind = region["kind"].toString();
        const bool isMute = kind == "mute";
        const auto low = wholeNumber (region["low"]);
        const auto high = wholeNumber (region["high"]);
        const auto root = wholeNumber (region["root"]);
        const auto layer = wholeNumber (region["layer"]);
        const auto take = wholeNumber (region["take"]);
        // A missing ratio converts to 0.0 and is refused by the lower bound of 0.95 below.
        const auto ratio = static_cast<double> (region["tuningRatio"]);
        const auto found = lookup.find (region["pickup"].toString());

        // Each region covers a single key, so low, high and root must agree. The optionals are
        // tested before they are dereferenced, and the key and layer ranges keep the indexing of
        // seen and sustain within bounds.
        if ((! isMute && kind != "sustain") || ! low || ! high || ! root || ! layer || ! take
            || *high != *low || *root != *low || *root < lowestTStyleKey || *root > highestTStyleKey
            || *layer < 0 || *layer > (isMute ? 0 : 2) || *take != 0 || found == lookup.end()
            || ! std::isfinite (ratio) || ratio < 0.95 || ratio > 1.05)
            return juce::Result::fail ("Invalid T-style region.");

        const auto key = static_cast<size_t> (*root);
        auto& mark = seen[isMute ? 3 : static_cast<size_t> (*layer)][key];
        if (mark)
            return juce::Result::fail ("Duplicate T-style region.");
        mark = true;

        auto* sample = found->second;
        sample->rootNote = *root;
        sample->tuningRatio = ratio;
        if (isMute)
        {
            // There is one mute recording per key, so every layer points to it and the lookup
            // gives the same sample whichever layer is chosen.
            for (auto& layerSlots : mute->sustain)
                layerSlots[0][key] = { sample, nullptr };
            ++mute->count;
        }
        else
        {
            main->sustain[static_cast<size_t> (*layer)][0][key] = { sample, nullptr };
        }
    }

    for (size_t key = lowestTStyleKey; key <= highestTStyleKey; ++key)
    {
        if (! (seen[0][key] && seen[1][key] && seen[2][key] && seen[3][key]))
            return juce::Result::fail ("T-style mapping has a gap.");
        // The map supplies layers 0 to 2 only; the fourth sustain layer repeats layer 2 so that it
        // holds no null entries in the playable range.
        main->sustain[3][0][key] = main->sustain[2][0][key];
    }

    main->count = tStyleRecordings;
    bank.main = std::move (main);
    bank.mute = std::move (mute);
    return juce::Result::ok();
}

//==============================================================================================
juce::Result loadTStylePickup (const juce::File& pickupFolder, TStylePickupBank& bank)
{
    // Needed here as well as in buildTStylePickup, since a failed plan returns before that
    // function is reached.
    bank = {};
    const auto plan = planTStylePickup (pickupFolder);
    if (plan.result.failed())
        return plan.result;
    return buildTStylePickup (pickupFolder, plan, readRecordings (plan.recordings, 1, plan.accept, [] { return false; }), bank);
}

//==============================================================================================
// Every region is checked before any recording is read.
RecordedBankPlan planRecordedLead (const juce::File& folder)
{
    RecordedBankPlan plan;
    // Drops whatever earlier regions had already added, so a refused plan carries no recordings to
    // read and no placements.
    const auto refuse = [&plan] {
        plan.result = juce::Result::fail ("Incomplete SG Lead recordings or map.");
        plan.recordings.clear();
        plan.placements.clear();
        return plan;
    };

    plan.map = parseFile (folder.getChildFile ("map.json"));
    const auto& regions = plan.map["regions"];
    if (plan.map["format"].toString() != "sg-lead-1" || ! regions.isArray() || regions.size() != leadRegions)
        return refuse();

    std::set<juce::String> files;
    std::set<std::pair<int, int>> taken;
    for (const auto& region : *regions.getArray())
    {
        const auto file = region["file"].toString();
        // Only a plain lower-case file name passes: with no separators and no "..", getChildFile
        // can't leave the folder. The set refuses a second region that names the same file.
        if (! file.endsWith (".wav") || ! file.containsOnly ("abcdefghijklmnopqrstuvwxyz0123456789-+.")
            || file.contains ("..") || ! files.insert (file).second)
            return refuse();

        // A missing pitch reads as 0.0 and fails the range test. The accepted range rounds to keys
        // 39 to 100.
        const auto pitch = static_cast<double> (region["pitch"]);
        if (! std::isfinite (pitch) || pitch < 39.0 || pitch > 100.0)
            return refuse();
        const int key = roundPitchToKey (pitch);

        const auto interval = wholeNumber (region["interval"]);
        if (! interval)
            return refuse();
        const auto technique = region["technique"].toString();
        const int i = *interval;
        int table = 0;
        // Ordinary notes have no articulation table; -1 tells buildRecordedLead to put them in its
        // separate table.
        if (technique == "ordinario" && i == 0)
            table = -1;
        else if (technique == "nat-harmonic" && i == 0)
            table = LeadArticulation::harmonicTable;
        else if ((technique == "slide-wholetone" && (i == -2 || i == 2)) || (technique == "slide-halftone" && (i == -1 || i == 1)))
            table = LeadArticulation::slideCentreTable + i;
        else if ((technique == "pull-off" && (i == -2 || i == -1)) || (technique == "hammer-on" && (i == 1 || i == 2)))
            table = LeadArticulation::legatoCentreTable + i;
        else
            return refuse();

        // One recording per table and key: pitches 59.8 and 60.2 of the same technique and
        // interval both round to 60, and the second refuses the whole map.
        if (! taken.emplace (table, key).second)
            return refuse();
        // Placements and recordings grow together, so index r means the same region in both;
        // buildRecordedLead depends on this.
        plan.placements.push_back ({ table, key, pitch });
        plan.recordings.add (folder.getChildFile (file));
    }
    plan.accept = [] (const GuitarSample& sample) {
        return sample.sampleRate == 48000 && sample.bytesPerSample == 3 && sample.channels == 1;
    };
    return plan;
}

std::unique_ptr<SampleSet> loadRecordedLead (const juce::File& folder)
{
    const auto plan = planRecordedLead (folder);
    if (plan.result.failed())
        return nullptr;
    return buildRecordedLead (plan, readRecordings (plan.recordings, 1, plan.accept, [] { return false; }));
}

// Returns null unless the plan succeeded and the batch is complete. Samples not yet handed over
// are freed with the batch, the others with the set.
std::unique_ptr<SampleSet> buildRecordedLead (const RecordedBankPlan& plan, RecordingBatch batch)
{
    if (plan.result.failed() || batch.firstBad < plan.recordings.size() || batch.stopped
        || batch.samples.size() != plan.placements.size())
        return nullptr;

    auto set = std::make_unique<SampleSet>();
    set->mapped = true;
    set->sustainTakes = 1;
    set->releaseTakes = 0;
    set->layerLimits = { 127, 127, 127 };
    set->releaseGain = 1.0f;
    set->articulations = std::make_unique<SampleSet::ArticulationTables>();

    using KeyTable = std::array<const GuitarSample*, SampleSet::keyCount>;
    KeyTable ordinary {};
    auto& tables = *set->articulations;

    for (size_t r = 0; r < plan.placements.size(); ++r)
    {
        const auto& placement = plan.placements[r];
        auto& sample = batch.samples[r];
        sample->gain = leadGain;
        sample->start = 0;
        sample->rootNote = placement.key;
        // The ratio makes up for the rounding of pitch to key. A recording at pitch 60.3 sits on
        // key 60 and gets 2^(-0.3/12), about 0.983.
        sample->tuningRatio = std::pow (2.0, (placement.key - placement.pitch) / 12.0);
        sample->fadeFrames = 0;
        auto& table = placement.table < 0 ? ordinary : tables[static_cast<size_t> (placement.table)];
        // The pointer is stored before release() empties the unique_ptr a few lines below.
        table[static_cast<size_t> (placement.key)] = sample.get();
        set->bytes += static_cast<juce::int64> (sample->data.getSize());
        set->samples.add (sample.release());
    }

    // Each table is filled from a copy of itself, so filled entries never feed others.
    const auto fill = [] (KeyTable& table, int limit)
    {
        const auto copy = table;
        bool any = false;
        for (const auto* s : copy)
            any = any || s != nullptr;
        if (! any)
            return false;

        for (int key = 0; key < SampleSet::keyCount; ++key)
        {
            if (copy[static_cast<size_t> (key)] != nullptr)
                continue;
            // Searches outwards and tries the lower key first, so ties go down. With recordings at
            // 60 and 64, key 62 takes 60 and key 63 takes 64. A key with nothing closer than limit
            // stays null.
            for (int distance = 1; distance < limit; ++distance)
            {
                const int below = key - distance, above = key + distance;
                if (below >= 0 && copy[static_cast<size_t> (below)] != nullptr)
                {
                    table[static_cast<size_t> (key)] = copy[static_cast<size_t> (below)];
                    break;
                }
                if (above < SampleSet::keyCount && copy[static_cast<size_t> (above)] != nullptr)
                {
                    table[static_cast<size_t> (key)] = copy[static_cast<size_t> (above)];
                    break;
                }
            }
        }
        return true;
    };

    if (! fill (ordinary, 128) || ! fill (tables[LeadArticulation::harmonicTable], 128))
        return nullptr;
    // The slide and legato tables borrow from at most 7 keys away, so with a top recording at 64,
    // key 71 is filled and key 72 stays null. A table without any recording rejects the bank.
    for (const size_t t : { 1u, 6u, 2u, 7u, 4u, 9u, 5u, 10u })
        if (! fill (tables[t], 8))
            return nullptr;

    // Done after the fill, so the borrowed neighbours reach the sustain layers too. There is one
    // dynamic, hence the same sample in every layer.
    for (auto& layer : set->sustain)
        for (size_t key = 0; key < ordinary.size(); ++key)
            layer[0][key] = { ordinary[key], nullptr };

    set->count = set->samples.size();
    return set;
}
} // namespace acoustic
