/*
 * Writes sample libraries into temporary folders for tests and deletes each folder when its owner
 * ends. The per-test library and the process-wide one take the same path: pick an unused name, run
 * the library writer, keep the folder for recursive deletion. A scoped object swaps an environment
 * variable, which belongs to the whole process, and a polling wait watches a library's loading
 * flag.
 */
#include "support/SampleLibraryFixture.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <unistd.h>

namespace kolvar::testing
{
juce::File uniqueTemporaryFolder (const juce::String& prefix, bool create)
{
    const auto temporary = juce::File::getSpecialLocation (juce::File::tempDirectory);
    for (;;)
    {
        const auto folder = temporary.getChildFile (prefix + "-" + juce::String (getpid()) + "-"
                                                    + juce::String::toHexString (juce::Random::getSystemRandom().nextInt64()));
        // The process id separates test processes and the random number separates calls within
        // one; a name already taken, perhaps left by an earlier process with the same id, draws a
        // new number.
        if (folder.exists())
            continue;
        if (create)
            folder.createDirectory();
        return folder;
    }
}

namespace
{
    juce::File freshFolder (const juce::String& name) { return uniqueTemporaryFolder (name); }

    juce::File writeInto (const juce::File& folder, unsigned guitars, double seconds)
    {
        library::Options options;
        options.root = folder;
        options.guitars = guitars;
        options.seconds = seconds;
        const auto result = library::writeLibrary (options);
        if (result.failed())
            ADD_FAILURE() << "writing the test library failed: " << result.getErrorMessage();
        return folder;
    }

    struct SharedLibrary
    {
        juce::File folder = writeInto (freshFolder ("kolvar-shared-library"), library::allGuitars, shortRecordingSeconds);
        ~SharedLibrary() { folder.deleteRecursively(); }
    };
} // namespace

TemporaryLibrary::TemporaryLibrary (unsigned guitars, double seconds)
    : folder (writeInto (freshFolder ("kolvar-library"), guitars, seconds))
{
}

TemporaryLibrary::~TemporaryLibrary()
{
    folder.deleteRecursively();
}

const juce::File& sharedLibrary()
{
    // A local static is built once even if several threads make the first call together, and its
    // destructor deletes the folder at normal process exit.
    static SharedLibrary shared;
    return shared.folder;
}

ScopedSampleRoot::ScopedSampleRoot (const juce::File& root)
{
    if (const char* value = std::getenv ("KOLVAR_ELECTRIC_SAMPLES"))
    {
        // Copied, because the setenv below may invalidate the pointer that getenv returned. The
        // flag keeps a variable set to empty apart from one that was not set.
        previous = value;
        hadPrevious = true;
    }
    setenv ("KOLVAR_ELECTRIC_SAMPLES", root.getFullPathName().toRawUTF8(), 1);
}

ScopedSampleRoot::~ScopedSampleRoot()
{
    if (hadPrevious)
        setenv ("KOLVAR_ELECTRIC_SAMPLES", previous.toRawUTF8(), 1);
    else
        unsetenv ("KOLVAR_ELECTRIC_SAMPLES");
}

bool waitForLoad (const acoustic::SampleLibrary& library, int milliseconds)
{
    const auto started = juce::Time::getMillisecondCounterHiRes();
    while (library.loading.load())
    {
        if (juce::Time::getMillisecondCounterHiRes() - started > milliseconds)
            return false;
        juce::Thread::sleep (2);
    }
    return true;
}
} // namespace kolvar::testing
