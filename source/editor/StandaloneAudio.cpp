/*
 * Reaches the stand-alone application's audio device through its plugin holder; in other builds,
 * or without a holder, both functions return false.
 */
#include "editor/StandaloneAudio.h"

#include <juce_audio_devices/juce_audio_devices.h>
#include <juce_audio_utils/juce_audio_utils.h>
#include <juce_gui_extra/juce_gui_extra.h>

#if JucePlugin_Build_Standalone
 #include <juce_audio_plugin_client/Standalone/juce_StandaloneFilterWindow.h>
#endif

namespace acoustic::standalone
{
bool audioOutputMissing()
{
#if JucePlugin_Build_Standalone
    if (auto* holder = juce::StandalonePluginHolder::getInstance())
    {
        const auto* device = holder->deviceManager.getCurrentAudioDevice();
        // An open device with no active output channels counts as missing too; the null test comes
        // first because the second reads the device.
        return device == nullptr || device->getActiveOutputChannels().isZero();
    }
#endif
    return false;
}

bool showAudioSettings()
{
#if JucePlugin_Build_Standalone
    if (auto* holder = juce::StandalonePluginHolder::getInstance())
    {
        holder->showAudioSettingsDialog();
        return true;
    }
#endif
    return false;
}
} // namespace acoustic::standalone
