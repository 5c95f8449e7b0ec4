#pragma once

#include "samples/SampleData.h"

#include <juce_core/juce_core.h>

#include <array>
#include <atomic>

namespace acoustic
{
struct GuitarDescriptor;
class RecordingQueue;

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

    // Where discovery looks, in order, for a running executable at the given place.
    static juce::File findRoot (const juce::File& executable);
    static bool isValidRoot (const juce::File& folder);
    static juce::File samplesPathFile();

    // The text of samples.path, trimmed; empty when the file is missing, larger than any path,
    // or not well-formed UTF-8 text (a zero byte included).
    static juce::String rememberedRoot();

    std::atomic<const SampleSet*> banks[bankCount] {};
    std::atomic<bool> loading { false };

private:
    void run() override;
    juce::String finalStatus() const;
    bool isMissing (const juce::File& folder) const;
    void publish (std::unique_ptr<SampleSet> set, int slot);
    int queueGuitar (RecordingQueue& reader, const GuitarDescriptor& guitar, const juce::File& root);
    bool loadGuitar (RecordingQueue& reader, int batch, const GuitarDescriptor& guitar, const juce::File& root);   // false ends the run
    static void rememberRoot (const juce::String& path);

    juce::OwnedArray<SampleSet> sets;
    bool remember = false;
    juce::CriticalSection lock;
    juce::String statusText, rootPath;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SampleLibrary)
};
} // namespace acoustic
