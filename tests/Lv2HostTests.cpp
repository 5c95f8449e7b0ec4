// Goes through the built LV2 bundle as an LV2 host does (JUCE's LV2 host classes over lilv), and
// compares it with the VST3 built from the same code.

#include "HostedPlugin.h"

#include <juce_audio_formats/juce_audio_formats.h>
#include "core/Processor.h"
#include "support/CleanAudioSweep.h"
#include "support/EditorFixtures.h"
#include "support/SampleLibraryFixture.h"
#include "support/ToolRun.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
const juce::File lv2Bundle { KOLVAR_LV2_PATH };
const juce::File vst3Bundle { KOLVAR_VST3_PATH };

struct Lv2Plugin : ::testing::Test
{
    static void SetUpTestSuite()
    {
        // Long enough recordings that a note's pitch can be measured.
        library = std::make_unique<kolvar::testing::TemporaryLibrary> (kolvar::library::allGuitars, 0.25);
        sampleRoot = std::make_unique<kolvar::testing::ScopedSampleRoot> (library->root());
        auto result = kolvar::host::loadPlugin (lv2Bundle, 48000.0, 512);
        ASSERT_NE (result.plugin, nullptr) << result.error;
        description = result.description;
        plugin = std::move (result.plugin);
    }
    static void TearDownTestSuite()
    {
        plugin.reset();
        sampleRoot.reset();
        library.reset();
    }

    static void prepare (juce::AudioPluginInstance& instance, double rate, int block)
    {
        instance.releaseResources();
        instance.setPlayConfigDetails (0, 2, rate, block);
        instance.prepareToPlay (rate, block);
    }

    static inline std::unique_ptr<kolvar::testing::TemporaryLibrary> library;
    static inline std::unique_ptr<kolvar::testing::ScopedSampleRoot> sampleRoot;
    static inline std::unique_ptr<juce::AudioPluginInstance> plugin;
    static inline juce::PluginDescription description;
};

void runOneBlock (juce::AudioPluginInstance& instance)
{
    juce::AudioBuffer<float> buffer (2, 64);
    juce::MidiBuffer midi;
    instance.processBlock (buffer, midi);
}

juce::MemoryBlock stateOf (juce::AudioPluginInstance& instance)
{
    juce::MemoryBlock block;
    instance.getStateInformation (block);
    return block;
}

// A value the LV2 host normalised linearly over the parameter's plain range, in plain units.
float linearPlain (const juce::RangedAudioParameter& own, float normalised)
{
    const auto& range = own.getNormalisableRange();
    return range.start + normalised * (range.end - range.start);
}

// The plain parameter values stored in the plug-in's own state.
std::map<juce::String, float> plainValuesIn (const juce::MemoryBlock& own)
{
    std::map<juce::String, float> values;
    if (const auto xml = juce::AudioProcessor::getXmlFromBinary (own.getData(), static_cast<int> (own.getSize())))
        for (const auto* param : xml->getChildWithTagNameIterator ("PARAM"))
            values[param->getStringAttribute ("id")] = static_cast<float> (param->getDoubleAttribute ("value"));
    return values;
}

juce::String bundleTurtle (const char* name)
{
    return lv2Bundle.getChildFile (name).loadFileAsString();
}

// The plug-in's own state inside each wrapper's host state. The LV2 wrapper stores it as base64 in
// one state property; the VST3 host keeps the component state as base64 in its XML, where JUCE's
// VST3 wrapper has appended its private data (a zero, the data, its size, a magic word).
const char* const juceVst3Magic = "JUCEPrivateData";

juce::MemoryBlock ownStateFromLv2 (const juce::MemoryBlock& hostState)
{
    const auto text = hostState.toString();
    const auto key = "<https://kolvar.audio/plugins/electric:StateString>";
    const auto start = text.indexOf (key);
    if (start < 0)
        return {};
    const auto open = text.indexOfChar (start, '"');
    const auto close = text.indexOfChar (open + 1, '"');
    juce::MemoryBlock own;
    own.fromBase64Encoding (text.substring (open + 1, close));
    return own;
}

juce::MemoryBlock lv2StateWithOwn (const juce::MemoryBlock& hostState, const juce::MemoryBlock& own)
{
    const auto text = hostState.toString();
    const auto key = "<https://kolvar.audio/plugins/electric:StateString>";
    const auto open = text.indexOfChar (text.indexOf (key), '"');
    const auto close = text.indexOfChar (open + 1, '"');
    const auto replaced = text.substring (0, open + 1) + own.toBase64Encoding() + text.substring (close);
    return { replaced.toRawUTF8(), replaced.getNumBytesAsUTF8() + 1 };
}

// The host state with the plug-in's state property replaced by any text.
juce::MemoryBlock lv2StateWithText (const juce::MemoryBlock& hostState, const juce::String& own)
{
    const auto text = hostState.toString();
    const auto key = "<https://kolvar.audio/plugins/electric:StateString>";
    const auto open = text.indexOfChar (text.indexOf (key), '"');
    const auto close = text.indexOfChar (open + 1, '"');
    const auto replaced = text.substring (0, open + 1) + own + text.substring (close);
    return { replaced.toRawUTF8(), replaced.getNumBytesAsUTF8() + 1 };
}

juce::MemoryBlock ownStateFromVst3 (const juce::MemoryBlock& hostState)
{
    const auto xml = juce::AudioProcessor::getXmlFromBinary (hostState.getData(), static_cast<int> (hostState.getSize()));
    if (xml == nullptr || xml->getChildByName ("IComponent") == nullptr)
        return {};
    juce::MemoryBlock component;
    component.fromBase64Encoding (xml->getChildByName ("IComponent")->getAllSubText());

    const auto magic = std::strlen (juceVst3Magic);
    auto size = component.getSize();
    const auto* bytes = static_cast<const char*> (component.getData());
    if (size >= magic + 16 && std::memcmp (bytes + size - magic, juceVst3Magic, magic) == 0)
    {
        juce::uint64 privateSize = 0;
        std::memcpy (&privateSize, bytes + size - magic - 8, 8);
        size -= privateSize + magic + 16;
    }
    return { bytes, size };
}

juce::MemoryBlock vst3StateWithOwn (const juce::MemoryBlock& own)
{
    juce::XmlElement state ("VST3PluginState");
    state.createNewChildElement ("IComponent")->addTextElement (own.toBase64Encoding());
    juce::MemoryBlock block;
    juce::AudioProcessor::copyXmlToBinary (state, block);
    return block;
}

// Frequency from the shortest lag whose normalised autocorrelation comes close to the best one
// (the fundamental, not a multiple of its period), refined between neighbouring lags.
double measuredFrequency (const juce::AudioBuffer<float>& audio, double rate)
{
    const auto* x = audio.getReadPointer (0);
    const int n = audio.getNumSamples();
    int start = 0;
    while (start < n && std::abs (x[start]) < 0.01f)
        ++start;
    start += static_cast<int> (0.03 * rate); // past the pick's attack
    const int count = static_cast<int> (0.05 * rate);
    const int shortest = static_cast<int> (rate / 1500.0), longest = static_cast<int> (rate / 70.0);
    if (start + count + longest + 1 >= n)
        return 0.0;

    std::vector<double> r (static_cast<size_t> (longest + 2), 0.0);
    for (int lag = shortest - 1; lag <= longest + 1; ++lag)
    {
        double xy = 0.0, xx = 0.0, yy = 0.0;
        for (int i = start; i < start + count; ++i)
        {
            xy += x[i] * x[i + lag];
            xx += x[i] * x[i];
            yy += x[i + lag] * x[i + lag];
        }
        r[static_cast<size_t> (lag)] = xy / std::sqrt (xx * yy + 1e-30);
    }
    const double best = *std::max_element (r.begin() + shortest, r.begin() + longest + 1);
    for (int lag = shortest; lag <= longest; ++lag)
    {
        const double a = r[static_cast<size_t> (lag - 1)], b = r[static_cast<size_t> (lag)], c = r[static_cast<size_t> (lag + 1)];
        if (b >= 0.95 * best && b >= a && b >= c)
        {
            const double shift = 0.5 * (a - c) / (a - 2.0 * b + c);
            return rate / (lag + (std::isfinite (shift) ? shift : 0.0));
        }
    }
    return 0.0;
}
} // namespace

TEST_F (Lv2Plugin, hasTheSameIdentityAndBusesAsTheVst3)
{
    EXPECT_EQ (description.pluginFormatName, "LV2");
    EXPECT_EQ (description.fileOrIdentifier, "https://kolvar.audio/plugins/electric");
    EXPECT_EQ (description.name, "Kolvar Electric");
    EXPECT_EQ (description.manufacturerName, "Kolvar Audio");
    EXPECT_TRUE (description.isInstrument);
    // JUCE's LV2 host does not read the version; the bundle declares it.
    EXPECT_TRUE (bundleTurtle ("dsp.ttl").contains ("doap:revision \"5.2.0\""));

    EXPECT_EQ (plugin->getBusCount (true), 0);
    ASSERT_EQ (plugin->getBusCount (false), 1);
    EXPECT_EQ (plugin->getBus (false, 0)->getCurrentLayout(), juce::AudioChannelSet::stereo());
    EXPECT_TRUE (plugin->acceptsMidi());
    EXPECT_FALSE (plugin->producesMidi());
}

TEST_F (Lv2Plugin, publishesEveryParameterInTheProcessorsOrder)
{
    acoustic::ElectricProcessor reference;
    const auto& expected = reference.getParameters();
    ASSERT_EQ (expected.size(), 112);

    // LV2 parameters have no index: their order is the order the bundle declares them in.
    const auto turtle = bundleTurtle ("dsp.ttl");
    const auto writable = turtle.fromFirstOccurrenceOf ("patch:writable", false, false).upToFirstOccurrenceOf (" ;", false, false);
    juce::StringArray declared;
    for (auto token : juce::StringArray::fromTokens (writable, " ,\t\n", ""))
        if (token.startsWith ("plug:"))
            declared.add (token.fromFirstOccurrenceOf ("plug:", false, false));
    ASSERT_EQ (declared.size(), expected.size());

    for (int i = 0; i < expected.size(); ++i)
    {
        auto* own = dynamic_cast<juce::RangedAudioParameter*> (expected[i]);
        EXPECT_EQ (declared[i], own->paramID) << i;
        auto* seen = dynamic_cast<juce::HostedAudioProcessorParameter*> (kolvar::host::findParameter (*plugin, own->paramID));
        ASSERT_NE (seen, nullptr) << own->paramID;
        EXPECT_EQ (seen->getName (200), own->getName (200)) << own->paramID;
        // Every labelled point of a choice or switch sits at the plain value that has that label.
        const auto block = turtle.fromFirstOccurrenceOf ("plug:" + own->paramID + "\n\ta lv2:Parameter", false, false)
                               .upToFirstOccurrenceOf ("\n\n", false, false);
        auto points = block.fromFirstOccurrenceOf ("lv2:scalePoint", false, false);
        int labelled = 0;
        while (points.contains ("rdfs:label \""))
        {
            const auto label = points.fromFirstOccurrenceOf ("rdfs:label \"", false, false).upToFirstOccurrenceOf ("\"", false, false);
            points = points.fromFirstOccurrenceOf ("rdf:value ", false, false);
            const auto plain = points.upToFirstOccurrenceOf (" ", false, false).getFloatValue();
            EXPECT_EQ (own->getText (own->convertTo0to1 (plain), 200), label) << own->paramID << " at " << plain;
            ++labelled;
        }
        if (own->isDiscrete() && own->getNumSteps() < 1000)
        {
            EXPECT_EQ (labelled, own->getNumSteps()) << own->paramID;
        }

        // LV2 knows plain ranges only and the host normalises them linearly: compare plain defaults.
        const auto& range = own->getNormalisableRange();
        EXPECT_NEAR (linearPlain (*own, seen->getDefaultValue()), range.convertFrom0to1 (own->getDefaultValue()),
                     1e-4f * (range.end - range.start)) << own->paramID;
    }
}

TEST_F (Lv2Plugin, reportsTheSameLatencyAsTheProcessor)
{
    acoustic::ElectricProcessor reference;
    reference.prepareToPlay (48000.0, 512);
    ASSERT_GT (reference.getLatencySamples(), 0);

    // LV2 reports latency through an output port, which the host reads after a block has run.
    prepare (*plugin, 48000.0, 512);
    juce::AudioBuffer<float> buffer (2, 512);
    juce::MidiBuffer midi;
    plugin->processBlock (buffer, midi);
    editortest::pumpUntil ([&] { return plugin->getLatencySamples() == reference.getLatencySamples(); });
    EXPECT_EQ (plugin->getLatencySamples(), reference.getLatencySamples());
}

TEST_F (Lv2Plugin, playsAMidiNoteAtItsPitch)
{
    const double rate = 48000.0;
    plugin->setNonRealtime (true); // the first block waits for the recordings
    prepare (*plugin, rate, 512);

    juce::AudioBuffer<float> audio (2, static_cast<int> (0.3 * rate));
    audio.clear();
    for (int at = 0; at < audio.getNumSamples(); at += 512)
    {
        const int size = std::min (512, audio.getNumSamples() - at);
        juce::AudioBuffer<float> block (2, size);
        juce::MidiBuffer midi;
        if (at == 0)
            midi.addEvent (juce::MidiMessage::noteOn (1, 69, 0.8f), 10);
        plugin->processBlock (block, midi);
        for (int ch = 0; ch < 2; ++ch)
            audio.copyFrom (ch, at, block, ch, 0, size);
    }
    plugin->setNonRealtime (false);

    ASSERT_GT (audio.getMagnitude (0, 0, audio.getNumSamples()), 0.01f);
    const double hz = measuredFrequency (audio, rate);
    EXPECT_NEAR (1200.0 * std::log2 (hz / 440.0), 0.0, 10.0) << hz << " Hz";
}

TEST_F (Lv2Plugin, stateTravelsBetweenLv2AndVst3)
{
    acoustic::ElectricProcessor reference;
    const std::pair<const char*, float> changes[] { { "ampGain", 0.37f }, { "release", 0.611f }, { "capo", 0.25f }, { "ring", 1.0f },
                                                    { "reverbDecay", 0.123f }, { "quality", 0.5f }, { "pedalDrive", 0.8f } };
    for (const auto& [id, value] : changes)
    {
        auto* parameter = kolvar::host::findParameter (*plugin, id);
        ASSERT_NE (parameter, nullptr) << id;
        parameter->setValueNotifyingHost (value);
    }
    runOneBlock (*plugin); // LV2 carries parameter changes to the plug-in inside its run call
    const auto lv2State = stateOf (*plugin);
    const auto own = ownStateFromLv2 (lv2State);
    const auto stored = plainValuesIn (own);
    ASSERT_EQ (stored.size(), 112u) << lv2State.toString();
    for (const auto& [id, value] : changes)
    {
        auto* parameter = dynamic_cast<juce::RangedAudioParameter*> (reference.state.getParameter (id));
        const auto expected = parameter->convertFrom0to1 (parameter->convertTo0to1 (linearPlain (*parameter, value)));
        EXPECT_NEAR (stored.at (id), expected, 1e-3f) << id;
    }

    // The VST3 takes the LV2's own bytes and gives back the same bytes and values.
    auto vst3 = kolvar::host::loadPlugin (vst3Bundle, 48000.0, 512);
    ASSERT_NE (vst3.plugin, nullptr) << vst3.error;
    const auto vst3State = vst3StateWithOwn (own);
    vst3.plugin->setStateInformation (vst3State.getData(), static_cast<int> (vst3State.getSize()));
    const auto backOwn = ownStateFromVst3 (stateOf (*vst3.plugin));
    EXPECT_EQ (plainValuesIn (backOwn), stored);
    EXPECT_EQ (backOwn, own);
    for (const auto& [id, value] : changes)
    {
        auto* hosted = kolvar::host::findParameter (*vst3.plugin, id);
        auto* parameter = reference.state.getParameter (id);
        EXPECT_NEAR (hosted->getValue(), parameter->convertTo0to1 (stored.at (id)), 1e-5f) << id;
    }

    // And back into the LV2 after its parameters moved away.
    for (const auto& [id, value] : changes)
        kolvar::host::findParameter (*plugin, id)->setValueNotifyingHost (0.0f);
    runOneBlock (*plugin);
    ASSERT_NE (plainValuesIn (ownStateFromLv2 (stateOf (*plugin))), stored);
    const auto restored = lv2StateWithOwn (lv2State, backOwn);
    plugin->setStateInformation (restored.getData(), static_cast<int> (restored.getSize()));
    EXPECT_EQ (plainValuesIn (ownStateFromLv2 (stateOf (*plugin))), stored);
}

// A damaged session (hand-edited, cut short) must not take the host down: the plug-in refuses the
// property and keeps its state. JUCE's own reader would size a block from "-1." near 2^64 and
// throw through the host's C code, or write the characters past a block sized too small.
TEST_F (Lv2Plugin, aDamagedStatePropertyIsRefused)
{
    kolvar::host::findParameter (*plugin, "ampGain")->setValueNotifyingHost (0.37f);
    runOneBlock (*plugin);
    const auto good = stateOf (*plugin);
    const auto own = ownStateFromLv2 (good);
    ASSERT_GT (own.getSize(), 100u);
    const auto encoded = own.toBase64Encoding();
    const auto payload = encoded.fromFirstOccurrenceOf (".", false, false);

    const juce::String damaged[] = {
        "-1.",
        "-1." + payload,
        "4000000000." + payload,
        "99999999999999999999." + payload,
        "1.",
        juce::String (own.getSize() / 2) + "." + payload,   // more characters than the count allows
        juce::String (own.getSize()) + "." + payload.dropLastCharacters (4),
        juce::String (own.getSize()) + "." + payload.replaceCharacter (payload[3], '%'),
        ".",
        "",
        payload,
    };
    for (const auto& text : damaged)
    {
        const auto state = lv2StateWithText (good, text);
        plugin->setStateInformation (state.getData(), static_cast<int> (state.getSize()));
        runOneBlock (*plugin);
        EXPECT_EQ (ownStateFromLv2 (stateOf (*plugin)), own) << text.substring (0, 40);
    }

    // The state as JUCE writes it is still read.
    kolvar::host::findParameter (*plugin, "ampGain")->setValueNotifyingHost (0.0f);
    runOneBlock (*plugin);
    ASSERT_NE (ownStateFromLv2 (stateOf (*plugin)), own);
    const auto state = lv2StateWithText (good, encoded);
    plugin->setStateInformation (state.getData(), static_cast<int> (state.getSize()));
    EXPECT_EQ (ownStateFromLv2 (stateOf (*plugin)), own);
}

TEST_F (Lv2Plugin, rendersCleanAudioAtEveryRateAndBlockSize)
{
    kolvar::testing::expectCleanAudioAtEveryRateAndBlockSize (*plugin);
}

// The render tool takes the LV2 bundle as it takes the VST3, and the two give the same music.
TEST (Lv2Render, rendersTheDemoAsTheVst3Does)
{
    kolvar::testing::TemporaryLibrary library (kolvar::library::allGuitars, 0.25);
    kolvar::testing::ScopedSampleRoot root (library.root());
    const auto folder = kolvar::testing::uniqueTemporaryFolder ("kolvar-lv2-render");

    const auto render = [&] (const juce::File& plugin, const juce::String& name)
    {
        const auto out = folder.getChildFile (name);
        const auto run = kolvar::testing::runTool (juce::File (KOLVAR_RENDER_PATH),
                                                   { "--plugin", plugin.getFullPathName(), "--out", out.getFullPathName() });
        const auto& output = run.output;
        EXPECT_EQ (run.exitCode, 0) << output;
        juce::WavAudioFormat wav;
        auto stream = out.createInputStream();
        std::unique_ptr<juce::AudioFormatReader> reader (stream != nullptr ? wav.createReaderFor (stream.release(), true) : nullptr);
        juce::AudioBuffer<float> audio;
        if (reader != nullptr)
        {
            audio.setSize (2, static_cast<int> (reader->lengthInSamples));
            reader->read (&audio, 0, audio.getNumSamples(), 0, true, true);
        }
        return std::pair { audio, output };
    };

    const auto [fromLv2, lv2Output] = render (lv2Bundle, "lv2.wav");
    const auto [fromVst3, vst3Output] = render (vst3Bundle, "vst3.wav");
    ASSERT_GT (fromLv2.getNumSamples(), 48000);
    ASSERT_GT (fromLv2.getMagnitude (0, fromLv2.getNumSamples()), 0.01f);

    // Same latency compensation, same notes: the same samples for as long as both run.
    const auto latencyOf = [] (const juce::String& text)
    { return text.fromFirstOccurrenceOf ("latency ", false, false).getIntValue(); };
    EXPECT_GT (latencyOf (lv2Output), 0) << lv2Output;
    EXPECT_EQ (latencyOf (lv2Output), latencyOf (vst3Output));
    const int common = std::min (fromLv2.getNumSamples(), fromVst3.getNumSamples());
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < common; ++i)
            ASSERT_EQ (fromLv2.getSample (ch, i), fromVst3.getSample (ch, i)) << ch << " " << i;
    folder.deleteRecursively();
}
