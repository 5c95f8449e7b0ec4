#pragma once

#include "core/Processor.h"

#include <memory>
#include <string>

namespace presettest
{
// A fresh folder per test, removed afterwards.
struct TempFolder
{
    TempFolder()
        : dir (juce::File::getSpecialLocation (juce::File::tempDirectory)
                   .getChildFile ("kolvar-presets-" + juce::Uuid().toString()))
    {
        dir.createDirectory();
    }

    ~TempFolder()
    {
        dir.setReadOnly (false, true);
        dir.deleteRecursively();
    }

    juce::File dir;
};

// A processor whose preset store works in its own folder (`presets` inside the temporary folder).
struct PresetRig
{
    PresetRig() : processor (std::make_unique<acoustic::ElectricProcessor> (root.dir.getChildFile ("Presets"))) {}

    // JUCE leaves its lock files behind in the system's temporary folder; each test folder has its own.
    ~PresetRig()
    {
        const auto name = presets().lockName();
        for (const auto* place : { "/var/tmp", "/tmp" })
            juce::File (place).getChildFile (name).deleteFile();
    }

    acoustic::GuitarPresets& presets() { return processor->presets; }
    juce::File folder() const { return root.dir.getChildFile ("Presets"); }

    // The processor's own state tree, without the selection metadata.
    juce::ValueTree stateTree()
    {
        auto tree = presets().snapshot();
        for (auto* property : { "soundPreset", "userPresetName", "userPresetFile", "userPresetBaseline" })
            tree.removeProperty (property, nullptr);
        return tree;
    }

    TempFolder root;
    std::unique_ptr<acoustic::ElectricProcessor> processor;
};

// A preset document as the store writes it, with the given wrapper attributes.
inline std::string presetDocument (const juce::ValueTree& state, const juce::String& name,
                                   const juce::String& format = "1")
{
    juce::XmlElement document ("KolvarElectricStatePreset");
    document.setAttribute ("format", format);
    document.setAttribute ("name", name);
    document.addChildElement (state.createXml().release());
    return document.toString().toStdString();
}

inline juce::File writeFile (const juce::File& file, const std::string& bytes)
{
    file.getParentDirectory().createDirectory();
    file.replaceWithData (bytes.data(), bytes.size());
    return file;
}

inline juce::ValueTree child (const juce::ValueTree& tree, const juce::String& id)
{
    return tree.getChildWithProperty ("id", id);
}

inline void setRaw (acoustic::ElectricProcessor& processor, const juce::String& id, float plain)
{
    processor.setParameter (id, plain);
}
} // namespace presettest
