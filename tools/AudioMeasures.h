#pragma once

#include <vector>

// Measurements of recorded and rendered guitar sound, shared by the library writer (which tunes
// and levels its recordings with them) and the library check (which judges the result through
// the plug-in): pitch that sees octave errors, EBU R128-style loudness, envelopes and onsets.
namespace kolvar::measure
{
// A pitch found in a stretch of sound: its frequency, and how clearly periodic the stretch is
// (1 for a pure periodic signal, near 0 for noise). Zero frequency when no period was found.
struct Pitch
{
    double hertz = 0.0;
    double clarity = 0.0;
};

// The fundamental between lowHz and highHz, by the cumulative mean normalised difference (the
// first clear period, so a note an octave or two off is found where it is, not at a multiple of
// the period one expects), refined at the largest multiple of the period the stretch holds.
Pitch pitchOf (const float* x, int count, double rate, double lowHz = 40.0, double highHz = 2500.0);

double hertzOf (double midi);
double midiOf (double hertz);
// Cents from the MIDI pitch to the frequency.
double centsFrom (double midi, double hertz);

// K-weighting of ITU-R BS.1770 at any rate, applied to a copy.
std::vector<float> kWeighted (const float* x, int count, double rate);

// Loudness in LUFS of the K-weighted mean square; -inf for silence.
double loudnessOfPower (double meanSquare);

// Integrated loudness (ITU-R BS.1770-4, gated, 400 ms blocks with 75 % overlap) of a stereo or
// mono (right null) signal.
double integratedLoudness (const float* left, const float* right, int count, double rate);

// Loudness of the K-weighted signal over one stretch, ungated (momentary loudness when the stretch
// is 400 ms).
double stretchLoudness (const std::vector<float>& weighted, int from, int count);

// Root mean square over `window` frames, one value per `hop` frames.
std::vector<double> envelope (const float* x, int count, int window, int hop);

double decibels (double gain);
} // namespace kolvar::measure
