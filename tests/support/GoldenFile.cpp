/*
 * Stores rendered audio as reference WAV files and checks later renders against them sample by
 * sample. An environment variable picks the path: either the reference is rewritten and nothing is
 * compared, or it is read back and the largest deviation is held against the tolerance. Failures
 * are reported through gtest, and a failed assertion ends only the comparison function, not the
 * test that called it.
 */
#include "support/GoldenFile.h"

#include <gtest/gtest.h>

#include <juce_audio_formats/juce_audio_formats.h>

#include <cmath>
#include <cstdlib>
#include <memory>

namespace kolvar::testing
{
namespace
{
juce::File goldenFile (const juce::String& name)
{
    // The path starts at the source directory set at build time, so the working directory of the
    // test run does not matter.
    return juce::File (KOLVAR_SOURCE_DIR).getChildFile ("tests/golden").getChildFile (name + ".wav");
}

bool write (const juce::AudioBuffer<float>& buffer, const juce::File& file, double sampleRate)
{
    file.getParentDirectory().createDirectory();
    // A JUCE file output stream appends to an existing file, so the old reference has to go first.
    file.deleteFile();
    std::unique_ptr<juce::OutputStream> stream (file.createOutputStream().release());
    if (stream == nullptr)
        return false;
    juce::WavAudioFormat wav;
    // The stream stays with its own pointer until a writer exists, so it is still freed when no
    // writer can be made. With 32 bits JUCE writes float samples.
    std::unique_ptr<juce::AudioFormatWriter> writer (
        wav.createWriterFor (stream.get(), sampleRate, static_cast<unsigned int> (buffer.getNumChannels()), 32, {}, 0));
    if (writer == nullptr)
        return false;
    stream.release(); // the writer owns it now
    return writer->writeFromAudioSampleBuffer (buffer, 0, buffer.getNumSamples());
}
} // namespace

bool updatingGoldenFiles()
{
    const char* flag = std::getenv ("KOLVAR_UPDATE_GOLDEN");
    // The value is read as a number: 1 turns updating on, while 0 or a word such as "yes" leaves
    // it off.
    return flag != nullptr && juce::String (flag).getIntValue() != 0;
}

void expectMatchesGolden (const juce::AudioBuffer<float>& rendered, const juce::String& name, double sampleRate, float tolerance)
{
    const auto file = goldenFile (name);
    if (updatingGoldenFiles())
    {
        ASSERT_TRUE (write (rendered, file, sampleRate)) << "could not write " << file.getFullPathName();
        std::cout << "[ golden   ] rewrote " << file.getFullPathName() << "\n";
        return;
    }

    ASSERT_TRUE (file.existsAsFile()) << "missing reference " << file.getFullPathName()
                                      << " (run with KOLVAR_UPDATE_GOLDEN=1 to create it)";
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatReader> reader (wav.createReaderFor (file.createInputStream().release(), true));
    ASSERT_NE (reader, nullptr) << "unreadable reference " << file.getFullPathName();
    // Equal channel counts and lengths are required first, since the loops below use the rendered
    // buffer's bounds to index both buffers.
    ASSERT_EQ (static_cast<int> (reader->numChannels), rendered.getNumChannels());
    ASSERT_EQ (static_cast<int> (reader->lengthInSamples), rendered.getNumSamples());

    juce::AudioBuffer<float> stored (rendered.getNumChannels(), rendered.getNumSamples());
    ASSERT_TRUE (reader->read (&stored, 0, stored.getNumSamples(), 0, true, true));

    float worst = 0.0f;
    int worstChannel = 0, worstSample = 0;
    for (int ch = 0; ch < rendered.getNumChannels(); ++ch)
        for (int i = 0; i < rendered.getNumSamples(); ++i)
        {
            const float difference = std::abs (rendered.getSample (ch, i) - stored.getSample (ch, i));
            // A NaN fails every comparison, so the negated test lets it in, and it is recorded as
            // infinity to exceed any finite tolerance. Later finite differences cannot replace it,
            // but a later NaN moves the reported position.
            if (! (difference <= worst)) // also catches NaN
            {
                worst = std::isnan (difference) ? INFINITY : difference;
                worstChannel = ch;
                worstSample = i;
            }
        }
    EXPECT_LE (worst, tolerance) << name << " differs from its reference at channel " << worstChannel << ", sample "
                                 << worstSample << ": rendered " << rendered.getSample (worstChannel, worstSample)
                                 << ", stored " << stored.getSample (worstChannel, worstSample)
                                 << " (run with KOLVAR_UPDATE_GOLDEN=1 to accept a deliberate change)";
}
} // namespace kolvar::testing
