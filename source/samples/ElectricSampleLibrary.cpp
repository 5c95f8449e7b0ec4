#include "samples/ElectricSampleLibrary.h"

#include "samples/RecordedLeadBank.h"
#include "samples/SampleMaps.h"
#include "shared/UntrustedText.h"

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <set>
#include <string_view>
#include <vector>

namespace acoustic
{
namespace
{
    constexpr int stopTimeout = 15000;
    const char* const locateText = "Locate Samples containing shinyguitar and cedarguitar.";

    struct Pickup
    {
        const char* folder;
        const char* label;
        int mainSlot, muteSlot;
    };
    constexpr Pickup pickups[] = { { "tstyle-gpl/bridge", "bridge", BankSlot::tStyleBridge, BankSlot::tStyleBridgeMuted },
                                   { "tstyle-gpl/neck", "neck", BankSlot::tStyleNeck, BankSlot::tStyleNeckMuted } };
    constexpr int leadSlot = BankSlot::sgLead;

    juce::String canonicalPath (const juce::File& folder)
    {
       #if JUCE_WINDOWS
        return folder.getFullPathName().toLowerCase();
       #else
        char resolved[PATH_MAX];
        if (realpath (folder.getFullPathName().toRawUTF8(), resolved) != nullptr)
            return juce::String::fromUTF8 (resolved);
        return folder.getFullPathName();
       #endif
    }

    // Every "*.wav" below a folder, depth first in listing order, hidden files included and
    // symbolic links followed. A folder reached a second time (through a link back into the tree
    // or to one of its ancestors) is not listed again, so a looping link cannot hang the load.
    void listRecordings (const juce::File& folder, std::set<juce::String>& visited, juce::Array<juce::File>& found,
                         std::vector<juce::int64>& sizes)
    {
        if (! visited.insert (canonicalPath (folder)).second)
            return;
        for (const auto& entry : juce::RangedDirectoryIterator (folder, false, "*", juce::File::findFilesAndDirectories,
                                                                juce::File::FollowSymlinks::noCycles))
        {
            const auto file = entry.getFile();
            if (entry.isDirectory())
                listRecordings (file, visited, found, sizes);
            else if (file.getFileName().matchesWildcard ("*.wav", ! juce::File::areFileNamesCaseSensitive()))
            {
                found.add (file);
                sizes.push_back (entry.getFileSize());
            }
        }
    }
} // namespace

SampleLibrary::SampleLibrary() : juce::Thread ("Electric sample loader")
{
    requestRoot (findRoot (juce::File::getSpecialLocation (juce::File::currentExecutableFile)), false);
}

SampleLibrary::~SampleLibrary()
{
    stopThread (stopTimeout);
    for (auto& bank : banks)
        bank.store (nullptr, std::memory_order_release);
    sets.clear();
}

//==============================================================================================
juce::File SampleLibrary::samplesPathFile()
{
    return juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory)
        .getChildFile ("Kolvar Audio/Kolvar Electric/samples.path");
}

juce::String SampleLibrary::rememberedRoot()
{
    constexpr juce::int64 maximumBytes = 64 * 1024;   // well above the longest path a system takes

    juce::FileInputStream input (samplesPathFile());
    if (! input.openedOk())
        return {};
    const auto length = input.getTotalLength();
    if (length <= 0 || length > maximumBytes)
        return {};
    juce::MemoryBlock data (static_cast<size_t> (length));
    if (input.read (data.getData(), static_cast<int> (length)) != static_cast<int> (length))
        return {};

    const auto* bytes = static_cast<const char*> (data.getData());
    auto size = data.getSize();
    if (size >= 3 && std::string_view (bytes, 3) == "\xef\xbb\xbf")
    {
        bytes += 3;
        size -= 3;
    }
    if (kolvar::wellFormedUtf8Length (bytes, size) != static_cast<std::ptrdiff_t> (size))
        return {};
    return juce::String::fromUTF8 (bytes, static_cast<int> (size)).trim();
}

bool SampleLibrary::isValidRoot (const juce::File& folder)
{
    return folder.getChildFile ("shinyguitar/Samples/electric").isDirectory()
        && folder.getChildFile ("cedarguitar/notes").isDirectory();
}

juce::File SampleLibrary::findRoot (const juce::File& executable)
{
    const auto absolute = [] (const juce::String& path) -> juce::File
    {
        return juce::File::isAbsolutePath (path) ? juce::File (path) : juce::File();
    };

    const auto fromEnvironment = absolute (juce::SystemStats::getEnvironmentVariable ("KOLVAR_ELECTRIC_SAMPLES", {}));
    if (fromEnvironment != juce::File() && isValidRoot (fromEnvironment))
        return fromEnvironment;

    const auto contents = executable.getParentDirectory().getParentDirectory();
    if (contents.getFileName() == "Contents")
    {
        const auto inBundle = contents.getChildFile ("Resources/Samples");
        if (isValidRoot (inBundle))
            return inBundle;
    }

    const auto beside = executable.getSiblingFile ("Samples");
    if (isValidRoot (beside))
        return beside;

    const auto remembered = absolute (rememberedRoot());
    if (remembered != juce::File() && isValidRoot (remembered))
        return remembered;

    auto folder = executable.getParentDirectory();
    for (int step = 0; step < 10; ++step)
    {
        if (folder.getFileName().startsWithIgnoreCase ("Build") && folder.getSiblingFile ("CMakeLists.txt").existsAsFile())
        {
            const auto samples = folder.getSiblingFile ("Samples");
            if (isValidRoot (samples))
                return samples;
        }
        const auto parent = folder.getParentDirectory();
        if (parent == folder)
            break;
        folder = parent;
    }

    return beside;
}

//==============================================================================================
void SampleLibrary::requestRoot (juce::File folder, bool rememberIt)
{
    if (loading.load())
        return;
    stopThread (stopTimeout);

    static const juce::StringArray guitarFolders { "shinyguitar", "cedarguitar", "brackfen-strat", "tstyle-gpl", "sg-lead" };
    if (guitarFolders.contains (folder.getFileName(), false))
        folder = folder.getParentDirectory();

    if (! isValidRoot (folder))
    {
        setStatus (locateText);
        return;
    }

    {
        const juce::ScopedLock sl (lock);
        rootPath = folder.getFullPathName();
        remember = rememberIt;
    }

    if (isMissing (folder))
    {
        loading.store (true);
        setStatus ("Loading electric guitars...");
        if (! startThread (juce::Thread::Priority::background))
            loading.store (false);
        return;
    }

    rememberRoot (folder.getFullPathName());
    setStatus (finalStatus());
}

juce::String SampleLibrary::status() const
{
    const juce::ScopedLock sl (lock);
    return statusText;
}

void SampleLibrary::setStatus (const juce::String& text)
{
    const juce::ScopedLock sl (lock);
    statusText = text;
}

juce::String SampleLibrary::root() const
{
    const juce::ScopedLock sl (lock);
    return rootPath;
}

bool SampleLibrary::waitUntilReady (int milliseconds)
{
    const auto started = juce::Time::getMillisecondCounterHiRes();
    while (loading.load() && juce::Time::getMillisecondCounterHiRes() - started < milliseconds)
        juce::Thread::sleep (10);
    return banks[0].load (std::memory_order_acquire) != nullptr && banks[1].load (std::memory_order_acquire) != nullptr;
}

//==============================================================================================
bool SampleLibrary::isMissing (const juce::File& folder) const
{
    const auto empty = [this] (int slot) { return banks[slot].load (std::memory_order_acquire) == nullptr; };

    if (empty (0) || empty (1))
        return true;
    if (folder.getChildFile ("brackfen-strat/samples").isDirectory() && empty (2))
        return true;
    for (const auto& pickup : pickups)
        if (folder.getChildFile (pickup.folder).isDirectory() && (empty (pickup.mainSlot) || empty (pickup.muteSlot)))
            return true;
    return folder.getChildFile ("sg-lead/map.json").existsAsFile() && empty (leadSlot);
}

juce::String SampleLibrary::finalStatus() const
{
    const auto has = [this] (int slot) { return banks[slot].load (std::memory_order_acquire) != nullptr; };
    const bool lead = has (leadSlot), sStyle = has (BankSlot::sStyle), bridge = has (BankSlot::tStyleBridge), neck = has (BankSlot::tStyleNeck);

    if (lead && sStyle && bridge && neck)
        return "5 guitars ready / SG Lead articulations";
    if (bridge && neck)
        return sStyle ? "4 guitars ready / T-style bridge, neck and recorded mute"
                      : "3 guitars ready / T-style bridge + neck / S-style not installed";
    if (bridge)
        return "T-style bridge ready / neck bank not installed";
    if (neck)
        return "T-style neck ready / bridge bank not installed";
    if (sStyle)
        return "3 guitars ready / T-style bank not installed";
    return "Archtop + Humbucker ready / optional banks not installed";
}

void SampleLibrary::rememberRoot (const juce::String& path)
{
    const auto file = samplesPathFile();
    if (! file.getParentDirectory().createDirectory())
        return;
    // Written beside the target and moved over it, so a crash never leaves half a path behind.
    juce::TemporaryFile temporary (file);
    if (temporary.getFile().replaceWithText (path, false, false, nullptr))
        temporary.overwriteTargetFileWithTemporary();
}

void SampleLibrary::publish (std::unique_ptr<SampleSet> set, int slot)
{
    auto* published = sets.add (set.release());
    banks[slot].store (published, std::memory_order_release);
}

//==============================================================================================
// Lists a guitar's recordings and queues them for reading; -1 when its slot is filled already.
int SampleLibrary::queueGuitar (RecordingQueue& reader, const GuitarDescriptor& guitar, const juce::File& root)
{
    if (banks[guitar.slot].load (std::memory_order_acquire) != nullptr)
        return -1;
    std::set<juce::String> visited;
    juce::Array<juce::File> files;
    std::vector<juce::int64> sizes;
    listRecordings (root.getChildFile (guitar.folder), visited, files, sizes);
    return reader.add (files, [&guitar] (const GuitarSample& sample) {
        return sample.sampleRate == guitar.sampleRate && sample.channels == guitar.channels && sample.bytesPerSample == guitar.bytesPerSample;
    }, std::move (sizes));
}

bool SampleLibrary::loadGuitar (RecordingQueue& reader, int batchNumber, const GuitarDescriptor& guitar, const juce::File& root)
{
    if (batchNumber < 0)
        return true;

    setStatus ("Loading " + juce::String (guitar.label) + " recordings...");
    auto set = guitar.createSet();
    const auto folder = root.getChildFile (guitar.folder);
    SampleLookup lookup;

    // The files were read by several workers; the recordings enter the set in listing order, and
    // a bad file is reported as the first bad one in that order.
    auto batch = reader.take (batchNumber);
    const auto& files = reader.files (batchNumber);
    const int total = files.size();
    if (threadShouldExit() || (batch.stopped && batch.firstBad >= total))
        return false;
    if (batch.firstBad < total)
    {
        setStatus ("Invalid source WAV: " + files.getReference (batch.firstBad).getFileName());
        return false;
    }

    for (int i = 0; i < total; ++i)
    {
        const auto& file = files.getReference (i);
        auto& sample = batch.samples[static_cast<size_t> (i)];
        sample->gain = guitar.gain;
        if (guitar.fadeFrames > 0)
            sample->fadeFrames = guitar.fadeFrames;
        lookup.emplace (file.getRelativePathFrom (folder).replaceCharacter ('\\', '/'), sample.get());
        set->bytes += static_cast<juce::int64> (sample->data.getSize());
        set->samples.add (sample.release());
        ++set->count;
    }

    if (set->count != guitar.expectedFiles)
    {
        setStatus ("Incomplete " + juce::String (guitar.label) + " library: expected "
                   + juce::String (guitar.expectedFiles) + " recordings.");
        return false;
    }

    const auto bound = bindSampleMap (guitar, guitar.embeddedMap(), lookup, *set);
    if (bound.failed())
    {
        setStatus (bound.getErrorMessage());
        return false;
    }

    if (threadShouldExit())
        return false;
    publish (std::move (set), guitar.slot);
    return true;
}

void SampleLibrary::run()
{
    juce::String path;
    bool rememberIt = false;
    {
        const juce::ScopedLock sl (lock);
        path = rootPath;
        rememberIt = remember;
    }
    const juce::File folder (path);
    const auto stop = [this] { loading.store (false); };

    // Every bank's recordings are queued up front and read by one set of workers, one bank after
    // the other, so that they stay busy while this thread binds and publishes the banks. Banks
    // are still announced and published in order, and a failure ends the run as before: what
    // was read ahead for later banks is then dropped unpublished.
    RecordingQueue reader (recordingReaders(), [this] { return threadShouldExit(); });

    const bool withSStyle = folder.getChildFile ("brackfen-strat/samples").isDirectory();
    const int archtop = queueGuitar (reader, GuitarDescriptor::archtop(), folder);
    const int humbucker = queueGuitar (reader, GuitarDescriptor::humbucker(), folder);
    const int sStyle = withSStyle ? queueGuitar (reader, GuitarDescriptor::sStyle(), folder) : -1;

    struct PickupBuild
    {
        bool wanted = false;
        RecordedBankPlan plan;
        int batch = -1;
    };
    std::array<PickupBuild, 2> pickupBuilds;
    for (size_t p = 0; p < pickupBuilds.size(); ++p)
    {
        auto& build = pickupBuilds[p];
        const auto pickupFolder = folder.getChildFile (pickups[p].folder);
        build.wanted = pickupFolder.isDirectory() && banks[pickups[p].mainSlot].load (std::memory_order_acquire) == nullptr;
        if (! build.wanted)
            continue;
        build.plan = planTStylePickup (pickupFolder);
        if (build.plan.result.wasOk())
            build.batch = reader.add (build.plan.recordings, build.plan.accept);
    }
    const bool wantLead = folder.getChildFile ("sg-lead/map.json").existsAsFile() && banks[leadSlot].load (std::memory_order_acquire) == nullptr;
    RecordedBankPlan leadPlan;
    int leadBatch = -1;
    if (wantLead)
    {
        leadPlan = planRecordedLead (folder.getChildFile ("sg-lead"));
        if (leadPlan.result.wasOk())
            leadBatch = reader.add (leadPlan.recordings, leadPlan.accept);
    }

    if (! loadGuitar (reader, archtop, GuitarDescriptor::archtop(), folder)
        || ! loadGuitar (reader, humbucker, GuitarDescriptor::humbucker(), folder))
        return stop();
    if (withSStyle && ! loadGuitar (reader, sStyle, GuitarDescriptor::sStyle(), folder))
        return stop();

    for (size_t p = 0; p < pickupBuilds.size(); ++p)
    {
        const auto& pickup = pickups[p];
        auto& build = pickupBuilds[p];
        if (! build.wanted)
            continue;
        if (threadShouldExit())
            return stop();

        setStatus ("Loading T-style " + juce::String (pickup.label) + " recordings...");
        TStylePickupBank bank;
        const auto result = build.batch >= 0 ? buildTStylePickup (folder.getChildFile (pickup.folder), build.plan, reader.take (build.batch), bank)
                                             : build.plan.result;
        if (threadShouldExit())
            return stop();
        if (result.failed())
        {
            setStatus (result.getErrorMessage());
            return stop();
        }
        publish (std::move (bank.main), pickup.mainSlot);
        publish (std::move (bank.mute), pickup.muteSlot);
    }

    if (wantLead)
    {
        if (threadShouldExit())
            return stop();
        auto lead = leadBatch >= 0 ? buildRecordedLead (leadPlan, reader.take (leadBatch)) : nullptr;
        if (threadShouldExit())
            return stop();
        if (lead == nullptr)
        {
            setStatus ("Incomplete SG Lead recordings or map.");
            return stop();
        }
        publish (std::move (lead), leadSlot);
    }

    if (rememberIt)
        rememberRoot (path);
    setStatus (finalStatus());
    stop();
}
} // namespace acoustic
