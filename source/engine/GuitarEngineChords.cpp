/*
 * Turns the chord in force into timed string events, as a strum, a picked run or one auto-pick
 * step at a time. Shapes for playing come from currentShape(), which follows the chord key stored
 * in midiRoot and midiKey or falls back to the settings, and notes go into the time-ordered queue
 * through schedule(). A new chord key first lets connectChord() carry over voices shared with the
 * old chord, and the mask it returns tells playChord() which strings to leave ringing. Event times
 * and nextStep are sample positions on the same clock as now.
 */
#include "engine/GuitarEngine.h"

#include <cmath>

namespace acoustic
{
namespace
{
    // Bit s of the mask enables string s, so a mask of 62 mutes only string 0. Fret -1 is the mark
    // that playableNote() rejects.
    void muteDisabledStrings (ChordShape& shape, int stringMask) noexcept
    {
        for (int s = 0; s < 6; ++s)
            if ((stringMask & (1 << s)) == 0)
                shape.frets[s] = -1;
    }

    // Compares frets only, so differently named chords with the same fingering count as equal and
    // chordKeyOn() strikes them afresh.
    bool sameFrets (const ChordShape& a, const ChordShape& b) noexcept
    {
        return std::equal (std::begin (a.frets), std::end (a.frets), std::begin (b.frets));
    }
} // namespace

// Length of one step in samples: at 48000 Hz, tempo 120 and division 1 it is 48000 * 60 / 120 *
// 0.5 = 12000. Clamping keeps the tempo away from zero and the division inside the table.
double GuitarEngine::stepSamples() const
{
    static constexpr double beats[4] { 1.0, 0.5, 0.25, 1.0 / 3.0 };
    return sampleRate * 60.0 / juce::jlimit (30.0, 300.0, settings.tempo) * beats[juce::jlimit (0, 3, settings.division)];
}

// Inserts by time and drops the new event when the queue is full. The walk back passes only
// strictly later events, so events with equal times stay in the order they were scheduled.
void GuitarEngine::schedule (const Event& event)
{
    if (eventCount >= maxEvents)
        return;
    int at = eventCount;
    while (at > 0 && events[static_cast<size_t> (at - 1)].time > event.time)
        --at;
    // Source and destination overlap by all but one slot, so the copy must run from the end or it
    // would overwrite events not yet moved.
    std::copy_backward (events.begin() + at, events.begin() + eventCount, events.begin() + eventCount + 1);
    events[static_cast<size_t> (at)] = event;
    ++eventCount;
}

// Returns the string's fret plus its tuning, or -1 when the string is muted or the sum would be
// negative, so callers only need to test for >= 0.
int GuitarEngine::playableNote (const ChordShape& shape, int string) const noexcept
{
    const int fret = shape.frets[string];
    if (fret < 0 || fret + shape.tuning[string] < 0)
        return -1;
    return fret + shape.tuning[string];
}

// Both atomics must be non-negative for the MIDI chord to apply; applyChordSettings() stores -1 in
// them to return to the chord in the settings.
ChordShape GuitarEngine::currentShape() const
{
    const int root = midiRoot.load();
    const int key = midiKey.load();
    auto shape = (root < 0 || key < 0)
                   ? chords.playableShape (settings.root, settings.quality, settings.voicing, settings.bass, settings.setup)
                   : chords.midiShape (key, settings.quality, settings.voicing, settings.bass, settings.setup);
    muteDisabledStrings (shape, settings.stringMask);
    return shape;
}

// Fills order with playable strings and returns how many entries are valid. The array needs more
// than six places because the back-and-forth pattern lengthens the list, to 10 entries at most.
int GuitarEngine::pickingOrder (const ChordShape& shape, int order[12])
{
    int n = 0;
    for (int s = 0; s < 6; ++s)
        if (playableNote (shape, s) >= 0)
            order[n++] = s;

    switch (settings.pattern)
    {
        case 1:
            std::reverse (order, order + n);
            break;
        case 2:
            // Appends the inner strings in reverse without repeating either end, so 0 1 2 3
            // becomes 0 1 2 3 2 1 and loops smoothly. With fewer than three strings there is no
            // inner string to add.
            if (n >= 3)
            {
                for (int i = n - 2; i >= 1; --i)
                    order[n + (n - 2 - i)] = order[i];
                n = 2 * n - 2;
            }
            break;
        case 3:
            if (n >= 2)
                for (int i = n; i >= 2; --i)
                {
                    // Shuffles from the end, swapping each place with a random one at or below it.
                    // The min() keeps j inside the unshuffled part even if the product reaches i.
                    const int j = std::min (static_cast<int> (static_cast<float> (i) * random()), i - 1);
                    std::swap (order[i - 1], order[j]);
                }
            break;
        default:
            break;
    }
    return n;
}

//==============================================================================================
void GuitarEngine::playChord (int direction, bool pick, int key, int channel, unsigned keep)
{
    const auto shape = currentShape();
    int order[12];
    int n = 0;
    if (pick)
    {
        n = pickingOrder (shape, order);
    }
    else if (direction >= 0)
    {
        for (int s = 0; s < 6; ++s)
            if (playableNote (shape, s) >= 0)
                order[n++] = s;
    }
    else
    {
        for (int s = 5; s >= 0; --s)
            if (playableNote (shape, s) >= 0)
                order[n++] = s;
    }
    if (n == 0)
        return;

    // Picking ignores the direction, so the upstroke attack and velocity curve apply to strums
    // only.
    const bool up = ! pick && direction < 0;
    const double t = 1.0 + (random() - 0.5) * settings.humanize * 0.08;
    const double length = settings.strum / 1000.0 * sampleRate * t;
    const float attack = pick ? 0.0f : (up ? 0.08f : -0.035f);
    const double jitterScale = pick ? 0.008 : 0.004;
    const double step = pick ? stepSamples() : 0.0;
    channel = juce::jlimit (1, channelCount, channel);

    std::int64_t last = now;
    for (int i = 0; i < n; ++i)
    {
        const int s = order[i];
        // A kept string still uses up its index i, so the strings that do sound keep the timing
        // they would have in a full strum.
        if ((keep & (1u << s)) != 0)
            continue;   // still ringing from the previous chord

        double offset;
        if (pick)
            offset = i * step;
        else
            offset = n == 1 ? 0.0 : std::pow (static_cast<double> (i) / (n - 1), 0.86) * length;
        const double jitter = i == 0 ? 0.0 : (random() - 0.5) * settings.humanize * sampleRate * jitterScale;

        auto time = now + static_cast<std::int64_t> (std::max (0.0, offset + jitter));
        // Jitter could put a string ahead of the one before it; holding each time at or after the
        // last keeps the stroke order.
        time = std::max (time, last);
        last = time;

        float factor;
        if (pick)
            factor = i == 0 ? 1.0f : 0.92f;
        else if (up)
            factor = 0.78f + 0.046f * s;
        else
            factor = 1.0f - 0.023f * s;

        Event e;
        e.time = time;
        e.string = s;
        e.note = playableNote (shape, s);
        e.key = key;
        e.channel = channel;
        e.velocity = juce::jlimit (velocityFloor, 1.0f, (1.0f + (random() - 0.5f) * settings.humanize * 0.12f) * factor * settings.velocity);
        e.attack = attack;
        e.chordVoice = true;
        schedule (e);
    }
}

// Plays one note of the pattern and sets when the next is due. arpStep counts on without wrapping
// and is reduced modulo n here, so a chord with a different string count continues the run.
void GuitarEngine::autoPickStep()
{
    const auto shape = currentShape();
    int order[12];
    const int n = pickingOrder (shape, order);
    if (n > 0)
    {
        const int s = order[arpStep % n];
        float velocity = chordActive ? juce::jlimit (velocityFloor, 1.0f, chordVelocity * settings.velocity / (100.0f / 127.0f))
                                     : settings.velocity;
        velocity = juce::jlimit (velocityFloor, 1.0f, velocity * (1.0f + (random() - 0.5f) * settings.humanize * 0.12f));

        Event e;
        e.time = now;
        e.string = s;
        e.note = playableNote (shape, s);
        e.key = arpKey;
        e.channel = arpChannel;
        e.velocity = velocity;
        e.attack = 0.0f;
        e.chordVoice = true;
        schedule (e);
    }

    ++arpStep;
    const double step = stepSamples();
    // Advancing from the previous due time rather than from now keeps fractions of a sample from
    // building up into drift. If the step has fallen behind, it restarts one step after now
    // instead of firing a burst.
    nextStep += step;
    if (nextStep < static_cast<double> (now))
        nextStep = static_cast<double> (now) + step;
}

//==============================================================================================
void GuitarEngine::chordKeyOn (int key, int ch, float rawVelocity)
{
    auto shape = chords.midiShape (key, settings.quality, settings.voicing, settings.bass, settings.setup);
    muteDisabledStrings (shape, settings.stringMask);

    bool keepPhase = false;
    unsigned keep = 0;
    if (settings.legato && hasChord && ! sameFrets (shape, currentChord))
    {
        // A key lifted less than 40 ms ago, 1920 samples at 48000 Hz, still counts as joined to
        // the next one.
        const bool recentlyReleased = chordReleaseTime >= 0
                                   && static_cast<double> (now - chordReleaseTime) < 0.04 * sampleRate;
        if (chordActive && (! arpStopped || recentlyReleased) && settings.arp)
        {
            keepPhase = true;
            const double step = stepSamples();
            // Skips steps that are already past, moving arpStep along with nextStep so the pattern
            // stays on the beat grid.
            while (nextStep < static_cast<double> (now - 1))
            {
                nextStep += step;
                ++arpStep;
            }
        }
        clearEvents();
        keep = connectChord (shape, key, ch);
    }
    else
    {
        clearEvents();
    }

    // These must be stored before playChord() runs, because it builds its shape again through
    // currentShape().
    midiRoot.store (key % 12);
    midiKey.store (key);
    // Presses are counted, not flagged, so that noteOff() can wait for the last release of a key
    // struck more than once.
    channelState (ch).heldKeys[key & 127] += 1;
    arpKey = key;
    arpChannel = ch;
    arpStopped = false;
    chordActive = true;
    currentChord = shape;
    hasChord = true;
    chordReleaseTime = -1;
    chordVelocity = rawVelocity;

    const float strength = settings.velocity;
    // playChord() reads its strength from settings.velocity, so the key's velocity is put there
    // for the call and the user's value restored at the end.
    settings.velocity = midiVelocity (rawVelocity);
    if (! settings.arp)
    {
        playChord (settings.stroke == Stroke::strumUp ? StrumDirection::up : StrumDirection::down, settings.stroke == Stroke::pickChord, key, ch, keep);
    }
    else if (! keepPhase)
    {
        nextStep = static_cast<double> (now);
        arpStep = 0;
    }
    settings.velocity = strength;
}

// Fades chord voices whose note is not in the new shape and takes over those that match. Bit s of
// the result means string s keeps ringing; a matching voice that fails the tests below gets no
// bit, so a strum plays that string again.
unsigned GuitarEngine::connectChord (const ChordShape& shape, int key, int channel)
{
    unsigned keep = 0;
    // The fade follows the release setting within limits: a release of 100 gives 18, while 500
    // would give 90 and is held at 45.
    const float changeMs = juce::jlimit (12.0f, 45.0f, 0.18f * settings.release);
    const double window = 0.04 * sampleRate;

    for (int i = 0; i < voiceCount; ++i)
    {
        auto& v = voices[static_cast<size_t> (i)];
        if (v.pickup == nullptr || ! v.chordVoice)
            continue;

        const int note = playableNote (shape, v.string);
        if (note != v.note)
        {
            release (v, changeMs);
            continue;
        }

        const bool current = voiceOfString[static_cast<size_t> (v.string)] == i;
        const bool audible = v.amplitude * v.gate >= 0.00005f;
        const bool beforeEnd = v.pickup->frames - 2 - v.position >= 2.0;
        const bool justLifted = v.releasePending && v.releaseTime >= 0 && static_cast<double> (now - v.releaseTime) < window;
        if (current && v.channel == channel && audible && beforeEnd && (! v.released || justLifted))
        {
            // The voice now belongs to the new key, so the old key's note-off no longer finds it
            // and the new key's does.
            v.key = key;
            v.released = false;
            v.releasePending = false;
            v.releaseTime = -1;
            if (v.gate < 1.0f || (v.gateProgress < 1.0f && v.gateTo != 1.0f))
                moveGate (v, 1.0f, 5.0f);
            keep |= 1u << v.string;
        }
    }
    return keep;
}

//==============================================================================================
void GuitarEngine::applyChordSettings (const EngineSettings& before)
{
    // A chord chosen in the settings replaces the MIDI chord, so queued notes go and
    // currentShape() falls back to the settings.
    if (settings.root != before.root || settings.quality != before.quality || settings.voicing != before.voicing
        || settings.bass != before.bass)
    {
        clearEvents();
        midiRoot.store (-1);
        midiKey.store (-1);
        chordActive = false;
        arpKey = -1;
    }

    if (settings.stringMask != before.stringMask)
    {
        const int mask = settings.stringMask;
        for (int i = 0; i < voiceCount; ++i)
        {
            auto& v = voices[static_cast<size_t> (i)];
            if (v.pickup != nullptr && v.chordVoice && (mask & (1 << v.string)) == 0)
                release (v, 15.0f);
        }
        // Testing e.string >= 0 first matters, since shifting by a negative count is undefined.
        removeEvents ([mask] (const Event& e)
                      { return e.chordVoice && e.string >= 0 && (mask & (1 << e.string)) == 0; });
    }

    if (settings.arp && ! arpWasOn)
    {
        arpStep = 0;
        nextStep = static_cast<double> (now);
        arpStopped = false;
        chordActive = false;
    }
    else if (! settings.arp && arpWasOn)
    {
        clearEvents();
    }
    arpWasOn = settings.arp;

    // Ring had been holding back releases; now they are carried out, except on channels where the
    // pedal still holds them.
    if (before.ring && ! settings.ring)
        for (int ch = 1; ch <= channelCount; ++ch)
            if (! channelState (ch).sustainPedal)
                finishReleased (ch);
}
} // namespace acoustic
