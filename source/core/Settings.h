#pragma once

// Plain value records shared by the processor, the engine and the editor.
// They are copied by value; nothing here owns memory.

namespace acoustic
{
struct GuitarSetup
{
    int tuning[6] { 40, 45, 50, 55, 59, 64 }; // open-string MIDI notes, low E first
    int capo = 0;
};

struct EngineSettings
{
    GuitarSetup setup;
    int stringMask = 0x3F;
    int midiMode = 0;
    int root = 0;
    int quality = 0;
    int voicing = 0;
    int bass = -1;
    int stroke = 0;
    float velocity = 0.78f;
    float strum = 70.0f;
    float humanize = 0.3f;
    float palm = 0.0f;
    float release = 180.0f;
    float microphone = 0.0f;
    float releaseNoise = 0.18f;
    bool ring = false;
    bool arp = false;
    bool legato = true;
    bool legacyDynamics = false;
    int leadArticulation = 0;
    float gestureLevel = 0.0f;
    bool gestureKeys = false;
    int pattern = 0;
    int division = 1;
    double tempo = 100.0;
};

struct GuitarCommand
{
    enum Type : int { pluck = 0, strumDown = 1, strumUp = 2, pickChord = 3, stop = 4, gesture = 5 };

    Type type = strumDown;
    int index = 0;
    int fret = 0;
    float velocity = 0.8f;
    int bank = -1;
};
} // namespace acoustic
