/*
 * Stores, lists and loads the user's presets for one instrument as XML files in a folder, and
 * tracks which preset the live parameters came from. File contents and trees about to be saved
 * both go through validate(), which also fills in parameters an earlier schema did not have.
 * load() passes the checked tree to the processor as binary state with the preset's name and file
 * set as properties, the same ones restoreMetadata() turns back into a selection. The selection
 * and its baseline values share one lock, the listing cache has its own, and saves are serialised
 * between instances by SaveLock.
 */
#include "presets/GuitarPresets.h"

#include "core/UntrustedText.h"
#include "shared/UserFile.h"

#include <charconv>
#include <chrono>
#include <cmath>
#include <cstring>
#include <limits>
#include <mutex>

namespace kolvar
{
// Takes the whole text or nothing and leaves result untouched on failure, so a caller can keep its
// fallback value. "1e3" gives 1000, while "", " 1" and "1.5x" are refused.
bool readPresetNumber (std::string_view text, float& result)
{
    if (text.empty() || text.front() == '+')
        return false;
    // Only characters of a decimal number get through, which shuts out words from_chars would
    // accept, such as "inf" and "nan".
    if (text.find_first_not_of ("0123456789-+.eE") != std::string_view::npos)
        return false;

    // from_chars never looks at the locale, unlike strtod or streams.
    double parsed = 0.0;
    const auto* end = text.data() + text.size();
    const auto [stop, error] = std::from_chars (text.data(), end, parsed);
    // Stopping early is a failure too: "1.5.2" parses as 1.5 and stops at the second point.
    if (error != std::errc() || stop != end || ! std::isfinite (parsed))
        return false;

    // The range has to be checked before narrowing, because converting a double beyond the float
    // range is undefined. "1e39" ends here.
    if (std::abs (parsed) > static_cast<double> (std::numeric_limits<float>::max()))
        return false;

    const auto narrowed = static_cast<float> (parsed);
    // A value too small for a float would silently turn into zero: "1e-60" is refused, a written
    // "0" is accepted.
    if (narrowed == 0.0f && parsed != 0.0)
        return false;

    result = narrowed;
    return true;
}
} // namespace kolvar

namespace acoustic
{
namespace
{
const juce::Identifier paramType ("PARAM");
const juce::Identifier idProperty ("id");
const juce::Identifier valueProperty ("value");
const juce::Identifier schemaProperty ("schema");
const juce::Identifier soundPresetProperty ("soundPreset");
const juce::Identifier userPresetNameProperty ("userPresetName");
const juce::Identifier userPresetFileProperty ("userPresetFile");
const juce::Identifier userPresetBaselineProperty ("userPresetBaseline");

juce::Result failure (const char* message) { return juce::Result::fail (message); }

unsigned char asciiLower (unsigned char c) { return c >= 'A' && c <= 'Z' ? static_cast<unsigned char> (c - 'A' + 'a') : c; }

// Only the bytes are folded to lower case, so word must be given in lower case. A text shorter
// than the word never enters the loop and gives false.
bool containsIgnoringCase (const unsigned char* bytes, int size, std::string_view word)
{
    const auto n = static_cast<int> (word.size());
    for (int i = 0; i + n <= size; ++i)
    {
        int k = 0;
        while (k < n && asciiLower (bytes[i + k]) == static_cast<unsigned char> (word[static_cast<size_t> (k)]))
            ++k;
        if (k == n)
            return true;
    }
    return false;
}

// State trees have no text nodes; dropping them keeps stray text in a file from becoming tree noise.
void removeTextElements (juce::XmlElement& element)
{
    element.deleteAllTextElements();
    for (auto* child : element.getChildIterator())
        removeTextElements (*child);
}

std::timed_mutex& processSaveMutex()
{
    // Created on first use and shared by every instance in the process that runs this code. It is
    // a timed mutex so that a waiting save can give up.
    static std::timed_mutex mutex;
    return mutex;
}

const juce::String saveNameMessage()
{
    // The literal is split after \x93 because a hex escape takes every hex digit that follows, and
    // the 4 and 8 of "48" would become part of it.
    return juce::String (juce::CharPointer_UTF8 ("Use 1\xe2\x80\x93"
                                                 "48 characters without path characters or reserved names."));
}
} // namespace

//==============================================================================================
GuitarPresets::SaveLock::SaveLock (const juce::String& name, int timeoutMilliseconds) : interProcess (name)
{
    // JUCE's lock on Linux is an fcntl lock, which never excludes a second holder in the same
    // process (and closing either handle drops both), so instances in one host share a mutex first.
    const auto start = juce::Time::getMillisecondCounterHiRes();
    processWide = processSaveMutex().try_lock_for (std::chrono::milliseconds (timeoutMilliseconds));
    if (! processWide)
        return;

    // Both waits share one budget: with 2000 ms allowed and 500 spent on the mutex, 1500 remain
    // for the system lock. The result is held at zero or above because a negative timeout makes
    // JUCE wait for ever.
    const auto elapsed = static_cast<int> (juce::Time::getMillisecondCounterHiRes() - start);
    systemWide = interProcess.enter (juce::jmax (0, timeoutMilliseconds - elapsed));
    if (! systemWide)
    {
        // Half a lock is given back at once, and the flag is cleared so that the destructor does
        // not unlock the mutex a second time.
        processSaveMutex().unlock();
        processWide = false;
    }
}

GuitarPresets::SaveLock::~SaveLock()
{
    // Released in the reverse order of taking: the next instance in this process gets the mutex
    // only after the system lock has been let go.
    if (systemWide)
        interProcess.exit();
    if (processWide)
        processSaveMutex().unlock();
}

//==============================================================================================
GuitarPresets::GuitarPresets (juce::AudioProcessorValueTreeState& parameterState, juce::String fileExtension,
                              juce::StringArray factorySoundNames, juce::Array<int> schemaParameterCounts,
                              juce::File presetFolder)
    : instrumentName (parameterState.processor.getName()),
      extension (std::move (fileExtension)),
      factoryNames (std::move (factorySoundNames)),
      folder (presetFolder != juce::File()
                  ? presetFolder
                  : juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory)
                        .getChildFile ("Kolvar Audio")
                        .getChildFile (parameterState.processor.getName())
                        .getChildFile ("Presets")),
      state (parameterState),
      stateType (parameterState.state.getType()),
      schemaCounts (std::move (schemaParameterCounts))
{
    // parameters and liveValues grow together, so one index means the same parameter in both.
    // Baselines and schemaCounts rely on this order too, so it has to stay the same from one
    // version to the next, with new parameters at the end.
    for (auto* parameter : state.processor.getParameters())
    {
        if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (parameter))
        {
            parameters.add (ranged);
            liveValues.add (state.getRawParameterValue (ranged->paramID));
        }
    }
}

//==============================================================================================
bool GuitarPresets::validName (const juce::String& name)
{
    const int length = name.length();
    // The name becomes a file name, so outer spaces and a final dot, which Windows drops, are
    // refused. Otherwise two names could end up as one file.
    if (length < 1 || length > 48 || name != name.trim() || name.endsWithChar ('.'))
        return false;

    for (auto c : name)
        if (c < 32 || juce::String ("<>:\"/\\|?*").containsChar (c))
            return false;

    // Windows reserves its device names whatever extension follows, so only the part before the
    // first dot is compared: "con.old" is refused as CON. COM1 to COM9 and LPT1 to LPT9 are
    // reserved below, while "COM10" passes.
    const auto stem = name.upToFirstOccurrenceOf (".", false, false).toUpperCase();
    if (stem == "CON" || stem == "PRN" || stem == "AUX" || stem == "NUL")
        return false;
    if (stem.length() == 4 && (stem.startsWith ("COM") || stem.startsWith ("LPT")) && stem[3] >= '1' && stem[3] <= '9')
        return false;
    return true;
}

bool GuitarPresets::number (const juce::String& text, float& result) const
{
    return kolvar::readPresetNumber (text.trim().toStdString(), result);
}

float GuitarPresets::defaultValue (int index) const
{
    // JUCE keeps the default as a 0..1 position, while presets store real units, hence the
    // conversion. The index must be valid, since the pointer is used unchecked.
    auto* parameter = parameters[index];
    return parameter->convertFrom0to1 (parameter->getDefaultValue());
}

//==============================================================================================
juce::Result GuitarPresets::validate (juce::ValueTree& tree, bool lenient) const
{
    if (! tree.hasType (stateType))
        return failure ("This preset belongs to another instrument.");

    const auto schemaText = tree.hasProperty (schemaProperty) ? tree[schemaProperty].toString()
                                                              : juce::String (lenient ? "1" : "0");
    int schema = 0;
    // Versions are compared as text, so "01" or "2.0" is not taken for a number. The highest one
    // accepted is one past the table and means the current version: with two counts listed, 1, 2
    // and 3 are valid.
    for (int s = 1; s <= schemaCounts.size() + 1; ++s)
        if (schemaText == juce::String (s))
            schema = s;
    if (schema == 0)
        return failure ("Unsupported instrument state version.");

    // An earlier version must contain the first schemaCounts[schema - 1] parameters, the current
    // one all of them. With counts { 40, 42 }, a version 1 preset may lack anything from index 40
    // on.
    const int required = schema <= schemaCounts.size() ? juce::jmin (schemaCounts[schema - 1], parameters.size())
                                                        : parameters.size();

    std::vector<bool> seen (static_cast<size_t> (parameters.size()), false);
    for (auto child : tree)
    {
        const auto id = child[idProperty].toString();
        int index = -1;
        for (int i = 0; i < parameters.size() && index < 0; ++i)
            if (parameters[i]->paramID == id)
                index = i;

        if (index < 0 || ! child.hasType (paramType) || seen[static_cast<size_t> (index)])
            return juce::Result::fail ("Unknown or duplicate parameter: " + id);
        seen[static_cast<size_t> (index)] = true;

        // child refers to the same node as the caller's tree, so the default set here is seen by
        // whoever uses the tree after validation.
        if (lenient && ! child.hasProperty (valueProperty))
            child.setProperty (valueProperty, defaultValue (index), nullptr);

        float value = 0.0f;
        const auto& range = parameters[index]->getNormalisableRange();
        // A value must lie in the range and on one of its steps, within 0.0001 for rounding. With
        // a step of 0.5, 1.5 passes and 1.25 is refused rather than moved to the nearest step.
        if (! number (child[valueProperty].toString(), value) || value < range.start || value > range.end
            || std::abs (range.snapToLegalValue (value) - value) > 0.0001f)
            return juce::Result::fail ("Invalid parameter value: " + id);
    }

    for (int i = 0; i < parameters.size(); ++i)
    {
        if (seen[static_cast<size_t> (i)])
            continue;
        const auto& id = parameters[i]->paramID;
        if (i < required)
            return juce::Result::fail ("Missing parameter: " + id);

        // Presets from before "Smooth chord changes" existed played without it.
        juce::ValueTree child (paramType);
        child.setProperty (idProperty, id, nullptr);
        child.setProperty (valueProperty, id == "legato" ? 0.0f : defaultValue (i), nullptr);
        tree.appendChild (child, nullptr);
    }
    // From here the tree holds exactly one valid child per parameter: those that were present in
    // their own order, then the added ones.
    return juce::Result::ok();
}

juce::Result GuitarPresets::read (const juce::File& file, Entry& entry, juce::ValueTree& tree) const
{
    // Opened without blocking and only as a regular file: a pipe in the preset folder would
    // hold the editor's folder poll for ever.
    juce::String problem;
    auto input = kolvar::UserFile::open (file, problem);
    // A file that did not open gets length -1, so the test below covers it as well, and input is
    // known to be set afterwards.
    const auto length = input ? input->size() : -1;
    if (length < 8 || length > maximumFileSize)
        return failure ("Cannot read the preset file, or it exceeds 256 KiB.");

    juce::MemoryBlock data (static_cast<size_t> (length));
    if (! input->read (data.getData(), data.getSize(), problem))
        return failure ("Incomplete preset file.");

    return read (data.getData(), data.getSize(), file, entry, tree);
}

juce::Result GuitarPresets::read (const void* data, size_t size, const juce::File& file, Entry& entry, juce::ValueTree& tree) const
{
    if (data == nullptr || size < 8 || size > static_cast<size_t> (maximumFileSize))
        return failure ("Cannot read the preset file, or it exceeds 256 KiB.");

    const auto length = static_cast<juce::int64> (size);
    const auto* bytes = static_cast<const unsigned char*> (data);
    int textSize = static_cast<int> (length);
    // A binary state capture is accepted as well as plain XML: a four-byte mark, the text length
    // as a little-endian 32-bit number, then the text. The size check above guarantees that these
    // eight bytes exist.
    if (std::memcmp (bytes, "VC2!", 4) == 0)
    {
        const auto textLength = juce::ByteOrder::littleEndianInt (bytes + 4);
        // The length comes from the data, so it is held to what follows the header: a 100-byte
        // block may claim 1 to 92 bytes. Anything beyond the claimed length is ignored.
        if (textLength < 1 || textLength > static_cast<juce::uint32> (length - 8))
            return failure ("Invalid state capture.");
        bytes += 8;
        textSize = static_cast<int> (textLength);
    }

    if (kolvar::wellFormedUtf8Length (bytes, static_cast<size_t> (textSize)) < 0)
        return failure ("Invalid preset encoding.");

    // JUCE's parser expands entities without limit; no preset we write declares any.
    if (containsIgnoringCase (bytes, textSize, "<!doctype") || containsIgnoringCase (bytes, textSize, "<!entity"))
        return failure ("Unsupported preset document.");

    // Markup JUCE's parser cannot be trusted with counts as a file that does not parse.
    auto xml = kolvar::parseUntrustedXml (bytes, static_cast<size_t> (textSize));
    if (xml == nullptr)
        return failure ("Invalid preset file.");
    removeTextElements (*xml);

    juce::String name;
    bool lenient = false;
    if (xml->hasTagName (stateType.toString()))
    {
        // A bare state has no name of its own, so the file name serves, and validation is lenient
        // about a missing schema or value. The wrapped form below is what save() writes and is
        // held to the strict rules.
        tree = juce::ValueTree::fromXml (*xml);
        name = file.getFileNameWithoutExtension();
        lenient = true;
    }
    else if (xml->hasTagName (stateType.toString() + "Preset") && xml->getStringAttribute ("format") == "1"
             && xml->hasAttribute ("format") && xml->getNumChildElements() == 1)
    {
        tree = juce::ValueTree::fromXml (*xml->getFirstChildElement());
        name = xml->getStringAttribute ("name");
    }
    else
    {
        return juce::Result::fail ("Unsupported preset for " + instrumentName + ".");
    }

    // The entry is filled in before the last checks, so it means something only when the result is
    // ok.
    entry.name = name;
    entry.file = file;
    if (! validName (name))
        return failure ("Invalid preset name.");
    return validate (tree, lenient);
}

juce::Result GuitarPresets::list (juce::Array<Entry>& entries) const
{
    // Unreadable files are counted, not listed, so even a failed result can come with entries
    // worth showing. A folder that does not exist yet gives an empty list and no error.
    entries.clearQuick();
    if (folder.exists() && ! folder.isDirectory())
        return failure ("The preset folder cannot be opened.");

    int unreadable = 0;
    const juce::ScopedLock sl (listingLock);
    std::map<juce::String, Listed> current;
    for (const auto& file : folder.findChildFiles (juce::File::findFiles, false, "*" + extension,
                                                   juce::File::FollowSymlinks::yes))
    {
        const auto path = file.getFullPathName();
        Listed item;
        item.size = file.getSize();
        item.modified = file.getLastModificationTime().toMilliseconds();
        // A file is read again only when its size or modification time has changed. Unreadable
        // files are remembered too, so a broken preset is not parsed on every listing.
        if (const auto known = listed.find (path);
            known != listed.end() && known->second.size == item.size && known->second.modified == item.modified)
        {
            item = known->second;
        }
        else
        {
            juce::ValueTree tree;
            item.readable = read (file, item.entry, tree).wasOk();
        }

        if (item.readable)
            entries.add (item.entry);
        else
            ++unreadable;
        current.emplace (path, std::move (item));
    }
    // Replacing the whole map, rather than adding to it, drops the entries of files that have been
    // deleted or renamed.
    listed = std::move (current);

    std::sort (entries.begin(), entries.end(), [] (const Entry& a, const Entry& b)
               {
                   if (const int order = a.name.compareIgnoreCase (b.name); order != 0)
                       return order < 0;
                   // Names that differ only in case compare as equal, so the path decides. Without
                   // it, their order could change from one listing to the next.
                   return a.file.getFullPathName().compare (b.file.getFullPathName()) < 0;
               });

    if (unreadable > 0)
        return juce::Result::fail (juce::String (unreadable) + " unreadable preset file(s).");
    return juce::Result::ok();
}

std::vector<float> GuitarPresets::values (const juce::ValueTree& tree) const
{
    std::vector<float> result (static_cast<size_t> (parameters.size()));
    for (int i = 0; i < parameters.size(); ++i)
    {
        // The live value is the fallback, kept when the tree lacks the parameter or its text is
        // not a number.
        auto value = liveValues[i]->load();
        const auto child = tree.getChildWithProperty (idProperty, parameters[i]->paramID);
        if (child.hasProperty (valueProperty))
        {
            const auto& stored = child[valueProperty];
            float parsed = 0.0f;
            // Values that came from XML are strings, while those set in memory are numbers, so
            // both kinds have to be handled.
            if (stored.isString())
            {
                if (number (stored.toString(), parsed))
                    value = parsed;
            }
            else if (stored.isDouble() || stored.isInt() || stored.isInt64() || stored.isBool())
            {
                value = static_cast<float> (static_cast<double> (stored));
            }
        }
        result[static_cast<size_t> (i)] = value;
    }
    return result;
}

//==============================================================================================
GuitarPresets::Selection GuitarPresets::selection() const
{
    const juce::ScopedLock sl (lock);
    Selection current { selectedName, selectedFile, soundPreset, modified };
    if (! current.modified)
    {
        // An empty baseline, as factorySelected() leaves it, compares nothing, so a factory sound
        // is not reported as modified however far its controls move.
        const auto count = juce::jmin (baseline.size(), static_cast<size_t> (liveValues.size()));
        for (size_t i = 0; i < count && ! current.modified; ++i)
            current.modified = std::abs (liveValues[static_cast<int> (i)]->load() - baseline[i]) > 0.0001f;
    }
    return current;
}

// Everything changes under one lock, so selection() cannot pair a new name with the previous
// preset's baseline.
void GuitarPresets::remember (const Selection& newSelection, std::vector<float> newBaseline)
{
    const juce::ScopedLock sl (lock);
    selectedName = newSelection.name;
    selectedFile = newSelection.file;
    soundPreset = newSelection.soundPreset;
    modified = newSelection.modified;
    baseline = std::move (newBaseline);
}

void GuitarPresets::factorySelected (int index)
{
    remember ({ {}, {}, index, false }, {});
}

std::vector<float> GuitarPresets::baselineValues() const
{
    const juce::ScopedLock sl (lock);
    return baseline;
}

//==============================================================================================
void GuitarPresets::writeMetadata (juce::ValueTree& tree) const
{
    for (auto child : tree)
    {
        if (! child.hasType (paramType) || child.hasProperty (valueProperty))
            continue;
        const auto id = child[idProperty].toString();
        for (int i = 0; i < parameters.size(); ++i)
            if (parameters[i]->paramID == id)
                child.setProperty (valueProperty, liveValues[i]->load(), nullptr);
    }

    const juce::ScopedLock sl (lock);
    juce::StringArray numbers;
    // Nine decimals keep the rounding far below the 0.0001 that selection() allows before it
    // reports a change.
    for (auto v : baseline)
        numbers.add (juce::String (static_cast<double> (v), 9));

    tree.setProperty (soundPresetProperty, soundPreset, nullptr);
    tree.setProperty (userPresetNameProperty, selectedName, nullptr);
    tree.setProperty (userPresetFileProperty, selectedFile, nullptr);
    tree.setProperty (userPresetBaselineProperty, numbers.joinIntoString (","), nullptr);
}

void GuitarPresets::restoreMetadata (const juce::ValueTree& tree)
{
    const auto name = tree[userPresetNameProperty].toString();
    // A missing name reads as empty and is invalid, so a state without a user preset ends up here.
    // An index outside the factory list becomes -1, meaning no sound is selected.
    if (! validName (name))
    {
        const int index = static_cast<int> (tree.getProperty (soundPresetProperty, -1));
        factorySelected (index >= 0 && index < factoryNames.size() ? index : -1);
        return;
    }

    auto file = tree[userPresetFileProperty].toString();
    // validName() refuses path separators, so only a plain file name with this extension is kept.
    // Otherwise the preset keeps its name and loses its file.
    if (! (file.endsWithIgnoreCase (extension) && validName (file.dropLastCharacters (extension.length()))))
        file = {};

    // The tree's own values are the baseline unless a stored one replaces them. If a session holds
    // 0.7 for a parameter whose baseline says 0.5, the baseline stays 0.5 and the preset shows as
    // modified.
    auto restored = values (tree);
    juce::StringArray tokens;
    tokens.addTokens (tree[userPresetBaselineProperty].toString(), ",", "");
    const int schema = static_cast<int> (tree.getProperty (schemaProperty, 1));
    // Baseline numbers have no ids and are matched by position, so their count must fit this
    // version or the one the state declares. Any other count drops the whole list.
    const bool countMatches = tokens.size() == parameters.size()
                           || (schema >= 1 && schema <= schemaCounts.size() && tokens.size() == schemaCounts[schema - 1]);
    if (tokens.size() > 0 && parameters.size() > 0 && countMatches)
    {
        for (int i = 0; i < tokens.size() && i < static_cast<int> (restored.size()); ++i)
        {
            float value = 0.0f;
            if (number (tokens[i], value))
                restored[static_cast<size_t> (i)] = value;
        }
    }

    remember ({ name, file, -1, false }, std::move (restored));
}

//==============================================================================================
juce::ValueTree GuitarPresets::snapshot() const
{
    juce::MemoryBlock block;
    state.processor.getStateInformation (block);
    auto xml = juce::AudioProcessor::getXmlFromBinary (block.getData(), static_cast<int> (block.getSize()));
    // The empty tree has no type, so validate() refuses it if it is passed on to save().
    if (xml == nullptr)
        return {};

    // A preset holds what plays: one child per parameter of this version with its live value.
    // Children the host state keeps for a newer version (unknown ids) or twice are left out.
    auto tree = juce::ValueTree::fromXml (*xml);
    std::vector<bool> seen (static_cast<size_t> (parameters.size()), false);
    // Counting down keeps the remaining indices valid when a child is removed. It also means that
    // the last of several duplicates is the one kept.
    for (int c = tree.getNumChildren(); --c >= 0;)
    {
        auto child = tree.getChild (c);
        const auto id = child[idProperty].toString();
        int index = -1;
        for (int i = 0; i < parameters.size() && index < 0; ++i)
            if (parameters[i]->paramID == id)
                index = i;

        if (index < 0 || ! child.hasType (paramType) || seen[static_cast<size_t> (index)])
        {
            tree.removeChild (c, nullptr);
            continue;
        }
        seen[static_cast<size_t> (index)] = true;
        child.setProperty (valueProperty, liveValues[index]->load(), nullptr);
    }
    return tree;
}

juce::String GuitarPresets::lockName() const
{
    // Instances with the same instrument and folder get the same lock, while other folders do not
    // wait for each other. Lower case makes different spellings of a path agree, and the hash
    // keeps path separators out of the name.
    return instrumentName + "-" + juce::String::toHexString (folder.getFullPathName().toLowerCase().hashCode64());
}

juce::Result GuitarPresets::save (const juce::String& name, juce::ValueTree tree, bool overwrite)
{
    if (! validName (name))
        return juce::Result::fail (saveNameMessage());
    for (const auto& factoryName : factoryNames)
        if (factoryName.equalsIgnoreCase (name))
            return failure ("Choose a name different from the factory sounds.");

    // A ValueTree is a reference to shared data, so without the copy the changes below would reach
    // the caller's tree.
    auto copy = tree.createCopy();
    if (const auto valid = validate (copy, false); valid.failed())
        return valid;
    // These properties describe a session's selection, not a sound, so they do not go into the
    // file.
    for (const auto& property : { soundPresetProperty, userPresetNameProperty, userPresetFileProperty,
                                  userPresetBaselineProperty })
        copy.removeProperty (property, nullptr);

    // Taken before the target is looked up and held until return, so no other instance can create
    // the file between the existence check and the replacement.
    const SaveLock saveLock (lockName(), lockTimeoutMilliseconds);
    if (! saveLock.held())
        return failure ("Another instance is saving presets. Try again.");

    if (! folder.createDirectory().wasOk() || ! folder.isDirectory())
        return failure ("The preset folder could not be created.");

    // A file of the exact name is the one to replace. Otherwise a file whose name differs only in
    // letter case is that preset under another spelling (as a case-insensitive folder shows it)
    // and keeps its name; when several such files exist (copied in from a case-sensitive share),
    // none of them is this preset, and a file of the exact name is written beside them.
    auto target = folder.getChildFile (name + extension);
    if (! target.existsAsFile())
    {
        juce::Array<juce::File> spellings;
        for (const auto& existing : folder.findChildFiles (juce::File::findFiles, false, "*",
                                                           juce::File::FollowSymlinks::yes))
            if (existing.getFileName().equalsIgnoreCase (target.getFileName()))
                spellings.add (existing);
        if (spellings.size() == 1)
            target = spellings.getFirst();
    }

    if (target.exists() && ! overwrite)
        return failure ("A preset with this name already exists.");

    juce::XmlElement document (stateType.toString() + "Preset");
    document.setAttribute ("format", 1);
    // The name shown comes from this attribute, so it may differ in case from the file: saving
    // "warm" over an existing "Warm" file keeps the file name and lists the preset as "warm".
    document.setAttribute ("name", name);
    document.addChildElement (copy.createXml().release());
    const auto text = document.toString();
    // The same limit as in read(), so a preset that could not be loaded again is never written.
    if (text.getNumBytesAsUTF8() > static_cast<size_t> (maximumFileSize))
        return failure ("Preset exceeds 256 KiB.");

    // Deletes its file when it goes out of scope, so the early returns below leave nothing behind.
    // The inner block closes the stream before the size is checked and the file is moved.
    juce::TemporaryFile temporary (target);
    {
        juce::FileOutputStream output (temporary.getFile(), 16384);
        if (! output.openedOk() || ! output.writeText (text, false, false, nullptr))
            return failure ("Cannot write the preset.");
        output.flush();
        if (output.getStatus().failed())
            return output.getStatus();
    }
    // A short write (a full disk, a size limit) leaves the stream's status untouched, so check what
    // arrived before the truncated text can replace a good preset.
    if (temporary.getFile().getSize() != static_cast<juce::int64> (text.getNumBytesAsUTF8()))
        return failure ("Cannot write the preset.");
    if (! temporary.overwriteTargetFileWithTemporary())
        return failure ("Cannot replace the preset file.");

    // Reached only once the file is in place, so a failed save leaves the selection as it was. The
    // baseline comes from the saved copy, not the live values, so a control moved in the meantime
    // shows as a change.
    remember ({ name, target.getFileName(), -1, false }, values (copy));
    notifyHost();
    return juce::Result::ok();
}

juce::String GuitarPresets::load (const juce::File& file)
{
    Entry entry;
    juce::ValueTree tree;
    // An empty string means success. Up to this point nothing live has been touched, so a bad file
    // leaves the current sound playing.
    if (const auto result = read (file, entry, tree); result.failed())
        return result.getErrorMessage();

    tree.setProperty (userPresetNameProperty, entry.name, nullptr);
    // A bare file name only makes sense inside the preset folder, so a preset loaded from
    // elsewhere keeps its name but records no file.
    tree.setProperty (userPresetFileProperty, file.getParentDirectory() == folder ? file.getFileName() : juce::String(),
                      nullptr);
    // Without a stored baseline, restoreMetadata() takes the preset's own values, so a freshly
    // loaded preset starts out unmodified.
    tree.removeProperty (userPresetBaselineProperty, nullptr);
    tree.setProperty (soundPresetProperty, -1, nullptr);

    const auto xml = tree.createXml();
    if (xml == nullptr)
        return "Invalid preset file.";
    juce::MemoryBlock block;
    juce::AudioProcessor::copyXmlToBinary (*xml, block);
    state.processor.setStateInformation (block.getData(), static_cast<int> (block.getSize()));
    notifyHost();
    return {};
}

void GuitarPresets::notifyHost()
{
    state.processor.updateHostDisplay (juce::AudioProcessorListener::ChangeDetails().withNonParameterStateChanged (true));
}
} // namespace acoustic
