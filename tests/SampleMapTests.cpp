/*
 * Builds small JSON instrument maps in memory, binds them to generated WAV recordings with
 * acoustic::bindSampleMap, and checks the filled SampleSet or the exact error text. Each fixture
 * test starts from a complete map for one guitar, changes one detail if needed, and passes it
 * through bind and bindText, which replace the shared set and may update lastDetail. Binding also
 * writes to the shared GuitarSample objects, so values such as start must be read before the first
 * bind. The ShippedMapsTest cases at the end need no recordings; they parse the embedded maps and
 * pin their sizes, order and values.
 */
#include "support/SampleLibraryFixture.h"
#include "samples/SampleMaps.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <gtest/gtest.h>

#include <functional>
#include <set>

using acoustic::GuitarDescriptor;
using acoustic::GuitarSample;
using acoustic::SampleLookup;
using acoustic::SampleSet;

namespace
{
using Properties = std::initializer_list<std::pair<const char*, juce::var>>;

juce::var object (Properties properties)
{
    // The raw new is not a leak: DynamicObject is reference counted, and the returned var holds
    // the reference. Copies of that var share the object, so a later setProperty shows through
    // each copy.
    auto* o = new juce::DynamicObject();
    for (const auto& [name, value] : properties)
        o->setProperty (name, value);
    return juce::var (o);
}

// Returns the array inside v, not a copy, so edits reach the map itself. v must hold an array,
// because getArray() gives null for other types.
juce::Array<juce::var>& array (juce::var& v) { return *v.getArray(); }

// The tables below compare these texts for exact equality, so a change of wording in the binder
// has to be repeated here.
const char* const invalidMap = "Invalid instrument map.";
const char* const invalidRecording = "Invalid or missing instrument recording.";
const char* const invalidString = "Invalid S-style string or tuning.";
const char* const stringGap = "S-style string mapping has a gap.";
const char* const sustainGap = "Instrument sustain mapping has a gap.";
const char* const releaseGap = "Instrument release mapping has a gap.";
const char* const gestureFailure = "Incomplete or inconsistent recorded gesture map.";

// A few real recordings on disk, loaded once per test: the maps below use them over and over.
class SampleMapTest : public ::testing::Test
{
protected:
    juce::File folder = kolvar::testing::uniqueTemporaryFolder ("kolvar-map", false);
    // Owns the samples that lookup and set point to. It is declared before both, so it is
    // destroyed after them and their pointers stay valid until the end.
    juce::OwnedArray<GuitarSample> recordings;
    SampleLookup lookup;
    std::unique_ptr<SampleSet> set;

    void SetUp() override
    {
        // The lengths matter: p, m and q share 300 frames and gp and gm share 200, so they can be
        // paired, while mLong and gmLong are one frame longer to provoke the length check.
        folder.createDirectory();
        for (const auto& [name, frames] : { std::pair { "p.wav", 300 }, { "m.wav", 300 }, { "mLong.wav", 301 }, { "q.wav", 300 },
                                            { "gp.wav", 200 }, { "gm.wav", 200 }, { "gmLong.wav", 201 } })
            add (name, frames);
    }

    void TearDown() override { folder.deleteRecursively(); }

    void add (const juce::String& name, int frames)
    {
        // The ASSERT macros in this function leave add() only, so SetUp's loop goes on to the next
        // file. GoogleTest then skips the test body because SetUp had a fatal failure.
        const auto file = folder.getChildFile (name);
        {
            // The inner block destroys the writer before the file is loaded. Its destructor
            // completes the WAV header and closes the stream; without that, load() could read an
            // unfinished file.
            juce::AudioBuffer<float> buffer (1, frames);
            // The first 120 frames are silent, followed by a sine of amplitude 0.5. The silence
            // gives load() something to trim, so that start ends up above zero.
            for (int i = 0; i < frames; ++i)
                buffer.setSample (0, i, i < 120 ? 0.0f : 0.5f * std::sin (0.05f * static_cast<float> (i)));
            // release() hands the raw stream to the writer, which deletes it. The format is 44100
            // Hz, mono, 24 bit.
            std::unique_ptr<juce::AudioFormatWriter> writer (juce::WavAudioFormat().createWriterFor (
                file.createOutputStream().release(), 44100.0, 1, 24, {}, 0));
            ASSERT_NE (writer, nullptr);
            writer->writeFromAudioSampleBuffer (buffer, 0, frames);
        }
        // The array takes ownership before load() runs, so a failed assertion below does not leak
        // the sample.
        auto* sample = recordings.add (new GuitarSample());
        ASSERT_TRUE (sample->load (file));
        // Several tests check whether binding sets start back to 0 or keeps it. Both checks would
        // mean nothing if start were already 0 here.
        ASSERT_GT (sample->start, 0);
        lookup[name] = sample;
    }

    GuitarSample& sample (const char* name) { return *lookup.at (name); }

    // Goes through JSON text because the binder takes text. An edit that stores juce::var()
    // therefore arrives as a JSON null, and numbers such as 1.02 make the round trip through their
    // printed form.
    juce::String bind (const GuitarDescriptor& guitar, const juce::var& map)
    {
        return bindText (guitar, juce::JSON::toString (map));
    }

    juce::String bindText (const GuitarDescriptor& guitar, const juce::String& text)
    {
        // Each call starts with an empty set, so slots from an earlier bind cannot hide a gap. The
        // recordings are not reloaded and keep what the earlier bind wrote to them.
        set = guitar.createSet();
        const auto result = acoustic::bindSampleMap (guitar, text, lookup, *set);
        if (result.wasOk())
            return "ok";
        // The message after the fixed text says which recording; the tables check the fixed text,
        // the details are checked on their own.
        lastDetail = result.getErrorMessage().fromFirstOccurrenceOf (invalidRecording, false, false).trim();
        // With no detail, the whole message is returned. That covers the other fixed texts as well
        // as the recording error when nothing follows it, so the tables can compare for equality
        // in each case.
        return lastDetail.isNotEmpty() ? juce::String (invalidRecording) : result.getErrorMessage();
    }

    // Text after invalidRecording from the last failed bind, or empty if that failure had another
    // message. A successful bind leaves the old value, so read it only after an expected failure.
    juce::String lastDetail;

    // Archtop: one region per layer and take over keys 40-84 and all 66 gesture entries.
    static juce::var archtopMap()
    {
        // A void var becomes an array on the first append. Tests address regions by position:
        // sustain sits at layer * 4 + take, so 7 is layer 1, take 3, and 15 is layer 3, take 3.
        // The release takes follow at 16 to 20.
        juce::var regions;
        for (int layer = 0; layer < 4; ++layer)
            for (int take = 0; take < 4; ++take)
                regions.append (object ({ { "kind", "sustain" }, { "low", 40 }, { "high", 84 }, { "root", 60 }, { "layer", layer },
                                          { "take", take }, { "pickup", "p.wav" }, { "microphone", "m.wav" } }));
        for (int take = 0; take < 5; ++take)
            regions.append (object ({ { "kind", "release" }, { "low", 40 }, { "high", 84 }, { "root", 60 }, { "layer", 0 },
                                      { "take", take }, { "pickup", "p.wav" }, { "microphone", "m.wav" } }));
        juce::var gestures;
        // Gestures 0 to 9 have five takes and 10 to 13 have four: 10 * 5 + 4 * 4 = 66 entries.
        // Their keys run from 90 to 103, one per gesture.
        for (int index = 0; index < 14; ++index)
            for (int take = 0; take < (index < 10 ? 5 : 4); ++take)
                gestures.append (object ({ { "index", index }, { "key", 90 + index }, { "take", take },
                                           { "pickup", "gp.wav" }, { "microphone", "gm.wav" } }));
        return object ({ { "regions", regions }, { "gestures", gestures } });
    }

    static juce::var humbuckerMap()
    {
        // Sustain regions sit at layer * 3 + take, positions 0 to 11, and the four release takes
        // at 12 to 15. No region names a microphone, which this guitar accepts.
        juce::var regions;
        for (int layer = 0; layer < 4; ++layer)
            for (int take = 0; take < 3; ++take)
                regions.append (object ({ { "kind", "sustain" }, { "low", 40 }, { "high", 84 }, { "root", 60 }, { "layer", layer },
                                          { "take", take }, { "pickup", "p.wav" } }));
        for (int take = 0; take < 4; ++take)
            regions.append (object ({ { "kind", "release" }, { "low", 40 }, { "high", 84 }, { "root", 60 }, { "layer", 0 },
                                      { "take", take }, { "pickup", "p.wav" } }));
        juce::var gestures;
        // Seven gestures of five takes give 35 entries, at index * 5 + take, on keys 90 to 96. The
        // recording is named under "file" here, not under "pickup" and "microphone" as for the
        // Archtop.
        for (int index = 0; index < 7; ++index)
            for (int take = 0; take < 5; ++take)
                gestures.append (object ({ { "index", index }, { "key", 90 + index }, { "take", take }, { "file", "gp.wav" } }));
        return object ({ { "regions", regions }, { "gestures", gestures } });
    }

    static juce::var sStyleMap()
    {
        juce::var regions;
        // Lowest key of each string. A string covers its open key and 20 frets, so string 5 runs
        // from 64 to 84, and its three takes are regions 15 to 17 (s * 3 + take).
        const int open[] = { 40, 45, 50, 55, 59, 64 };
        for (int s = 0; s < 6; ++s)
            for (int take = 0; take < 3; ++take)
                regions.append (object ({ { "kind", "sustain" }, { "low", open[s] }, { "high", open[s] + 20 }, { "root", open[s] + 1 },
                                          { "layer", 0 }, { "take", take }, { "pickup", "p.wav" }, { "microphone", "" },
                                          { "string", s }, { "tuningRatio", 1.02 } }));
        return object ({ { "regions", regions } });
    }

    // operator[] returns a const reference to the value stored in the map's object. Casting the
    // const away lets a test append to or replace it in place. The property must exist, otherwise
    // there is no value of this map to edit.
    static juce::var& regions (juce::var& map) { return const_cast<juce::var&> (map["regions"]); }
    static juce::var& gestures (juce::var& map) { return const_cast<juce::var&> (map["gestures"]); }
};
} // namespace

//==============================================================================================
TEST_F (SampleMapTest, ArchtopBindsRegionsAndGestures)
{
    ASSERT_EQ (bind (GuitarDescriptor::archtop(), archtopMap()), "ok");

    // Indexed by layer, take and key. This is the last layer, last take and highest key, so a loop
    // in the binder that stops one short would leave it empty.
    const auto& slot = set->sustain[3][3][84];
    EXPECT_EQ (slot.pickup, &sample ("p.wav"));
    EXPECT_EQ (slot.microphone, &sample ("m.wav"));
    EXPECT_EQ (set->release[4][40].pickup, &sample ("p.wav"));
    EXPECT_EQ (set->sustain[0][0][39].pickup, nullptr) << "only 40-84 needs covering";
    // Binding writes the region's root and playback settings into the recordings themselves, not
    // into the slot.
    EXPECT_EQ (sample ("p.wav").rootNote, 60);
    EXPECT_EQ (sample ("m.wav").rootNote, 60);
    EXPECT_EQ (sample ("p.wav").start, 0) << "mapped notes play from their first frame";
    EXPECT_EQ (sample ("m.wav").start, 0);
    EXPECT_EQ (sample ("p.wav").fadeFrames, 0);

    EXPECT_EQ (set->gestureCount, 14);
    for (int g = 0; g < 14; ++g)
    {
        EXPECT_EQ (set->gestures[static_cast<size_t> (g)].key, 90 + g);
        EXPECT_EQ (set->gestures[static_cast<size_t> (g)].takeCount, g < 10 ? 5 : 4);
    }
    // The last of the four takes of the last gesture, which is the far end of the 66 entries.
    EXPECT_EQ (set->gestures[13].takes[3].microphone, &sample ("gm.wav"));
    // 441 frames are 10 ms at the 44100 Hz used by add(). Sustain recordings keep a fade of 0, as
    // checked above.
    EXPECT_EQ (sample ("gp.wav").fadeFrames, 441);
    EXPECT_EQ (sample ("gm.wav").fadeFrames, 441);
    EXPECT_EQ (sample ("gp.wav").start, 0);
}

TEST_F (SampleMapTest, HumbuckerGesturesKeepTheirTrimmedStart)
{
    // Read before binding, since binding may overwrite start. SetUp has made sure it is above 0,
    // so equality below shows that it was not reset, unlike for the Archtop.
    const auto loadedStart = sample ("gp.wav").start;
    ASSERT_EQ (bind (GuitarDescriptor::humbucker(), humbuckerMap()), "ok");
    EXPECT_EQ (set->gestureCount, 7);
    EXPECT_EQ (sample ("gp.wav").start, loadedStart);
    EXPECT_EQ (sample ("gp.wav").fadeFrames, 441);
    EXPECT_EQ (set->gestures[6].takes[4].microphone, nullptr);
    EXPECT_EQ (set->sustain[3][2][70].microphone, nullptr);
}

TEST_F (SampleMapTest, LaterRegionWinsItsSlot)
{
    auto map = archtopMap();
    // Covers key 60 of layer 0, take 0 a second time. Being last in the array it replaces p.wav in
    // that one slot, while key 59 and take 1 keep the earlier region.
    regions (map).append (object ({ { "kind", "sustain" }, { "low", 60 }, { "high", 60 }, { "root", 61 }, { "layer", 0 },
                                    { "take", 0 }, { "pickup", "q.wav" }, { "microphone", "m.wav" } }));
    ASSERT_EQ (bind (GuitarDescriptor::archtop(), map), "ok");
    EXPECT_EQ (set->sustain[0][0][60].pickup, &sample ("q.wav"));
    EXPECT_EQ (set->sustain[0][0][59].pickup, &sample ("p.wav"));
    EXPECT_EQ (set->sustain[0][1][60].pickup, &sample ("p.wav"));
}

TEST_F (SampleMapTest, MapAndRecordingChecks)
{
    using Edit = std::function<void (juce::var&)>;
    // Returns an edit to be run later on a fresh map. Index, key and value are captured by copy
    // because the call has long ended by then; key is a bare pointer, so pass a string literal.
    const auto setRegion = [] (int index, const char* key, juce::var value)
    {
        return Edit ([=] (juce::var& map) { array (regions (map)).getReference (index).getDynamicObject()->setProperty (key, value); });
    };

    struct Case
    {
        // Each row holds a function that builds the map, not a map, so that no row sees the edit
        // of another.
        const char* what;
        const GuitarDescriptor& guitar;
        std::function<juce::var()> map;
        Edit edit;
        juce::String expected;
    };
    const auto& archtop = GuitarDescriptor::archtop();
    const auto& humbucker = GuitarDescriptor::humbucker();
    const std::function<juce::var()> a = archtopMap, h = humbuckerMap;

    // Each row makes one change to a valid map. A range error is reported ahead of the gap it
    // causes: moving region 0 to take 4 also empties layer 0, take 0, yet the recording error is
    // expected. To get a gap error the region has to stay valid, as with region 15 ending at 83,
    // which leaves key 84 of layer 3, take 3 uncovered.
    const Case cases[] = {
        { "regions not an array", archtop, a, [] (juce::var& m) { m.getDynamicObject()->setProperty ("regions", object ({})); }, invalidMap },
        { "regions missing", archtop, a, [] (juce::var& m) { m.getDynamicObject()->removeProperty ("regions"); }, invalidMap },
        { "pickup in other letter case", archtop, a, setRegion (5, "pickup", "P.wav"), invalidRecording },
        { "pickup missing", archtop, a, setRegion (5, "pickup", ""), invalidRecording },
        { "microphone missing", archtop, a, setRegion (5, "microphone", juce::var()), invalidRecording },
        { "microphone one frame longer", archtop, a, setRegion (5, "microphone", "mLong.wav"), invalidRecording },
        { "low below 0", archtop, a, setRegion (0, "low", -1), invalidRecording },
        { "high above 127", archtop, a, setRegion (0, "high", 128), invalidRecording },
        { "high below low", archtop, a, setRegion (0, "high", 39), invalidRecording },
        { "root above 127", archtop, a, setRegion (0, "root", 128), invalidRecording },
        { "root below 0", archtop, a, setRegion (0, "root", -1), invalidRecording },
        { "layer 4", archtop, a, setRegion (0, "layer", 4), invalidRecording },
        { "take below 0", archtop, a, setRegion (0, "take", -1), invalidRecording },
        { "sustain take 4", archtop, a, setRegion (0, "take", 4), invalidRecording },
        { "release take 5", archtop, a, setRegion (16, "take", 5), invalidRecording },
        { "humbucker release take 4", humbucker, h, setRegion (12, "take", 4), invalidRecording },
        { "humbucker sustain take 3", humbucker, h, setRegion (0, "take", 3), invalidRecording },
        { "sustain layer missing over key 84", archtop, a, setRegion (15, "high", 83), sustainGap },
        { "sustain region removed", archtop, a, [] (juce::var& m) { array (regions (m)).remove (7); }, sustainGap },
        { "release take removed", archtop, a, [] (juce::var& m) { array (regions (m)).remove (20); }, releaseGap },
        { "release starts at 41", humbucker, h, setRegion (13, "low", 41), releaseGap },
        { "gestures missing", archtop, a, [] (juce::var& m) { m.getDynamicObject()->removeProperty ("gestures"); }, gestureFailure },
        { "65 gestures", archtop, a, [] (juce::var& m) { array (gestures (m)).remove (65); }, gestureFailure },
        { "67 gestures", archtop, a, [] (juce::var& m) { gestures (m).append (array (gestures (m))[0]); }, gestureFailure },
        { "34 humbucker gestures", humbucker, h, [] (juce::var& m) { array (gestures (m)).remove (0); }, gestureFailure },
    };

    for (const auto& c : cases)
    {
        auto map = c.map();
        c.edit (map);
        EXPECT_EQ (bind (c.guitar, map), c.expected) << c.what;
    }
    // What the rest of the message says about the recording.
    const struct { const char* what; Edit edit; const char* detail; } details[] = {
        { "pickup in other letter case", setRegion (5, "pickup", "P.wav"), "Not found: shinyguitar/Samples/P.wav." },
        { "pickup missing", setRegion (5, "pickup", ""), "A region names no pickup recording." },
        { "microphone missing", setRegion (5, "microphone", juce::var()), "No microphone recording for shinyguitar/Samples/p.wav." },
        { "microphone one frame longer", setRegion (5, "microphone", "mLong.wav"),
          "shinyguitar/Samples/mLong.wav has 301 frames, its pickup recording shinyguitar/Samples/p.wav 300." },
        { "layer 4", setRegion (0, "layer", 4), "The map's region for shinyguitar/Samples/p.wav is out of range." },
    };
    for (const auto& d : details)
    {
        // The same edits as in the table above, always on the Archtop. bind() has to run before
        // lastDetail is compared, because it sets that field.
        auto map = archtopMap();
        d.edit (map);
        EXPECT_EQ (bind (archtop, map), invalidRecording) << d.what;
        EXPECT_EQ (lastDetail, d.detail) << d.what;
    }

    // Uses bindText directly, since bind() prints a var and so cannot produce text that breaks off
    // inside an array.
    EXPECT_EQ (bindText (archtop, "{ \"regions\": [ "), invalidMap) << "unparsable text";
    EXPECT_EQ (bindText (archtop, {}), invalidMap);
}

TEST_F (SampleMapTest, ReleaseTakeLimitsDifferPerGuitar)
{
    // the Archtop's fifth release take (take 4) is regular; the Humbucker has four
    EXPECT_EQ (bind (GuitarDescriptor::archtop(), archtopMap()), "ok");
    EXPECT_EQ (set->release[4][84].pickup, &sample ("p.wav"));

    auto map = humbuckerMap();
    // The map already has release takes 0 to 3 and would bind as it is, so the failure comes from
    // the extra take 4 alone.
    regions (map).append (object ({ { "kind", "release" }, { "low", 40 }, { "high", 84 }, { "root", 60 }, { "layer", 0 },
                                    { "take", 4 }, { "pickup", "p.wav" } }));
    EXPECT_EQ (bind (GuitarDescriptor::humbucker(), map), invalidRecording);
}

TEST_F (SampleMapTest, HumbuckerNeverLooksAtMicrophones)
{
    auto map = humbuckerMap();
    // mLong.wav has 301 frames and its pickup p.wav 300. The Archtop rejects this pair; here the
    // map binds, and the microphone still lands in the slot.
    array (regions (map)).getReference (0).getDynamicObject()->setProperty ("microphone", "mLong.wav");
    ASSERT_EQ (bind (GuitarDescriptor::humbucker(), map), "ok");
    EXPECT_EQ (set->sustain[0][0][40].microphone, &sample ("mLong.wav"));
}

TEST_F (SampleMapTest, GestureChecks)
{
    using Edit = std::function<void (juce::Array<juce::var>&)>;
    // Like setRegion, but works on the gesture array itself, which the loop below takes out of the
    // map.
    const auto setEntry = [] (int index, const char* key, juce::var value)
    {
        return Edit ([=] (juce::Array<juce::var>& g) { g.getReference (index).getDynamicObject()->setProperty (key, value); });
    };
    // entry 50 is gesture 10 take 0; entries 0-4 are gesture 0
    struct Case { const char* what; bool archtop; Edit edit; };
    // The rows share one error text, so a failing row is identified by its "what". Entry 53 is
    // gesture 10, take 3, and take 4 is one too many for a gesture with four takes. A repeated
    // take keeps the total at 66 but leaves another take unfilled. Entries 5 to 9 are gesture 1,
    // moved as a whole to key 90 of gesture 0, so their keys still agree with each other.
    const Case cases[] = {
        { "gesture 10 take 4", true, setEntry (53, "take", 4) },
        { "repeated take", true, setEntry (1, "take", 0) },
        { "index 14", true, setEntry (0, "index", 14) },
        { "index below 0", true, setEntry (0, "index", -1) },
        { "take below 0", true, setEntry (0, "take", -1) },
        { "key 104", true, setEntry (0, "key", 104) },
        { "key 89", true, setEntry (0, "key", 89) },
        { "key differs between takes", true, setEntry (3, "key", 91) },
        { "recording missing", true, setEntry (2, "pickup", "nothing.wav") },
        { "microphone missing", true, setEntry (2, "microphone", juce::var()) },
        { "microphone one frame longer", true, setEntry (2, "microphone", "gmLong.wav") },
        { "two gestures on one key", true, [] (juce::Array<juce::var>& g) { for (int e = 5; e < 10; ++e) g.getReference (e).getDynamicObject()->setProperty ("key", 90); } },
        { "humbucker path under pickup", false, [] (juce::Array<juce::var>& g) { auto* o = g.getReference (0).getDynamicObject(); o->setProperty ("pickup", "gp.wav"); o->removeProperty ("file"); } },
        { "humbucker key 97", false, setEntry (34, "key", 97) },
        { "humbucker repeated take", false, [] (juce::Array<juce::var>& g) { g.getReference (4).getDynamicObject()->setProperty ("take", 3); } },
    };

    for (const auto& c : cases)
    {
        auto map = c.archtop ? archtopMap() : humbuckerMap();
        c.edit (array (gestures (map)));
        EXPECT_EQ (bind (c.archtop ? GuitarDescriptor::archtop() : GuitarDescriptor::humbucker(), map), gestureFailure) << c.what;
    }
}

TEST_F (SampleMapTest, SStyleBindsPerStringWithTuning)
{
    ASSERT_EQ (bind (GuitarDescriptor::sStyle(), sStyleMap()), "ok");
    EXPECT_TRUE (set->perString);
    // Indexed by string, take and key. Key 84 is fret 20 of string 5, the top of its range, and
    // take 2 is the last take.
    EXPECT_EQ (set->strings[5][2][84].pickup, &sample ("p.wav"));
    // The map gives an empty microphone name for this guitar. That is accepted and leaves the
    // pointer null.
    EXPECT_EQ (set->strings[5][2][84].microphone, nullptr);
    EXPECT_EQ (set->strings[0][0][39].pickup, nullptr);
    EXPECT_DOUBLE_EQ (sample ("p.wav").tuningRatio, 1.02);
    EXPECT_EQ (set->sustain[0][0][60].pickup, nullptr) << "the S-style places by string and take only";
    EXPECT_GT (sample ("p.wav").start, 0) << "S-style notes keep their trimmed onset";
}

TEST_F (SampleMapTest, SStyleChecks)
{
    const auto setRegion = [] (int index, const char* key, juce::var value)
    {
        return [=] (juce::var& map) { array (regions (map)).getReference (index).getDynamicObject()->setProperty (key, value); };
    };
    struct Case { const char* what; std::function<void (juce::var&)> edit; juce::String expected; };
    // A property that is absent reads as 0. For "string" that is a valid index, and region 0
    // belongs to string 0 anyway, so the map still binds; for "tuningRatio" 0 lies outside the
    // limits of 0.9 and 1.1, which are themselves allowed. Region 17 ending at 83 leaves key 84 of
    // string 5, take 2 empty, and removing region 4 drops take 1 of string 1.
    const Case cases[] = {
        { "release region", setRegion (0, "kind", "release"), invalidRecording },
        { "layer 4", setRegion (0, "layer", 4), invalidRecording },
        { "layer 3 is validated, not used", setRegion (0, "layer", 3), "ok" },
        { "take 3", setRegion (0, "take", 3), invalidRecording },
        { "string 6", setRegion (0, "string", 6), invalidString },
        { "string -1", setRegion (0, "string", -1), invalidString },
        { "string missing reads 0", [] (juce::var& m) { array (regions (m)).getReference (0).getDynamicObject()->removeProperty ("string"); }, "ok" },
        { "ratio 1.2", setRegion (3, "tuningRatio", 1.2), invalidString },
        { "ratio 0.89", setRegion (3, "tuningRatio", 0.89), invalidString },
        { "ratio missing", [] (juce::var& m) { array (regions (m)).getReference (3).getDynamicObject()->removeProperty ("tuningRatio"); }, invalidString },
        { "ratio 1.1 is inside", setRegion (3, "tuningRatio", 1.1), "ok" },
        { "ratio 0.9 is inside", setRegion (3, "tuningRatio", 0.9), "ok" },
        { "string 5 stops at fret 19", setRegion (17, "high", 83), stringGap },
        { "a take removed", [] (juce::var& m) { array (regions (m)).remove (4); }, stringGap },
    };
    for (const auto& c : cases)
    {
        auto map = sStyleMap();
        c.edit (map);
        EXPECT_EQ (bind (GuitarDescriptor::sStyle(), map), c.expected) << c.what;
    }
}

//==============================================================================================
// The maps compiled into the plug-in.
namespace
{
// JSON::parse returns a void var if the text cannot be parsed. Its "regions" then have size 0,
// which the count test below reports, whereas the tests that dereference getArray() rely on a
// successful parse.
juce::var shippedMap (const GuitarDescriptor& guitar) { return juce::JSON::parse (guitar.embeddedMap()); }
} // namespace

TEST (ShippedMapsTest, KeepTheirSizesAndCounts)
{
    struct Row { const GuitarDescriptor& guitar; int bytes, regions, gestures; };
    // The counts can be derived. Archtop: 17 zones * (16 sustain + 5 release) = 357. Humbucker: 18
    // zones * (12 + 4) = 288. S-style: 6 strings * 21 keys * 3 takes = 378. The byte counts have
    // to be updated whenever an embedded map changes length.
    const Row rows[] = { { GuitarDescriptor::archtop(), 96018, 357, 66 }, { GuitarDescriptor::humbucker(), 54301, 288, 35 },
                         { GuitarDescriptor::sStyle(), 98364, 378, 0 } };
    for (const auto& row : rows)
    {
        const auto text = row.guitar.embeddedMap();
        EXPECT_EQ (static_cast<int> (text.getNumBytesAsUTF8()), row.bytes) << row.guitar.label;
        const auto map = juce::JSON::parse (text);
        EXPECT_EQ (map["regions"].size(), row.regions) << row.guitar.label;
        // The expected 0 for the S-style holds both for an empty list and for an absent one, since
        // a void var has size 0.
        EXPECT_EQ (map["gestures"].size(), row.gestures) << row.guitar.label;
        // Length and characters are checked separately because containsOnly accepts a string of
        // any length.
        EXPECT_EQ (map["commit"].toString().length(), 40);
        EXPECT_TRUE (map["commit"].toString().containsOnly ("0123456789abcdef"));
    }
    EXPECT_EQ (shippedMap (GuitarDescriptor::sStyle())["source"].toString(), "brackfen/brackfen.strat");
}

TEST (ShippedMapsTest, ArchtopAndHumbuckerFollowTheirZones)
{
    const auto archtop = shippedMap (GuitarDescriptor::archtop());
    // A reference into the parsed tree, valid as long as archtop lives. The same goes for the
    // other references taken below.
    const auto& first = archtop["regions"][0];
    EXPECT_EQ (first["pickup"].toString(), "electric/db2_vl1_rr1_2.wav");
    EXPECT_EQ (first["microphone"].toString(), "acoustic/db2_vl1_rr1_1.wav");
    EXPECT_EQ (static_cast<int> (first["low"]), 33);
    EXPECT_EQ (static_cast<int> (first["high"]), 38);
    EXPECT_EQ (static_cast<int> (first["root"]), 37);

    // zone 3 starts after 2 × 16 sustain regions; the last sustain region is zone 17, layer 3, take 3
    const auto& zone3 = archtop["regions"][32];
    EXPECT_EQ (zone3["pickup"].toString(), "electric/gb2_vl1_rr1_2.wav");
    EXPECT_EQ (static_cast<int> (zone3["low"]), 41);
    // 17 zones * 16 regions = 272, so sustain ends at 271 and release begins at 272. With five
    // release takes per zone, the last one is 272 + 17 * 5 - 1 = 356.
    const auto& lastSustain = archtop["regions"][271];
    EXPECT_EQ (lastSustain["pickup"].toString(), "electric/c6_vl4_rr4_2.wav");
    EXPECT_EQ (static_cast<int> (lastSustain["high"]), 91);
    const auto& firstRelease = archtop["regions"][272];
    EXPECT_EQ (firstRelease["kind"].toString(), "release");
    EXPECT_EQ (firstRelease["pickup"].toString(), "electric/db2_release_rr1_2.wav");
    EXPECT_EQ (archtop["regions"][356]["microphone"].toString(), "acoustic/c6_release_rr5_1.wav");

    // "key" and "sourceKey" are separate values in the shipped map: this entry has 100 and 24.
    // Entry 49 below is gesture 9, take 4, the last entry before the gestures with four takes.
    const auto& gesture = archtop["gestures"][52];   // gesture 10, take 2
    EXPECT_EQ (gesture["pickup"].toString(), "electric/perc_1_rr3_2.wav");
    EXPECT_EQ (static_cast<int> (gesture["key"]), 100);
    EXPECT_EQ (static_cast<int> (gesture["sourceKey"]), 24);
    EXPECT_EQ (static_cast<int> (archtop["gestures"][49]["sourceKey"]), 21);

    std::set<juce::String> archtopFiles;
    for (const auto& r : *archtop["regions"].getArray())
    {
        archtopFiles.insert (r["pickup"].toString());
        archtopFiles.insert (r["microphone"].toString());
    }
    for (const auto& g : *archtop["gestures"].getArray())
    {
        archtopFiles.insert (g["pickup"].toString());
        archtopFiles.insert (g["microphone"].toString());
    }
    // 357 regions and 66 gestures with two files each make 714 + 132 = 846 names. The set drops
    // duplicates, so reaching that number means no file is named twice.
    EXPECT_EQ (archtopFiles.size(), 846u);

    const auto humbucker = shippedMap (GuitarDescriptor::humbucker());
    EXPECT_EQ (humbucker["regions"][0]["pickup"].toString(), "notes/db2_p_rr1.wav");
    EXPECT_FALSE (humbucker["regions"][0].hasProperty ("microphone"));
    // The last sustain region: 18 zones * 12 = 216, minus one. The 72 release regions follow, up
    // to 287.
    const auto& top = humbucker["regions"][215];
    EXPECT_EQ (top["pickup"].toString(), "notes/d6_f_rr3.wav");
    EXPECT_EQ (static_cast<int> (top["low"]), 85);
    EXPECT_EQ (static_cast<int> (top["high"]), 89);
    EXPECT_EQ (humbucker["regions"][287]["pickup"].toString(), "release/d6_release_rr4.wav");
    EXPECT_EQ (humbucker["gestures"][15]["file"].toString(), "noises/muted3_rr1.wav");
    // Entries 15 and 20 are five apart, yet the later one has the lower key, 93 against 94. The
    // shipped keys do not rise with position as they do in humbuckerMap().
    EXPECT_EQ (static_cast<int> (humbucker["gestures"][15]["key"]), 94);
    EXPECT_EQ (static_cast<int> (humbucker["gestures"][20]["key"]), 93);
}

TEST (ShippedMapsTest, SStyleKeepsItsMeasuredRatios)
{
    const auto map = shippedMap (GuitarDescriptor::sStyle());
    const auto& regions = *map["regions"].getArray();
    // Finds the first region of the string and take whose lowest key is the given one. It returns
    // 0.0 if there is none, which differs from each expected ratio, so a missing region shows up
    // as a failed comparison.
    const auto ratio = [&] (int string, int key, int take)
    {
        for (const auto& r : regions)
            if (static_cast<int> (r["string"]) == string && static_cast<int> (r["low"]) == key && static_cast<int> (r["take"]) == take)
                return static_cast<double> (r["tuningRatio"]);
        return 0.0;
    };

    EXPECT_EQ (regions[0]["pickup"].toString(), "e2_mp/E2_F2_mp_1.wav");
    EXPECT_EQ (static_cast<int> (regions[0]["root"]), 41);
    EXPECT_EQ (regions[0]["microphone"].toString(), "");
    // Compared with EXPECT_EQ, so the parsed doubles must match exactly. Keys 40 and 41 of string
    // 0 are expected to share the same ratio for each take.
    const double pinned[] = { 0.9905260065726262, 0.9903495573728086, 0.9901653736522195 };
    for (int take = 0; take < 3; ++take)
    {
        EXPECT_EQ (ratio (0, 40, take), pinned[take]);
        EXPECT_EQ (ratio (0, 41, take), pinned[take]);
    }
    EXPECT_EQ (ratio (0, 52, 0), 1.0567335700305678);
    EXPECT_EQ (ratio (0, 52, 1), 1.0564245777923895);
    EXPECT_EQ (ratio (0, 52, 2), 0.9998772816249302);
    EXPECT_EQ (ratio (5, 84, 0), 0.9979118584579794);

    std::set<juce::String> files;
    for (const auto& r : regions)
    {
        files.insert (r["pickup"].toString());
        const double value = r["tuningRatio"];
        // The bounds are the smallest and largest ratios pinned above, (0, 40, 2) and (0, 52, 0).
        // They lie well inside the 0.9 to 1.1 that the binder accepts.
        EXPECT_GE (value, 0.9901653736522195);
        EXPECT_LE (value, 1.0567335700305678);
        // The binder rejects S-style regions of kind "release", so one in the shipped map would
        // make it fail to bind.
        EXPECT_EQ (r["kind"].toString(), "sustain");
        EXPECT_EQ (static_cast<int> (r["layer"]), 0);
    }
    // 18 fewer than the 378 regions, so some recordings serve more than one region.
    EXPECT_EQ (files.size(), 360u);
    EXPECT_EQ (regions[377]["pickup"].toString(), "e4_mp/E4_C6_mp_3.wav");
    // Region 63 is the first of string 1, after 21 keys * 3 takes of string 0.
    EXPECT_EQ (regions[63]["pickup"].toString(), "a_mp/A_Bb2_mp_1.wav");
}
