#pragma once

#include "LibraryWriter.h"

#include "samples/ElectricSampleLibrary.h"

#include <juce_core/juce_core.h>

// Sample libraries for tests: complete in folders, names, counts and formats, with very short
// recordings so they are written in well under a second.
namespace kolvar::testing
{
constexpr double shortRecordingSeconds = 0.02;

// A fresh folder in the temporary directory whose name no other test process can pick.
juce::File uniqueTemporaryFolder (const juce::String& prefix, bool create = true);

// A library written into a fresh temporary folder, deleted again with the object.
class TemporaryLibrary
{
public:
    explicit TemporaryLibrary (unsigned guitars = library::allGuitars, double seconds = shortRecordingSeconds);
    ~TemporaryLibrary();

    const juce::File& root() const noexcept { return folder; }

private:
    juce::File folder;
    JUCE_DECLARE_NON_COPYABLE (TemporaryLibrary)
};

// One complete library for the whole test process, written on first use. Do not modify it.
const juce::File& sharedLibrary();

// Points the library discovery ("KOLVAR_ELECTRIC_SAMPLES") at a folder for the object's life.
class ScopedSampleRoot
{
public:
    explicit ScopedSampleRoot (const juce::File& root);
    ~ScopedSampleRoot();

private:
    juce::String previous;
    bool hadPrevious = false;
    JUCE_DECLARE_NON_COPYABLE (ScopedSampleRoot)
};

// Waits for a running load to end; false if it is still running after the time.
bool waitForLoad (const acoustic::SampleLibrary& library, int milliseconds = 60000);
} // namespace kolvar::testing
