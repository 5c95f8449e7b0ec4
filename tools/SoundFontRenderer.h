#pragma once

#include <juce_core/juce_core.h>

#include <memory>
#include <vector>

// Renders single notes from a SoundFont offline with FluidSynth, for the recorded sample library.
// One object is one synthesizer: use one per thread.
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
        double pitch = 60.0;      // MIDI pitch, fractions by pitch bend
        double target = 60.0;     // pitch after the glide; equal to pitch for a plain note
        double glideStart = 0.0;  // seconds after the onset
        double glideTime = 0.04;  // seconds to reach the target
        int velocity = 100;
        double hold = 1.0;        // seconds from the onset to the note-off
        bool tune = true;         // measure the rendered pitch and correct the SoundFont's tuning
    };

    // Renders a note starting at frame `onset` into the buffers (right may be null for mono); the
    // rest of the buffer holds the release. The synthesizer is silent and reset afterwards.
    void render (const Note& note, float* left, float* right, int frames, int onset);

    double sampleRate() const noexcept { return rate; }

private:
    struct Handles;
    SoundFontRenderer (std::unique_ptr<Handles>, double);

    void renderAt (const Note&, double correction, float* left, float* right, int frames, int onset);

    std::unique_ptr<Handles> handles;
    double rate;
};
} // namespace kolvar::library
