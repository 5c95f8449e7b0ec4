#pragma once

// Plain value records and the constants shared by the processor, the engine, the sample library
// and the editor. They are copied by value; nothing here owns memory, and nothing here depends
// on any other folder.

namespace acoustic
{
// Open-string MIDI notes of standard tuning, low E first; every bank is recorded in it.
inline constexpr int standardTuning[6] { 40, 45, 50, 55, 59, 64 };

// The softest pick strength a note is played with.
inline constexpr float velocityFloor = 0.008f;

// MIDI key switches. The stop key also cuts the effect tails at its sample.
namespace keySwitch
{
inline constexpr int strumDown = 24;
inline constexpr int strumUp = 26;
inline constexpr int pickChord = 28;
inline constexpr int stop = 29;
} // namespace keySwitch

// The modes below stay plain ints in the records (they are parameter values); the enumerations
// name them at the call sites.
struct MidiMode
{
    enum Value : int { notes = 0, chordKeys = 1 };
};

// What a chord key, or the editor's last chord button, does.
struct Stroke
{
    enum Value : int { strumDown = 0, strumUp = 1, pickChord = 2 };
};

// Direction of a strum across the strings.
struct StrumDirection
{
    enum Value : int { up = -1, down = 1 };
};

// SG Lead articulation, and the recorded tables of the SG Lead bank it plays from: natural
// harmonics, then slides and legato moves of -2..+2 semitones around their centre table.
struct LeadArticulation
{
    enum Value : int { picked = 0, slide = 1, legato = 2, naturalHarmonic = 3 };
    enum Table : int { harmonicTable = 0, slideCentreTable = 3, legatoCentreTable = 8, tableCount = 11 };
};

// The five guitars, as the editor and the snapshots number them.
struct Guitar
{
    enum Value : int { archtop = 0, humbucker = 1, sStyle = 2, tStyle = 3, sgLead = 4 };
    static constexpr int count = 5;
};

// The sample library's bank slots.
struct BankSlot
{
    enum Value : int
    {
        archtop = 0,
        humbucker = 1,
        sStyle = 2,
        tStyleBridge = 3,
        tStyleNeck = 4,
        tStyleBridgeMuted = 5,
        tStyleNeckMuted = 6,
        sgLead = 7
    };
    static constexpr int count = 8;
    static constexpr int any = -1; // a gesture request made for no particular bank
};

// The MIDI channel editor commands play on.
inline constexpr int editorChannel = 1;
// playChord's chord key when the chord does not come from a held key.
inline constexpr int noChordKey = -1;
// playChord's mask of strings left ringing: none.
inline constexpr unsigned keepNoStrings = 0;

struct GuitarSetup
{
    int tuning[6] { standardTuning[0], standardTuning[1], standardTuning[2],
                    standardTuning[3], standardTuning[4], standardTuning[5] }; // open-string MIDI notes, low E first
    int capo = 0;
};

struct EngineSettings
{
    GuitarSetup setup;
    int stringMask = 0x3F;
    int midiMode = MidiMode::notes;
    int root = 0;
    int quality = 0;
    int voicing = 0;
    int bass = -1;
    int stroke = Stroke::strumDown;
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
    int leadArticulation = LeadArticulation::picked;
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
    int bank = BankSlot::any;
};
} // namespace acoustic
