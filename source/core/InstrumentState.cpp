#include "core/Processor.h"
#include "core/UntrustedText.h"

#include <algorithm>
#include <cmath>
#include <string_view>

namespace acoustic
{
namespace
{
// Reads a host block the way JUCE writes it ("VC2!", byte count, UTF-8 text), but strictly: text
// that does not parse completely is refused rather than half-read, and text that JUCE's parser
// cannot be trusted with (invalid UTF-8, declarations, processing instructions inside the document,
// cut-off references) never reaches it.
std::unique_ptr<juce::XmlElement> decodeStateBlock (const void* data, int sizeInBytes)
{
    if (data == nullptr || sizeInBytes <= 8 || juce::ByteOrder::littleEndianInt (data) != 0x21324356)
        return {};

    const auto declared = static_cast<int> (juce::ByteOrder::littleEndianInt (juce::addBytesToPointer (data, 4)));
    if (declared <= 0)
        return {};

    const std::string_view bytes (static_cast<const char*> (data) + 8, static_cast<size_t> (juce::jmin (sizeInBytes - 8, declared)));
    const auto length = kolvar::wellFormedUtf8Length (bytes.data(), bytes.size());
    if (length < 0)
        return {};

    // JUCE's parser accepts a document cut off inside its first tag; a complete one ends with '>'.
    const auto text = juce::String::fromUTF8 (bytes.data(), static_cast<int> (length));
    if (! text.trimEnd().endsWithChar ('>'))
        return {};

    return kolvar::parseUntrustedXml (bytes.data(), bytes.size());
}

// A stored value the value-tree state can apply safely: it reads any text as a number, and a
// value that is no finite number (or too large for a float) would reach the sound as it is.
float applicableValue (const juce::RangedAudioParameter& parameter, const juce::var& stored)
{
    const auto value = static_cast<double> (stored);
    const auto& range = parameter.getNormalisableRange();
    if (! std::isfinite (value))
        return parameter.convertFrom0to1 (parameter.getDefaultValue());
    return static_cast<float> (juce::jlimit (static_cast<double> (range.start), static_cast<double> (range.end), value));
}
} // namespace

void ElectricProcessor::getStateInformation (juce::MemoryBlock& destination)
{
    auto tree = state.copyState();

    // The value-tree state keeps its children in id order; the document lists them in parameter order.
    const auto& parameters = getParameters();
    for (int index = 0; index < parameters.size() && index < tree.getNumChildren(); ++index)
        if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (parameters[index]))
            if (const auto at = tree.indexOf (tree.getChildWithProperty ("id", ranged->paramID)); at > index)
                tree.moveChild (at, index, nullptr);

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
    const auto xml = decodeStateBlock (data, sizeInBytes);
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
        if (ranged == nullptr)
            continue;

        // Children for ids of a newer version stay, so saving the project again keeps them.
        bool present = false;
        for (auto child : tree)
        {
            if (child["id"].toString() != ranged->paramID)
                continue;
            present = true;
            if (child.hasProperty ("value"))
                child.setProperty ("value", applicableValue (*ranged, child["value"]), nullptr);
        }
        if (present)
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

        // The tree keeps what each parameter took (snapped, limited), so what is saved again,
        // as a project or as a preset, is what plays.
        for (auto* parameter : getParameters())
            if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (parameter))
                if (const auto* live = state.getRawParameterValue (ranged->paramID))
                    for (auto child : state.state)
                        if (child.hasProperty ("value") && child["id"].toString() == ranged->paramID)
                            child.setProperty ("value", live->load(), nullptr);
        // A restored sound starts as it is, not as a ramp from the settings the stages were
        // prepared with: hosts that prepare before they restore (JUCE's LV2 client always does)
        // hear it as hosts that restore first do. A prepare takes about 0.3 ms.
        if (const int block = preparedBlockSize.load(); block > 0)
            prepareStages (block);
        resetRequested.exchange (true);
    }

    presets.restoreMetadata (tree);

    if (! isStandalone())
        if (auto* messageManager = juce::MessageManager::getInstanceWithoutCreating())
            if (messageManager->isThisTheMessageThread())
                waitForSource (*library, selectedBank());
}
} // namespace acoustic
