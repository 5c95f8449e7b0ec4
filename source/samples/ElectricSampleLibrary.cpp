#include "samples/ElectricSampleLibrary.h"

#include "samples/RecordedLeadBank.h"
#include "samples/SampleMaps.h"
#include "shared/Abandonable.h"
#include "shared/UntrustedText.h"
#include "shared/UserFile.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <cstdlib>
#include <functional>
#include <set>
#include <string_view>
#include <vector>

#if ! JUCE_WINDOWS
 #include <dirent.h>
#endif

namespace acoustic
{
namespace
{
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

    // What a guitar folder holds: its recordings, and what the walk left out and why.
    struct Listing
    {
        juce::Array<juce::File> files;
        std::vector<juce::int64> sizes;
        juce::StringArray skipped;   // "<folder> (<why>)", relative to the root
        int otherCase = 0;           // names ending in ".wav" in other letter case, which are not read
        int entries = 0;
        bool stopped = false;
    };

    // A guitar folder holds under a thousand recordings; a walk that meets far more entries has
    // been led somewhere else (a link to a system folder) and stops there.
    constexpr int maximumListedEntries = 20000;
    constexpr int maximumFolderDepth = 24;

    juce::String relativeTo (const juce::File& root, const juce::File& file)
    {
        return pathBelow (root, file);
    }

    // What the folders of a root are, looked at once (on a thread of its own when it may hang).
    struct RootContents
    {
        bool exists = false, isFolder = false, electric = false, notes = false;
        unsigned banks = 0;   // a bit per slot whose folder is there

        bool valid() const noexcept { return electric && notes; }
    };

    RootContents contentsOf (const juce::File& folder)
    {
        RootContents c;
        c.exists = folder.exists();
        c.isFolder = c.exists && folder.isDirectory();
        if (! c.isFolder)
            return c;
        c.electric = folder.getChildFile ("shinyguitar/Samples/electric").isDirectory();
        c.notes = folder.getChildFile ("cedarguitar/notes").isDirectory();
        if (! c.valid())
            return c;
        const auto slot = [&c] (int s) { c.banks |= 1u << s; };
        slot (BankSlot::archtop);
        slot (BankSlot::humbucker);
        if (folder.getChildFile ("brackfen-strat/samples").isDirectory())
            slot (BankSlot::sStyle);
        for (const auto& pickup : pickups)
            if (folder.getChildFile (pickup.folder).isDirectory())
            {
                slot (pickup.mainSlot);
                slot (pickup.muteSlot);
            }
        if (folder.getChildFile ("sg-lead/map.json").existsAsFile())
            slot (leadSlot);
        return c;
    }

    // Nothing when the folder gave no answer within the time (a hung network share).
    std::optional<RootContents> lookAt (const juce::File& folder, int milliseconds, const std::function<bool()>& stop = {})
    {
        return kolvar::runAbandonable<RootContents> ("root:" + folder.getFullPathName(), [folder] { return contentsOf (folder); },
                                                     milliseconds, stop);
    }

    juce::String noAnswerFor (int milliseconds)
    {
        return "gave no answer for " + juce::String (milliseconds / 1000.0, 1) + " s (a stalled network folder or device?)";
    }

    // The folder a listing is in, for the text when it hangs there.
    struct ListingProgress
    {
        void enter (const juce::String& folder)
        {
            const std::lock_guard<std::mutex> held (mutex);
            current = folder;
        }
        juce::String folder() const
        {
            const std::lock_guard<std::mutex> held (mutex);
            return current;
        }

    private:
        mutable std::mutex mutex;
        juce::String current;
    };

    bool holds (const juce::String& folder, const juce::String& path)
    {
        return folder == "/" || path == folder || path.startsWith (folder + "/");
    }

    // Every "*.wav" below a folder, depth first in listing order, hidden files included and
    // symbolic links followed. A folder reached a second time (through a link back into the tree)
    // is not listed again; a link to a folder that holds the guitar's own folder (its parent, the
    // root, "/") would list the whole file system and is skipped, as is a folder that cannot be
    // opened, and the walk stops after maximumListedEntries entries. `top` is the guitar folder's
    // real path.
    void listRecordings (const juce::File& folder, const juce::File& root, const juce::String& top,
                         std::set<juce::String>& visited, Listing& listing, int depth, ListingProgress& progress)
    {
        progress.enter (relativeTo (root, folder));
        if (listing.stopped || ! visited.insert (canonicalPath (folder)).second)
            return;
        if (depth > maximumFolderDepth)
        {
            listing.skipped.add (relativeTo (root, folder) + " (folders nested too deep)");
            return;
        }
       #if ! JUCE_WINDOWS
        // The directory iterator says nothing of a folder it cannot open; it would look empty.
        if (auto* probe = opendir (folder.getFullPathName().toRawUTF8()))
            closedir (probe);
        else
        {
            listing.skipped.add (relativeTo (root, folder) + " (cannot be read: " + juce::String::fromUTF8 (std::strerror (errno)) + ")");
            return;
        }
       #endif
        for (const auto& entry : juce::RangedDirectoryIterator (folder, false, "*", juce::File::findFilesAndDirectories,
                                                                juce::File::FollowSymlinks::noCycles))
        {
            if (++listing.entries > maximumListedEntries)
            {
                listing.skipped.add (relativeTo (root, folder) + " (listing stopped after " + juce::String (maximumListedEntries)
                                     + " entries)");
                listing.stopped = true;
                return;
            }
            const auto file = entry.getFile();
            const auto name = file.getFileName();
            if (entry.isDirectory())
            {
                if (file.isSymbolicLink())
                {
                    const auto target = canonicalPath (file);
                    if (holds (target, top))
                    {
                        const auto realRoot = canonicalPath (root);
                        listing.skipped.add (relativeTo (root, file)
                                             + (holds (realRoot, target)
                                                    ? " (a link back to " + relativeTo (juce::File (realRoot), juce::File (target)) + ")"
                                                    : " (a link to " + target + ", which holds the library)"));
                        continue;
                    }
                }
                listRecordings (file, root, top, visited, listing, depth + 1, progress);
                progress.enter (relativeTo (root, folder));
                if (listing.stopped)
                    return;
            }
            else if (name.matchesWildcard ("*.wav", ! juce::File::areFileNamesCaseSensitive()))
            {
                listing.files.add (file);
                listing.sizes.push_back (entry.getFileSize());
            }
            else if (name.endsWithIgnoreCase (".wav"))
            {
                ++listing.otherCase;
            }
        }
    }

    juce::String skippedText (const juce::StringArray& skipped)
    {
        return skipped.isEmpty() ? juce::String() : "skipped " + skipped.joinIntoString ("; ");
    }
} // namespace

std::atomic<int> SampleLibrary::stallMilliseconds { RecordingQueue::defaultStallMilliseconds };
std::atomic<int> SampleLibrary::answerMilliseconds { 2000 };

SampleLibrary::SampleLibrary() : juce::Thread ("Electric sample loader")
{
    discoveryNote = environmentProblem();
    juce::StringArray unanswered;
    const auto found = findRoot (juce::File::getSpecialLocation (juce::File::currentExecutableFile), &unanswered);
    // KOLVAR_ELECTRIC_SAMPLES is named by its own note already.
    unanswered.removeString (juce::SystemStats::getEnvironmentVariable ("KOLVAR_ELECTRIC_SAMPLES", {}));
    for (const auto& folder : unanswered)
        discoveryNote += juce::String (discoveryNote.isEmpty() ? "" : " ") + folder + " " + noAnswerFor (answerMilliseconds.load())
                       + " and was not used.";
    requestRoot (found, false);
}

// The loading thread never blocks in a read (its workers do, and are left behind when one hangs),
// so it ends within one wait step of being asked; it is never killed.
void SampleLibrary::endThread()
{
    signalThreadShouldExit();
    waitForThreadToExit (-1);
}

SampleLibrary::~SampleLibrary()
{
    endThread();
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

    // Read only when it is a regular file: a pipe there would block every new instance.
    const auto data = kolvar::readUserFile (samplesPathFile(), maximumBytes);
    if (! data || data->getSize() == 0)
        return {};

    const auto* bytes = static_cast<const char*> (data->getData());
    auto size = data->getSize();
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
    const auto contents = lookAt (folder, answerMilliseconds.load());
    return contents && contents->valid();
}

bool SampleLibrary::expectsBank (int slot) const
{
    if (slot < 0 || slot >= bankCount)
        return false;
    const auto contents = lookAt (juce::File (root()), answerMilliseconds.load());
    return contents && ((contents->banks >> slot) & 1u) != 0;
}

juce::String SampleLibrary::environmentProblem()
{
    const auto value = juce::SystemStats::getEnvironmentVariable ("KOLVAR_ELECTRIC_SAMPLES", {});
    if (value.isEmpty())
        return {};
    const auto notUsed = [&value] (const juce::String& why)
    {
        return "KOLVAR_ELECTRIC_SAMPLES (" + value + ") was not used: " + why + ".";
    };
    if (! juce::File::isAbsolutePath (value))
        return notUsed ("not an absolute path");
    const auto contents = lookAt (juce::File (value), answerMilliseconds.load());
    if (! contents)
        return notUsed ("it " + noAnswerFor (answerMilliseconds.load()));
    if (! contents->exists)
        return notUsed ("no such folder");
    if (! contents->isFolder)
        return notUsed ("not a folder");
    if (! contents->electric)
        return notUsed ("it holds no shinyguitar/Samples/electric folder");
    if (! contents->notes)
        return notUsed ("it holds no cedarguitar/notes folder");
    return {};
}

juce::File SampleLibrary::findRoot (const juce::File& executable, juce::StringArray* unanswered)
{
    const auto absolute = [] (const juce::String& path) -> juce::File
    {
        return juce::File::isAbsolutePath (path) ? juce::File (path) : juce::File();
    };
    const auto isValidRoot = [unanswered] (const juce::File& folder)
    {
        const auto contents = lookAt (folder, answerMilliseconds.load());
        if (! contents && unanswered != nullptr)
            unanswered->addIfNotAlreadyThere (folder.getFullPathName());
        return contents && contents->valid();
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

    // Beside the plug-in's bundle (~/.vst3/Samples next to "Kolvar Electric.vst3", or next to an
    // LV2 bundle folder), where a user installs the library beside the plug-in.
    const auto bundle = contents.getFileName() == "Contents" ? contents.getParentDirectory()
                      : executable.getParentDirectory().getFileName().endsWithIgnoreCase (".lv2") ? executable.getParentDirectory()
                                                                                                   : juce::File();
    if (bundle != juce::File())
        if (const auto besideBundle = bundle.getSiblingFile ("Samples"); isValidRoot (besideBundle))
            return besideBundle;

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
    endThread();

    static const juce::StringArray guitarFolders { "shinyguitar", "cedarguitar", "brackfen-strat", "tstyle-gpl", "sg-lead" };
    if (guitarFolders.contains (folder.getFileName(), false))
        folder = folder.getParentDirectory();

    // Looked at on a thread of its own: a folder on a hung share must not hold the message thread.
    const auto contents = lookAt (folder, answerMilliseconds.load());
    if (! contents || ! contents->valid())
    {
        setStatus (withNotes (contents ? juce::String (locateText)
                                       : locateText + juce::String (" ") + folder.getFullPathName() + " "
                                             + noAnswerFor (answerMilliseconds.load()) + "."));
        return;
    }

    {
        const juce::ScopedLock sl (lock);
        rootPath = folder.getFullPathName();
        remember = rememberIt;
    }
    onDisk.store (contents->banks);

    if (isMissing (contents->banks))
    {
        loading.store (true);
        setStatus ("Loading electric guitars...");
        if (! startThread (juce::Thread::Priority::background))
            loading.store (false);
        return;
    }

    rememberRoot (folder.getFullPathName());
    setStatus (withNotes (finalStatus()));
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
bool SampleLibrary::isMissing (unsigned present) const
{
    for (int slot = 0; slot < bankCount; ++slot)
        if (((present >> slot) & 1u) != 0 && banks[slot].load (std::memory_order_acquire) == nullptr)
            return true;
    return false;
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
int SampleLibrary::queueGuitar (RecordingQueue& reader, const GuitarDescriptor& guitar, const juce::File& root, GuitarListing& listing)
{
    if (banks[guitar.slot].load (std::memory_order_acquire) != nullptr)
        return -1;
    const auto folder = root.getChildFile (guitar.folder);
    const auto description = GuitarSample::describeFormat (guitar.sampleRate, guitar.channels, guitar.bytesPerSample);
    listing.needs = "the " + juce::String (guitar.label) + " needs " + description;

    // Listed on a thread of its own, which a hung folder may keep; this one gives up after the
    // stall limit or when asked to stop.
    auto progress = std::make_shared<ListingProgress>();
    auto listed = kolvar::runAbandonable<Listing> ("list:" + folder.getFullPathName(), [folder, root, progress]
    {
        std::set<juce::String> visited;
        Listing found;
        listRecordings (folder, root, canonicalPath (folder), visited, found, 0, *progress);
        return found;
    }, stallMilliseconds.load(), [this] { return threadShouldExit(); });
    if (! listed)
    {
        const auto where = progress->folder();
        listing.abandonedIn = where.isNotEmpty() ? where : relativeTo (root, folder);
        return -1;
    }
    auto& found = *listed;
    listing.skipped = found.skipped;
    listing.otherCase = found.otherCase;
    return reader.add (found.files, [&guitar] (const GuitarSample& sample) {
        return sample.sampleRate == guitar.sampleRate && sample.channels == guitar.channels && sample.bytesPerSample == guitar.bytesPerSample;
    }, std::move (found.sizes));
}

// What went wrong with a batch's first bad file, after the status text that names it.
juce::String SampleLibrary::fileProblem (const RecordingBatch& batch, const juce::Array<juce::File>& files,
                                         const juce::File& root, const juce::String& needs) const
{
    const auto index = batch.stalled >= 0 ? batch.stalled : batch.firstBad;
    const auto& file = files.getReference (index);
    juce::String cause;
    if (batch.stalled >= 0)
        cause = "no data arrived for " + juce::String (stallMilliseconds.load() / 1000.0, 1)
              + " s (a stalled network folder or device?); reading it was abandoned";
    else if (batch.refused)
        cause = "recorded as " + batch.problem + (needs.isNotEmpty() ? "; " + needs : juce::String());
    else
        cause = batch.problem;
    return file.getFileName() + " (" + relativeTo (root, file) + ": " + cause + ")";
}

bool SampleLibrary::loadGuitar (RecordingQueue& reader, int batchNumber, const GuitarDescriptor& guitar, const juce::File& root,
                                const GuitarListing& listing)
{
    if (threadShouldExit())
        return false;
    if (listing.abandonedIn.isNotEmpty())
    {
        setStatus (withNotes ("Incomplete " + juce::String (guitar.label) + " library: expected " + juce::String (guitar.expectedFiles)
                              + " recordings. Listing " + listing.abandonedIn + " " + noAnswerFor (stallMilliseconds.load())
                              + " and was abandoned."));
        return false;
    }
    if (batchNumber < 0)
        return true;

    const auto loadingText = "Loading " + juce::String (guitar.label) + " recordings...";
    setStatus (loadingText);
    auto set = guitar.createSet();
    const auto folder = root.getChildFile (guitar.folder);
    SampleLookup lookup;

    // The files were read by several workers; the recordings enter the set in listing order, and
    // a bad file is reported as the first bad one in that order.
    auto batch = reader.take (batchNumber);
    const auto& files = reader.files (batchNumber);
    const int total = files.size();
    if (batch.stalled >= 0 || batch.firstBad < total)
    {
        setStatus (withNotes ("Invalid source WAV: " + fileProblem (batch, files, root, listing.needs)));
        return false;
    }
    if (threadShouldExit() || batch.stopped)
        return false;

    for (int i = 0; i < total; ++i)
    {
        const auto& file = files.getReference (i);
        auto& sample = batch.samples[static_cast<size_t> (i)];
        sample->gain = guitar.gain;
        if (guitar.fadeFrames > 0)
            sample->fadeFrames = guitar.fadeFrames;
        lookup.emplace (relativeTo (folder, file), sample.get());
        set->bytes += static_cast<juce::int64> (sample->data.getSize());
        set->samples.add (sample.release());
        ++set->count;
    }

    if (set->count != guitar.expectedFiles)
    {
        juce::StringArray found { "found " + juce::String (set->count) + " in " + juce::String (guitar.folder) };
        if (listing.otherCase > 0)
            found.add (juce::String (listing.otherCase) + " more end in \".WAV\" or another letter case, which is not read (rename them to \".wav\")");
        if (listing.skipped.size() > 0)
            found.add (skippedText (listing.skipped));
        setStatus (withNotes ("Incomplete " + juce::String (guitar.label) + " library: expected "
                              + juce::String (guitar.expectedFiles) + " recordings. "
                              + found.joinIntoString ("; ").replaceSection (0, 1, "F") + "."));
        return false;
    }
    runNotes.addArray (listing.skipped);

    const auto bound = bindSampleMap (guitar, guitar.embeddedMap(), lookup, *set);
    if (bound.failed())
    {
        setStatus (withNotes (bound.getErrorMessage()));
        return false;
    }

    if (threadShouldExit())
        return false;
    publish (std::move (set), guitar.slot);
    return true;
}

juce::String SampleLibrary::withNotes (const juce::String& text) const
{
    juce::StringArray notes;
    if (runNotes.size() > 0)
        notes.add (skippedText (runNotes).replaceSection (0, 1, "S") + ".");
    if (discoveryNote.isNotEmpty())
        notes.add (discoveryNote);
    if (notes.isEmpty())
        return text;
    return text + (text.endsWith (".") || text.endsWith (")") ? " " : ". ") + notes.joinIntoString (" ");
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
    RecordingQueue reader (recordingReaders(), [this] { return threadShouldExit(); }, stallMilliseconds.load());
    runNotes.clear();

    // What is on disk was looked at when the root was accepted. Once a folder gives no answer,
    // nothing later is listed: the run ends at that folder, and its share would keep the next
    // listing waiting as long.
    const auto present = onDisk.load();
    const auto onDiskHas = [present] (int slot) { return ((present >> slot) & 1u) != 0; };
    const bool withSStyle = onDiskHas (BankSlot::sStyle);
    GuitarListing archtopListing, humbuckerListing, sStyleListing;
    bool answered = true;
    const auto queue = [&] (const GuitarDescriptor& guitar, GuitarListing& listing)
    {
        if (! answered)
            return -1;
        const int batch = queueGuitar (reader, guitar, folder, listing);
        answered = listing.abandonedIn.isEmpty();
        return batch;
    };
    const int archtop = queue (GuitarDescriptor::archtop(), archtopListing);
    const int humbucker = queue (GuitarDescriptor::humbucker(), humbuckerListing);
    const int sStyle = withSStyle ? queue (GuitarDescriptor::sStyle(), sStyleListing) : -1;

    // A bank's plan (its map.json and the list of its recordings) is made on a thread of its own
    // too; `failure` is the bank's first text, for when its folder gives no answer.
    struct Planned
    {
        RecordedBankPlan plan;
        std::vector<juce::int64> sizes;
    };
    const auto plan = [&] (const juce::File& bankFolder, RecordedBankPlan (*make) (const juce::File&), const char* failure)
    {
        const auto abandoned = [&]
        {
            Planned none;
            none.plan.result = juce::Result::fail (juce::String (failure) + " " + relativeTo (folder, bankFolder) + " "
                                                   + noAnswerFor (stallMilliseconds.load()) + " and was abandoned.");
            return none;
        };
        if (! answered)
            return abandoned();
        auto made = kolvar::runAbandonable<Planned> ("plan:" + bankFolder.getFullPathName(), [bankFolder, make]
        {
            Planned planned { make (bankFolder), {} };
            for (const auto& file : planned.plan.recordings)
                planned.sizes.push_back (file.getSize());
            return planned;
        }, stallMilliseconds.load(), [this] { return threadShouldExit(); });
        answered = made.has_value();
        return made ? std::move (*made) : abandoned();
    };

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
        build.wanted = onDiskHas (pickups[p].mainSlot) && banks[pickups[p].mainSlot].load (std::memory_order_acquire) == nullptr;
        if (! build.wanted)
            continue;
        auto planned = plan (folder.getChildFile (pickups[p].folder), planTStylePickup, "Invalid external T-style bank metadata.");
        build.plan = std::move (planned.plan);
        if (build.plan.result.wasOk())
            build.batch = reader.add (build.plan.recordings, build.plan.accept, std::move (planned.sizes));
    }
    const bool wantLead = onDiskHas (leadSlot) && banks[leadSlot].load (std::memory_order_acquire) == nullptr;
    RecordedBankPlan leadPlan;
    int leadBatch = -1;
    if (wantLead)
    {
        auto planned = plan (folder.getChildFile ("sg-lead"), planRecordedLead, "Incomplete SG Lead recordings or map.");
        leadPlan = std::move (planned.plan);
        if (leadPlan.result.wasOk())
            leadBatch = reader.add (leadPlan.recordings, leadPlan.accept, std::move (planned.sizes));
    }

    if (! loadGuitar (reader, archtop, GuitarDescriptor::archtop(), folder, archtopListing)
        || ! loadGuitar (reader, humbucker, GuitarDescriptor::humbucker(), folder, humbuckerListing))
        return stop();
    if (withSStyle && ! loadGuitar (reader, sStyle, GuitarDescriptor::sStyle(), folder, sStyleListing))
        return stop();

    // The recordings of the banks with their own maps; the text for a bad file names it.
    const auto takeBatch = [&] (int number, juce::String& problem) -> RecordingBatch
    {
        auto batch = reader.take (number);
        const auto& files = reader.files (number);
        if (batch.stalled >= 0 || batch.firstBad < files.size())
            problem = fileProblem (batch, files, folder, {});
        return batch;
    };
    const auto withProblem = [] (const juce::String& text, const juce::String& problem)
    {
        return problem.isEmpty() ? text : text + " " + problem;
    };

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
        juce::String problem;
        const auto result = build.batch >= 0 ? buildTStylePickup (folder.getChildFile (pickup.folder), build.plan, takeBatch (build.batch, problem), bank)
                                             : build.plan.result;
        if (threadShouldExit())
            return stop();
        if (result.failed())
        {
            setStatus (withNotes (withProblem (result.getErrorMessage(), problem)));
            return stop();
        }
        publish (std::move (bank.main), pickup.mainSlot);
        publish (std::move (bank.mute), pickup.muteSlot);
    }

    if (wantLead)
    {
        if (threadShouldExit())
            return stop();
        juce::String problem;
        auto lead = leadBatch >= 0 ? buildRecordedLead (leadPlan, takeBatch (leadBatch, problem)) : nullptr;
        if (threadShouldExit())
            return stop();
        if (lead == nullptr)
        {
            setStatus (withNotes (leadPlan.result.failed() ? leadPlan.result.getErrorMessage()
                                                           : withProblem ("Incomplete SG Lead recordings or map.", problem)));
            return stop();
        }
        publish (std::move (lead), leadSlot);
    }

    if (rememberIt)
        rememberRoot (path);
    setStatus (withNotes (finalStatus()));
    stop();
}
} // namespace acoustic
