#include "engine/Tunings.h"

#include "shared/UntrustedText.h"

#include <cmath>
#include <optional>

namespace acoustic
{
namespace
{
const TuningPreset factoryTunings[TuningLibrary::factoryCount] {
    { "Standard E", { 40, 45, 50, 55, 59, 64 } },
    { "Drop D", { 38, 45, 50, 55, 59, 64 } },
    { "DADGAD", { 38, 45, 50, 55, 57, 62 } },
    { "Open D", { 38, 45, 50, 54, 57, 62 } },
    { "Open G", { 38, 43, 50, 55, 59, 62 } },
    { "Open E", { 40, 47, 52, 56, 59, 64 } },
    { "Half step down", { 39, 44, 49, 54, 58, 63 } },
    { "Whole step down", { 38, 43, 48, 53, 57, 62 } },
    { "Double drop D", { 38, 45, 50, 55, 59, 62 } },
};

// A note counts only when the JSON value is a whole number in range; narrowing first would turn
// 4294967336 into 40.
bool readNote (const juce::var& value, int string, int& note)
{
    double number = 0.0;
    if (value.isInt() || value.isInt64())
        number = static_cast<double> (static_cast<juce::int64> (value));
    else if (value.isDouble())
        number = static_cast<double> (value);
    else
        return false;

    if (! std::isfinite (number) || std::floor (number) != number
        || std::abs (number - tuning[string]) > 12.0)
        return false;
    note = static_cast<int> (number);
    return true;
}

// The user tunings in the file, or nothing when the file does not hold a JSON array. `complete`
// says whether every entry was read, so that rewriting the file would lose nothing.
std::optional<juce::Array<TuningPreset>> readUserTunings (const juce::File& file, bool* complete = nullptr)
{
    if (complete != nullptr)
        *complete = ! file.exists() || file.getSize() == 0;
    const auto parsed = kolvar::readUntrustedJsonFile (file);
    const auto* entries = parsed.getArray();
    if (entries == nullptr)
        return std::nullopt;

    juce::Array<TuningPreset> user;
    for (const auto& entry : *entries)
    {
        TuningPreset preset;
        preset.name = entry["name"].toString().trim();
        const auto* notes = entry["notes"].getArray();
        if (preset.name.isEmpty() || notes == nullptr || notes->size() != 6)
            continue;

        bool valid = true;
        for (int s = 0; s < 6 && valid; ++s)
            valid = readNote (notes->getReference (s), s, preset.notes[s]);
        if (valid)
            user.add (preset);
    }
    if (complete != nullptr)
        *complete = user.size() == entries->size();
    return user;
}

// A file the rewrite would not carry over in full (hand-edited, from a newer version, in another
// encoding) is kept beside it first, never overwritten.
bool keepUnreadFile (const juce::File& file)
{
    const auto copy = file.getParentDirectory().getNonexistentChildFile (file.getFileName(), ".unread", true);
    return file.copyFileTo (copy) && copy.getSize() == file.getSize();
}

// Writes a temporary file beside the target and moves it over the target only when every byte
// reached the disk, so a failed write leaves the old file as it was.
bool replaceFile (const juce::File& target, const juce::String& text)
{
    const juce::TemporaryFile temporary (target);
    const auto bytes = text.toUTF8();
    const auto size = bytes.sizeInBytes() - 1;
    {
        juce::FileOutputStream out (temporary.getFile());
        if (! out.openedOk() || ! out.write (bytes.getAddress(), size))
            return false;
        out.flush();
        if (out.getStatus().failed())
            return false;
    }
    if (temporary.getFile().getSize() != static_cast<juce::int64> (size))
        return false;
    return temporary.overwriteTargetFileWithTemporary();
}
} // namespace

TuningLibrary::TuningLibrary (juce::File tuningsFile) : file (std::move (tuningsFile))
{
    for (const auto& preset : factoryTunings)
        presets.add (preset);
    if (auto user = readUserTunings (file))
        presets.addArray (*user);
}

bool TuningLibrary::inRange (int string, int note) noexcept
{
    return string >= 0 && string < 6 && std::abs (note - tuning[string]) <= 12;
}

bool TuningLibrary::save (const juce::String& name, const int (&notes)[6])
{
    // Trimmed again after the cut, so the name reads back exactly as it was stored.
    const auto stored = name.trim().substring (0, maximumNameLength).trimEnd();
    if (stored.isEmpty())
        return false;
    for (const auto& preset : factoryTunings)
        if (stored.equalsIgnoreCase (preset.name))
            return false;
    for (int s = 0; s < 6; ++s)
        if (! inRange (s, notes[s]))
            return false;

    // Start from the file as it is now, so a tuning another instance saved meanwhile survives.
    juce::Array<TuningPreset> updated;
    for (const auto& preset : factoryTunings)
        updated.add (preset);
    bool complete = true;
    if (auto user = readUserTunings (file, &complete))
        updated.addArray (*user);
    else
        for (int i = factoryCount; i < presets.size(); ++i)
            updated.add (presets.getReference (i));

    int existing = -1;
    for (int i = factoryCount; i < updated.size(); ++i)
        if (updated.getReference (i).name == stored)
            existing = i;

    if (existing >= 0)
        std::copy (std::begin (notes), std::end (notes), updated.getReference (existing).notes);
    else
    {
        TuningPreset added;
        added.name = stored;
        std::copy (std::begin (notes), std::end (notes), added.notes);
        updated.add (added);
    }

    juce::Array<juce::var> entries;
    for (int i = factoryCount; i < updated.size(); ++i)
    {
        const auto& preset = updated.getReference (i);
        juce::Array<juce::var> noteList;
        for (auto note : preset.notes)
            noteList.add (note);
        auto* object = new juce::DynamicObject();
        object->setProperty ("name", preset.name);
        object->setProperty ("notes", noteList);
        entries.add (juce::var (object));
    }

    if (file.getParentDirectory().createDirectory().failed())
        return false;
    if (! complete && ! keepUnreadFile (file))
        return false;
    if (! replaceFile (file, juce::JSON::toString (juce::var (entries), false, 15)))
        return false;

    presets = updated;
    return true;
}
} // namespace acoustic
