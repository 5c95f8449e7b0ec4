/*
 * Runs the real SampleLibrary over generated guitar folders and checks three results of a load:
 * the status text, which of the eight bank slots are filled, and whether loading has ended. Test
 * roots are mostly symbolic links into one shared library; a folder that a test damages is a copy
 * or a library of its own. A root reaches the library through the environment variable, a
 * remembered path file, or requestRoot. StallingFolder supplies reads and listings that hang, so
 * tests can show that loads, destructors and offline renders stay within their time limits. Those
 * limits are static values shared by the process, so tests that change them put them back.
 */
#include "support/SampleLibraryFixture.h"
#include "support/StallingFolder.h"

#include "core/Processor.h"
#include "samples/SampleMaps.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using acoustic::SampleLibrary;
using acoustic::SampleSet;
using kolvar::testing::ScopedSampleRoot;
using kolvar::testing::sharedLibrary;
using kolvar::testing::waitForLoad;

namespace
{
// Shown alone when a chosen folder is no root, and used as the opening of longer texts that add
// why a folder was not used.
const char* const locateText = "Locate Samples containing shinyguitar and cedarguitar.";
const char* const fiveGuitars = "5 guitars ready / SG Lead articulations";

juce::File temporaryFolder (const char* name)
{
    auto folder = kolvar::testing::uniqueTemporaryFolder (name, false);
    folder.createDirectory();
    return folder;
}

// Removes its folder on every way out of a test, including an early return from a failed ASSERT. A
// library over the folder should be declared after it, so that it is destroyed first.
struct ScopedFolder
{
    juce::File folder;
    explicit ScopedFolder (const char* name) : folder (temporaryFolder (name)) {}
    // JUCE does not follow symbolic links here unless told to, so deleting a test root removes the
    // links and leaves the shared library behind them intact.
    ~ScopedFolder() { folder.deleteRecursively(); }
    juce::File operator/ (const char* path) const { return folder.getChildFile (path); }
};

void link (const juce::File& target, const juce::File& at)
{
    // Creates missing parents as real folders, so a link to "tstyle-gpl/bridge" can be made in a
    // root that has no tstyle-gpl yet.
    at.getParentDirectory().createDirectory();
    // A failed ASSERT leaves only this helper, not the calling test, which goes on and reports its
    // own failures.
    ASSERT_TRUE (target.createSymbolicLink (at, true)) << at.getFullPathName();
}

// A root whose guitars are links into the shared library, so every combination of banks costs
// nothing to set up.
void linkGuitars (const juce::File& root, const std::vector<const char*>& folders)
{
    for (const auto* folder : folders)
        link (sharedLibrary().getChildFile (folder), root.getChildFile (folder));
}

// Gives one flag per slot, true where a bank has been published, so a whole load can be compared
// with a single array.
std::array<bool, 8> published (const SampleLibrary& library)
{
    std::array<bool, 8> slots {};
    for (size_t b = 0; b < slots.size(); ++b)
        slots[b] = library.banks[b].load() != nullptr;
    return slots;
}

void writeWav (const juce::File& file, double rate, int channels, int bits, int frames = 2000)
{
    // A JUCE output stream on an existing file starts at its end, so without the delete the new
    // WAV would be added after the old one. If the path is a link, the link goes and not its
    // target.
    file.deleteFile();
    file.getParentDirectory().createDirectory();
    juce::AudioBuffer<float> buffer (channels, frames);
    for (int c = 0; c < channels; ++c)
        for (int i = 0; i < frames; ++i)
            buffer.setSample (c, i, 0.3f * std::sin (0.03f * static_cast<float> (i)));
    // The writer takes over the released stream. Its destructor finishes the file, so the WAV is
    // complete when this function returns.
    std::unique_ptr<juce::AudioFormatWriter> writer (juce::WavAudioFormat().createWriterFor (
        file.createOutputStream().release(), rate, static_cast<unsigned> (channels), bits, {}, 0));
    ASSERT_NE (writer, nullptr);
    writer->writeFromAudioSampleBuffer (buffer, 0, frames);
}

// Discovery reads this file, so a path left by another test could supply a root. Tests that check
// whether a root was written down also start from here.
void forgetRememberedRoot() { SampleLibrary::samplesPathFile().deleteFile(); }

// A library over a root, fully loaded.
std::unique_ptr<SampleLibrary> loadedLibrary (const juce::File& root)
{
    // The variable is set only while the library is made and loaded; the library returned keeps
    // the root it found. The wait being true means that the load ended, not that it succeeded,
    // since the tests for broken files come through here too.
    ScopedSampleRoot scoped (root);
    auto library = std::make_unique<SampleLibrary>();
    EXPECT_TRUE (waitForLoad (*library));
    return library;
}
} // namespace

//==============================================================================================
TEST (SampleLibraryTest, LoadsAllFiveGuitarsOfAGeneratedLibrary)
{
    forgetRememberedRoot();
    const auto library = loadedLibrary (sharedLibrary());
    EXPECT_EQ (library->status(), fiveGuitars);
    EXPECT_EQ (library->root(), sharedLibrary().getFullPathName());
    EXPECT_TRUE (library->waitUntilReady (0));
    EXPECT_FALSE (SampleLibrary::samplesPathFile().exists()) << "the discovered root is not remembered";

    // Expected recordings per slot: Archtop, Humbucker, S-style, T-style bridge and neck, their
    // two mute sets, and SG Lead.
    const int counts[] = { 846, 323, 396, 180, 180, 45, 45, 103 };
    for (size_t b = 0; b < 8; ++b)
    {
        const auto* set = library->banks[b].load();
        ASSERT_NE (set, nullptr) << "bank " << b;
        EXPECT_TRUE (set->mapped);
        EXPECT_EQ (set->count, counts[b]) << "bank " << b;
        juce::int64 bytes = 0;
        // Only samples the bank owns are added up. The mute sets own none, so their byte count
        // must be 0 although they count 45 recordings each.
        for (const auto* sample : set->samples)
            bytes += static_cast<juce::int64> (sample->data.getSize());
        EXPECT_EQ (set->bytes, bytes) << "bank " << b;
    }

    const auto& archtop = *library->banks[0].load();
    EXPECT_EQ (archtop.sustainTakes, 4);
    EXPECT_EQ (archtop.releaseTakes, 5);
    EXPECT_EQ (archtop.layerLimits, (std::array<int, 3> { 32, 64, 96 }));
    // The indexes are layer, take and key. Key 64 is the top of a three-key zone recorded at 63,
    // so the slot holds a recording rooted one semitone below the key.
    const auto& slot = archtop.sustain[1][2][64];   // zone eb4 (62-64)
    ASSERT_NE (slot.microphone, nullptr);
    EXPECT_EQ (slot.pickup->rootNote, 63);
    EXPECT_EQ (slot.pickup->frames, slot.microphone->frames);
    EXPECT_EQ (slot.pickup->start, 0);
    EXPECT_EQ (slot.pickup->channels, 1);
    EXPECT_EQ (slot.pickup->bytesPerSample, 3);
    // The outer zones stretch further: key 33 uses the recording of note 37 and key 91 that of
    // note 84, seven semitones away. Key 92 has nothing.
    EXPECT_EQ (archtop.sustain[0][0][33].pickup->rootNote, 37);
    EXPECT_EQ (archtop.sustain[0][0][91].pickup->rootNote, 84);
    EXPECT_EQ (archtop.sustain[0][0][92].pickup, nullptr);
    EXPECT_EQ (archtop.gestureCount, 14);
    EXPECT_EQ (archtop.gestures[13].key, 103);

    const auto& humbucker = *library->banks[1].load();
    // About -6 dB, since 10 to the power of -6/20 is 0.50119.
    EXPECT_EQ (humbucker.releaseGain, 0.5011872f);
    EXPECT_EQ (humbucker.layerLimits, (std::array<int, 3> { 40, 80, 120 }));
    // Gestures are not sorted by key: entry 3 has key 94 and entry 4 has key 93.
    EXPECT_EQ (humbucker.gestures[3].key, 94);
    EXPECT_EQ (humbucker.gestures[4].key, 93);
    EXPECT_EQ (humbucker.sustain[3][2][89].pickup->rootNote, 86);
    EXPECT_EQ (humbucker.sustain[3][2][40].microphone, nullptr);

    const auto& sStyle = *library->banks[2].load();
    EXPECT_TRUE (sStyle.perString);
    EXPECT_EQ (sStyle.releaseTakes, 0);
    const auto* open = sStyle.strings[0][0][40].pickup;
    ASSERT_NE (open, nullptr);
    EXPECT_EQ (open, sStyle.strings[0][0][41].pickup) << "the open string plays the fret-1 recording";
    // Key 40 therefore takes a recording rooted at 41, one semitone above it.
    EXPECT_EQ (open->rootNote, 41);
    // The ratio is compared exactly; it corresponds to about 16.5 cents below 1.
    EXPECT_EQ (open->tuningRatio, 0.9905260065726262);
    EXPECT_EQ (open->gain, 4.0f);
    EXPECT_EQ (open->fadeFrames, 441);
    EXPECT_EQ (open->channels, 2);
    EXPECT_EQ (open->bytesPerSample, 2);
    EXPECT_GT (open->start, 0) << "S-style notes start at their trimmed onset";

    for (const int b : { 3, 4 })
    {
        // Slots 5 and 6 are the mute sets of slots 3 and 4, hence b + 2.
        const auto& main = *library->banks[static_cast<size_t> (b)].load();
        const auto& mute = *library->banks[static_cast<size_t> (b + 2)].load();
        EXPECT_EQ (main.layerLimits, (std::array<int, 3> { 70, 95, 127 }));
        // Layers 2 and 3 point to the same recording, so a lookup by either index finds a note.
        EXPECT_EQ (main.sustain[3][0][60].pickup, main.sustain[2][0][60].pickup);
        EXPECT_EQ (main.sustain[0][0][40].pickup->gain, 0.5f);
        EXPECT_EQ (mute.samples.size(), 0) << "the mute set owns nothing";
        EXPECT_EQ (mute.sustain[0][0][84].pickup, mute.sustain[3][0][84].pickup);
        // The mute set must bring its own recordings and not repeat the ordinary notes at the same
        // key.
        EXPECT_NE (mute.sustain[0][0][84].pickup, main.sustain[0][0][84].pickup);
    }
    // Bridge and neck must not end up sharing one pickup's recordings.
    EXPECT_NE (library->banks[3].load()->sustain[0][0][50].pickup, library->banks[4].load()->sustain[0][0][50].pickup);

    const auto& lead = *library->banks[7].load();
    ASSERT_NE (lead.articulations, nullptr);
    EXPECT_EQ (lead.sustain[0][0][0].pickup, lead.sustain[0][0][40].pickup) << "ordinary notes fill every key";
    EXPECT_EQ (lead.sustain[0][0][60].pickup->gain, 2.0f);
    EXPECT_EQ (lead.sustain[0][0][60].pickup->sampleRate, 48000);
}

TEST (SampleLibraryTest, StatusNamesTheBanksPresent)
{
    struct Case { std::vector<const char*> optional; const char* status; std::array<bool, 8> slots; };
    // Flags left out of a list are false. Adding one folder at a time shows the slots: S-style
    // fills 2, the T-style bridge 3 and 5, the neck 4 and 6, and SG Lead 7. SG Lead enters the
    // text only when the other guitars are complete: installed alone it fills slot 7, but the
    // status reads as if no optional bank were there.
    const Case cases[] = {
        { {}, "Archtop + Humbucker ready / optional banks not installed", { true, true } },
        { { "brackfen-strat" }, "3 guitars ready / T-style bank not installed", { true, true, true } },
        { { "tstyle-gpl/bridge" }, "T-style bridge ready / neck bank not installed", { true, true, false, true, false, true, false } },
        { { "tstyle-gpl/neck" }, "T-style neck ready / bridge bank not installed", { true, true, false, false, true, false, true } },
        { { "tstyle-gpl" }, "3 guitars ready / T-style bridge + neck / S-style not installed", { true, true, false, true, true, true, true } },
        { { "brackfen-strat", "tstyle-gpl" }, "4 guitars ready / T-style bridge, neck and recorded mute", { true, true, true, true, true, true, true } },
        { { "sg-lead" }, "Archtop + Humbucker ready / optional banks not installed", { true, true, false, false, false, false, false, true } },
        { { "brackfen-strat", "tstyle-gpl/bridge", "sg-lead" }, "T-style bridge ready / neck bank not installed",
          { true, true, true, true, false, true, false, true } },
        { { "brackfen-strat", "tstyle-gpl", "sg-lead" }, fiveGuitars, { true, true, true, true, true, true, true, true } },
    };
    for (const auto& c : cases)
    {
        // Each case has a fresh root. The library is declared after it and so is destroyed before
        // its links are removed.
        ScopedFolder root ("kolvar-root");
        linkGuitars (root.folder, { "shinyguitar", "cedarguitar" });
        linkGuitars (root.folder, c.optional);
        const auto library = loadedLibrary (root.folder);
        EXPECT_EQ (library->status(), c.status);
        EXPECT_EQ (published (*library), c.slots) << c.status;
    }
}

TEST (SampleLibraryTest, BrokenRecordingsStopTheLoad)
{
    // These cases write into the guitar folders, so they work on a library of their own; through
    // links they would damage the one shared by the other tests.
    kolvar::testing::TemporaryLibrary generated (kolvar::library::archtop | kolvar::library::humbucker);
    const auto& root = generated.root();
    const auto victim = root.getChildFile ("shinyguitar/Samples/acoustic/c4_vl2_rr3_1.wav");
    juce::MemoryBlock original;
    // Keeps the recording's bytes, so each round can put back the same file whatever took its
    // place.
    ASSERT_TRUE (victim.loadFileAsData (original));

    struct Case { const char* what; std::function<void()> spoil; juce::String status; std::array<bool, 8> slots; };
    // The slots show how far a load came: a fault in the Archtop leaves nothing published, one in
    // the Humbucker leaves the Archtop alone. The pipe and device cases need a check of the file's
    // type before reading, because opening a pipe with no writer blocks and /dev/zero never ends.
    // Changing only the case of a name gives two results: ".WAV" makes the count one short, while
    // "Muted4" keeps the count and fails later in the gesture map.
    const Case cases[] = {
        // The texts name the file (under the root) and what is wrong with it.
        { "48 kHz", [&] { writeWav (victim, 48000, 1, 24); }, "Invalid source WAV: c4_vl2_rr3_1.wav (shinyguitar/Samples/acoustic/"
          "c4_vl2_rr3_1.wav: recorded as 48000 Hz, 1 channel, 24-bit; the Archtop needs 44100 Hz, 1 channel, 24-bit)", {} },
        { "stereo", [&] { writeWav (victim, 44100, 2, 24); }, "Invalid source WAV: c4_vl2_rr3_1.wav (shinyguitar/Samples/acoustic/"
          "c4_vl2_rr3_1.wav: recorded as 44100 Hz, 2 channels, 24-bit; the Archtop needs 44100 Hz, 1 channel, 24-bit)", {} },
        { "16-bit", [&] { writeWav (victim, 44100, 1, 16); }, "Invalid source WAV: c4_vl2_rr3_1.wav (shinyguitar/Samples/acoustic/"
          "c4_vl2_rr3_1.wav: recorded as 44100 Hz, 1 channel, 16-bit; the Archtop needs 44100 Hz, 1 channel, 24-bit)", {} },
        { "not a WAV", [&] { victim.replaceWithText (juce::String::repeatedString ("hello ", 20)); },
          "Invalid source WAV: c4_vl2_rr3_1.wav (shinyguitar/Samples/acoustic/c4_vl2_rr3_1.wav: not a WAV file)", {} },
        { "too short", [&] { victim.replaceWithText ("hello"); },
          "Invalid source WAV: c4_vl2_rr3_1.wav (shinyguitar/Samples/acoustic/c4_vl2_rr3_1.wav: too short for a WAV file)", {} },
        { "a dangling link", [&] { victim.deleteFile(); ASSERT_EQ (symlink ("nowhere.wav", victim.getFullPathName().toRawUTF8()), 0); },
          "Invalid source WAV: c4_vl2_rr3_1.wav (shinyguitar/Samples/acoustic/c4_vl2_rr3_1.wav: No such file or directory)", {} },
        { "a named pipe", [&] { victim.deleteFile(); ASSERT_EQ (mkfifo (victim.getFullPathName().toRawUTF8(), 0600), 0); },
          "Invalid source WAV: c4_vl2_rr3_1.wav (shinyguitar/Samples/acoustic/c4_vl2_rr3_1.wav: a named pipe, not a file)", {} },
        { "a link to a device", [&] { victim.deleteFile(); ASSERT_TRUE (juce::File ("/dev/zero").createSymbolicLink (victim, true)); },
          "Invalid source WAV: c4_vl2_rr3_1.wav (shinyguitar/Samples/acoustic/c4_vl2_rr3_1.wav: a device, not a file)", {} },
        { "Archtop microphone one frame longer", [&] { writeWav (victim, 44100, 1, 24, 99999); },
          "Invalid or missing instrument recording. shinyguitar/Samples/acoustic/c4_vl2_rr3_1.wav has 99999 frames, its pickup "
          "recording shinyguitar/Samples/electric/c4_vl2_rr3_2.wav 882.", {} },
        { "extra WAV in the Humbucker", [&] { writeWav (root.getChildFile ("cedarguitar/notes/deeper/extra.wav"), 44100, 1, 24); },
          "Incomplete Humbucker library: expected 323 recordings. Found 324 in cedarguitar.", { true } },
        { "Humbucker recording missing", [&] { root.getChildFile ("cedarguitar/noises/muted4_rr2.wav").deleteFile(); },
          "Incomplete Humbucker library: expected 323 recordings. Found 322 in cedarguitar.", { true } },
        { "Humbucker recording in upper case", [&] { root.getChildFile ("cedarguitar/noises/muted4_rr2.wav").moveFileTo (root.getChildFile ("cedarguitar/noises/muted4_rr2.WAV")); },
          "Incomplete Humbucker library: expected 323 recordings. Found 322 in cedarguitar; 1 more end in \".WAV\" or another letter "
          "case, which is not read (rename them to \".wav\").", { true } },
        { "Humbucker recording renamed", [&] { root.getChildFile ("cedarguitar/noises/muted4_rr2.wav").moveFileTo (root.getChildFile ("cedarguitar/noises/Muted4_rr2.wav")); },
          "Incomplete or inconsistent recorded gesture map.", { true } },
        { "hidden extra WAV", [&] { writeWav (root.getChildFile ("shinyguitar/Samples/.extra.wav"), 44100, 1, 24); },
          "Incomplete Archtop library: expected 846 recordings. Found 847 in shinyguitar/Samples.", {} },
    };
    for (const auto& c : cases)
    {
        c.spoil();
        {
            const auto library = loadedLibrary (root);
            EXPECT_EQ (library->status(), c.status) << c.what;
            EXPECT_EQ (published (*library), c.slots) << c.what;
            EXPECT_FALSE (library->loading.load());
            // Readiness needs the Humbucker as well. No case here publishes it, so the answer is
            // false even where the Archtop is loaded.
            EXPECT_EQ (library->waitUntilReady (0), c.slots[1]);
        }
        // repair
        victim.deleteFile();
        // The victim was deleted just before, so these bytes go into a new plain file and not into
        // a pipe or through a link to a device.
        victim.replaceWithData (original.getData(), original.getSize());
        // All repairs run after every case. A move whose source does not exist fails before it
        // touches the target, so an intact recording stays where it is.
        root.getChildFile ("cedarguitar/noises/muted4_rr2.WAV").moveFileTo (root.getChildFile ("cedarguitar/noises/muted4_rr2.wav"));
        root.getChildFile ("cedarguitar/notes/deeper").deleteRecursively();
        root.getChildFile ("shinyguitar/Samples/.extra.wav").deleteFile();
        root.getChildFile ("cedarguitar/noises/Muted4_rr2.wav").moveFileTo (root.getChildFile ("cedarguitar/noises/muted4_rr2.wav"));
        // Only the case that deleted the recording gets here with nothing to move back; a new mono
        // 24-bit file restores the count of 323.
        if (! root.getChildFile ("cedarguitar/noises/muted4_rr2.wav").exists())
            writeWav (root.getChildFile ("cedarguitar/noises/muted4_rr2.wav"), 44100, 1, 24);
    }
}

TEST (SampleLibraryTest, FailingSStyleKeepsArchtopAndHumbucker)
{
    ScopedFolder root ("kolvar-root");
    linkGuitars (root.folder, { "shinyguitar", "cedarguitar", "tstyle-gpl", "sg-lead" });
    const auto strat = root / "brackfen-strat/samples";
    // This guitar is copied and not linked, because one of its files is deleted next.
    ASSERT_TRUE (sharedLibrary().getChildFile ("brackfen-strat/samples").copyDirectoryTo (strat));
    ASSERT_TRUE (strat.getChildFile ("g_mp/G_C4_mp_2.wav").deleteFile());

    const auto library = loadedLibrary (root.folder);
    EXPECT_EQ (library->status(), "Incomplete S-style library: expected 396 recordings. Found 395 in brackfen-strat/samples.");
    // T-style and SG Lead are intact and linked, yet their slots stay empty: the load stops at the
    // first guitar that fails.
    EXPECT_EQ (published (*library), (std::array<bool, 8> { true, true }));

    // once repaired, choosing the root again only loads what is missing
    const auto* archtop = library->banks[0].load();
    ASSERT_TRUE (sharedLibrary().getChildFile ("brackfen-strat/samples/g_mp/G_C4_mp_2.wav").copyFileTo (strat.getChildFile ("g_mp/G_C4_mp_2.wav")));
    library->requestRoot (root.folder, false);
    // The flag is already up when requestRoot returns, so a caller that waits right afterwards
    // does not mistake the earlier load for this one.
    EXPECT_TRUE (library->loading.load());
    ASSERT_TRUE (waitForLoad (*library));
    EXPECT_EQ (library->status(), fiveGuitars);
    // Comparing the pointer shows that the second load kept the Archtop object and did not build
    // an equal one in its place.
    EXPECT_EQ (library->banks[0].load(), archtop) << "a published bank never changes";
}

TEST (SampleLibraryTest, FailingOptionalBanksReportTheirTexts)
{
    struct Case { const char* what; const char* folder; std::function<void (const juce::File&)> spoil; const char* status; std::array<bool, 8> slots; };
    // The slots follow the loading order of bridge, neck and SG Lead. A fault in the neck still
    // leaves the bridge and its mute (3 and 5), a fault in the bridge leaves neither pickup, and a
    // fault in SG Lead costs only slot 7.
    const Case cases[] = {
        { "T-style neck without map", "tstyle-gpl/neck", [] (const juce::File& f) { f.getChildFile ("map.json").deleteFile(); },
          "Invalid external T-style bank metadata.", { true, true, true, true, false, true, false } },
        { "T-style bridge missing a note", "tstyle-gpl/bridge", [] (const juce::File& f) { f.getChildFile ("notes/bridge_c4_vl2.wav").deleteFile(); },
          "T-style needs all 180 recordings per pickup.", { true, true, true } },
        { "SG Lead recording missing", "sg-lead", [] (const juce::File& f) { f.getChildFile ("ord-55.wav").deleteFile(); },
          "Incomplete SG Lead recordings or map. ord-55.wav (sg-lead/ord-55.wav: No such file or directory)",
          { true, true, true, true, true, true, true } },
        { "T-style recording that is a pipe", "tstyle-gpl/neck",
          [] (const juce::File& f) {
              const auto note = f.getChildFile ("notes/neck_c4_vl2.wav");
              note.deleteFile();
              ASSERT_EQ (mkfifo (note.getFullPathName().toRawUTF8(), 0600), 0);
          },
          "Invalid T-style PCM16 source recording. neck_c4_vl2.wav (tstyle-gpl/neck/notes/neck_c4_vl2.wav: a named pipe, not a file)",
          { true, true, true, true, false, true, false } },
    };
    for (const auto& c : cases)
    {
        ScopedFolder root ("kolvar-root");
        linkGuitars (root.folder, { "shinyguitar", "cedarguitar", "brackfen-strat" });
        // Links every optional folder except the one to be spoilt. The names are compared as
        // juce::String, because comparing the char pointers would compare addresses.
        for (const auto* folder : { "tstyle-gpl/bridge", "tstyle-gpl/neck", "sg-lead" })
            if (juce::String (folder) != c.folder)
                linkGuitars (root.folder, { folder });
        const auto copy = root / c.folder;
        // The folder to be spoilt is a real copy: deleting a note through a link would take it out
        // of the shared library.
        ASSERT_TRUE (sharedLibrary().getChildFile (c.folder).copyDirectoryTo (copy));
        c.spoil (copy);

        const auto library = loadedLibrary (root.folder);
        EXPECT_EQ (library->status(), c.status) << c.what;
        EXPECT_EQ (published (*library), c.slots) << c.what;
    }
}

// A recording whose read hangs (as on a stalled network share) holds the loader inside a guitar
// for as long as the test wants.
TEST (SampleLibraryTest, ReportsProgressAndIgnoresRequestsWhileLoading)
{
    forgetRememberedRoot();
    ScopedFolder root ("kolvar-root");
    linkGuitars (root.folder, { "shinyguitar" });
    // Links the three subfolders and not cedarguitar itself, which leaves it a real folder in this
    // root. The stalling folder can then stand inside it without touching the shared library.
    for (const auto* folder : { "cedarguitar/notes", "cedarguitar/release", "cedarguitar/noises" })
        linkGuitars (root.folder, { folder });
    kolvar::testing::StallingFolder stall (root / "cedarguitar/stall", "stall.wav");
    if (stall.unavailable().isNotEmpty())
        GTEST_SKIP() << stall.unavailable();

    ScopedSampleRoot scoped (root.folder);
    // Declared after the stalling folder and the scoped variable, so the library is destroyed
    // before either of them goes.
    SampleLibrary library;
    EXPECT_TRUE (library.loading.load());
    // The loader is already running, so any of its first three texts may be showing; the joined
    // string accepts each of them.
    EXPECT_TRUE (juce::String ("Loading electric guitars...|Loading Archtop recordings...|Loading Humbucker recordings...")
                     .contains (library.status()));

    // the loader cannot get past the recording until its read returns
    ASSERT_TRUE (stall.waitForReads (1, 30000));
    // The hanging read can begin before the status moves on from an earlier text, so the text is
    // polled for up to 6000 * 5 ms = 30 s.
    for (int attempt = 0; attempt < 6000 && library.status() != "Loading Humbucker recordings..."; ++attempt)
        juce::Thread::sleep (5);
    EXPECT_TRUE (library.loading.load());
    EXPECT_EQ (library.status(), "Loading Humbucker recordings...");
    EXPECT_NE (library.banks[0].load(), nullptr) << "the Archtop is published before the Humbucker loads";
    EXPECT_EQ (library.banks[1].load(), nullptr);

    // This folder is a valid root, so it is turned down only because a load is running. Root,
    // status and flag must all stay as they were, and nothing may be written down.
    library.requestRoot (sharedLibrary(), true);
    EXPECT_EQ (library.root(), root.folder.getFullPathName()) << "a request while loading is ignored";
    EXPECT_EQ (library.status(), "Loading Humbucker recordings...");
    EXPECT_TRUE (library.loading.load());

    stall.release();
    ASSERT_TRUE (waitForLoad (library));
    // The released read comes back with an error, which ends the load as a broken recording would.
    EXPECT_EQ (library.status(), "Invalid source WAV: stall.wav (cedarguitar/stall/stall.wav: Input/output error)");
    EXPECT_FALSE (SampleLibrary::samplesPathFile().exists());
}

// A read that never returns ends the load after the stall limit with a text naming the file; the
// library then goes at once, leaving the hung read behind, and nothing breaks when it returns.
TEST (SampleLibraryTest, AStalledReadEndsTheLoadAndNeverHoldsTheLibrary)
{
    forgetRememberedRoot();
    struct Limit
    {
        // The exchange sets 1.5 s and keeps the earlier limit in one step; the destructor restores
        // it even when the test skips or an ASSERT returns early.
        int previous = SampleLibrary::stallMilliseconds.exchange (1500);
        ~Limit() { SampleLibrary::stallMilliseconds = previous; }
    } limit;

    ScopedFolder root ("kolvar-root");
    // Samples is a real folder holding two links, so the stalling share can be put beside them and
    // is walked as part of the Archtop.
    linkGuitars (root.folder, { "cedarguitar", "shinyguitar/Samples/electric", "shinyguitar/Samples/acoustic" });
    kolvar::testing::StallingFolder stall (root / "shinyguitar/Samples/share", "c9_vl1_rr1_1.wav");
    if (stall.unavailable().isNotEmpty())
        GTEST_SKIP() << stall.unavailable();

    {
        ScopedSampleRoot scoped (root.folder);
        SampleLibrary library;
        ASSERT_TRUE (waitForLoad (library, 60000)) << "the load waited for the hung read";
        EXPECT_EQ (library.status(), "Invalid source WAV: c9_vl1_rr1_1.wav (shinyguitar/Samples/share/c9_vl1_rr1_1.wav: no data "
                                     "arrived for 1.5 s (a stalled network folder or device?); reading it was abandoned)");
        EXPECT_EQ (published (library), (std::array<bool, 8> {}));
        // The load ended by giving up on the read, not because the read came back.
        EXPECT_EQ (stall.waitingReads(), 1) << "the read is still hanging";
    }

    // Destroyed in the middle of the hung read, before the stall limit: the destructor returns
    // while the read still hangs.
    SampleLibrary::stallMilliseconds = 600000;
    // The second library lives on another thread, so a destructor that blocks shows up as a failed
    // check and does not freeze the test. With the limit now at ten minutes, the stall limit
    // cannot be what lets it go.
    std::atomic<bool> destroyed { false };
    std::thread owner ([&]
    {
        ScopedSampleRoot scoped (root.folder);
        auto library = std::make_unique<SampleLibrary>();
        // The first library's read is still hanging, so the count reaches two once this library's
        // loader is stuck as well.
        if (stall.waitForReads (2, 30000))
            library.reset();
        destroyed = true;
    });
    for (int waited = 0; waited < 30000 && ! destroyed; waited += 10)
        juce::Thread::sleep (10);
    EXPECT_TRUE (destroyed.load()) << "destroying the library waited for the hung read";
    // Both reads must still be waiting here, which shows that the destructor did not finish
    // because its read returned.
    EXPECT_EQ (stall.waitingReads(), 2);
    // The reads come back (an error) to workers whose queue and library are gone.
    stall.release();
    // Joined only after the release: had the destructor been blocked, joining first would never
    // return.
    owner.join();
    // Gives the returning workers time to run while the test is still active, so that touching the
    // destroyed library would show up here.
    juce::Thread::sleep (300);
}

namespace
{
using Hang = kolvar::testing::StallingFolder::Hang;

// Runs the work on a thread of its own: false when it has not finished in the time, and then the
// share is released first, so that the work does finish instead of hanging the test.
bool finishesWithin (int milliseconds, kolvar::testing::StallingFolder& share, const std::function<void()>& work)
{
    // The runner refers to this flag and to the work, so it has to be joined before the function
    // returns, on the late path too.
    std::atomic<bool> done { false };
    std::thread runner ([&] { work(); done = true; });
    for (int waited = 0; waited < milliseconds && ! done; waited += 10)
        juce::Thread::sleep (10);
    // Read before the release: work that finishes only because the share was let go still counts
    // as late.
    const bool inTime = done.load();
    if (! inTime)
        share.release();
    runner.join();
    return inTime;
}

// Threads of this process left waiting in a file look-up.
int lookUpThreads()
{
    int count = 0;
    for (const auto& entry : juce::RangedDirectoryIterator (juce::File ("/proc/self/task"), false, "*", juce::File::findDirectories))
        if (entry.getFile().getChildFile ("comm").loadFileAsString().trim() == "Electric lookup")
            ++count;
    return count;
}

struct Limits
{
    // Sets the limit for a single answer about a folder and the limit for a stalled load, both in
    // milliseconds, and keeps the earlier values for the destructor.
    Limits (int answer, int stall)
        : previousAnswer (SampleLibrary::answerMilliseconds.exchange (answer)),
          previousStall (SampleLibrary::stallMilliseconds.exchange (stall)) {}
    ~Limits()
    {
        SampleLibrary::answerMilliseconds = previousAnswer;
        SampleLibrary::stallMilliseconds = previousStall;
    }
    int previousAnswer, previousStall;
};
} // namespace

// A share that answers nothing, not even whether a folder exists: a library pointed at it is
// made, asked for that folder again and destroyed, each within its bound, names the folder, and
// holds one look-up thread for it however often it asks.
TEST (SampleLibraryTest, AShareThatAnswersNothingNeverHoldsTheMessageThread)
{
    forgetRememberedRoot();
    // 300 ms gives the "0.3 s" in the texts. The stall limit of ten minutes lies far beyond the
    // test's own bound, so it cannot be what ends a wait.
    const Limits limits (300, 600000);
    ScopedFolder scratch ("kolvar-hung");
    kolvar::testing::StallingFolder share (scratch / "share", "x", 0, Hang::everything);
    if (share.unavailable().isNotEmpty())
        GTEST_SKIP() << share.unavailable();
    const auto samples = (scratch / "share").getChildFile ("Samples");
    const auto noAnswer = juce::String ("gave no answer for 0.3 s (a stalled network folder or device?)");
    const int lookUpsBefore = lookUpThreads();   // left by earlier tests, ending

    // Each step waits its 0.3 s once at most; a few seconds leave room for a loaded machine.
    const bool inTime = finishesWithin (10000, share, [&]
    {
        ScopedSampleRoot scoped (samples);
        SampleLibrary library;
        // No load starts, because the folder could not be confirmed as a root.
        EXPECT_FALSE (library.loading.load());
        EXPECT_TRUE (library.status().startsWith (locateText)) << library.status();
        EXPECT_TRUE (library.status().contains ("KOLVAR_ELECTRIC_SAMPLES (" + samples.getFullPathName() + ") was not used: it " + noAnswer + "."))
            << library.status();

        // The same folder is now asked for by hand. The text names it directly and not through the
        // variable, and the root stays empty.
        library.requestRoot (samples, true);
        EXPECT_TRUE (library.status().startsWith (juce::String (locateText) + " " + samples.getFullPathName() + " " + noAnswer + "."))
            << library.status();
        EXPECT_EQ (library.root(), "");
        EXPECT_FALSE (SampleLibrary::isValidRoot (samples));
        EXPECT_GE (lookUpThreads(), 1);
        // Construction, requestRoot and isValidRoot have all asked by now, yet at most one thread
        // was added. Threads left by earlier tests may end meanwhile, so this is an upper bound
        // and not an exact count.
        EXPECT_LE (lookUpThreads(), lookUpsBefore + 1) << "one look-up waits for the folder, however often it was asked about";
    });
    EXPECT_TRUE (inTime) << "the library waited for the share";
    EXPECT_FALSE (SampleLibrary::samplesPathFile().exists());
    share.release();
}

// A folder inside the library that answers nothing ends the load after the stall limit with a
// text naming the folder being listed; a library destroyed while the listing hangs goes at once.
TEST (SampleLibraryTest, AFolderThatAnswersNothingEndsTheLoadAndNeverHoldsTheLibrary)
{
    forgetRememberedRoot();
    // The two limits differ so that the text tells which one applied: "1.5 s" below is the stall
    // limit, not the 2 s allowed for an answer.
    const Limits limits (2000, 1500);
    ScopedFolder root ("kolvar-root");
    linkGuitars (root.folder, { "cedarguitar", "shinyguitar/Samples/electric", "shinyguitar/Samples/acoustic" });
    kolvar::testing::StallingFolder share (root / "shinyguitar/Samples/share", "c9_vl1_rr1_1.wav", 100000, Hang::everything);
    if (share.unavailable().isNotEmpty())
        GTEST_SKIP() << share.unavailable();
    const ScopedSampleRoot scoped (root.folder);

    EXPECT_TRUE (finishesWithin (60000, share, [&]
    {
        SampleLibrary library;
        // A failed ASSERT inside the lambda ends only the lambda, so the library is still
        // destroyed and its time still measured.
        ASSERT_TRUE (waitForLoad (library, 30000)) << "the load waited for the folder";
        EXPECT_EQ (library.status(), "Incomplete Archtop library: expected 846 recordings. Listing shinyguitar/Samples gave no "
                                     "answer for 1.5 s (a stalled network folder or device?) and was abandoned.");
        EXPECT_EQ (published (library), (std::array<bool, 8> {}));
    }));

    // Destroyed in the middle of the listing, long before the stall limit.
    SampleLibrary::stallMilliseconds = 600000;
    EXPECT_TRUE (finishesWithin (10000, share, [&]
    {
        SampleLibrary library;
        EXPECT_TRUE (library.loading.load());
        // Gives the loader a moment to get into the listing, so the destructor runs while it
        // hangs.
        juce::Thread::sleep (200);
    })) << "destroying the library waited for the listing";
    // The first library's abandoned listing still waits here, and the second library adds no
    // further one.
    EXPECT_EQ (share.waitingReads(), 1) << "the second listing joined the first instead of asking again";
    share.release();
    juce::Thread::sleep (300);
}

// A bank's map.json whose read never returns ends the load at that bank after the stall limit;
// the guitars loaded before it stay.
TEST (SampleLibraryTest, AMapThatNeverArrivesEndsTheLoadAtItsBank)
{
    struct Case
    {
        const char* folder;
        std::array<bool, 8> published;
        const char* status;
    };
    // Both cases keep slots 0 and 1, and in both the text starts with the bank's usual failure
    // message and then names its folder. Only one optional folder exists in each root, so the
    // failing bank is the first one after the Humbucker.
    const Case cases[] {
        { "tstyle-gpl/bridge", { true, true, false, false, false, false, false, false },
          "Invalid external T-style bank metadata. tstyle-gpl/bridge gave no answer for 1.5 s (a stalled network folder or device?) "
          "and was abandoned." },
        { "sg-lead", { true, true, false, false, false, false, false, false },
          "Incomplete SG Lead recordings or map. sg-lead gave no answer for 1.5 s (a stalled network folder or device?) and was abandoned." },
    };
    forgetRememberedRoot();
    const Limits limits (2000, 1500);
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.folder);
        ScopedFolder root ("kolvar-root");
        linkGuitars (root.folder, { "shinyguitar", "cedarguitar" });
        // Only map.json hangs here, unlike a share that answers nothing: the folder can still be
        // looked up, so the loader takes the bank as installed and gets stuck on its map.
        kolvar::testing::StallingFolder share (root / c.folder, "map.json");
        if (share.unavailable().isNotEmpty())
            GTEST_SKIP() << share.unavailable();
        const ScopedSampleRoot scoped (root.folder);
        EXPECT_TRUE (finishesWithin (60000, share, [&]
        {
            SampleLibrary library;
            ASSERT_TRUE (waitForLoad (library, 30000)) << "the load waited for the map";
            EXPECT_EQ (library.status(), c.status);
            EXPECT_EQ (published (library), c.published);
        }));
        // The load has ended and the library is gone, but the read of the map is still pending
        // until the release.
        EXPECT_EQ (share.waitingReads(), 1);
        share.release();
    }
}

TEST (SampleLibraryTest, ChoosingFoldersLaterFillsOnlyWhatIsMissing)
{
    forgetRememberedRoot();
    ScopedFolder first ("kolvar-root");
    linkGuitars (first.folder, { "shinyguitar", "cedarguitar" });
    const auto library = loadedLibrary (first.folder);
    ASSERT_EQ (library->status(), "Archtop + Humbucker ready / optional banks not installed");
    const auto* archtop = library->banks[0].load();

    // a folder that is no root: nothing changes but the status
    ScopedFolder empty ("kolvar-empty");
    library->requestRoot (empty.folder, true);
    EXPECT_EQ (library->status(), locateText);
    // Only the status shows the refusal; the root, the loaded banks and the path file are left
    // alone, so a wrong choice costs nothing already loaded.
    EXPECT_EQ (library->root(), first.folder.getFullPathName());
    EXPECT_EQ (library->banks[0].load(), archtop);
    EXPECT_FALSE (SampleLibrary::samplesPathFile().exists());

    // the same root again: nothing to load, no thread, the root is written down
    library->requestRoot (first.folder, false);
    // Both guitars of this root are loaded already, so the request ends without raising the flag.
    EXPECT_FALSE (library->loading.load());
    EXPECT_EQ (library->status(), "Archtop + Humbucker ready / optional banks not installed");
    // The exact comparison also shows that the path is written without a line break. A root asked
    // for by hand is remembered, whereas one merely discovered is not.
    EXPECT_EQ (SampleLibrary::samplesPathFile().loadFileAsString(), first.folder.getFullPathName());

    // picking a guitar folder means its parent
    library->requestRoot (sharedLibrary().getChildFile ("sg-lead"), true);
    // The guitar folder chosen is sg-lead, and its parent becomes the root. The load that follows
    // adds the missing banks and leaves the Archtop pointer unchanged.
    EXPECT_EQ (library->root(), sharedLibrary().getFullPathName());
    ASSERT_TRUE (waitForLoad (*library));
    EXPECT_EQ (library->status(), fiveGuitars);
    EXPECT_EQ (library->banks[0].load(), archtop);
    EXPECT_EQ (SampleLibrary::samplesPathFile().loadFileAsString(), sharedLibrary().getFullPathName());

    for (const auto* guitarFolder : { "cedarguitar", "shinyguitar", "brackfen-strat", "tstyle-gpl" })
    {
        // In this root cedarguitar is a link into the shared library. The parent has to be taken
        // from the path as given; following the link first would lead to the shared library. With
        // every slot filled, none of these requests has anything to load.
        library->requestRoot (first.folder.getChildFile (guitarFolder), false);
        EXPECT_EQ (library->root(), first.folder.getFullPathName()) << guitarFolder;
    }
    EXPECT_TRUE (library->waitUntilReady (1000));
}

TEST (SampleLibraryTest, LoopingLinksDoNotHangTheLoad)
{
    ScopedFolder root ("kolvar-root");
    linkGuitars (root.folder, { "cedarguitar", "shinyguitar/Samples/electric", "shinyguitar/Samples/acoustic" });
    link (root / "shinyguitar/Samples", root / "shinyguitar/Samples/electric-again");   // into itself
    (root / "shinyguitar/Samples/deeper").createDirectory();
    // A relative target is resolved from the folder that holds the link, so ".." inside deeper
    // leads back to Samples. The plain symlink call stores that text as it is.
    ASSERT_EQ (symlink ("..", (root / "shinyguitar/Samples/deeper/loop").getFullPathName().toRawUTF8()), 0);

    {
        const auto library = loadedLibrary (root.folder);
        // Both loops are skipped and named with the folder they return to; as they add no
        // recordings, the count stays at 846 and the load succeeds.
        EXPECT_EQ (library->status(), "Archtop + Humbucker ready / optional banks not installed. Skipped "
                                      "shinyguitar/Samples/electric-again (a link back to shinyguitar/Samples); "
                                      "shinyguitar/Samples/deeper/loop (a link back to shinyguitar/Samples).");
        EXPECT_EQ (library->banks[0].load()->count, 846);
    }

    // a link out to the root, or to the top of the file system, would list everything there: it
    // is skipped, and the status says so
    link (root.folder, root / "shinyguitar/Samples/up");
    // The target does not lie inside the library but above it, so walking it would come round to
    // the library again.
    link (juce::File ("/"), root / "shinyguitar/Samples/deeper/everything");
    const auto library = loadedLibrary (root.folder);
    const auto status = library->status();
    EXPECT_TRUE (status.startsWith ("Archtop + Humbucker ready / optional banks not installed. Skipped ")) << status;
    // The root is shown as "." because paths in the text are relative to it. Four links are
    // skipped by now, and only the two new ones are looked for, wherever they stand in the list.
    EXPECT_TRUE (status.contains ("shinyguitar/Samples/up (a link back to .)")) << status;
    EXPECT_TRUE (status.contains ("shinyguitar/Samples/deeper/everything (a link to /, which holds the library)")) << status;
    EXPECT_EQ (library->banks[0].load()->count, 846);
}

// A link to some large folder elsewhere is walked only so far.
TEST (SampleLibraryTest, AWalkLedIntoAHugeFolderStops)
{
    ScopedFolder root ("kolvar-root");
    ScopedFolder huge ("kolvar-huge");
    linkGuitars (root.folder, { "cedarguitar", "shinyguitar/Samples/electric", "shinyguitar/Samples/acoustic" });
    // 20100 files exceed the 20000 entries after which a listing stops. getSiblingFile puts f0 to
    // f20099 directly into the folder, beside the name "f".
    for (int i = 0; i < 20100; ++i)
        ASSERT_TRUE ((huge / "f").getSiblingFile ("f" + juce::String (i)).create());
    link (huge.folder, root / "shinyguitar/Samples/elsewhere");

    const auto library = loadedLibrary (root.folder);
    // The number found is taken from the status itself, so the test fixes the text around it and
    // leaves the count open.
    EXPECT_EQ (library->status(), "Incomplete Archtop library: expected 846 recordings. Found "
                                  + juce::String (library->status().fromFirstOccurrenceOf ("Found ", false, false).getIntValue())
                                  + " in shinyguitar/Samples; skipped shinyguitar/Samples/elsewhere (listing stopped after 20000 entries).");
    EXPECT_EQ (library->banks[0].load(), nullptr);
}

TEST (SampleLibraryTest, FindsTheRootInItsPlaces)
{
    forgetRememberedRoot();
    ScopedFolder place ("kolvar-discovery");
    // These two folders are enough for a root to be accepted; no recordings are needed to test
    // discovery.
    const auto makeRoot = [] (const juce::File& folder)
    {
        folder.getChildFile ("shinyguitar/Samples/electric").createDirectory();
        folder.getChildFile ("cedarguitar/notes").createDirectory();
        return folder;
    };

    const auto fromEnvironment = makeRoot (place / "env");
    const auto bundleExe = place / "Kolvar Electric.vst3/Contents/x86_64-linux/Kolvar Electric.so";
    const auto inBundle = place / "Kolvar Electric.vst3/Contents/Resources/Samples";
    const auto plainExe = place / "bin/kolvar";
    const auto besideExe = place / "bin/Samples";
    const auto remembered = makeRoot (place / "remembered");
    const auto devExe = place / "project/BUILD-release/sub/tool";
    const auto devSamples = place / "project/Samples";

    {
        // A valid folder in the variable wins over the other places.
        ScopedSampleRoot scoped (fromEnvironment);
        EXPECT_EQ (SampleLibrary::findRoot (bundleExe), fromEnvironment);
    }
    {
        // The variable names a folder that does not exist, so discovery moves on. From here places
        // are created from the weakest to the strongest, because a stronger one made earlier would
        // hide those after it.
        ScopedSampleRoot nothing ((place / "missing"));
        EXPECT_EQ (SampleLibrary::findRoot (plainExe), besideExe) << "nothing valid: Samples beside the executable";

        // beside the plug-in's bundle (as ~/.vst3/Samples), after the places inside it
        const auto besideBundle = makeRoot (place / "Samples");
        EXPECT_EQ (SampleLibrary::findRoot (bundleExe), besideBundle);
        const auto lv2Exe = place / "Kolvar Electric.lv2/Kolvar Electric.so";
        EXPECT_EQ (SampleLibrary::findRoot (lv2Exe), besideBundle);
        makeRoot (lv2Exe.getSiblingFile ("Samples"));
        EXPECT_EQ (SampleLibrary::findRoot (lv2Exe), lv2Exe.getSiblingFile ("Samples"));
        // The new Samples folder lies one level above bin, but that level is tried only for
        // plug-in bundles.
        EXPECT_EQ (SampleLibrary::findRoot (plainExe), besideExe) << "a plain executable has no bundle";

        makeRoot (inBundle);
        EXPECT_EQ (SampleLibrary::findRoot (bundleExe), inBundle);
        makeRoot (besideExe);
        EXPECT_EQ (SampleLibrary::findRoot (plainExe), besideExe);

        SampleLibrary::samplesPathFile().getParentDirectory().createDirectory();
        SampleLibrary::samplesPathFile().replaceWithText ("  " + remembered.getFullPathName() + "\n");
        // The spaces and the line break around the path are cut off before use.
        EXPECT_EQ (SampleLibrary::findRoot (devExe), remembered) << "samples.path, trimmed";
        SampleLibrary::samplesPathFile().replaceWithText ("remembered");
        // With no usable place left, the result is the folder beside the executable, although it
        // does not exist. A caller still has to check what it gets.
        EXPECT_EQ (SampleLibrary::findRoot (devExe), devExe.getSiblingFile ("Samples")) << "a relative samples.path is ignored";

        makeRoot (devSamples);
        EXPECT_EQ (SampleLibrary::findRoot (devExe), devExe.getSiblingFile ("Samples")) << "needs CMakeLists.txt beside the build folder";
        (place / "project/CMakeLists.txt").create();
        // The search climbs from the nested tool to the build folder, whose name matches in either
        // letter case, and takes Samples beside it once CMakeLists.txt is there.
        EXPECT_EQ (SampleLibrary::findRoot (devExe), devSamples);
        EXPECT_EQ (SampleLibrary::findRoot (place / "project/out/tool"), (place / "project/out/Samples")) << "only Build* folders count";
    }
    {
        const juce::String relative ("env");
        // Set directly, since the scoped helper is given a juce::File, which stands for an
        // absolute path.
        setenv ("KOLVAR_ELECTRIC_SAMPLES", relative.toRawUTF8(), 1);
        EXPECT_EQ (SampleLibrary::findRoot (bundleExe), inBundle) << "a relative variable is ignored";
        unsetenv ("KOLVAR_ELECTRIC_SAMPLES");
    }
    forgetRememberedRoot();
}

// The variable is tried first; when it names no usable folder, discovery goes on as before and
// the status tells why the variable was not used.
TEST (SampleLibraryTest, AnUnusableVariableIsNamedInTheStatus)
{
    forgetRememberedRoot();
    ScopedFolder place ("kolvar-variable");
    (place / "notes.txt").create();
    (place / "half/shinyguitar/Samples/electric").createDirectory();
    struct Case { juce::String value, why; };
    // One value for each reason. The last folder has the first guitar's part, so the text names
    // the second one that is missing.
    const Case cases[] = {
        { "relative/folder", "not an absolute path" },
        { (place / "missing").getFullPathName(), "no such folder" },
        { (place / "notes.txt").getFullPathName(), "not a folder" },
        { (place / "half").getFullPathName(), "it holds no cedarguitar/notes folder" },
    };
    for (const auto& c : cases)
    {
        setenv ("KOLVAR_ELECTRIC_SAMPLES", c.value.toRawUTF8(), 1);
        const auto expected = "KOLVAR_ELECTRIC_SAMPLES (" + c.value + ") was not used: " + c.why + ".";
        EXPECT_EQ (SampleLibrary::environmentProblem(), expected);

        // The library found elsewhere (remembered here) loads, and its final text carries the note.
        SampleLibrary::samplesPathFile().getParentDirectory().createDirectory();
        // Discovery needs somewhere to go after the variable fails, and this path supplies a
        // complete library.
        SampleLibrary::samplesPathFile().replaceWithText (sharedLibrary().getFullPathName());
        SampleLibrary library;
        ASSERT_TRUE (waitForLoad (library));
        // The note follows the final status after a full stop, so the reason is still readable
        // once the load has replaced the earlier texts.
        EXPECT_EQ (library.status(), juce::String (fiveGuitars) + ". " + expected);
    }
    setenv ("KOLVAR_ELECTRIC_SAMPLES", sharedLibrary().getFullPathName().toRawUTF8(), 1);
    // A usable folder gives no note, and neither does a variable that is not set at all.
    EXPECT_EQ (SampleLibrary::environmentProblem(), "");
    unsetenv ("KOLVAR_ELECTRIC_SAMPLES");
    EXPECT_EQ (SampleLibrary::environmentProblem(), "");
    forgetRememberedRoot();
}

TEST (SampleLibraryTest, WithoutARootAskForTheFolder)
{
    forgetRememberedRoot();
    ScopedFolder empty ("kolvar-empty");
    ScopedSampleRoot scoped (empty.folder);
    SampleLibrary library;
    // Discovery also looks beside the executable and near the build folder, so on some machines a
    // real library turns up and the case cannot be tested.
    if (SampleLibrary::isValidRoot (juce::File (library.root())))
        GTEST_SKIP() << "a Samples folder in the build tree was found";
    EXPECT_FALSE (library.loading.load());
    // The folder the variable names was no root: the status says so after the usual text.
    EXPECT_EQ (library.status(), juce::String (locateText) + " KOLVAR_ELECTRIC_SAMPLES (" + empty.folder.getFullPathName()
                                     + ") was not used: it holds no shinyguitar/Samples/electric folder.");
    EXPECT_EQ (library.root(), "");
    // With no load running, waiting cannot make the banks ready.
    EXPECT_FALSE (library.waitUntilReady (100));
}

TEST (SampleLibraryTest, StopsWhenDestroyedWhileLoading)
{
    ScopedSampleRoot scoped (sharedLibrary());
    // Destroys the library straight after its load has started. Repeating it lets the destructor
    // meet the loader at slightly different moments.
    for (int round = 0; round < 3; ++round)
    {
        auto library = std::make_unique<SampleLibrary>();
        EXPECT_TRUE (library->loading.load());
        library.reset();
    }
}

TEST (SampleLibraryTest, ProcessorsShareTheLibraryAndOfflinePreparationWaits)
{
    ScopedSampleRoot scoped (sharedLibrary());
    acoustic::ElectricProcessor first;
    acoustic::ElectricProcessor second;
    // Both processors refer to one library object, so the recordings are loaded once for all of
    // them.
    EXPECT_EQ (&first.library.getObject(), &second.library.getObject());

    first.setNonRealtime (true);
    first.prepareToPlay (48000.0, 256);
    // An offline prepareToPlay returns only after waiting for the selected bank, so the slot can
    // be checked without any wait of its own.
    EXPECT_NE (first.library->banks[static_cast<size_t> (first.selectedBank())].load(), nullptr);

    second.selectGuitar (4);
    // Guitar numbers and slots differ: guitar 4 is the SG Lead in slot 7.
    ASSERT_EQ (second.selectedBank(), 7);
    acoustic::ElectricProcessor::waitForSource (*second.library, second.selectedBank());
    EXPECT_NE (second.library->banks[7].load(), nullptr);
    EXPECT_TRUE (waitForLoad (*second.library));
    EXPECT_EQ (second.library->status(), fiveGuitars);
}

// An offline render over a load that hangs waits once, up to its limit, and then renders block
// after block without waiting again (the stall limit then ends the load with a text naming the
// recording, as tested above).
TEST (SampleLibraryTest, AnOfflineRenderWaitsOnceForAStalledLoad)
{
    forgetRememberedRoot();
    ScopedFolder root ("kolvar-root");
    linkGuitars (root.folder, { "cedarguitar", "shinyguitar/Samples/electric", "shinyguitar/Samples/acoustic" });
    kolvar::testing::StallingFolder stall (root / "shinyguitar/Samples/share", "c9_vl1_rr1_1.wav");
    if (stall.unavailable().isNotEmpty())
        GTEST_SKIP() << stall.unavailable();

    // Local to this test because it changes the offline wait as well. 400 ms keeps that wait
    // short, and the ten-minute stall limit keeps the load hanging until the release.
    struct Limits
    {
        int wait = acoustic::ElectricProcessor::offlineWaitMilliseconds.exchange (400);
        int stall = SampleLibrary::stallMilliseconds.exchange (600000);
        ~Limits()
        {
            acoustic::ElectricProcessor::offlineWaitMilliseconds = wait;
            SampleLibrary::stallMilliseconds = stall;
        }
    } limits;

    ScopedSampleRoot scoped (root.folder);
    acoustic::ElectricProcessor processor;
    // Makes sure that the loader is really stuck before the render starts.
    ASSERT_TRUE (stall.waitForReads (1, 30000));
    processor.setNonRealtime (true);
    // The single wait belongs to the preparation, before the clock below starts.
    processor.prepareToPlay (48000.0, 480);

    // Twenty blocks; waiting at every one would take twenty times the limit.
    juce::AudioBuffer<float> buffer (2, 480);
    juce::MidiBuffer midi;
    const auto started = juce::Time::getMillisecondCounterHiRes();
    for (int block = 0; block < 20; ++block)
        processor.processBlock (buffer, midi);
    const auto elapsed = juce::Time::getMillisecondCounterHiRes() - started;
    // Twenty waits would take 20 * 400 = 8000 ms. The bound of 1600 ms leaves room for a slow
    // machine and still tells the two apart.
    EXPECT_LT (elapsed, 4 * 400.0) << "the render waited again at later blocks";
    // The load was still unfinished after the last block, so the blocks were rendered without the
    // bank and not after a late arrival.
    EXPECT_TRUE (processor.library->loading.load());

    stall.release();
    ASSERT_TRUE (waitForLoad (*processor.library));
    EXPECT_EQ (processor.library->status(), "Invalid source WAV: c9_vl1_rr1_1.wav (shinyguitar/Samples/share/c9_vl1_rr1_1.wav: "
                                            "Input/output error)");
}
