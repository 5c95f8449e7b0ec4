#pragma once

#include "dsp/EffectPages.h"
#include "dsp/FractionalDelayLine.h"
#include "dsp/FxModel.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <array>
#include <memory>
#include <vector>

namespace acoustic
{
// The studio effects: Tone, Comp, Drive (oversampled), Mod, Delay, Reverb and Output with the
// limiter, in that order. Page switches and dry/wet amounts weigh the result, so switching
// crossfades; once a page's switch or dry/wet has come to rest at 0 the page is not run at all,
// and it starts from cleared state when it is heard again. Both dry paths are delayed by the
// Drive oversampler's latency, which makes the latency of the stage constant.
class GuitarEffects
{
public:
    GuitarEffects();
    ~GuitarEffects();

    void prepare (double sampleRate, int maximumBlock, const FxSettings& settings);
    void setSettings (const FxSettings& settings);
    void process (juce::AudioBuffer<float>& buffer, int start, int count);
    void reset();

    // The effects' tail in seconds for the last settings, and for any settings.
    double tail() const { return tailOf (settings); }
    static double tailOf (const FxSettings& s);

    // Drive shaper for style value e: 0 tanh, 1 arctangent, 2 clipped, blending in between.
    static float shape (float w, float e) noexcept { return fx::DrivePage::shape (w, e); }
    // Mod wet signal for style value r: 0 chorus, 1 flanger, 2 phaser, blending in between.
    static float modBlend (float chorus, float flanger, float phaser, float r) noexcept { return fx::ModPage::blend (chorus, flanger, phaser, r); }
    // Echo time in seconds that the settings ask for.
    static double echoSeconds (const FxSettings& settings) noexcept;

    // True before the first signal and again once input and tails have fallen silent.
    bool isWaitingForSignal() const noexcept { return waitingForSignal; }
    // Whether a page ran in the last chunk (the Output page: whether the limiter did).
    bool isRunning (FxPage page) const noexcept;
    float echoTimeSamples() const noexcept { return rows[fx::delayRow].getCurrentValue(); }
    float reverbLineLength (int line) const noexcept { return rows[static_cast<size_t> (fx::reverbLengthRow + line)].getCurrentValue(); }
    float reverbLineGain (int line) const noexcept { return rows[static_cast<size_t> (fx::reverbGainRow + line)].getCurrentValue(); }
    // Current smoothed style of the Drive, Mod or Reverb page (0 for the others).
    float styleValue (FxPage page) const noexcept
    {
        switch (page)
        {
            case FxPage::drive: return drivePage.style.getCurrentValue();
            case FxPage::mod: return rows[fx::modStyleRow].getCurrentValue();
            case FxPage::reverb: return rows[fx::reverbStyleRow].getCurrentValue();
            case FxPage::tone:
            case FxPage::comp:
            case FxPage::delay:
            case FxPage::output:
            default: return 0.0f;
        }
    }
    float pageSwitch (FxPage page) const noexcept { return rows[static_cast<size_t> (fx::switchRow (page))].getCurrentValue(); }

    int latency = 0;

    // Corner of the high-pass after the Drive shaper, which keeps its asymmetry from adding DC.
    static constexpr float driveDcHz = fx::DrivePage::dcHz;

    // Output below this magnitude counts as silence for the rest on silence (-120 dBFS).
    static constexpr float silenceFloor = 1.0e-6f;

private:
    using Smoother = juce::SmoothedValue<float, juce::ValueSmoothingTypes::Linear>;

    struct ChannelState
    {
        float dcInput = 0, dcOutput = 0;
    };

    void processChunk (float* left, float* right, int n);
    void advanceEmpty (int n);
    void buildTable (int n);
    float derive (int row, float value) const noexcept;
    void clearSignalState();
    void rest();

    double sampleRate = 48000.0;
    int maximumBlock = 0;
    FxSettings settings;
    bool hasSettings = false;
    bool waitingForSignal = true;
    int quietRun = 0; // samples of silent input and silent output and tails in a row

    std::array<Smoother, fx::rowCount> rows;

    std::vector<float> sampleValues; // rowCount x maximumBlock, used only by ramping rows
    fx::Table table;
    std::array<float, fx::rowCount> rowConstant {};
    std::array<float, fx::rowCount> rowConstantSource {};
    std::array<bool, fx::rowCount> rowConstantValid {};

    juce::AudioBuffer<float> mixDry, driveDry, preLimiter;
    std::array<fx::WholeDelay, 2> mixLines, driveLines;
    std::array<ChannelState, 2> channels;
    float dcPole = 0;

    fx::TonePage tonePage;
    fx::CompPage compPage;
    fx::DrivePage drivePage;
    fx::ModPage modPage;
    fx::DelayPage delayPage;
    fx::ReverbPage reverbPage;
    fx::OutputPage outputPage;
    fx::Switched toneSwitch, compSwitch, driveSwitch, modSwitch, delaySwitch, reverbSwitch;
};
} // namespace acoustic
