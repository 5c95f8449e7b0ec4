// A block rendered in one call must equal the same samples rendered one tick at a time, to the
// bit: block rendering cuts the block at events, steps and moving smoothers and renders each voice
// across a whole run, and any state it let slip between samples would show here.

#include "support/EngineFixtures.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <memory>
#include <vector>

using namespace acoustic;
using kolvar::testing::addRecording;
using kolvar::testing::addRecording16;
using kolvar::testing::sharedChords;

namespace
{
// Renders a table of playing scenarios tick by tick as the reference and then in blocks of several
// sizes, and compares the stereo outputs bit for bit. A scenario pairs engine settings with
// actions pinned to sample positions; the driver plays them on a fresh engine, applying the
// actions due at a position before it renders the sample there. The bank of synthetic recordings
// is built anew for each sample format and scenario and shared by its runs. The renders must also
// agree on the voices sounding at the end and the voice samples rendered. Steps must be listed in
// rising position, because the driver walks them with one cursor.
enum class Format { mono24, stereo24, stereo16 };

// Recordings with something to interpolate: a decaying tone, a twin for the microphone, release
// noises and two gestures. Short ones (voices end inside a block) or long ones; with a spread,
// each layer and take is that much longer than the one before, so voices sounding together end
// at different places. Every case runs with the sustains in each format that renders its own way.
std::unique_ptr<SampleSet> makeBank (Format format, int shortest, int spread)
{
    auto set = std::make_unique<SampleSet>();
    set->mapped = true;
    set->sustainTakes = 2;
    set->releaseTakes = 2;
    const int channels = format == Format::mono24 ? 1 : 2;
    // The generator takes a channel and a frame. The main sine fades as exp(-3f / frames), down to
    // about 5 percent at the end, while the small f / 3.7 sine keeps its level, so a recording
    // still has signal where it stops. Adding c to the phase shifts channel 1 by one radian, so
    // swapped or merged channels would change the output.
    auto tone = [] (int frames, double cycle, double level) {
        return [=] (int c, int f) {
            const double fade = std::exp (-3.0 * f / frames);
            return static_cast<float> (level * fade * std::sin (f / cycle + c) + 0.1 * level * std::sin (f / 3.7));
        };
    };
    for (int layer = 0; layer < 4; ++layer)
        for (int take = 0; take < 2; ++take)
        {
            // With shortest 2100 and spread 523 the lengths run from 2100 (layer 0, take 0)
            // through 3146 (layer 1, take 0) to 5761 (layer 3, take 1). A spread of 0 gives them
            // all the same length.
            const int frames = shortest + spread * (layer * 2 + take);
            // Layer 0 take 1 and layer 1 take 0 share the cycle 10, but the level rises with the
            // layer, so no two pickup recordings are alike and a wrong choice of layer or take
            // changes the samples.
            const auto& pickup = format == Format::stereo16 ? addRecording16 (*set, frames, tone (frames, 9.0 + layer + take, 0.3 + 0.1 * layer))
                                                            : addRecording (*set, frames, channels, 64, tone (frames, 9.0 + layer + take, 0.3 + 0.1 * layer));
            const auto& microphone = addRecording (*set, frames, 1, 64, tone (frames, 7.0 + take, 0.25));
            // Only the set is returned, so the recordings behind these pointers have to live as
            // long as it does.
            for (auto& slot : set->sustain[static_cast<size_t> (layer)][static_cast<size_t> (take)])
                slot = { &pickup, &microphone };
        }
    for (int take = 0; take < 2; ++take)
    {
        // The decay is scaled by shortest, not by the noise's own 2000 or 2300 frames: with
        // shortest at 24000 the tone has fallen only to about 78 percent after 2000 frames.
        const auto& noise = addRecording (*set, 2000 + 300 * take, 1, 60, tone (shortest, 2.1 + take, 0.2));
        const auto& twin = addRecording (*set, 2000 + 300 * take, 1, 60, tone (shortest, 3.3, 0.1));
        for (auto& slot : set->release[static_cast<size_t> (take)])
            slot = { &noise, &twin };
    }
    for (int g = 0; g < 2; ++g)
    {
        auto& gesture = set->gestures[static_cast<size_t> (g)];
        gesture.key = 90 + g;
        gesture.takeCount = 1;
        const auto& s = addRecording (*set, 3000, 1, -1, tone (shortest, 4.0 + g, 0.3));
        gesture.takes[0].pickup = &s;
    }
    set->gestureCount = 2;
    return set;
}

using Action = std::function<void (GuitarEngine&, EngineSettings&)>;

// Steps that share a position run in table order, so a release and a bend at the same sample keep
// their sequence.
struct Step
{
    int at;          // the sample before which it happens
    Action action;
};

struct Case
{
    const char* name;
    int frames;              // length of the sustain recordings
    // Starting values; a run works on its own copy, so what the steps change does not carry over
    // into the next run.
    EngineSettings settings;
    std::vector<Step> steps;
    int length;              // samples rendered
    int spread = 0;          // how much longer each further sustain recording is
};

Action midi (juce::MidiMessage m)
{
    // The message is captured by value, because the action runs long after the caller's temporary
    // is gone.
    return [m] (GuitarEngine& e, EngineSettings&) { e.handle (m); };
}

Action settingsChange (std::function<void (EngineSettings&)> change)
{
    // The change edits the run's copy and then sends the whole of it, so successive changes add
    // up: a later step that sets only releaseNoise still carries the microphone level set before
    // it.
    return [change] (GuitarEngine& e, EngineSettings& s) {
        change (s);
        e.setSettings (s);
    };
}

Action plucks (std::vector<std::pair<int, int>> stringsAndFrets, float velocity = 0.7f)
{
    // The plucks go in with no sample between them, so a string listed twice, as in { 0, 3 }, { 0,
    // 5 }, is struck again before its first note has rendered anything.
    return [stringsAndFrets, velocity] (GuitarEngine& e, EngineSettings&) {
        for (const auto& [string, fret] : stringsAndFrets)
            e.pluck (string, fret, velocity);
    };
}

EngineSettings base()
{
    EngineSettings s;
    // Humanizing stays on, so two fresh engines given the same steps must vary their notes
    // identically for the bit comparison to hold.
    s.humanize = 0.6f;
    s.releaseNoise = 0.5f;
    s.release = 40.0f;
    return s;
}

std::vector<Case> cases()
{
    std::vector<Case> table;
    {
        Case c { "plucks, notes and strums at odd offsets, released mid-block", 24000, base(), {}, 9000 };
        c.steps = { { 0, plucks ({ { 0, 0 }, { 1, 2 }, { 2, 2 } }) },
                    { 13, midi (juce::MidiMessage::noteOn (1, 57, 0.8f)) },
                    { 13, midi (juce::MidiMessage::noteOn (1, 61, 0.4f)) },
                    { 777, midi (juce::MidiMessage::noteOff (1, 57)) },
                    { 1031, plucks ({ { 0, 3 }, { 0, 5 } }) },
                    { 2049, midi (juce::MidiMessage::noteOff (1, 61)) },
                    { 2222, midi (juce::MidiMessage::noteOn (1, 24, 0.9f)) },   // strums: plucks due later
                    { 3333, midi (juce::MidiMessage::noteOn (1, 26, 0.6f)) },
                    { 4097, plucks ({ { 5, 7 } }, 0.2f) } };
        table.push_back (c);
    }
    {
        Case c { "vibrato from pressure and mod wheel, then pitch bend, dying away", 48000, base(), {}, 12000 };
        // Channel 1 gets pressure and key aftertouch, channel 2 the mod wheel. These are back at
        // zero by 4003 and the bend returns to its centre, 8192, at 6007, which leaves about 6000
        // samples for both to settle.
        c.steps = { { 5, midi (juce::MidiMessage::noteOn (1, 64, 0.9f)) },
                    { 5, midi (juce::MidiMessage::noteOn (2, 52, 0.9f)) },
                    { 301, midi (juce::MidiMessage::channelPressureChange (1, 90)) },
                    { 999, midi (juce::MidiMessage::controllerEvent (2, 1, 100)) },
                    { 1500, midi (juce::MidiMessage::pitchWheel (1, 12000)) },
                    { 2500, midi (juce::MidiMessage::aftertouchChange (1, 64, 120)) },
                    { 3001, midi (juce::MidiMessage::channelPressureChange (1, 0)) },
                    { 3001, midi (juce::MidiMessage::aftertouchChange (1, 64, 0)) },
                    { 4003, midi (juce::MidiMessage::controllerEvent (2, 1, 0)) },
                    { 6007, midi (juce::MidiMessage::pitchWheel (1, 8192)) } };
        table.push_back (c);
    }
    {
        Case c { "smoothers moving: microphone, release noise and gesture level", 48000, base(), {}, 8000 };
        c.settings.microphone = 0.0f;
        c.settings.gestureLevel = 0.5f;
        // Each settings change is followed by plucks on strings already in use, 389, 697 and 100
        // samples later, so old notes give way to new ones soon after the levels get new targets.
        c.steps = { { 0, plucks ({ { 1, 0 }, { 2, 1 }, { 3, 2 }, { 4, 0 } }) },
                    { 17, [] (GuitarEngine& e, EngineSettings&) { e.playGesture (0, 0.8f, 1); } },
                    { 211, settingsChange ([] (EngineSettings& s) { s.microphone = 0.7f; s.gestureLevel = 1.0f; }) },
                    { 600, plucks ({ { 1, 3 }, { 2, 3 } }) },
                    { 1203, settingsChange ([] (EngineSettings& s) { s.releaseNoise = 0.0f; s.microphone = 0.2f; }) },
                    { 1900, plucks ({ { 3, 4 }, { 4, 4 } }) },
                    { 2500, settingsChange ([] (EngineSettings& s) { s.releaseNoise = 0.9f; }) },
                    { 2600, plucks ({ { 3, 1 } }) } };
        table.push_back (c);
    }
    {
        Case c { "auto pick on a fast grid, then changed tempo", 24000, base(), {}, 20000 };
        c.settings.arp = true;
        // At 48000 Hz, 287 bpm in sixteenths gives 2880000 / 287 / 4, about 2508.7 samples, and
        // 203 bpm in triplets about 4729.1. Grid steps therefore fall between samples, and both
        // renders must place them on the same one.
        c.settings.tempo = 287.0;
        c.settings.division = 2;
        c.settings.root = 4;
        c.steps = { { 0, settingsChange ([] (EngineSettings& s) { s.arp = true; }) },
                    { 7001, settingsChange ([] (EngineSettings& s) { s.tempo = 203.0; s.division = 3; }) } };
        // This replaces the first action in the table above. The run has already applied settings
        // with arp on, so it is switched off and on again to give the engine a real change at
        // sample 0.
        c.steps.front().action = [] (GuitarEngine& e, EngineSettings& s) {
            s.arp = false;
            e.setSettings (s);
            s.arp = true;
            e.setSettings (s);
        };
        table.push_back (c);
    }
    {
        Case c { "full polyphony on short recordings: steals, ends and palm decay inside blocks", 3001, base(), {}, 9000 };
        c.settings.palm = 0.9f;
        std::vector<std::pair<int, int>> many;
        // Nine frets on six strings make 54 plucks at one position, and the same list comes again
        // at 1234. Frets are the outer loop, so the strings are restruck in rotation rather than
        // nine times in a row.
        for (int n = 0; n < 9; ++n)
            for (int s = 0; s < 6; ++s)
                many.push_back ({ s, n });
        c.steps = { { 0, plucks (many) }, { 1234, plucks (many, 0.3f) }, { 2345, plucks ({ { 2, 2 } }) } };
        table.push_back (c);
    }
    {
        // Notes without vibrato go side by side; the bend must reach every lane of its channel.
        Case c { "a bent chord beside a plain note, the bend moving while they ring", 48000, base(), {}, 9000 };
        // The plain note, 52 on channel 1, starts between the notes of channel 2, so a bend
        // applied to neighbouring voices alike would reach it too. It gets a bend of its own only
        // at 3333.
        c.steps = { { 0, midi (juce::MidiMessage::noteOn (2, 40, 0.8f)) },
                    { 0, midi (juce::MidiMessage::noteOn (2, 47, 0.7f)) },
                    { 0, midi (juce::MidiMessage::noteOn (1, 52, 0.6f)) },
                    { 0, midi (juce::MidiMessage::noteOn (2, 56, 0.9f)) },
                    { 0, midi (juce::MidiMessage::noteOn (2, 59, 0.5f)) },
                    { 0, midi (juce::MidiMessage::noteOn (2, 64, 0.8f)) },
                    { 700, midi (juce::MidiMessage::pitchWheel (2, 16383)) },
                    { 2101, midi (juce::MidiMessage::pitchWheel (2, 0)) },
                    { 3333, midi (juce::MidiMessage::pitchWheel (1, 5000)) },
                    { 5003, midi (juce::MidiMessage::pitchWheel (2, 8192)) } };
        table.push_back (c);
        // push_back stored a copy, so changing c now leaves the first entry alone and adds a
        // second with the same steps.
        c.name = "the same with the microphone blended in";
        c.settings.microphone = 0.6f;
        table.push_back (c);
    }
    {
        // Each layer and take a different length: voices side by side end at different samples.
        Case c { "voices of different lengths side by side, each ending on its own", 2100, base(), {}, 7000 };
        c.spread = 523;
        c.steps = { { 0, plucks ({ { 0, 0 } }, 0.9f) },   // layer 3, the longest
                    { 0, plucks ({ { 1, 0 } }, 0.6f) },   // layer 2
                    { 0, plucks ({ { 2, 0 } }, 0.4f) },   // layer 1
                    { 0, plucks ({ { 3, 0 } }, 0.2f) },   // layer 0, the shortest
                    { 0, plucks ({ { 4, 0 } }, 0.4f) },
                    { 1500, plucks ({ { 5, 3 } }, 0.9f) },
                    { 4600, plucks ({ { 0, 5 }, { 1, 5 }, { 2, 5 }, { 3, 5 } }, 0.5f) } };
        table.push_back (c);
    }
    {
        Case c { "stop cuts everything mid-block and playing goes on", 24000, base(), {}, 6000 };
        c.steps = { { 0, plucks ({ { 0, 0 }, { 1, 0 }, { 2, 0 } }) },
                    { 50, [] (GuitarEngine& e, EngineSettings&) { e.playGesture (1, 0.8f, 1); } },
                    { 400, midi (juce::MidiMessage::noteOn (1, 60, 0.8f)) },
                    { 901, [] (GuitarEngine& e, EngineSettings&) { e.stop(); } },
                    { 1100, plucks ({ { 4, 4 } }) } };
        table.push_back (c);
    }
    return table;
}

struct Render
{
    std::vector<float> left, right;
    // A tick run has one entry per sample and a block run far fewer, so only the last entries are
    // comparable.
    std::vector<int> sounding;          // activeVoices at the end of each piece
    std::int64_t voiceSamples = 0;
};

// The engine driven one tick at a time, or in blocks of the given sizes cut at the steps.
Render run (const Case& c, const SampleSet& bank, const std::vector<int>& blocks)
{
    GuitarEngine engine (sharedChords());
    EngineSettings s = c.settings;
    engine.setSettings (s);
    engine.prepare (48000.0);
    engine.setSettings (s);
    engine.setBank (&bank);

    Render r;
    r.left.assign (static_cast<size_t> (c.length), 0.0f);
    r.right.assign (static_cast<size_t> (c.length), 0.0f);
    size_t next = 0;
    int block = 0, pos = 0;
    while (pos < c.length)
    {
        // Pieces are cut to end on the next step, so pos lands exactly on each step's offset. Once
        // this loop is done the next step lies ahead, which keeps n at 1 or more.
        while (next < c.steps.size() && c.steps[next].at <= pos)
            c.steps[next++].action (engine, s);
        // A size is used up even when its piece is cut short. With sizes 97, 1, 300, 7, 1024 and
        // steps at 0, 13 and 777, the pieces are 13 (cut from 97), 1, 300, 7 and 456 (cut from
        // 1024).
        int n = blocks.empty() ? 1 : blocks[static_cast<size_t> (block++) % blocks.size()];
        n = std::min (n, c.length - pos);
        if (next < c.steps.size())
            n = std::min (n, c.steps[next].at - pos);
        if (blocks.empty())
            engine.tick (r.left[static_cast<size_t> (pos)], r.right[static_cast<size_t> (pos)]);
        else
            engine.renderBlock (r.left.data() + pos, r.right.data() + pos, n);
        pos += n;
        r.sounding.push_back (engine.activeVoices.load());
        // In single ticks, adding the active count after each sample gives voices times samples; a
        // block run takes the engine's own total below, and the two must match.
        r.voiceSamples += blocks.empty() ? engine.activeVoices.load() : 0;
    }
    if (! blocks.empty())
        r.voiceSamples = engine.renderedVoiceSamples();
    return r;
}

bool sameBits (float a, float b)
{
    // Stricter than ==, which takes 0.0 and -0.0 as equal, and it lets two NaNs with the same bits
    // match.
    return std::memcmp (&a, &b, sizeof (float)) == 0;
}
} // namespace

TEST (EngineBlock, aBlockEqualsItsSamplesTickByTickToTheBit)
{
    // One regular size, one irregular cycle that includes single samples, and one size so long
    // that mostly the steps cut it.
    const std::vector<std::vector<int>> cuts { { 512 }, { 97, 1, 300, 7, 1024 }, { 4096 } };
    for (const auto format : { Format::mono24, Format::stereo24, Format::stereo16 })
    for (const auto& c : cases())
    {
        SCOPED_TRACE (format == Format::mono24 ? "mono 24-bit" : format == Format::stereo24 ? "stereo 24-bit" : "stereo 16-bit");
        const auto bank = makeBank (format, c.frames, c.spread);
        // The empty list selects tick mode.
        const auto reference = run (c, *bank, {});
        double energy = 0.0;
        for (auto x : reference.left)
            energy += static_cast<double> (x) * x;
        // Two silent renders would match bit for bit and prove nothing, so a case without sound
        // stops the test here.
        ASSERT_GT (energy, 1.0e-3) << c.name << ": the case must make sound";

        for (const auto& blocks : cuts)
        {
            const auto r = run (c, *bank, blocks);
            int differing = 0, first = -1;
            for (int i = 0; i < c.length; ++i)
                if (! sameBits (r.left[static_cast<size_t> (i)], reference.left[static_cast<size_t> (i)])
                    || ! sameBits (r.right[static_cast<size_t> (i)], reference.right[static_cast<size_t> (i)]))
                {
                    if (first < 0)
                        first = i;
                    ++differing;
                }
            EXPECT_EQ (differing, 0) << c.name << ", blocks of " << blocks.front() << "...: first at sample " << first;
            EXPECT_EQ (r.sounding.back(), reference.sounding.back()) << c.name << ": voices sounding at the end";
            EXPECT_EQ (r.voiceSamples, reference.voiceSamples) << c.name << ": voice samples rendered";
        }
    }
}
