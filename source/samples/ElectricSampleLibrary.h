#pragma once

#include "samples/SampleData.h"

#include <juce_core/juce_core.h>

#include <array>
#include <atomic>

namespace acoustic
{
struct GuitarDescriptor;
class RecordingQueue;
struct RecordingBatch;

// The process-wide sample library: finds the sample root, loads the guitars on a background
// thread and publishes each finished bank. Every plug-in instance holds it through
// juce::SharedResourcePointer; a bank once published stays unchanged until the library goes.
//
// Bank slots: 0 Archtop, 1 Humbucker, 2 S-style, 3 T-style bridge, 4 T-style neck,
// 5 T-style bridge mute, 6 T-style neck mute, 7 SG Lead.
class SampleLibrary : private juce::Thread
{
public:
    static constexpr int bankCount = BankSlot::count;

    // Finds a root and starts loading from it.
    SampleLibrary();
    ~SampleLibrary() override;

    // Accepts a new root (or a guitar folder inside it) and loads whatever is still missing.
    // Ignored while a load runs. With remember, a completed load records the root in samples.path.
    void requestRoot (juce::File folder, bool remember);

    juce::String status() const;
    void setStatus (const juce::String& text);
    juce::String root() const;

    // Waits for a running load to end (at most the given time); true when the Archtop and the
    // Humbucker are published.
    bool waitUntilReady (int milliseconds);

    // Where discovery looks, in order, for a running executable at the given place. Candidates
    // that gave no answer in answerMilliseconds are added to `unanswered`.
    static juce::File findRoot (const juce::File& executable, juce::StringArray* unanswered = nullptr);
    // Looked at on a thread of its own: false, too, when the folder gives no answer in answerMilliseconds.
    static bool isValidRoot (const juce::File& folder);
    static juce::File samplesPathFile();

    // The text of samples.path, trimmed; empty when the file is missing, larger than any path,
    // or not well-formed UTF-8 text (a zero byte included).
    static juce::String rememberedRoot();

    // Why KOLVAR_ELECTRIC_SAMPLES was not used as the root; empty when it is unset or usable.
    static juce::String environmentProblem();

    // A recording whose read gives no data for this long ends the load with a text naming it
    // (a hung network folder); the read itself is abandoned. Tests shorten it.
    static std::atomic<int> stallMilliseconds;

    // How long the message thread waits for a folder to answer before it takes it as unusable (a
    // hung network share blocks even the look whether a folder exists). Tests shorten it.
    static std::atomic<int> answerMilliseconds;

    // Whether the current root holds the folder of the bank in this slot (a bank that is not
    // there will not arrive); looked at on a thread of its own, false when it gives no answer in
    // answerMilliseconds.
    bool expectsBank (int slot) const;

    std::atomic<const SampleSet*> banks[bankCount] {};
    std::atomic<bool> loading { false };

private:
    void run() override;
    void endThread();
    juce::String finalStatus() const;
    bool isMissing (unsigned present) const;   // a bit per slot whose folder is on disk
    void publish (std::unique_ptr<SampleSet> set, int slot);
    struct GuitarListing
    {
        juce::StringArray skipped;   // folders the walk left out, with the reason
        int otherCase = 0;           // files ending in ".WAV" or another letter case
        juce::String needs;          // the format the guitar's recordings must have
        juce::String abandonedIn;    // the folder a listing that gave no answer was in
    };
    int queueGuitar (RecordingQueue& reader, const GuitarDescriptor& guitar, const juce::File& root, GuitarListing& listing);
    bool loadGuitar (RecordingQueue& reader, int batch, const GuitarDescriptor& guitar, const juce::File& root,
                     const GuitarListing& listing);   // false ends the run
    juce::String fileProblem (const RecordingBatch& batch, const juce::Array<juce::File>& files, const juce::File& root,
                              const juce::String& needs) const;
    // A failure or final text with what the user should know besides: folders the walk skipped,
    // a KOLVAR_ELECTRIC_SAMPLES that was not used.
    juce::String withNotes (const juce::String& text) const;
    static void rememberRoot (const juce::String& path);

    juce::OwnedArray<SampleSet> sets;
    juce::StringArray runNotes;      // loading thread only
    juce::String discoveryNote;      // set at construction
    bool remember = false;
    std::atomic<unsigned> onDisk { 0 };   // a bit per slot whose folder the root holds
    juce::CriticalSection lock;
    juce::String statusText, rootPath;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SampleLibrary)
};
} // namespace acoustic
