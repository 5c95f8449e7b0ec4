#include "LibraryWriter.h"
#include "SoundFontRenderer.h"
#include "AudioMeasures.h"

#include "samples/SampleMaps.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <atomic>
#include <cmath>
#include <cstdio>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

namespace kolvar::library
{
namespace
{
constexpr double twoPi = 6.283185307179586;

//==============================================================================================
// Deterministic randomness: every recording draws from its own stream, seeded by the library
// seed and its path, so the output does not depend on thread scheduling.
struct Random
{
    juce::uint64 state;

    explicit Random (juce::uint64 seed) : state (seed) {}

    juce::uint64 next() noexcept
    {
        auto z = (state += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }

    double uniform() noexcept { return static_cast<double> (next() >> 11) * (1.0 / 9007199254740992.0); }
    double range (double low, double high) noexcept { return low + (high - low) * uniform(); }
    float noise() noexcept { return static_cast<float> (uniform() * 2.0 - 1.0); }
};

juce::uint64 hashOf (const juce::String& text, juce::uint32 seed)
{
    juce::uint64 h = 1469598103934665603ull ^ (static_cast<juce::uint64> (seed) * 0x100000001B3ull);
    for (auto p = text.toRawUTF8(); *p != 0; ++p)
        h = (h ^ static_cast<juce::uint8> (*p)) * 1099511628211ull;
    return h;
}

double frequencyOf (double midi) { return 440.0 * std::pow (2.0, (midi - 69.0) / 12.0); }

//==============================================================================================
// A performance: plucked strings (with optional slides and hammered or pulled moves), noise
// bursts (finger squeaks, pick clicks) and body knocks, rendered through up to three "views":
// the pickup, the microphone and a second pickup for the right channel of stereo recordings.
struct Strike
{
    enum class Move { none, glide, hammer, pull };

    double time = 0.0;             // seconds after the lead-in
    double pitch = 60.0;           // MIDI, fractional allowed
    double target = 60.0;          // pitch after the move
    Move move = Move::none;
    double moveAt = 0.0;           // seconds after the strike
    double moveTime = 0.0;
    double level = 1.0;
    double brightness = 0.5;       // 0 dull .. 1 bright
    double t60 = 3.0;              // decay of the fundamental
    double damping = 0.0;          // extra loss of the upper partials (mutes)
    double pluck = 0.15;           // pluck position along the string
    bool harmonic = false;         // natural harmonic: nearly a pure tone
};

struct Burst
{
    double time = 0.0, length = 0.02, centre = 3000.0, sweepTo = 0.0, q = 1.5, level = 0.05;
};

struct Knock
{
    double time = 0.0, frequency = 120.0, drop = 0.5, t60 = 0.12, level = 0.3;
};

struct Tone
{
    double pickupPosition = 0.2;   // comb of the pickup along the string
    double resonance = 2500.0;     // pickup resonance
    double resonanceGain = 0.8;
    double rightPosition = 0.12;   // second pickup of stereo recordings
    double sustain = 1.0;          // scales every t60
};

struct Performance
{
    std::vector<Strike> strikes;
    std::vector<Burst> bursts;
    std::vector<Knock> knocks;
    double seconds = 1.0;          // after the lead-in
    double leadIn = 0.03;          // near-silence before the first sound
    double preRoll = 0.0;          // played before the recording begins and left out of it
    double peak = 0.5;             // of the pickup view
    double microphonePeak = 0.45;
    // Recorded from a SoundFont, the notes are levelled by loudness instead of peak: `level` is
    // the nominal peak of the note's layer (without the take's variation), `sustained` marks a
    // note that rings until it has decayed, `mute` a palm-muted note levelled with the open ones.
    double level = 0.0;
    bool sustained = false;
    bool mute = false;
};

enum View { pickupView = 0, microphoneView = 1, rightView = 2, viewCount = 3 };

float bump (double f, double centre, double octaves)
{
    const auto d = std::log2 (std::max (f, 1.0) / centre) / octaves;
    return static_cast<float> (1.0 / (1.0 + d * d));
}

float viewWeight (int view, const Tone& tone, int h, double f)
{
    if (view == microphoneView)
        return static_cast<float> ((1.0 + 1.6 * bump (f, 105.0, 0.3) + 1.1 * bump (f, 215.0, 0.35))
                                   * (0.55 + 0.45 * std::min (1.0, f / 2500.0)) / (1.0 + std::pow (f / 9000.0, 2.0)));

    const double position = view == rightView ? tone.rightPosition : tone.pickupPosition;
    return static_cast<float> ((0.12 + std::abs (std::sin (juce::MathConstants<double>::pi * h * position)))
                               * (1.0 + tone.resonanceGain * bump (f, tone.resonance, 0.5))
                               / (1.0 + std::pow (f / 6500.0, 4.0)));
}

void renderStrike (const Strike& s, const Tone& tone, double rate, int offset, std::vector<float>* views,
                   const bool* wanted, Random& random)
{
    const int frames = static_cast<int> (views[pickupView].size());
    const int first = offset + static_cast<int> (s.time * rate);
    if (first >= frames)
        return;

    const double topPitch = std::max (s.pitch, s.target);
    const int harmonics = juce::jlimit (1, 48, static_cast<int> (0.45 * rate / frequencyOf (topPitch)));
    const double inharmonicity = 0.00001;   // slight, so the pitch stays on the note
    const double slope = s.harmonic ? 3.5 : 1.75 - 0.95 * s.brightness;
    const double baseRate = std::log (1000.0) / std::max (0.01, s.t60 * tone.sustain);

    std::vector<float> re (static_cast<size_t> (harmonics)), im (re.size()), c (re.size()), sn (re.size());
    std::vector<float> weights[viewCount];
    std::vector<double> amplitude (re.size());
    for (int h = 1; h <= harmonics; ++h)
    {
        const auto k = static_cast<size_t> (h - 1);
        const double comb = s.harmonic ? 1.0 : 0.08 + std::abs (std::sin (juce::MathConstants<double>::pi * h * s.pluck));
        amplitude[k] = comb / std::pow (h, slope) * random.range (0.85, 1.15);
        const double phase = random.range (0.0, twoPi);
        re[k] = static_cast<float> (std::cos (phase));
        im[k] = static_cast<float> (std::sin (phase));
    }

    int active = harmonics;
    double pitchNow = s.pitch;
    bool moved = false;
    for (int v = 0; v < viewCount; ++v)
        if (wanted[v])
            weights[v].assign (static_cast<size_t> (harmonics), 0.0f);

    const auto prepareBlock = [&] (double pitch)
    {
        const double f0 = frequencyOf (pitch);
        for (int h = 1; h <= active; ++h)
        {
            const auto k = static_cast<size_t> (h - 1);
            const double f = h * f0 * std::sqrt (1.0 + inharmonicity * h * h);
            const double loss = baseRate * (1.0 + (0.015 + 0.07 * (1.0 - s.brightness) + s.damping) * std::pow (h - 1.0, 1.5));
            const double r = std::exp (-loss / rate);
            const double w = f < 0.48 * rate ? twoPi * f / rate : 0.0;
            c[k] = static_cast<float> (r * std::cos (w));
            sn[k] = static_cast<float> (r * std::sin (w));
            for (int v = 0; v < viewCount; ++v)
                if (wanted[v])
                {
                    weights[v][k] = f < 0.48 * rate ? static_cast<float> (amplitude[k] * viewWeight (v, tone, h, f)) : 0.0f;
                }
        }
    };

    constexpr int block = 32;
    const int attack = std::max (1, static_cast<int> (0.0015 * rate));
    const bool varies = s.move != Strike::Move::none && s.target != s.pitch;
    prepareBlock (pitchNow);

    for (int n = first; n < frames && active > 0; n += block)
    {
        const double t = (n - first) / rate;
        if (varies)
        {
            double pitch = s.pitch;
            if (s.move == Strike::Move::glide)
            {
                const double x = juce::jlimit (0.0, 1.0, (t - s.moveAt) / std::max (1.0e-3, s.moveTime));
                pitch = s.pitch + (s.target - s.pitch) * (x * x * (3.0 - 2.0 * x));
            }
            else if (t >= s.moveAt)
            {
                pitch = s.target;
                if (! moved)
                {
                    // the finger hammers or plucks the string again: fresh energy, brighter top
                    moved = true;
                    const double boost = s.move == Strike::Move::pull ? 1.6 : 1.3;
                    for (int h = 1; h <= active; ++h)
                    {
                        const auto k = static_cast<size_t> (h - 1);
                        const auto g = static_cast<float> (boost * (1.0 + 0.04 * h));
                        re[k] *= g;
                        im[k] *= g;
                    }
                }
            }
            if (pitch != pitchNow)
            {
                pitchNow = pitch;
                prepareBlock (pitchNow);
            }
        }

        const int end = std::min (frames, n + block);
        for (int i = n; i < end; ++i)
        {
            const float fade = i - first < attack ? static_cast<float> (i - first) / static_cast<float> (attack) : 1.0f;
            float sum[viewCount] = {};
            float* __restrict rp = re.data();
            float* __restrict ip = im.data();
            const float* __restrict cp = c.data();
            const float* __restrict sp = sn.data();
            for (int k = 0; k < active; ++k)
            {
                const float a = rp[k], b = ip[k];
                rp[k] = a * cp[k] - b * sp[k];
                ip[k] = a * sp[k] + b * cp[k];
            }
            for (int v = 0; v < viewCount; ++v)
                if (wanted[v])
                {
                    const float* __restrict w = weights[v].data();
                    float acc = 0.0f;
                    for (int k = 0; k < active; ++k)
                        acc += w[k] * ip[k];
                    sum[v] = acc;
                }
            for (int v = 0; v < viewCount; ++v)
                if (wanted[v])
                    views[v][static_cast<size_t> (i)] += static_cast<float> (s.level) * fade * sum[v];
        }

        // drop the top partials once they have died away
        while (active > 0)
        {
            const auto k = static_cast<size_t> (active - 1);
            if ((re[k] * re[k] + im[k] * im[k]) * amplitude[k] * amplitude[k] > 1.0e-14)
                break;
            --active;
        }
    }
}

void renderBurst (const Burst& b, double rate, int offset, std::vector<float>* views, const bool* wanted, Random& random)
{
    const int frames = static_cast<int> (views[pickupView].size());
    const int first = offset + static_cast<int> (b.time * rate);
    const int length = std::max (1, static_cast<int> (b.length * rate));
    double z1 = 0.0, z2 = 0.0;
    for (int i = 0; i < length && first + i < frames; ++i)
    {
        const double x = static_cast<double> (i) / length;
        const double centre = b.sweepTo > 0.0 ? b.centre + (b.sweepTo - b.centre) * x : b.centre;
        const double w = twoPi * std::min (centre, 0.45 * rate) / rate;
        const double alpha = std::sin (w) / (2.0 * b.q);
        const double a0 = 1.0 + alpha;
        // band-pass (constant peak gain), direct form II transposed
        const double in = random.noise();
        const double out = (alpha / a0) * in + z1;
        z1 = z2 + 2.0 * std::cos (w) / a0 * out;
        z2 = -(alpha / a0) * in - (1.0 - alpha) / a0 * out;
        const double envelope = std::min (1.0, i / (0.002 * rate)) * std::exp (-4.0 * x);
        for (int v = 0; v < viewCount; ++v)
            if (wanted[v])
                views[v][static_cast<size_t> (first + i)] += static_cast<float> (b.level * envelope * out * (v == microphoneView ? 1.3 : 1.0));
    }
}

void renderKnock (const Knock& k, double rate, int offset, std::vector<float>* views, const bool* wanted)
{
    const int frames = static_cast<int> (views[pickupView].size());
    const int first = offset + static_cast<int> (k.time * rate);
    const int length = static_cast<int> (k.t60 * 1.5 * rate);
    double phase = 0.0;
    for (int i = 0; i < length && first + i < frames; ++i)
    {
        const double t = i / rate;
        const double f = k.frequency * (1.0 + k.drop * std::exp (-t / 0.01));
        phase += twoPi * f / rate;
        const double value = k.level * std::exp (-std::log (1000.0) * t / k.t60) * std::min (1.0, i / (0.0005 * rate)) * std::sin (phase);
        for (int v = 0; v < viewCount; ++v)
            if (wanted[v])
                views[v][static_cast<size_t> (first + i)] += static_cast<float> (value * (v == microphoneView ? 1.5 : 0.6));
    }
}

//==============================================================================================
struct Output
{
    juce::String path;             // relative to the root
    int firstView;                 // channel 0; a stereo file takes rightView as channel 1
};

struct Job
{
    std::vector<Output> outputs;
    int sampleRate = 44100;
    int channels = 1;
    int bits = 24;
    Tone tone;
    Performance performance;
};

struct Context
{
    double seconds;
    juce::uint32 seed;
};

// Every guitar's loudest note reaches the same level in the instrument: the recording's peak
// times the gain the loader gives the bank (Archtop and Humbucker 1, S-style 4, T-style 0.5,
// SG Lead 2). The T-style's 16-bit recordings at gain 0.5 set the ceiling, with some headroom
// left in the file.
constexpr double loudestLevel = 0.45;
constexpr double sStyleGain = 4.0, tStyleGain = 0.5, sgLeadGain = 2.0;

// Peak levels and brightness of the dynamic layers, softest first: 12.8 dB from the softest to
// the loudest, which with the instrument's velocity curve gives more than 20 dB of dynamics.
constexpr double layerPeaks[] = { loudestLevel * 0.16 / 0.7, loudestLevel * 0.28 / 0.7, loudestLevel * 0.45 / 0.7, loudestLevel };
constexpr double layerBrightness[] = { 0.15, 0.4, 0.65, 0.9 };

// How the loader plays a bank: from the recording's first frame (Archtop, Humbucker notes,
// SG Lead), or from 2 ms before the onset it finds (S-style, T-style, Humbucker gestures). A bank
// played from its first frame must start on its sound; a trimmed one gets a quiet lead.
enum class Start { firstFrame, trimmed };

double t60For (double pitch) { return juce::jlimit (1.0, 7.0, 6.0 * std::pow (80.0 / frequencyOf (pitch), 0.55)); }

Random randomFor (const Context& context, const juce::String& path) { return Random (hashOf (path, context.seed)); }

void timeFrame (Performance& p, const Context& context, double nominal, Random& random, Start start)
{
    p.seconds = std::min (context.seconds, nominal);
    const double lead = std::min (0.025 + random.range (0.0, 0.02), 0.2 * p.seconds);
    p.leadIn = start == Start::trimmed ? lead : 0.0;
}

Performance sustainedNote (const Context& context, const juce::String& path, double pitch, double level, double brightness,
                           Start start)
{
    auto random = randomFor (context, path);
    Performance p;
    timeFrame (p, context, 1.0e9, random, start);
    Strike s;
    s.pitch = s.target = pitch;
    s.brightness = juce::jlimit (0.0, 1.0, brightness + random.range (-0.05, 0.05));
    s.t60 = t60For (pitch);
    s.pluck = random.range (0.1, 0.2);
    p.strikes.push_back (s);
    p.bursts.push_back ({ 0.0, random.range (0.003, 0.008), random.range (3000.0, 6000.0), 0.0, 1.2, 0.05 * s.brightness });
    p.peak = level * random.range (0.95, 1.05);
    p.microphonePeak = p.peak * 0.9;
    p.level = level;
    p.sustained = true;
    return p;
}

Performance releaseNoise (const Context& context, const juce::String& path, double pitch)
{
    auto random = randomFor (context, path);
    Performance p;
    timeFrame (p, context, 0.45, random, Start::firstFrame);   // Archtop and Humbucker
    Strike s;
    s.pitch = s.target = pitch;
    s.brightness = 0.2;
    s.t60 = random.range (0.06, 0.1);
    s.damping = 0.4;
    p.strikes.push_back (s);
    p.bursts.push_back ({ 0.0, random.range (0.03, 0.07), random.range (1200.0, 2600.0), 0.0, 3.0, 0.4 });
    p.peak = random.range (0.05, 0.08);
    p.microphonePeak = p.peak * 1.1;
    return p;
}

Strike mutedStrike (double time, double pitch, Random& random)
{
    Strike s;
    s.time = time;
    s.pitch = s.target = pitch;
    s.brightness = random.range (0.2, 0.35);
    s.t60 = random.range (0.12, 0.22);
    s.damping = 0.6;
    s.pluck = random.range (0.1, 0.2);
    return s;
}

constexpr double openStrings[] = { 40, 45, 50, 55, 59, 64 };

// Archtop gestures 0-5 mute one string (string 1 = high E), 6-9 strum muted strings, 10-13 knock.
Performance archtopGesture (const Context& context, const juce::String& path, int index)
{
    auto random = randomFor (context, path);
    Performance p;
    timeFrame (p, context, 0.9, random, Start::firstFrame);
    if (index < 6)
    {
        p.strikes.push_back (mutedStrike (0.0, openStrings[5 - index], random));
        p.bursts.push_back ({ 0.0, 0.006, 4000.0, 0.0, 1.0, 0.2 });
        p.peak = random.range (0.22, 0.3);
    }
    else if (index < 10)
    {
        const bool down = (index % 2) == 0;
        const int strings = 3 + (index - 6);
        for (int n = 0; n < strings; ++n)
        {
            const int string = down ? 6 - strings + n : 5 - n;
            p.strikes.push_back (mutedStrike (n * random.range (0.008, 0.014), openStrings[string] + (string >= 4 ? 0 : 2), random));
        }
        p.bursts.push_back ({ 0.0, 0.01, 3500.0, 0.0, 1.0, 0.25 });
        p.peak = random.range (0.3, 0.4);
    }
    else
    {
        const int n = index - 10;
        p.knocks.push_back ({ 0.0, 85.0 + 30.0 * n, 0.6, random.range (0.08, 0.14), 1.0 });
        p.bursts.push_back ({ 0.0, 0.03, 900.0 + 400.0 * n, 0.0, 1.2, 0.5 });
        if (n >= 2)
            p.strikes.push_back (mutedStrike (0.002, 40.0 + 5.0 * n, random));
        p.peak = random.range (0.35, 0.45);
    }
    p.microphonePeak = p.peak * 1.05;
    return p;
}

// Humbucker gestures: 0 fingering squeak, 1-5 muted notes, 6 pick resting on the strings.
Performance humbuckerGesture (const Context& context, const juce::String& path, int index)
{
    auto random = randomFor (context, path);
    Performance p;
    timeFrame (p, context, 0.9, random, Start::trimmed);
    if (index == 0)
    {
        p.bursts.push_back ({ 0.0, random.range (0.2, 0.35), 1100.0, random.range (2200.0, 3000.0), 8.0, 1.0 });
        p.peak = random.range (0.08, 0.12);
    }
    else if (index <= 5)
    {
        p.strikes.push_back (mutedStrike (0.0, openStrings[index - 1], random));
        p.bursts.push_back ({ 0.0, 0.005, 4500.0, 0.0, 1.0, 0.15 });
        p.peak = random.range (0.22, 0.3);
    }
    else
    {
        for (int n = 0; n < 3; ++n)
            p.strikes.push_back (mutedStrike (n * 0.003, openStrings[n], random));
        p.bursts.push_back ({ 0.0, 0.004, 5000.0, 0.0, 0.8, 0.6 });
        p.peak = random.range (0.15, 0.22);
    }
    return p;
}

//==============================================================================================
juce::var parse (const juce::String& text) { return juce::JSON::parse (text); }

void addArchtop (std::vector<Job>& jobs, const Context& context)
{
    const auto& guitar = acoustic::GuitarDescriptor::archtop();
    const auto map = parse (guitar.embeddedMap());
    const auto folder = juce::String (guitar.folder) + "/";
    Tone tone;
    tone.pickupPosition = 0.24;
    tone.resonance = 2200.0;
    tone.resonanceGain = 0.6;
    tone.sustain = 1.1;

    const auto add = [&] (const juce::var& entry, Performance performance)
    {
        Job job;
        job.tone = tone;
        job.outputs = { { folder + entry["pickup"].toString(), pickupView }, { folder + entry["microphone"].toString(), microphoneView } };
        job.performance = std::move (performance);
        jobs.push_back (std::move (job));
    };

    for (const auto& region : *map["regions"].getArray())
    {
        const auto path = region["pickup"].toString();
        const int root = region["root"];
        if (region["kind"].toString() == "release")
            add (region, releaseNoise (context, path, root));
        else
        {
            const int layer = region["layer"];
            add (region, sustainedNote (context, path, root, layerPeaks[layer], layerBrightness[layer], Start::firstFrame));
        }
    }
    for (const auto& gesture : *map["gestures"].getArray())
        add (gesture, archtopGesture (context, gesture["pickup"].toString(), gesture["index"]));
}

void addHumbucker (std::vector<Job>& jobs, const Context& context)
{
    const auto& guitar = acoustic::GuitarDescriptor::humbucker();
    const auto map = parse (guitar.embeddedMap());
    const auto folder = juce::String (guitar.folder) + "/";
    Tone tone;
    tone.pickupPosition = 0.13;
    tone.resonance = 1800.0;
    tone.resonanceGain = 1.2;
    tone.sustain = 1.3;

    const auto add = [&] (const juce::String& path, Performance performance)
    {
        Job job;
        job.tone = tone;
        job.outputs = { { folder + path, pickupView } };
        job.performance = std::move (performance);
        jobs.push_back (std::move (job));
    };

    for (const auto& region : *map["regions"].getArray())
    {
        const auto path = region["pickup"].toString();
        const int root = region["root"];
        if (region["kind"].toString() == "release")
            add (path, releaseNoise (context, path, root));
        else
        {
            const int layer = region["layer"];
            add (path, sustainedNote (context, path, root, layerPeaks[layer], layerBrightness[layer], Start::firstFrame));
        }
    }
    for (const auto& gesture : *map["gestures"].getArray())
        add (gesture["file"].toString(), humbuckerGesture (context, gesture["file"].toString(), gesture["index"]));
}

void addSStyle (std::vector<Job>& jobs, const Context& context)
{
    const auto& guitar = acoustic::GuitarDescriptor::sStyle();
    const auto map = parse (guitar.embeddedMap());
    const auto root = juce::String (guitar.folder) + "/";
    Tone tone;
    tone.pickupPosition = 0.1;
    tone.rightPosition = 0.18;
    tone.resonance = 3200.0;
    tone.resonanceGain = 0.9;

    const auto add = [&] (const juce::String& path, double pitch)
    {
        Job job;
        job.tone = tone;
        job.channels = 2;
        job.bits = 16;
        job.outputs = { { root + path, pickupView } };
        job.performance = sustainedNote (context, path, pitch, loudestLevel / sStyleGain, 0.55, Start::trimmed);
        jobs.push_back (std::move (job));
    };

    // Each recording is detuned by exactly the inverse of its map ratio, which playback undoes.
    juce::StringArray mapped;
    for (const auto& region : *map["regions"].getArray())
    {
        const auto path = region["pickup"].toString();
        if (mapped.contains (path))
            continue;
        mapped.add (path);
        const double ratio = region["tuningRatio"];
        add (path, static_cast<int> (region["root"]) - 12.0 * std::log2 (ratio));
    }

    // The recording set also holds the open strings and the 21st fret, which the map leaves out.
    static const char* folders[] = { "e2_mp", "a_mp", "d_mp", "g_mp", "b_mp", "e4_mp" };
    static const char* prefixes[] = { "E2", "A", "D", "G", "B", "E4" };
    for (int s = 0; s < 6; ++s)
        for (const int fret : { 0, 21 })
            for (int take = 1; take <= 3; ++take)
            {
                const int key = static_cast<int> (openStrings[s]) + fret;
                static const char* flats[] = { "C", "Db", "D", "Eb", "E", "F", "Gb", "G", "Ab", "A", "Bb", "B" };
                const auto path = juce::String (folders[s]) + "/" + prefixes[s] + "_" + flats[key % 12]
                                + juce::String (key / 12 - 1) + "_mp_" + juce::String (take) + ".wav";
                add (path, key);
            }
}

juce::String noteName (int key)
{
    static const char* names[] = { "c", "db", "d", "eb", "e", "f", "gb", "g", "ab", "a", "bb", "b" };
    return names[key % 12] + juce::String (key / 12 - 1);
}

juce::var object (std::initializer_list<std::pair<const char*, juce::var>> properties)
{
    auto* o = new juce::DynamicObject();
    for (const auto& [name, value] : properties)
        o->setProperty (name, value);
    return juce::var (o);
}

double roundTo (double value, double step) { return std::round (value / step) * step; }

// The T-style pickup folder's map.json; the recordings follow the map as it reads back.
juce::String tStyleMap (const juce::String& pickup, const Context& context)
{
    juce::Array<juce::var> regions;
    for (int key = 40; key <= 84; ++key)
        for (int layer = 0; layer <= 3; ++layer)
        {
            const bool mute = layer == 3;
            const auto path = "notes/" + pickup + "_" + noteName (key) + (mute ? juce::String ("_mute") : "_vl" + juce::String (layer + 1)) + ".wav";
            auto random = randomFor (context, pickup + path);
            const double ratio = roundTo (std::pow (2.0, random.range (-8.0, 8.0) / 1200.0), 0.000001);
            regions.add (object ({ { "kind", mute ? "mute" : "sustain" }, { "low", key }, { "high", key }, { "root", key },
                                   { "layer", mute ? 0 : layer }, { "take", 0 }, { "pickup", path }, { "tuningRatio", ratio } }));
        }
    return juce::JSON::toString (object ({ { "format", "kolvar-electric-external-1" }, { "bits", 16 }, { "rate", 44100 },
                                           { "channels", 1 }, { "takes", 1 }, { "regions", regions } }));
}

void addTStyle (std::vector<Job>& jobs, const Context& context, const juce::String& pickup, const juce::var& map)
{
    Tone tone;
    const bool bridge = pickup == "bridge";
    tone.pickupPosition = bridge ? 0.08 : 0.22;
    tone.resonance = bridge ? 3800.0 : 1900.0;
    tone.resonanceGain = bridge ? 1.0 : 0.7;
    constexpr double peaks[] = { loudestLevel / tStyleGain * 0.2 / 0.65, loudestLevel / tStyleGain * 0.4 / 0.65, loudestLevel / tStyleGain };
    constexpr double brightness[] = { 0.3, 0.6, 0.9 };

    for (const auto& region : *map["regions"].getArray())
    {
        const auto path = region["pickup"].toString();
        const double pitch = static_cast<int> (region["root"]) - 12.0 * std::log2 (static_cast<double> (region["tuningRatio"]));
        Job job;
        job.tone = tone;
        job.bits = 16;
        job.outputs = { { "tstyle-gpl/" + pickup + "/" + path, pickupView } };
        if (region["kind"].toString() == "mute")
        {
            auto random = randomFor (context, job.outputs[0].path);
            Performance p;
            timeFrame (p, context, 0.8, random, Start::trimmed);
            auto s = mutedStrike (0.0, pitch, random);
            s.t60 = random.range (0.2, 0.3);
            s.damping = 0.45;
            p.strikes.push_back (s);
            p.bursts.push_back ({ 0.0, 0.005, 4000.0, 0.0, 1.0, 0.15 });
            p.peak = random.range (0.3, 0.4);
            p.level = peaks[2];
            p.mute = true;
            job.performance = p;
        }
        else
        {
            const int layer = region["layer"];
            job.performance = sustainedNote (context, job.outputs[0].path, pitch, peaks[layer], brightness[layer], Start::trimmed);
        }
        jobs.push_back (std::move (job));
    }
}

// SG Lead: an ordinary note on every key a player reaches (40-84, so no note is stretched from
// another), the 18 natural harmonics of the open strings (12th, 7th, 5th and 4th fret) and 5
// recordings for each of the eight slide and legato tables, 9 semitones apart so that every key is
// within reach of one: 103 recordings.
juce::String sgLeadMap (const Context& context)
{
    juce::Array<juce::var> regions;
    const auto add = [&] (const juce::String& file, int key, int interval, const char* technique)
    {
        auto random = randomFor (context, "sg-lead/" + file);
        const double pitch = roundTo (key + random.range (-0.3, 0.3), 0.01);
        regions.add (object ({ { "file", file }, { "pitch", pitch }, { "interval", interval }, { "technique", technique } }));
    };

    for (int key = 40; key <= 84; ++key)
        add ("ord-" + juce::String (key) + ".wav", key, 0, "ordinario");
    for (const int key : { 52, 57, 59, 62, 64, 67, 68, 69, 71, 73, 74, 76, 78, 79, 83, 87, 88, 92 })
        add ("harm-" + juce::String (key) + ".wav", key, 0, "nat-harmonic");

    struct Move { const char* technique; const char* name; int interval; };
    const Move moves[] = { { "slide-wholetone", "slide", -2 }, { "slide-halftone", "slide", -1 }, { "slide-halftone", "slide", 1 },
                           { "slide-wholetone", "slide", 2 }, { "pull-off", "pull", -2 }, { "pull-off", "pull", -1 },
                           { "hammer-on", "hammer", 1 }, { "hammer-on", "hammer", 2 } };
    for (const auto& move : moves)
        for (const int key : { 46, 55, 64, 73, 82 })
        {
            const auto sign = move.interval > 0 ? "+" : "-";
            add (juce::String (move.name) + sign + juce::String (std::abs (move.interval)) + "-" + juce::String (key) + ".wav",
                 key, move.interval, move.technique);
        }

    return juce::JSON::toString (object ({ { "format", "sg-lead-1" }, { "regions", regions } }));
}

void addSgLead (std::vector<Job>& jobs, const Context& context, const juce::var& map)
{
    Tone tone;
    tone.pickupPosition = 0.1;
    tone.resonance = 2600.0;
    tone.resonanceGain = 1.1;
    tone.sustain = 1.3;

    for (const auto& region : *map["regions"].getArray())
    {
        const auto path = "sg-lead/" + region["file"].toString();
        const double pitch = region["pitch"];
        const int interval = region["interval"];
        const auto technique = region["technique"].toString();

        Job job;
        job.tone = tone;
        job.sampleRate = 48000;
        job.outputs = { { path, pickupView } };
        auto p = sustainedNote (context, path, pitch, loudestLevel / sgLeadGain, 0.6, Start::firstFrame);
        auto& s = p.strikes.front();
        if (technique == "nat-harmonic")
        {
            s.harmonic = true;
            s.t60 *= 1.4;
            p.bursts.clear();
        }
        else if (interval != 0)
        {
            // The instrument plays these from a note that already sounds: the string was plucked
            // before the recording begins, so it opens on the other note, ringing, and moves to the
            // recorded pitch 15 ms in, arriving by 40 ms.
            p.preRoll = 0.2;
            s.time = -p.preRoll;
            for (auto& burst : p.bursts)
                burst.time = -p.preRoll;
            s.pitch = pitch - interval;
            s.target = pitch;
            s.moveAt = p.preRoll + 0.015;
            if (technique.startsWith ("slide"))
            {
                s.move = Strike::Move::glide;
                s.moveTime = 0.025;
            }
            else
            {
                s.move = technique == "hammer-on" ? Strike::Move::hammer : Strike::Move::pull;
            }
        }
        job.performance = p;
        jobs.push_back (std::move (job));
    }
}

//==============================================================================================
// Recorded guitars: the same performances played from a SoundFont's recordings. Each guitar has
// its General MIDI program, chosen by its pickup's place (the full fundamental of the jazz
// guitar for neck pickups and humbuckers, the clean guitar for bridge and middle single coils),
// and is voiced after its pickup; harmonics, fret noise and body knocks have programs of their own.
namespace recorded
{
constexpr int jazz = 26, clean = 27, muted = 28, harmonics = 31, fretNoise = 120;
constexpr int drums = 128;

// One filter of a pickup's voice.
struct Band
{
    enum Kind { lowShelf, peak, lowPass, highPass } kind;
    double hertz, q, decibels;
};

struct Role
{
    int note = clean, harmonic = harmonics;
    int mute = muted;            // the program of muted strikes; -1: the note program, damped by the palm
    std::vector<Band> pickup;    // the pickup's resonance and tone
    double sustain = 1.0;        // scales the register's decay
    double levelDb = 0.0;        // the guitar's level in the instrument
    double harmonicDb = 0.0;     // natural harmonics against the notes
};

// By the guitar's folder, which is the first part of every recording's path. The levels set the
// guitars so that their factory sounds come out equally loud.
const Role& roleFor (const juce::String& path)
{
    using B = Band;
    // A floating humbucker on a hollow body: warm, the body still in it.
    static const Role archtop { jazz, harmonics, muted, { { B::peak, 2400.0, 1.0, 2.0 }, { B::lowPass, 7000.0, 0.7, 0.0 } }, 0.8, 2.0 };
    // Two coils in series: a high inductance, so a low resonance (about 2 kHz) over thick low
    // mids, and little above it.
    static const Role humbucker { jazz, harmonics, muted,
                                  { { B::peak, 600.0, 0.7, 3.0 }, { B::peak, 2000.0, 1.6, 5.0 }, { B::lowPass, 3200.0, 0.9, 0.0 } }, 1.0, 2.7 };
    // A single coil: a high, narrow resonance over a scooped middle, the fundamental brought back
    // up.
    static const Role sStyle { clean, harmonics, muted,
                               { { B::lowShelf, 160.0, 0.7, 9.0 }, { B::peak, 800.0, 0.8, -4.0 }, { B::peak, 4300.0, 2.0, 5.0 },
                                 { B::lowPass, 9500.0, 0.7, 0.0 } }, 1.0, -1.3 };
    // The bridge single coil on its steel plate: thin and bright, a honk in the upper mids and
    // the resonance high and sharp.
    static const Role tBridge { clean, harmonics, -1,
                                { { B::highPass, 150.0, 0.7, 0.0 }, { B::peak, 1800.0, 1.0, 4.0 }, { B::peak, 5000.0, 2.0, 6.0 },
                                  { B::lowPass, 10000.0, 0.7, 0.0 } }, 1.0, -0.2 };
    // The neck single coil under its cover: the string's fundamental full, less middle than a
    // humbucker, a resonance higher than its but damped broad by the cover, an open top.
    static const Role tNeck { jazz, harmonics, -1,
                              { { B::lowShelf, 200.0, 0.7, 4.0 }, { B::peak, 800.0, 0.8, -3.0 }, { B::peak, 3800.0, 0.8, 3.0 },
                                { B::lowPass, 7500.0, 0.7, 0.0 } }, 1.0, -0.2 };
    // The SG's bridge humbucker: more bite than the neck, still humbucker-round.
    static const Role sgLead { clean, harmonics, muted,
                               { { B::lowShelf, 150.0, 0.7, 6.0 }, { B::peak, 2900.0, 1.1, 4.0 }, { B::lowPass, 6500.0, 0.7, 0.0 } }, 1.0, -3.8, -1.3 };
    if (path.startsWith ("shinyguitar/")) return archtop;
    if (path.startsWith ("cedarguitar/")) return humbucker;
    if (path.startsWith ("brackfen-strat/")) return sStyle;
    if (path.startsWith ("tstyle-gpl/bridge/")) return tBridge;
    if (path.startsWith ("tstyle-gpl/")) return tNeck;
    return sgLead;
}

// Every program the library plays; a SoundFont without them cannot write it.
constexpr int requiredPrograms[] = { jazz, clean, muted, harmonics, fretNoise };

// The clean guitar's recording for G3 to Bb3 changes pitch by tens of cents at a seam 0.6 s in,
// which no tuning follows: those notes come from the jazz guitar, voiced by the same pickup.
int noteProgram (const Role& role, double pitch)
{
    const auto key = std::lround (pitch);
    return role.note == clean && key >= 55 && key <= 58 ? jazz : role.note;
}

// How long a string of the register rings until it has fallen 60 dB: long in the bass, short at
// the top; the SoundFont's recordings loop, so the decay is the writer's.
double decaySeconds (double pitch) { return juce::jlimit (3.0, 10.0, 10.0 * std::pow (0.3, (pitch - 40.0) / 44.0)); }
// A palm on the strings: the note dies within a fifth of a second and loses its top.
double muteDecaySeconds (double pitch) { return juce::jlimit (0.12, 0.3, 0.3 - 0.004 * (pitch - 40.0)); }
constexpr double muteCorner = 1400.0;

// A sustained note is kept until it is this far under its peak, then fades out.
constexpr double endDb = -64.0, endFadeSeconds = 0.04;

// The loudness (K-weighted, the first 400 ms from the attack; 150 ms for mutes) of the loudest
// layer of every guitar in the instrument, before the engine's velocity gain.
constexpr double loudestLoudness = -19.0;
constexpr double loudnessSeconds = 0.4, muteLoudnessSeconds = 0.15;

// The length a sustained note of this performance rings in the recorded library.
double naturalSeconds (const Job& job)
{
    const auto& p = job.performance;
    if (! p.sustained || p.strikes.empty())
        return p.seconds;
    const auto& strike = p.strikes.front();
    const double decay = decaySeconds (strike.target) * roleFor (job.outputs.front().path).sustain * (strike.harmonic ? 1.2 : 1.0);
    return std::min (p.seconds, decay * -endDb / 60.0 + endFadeSeconds);
}

// The loudness a recording of the job is levelled to, in its file.
double loudnessTarget (const Job& job, Random& random)
{
    const auto& p = job.performance;
    const auto& role = roleFor (job.outputs.front().path);
    // takes of a note differ by a fraction of a decibel
    const bool harmonic = ! p.strikes.empty() && p.strikes.front().harmonic;
    return loudestLoudness + role.levelDb + (harmonic ? role.harmonicDb : 0.0) + measure::decibels (p.level / loudestLevel)
         + random.range (-0.2, 0.2);
}

// A layer's brightness maps onto velocity; the velocity is then moved into the SoundFont's own
// zone that holds it, away from the zone's edges, so that layers reach the recorded dynamics.
int velocityFor (SoundFontRenderer& renderer, int program, int key, double brightness)
{
    const int wanted = juce::jlimit (1, 127, static_cast<int> (std::lround (28.0 + 99.0 * brightness)));
    const auto zones = renderer.velocityZones (0, program, key);
    int low = 1, high = 127;
    for (size_t z = 0; z < zones.size(); ++z)
        if (zones[z] <= wanted)
        {
            low = zones[z];
            high = z + 1 < zones.size() ? zones[z + 1] - 1 : 127;
        }
    const int margin = (high - low) / 4;
    return juce::jlimit (low + margin, std::max (low + margin, high - margin), wanted);
}

// One renderer per worker thread and sample rate: FluidSynth synthesizers are not shared.
SoundFontRenderer* rendererFor (const juce::File& font, double rate, juce::String& error)
{
    thread_local std::vector<std::pair<double, std::unique_ptr<SoundFontRenderer>>> renderers;
    thread_local juce::File opened;
    if (opened != font)
    {
        renderers.clear();
        opened = font;
    }
    for (auto& [r, renderer] : renderers)
        if (r == rate)
            return renderer.get();
    auto renderer = SoundFontRenderer::open (font, rate, error);
    if (renderer == nullptr)
        return nullptr;
    renderers.emplace_back (rate, std::move (renderer));
    return renderers.back().second.get();
}

void addInto (std::vector<float>& view, const std::vector<float>& sound, float gain)
{
    for (size_t i = 0; i < view.size() && i < sound.size(); ++i)
        view[i] += gain * sound[i];
}

void filter (float* x, int count, const std::vector<Band>& bands, double rate)
{
    for (const auto& band : bands)
    {
        juce::IIRFilter f;
        switch (band.kind)
        {
            case Band::lowShelf: f.setCoefficients (juce::IIRCoefficients::makeLowShelf (rate, band.hertz, band.q, juce::Decibels::decibelsToGain (static_cast<float> (band.decibels)))); break;
            case Band::peak: f.setCoefficients (juce::IIRCoefficients::makePeakFilter (rate, band.hertz, band.q, juce::Decibels::decibelsToGain (static_cast<float> (band.decibels)))); break;
            case Band::lowPass: f.setCoefficients (juce::IIRCoefficients::makeLowPass (rate, band.hertz, band.q)); break;
            case Band::highPass: f.setCoefficients (juce::IIRCoefficients::makeHighPass (rate, band.hertz, band.q)); break;
        }
        f.processSamples (x, count);
    }
}

const std::vector<Band> palmTone { { Band::lowPass, muteCorner, 0.7, 0.0 } };

// An exponential decay of `seconds` to -60 dB from frame `from` on.
void decay (std::vector<float>& x, int from, double seconds, double rate)
{
    const double step = std::exp (std::log (0.001) / (seconds * rate));
    double gain = 1.0;
    for (size_t i = static_cast<size_t> (std::max (0, from)); i < x.size(); ++i, gain *= step)
        x[i] = static_cast<float> (x[i] * gain);
}

// Plays the performance into the views: the pickup hears the left channel, the second pickup of
// stereo recordings the right, and the microphone both.
juce::String render (const Job& job, const juce::File& font, int leadIn, int frames, std::vector<float>* views, const bool* wanted,
                     Random& random)
{
    const double rate = job.sampleRate;
    juce::String error;
    auto* renderer = rendererFor (font, rate, error);
    if (renderer == nullptr)
        return error;

    const auto& role = roleFor (job.outputs.front().path);
    const auto& p = job.performance;
    std::vector<float> left (static_cast<size_t> (frames)), right (static_cast<size_t> (frames));
    const auto mix = [&] (float gain)
    {
        addInto (views[pickupView], left, gain);
        if (wanted[rightView])
            addInto (views[rightView], right, gain);
        if (wanted[microphoneView])
        {
            addInto (views[microphoneView], left, 0.5f * gain);
            addInto (views[microphoneView], right, 0.5f * gain);
        }
    };
    const auto onsetOf = [&] (double time) { return leadIn + static_cast<int> (time * rate); };

    // Takes of one note differ a little: a couple of cents, a few milliseconds into the
    // recording's attack, a fraction of a decibel (the level also varies through the performance).
    const double detune = random.range (-2.0, 2.0) / 100.0;
    for (const auto& strike : p.strikes)
    {
        const bool palm = strike.damping > 0.0 && role.mute < 0;
        SoundFontRenderer::Note note;
        note.program = strike.harmonic ? role.harmonic : strike.damping > 0.0 && ! palm ? role.mute : noteProgram (role, strike.pitch);
        note.pitch = strike.pitch + detune;
        note.target = strike.target + detune;
        note.glideStart = strike.moveAt;
        // Hammer-ons and pull-offs change pitch at once, slides over their time; neither plucks again.
        note.glideTime = strike.move == Strike::Move::glide ? std::max (0.01, strike.moveTime) : 0.008;
        const int key = juce::jlimit (0, 127, static_cast<int> (std::lround (strike.pitch)));
        note.velocity = velocityFor (*renderer, note.program, key, strike.brightness);
        // Sustained notes ring through the recording; mutes stop as they decay.
        note.hold = strike.damping > 0.0 ? std::max (0.03, strike.t60) : std::max (0.05, static_cast<double> (frames) / rate);
        const bool pickupTone = strike.damping <= 0.0 || palm;
        const auto voice = [&] (float* x, int count)
        {
            if (pickupTone)
                filter (x, count, role.pickup, rate);
            if (palm)
                filter (x, count, palmTone, rate);
        };
        note.voicing = voice;
        const int onset = onsetOf (strike.time);
        renderer->render (note, left.data(), right.data(), frames, onset);

        for (auto* channel : { &left, &right })
        {
            voice (channel->data(), frames);
            if (palm)
            {
                decay (*channel, onset, muteDecaySeconds (strike.pitch), rate);
            }
            else if (p.sustained)
            {
                decay (*channel, onset, decaySeconds (strike.target) * role.sustain * (strike.harmonic ? 1.2 : 1.0), rate);
            }
        }
        mix (static_cast<float> (strike.level * random.range (0.94, 1.0)));
    }
    for (const auto& burst : p.bursts)
    {
        SoundFontRenderer::Note note;
        note.program = fretNoise;
        note.pitch = note.target = burst.centre > 2500.0 ? 67.0 : 60.0;
        note.velocity = juce::jlimit (20, 127, static_cast<int> (40.0 + 87.0 * std::min (1.0, burst.level * 2.0)));
        note.hold = std::max (0.02, burst.length);
        note.tune = false;
        renderer->render (note, left.data(), right.data(), frames, onsetOf (burst.time));
        // a palm on the strings also quiets the pick
        mix (static_cast<float> (std::min (1.0, burst.level * 4.0) * (p.mute ? 0.3 : 1.0)));
    }
    for (const auto& knock : p.knocks)
    {
        // A knock on the body: a low floor tom for deep knocks, a low wood block for brighter ones.
        SoundFontRenderer::Note note;
        note.bank = drums;
        note.program = 0;
        note.pitch = note.target = knock.frequency < 140.0 ? 41.0 : 77.0;
        note.velocity = juce::jlimit (30, 127, static_cast<int> (60.0 + 67.0 * std::min (1.0, knock.level)));
        note.hold = std::max (0.02, knock.t60);
        note.tune = false;
        renderer->render (note, left.data(), right.data(), frames, onsetOf (knock.time));
        mix (static_cast<float> (knock.level));
    }

    // The pickup's filters and the pick's noise move the attack's first tenth: put it back where
    // the performance starts, so that banks played from their first frame sound at the note-on
    // and the loader's onset search finds the string, not a breath before it. A recording that
    // opens on a note already sounding (a slide's pre-roll) is left as it is.
    if (p.preRoll <= 0.0 && leadIn < frames)
    {
        const int late = SoundFontRenderer::attackOf (views[pickupView].data() + leadIn, std::min (frames - leadIn, static_cast<int> (rate)), rate);
        for (int v = 0; v < viewCount && late > 0; ++v)
            if (wanted[v])
            {
                auto& view = views[v];
                std::move (view.begin() + leadIn + late, view.end(), view.begin() + leadIn);
                std::fill (view.end() - late, view.end(), 0.0f);
            }
    }
    return {};
}

juce::String check (const juce::File& font)
{
    if (const auto problem = SoundFontRenderer::checkFile (font); problem.isNotEmpty())
        return problem;
    juce::String error;
    auto renderer = SoundFontRenderer::open (font, 44100.0, error);
    if (renderer == nullptr)
        return error;
    for (const int program : requiredPrograms)
        if (! renderer->hasPreset (0, program))
            return "The SoundFont has no General MIDI guitar program " + juce::String (program + 1) + " (" + font.getFullPathName()
                 + "): it needs the guitars, guitar harmonics and fret noise.";
    return {};
}
} // namespace recorded

//==============================================================================================
juce::String writeJob (const Job& job, const juce::File& root, juce::uint32 seed, const juce::File& soundFont, juce::int64& bytes)
{
    const auto& p = job.performance;
    const double rate = job.sampleRate;
    const int preRoll = static_cast<int> (p.preRoll * rate);
    const int leadIn = static_cast<int> (p.leadIn * rate);
    const bool recordedFont = soundFont != juce::File();
    int frames = std::max (8, leadIn + static_cast<int> ((recordedFont ? recorded::naturalSeconds (job) : p.seconds) * rate));

    bool wanted[viewCount] = { true, false, false };
    for (const auto& output : job.outputs)
        wanted[output.firstView] = true;
    if (job.channels == 2)
        wanted[rightView] = true;

    std::vector<float> views[viewCount];
    for (int v = 0; v < viewCount; ++v)
        if (wanted[v])
            views[v].assign (static_cast<size_t> (preRoll + frames), 0.0f);

    Random random (hashOf (job.outputs.front().path, seed) ^ 0x5DEECE66Dull);
    if (soundFont != juce::File())
    {
        const auto problem = recorded::render (job, soundFont, preRoll + leadIn, preRoll + frames, views, wanted, random);
        if (problem.isNotEmpty())
            return problem;
    }
    else
    {
        for (const auto& strike : p.strikes)
            renderStrike (strike, job.tone, rate, preRoll + leadIn, views, wanted, random);
        for (const auto& burst : p.bursts)
            renderBurst (burst, rate, preRoll + leadIn, views, wanted, random);
        for (const auto& knock : p.knocks)
            renderKnock (knock, rate, preRoll + leadIn, views, wanted);
    }
    if (preRoll > 0)
        for (int v = 0; v < viewCount; ++v)
            if (wanted[v])
                views[v].erase (views[v].begin(), views[v].begin() + preRoll);

    // A recorded note levelled by loudness ends once it has decayed (and, if it was too short
    // for that, where the recording has to end).
    const bool levelled = recordedFont && (p.sustained || p.mute);
    int fade = std::max (1, std::min (static_cast<int> (0.03 * rate), (frames - leadIn) / 10));
    if (levelled && p.sustained)
    {
        const int window = std::max (1, static_cast<int> (0.01 * rate)), hop = window / 2;
        const auto levels = measure::envelope (views[pickupView].data(), frames, window, hop);
        const double loudest = levels.empty() ? 0.0 : *std::max_element (levels.begin(), levels.end());
        size_t last = levels.size();
        while (last > 0 && measure::decibels (levels[last - 1] / std::max (loudest, 1.0e-12)) < recorded::endDb)
            --last;
        fade = static_cast<int> (recorded::endFadeSeconds * rate);
        frames = std::clamp (static_cast<int> (last) * hop + window + fade, std::min (frames, leadIn + 2 * fade), frames);
    }

    // Level, a gentle fade at the end and the recording's noise floor.
    const auto finish = [&] (std::vector<float>& view, double peak, double loudness)
    {
        float loudest = 0.0f;
        for (int i = 0; i < frames; ++i)
            loudest = std::max (loudest, std::abs (view[static_cast<size_t> (i)]));
        auto scale = loudest > 0.0f ? static_cast<float> (peak) / loudest : 0.0f;
        if (levelled && loudest > 0.0f)
        {
            const auto weighted = measure::kWeighted (view.data(), frames, rate);
            const double seconds = p.mute ? recorded::muteLoudnessSeconds : recorded::loudnessSeconds;
            const double measured = measure::stretchLoudness (weighted, leadIn, static_cast<int> (seconds * rate));
            scale = static_cast<float> (juce::Decibels::decibelsToGain (loudness - measured));
        }
        for (int i = 0; i < frames; ++i)
        {
            const auto fromEnd = frames - 1 - i;
            const float tail = fromEnd < fade ? static_cast<float> (fromEnd) / static_cast<float> (fade) : 1.0f;
            view[static_cast<size_t> (i)] = view[static_cast<size_t> (i)] * scale * tail + 0.00002f * random.noise();
        }
    };
    const double loudness = levelled ? recorded::loudnessTarget (job, random) : 0.0;
    finish (views[pickupView], p.peak, loudness);
    if (wanted[microphoneView])
        finish (views[microphoneView], p.microphonePeak, loudness - 1.0);
    if (wanted[rightView])
        finish (views[rightView], p.peak * 0.95, loudness - 0.4);

    for (const auto& output : job.outputs)
    {
        const auto file = root.getChildFile (output.path);

        // Rendered to memory and written with one plain write: no per-file sync, no seeking.
        juce::MemoryBlock wav;
        {
            std::unique_ptr<juce::AudioFormatWriter> writer (juce::WavAudioFormat().createWriterFor (
                new juce::MemoryOutputStream (wav, false), rate, static_cast<unsigned int> (job.channels), job.bits, {}, 0));
            if (writer == nullptr)
                return "Cannot write " + file.getFullPathName();
            const float* channels[2] = { views[output.firstView].data(), job.channels == 2 ? views[rightView].data() : nullptr };
            if (! writer->writeFromFloatArrays (channels, job.channels, frames))
                return "Cannot write " + file.getFullPathName();
        }

        auto* out = std::fopen (file.getFullPathName().toRawUTF8(), "wb");
        if (out == nullptr)
            return "Cannot write " + file.getFullPathName();
        const bool written = std::fwrite (wav.getData(), 1, wav.getSize(), out) == wav.getSize();
        if (std::fclose (out) != 0 || ! written)
            return "Cannot write " + file.getFullPathName();
        bytes += static_cast<juce::int64> (wav.getSize());
    }
    return {};
}
} // namespace

//==============================================================================================
unsigned parseGuitars (const juce::String& list)
{
    unsigned guitars = 0;
    for (const auto& raw : juce::StringArray::fromTokens (list, ",", ""))
    {
        const auto name = raw.trim().toLowerCase();
        if (name == "all") guitars |= allGuitars;
        else if (name == "archtop") guitars |= archtop;
        else if (name == "humbucker") guitars |= humbucker;
        else if (name == "s-style") guitars |= sStyle;
        else if (name == "t-style") guitars |= tStyle;
        else if (name == "t-style-bridge") guitars |= tStyleBridge;
        else if (name == "t-style-neck") guitars |= tStyleNeck;
        else if (name == "sg-lead") guitars |= sgLead;
        else return 0;
    }
    return guitars;
}

int fileCount (unsigned guitars)
{
    return ((guitars & archtop) != 0 ? 846 : 0) + ((guitars & humbucker) != 0 ? 323 : 0) + ((guitars & sStyle) != 0 ? 396 : 0)
         + ((guitars & tStyleBridge) != 0 ? 180 : 0) + ((guitars & tStyleNeck) != 0 ? 180 : 0) + ((guitars & sgLead) != 0 ? 103 : 0);
}

juce::String requiredGuitarsWarning (unsigned guitars)
{
    juce::StringArray missing;
    if ((guitars & archtop) == 0)
        missing.add ("archtop");
    if ((guitars & humbucker) == 0)
        missing.add ("humbucker");
    if (missing.isEmpty())
        return {};
    return "this library lacks " + missing.joinIntoString (" and ") + ", which the instrument always needs: it will not "
           "play from this folder alone (add " + missing.joinIntoString (",") + " to --guitars, or write them into the same folder).";
}

juce::String checkOptions (const Options& options)
{
    if (options.root == juce::File())
        return "Choose the folder to write the library into.";
    if (options.root.existsAsFile())
        return options.root.getFullPathName() + " is a file, not a folder.";
    if (! std::isfinite (options.seconds) || options.seconds < minimumSeconds || options.seconds > maximumSeconds)
        return "Seconds per note must lie between " + juce::String (minimumSeconds) + " and " + juce::String (maximumSeconds) + ".";
    if (options.guitars == 0 || (options.guitars & ~static_cast<unsigned> (allGuitars)) != 0)
        return "Choose at least one guitar: archtop, humbucker, s-style, t-style, t-style-bridge, t-style-neck, sg-lead.";
    if (options.threads < 0)
        return "Threads must be 0 (one per core) or more.";
    if (options.soundFont != juce::File())
        return recorded::check (options.soundFont);
    return {};
}

juce::Result writeLibrary (const Options& options, Summary* summary)
{
    if (const auto problem = checkOptions (options); problem.isNotEmpty())
        return juce::Result::fail (problem);

    const Context context { options.seconds, options.seed };
    std::vector<Job> jobs;
    if ((options.guitars & archtop) != 0)
        addArchtop (jobs, context);
    if ((options.guitars & humbucker) != 0)
        addHumbucker (jobs, context);
    if ((options.guitars & sStyle) != 0)
        addSStyle (jobs, context);

    std::vector<std::pair<juce::File, juce::String>> maps;
    for (const auto& [bit, pickup] : { std::pair { tStyleBridge, "bridge" }, std::pair { tStyleNeck, "neck" } })
        if ((options.guitars & bit) != 0)
        {
            const auto text = tStyleMap (pickup, context);
            maps.emplace_back (options.root.getChildFile ("tstyle-gpl").getChildFile (pickup).getChildFile ("map.json"), text);
            addTStyle (jobs, context, pickup, parse (text));
        }
    if ((options.guitars & sgLead) != 0)
    {
        const auto text = sgLeadMap (context);
        maps.emplace_back (options.root.getChildFile ("sg-lead/map.json"), text);
        addSgLead (jobs, context, parse (text));
    }

    int total = 0;
    for (const auto& job : jobs)
        total += static_cast<int> (job.outputs.size());

    if (! options.root.createDirectory())
        return juce::Result::fail ("Cannot create " + options.root.getFullPathName());
    for (const auto& [file, text] : maps)
        if (! file.getParentDirectory().createDirectory() || ! file.replaceWithText (text, false, false, "\n"))
            return juce::Result::fail ("Cannot write " + file.getFullPathName());

    // folders first, from this thread, so the workers never race to create them
    std::set<juce::String> folders;
    for (const auto& job : jobs)
        for (const auto& output : job.outputs)
            folders.insert (options.root.getChildFile (output.path).getParentDirectory().getFullPathName());
    for (const auto& folder : folders)
        if (! juce::File (folder).createDirectory())
            return juce::Result::fail ("Cannot create " + folder);

    std::atomic<size_t> next { 0 };
    std::atomic<int> done { 0 };
    std::atomic<juce::int64> bytes { 0 };
    std::atomic<bool> failed { false };
    std::mutex errorLock;
    juce::String error;

    const auto work = [&]
    {
        for (;;)
        {
            const auto index = next.fetch_add (1);
            if (index >= jobs.size() || failed.load())
                return;
            juce::int64 written = 0;
            const auto problem = writeJob (jobs[index], options.root, options.seed, options.soundFont, written);
            bytes += written;
            if (problem.isNotEmpty())
            {
                const std::lock_guard<std::mutex> guard (errorLock);
                if (! failed.exchange (true))
                    error = problem;
                return;
            }
            done += static_cast<int> (jobs[index].outputs.size());
        }
    };

    const int threads = juce::jlimit (1, std::max (1, static_cast<int> (jobs.size())),
                                      options.threads > 0 ? options.threads : juce::SystemStats::getNumCpus());
    std::atomic<int> running { threads };
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; ++t)
        workers.emplace_back ([&] { work(); --running; });

    // the calling thread reports progress while the workers write
    while (running.load() > 0)
    {
        if (options.progress)
            options.progress (done.load(), total);
        juce::Thread::sleep (20);
    }
    for (auto& worker : workers)
        worker.join();
    if (options.progress)
        options.progress (done.load(), total);

    if (failed.load())
        return juce::Result::fail (error);
    if (summary != nullptr)
    {
        summary->files = total;
        summary->bytes = bytes.load();
    }
    return juce::Result::ok();
}
} // namespace kolvar::library
