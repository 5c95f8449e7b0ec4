// The engine inside the processor, playing a generated sample library: MIDI notes, chord keys,
// the editor's commands, the auto pick, gestures and the SG Lead articulations.

#include "core/Processor.h"
#include "support/PluginBlocks.h"
#include "support/SampleLibraryFixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

using namespace acoustic;
using kolvar::testing::ScopedSampleRoot;
using kolvar::testing::sharedLibrary;
using kolvar::testing::waitForLoad;

namespace
{
// Runs a complete processor offline in short blocks and checks both the audio it returns and the
// state the engine publishes. Each test builds a LibraryRig and renders one empty block before it
// sends anything, so that the engine already holds its bank. MIDI then goes in through midiOf and
// render, editor commands through enqueue, and neither has an effect until the next render. The
// engine's counters run on through a test, so later expectations build on the notes started by
// earlier renders.
constexpr double rate = 48000.0;
constexpr int blockSize = 512;

struct Rendered
{
    std::vector<float> left, right;

    // Sums the squares of the left channel over [from, to). Both ends are clamped to the
    // recording, so a window that runs past the end gives the energy of what is there, and an
    // empty window gives 0.
    double energy (int from, int to) const
    {
        double e = 0.0;
        for (int i = std::max (0, from); i < std::min (to, static_cast<int> (left.size())); ++i)
            e += static_cast<double> (left[static_cast<size_t> (i)]) * left[static_cast<size_t> (i)];
        return e;
    }
};

// A processor over a generated library, rendering offline so that it waits for its banks.
class LibraryRig
{
public:
    // EXPECT rather than ASSERT, because GoogleTest's fatal assertions return from the function
    // and cannot be used in a constructor. A failed load is therefore reported, but the test
    // carries on.
    explicit LibraryRig (const juce::File& root) : sampleRoot (root), processor (std::make_unique<ElectricProcessor>())
    {
        EXPECT_TRUE (waitForLoad (*processor->library));
        processor->setNonRealtime (true);
        processor->prepareToPlay (rate, blockSize);
    }

    void set (const char* id, float value) { processor->setParameter (id, value); }
    GuitarEngine& engine() { return processor->engine; }

    // Renders `samples` samples with the given MIDI (positions from the start of this call).
    Rendered render (int samples, const juce::MidiBuffer& midi = {})
    {
        Rendered out;
        // Cuts the request into blocks, the last one shorter when `samples` is no multiple of 512.
        // An event at 700 reaches the second block at offset 188. Events at or beyond `samples`
        // fall in no block and are dropped, so a call must be long enough for its own MIDI.
        for (int start = 0; start < samples; start += blockSize)
        {
            const int n = std::min (blockSize, samples - start);
            juce::AudioBuffer<float> buffer (2, n);
            juce::MidiBuffer block;
            for (const auto m : midi)
                if (m.samplePosition >= start && m.samplePosition < start + n)
                    block.addEvent (m.getMessage(), m.samplePosition - start);
            kolvar::test::render (*processor, buffer, block);
            out.left.insert (out.left.end(), buffer.getReadPointer (0), buffer.getReadPointer (0) + n);
            out.right.insert (out.right.end(), buffer.getReadPointer (1), buffer.getReadPointer (1) + n);
        }
        return out;
    }

private:
    // Declared before the processor although that splits the public section: members are built in
    // this order and destroyed in reverse, so the sample root is in place before the processor is
    // created and outlasts it.
    ScopedSampleRoot sampleRoot;

public:
    std::unique_ptr<ElectricProcessor> processor;
};

juce::MidiBuffer midiOf (std::initializer_list<std::pair<int, juce::MidiMessage>> events)
{
    juce::MidiBuffer midi;
    for (const auto& [position, message] : events)
        midi.addEvent (message, position);
    return midi;
}

// The period in samples with the strongest normalised autocorrelation.
double period (const std::vector<float>& x, int from, int count, int shortest, int longest)
{
    // Reads up to index from + count - 1 + longest without a bounds check, so the caller must
    // supply that many samples. The range should also stay below two periods, where the
    // correlation is about as strong: 120 to 400 finds 291 but leaves out 582.
    double best = -1.0;
    int bestLag = 0;
    for (int lag = shortest; lag <= longest; ++lag)
    {
        double xy = 0.0, xx = 0.0, yy = 0.0;
        for (int i = from; i < from + count; ++i)
        {
            const double a = x[static_cast<size_t> (i)], b = x[static_cast<size_t> (i + lag)];
            xy += a * b;
            xx += a * a;
            yy += b * b;
        }
        // The tiny term avoids 0 / 0 on silence. Every r is then 0, the first lag beats the
        // initial -1, and the result is `shortest`, which lies far from the expected period.
        const double r = xy / std::sqrt (xx * yy + 1e-30);
        // Strictly greater, so the shortest of equally good lags is kept.
        if (r > best)
        {
            best = r;
            bestLag = lag;
        }
    }
    return bestLag;
}

std::array<int, 6> frets (GuitarEngine& engine)
{
    std::array<int, 6> f {};
    for (int s = 0; s < 6; ++s)
        f[static_cast<size_t> (s)] = engine.frets[s].load();
    return f;
}
} // namespace

TEST (EngineRender, NotesSoundAtTheirSampleFromTheArchtop)
{
    LibraryRig rig (sharedLibrary());
    ASSERT_NE (rig.processor->library->banks[0].load(), nullptr);
    rig.render (blockSize);   // the first block hands the bank to the engine

    const int latency = rig.processor->getLatencySamples();
    auto out = rig.render (1024, midiOf ({ { 700, juce::MidiMessage::noteOn (1, 52, 0.8f) } }));
    EXPECT_EQ (rig.engine().startCount.load(), 1);
    EXPECT_EQ (frets (rig.engine()), (std::array<int, 6> { -1, -1, 2, -1, -1, -1 }));   // E3 on the D string
    EXPECT_EQ (rig.engine().lastString.load(), 2);
    // The first call covers only 324 samples after the note, so more is rendered and appended to
    // fill the windows measured below.
    const auto rest = rig.render (3072);
    out.left.insert (out.left.end(), rest.left.begin(), rest.left.end());
    // The output lags the MIDI by the reported latency. The note must be silent up to exactly that
    // point and audible in the 20 ms (960 samples) after it.
    EXPECT_LT (out.energy (0, 700 + latency), 1e-12);
    EXPECT_GT (out.energy (700 + latency, 700 + latency + 960), 1e-4);
    // E3 is 164.8 Hz: a period of 291 samples.
    EXPECT_NEAR (period (out.left, 700 + latency + 40, 300, 120, 400), rate / 164.81, 4.0);
}

TEST (EngineRender, ChordKeysStrumPickAndAutoPickTheHeldChord)
{
    LibraryRig rig (sharedLibrary());
    rig.set ("midiMode", 1.0f);
    rig.render (blockSize);

    // E: a six-string down strum over 70 ms.
    rig.render (9600, midiOf ({ { 10, juce::MidiMessage::noteOn (1, 52, 0.8f) } }));
    EXPECT_EQ (rig.engine().startCount.load(), 6);
    EXPECT_EQ (rig.engine().midiKey.load(), 52);
    EXPECT_EQ (rig.processor->chordName(), "E");

    // Key switch 28 picks the held chord string by string on the grid.
    rig.render (blockSize, midiOf ({ { 0, juce::MidiMessage::noteOn (1, 28, 0.8f) } }));
    // Six starts came from the strum, so 7 means the first pick already falls in this block.
    const auto picked = rig.engine().startCount.load();
    EXPECT_GE (picked, 7);
    rig.render (static_cast<int> (6 * rig.engine().stepSamples()));
    // Six more starts and no seventh: the key switch goes through the chord once and does not
    // repeat, although its key is never released.
    EXPECT_EQ (rig.engine().startCount.load(), 12);

    // The auto pick cycles the chord on its grid while the key is held.
    rig.set ("arp", 1.0f);
    rig.set ("division", 2.0f);   // 1/16
    const auto before = rig.engine().startCount.load();
    // 48000 * 60 / 100 / 4 = 7200 samples for a sixteenth.
    const int step = static_cast<int> (std::lround (rate * 60.0 / 100.0 / 4.0));   // 100 bpm
    // Four steps and a little more take in five grid points: 0, 7200, 14400, 21600 and 28800 of
    // 28900 samples.
    rig.render (step * 4 + 100);
    EXPECT_EQ (rig.engine().startCount.load() - before, 5);

    // Letting go of the key pauses it.
    rig.render (blockSize, midiOf ({ { 0, juce::MidiMessage::noteOff (1, 52) } }));
    // Read after the block with the note-off, so that a pick started within that block does not
    // count against the pause.
    const auto paused = rig.engine().startCount.load();
    rig.render (step * 3);
    EXPECT_EQ (rig.engine().startCount.load(), paused);
}

TEST (EngineRender, CommandsFromTheEditorReachTheEngine)
{
    LibraryRig rig (sharedLibrary());
    rig.set ("gestureLevel", 80.0f);
    rig.render (blockSize);

    GuitarCommand strum;
    strum.type = GuitarCommand::strumDown;
    ASSERT_TRUE (rig.processor->enqueue (strum));
    rig.render (4800);
    EXPECT_EQ (rig.engine().startCount.load(), 5);   // C major, x32010

    GuitarCommand pluck;
    pluck.type = GuitarCommand::pluck;
    // For a pluck, index is the string, here the open G, while for a gesture it is the number of
    // the gesture.
    pluck.index = 3;
    pluck.fret = 7;
    ASSERT_TRUE (rig.processor->enqueue (pluck));
    rig.render (blockSize);
    EXPECT_EQ (rig.engine().frets[3].load(), 7);
    EXPECT_EQ (rig.engine().lastString.load(), 3);

    GuitarCommand gesture;
    gesture.type = GuitarCommand::gesture;
    gesture.index = 2;
    gesture.bank = 0;
    ASSERT_TRUE (rig.processor->enqueue (gesture));
    gesture.bank = 1;   // made for another guitar: ignored
    ASSERT_TRUE (rig.processor->enqueue (gesture));
    const auto out = rig.render (blockSize);
    EXPECT_EQ (rig.engine().gesturesPlayed.load(), 1);
    EXPECT_EQ (rig.engine().lastGesture.load(), 2);

    GuitarCommand stop;
    stop.type = GuitarCommand::stop;
    ASSERT_TRUE (rig.processor->enqueue (stop));
    rig.render (blockSize);
    EXPECT_EQ (rig.engine().activeVoices.load(), 0);
    // The pluck and the strum left a string and frets behind, so -1 throughout shows that stop
    // clears the displayed state as well as the voices.
    EXPECT_EQ (rig.engine().lastString.load(), -1);
    EXPECT_EQ (frets (rig.engine()), (std::array<int, 6> { -1, -1, -1, -1, -1, -1 }));
}

TEST (EngineRender, ArchtopGestureKeysPlayRecordedGestures)
{
    LibraryRig rig (sharedLibrary());
    rig.set ("gestureLevel", 80.0f);
    rig.render (blockSize);
    // Key 90 would need fret 26 on the high E string, so it cannot sound as a note either.
    rig.render (blockSize, midiOf ({ { 5, juce::MidiMessage::noteOn (1, 90, 0.8f) } }));
    EXPECT_EQ (rig.engine().gesturesPlayed.load(), 0);   // keys off: an ordinary (unplayable) note

    rig.set ("archtopGestureKeys", 1.0f);
    const auto out = rig.render (2048, midiOf ({ { 5, juce::MidiMessage::noteOn (1, 93, 0.8f) } }));
    EXPECT_EQ (rig.engine().gesturesPlayed.load(), 1);
    EXPECT_EQ (rig.engine().lastGesture.load(), 3);
    EXPECT_GT (out.energy (0, 2048), 1e-6);
}

TEST (EngineRender, SgLeadSlidesFromTheHeldNote)
{
    LibraryRig rig (sharedLibrary());
    rig.processor->selectGuitar (4);
    rig.set ("leadArticulation", 1.0f);   // Slide
    rig.render (blockSize);
    const auto* bank = rig.processor->library->banks[7].load();
    ASSERT_NE (bank, nullptr);
    ASSERT_NE (bank->articulations, nullptr);
    // The articulation tables below are read from `bank`, so the comparisons mean something only
    // if the engine is playing that same bank.
    ASSERT_EQ (rig.engine().currentBank(), bank);

    // The first note gets no note-off, so it is still held when the second arrives 200 samples
    // later and there is something to slide from.
    rig.render (blockSize, midiOf ({ { 0, juce::MidiMessage::noteOn (1, 64, 0.8f) },
                                      { 200, juce::MidiMessage::noteOn (1, 66, 0.8f) } }));
    const auto& v = rig.engine().voice (rig.engine().voiceOnString (5));
    EXPECT_EQ (v.note, 66);
    EXPECT_EQ (v.pickup, (*bank->articulations)[5][66]);
    // Needed beside the comparison above, which would also hold if the voice and the table entry
    // were both null.
    EXPECT_NE (v.pickup, nullptr);

    // "Natural harmonic" plays table 0 for every note.
    rig.set ("leadArticulation", 3.0f);
    rig.render (blockSize, midiOf ({ { 0, juce::MidiMessage::noteOn (1, 69, 0.8f) } }));
    // The engine chooses the string for this note, so the voice is looked up through lastString
    // instead of a fixed number.
    const auto& h = rig.engine().voice (rig.engine().voiceOnString (rig.engine().lastString.load()));
    EXPECT_EQ (h.note, 69);
    const int string = h.string;
    // The tables are indexed by the note the same fret would give in standard tuning. On a high E
    // string tuned down to 63, note 69 is fret 6 and its key is 64 + 6 = 70; in standard tuning
    // the key is the note itself.
    const int key = 69 - rig.processor->guitarSetup().tuning[string] + standardTuning[string];
    EXPECT_EQ (h.pickup, (*bank->articulations)[0][static_cast<size_t> (key)]);
}
