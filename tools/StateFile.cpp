#include "StateFile.h"

#include "Lv2StateTurtle.h"
#include "core/Lv2StateText.h"
#include "shared/UserFile.h"
#include "core/UntrustedText.h"

#include <juce_audio_processors/juce_audio_processors.h>


#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>

namespace kolvar::tools
{
namespace
{
constexpr char stateMagic[] = "VC2!";
constexpr size_t stateHeaderBytes = 8;
constexpr char privateDataMagic[] = "JUCEPrivateData";

juce::String lv2StateProperty() { return juce::String (lv2PluginUri) + ":StateString"; }

// The text a state file holds: the whole file, or the text of JUCE's binary block.
struct Text
{
    const char* data = nullptr;
    size_t size = 0;
    bool binary = false;
};

std::optional<Text> textOf (const void* data, size_t size)
{
    const auto* bytes = static_cast<const char*> (data);
    if (size < stateHeaderBytes || std::memcmp (bytes, stateMagic, 4) != 0)
        return Text { bytes, size, false };
    const auto declared = juce::ByteOrder::littleEndianInt (bytes + 4);
    if (declared < 1 || declared > size - stateHeaderBytes)
        return std::nullopt;
    return Text { bytes + stateHeaderBytes, declared, true };
}

// The instrument's own state (preset or bare), through the preset store's reader. The store names
// a bare state after its file, which only matters for the preset list: a state file of any name
// is read under a neutral one.
juce::Result readOwn (const void* data, size_t size, const acoustic::GuitarPresets& reader, StateFile& state)
{
    acoustic::GuitarPresets::Entry entry;
    juce::ValueTree tree;
    if (const auto result = reader.read (data, size, juce::File ("/state" + reader.extension), entry, tree); result.failed())
        return result;
    const auto xml = tree.createXml();
    if (xml == nullptr)
        return juce::Result::fail ("Invalid preset file.");
    state.block.reset();
    juce::AudioProcessor::copyXmlToBinary (*xml, state.block);
    return juce::Result::ok();
}

juce::Result readVst3 (const juce::XmlElement& wrapper, const acoustic::GuitarPresets& reader, StateFile& state)
{
    const auto* component = wrapper.getChildByName ("IComponent");
    juce::MemoryBlock decoded;
    if (component == nullptr)
        return juce::Result::fail ("the VST3 host state holds no plug-in state (no IComponent)");
    // JUCE's VST3 host writes the component state as the LV2 client writes its state property.
    if (! kolvar::decodeLv2StateText (component->getAllSubText(), decoded))
        return juce::Result::fail ("the VST3 host state's plug-in state is damaged");
    const auto own = withoutVst3PrivateData (decoded);
    state.kind = "VST3 host state";
    return readOwn (own.getData(), own.getSize(), reader, state);
}

juce::Result readLv2 (const Lv2StateTurtle& scan, const acoustic::GuitarPresets& reader, StateFile& state)
{
    state.kind = "LV2 host state";
    // lilv cannot restore a state that names no plug-in (it crashes), and one for another plug-in
    // is not ours to read.
    if (scan.appliesTo.isEmpty())
        return juce::Result::fail ("the LV2 state does not say which plug-in it belongs to: it has no lv2:appliesTo");
    for (const auto& plugin : scan.appliesTo)
        if (plugin != lv2PluginUri)
            return juce::Result::fail ("the LV2 state belongs to <" + plugin + ">, not to <" + lv2PluginUri + ">");
    const auto property = lv2StateProperty();
    if (! scan.strings.containsKey (property) || scan.repeated.contains (property))
        return juce::Result::fail ("the LV2 state holds " + juce::String (scan.repeated.contains (property) ? "more than one" : "no")
                                   + " plug-in state (" + property + ")");
    juce::MemoryBlock own;
    if (! kolvar::decodeLv2StateText (scan.strings[property], own))
        return juce::Result::fail ("the LV2 state's plug-in state is damaged");
    return readOwn (own.getData(), own.getSize(), reader, state);
}
} // namespace

juce::MemoryBlock withoutVst3PrivateData (const juce::MemoryBlock& component)
{
    const auto magic = std::strlen (privateDataMagic);
    const auto* bytes = static_cast<const char*> (component.getData());
    auto size = component.getSize();
    if (size >= magic + 16 && std::memcmp (bytes + size - magic, privateDataMagic, magic) == 0)
    {
        juce::uint64 privateSize = 0;
        std::memcpy (&privateSize, bytes + size - magic - 8, 8);
        privateSize = juce::ByteOrder::swapIfBigEndian (privateSize);
        if (privateSize <= size - magic - 16)
            size -= static_cast<size_t> (privateSize) + magic + 16;
    }
    return { bytes, size };
}

juce::Result readState (const void* data, size_t size, const acoustic::GuitarPresets& reader,
                        StateFile& state)
{
    state = {};
    const auto text = textOf (data, size);
    const auto length = text ? kolvar::wellFormedUtf8Length (text->data, text->size) : -1;
    if (length >= 0)
    {
        // The hosts' wrappers first; anything else is the instrument's own state or nothing, and the
        // preset store's reader says which.
        if (const auto xml = kolvar::parseUntrustedXml (text->data, text->size))
        {
            if (xml->hasTagName ("VST3PluginState"))
                return readVst3 (*xml, reader, state);
            state.kind = xml->getTagName().endsWith ("Preset") ? "preset" : "instrument state";
        }
        else if (! text->binary)
        {
            Lv2StateTurtle scan;
            juce::String problem;
            if (readLv2StateTurtle ({ text->data, static_cast<size_t> (length) }, { lv2StateProperty() }, scan, problem))
                return readLv2 (scan, reader, state);
        }
    }
    // Text that is no markup at all would only get the preset reader's view of it.
    const auto* bytes = static_cast<const unsigned char*> (data);
    size_t first = size >= 3 && bytes[0] == 0xef && bytes[1] == 0xbb && bytes[2] == 0xbf ? 3 : 0;
    while (first < size && juce::CharacterFunctions::isWhitespace (static_cast<char> (bytes[first])))
        ++first;
    if (! (text && text->binary) && (first == size || bytes[first] != '<'))
        return juce::Result::fail ("neither a preset nor a state the instrument or a VST3 or LV2 host saved");
    return readOwn (data, size, reader, state);
}

juce::Result readStateFile (const juce::File& file, const acoustic::GuitarPresets& reader, StateFile& state)
{
    juce::String problem;
    const auto data = kolvar::readUserFile (file, maximumStateFileBytes, problem);
    if (! data)
        return juce::Result::fail ("cannot read the state file " + file.getFullPathName() + ": " + problem);
    if (const auto result = readState (data->getData(), data->getSize(), reader, state); result.failed())
        return juce::Result::fail ("not a Kolvar Electric state: " + file.getFullPathName() + " (" + result.getErrorMessage() + ")");
    return juce::Result::ok();
}
} // namespace kolvar::tools
