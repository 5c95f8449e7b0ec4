#pragma once

// Loads the built plug-in through JUCE's VST3 host classes, the same interface a DAW uses.
// Shared by the render tool and the tests that go through the real plug-in.

#include <juce_audio_processors/juce_audio_processors.h>

#include <cstdlib>
#include <filesystem>
#include <memory>

#if JUCE_LINUX
 #include <dlfcn.h>
 #include <link.h>
#endif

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

// Where JUCE's LV2 host looks for bundles. It searches the user's ~/.lv2 before any folder it is
// given, and lilv ignores a second bundle of a plug-in it has seen: an installed copy would play
// instead of the bundle named. With `hideUserFolder`, the home folder JUCE expands is an empty one
// while the host reads its default folders (call it before other threads run: it sets HOME).
class Lv2Search
{
public:
    explicit Lv2Search (bool hideUserFolder)
    {
        const auto userFolder = juce::File::getSpecialLocation (juce::File::userHomeDirectory).getChildFile (".lv2");
        if (hideUserFolder)
        {
            const auto* home = std::getenv ("HOME");
            const juce::String previous = home != nullptr ? juce::String::fromUTF8 (home) : juce::String();
            const auto empty = juce::File::getSpecialLocation (juce::File::tempDirectory)
                                   .getNonexistentChildFile ("kolvar-lv2-home", {}, false);
            empty.createDirectory();
            setenv ("HOME", empty.getFullPathName().toRawUTF8(), 1);
            format = std::make_unique<juce::LV2PluginFormat>();
            if (home != nullptr)
                setenv ("HOME", previous.toRawUTF8(), 1);
            else
                unsetenv ("HOME");
            empty.deleteRecursively();
        }
        else
        {
            format = std::make_unique<juce::LV2PluginFormat>();
        }

        const auto defaults = format->getDefaultLocationsToSearch();
        for (int i = 0; i < defaults.getNumPaths(); ++i)
            if (! (hideUserFolder && defaults[i] == userFolder))
                folders.add (defaults[i]);
    }

    // Other bundles than `bundle` in the folders the host reads that declare the plug-in `uri`.
    juce::Array<juce::File> otherBundles (const juce::File& bundle, const juce::String& uri) const
    {
        auto searched = folders;
        searched.addIfNotAlreadyThere (bundle.getParentDirectory());
        juce::Array<juce::File> found;
        for (const auto& folder : searched)
            for (const auto& other : folder.findChildFiles (juce::File::findDirectories, false, "*.lv2"))
            {
                std::error_code error;
                if (! std::filesystem::equivalent (other.getFullPathName().toStdString(), bundle.getFullPathName().toStdString(), error)
                    && other.getChildFile ("manifest.ttl").loadFileAsString().contains ("<" + uri + ">"))
                    found.addIfNotAlreadyThere (other);
            }
        return found;
    }

    std::unique_ptr<juce::LV2PluginFormat> format;
    juce::Array<juce::File> folders;
};

// After an LV2 plug-in was created: the bundle whose binary the process runs when it is not
// `bundle`'s own (an empty file when it is, or when that cannot be told).
inline juce::File loadedLv2Bundle (const juce::File& bundle)
{
   #if JUCE_LINUX
    const auto binary = pluginBinary (bundle);
    if (auto* handle = dlopen (binary.getFullPathName().toRawUTF8(), RTLD_LAZY | RTLD_NOLOAD))
    {
        dlclose (handle);
        return {};
    }
    struct Search
    {
        juce::String name;
        juce::File found;
    } search { binary.getFileName(), {} };
    dl_iterate_phdr ([] (dl_phdr_info* info, size_t, void* data)
    {
        auto& s = *static_cast<Search*> (data);
        const auto path = juce::String::fromUTF8 (info->dlpi_name != nullptr ? info->dlpi_name : "");
        if (juce::File::isAbsolutePath (path) && juce::File (path).getFileName() == s.name)
            s.found = juce::File (path).getParentDirectory();
        return 0;
    }, &search);
    return search.found;
   #else
    juce::ignoreUnused (bundle);
    return {};
   #endif
}

// `exactLv2Bundle`: an LV2 bundle plays from exactly the folder named, or the load fails naming
// the other bundle that the host would use (see Lv2Search).
inline LoadResult loadPlugin (const juce::File& bundle, double sampleRate, int blockSize, bool exactLv2Bundle = false)
{
    LoadResult result;
    if (! bundle.exists())
    {
        result.error = "no plug-in at " + bundle.getFullPathName();
        return result;
    }

    std::unique_ptr<juce::AudioPluginFormat> format;
    std::unique_ptr<Lv2Search> search;
    juce::OwnedArray<juce::PluginDescription> types;
    if (isLv2Bundle (bundle))
    {
        // LV2 plug-ins are found by URI once their bundle's folder has been searched.
        search = std::make_unique<Lv2Search> (exactLv2Bundle);
        const auto folder = juce::FileSearchPath (bundle.getParentDirectory().getFullPathName());
        for (const auto& uri : search->format->searchPathsForPlugins (folder, false, false))
        {
            juce::OwnedArray<juce::PluginDescription> found;
            search->format->findAllTypesForFile (found, uri);
            for (auto* type : found)
                if (type->name == "Kolvar Electric")
                    types.add (new juce::PluginDescription (*type));
        }
        if (types.isEmpty())
        {
            result.error = "not an LV2 bundle of Kolvar Electric: " + bundle.getFullPathName();
            return result;
        }
        if (exactLv2Bundle)
        {
            if (const auto others = search->otherBundles (bundle, types[0]->fileOrIdentifier); ! others.isEmpty())
            {
                result.error = "both " + bundle.getFullPathName() + " and " + others.getFirst().getFullPathName()
                             + " hold the LV2 plug-in <" + types[0]->fileOrIdentifier + ">, and the LV2 host plays only one of them: "
                               "remove the other, or name it with --plugin";
                return result;
            }
        }
        format = std::move (search->format);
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
    {
        result.error = "the plug-in could not be loaded" + (error.isNotEmpty() ? ": " + error : juce::String());
        return result;
    }
    if (exactLv2Bundle && isLv2Bundle (bundle))
    {
        if (const auto other = loadedLv2Bundle (bundle); other != juce::File())
        {
            result.plugin.reset();
            result.error = "the LV2 host loaded " + other.getFullPathName() + " instead of " + bundle.getFullPathName()
                         + ": both hold <" + result.description.fileOrIdentifier + ">; remove the other, or name it with --plugin";
        }
    }
    return result;
}
} // namespace kolvar::host
