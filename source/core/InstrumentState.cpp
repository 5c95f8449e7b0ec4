#include "core/Processor.h"

#include <algorithm>
#include <string_view>

namespace acoustic
{
namespace
{
// JUCE's XML parser expands entities recursively, so a tiny block can exhaust memory. JUCE never
// writes document types or entities, so any block that declares one is refused before parsing.
bool declaresDocumentTypeOrEntity (const void* data, int sizeInBytes)
{
    if (data == nullptr || sizeInBytes <= 8)
        return false;

    const std::string_view text (static_cast<const char*> (data) + 8, static_cast<size_t> (sizeInBytes - 8));
    const auto contains = [&text] (std::string_view word)
    {
        return std::search (text.begin(), text.end(), word.begin(), word.end(), [] (char a, char b)
                            { return juce::CharacterFunctions::toLowerCase (static_cast<juce::juce_wchar> (static_cast<unsigned char> (a)))
                                  == static_cast<juce::juce_wchar> (b); })
            != text.end();
    };
    return contains ("<!doctype") || contains ("<!entity");
}
} // namespace

void ElectricProcessor::getStateInformation (juce::MemoryBlock& destination)
{
    auto tree = state.copyState();
    tree.setProperty ("schema", stateSchema, nullptr);
    tree.setProperty ("legacyDynamics", legacyDynamics.load(), nullptr);
    tree.setProperty ("fxPage", fxPage.load(), nullptr);
    tree.setProperty ("performancePage", performancePage.load(), nullptr);
    presets.writeMetadata (tree);

    if (auto xml = tree.createXml())
        copyXmlToBinary (*xml, destination);
}

void ElectricProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    if (declaresDocumentTypeOrEntity (data, sizeInBytes))
        return;

    const auto xml = getXmlFromBinary (data, sizeInBytes);
    if (xml == nullptr || ! xml->hasTagName (state.state.getType()))
        return;

    auto tree = juce::ValueTree::fromXml (*xml);
    if (! tree.isValid())
        return;

    if (static_cast<int> (tree.getProperty ("schema", 1)) < 2)
        legacyDynamics.exchange (true);
    else
        legacyDynamics.exchange (static_cast<bool> (tree.getProperty ("legacyDynamics", false)));

    for (auto* parameter : getParameters())
    {
        auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (parameter);
        if (ranged == nullptr || tree.getChildWithProperty ("id", ranged->paramID).isValid())
            continue;

        // Projects from before "Smooth chord changes" existed played without it.
        const float restored = ranged->paramID == "legato" ? 0.0f : ranged->convertFrom0to1 (ranged->getDefaultValue());
        juce::ValueTree child ("PARAM");
        child.setProperty ("id", ranged->paramID, nullptr);
        child.setProperty ("value", restored, nullptr);
        tree.appendChild (child, nullptr);
    }

    fxPage.exchange (juce::jlimit (0, 6, static_cast<int> (tree.getProperty ("fxPage", 0))));
    performancePage.exchange (juce::jlimit (0, 4, static_cast<int> (tree.getProperty ("performancePage", 0))));

    {
        const juce::ScopedLock lock (getCallbackLock());
        state.replaceState (tree);
        resetRequested.exchange (true);
    }

    presets.restoreMetadata (tree);

    if (! isStandalone())
        if (auto* messageManager = juce::MessageManager::getInstanceWithoutCreating())
            if (messageManager->isThisTheMessageThread())
                waitForSource (*library, selectedBank());
}
} // namespace acoustic
