// The engine's one-pass recording reader must give exactly what GuitarSample::interpolate gives,
// for every format, at the edges and through the end fade.

#include "engine/VoiceReader.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace acoustic;

namespace
{
// A recording as the loader leaves it: PCM data at an offset inside the file's bytes.
GuitarSample makeRecording (int channels, int bytesPerSample, int frames, int offset, int fadeFrames)
{
    GuitarSample s;
    const int frameBytes = channels * bytesPerSample;
    s.data.setSize (static_cast<size_t> (offset + frames * frameBytes), true);
    auto* bytes = static_cast<juce::uint8*> (s.data.getData());
    juce::Random random (frames * 31 + channels * 7 + bytesPerSample);
    for (int i = 0; i < frames * channels; ++i)
    {
        // Full-scale extremes now and then, so that sign handling is exercised.
        const int full = bytesPerSample == 3 ? 8388607 : 32767;
        int v = random.nextInt ({ -full - 1, full + 1 });
        if (i % 97 == 0)
            v = -full - 1;
        for (int b = 0; b < bytesPerSample; ++b)
            bytes[offset + i * bytesPerSample + b] = static_cast<juce::uint8> ((v >> (8 * b)) & 0xFF);
    }
    s.dataOffset = offset;
    s.frames = frames;
    s.channels = channels;
    s.bytesPerSample = bytesPerSample;
    s.fadeFrames = fadeFrames;
    return s;
}
} // namespace

TEST (EngineReader, GivesTheSameValuesAsTheRecordingsOwnInterpolation)
{
    struct Format { int channels, bytesPerSample, offset, fade; };
    const Format formats[] {
        { 1, 3, 44, 0 }, { 2, 3, 44, 0 }, { 1, 2, 44, 441 }, { 2, 2, 44, 441 },
        { 1, 3, 0, 0 }, { 2, 3, 0, 100 },   // data at the very start of the block
    };
    for (const auto& f : formats)
    {
        const auto s = makeRecording (f.channels, f.bytesPerSample, 1200, f.offset, f.fade);
        RecordingReader reader;
        reader.bind (&s);

        std::vector<double> positions { -4.0, -2.5, -1.0, -0.25, 0.0, 0.5, 1.0, 1.75, 2.0, 2.3, 1196.9,
                                        1197.0, 1197.5, 1198.0, 1198.01, 1199.0, 1199.5, 1200.0, 1201.5, 1205.0 };
        for (double p = 2.0; p < 1200.0; p += 3.7)
            positions.push_back (p);
        for (const double p : positions)
        {
            float left = -9.0f, right = -9.0f;
            reader.read (p, left, right);
            const auto what = "channels " + std::to_string (f.channels) + " bytes " + std::to_string (f.bytesPerSample)
                            + " offset " + std::to_string (f.offset) + " at " + std::to_string (p);
            EXPECT_EQ (left, s.interpolate (0, p)) << what;
            EXPECT_EQ (right, s.interpolate (1, p)) << what;
        }
    }
}

TEST (EngineReader, UnknownFormatsGoThroughTheRecording)
{
    auto s = makeRecording (1, 3, 100, 44, 0);
    s.bytesPerSample = 4;   // not a format the fast path knows
    RecordingReader reader;
    reader.bind (&s);
    float left = -1.0f, right = -1.0f;
    reader.read (50.5, left, right);
    EXPECT_EQ (left, s.interpolate (0, 50.5));
    EXPECT_EQ (right, left);
}
