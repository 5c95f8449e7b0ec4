#pragma once

#include <juce_core/juce_core.h>

#include <functional>
#include <memory>
#include <vector>

// Renders single notes from a SoundFont offline with FluidSynth, for the recorded sample library.
// One object holds the loaded SoundFont and plays every note on a synthesizer of its own, so a
// note sounds the same whatever was rendered before it. Not shared between threads: use one per thread.
namespace kolvar::library
{
class SoundFontRenderer
{
public:
    // Empty when the file is a SoundFont FluidSynth can open; otherwise the message for the user.
    static juce::String checkFile (const juce::File& file);

    // Opens the SoundFont for rendering at the given rate; null and a message when it cannot.
    static std::unique_ptr<SoundFontRenderer> open (const juce::File& file, double sampleRate, juce::String& error);
    ~SoundFontRenderer();

    struct Preset
    {
        int bank = 0;
        int program = 0;
        juce::String name;
    };
    std::vector<Preset> presets() const;
    bool hasPreset (int bank, int program) const;

    // The lowest velocity of each of the preset's velocity zones for a key, ascending, starting at 1.
    std::vector<int> velocityZones (int bank, int program, int key);

    struct Note
    {
        int bank = 0;
        int program = 0;
        double pitch = 60.0;      // MIDI pitch the note sounds at, fractions by pitch bend
        double target = 60.0;     // pitch after the glide; equal to pitch for a plain note
        double glideStart = 0.0;  // seconds after the attack
        double glideTime = 0.04;  // seconds to reach the target
        int velocity = 100;
        double hold = 1.0;        // seconds from the attack to the note-off
        // Measure the rendered pitch over the sustain (octave errors included: a program that
        // sounds two octaves over its keys is played two octaves lower) and play it again in tune.
        bool tune = true;
        // What the note is played through afterwards (a pickup's filters), applied in place to what
        // the tuning listens to: a string's partials are not quite harmonic, so the pitch heard
        // moves with the tone.
        std::function<void (float*, int)> voicing;
    };

    // Renders a note whose attack starts at frame `onset` into the buffers (right may be null for
    // mono): what the SoundFont plays before its attack (fret noise, a slow start) is left out, the
    // buffers are silent before the onset, and the rest of them holds the note and its release.
    void render (const Note& note, float* left, float* right, int frames, int onset);

    // The attack of a sound: where its pluck starts rising, what comes before it left out.
    static int attackOf (const float* x, int frames, double rate);

    double sampleRate() const noexcept { return rate; }

private:
    struct Handles;
    SoundFontRenderer (std::unique_ptr<Handles>, double);

    // A correction of the played pitch: whole semitones, then cents over time from the attack.
    struct Correction
    {
        double semitones = 0.0;
        double attackDelay = 0.0;                    // seconds from the note-on to the attack
        double attack = 0.0;                         // seconds from the note-on to the first point
        double step = 0.05;                          // seconds between the points
        std::vector<double> cents;                   // from the first point on; the ends hold
        double at (double secondsFromNoteOn) const;
    };

    Correction tuning (const Note& note, int frames);
    void renderAt (const Note&, const Correction&, float* left, float* right, int frames);

    std::unique_ptr<Handles> handles;
    double rate;
};
} // namespace kolvar::library
