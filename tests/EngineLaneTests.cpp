// Voices rendered side by side: up to four consecutive voices of one kind (mono 24-bit, stereo
// 16-bit, mono 24-bit with its microphone blended in) share vector lanes, and a voice on its own
// renders four samples at a time. Whatever goes through those lanes must move as one voice rendered
// sample by sample does: a bent chord bends in every lane, each lane stops at the end of its own
// recording, and vibrato follows the one 5.2 Hz oscillator.

#include "support/EngineFixtures.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

using namespace acoustic;
using kolvar::testing::addRecording;
using kolvar::testing::addRecording16;
using kolvar::testing::EngineRig;
using kolvar::testing::steadySettings;

namespace
{
enum class Kind { mono24, stereo16, blended };

const char* nameOf (Kind kind)
{
    return kind == Kind::mono24 ? "mono 24-bit" : kind == Kind::stereo16 ? "stereo 16-bit" : "mono 24-bit, microphone blended";
}

constexpr Kind kinds[] { Kind::mono24, Kind::stereo16, Kind::blended };

EngineSettings settingsFor (Kind kind)
{
    auto s = steadySettings();
    s.microphone = kind == Kind::blended ? 0.5f : 0.0f;
    return s;
}

// A decaying tone with something to interpolate.
std::function<float (int, int)> tone (int frames, double cycle)
{
    return [frames, cycle] (int c, int f) {
        return static_cast<float> (0.4 * std::exp (-2.0 * f / frames) * std::sin (f / cycle + c));
    };
}

const GuitarSample& addPickup (SampleSet& set, Kind kind, int frames, int root)
{
    return kind == Kind::stereo16 ? addRecording16 (set, frames, tone (frames, 9.3), root)
                                  : addRecording (set, frames, 1, root, tone (frames, 9.3));
}

// Every layer and take of `key` plays one recording of `frames` frames (and its microphone twin).
void mapSustain (SampleSet& set, Kind kind, int key, int frames, int root)
{
    const auto& pickup = addPickup (set, kind, frames, root);
    const auto& microphone = addRecording (set, frames, 1, root, tone (frames, 6.1));
    for (auto& layer : set.sustain)
        for (auto& take : layer)
            take[static_cast<size_t> (key)] = { &pickup, &microphone };
}

void mapRelease (SampleSet& set, Kind kind, int key, int frames, int root)
{
    const auto& pickup = addPickup (set, kind, frames, root);
    const auto& microphone = addRecording (set, frames, 1, root, tone (frames, 4.3));
    set.release[0][static_cast<size_t> (key)] = { &pickup, &microphone };
}

std::unique_ptr<SampleSet> emptyBank()
{
    auto set = std::make_unique<SampleSet>();
    set->mapped = true;
    set->sustainTakes = 1;
    set->releaseTakes = 0;
    return set;
}

void renderBlocks (GuitarEngine& engine, int samples, int block, std::vector<float>* left = nullptr, std::vector<float>* right = nullptr)
{
    std::vector<float> l (static_cast<size_t> (block)), r (static_cast<size_t> (block));
    for (int done = 0; done < samples; done += block)
    {
        const int n = std::min (block, samples - done);
        engine.renderBlock (l.data(), r.data(), n);
        if (left != nullptr)
            left->insert (left->end(), l.begin(), l.begin() + n);
        if (right != nullptr)
            right->insert (right->end(), r.begin(), r.begin() + n);
    }
}

// Samples a voice sounds from position 0 on at this increment: while it reads before the
// recording's last two frames.
int soundingSamples (int frames, double increment)
{
    int n = 0;
    for (double p = 0.0; p < frames - 2.0; p += increment)
        ++n;
    return n;
}
} // namespace

//==============================================================================================
// Pitch bend reaches every voice of its channel whichever way the voices are grouped: one voice
// alone (four samples at a time), two to four in lanes, five and six as lanes plus one more, with
// or without a voice on another channel among them, which keeps its pitch.
TEST (EngineLanes, aBentChordBendsInEveryLane)
{
    const int chord[] { 40, 47, 52, 56, 59, 64 };   // E major, one note a string
    constexpr int bentChannel = 2, plainChannel = 1, samples = 3000;
    for (const auto kind : kinds)
    {
        auto bank = emptyBank();
        for (const int key : chord)
            mapSustain (*bank, kind, key, 48000, 60);

        for (int notes = 1; notes <= 6; ++notes)
            for (const bool plain : { false, true })
            for (const int wheel : { 16383, 0, 4096 })
            {
                if (plain && notes == 6)
                    continue;   // no string left for it
                SCOPED_TRACE (testing::Message() << nameOf (kind) << ", " << notes << " bent notes" << (plain ? " and a plain one" : "")
                                                 << ", wheel " << wheel);
                EngineRig rig (bank.get(), settingsFor (kind));
                for (int i = 0; i < notes; ++i)
                    rig.noteOn (chord[i], 0.8f, bentChannel);
                if (plain)
                    rig.noteOn (chord[notes], 0.8f, plainChannel);
                renderBlocks (rig.engine, 64, 64);
                ASSERT_EQ (rig.engine.soundingVoices(), notes + (plain ? 1 : 0));

                rig.engine.handle (juce::MidiMessage::pitchWheel (bentChannel, wheel));
                std::vector<double> before;
                for (int slot = 0; slot < rig.engine.voiceSlots(); ++slot)
                    before.push_back (rig.engine.voice (slot).position);
                renderBlocks (rig.engine, samples, 512);

                const double factor = std::pow (2.0, (wheel - 8192) / 8192.0 * 2.0 / 12.0);
                int bent = 0;
                for (int slot = 0; slot < rig.engine.voiceSlots(); ++slot)
                {
                    const auto& v = rig.engine.voice (slot);
                    ASSERT_NE (v.pickup, nullptr) << slot;
                    const bool onBentChannel = v.channel == bentChannel;
                    bent += onBentChannel ? 1 : 0;
                    const double expected = samples * v.increment * (onBentChannel ? factor : 1.0);
                    EXPECT_NEAR (v.position - before[static_cast<size_t> (slot)], expected, 1.0e-6 * samples)
                        << "note " << v.note << " on channel " << v.channel;
                }
                EXPECT_EQ (bent, notes);
            }
    }
}

//==============================================================================================
// Four voices side by side whose recordings end at different places: each stops when it reaches
// the end of its own recording (two frames before its last), not at a neighbour's, in whatever
// order the lengths come. A lane that ran on would read past its recording.
TEST (EngineLanes, eachLaneStopsAtTheEndOfItsOwnRecording)
{
    const std::vector<std::vector<int>> orders { { 5200, 4100, 3100, 2300 }, { 2300, 3100, 4100, 5200 }, { 3100, 5200, 2300, 4100 } };
    for (const auto kind : kinds)
        for (const auto& lengths : orders)
        {
            SCOPED_TRACE (testing::Message() << nameOf (kind) << ", lengths " << lengths[0] << " " << lengths[1] << " " << lengths[2] << " " << lengths[3]);
            auto bank = emptyBank();
            // Strings 0-3 open; strings 1 and 3 a semitone above their recording's root, so
            // their positions are fractional.
            for (int s = 0; s < 4; ++s)
                mapSustain (*bank, kind, standardTuning[s], lengths[static_cast<size_t> (s)], standardTuning[s] - (s % 2));

            EngineRig rig (bank.get(), settingsFor (kind));
            for (int s = 0; s < 4; ++s)
                rig.engine.pluck (s, 0, 0.8f);

            constexpr int block = 100;
            renderBlocks (rig.engine, block, block);
            int slots[4], sounding[4];
            std::int64_t total = 0;
            for (int s = 0; s < 4; ++s)
            {
                slots[s] = rig.engine.voiceOnString (s);
                ASSERT_EQ (slots[s], s);   // consecutive slots: they share lanes
                sounding[s] = soundingSamples (lengths[static_cast<size_t> (s)], rig.engine.voice (slots[s]).increment);
                total += sounding[s];
            }

            for (int t = block; t <= 5400; t += block)
            {
                int expectedActive = 0;
                for (int s = 0; s < 4; ++s)
                {
                    // At the end of a block a voice is gone once it rendered its last sample before it.
                    EXPECT_EQ (rig.engine.voice (slots[s]).pickup != nullptr, t <= sounding[s])
                        << "string " << s << " after " << t << " samples, sounds for " << sounding[s];
                    expectedActive += t <= sounding[s] ? 1 : 0;
                }
                EXPECT_EQ (rig.engine.activeVoices.load(), expectedActive) << t;
                renderBlocks (rig.engine, block, block);
            }
            EXPECT_EQ (rig.engine.renderedVoiceSamples(), total);
            EXPECT_EQ (rig.engine.voiceSlots(), 0);
        }
}

// The same for release noises, which share lanes too: four notes let go together start four
// noises of different lengths.
TEST (EngineLanes, eachReleaseNoiseLaneStopsAtTheEndOfItsOwnRecording)
{
    const int notes[] { 40, 45, 50, 55 };
    const std::vector<std::vector<int>> orders { { 2600, 2000, 1500, 1100 }, { 1100, 1500, 2000, 2600 }, { 2000, 1100, 2600, 1500 } };
    for (const auto kind : kinds)
        for (const auto& lengths : orders)
        {
            SCOPED_TRACE (testing::Message() << nameOf (kind) << ", lengths " << lengths[0] << " " << lengths[1] << " " << lengths[2] << " " << lengths[3]);
            auto bank = emptyBank();
            bank->releaseTakes = 1;
            for (int i = 0; i < 4; ++i)
            {
                mapSustain (*bank, kind, notes[i], 48000, notes[i]);
                mapRelease (*bank, kind, notes[i], lengths[static_cast<size_t> (i)], notes[i] - (i % 2));
            }

            EngineRig rig (bank.get(), settingsFor (kind));
            for (const int note : notes)
                rig.noteOn (note);
            renderBlocks (rig.engine, 200, 200);
            for (const int note : notes)
                rig.noteOff (note);
            ASSERT_EQ (rig.engine.releaseVoiceSlots(), 4);

            int sounding[4];
            for (int slot = 0; slot < 4; ++slot)
            {
                const auto& noise = rig.engine.releaseVoice (slot);
                ASSERT_EQ (noise.pickup, bank->release[0][static_cast<size_t> (notes[slot])].pickup) << slot;
                sounding[slot] = soundingSamples (lengths[static_cast<size_t> (slot)], noise.increment);
            }

            constexpr int block = 50;
            for (int t = block; t <= 2800; t += block)
            {
                renderBlocks (rig.engine, block, block);
                for (int slot = 0; slot < 4; ++slot)
                    EXPECT_EQ (rig.engine.releaseVoice (slot).pickup != nullptr, t <= sounding[slot])
                        << "noise " << slot << " after " << t << " samples, sounds for " << sounding[slot];
            }
            EXPECT_EQ (rig.engine.releaseVoiceSlots(), 0);
        }
}

//==============================================================================================
// Vibrato from the mod wheel, channel pressure and key pressure on three voices beside a plain
// one, the sources stopping half-way so the voices go back into lanes. Tick by tick, every step of
// a voice's read position is (depth x sin (phase) + 1) x its increment with one oscillator for all
// voices whose phase moves 2 pi x 5.2 Hz / 48 kHz a sample; rendered in blocks of any size, the
// positions and the output are the same to the bit.
TEST (EngineLanes, vibratoFollowsOneFivePointTwoHertzOscillatorInBlocksAsTickByTick)
{
    struct Voice { int channel, note; };
    const Voice voices[] { { 1, 40 }, { 2, 50 }, { 4, 45 }, { 3, 59 } };   // wheel, channel pressure, plain, key pressure
    constexpr int length = 26000, sourcesOff = 16000;
    const double omega = juce::MathConstants<double>::twoPi * 5.2 / 48000.0;

    for (const auto kind : kinds)
    {
        SCOPED_TRACE (nameOf (kind));
        auto bank = emptyBank();
        for (const auto& v : voices)
            mapSustain (*bank, kind, v.note, 96000, v.note);

        const auto start = [&] (EngineRig& rig) {
            rig.cc (1, 127, 1);
            rig.engine.handle (juce::MidiMessage::channelPressureChange (2, 100));
            for (const auto& v : voices)
                rig.noteOn (v.note, 0.8f, v.channel);
            rig.engine.handle (juce::MidiMessage::aftertouchChange (3, 59, 127));
        };
        const auto stopSources = [] (EngineRig& rig) {
            rig.cc (1, 0, 1);
            rig.engine.handle (juce::MidiMessage::channelPressureChange (2, 0));
            rig.engine.handle (juce::MidiMessage::aftertouchChange (3, 59, 0));
        };

        // Tick by tick: each voice's position and vibrato depth after every sample.
        EngineRig ticked (bank.get(), settingsFor (kind));
        start (ticked);
        std::vector<float> left, right;
        std::vector<std::vector<double>> position (4), depth (4);
        for (int n = 0; n < length; ++n)
        {
            if (n == sourcesOff)
                stopSources (ticked);
            ticked.tick();
            left.push_back (ticked.left);
            right.push_back (ticked.right);
            for (int slot = 0; slot < 4; ++slot)
            {
                position[static_cast<size_t> (slot)].push_back (ticked.engine.voice (slot).position);
                depth[static_cast<size_t> (slot)].push_back (ticked.engine.voice (slot).vibratoDepth);
            }
        }
        ASSERT_EQ (ticked.engine.soundingVoices(), 4);

        // Each step against sin (omega n + phase): fit the phase once over every vibrating step.
        std::vector<double> n, vibrato;
        for (int slot = 0; slot < 4; ++slot)
        {
            const auto& v = ticked.engine.voice (slot);
            const double wheel = v.channel == 1 ? 0.0025 : 0.0;
            for (int i = 1; i < length; ++i)
            {
                const double d = depth[static_cast<size_t> (slot)][static_cast<size_t> (i)] * 0.0145 + (i < sourcesOff ? wheel : 0.0);
                const double step = position[static_cast<size_t> (slot)][static_cast<size_t> (i)] - position[static_cast<size_t> (slot)][static_cast<size_t> (i - 1)];
                if (d < 1.0e-3)
                {
                    if (d == 0.0)
                    {
                        EXPECT_NEAR (step, v.increment, 1.0e-9) << "channel " << v.channel << ", sample " << i;
                    }
                    continue;
                }
                n.push_back (i);
                vibrato.push_back ((step / v.increment - 1.0) / d);
            }
        }
        ASSERT_GT (n.size(), 3u * 15000u);
        double ss = 0.0, sc = 0.0, cc = 0.0, ys = 0.0, yc = 0.0;
        for (size_t i = 0; i < n.size(); ++i)
        {
            const double s = std::sin (omega * n[i]), c = std::cos (omega * n[i]);
            ss += s * s;
            sc += s * c;
            cc += c * c;
            ys += vibrato[i] * s;
            yc += vibrato[i] * c;
        }
        const double det = ss * cc - sc * sc;
        const double a = (ys * cc - yc * sc) / det, b = (yc * ss - ys * sc) / det;
        EXPECT_NEAR (std::hypot (a, b), 1.0, 1.0e-5);
        double worst = 0.0;
        for (size_t i = 0; i < n.size(); ++i)
            worst = std::max (worst, std::abs (vibrato[i] - (a * std::sin (omega * n[i]) + b * std::cos (omega * n[i]))));
        EXPECT_LT (worst, 3.0e-4) << "the vibrato strays from one sine at 5.2 Hz";

        // In blocks: the same positions at every block end and the same output.
        for (const int block : { 8, 333, 512, 4096 })
        {
            EngineRig blocked (bank.get(), settingsFor (kind));
            start (blocked);
            std::vector<float> blockLeft, blockRight;
            int differing = 0;
            for (int done = 0; done < length;)
            {
                const int count = std::min ({ block, length - done, done < sourcesOff ? sourcesOff - done : length });
                if (done == sourcesOff)
                    stopSources (blocked);
                renderBlocks (blocked.engine, count, count, &blockLeft, &blockRight);
                done += count;
                for (int slot = 0; slot < 4; ++slot)
                    differing += blocked.engine.voice (slot).position != position[static_cast<size_t> (slot)][static_cast<size_t> (done - 1)] ? 1 : 0;
            }
            EXPECT_EQ (differing, 0) << "blocks of " << block << ": positions at block ends";
            EXPECT_EQ (std::memcmp (blockLeft.data(), left.data(), left.size() * sizeof (float)), 0) << "blocks of " << block;
            EXPECT_EQ (std::memcmp (blockRight.data(), right.data(), right.size() * sizeof (float)), 0) << "blocks of " << block;
        }
    }
}
