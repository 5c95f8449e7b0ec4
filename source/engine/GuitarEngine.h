#pragma once

#include "shared/GuitarTypes.h"
#include "engine/ChordLibrary.h"
#include "engine/VoiceReader.h"
#include "samples/SampleData.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <array>
#include <atomic>
#include <cstdint>

namespace acoustic
{
//==============================================================================================
// The performance engine: turns MIDI, editor plucks and chords into string voices and renders
// them sample-accurately, a block at a time. Everything except the published atomics belongs to the audio
// thread; nothing here allocates, locks or waits after construction.
// A channel message with as many bytes as its status needs and every data byte in 0..127, or a
// system message. Hosts may pass bytes from their users' MIDI unchecked (an LV2 host passes its
// atoms as they are): a key byte of 159 would index past a 128-key table and a controller value
// of 255 would be twice the loudest volume. Such a message is dropped, as a MIDI receiver drops a
// message cut short by a status byte; masking would turn it into another, valid-looking message.
bool isWellFormedMidi (const juce::uint8* data, int size) noexcept;

class GuitarEngine
{
public:
    static constexpr int maxVoices = 48;
    static constexpr int maxReleaseVoices = 24;
    static constexpr int maxGestureVoices = 24;
    static constexpr int maxEvents = 256;
    static constexpr int maxBatch = 6;
    static constexpr int channelCount = 16;
    static constexpr int gestureCount = SampleSet::maxGestures;
    static constexpr int maxFret = 20;

    // One pending pluck.
    struct Event
    {
        std::int64_t time = 0;
        int string = -1;        // -1: a MIDI note that has no string yet
        int note = -1;          // -1: the string is not part of the chord
        int key = -1;           // MIDI key that caused it, -1 = none
        int channel = 1;        // 1..16
        float velocity = 0.0f;
        float attack = 0.0f;    // pick brightness offset
        bool chordVoice = false;
    };

    // One string voice; it sounds while pickup is set.
    struct Voice
    {
        const GuitarSample* pickup = nullptr;
        const GuitarSample* microphone = nullptr;
        const GuitarSample* releasePickup = nullptr;
        const GuitarSample* releaseMicrophone = nullptr;
        bool releaseNoiseStarted = false;
        double position = 0.0;
        double increment = 1.0;
        double releaseIncrement = 1.0;
        float level = 0.0f;
        float amplitude = 1.0f;
        float decay = 1.0f;
        float releaseGain = 1.0f;
        float gate = 1.0f, gateFrom = 1.0f, gateTo = 1.0f, gateProgress = 1.0f, gateStep = 0.0f;
        float attack = 0.0f;
        float toneLeft = 0.0f, toneRight = 0.0f;
        float vibratoDepth = 0.0f;
        int string = 0, note = 0, key = -1, channel = 1;
        bool released = false, releasePending = false, chordVoice = false;
        std::int64_t releaseTime = -1;
        std::int64_t age = 0;

        // Fixed when the voice starts, for the per-sample loop.
        RecordingReader pickupReader, microphoneReader;
        double startFrame = 0.0;     // the pickup's start
        double frameCount = 0.0;     // the pickup's frames
        float attackScale = 0.0f;    // 1 / (65 ms of the recording)
        double attackFrames = 0.0;   // 65 ms of the recording
        double steadyFrom = 0.0, steadyTo = 0.0;   // between them no fade or attack applies
        double endFrame = 0.0;                     // the voice ends here (two frames before the last)
        bool stereo = false;         // the recordings differ between the sides
        bool vibrating = false;      // vibratoDepth is above 0
    };

    struct ReleaseVoice
    {
        const GuitarSample* pickup = nullptr;
        const GuitarSample* microphone = nullptr;
        double position = 0.0;
        double increment = 1.0;
        float gain = 0.0f;
        int channel = 1;
        RecordingReader pickupReader, microphoneReader;
    };

    struct GestureVoice
    {
        const GuitarSample* pickup = nullptr;
        const GuitarSample* microphone = nullptr;
        double position = 0.0;
        double increment = 1.0;
        float gain = 0.0f;
        float amplitude = 1.0f;
        float fadeStep = 0.0f;
        int channel = 1;
    };

    // A voice that stop() has cut: gone for every other purpose, it only fades to silence over
    // cutMilliseconds so the cut does not click.
    struct CutVoice
    {
        RecordingReader pickupReader, microphoneReader;
        bool hasMicrophone = false;
        bool stereo = false;       // false: channel 0 on both sides
        bool toned = false;        // a string voice keeps its tone filter running
        double position = 0.0;
        double increment = 1.0;
        double endFrame = 0.0;
        float gain = 0.0f;
        float fade = 0.0f;
        float brightness = 0.0f;
        float toneLeft = 0.0f, toneRight = 0.0f;
    };
    static constexpr int maxCutVoices = maxVoices + maxReleaseVoices + maxGestureVoices;
    static constexpr float cutMilliseconds = 4.0f;

    explicit GuitarEngine (const ChordLibrary& library);

    //==========================================================================================
    // Driven by the processor, audio thread.
    void prepare (double newSampleRate);
    void stop();
    void setBank (const SampleSet* set);
    void setSettings (const EngineSettings& newSettings);
    // Malformed messages (see isWellFormedMidi) are ignored.
    void handle (const juce::MidiMessage& message);
    // Renders count samples into left and right (overwritten), exactly as count ticks would.
    void renderBlock (float* left, float* right, int count) noexcept;
    void tick (float& left, float& right) noexcept { renderBlock (&left, &right, 1); }

    // Editor commands (executed on the audio thread at the top of a block).
    void pluck (int string, int fret, float velocity);
    bool playGesture (int gesture, float velocity, int channel);
    void playChord (int direction, bool pick, int key, int channel, unsigned keep);

    //==========================================================================================
    // The building blocks, public so that each can be exercised on its own.
    void start (const Event& event, const GuitarSample* forced);
    void release (Voice& voice, float milliseconds);
    void moveGate (Voice& voice, float target, float milliseconds);
    void schedule (const Event& event);
    void assignMidiBatch (Event* batch, int count);
    void finishReleased (int channel);
    unsigned connectChord (const ChordShape& shape, int key, int channel);

    ChordShape currentShape() const;
    int pickingOrder (const ChordShape& shape, int order[12]);
    double stepSamples() const;
    float midiVelocity (float velocity) const;
    static float curve (float velocity) noexcept;   // the velocity response of strings and gestures
    float random();

    //==========================================================================================
    // Read-only views for the fretboard, tests and benchmarks (audio thread).
    std::int64_t time() const noexcept { return now; }
    double rate() const noexcept { return sampleRate; }
    const EngineSettings& currentSettings() const noexcept { return settings; }
    const SampleSet* currentBank() const noexcept { return bank; }
    int voiceSlots() const noexcept { return voiceCount; }
    int releaseVoiceSlots() const noexcept { return releaseVoiceCount; }
    int gestureVoiceSlots() const noexcept { return gestureVoiceCount; }
    int cutVoiceSlots() const noexcept { return cutVoiceCount; }
    const Voice& voice (int slot) const noexcept { return voices[static_cast<size_t> (slot)]; }
    const ReleaseVoice& releaseVoice (int slot) const noexcept { return releaseVoices[static_cast<size_t> (slot)]; }
    const GestureVoice& gestureVoice (int slot) const noexcept { return gestureVoices[static_cast<size_t> (slot)]; }
    int voiceOnString (int string) const noexcept { return voiceOfString[static_cast<size_t> (string)]; }
    int pendingEvents() const noexcept { return eventCount; }
    const Event& pendingEvent (int index) const noexcept { return events[static_cast<size_t> (index)]; }
    int soundingVoices() const noexcept;
    bool autoPickRunning() const noexcept { return settings.arp && ! arpStopped; }
    double nextAutoPickStep() const noexcept { return nextStep; }
    int heldKeyCount (int channel, int key) const noexcept;
    // String-voice samples rendered since construction (the sum of activeVoices over every sample).
    std::int64_t renderedVoiceSamples() const noexcept { return voiceSamples; }

    //==========================================================================================
    // Published for the editor, which polls them.
    std::atomic<int> frets[6] { -1, -1, -1, -1, -1, -1 };
    std::atomic<int> midiRoot { -1 };
    std::atomic<int> midiKey { -1 };
    std::atomic<int> activeVoices { 0 };
    std::atomic<std::int64_t> startCount { 0 };
    std::atomic<int> lastString { -1 };
    std::atomic<int> lastGesture { -1 };
    std::atomic<std::int64_t> gesturesPlayed { 0 };
    std::atomic<std::int64_t> gesturePlays[gestureCount] {};

private:
    struct ChannelState
    {
        bool sustainPedal = false;
        float pitchBend = 1.0f;
        float modWheel = 0.0f;
        float volume = 1.0f;
        float pressure = 0.0f;
        float keyPressure[128] {};
        int heldKeys[128] {};
        int pressedKeys = 0;   // keys with a polyphonic pressure above 0

        void setKeyPressure (int key, float value) noexcept
        {
            pressedKeys += (value > 0.0f ? 1 : 0) - (keyPressure[key] > 0.0f ? 1 : 0);
            keyPressure[key] = value;
            update();
        }
        void clearKeyPressure() noexcept
        {
            std::fill (std::begin (keyPressure), std::end (keyPressure), 0.0f);
            pressedKeys = 0;
            update();
        }
        // Something on the channel may move a voice's pitch periodically (kept by update()).
        bool vibrates = false;
        void update() noexcept { vibrates = modWheel != 0.0f || pressure != 0.0f || pressedKeys > 0; }
    };

    ChannelState& channelState (int channel) noexcept;
    const ChannelState& channelState (int channel) const noexcept;
    bool holdsReleases (int channel) const noexcept;   // "Let notes ring" or the pedal is down

    void noteOn (int key, int channel, float rawVelocity);
    void noteOff (int key, int channel);
    void chordKeyOn (int key, int channel, float rawVelocity);
    void controller (int number, int value, int channel);
    [[gnu::noinline]] void autoPickStep();
    void advanceVibrato() noexcept;
    void advanceSmoothers() noexcept;
    // A run of samples over which nothing but the voices themselves changes (no event, auto-pick
    // step or moving smoother inside it). Each adds into the run's buffers, voice by voice, in
    // the order a single sample sums them.
    static constexpr int maxRun = 512;
    int runLength (int wanted) const noexcept;
    void renderRun (float* left, float* right, int count) noexcept;
    bool vibratoWanted() const noexcept;
    void renderGestures (float* left, float* right, int count) noexcept;
    void renderReleaseNoises (float* left, float* right, int count) noexcept;
    int renderReleaseNoise (int slot, float* left, float* right, int count) noexcept;   // samples it sounded
    int renderStrings (float* left, float* right, int count, const float* vibrato) noexcept;   // voices sounding at the last sample
    // Up to four voices of consecutive slots side by side in vector lanes (mono 24-bit or stereo
    // 16-bit recordings, no vibrato); each lane gives what renderString would.
    // 0: none, 1: mono 24-bit, 2: stereo 16-bit, 3: mono 24-bit with its microphone blended in
    int groupKind (const Voice& v) const noexcept;
    template <bool stereo, bool blended>
    void renderStringGroup (const int* slots, int lanes, float* left, float* right, int count, const float* vibrato, int* rendered) noexcept;
    // One such voice four samples at a time; returns the samples it sounded.
    template <bool stereo, bool blended>
    int renderStringAlone (int slot, float* left, float* right, int count, const float* vibrato) noexcept;
    int groupKind (const ReleaseVoice& v) const noexcept;   // 0: none, 1: mono 24-bit, 3: and blended
    template <bool blended>
    void renderReleaseGroup (const int* slots, int lanes, float* left, float* right, int count, int* rendered) noexcept;
    template <bool stereo, bool microphone>
    int renderString (int slot, float* left, float* right, int count, const float* vibrato) noexcept;   // samples it sounded

    // Walks the used slots in order: runs of up to four consecutive voices of one groupable kind
    // go to group (slots, lanes, kind), every other sounding voice to single (slot), so that each
    // voice still adds into a sample after the one before it.
    template <typename Pool, typename Group, typename Single>
    void walkVoices (const Pool& pool, int used, int count, Group&& group, Single&& single) noexcept
    {
        int slots[4];
        int grouped = 0, groupedKind = 0;
        const auto flush = [&] {
            if (grouped > 0)
                group (static_cast<const int*> (slots), grouped, groupedKind);
            grouped = 0;
        };
        for (int i = 0; i < used; ++i)
        {
            const auto& v = pool[static_cast<size_t> (i)];
            if (v.pickup == nullptr)
                continue;
            if (const int kind = count > 1 ? groupKind (v) : 0; kind != 0)
            {
                if (kind != groupedKind)
                    flush();
                groupedKind = kind;
                slots[grouped++] = i;
                if (grouped == 4)
                    flush();
                continue;
            }
            flush();
            single (i);
        }
        flush();
    }
    void renderCutVoices (float* left, float* right, int count) noexcept;
    void cutAll() noexcept;
    CutVoice* freeCutVoice() noexcept;
    void alignVibrato() noexcept;
    void deriveRateConstants();
    [[gnu::noinline]] void startDueEvents();
    void applyChordSettings (const EngineSettings& before);

    void clearEvents() noexcept { eventCount = 0; }
    template <typename Predicate>
    void removeEvents (Predicate shouldRemove)   // keeps the order of the rest
    {
        int kept = 0;
        for (int i = 0; i < eventCount; ++i)
            if (! shouldRemove (events[static_cast<size_t> (i)]))
                events[static_cast<size_t> (kept++)] = events[static_cast<size_t> (i)];
        eventCount = kept;
    }
    void clearHeldKeys();
    void clearTakeCounters();
    void resetChordState (bool stopAutoPick);
    void forgetVoice (int slot);
    int playableNote (const ChordShape& shape, int string) const noexcept;

    const ChordLibrary& chords;
    const SampleSet* bank = nullptr;
    EngineSettings settings;

    std::array<Voice, maxVoices> voices {};
    std::array<ReleaseVoice, maxReleaseVoices> releaseVoices {};
    std::array<GestureVoice, maxGestureVoices> gestureVoices {};
    int voiceCount = 0, releaseVoiceCount = 0, gestureVoiceCount = 0;
    std::array<CutVoice, maxCutVoices> cutVoices {};
    int cutVoiceCount = 0;
    std::array<int, 6> voiceOfString { -1, -1, -1, -1, -1, -1 };
    std::array<Event, maxEvents> events {};
    int eventCount = 0;

    std::array<int, gestureCount> gestureTakeCounters {};
    std::array<int, 128> sustainTakeCounters {};
    std::array<int, 128> releaseTakeCounters {};
    std::array<std::array<int, 128>, 6> stringTakeCounters {};

    juce::SmoothedValue<float, juce::ValueSmoothingTypes::Linear> microphoneBlend, releaseNoiseLevel, gestureLevel;
    float blendNow = 0.0f, noiseLevelNow = 0.0f, gestureLevelNow = 0.0f;   // their values at this sample
    bool smoothersMoving = true;
    std::array<ChannelState, channelCount> channels {};

    // Auto pick and Chord keys.
    bool arpWasOn = false;
    bool arpStopped = true;
    bool chordActive = false;
    int arpStep = 0;
    double nextStep = 0.0;
    int arpKey = -1, arpChannel = 1;
    float chordVelocity = 0.0f;
    ChordShape currentChord;
    bool hasChord = false;
    std::int64_t chordReleaseTime = -1;

    double sampleRate = 48000.0;
    std::int64_t now = 0;
    // The vibrato oscillator moves on in batches of eight samples, so that no sample waits for the
    // one before it: lfoPhase is the phase of the batch's first sample (now = lfoBatchStart).
    static constexpr int lfoBatch = 8;
    double lfoPhase = 0.0;
    double lfoSin = 0.0, lfoCos = 1.0;                      // of lfoPhase
    std::int64_t lfoBatchStart = 0;
    std::array<double, lfoBatch + 1> lfoTurnSin {}, lfoTurnCos {};   // rotations by 0..8 samples
    float toneCoefficient = 0.0f;
    float vibratoCoefficient = 0.0f;
    std::uint32_t randomState = 0x6C616365u;
    std::int64_t ageCounter = 0;
    int publishedActive = 0;
    std::int64_t voiceSamples = 0;

    // Per-sample constants derived from the sample rate.
    float fadeOutScale = 0.0f;        // 1 / 8 ms
    double fadeOutLength = 0.0;       // 8 ms
    float fadeInLength = 1.0f;        // 0.3 ms, at least one sample
    float fadeInScale = 1.0f;
    float releaseFadeInScale = 0.0f;  // 1 / 1 ms
    float cutStep = 1.0f;             // 1 / cutMilliseconds

    JUCE_DECLARE_NON_COPYABLE (GuitarEngine)
};
} // namespace acoustic
