// Asymmetric shapers leave a DC offset; every stage that has one takes it out again.

#include "dsp/DistortionPedals.h"
#include "dsp/ElectricAmp.h"
#include "dsp/GuitarEffects.h"
#include "support/GuitarSignal.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>

using namespace acoustic;

namespace
{
constexpr double rate = 48000.0;
// The first second lets the filters settle, and only the last one is measured.
constexpr int seconds = 2;

int slot (const char* id)
{
    // A linear search by id. An unknown id fails the test and yields 0, so the caller's index
    // stays valid as a number but addresses another parameter.
    for (const auto& row : fxParameters())
        if (juce::String (row.id) == id)
            return row.slot;
    ADD_FAILURE() << "no parameter " << id;
    return 0;
}

// A sustained string-like tone: a 110 Hz fundamental with decaying harmonics, whole periods
// in every second, so its own mean is 0.
juce::AudioBuffer<float> steadyTone (float level)
{
    const int frames = seconds * static_cast<int> (rate);
    juce::AudioBuffer<float> out (2, frames);
    for (int i = 0; i < frames; ++i)
    {
        double v = 0.0;
        // Amplitudes fall as 1 / h², so the sum stays below 1.53 and level 0.4 peaks below 0.62.
        // The phase grows in step with h, which only shifts the wave in time: its positive and
        // negative halves stay alike, and an offset after the stage comes from the stage.
        for (int h = 1; h <= 8; ++h)
            v += std::sin (2.0 * juce::MathConstants<double>::pi * 110.0 * h * i / rate + 0.7 * h) / (h * h);
        out.setSample (0, i, static_cast<float> (level * v));
        out.setSample (1, i, static_cast<float> (level * v * 0.9));
    }
    return out;
}

// The mean of the last second, in dBFS (the louder channel).
double dcDecibels (const juce::AudioBuffer<float>& b)
{
    double worst = 0.0;
    for (int ch = 0; ch < 2; ++ch)
    {
        double sum = 0.0;
        // Needs at least one second of audio. That second holds exactly 110 periods of the
        // fundamental, so the tone sums to about 0 and what remains is the offset.
        const int from = b.getNumSamples() - static_cast<int> (rate);
        for (int i = from; i < b.getNumSamples(); ++i)
            sum += b.getSample (ch, i);
        worst = std::max (worst, std::abs (sum / rate));
    }
    // The floor avoids the logarithm of 0 and limits the result to -240 dBFS.
    return 20.0 * std::log10 (std::max (worst, 1.0e-12));
}

template <typename Stage, typename Settings>
double dcAfter (const Settings& settings, float level)
{
    // A new stage for each measurement, so no filter state is left from the previous settings. It
    // is prepared for the same block size of 512 that the processing uses.
    Stage stage;
    stage.prepare (rate, 512, settings);
    auto buffer = steadyTone (level);
    kolvar::testing::processInBlocks (stage, buffer, 512);
    return dcDecibels (buffer);
}

// The Drive page alone, fully wet.
FxSettings driveOnly (int style, float asymmetry)
{
    FxSettings s;
    // Other pages are switched off first, so that none of them can add an offset or filter one
    // away.
    s.enabled.fill (false);
    s.enabled[static_cast<size_t> (FxPage::drive)] = true;
    // Dry signal carries no offset and would dilute the one being measured.
    s.values[static_cast<size_t> (slot ("driveMix"))] = 100.0f;
    s.values[static_cast<size_t> (slot ("driveBias"))] = asymmetry;
    s.driveType = style;
    return s;
}

// Equals a mean of 0.001 of full scale.
constexpr double dcLimit = -60.0;   // dBFS
} // namespace

TEST (DcOffset, DriveStylesLeaveNoDc)
{
    const char* names[] { "Warm saturation", "Overdrive", "Fuzz" };
    for (int style = 0; style < 3; ++style)
        for (const float asymmetry : { 10.0f, 50.0f, 100.0f })   // 10 % is the default
        {
            // The style number is both the driveType and the index into names, so the two orders
            // have to match.
            const double dc = dcAfter<GuitarEffects> (driveOnly (style, asymmetry), 0.4f);
            std::printf ("Drive %-16s asymmetry %3.0f %%: DC %7.1f dBFS\n", names[style], static_cast<double> (asymmetry), dc);
            EXPECT_LT (dc, dcLimit) << names[style] << " at " << asymmetry << " %";
        }
}

TEST (DcOffset, DriveToneIsUnchangedAboveFortyHertz)
{
    // Small signals through the symmetric curve with the tone and cabinet filters open: what the
    // DC filter takes from 40 Hz is far below what anyone hears.
    auto s = driveOnly (0, 0.0f);
    s.values[static_cast<size_t> (slot ("driveGain"))] = 0.0f;
    s.values[static_cast<size_t> (slot ("driveLevel"))] = 0.0f;
    s.values[static_cast<size_t> (slot ("driveTone"))] = 16000.0f;
    s.values[static_cast<size_t> (slot ("cabinet"))] = 0.0f;
    s.enabled[static_cast<size_t> (FxPage::output)] = false;
    // Holds s by reference and builds a fresh stage per frequency. The result is the peak of the
    // left channel in the second second, after the filters have settled.
    const auto amplitudeAt = [&s] (float hz)
    {
        GuitarEffects stage;
        stage.prepare (rate, 512, s);
        auto buffer = kolvar::testing::sineSignal (rate, 2 * static_cast<int> (rate), hz, 0.01f);
        kolvar::testing::processInBlocks (stage, buffer, 512);
        return buffer.getMagnitude (0, static_cast<int> (rate), static_cast<int> (rate));
    };
    // Levels are compared with 1 kHz, so the overall gain of the stage cancels out and only the
    // shape of the response counts. The 0.3 dB tolerance is about 3.5 % in amplitude.
    const float reference = amplitudeAt (1000.0f);
    for (const float hz : { 40.0f, 80.0f, 200.0f })
        EXPECT_NEAR (20.0f * std::log10 (amplitudeAt (hz) / reference), 0.0f, 0.3f) << hz << " Hz";
}

TEST (DcOffset, PedalCircuitsLeaveNoDc)
{
    // Covers models 0 to 3, each at a medium drive and at full drive.
    for (int model = 0; model < 4; ++model)
        for (const float drive : { 45.0f, 100.0f })
        {
            PedalSettings s;
            s.enabled = true;
            s.model = model;
            s.drive = drive;
            const double dc = dcAfter<DistortionPedals> (s, 0.4f);
            std::printf ("Pedal %-22s drive %3.0f %%: DC %7.1f dBFS\n", pedalModels()[static_cast<size_t> (model)].name,
                         static_cast<double> (drive), dc);
            EXPECT_LT (dc, dcLimit) << model << " at drive " << drive;
        }
}

TEST (DcOffset, AmplifierVoicesLeaveNoDc)
{
    // The name at index 0 keeps the array in step with the type numbers. The loop starts at 1 and
    // so leaves "Direct" out.
    const char* names[] { "Direct", "Clean", "Crunch", "Lead" };
    for (int type = 1; type <= 3; ++type)
        for (const float cabinet : { 0.0f, 75.0f })
            for (const float gain : { 12.0f, 42.0f })
            {
                AmpSettings s;
                s.type = type;
                s.cabinet = cabinet;
                s.gain = gain;
                const double dc = dcAfter<ElectricAmp> (s, 0.4f);
                std::printf ("Amp %-6s gain %2.0f dB cabinet %3.0f %%: DC %7.1f dBFS\n", names[type], static_cast<double> (gain),
                             static_cast<double> (cabinet), dc);
                EXPECT_LT (dc, dcLimit) << names[type] << " cabinet " << cabinet << " gain " << gain;
            }
}
