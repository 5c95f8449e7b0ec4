/*
 * Checks the two loaders that turn a folder holding map.json and WAV recordings into playable
 * sample sets. Each fixture owns a temporary folder with a valid bank; a test builds it as it
 * stands, or spoils one thing and builds again. T-style failures are told apart by their message,
 * while the lead loader only returns null, so there a case says no more than that the bank was
 * refused. Because cases within a test share one folder, each loop restores the map, the
 * recordings or the whole folder between builds. Helpers at the top write the recordings and reach
 * into the parsed JSON.
 */
#include "support/SampleLibraryFixture.h"

#include "samples/RecordedLeadBank.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <gtest/gtest.h>

#include <cmath>
#include <functional>

using acoustic::GuitarSample;
using acoustic::SampleSet;

namespace
{
// Builds a JSON object from key and value pairs. An empty list gives an object without properties,
// which one case uses where an array is expected.
juce::var object (std::initializer_list<std::pair<const char*, juce::var>> properties)
{
    // DynamicObject is reference counted, so the var returned below takes over this raw pointer
    // and frees it with its last copy.
    auto* o = new juce::DynamicObject();
    for (const auto& [name, value] : properties)
        o->setProperty (name, value);
    return juce::var (o);
}

// Writes a short quiet sine, the same in each channel. Callers vary rate, channels and bits to
// make a recording that fits a bank or breaks one of its format rules.
void writeWav (const juce::File& file, double rate, int channels, int bits, int frames = 64)
{
    // A JUCE output stream opened on an existing file starts at its end, so without the delete an
    // overwritten recording would keep its old header and audio in front of the new data.
    file.deleteFile();
    // Lets a caller name a file in a subfolder that does not exist yet, such as old/extra.wav.
    file.getParentDirectory().createDirectory();
    juce::AudioBuffer<float> buffer (channels, frames);
    for (int c = 0; c < channels; ++c)
        for (int i = 0; i < frames; ++i)
            buffer.setSample (c, i, 0.25f * std::sin (0.2f * static_cast<float> (i)));
    // The writer takes over the released stream and finishes the file when it goes out of scope,
    // so the recording is complete once the helper returns.
    std::unique_ptr<juce::AudioFormatWriter> writer (juce::WavAudioFormat().createWriterFor (
        file.createOutputStream().release(), rate, static_cast<unsigned> (channels), bits, {}, 0));
    // A failed ASSERT leaves only this helper; the calling test goes on, marked as failed.
    ASSERT_NE (writer, nullptr);
    writer->writeFromAudioSampleBuffer (buffer, 0, frames);
}

void writeJson (const juce::File& file, const juce::var& value) { file.replaceWithText (juce::JSON::toString (value)); }

// Returns the array inside the var itself, so removing or adding through it changes the map. The
// map must hold "regions" as an array, otherwise this dereferences null.
juce::Array<juce::var>& regionsOf (juce::var& map) { return *map["regions"].getArray(); }
juce::DynamicObject& regionAt (juce::var& map, int index) { return *regionsOf (map).getReference (index).getDynamicObject(); }
} // namespace

//==============================================================================================
// The T-style pickup bank, on a generated bridge folder.
class TStyleBankTest : public ::testing::Test
{
protected:
    // The order of these members matters: each is initialised from the one before, and the map
    // text is read as the last step. GoogleTest makes a new fixture for each test, so spoiled
    // files do not carry over to the next test.
    kolvar::testing::TemporaryLibrary library { kolvar::library::tStyleBridge };
    juce::File folder = library.root().getChildFile ("tstyle-gpl/bridge");
    juce::File mapFile = folder.getChildFile ("map.json");
    juce::String original = mapFile.loadFileAsString();

    // Parses afresh on each call. Copies of a juce::var share the object they refer to, so editing
    // a copy of one parsed map would leak the change into later cases.
    juce::var map() const { return juce::JSON::parse (original); }

    // Turns the result into one string, "ok" or the error message, so tests compare a single
    // value. It also holds the loader to all or nothing: main and mute are both set on success and
    // both null on failure.
    juce::String build (acoustic::TStylePickupBank& bank)
    {
        const auto result = acoustic::loadTStylePickup (folder, bank);
        EXPECT_EQ (result.wasOk(), bank.main != nullptr);
        EXPECT_EQ (result.wasOk(), bank.mute != nullptr);
        return result.wasOk() ? juce::String ("ok") : result.getErrorMessage();
    }

    // Puts the edited map on disk, builds into a new bank and writes the original text back, so
    // cases can follow each other in any order. The recordings are not touched.
    juce::String buildWith (const juce::var& edited)
    {
        writeJson (mapFile, edited);
        acoustic::TStylePickupBank bank;
        const auto message = build (bank);
        mapFile.replaceWithText (original);
        return message;
    }

    // index of the region for a key and a layer (3 = the mute), as the generator writes them
    static int regionIndex (int key, int layer) { return (key - 40) * 4 + layer; }
};

// The 180 recordings are 45 keys, 40 to 84, times four regions: three sustain layers and one mute.
TEST_F (TStyleBankTest, BuildsMainAndMuteSets)
{
    acoustic::TStylePickupBank bank;
    // An ASSERT, because the next lines dereference pointers that stay null when loading fails.
    ASSERT_EQ (build (bank), "ok");
    const auto& main = *bank.main;
    const auto& mute = *bank.mute;

    EXPECT_TRUE (main.mapped);
    EXPECT_EQ (main.count, 180);
    // The main set lists all 180 recordings, mutes included, while the mute set counts its 45 but
    // lists none itself.
    EXPECT_EQ (main.samples.size(), 180);
    EXPECT_EQ (main.sustainTakes, 1);
    EXPECT_EQ (main.releaseTakes, 0);
    EXPECT_EQ (main.layerLimits, (std::array<int, 3> { 70, 95, 127 }));
    // The byte total of the main set must equal the sum over its whole list, so it covers the
    // mutes as well.
    juce::int64 bytes = 0;
    for (const auto* s : main.samples)
    {
        bytes += static_cast<juce::int64> (s->data.getSize());
        EXPECT_EQ (s->gain, 0.5f);
        EXPECT_EQ (s->fadeFrames, 441);
    }
    EXPECT_EQ (main.bytes, bytes);

    EXPECT_TRUE (mute.mapped);
    EXPECT_EQ (mute.count, 45);
    EXPECT_EQ (mute.samples.size(), 0);
    EXPECT_EQ (mute.layerLimits, (std::array<int, 3> { 127, 127, 127 }));

    const auto regions = map();
    for (int key = 40; key <= 84; ++key)
    {
        const auto k = static_cast<size_t> (key);
        for (size_t layer = 0; layer < 3; ++layer)
        {
            const auto* s = main.sustain[layer][0][k].pickup;
            ASSERT_NE (s, nullptr);
            EXPECT_EQ (s->rootNote, key);
            const auto& region = regions["regions"][regionIndex (key, static_cast<int> (layer))];
            // Compared exactly, without a tolerance: the ratio has to come through from the map
            // unchanged.
            EXPECT_EQ (s->tuningRatio, static_cast<double> (region["tuningRatio"]));
            EXPECT_EQ (main.sustain[layer][0][k].microphone, nullptr);
        }
        // There are four layer slots but three recorded layers, so the last slot repeats the
        // loudest one.
        EXPECT_EQ (main.sustain[3][0][k].pickup, main.sustain[2][0][k].pickup);
        // One mute recording per key serves all four layer slots, and it must not be the sustain
        // recording of that key.
        const auto* muted = mute.sustain[0][0][k].pickup;
        ASSERT_NE (muted, nullptr);
        for (size_t layer = 1; layer < 4; ++layer)
            EXPECT_EQ (mute.sustain[layer][0][k].pickup, muted);
        EXPECT_NE (muted, main.sustain[0][0][k].pickup);
    }
    // The keys just outside 40 to 84 stay null: this bank does not fill gaps from neighbouring
    // keys, unlike the lead bank below.
    EXPECT_EQ (main.sustain[0][0][39].pickup, nullptr);
    EXPECT_EQ (mute.sustain[0][0][85].pickup, nullptr);
    EXPECT_GT (main.sustain[0][0][60].pickup->start, 0) << "T-style notes keep their trimmed onset";
}

// Each edit changes one property of a valid map. Wrong header values and a map that cannot be read
// share the metadata message; a wrong number or type of regions gives the mapping message.
TEST_F (TStyleBankTest, MetadataAndMappingChecks)
{
    const char* const metadata = "Invalid external T-style bank metadata.";
    const char* const mapping = "Incomplete external T-style mapping.";
    using Edit = std::function<void (juce::var&)>;
    // The inner lambda copies key and value, since it runs long after this call has returned. The
    // key pointer stays valid because callers pass string literals.
    const auto set = [] (const char* key, juce::var value) { return Edit ([=] (juce::var& m) { m.getDynamicObject()->setProperty (key, value); }); };

    struct Case { const char* what; Edit edit; juce::String expected; };
    // Several values would pass after a plain conversion to int: 16.5 truncates to 16, the text
    // "16" converts to 16, and 44100 + 2^32 keeps 44100 in its low 32 bits. The loader must look
    // at type and range first, yet still accept the whole number 44100.0.
    const Case cases[] = {
        { "another format", set ("format", "kolvar-electric-external-2"), metadata },
        { "two takes", set ("takes", 2), metadata },
        { "24 bits", set ("bits", 24), metadata },
        { "48 kHz", set ("rate", 48000), metadata },
        { "stereo", set ("channels", 2), metadata },
        { "bits as a fraction", set ("bits", 16.5), metadata },
        { "bits as text", set ("bits", "16"), metadata },
        { "rate beyond 32 bits", set ("rate", juce::var (static_cast<juce::int64> (44100) + (static_cast<juce::int64> (1) << 32))), metadata },
        { "takes missing", [] (juce::var& m) { m.getDynamicObject()->removeProperty ("takes"); }, metadata },
        { "rate written as 44100.0", set ("rate", 44100.0), "ok" },
        { "179 regions", [] (juce::var& m) { regionsOf (m).remove (17); }, mapping },
        { "181 regions", [] (juce::var& m) { regionsOf (m).add (regionsOf (m)[0]); }, mapping },
        { "regions not an array", set ("regions", object ({})), mapping },
    };
    for (const auto& c : cases)
    {
        auto edited = map();
        c.edit (edited);
        EXPECT_EQ (buildWith (edited), c.expected) << c.what;
    }

    // These two checks come last because they write to the map directly and do not restore it.
    mapFile.replaceWithText ("{ \"format\": ");
    acoustic::TStylePickupBank bank;
    EXPECT_EQ (build (bank), metadata) << "unparsable map";
    mapFile.deleteFile();
    EXPECT_EQ (build (bank), metadata) << "missing map";
}

// Here the map stays valid and only the files change. The count covers WAV files on disk in the
// notes folder, so a surplus file fails the bank even though no region mentions it.
TEST_F (TStyleBankTest, RecordingChecks)
{
    const char* const pcm = "Invalid T-style PCM16 source recording.";
    const char* const count = "T-style needs all 180 recordings per pickup.";
    const auto notes = folder.getChildFile ("notes");
    const auto victim = notes.getChildFile ("bridge_c4_vl2.wav");
    // Holds the recording's bytes in memory, so it can be put back after a case has deleted or
    // overwritten it.
    juce::MemoryBlock kept;
    ASSERT_TRUE (victim.loadFileAsData (kept));

    struct Case { const char* what; std::function<void()> spoil; juce::String expected; };
    // The format cases each depart from 44100 Hz, one channel and 16 bits in a single respect, so
    // a refusal points to that one property.
    const Case cases[] = {
        { "179 recordings", [&] { victim.deleteFile(); }, count },
        { "181 recordings", [&] { writeWav (notes.getChildFile ("extra.wav"), 44100, 1, 16); }, count },
        { "a subfolder is not looked at", [&] { writeWav (notes.getChildFile ("old/extra.wav"), 44100, 1, 16); }, "ok" },
        { "32-bit", [&] { writeWav (victim, 44100, 1, 32); }, pcm },
        { "24-bit", [&] { writeWav (victim, 44100, 1, 24); }, pcm },
        { "stereo", [&] { writeWav (victim, 44100, 2, 16); }, pcm },
        { "48 kHz", [&] { writeWav (victim, 48000, 1, 16); }, pcm },
        { "not a WAV", [&] { victim.replaceWithText ("RIFF"); }, pcm },
    };
    for (const auto& c : cases)
    {
        c.spoil();
        acoustic::TStylePickupBank bank;
        EXPECT_EQ (build (bank), c.expected) << c.what;
        // Undoes every kind of spoiling without asking which case ran: the victim is rewritten
        // even if it was deleted, and removing an extra file or folder that is not there does no
        // harm.
        victim.replaceWithData (kept.getData(), kept.getSize());
        notes.getChildFile ("extra.wav").deleteFile();
        notes.getChildFile ("old").deleteRecursively();
    }
}

// Each case sets one property of one region, with the header and the count of 180 left right, so
// the region check itself has to answer.
TEST_F (TStyleBankTest, RegionChecks)
{
    const char* const invalid = "Invalid T-style region.";
    // With four regions per key these are (60 - 40) * 4 + 1 = 81 and (60 - 40) * 4 + 3 = 83.
    const int sustain = regionIndex (60, 1), muted = regionIndex (60, 3);
    struct Case { const char* what; int region; const char* key; juce::var value; juce::String expected; };
    // An empty var is written to JSON as null, so the "missing" cases leave the key in place
    // without a value. The odd layers aim at silent conversion: 1.5 truncates to 1 and 2^32 + 1
    // has 1 in its low 32 bits, which is this region's real layer, so a careless read would let
    // both through.
    const Case cases[] = {
        { "sustain in layer 3", sustain, "layer", 3, invalid },
        { "mute in layer 1", muted, "layer", 1, invalid },
        { "low 50, high 51", regionIndex (50, 0), "high", 51, invalid },
        { "root differs from low", sustain, "root", 61, invalid },
        { "take 1", sustain, "take", 1, invalid },
        { "tuning ratio 1.06", sustain, "tuningRatio", 1.06, invalid },
        { "tuning ratio 0.94", sustain, "tuningRatio", 0.94, invalid },
        { "tuning ratio missing", sustain, "tuningRatio", juce::var(), invalid },
        { "tuning ratio 1.05 is inside", sustain, "tuningRatio", 1.05, "ok" },
        { "kind release", sustain, "kind", "release", invalid },
        { "recording not in notes", sustain, "pickup", "notes/missing.wav", invalid },
        { "recording in another case", sustain, "pickup", "notes/Bridge_c4_vl2.wav", invalid },
        { "layer as a fraction", sustain, "layer", 1.5, invalid },
        { "layer missing", sustain, "layer", juce::var(), invalid },
        { "layer beyond 32 bits", sustain, "layer", juce::var ((static_cast<juce::int64> (1) << 32) + 1), invalid },
        { "layer 1.0 is whole", sustain, "layer", 1.0, "ok" },
    };
    for (const auto& c : cases)
    {
        auto edited = map();
        regionAt (edited, c.region).setProperty (c.key, c.value);
        EXPECT_EQ (buildWith (edited), c.expected) << c.what;
    }

    // keys 40-84 only: move a whole key (three layers and the mute) to 85 or 39
    for (const int key : { 85, 39 })
    {
        // Low, high and root move together on all four regions, so each region still agrees with
        // itself and only the key range is broken.
        auto edited = map();
        for (int layer = 0; layer < 4; ++layer)
        {
            auto& r = regionAt (edited, regionIndex (84, layer));
            r.setProperty ("low", key);
            r.setProperty ("high", key);
            r.setProperty ("root", key);
        }
        EXPECT_EQ (buildWith (edited), invalid) << "key " << key;
    }
}

TEST_F (TStyleBankTest, DuplicateRegions)
{
    // Region (61 - 40) * 4 + 1 = 85 lands on the key and layer of region 81. The total remains
    // 180, so the count check cannot catch it.
    auto edited = map();
    auto& r = regionAt (edited, regionIndex (61, 1));   // a second layer-1 region on key 60
    r.setProperty ("low", 60);
    r.setProperty ("high", 60);
    r.setProperty ("root", 60);
    EXPECT_EQ (buildWith (edited), "Duplicate T-style region.");

    // The same for the last region, 179: its mute joins the one already on key 83.
    auto mutes = map();
    auto& m = regionAt (mutes, regionIndex (84, 3));
    m.setProperty ("low", 83);
    m.setProperty ("high", 83);
    m.setProperty ("root", 83);
    EXPECT_EQ (buildWith (mutes), "Duplicate T-style region.") << "a second mute on key 83 leaves key 84 without one";
}

//==============================================================================================
// The SG Lead bank, on a hand-made folder of tiny recordings.
class LeadBankTest : public ::testing::Test
{
protected:
    // Pitch and interval are vars rather than numbers, so a case can store text, a fraction or
    // nothing and have it written to the map as such.
    struct Region { juce::String file; juce::var pitch; juce::var interval; juce::String technique; };

    juce::File folder = kolvar::testing::uniqueTemporaryFolder ("kolvar-lead", false);
    std::vector<Region> regions;

    // 103 recordings: ordinary notes on 40 and 50 only, a half-tone slide up on 60 only, six
    // recordings in each other move table and natural harmonics on 39-96.
    void SetUp() override
    {
        folder.createDirectory();
        int n = 0;
        // Names run r0.wav, r1.wav and so on in the order of the calls. The added 0.2 makes each
        // recording slightly sharp, so rounding to a key and the tuning correction can both be
        // observed.
        const auto add = [&] (int key, int interval, const char* technique)
        {
            regions.push_back ({ "r" + juce::String (n++) + ".wav", key + 0.2, interval, technique });
        };
        add (40, 0, "ordinario");
        add (50, 0, "ordinario");
        add (60, 1, "slide-halftone");
        const std::pair<const char*, int> moves[] = { { "slide-wholetone", -2 }, { "slide-halftone", -1 }, { "slide-wholetone", 2 },
                                                      { "pull-off", -2 }, { "pull-off", -1 }, { "hammer-on", 1 }, { "hammer-on", 2 } };
        for (const auto& [technique, interval] : moves)
            for (int key = 61; key <= 66; ++key)
                add (key, interval, technique);
        for (int key = 39; key <= 96; ++key)
            add (key, 0, "nat-harmonic");
        // 2 ordinary notes, 1 slide, 7 moves times 6 keys and 58 harmonics make 103. SetUp appends
        // to the list, so a test that runs it again has to clear regions first or this fails.
        ASSERT_EQ (regions.size(), 103u);
        for (const auto& r : regions)
            writeWav (folder.getChildFile (r.file), 48000, 1, 24);
    }

    void TearDown() override { folder.deleteRecursively(); }

    // Finds a region by technique, interval and the key it was added with, undoing the 0.2 offset.
    // It gives -1 when there is none, and callers use the result as an index straight away, so
    // they must ask for an entry that exists.
    int indexOf (const char* technique, int interval, int key) const
    {
        for (size_t i = 0; i < regions.size(); ++i)
            if (regions[i].technique == technique && static_cast<int> (regions[i].interval) == interval
                && std::lround (static_cast<double> (regions[i].pitch) - 0.2) == key)
                return static_cast<int> (i);
        return -1;
    }

    // Writes the map anew from regions on each call, so an edit to that list takes effect at the
    // next build. It leaves the recordings alone; a case that needs another file must write it
    // itself.
    std::unique_ptr<SampleSet> build (const char* format = "sg-lead-1")
    {
        juce::var list;
        for (const auto& r : regions)
            list.append (object ({ { "file", r.file }, { "pitch", r.pitch }, { "interval", r.interval }, { "technique", r.technique } }));
        writeJson (folder.getChildFile ("map.json"), object ({ { "format", format }, { "regions", list } }));
        return acoustic::loadRecordedLead (folder);
    }
};

TEST_F (LeadBankTest, BuildsTablesAndFillsTheirGaps)
{
    const auto set = build();
    ASSERT_NE (set, nullptr);
    EXPECT_TRUE (set->mapped);
    EXPECT_EQ (set->count, 103);
    EXPECT_EQ (set->samples.size(), 103);
    EXPECT_EQ (set->sustainTakes, 1);
    EXPECT_EQ (set->releaseTakes, 0);
    EXPECT_EQ (set->layerLimits, (std::array<int, 3> { 127, 127, 127 }));
    ASSERT_NE (set->articulations, nullptr);
    const auto& tables = *set->articulations;

    for (const auto* s : set->samples)
    {
        EXPECT_EQ (s->gain, 2.0f);
        EXPECT_EQ (s->start, 0);
        EXPECT_EQ (s->fadeFrames, 0);
        // Each recording is 0.2 semitones above its key, so it has to be slowed by 2^(-0.2/12),
        // about 0.9885.
        EXPECT_NEAR (s->tuningRatio, std::pow (2.0, -0.2 / 12.0), 1e-12);
    }

    // ordinary notes: every key, nearest recording, the lower one on a tie
    const auto* at40 = set->sustain[0][0][40].pickup;
    const auto* at50 = set->sustain[0][0][50].pickup;
    ASSERT_NE (at40, nullptr);
    ASSERT_NE (at50, nullptr);
    EXPECT_EQ (at40->rootNote, 40);
    EXPECT_EQ (at50->rootNote, 50);
    // Key 45 is five away from both recordings and goes to the lower; key 46 is six from 40 and
    // four from 50. Ordinary notes have no limit on distance, so 0 and 127 are filled as well.
    EXPECT_EQ (set->sustain[0][0][45].pickup, at40);
    EXPECT_EQ (set->sustain[0][0][46].pickup, at50);
    EXPECT_EQ (set->sustain[0][0][0].pickup, at40);
    EXPECT_EQ (set->sustain[0][0][127].pickup, at50);
    for (size_t layer = 1; layer < 4; ++layer)
        for (size_t key = 0; key < 128; ++key)
            EXPECT_EQ (set->sustain[layer][0][key].pickup, set->sustain[0][0][key].pickup);

    // slides up by a half tone exist only at 60: keys 53-67
    const auto* slide = tables[4][60];
    ASSERT_NE (slide, nullptr);
    for (int key = 0; key < 128; ++key)
        EXPECT_EQ (tables[4][static_cast<size_t> (key)], key >= 53 && key <= 67 ? slide : nullptr) << key;

    // the tables of the other moves reach at most seven semitones past 61-66
    for (const size_t t : { 1u, 2u, 5u, 6u, 7u, 9u, 10u })
    {
        // 61 - 7 = 54 and 66 + 7 = 73 are the last keys filled; 53 and 74 are eight away and stay
        // null.
        EXPECT_NE (tables[t][54], nullptr) << t;
        EXPECT_NE (tables[t][73], nullptr) << t;
        EXPECT_EQ (tables[t][53], nullptr) << t;
        EXPECT_EQ (tables[t][74], nullptr) << t;
        EXPECT_EQ (tables[t][54], tables[t][61]) << t;
        EXPECT_EQ (tables[t][73], tables[t][66]) << t;
    }
    EXPECT_EQ (tables[7][62]->rootNote, 62) << "pull-offs from a half tone above";
    for (size_t key = 0; key < 128; ++key)
    {
        // Empty tables at 3 and 8 fit an index of 3 + interval for slides and 8 + interval for
        // pull-offs and hammer-ons, where an interval of 0 has no recording.
        EXPECT_EQ (tables[3][key], nullptr);
        EXPECT_EQ (tables[8][key], nullptr);
        EXPECT_NE (tables[0][key], nullptr) << "harmonics fill every key";
    }
    // Harmonics are not held to the seven semitones of the moves: key 0 is 39 below the lowest
    // recording and key 127 is 31 above the highest.
    EXPECT_EQ (tables[0][0], tables[0][39]);
    EXPECT_EQ (tables[0][127], tables[0][96]);
}

// Halves go to the even key, so 59.5 and 60.5 both become 60. Rounding halves upwards would give
// 61 for the second.
TEST_F (LeadBankTest, RoundsPitchesHalvesToEven)
{
    EXPECT_EQ (acoustic::roundPitchToKey (59.5), 60);
    EXPECT_EQ (acoustic::roundPitchToKey (60.5), 60);
    EXPECT_EQ (acoustic::roundPitchToKey (61.5), 62);
    EXPECT_EQ (acoustic::roundPitchToKey (60.49), 60);
    EXPECT_EQ (acoustic::roundPitchToKey (60.51), 61);
    EXPECT_EQ (acoustic::roundPitchToKey (39.0), 39);

    regions[static_cast<size_t> (indexOf ("ordinario", 0, 50))].pitch = 59.5;
    regions[static_cast<size_t> (indexOf ("nat-harmonic", 0, 60))].pitch = 60.5;
    // Exactly 100 is still accepted, and the harmonic gets a root note above the 39 to 96 of the
    // fixture.
    regions[static_cast<size_t> (indexOf ("nat-harmonic", 0, 96))].pitch = 100.0;
    const auto set = build();
    ASSERT_NE (set, nullptr);
    const auto* ordinary = set->sustain[0][0][60].pickup;
    ASSERT_NE (ordinary, nullptr);
    EXPECT_EQ (ordinary->rootNote, 60);
    // At 59.5 the recording is half a semitone flat of its root and must be sped up; the harmonic
    // at 60.5 is sharp by as much and gets the inverse ratio.
    EXPECT_NEAR (ordinary->tuningRatio, std::pow (2.0, 0.5 / 12.0), 1e-12);
    const auto* harmonic = (*set->articulations)[0][60];
    EXPECT_EQ (harmonic->rootNote, 60);
    EXPECT_NEAR (harmonic->tuningRatio, std::pow (2.0, -0.5 / 12.0), 1e-12);
    EXPECT_EQ ((*set->articulations)[0][100]->rootNote, 100);
}

TEST_F (LeadBankTest, AnyFaultFailsTheWholeBank)
{
    using Edit = std::function<void (std::vector<Region>&)>;
    // Applies a change to region 0, the ordinary note on key 40.
    const auto first = [] (std::function<void (Region&)> change) { return Edit ([=] (std::vector<Region>& r) { change (r[0]); }); };
    // Renames the file on disk together with its region, so the recording is still found and only
    // the form of its name can fail the bank.
    const auto rename = [this] (const juce::String& name)
    {
        return Edit ([this, name] (std::vector<Region>& r)
        {
            folder.getChildFile (r[0].file).moveFileTo (folder.getChildFile (name));
            r[0].file = name;
        });
    };

    struct Case { const char* what; Edit edit; };
    // The pitch limits apply before rounding: 38.9 would round to 39 and 100.1 to 100, yet both
    // are refused. For two ordinary notes on one key, 40.3 rounds to 40 just as the 40.2 of region
    // 0 does. The 104th region gets a real file and a free key, so only the count is wrong.
    const Case cases[] = {
        { "upper-case file name", rename ("R0.wav") },
        { "two dots", rename ("r..0.wav") },
        { "underscore", rename ("r_0.wav") },
        { "not .wav", rename ("r0.wave") },
        { "file listed twice", [] (std::vector<Region>& r) { r[1].file = r[0].file; } },
        { "path into a folder", first ([] (Region& g) { g.file = "sub/r0.wav"; }) },
        { "file missing", first ([] (Region& g) { g.file = "nothing.wav"; }) },
        { "pitch below 39", first ([] (Region& g) { g.pitch = 38.9; }) },
        { "pitch above 100", first ([] (Region& g) { g.pitch = 100.1; }) },
        { "pitch missing", first ([] (Region& g) { g.pitch = juce::var(); }) },
        { "hammer-on from above", [this] (std::vector<Region>& r) { r[static_cast<size_t> (indexOf ("hammer-on", 1, 61))].interval = -1; } },
        { "pull-off from below", [this] (std::vector<Region>& r) { r[static_cast<size_t> (indexOf ("pull-off", -1, 61))].interval = 1; } },
        { "half-tone slide of two", [this] (std::vector<Region>& r) { r[static_cast<size_t> (indexOf ("slide-halftone", 1, 60))].interval = 2; } },
        { "ordinary note with a move", first ([] (Region& g) { g.interval = 1; }) },
        { "unknown technique", first ([] (Region& g) { g.technique = "tapping"; }) },
        { "interval as a fraction", [this] (std::vector<Region>& r) { r[static_cast<size_t> (indexOf ("hammer-on", 1, 61))].interval = 1.5; } },
        { "interval as text", [this] (std::vector<Region>& r) { r[static_cast<size_t> (indexOf ("hammer-on", 1, 61))].interval = "1"; } },
        { "two ordinary notes on one key", [] (std::vector<Region>& r) { r[1].pitch = 40.3; } },
        { "102 regions", [] (std::vector<Region>& r) { r.pop_back(); } },
        { "104 regions", [this] (std::vector<Region>& r) { r.push_back ({ "extra.wav", 97.0, 0, "nat-harmonic" }); writeWav (folder.getChildFile ("extra.wav"), 48000, 1, 24); } },
        { "no hammer-on of two", [] (std::vector<Region>& r)
          {
              // Turns the six whole-tone hammer-ons into half-tone ones on keys 67 to 72, clear of
              // the 61 to 66 already taken. The total stays 103 without duplicates, so the empty
              // table is the only fault.
              int key = 67;
              for (auto& g : r)
                  if (g.technique == "hammer-on" && static_cast<int> (g.interval) == 2)
                  {
                      g.interval = 1;
                      g.pitch = key++ + 0.2;
                  }
          } },
        { "44.1 kHz recording", [this] (std::vector<Region>& r) { writeWav (folder.getChildFile (r[5].file), 44100, 1, 24); } },
        { "16-bit recording", [this] (std::vector<Region>& r) { writeWav (folder.getChildFile (r[5].file), 48000, 1, 16); } },
        { "stereo recording", [this] (std::vector<Region>& r) { writeWav (folder.getChildFile (r[5].file), 48000, 2, 24); } },
    };

    const auto kept = regions;
    for (const auto& c : cases)
    {
        // Cases rename and overwrite files, so the folder and the list are rebuilt for each one.
        // The list is cleared before SetUp because SetUp appends to it.
        TearDown();
        regions.clear();
        SetUp();
        c.edit (regions);
        EXPECT_EQ (build(), nullptr) << c.what;
    }
    regions = kept;
    TearDown();
    regions.clear();
    SetUp();
    EXPECT_EQ (build ("sg-lead-2"), nullptr) << "another format";
    // The same folder loads once the format is right, which shows that the refusals come from the
    // edits and not from the fixture.
    EXPECT_NE (build(), nullptr);
    // Calls the loader directly, since build would replace this broken map with a valid one.
    folder.getChildFile ("map.json").replaceWithText ("[");
    EXPECT_EQ (acoustic::loadRecordedLead (folder), nullptr) << "unparsable map";
}
