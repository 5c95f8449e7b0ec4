/*
 * Builds sample banks in memory and runs a guitar engine on them one frame at a time, so engine
 * tests need no audio files. A generator function is turned into PCM bytes inside a new recording,
 * the recording is handed to a set, and the slots of the set point at it. A rig attaches such a
 * set to an engine, passes it MIDI messages and collects the frames it ticks out. The set owns the
 * recordings while slots and tests hold plain pointers, so the set has to outlive their use.
 */
#include "support/EngineFixtures.h"

#include <cmath>
#include <cstring>

namespace kolvar::testing
{
// Built on the first call and kept until the program ends, so the reference each rig gives its
// engine stays valid.
const acoustic::ChordLibrary& sharedChords()
{
    static const acoustic::ChordLibrary library;
    return library;
}

namespace
{
// The set owns the recording from now on.
const acoustic::GuitarSample& adopt (acoustic::SampleSet& set, acoustic::GuitarSample* sample)
{
    set.samples.add (sample);
    // The count and the byte total repeat what the array holds, so both have to move with each
    // recording added.
    set.count = set.samples.size();
    set.bytes += static_cast<juce::int64> (sample->data.getSize());
    return *sample;
}
} // namespace

const acoustic::GuitarSample& addRecording (acoustic::SampleSet& set, int frames, int channels, int rootNote,
                                            const std::function<float (int, int)>& value, int sampleRate)
{
    auto* sample = new acoustic::GuitarSample();
    sample->data.setSize (static_cast<size_t> (frames) * static_cast<size_t> (channels) * 3u, true);
    auto* bytes = static_cast<juce::uint8*> (sample->data.getData());
    float peak = 0.0f;
    for (int f = 0; f < frames; ++f)
        for (int c = 0; c < channels; ++c)
        {
            // Signed 24-bit values end at 8388607, so the upper limit lies 2^-23 below 1. An
            // unclamped 1.0 would scale to 8388608, whose low three bytes read back as -1.0.
            const float x = juce::jlimit (-1.0f, 1.0f - 1.0f / 8388608.0f, value (c, f));
            peak = std::max (peak, std::abs (x));
            const auto v = static_cast<juce::int32> (std::lround (x * 8388608.0f));
            // Channels are interleaved and the low byte comes first. In stereo, frame 2 of channel
            // 1 starts at byte (2 * 2 + 1) * 3 = 15, and a value of 0.5 becomes 0x400000, stored
            // as 00 00 40.
            auto* p = bytes + (static_cast<size_t> (f) * static_cast<size_t> (channels) + static_cast<size_t> (c)) * 3u;
            p[0] = static_cast<juce::uint8> (v & 0xFF);
            p[1] = static_cast<juce::uint8> ((v >> 8) & 0xFF);
            p[2] = static_cast<juce::uint8> ((v >> 16) & 0xFF);
        }
    sample->dataOffset = 0;
    sample->frames = frames;
    sample->channels = channels;
    sample->sampleRate = sampleRate;
    sample->bytesPerSample = 3;
    sample->start = 0;
    sample->rootNote = rootNote;
    sample->peak = peak;
    return adopt (set, sample);
}

const acoustic::GuitarSample& addRecording16 (acoustic::SampleSet& set, int frames, const std::function<float (int, int)>& value,
                                              int rootNote, int fadeFrames)
{
    auto* sample = new acoustic::GuitarSample();
    sample->data.setSize (static_cast<size_t> (frames) * 4u, true);
    auto* bytes = static_cast<juce::uint8*> (sample->data.getData());
    for (int f = 0; f < frames; ++f)
        for (int c = 0; c < 2; ++c)
        {
            // The clamp and the scale of 32767 keep stored values between -32767 and 32734, inside
            // the 16-bit range.
            const auto v = static_cast<juce::int16> (std::lround (juce::jlimit (-1.0f, 0.999f, value (c, f)) * 32767.0f));
            std::memcpy (bytes + (static_cast<size_t> (f) * 2u + static_cast<size_t> (c)) * 2u, &v, 2);
        }
    sample->frames = frames;
    sample->channels = 2;
    sample->sampleRate = 48000;
    sample->bytesPerSample = 2;
    sample->rootNote = rootNote;
    sample->fadeFrames = fadeFrames;
    return adopt (set, sample);
}

const acoustic::GuitarSample& addConstant (acoustic::SampleSet& set, float level, int frames, int rootNote, int channels)
{
    return addRecording (set, frames, channels, rootNote, [level] (int, int) { return level; });
}

TestBank::TestBank() : set (std::make_unique<acoustic::SampleSet>())
{
    set->mapped = true;
    for (int layer = 0; layer < 4; ++layer)
        for (int take = 0; take < 4; ++take)
        {
            const auto& s = addConstant (*set, sustainLevel (layer, take), sustainFrames, rootNote);
            sustain[layer][take] = &s;
            // All slots of a layer and take share one recording. The sixteen levels differ, so a
            // level tells which pair was read: layer 2, take 3 holds 0.05 + 0.01 * 11 = 0.16.
            for (auto& slot : set->sustain[static_cast<size_t> (layer)][static_cast<size_t> (take)])
                slot.pickup = &s;
        }
    for (int take = 0; take < 5; ++take)
    {
        const auto& s = addConstant (*set, releaseLevel (take), releaseFrames, rootNote);
        release[take] = &s;
        for (auto& slot : set->release[static_cast<size_t> (take)])
            slot.pickup = &s;
    }
    for (int g = 0; g < 2; ++g)
    {
        auto& gesture = set->gestures[static_cast<size_t> (g)];
        gesture.key = 90 + g;
        gesture.takeCount = 2;
        for (int take = 0; take < 2; ++take)
        {
            // The takes hold 0.2 and 0.3 for the first gesture, 0.4 and 0.5 for the second.
            const auto& s = addConstant (*set, 0.2f + 0.1f * static_cast<float> (g * 2 + take), 9600, -1);
            gestures[g][take] = &s;
            gesture.takes[static_cast<size_t> (take)].pickup = &s;
        }
    }
    set->gestureCount = 2;
}

acoustic::EngineSettings steadySettings()
{
    acoustic::EngineSettings s;
    s.humanize = 0.0f;
    return s;
}

EngineRig::EngineRig (const acoustic::SampleSet* bank, acoustic::EngineSettings s)
    : settings (s), engine (sharedChords())
{
    // The settings go in on both sides of prepare: it runs with them already set, and they are
    // applied again before the bank arrives.
    engine.setSettings (settings);
    engine.prepare (48000.0);
    engine.setSettings (settings);
    engine.setBank (bank);
}

void EngineRig::tick (int samples)
{
    for (int i = 0; i < samples; ++i)
        engine.tick (left, right);
}

std::vector<float> EngineRig::render (int samples)
{
    std::vector<float> out (static_cast<size_t> (samples));
    for (auto& x : out)
    {
        // Each pass moves the engine on by one frame and drops the right sample. Calling render
        // and then renderRight therefore gives two successive stretches, not two sides of the same
        // one.
        engine.tick (left, right);
        x = left;
    }
    return out;
}

std::vector<float> EngineRig::renderRight (int samples)
{
    std::vector<float> out (static_cast<size_t> (samples));
    for (auto& x : out)
    {
        engine.tick (left, right);
        x = right;
    }
    return out;
}

void EngineRig::noteOn (int key, float velocity, int channel)
{
    engine.handle (juce::MidiMessage::noteOn (channel, key, velocity));
}

void EngineRig::noteOff (int key, int channel)
{
    engine.handle (juce::MidiMessage::noteOff (channel, key));
}

void EngineRig::cc (int number, int value, int channel)
{
    engine.handle (juce::MidiMessage::controllerEvent (channel, number, value));
}

int EngineRig::slotOfNote (int note) const
{
    int best = -1;
    for (int i = 0; i < engine.voiceSlots(); ++i)
    {
        const auto& v = engine.voice (i);
        // Slots without a recording are skipped. Among slots with the same note the largest age
        // wins, so ages 3 and 7 give the slot with 7; on a tie the lower slot stays.
        if (v.pickup != nullptr && v.note == note && (best < 0 || v.age > engine.voice (best).age))
            best = i;
    }
    return best;
}
} // namespace kolvar::testing
