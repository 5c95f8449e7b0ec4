/*
 * Builds WAV files byte by byte, writes them to a temporary folder and loads them with
 * GuitarSample::load, so header fields can take values an ordinary audio writer would not produce.
 * Small builders append little-endian numbers, fmt and the pcm helpers make chunk payloads, and
 * riff joins them into a whole file. The fixture's load then goes through the disk, and the tests
 * check the parsed fields, single reads, the peak and onset scan, interpolation and the end fade.
 * The last test needs no file: it fills a SampleSet by hand and checks which slots find will and
 * will not look at.
 */
#include "support/SampleLibraryFixture.h"
#include "samples/SampleData.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

using acoustic::GuitarSample;
using acoustic::SampleSet;

namespace
{
using Bytes = std::vector<std::uint8_t>;

// Low byte first, and the casts drop everything above 16 bits: 0xFFFE becomes FE FF.
void put16 (Bytes& b, unsigned v) { b.push_back (static_cast<std::uint8_t> (v)); b.push_back (static_cast<std::uint8_t> (v >> 8)); }
void put32 (Bytes& b, std::uint32_t v) { for (int i = 0; i < 4; ++i) b.push_back (static_cast<std::uint8_t> (v >> (8 * i))); }
void putId (Bytes& b, const char* id) { b.insert (b.end(), id, id + 4); }

// The id must point to at least four characters, because putId copies exactly four and does not
// look for a terminator. That is why the format chunk's id is written "fmt " with its space.
struct Chunk
{
    const char* id;
    Bytes payload;
    std::optional<std::uint32_t> declaredSize {};   // a size that lies about the payload
};

// Without a sub-format the payload is the plain 16 bytes. With one it grows by 2 + 2 + 4 + 2 + 14
// to 40 bytes, and the size field of 22 counts what follows it.
Bytes fmt (unsigned tag, unsigned channels, std::uint32_t rate, unsigned bits, std::optional<unsigned> subFormat = {})
{
    Bytes b;
    put16 (b, tag);
    put16 (b, channels);
    put32 (b, rate);
    // Bytes per second: 44100 * 1 * 16 / 8 = 88200. The product is unsigned, so the huge rate in
    // the refusal cases wraps instead of being undefined.
    put32 (b, rate * channels * bits / 8);
    put16 (b, channels * bits / 8);
    put16 (b, bits);
    if (subFormat)
    {
        put16 (b, 22);                  // extension size
        put16 (b, bits);                // valid bits
        // Channel mask with one bit set per speaker: two bits for stereo, a single bit otherwise.
        put32 (b, channels == 2 ? 3u : 4u);
        put16 (b, *subFormat);          // sub-format GUID, first two bytes
        const std::uint8_t rest[] = { 0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71 };
        b.insert (b.end(), std::begin (rest), std::end (rest));
    }
    return b;
}

// Negative values go out in two's complement: -1 becomes FF FF and -32768 becomes 00 80.
Bytes pcm16 (const std::vector<int>& values)
{
    Bytes b;
    for (const auto v : values)
        put16 (b, static_cast<unsigned> (v) & 0xFFFFu);
    return b;
}

// Keeps the low three bytes of each value, so -0x400000 is written as 00 00 C0.
Bytes pcm24 (const std::vector<int>& values)
{
    Bytes b;
    for (const auto v : values)
        for (int i = 0; i < 3; ++i)
            b.push_back (static_cast<std::uint8_t> (static_cast<unsigned> (v) >> (8 * i)));
    return b;
}

// A declaredSize changes only the number in the chunk header. The payload and its padding still
// follow the real size, which is how a chunk can claim more than the file holds.
Bytes riff (const std::vector<Chunk>& chunks)
{
    Bytes body;
    putId (body, "WAVE");
    for (const auto& c : chunks)
    {
        putId (body, c.id);
        put32 (body, c.declaredSize.value_or (static_cast<std::uint32_t> (c.payload.size())));
        body.insert (body.end(), c.payload.begin(), c.payload.end());
        // RIFF chunks start at even offsets, and the pad byte is not counted in the chunk's size:
        // a 3-byte payload declares 3 but takes 4.
        if ((c.payload.size() & 1) != 0)
            body.push_back (0);
    }
    Bytes file;
    putId (file, "RIFF");
    // The RIFF size counts "WAVE" and all chunks, but not the eight bytes of the RIFF id and the
    // size itself.
    put32 (file, static_cast<std::uint32_t> (body.size()));
    file.insert (file.end(), body.begin(), body.end());
    return file;
}

Bytes mono16 (const std::vector<int>& values) { return riff ({ { "fmt ", fmt (1, 1, 44100, 16) }, { "data", pcm16 (values) } }); }

// GoogleTest makes a new fixture object for each test, so each one gets its own folder, created
// before the body and removed with its contents afterwards.
class SampleDataTest : public ::testing::Test
{
protected:
    juce::File folder = kolvar::testing::uniqueTemporaryFolder ("kolvar-wav", false);

    void SetUp() override { folder.createDirectory(); }
    void TearDown() override { folder.deleteRecursively(); }

    // Calls without a name replace the same take.wav, so a test that loads several samples keeps
    // only the last file on disk.
    juce::File write (const Bytes& bytes, const char* name = "take.wav")
    {
        const auto file = folder.getChildFile (name);
        file.replaceWithData (bytes.data(), bytes.size());
        return file;
    }

    bool load (GuitarSample& sample, const Bytes& bytes) { return sample.load (write (bytes)); }
};
} // namespace

//==============================================================================================
TEST_F (SampleDataTest, ReadsSixteenBitMonoWithScaleAndChannelClamp)
{
    GuitarSample s;
    ASSERT_TRUE (load (s, mono16 ({ 0, 16384, -32768, 32767, -1 })));
    EXPECT_EQ (s.frames, 5);
    EXPECT_EQ (s.channels, 1);
    EXPECT_EQ (s.sampleRate, 44100);
    EXPECT_EQ (s.bytesPerSample, 2);
    // 12 bytes of RIFF header, 8 + 16 for the format chunk and 8 for the data chunk's own header.
    EXPECT_EQ (s.dataOffset, 44);
    // The scale is 1/32768: 16384 gives 0.5 and -32768 gives exactly -1, while the largest
    // positive value stays one step below 1.
    EXPECT_FLOAT_EQ (s.read (0, 1), 0.5f);
    EXPECT_FLOAT_EQ (s.read (0, 2), -1.0f);
    EXPECT_FLOAT_EQ (s.read (0, 3), 32767.0f / 32768.0f);
    EXPECT_FLOAT_EQ (s.read (1, 1), 0.5f) << "channel 1 of a mono recording is its only channel";
    // Frames run from 0 to 4; the frame before the first and the one after the last both read as
    // silence.
    EXPECT_FLOAT_EQ (s.read (0, -1), 0.0f);
    EXPECT_FLOAT_EQ (s.read (0, 5), 0.0f);
}

TEST_F (SampleDataTest, AcceptsTwentyFourBitExtensibleStereo)
{
    // Eight interleaved values make four left/right frames: 24 bytes at 2 * 3 bytes a frame.
    // 0x400000 over the 24-bit scale of 8388608 is 0.5.
    const auto data = pcm24 ({ 0x400000, -0x400000, 0x7FFFFF, -0x800000, 1, -1, 0, 0 });
    GuitarSample s;
    ASSERT_TRUE (load (s, riff ({ { "fmt ", fmt (0xFFFE, 2, 48000, 24, 1u) }, { "data", data } })));
    EXPECT_EQ (s.channels, 2);
    EXPECT_EQ (s.bytesPerSample, 3);
    EXPECT_EQ (s.frames, 4);
    EXPECT_EQ (s.sampleRate, 48000);
    EXPECT_FLOAT_EQ (s.read (0, 0), 0.5f);
    EXPECT_FLOAT_EQ (s.read (1, 0), -0.5f);
    EXPECT_FLOAT_EQ (s.read (0, 1), 8388607.0f / 8388608.0f);
    EXPECT_FLOAT_EQ (s.read (1, 1), -1.0f);
    EXPECT_FLOAT_EQ (s.read (1, 2), -1.0f / 8388608.0f);
    EXPECT_FLOAT_EQ (s.read (5, 0), -0.5f) << "channels above the last read the last";
}

TEST_F (SampleDataTest, RefusesFormatsOutsideSixteenAndTwentyFourBitPcm)
{
    // Where a frame size exists, each case carries 16 whole frames, so a refusal cannot be put
    // down to too little data.
    const std::vector<int> frames (16, 1000);
    const auto extensible = fmt (0xFFFE, 1, 44100, 16, 1u);
    // The first 24 bytes end just before the sub-format: 16 basic bytes, then extension size,
    // valid bits and channel mask. The tag promises a sub-format that is not there.
    const Bytes shortExtensible (extensible.begin(), extensible.begin() + 24);
    struct Case { const char* what; Bytes fmtChunk; Bytes data; };
    const Case cases[] = {
        { "8-bit", fmt (1, 1, 44100, 8), Bytes (16, 0x80) },
        { "32-bit float", fmt (3, 1, 44100, 32), Bytes (64, 0) },
        { "32-bit integer", fmt (1, 1, 44100, 32), Bytes (64, 0) },
        { "three channels", fmt (1, 3, 44100, 16), pcm16 (std::vector<int> (48, 0)) },
        { "no channels", fmt (1, 0, 44100, 16), pcm16 (frames) },
        { "rate 0", fmt (1, 1, 0, 16), pcm16 (frames) },
        { "rate beyond 2^31", fmt (1, 1, 0x80000000u, 16), pcm16 (frames) },
        { "extensible float", fmt (0xFFFE, 1, 44100, 32, 3u), Bytes (64, 0) },
        { "extensible, non-PCM sub-format", fmt (0xFFFE, 1, 44100, 16, 3u), pcm16 (frames) },
        { "extensible header too short", shortExtensible, pcm16 (frames) },
        { "ADPCM", fmt (2, 1, 44100, 16), pcm16 (frames) },
    };
    for (const auto& c : cases)
    {
        GuitarSample s;
        EXPECT_FALSE (load (s, riff ({ { "fmt ", c.fmtChunk }, { "data", c.data } }))) << c.what;
    }
}

TEST_F (SampleDataTest, RefusesBrokenFiles)
{
    const auto good = mono16 (std::vector<int> (32, 100));
    GuitarSample probe;
    // Shows that the undamaged file loads, so the copies made from it below fail because of their
    // damage.
    ASSERT_TRUE (load (probe, good));

    auto notRiff = good;
    notRiff[0] = 'X';
    auto notWave = good;
    // Offset 8 is the W of "WAVE", after the four-byte id and the four-byte size.
    notWave[8] = 'X';

    struct Case { const char* what; Bytes bytes; };
    // The good file has 108 bytes, 64 of them data. Three frames are refused although their header
    // is consistent, while the four-frame stereo file above loads. The size near 4 GiB catches
    // 32-bit sums: 44 + 0xFFFFFFF0 wraps to 28, which would look like a position inside the file.
    // Cutting 10 bytes leaves 54 of the 64 declared, and cutting at 30 leaves 10 of the 16 format
    // bytes.
    const Case cases[] = {
        { "44 bytes, no frames", mono16 ({}) },
        { "three frames", mono16 ({ 1000, 2000, 3000 }) },
        { "shorter than a header", Bytes (good.begin(), good.begin() + 43) },
        { "not RIFF", notRiff },
        { "not WAVE", notWave },
        { "data before fmt", riff ({ { "data", pcm16 (std::vector<int> (32, 1)) }, { "fmt ", fmt (1, 1, 44100, 16) } }) },
        { "no data chunk", riff ({ { "fmt ", fmt (1, 1, 44100, 16) }, { "LIST", Bytes (10, 0) } }) },
        { "no fmt chunk", riff ({ { "data", pcm16 (std::vector<int> (32, 1)) } }) },
        { "fmt chunk shorter than 16 bytes", riff ({ { "fmt ", Bytes (14, 0) }, { "data", pcm16 (std::vector<int> (32, 1)) } }) },
        { "chunk size past the end", riff ({ { "fmt ", fmt (1, 1, 44100, 16) }, { "data", pcm16 (std::vector<int> (32, 1)), 1000u } }) },
        { "chunk size near 4 GiB", riff ({ { "fmt ", fmt (1, 1, 44100, 16) }, { "data", pcm16 (std::vector<int> (32, 1)), 0xFFFFFFF0u } }) },
        { "truncated inside the data", Bytes (good.begin(), good.end() - 10) },
        { "truncated inside fmt", Bytes (good.begin(), good.begin() + 30) },
    };
    for (const auto& c : cases)
    {
        GuitarSample s;
        EXPECT_FALSE (load (s, c.bytes)) << c.what;
    }
}

TEST_F (SampleDataTest, WalksPastOtherChunksWithOddPadding)
{
    const auto data = pcm16 ({ 100, 200, 300, 400, 500 });
    GuitarSample s;
    ASSERT_TRUE (load (s, riff ({ { "JUNK", Bytes (3, 7) }, { "fmt ", fmt (1, 1, 44100, 16) }, { "LIST", Bytes (5, 1) }, { "data", data } })));
    EXPECT_EQ (s.frames, 5);
    // The odd JUNK and LIST payloads of 3 and 5 bytes take 4 and 6 with padding, which puts the
    // data at byte 70. A walk that ignored the padding would look for the next header one byte
    // early.
    EXPECT_EQ (s.dataOffset, 12 + (8 + 4) + (8 + 16) + (8 + 6) + 8);
    EXPECT_FLOAT_EQ (s.read (0, 4), 500.0f / 32768.0f);
}

// A later "fmt " chunk replaces the earlier one; frames must follow the final format so that no
// read can leave the payload.
TEST_F (SampleDataTest, FormatAfterDataDecidesTheFrameCount)
{
    const auto data = pcm16 (std::vector<int> (12, 1200));   // 24 bytes
    GuitarSample s;
    ASSERT_TRUE (load (s, riff ({ { "fmt ", fmt (1, 1, 44100, 16) }, { "data", data }, { "fmt ", fmt (1, 2, 44100, 24) } })));
    EXPECT_EQ (s.channels, 2);
    EXPECT_EQ (s.bytesPerSample, 3);
    // The same 24 bytes would be 12 frames of mono 16-bit, but at 2 * 3 bytes a frame they hold
    // only 4. Keeping 12 would let reads run 48 bytes past the payload.
    EXPECT_EQ (s.frames, 4);
    EXPECT_LE (s.dataOffset + static_cast<juce::int64> (s.frames) * s.channels * s.bytesPerSample, s.dataOffset + 24);
    EXPECT_FLOAT_EQ (s.read (1, s.frames), 0.0f);

    GuitarSample refused;
    EXPECT_FALSE (load (refused, riff ({ { "fmt ", fmt (1, 1, 44100, 16) }, { "data", data }, { "fmt ", fmt (3, 1, 44100, 32) } })))
        << "an unacceptable later format leaves the file unusable";
}

TEST_F (SampleDataTest, FindsPeakAndOnset)
{
    // quiet noise floor, then the loud part at exactly 0.5 s
    std::vector<int> values (44100, 0);
    for (size_t i = 0; i < values.size(); ++i)
        values[i] = (i % 2 == 0) ? 1 : -1;
    // The loud part begins with -8000, since 22050 is not a multiple of four; the 16000 values sit
    // on the multiples of four, where the sparse peak scan sees them.
    for (size_t i = 22050; i < values.size(); ++i)
        values[i] = (i % 4 == 0) ? 16000 : -8000;

    GuitarSample s;
    ASSERT_TRUE (load (s, mono16 (values)));
    EXPECT_FLOAT_EQ (s.peak, 16000.0f / 32768.0f);
    // The start is placed 88 frames before the first loud frame, about 2 ms at 44100 Hz.
    EXPECT_EQ (s.start, 22050 - 88);

    std::vector<int> silent (1000, 0);
    GuitarSample quiet;
    quiet.start = 5;
    ASSERT_TRUE (load (quiet, mono16 (silent)));
    EXPECT_EQ (quiet.start, 5) << "without an onset the start keeps its value";
    EXPECT_FLOAT_EQ (quiet.peak, 0.0f);

    // the peak looks at every fourth frame only
    std::vector<int> hidden (64, 100);
    // Frame 5 lies between the scanned frames 4 and 8, so its 30000 goes unnoticed and the peak
    // stays at 100.
    hidden[5] = 30000;
    GuitarSample sparse;
    ASSERT_TRUE (load (sparse, mono16 (hidden)));
    EXPECT_FLOAT_EQ (sparse.peak, 100.0f / 32768.0f);
}

TEST_F (SampleDataTest, OnsetLooksAtFirstAndLastChannel)
{
    // stereo: only the right channel starts at frame 300
    std::vector<int> values (2 * 1000, 0);
    for (size_t f = 300; f < 1000; ++f)
        values[2 * f + 1] = 20000;
    GuitarSample s;
    ASSERT_TRUE (load (s, riff ({ { "fmt ", fmt (1, 2, 44100, 16) }, { "data", pcm16 (values) } })));
    // The onset is counted in frames, not in interleaved values: the first loud value has index
    // 601 but belongs to frame 300.
    EXPECT_EQ (s.start, 300 - 88);
}

TEST_F (SampleDataTest, InterpolatesWithCatmullRomAndSilenceOutside)
{
    const std::vector<int> values { 8192, 16384, -8192, 4096, 0, 12288 };
    GuitarSample s;
    ASSERT_TRUE (load (s, mono16 (values)));
    const auto x = [&] (int f) { return f < 0 || f >= 6 ? 0.0f : values[static_cast<size_t> (f)] / 32768.0f; };
    const auto expected = [&] (double position)
    {
        // The cast truncates toward zero, which equals rounding down only for positions from 0 up;
        // the lambda is called with no others.
        const int i = static_cast<int> (position);
        const auto t = static_cast<float> (position - i);
        const float xm1 = x (i - 1), x0 = x (i), x1 = x (i + 1), x2 = x (i + 2);
        // Catmull-Rom in nested form: t = 0 gives x0 and t = 1 gives x1, so neighbouring segments
        // meet at the recorded values.
        return x0 + 0.5f * t * ((x1 - xm1) + t * ((2 * xm1 - 5 * x0 + 4 * x1 - x2) + t * (3 * (x0 - x1) + x2 - xm1)));
    };

    EXPECT_FLOAT_EQ (s.interpolate (0, 0.0), 0.25f);
    EXPECT_NEAR (s.interpolate (0, 0.5), expected (0.5), 1e-6) << "x[-1] reads 0";
    // The same point with the numbers written out, independent of the lambda: 0.25 + 0.25 * (0.5 +
    // 0.5 * (1 - 0.5)) = 0.4375.
    EXPECT_NEAR (s.interpolate (0, 0.5), 0.25f + 0.5f * 0.5f * (0.5f + 0.5f * ((-1.25f + 2.0f + 0.25f) + 0.5f * (-0.75f - 0.25f))), 1e-6);
    EXPECT_NEAR (s.interpolate (0, 2.25), expected (2.25), 1e-6);
    EXPECT_NEAR (s.interpolate (0, 5.0), 0.375f, 1e-6);
    EXPECT_NEAR (s.interpolate (0, 5.5), expected (5.5), 1e-6) << "frames after the last read 0";
    // The curve still rings out after the last frame: about 0.211 here, built from frame 5 alone.
    EXPECT_NE (s.interpolate (0, 5.5), 0.0f);
    EXPECT_EQ (s.interpolate (0, 8.0), 0.0f);
    EXPECT_EQ (s.interpolate (0, -5.0), 0.0f);
    // Neither NaN nor 1e300 fits an int, and converting them would be undefined, so such positions
    // need an answer before any cast to a frame index.
    EXPECT_EQ (s.interpolate (0, std::nan ("")), 0.0f);
    EXPECT_EQ (s.interpolate (0, 1.0e300), 0.0f);
}

TEST_F (SampleDataTest, EndFadeHalvesHalfwayThroughIt)
{
    GuitarSample s;
    ASSERT_TRUE (load (s, mono16 (std::vector<int> (2000, 16384))));
    s.fadeFrames = 441;
    EXPECT_NEAR (s.interpolate (0, 1000.0), 0.5f, 1e-6) << "before the fade";
    // The gain is the distance to the end divided by fadeFrames: 220.5 / 441 halves the 0.5
    // signal, 441 / 441 leaves it whole, and 44.1 / 441 brings it to 0.05.
    EXPECT_NEAR (s.interpolate (0, s.frames - 220.5), 0.25f, 1e-6);
    EXPECT_NEAR (s.interpolate (0, s.frames - 441.0), 0.5f, 1e-6);
    EXPECT_NEAR (s.interpolate (0, s.frames - 44.1), 0.05f, 1e-5);
}

TEST (SampleSetTest, FindLooksUpTheFirstTakeOfLayersZeroToTwo)
{
    GuitarSample a, b, c;
    a.rootNote = 60;
    b.rootNote = 62;
    c.rootNote = 41;

    auto set = std::make_unique<SampleSet>();
    set->sustain[2][0][61] = { &a, nullptr };
    // This entry and the next are decoys: a find that looked at layer 3 or at a second take would
    // return b instead of nothing.
    set->sustain[3][0][61] = { &b, nullptr };
    set->sustain[1][1][61] = { &b, nullptr };
    set->strings[0][0][40] = { &c, nullptr };

    int root = -1;
    EXPECT_EQ (set->find (0, 2, 61, root), nullptr) << "an unmapped set offers nothing";
    set->mapped = true;
    EXPECT_EQ (set->find (0, 2, 61, root), &a);
    EXPECT_EQ (root, 60);
    EXPECT_EQ (set->find (0, 3, 61, root), nullptr) << "layer 3 is the engine's own";
    EXPECT_EQ (set->find (0, 1, 61, root), nullptr) << "only take 0";
    EXPECT_EQ (set->find (6, 2, 61, root), nullptr);
    EXPECT_EQ (set->find (-1, 2, 61, root), nullptr);
    EXPECT_EQ (set->find (0, -1, 61, root), nullptr);
    EXPECT_EQ (set->find (0, 2, 128, root), nullptr);
    EXPECT_EQ (set->find (0, 2, -1, root), nullptr);

    set->perString = true;
    // Layer 2 is asked for, yet the recording stored under string 0, layer 0 comes back. String 1
    // has nothing at that key, so the string still counts.
    EXPECT_EQ (set->find (0, 2, 40, root), &c) << "per string, the layer is ignored";
    EXPECT_EQ (root, 41);
    EXPECT_EQ (set->find (1, 0, 40, root), nullptr);
}
