// Goes through the built .vst3 exactly as a host does: JUCE's VST3 host classes load the bundle.

#include "HostedPlugin.h"
#include "core/Processor.h"
#include "support/CleanAudioSweep.h"
#include "support/SampleLibraryFixture.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
// The path is fixed at compile time and not looked up in the system's plug-in folders.
const juce::File bundle { KOLVAR_VST3_PATH };

// One instance serves the whole suite, so parameter values and activation set by one test are
// still there in the next. A test that depends on a certain state has to set it itself.
struct HostedPlugin : ::testing::Test
{
    static void SetUpTestSuite()
    {
        // The plug-in in this process plays from a generated library.
        sampleRoot = std::make_unique<kolvar::testing::ScopedSampleRoot> (kolvar::testing::sharedLibrary());
        auto result = kolvar::host::loadPlugin (bundle, 48000.0, 512);
        ASSERT_NE (result.plugin, nullptr) << result.error;
        description = result.description;
        plugin = std::move (result.plugin);
    }
    // The reverse of the set-up: the instance plays from the sample root, so it has to go first.
    static void TearDownTestSuite()
    {
        plugin.reset();
        sampleRoot.reset();
    }

    static inline std::unique_ptr<kolvar::testing::ScopedSampleRoot> sampleRoot;
    static inline std::unique_ptr<juce::AudioPluginInstance> plugin;
    static inline juce::PluginDescription description;
};

juce::MemoryBlock stateOf (juce::AudioPluginInstance& instance)
{
    juce::MemoryBlock block;
    instance.getStateInformation (block);
    return block;
}
} // namespace

TEST_F (HostedPlugin, identityAndBuses)
{
    EXPECT_EQ (description.name, "Kolvar Electric");
    EXPECT_EQ (description.manufacturerName, "Kolvar Audio");
    EXPECT_EQ (description.category, "Instrument|Sampler");
    EXPECT_EQ (description.version, "5.2.0");
    EXPECT_TRUE (description.isInstrument);
    EXPECT_EQ (description.pluginFormatName, "VST3");

    // The argument true asks for input buses, and an instrument has none.
    EXPECT_EQ (plugin->getBusCount (true), 0);
    ASSERT_EQ (plugin->getBusCount (false), 1);
    EXPECT_EQ (plugin->getBus (false, 0)->getName(), "Stereo");
    EXPECT_EQ (plugin->getBus (false, 0)->getCurrentLayout(), juce::AudioChannelSet::stereo());
    EXPECT_TRUE (plugin->acceptsMidi());
    EXPECT_FALSE (plugin->producesMidi());
}

TEST_F (HostedPlugin, publishesItsOwnParametersFirstInOrder)
{
    acoustic::ElectricProcessor reference;
    const auto& expected = reference.getParameters();
    const auto& hosted = plugin->getParameters();
    // The host may see more parameters than the processor declares, so only the leading ones are
    // compared. They are matched by index: one inserted in the middle shifts those after it and
    // fails.
    ASSERT_GE (hosted.size(), expected.size());
    for (int i = 0; i < expected.size(); ++i)
    {
        auto* own = dynamic_cast<juce::RangedAudioParameter*> (expected[i]);
        auto* seen = dynamic_cast<juce::HostedAudioProcessorParameter*> (hosted[i]);
        ASSERT_NE (seen, nullptr);
        EXPECT_EQ (seen->getName (200), own->getName (200)) << i;
        EXPECT_EQ (seen->getParameterID(), kolvar::host::vst3ParameterId (own->paramID)) << own->paramID;
        // The default crosses the plug-in interface as a normalised number, so a small rounding
        // difference is allowed.
        EXPECT_NEAR (seen->getDefaultValue(), own->getDefaultValue(), 1e-6f) << own->paramID;
        if (own->isDiscrete()) // JUCE publishes choices and switches as stepped, everything else as continuous
        {
            EXPECT_EQ (seen->getNumSteps(), own->getNumSteps()) << own->paramID;
        }
    }
}

TEST_F (HostedPlugin, stateSaveRestoreSaveGivesTheSameBytes)
{
    // Values are normalised from 0 to 1. The mix of continuous controls and switches makes both
    // kinds pass through the saved state.
    for (const auto& [id, value] : { std::pair { "ampGain", 0.37f }, { "release", 0.611f }, { "capo", 0.25f }, { "ring", 1.0f }, { "reverbDecay", 0.123f } })
    {
        auto* parameter = kolvar::host::findParameter (*plugin, id);
        ASSERT_NE (parameter, nullptr) << id;
        parameter->setValueNotifyingHost (value);
    }
    const auto first = stateOf (*plugin);
    plugin->setStateInformation (first.getData(), static_cast<int> (first.getSize()));
    const auto second = stateOf (*plugin);
    EXPECT_EQ (first, second);
    // A second round trip starts from a state that was itself restored, so a value that drifts a
    // little on each restore shows up too.
    plugin->setStateInformation (second.getData(), static_cast<int> (second.getSize()));
    EXPECT_EQ (stateOf (*plugin), second);
}

TEST_F (HostedPlugin, rendersCleanAudioAtEveryRateAndBlockSize)
{
    kolvar::testing::expectCleanAudioAtEveryRateAndBlockSize (*plugin);
}

TEST_F (HostedPlugin, reportsTheSumOfItsStageLatenciesAfterActivation)
{
    acoustic::ElectricProcessor reference;
    reference.prepareToPlay (48000.0, 512);
    const int expected = reference.amp.latency + reference.effects.latency + reference.pedals.latency;
    // The wait below ends when the latency is no longer zero, so it needs an expected value above
    // zero to mean anything.
    ASSERT_GT (expected, 0);
    EXPECT_EQ (reference.getLatencySamples(), expected);

    // Activates the instance afresh with the rate and block size of the reference, since other
    // tests may have left it at different ones.
    plugin->releaseResources();
    plugin->setPlayConfigDetails (0, 2, 48000.0, 512);
    plugin->prepareToPlay (48000.0, 512);

    // The report travels as a message to the host, which a DAW's message loop delivers.
    struct Poll : juce::Timer
    {
        // Gives up after 400 ticks of 5 ms, about two seconds. A report that never arrives then
        // fails the comparison below and does not hang the run.
        void timerCallback() override
        {
            if (done() || ++ticks > 400)
                juce::MessageManager::getInstance()->stopDispatchLoop();
        }
        std::function<bool()> done;
        int ticks = 0;
    } poll;
    // Has to be set before the timer starts, as the callback calls it and an empty std::function
    // throws.
    poll.done = [] { return plugin->getLatencySamples() != 0; };
    poll.startTimer (5);
    juce::MessageManager::getInstance()->runDispatchLoop();
    poll.stopTimer();

    EXPECT_EQ (plugin->getLatencySamples(), expected);
}
