// The loader reads a guitar's files with several workers, but reports and binds them as one
// reader going through the listing would.
#include "support/SampleLibraryFixture.h"

#include <gtest/gtest.h>

#include <functional>
#include <set>

using namespace acoustic;
using kolvar::testing::ScopedSampleRoot;
using kolvar::testing::TemporaryLibrary;

namespace
{
// The loader's listing: each folder's entries in the order the file system gives them,
// descending into a folder where it is met.
juce::Array<juce::File> listing (const juce::File& folder)
{
    juce::Array<juce::File> found;
    std::function<void (const juce::File&)> walk = [&] (const juce::File& f) {
        for (const auto& entry : juce::RangedDirectoryIterator (f, false, "*", juce::File::findFilesAndDirectories,
                                                                juce::File::FollowSymlinks::noCycles))
        {
            if (entry.isDirectory())
                walk (entry.getFile());
            else if (entry.getFile().getFileName().matchesWildcard ("*.wav", true))
                found.add (entry.getFile());
        }
    };
    walk (folder);
    return found;
}
} // namespace

TEST (SampleLibraryTest, OfSeveralBrokenRecordingsTheFirstListedIsReported)
{
    TemporaryLibrary generated (kolvar::library::archtop | kolvar::library::humbucker);
    const auto folder = generated.root().getChildFile ("shinyguitar/Samples");
    const auto files = listing (folder);
    ASSERT_EQ (files.size(), 846);

    // Spoil every 97th file from the back, so that many workers meet a broken file at once and
    // the first in the listing is not the first one that is read.
    std::set<int> spoiled;
    for (int i = files.size() - 1; i > 100; i -= 97)
        spoiled.insert (i);
    for (const int i : spoiled)
        ASSERT_TRUE (files[i].replaceWithText ("not a recording"));

    ScopedSampleRoot scoped (generated.root());
    SampleLibrary library;
    ASSERT_TRUE (kolvar::testing::waitForLoad (library));
    const auto& first = files[*spoiled.begin()];
    EXPECT_EQ (library.status(), "Invalid source WAV: " + first.getFileName() + " ("
                                     + first.getRelativePathFrom (generated.root()) + ": too short for a WAV file)");
    for (const auto& bank : library.banks)
        EXPECT_EQ (bank.load(), nullptr);
}
