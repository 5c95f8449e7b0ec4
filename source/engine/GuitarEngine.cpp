#include "engine/GuitarEngine.h"

#include <algorithm>
#include <cmath>

namespace acoustic
{
namespace
{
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

void GuitarEngine::deriveRateConstants()
{
    vibratoCoefficient = static_cast<float> (std::exp (-1.0 / (0.015 * sampleRate)));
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

int GuitarEngine::soundingVoices() const noexcept
{
    int n = 0;
    for (int i = 0; i < voiceCount; ++i)
        n += voices[static_cast<size_t> (i)].pickup != nullptr ? 1 : 0;
    return n;
}

float GuitarEngine::curve (float velocity) noexcept
{
    return std::pow (juce::jlimit (velocityFloor, 1.0f, velocity), 0.9f);
}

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

    const int ramp = static_cast<int> (std::floor (0.02 * sampleRate));
    microphoneBlend.reset (ramp);
    releaseNoiseLevel.reset (ramp);
    gestureLevel.reset (ramp);
    microphoneBlend.setCurrentAndTargetValue (juce::jlimit (0.0f, 1.0f, settings.microphone));
    releaseNoiseLevel.setCurrentAndTargetValue (juce::jlimit (0.0f, 1.0f, settings.releaseNoise));
    gestureLevel.setCurrentAndTargetValue (juce::jlimit (0.0f, 1.0f, settings.gestureLevel));
    smoothersMoving = true;

    clearTakeCounters();
    for (auto& c : channels)
        c = ChannelState {};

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
    nextStep = static_cast<double> (now) + stepSamples();
    if (stopAutoPick)
        arpStopped = true;
}

void GuitarEngine::stop()
{
    clearEvents();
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
    publishedActive = 0;
    activeVoices.store (0, std::memory_order_relaxed);
    lastString.store (-1, std::memory_order_relaxed);
    lastGesture.store (-1, std::memory_order_relaxed);
    midiRoot.store (-1);
    midiKey.store (-1);
    resetChordState (true);
}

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
        float g = v.gate * v.amplitude * v.level * ch.volume;
        const double since = v.position - v.startFrame;
        if (since < fadeInLength)
            g *= static_cast<float> (since) * fadeInScale;
        if (const double remaining = v.frameCount - v.position; remaining < fadeOutLength)
            g *= std::max (0.0f, static_cast<float> (remaining) * fadeOutScale);
        if (g < audibleFloor)
            continue;
        auto* c = freeCutVoice();
        if (c == nullptr)
            break;
        float b = -0.82f * settings.palm;
        if (since < v.attackFrames)
            b += (1.0f - static_cast<float> (since) * v.attackScale) * v.attack;
        c->pickupReader = v.pickupReader;
        c->microphoneReader = v.microphoneReader;
        c->hasMicrophone = v.microphone != nullptr;
        c->stereo = v.stereo;
        c->toned = true;
        c->position = v.position;
        c->increment = v.increment * static_cast<double> (ch.pitchBend);
        c->endFrame = v.endFrame;
        c->gain = g;
        c->fade = 1.0f;
        c->brightness = b;
        c->toneLeft = v.toneLeft;
        c->toneRight = v.toneRight;
    }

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

void GuitarEngine::renderCutVoices (float& outLeft, float& outRight) noexcept
{
    const float mb = blendNow;
    const float c = toneCoefficient;
    float sumLeft = outLeft, sumRight = outRight;
    for (int i = 0; i < cutVoiceCount; ++i)
    {
        auto& v = cutVoices[static_cast<size_t> (i)];
        if (v.fade <= 0.0f)
            continue;
        v.fade -= cutStep;
        if (v.fade <= 0.0f || v.position >= v.endFrame)
        {
            v.fade = 0.0f;
            continue;
        }

        float l, r;
        v.pickupReader.read (v.position, l, r);
        if (v.hasMicrophone)
        {
            float ml, mr;
            v.microphoneReader.read (v.position, ml, mr);
            l = l * (1.0f - mb) + ml * mb;
            r = r * (1.0f - mb) + mr * mb;
        }
        if (! v.stereo)
            r = l;
        const float g = v.gain * v.fade;
        if (v.toned)
        {
            v.toneLeft = (1.0f - c) * l + c * v.toneLeft;
            v.toneRight = v.stereo ? (1.0f - c) * r + c * v.toneRight : v.toneLeft;
            l += v.brightness * (l - v.toneLeft);
            r += v.brightness * (r - v.toneRight);
        }
        sumLeft += l * g;
        sumRight += r * g;
        v.position += v.increment;
    }
    outLeft = sumLeft;
    outRight = sumRight;
    while (cutVoiceCount > 0 && cutVoices[static_cast<size_t> (cutVoiceCount - 1)].fade <= 0.0f)
        --cutVoiceCount;
}

void GuitarEngine::setBank (const SampleSet* set)
{
    if (set == bank)
        return;

    if (bank != nullptr)
    {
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
        voiceOfString.fill (-1);
        for (auto& f : frets)
            f.store (-1, std::memory_order_relaxed);

        midiRoot.store (-1);
        midiKey.store (-1);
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

    microphoneBlend.setTargetValue (juce::jlimit (0.0f, 1.0f, s.microphone));
    releaseNoiseLevel.setTargetValue (juce::jlimit (0.0f, 1.0f, s.releaseNoise));
    gestureLevel.setTargetValue (juce::jlimit (0.0f, 1.0f, s.gestureLevel));
    smoothersMoving = true;

    settings = s;
    toneCoefficient = static_cast<float> (std::exp (-juce::MathConstants<double>::twoPi
                                                    * ((1.0 - settings.palm) * 6000.0 + 1800.0) / sampleRate));

    if (reshaped)
        resetChordState (false);   // with the new tempo, so the grid step is the current one
    applyChordSettings (before);
}

//==============================================================================================
void GuitarEngine::start (const Event& event, const GuitarSample* forced)
{
    if (bank == nullptr || ! bank->mapped)
        return;
    const int s = event.string;
    if (s < 0 || s > 5 || event.note < 0)
        return;

    const int fret = event.note - settings.setup.tuning[s];
    const int k = juce::jlimit (0, 127, standardTuning[s] + fret);

    int layer;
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

    const int sustainTakes = juce::jlimit (1, SampleSet::maxSustainTakes, bank->sustainTakes);
    int& counter = bank->perString ? stringTakeCounters[static_cast<size_t> (s)][static_cast<size_t> (k)]
                                   : sustainTakeCounters[static_cast<size_t> (k)];
    const int take = counter % sustainTakes;
    ++counter;
    const auto& slot = bank->perString ? bank->strings[static_cast<size_t> (s)][static_cast<size_t> (take)][static_cast<size_t> (k)]
                                       : bank->sustain[static_cast<size_t> (layer)][static_cast<size_t> (take)][static_cast<size_t> (k)];
    const GuitarSample* pickup = slot.pickup;
    const GuitarSample* microphone = slot.microphone;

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

    if (pickup == nullptr)
        return;
    const int root = pickup->rootNote;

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
    const double detune = (random() - 0.5) * settings.humanize * 0.05;
    v.increment = std::pow (2.0, (detune + (event.note - root)) / 12.0) * (pickup->sampleRate / sampleRate) * pickup->tuningRatio;
    v.releaseIncrement = 1.0;
    if (v.releasePickup != nullptr)
        v.releaseIncrement = std::pow (2.0, (event.note - v.releasePickup->rootNote) / 12.0)
                           * v.releasePickup->sampleRate / sampleRate;
    v.level = pickup->gain * 0.7f * curve (event.velocity);
    v.attack = settings.humanize * (random() - 0.5f) * 0.2f + event.attack;
    v.attackScale = static_cast<float> (1.0 / (0.065 * pickup->sampleRate));
    v.attackFrames = 0.065 * pickup->sampleRate;
    v.stereo = pickup->channels > 1 || (microphone != nullptr && microphone->channels > 1);
    v.steadyFrom = v.startFrame + std::max (static_cast<double> (fadeInLength), v.attack != 0.0f ? v.attackFrames : 0.0);
    v.steadyTo = v.frameCount - fadeOutLength;
    v.endFrame = v.frameCount - 2.0;
    v.decay = static_cast<float> (std::exp (-16.0 * settings.palm * settings.palm / sampleRate));
    v.amplitude = 1.0f;
    v.gate = v.gateFrom = v.gateTo = v.gateProgress = 1.0f;
    v.gateStep = 0.0f;
    v.toneLeft = v.toneRight = 0.0f;
    v.vibratoDepth = 0.0f;
    v.vibrating = false;
    v.string = s;
    v.note = event.note;
    v.key = event.key;
    v.channel = juce::jlimit (1, channelCount, event.channel);
    v.chordVoice = event.chordVoice;
    v.released = false;
    v.age = ++ageCounter;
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

    if (v.released && v.gateStep > 0.0f && steps >= (1.0f - v.gateProgress) / v.gateStep)
        return;   // a faster release is already running

    // A muted release noise (level at rest at 0) would render silence: no voice is started.
    const bool noiseMuted = releaseNoiseLevel.getTargetValue() == 0.0f && releaseNoiseLevel.getCurrentValue() == 0.0f;
    if (! v.releaseNoiseStarted && ! noiseMuted && v.releasePickup != nullptr && v.amplitude * v.gate > audibleFloor)
    {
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
            r.gain = v.gate * v.amplitude * v.level * v.releaseGain;
            r.channel = v.channel;
            releaseVoiceCount = std::max (releaseVoiceCount, i + 1);
            break;
        }
    }
    v.releaseNoiseStarted = true;

    v.released = true;
    v.gateFrom = v.gate;
    v.gateTo = 0.0f;
    v.gateProgress = 0.0f;
    v.gateStep = 1.0f / steps;
}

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
        const double s = lfoSin * lfoTurnCos[lfoBatch] + lfoCos * lfoTurnSin[lfoBatch];
        lfoCos = lfoCos * lfoTurnCos[lfoBatch] - lfoSin * lfoTurnSin[lfoBatch];
        lfoSin = s;
    }
}

void GuitarEngine::startDueEvents()
{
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
    std::copy (events.begin() + due, events.begin() + eventCount, events.begin());
    eventCount -= due;
    if (batchCount > 0)
        assignMidiBatch (batch, batchCount);
}

void GuitarEngine::tick (float& left, float& right)
{
    if (settings.arp && ! arpStopped && nextStep <= static_cast<double> (now))
        autoPickStep();
    if (eventCount > 0 && events[0].time <= now)
        startDueEvents();
    if (now - lfoBatchStart >= lfoBatch)
        advanceVibrato();
    if (smoothersMoving)
        advanceSmoothers();

    float outLeft = 0.0f, outRight = 0.0f;
    if (gestureVoiceCount > 0)
        renderGestures (outLeft, outRight);
    if (releaseVoiceCount > 0)
        renderReleaseNoises (outLeft, outRight);
    const int rendered = voiceCount > 0 ? renderStrings (outLeft, outRight) : 0;
    if (cutVoiceCount > 0)
        renderCutVoices (outLeft, outRight);

    if (rendered != publishedActive)
    {
        publishedActive = rendered;
        activeVoices.store (rendered, std::memory_order_relaxed);
    }
    ++now;

    left = outLeft;
    right = outRight;
}

void GuitarEngine::advanceSmoothers() noexcept
{
    blendNow = microphoneBlend.getNextValue();
    noiseLevelNow = releaseNoiseLevel.getNextValue();
    gestureLevelNow = gestureLevel.getNextValue();
    smoothersMoving = microphoneBlend.isSmoothing() || releaseNoiseLevel.isSmoothing() || gestureLevel.isSmoothing();
}

void GuitarEngine::renderGestures (float& outLeft, float& outRight) noexcept
{
    const float mb = blendNow, gl = gestureLevelNow;
    bool finished = false;
    for (int i = 0; i < gestureVoiceCount; ++i)
    {
        auto& v = gestureVoices[static_cast<size_t> (i)];
        if (v.pickup == nullptr)
            continue;
        const auto& p = *v.pickup;
        if (v.position >= p.frames - 2 || v.amplitude <= 0.0f)
        {
            v.pickup = nullptr;
            finished = true;
            continue;
        }
        const float fade = juce::jlimit (0.0f, 1.0f, static_cast<float> ((v.position - p.start) / (p.sampleRate * 0.001)));
        const float g = v.amplitude * v.gain * gl * fade * channelState (v.channel).volume;
        float x = p.interpolate (0, v.position);
        if (v.microphone != nullptr && mb != 0.0f)
            x = x * (1.0f - mb) + v.microphone->interpolate (0, v.position) * mb;
        outLeft += g * x;
        outRight += g * x;
        v.position += v.increment;
        v.amplitude = std::max (0.0f, v.amplitude - v.fadeStep);
    }

    if (finished)
        while (gestureVoiceCount > 0 && gestureVoices[static_cast<size_t> (gestureVoiceCount - 1)].pickup == nullptr)
            --gestureVoiceCount;
}

void GuitarEngine::renderReleaseNoises (float& outLeft, float& outRight) noexcept
{
    const float mb = blendNow, rn = noiseLevelNow;
    bool finished = false;
    float sumLeft = outLeft, sumRight = outRight;
    for (int i = 0; i < releaseVoiceCount; ++i)
    {
        auto& v = releaseVoices[static_cast<size_t> (i)];
        if (v.pickup == nullptr)
            continue;
        const auto& p = *v.pickup;
        if (v.position >= p.frames - 2)
        {
            v.pickup = nullptr;
            finished = true;
            continue;
        }
        if (rn == 0.0f)
        {
            // Muted: silent, but the noise keeps its place in time.
            v.position += v.increment;
            continue;
        }
        const float g = v.gain * rn * juce::jlimit (0.0f, 1.0f, static_cast<float> (v.position) * releaseFadeInScale)
                      * juce::jlimit (0.0f, 1.0f, static_cast<float> (p.frames - v.position) * fadeOutScale)
                      * channelState (v.channel).volume;
        float l, r;
        v.pickupReader.read (v.position, l, r);
        if (v.microphone != nullptr && mb != 0.0f)
        {
            float ml, mr;
            v.microphoneReader.read (v.position, ml, mr);
            l = l * (1.0f - mb) + ml * mb;
            r = r * (1.0f - mb) + mr * mb;
        }
        sumLeft += g * l;
        sumRight += g * r;
        v.position += v.increment;
    }

    outLeft = sumLeft;
    outRight = sumRight;
    if (finished)
        while (releaseVoiceCount > 0 && releaseVoices[static_cast<size_t> (releaseVoiceCount - 1)].pickup == nullptr)
            --releaseVoiceCount;
}

// Pressure and the mod wheel move the pitch at 5.2 Hz; the smoothed pressure dies away after them.
void GuitarEngine::vibratoStep (Voice& v, const ChannelState& ch, double vibrato) noexcept
{
    float pressure = ch.pressure;
    if (v.key >= 0)
        pressure = std::max (ch.keyPressure[v.key], pressure);
    v.vibratoDepth = (1.0f - vibratoCoefficient) * pressure + vibratoCoefficient * v.vibratoDepth;
    v.vibrating = v.vibratoDepth >= 1.0e-9f;
    if (! v.vibrating)
        v.vibratoDepth = 0.0f;
    const float depth = v.vibratoDepth * 0.0145f + ch.modWheel * 0.0025f;
    v.position += (depth * static_cast<float> (vibrato) + 1.0f) * ch.pitchBend * v.increment;
}

int GuitarEngine::renderStrings (float& outLeft, float& outRight) noexcept
{
    const float mb = blendNow;
    const bool blending = mb != 0.0f;
    const auto k = static_cast<size_t> (now - lfoBatchStart);
    const double turnSin = lfoTurnSin[k], turnCos = lfoTurnCos[k];
    bool finished = false;
    const float c = toneCoefficient;
    const float palmCut = -0.82f * settings.palm;
    int rendered = 0;
    // Summed in locals: through the references every voice would wait for the store before it.
    float sumLeft = outLeft, sumRight = outRight;
    for (int i = 0; i < voiceCount; ++i)
    {
        auto& v = voices[static_cast<size_t> (i)];
        if (v.pickup == nullptr)
            continue;
        const double position = v.position;
        if (position >= v.endFrame || v.amplitude * v.gate < audibleFloor)
        {
            forgetVoice (i);
            finished = true;
            continue;
        }
        ++rendered;

        const auto& ch = channels[static_cast<size_t> (v.channel - 1)];
        float g = v.gate * v.amplitude * v.level * ch.volume;
        float b = palmCut;
        if (! (position >= v.steadyFrom && position < v.steadyTo))
        {
            const double since = position - v.startFrame;
            if (const double remaining = v.frameCount - position; remaining < fadeOutLength)
                g *= std::max (0.0f, static_cast<float> (remaining) * fadeOutScale);   // 8 ms before the end
            if (since < fadeInLength)
                g *= static_cast<float> (since) * fadeInScale;                           // 0.3 ms after the start
            // The recording's highs are boosted by the attack brightness for its first 65 ms.
            if (since < v.attackFrames)
                b += (1.0f - static_cast<float> (since) * v.attackScale) * v.attack;
        }

        float l, r;
        v.pickupReader.read (position, l, r);
        if (blending && v.microphone != nullptr)
        {
            float ml, mr;
            v.microphoneReader.read (position, ml, mr);
            l = l * (1.0f - mb) + ml * mb;
            r = r * (1.0f - mb) + mr * mb;
        }

        // Tone: what the one-pole low-pass takes away is added back scaled by the brightness.
        v.toneLeft = (1.0f - c) * l + c * v.toneLeft;
        if (v.stereo)
        {
            v.toneRight = (1.0f - c) * r + c * v.toneRight;
            sumLeft += (l + b * (l - v.toneLeft)) * g;
            sumRight += (r + b * (r - v.toneRight)) * g;
        }
        else
        {
            // Both sides read the same channel, so they filter alike.
            v.toneRight = v.toneLeft;
            const float x = (l + b * (l - v.toneLeft)) * g;
            sumLeft += x;
            sumRight += x;
        }

        if (ch.vibrates || v.vibrating)
            vibratoStep (v, ch, lfoSin * turnCos + lfoCos * turnSin);
        else
            v.position = position + static_cast<double> (ch.pitchBend) * v.increment;

        v.amplitude *= v.decay;
        if (v.gateProgress < 1.0f)
        {
            v.gateProgress = std::min (1.0f, v.gateProgress + v.gateStep);
            const float q = v.gateProgress;
            v.gate = v.gateFrom + (v.gateTo - v.gateFrom) * q * q * (3.0f - 2.0f * q);
        }
    }

    outLeft = sumLeft;
    outRight = sumRight;
    if (finished)
        while (voiceCount > 0 && voices[static_cast<size_t> (voiceCount - 1)].pickup == nullptr)
            --voiceCount;
    return rendered;
}
} // namespace acoustic
