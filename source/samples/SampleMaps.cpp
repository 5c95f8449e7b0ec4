/*
 * Turns a guitar's JSON map into slots of a SampleSet: a region or gesture entry names recordings
 * by relative path, and these are placed by key, take, layer or string. A descriptor holds one
 * guitar's constants; createSet copies them into a new set and embeddedMap supplies the map text.
 * bindSampleMap then places the regions, looks for gaps and, except for the S-style, ends with
 * bindGestures. Binding also writes root notes, starts, tuning and fades into the recordings
 * themselves, so it must run before the set is published.
 */
#include "samples/SampleMaps.h"

#include "shared/UntrustedText.h"

#include "ElectricData.h"

#include <cmath>
#include <limits>
#include <set>

namespace acoustic
{
namespace
{
    // The initialisers are positional and must follow the field order of GuitarDescriptor: 4
    // sustain takes, 5 release takes, the layer limits, the release gain, and so on.
    const GuitarDescriptor archtopGuitar { GuitarDescriptor::Kind::archtop, 0, "Archtop", "shinyguitar/Samples",
                                           4, 5, { 32, 64, 96 }, 1.0f, 846, 44100, 1, 3, 1.0f, 0, "samplemap_json" };
    const GuitarDescriptor humbuckerGuitar { GuitarDescriptor::Kind::humbucker, 1, "Humbucker", "cedarguitar",
                                             3, 4, { 40, 80, 120 }, 0.5011872f, 323, 44100, 1, 3, 1.0f, 0, "cedarmap_json" };
    // With 0 release takes the take limit of a release region is 0, so a map that lists one for
    // this guitar is rejected.
    const GuitarDescriptor sStyleGuitar { GuitarDescriptor::Kind::sStyle, 2, "S-style", "brackfen-strat/samples",
                                          3, 0, { 127, 127, 127 }, 0.0f, 396, 44100, 2, 2, 4.0f, 441, "stratmap_json" };

    // 441 frames last 10 ms at the 44100 Hz the descriptors accept.
    constexpr int gestureFade = 441;

    // Map integers: a missing value reads 0; fractions are truncated. Out-of-range numbers are
    // clamped instead of narrowed, which no check below would accept anyway.
    int readInt (const juce::var& v)
    {
        // Doubles are clamped before the cast, as casting one beyond the range of int is
        // undefined: 4.7 gives 4, 1e12 gives 2147483647.
        if (v.isDouble())
        {
            const double d = v;
            if (! std::isfinite (d))
                return 0;
            return static_cast<int> (juce::jlimit<double> (std::numeric_limits<int>::min(), std::numeric_limits<int>::max(), d));
        }
        // Plain narrowing would turn 4294967296 into 0, a valid layer or take; clamped, it becomes
        // 2147483647 and fails the range checks.
        const auto wide = static_cast<juce::int64> (v);
        return static_cast<int> (juce::jlimit<juce::int64> (std::numeric_limits<int>::min(), std::numeric_limits<int>::max(), wide));
    }

    // Null stands for both an absent path and an unknown one; bindSampleMap looks at the path text
    // again to tell them apart in its message. The result is not const because binding writes to
    // the recording.
    GuitarSample* find (const SampleLookup& lookup, const juce::var& path)
    {
        const auto text = path.toString();
        if (text.isEmpty())
            return nullptr;
        const auto it = lookup.find (text);
        return it == lookup.end() ? nullptr : it->second;
    }

    const juce::Result invalidMap = juce::Result::fail ("Invalid instrument map.");
    const juce::Result invalidRecording = juce::Result::fail ("Invalid or missing instrument recording.");
    const juce::Result invalidString = juce::Result::fail ("Invalid S-style string or tuning.");
    const juce::Result stringGap = juce::Result::fail ("S-style string mapping has a gap.");
    const juce::Result sustainGap = juce::Result::fail ("Instrument sustain mapping has a gap.");
    const juce::Result releaseGap = juce::Result::fail ("Instrument release mapping has a gap.");
    const juce::Result gestureFailure = juce::Result::fail ("Incomplete or inconsistent recorded gesture map.");

    juce::Result bindGestures (const GuitarDescriptor& guitar, const juce::var& gestures, const SampleLookup& lookup, SampleSet& set)
    {
        const bool archtop = guitar.kind == GuitarDescriptor::Kind::archtop;
        const int count = archtop ? 14 : 7;
        // Archtop: gestures 0 to 9 with 5 takes and 10 to 13 with 4 make 50 + 16 = 66 entries.
        // Humbucker: 7 gestures with 5 takes make 35.
        const int entries = archtop ? 66 : 35;
        const juce::Identifier pathKey (archtop ? "pickup" : "file");

        if (! gestures.isArray() || gestures.size() != entries)
            return gestureFailure;
        set.gestureCount = count;

        for (const auto& entry : *gestures.getArray())
        {
            const int index = readInt (entry["index"]);
            const int take = readInt (entry["take"]);
            const int key = readInt (entry["key"]);
            if (index < 0 || index >= count)
                return gestureFailure;
            const int takeLimit = archtop && index >= 10 ? 4 : 5;
            // Keys start at 90 with one per gesture, so 90 to 103 for the archtop and 90 to 96 for
            // the humbucker. A missing key reads 0 and fails here.
            if (take < 0 || take >= takeLimit || key < 90 || key >= 90 + count)
                return gestureFailure;

            auto& gesture = set.gestures[static_cast<size_t> (index)];
            auto& slot = gesture.takes[static_cast<size_t> (take)];
            auto* pickup = find (lookup, entry[pathKey]);
            // A slot already filled means the same index and take came twice. The first entry of a
            // gesture sets its key, and later ones must agree with it.
            if (pickup == nullptr || slot.pickup != nullptr || (gesture.key != -1 && gesture.key != key))
                return gestureFailure;

            pickup->fadeFrames = gestureFade;
            slot.pickup = pickup;
            // Archtop takes need both views with equal frame counts, and both start at frame 0 so
            // that they stay aligned. For the humbucker this loop leaves the recording's start as
            // it is.
            if (archtop)
            {
                auto* microphone = find (lookup, entry["microphone"]);
                if (microphone == nullptr || microphone->frames != pickup->frames)
                    return gestureFailure;
                slot.microphone = microphone;
                pickup->start = 0;
                microphone->start = 0;
                microphone->fadeFrames = gestureFade;
            }
            gesture.key = key;
            gesture.takeCount = takeLimit;
        }

        // The loop above compares keys only within one gesture; the set catches two gestures that
        // claim the same key.
        std::set<int> keys;
        for (int g = 0; g < count; ++g)
        {
            const auto& gesture = set.gestures[static_cast<size_t> (g)];
            if (gesture.key < 0 || ! keys.insert (gesture.key).second)
                return gestureFailure;
            for (int t = 0; t < gesture.takeCount; ++t)
                if (gesture.takes[static_cast<size_t> (t)].pickup == nullptr)
                    return gestureFailure;
        }
        return juce::Result::ok();
    }
} // namespace

const GuitarDescriptor& GuitarDescriptor::archtop() { return archtopGuitar; }
const GuitarDescriptor& GuitarDescriptor::humbucker() { return humbuckerGuitar; }
const GuitarDescriptor& GuitarDescriptor::sStyle() { return sStyleGuitar; }

std::unique_ptr<SampleSet> GuitarDescriptor::createSet() const
{
    auto set = std::make_unique<SampleSet>();
    set->mapped = true;
    set->perString = kind == Kind::sStyle;
    set->sustainTakes = sustainTakes;
    set->releaseTakes = releaseTakes;
    set->layerLimits = layerLimits;
    set->releaseGain = releaseGain;
    return set;
}

juce::String GuitarDescriptor::embeddedMap() const
{
    int size = 0;
    const auto* data = ElectricData::getNamedResource (mapName, size);
    if (data == nullptr || size <= 0)
        return {};
    // The size bounds the read, so the resource needs no terminating zero.
    return juce::String::fromUTF8 (data, size);
}

juce::Result bindSampleMap (const GuitarDescriptor& guitar, const juce::String& mapText, const SampleLookup& lookup, SampleSet& set)
{
    using Kind = GuitarDescriptor::Kind;
    const bool archtop = guitar.kind == Kind::archtop;
    const bool sStyle = guitar.kind == Kind::sStyle;

    // Kept in a local because regions refers into it.
    const auto map = kolvar::parseUntrustedJson (mapText);
    const auto& regions = map["regions"];
    if (! regions.isArray())
        return invalidMap;

    for (const auto& region : *regions.getArray())
    {
        auto* pickup = find (lookup, region["pickup"]);
        auto* microphone = find (lookup, region["microphone"]);
        const int low = readInt (region["low"]);
        const int high = readInt (region["high"]);
        const int layer = readInt (region["layer"]);
        const int take = readInt (region["take"]);
        const int root = readInt (region["root"]);
        const bool release = region["kind"].toString() == "release";

        // Also keeps take within the set's arrays, which hold at most 4 sustain and 5 release
        // takes.
        const int takeLimit = release ? guitar.releaseTakes : guitar.sustainTakes;
        // The null tests come before the frame comparison that dereferences both pointers. Missing
        // numbers read 0, so a region without a layer or take counts as layer 0, take 0. The layer
        // of a release region must be in range too, though its slot does not depend on it.
        if (pickup == nullptr
            || (archtop && (microphone == nullptr || microphone->frames != pickup->frames))
            || low < 0 || high > 127 || high < low || root < 0 || root > 127
            || layer < 0 || layer > 3 || take < 0 || take >= takeLimit)
        {
            // Which recording, and what about it: the map names files under the guitar's folder.
            const auto path = [&guitar] (const juce::var& p) { return juce::String (guitar.folder) + "/" + p.toString(); };
            // The branches repeat the order of the checks above, so the message names the first
            // one that failed and the last branch is left with the number ranges.
            juce::String detail;
            if (pickup == nullptr)
                detail = region["pickup"].toString().isEmpty() ? "A region names no pickup recording."
                                                               : "Not found: " + path (region["pickup"]) + ".";
            else if (archtop && microphone == nullptr)
                detail = region["microphone"].toString().isEmpty() ? "No microphone recording for " + path (region["pickup"]) + "."
                                                                   : "Not found: " + path (region["microphone"]) + ".";
            else if (archtop && microphone->frames != pickup->frames)
                detail = path (region["microphone"]) + " has " + juce::String (microphone->frames) + " frames, its pickup recording "
                       + path (region["pickup"]) + " " + juce::String (pickup->frames) + ".";
            else
                detail = "The map's region for " + path (region["pickup"]) + " is out of range.";
            return juce::Result::fail (invalidRecording.getErrorMessage() + " " + detail);
        }

        // The root belongs to the recording, not to the slot: if several regions name one
        // recording, the last one decides.
        pickup->rootNote = root;
        double ratio = 1.0;
        if (sStyle)
        {
            ratio = static_cast<double> (region["tuningRatio"]);
            pickup->tuningRatio = ratio;
        }
        else
        {
            pickup->start = 0;   // mapped notes play from their first frame
        }
        if (microphone != nullptr)
        {
            microphone->rootNote = root;
            microphone->start = 0;
        }

        const int string = sStyle ? readInt (region["string"]) : 0;
        // The negated form also rejects NaN, for which both comparisons are false. A missing ratio
        // reads 0 and fails as well.
        if (sStyle && (string < 0 || string > 5 || ! (ratio >= 0.9 && ratio <= 1.1)))
            return invalidString;

        const auto t = static_cast<size_t> (take);
        // A region from 40 to 42 puts the same recording under keys 40, 41 and 42. Where regions
        // overlap, the later one in the map replaces the earlier. S-style slots ignore the layer
        // and any microphone.
        for (int k = low; k <= high; ++k)
        {
            const auto key = static_cast<size_t> (k);
            if (sStyle)
                set.strings[static_cast<size_t> (string)][t][key] = { pickup, nullptr };
            else if (release)
                set.release[t][key] = { pickup, microphone };
            else
                set.sustain[static_cast<size_t> (layer)][t][key] = { pickup, microphone };
        }
    }

    if (sStyle)
    {
        // Each string must cover 21 keys, from its open note to 20 semitones above, in all 3
        // takes: an open note of 40 needs 40 to 60. Keys beyond that may stay empty.
        for (size_t s = 0; s < 6; ++s)
            for (int k = standardTuning[s]; k <= standardTuning[s] + 20; ++k)
                for (size_t t = 0; t < 3; ++t)
                    if (set.strings[s][t][static_cast<size_t> (k)].pickup == nullptr)
                        return stringGap;
        return juce::Result::ok();
    }

    // Keys 40 to 84 need every layer and take; those outside may stay empty. Only the pickup is
    // tested, since an archtop region without a microphone has already failed.
    for (size_t k = 40; k <= 84; ++k)
    {
        for (size_t layer = 0; layer < 4; ++layer)
            for (int t = 0; t < guitar.sustainTakes; ++t)
                if (set.sustain[layer][static_cast<size_t> (t)][k].pickup == nullptr)
                    return sustainGap;
        for (int t = 0; t < guitar.releaseTakes; ++t)
            if (set.release[static_cast<size_t> (t)][k].pickup == nullptr)
                return releaseGap;
    }

    // S-style maps have returned by now, so their gesture count stays 0.
    return bindGestures (guitar, map["gestures"], lookup, set);
}
} // namespace acoustic
