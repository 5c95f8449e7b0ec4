// Every guitar of a generated library, played through the built plug-in as a host plays it:
// notes start at their note-on and the guitars are equally loud.

#include "HostedPlugin.h"
#include "core/Processor.h"
#include "support/SampleLibraryFixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>

namespace
{
const juce::File bundle { KOLVAR_VST3_PATH };
constexpr double rate = 48000.0;
constexpr int block = 512;

struct Guitar
{
    const char* name;
    int index;   // as the editor's model box numbers them
};
const Guitar guitars[] { { "Archtop", 0 }, { "Humbucker", 1 }, { "S-style", 2 }, { "T-style", 3 }, { "SG Lead", 4 } };

struct GuitarsThroughThePlugin : ::testing::Test
{
    static void SetUpTestSuite()
    {
        library = std::make_unique<kolvar::testing::TemporaryLibrary> (kolvar::library::allGuitars, 0.4);
        sampleRoot = std::make_unique<kolvar::testing::ScopedSampleRoot> (library->root());
        auto loaded = kolvar::host::loadPlugin (bundle, rate, block);
        ASSERT_NE (loaded.plugin, nullptr) << loaded.error;
        plugin = std::move (loaded.plugin);
        plugin->setNonRealtime (true);
        plugin->setPlayConfigDetails (0, 2, rate, block);
        plugin->prepareToPlay (rate, block);

        // The same code in this process reports the plug-in's latency.
        acoustic::ElectricProcessor reference;
        reference.prepareToPlay (rate, block);
        latency = reference.getLatencySamples();
    }
    static void TearDownTestSuite()
    {
        if (plugin != nullptr)
            plugin->releaseResources();
        plugin.reset();
        sampleRoot.reset();
        library.reset();
    }

    static void set (const char* id, float plain)
    {
        auto* parameter = kolvar::host::findParameter (*plugin, id);
        ASSERT_NE (parameter, nullptr) << id;
        acoustic::ElectricProcessor::layout();   // the ranges below are the layout's
        static acoustic::ElectricProcessor table;
        parameter->setValueNotifyingHost (table.state.getParameter (id)->convertTo0to1 (plain));
    }

    static void select (int guitar)
    {
        set ("sgLead", guitar == 4 ? 1.0f : 0.0f);
        set ("sStyle", guitar == 2 ? 1.0f : 0.0f);
        set ("tStyle", guitar == 3 ? 1.0f : 0.0f);
        set ("guitarModel", guitar == 1 ? 1.0f : 0.0f);
    }

    // Renders blocks; the MIDI goes into the first one. Returns the left channel.
    static std::vector<float> play (const juce::MidiBuffer& first, int blocks)
    {
        std::vector<float> out;
        juce::AudioBuffer<float> buffer (2, block);
        for (int b = 0; b < blocks; ++b)
        {
            buffer.clear();
            juce::MidiBuffer midi;
            if (b == 0)
                midi = first;
            plugin->processBlock (buffer, midi);
            out.insert (out.end(), buffer.getReadPointer (0), buffer.getReadPointer (0) + block);
        }
        return out;
    }

    // A note of key 52 at sample `at` of the first block, after the chain has fallen silent.
    static std::vector<float> note (int guitar, int velocity, int at)
    {
        select (guitar);
        juce::MidiBuffer silence;
        silence.addEvent (juce::MidiMessage::allSoundOff (1), 0);
        play (silence, 40);
        juce::MidiBuffer midi;
        midi.addEvent (juce::MidiMessage::noteOn (1, 52, static_cast<juce::uint8> (velocity)), at);
        return play (midi, static_cast<int> (0.35 * rate / block));
    }

    static inline std::unique_ptr<kolvar::testing::TemporaryLibrary> library;
    static inline std::unique_ptr<kolvar::testing::ScopedSampleRoot> sampleRoot;
    static inline std::unique_ptr<juce::AudioPluginInstance> plugin;
    static inline int latency = 0;
};

float peakOf (const std::vector<float>& x)
{
    float peak = 0.0f;
    for (const float v : x)
        peak = std::max (peak, std::abs (v));
    return peak;
}

double decibels (double gain) { return 20.0 * std::log10 (std::max (gain, 1.0e-9)); }
} // namespace

TEST_F (GuitarsThroughThePlugin, EveryGuitarSoundsWithinThreeMillisecondsOfItsNoteOn)
{
    set ("ampType", 0.0f);
    for (const auto& guitar : guitars)
    {
        const int at = 100;
        const auto out = note (guitar.index, 100, at);
        const float peak = peakOf (out);
        ASSERT_GT (peak, 0.01f) << guitar.name;
        // The note begins where it first reaches 1 % of its peak.
        int onset = -1;
        for (size_t i = 0; i < out.size() && onset < 0; ++i)
            if (std::abs (out[i]) > 0.01f * peak)
                onset = static_cast<int> (i);
        const double delay = (onset - at - latency) / rate * 1000.0;
        std::printf ("%-10s onset %+.2f ms after the note-on\n", guitar.name, delay);
        EXPECT_GE (delay, -0.5) << guitar.name;
        EXPECT_LE (delay, 3.0) << guitar.name;
    }
}

TEST_F (GuitarsThroughThePlugin, GuitarsAreEquallyLoudWithHeadroomAndTheirLayersSpanTheDynamics)
{
    set ("ampType", 0.0f);   // through the DI
    double loudest[5] {};
    for (const auto& guitar : guitars)
    {
        const double soft = decibels (peakOf (note (guitar.index, 20, 0)));
        const double loud = decibels (peakOf (note (guitar.index, 120, 0)));
        // The loudest layer: the Humbucker's starts above velocity 120.
        const double top = decibels (peakOf (note (guitar.index, 127, 0)));
        loudest[guitar.index] = top;
        std::printf ("%-10s velocity 20: %6.1f dBFS, 120: %6.1f dBFS, 127: %6.1f dBFS, span 20 to 120 %5.1f dB\n", guitar.name,
                     soft, loud, top, loud - soft);
        EXPECT_LT (top, -6.0) << guitar.name << ": headroom";
        EXPECT_GT (top, -14.0) << guitar.name;
        // The banks with velocity layers reach 20 dB; S-style and SG Lead have one layer, so only
        // the instrument's velocity curve moves them.
        if (guitar.index == 2 || guitar.index == 4)
            EXPECT_GT (loud - soft, 12.0) << guitar.name;
        else
            EXPECT_GE (loud - soft, 20.0) << guitar.name;
    }
    const auto [low, high] = std::minmax_element (std::begin (loudest), std::end (loudest));
    EXPECT_LT (*high - *low, 2.0) << "loudest " << *high << " dBFS, quietest " << *low << " dBFS";
}
