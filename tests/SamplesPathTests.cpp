// samples.path comes from disk like any other user file: only well-formed UTF-8 text of a sane
// size names a root; anything else counts as no remembered root at all.
#include "support/Blocking.h"
#include "support/SampleLibraryFixture.h"

#include <gtest/gtest.h>

#include <string>

using acoustic::SampleLibrary;
using kolvar::testing::ScopedSampleRoot;

namespace
{
// Gives the folder the two nested sample folders the test roots share, creating missing parents on
// the way, and returns the same folder so the call can set a member directly.
juce::File makeRoot (const juce::File& folder)
{
    folder.getChildFile ("shinyguitar/Samples/electric").createDirectory();
    folder.getChildFile ("cedarguitar/notes").createDirectory();
    return folder;
}

// The length is passed along with the data, so a zero byte inside the string reaches the disk
// instead of ending it. A failed ASSERT here leaves only this helper; the calling test runs on.
void writeSamplesPath (const std::string& bytes)
{
    const auto file = SampleLibrary::samplesPathFile();
    ASSERT_TRUE (file.getParentDirectory().createDirectory());
    ASSERT_TRUE (file.replaceWithData (bytes.data(), bytes.size()));
}

std::string utf8 (const juce::String& text) { return text.toStdString(); }

// The folders a test works in. The initialiser of folder runs before the constructor body, which
// builds the other paths from it.
struct Place
{
    Place()
    {
        folder.createDirectory();
        root = makeRoot (folder.getChildFile ("remembered"));
        accented = makeRoot (folder.getChildFile (juce::String::fromUTF8 ("Gitarrenkl\xc3\xa4nge")));
        // Only a path: no such program is created. It matters through its neighbour bin/Samples,
        // which findRoot returns when nothing else names a root.
        executable = folder.getChildFile ("bin/kolvar");
    }
    ~Place()
    {
        // The remembered path is removed along with the folders, so the next test does not start
        // with a root that is gone.
        SampleLibrary::samplesPathFile().deleteFile();
        folder.deleteRecursively();
    }

    juce::File folder = kolvar::testing::uniqueTemporaryFolder ("kolvar-samples-path", false);
    juce::File root, accented, executable;
};
} // namespace

TEST (SamplesPathTest, WellFormedTextNamesTheRoot)
{
    Place place;
    // This folder is never created, so the lookup has to go on to samples.path. Being declared
    // after place, the override ends before the folders are deleted.
    ScopedSampleRoot nothing (place.folder.getChildFile ("missing"));
    const auto path = utf8 (place.root.getFullPathName());

    struct Case
    {
        const char* what;
        std::string bytes;
        juce::File expected;
    };
    // The padding fills the file to the last accepted byte: a path of 40 bytes gets 65536 - 40 =
    // 65496 spaces. The length counts UTF-8 bytes, not characters.
    const Case cases[] = {
        { "the path alone", path, place.root },
        { "white space around it", "  \t" + path + "\r\n", place.root },
        { "after a UTF-8 byte-order mark", "\xef\xbb\xbf" + path, place.root },
        { "a folder name beyond ASCII", utf8 (place.accented.getFullPathName()), place.accented },
        { "padded to exactly 64 KiB", path + std::string (64 * 1024 - path.size(), ' '), place.root },
    };
    for (const auto& c : cases)
    {
        // The file is rewritten between lookups in one process, so a result kept from an earlier
        // case would show up as a failure.
        writeSamplesPath (c.bytes);
        EXPECT_EQ (SampleLibrary::rememberedRoot(), c.expected.getFullPathName()) << c.what;
        EXPECT_EQ (SampleLibrary::findRoot (place.executable), c.expected) << c.what;
    }
}

TEST (SamplesPathTest, MalformedOrOversizedTextIsNoRoot)
{
    Place place;
    ScopedSampleRoot nothing (place.folder.getChildFile ("missing"));
    const auto path = utf8 (place.root.getFullPathName());
    const auto fallback = place.executable.getSiblingFile ("Samples");

    // Read as JUCE reads text, each of these would come back as some path, and several would
    // still name the root.
    struct Case
    {
        const char* what;
        std::string bytes;
    };
    // Each case starts with the valid path, so the whole text has to be refused, not just its bad
    // tail. Decoded carelessly, c0 af gives 0x2f, ed a0 80 gives U+D800 and f4 90 80 80 gives
    // U+110000, while e2 82 lacks its third byte. The zero byte is built by count because a
    // literal would end there. The first oversized case has 65537 bytes.
    const Case cases[] = {
        { "a byte that is never UTF-8", path + "\xff" },
        { "a stray continuation byte", path + "\x80" },
        { "an overlong form of '/'", path + "\xc0\xaf" },
        { "a surrogate", path + "\xed\xa0\x80" },
        { "above U+10FFFF", path + "\xf4\x90\x80\x80" },
        { "a sequence cut off at the end", path + "\xe2\x82" },
        { "a zero byte", path + std::string (1, '\0') + "x" },
        { "one byte over 64 KiB", path + std::string (64 * 1024 + 1 - path.size(), ' ') },
        { "a megabyte of padding", path + std::string (1 << 20, '\n') },
    };
    for (const auto& c : cases)
    {
        writeSamplesPath (c.bytes);
        EXPECT_EQ (SampleLibrary::rememberedRoot(), juce::String()) << c.what;
        EXPECT_EQ (SampleLibrary::findRoot (place.executable), fallback) << c.what;
    }

    // A missing file and a file of no bytes must both give the empty string, with no error to
    // handle.
    SampleLibrary::samplesPathFile().deleteFile();
    EXPECT_EQ (SampleLibrary::rememberedRoot(), juce::String()) << "no file";
    writeSamplesPath ("");
    EXPECT_EQ (SampleLibrary::rememberedRoot(), juce::String()) << "an empty file";
}

// Every new instance reads samples.path on the message thread: a pipe there must not block it, and
// a device must not be read until memory runs out.
TEST (SamplesPathTest, WhatIsNoRegularFileIsNoRoot)
{
    Place place;
    ScopedSampleRoot nothing (place.folder.getChildFile ("missing"));
    const auto file = SampleLibrary::samplesPathFile();
    const auto fallback = place.executable.getSiblingFile ("Samples");

    ASSERT_TRUE (kolvar::testing::makePipe (file));
    // Starts with text that no lookup returns, so the comparison with an empty string also proves
    // that the lambda assigned a result.
    juce::String remembered ("unset");
    juce::File found;
    EXPECT_TRUE (kolvar::testing::endsWithin (5000, [&] {
        remembered = SampleLibrary::rememberedRoot();
        found = SampleLibrary::findRoot (place.executable);
    }, file)) << "reading a pipe blocked";
    EXPECT_EQ (remembered, juce::String());
    EXPECT_EQ (found, fallback);

    for (const auto* device : { "/dev/zero", "/dev/urandom" })
    {
        // Clears the name for the next link. On a symbolic link this removes the link itself and
        // leaves the device alone.
        file.deleteFile();
        ASSERT_TRUE (juce::File (device).createSymbolicLink (file, true));
        EXPECT_TRUE (kolvar::testing::endsWithin (5000, [&] { remembered = SampleLibrary::rememberedRoot(); })) << device;
        EXPECT_EQ (remembered, juce::String()) << device;
    }

    file.deleteFile();
    ASSERT_TRUE (file.createDirectory());
    EXPECT_EQ (SampleLibrary::rememberedRoot(), juce::String()) << "a folder";
    file.deleteRecursively();
}
