/*
 * Takes MIDI messages and direct plucks and turns them into queued events, chord changes, gesture
 * playback or channel state. handle() checks and routes each message, and noteOn() decides between
 * key switches, chord keys and single notes. A note-off marks its voices as pending, and
 * finishReleased() ends them once the pedal or ring no longer holds them. Single notes are queued
 * without a string; assignMidiBatch() picks strings for notes that start together, by articulation
 * for a lone lead note or else by a cost search.
 */
#include "engine/GuitarEngine.h"

#include <cmath>

namespace acoustic
{
// A raw velocity of 100/127 yields settings.velocity unchanged; harder playing scales above it, up
// to the cap of 1.
float GuitarEngine::midiVelocity (float velocity) const
{
    return juce::jlimit (velocityFloor, 1.0f, velocity * settings.velocity / (100.0f / 127.0f));
}

//==============================================================================================
bool isWellFormedMidi (const juce::uint8* data, int size) noexcept
{
    // A first byte below 0x80 is not a status byte, so data relying on running status is refused.
    if (data == nullptr || size < 1 || data[0] < 0x80)
        return false;
    if (data[0] >= 0xf0)
        return true;   // system messages carry no channel data the engine reads
    const int kind = data[0] & 0xf0;
    // Program change and channel pressure carry one data byte, the other channel messages two.
    // Checking that each is at most 0x7f keeps key numbers within 0 to 127 for the per-key arrays.
    const int needed = kind == 0xc0 || kind == 0xd0 ? 2 : 3;
    if (size < needed)
        return false;
    for (int i = 1; i < needed; ++i)
        if (data[i] > 0x7f)
            return false;
    return true;
}

void GuitarEngine::handle (const juce::MidiMessage& message)
{
    if (! isWellFormedMidi (message.getRawData(), message.getRawDataSize()))
        return;
    // System messages report channel 0, which the clamp turns into 1 so that channelState() gets a
    // valid channel.
    const int ch = juce::jlimit (1, channelCount, message.getChannel());

    if (message.isAllNotesOff() || message.isAllSoundOff())
    {
        stop();
        return;
    }

    // Gesture keys are matched before anything else sees the note, so a mapped key never reaches
    // key switches or chords, even if playGesture() returns false.
    if (settings.gestureKeys && bank != nullptr && bank->gestureCount > 0 && message.isNoteOn())
    {
        const int key = message.getNoteNumber();
        const int count = std::min (bank->gestureCount, gestureCount);
        for (int g = 0; g < count; ++g)
            if (bank->gestures[static_cast<size_t> (g)].key == key)
            {
                playGesture (g, midiVelocity (message.getFloatVelocity()), ch);
                return;
            }
    }

    auto& state = channelState (ch);
    if (message.isPitchWheel())
    {
        const double bend = (message.getPitchWheelValue() - 8192) / 8192.0;
        // The wheel spans two semitones each way as a frequency ratio: 8192 gives 1.0 and 0 gives
        // 2^(-1/6), about 0.891.
        state.pitchBend = static_cast<float> (std::pow (2.0, bend * 2.0 / 12.0));
    }
    else if (message.isChannelPressure())
    {
        state.pressure = message.getChannelPressureValue() / 127.0f;
        state.update();
    }
    else if (message.isAftertouch())
    {
        state.setKeyPressure (message.getNoteNumber() & 127, message.getAfterTouchValue() / 127.0f);
    }
    else if (message.isController())
    {
        controller (message.getControllerNumber(), message.getControllerValue(), ch);
    }
    else if (message.isNoteOn())
    {
        // JUCE reports a note-on with velocity 0 as a note-off by default, so such messages go to
        // the branch below.
        noteOn (message.getNoteNumber(), ch, message.getFloatVelocity());
    }
    else if (message.isNoteOff())
    {
        noteOff (message.getNoteNumber(), ch);
    }
}

void GuitarEngine::controller (int number, int value, int ch)
{
    auto& state = channelState (ch);
    switch (number)
    {
        case 1:
            state.modWheel = value / 127.0f;
            state.update();
            break;
        // Both controllers write the same field, so the latest one received sets the volume; they
        // are not multiplied.
        case 7:
        case 11:
            state.volume = value / 127.0f;
            break;
        case 64:
        {
            const bool down = value >= 64;
            // Only the change from down to up finishes held notes; repeated low values do nothing
            // more.
            const bool lifted = state.sustainPedal && ! down;
            state.sustainPedal = down;
            if (lifted)
                finishReleased (ch);
            break;
        }
        case 121:
            state.modWheel = 0.0f;
            state.pressure = 0.0f;
            state.clearKeyPressure();
            state.pitchBend = 1.0f;
            state.volume = 1.0f;
            state.sustainPedal = false;
            finishReleased (ch);
            break;
        default:
            break;
    }
}

// Key switches are tested first and so work in either MIDI mode. They play whatever currentShape()
// gives, without changing the chord.
void GuitarEngine::noteOn (int key, int ch, float rawVelocity)
{
    const float v = midiVelocity (rawVelocity);

    if (key == keySwitch::strumDown || key == keySwitch::strumUp || key == keySwitch::pickChord)
    {
        const float strength = settings.velocity;
        // Lent to playChord(), which reads its strength from the settings, and put back right
        // after.
        settings.velocity = v;
        playChord (key == keySwitch::strumUp ? StrumDirection::up : StrumDirection::down, key == keySwitch::pickChord,
                   noChordKey, editorChannel, keepNoStrings);
        settings.velocity = strength;
        return;
    }
    if (key == keySwitch::stop)
    {
        stop();
        return;
    }
    if (settings.midiMode == MidiMode::chordKeys)
    {
        chordKeyOn (key, ch, rawVelocity);
        return;
    }

    Event e;
    e.time = now;
    // No string yet; the choice is left until notes starting together can be placed as a group.
    e.string = -1;
    e.note = key;
    e.key = key;
    e.channel = ch;
    e.velocity = v;
    schedule (e);
}

// Ends or marks the notes of one key on one channel. In chord mode a key pressed twice needs two
// note-offs: the count goes from 2 to 1 and returns early, then to 0 and goes on.
void GuitarEngine::noteOff (int key, int ch)
{
    auto& state = channelState (ch);
    key &= 127;
    state.setKeyPressure (key, 0.0f);

    if (settings.midiMode == MidiMode::chordKeys && state.heldKeys[key] > 0)
    {
        if (--state.heldKeys[key] > 0)
            return;
        if (key == arpKey && ch == arpChannel)
        {
            // chordKeyOn() compares this time with now to decide whether a following chord still
            // joins on.
            chordReleaseTime = now;
            if (! holdsReleases (ch))
                arpStopped = true;
        }
    }

    const bool hold = holdsReleases (ch);
    // Notes of this key that have not sounded yet, such as the rest of a strum, are dropped unless
    // releases are being held.
    if (! hold)
        removeEvents ([key, ch] (const Event& e) { return e.key == key && e.channel == ch; });

    for (int i = 0; i < voiceCount; ++i)
    {
        auto& v = voices[static_cast<size_t> (i)];
        if (v.pickup == nullptr || v.key != key || v.channel != ch)
            continue;
        // Marked even while held, since this flag is how finishReleased() later finds the voice,
        // and the time lets connectChord() rescue a voice lifted moments ago.
        v.releasePending = true;
        v.releaseTime = now;
        if (! hold)
            release (v, settings.release);
    }
}

// Carries out releases that were held back on a channel. With ring on it does nothing, so
// applyChordSettings() may only rely on it after ring is off.
void GuitarEngine::finishReleased (int ch)
{
    if (settings.ring)
        return;

    for (int i = 0; i < voiceCount; ++i)
    {
        auto& v = voices[static_cast<size_t> (i)];
        if (v.pickup != nullptr && v.channel == ch && v.releasePending)
            release (v, settings.release);
    }

    const auto& state = channelState (ch);
    // Chord notes still queued go only if their key is no longer held; the range test guards the
    // heldKeys index against keys such as -1.
    removeEvents ([ch, &state] (const Event& e)
                  { return e.chordVoice && e.channel == ch && e.key >= 0 && e.key < 128 && state.heldKeys[e.key] == 0; });

    if (chordActive && arpChannel == ch && arpKey >= 0 && arpKey < 128 && state.heldKeys[arpKey] == 0)
        arpStopped = true;
}

//==============================================================================================
void GuitarEngine::pluck (int string, int fret, float velocity)
{
    // Frets below the capo cannot be played, and frets are counted from the nut, so the note is
    // the open tuning plus the fret.
    if (string < 0 || string > 5 || fret < settings.setup.capo || fret > maxFret || eventCount >= maxEvents)
        return;

    Event e;
    e.time = now;
    e.string = string;
    e.note = fret + settings.setup.tuning[string];
    // With key -1 no note-off can match this voice, because noteOff() masks its key to 0 to 127.
    e.key = -1;
    e.channel = 1;
    e.velocity = velocity;
    schedule (e);
}

// Starts a recorded gesture in the first free gesture voice. It returns false, with nothing
// started, on a bad index, channel or velocity, when every slot is busy or when the chosen take
// has no pickup.
bool GuitarEngine::playGesture (int gesture, float velocity, int channel)
{
    if (bank == nullptr || gesture < 0 || gesture >= std::min (bank->gestureCount, gestureCount)
        || channel < 1 || channel > channelCount || ! std::isfinite (velocity) || velocity <= 0.0f)
        return false;

    int slot = -1;
    for (int i = 0; i < maxGestureVoices; ++i)
        if (gestureVoices[static_cast<size_t> (i)].pickup == nullptr)
        {
            slot = i;
            break;
        }
    if (slot < 0)
        return false;

    const auto& g = bank->gestures[static_cast<size_t> (gesture)];
    const int takes = std::min (g.takeCount, static_cast<int> (g.takes.size()));
    if (takes <= 0)
        return false;
    auto& counter = gestureTakeCounters[static_cast<size_t> (gesture)];
    // Takes rotate: with three takes, counter values 0, 1, 2, 3 choose takes 0, 1, 2, 0.
    const auto& take = g.takes[static_cast<size_t> (counter % takes)];
    if (take.pickup == nullptr)
        return false;
    ++counter;

    auto& v = gestureVoices[static_cast<size_t> (slot)];
    v.pickup = take.pickup;
    v.microphone = take.microphone;
    v.position = take.pickup->start;
    // Steps through the recording at its own rate: 44100 Hz material in a 48000 Hz engine advances
    // 0.91875 frames per output sample.
    v.increment = take.pickup->sampleRate / sampleRate;
    v.gain = take.pickup->gain * 0.7f * curve (velocity);
    v.amplitude = 1.0f;
    v.fadeStep = 0.0f;
    v.channel = channel;
    gestureVoiceCount = std::max (gestureVoiceCount, slot + 1);

    lastGesture.store (gesture, std::memory_order_relaxed);
    // Relaxed order is enough for a count that does not publish other data.
    gesturesPlayed.fetch_add (1, std::memory_order_relaxed);
    gesturePlays[gesture].fetch_add (1, std::memory_order_relaxed);
    return true;
}

//==============================================================================================
namespace
{
    // Depth-first search over string choices for up to six notes that start together.
    struct StringSearch
    {
        int count = 0;
        int notes[GuitarEngine::maxBatch] {};
        const int* tuning = nullptr;
        int capo = 0;
        int reference = 0;
        // Extra cost of taking each string, set from what is sounding on it.
        double busy[6] {};

        int current[GuitarEngine::maxBatch] {};
        int currentFret[GuitarEngine::maxBatch] {};
        int best[GuitarEngine::maxBatch] {};
        int bestCount = 0;
        double bestCost = 1.0e12;

        // Tries note i on each free string within reach, then also leaves it out. Placing more
        // notes beats any saving in cost; cost only decides between results that place equally
        // many, and the first found wins a tie.
        void run (int i, int placed, unsigned used, double cost)
        {
            if (placed + (count - i) < bestCount)
                return;   // cannot place as many notes as the best found so far

            if (i == count)
            {
                int highest = -1, lowest = -1;
                for (int n = 0; n < count; ++n)
                {
                    if (current[n] < 0)
                        continue;
                    const int f = currentFret[n];
                    highest = std::max (highest, f);
                    // Open strings need no finger, so they do not count as the lowest fret. Frets
                    // 0, 2 and 4 span 2 to 4 and cost 12 * 2 * 2 = 48.
                    if (f > 0)
                        lowest = lowest < 0 ? f : std::min (lowest, f);
                }
                const double span = lowest > 0 ? 12.0 * (highest - lowest) * (highest - lowest) : 0.0;
                const double total = cost + span;
                if (placed > bestCount || (placed == bestCount && total < bestCost))
                {
                    bestCount = placed;
                    bestCost = total;
                    std::copy (std::begin (current), std::end (current), std::begin (best));
                }
                return;
            }

            for (int s = 0; s < 6; ++s)
            {
                if ((used & (1u << s)) != 0)
                    continue;
                const int fret = notes[i] - tuning[s];
                if (fret < capo || fret > GuitarEngine::maxFret)
                    continue;
                current[i] = s;
                currentFret[i] = fret;
                // Favours low frets, quiet strings and closeness to the reference: fret 5 with
                // reference 3 on a free string adds 0.75 + 1.6 = 2.35.
                run (i + 1, placed + 1, used | (1u << s),
                     cost + 0.15 * fret + busy[s] + 0.8 * std::abs (fret - reference));
            }
            // Clears the string left by the last branch, or the note would be recorded as placed
            // there.
            current[i] = -1;
            run (i + 1, placed, used, cost);
        }
    };
} // namespace

// Chooses strings for up to maxBatch notes that start together and starts them.
void GuitarEngine::assignMidiBatch (Event* batch, int count)
{
    count = std::min (count, maxBatch);
    if (count <= 0)
        return;

    const auto& setup = settings.setup;

    if (count == 1 && bank != nullptr && bank->articulations != nullptr
        && (settings.leadArticulation == LeadArticulation::slide || settings.leadArticulation == LeadArticulation::legato))
    {
        const Event& e = batch[0];
        int candidate = -1, candidates = 0;
        for (int s = 0; s < 6; ++s)
        {
            const int slot = voiceOfString[static_cast<size_t> (s)];
            if (slot < 0)
                continue;
            const auto& v = voices[static_cast<size_t> (slot)];
            if (v.pickup != nullptr && v.channel == e.channel && ! v.released && ! v.releasePending
                && ! v.chordVoice && v.key >= 0)
            {
                candidate = s;
                ++candidates;
            }
        }
        // Only a single held lead note gives a clear string to slide or slur from; with none or
        // several, the search decides.
        if (candidates == 1)
        {
            const int s = candidate;
            const int p = voices[static_cast<size_t> (voiceOfString[static_cast<size_t> (s)])].note;
            const int fret = e.note - setup.tuning[s];
            // The articulation table is indexed by the note this fret gives in standard tuning. On
            // a string tuned to 57 instead of 59, note 66 is fret 9 and k is 68.
            const int k = standardTuning[s] + fret;
            const int d = e.note - p;
            if (fret >= setup.capo && fret <= maxFret && k <= 127 && d != 0 && std::abs (d) <= 2)
            {
                const int table = (settings.leadArticulation == LeadArticulation::slide ? LeadArticulation::slideCentreTable
                                                                                        : LeadArticulation::legatoCentreTable) + d;
                if (const auto* forced = (*bank->articulations)[static_cast<size_t> (table)][static_cast<size_t> (k)])
                {
                    Event placed = e;
                    placed.string = s;
                    start (placed, forced);
                    return;
                }
            }
        }
    }

    StringSearch search;
    search.count = count;
    for (int i = 0; i < count; ++i)
        search.notes[i] = batch[i].note;
    search.tuning = setup.tuning;
    search.capo = setup.capo;
    search.reference = std::max (0, currentShape().position);
    for (int s = 0; s < 6; ++s)
    {
        const int slot = voiceOfString[static_cast<size_t> (s)];
        double busy = 0.0;
        if (slot >= 0)
        {
            const auto& v = voices[static_cast<size_t> (slot)];
            // Cutting off a held note costs far more than taking a string whose key is lifted or
            // was plucked, and a released voice costs nothing.
            if (v.pickup != nullptr && ! v.released)
                busy = (v.key < 0 || v.releasePending) ? 24.0 : 180.0;
        }
        search.busy[s] = busy;
    }
    std::fill (std::begin (search.best), std::end (search.best), -1);
    search.run (0, 0, 0u, 0.0);

    for (int i = 0; i < count; ++i)
    {
        // A note that found no string is dropped, for example when two notes fit only the same
        // string.
        if (search.best[i] < 0)
            continue;
        Event placed = batch[i];
        placed.string = search.best[i];
        start (placed, nullptr);
    }
}
} // namespace acoustic
