#pragma once

#include "shared/GuitarTypes.h"

#include <juce_core/juce_core.h>

#include <array>
#include <climits>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

namespace acoustic
{
//==============================================================================================
// The bytes of one recording: a block of its own, or a slice of a block shared with the other
// recordings read alongside it (each of them keeps that block alive). Read-only once published.
class SampleBytes
{
public:
    void* getData() noexcept { return block != nullptr ? slice : own.getData(); }
    const void* getData() const noexcept { return block != nullptr ? slice : own.getData(); }
    size_t getSize() const noexcept { return block != nullptr ? sliceSize : own.getSize(); }

    // Makes the bytes a block of their own, keeping what fits, as juce::MemoryBlock::setSize.
    void setSize (size_t newSize, bool initialiseToZero = false);
    void reset() noexcept;

    // Same bytes, as juce::MemoryBlock compares.
    bool operator== (const SampleBytes& other) const noexcept;

    // Makes the bytes a slice of a shared block.
    void useSlice (std::shared_ptr<void> sharedBlock, void* start, size_t size) noexcept;

private:
    juce::MemoryBlock own;
    std::shared_ptr<void> block;
    void* slice = nullptr;
    size_t sliceSize = 0;
};

class RecordingQueue;

//==============================================================================================
// One recording in memory: the whole WAV file as read from disk, decoded on the fly at each read.
// Written by the loader thread before its set is published, read-only afterwards.
struct GuitarSample
{
    SampleBytes data;              // the complete file
    juce::int64 dataOffset = 0;    // byte offset of the PCM payload within data
    int frames = 0;
    int channels = 0;              // 1 or 2
    int sampleRate = 48000;
    int start = 0;                 // first frame to play (onset minus 2 ms)
    int rootNote = -1;
    int bytesPerSample = 3;        // 2 or 3
    int fadeFrames = 0;            // linear fade-out before the last frame, 0 = none
    float gain = 1.0f;
    float peak = 0.0f;
    double tuningRatio = 1.0;      // playback-rate correction, above 1 raises the pitch

    // Reads and checks a 16/24-bit PCM WAV file (mono or stereo). False leaves the sample unusable
    // and, in the second form, says why (what the file is, the system's error, what is wrong).
    bool load (const juce::File& file);
    bool load (const juce::File& file, juce::String& problem);

    // "44100 Hz, 1 channel, 24-bit", as the format of a recording is reported.
    static juce::String describeFormat (int sampleRate, int channels, int bytesPerSample);

    // The sample value of a frame; 0 outside the recording, channels above the last read the last.
    float read (int channel, int frame) const noexcept;

    // Catmull-Rom value at a fractional frame position, with the end fade applied.
    float interpolate (int channel, double position) const noexcept;

private:
    friend class RecordingQueue;
    // Reads into the room given when the file fits it, into a block of its own otherwise, asking
    // keepGoing (when given) before each chunk of the file.
    bool load (const juce::File& file, const std::shared_ptr<void>& block, juce::uint8* room, size_t roomSize,
               juce::String& problem, const std::function<bool (size_t)>& keepGoing);
    const char* parse();   // null when the bytes are an acceptable recording, else what is wrong
    float decode (int channel, int frame) const noexcept;   // no range checks
};

//==============================================================================================
// Recordings read together: in the order listed, null where one failed.
struct RecordingBatch
{
    std::vector<std::unique_ptr<GuitarSample>> samples;
    int firstBad = INT_MAX;   // index of the first that did not load or was not accepted
    juce::String problem;     // why that one failed: the reader's words, or its format when refused
    bool refused = false;     // it loaded, but the accept rule refused it
    int stalled = -1;         // index of a file whose read gave no data for the stall limit
    bool stopped = false;     // shouldStop said so (or a stall ended the wait) before every file was read
};

// Reads batches of recordings with a few workers, file after file in the order the batches were
// added, so that the workers stay busy from one batch into the next. Each batch is read into one
// block of memory its recordings share, laid out in list order. Within a batch, once a bad file is
// met, files listed after it are not read; nor are later batches, as a load ends at a bad file.
//
// A read can hang (a stalled network folder): the workers share their state with the queue, so a
// worker caught in one is left behind when the queue goes and ends by itself whenever the read
// returns; nothing waits for it, and nothing it touches goes away before it does.
class RecordingQueue
{
public:
    // shouldStop is asked by every worker before each file, and by take while it waits. A file whose
    // read gives no data for stallMilliseconds makes take give up on its batch.
    RecordingQueue (int workers, std::function<bool()> shouldStop, int stallMilliseconds = defaultStallMilliseconds);
    ~RecordingQueue();   // abandons what is not read yet; waits briefly for the workers, never for a hung read

    static constexpr int defaultStallMilliseconds = 20000;

    // Queues the files; accept decides whether a recording that loaded may stay. Returns the
    // batch's number for take. Sizes, when given, are the files' sizes as listed (a listing has
    // them at hand); otherwise they are looked up here.
    int add (const juce::Array<juce::File>& files, std::function<bool (const GuitarSample&)> accept,
             std::vector<juce::int64> sizes = {});

    // Waits until every file of the batch is done and hands its recordings over; once per batch.
    // Without workers it reads them itself. Ends early, with `stopped` set, when shouldStop says
    // so or one of the batch's reads stalls (`stalled` then names it).
    RecordingBatch take (int batch);

    const juce::Array<juce::File>& files (int batch) const;   // as added

    // The file of the batch that has been read longest without giving data, and for how long (ms);
    // -1 when none is being read.
    int slowestRead (int batch, juce::uint32& milliseconds) const;

private:
    struct Batch;
    struct State;
    static bool readOne (State&, std::unique_lock<std::mutex>& held, int limit = INT_MAX);
    static void work (std::shared_ptr<State>);

    std::shared_ptr<State> state;
    int workerCount = 0;
    int stallLimit = defaultStallMilliseconds;

    JUCE_DECLARE_NON_COPYABLE (RecordingQueue)
};

// Reads one batch with the given number of workers (this thread among them).
RecordingBatch readRecordings (const juce::Array<juce::File>& files, int workers,
                               std::function<bool (const GuitarSample&)> accept, std::function<bool()> shouldStop);

// How many workers a library load may use on this machine.
int recordingReaders();

// The path of a file below a folder, with forward slashes, from the two paths alone (JUCE's
// getRelativePathFrom asks the disk about the folder, which hangs on a stalled share). The full
// path for a file that is not below the folder.
juce::String pathBelow (const juce::File& folder, const juce::File& file);

//==============================================================================================
// Two views of the same performance; either may be null. Non-owning.
struct SampleSlot
{
    const GuitarSample* pickup = nullptr;
    const GuitarSample* microphone = nullptr;
};

struct GestureSlot
{
    std::array<SampleSlot, 5> takes {};
    int takeCount = 0;
    int key = -1;                  // MIDI key that plays the gesture, -1 = unset
};

//==============================================================================================
// One playable bank. Built by the loader thread, then published and never changed again, so the
// audio thread reads it without locks.
struct SampleSet
{
    static constexpr int keyCount = 128;
    static constexpr int layerCount = 4;
    static constexpr int maxSustainTakes = 4;
    static constexpr int maxReleaseTakes = 5;
    static constexpr int stringCount = 6;
    static constexpr int maxGestures = 14;
    static constexpr int articulationTableCount = LeadArticulation::tableCount;

    using KeyTable = std::array<SampleSlot, keyCount>;
    // SG Lead: 0 natural harmonics; 3 + interval slides; 8 + interval hammer-ons and pull-offs.
    using ArticulationTables = std::array<std::array<const GuitarSample*, keyCount>, articulationTableCount>;

    bool mapped = false;           // a set without it offers no recordings at all
    bool perString = false;        // S-style: looked up per string instead of per layer
    int sustainTakes = 4;
    int releaseTakes = 5;          // 0 = no release noises
    std::array<int, 3> layerLimits { 32, 64, 96 };
    float releaseGain = 1.0f;

    std::array<std::array<KeyTable, maxSustainTakes>, layerCount> sustain {};   // [layer][take][key]
    std::array<KeyTable, maxReleaseTakes> release {};                           // [take][key]
    std::array<std::array<KeyTable, maxSustainTakes>, stringCount> strings {};  // [string][take][key]

    std::array<GestureSlot, maxGestures> gestures {};
    int gestureCount = 0;

    std::unique_ptr<ArticulationTables> articulations;   // SG Lead only

    juce::OwnedArray<GuitarSample> samples;              // owns every recording of the set
    int count = 0;
    juce::int64 bytes = 0;

    // The first-take pickup recording of a key in layers 0-2 (or per string), with its root note.
    const GuitarSample* find (int string, int layer, int key, int& root) const noexcept;
};
} // namespace acoustic
