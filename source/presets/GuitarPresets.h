#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>
#include <map>
#include <string_view>
#include <vector>

namespace kolvar
{
// Reads a number from a preset file the same way on every machine: plain decimal or exponent form,
// no leading "+", the whole text, finite, never a non-zero value that underflows to zero.
bool readPresetNumber (std::string_view text, float& result);
} // namespace kolvar

namespace acoustic
{
// The user's sounds as ".kelectric" files in a per-user folder, and which sound (factory or user) is
// selected and whether it has changed since it was loaded or saved.
class GuitarPresets
{
public:
    struct Entry
    {
        juce::String name;
        juce::File file;
    };

    struct Selection
    {
        juce::String name;
        juce::String file;
        int soundPreset = -1;
        bool modified = false;
    };

    // An empty folder means the default one in the user's application-data folder.
    GuitarPresets (juce::AudioProcessorValueTreeState& parameterState, juce::String fileExtension,
                   juce::StringArray factorySoundNames, juce::Array<int> schemaParameterCounts,
                   juce::File presetFolder);

    static bool validName (const juce::String& name);

    juce::Result validate (juce::ValueTree& tree, bool lenient) const;
    juce::Result read (const juce::File& file, Entry& entry, juce::ValueTree& tree) const;
    // The same for a preset's bytes already in memory; `file` names it (a bare state takes its name).
    juce::Result read (const void* data, size_t size, const juce::File& file, Entry& entry, juce::ValueTree& tree) const;
    // Every readable preset in the folder, sorted by name. A file whose size and modification
    // time are as at the last listing is not read again.
    juce::Result list (juce::Array<Entry>& entries) const;
    std::vector<float> values (const juce::ValueTree& tree) const;

    Selection selection() const;
    void remember (const Selection& newSelection, std::vector<float> newBaseline);
    void factorySelected (int index);
    std::vector<float> baselineValues() const;

    void writeMetadata (juce::ValueTree& tree) const;
    void restoreMetadata (const juce::ValueTree& tree);

    juce::ValueTree snapshot() const;
    juce::Result save (const juce::String& name, juce::ValueTree tree, bool overwrite);
    juce::String load (const juce::File& file);

    // The name other instances use for the lock that serialises saving into `presetFolder`.
    juce::String lockName() const;

    // Holds the save lock of a folder: within this process and across processes.
    class SaveLock
    {
    public:
        SaveLock (const juce::String& name, int timeoutMilliseconds);
        ~SaveLock();
        bool held() const noexcept { return processWide && systemWide; }

    private:
        juce::InterProcessLock interProcess;
        bool processWide = false;
        bool systemWide = false;

        JUCE_DECLARE_NON_COPYABLE (SaveLock)
    };

    static constexpr int maximumFileSize = 262144;
    static constexpr int lockTimeoutMilliseconds = 2000;

    const juce::String instrumentName;
    const juce::String extension;
    const juce::StringArray factoryNames;
    const juce::File folder;
    juce::AudioProcessorValueTreeState& state;
    const juce::Identifier stateType;
    const juce::Array<int> schemaCounts;
    juce::Array<juce::RangedAudioParameter*> parameters;
    juce::Array<std::atomic<float>*> liveValues;

private:
    float defaultValue (int index) const;
    bool number (const juce::String& text, float& result) const;
    void notifyHost();

    // What the last listing read of each file, by path.
    struct Listed
    {
        juce::int64 size = -1;
        juce::int64 modified = 0;
        bool readable = false;
        Entry entry;
    };
    mutable juce::CriticalSection listingLock;
    mutable std::map<juce::String, Listed> listed;

    juce::CriticalSection lock;
    juce::String selectedName;
    juce::String selectedFile;
    int soundPreset = -1;
    bool modified = false;
    std::vector<float> baseline;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (GuitarPresets)
};
} // namespace acoustic
