#pragma once

#include "dsp/FractionalDelayLine.h"
#include "dsp/FxModel.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <array>
#include <memory>

namespace juce::dsp
{
template <typename> class Oversampling;
template <typename> class Compressor;
template <typename> class Limiter;
} // namespace juce::dsp
#include <vector>

namespace acoustic
{
// The studio effects: Tone, Comp, Drive (oversampled), Mod, Delay, Reverb and Output with the
// limiter, always computed in that order. Page switches and dry/wet amounts only weigh the
// result, so switching crossfades. Both dry paths are delayed by the Drive oversampler's latency,
// which makes the latency of the stage constant.
class GuitarEffects
{
public:
    GuitarEffects();
    ~GuitarEffects();

    void prepare (double sampleRate, int maximumBlock, const FxSettings& settings);
    void setSettings (const FxSettings& settings);
    void process (juce::AudioBuffer<float>& buffer, int start, int count);
    void reset();

    // The effects' tail in seconds for the last settings.
    double tail() const;

    // Drive shaper for style value e: 0 tanh, 1 arctangent, 2 clipped, blending in between.
    static float shape (float w, float e) noexcept;
    // Mod wet signal for style value r: 0 chorus, 1 flanger, 2 phaser, blending in between.
    static float modBlend (float chorus, float flanger, float phaser, float r) noexcept;
    // Echo time in seconds that the settings ask for.
    static double echoSeconds (const FxSettings& settings) noexcept;

    bool isWaitingForSignal() const noexcept { return waitingForSignal; }
    float echoTimeSamples() const noexcept { return rows[delayRow].getCurrentValue(); }
    float reverbLineLength (int line) const noexcept { return rows[static_cast<size_t> (reverbLengthRow + line)].getCurrentValue(); }
    float reverbLineGain (int line) const noexcept { return rows[static_cast<size_t> (reverbGainRow + line)].getCurrentValue(); }
    // Current smoothed style of the Drive, Mod or Reverb page (0 for the others).
    float styleValue (FxPage page) const noexcept
    {
        switch (page)
        {
            case FxPage::drive: return driveStyleSmoother.getCurrentValue();
            case FxPage::mod: return rows[modStyleRow].getCurrentValue();
            case FxPage::reverb: return rows[reverbStyleRow].getCurrentValue();
            case FxPage::tone:
            case FxPage::comp:
            case FxPage::delay:
            case FxPage::output:
            default: return 0.0f;
        }
    }
    float pageSwitch (FxPage page) const noexcept { return rows[static_cast<size_t> (pageRow + static_cast<int> (page))].getCurrentValue(); }

    int latency = 0;

    // Corner of the high-pass after the Drive shaper, which keeps its asymmetry from adding DC.
    static constexpr float driveDcHz = 8.0f;

private:
    using Smoother = juce::SmoothedValue<float, juce::ValueSmoothingTypes::Linear>;

    // Rows of the per-sample table: the 46 parameters, the seven page switches, the Mod and
    // Reverb styles, the echo time and the reverb line lengths and gains.
    static constexpr int pageRow = fxParameterCount;
    static constexpr int modStyleRow = pageRow + fxPageCount;
    static constexpr int reverbStyleRow = modStyleRow + 1;
    static constexpr int delayRow = reverbStyleRow + 1;
    static constexpr int reverbLengthRow = delayRow + 1;
    static constexpr int reverbGainRow = reverbLengthRow + 8;
    static constexpr int rowCount = reverbGainRow + 8;

    struct ChannelState
    {
        float dcInput = 0, dcOutput = 0;
        float lowCut = 0, body = 0, air = 0, highCut = 0;
        float driveTone = 0, driveCabinetHigh = 0, driveCabinetLow = 0;
        float driveDcInput = 0, driveDcOutput = 0;
        std::array<float, 6> allpassInput {}, allpassOutput {};
        float phaserFeedback = 0;
        float echoHigh = 0, echoLow = 0;
        float reverbHigh = 0, reverbLow = 0;
    };

    void processChunk (float* left, float* right, int n);
    void advanceEmpty (float* left, float* right, int n);
    void buildTable (int n);
    float derive (int row, float value) const noexcept;
    void runLimiter (float* left, float* right, int n);
    template <typename Visitor> void forEachLine (Visitor&& visit);

    float value (int row, int k) const noexcept { return rowData[static_cast<size_t> (row)][k * rowStride[static_cast<size_t> (row)]]; }

    double sampleRate = 48000.0;
    int maximumBlock = 0;
    FxSettings settings;
    bool hasSettings = false;
    bool waitingForSignal = true;
    bool limiterResting = false; // the limiter skipped silent chunks and needs settling

    std::array<Smoother, rowCount> rows;
    Smoother driveStyleSmoother;

    std::vector<float> sampleValues; // rowCount x maximumBlock, used only by ramping rows
    std::array<const float*, rowCount> rowData {};
    std::array<int, rowCount> rowStride {};
    std::array<float, rowCount> rowConstant {};
    std::array<float, rowCount> rowConstantSource {};
    std::array<bool, rowCount> rowConstantValid {};

    juce::AudioBuffer<float> mixDry, driveDry, preLimiter;
    std::unique_ptr<juce::dsp::Oversampling<float>> oversampling;
    std::unique_ptr<juce::dsp::Compressor<float>> compressor;
    std::unique_ptr<juce::dsp::Limiter<float>> limiter;

    std::array<detail::FractionalDelayLine, 2> mixLines, driveLines, modLines, echoLines, preDelayLines;
    std::array<detail::FractionalDelayLine, 4> diffusers;
    std::array<detail::FractionalDelayLine, 8> reverbLines;
    std::array<float, 8> dampingState {};
    std::array<ChannelState, 2> channels;
    double lfoPhase = 0.0;

    // Fixed poles at the host rate (R) and at the Drive rate (4 R).
    float dcPole = 0, airPole = 0, driveCabinetHighPole = 0, driveCabinetLowPole = 0, driveDcPole = 0;
    std::array<float, 4> diffuserTimes {};
    float phaserBaseCentre = -1.0f, phaserBase = 100.0f;
};
} // namespace acoustic
