#pragma once

// Shared by the libFuzzer targets: a private home and sample library for the process, a
// processor that plays what a successful load gave it, and a check that stops the run loudly.
#include "LibraryWriter.h"
#include "core/Processor.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size);
extern "C" int LLVMFuzzerInitialize (int* argc, char*** argv);

#define KOLVAR_FUZZ_CHECK(condition)                                                   \
    do                                                                                 \
    {                                                                                  \
        if (! (condition))                                                             \
        {                                                                              \
            std::fprintf (stderr, "check failed: %s (%s:%d)\n", #condition, __FILE__, __LINE__); \
            std::abort();                                                              \
        }                                                                              \
    } while (false)

namespace kolvar::fuzz
{
// A folder of this process's own, removed by nobody: fuzz runs are short-lived processes.
inline const juce::File& workFolder()
{
    static const juce::File folder = []
    {
        auto f = juce::File::getSpecialLocation (juce::File::tempDirectory)
                     .getChildFile ("kolvar-fuzz-" + juce::String (juce::Time::currentTimeMillis()) + "-"
                                    + juce::String::toHexString (juce::Random::getSystemRandom().nextInt64()));
        f.createDirectory();
        // The processor reads and writes files in the user's folder: give it one of its own.
        setenv ("HOME", f.getChildFile ("home").getFullPathName().toRawUTF8(), 1);
        unsetenv ("XDG_CONFIG_HOME");
        return f;
    }();
    return folder;
}

// A complete library with very short recordings, written once per process.
inline juce::File sampleLibrary (unsigned guitars = library::allGuitars)
{
    const auto root = workFolder().getChildFile ("Samples-" + juce::String (guitars));
    if (! root.isDirectory())
    {
        library::Options options;
        options.root = root;
        options.guitars = guitars;
        options.seconds = 0.02;
        options.threads = 1;
        KOLVAR_FUZZ_CHECK (library::writeLibrary (options).wasOk());
    }
    return root;
}

// One processor for the whole run, playing from the generated library.
inline acoustic::ElectricProcessor& processor()
{
    static acoustic::ElectricProcessor* instance = []
    {
        setenv ("KOLVAR_ELECTRIC_SAMPLES", sampleLibrary().getFullPathName().toRawUTF8(), 1);
        auto* p = new acoustic::ElectricProcessor (workFolder().getChildFile ("Presets"));
        while (p->library->loading.load())
            juce::Thread::sleep (5);
        p->prepareToPlay (48000.0, 256);
        return p;
    }();
    return *instance;
}

// A few blocks with a chord of notes, then all notes off; the output must stay finite.
inline void renderAFewBlocks (acoustic::ElectricProcessor& p)
{
    juce::AudioBuffer<float> buffer (2, 256);
    for (int block = 0; block < 4; ++block)
    {
        juce::MidiBuffer midi;
        if (block == 0)
            for (const int key : { 40, 52, 59, 64 })
                midi.addEvent (juce::MidiMessage::noteOn (1, key, static_cast<juce::uint8> (100)), key - 40);
        if (block == 3)
            midi.addEvent (juce::MidiMessage::allNotesOff (1), 0);
        buffer.clear();
        p.processBlock (buffer, midi);
        for (int c = 0; c < buffer.getNumChannels(); ++c)
            for (int i = 0; i < buffer.getNumSamples(); ++i)
                KOLVAR_FUZZ_CHECK (std::isfinite (buffer.getSample (c, i)));
    }
}

inline juce::MemoryBlock savedState (acoustic::ElectricProcessor& p)
{
    juce::MemoryBlock block;
    p.getStateInformation (block);
    return block;
}

inline juce::File writeInput (const juce::File& file, const uint8_t* data, size_t size)
{
    file.getParentDirectory().createDirectory();
    KOLVAR_FUZZ_CHECK (file.replaceWithData (data, size) || size == 0);
    if (size == 0)
        file.replaceWithText ({});
    return file;
}
} // namespace kolvar::fuzz
