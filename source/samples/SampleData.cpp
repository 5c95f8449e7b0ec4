#include "samples/SampleData.h"

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>
#include <thread>

#include "shared/Abandonable.h"
#include "shared/UserFile.h"

#if JUCE_LINUX
 #include <sched.h>
#endif

namespace acoustic
{
namespace
{
    juce::uint32 readU32 (const juce::uint8* p) noexcept
    {
        return static_cast<juce::uint32> (p[0]) | (static_cast<juce::uint32> (p[1]) << 8)
             | (static_cast<juce::uint32> (p[2]) << 16) | (static_cast<juce::uint32> (p[3]) << 24);
    }

    juce::uint16 readU16 (const juce::uint8* p) noexcept
    {
        return static_cast<juce::uint16> (p[0] | (p[1] << 8));
    }

    bool isId (const juce::uint8* p, const char* id) noexcept
    {
        return std::memcmp (p, id, 4) == 0;
    }

    template <int bytes>
    int sampleAt (const juce::uint8* p) noexcept
    {
        if constexpr (bytes == 2)
            return static_cast<juce::int16> (p[0] | (p[1] << 8));
        else
            return static_cast<juce::int32> (static_cast<juce::uint32> (p[0]) << 8 | static_cast<juce::uint32> (p[1]) << 16
                                             | static_cast<juce::uint32> (p[2]) << 24) >> 8;
    }

    // The same value read with one load: for 24-bit samples four bytes, the last belonging to
    // what follows, so only where that is still inside the data.
    template <int bytes>
    int wideSampleAt (const juce::uint8* p) noexcept
    {
        if constexpr (bytes == 2)
        {
            juce::int16 value;
            std::memcpy (&value, p, sizeof (value));
            return juce::ByteOrder::swapIfBigEndian (value);
        }
        else
        {
            juce::uint32 word;
            std::memcpy (&word, p, sizeof (word));
            return static_cast<juce::int32> (juce::ByteOrder::swapIfBigEndian (word) << 8) >> 8;
        }
    }

    // The largest absolute sample over every channel of frames 0, 4, 8, ... This pass touches the
    // whole recording right after it is read, so it reads each value with one load and keeps
    // several independent highs and lows instead of one chain of absolute values. The wide loop
    // stops while a later group of four frames exists, so its loads stay inside the data.
    template <int bytes>
    int peakOfEveryFourthFrame (const juce::uint8* pcm, size_t frames, int channels) noexcept
    {
        const auto step = static_cast<size_t> (4 * channels * bytes);
        const auto groups = (frames + 3) / 4;
        const auto* p = pcm;
        int high[4] {}, low[4] {};
        size_t g = 0;
        if (channels == 1)
        {
            for (; g + 5 <= groups; g += 4, p += 4 * step)
                for (size_t lane = 0; lane < 4; ++lane)
                {
                    const int v = wideSampleAt<bytes> (p + lane * step);
                    high[lane] = std::max (high[lane], v);
                    low[lane] = std::min (low[lane], v);
                }
        }
        else
        {
            for (; g + 3 <= groups; g += 2, p += 2 * step)
                for (size_t lane = 0; lane < 4; ++lane)
                {
                    const int v = wideSampleAt<bytes> (p + (lane >> 1) * step + (lane & 1) * bytes);
                    high[lane] = std::max (high[lane], v);
                    low[lane] = std::min (low[lane], v);
                }
        }
        for (; g < groups; ++g, p += step)
            for (int c = 0; c < channels; ++c)
            {
                const int v = sampleAt<bytes> (p + c * bytes);
                high[0] = std::max (high[0], v);
                low[0] = std::min (low[0], v);
            }
        int loudest = 0;
        for (size_t lane = 0; lane < 4; ++lane)
            loudest = std::max ({ loudest, high[lane], -low[lane] });
        return loudest;
    }

    // Fresh memory for many recordings at once. One allocation this large is one mapping of its
    // own, which the workers fill side by side; one per recording would make each worker change
    // the process's mappings while the others take page faults, and they would queue for it.
    // (Huge pages were tried: clearing fresh 2 MiB pages often cost more than the 4 KiB faults they
    // spare, and they may stall in compaction.) Null when there is no such memory.
    std::shared_ptr<void> sharedBlock (size_t bytes)
    {
        auto* base = bytes > 0 ? std::malloc (bytes) : nullptr;
        if (base == nullptr)
            return {};
        try
        {
            return std::shared_ptr<void> (base, [] (void* p) { std::free (p); });
        }
        catch (const std::bad_alloc&)
        {
            return {};   // the deleter has run
        }
    }
} // namespace

//==============================================================================================
void SampleBytes::setSize (size_t newSize, bool initialiseToZero)
{
    if (block != nullptr)
    {
        juce::MemoryBlock copy (slice, std::min (newSize, sliceSize));
        reset();
        own = std::move (copy);
    }
    own.setSize (newSize, initialiseToZero);
}

bool SampleBytes::operator== (const SampleBytes& other) const noexcept
{
    return getSize() == other.getSize() && (getSize() == 0 || std::memcmp (getData(), other.getData(), getSize()) == 0);
}

void SampleBytes::reset() noexcept
{
    own.reset();
    block.reset();
    slice = nullptr;
    sliceSize = 0;
}

void SampleBytes::useSlice (std::shared_ptr<void> sharedBlock, void* start, size_t size) noexcept
{
    own.reset();
    block = std::move (sharedBlock);
    slice = start;
    sliceSize = size;
}

//==============================================================================================
juce::String pathBelow (const juce::File& folder, const juce::File& file)
{
    const auto base = folder.getFullPathName();
    const auto path = file.getFullPathName();
    if (path == base)
        return ".";
    const auto separator = juce::File::getSeparatorString();
    const auto prefix = base.endsWith (separator) ? base : base + separator;
    return (path.startsWith (prefix) ? path.substring (prefix.length()) : path).replaceCharacter ('\\', '/');
}

int recordingReaders()
{
    int cores = static_cast<int> (std::thread::hardware_concurrency());
   #if JUCE_LINUX
    // The cores this process may run on, which a host or a task set can narrow.
    cpu_set_t allowed;
    CPU_ZERO (&allowed);
    if (sched_getaffinity (0, sizeof (allowed), &allowed) == 0)
        cores = CPU_COUNT (&allowed);
   #endif
    return juce::jlimit (1, 8, cores);
}

//==============================================================================================
namespace
{
    juce::uint32 nowMilliseconds() noexcept { return std::max<juce::uint32> (1, juce::Time::getMillisecondCounter()); }
} // namespace

struct RecordingQueue::Batch
{
    juce::Array<juce::File> files;
    std::function<bool (const GuitarSample&)> accept;
    std::vector<juce::int64> sizes, offsets;
    std::shared_ptr<void> block;
    RecordingBatch result;
    std::unique_ptr<std::atomic<juce::uint32>[]> progress;   // per file: when its read last gave data, 0 = not being read
    int first = 0;   // number of the batch's first file over all batches
    int done = 0;
    bool taken = false;
};

struct RecordingQueue::State
{
    std::function<bool()> shouldStop;
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<std::unique_ptr<Batch>> batches;
    int queued = 0, next = 0, current = 0;    // files added, files handed out, batch of the next file
    int firstBad = INT_MAX;                   // over all files, in the order added
    std::atomic<bool> closing { false };
    int running = 0;                          // workers that have not ended
};

RecordingQueue::RecordingQueue (int workers, std::function<bool()> stop, int stallMilliseconds)
    : state (std::make_shared<State>()), stallLimit (std::max (1, stallMilliseconds))
{
    state->shouldStop = std::move (stop);
    for (int w = 0; w < workers; ++w)
    {
        {
            const std::lock_guard<std::mutex> held (state->mutex);
            ++state->running;
        }
        const auto started = juce::Thread::launch (juce::Thread::Priority::background, [shared = state]
        {
            juce::Thread::setCurrentThreadName ("Electric sample reader");
            work (shared);
        });
        if (! started)
        {
            const std::lock_guard<std::mutex> held (state->mutex);
            --state->running;
            break;
        }
        ++workerCount;
    }
}

RecordingQueue::~RecordingQueue()
{
    std::unique_lock<std::mutex> held (state->mutex);
    state->closing = true;
    state->changed.notify_all();
    // Workers end between two chunks of a file; one that does not in this time is in a read that
    // hangs, and is left to end by itself.
    constexpr auto grace = std::chrono::milliseconds (250);
    if (! state->changed.wait_for (held, grace, [this] { return state->running == 0; }))
        kolvar::keepModuleLoaded();
}

int RecordingQueue::add (const juce::Array<juce::File>& files, std::function<bool (const GuitarSample&)> accept,
                         std::vector<juce::int64> sizes)
{
    auto batch = std::make_unique<Batch>();
    batch->files = files;
    batch->accept = std::move (accept);
    const int total = files.size();
    batch->result.samples.resize (static_cast<size_t> (total));
    batch->progress = std::make_unique<std::atomic<juce::uint32>[]> (static_cast<size_t> (total));

    // Each file gets a cache-line aligned place in the block, sized as listed; one whose size has
    // changed since is read into a block of its own.
    constexpr juce::int64 alignment = 64;
    if (sizes.size() != static_cast<size_t> (total))
    {
        sizes.resize (static_cast<size_t> (total));
        for (int i = 0; i < total; ++i)
            sizes[static_cast<size_t> (i)] = files.getReference (i).getSize();
    }
    batch->sizes = std::move (sizes);
    batch->offsets.resize (static_cast<size_t> (total));
    juce::int64 bytes = 0;
    for (int i = 0; i < total; ++i)
    {
        auto& size = batch->sizes[static_cast<size_t> (i)];
        size = std::max<juce::int64> (0, size);
        batch->offsets[static_cast<size_t> (i)] = bytes;
        bytes += (size + alignment - 1) / alignment * alignment;
    }
    if (bytes > 0 && static_cast<juce::uint64> (bytes) <= std::numeric_limits<size_t>::max())
        batch->block = sharedBlock (static_cast<size_t> (bytes));

    int number = 0;
    {
        const std::lock_guard<std::mutex> held (state->mutex);
        batch->first = state->queued;
        state->queued += total;
        number = static_cast<int> (state->batches.size());
        state->batches.push_back (std::move (batch));
    }
    state->changed.notify_all();
    return number;
}

// Reads the next file, if there is one before `limit`, with the lock released meanwhile; false
// when none is left.
bool RecordingQueue::readOne (State& s, std::unique_lock<std::mutex>& held, int limit)
{
    if (s.closing || s.next >= std::min (s.queued, limit))
        return false;
    const int n = s.next++;
    while (n >= s.batches[static_cast<size_t> (s.current)]->first + s.batches[static_cast<size_t> (s.current)]->files.size())
        ++s.current;
    auto& batch = *s.batches[static_cast<size_t> (s.current)];
    const int i = n - batch.first;
    const bool skip = n > s.firstBad;
    // Asked with the lock held: once the queue is closing, nobody calls it any more.
    const bool stopped = ! skip && s.shouldStop();
    held.unlock();

    bool bad = false, refused = false;
    juce::String problem;
    std::unique_ptr<GuitarSample> sample;
    if (! skip && ! stopped)
    {
        const auto at = static_cast<size_t> (i);
        auto& progress = batch.progress[at];
        progress = nowMilliseconds();
        sample = std::make_unique<GuitarSample>();
        auto* base = static_cast<juce::uint8*> (batch.block.get());
        auto* room = base != nullptr ? base + batch.offsets[at] : nullptr;
        const auto keepGoing = [&s, &progress] (size_t)
        {
            progress = nowMilliseconds();
            return ! s.closing.load();
        };
        if (! sample->load (batch.files.getReference (i), batch.block, room, static_cast<size_t> (batch.sizes[at]), problem, keepGoing))
            bad = true;
        else if (! batch.accept (*sample))
        {
            bad = refused = true;
            problem = GuitarSample::describeFormat (sample->sampleRate, sample->channels, sample->bytesPerSample);
        }
        if (bad)
            sample.reset();
        progress = 0;
    }

    held.lock();
    if (batch.taken)
        return true;   // given up on (a stall elsewhere in it, or a stop): what was read is dropped
    if (sample != nullptr)
        batch.result.samples[static_cast<size_t> (i)] = std::move (sample);
    if (bad && ! s.closing)
    {
        s.firstBad = std::min (s.firstBad, n);
        if (i < batch.result.firstBad)
        {
            batch.result.firstBad = i;
            batch.result.problem = problem;
            batch.result.refused = refused;
        }
    }
    // Passed over for a bad file in an earlier batch: this batch is incomplete, not bad.
    if (stopped || (skip && i < batch.result.firstBad) || (bad && s.closing))
        batch.result.stopped = true;
    if (++batch.done == batch.files.size())
        s.changed.notify_all();
    return true;
}

void RecordingQueue::work (std::shared_ptr<State> s)
{
    std::unique_lock<std::mutex> held (s->mutex);
    for (;;)
    {
        if (readOne (*s, held))
            continue;
        if (s->closing)
            break;
        s->changed.wait (held);
    }
    --s->running;
    s->changed.notify_all();
}

RecordingBatch RecordingQueue::take (int number)
{
    auto& s = *state;
    std::unique_lock<std::mutex> held (s.mutex);
    auto& batch = *s.batches[static_cast<size_t> (number)];
    jassert (! batch.taken);
    // Only this batch's own files: one of a later batch may hang and would hold back a batch that
    // is already complete.
    const int end = batch.first + batch.files.size();
    constexpr auto step = std::chrono::milliseconds (20);
    while (batch.done < batch.files.size())
    {
        if (workerCount == 0)
        {
            if (! readOne (s, held, end))
                s.changed.wait_for (held, step);
            continue;
        }
        s.changed.wait_for (held, step);
        if (batch.done == batch.files.size())
            break;
        if (s.shouldStop())
        {
            batch.result.stopped = true;
            break;
        }
        // A hung read of an earlier batch ties up a worker this batch may be waiting for.
        const auto now = nowMilliseconds();
        bool stalled = false;
        for (int b = 0; b <= number && ! stalled; ++b)
        {
            const auto& other = *s.batches[static_cast<size_t> (b)];
            for (int i = 0; i < other.files.size() && ! stalled; ++i)
            {
                const juce::uint32 since = other.progress[static_cast<size_t> (i)];
                if (since != 0 && now - since >= static_cast<juce::uint32> (stallLimit))
                {
                    stalled = true;
                    if (b == number)
                        batch.result.stalled = i;
                }
            }
        }
        if (stalled)
        {
            batch.result.stopped = true;
            break;
        }
    }
    batch.taken = true;
    auto result = std::move (batch.result);
    batch.result = {};
    return result;
}

const juce::Array<juce::File>& RecordingQueue::files (int number) const
{
    const std::lock_guard<std::mutex> held (state->mutex);
    return state->batches[static_cast<size_t> (number)]->files;
}

int RecordingQueue::slowestRead (int number, juce::uint32& milliseconds) const
{
    const std::lock_guard<std::mutex> held (state->mutex);
    const auto& batch = *state->batches[static_cast<size_t> (number)];
    const auto now = nowMilliseconds();
    int slowest = -1;
    milliseconds = 0;
    for (int i = 0; i < batch.files.size(); ++i)
    {
        const juce::uint32 since = batch.progress[static_cast<size_t> (i)];
        if (since != 0 && (slowest < 0 || now - since > milliseconds))
        {
            slowest = i;
            milliseconds = now - since;
        }
    }
    return slowest;
}

RecordingBatch readRecordings (const juce::Array<juce::File>& files, int workers,
                               std::function<bool (const GuitarSample&)> accept, std::function<bool()> shouldStop)
{
    RecordingQueue reader (workers - 1, std::move (shouldStop));
    return reader.take (reader.add (files, std::move (accept)));
}

//==============================================================================================
juce::String GuitarSample::describeFormat (int rate, int channelCount, int bytes)
{
    return juce::String (rate) + " Hz, " + juce::String (channelCount) + (channelCount == 1 ? " channel, " : " channels, ")
         + juce::String (bytes * 8) + "-bit";
}

bool GuitarSample::load (const juce::File& file)
{
    juce::String ignored;
    return load (file, ignored);
}

bool GuitarSample::load (const juce::File& file, juce::String& problem)
{
    return load (file, {}, nullptr, 0, problem, {});
}

bool GuitarSample::load (const juce::File& file, const std::shared_ptr<void>& block, juce::uint8* room, size_t roomSize,
                         juce::String& problem, const std::function<bool (size_t)>& keepGoing)
{
    data.reset();
    dataOffset = 0;
    frames = 0;
    channels = 0;

    // One read straight into the final place: the whole file stays in memory as it is on disk.
    // Opened without blocking, and only as a regular file: a pipe or a device here would hang or
    // flood the loader.
    auto in = kolvar::UserFile::open (file, problem);
    if (! in)
        return false;
    const auto size = in->size();
    if (size < 44)
    {
        problem = size == 0 ? "empty file" : "too short for a WAV file";
        return false;
    }
    if (room != nullptr && static_cast<juce::uint64> (size) <= roomSize)
    {
        data.useSlice (block, room, static_cast<size_t> (size));
    }
    else
    {
        try
        {
            data.setSize (static_cast<size_t> (size));
        }
        catch (const std::bad_alloc&)
        {
            data.reset();
            problem = "not enough memory for " + juce::File::descriptionOfSizeInBytes (size);
            return false;
        }
    }
    if (! in->read (data.getData(), static_cast<size_t> (size), problem, keepGoing))
    {
        data.reset();
        return false;
    }
    if (const auto* wrong = parse())
    {
        problem = wrong;
        data.reset();
        return false;
    }
    return true;
}

const char* GuitarSample::parse()
{
    const auto size = static_cast<juce::int64> (data.getSize());
    const auto* bytes = static_cast<const juce::uint8*> (data.getData());
    if (size < 44 || ! isId (bytes, "RIFF") || ! isId (bytes + 8, "WAVE"))
        return "not a WAV file";

    bool acceptable = false;
    bool sawData = false;
    int fmtChannels = 0, fmtBytes = 0;
    juce::int64 fmtRate = 0;
    juce::int64 payloadOffset = 0, payloadSize = 0;
    const char* const unsupported = "not 16- or 24-bit PCM in one or two channels";

    for (juce::int64 pos = 12; pos + 8 <= size;)
    {
        const auto* header = bytes + pos;
        const auto chunkSize = static_cast<juce::int64> (readU32 (header + 4));
        const auto payload = pos + 8;
        if (chunkSize > size - payload)
            return "damaged: a chunk runs past the end of the file";

        const auto* body = bytes + payload;
        if (isId (header, "fmt ") && chunkSize >= 16)
        {
            const int tag = readU16 (body);
            const int bits = readU16 (body + 14);
            fmtChannels = readU16 (body + 2);
            fmtRate = static_cast<juce::int64> (readU32 (body + 4));
            fmtBytes = bits / 8;

            const bool pcm = tag == 1 || (tag == 0xFFFE && chunkSize >= 40 && readU16 (body + 24) == 1);
            acceptable = pcm && (bits == 16 || bits == 24) && (fmtChannels == 1 || fmtChannels == 2)
                      && fmtRate > 0 && fmtRate <= std::numeric_limits<int>::max();
        }
        else if (isId (header, "data"))
        {
            if (! acceptable)
                return unsupported;
            sawData = true;
            payloadOffset = payload;
            payloadSize = chunkSize;
        }

        pos = payload + chunkSize + (chunkSize & 1);
    }

    if (! acceptable)
        return unsupported;
    if (! sawData)
        return "no audio data";

    // Everything derived from the payload uses the format in force after the whole walk, so a
    // later "fmt " chunk cannot make frames reach past the data.
    const auto frameBytes = static_cast<juce::int64> (fmtChannels) * fmtBytes;
    const auto frameCount = payloadSize / frameBytes;
    if (frameCount < 4)
        return "fewer than 4 frames of audio";
    if (frameCount > std::numeric_limits<int>::max())
        return "too long";

    channels = fmtChannels;
    bytesPerSample = fmtBytes;
    sampleRate = static_cast<int> (fmtRate);
    dataOffset = payloadOffset;
    frames = static_cast<int> (frameCount);

    // Peak over every fourth frame, in integers; the scale is applied once.
    const auto* pcm = bytes + dataOffset;
    const auto loudest = bytesPerSample == 2 ? peakOfEveryFourthFrame<2> (pcm, static_cast<size_t> (frames), channels)
                                             : peakOfEveryFourthFrame<3> (pcm, static_cast<size_t> (frames), channels);
    peak = static_cast<float> (loudest) * (bytesPerSample == 2 ? 1.0f / 32768.0f : 1.0f / 8388608.0f);

    const float threshold = 2.0f * std::max (0.004f * peak, 0.00008f);
    const auto scan = std::min (2 * static_cast<juce::int64> (sampleRate), static_cast<juce::int64> (frames) - 1);
    for (juce::int64 k = 0; k < scan; ++k)
    {
        const auto f = static_cast<int> (k);
        if (std::abs (decode (0, f)) + std::abs (decode (channels - 1, f)) > threshold)
        {
            start = static_cast<int> (std::max<juce::int64> (0, k - sampleRate / 500));
            break;
        }
    }
    return nullptr;
}

float GuitarSample::decode (int channel, int frame) const noexcept
{
    const auto* p = static_cast<const juce::uint8*> (data.getData()) + dataOffset
                  + (static_cast<juce::int64> (frame) * channels + std::min (channel, channels - 1)) * bytesPerSample;
    if (bytesPerSample == 2)
        return static_cast<float> (static_cast<juce::int16> (p[0] | (p[1] << 8))) * (1.0f / 32768.0f);

    const auto value = static_cast<juce::int32> (static_cast<juce::uint32> (p[0]) << 8
                                                 | static_cast<juce::uint32> (p[1]) << 16
                                                 | static_cast<juce::uint32> (p[2]) << 24) >> 8;
    return static_cast<float> (value) * (1.0f / 8388608.0f);
}

float GuitarSample::read (int channel, int frame) const noexcept
{
    if (frame < 0 || frame >= frames || channels < 1)
        return 0.0f;
    return decode (std::max (0, channel), frame);
}

float GuitarSample::interpolate (int channel, double position) const noexcept
{
    if (! (position > -3.0 && position < static_cast<double> (frames) + 1.0))
        return 0.0f;   // also catches NaN; no frame of the kernel can lie inside the recording

    const int i = static_cast<int> (position);
    const auto t = static_cast<float> (position - i);
    float xm1, x0, x1, x2;
    if (i >= 1 && i + 2 < frames)
    {
        const int c = std::max (0, channel);
        xm1 = decode (c, i - 1);
        x0 = decode (c, i);
        x1 = decode (c, i + 1);
        x2 = decode (c, i + 2);
    }
    else
    {
        xm1 = read (channel, i - 1);
        x0 = read (channel, i);
        x1 = read (channel, i + 1);
        x2 = read (channel, i + 2);
    }

    auto value = x0 + 0.5f * t * ((x1 - xm1) + t * ((2.0f * xm1 - 5.0f * x0 + 4.0f * x1 - x2) + t * (3.0f * (x0 - x1) + x2 - xm1)));
    if (fadeFrames > 0)
        value *= static_cast<float> (juce::jlimit (0.0, 1.0, (frames - position) / fadeFrames));
    return value;
}

const GuitarSample* SampleSet::find (int string, int layer, int key, int& root) const noexcept
{
    if (static_cast<unsigned> (string) > 5u || static_cast<unsigned> (layer) > 2u || static_cast<unsigned> (key) > 127u)
        return nullptr;
    if (! mapped)
        return nullptr;

    const auto& slot = perString ? strings[static_cast<size_t> (string)][0][static_cast<size_t> (key)]
                                 : sustain[static_cast<size_t> (layer)][0][static_cast<size_t> (key)];
    if (slot.pickup == nullptr)
        return nullptr;
    root = slot.pickup->rootNote;
    return slot.pickup;
}
} // namespace acoustic
