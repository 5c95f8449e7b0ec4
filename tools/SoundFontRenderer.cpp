#include "SoundFontRenderer.h"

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
constexpr int primedSlots = 32;

struct Synth
{
    fluid_settings_t* settings = nullptr;
    fluid_synth_t* synth = nullptr;
    int font = -1;

    ~Synth()
    {
        if (synth != nullptr)
            delete_fluid_synth (synth);
        if (settings != nullptr)
            delete_fluid_settings (settings);
    }

    // A synthesizer without effects, logging or randomness, so that renders repeat exactly.
    bool open (const juce::File& file, double rate)
    {
        settings = new_fluid_settings();
        if (settings == nullptr)
            return false;
        fluid_settings_setnum (settings, "synth.sample-rate", rate);
        fluid_settings_setint (settings, "synth.reverb.active", 0);
        fluid_settings_setint (settings, "synth.chorus.active", 0);
        fluid_settings_setint (settings, "synth.polyphony", 64);
        fluid_settings_setint (settings, "synth.cpu-cores", 1);
        fluid_settings_setnum (settings, "synth.gain", 1.0);
        synth = new_fluid_synth (settings);
        if (synth == nullptr)
            return false;
        fluid_synth_set_interp_method (synth, -1, FLUID_INTERP_HIGHEST);

        font = fluid_synth_sfload (synth, file.getFullPathName().toRawUTF8(), 0);
        return font != FLUID_FAILED;
    }

    bool select (int bank, int program)
    {
        return fluid_synth_program_select (synth, channel, font, bank, program) == FLUID_OK;
    }

    // Stops everything; the stopped voices leave the voice list at the next render, so one short
    // silent block follows.
    void stop()
    {
        float scratch[2][synthBlock];
        fluid_synth_system_reset (synth);
        fluid_synth_write_float (synth, synthBlock, scratch[0], 0, 1, scratch[1], 0, 1);
    }

    // A voice starts its level ramp from where the last voice in the same slot stopped, so a
    // note's attack would depend on what was rendered before it. Before a note, the first slots
    // are therefore filled with inaudible notes and stopped, which leaves every slot a new note
    // can take in the same state.
    void reset()
    {
        // Each slot keeps a spare voice that it swaps in when one is stopped: prime both.
        float scratch[2][synthBlock];
        stop();
        for (int round = 0; round < 2; ++round)
        {
            fluid_synth_program_select (synth, channel, font, 0, 0);
            fluid_synth_set_gen (synth, channel, GEN_ATTENUATION, 1440.0f);
            for (int key = 0; key < primedSlots; ++key)
                fluid_synth_noteon (synth, channel, 36 + key, 100);
            for (int i = 0; i < 2; ++i)
                fluid_synth_write_float (synth, synthBlock, scratch[0], 0, 1, scratch[1], 0, 1);
            stop();
        }
    }
};

// How far the pitch of x lies from a MIDI pitch, in cents: the normalised autocorrelation's peak
// within a semitone of the expected period, refined between lags.
double centsOff (const float* x, int count, double pitch, double rate)
{
    const double expected = rate / (440.0 * std::pow (2.0, (pitch - 69.0) / 12.0));
    const int shortest = std::max (2, static_cast<int> (expected / 1.06)), longest = static_cast<int> (expected * 1.06) + 1;
    const auto correlation = [&] (int lag)
    {
        double xy = 0.0, xx = 0.0, yy = 0.0;
        for (int i = 0; i < count - lag; ++i)
        {
            xy += static_cast<double> (x[i]) * x[i + lag];
            xx += static_cast<double> (x[i]) * x[i];
            yy += static_cast<double> (x[i + lag]) * x[i + lag];
        }
        return xy / std::sqrt (xx * yy + 1.0e-30);
    };
    int best = shortest;
    double bestValue = -2.0;
    for (int lag = shortest; lag <= longest; ++lag)
        if (const double r = correlation (lag); r > bestValue)
        {
            bestValue = r;
            best = lag;
        }
    if (bestValue < 0.8)
        return 0.0; // no clear pitch: leave it
    const double a = correlation (best - 1), b = bestValue, c = correlation (best + 1);
    const double denominator = a - 2.0 * b + c;
    const double period = best + (denominator != 0.0 ? 0.5 * (a - c) / denominator : 0.0);
    return 1200.0 * std::log2 (expected / period);
}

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
    Synth player;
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
    if (! handles->player.open (file, sampleRate))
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
    auto* font = fluid_synth_get_sfont_by_id (handles->player.synth, handles->player.font);
    if (font == nullptr)
        return result;
    fluid_sfont_iteration_start (font);
    while (auto* preset = fluid_sfont_iteration_next (font))
        result.push_back ({ fluid_preset_get_banknum (preset), fluid_preset_get_num (preset),
                            juce::String::fromUTF8 (fluid_preset_get_name (preset)) });
    return result;
}

bool SoundFontRenderer::hasPreset (int bank, int program) const
{
    auto* font = fluid_synth_get_sfont_by_id (handles->player.synth, handles->player.font);
    return font != nullptr && fluid_sfont_get_preset (font, bank, program) != nullptr;
}

std::vector<int> SoundFontRenderer::velocityZones (int bank, int program, int key)
{
    const auto cacheKey = std::tuple { bank, program, key };
    if (const auto known = handles->zones.find (cacheKey); known != handles->zones.end())
        return known->second;

    auto& player = handles->player;
    player.stop();
    if (! player.select (bank, program))
        return handles->zones[cacheKey] = { 1 };

    // A note-on starts one voice per zone that covers the key and velocity, each with its zone's
    // generators: the same generators mean the same zones, and so the same recordings.
    const auto signature = [&] (int velocity)
    {
        player.stop();
        player.select (bank, program);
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
    player.stop();
    return handles->zones[cacheKey] = starts;
}

void SoundFontRenderer::render (const Note& note, float* left, float* right, int frames, int onset)
{
    renderAt (note, 0.0, left, right, frames, onset);
    if (! note.tune)
        return;

    // SoundFont recordings are not all in tune: measure the rendered pitch while the string rings
    // and play the note again corrected by the error.
    const int from = onset + static_cast<int> (0.04 * rate);
    const int count = std::min (static_cast<int> (0.08 * rate), frames - from - static_cast<int> (rate / 50.0));
    if (count < static_cast<int> (0.02 * rate))
        return;
    const double error = centsOff (left + from, count, note.pitch, rate);
    if (std::abs (error) > 0.5 && std::abs (error) < 60.0)
        renderAt (note, -error / 100.0, left, right, frames, onset);
}

void SoundFontRenderer::renderAt (const Note& note, double correction, float* left, float* right, int frames, int onset)
{
    std::fill (left, left + frames, 0.0f);
    if (right != nullptr)
        std::fill (right, right + frames, 0.0f);
    onset = juce::jlimit (0, frames, onset);

    auto& player = handles->player;
    player.reset();
    if (! player.select (note.bank, note.program))
        return;

    // The key nearest the start; the fraction and any glide are pitch bend, with a range that
    // covers the glide.
    const int key = juce::jlimit (0, 127, static_cast<int> (std::lround (note.pitch)));
    const double reach = std::max ({ 2.0, std::ceil (std::abs (note.pitch - key) + 0.6), std::ceil (std::abs (note.target - key) + 0.6) });
    fluid_synth_pitch_wheel_sens (player.synth, channel, static_cast<int> (reach));
    const auto bendFor = [&] (double pitch)
    {
        return juce::jlimit (0, 16383, static_cast<int> (std::lround (8192.0 + (pitch - key) / reach * 8192.0)));
    };

    // FluidSynth renders in blocks of its own and applies events at their starts: the note starts
    // at a block start and every write is whole blocks, so a note sounds the same whatever was
    // rendered before it.
    const int length = frames - onset;
    const int padded = (length + synthBlock - 1) / synthBlock * synthBlock;
    std::vector<float> l (static_cast<size_t> (padded)), r (static_cast<size_t> (padded));

    fluid_synth_pitch_bend (player.synth, channel, bendFor (note.pitch + correction));
    fluid_synth_noteon (player.synth, channel, key, juce::jlimit (1, 127, note.velocity));

    const int release = static_cast<int> (note.hold * rate);
    const int glideFrom = static_cast<int> (note.glideStart * rate);
    const int glideFrames = std::max (1, static_cast<int> (note.glideTime * rate));
    const bool glides = std::abs (note.target - note.pitch) > 1.0e-6;
    bool released = false;
    for (int position = 0; position < padded; position += synthBlock)
    {
        if (! released && position >= release)
        {
            fluid_synth_noteoff (player.synth, channel, key);
            released = true;
        }
        if (glides && position >= glideFrom)
        {
            const double t = std::min (1.0, static_cast<double> (position - glideFrom) / glideFrames);
            // An eased glide: a finger's slide speeds up and settles.
            const double eased = t * t * (3.0 - 2.0 * t);
            fluid_synth_pitch_bend (player.synth, channel, bendFor (note.pitch + correction + (note.target - note.pitch) * eased));
        }
        fluid_synth_write_float (player.synth, synthBlock, l.data(), position, 1, r.data(), position, 1);
    }
    std::copy (l.begin(), l.begin() + length, left + onset);
    if (right != nullptr)
        std::copy (r.begin(), r.begin() + length, right + onset);
    player.stop();
}
} // namespace kolvar::library
