// Recordings read in batches by several workers into memory they share must come out exactly as
// a recording read on its own, and bad or changed files must be found as a single reader going
// through the list would find them.
#include "support/SampleLibraryFixture.h"
#include "support/StallingFolder.h"
#include "samples/SampleData.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <set>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using acoustic::GuitarSample;
using acoustic::RecordingBatch;
using acoustic::RecordingQueue;

namespace
{
using Bytes = std::vector<std::uint8_t>;

// Writes the low bytes of v, least significant first, the order RIFF uses. 44100 is 0xac44, so
// four bytes of it come out as 44 ac 00 00. A negative sample cast to unsigned keeps its two's
// complement bytes: -2 in 16 bits gives fe ff.
void put (Bytes& b, std::uint32_t v, int bytes)
{
    for (int i = 0; i < bytes; ++i)
        b.push_back (static_cast<std::uint8_t> (v >> (8 * i)));
}

// A plain PCM WAV file of the given sample values, interleaved.
Bytes wav (int channels, int bits, const std::vector<int>& values)
{
    const int bytesPerSample = bits / 8;
    // The sample bytes are built before the header because their size goes into two fields that
    // stand ahead of them.
    Bytes data;
    for (const auto v : values)
        put (data, static_cast<std::uint32_t> (v), bytesPerSample);
    Bytes b { 'R', 'I', 'F', 'F' };
    // The RIFF size leaves out its own first 8 bytes: 4 for WAVE, 24 for the fmt chunk with its
    // head and 8 for the head of the data chunk make 36.
    put (b, static_cast<std::uint32_t> (36 + data.size()), 4);
    b.insert (b.end(), { 'W', 'A', 'V', 'E', 'f', 'm', 't', ' ' });
    // 16 is the length of a plain PCM fmt body, and the format tag 1 that follows means PCM.
    put (b, 16, 4);
    put (b, 1, 2);
    put (b, static_cast<std::uint32_t> (channels), 2);
    put (b, 44100, 4);
    // Bytes per second, then bytes per frame. Stereo at 24 bits gives 44100 * 2 * 3 = 264600 and
    // 6.
    put (b, static_cast<std::uint32_t> (44100 * channels * bytesPerSample), 4);
    put (b, static_cast<std::uint32_t> (channels * bytesPerSample), 2);
    put (b, static_cast<std::uint32_t> (bits), 2);
    b.insert (b.end(), { 'd', 'a', 't', 'a' });
    put (b, static_cast<std::uint32_t> (data.size()), 4);
    b.insert (b.end(), data.begin(), data.end());
    return b;
}

// A recording of its own number: every file differs in length and content.
Bytes numbered (int n, int frames = 40)
{
    // n changes both the length and the values, so a recording put in another's place shows up in
    // a comparison. Sample i is (37 i + 101 n) % 2000 - 1000, which stays within -1000 to 999.
    // Number 0 has 40 frames and starts at -1000; number 1 has 41 and starts at -899.
    std::vector<int> values (static_cast<size_t> (frames + n));
    for (size_t i = 0; i < values.size(); ++i)
        values[i] = static_cast<int> ((i * 37 + static_cast<size_t> (n) * 101) % 2000) - 1000;
    return wav (1, 16, values);
}

// A format rule that refuses nothing. A rule that returns false turns a readable recording into a
// bad one.
bool acceptAll (const GuitarSample&) { return true; }
// The queue's stop question; an answer of true ends the reading.
bool neverStop() { return false; }

void expectSame (const GuitarSample& a, const GuitarSample& b, const juce::String& what)
{
    // The size has to match before memcmp, which reads that many bytes from both blocks. A failed
    // ASSERT leaves this helper but not the test that called it.
    ASSERT_EQ (a.data.getSize(), b.data.getSize()) << what;
    EXPECT_EQ (std::memcmp (a.data.getData(), b.data.getData(), a.data.getSize()), 0) << what;
    EXPECT_EQ (a.dataOffset, b.dataOffset) << what;
    EXPECT_EQ (a.frames, b.frames) << what;
    EXPECT_EQ (a.channels, b.channels) << what;
    EXPECT_EQ (a.sampleRate, b.sampleRate) << what;
    EXPECT_EQ (a.bytesPerSample, b.bytesPerSample) << what;
    EXPECT_EQ (a.start, b.start) << what;
    // Floats are compared exactly: both recordings come from the same bytes through the same
    // arithmetic.
    EXPECT_EQ (a.peak, b.peak) << what;
}

// Gives a test a folder of its own, made before it runs and deleted afterwards with whatever it
// wrote. GoogleTest builds a new fixture object for each test, so no files carry over.
class SampleLibraryQueueTest : public ::testing::Test
{
protected:
    juce::File folder = kolvar::testing::uniqueTemporaryFolder ("kolvar-queue", false);

    void SetUp() override { folder.createDirectory(); }
    void TearDown() override { folder.deleteRecursively(); }

    // A name that exists already has its contents replaced; the test of changing files and the
    // peak test rely on that.
    juce::File write (const juce::String& name, const Bytes& bytes)
    {
        const auto file = folder.getChildFile (name);
        file.replaceWithData (bytes.data(), bytes.size());
        return file;
    }

    // The file name counts from 0, while from shifts the content. Batch b with from = 40 holds
    // numbers 40 to 79 under the names b0 to b39, so none of its files equals one of batch a.
    juce::Array<juce::File> writeNumbered (const juce::String& prefix, int count, int from = 0)
    {
        juce::Array<juce::File> files;
        for (int i = 0; i < count; ++i)
            files.add (write (prefix + juce::String (i) + ".wav", numbered (from + i)));
        return files;
    }
};
} // namespace

// Both lists are queued before either is taken, so workers can run on from one into the other.
// What comes out is compared with GuitarSample::load on the same file, for no workers, one and
// three.
TEST_F (SampleLibraryQueueTest, BatchesReadByWorkersMatchRecordingsReadAlone)
{
    kolvar::testing::TemporaryLibrary generated (kolvar::library::archtop | kolvar::library::humbucker);
    juce::Array<juce::File> archtop, humbucker;
    for (const auto& entry : juce::RangedDirectoryIterator (generated.root().getChildFile ("shinyguitar/Samples"), true, "*.wav"))
        archtop.add (entry.getFile());
    for (const auto& entry : juce::RangedDirectoryIterator (generated.root().getChildFile ("cedarguitar"), true, "*.wav"))
        humbucker.add (entry.getFile());
    // Guards against a comparison of nothing: wrong folder names would give empty lists, and the
    // loops below would pass.
    ASSERT_GT (archtop.size(), 100);
    ASSERT_GT (humbucker.size(), 100);

    for (const int workers : { 0, 1, 3 })
    {
        // Declared outside the inner block so that the batches outlive the queue and are compared
        // after its destructor has run.
        std::vector<RecordingBatch> batches;
        {
            RecordingQueue queue (workers, neverStop);
            // add returns the number that take wants back. The batches are pushed in the same
            // order as the lists below, which is what pairs them up by index.
            const auto first = queue.add (archtop, acceptAll);
            const auto second = queue.add (humbucker, acceptAll);
            batches.push_back (queue.take (first));
            batches.push_back (queue.take (second));
        }
        // The queue is gone; the recordings keep their memory.
        const juce::Array<juce::File>* lists[] = { &archtop, &humbucker };
        for (size_t b = 0; b < batches.size(); ++b)
        {
            const auto& batch = batches[b];
            // INT_MAX stands for no bad file, so the smallest position of a bad file can be found
            // with a plain minimum.
            EXPECT_EQ (batch.firstBad, INT_MAX);
            EXPECT_FALSE (batch.stopped);
            ASSERT_EQ (batch.samples.size(), static_cast<size_t> (lists[b]->size()));
            for (int i = 0; i < lists[b]->size(); ++i)
            {
                const auto what = juce::String (workers) + " workers, " + (*lists[b])[i].getFileName();
                // Checked before the dereference below; a position that was not read holds a null
                // pointer.
                ASSERT_NE (batch.samples[static_cast<size_t> (i)], nullptr) << what;
                GuitarSample alone;
                ASSERT_TRUE (alone.load ((*lists[b])[i])) << what;
                expectSame (*batch.samples[static_cast<size_t> (i)], alone, what);
            }
        }
    }
}

// Spoils chosen files in two queued batches and checks that the lowest position is reported,
// however the workers share out the reading.
TEST_F (SampleLibraryQueueTest, TheFirstBadFileInListOrderIsReported)
{
    // spoiled positions in a first and a second batch of 40 files each
    struct Case
    {
        const char* what;
        // A std::set sorts its positions, so *begin() is the first bad file in list order: { 39,
        // 25, 6 } gives 6.
        std::set<int> first, second;
    };
    const Case cases[] = {
        { "nothing spoiled", {}, {} },
        { "one in the first batch", { 17 }, {} },
        { "several in the first batch, listed out of reading order", { 39, 25, 6 }, {} },
        { "the very first file", { 0 }, {} },
        { "the very last file of the second batch", {}, { 39 } },
        { "in the second batch only", {}, { 30, 12 } },
    };
    for (const auto& c : cases)
    {
        for (const int workers : { 0, 4 })
        {
            // Starts from whole files again, since the round before may have spoiled some.
            folder.deleteRecursively();
            folder.createDirectory();
            const auto first = writeNumbered ("a", 40);
            const auto second = writeNumbered ("b", 40, 40);
            for (const int i : c.first)
                first[i].replaceWithText ("not a recording");
            // This text has the right first four bytes and then ends, so a check of the RIFF mark
            // alone would let it through.
            for (const int i : c.second)
                second[i].replaceWithText ("RIFF");

            RecordingQueue queue (workers, neverStop);
            const auto a = queue.add (first, acceptAll);
            const auto b = queue.add (second, acceptAll);
            const auto batchA = queue.take (a);
            const auto batchB = queue.take (b);
            const auto what = juce::String (c.what) + ", " + juce::String (workers) + " workers";

            const int expectedA = c.first.empty() ? INT_MAX : *c.first.begin();
            EXPECT_EQ (batchA.firstBad, expectedA) << what;
            // A single reader would have delivered the files before the bad one, so they must be
            // present: with 17 spoiled, positions 0 to 16. Later ones are left unchecked, as
            // workers may or may not have reached them. Without a bad file the minimum is 40, the
            // whole batch.
            for (int i = 0; i < std::min (expectedA, 40); ++i)
                EXPECT_NE (batchA.samples[static_cast<size_t> (i)], nullptr) << what << ", file " << i;

            if (c.first.empty())
            {
                EXPECT_FALSE (batchA.stopped) << what;
                EXPECT_EQ (batchB.firstBad, c.second.empty() ? INT_MAX : *c.second.begin()) << what;
                EXPECT_FALSE (batchB.stopped) << what;
            }
            else
            {
                // the load ends at the first batch: the second counts as unfinished, never as bad
                EXPECT_EQ (batchB.firstBad, INT_MAX) << what;
                // How far the second batch got depends on timing, so either outcome passes:
                // stopped early, or read in full before the bad file was found.
                const bool complete = std::all_of (batchB.samples.begin(), batchB.samples.end(), [] (const auto& s) { return s != nullptr; });
                EXPECT_TRUE (batchB.stopped || complete) << what;
            }
        }
    }
}

TEST_F (SampleLibraryQueueTest, RefusedByTheFormatRuleCountsAsBad)
{
    // Three well-formed files of 64 frames each; the stereo one has 128 values because its two
    // channels are interleaved.
    const juce::Array<juce::File> files { write ("mono.wav", wav (1, 16, std::vector<int> (64, 5))),
                                          write ("stereo.wav", wav (2, 16, std::vector<int> (128, 5))),
                                          write ("mono24.wav", wav (1, 24, std::vector<int> (64, 5))) };
    RecordingQueue queue (2, neverStop);
    // The rule refuses the stereo file at position 1, although it loads. The mono file before it
    // must still be delivered.
    const auto batch = queue.take (queue.add (files, [] (const GuitarSample& s) { return s.channels == 1; }));
    EXPECT_EQ (batch.firstBad, 1);
    EXPECT_NE (batch.samples[0], nullptr);
}

TEST_F (SampleLibraryQueueTest, FilesThatChangeSizeAfterListingAreReadAsTheyAreNow)
{
    auto files = writeNumbered ("c", 6);
    // Without workers nothing is read before take, so the changes land between listing and reading.
    RecordingQueue queue (0, neverStop);
    const auto number = queue.add (files, acceptAll);
    // c1 goes from 41 frames (126 bytes with the header) to 4001 (8046 bytes), and c3 from 43
    // frames (130 bytes) to 7 (58 bytes). Space set aside by the listed sizes would be too small
    // for one and too large for the other.
    write ("c1.wav", numbered (1, 4000));   // grows past its place
    write ("c3.wav", numbered (3, 4));      // shrinks within it
    files[4].deleteFile();                  // goes away
    const auto batch = queue.take (number);

    EXPECT_EQ (batch.firstBad, 4);
    // The comparison loads the files as they are after the change. Position 5 is left out because
    // it comes after the bad one.
    for (const int i : { 0, 1, 2, 3 })
    {
        ASSERT_NE (batch.samples[static_cast<size_t> (i)], nullptr) << i;
        GuitarSample alone;
        ASSERT_TRUE (alone.load (files[i]));
        expectSame (*batch.samples[static_cast<size_t> (i)], alone, files[i].getFileName());
    }
}

TEST_F (SampleLibraryQueueTest, AStopRequestEndsReadingWithoutABadFile)
{
    const auto files = writeNumbered ("d", 30);
    // Atomic because the question may come from several threads at once, and declared before the
    // queue so that it outlives the callback that refers to it.
    std::atomic<int> asked { 0 };
    // fetch_add returns the count before the call: the first five questions get 0 to 4 and go on,
    // the sixth gets 5 and stops, as do those after it.
    RecordingQueue queue (3, [&asked] { return asked.fetch_add (1) >= 5; });
    const auto batch = queue.take (queue.add (files, acceptAll));
    EXPECT_TRUE (batch.stopped);
    EXPECT_EQ (batch.firstBad, INT_MAX);
    // At least one of the 30 files must have been left unread, otherwise the request had no
    // effect.
    EXPECT_LT (std::count_if (batch.samples.begin(), batch.samples.end(), [] (const auto& s) { return s != nullptr; }), 30);
}

TEST_F (SampleLibraryQueueTest, AnEmptyBatchIsCompleteAtOnce)
{
    RecordingQueue queue (2, neverStop);
    // Queued ahead of a batch with files, so this also shows that an empty batch does not upset
    // the one after it.
    const auto empty = queue.add ({}, acceptAll);
    const auto files = writeNumbered ("e", 3);
    const auto full = queue.add (files, acceptAll);
    const auto none = queue.take (empty);
    EXPECT_TRUE (none.samples.empty());
    EXPECT_EQ (none.firstBad, INT_MAX);
    const auto batch = queue.take (full);
    EXPECT_EQ (batch.firstBad, INT_MAX);
    for (const auto& s : batch.samples)
        EXPECT_NE (s, nullptr);
}

// A batch is handed over as soon as its own files are read: a later batch's file that hangs (a
// stalled network folder) must not hold it back, nor the queue when it goes.
TEST_F (SampleLibraryQueueTest, TakingABatchNeverWaitsOnALaterOne)
{
    const auto first = writeNumbered ("first", 20);
    for (const int workers : { 0, 1, 3 })
    {
        // A folder for each worker count, so a read left hanging in one round cannot touch the
        // next.
        kolvar::testing::StallingFolder stall (folder.getChildFile ("share" + juce::String (workers)), "later.wav");
        if (stall.unavailable().isNotEmpty())
            GTEST_SKIP() << stall.unavailable();

        std::atomic<bool> done { false };
        // The queue lives on a thread of its own. If take or the destructor hangs, done stays
        // false and the test can report it instead of hanging as well.
        std::thread owner ([&]
        {
            {
                RecordingQueue queue (workers, neverStop);
                const auto batch = queue.add (first, acceptAll);
                // The number of this batch is dropped: it is never taken, and only workers could
                // come to read it.
                queue.add ({ stall.file() }, acceptAll);
                const auto taken = queue.take (batch);
                EXPECT_EQ (taken.firstBad, INT_MAX);
                for (const auto& s : taken.samples)
                    EXPECT_NE (s, nullptr) << workers << " workers";
                if (workers > 0)
                {
                    // Holds the queue open until a worker really is inside the hung read;
                    // otherwise the destructor might run before there was anything to wait for.
                    EXPECT_TRUE (stall.waitForReads (1, 30000)) << "a worker went on to the later batch";
                }
            }
            // Set after the inner block, and so after the queue's destructor, not just after take.
            done = true;
        });
        for (int waited = 0; waited < 30000 && ! done; waited += 10)
            juce::Thread::sleep (10);
        // EXPECT rather than ASSERT: leaving here with the thread unjoined would end the whole
        // process.
        EXPECT_TRUE (done.load()) << workers << " workers: the batch or the queue waited for the hung read";
        EXPECT_EQ (stall.waitingReads(), workers > 0 ? 1 : 0) << "the hung read is left behind";
        // Must come before the join, because an owner still held up by the hung read could not
        // finish without it.
        stall.release();
        owner.join();
    }
}

// A read that gives no data for the stall limit ends the wait for its batch, naming the file.
TEST_F (SampleLibraryQueueTest, AStalledReadEndsTheWaitForItsBatch)
{
    kolvar::testing::StallingFolder stall (folder.getChildFile ("share"), "hung.wav");
    if (stall.unavailable().isNotEmpty())
        GTEST_SKIP() << stall.unavailable();
    auto files = writeNumbered ("g", 5);
    // Puts the hung file between good ones: g0, g1, hung, g2, g3, g4.
    files.insert (2, stall.file());

    // The third argument is the stall limit, 300 ms. The stop question still answers false, so the
    // stopped flag below comes from the stall alone, and the file counts as stalled, not as bad.
    RecordingQueue queue (2, neverStop, 300);
    const auto batch = queue.take (queue.add (files, acceptAll));
    EXPECT_EQ (batch.stalled, 2);
    EXPECT_TRUE (batch.stopped);
    EXPECT_EQ (batch.firstBad, INT_MAX);
    juce::uint32 milliseconds = 0;
    // Returns the position of the slowest file and writes its time into the second argument; it
    // must have waited out at least the limit.
    EXPECT_EQ (queue.slowestRead (0, milliseconds), 2);
    EXPECT_GE (milliseconds, 300u);
}

// Pipes, devices and files that vanish are bad files, found at once: nothing blocks in an open.
TEST_F (SampleLibraryQueueTest, FilesThatAreNotRegularFilesAreRefusedAtOnce)
{
    const auto pipe = folder.getChildFile ("pipe.wav");
    // Nobody writes to this pipe, so an ordinary blocking open for reading would wait for ever.
    ASSERT_EQ (mkfifo (pipe.getFullPathName().toRawUTF8(), 0600), 0);
    const auto device = folder.getChildFile ("zero.wav");
    // The link has a recording's name but leads to a device that gives zeros without end; reading
    // it to its end would not finish.
    ASSERT_TRUE (juce::File ("/dev/zero").createSymbolicLink (device, true));
    const auto good = writeNumbered ("h", 1);

    struct Case
    {
        juce::File file;
        const char* problem;
    };
    for (const auto& c : { Case { pipe, "a named pipe, not a file" }, Case { device, "a device, not a file" },
                           Case { folder.getChildFile ("gone.wav"), "No such file or directory" } })
    {
        for (const int workers : { 0, 2 })
        {
            RecordingQueue queue (workers, neverStop);
            // A good file stands first, so the bad one is at position 1 and the good one must
            // still arrive. The problem text is compared whole, not in part.
            const auto batch = queue.take (queue.add ({ good[0], c.file }, acceptAll));
            EXPECT_EQ (batch.firstBad, 1) << c.problem;
            EXPECT_EQ (batch.problem, c.problem);
            EXPECT_NE (batch.samples[0], nullptr);
        }
    }
}

//==============================================================================================
using SampleDataPeakTest = SampleLibraryQueueTest;

// The peak is the largest absolute value over every channel of frames 0, 4, 8, ... whatever the
// format and however the frame count divides.
TEST_F (SampleDataPeakTest, CoversEveryChannelOfEveryFourthFrame)
{
    struct Format
    {
        int channels, bits;
    };
    for (const auto format : { Format { 1, 16 }, Format { 2, 16 }, Format { 1, 24 }, Format { 2, 24 } })
    {
        // Full scale is 2 to the power of bits - 1. Dividing by a power of two is exact for these
        // sizes, so the peak can be compared without a tolerance.
        const int full = format.bits == 16 ? 32768 : 8388608;
        // Frame counts on and next to multiples of 4, 8, 16, 32 and 64, where a loop that works in
        // groups would go wrong at its remainder.
        for (const int frames : { 4, 5, 7, 8, 9, 15, 16, 17, 31, 33, 64, 67 })
        {
            // the loudest sample at each counted place in turn, positive and at the negative
            // extreme; an even louder one just off the counted frames
            for (int place = 0; place < frames * format.channels; ++place)
            {
                // place is an index into interleaved values: in stereo, place 9 is the second
                // channel of frame 4.
                const int frame = place / format.channels;
                if (frame % 4 != 0)
                    continue;
                for (const bool negative : { false, true })
                {
                    std::vector<int> values (static_cast<size_t> (frames * format.channels));
                    // A quiet background of -9 to 9 in steps of 3, so the one loud value decides
                    // the peak.
                    for (size_t i = 0; i < values.size(); ++i)
                        values[i] = static_cast<int> (i % 7) * 3 - 9;
                    // At 16 bits this is -32768 or 16385. The negative extreme has no positive
                    // counterpart in the format, and its peak must be exactly 1.
                    const int loud = negative ? -full : full / 2 + 1;
                    values[static_cast<size_t> (place)] = loud;
                    // The index is the first channel of frame 1. In the positive round it holds
                    // -full, so a reader that counted this frame would report 1 instead of 16385 /
                    // 32768.
                    if (frames > 2)
                        values[static_cast<size_t> (format.channels)] = negative ? full - 1 : -full;   // frame 1: not counted

                    // The expected value comes from a plain loop over the same values, in int,
                    // where the absolute value of -8388608 fits.
                    int expected = 0;
                    for (int f = 0; f < frames; f += 4)
                        for (int c = 0; c < format.channels; ++c)
                            expected = std::max (expected, std::abs (values[static_cast<size_t> (f * format.channels + c)]));

                    GuitarSample s;
                    ASSERT_TRUE (s.load (write ("peak.wav", wav (format.channels, format.bits, values))));
                    EXPECT_EQ (s.peak, static_cast<float> (expected) / static_cast<float> (full))
                        << format.channels << " channels, " << format.bits << " bits, " << frames << " frames, loudest at " << place
                        << (negative ? " (negative)" : "");
                }
            }
        }
    }
}
