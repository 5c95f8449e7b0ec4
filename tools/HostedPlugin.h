#pragma once

// Loads the built plug-in through JUCE's VST3 host classes, the same interface a DAW uses.
// Shared by the render tool and the tests that go through the real plug-in.

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>

namespace kolvar::host
{
inline juce::File defaultPluginBundle()
{
    return juce::File::getSpecialLocation (juce::File::userHomeDirectory).getChildFile (".vst3/Kolvar Electric.vst3");
}

// The VST3 id under which a JUCE plug-in publishes a parameter: the hash of its string id.
inline juce::String vst3ParameterId (const juce::String& id)
{
    auto hash = static_cast<juce::uint32> (id.hashCode());
    hash &= 0x7fffffffu;
    return juce::String (hash);
}

inline bool isLv2Bundle (const juce::File& bundle)
{
    return bundle.hasFileExtension (".lv2");
}

// The shared object a bundle's plug-in runs from: what the plug-in sees as its own executable
// file, from which it looks for its sample library.
inline juce::File pluginBinary (const juce::File& bundle)
{
    const auto folder = isLv2Bundle (bundle) ? bundle : bundle.getChildFile ("Contents");
    const auto found = folder.findChildFiles (juce::File::findFiles, ! isLv2Bundle (bundle), "*.so");
    if (! found.isEmpty())
        return found.getFirst();
    return bundle.getChildFile ("Contents/x86_64-linux").getChildFile (bundle.getFileNameWithoutExtension() + ".so");
}

// The id under which a hosted plug-in publishes one of its parameters: a hash for VST3; for LV2,
// JUCE's host names a patch parameter by "des:" and its URI, the plug-in's URI and its own id.
inline juce::String hostedParameterId (const juce::AudioPluginInstance& plugin, const juce::String& id)
{
    const auto description = plugin.getPluginDescription();
    if (description.pluginFormatName == "LV2")
        return "des:" + description.fileOrIdentifier + ":" + id;
    return vst3ParameterId (id);
}

inline juce::AudioProcessorParameter* findParameter (juce::AudioPluginInstance& plugin, const juce::String& id)
{
    const auto wanted = hostedParameterId (plugin, id);
    for (auto* parameter : plugin.getParameters())
        if (auto* hosted = dynamic_cast<juce::HostedAudioProcessorParameter*> (parameter))
            if (hosted->getParameterID() == wanted)
                return parameter;
    return nullptr;
}

struct LoadResult
{
    std::unique_ptr<juce::AudioPluginInstance> plugin;
    juce::String error;
    juce::PluginDescription description;
};

inline LoadResult loadPlugin (const juce::File& bundle, double sampleRate, int blockSize)
{
    LoadResult result;
    if (! bundle.exists())
    {
        result.error = "no plug-in at " + bundle.getFullPathName();
        return result;
    }

    std::unique_ptr<juce::AudioPluginFormat> format;
    juce::OwnedArray<juce::PluginDescription> types;
    if (isLv2Bundle (bundle))
    {
        // LV2 plug-ins are found by URI once their bundle's folder has been searched.
        format = std::make_unique<juce::LV2PluginFormat>();
        const auto folder = juce::FileSearchPath (bundle.getParentDirectory().getFullPathName());
        for (const auto& uri : format->searchPathsForPlugins (folder, false, false))
        {
            juce::OwnedArray<juce::PluginDescription> found;
            format->findAllTypesForFile (found, uri);
            for (auto* type : found)
                if (type->name == "Kolvar Electric")
                    types.add (new juce::PluginDescription (*type));
        }
        if (types.isEmpty())
        {
            result.error = "not an LV2 bundle of Kolvar Electric: " + bundle.getFullPathName();
            return result;
        }
    }
    else
    {
        format = std::make_unique<juce::VST3PluginFormat>();
        format->findAllTypesForFile (types, bundle.getFullPathName());
        if (types.isEmpty())
        {
            result.error = "not a VST3 plug-in: " + bundle.getFullPathName();
            return result;
        }
    }

    result.description = *types[0];
    juce::String error;
    result.plugin = format->createInstanceFromDescription (*types[0], sampleRate, blockSize, error);
    if (result.plugin == nullptr)
        result.error = "the plug-in could not be loaded" + (error.isNotEmpty() ? ": " + error : juce::String());
    return result;
}
} // namespace kolvar::host
