/*
 * Plays a sampled guitar: scheduled events start string voices, and renderBlock() mixes them with
 * gestures, release noises and short cut-off fades into two output buffers. Time is the sample
 * counter now, against which events, auto-pick steps and the vibrato are placed. A string has at
 * most one current voice, named by voiceOfString; an older one fades beside it through its gate.
 * Voices carry their own recording pointers and rates, so they play on without looking at the bank
 * again. prepare() sets what depends on the sample rate, setSettings() and setBank() end whatever
 * no longer fits, and atomics publish frets and counts to readers.
 */
#include "engine/GuitarEngine.h"

#include <algorithm>
#include <cmath>

namespace acoustic
{
namespace
{
    // About -86 dB. A string voice whose amplitude times gate drops below this is ended and its
    // slot freed.
    constexpr float audibleFloor = 0.00005f;

    bool sameSetup (const GuitarSetup& a, const GuitarSetup& b) noexcept
    {
        return a.capo == b.capo && std::equal (std::begin (a.tuning), std::end (a.tuning), std::begin (b.tuning));
    }
} // namespace

GuitarEngine::GuitarEngine (const ChordLibrary& library) : chords (library)
{
    deriveRateConstants();
    microphoneBlend.setCurrentAndTargetValue (settings.microphone);
    releaseNoiseLevel.setCurrentAndTargetValue (settings.releaseNoise);
    gestureLevel.setCurrentAndTargetValue (settings.gestureLevel);
    nextStep = stepSamples();
}

// Everything here depends on the sample rate, so it must run again when the rate changes. Times
// become per-sample steps: at 48 kHz the 0.3 ms fade-in is 14.4 samples and the 8 ms fade-out 384.
// The lower limits of one sample keep the reciprocals from exceeding 1 at very low rates.
void GuitarEngine::deriveRateConstants()
{
    vibratoCoefficient = static_cast<float> (std::exp (-1.0 / (0.015 * sampleRate)));
    // One-pole low-pass coefficient for a cutoff of 7800 Hz with palm at 0, falling to 1800 Hz at
    // 1. At 48 kHz that is about 0.36 and 0.79. setSettings() repeats this formula, so the two
    // must change together.
    toneCoefficient = static_cast<float> (std::exp (-juce::MathConstants<double>::twoPi
                                                    * ((1.0 - settings.palm) * 6000.0 + 1800.0) / sampleRate));
    fadeOutScale = static_cast<float> (1.0 / (0.008 * sampleRate));
    fadeOutLength = 0.008 * sampleRate;
    fadeInLength = static_cast<float> (std::max (1.0, 0.0003 * sampleRate));
    fadeInScale = 1.0f / fadeInLength;
    releaseFadeInScale = static_cast<float> (1.0 / (0.001 * sampleRate));
    cutStep = static_cast<float> (1.0 / std::max (1.0, cutMilliseconds / 1000.0 * sampleRate));
    alignVibrato();
}

//==============================================================================================
GuitarEngine::ChannelState& GuitarEngine::channelState (int channel) noexcept
{
    // Channels are numbered from 1; numbers outside the range use the nearest channel instead of
    // reaching past the array.
    return channels[static_cast<size_t> (juce::jlimit (1, channelCount, channel) - 1)];
}

const GuitarEngine::ChannelState& GuitarEngine::channelState (int channel) const noexcept
{
    return channels[static_cast<size_t> (juce::jlimit (1, channelCount, channel) - 1)];
}

bool GuitarEngine::holdsReleases (int channel) const noexcept
{
    return settings.ring || channelState (channel).sustainPedal;
}

int GuitarEngine::heldKeyCount (int channel, int key) const noexcept
{
    if (key < 0 || key > 127)
        return 0;
    return channelState (channel).heldKeys[key];
}

// voiceCount is one past the highest slot in use, not the number of voices. Slots below it may be
// empty, which a null pickup marks.
int GuitarEngine::soundingVoices() const noexcept
{
    int n = 0;
    for (int i = 0; i < voiceCount; ++i)
        n += voices[static_cast<size_t> (i)].pickup != nullptr ? 1 : 0;
    return n;
}

// Slightly lifts the middle of the range: 0.5 becomes about 0.54. The lower limit keeps even a
// zero velocity at the floor's level.
float GuitarEngine::curve (float velocity) noexcept
{
    return std::pow (juce::jlimit (velocityFloor, 1.0f, velocity), 0.9f);
}

// An xorshift step: cheap and repeatable from the same state. The state must not be 0, which would
// stay 0 forever. The low 16 bits give a value from 0 to 1, both ends included.
float GuitarEngine::random()
{
    auto x = randomState;
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    randomState = x;
    return static_cast<float> (x & 0xFFFFu) / 65535.0f;
}

void GuitarEngine::clearHeldKeys()
{
    for (auto& c : channels)
        std::fill (std::begin (c.heldKeys), std::end (c.heldKeys), 0);
}

// After this each counter begins again with take 0, so the rotation of recordings does not depend
// on what was played before.
void GuitarEngine::clearTakeCounters()
{
    gestureTakeCounters.fill (0);
    sustainTakeCounters.fill (0);
    releaseTakeCounters.fill (0);
    for (auto& s : stringTakeCounters)
        s.fill (0);
}

void GuitarEngine::forgetVoice (int slot)
{
    auto& v = voices[static_cast<size_t> (slot)];
    // A string is cleared only while it still names this slot. When it has been plucked again, the
    // older voice ends later than the new one begins and must not wipe the new one's fret.
    if (v.pickup != nullptr && voiceOfString[static_cast<size_t> (v.string)] == slot)
    {
        voiceOfString[static_cast<size_t> (v.string)] = -1;
        frets[v.string].store (-1, std::memory_order_relaxed);
    }
    v.pickup = nullptr;
}

//==============================================================================================
void GuitarEngine::prepare (double newSampleRate)
{
    sampleRate = newSampleRate > 0.0 ? newSampleRate : 48000.0;

    // Level changes glide over 20 ms, 960 samples at 48 kHz. reset() sets the length and the calls
    // below jump straight to the present settings, so playback does not open with a glide.
    const int ramp = static_cast<int> (std::floor (0.02 * sampleRate));
    microphoneBlend.reset (ramp);
    releaseNoiseLevel.reset (ramp);
    gestureLevel.reset (ramp);
    microphoneBlend.setCurrentAndTargetValue (juce::jlimit (0.0f, 1.0f, settings.microphone));
    releaseNoiseLevel.setCurrentAndTargetValue (juce::jlimit (0.0f, 1.0f, settings.releaseNoise));
    gestureLevel.setCurrentAndTargetValue (juce::jlimit (0.0f, 1.0f, settings.gestureLevel));
    // The values the renderers read are written only by advanceSmoothers(). This flag makes the
    // first sample fetch them even though nothing is gliding.
    smoothersMoving = true;

    clearTakeCounters();
    for (auto& c : channels)
        c = ChannelState {};

    // Before the calls below: alignVibrato() anchors its batch at now, and stop() counts the next
    // auto-pick step from it.
    now = 0;
    deriveRateConstants();
    arpWasOn = false;
    stop();
    cutVoiceCount = 0;   // a new start: nothing from before may sound
}

void GuitarEngine::resetChordState (bool stopAutoPick)
{
    hasChord = false;
    chordReleaseTime = -1;
    arpKey = -1;
    chordActive = false;
    arpStep = 0;
    // The first step falls one full step after the present time, not on it.
    nextStep = static_cast<double> (now) + stepSamples();
    if (stopAutoPick)
        arpStopped = true;
}

void GuitarEngine::stop()
{
    clearEvents();
    // Must come before the slots are cleared, since it copies position, level and filter state out
    // of them.
    cutAll();
    for (auto& v : voices)
        v.pickup = nullptr;
    for (auto& v : releaseVoices)
        v.pickup = nullptr;
    for (auto& v : gestureVoices)
        v.pickup = nullptr;
    voiceCount = releaseVoiceCount = gestureVoiceCount = 0;
    voiceOfString.fill (-1);

    for (auto& c : channels)
    {
        std::fill (std::begin (c.heldKeys), std::end (c.heldKeys), 0);
        c.clearKeyPressure();
    }

    for (auto& f : frets)
        f.store (-1, std::memory_order_relaxed);
    // renderRun() stores the count only when it differs from this copy. Both have to be reset
    // together, or a later equal count would never be published.
    publishedActive = 0;
    activeVoices.store (0, std::memory_order_relaxed);
    lastString.store (-1, std::memory_order_relaxed);
    lastGesture.store (-1, std::memory_order_relaxed);
    midiRoot.store (-1);
    midiKey.store (-1);
    resetChordState (true);
}

// Reuses a faded slot or takes the one just past the used range, raising the count to cover it.
// Its old contents remain, so the caller must fill in every field, fade included.
GuitarEngine::CutVoice* GuitarEngine::freeCutVoice() noexcept
{
    for (int i = 0; i < maxCutVoices; ++i)
    {
        auto& c = cutVoices[static_cast<size_t> (i)];
        if (i >= cutVoiceCount || c.fade <= 0.0f)
        {
            cutVoiceCount = std::max (cutVoiceCount, i + 1);
            return &c;
        }
    }
    return nullptr;   // every slot still fades: this voice ends at once
}

// Hands every sounding voice to a short fade at its present level. The voices themselves are
// cleared by stop() straight after, so nothing else sees them again.
void GuitarEngine::cutAll() noexcept
{
    for (int i = 0; i < voiceCount; ++i)
    {
        const auto& v = voices[static_cast<size_t> (i)];
        if (v.pickup == nullptr)
            continue;
        const auto& ch = channelState (v.channel);
        // The level is frozen as it is at this sample, with the start and end fades applied as in
        // renderString(). Later changes of gate or channel volume no longer reach the fading copy.
        float g = v.gate * v.amplitude * v.level * ch.volume;
        const double since = v.position - v.startFrame;
        if (since < fadeInLength)
            g *= static_cast<float> (since) * fadeInScale;
        if (const double remaining = v.frameCount - v.position; remaining < fadeOutLength)
            g *= std::max (0.0f, static_cast<float> (remaining) * fadeOutScale);
        if (g < audibleFloor)
            continue;
        // A full table also has no room for the voices after this one, so the loop ends. Asking
        // only after the loudness test keeps inaudible voices from using up slots.
        auto* c = freeCutVoice();
        if (c == nullptr)
            break;
        // The brightness is frozen too, at whatever remains of the attack. The filter memory is
        // copied below, so the tone goes on without a jump.
        float b = -0.82f * settings.palm;
        if (since < v.attackFrames)
            b += (1.0f - static_cast<float> (since) * v.attackScale) * v.attack;
        c->pickupReader = v.pickupReader;
        c->microphoneReader = v.microphoneReader;
        c->hasMicrophone = v.microphone != nullptr;
        c->stereo = v.stereo;
        c->toned = true;
        c->position = v.position;
        // The present bend is folded into the step, since renderCutVoices() does not look at the
        // channel. Vibrato is not carried into the short fade.
        c->increment = v.increment * static_cast<double> (ch.pitchBend);
        c->endFrame = v.endFrame;
        c->gain = g;
        c->fade = 1.0f;
        c->brightness = b;
        c->toneLeft = v.toneLeft;
        c->toneRight = v.toneRight;
    }

    // Release noises have no tone filter. Their level takes in the smoothed noise level and both
    // edge fades as they stand now.
    for (int i = 0; i < releaseVoiceCount; ++i)
    {
        const auto& v = releaseVoices[static_cast<size_t> (i)];
        if (v.pickup == nullptr)
            continue;
        auto* c = freeCutVoice();
        if (c == nullptr)
            break;
        const auto& p = *v.pickup;
        c->pickupReader = v.pickupReader;
        c->microphoneReader = v.microphoneReader;
        c->hasMicrophone = v.microphone != nullptr;
        c->stereo = true;
        c->toned = false;
        c->position = v.position;
        c->increment = v.increment;
        c->endFrame = p.frames - 2.0;
        c->gain = v.gain * noiseLevelNow * juce::jlimit (0.0f, 1.0f, static_cast<float> (v.position) * releaseFadeInScale)
                * juce::jlimit (0.0f, 1.0f, static_cast<float> (p.frames - v.position) * fadeOutScale) * channelState (v.channel).volume;
        c->fade = 1.0f;
        c->brightness = 0.0f;
    }

    for (int i = 0; i < gestureVoiceCount; ++i)
    {
        const auto& v = gestureVoices[static_cast<size_t> (i)];
        if (v.pickup == nullptr || v.amplitude <= 0.0f)
            continue;
        auto* c = freeCutVoice();
        if (c == nullptr)
            break;
        const auto& p = *v.pickup;
        // Gesture voices hold plain recordings without readers, so the readers are bound here.
        // They are marked as not stereo because renderGestures() plays channel 0 on both sides.
        c->pickupReader.bind (v.pickup);
        c->microphoneReader.bind (v.microphone);
        c->hasMicrophone = v.microphone != nullptr;
        c->stereo = false;
        c->toned = false;
        c->position = v.position;
        c->increment = v.increment;
        c->endFrame = p.frames - 2.0;
        c->gain = v.amplitude * v.gain * gestureLevelNow * channelState (v.channel).volume
                * juce::jlimit (0.0f, 1.0f, static_cast<float> ((v.position - p.start) / (p.sampleRate * 0.001)));
        c->fade = 1.0f;
        c->brightness = 0.0f;
    }
}

// The new set serves only notes started from now on. Voices and gestures go on reading the old
// recordings for about 15 ms, so the old set must stay in memory until they have ended. Giving the
// same set again changes nothing, and the first set has nothing to fade.
void GuitarEngine::setBank (const SampleSet* set)
{
    if (set == bank)
        return;

    if (bank != nullptr)
    {
        // Amount taken off the amplitude per sample: 15 ms at 48 kHz is 720 samples, so 1/720.
        // Until a gesture is given a step, its amplitude holds.
        const float fade = static_cast<float> (1.0 / std::max (1.0, 0.015 * sampleRate));
        for (int i = 0; i < gestureVoiceCount; ++i)
            if (gestureVoices[static_cast<size_t> (i)].pickup != nullptr)
                gestureVoices[static_cast<size_t> (i)].fadeStep = fade;
        lastGesture.store (-1, std::memory_order_relaxed);

        clearEvents();
        for (int i = 0; i < voiceCount; ++i)
        {
            auto& v = voices[static_cast<size_t> (i)];
            if (v.pickup == nullptr)
                continue;
            v.releaseNoiseStarted = true;   // a bank change fades quietly
            release (v, 15.0f);
        }
        clearHeldKeys();
        // Cleared at once although the voices still fade: the next note on a string must not slide
        // or slur from a recording of the old set.
        voiceOfString.fill (-1);
        for (auto& f : frets)
            f.store (-1, std::memory_order_relaxed);

        midiRoot.store (-1);
        midiKey.store (-1);
        // Read before resetChordState() clears it. With auto pick on, picking is stopped if a
        // chord was active and left free to run if none was; with auto pick off it is always
        // marked stopped.
        const bool wasActive = chordActive;
        resetChordState (false);
        arpStopped = settings.arp ? wasActive : true;
        clearTakeCounters();
    }
    bank = set;
}

void GuitarEngine::setSettings (const EngineSettings& s)
{
    const EngineSettings before = settings;
    // Pending notes and held keys were worked out for the old tuning, capo and MIDI mode, so a
    // change of any of them ends the notes with a 30 ms release and forgets the keys. Other
    // settings leave what sounds alone.
    const bool reshaped = ! sameSetup (s.setup, settings.setup) || s.midiMode != settings.midiMode;
    if (reshaped)
    {
        clearEvents();
        for (int i = 0; i < voiceCount; ++i)
            if (voices[static_cast<size_t> (i)].pickup != nullptr)
                release (voices[static_cast<size_t> (i)], 30.0f);
        clearHeldKeys();
        midiRoot.store (-1);
        midiKey.store (-1);
    }

    // Only the targets move here; renderBlock() then glides sample by sample until all three have
    // arrived.
    microphoneBlend.setTargetValue (juce::jlimit (0.0f, 1.0f, s.microphone));
    releaseNoiseLevel.setTargetValue (juce::jlimit (0.0f, 1.0f, s.releaseNoise));
    gestureLevel.setTargetValue (juce::jlimit (0.0f, 1.0f, s.gestureLevel));
    smoothersMoving = true;

    settings = s;
    // After the assignment, as it needs the new palm value. The other rate constants do not depend
    // on the settings.
    toneCoefficient = static_cast<float> (std::exp (-juce::MathConstants<double>::twoPi
                                                    * ((1.0 - settings.palm) * 6000.0 + 1800.0) / sampleRate));

    if (reshaped)
        resetChordState (false);   // with the new tempo, so the grid step is the current one
    applyChordSettings (before);
}

//==============================================================================================
void GuitarEngine::start (const Event& event, const GuitarSample* forced)
{
    // Starts one note on one string. It picks the recordings, lets the string's earlier voice
    // fade, finds a slot and fills in every field the renderers read. Without a mapped bank, or
    // with an invalid string or note, the event is dropped.
    if (bank == nullptr || ! bank->mapped)
        return;
    const int s = event.string;
    if (s < 0 || s > 5 || event.note < 0)
        return;

    // Recordings are looked up by finger position, not by pitch. On a string with standard note 40
    // tuned down to 38, note 43 lies at fret 5 and uses entry 45. The speed is worked out below
    // from the real note, so the pitch is still that of 43.
    const int fret = event.note - settings.setup.tuning[s];
    const int k = juce::jlimit (0, 127, standardTuning[s] + fret);

    int layer;
    // The two scales divide the range differently. The first cuts it into steps of 32: velocity
    // 0.5 gives 63 / 32 = layer 1. The second rounds to 1-127 and compares with the bank's own
    // limits, each of which still belongs to the lower layer.
    if (settings.legacyDynamics)
    {
        layer = std::min (3, static_cast<int> (event.velocity * 127.0f) / 32);
        layer = std::max (0, layer);
    }
    else
    {
        const int m = juce::jlimit (1, 127, static_cast<int> (std::lround (event.velocity * 127.0f)));
        layer = m <= bank->layerLimits[0] ? 0 : m <= bank->layerLimits[1] ? 1 : m <= bank->layerLimits[2] ? 2 : 3;
    }

    // At least 1, because it is a divisor below, and at most what the tables hold.
    const int sustainTakes = juce::jlimit (1, SampleSet::maxSustainTakes, bank->sustainTakes);
    // Successive notes rotate through the takes, so a repeated note does not repeat the same
    // recording. A bank recorded per string counts for each string and entry and has no layers;
    // otherwise all strings share one counter per entry.
    int& counter = bank->perString ? stringTakeCounters[static_cast<size_t> (s)][static_cast<size_t> (k)]
                                   : sustainTakeCounters[static_cast<size_t> (k)];
    const int take = counter % sustainTakes;
    ++counter;
    const auto& slot = bank->perString ? bank->strings[static_cast<size_t> (s)][static_cast<size_t> (take)][static_cast<size_t> (k)]
                                       : bank->sustain[static_cast<size_t> (layer)][static_cast<size_t> (take)][static_cast<size_t> (k)];
    const GuitarSample* pickup = slot.pickup;
    const GuitarSample* microphone = slot.microphone;

    // The release recording is chosen at the start and kept in the voice, so release() needs no
    // bank and works even after the bank has changed.
    SampleSlot releaseSlot;
    if (bank->releaseTakes > 0)
    {
        const int releaseTakes = juce::jlimit (1, SampleSet::maxReleaseTakes, bank->releaseTakes);
        const int releaseTake = releaseTakeCounters[static_cast<size_t> (k)]++ % releaseTakes;
        releaseSlot = bank->release[static_cast<size_t> (releaseTake)][static_cast<size_t> (k)];
    }

    if (bank->articulations != nullptr)
    {
        const auto& tables = *bank->articulations;
        const GuitarSample* articulation = nullptr;
        // A harmonic replaces the recording even when the table has none, so such a fret stays
        // silent. A forced recording comes next and outranks slide and legato.
        if (settings.leadArticulation == LeadArticulation::naturalHarmonic)
        {
            articulation = tables[LeadArticulation::harmonicTable][static_cast<size_t> (k)];
            pickup = articulation;
        }
        else if (forced != nullptr)
        {
            articulation = forced;
        }
        else if (event.key < 0 && ! event.chordVoice
                 && (settings.leadArticulation == LeadArticulation::slide || settings.leadArticulation == LeadArticulation::legato))
        {
            // Slide and legato need a note to come from: the string's current voice, unreleased,
            // played without a key and outside a chord, one or two semitones away. The table is
            // the centre plus the distance, so a step down of 1 uses centre - 1. Where that entry
            // is empty the plain pluck stays.
            const int current = voiceOfString[static_cast<size_t> (s)];
            if (current >= 0)
            {
                const auto& old = voices[static_cast<size_t> (current)];
                const int d = event.note - old.note;
                if (old.pickup != nullptr && ! old.released && old.key < 0 && ! old.chordVoice
                    && d != 0 && std::abs (d) <= 2)
                {
                    const int table = (settings.leadArticulation == LeadArticulation::slide ? LeadArticulation::slideCentreTable
                                                                                            : LeadArticulation::legatoCentreTable) + d;
                    if (tables[static_cast<size_t> (table)][static_cast<size_t> (k)] != nullptr)
                        articulation = tables[static_cast<size_t> (table)][static_cast<size_t> (k)];
                }
            }
        }
        if (articulation != nullptr)
            pickup = articulation;
    }

    // Before anything is released: a note without a recording leaves the string ringing.
    if (pickup == nullptr)
        return;
    const int root = pickup->rootNote;

    // A string sounds one note at a time, so whatever still plays on it fades within 9 ms under
    // the new one. Voices already fading faster are left alone by release().
    for (int i = 0; i < voiceCount; ++i)
    {
        auto& v = voices[static_cast<size_t> (i)];
        if (v.pickup != nullptr && v.string == s)
            release (v, 9.0f);
    }

    int slotIndex = -1;
    for (int i = 0; i < maxVoices; ++i)
        if (voices[static_cast<size_t> (i)].pickup == nullptr)
        {
            slotIndex = i;
            break;
        }
    if (slotIndex < 0)
    {
        // No free slot: the oldest voice gives way. Age is a running number, so the smallest is
        // the oldest. It ends at once, without a fade.
        slotIndex = 0;
        for (int i = 1; i < maxVoices; ++i)
            if (voices[static_cast<size_t> (i)].age < voices[static_cast<size_t> (slotIndex)].age)
                slotIndex = i;
        // Taken over without a release: its string must not go on naming it.
        forgetVoice (slotIndex);
    }
    voiceCount = std::max (voiceCount, slotIndex + 1);

    auto& v = voices[static_cast<size_t> (slotIndex)];
    v.pickup = pickup;
    v.microphone = microphone;
    v.releasePickup = releaseSlot.pickup;
    v.releaseMicrophone = releaseSlot.microphone;
    v.releaseNoiseStarted = false;
    v.position = pickup->start;
    v.pickupReader.bind (pickup);
    v.microphoneReader.bind (microphone);
    v.startFrame = pickup->start;
    v.frameCount = pickup->frames;
    v.releaseGain = bank->releaseGain;
    // At full humanize the spread is 0.05 semitones, so up to 2.5 cents either way.
    const double detune = (random() - 0.5) * settings.humanize * 0.05;
    // Recording frames per output sample. A note 2 semitones above its root, recorded at 44.1 kHz
    // and played at 48 kHz, moves 1.1225 * 0.91875, about 1.031 frames, before detune and the
    // recording's own tuning ratio.
    v.increment = std::pow (2.0, (detune + (event.note - root)) / 12.0) * (pickup->sampleRate / sampleRate) * pickup->tuningRatio;
    v.releaseIncrement = 1.0;
    if (v.releasePickup != nullptr)
        v.releaseIncrement = std::pow (2.0, (event.note - v.releasePickup->rootNote) / 12.0)
                           * v.releasePickup->sampleRate / sampleRate;
    v.level = pickup->gain * 0.7f * curve (event.velocity);
    // The random part reaches 0.1 either way at full humanize. It draws from the same sequence as
    // the detune above, so adding or removing a random() call shifts all later notes.
    v.attack = settings.humanize * (random() - 0.5f) * 0.2f + event.attack;
    v.attackScale = static_cast<float> (1.0 / (0.065 * pickup->sampleRate));
    v.attackFrames = 0.065 * pickup->sampleRate;
    v.stereo = pickup->channels > 1 || (microphone != nullptr && microphone->channels > 1);
    // Between these two positions neither edge fade nor attack brightness applies, which lets the
    // renderers skip those sums. A voice without attack brightness gets there right after the
    // fade-in.
    v.steadyFrom = v.startFrame + std::max (static_cast<double> (fadeInLength), v.attack != 0.0f ? v.attackFrames : 0.0);
    v.steadyTo = v.frameCount - fadeOutLength;
    // Stops two frames early, so interpolating between neighbouring frames stays inside the
    // recording.
    v.endFrame = v.frameCount - 2.0;
    // Palm 0 gives exactly 1, no extra decay. The exponent grows with the square: palm 0.5 loses
    // about 35 dB per second and palm 1 about 139 dB.
    v.decay = static_cast<float> (std::exp (-16.0 * settings.palm * settings.palm / sampleRate));
    v.amplitude = 1.0f;
    // A progress of 1 means the gate is at rest; below 1 the renderers move it from gateFrom to
    // gateTo.
    v.gate = v.gateFrom = v.gateTo = v.gateProgress = 1.0f;
    v.gateStep = 0.0f;
    v.toneLeft = v.toneRight = 0.0f;
    v.vibratoDepth = 0.0f;
    v.vibrating = false;
    v.string = s;
    v.note = event.note;
    v.key = event.key;
    // Clamped once here, because the renderers index the channel array with channel - 1 directly.
    v.channel = juce::jlimit (1, channelCount, event.channel);
    v.chordVoice = event.chordVoice;
    v.released = false;
    v.age = ++ageCounter;
    // A chord's later strings can start after its key is already up. No key release will follow
    // for them, so the release is marked pending at once.
    if (event.key >= 0 && event.chordVoice && heldKeyCount (v.channel, event.key) == 0)
    {
        v.releasePending = true;
        v.releaseTime = now;
    }
    else
    {
        v.releasePending = false;
        v.releaseTime = -1;
    }

    voiceOfString[static_cast<size_t> (s)] = slotIndex;
    frets[s].store (fret, std::memory_order_relaxed);
    lastString.store (s, std::memory_order_relaxed);
    startCount.fetch_add (1, std::memory_order_relaxed);
}

void GuitarEngine::release (Voice& v, float milliseconds)
{
    const float steps = static_cast<float> (std::max (1.0, milliseconds * sampleRate / 1000.0));

    // A later call can shorten a fade but not stretch it. At 48 kHz a 9 ms release takes 432
    // samples; halfway through, 216 are left, so a request for 15 ms (720) is ignored while one
    // for 2 ms (96) takes over.
    if (v.released && v.gateStep > 0.0f && steps >= (1.0f - v.gateProgress) / v.gateStep)
        return;   // a faster release is already running

    // A muted release noise (level at rest at 0) would render silence: no voice is started.
    const bool noiseMuted = releaseNoiseLevel.getTargetValue() == 0.0f && releaseNoiseLevel.getCurrentValue() == 0.0f;
    if (! v.releaseNoiseStarted && ! noiseMuted && v.releasePickup != nullptr && v.amplitude * v.gate > audibleFloor)
    {
        // Takes the first free slot; when all are busy the noise is left out and the string still
        // fades.
        for (int i = 0; i < maxReleaseVoices; ++i)
        {
            auto& r = releaseVoices[static_cast<size_t> (i)];
            if (r.pickup != nullptr)
                continue;
            r.pickup = v.releasePickup;
            r.microphone = v.releaseMicrophone;
            r.pickupReader.bind (r.pickup);
            r.microphoneReader.bind (r.microphone);
            r.position = 0.0;
            r.increment = v.releaseIncrement;
            // Fixed at the loudness the string has at this moment, so a note that has nearly died
            // away releases quietly. Channel volume is applied later, while rendering.
            r.gain = v.gate * v.amplitude * v.level * v.releaseGain;
            r.channel = v.channel;
            releaseVoiceCount = std::max (releaseVoiceCount, i + 1);
            break;
        }
    }
    // Set even when no noise was started, so releasing the same voice again cannot sound one late.
    v.releaseNoiseStarted = true;

    v.released = true;
    // Starts from the present gate, not from 1, so a release in the middle of another fade makes
    // no jump.
    v.gateFrom = v.gate;
    v.gateTo = 0.0f;
    v.gateProgress = 0.0f;
    v.gateStep = 1.0f / steps;
}

// The same ramp to any target, but without marking the voice released or starting a noise. It
// replaces a ramp already under way, starting from where that one has got to.
void GuitarEngine::moveGate (Voice& v, float target, float milliseconds)
{
    v.gateFrom = v.gate;
    v.gateTo = target;
    v.gateProgress = 0.0f;
    v.gateStep = 1.0f / static_cast<float> (std::max (1.0, milliseconds * sampleRate / 1000.0));
}

//==============================================================================================
// The 5.2 Hz vibrato: its phase moves on by 2 pi 5.2 / sampleRate per sample and wraps at 2 pi.
void GuitarEngine::alignVibrato() noexcept
{
    const double step = 32.67256359733385 / sampleRate;
    // Sine and cosine of 0 up to lfoBatch steps. The last entry is one more than a batch reads;
    // advanceVibrato() uses it to turn the oscillator by the whole batch.
    for (int k = 0; k <= lfoBatch; ++k)
    {
        lfoTurnSin[static_cast<size_t> (k)] = std::sin (k * step);
        lfoTurnCos[static_cast<size_t> (k)] = std::cos (k * step);
    }
    // The first sample rendered from now on uses the phase one step on.
    lfoPhase = std::fmod (lfoPhase + step, juce::MathConstants<double>::twoPi);
    lfoSin = std::sin (lfoPhase);
    lfoCos = std::cos (lfoPhase);
    lfoBatchStart = now;
}

void GuitarEngine::advanceVibrato() noexcept
{
    lfoBatchStart += lfoBatch;
    lfoPhase += lfoBatch * 32.67256359733385 / sampleRate;
    if (lfoPhase > juce::MathConstants<double>::twoPi)
    {
        lfoPhase -= juce::MathConstants<double>::twoPi;   // exact again once per period
        lfoSin = std::sin (lfoPhase);
        lfoCos = std::cos (lfoPhase);
    }
    else
    {
        // Turns the sine and cosine pair by one batch with the angle-sum formulas, avoiding two
        // library calls. The new sine waits in a local because the cosine still needs the old one.
        // Rounding errors cannot build up for long, as the branch above recomputes both at each
        // wrap, about every 0.19 s.
        const double s = lfoSin * lfoTurnCos[lfoBatch] + lfoCos * lfoTurnSin[lfoBatch];
        lfoCos = lfoCos * lfoTurnCos[lfoBatch] - lfoSin * lfoTurnSin[lfoBatch];
        lfoSin = s;
    }
}

void GuitarEngine::startDueEvents()
{
    // Expects the events sorted by time, as the search stops at the first one still to come.
    // Events without a string are copied out before the list closes up, then assigned together so
    // notes due at the same time are seen as one group. Beyond maxBatch they are dropped.
    Event batch[maxBatch];
    int batchCount = 0;
    int due = 0;
    while (due < eventCount && events[static_cast<size_t> (due)].time <= now)
        ++due;

    // Starting a voice never schedules, so the due events can be read in place.
    for (int i = 0; i < due; ++i)
    {
        const auto& e = events[static_cast<size_t> (i)];
        if (e.string >= 0)
            start (e, nullptr);
        else if (batchCount < maxBatch)
            batch[batchCount++] = e;
    }
    // Copying forward over the overlap is fine because the target lies before the source. That
    // needs at least one due event, which renderBlock() checks before calling.
    std::copy (events.begin() + due, events.begin() + eventCount, events.begin());
    eventCount -= due;
    if (batchCount > 0)
        assignMidiBatch (batch, batchCount);
}

void GuitarEngine::advanceSmoothers() noexcept
{
    // Takes one step per call, so it must be called for one sample only while anything glides.
    // When the last glide ends, the flag falls with the final values already in place and the next
    // run can be long.
    blendNow = microphoneBlend.getNextValue();
    noiseLevelNow = releaseNoiseLevel.getNextValue();
    gestureLevelNow = gestureLevel.getNextValue();
    smoothersMoving = microphoneBlend.isSmoothing() || releaseNoiseLevel.isSmoothing() || gestureLevel.isSmoothing();
}

//==============================================================================================
// A block is cut into runs at every sample where something besides the voices changes (a due
// event or auto-pick step, a moving smoother). Inside a run each voice renders all its samples in
// one loop with its state in registers, adding into the run's buffers; per sample the sum is
// still formed in the order of one sample at a time (gestures, release noises, string voices by
// slot, cut voices), so the output does not depend on where a block is cut.
void GuitarEngine::renderBlock (float* left, float* right, int count) noexcept
{
    int done = 0;
    while (done < count)
    {
        // The auto-pick step comes first, so an event it places at the present time is still
        // started in this sample. The run length is measured after both, against what lies ahead.
        if (settings.arp && ! arpStopped && nextStep <= static_cast<double> (now))
            autoPickStep();
        if (eventCount > 0 && events[0].time <= now)
            startDueEvents();
        if (smoothersMoving)
            advanceSmoothers();
        const int n = smoothersMoving ? 1 : runLength (count - done);
        renderRun (left + done, right + done, n);
        done += n;
    }
}

// How many samples from now on need nothing but the voices: up to the next event or auto-pick step.
int GuitarEngine::runLength (int wanted) const noexcept
{
    int n = std::min (wanted, maxRun);
    if (eventCount > 0)
        n = static_cast<int> (std::min<std::int64_t> (n, events[0].time - now));
    if (settings.arp && ! arpStopped)
    {
        // A step is due at the first whole sample time that is not earlier than nextStep.
        const double untilStep = std::ceil (nextStep) - static_cast<double> (now);
        if (untilStep < n)
            n = static_cast<int> (untilStep);
    }
    // At least one sample, so renderBlock() always moves on.
    return std::max (1, n);
}

bool GuitarEngine::vibratoWanted() const noexcept
{
    for (int i = 0; i < voiceCount; ++i)
    {
        const auto& v = voices[static_cast<size_t> (i)];
        // A voice counts while its own smoothed pressure still dies away, even after its channel
        // has stopped vibrating.
        if (v.pickup != nullptr && (v.vibrating || channels[static_cast<size_t> (v.channel - 1)].vibrates))
            return true;
    }
    return false;
}

void GuitarEngine::renderRun (float* left, float* right, int count) noexcept
{
    // The output is overwritten, not added to: both buffers start from +0 and each renderer below
    // adds its share.
    std::fill_n (left, count, 0.0f);
    std::fill_n (right, count, 0.0f);

    // The vibrato oscillator at each sample of the run, when some voice follows it.
    float vibrato[maxRun];
    const bool vibratoUsed = voiceCount > 0 && vibratoWanted();
    // The oscillator moves on even when no voice follows it, so its phase depends on time alone. A
    // run may begin or end inside a batch, so k is the place within the batch. The vibrato array
    // is filled only when wanted; the renderers read it only for vibrating voices.
    for (int j = 0; j < count;)
    {
        if (now + j - lfoBatchStart >= lfoBatch)
            advanceVibrato();
        const auto k = static_cast<int> (now + j - lfoBatchStart);
        const int batch = std::min (count - j, lfoBatch - k);
        if (vibratoUsed)
            for (int q = 0; q < batch; ++q)
                vibrato[j + q] = static_cast<float> (lfoSin * lfoTurnCos[static_cast<size_t> (k + q)]
                                                     + lfoCos * lfoTurnSin[static_cast<size_t> (k + q)]);
        j += batch;
    }

    if (gestureVoiceCount > 0)
        renderGestures (left, right, count);
    if (releaseVoiceCount > 0)
        renderReleaseNoises (left, right, count);
    // A voice that ended within the run is not counted. The number is stored only when it changes,
    // which spares an atomic write per run.
    const int sounding = voiceCount > 0 ? renderStrings (left, right, count, vibrato) : 0;
    if (cutVoiceCount > 0)
        renderCutVoices (left, right, count);

    if (sounding != publishedActive)
    {
        publishedActive = sounding;
        activeVoices.store (sounding, std::memory_order_relaxed);
    }
    // Last, because the vibrato above measures its place from the start of the run.
    now += count;
}

void GuitarEngine::renderGestures (float* left, float* right, int count) noexcept
{
    const float mb = blendNow, gl = gestureLevelNow;
    bool finished = false;
    for (int i = 0; i < gestureVoiceCount; ++i)
    {
        auto& v = gestureVoices[static_cast<size_t> (i)];
        if (v.pickup == nullptr)
            continue;
        const auto& p = *v.pickup;
        // With the blend at 0 the microphone recording is not read at all.
        const auto* microphone = mb != 0.0f ? v.microphone : nullptr;
        const float volume = channelState (v.channel).volume;
        double position = v.position;
        float amplitude = v.amplitude;
        for (int j = 0; j < count; ++j)
        {
            // Tested before the sample is read, so a gesture faded out by a bank change frees its
            // slot without sounding again.
            if (position >= p.frames - 2 || amplitude <= 0.0f)
            {
                v.pickup = nullptr;
                finished = true;
                break;
            }
            // One millisecond of fade-in, measured in the recording's own frames from where it
            // starts.
            const float fade = juce::jlimit (0.0f, 1.0f, static_cast<float> ((position - p.start) / (p.sampleRate * 0.001)));
            const float g = amplitude * v.gain * gl * fade * volume;
            float x = p.interpolate (0, position);
            if (microphone != nullptr)
                x = x * (1.0f - mb) + microphone->interpolate (0, position) * mb;
            left[j] += g * x;
            right[j] += g * x;
            position += v.increment;
            amplitude = std::max (0.0f, amplitude - v.fadeStep);
        }
        v.position = position;
        v.amplitude = amplitude;
    }

    // Only empty slots at the end are cut off. Closing gaps in the middle would move voices to
    // other slots and change the order of summing.
    if (finished)
        while (gestureVoiceCount > 0 && gestureVoices[static_cast<size_t> (gestureVoiceCount - 1)].pickup == nullptr)
            --gestureVoiceCount;
}

void GuitarEngine::renderReleaseNoises (float* left, float* right, int count) noexcept
{
    bool finished = false;
    // The first callback renders up to four noises of one kind side by side, the second a single
    // slot. Each reports how many samples it gave, and fewer than count means that noise has
    // ended. Kind 3 is the one mixed with the microphone.
    walkVoices (releaseVoices, releaseVoiceCount, count,
                [&] (const int* slots, int lanes, int kind) {
                    int rendered[4];
                    if (lanes > 1)
                        kind == 3 ? renderReleaseGroup<true> (slots, lanes, left, right, count, rendered)
                                  : renderReleaseGroup<false> (slots, lanes, left, right, count, rendered);
                    else
                        rendered[0] = renderReleaseNoise (slots[0], left, right, count);
                    for (int k = 0; k < lanes; ++k)
                        finished = finished || rendered[k] < count;
                },
                [&] (int slot) {
                    if (renderReleaseNoise (slot, left, right, count) < count)
                        finished = true;
                });

    if (finished)
        while (releaseVoiceCount > 0 && releaseVoices[static_cast<size_t> (releaseVoiceCount - 1)].pickup == nullptr)
            --releaseVoiceCount;
}

// Plays one release noise and returns the samples done before its end. The group version calls it
// for single samples at the edges, so both must give the same result for a sample.
int GuitarEngine::renderReleaseNoise (int slot, float* left, float* right, int count) noexcept
{
    auto& v = releaseVoices[static_cast<size_t> (slot)];
    const float mb = blendNow, rn = noiseLevelNow;
    const double last = v.pickup->frames - 2;
    const double frames = v.pickup->frames;
    const double increment = v.increment;
    double position = v.position;
    int j = 0;
    if (rn == 0.0f)
    {
        // Muted: silent, but the noise keeps its place in time.
        for (; j < count && position < last; ++j)
            position += increment;
    }
    else
    {
        const RecordingReader pickup = v.pickupReader;
        const RecordingReader microphone = v.microphoneReader;
        const bool blending = v.microphone != nullptr && mb != 0.0f;
        const float gain = v.gain * rn;
        const float volume = channelState (v.channel).volume;
        const float fadeIn = releaseFadeInScale, fadeOut = fadeOutScale;
        for (; j < count && position < last; ++j)
        {
            const float g = gain * juce::jlimit (0.0f, 1.0f, static_cast<float> (position) * fadeIn)
                          * juce::jlimit (0.0f, 1.0f, static_cast<float> (frames - position) * fadeOut) * volume;
            float l, r;
            pickup.read (position, l, r);
            if (blending)
            {
                float ml, mr;
                microphone.read (position, ml, mr);
                l = l * (1.0f - mb) + ml * mb;
                r = r * (1.0f - mb) + mr * mb;
            }
            left[j] += g * l;
            right[j] += g * r;
            position += increment;
        }
    }
    v.position = position;
    if (j < count)
        v.pickup = nullptr;   // reached its end
    return j;
}

int GuitarEngine::renderStrings (float* left, float* right, int count, const float* vibrato) noexcept
{
    const bool blending = blendNow != 0.0f;
    int sounding = 0;
    bool finished = false;
    // A voice that filled the whole run is still sounding; a shorter one has ended and may allow
    // the slot range to shrink.
    auto account = [&] (int rendered) {
        voiceSamples += rendered;
        if (rendered == count)
            ++sounding;
        else
            finished = true;
    };
    // The kind selects the group code: 2 is stereo, 3 is mono mixed with the microphone and the
    // rest is plain mono. A group of one uses renderStringAlone(), which takes four successive
    // samples of one voice instead of one sample of four voices.
    walkVoices (voices, voiceCount, count,
                [&] (const int* slots, int lanes, int kind) {
                    int rendered[4];
                    if (lanes > 1)
                        kind == 2   ? renderStringGroup<true, false> (slots, lanes, left, right, count, vibrato, rendered)
                        : kind == 3 ? renderStringGroup<false, true> (slots, lanes, left, right, count, vibrato, rendered)
                                    : renderStringGroup<false, false> (slots, lanes, left, right, count, vibrato, rendered);
                    else
                        rendered[0] = kind == 2   ? renderStringAlone<true, false> (slots[0], left, right, count, vibrato)
                                      : kind == 3 ? renderStringAlone<false, true> (slots[0], left, right, count, vibrato)
                                                  : renderStringAlone<false, false> (slots[0], left, right, count, vibrato);
                    for (int k = 0; k < lanes; ++k)
                        account (rendered[k]);
                },
                [&] (int slot) {
                    // Single slots choose among four versions, so the inner loop needs no test for
                    // stereo or microphone. A voice whose blend is at 0 takes the version without
                    // microphone.
                    const auto& v = voices[static_cast<size_t> (slot)];
                    const bool microphone = blending && v.microphone != nullptr;
                    account (v.stereo ? (microphone ? renderString<true, true> (slot, left, right, count, vibrato)
                                                    : renderString<true, false> (slot, left, right, count, vibrato))
                                      : (microphone ? renderString<false, true> (slot, left, right, count, vibrato)
                                                    : renderString<false, false> (slot, left, right, count, vibrato)));
                });

    // The remaining slots keep their numbers, which voiceOfString relies on.
    if (finished)
        while (voiceCount > 0 && voices[static_cast<size_t> (voiceCount - 1)].pickup == nullptr)
            --voiceCount;
    return sounding;
}

#if KOLVAR_READER_SSE
namespace
{
    inline __m128 select (__m128 mask, __m128 a, __m128 b) noexcept
    {
        // Takes a where the mask is set and b elsewhere. It works bit by bit, so each mask lane
        // has to be all ones or all zeros, as comparisons give.
        return _mm_or_ps (_mm_and_ps (mask, a), _mm_andnot_ps (mask, b));
    }
    // Two double-lane masks (lanes 0-1 and 2-3) as one float-lane mask.
    inline __m128 narrow (__m128d m01, __m128d m23) noexcept
    {
        return _mm_shuffle_ps (_mm_castpd_ps (m01), _mm_castpd_ps (m23), _MM_SHUFFLE (2, 0, 2, 0));
    }
    inline int laneBits (__m128d m01, __m128d m23) noexcept
    {
        // Bit k stands for lane k, matching the bits of the alive masks: lanes 0 and 2 set give 5.
        return _mm_movemask_pd (m01) | (_mm_movemask_pd (m23) << 2);
    }
    inline __m128 toFloat (__m128d a01, __m128d a23) noexcept
    {
        return _mm_movelh_ps (_mm_cvtpd_ps (a01), _mm_cvtpd_ps (a23));
    }
    inline __m128 laneMask (int bits) noexcept
    {
        return _mm_castsi128_ps (_mm_setr_epi32 ((bits & 1) != 0 ? -1 : 0, (bits & 2) != 0 ? -1 : 0,
                                                 (bits & 4) != 0 ? -1 : 0, (bits & 8) != 0 ? -1 : 0));
    }
    inline __m128d within (__m128d x, __m128d low, __m128d high) noexcept   // low <= x < high
    {
        return _mm_and_pd (_mm_cmpge_pd (x, low), _mm_cmplt_pd (x, high));
    }
    // Adds the four lanes into one sample of each side, lane 0 first, as four voices one after
    // another would. A silent lane holds +0, which leaves any sum unchanged (a sum from +0 on is
    // never -0).
    inline void addLanes (__m128 x, __m128 y, float& left, float& right) noexcept
    {
        alignas (16) float laneLeft[4], laneRight[4];
        _mm_store_ps (laneLeft, x);
        _mm_store_ps (laneRight, y);
        float l = left, r = right;
        for (int k = 0; k < 4; ++k)
        {
            l += laneLeft[k];
            r += laneRight[k];
        }
        left = l;
        right = r;
    }
} // namespace

// Sorts a voice into a kind that can be rendered side by side: 1 plain mono, 2 stereo, 3 mono with
// microphone, 0 none. Vibrating voices get 0 because the group code moves each lane by a fixed
// step per sample. The kinds also differ by how the frames are stored, as each uses its own
// four-lane read.
int GuitarEngine::groupKind (const Voice& v) const noexcept
{
    if (v.vibrating || channels[static_cast<size_t> (v.channel - 1)].vibrates)
        return 0;
    if (blendNow != 0.0f && v.microphone != nullptr)
        return v.pickupReader.monoWide() && v.microphoneReader.monoWide() && ! v.stereo ? 3 : 0;
    if (v.pickupReader.monoWide() && ! v.stereo)
        return 1;
    if (v.pickupReader.stereoNarrow() && v.stereo)
        return 2;
    return 0;
}

int GuitarEngine::groupKind (const ReleaseVoice& v) const noexcept
{
    // A muted noise only moves its position, which renderReleaseNoise() handles, so it takes no
    // part in groups.
    if (! v.pickupReader.monoWide() || noiseLevelNow == 0.0f)
        return 0;
    if (blendNow != 0.0f && v.microphone != nullptr)
        return v.microphoneReader.monoWide() ? 3 : 0;
    return 1;
}

// One sample of up to four noises per pass, summed lane by lane in slot order. Wherever a lane
// cannot be read plainly, that sample is handed to renderReleaseNoise() for every lane still
// alive, so edges and endings are handled in one place.
template <bool blended>
void GuitarEngine::renderReleaseGroup (const int* slots, int lanes, float* left, float* right, int count, int* rendered) noexcept
{
    alignas (16) double position[4] {}, step[4] {}, low[4] {}, high[4] {}, frames[4] {};
    alignas (16) float gain[4] {}, volume[4] {};
    const std::uint8_t* pcm[4] {};
    const std::uint8_t* microphone[4] {};
    int alive = 0;
    for (int k = 0; k < lanes; ++k)
    {
        const auto& v = releaseVoices[static_cast<size_t> (slots[k])];
        position[k] = v.position;
        step[k] = v.increment;
        // From low up to high both recordings read plainly and the noise has not ended. With the
        // microphone mixed in, that is the stretch the two have in common.
        low[k] = v.pickupReader.plainLow();
        high[k] = std::min (static_cast<double> (v.pickup->frames - 2), v.pickupReader.plainHigh());
        if constexpr (blended)
        {
            low[k] = std::max (low[k], v.microphoneReader.plainLow());
            high[k] = std::min (high[k], v.microphoneReader.plainHigh());
            microphone[k] = v.microphoneReader.frames();
        }
        frames[k] = v.pickup->frames;
        gain[k] = v.gain * noiseLevelNow;
        volume[k] = channelState (v.channel).volume;
        pcm[k] = v.pickupReader.frames();
        rendered[k] = count;
        alive |= 1 << k;
    }

    __m128d p01 = _mm_load_pd (position), p23 = _mm_load_pd (position + 2);
    const __m128d step01 = _mm_load_pd (step), step23 = _mm_load_pd (step + 2);
    const __m128d low01 = _mm_load_pd (low), low23 = _mm_load_pd (low + 2);
    const __m128d high01 = _mm_load_pd (high), high23 = _mm_load_pd (high + 2);
    const __m128d frames01 = _mm_load_pd (frames), frames23 = _mm_load_pd (frames + 2);
    const __m128 g0 = _mm_load_ps (gain), vol = _mm_load_ps (volume);
    const __m128 fadeIn = _mm_set1_ps (releaseFadeInScale), fadeOut = _mm_set1_ps (fadeOutScale);
    const __m128 zero = _mm_setzero_ps(), one = _mm_set1_ps (1.0f);
    const __m128 mb = _mm_set1_ps (blendNow), rest = _mm_set1_ps (1.0f - blendNow);
    __m128 sounding = laneMask (alive);

    for (int j = 0; j < count; ++j)
    {
        // Only lanes in use are compared. An unused lane has low and high at 0 and would always
        // fail.
        if ((laneBits (within (p01, low01, high01), within (p23, low23, high23)) & alive) != alive)
        {
            // A lane at an edge of its recording or its end: this sample voice by voice.
            _mm_store_pd (position, p01);
            _mm_store_pd (position + 2, p23);
            for (int k = 0; k < lanes; ++k)
            {
                if ((alive & (1 << k)) == 0)
                    continue;
                releaseVoices[static_cast<size_t> (slots[k])].position = position[k];
                if (renderReleaseNoise (slots[k], left + j, right + j, 1) == 0)
                {
                    // The lane is out for good: its pointers go and the mask below silences it,
                    // and j samples were rendered before it ended. The others read back the
                    // position that renderReleaseNoise() advanced.
                    alive &= ~(1 << k);
                    pcm[k] = microphone[k] = nullptr;
                    rendered[k] = j;
                }
                else
                {
                    position[k] = releaseVoices[static_cast<size_t> (slots[k])].position;
                }
            }
            if (alive == 0)
                return;
            sounding = laneMask (alive);
            p01 = _mm_load_pd (position);
            p23 = _mm_load_pd (position + 2);
            // The single-sample calls have already added and moved on, so the vector part must be
            // skipped.
            continue;
        }

        // Both fades are clamped to 0-1 and multiplied in the order renderReleaseNoise() uses, so
        // changing between the two paths leaves no step in the sound.
        const __m128 in = _mm_min_ps (_mm_max_ps (_mm_mul_ps (toFloat (p01, p23), fadeIn), zero), one);
        const __m128 out = _mm_min_ps (_mm_max_ps (_mm_mul_ps (toFloat (_mm_sub_pd (frames01, p01), _mm_sub_pd (frames23, p23)), fadeOut), zero), one);
        const __m128 g = _mm_mul_ps (_mm_mul_ps (_mm_mul_ps (g0, in), out), vol);
        __m128 l = RecordingReader::readMono24x4 (pcm, p01, p23);
        if constexpr (blended)
            l = _mm_add_ps (_mm_mul_ps (l, rest), _mm_mul_ps (RecordingReader::readMono24x4 (microphone, p01, p23), mb));
        const __m128 x = _mm_and_ps (_mm_mul_ps (g, l), sounding);
        addLanes (x, x, left[j], right[j]);
        p01 = _mm_add_pd (p01, step01);
        p23 = _mm_add_pd (p23, step23);
    }

    // Ended lanes are left out: their voices were finished by renderReleaseNoise() and the slot is
    // already free.
    _mm_store_pd (position, p01);
    _mm_store_pd (position + 2, p23);
    for (int k = 0; k < lanes; ++k)
        if ((alive & (1 << k)) != 0)
            releaseVoices[static_cast<size_t> (slots[k])].position = position[k];
}

// The four-voice form of renderString(), without vibrato. The constant values of each voice are
// loaded once, while position, amplitude, gate and filter memory live in registers. They go back
// to the voices only for a sample done voice by voice and at the end. A formula changed here has
// to change in renderString() and renderStringAlone() too.
template <bool stereo, bool blended>
void GuitarEngine::renderStringGroup (const int* slots, int lanes, float* left, float* right, int count, const float* vibrato,
                                      int* rendered) noexcept
{
    // All zeros at first, so a lane without a voice computes harmless values that the sounding
    // mask then removes.
    alignas (16) double position[4] {}, step[4] {}, low[4] {}, high[4] {}, steadyFrom[4] {}, steadyTo[4] {}, start[4] {},
        frames[4] {}, attackFrames[4] {};
    alignas (16) float amplitude[4] {}, gate[4] {}, progress[4] {}, tone[4] {}, toneRight[4] {}, gateFrom[4] {}, gateTo[4] {}, gateStep[4] {},
        level[4] {}, volume[4] {}, decay[4] {}, attack[4] {}, attackScale[4] {};
    const std::uint8_t* pcm[4] {};
    const std::uint8_t* microphone[4] {};
    int alive = 0;
    for (int k = 0; k < lanes; ++k)
    {
        const auto& v = voices[static_cast<size_t> (slots[k])];
        const auto& ch = channels[static_cast<size_t> (v.channel - 1)];
        step[k] = static_cast<double> (ch.pitchBend) * v.increment;
        low[k] = v.pickupReader.plainLow();
        high[k] = std::min (v.endFrame, v.pickupReader.plainHigh());   // also where the voice ends
        if constexpr (blended)
        {
            low[k] = std::max (low[k], v.microphoneReader.plainLow());
            high[k] = std::min (high[k], v.microphoneReader.plainHigh());
            microphone[k] = v.microphoneReader.frames();
        }
        steadyFrom[k] = v.steadyFrom;
        steadyTo[k] = v.steadyTo;
        start[k] = v.startFrame;
        frames[k] = v.frameCount;
        attackFrames[k] = v.attackFrames;
        gateFrom[k] = v.gateFrom;
        gateTo[k] = v.gateTo;
        gateStep[k] = v.gateStep;
        level[k] = v.level;
        volume[k] = ch.volume;
        decay[k] = v.decay;
        attack[k] = v.attack;
        attackScale[k] = v.attackScale;
        pcm[k] = v.pickupReader.frames();
        rendered[k] = count;
        alive |= 1 << k;
    }
    // gather and scatter have to cover the same fields. One missing from either would go back to
    // an old value after each sample done voice by voice.
    auto gather = [&] {
        for (int k = 0; k < lanes; ++k)
            if ((alive & (1 << k)) != 0)
            {
                const auto& v = voices[static_cast<size_t> (slots[k])];
                position[k] = v.position;
                amplitude[k] = v.amplitude;
                gate[k] = v.gate;
                progress[k] = v.gateProgress;
                tone[k] = v.toneLeft;
                toneRight[k] = v.toneRight;
            }
    };
    auto scatter = [&] {
        for (int k = 0; k < lanes; ++k)
            if ((alive & (1 << k)) != 0)
            {
                auto& v = voices[static_cast<size_t> (slots[k])];
                v.position = position[k];
                v.amplitude = amplitude[k];
                v.gate = gate[k];
                v.gateProgress = progress[k];
                v.toneLeft = tone[k];
                v.toneRight = stereo ? toneRight[k] : tone[k];   // mono: both sides filter alike
            }
    };
    gather();

    const __m128d step01 = _mm_load_pd (step), step23 = _mm_load_pd (step + 2);
    const __m128d low01 = _mm_load_pd (low), low23 = _mm_load_pd (low + 2);
    const __m128d high01 = _mm_load_pd (high), high23 = _mm_load_pd (high + 2);
    const __m128d steadyFrom01 = _mm_load_pd (steadyFrom), steadyFrom23 = _mm_load_pd (steadyFrom + 2);
    const __m128d steadyTo01 = _mm_load_pd (steadyTo), steadyTo23 = _mm_load_pd (steadyTo + 2);
    const __m128d start01 = _mm_load_pd (start), start23 = _mm_load_pd (start + 2);
    const __m128d frames01 = _mm_load_pd (frames), frames23 = _mm_load_pd (frames + 2);
    const __m128d attackFrames01 = _mm_load_pd (attackFrames), attackFrames23 = _mm_load_pd (attackFrames + 2);
    const __m128d fadeOutLong = _mm_set1_pd (fadeOutLength), fadeInLong = _mm_set1_pd (static_cast<double> (fadeInLength));
    const __m128 from = _mm_load_ps (gateFrom), to = _mm_load_ps (gateTo), moveStep = _mm_load_ps (gateStep);
    const __m128 gain = _mm_load_ps (level), vol = _mm_load_ps (volume), fall = _mm_load_ps (decay);
    const __m128 bright = _mm_load_ps (attack), brightFall = _mm_load_ps (attackScale);
    const __m128 c = _mm_set1_ps (toneCoefficient), pass = _mm_set1_ps (1.0f - toneCoefficient);
    const __m128 palmCut = _mm_set1_ps (-0.82f * settings.palm);
    const __m128 fadeOutGain = _mm_set1_ps (fadeOutScale), fadeInGain = _mm_set1_ps (fadeInScale);
    const __m128 floor = _mm_set1_ps (audibleFloor), zero = _mm_setzero_ps(), one = _mm_set1_ps (1.0f);
    const __m128 two = _mm_set1_ps (2.0f), three = _mm_set1_ps (3.0f);
    const __m128 mb = _mm_set1_ps (blendNow), rest = _mm_set1_ps (1.0f - blendNow);

    __m128d p01 = _mm_load_pd (position), p23 = _mm_load_pd (position + 2);
    __m128 amp = _mm_load_ps (amplitude), g8 = _mm_load_ps (gate), prog = _mm_load_ps (progress), lowPass = _mm_load_ps (tone),
           lowPassRight = _mm_load_ps (toneRight);
    __m128 sounding = laneMask (alive);

    for (int j = 0; j < count; ++j)
    {
        const __m128 ag = _mm_mul_ps (amp, g8);
        // A lane may go on when it reads plainly, has not reached its end and is still above the
        // audible floor. These are the ending tests of renderString() plus the reader's own range.
        const int fine = laneBits (within (p01, low01, high01), within (p23, low23, high23)) & _mm_movemask_ps (_mm_cmpge_ps (ag, floor));
        if ((fine & alive) != alive)
        {
            // A lane ends here or reads an edge of its recording: this sample voice by voice.
            _mm_store_pd (position, p01);
            _mm_store_pd (position + 2, p23);
            _mm_store_ps (amplitude, amp);
            _mm_store_ps (gate, g8);
            _mm_store_ps (progress, prog);
            _mm_store_ps (tone, lowPass);
            _mm_store_ps (toneRight, lowPassRight);
            scatter();
            // A return of 0 means the voice ended before this sample, and renderString() has
            // already freed its slot. Lanes are visited in order, which keeps the order of
            // summing.
            for (int k = 0; k < lanes; ++k)
                if ((alive & (1 << k)) != 0 && renderString<stereo, blended> (slots[k], left + j, right + j, 1, vibrato + j) == 0)
                {
                    alive &= ~(1 << k);
                    pcm[k] = microphone[k] = nullptr;
                    rendered[k] = j;
                }
            if (alive == 0)
                return;
            // The calls above advanced the voices in memory, so the registers have to be loaded
            // again before the next pass.
            gather();
            sounding = laneMask (alive);
            p01 = _mm_load_pd (position);
            p23 = _mm_load_pd (position + 2);
            amp = _mm_load_ps (amplitude);
            g8 = _mm_load_ps (gate);
            prog = _mm_load_ps (progress);
            lowPass = _mm_load_ps (tone);
            lowPassRight = _mm_load_ps (toneRight);
            continue;
        }

        __m128 g = _mm_mul_ps (_mm_mul_ps (ag, gain), vol);
        __m128 b = palmCut;
        const __m128d steady01 = within (p01, steadyFrom01, steadyTo01), steady23 = within (p23, steadyFrom23, steadyTo23);
        // Skipped while all lanes are in their steady middle. Otherwise the fades are worked out
        // for all four and the masks apply them only where due, as a lane cannot branch by itself.
        if ((laneBits (steady01, steady23) & alive) != alive)
        {
            const __m128 unsteady = _mm_andnot_ps (narrow (steady01, steady23), sounding);
            const __m128d remaining01 = _mm_sub_pd (frames01, p01), remaining23 = _mm_sub_pd (frames23, p23);
            const __m128d since01 = _mm_sub_pd (p01, start01), since23 = _mm_sub_pd (p23, start23);
            const __m128 since = toFloat (since01, since23);
            // 8 ms before the end, 0.3 ms after the start, and the attack brightness for 65 ms.
            const __m128 ending = _mm_and_ps (unsteady, narrow (_mm_cmplt_pd (remaining01, fadeOutLong), _mm_cmplt_pd (remaining23, fadeOutLong)));
            g = select (ending, _mm_mul_ps (g, _mm_max_ps (_mm_mul_ps (toFloat (remaining01, remaining23), fadeOutGain), zero)), g);
            const __m128 starting = _mm_and_ps (unsteady, narrow (_mm_cmplt_pd (since01, fadeInLong), _mm_cmplt_pd (since23, fadeInLong)));
            g = select (starting, _mm_mul_ps (g, _mm_mul_ps (since, fadeInGain)), g);
            const __m128 attacking = _mm_and_ps (unsteady, narrow (_mm_cmplt_pd (since01, attackFrames01), _mm_cmplt_pd (since23, attackFrames23)));
            b = select (attacking, _mm_add_ps (palmCut, _mm_mul_ps (_mm_sub_ps (one, _mm_mul_ps (since, brightFall)), bright)), b);
        }

        __m128 l, r;
        if constexpr (stereo)
            RecordingReader::readStereo16x4 (pcm, p01, p23, l, r);
        else
            l = r = RecordingReader::readMono24x4 (pcm, p01, p23);
        if constexpr (blended)
            l = _mm_add_ps (_mm_mul_ps (l, rest), _mm_mul_ps (RecordingReader::readMono24x4 (microphone, p01, p23), mb));
        // The low-pass remembers its last output. What it removes, l - lowPass, is added back
        // times b: 0 leaves the sound as it is, and palm 1 gives -0.82, which leaves 18 % of those
        // highs.
        lowPass = _mm_add_ps (_mm_mul_ps (pass, l), _mm_mul_ps (c, lowPass));
        const __m128 x = _mm_and_ps (_mm_mul_ps (_mm_add_ps (l, _mm_mul_ps (b, _mm_sub_ps (l, lowPass))), g), sounding);
        if constexpr (stereo)
        {
            lowPassRight = _mm_add_ps (_mm_mul_ps (pass, r), _mm_mul_ps (c, lowPassRight));
            addLanes (x, _mm_and_ps (_mm_mul_ps (_mm_add_ps (r, _mm_mul_ps (b, _mm_sub_ps (r, lowPassRight))), g), sounding), left[j], right[j]);
        }
        else
        {
            addLanes (x, x, left[j], right[j]);
        }

        p01 = _mm_add_pd (p01, step01);
        p23 = _mm_add_pd (p23, step23);
        amp = _mm_mul_ps (amp, fall);
        const __m128 moving = _mm_cmplt_ps (prog, one);
        if ((_mm_movemask_ps (moving) & alive) != 0)
        {
            // The gate follows q * q * (3 - 2q), flat at both ends so that a fade starts and stops
            // without a corner: q = 0.25 gives 0.156 and q = 0.5 gives 0.5. Lanes at rest keep
            // their gate.
            const __m128 q = _mm_min_ps (_mm_add_ps (prog, moveStep), one);
            const __m128 shaped = _mm_add_ps (from, _mm_mul_ps (_mm_mul_ps (_mm_mul_ps (_mm_sub_ps (to, from), q), q),
                                                                _mm_sub_ps (three, _mm_mul_ps (two, q))));
            prog = select (moving, q, prog);
            g8 = select (moving, shaped, g8);
        }
    }

    _mm_store_pd (position, p01);
    _mm_store_pd (position + 2, p23);
    _mm_store_ps (amplitude, amp);
    _mm_store_ps (gate, g8);
    _mm_store_ps (progress, prog);
    _mm_store_ps (tone, lowPass);
    _mm_store_ps (toneRight, lowPassRight);
    scatter();
}
// A voice on its own: four of its samples at once wherever no fade applies and the recording reads
// plainly, the rest sample by sample. The recurrences (position, amplitude, gate, tone filter)
// still advance one sample after the other; only the independent work goes side by side.
template <bool stereo, bool blended>
int GuitarEngine::renderStringAlone (int slot, float* left, float* right, int count, const float* vibrato) noexcept
{
    auto& v = voices[static_cast<size_t> (slot)];
    const auto& ch = channels[static_cast<size_t> (v.channel - 1)];
    // The test of four samples below looks only at the first and the last position, which is
    // enough because positions grow.
    const double step = static_cast<double> (ch.pitchBend) * v.increment;   // above 0: positions only grow
    double low = v.pickupReader.plainLow();
    double high = std::min (v.pickupReader.plainHigh(), v.endFrame);
    if constexpr (blended)
    {
        low = std::max (low, v.microphoneReader.plainLow());
        high = std::min (high, v.microphoneReader.plainHigh());
    }
    const std::uint8_t* const twin = v.microphoneReader.frames();
    const std::uint8_t* const twin4[4] = { twin, twin, twin, twin };
    const __m128 mb = _mm_set1_ps (blendNow), rest = _mm_set1_ps (1.0f - blendNow);
    const double fadeInEnd = static_cast<double> (fadeInLength), fadeOutStart = fadeOutLength;
    const std::uint8_t* const pcm = v.pickupReader.frames();
    // The same recording in all four lanes; here the lanes are four successive positions of one
    // voice.
    const std::uint8_t* const pcm4[4] = { pcm, pcm, pcm, pcm };
    const float decay = v.decay, gateFrom = v.gateFrom, gateTo = v.gateTo, gateStep = v.gateStep;
    const __m128 gain = _mm_set1_ps (v.level), vol = _mm_set1_ps (ch.volume);
    const __m128 pass = _mm_set1_ps (1.0f - toneCoefficient), palmCut = _mm_set1_ps (-0.82f * settings.palm);
    const __m128 floor = _mm_set1_ps (audibleFloor), one = _mm_set1_ps (1.0f);
    const __m128 bright = _mm_set1_ps (v.attack), brightFall = _mm_set1_ps (v.attackScale);
    const __m128d startFrame = _mm_set1_pd (v.startFrame), attackFrames = _mm_set1_pd (v.attackFrames);
    const __m128d steadyFrom = _mm_set1_pd (v.steadyFrom), steadyTo = _mm_set1_pd (v.steadyTo);
    const float c = toneCoefficient;

    int j = 0;
    while (j < count)
    {
        // Read from the voice on each pass, because renderString() moves the voice on between
        // passes.
        double p = v.position;
        float a = v.amplitude, gate = v.gate, progress = v.gateProgress, tone = v.toneLeft, toneRight = v.toneRight;
        for (; j + 4 <= count; j += 4)
        {
            // Added one after another rather than as p + 2 * step, so rounding matches the
            // single-sample loop exactly.
            const double p1 = p + step, p2 = p1 + step, p3 = p2 + step;
            // All four samples must read plainly and lie between the two edge fades, so only the
            // attack brightness is left to handle inside.
            if (! (p >= low && p3 < high && p - v.startFrame >= fadeInEnd && v.frameCount - p3 >= fadeOutStart))
                break;
            float q = progress;
            auto advanceGate = [&] (float g) {
                if (q < 1.0f)
                {
                    q = std::min (1.0f, q + gateStep);
                    g = gateFrom + (gateTo - gateFrom) * q * q * (3.0f - 2.0f * q);
                }
                return g;
            };
            const float a1 = a * decay, a2 = a1 * decay, a3 = a2 * decay;
            // The order matters: each call moves q on by one sample. The first sample uses the
            // gate as it stands, and the fourth call already gives the gate for the sample after
            // these four.
            const float g1 = advanceGate (gate), g2 = advanceGate (g1), g3 = advanceGate (g2), following = advanceGate (g3);
            const __m128 ag = _mm_mul_ps (_mm_setr_ps (gate, g1, g2, g3), _mm_setr_ps (a, a1, a2, a3));
            // If even one of the four is too quiet, none is used; renderString() then finds the
            // exact sample where the voice ends. Nothing has been written yet, so the break loses
            // nothing.
            if (_mm_movemask_ps (_mm_cmpge_ps (ag, floor)) != 15)
                break;

            const __m128d p01 = _mm_setr_pd (p, p1), p23 = _mm_setr_pd (p2, p3);
            const __m128 g = _mm_mul_ps (_mm_mul_ps (ag, gain), vol);
            __m128 b = palmCut;
            // The brightness may last beyond the fade-in and end among these four samples, so it
            // is masked for each of them.
            if (p - v.startFrame < v.attackFrames)
            {
                const __m128d since01 = _mm_sub_pd (p01, startFrame), since23 = _mm_sub_pd (p23, startFrame);
                const __m128 unsteady = _mm_andnot_ps (narrow (within (p01, steadyFrom, steadyTo), within (p23, steadyFrom, steadyTo)),
                                                       _mm_castsi128_ps (_mm_set1_epi32 (-1)));
                const __m128 attacking = _mm_and_ps (unsteady, narrow (_mm_cmplt_pd (since01, attackFrames), _mm_cmplt_pd (since23, attackFrames)));
                b = select (attacking, _mm_add_ps (palmCut, _mm_mul_ps (_mm_sub_ps (one, _mm_mul_ps (toFloat (since01, since23), brightFall)), bright)), b);
            }

            __m128 l, r;
            if constexpr (stereo)
                RecordingReader::readStereo16x4 (pcm4, p01, p23, l, r);
            else
                l = r = RecordingReader::readMono24x4 (pcm4, p01, p23);
            if constexpr (blended)
                l = _mm_add_ps (_mm_mul_ps (l, rest), _mm_mul_ps (RecordingReader::readMono24x4 (twin4, p01, p23), mb));
            alignas (16) float fed[4];
            _mm_store_ps (fed, _mm_mul_ps (pass, l));
            // Each filter output needs the one before, so this chain cannot run side by side. The
            // input part is multiplied in parallel first, and only the feedback goes one by one.
            const float t0 = fed[0] + c * tone, t1 = fed[1] + c * t0, t2 = fed[2] + c * t1, t3 = fed[3] + c * t2;
            const __m128 x = _mm_mul_ps (_mm_add_ps (l, _mm_mul_ps (b, _mm_sub_ps (l, _mm_setr_ps (t0, t1, t2, t3)))), g);
            // Unaligned access, since j can be any number here after a stretch of single samples.
            _mm_storeu_ps (left + j, _mm_add_ps (_mm_loadu_ps (left + j), x));
            if constexpr (stereo)
            {
                _mm_store_ps (fed, _mm_mul_ps (pass, r));
                const float u0 = fed[0] + c * toneRight, u1 = fed[1] + c * u0, u2 = fed[2] + c * u1, u3 = fed[3] + c * u2;
                const __m128 y = _mm_mul_ps (_mm_add_ps (r, _mm_mul_ps (b, _mm_sub_ps (r, _mm_setr_ps (u0, u1, u2, u3)))), g);
                _mm_storeu_ps (right + j, _mm_add_ps (_mm_loadu_ps (right + j), y));
                toneRight = u3;
            }
            else
            {
                _mm_storeu_ps (right + j, _mm_add_ps (_mm_loadu_ps (right + j), x));
                toneRight = t3;   // both sides read the same channel
            }

            tone = t3;
            p = p3 + step;
            a = a3 * decay;
            gate = following;
            progress = q;
        }
        // Written back before renderString() continues from the voice, and also when the run is
        // complete.
        v.position = p;
        v.amplitude = a;
        v.gate = gate;
        v.gateProgress = progress;
        v.toneLeft = tone;
        v.toneRight = toneRight;
        if (j >= count)
            break;

        // Sample by sample up to where four at once may go again: past the reader's first frames
        // or the fade-in, or a few samples on (a gate or level check); near the end, to the end.
        int run = count - j;
        // Leaves room for five more steps and one frame. If that still lies before the end and the
        // fade-out, something brief stopped the four and they are tried again after at most 4
        // samples; otherwise the rest of the run goes one by one.
        const double ahead = p + 5.0 * step + 1.0;
        // Enough samples to pass the edge, with a margin for rounding: 3 frames short at a step of
        // 1.5 gives 2 + 2 = 4. It is at least 1, so the loop moves on.
        if (p < low)
            run = static_cast<int> (std::min<double> (run, 2.0 + (low - p) / step));
        else if (p - v.startFrame < fadeInEnd)
            run = static_cast<int> (std::min<double> (run, 2.0 + (v.startFrame + fadeInEnd - p) / step));
        else if (ahead < high && v.frameCount - ahead >= fadeOutStart)
            run = std::min (run, 4);
        // Fewer samples than asked means the voice has ended and its slot is free, so it must not
        // be touched again.
        const int done = renderString<stereo, blended> (slot, left + j, right + j, run, vibrato + j);
        if (done < run)
            return j + done;
        j += run;
    }
    return count;
}

#else
// Without these instructions every voice reports 0, no kind for a group. The empty bodies below
// let the calls in the render callbacks compile.
int GuitarEngine::groupKind (const Voice&) const noexcept { return 0; }
int GuitarEngine::groupKind (const ReleaseVoice&) const noexcept { return 0; }
template <bool blended>
void GuitarEngine::renderReleaseGroup (const int*, int, float*, float*, int, int*) noexcept {}
template <bool stereo, bool blended>
void GuitarEngine::renderStringGroup (const int*, int, float*, float*, int, const float*, int*) noexcept {}
template <bool stereo, bool blended>
int GuitarEngine::renderStringAlone (int, float*, float*, int, const float*) noexcept { return 0; }
#endif


// Renders one voice sample by sample with every feature, and is the form the faster versions fall
// back on. It returns the samples done; fewer than count means the voice ended and was freed.
template <bool stereo, bool blending>
int GuitarEngine::renderString (int slot, float* left, float* right, int count, const float* vibrato) noexcept
{
    auto& v = voices[static_cast<size_t> (slot)];
    const auto& ch = channels[static_cast<size_t> (v.channel - 1)];

    // Everything that stays put over the run, out of memory the output stores might touch.
    const RecordingReader pickup = v.pickupReader;
    const RecordingReader microphone = v.microphoneReader;
    const float mb = blendNow;
    const float c = toneCoefficient;
    const float palmCut = -0.82f * settings.palm;
    const float level = v.level, volume = ch.volume, decay = v.decay;
    const float gateFrom = v.gateFrom, gateTo = v.gateTo, gateStep = v.gateStep;
    const float attack = v.attack, attackScale = v.attackScale;
    const double startFrame = v.startFrame, frameCount = v.frameCount, attackFrames = v.attackFrames;
    const double steadyFrom = v.steadyFrom, steadyTo = v.steadyTo, endFrame = v.endFrame;
    const float fadeIn = fadeInLength, fadeInGain = fadeInScale, fadeOutGain = fadeOutScale;
    const double fadeOut = fadeOutLength;
    const double increment = v.increment;
    const float pitchBend = ch.pitchBend;
    const double plainStep = static_cast<double> (pitchBend) * increment;
    // Vibrato: pressure and the mod wheel move the pitch at 5.2 Hz; the smoothed pressure dies
    // away after them.
    const bool channelVibrates = ch.vibrates;
    // The stronger of key and channel pressure counts. A voice without a key has only the
    // channel's, and the test also keeps -1 from being used as an index.
    const float pressure = v.key >= 0 ? std::max (ch.keyPressure[v.key], ch.pressure) : ch.pressure;
    const float wheel = ch.modWheel * 0.0025f;
    const float follow = vibratoCoefficient;

    double position = v.position;
    float amplitude = v.amplitude, gate = v.gate, gateProgress = v.gateProgress;
    float toneLeft = v.toneLeft, toneRight = v.toneRight;
    float vibratoDepth = v.vibratoDepth;
    bool vibrating = v.vibrating;

    int j = 0;
    for (; j < count; ++j)
    {
        // Tested before anything is added, so a voice that has already ended gives 0 samples.
        if (position >= endFrame || amplitude * gate < audibleFloor)
            break;

        float g = gate * amplitude * level * volume;
        float b = palmCut;
        // Written as the negated range test, so one comparison pair skips all three edge sums for
        // most of a note.
        if (! (position >= steadyFrom && position < steadyTo))
        {
            const double since = position - startFrame;
            if (const double remaining = frameCount - position; remaining < fadeOut)
                g *= std::max (0.0f, static_cast<float> (remaining) * fadeOutGain);   // 8 ms before the end
            if (since < fadeIn)
                g *= static_cast<float> (since) * fadeInGain;                         // 0.3 ms after the start
            // The recording's highs are boosted by the attack brightness for its first 65 ms.
            if (since < attackFrames)
                b += (1.0f - static_cast<float> (since) * attackScale) * attack;
        }

        float l, r;
        pickup.read (position, l, r);
        if constexpr (blending)
        {
            float ml, mr;
            microphone.read (position, ml, mr);
            l = l * (1.0f - mb) + ml * mb;
            r = r * (1.0f - mb) + mr * mb;
        }

        // Tone: what the one-pole low-pass takes away is added back scaled by the brightness.
        toneLeft = (1.0f - c) * l + c * toneLeft;
        if constexpr (stereo)
        {
            toneRight = (1.0f - c) * r + c * toneRight;
            left[j] += (l + b * (l - toneLeft)) * g;
            right[j] += (r + b * (r - toneRight)) * g;
        }
        else
        {
            // Both sides read the same channel, so they filter alike.
            toneRight = toneLeft;
            const float x = (l + b * (l - toneLeft)) * g;
            left[j] += x;
            right[j] += x;
        }

        if (channelVibrates || vibrating)
        {
            // Pressure is smoothed with a 15 ms time constant, so steps in it do not jump the
            // pitch. Below 1e-9 it is set to 0 and the voice returns to the plain step, where it
            // can join a group again.
            vibratoDepth = (1.0f - follow) * pressure + follow * vibratoDepth;
            vibrating = vibratoDepth >= 1.0e-9f;
            if (! vibrating)
                vibratoDepth = 0.0f;
            // At pressure 1 the speed swings by 1.45 %, about 25 cents either way; a wheel value
            // of 1 adds 0.25 %, about 4 cents.
            const float depth = vibratoDepth * 0.0145f + wheel;
            position += (depth * vibrato[j] + 1.0f) * pitchBend * increment;
        }
        else
        {
            position = position + plainStep;
        }

        amplitude *= decay;
        // Moved after the sample is written, so a new release is first heard one sample later.
        // groupKind voices follow the same order.
        if (gateProgress < 1.0f)
        {
            gateProgress = std::min (1.0f, gateProgress + gateStep);
            const float q = gateProgress;
            gate = gateFrom + (gateTo - gateFrom) * q * q * (3.0f - 2.0f * q);
        }
    }

    v.position = position;
    v.amplitude = amplitude;
    v.gate = gate;
    v.gateProgress = gateProgress;
    v.toneLeft = toneLeft;
    v.toneRight = toneRight;
    v.vibratoDepth = vibratoDepth;
    v.vibrating = vibrating;
    // After the state is stored, since this clears the string's entry and frees the slot. A string
    // already taken over by a newer voice keeps that one.
    if (j < count)
        forgetVoice (slot);   // reached its end or faded below hearing
    return j;
}

// Lets the copies made by cutAll() run out on a short straight fade. Level, brightness and step
// were fixed there; only the microphone blend and the tone coefficient are still read live.
void GuitarEngine::renderCutVoices (float* left, float* right, int count) noexcept
{
    const float mb = blendNow;
    const float c = toneCoefficient;
    const float step = cutStep;
    for (int i = 0; i < cutVoiceCount; ++i)
    {
        auto& v = cutVoices[static_cast<size_t> (i)];
        if (v.fade <= 0.0f)
            continue;
        const RecordingReader pickup = v.pickupReader;
        const RecordingReader microphone = v.microphoneReader;
        const bool blending = v.hasMicrophone, stereo = v.stereo, toned = v.toned;
        const float gain = v.gain, brightness = v.brightness;
        const double endFrame = v.endFrame, increment = v.increment;
        double position = v.position;
        float fade = v.fade, toneLeft = v.toneLeft, toneRight = v.toneRight;
        for (int j = 0; j < count; ++j)
        {
            // Lowered before use, so the first sample is already one step below the level at the
            // cut. At 0, or at the end of the recording, the slot counts as free for
            // freeCutVoice().
            fade -= step;
            if (fade <= 0.0f || position >= endFrame)
            {
                fade = 0.0f;
                break;
            }

            float l, r;
            pickup.read (position, l, r);
            if (blending)
            {
                float ml, mr;
                microphone.read (position, ml, mr);
                l = l * (1.0f - mb) + ml * mb;
                r = r * (1.0f - mb) + mr * mb;
            }
            // Mono voices and gestures play the left channel on both sides, as they did before the
            // cut. Release noises are marked stereo and keep both.
            if (! stereo)
                r = l;
            const float g = gain * fade;
            if (toned)
            {
                toneLeft = (1.0f - c) * l + c * toneLeft;
                toneRight = stereo ? (1.0f - c) * r + c * toneRight : toneLeft;
                l += brightness * (l - toneLeft);
                r += brightness * (r - toneRight);
            }
            left[j] += l * g;
            right[j] += r * g;
            position += increment;
        }
        v.position = position;
        v.fade = fade;
        v.toneLeft = toneLeft;
        v.toneRight = toneRight;
    }
    // Only the end of the range shrinks. A finished slot in the middle stays, marked by its fade
    // of 0, until it is used again or the slots after it finish.
    while (cutVoiceCount > 0 && cutVoices[static_cast<size_t> (cutVoiceCount - 1)].fade <= 0.0f)
        --cutVoiceCount;
}


} // namespace acoustic
