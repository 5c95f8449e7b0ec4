#include "SoundFontRenderer.h"

#include "AudioMeasures.h"

#include <fluidsynth.h>

#include <algorithm>
#include <map>
#include <tuple>
#include <cmath>

namespace kolvar::library
{
namespace
{
constexpr int channel = 0;
constexpr int synthBlock = 64; // FluidSynth's own block: events apply at block starts

// The SoundFont, loaded once by a synthesizer that only holds it.
struct Font
{
    fluid_settings_t* settings = nullptr;
    fluid_synth_t* holder = nullptr;
    fluid_sfont_t* sfont = nullptr;

    ~Font()
    {
        if (holder != nullptr)
            delete_fluid_synth (holder);
        if (settings != nullptr)
            delete_fluid_settings (settings);
    }

    // Synthesizers without effects, logging or randomness, so that renders repeat exactly.
    bool open (const juce::File& file, double rate)
    {
        settings = new_fluid_settings();
        if (settings == nullptr)
            return false;
        fluid_settings_setnum (settings, "synth.sample-rate", rate);
        fluid_settings_setint (settings, "synth.reverb.active", 0);
        fluid_settings_setint (settings, "synth.chorus.active", 0);
        fluid_settings_setint (settings, "synth.polyphony", polyphony);
        fluid_settings_setint (settings, "synth.cpu-cores", 1);
        fluid_settings_setnum (settings, "synth.gain", 1.0);
        holder = new_fluid_synth (settings);
        if (holder == nullptr)
            return false;
        const int id = fluid_synth_sfload (holder, file.getFullPathName().toRawUTF8(), 0);
        sfont = id == FLUID_FAILED ? nullptr : fluid_synth_get_sfont_by_id (holder, id);
        return sfont != nullptr;
    }

    static constexpr int polyphony = 64;
};

// A synthesizer of its own for each note. One that played before keeps state a note hears: a
// system reset lets the notes sounding ring out through their release, and a voice starts its
// level ramp from where the last voice in its slot stopped. A new one costs a fraction of a
// millisecond and shares the loaded SoundFont.
struct Player
{
    explicit Player (const Font& f) : font (f), synth (new_fluid_synth (f.settings))
    {
        if (synth == nullptr)
            return;
        fluid_synth_set_interp_method (synth, -1, FLUID_INTERP_HIGHEST);
        id = fluid_synth_add_sfont (synth, font.sfont);
    }

    ~Player()
    {
        if (synth == nullptr)
            return;
        if (id != FLUID_FAILED)
            fluid_synth_remove_sfont (synth, font.sfont);
        delete_fluid_synth (synth);
    }

    Player (const Player&) = delete;
    Player& operator= (const Player&) = delete;

    bool select (int bank, int program)
    {
        return synth != nullptr && id != FLUID_FAILED && fluid_synth_program_select (synth, channel, id, bank, program) == FLUID_OK;
    }

    // Silences every voice at once and lets the synthesizer free them.
    void silence()
    {
        float scratch[2][synthBlock];
        fluid_synth_all_sounds_off (synth, -1);
        fluid_synth_write_float (synth, synthBlock, scratch[0], 0, 1, scratch[1], 0, 1);
    }

    const Font& font;
    fluid_synth_t* synth;
    int id = FLUID_FAILED;
};

// Room before a SoundFont's attack: some recordings breathe for tens of milliseconds first.
constexpr double leadSeconds = 0.1;
// The tuning pass listens to this much of the note, in windows of 100 ms every 50 ms, from 30 ms
// after the attack while the note stays within 40 dB of its loudest window.
constexpr double probeSeconds = 2.5, windowSeconds = 0.1, hopSeconds = 0.05, settleSeconds = 0.03, probeFloorDb = -40.0;
// The attack: the pluck, where the sound first reaches 30 % of its peak (the SoundFont's
// recordings breathe for a few milliseconds at a tenth of it first, the pick or the finger on the
// string), and before it the rise down to a twentieth (at most 0.5 ms), entered with a fade of a
// quarter of a millisecond.
constexpr double attackFraction = 0.3, riseFraction = 0.05, longestRise = 0.0005, fadeInSeconds = 0.00025;

// FluidSynth logs to the terminal by default; the generator reports its own errors.
void quietLogging()
{
    static const bool done = []
    {
        for (int level = FLUID_PANIC; level < LAST_LOG_LEVEL; ++level)
            fluid_set_log_function (level, nullptr, nullptr);
        return true;
    }();
    juce::ignoreUnused (done);
}
} // namespace

struct SoundFontRenderer::Handles
{
    juce::File file;
    Font font;
    std::map<std::tuple<int, int, int>, std::vector<int>> zones;
};

juce::String SoundFontRenderer::checkFile (const juce::File& file)
{
    if (! file.existsAsFile())
        return "No SoundFont at " + file.getFullPathName();

    juce::FileInputStream in (file);
    if (! in.openedOk())
        return "Cannot read the SoundFont " + file.getFullPathName();

    char header[12] {};
    if (in.read (header, 12) != 12 || std::memcmp (header, "RIFF", 4) != 0 || std::memcmp (header + 8, "sfbk", 4) != 0)
        return "Not a SoundFont (a RIFF sfbk file): " + file.getFullPathName();

    // The RIFF size must cover the file: a truncated SoundFont has lost samples or presets.
    const auto declared = static_cast<juce::int64> (juce::ByteOrder::littleEndianInt (header + 4)) + 8;
    if (declared > file.getSize())
        return "The SoundFont is truncated: " + file.getFullPathName();

    quietLogging();
    if (fluid_is_soundfont (file.getFullPathName().toRawUTF8()) == 0)
        return "Not a SoundFont (a RIFF sfbk file): " + file.getFullPathName();
    return {};
}

std::unique_ptr<SoundFontRenderer> SoundFontRenderer::open (const juce::File& file, double sampleRate, juce::String& error)
{
    error = checkFile (file);
    if (error.isNotEmpty())
        return nullptr;

    auto handles = std::make_unique<Handles>();
    handles->file = file;
    if (! handles->font.open (file, sampleRate))
    {
        error = "FluidSynth cannot load the SoundFont " + file.getFullPathName();
        return nullptr;
    }
    return std::unique_ptr<SoundFontRenderer> (new SoundFontRenderer (std::move (handles), sampleRate));
}

SoundFontRenderer::SoundFontRenderer (std::unique_ptr<Handles> h, double sampleRate) : handles (std::move (h)), rate (sampleRate) {}

SoundFontRenderer::~SoundFontRenderer() = default;

std::vector<SoundFontRenderer::Preset> SoundFontRenderer::presets() const
{
    std::vector<Preset> result;
    auto* font = handles->font.sfont;
    fluid_sfont_iteration_start (font);
    while (auto* preset = fluid_sfont_iteration_next (font))
        result.push_back ({ fluid_preset_get_banknum (preset), fluid_preset_get_num (preset),
                            juce::String::fromUTF8 (fluid_preset_get_name (preset)) });
    return result;
}

bool SoundFontRenderer::hasPreset (int bank, int program) const
{
    return fluid_sfont_get_preset (handles->font.sfont, bank, program) != nullptr;
}

std::vector<int> SoundFontRenderer::velocityZones (int bank, int program, int key)
{
    const auto cacheKey = std::tuple { bank, program, key };
    if (const auto known = handles->zones.find (cacheKey); known != handles->zones.end())
        return known->second;

    Player player (handles->font);
    if (! player.select (bank, program))
        return handles->zones[cacheKey] = { 1 };

    // A note-on starts one voice per zone that covers the key and velocity, each with its zone's
    // generators: the same generators mean the same zones, and so the same recordings.
    const auto signature = [&] (int velocity)
    {
        fluid_synth_noteon (player.synth, channel, key, velocity);
        fluid_voice_t* voices[32] {};
        fluid_synth_get_voicelist (player.synth, voices, 32, -1);
        std::vector<std::vector<float>> zones;
        for (auto* voice : voices)
            if (voice != nullptr && fluid_voice_is_playing (voice))
            {
                std::vector<float> generators;
                for (int g = 0; g < GEN_LAST; ++g)
                    generators.push_back (fluid_voice_gen_get (voice, g));
                zones.push_back (std::move (generators));
            }
        player.silence();
        std::sort (zones.begin(), zones.end());
        return zones;
    };

    std::vector<int> starts;
    std::vector<std::vector<float>> previous;
    for (int velocity = 1; velocity <= 127; ++velocity)
    {
        auto current = signature (velocity);
        if (starts.empty() || current != previous)
            starts.push_back (velocity);
        previous = std::move (current);
    }
    return handles->zones[cacheKey] = starts;
}

int SoundFontRenderer::attackOf (const float* x, int frames, double rate)
{
    float peak = 0.0f;
    for (int i = 0; i < frames; ++i)
        peak = std::max (peak, std::abs (x[i]));
    if (peak <= 0.0f)
        return 0;
    int attack = 0;
    while (attack < frames && std::abs (x[attack]) < attackFraction * peak)
        ++attack;
    // back through the rise: while the last quarter millisecond still holds more than a fiftieth
    const int quarter = std::max (1, static_cast<int> (0.00025 * rate));
    const int earliest = std::max (0, attack - static_cast<int> (longestRise * rate));
    while (attack > earliest)
    {
        float recent = 0.0f;
        for (int i = std::max (0, attack - quarter); i < attack; ++i)
            recent = std::max (recent, std::abs (x[i]));
        if (recent < riseFraction * peak)
            break;
        attack -= quarter;
    }
    return std::max (earliest, attack);
}

double SoundFontRenderer::Correction::at (double seconds) const
{
    if (cents.empty())
        return 0.0;
    const double position = (seconds - attack) / step;
    if (position <= 0.0)
        return cents.front();
    const auto i = static_cast<size_t> (position);
    if (i + 1 >= cents.size())
        return cents.back();
    const double t = position - static_cast<double> (i);
    return cents[i] + (cents[i + 1] - cents[i]) * t;
}

SoundFontRenderer::Correction SoundFontRenderer::tuning (const Note& note, int frames)
{
    Correction correction;
    const int lead = static_cast<int> (leadSeconds * rate);
    const int length = std::min (frames, static_cast<int> (probeSeconds * rate)) + lead;
    std::vector<float> x (static_cast<size_t> (length));
    const double expected = measure::hertzOf (note.pitch);
    const int window = static_cast<int> (windowSeconds * rate), hop = static_cast<int> (hopSeconds * rate);
    const bool glides = std::abs (note.target - note.pitch) > 1.0e-6;

    // Twice at most: once as the keys are mapped, once more after moving by whole semitones.
    for (int pass = 0; pass < 2; ++pass)
    {
        renderAt (note, correction, x.data(), nullptr, length);
        const int attack = attackOf (x.data(), std::min (length, lead + static_cast<int> (rate)), rate);
        if (note.voicing)
            note.voicing (x.data(), length);
        correction.attackDelay = attack / rate;
        // A glide changes the pitch on purpose: listen only before it.
        int end = length;
        if (glides)
            end = std::min (end, attack + static_cast<int> (note.glideStart * rate));

        const auto levels = measure::envelope (x.data() + attack, end - attack, window, hop);
        const double loudest = levels.empty() ? 0.0 : *std::max_element (levels.begin(), levels.end());
        std::vector<double> cents;
        const int first = attack + static_cast<int> (settleSeconds * rate);
        for (int at = first; at + window <= end; at += hop)
        {
            const auto index = static_cast<size_t> ((at - attack) / hop);
            if (index < levels.size() && measure::decibels (levels[index] / loudest) < probeFloorDb)
                break;
            const auto pitch = measure::pitchOf (x.data() + at, window, rate, expected / 2.6, expected * 4.6);
            // a window without a clear period holds the value before it
            if (pitch.hertz <= 0.0 || pitch.clarity < 0.5)
            {
                if (! cents.empty())
                    cents.push_back (cents.back());
                continue;
            }
            cents.push_back (measure::centsFrom (note.pitch, pitch.hertz) - correction.at ((at + window / 2) / rate));
        }
        if (cents.empty())
            return correction;

        auto sorted = cents;
        std::nth_element (sorted.begin(), sorted.begin() + static_cast<std::ptrdiff_t> (sorted.size() / 2), sorted.end());
        const double median = sorted[sorted.size() / 2];
        if (pass == 0 && std::abs (median) > 50.0)
        {
            // The program sounds off its keys: play it from the key that sounds the note.
            correction.semitones = -std::round (median / 100.0);
            continue;
        }

        correction.attack = (first + window / 2) / rate;
        correction.step = hopSeconds;
        correction.cents.clear();
        if (glides)
        {
            correction.cents.push_back (-(median - std::round (median / 100.0) * 100.0));
            return correction;
        }
        // Smoothed by the median of five neighbours, so that an unclear window or a loop's seam
        // does not bend the note.
        for (size_t i = 0; i < cents.size(); ++i)
        {
            std::vector<double> near;
            for (size_t j = i >= 2 ? i - 2 : 0; j <= std::min (cents.size() - 1, i + 2); ++j)
                near.push_back (cents[j]);
            std::nth_element (near.begin(), near.begin() + static_cast<std::ptrdiff_t> (near.size() / 2), near.end());
            const double middle = near[near.size() / 2];
            correction.cents.push_back (-(middle - std::round (middle / 100.0) * 100.0));
        }
        return correction;
    }
    return correction;
}

void SoundFontRenderer::render (const Note& note, float* left, float* right, int frames, int onset)
{
    std::fill (left, left + frames, 0.0f);
    if (right != nullptr)
        std::fill (right, right + frames, 0.0f);
    onset = juce::jlimit (0, frames, onset);
    const int length = frames - onset;
    if (length <= 0)
        return;

    const auto correction = note.tune ? tuning (note, length) : Correction {};
    const int lead = static_cast<int> (leadSeconds * rate);
    std::vector<float> l (static_cast<size_t> (length + lead)), r (l.size());
    renderAt (note, correction, l.data(), r.data(), length + lead);
    const int attack = attackOf (l.data(), std::min (length + lead, lead + static_cast<int> (rate)), rate);

    const int fade = std::max (1, static_cast<int> (fadeInSeconds * rate));
    for (int i = 0; i < length && attack + i < length + lead; ++i)
    {
        const float in = i < fade ? 0.5f - 0.5f * std::cos (juce::MathConstants<float>::pi * static_cast<float> (i) / static_cast<float> (fade)) : 1.0f;
        left[onset + i] = in * l[static_cast<size_t> (attack + i)];
        if (right != nullptr)
            right[onset + i] = in * r[static_cast<size_t> (attack + i)];
    }
}

void SoundFontRenderer::renderAt (const Note& note, const Correction& correction, float* left, float* right, int frames)
{
    std::fill (left, left + frames, 0.0f);
    if (right != nullptr)
        std::fill (right, right + frames, 0.0f);

    Player player (handles->font);
    if (! player.select (note.bank, note.program))
        return;

    // The key nearest the start; the fraction, the corrections and any glide are pitch bend, with
    // a range that covers them.
    const double played = note.pitch + correction.semitones, target = note.target + correction.semitones;
    const int key = juce::jlimit (0, 127, static_cast<int> (std::lround (played)));
    double furthest = 0.0;
    for (const double c : correction.cents)
        furthest = std::max (furthest, std::abs (c) / 100.0);
    const double reach = std::max ({ 2.0, std::ceil (std::abs (played - key) + furthest + 0.6), std::ceil (std::abs (target - key) + furthest + 0.6) });
    fluid_synth_pitch_wheel_sens (player.synth, channel, static_cast<int> (reach));
    const auto bendFor = [&] (double pitch)
    {
        return juce::jlimit (0, 16383, static_cast<int> (std::lround (8192.0 + (pitch - key) / reach * 8192.0)));
    };

    // FluidSynth renders in blocks of its own and applies events at their starts: the note starts
    // at a block start and every write is whole blocks. Times after the attack count from the
    // attack the correction found.
    const int padded = (frames + synthBlock - 1) / synthBlock * synthBlock;
    std::vector<float> l (static_cast<size_t> (padded)), r (static_cast<size_t> (padded));

    const auto pitchAt = [&] (int position)
    {
        const double seconds = position / rate;
        double pitch = played + correction.at (seconds) / 100.0;
        const int glideFrom = static_cast<int> ((correction.attackDelay + note.glideStart) * rate);
        if (std::abs (note.target - note.pitch) > 1.0e-6 && position >= glideFrom)
        {
            const double t = std::min (1.0, static_cast<double> (position - glideFrom) / std::max (1.0, note.glideTime * rate));
            // An eased glide: a finger's slide speeds up and settles.
            pitch += (note.target - note.pitch) * t * t * (3.0 - 2.0 * t);
        }
        return pitch;
    };

    fluid_synth_pitch_bend (player.synth, channel, bendFor (pitchAt (0)));
    fluid_synth_noteon (player.synth, channel, key, juce::jlimit (1, 127, note.velocity));

    const int release = static_cast<int> ((correction.attackDelay + note.hold) * rate);
    bool released = false;
    for (int position = 0; position < padded; position += synthBlock)
    {
        if (! released && position >= release)
        {
            fluid_synth_noteoff (player.synth, channel, key);
            released = true;
        }
        if (position > 0)
            fluid_synth_pitch_bend (player.synth, channel, bendFor (pitchAt (position)));
        fluid_synth_write_float (player.synth, synthBlock, l.data(), position, 1, r.data(), position, 1);
    }
    std::copy (l.begin(), l.begin() + frames, left);
    if (right != nullptr)
        std::copy (r.begin(), r.begin() + frames, right);
}
} // namespace kolvar::library
