#include <gtest/gtest.h>

#include <juce_core/juce_core.h>

#include <cstdlib>

// The engine tests need no message loop and no display. Every test process gets its own HOME, so
// user folders (tunings, samples.path) written by the code under test never touch the real
// user's files.
int main (int argc, char** argv)
{
    const auto home = juce::File::createTempFile ("kolvar-home");
    home.createDirectory();
    setenv ("HOME", home.getFullPathName().toRawUTF8(), 1);
    setenv ("XDG_CONFIG_HOME", home.getChildFile (".config").getFullPathName().toRawUTF8(), 1);

    ::testing::InitGoogleTest (&argc, argv);
    const int result = RUN_ALL_TESTS();
    home.deleteRecursively();
    return result;
}
