/*
 * Checks preset names, number parsing, the reading of single files, parameter validation and
 * folder listing. The PresetRead fixture writes raw bytes into the rig's root folder, passes the
 * file to GuitarPresets::read and keeps the outcome in the shared entry and tree. PresetValidate
 * reuses that path and edits the state tree before it is written out. Refusals are told apart by
 * their exact message, so these tests fix both the wording and, where a file has several faults,
 * which check speaks first. The listing tests work on a folder of files prepared through their own
 * rig.
 */
#include "support/Blocking.h"
#include "support/PresetFixtures.h"

#include <gtest/gtest.h>

using acoustic::GuitarPresets;
using namespace presettest;

//==============================================================================================
TEST (PresetNames, acceptsAndRefusesTheDocumentedNames)
{
    // The longest accepted name has 48 characters. The same string with one more "a" is refused
    // below, so the pair fixes the limit from both sides.
    const juce::String longest = juce::String::repeatedString ("a", 48);
    // Several of these come close to reserved device names without being one: COM0 and lpt0 carry
    // the digit 0, LPT12 has two digits, and CONSOLE and con_ merely begin with "con". A check
    // that compared prefixes would wrongly refuse them.
    for (const auto* name : { "Clean", "Warm Lead 2", "COM0", "lpt0", "LPT12", "CONSOLE", "con_", "A.b", "My-Sound (v2)" })
        EXPECT_TRUE (GuitarPresets::validName (name)) << name;
    EXPECT_TRUE (GuitarPresets::validName (longest));
    // The bytes go through CharPointer_UTF8 because the plain char constructor of juce::String
    // expects ASCII.
    EXPECT_TRUE (GuitarPresets::validName (juce::String (juce::CharPointer_UTF8 ("Gr\xc3\xbcn \xe2\x82\xac"))));

    // Device names are refused in upper, lower and mixed case and with an extension as well: in
    // "Con.txt" and "aux.x.y" the part before the first dot decides. A dot or a space at the end
    // is refused too, while "A.b" above shows that a dot inside is fine.
    for (const auto* name : { "", " Clean", "Clean ", "Clean.", "a/b", "a\\b", "a\tb", "a<b", "a>b", "a:b", "a\"b",
                              "a|b", "a?b", "a*b", "con", "CON", "Con.txt", "con.", "prn", "aux.x.y", "NUL",
                              "lpt1", "LPT9", "com9", "Com1.preset" })
        EXPECT_FALSE (GuitarPresets::validName (name)) << name;
    EXPECT_FALSE (GuitarPresets::validName (longest + "a"));
    // 0x1f is the last control character before the space. It is joined in separately because in a
    // literal "a\x1fb" the "b" would be taken as another hex digit.
    EXPECT_FALSE (GuitarPresets::validName (juce::String ("a") + juce::String::charToString (0x1f) + "b"));
}

// Pins both the grammar and the output rule of readPresetNumber: success stores the number,
// refusal leaves the caller's variable as it was.
TEST (PresetNumbers, readsOnlyPlainFiniteNumbers)
{
    struct Case { const char* text; float expected; };
    for (const auto& c : { Case { "0.5", 0.5f }, Case { "-3", -3.0f }, Case { "1e-3", 0.001f }, Case { "12", 12.0f },
                           Case { "-0.25E+1", -2.5f }, Case { "0", 0.0f }, Case { ".5", 0.5f } })
    {
        // 99 is none of the expected results, so a call that returned true without storing
        // anything would fail the comparison.
        float value = 99.0f;
        EXPECT_TRUE (kolvar::readPresetNumber (c.text, value)) << c.text;
        EXPECT_FLOAT_EQ (value, c.expected) << c.text;
    }

    // Besides bad syntax, this covers numbers a float cannot hold: 1e999 would become infinite,
    // and 1e-50 lies below the smallest float and would turn into zero. Both are refused rather
    // than rounded. Spaces are not skipped either, so a caller that wants to allow them has to
    // trim first.
    for (const auto* text : { "+1", "0x10", "nan", "inf", "1,5", "", "1e999", "-1e999", "1e-50", "1e", " 2", "2 ",
                              "--1", "1.2.3", "-", "." })
    {
        float value = 99.0f;
        EXPECT_FALSE (kolvar::readPresetNumber (text, value)) << "'" << text << "'";
        // Compared exactly, because a refused text must not write to the output at all.
        EXPECT_EQ (value, 99.0f) << text;
    }
}

//==============================================================================================
class PresetRead : public ::testing::Test
{
protected:
    // Writes the bytes to a file under the rig's root and reads it back. Calls with the default
    // name reuse the same path, so within one test each such file replaces the one before.
    juce::Result readBytes (const std::string& bytes, const juce::String& fileName = "Probe.kelectric")
    {
        const auto file = writeFile (rig.root.dir.getChildFile (fileName), bytes);
        // Both outputs are cleared first, so that results of an earlier read in the same test
        // cannot satisfy a later expectation.
        tree = {};
        entry = {};
        return rig.presets().read (file, entry, tree);
    }

    // The name goes into the document while the file stays "Probe.kelectric", which lets a test
    // see which of the two ends up in entry.name.
    juce::Result readState (const juce::ValueTree& state, const juce::String& name = "Probe")
    {
        return readBytes (presetDocument (state, name));
    }

    // Builds the layout JUCE uses for binary state: four tag bytes, a 32-bit little-endian length,
    // then the text. The length is passed separately from the text so that a test can write one
    // that does not match.
    static std::string wrapBinary (const std::string& text, juce::uint32 length)
    {
        juce::MemoryOutputStream out;
        out.write ("VC2!", 4);
        // The cast keeps the bit pattern, so 0xffffffff is written as four ff bytes and reads as
        // -1 when taken as signed.
        out.writeInt (static_cast<int> (length));
        out.write (text.data(), text.size());
        return std::string (static_cast<const char*> (out.getData()), out.getDataSize());
    }

    // GoogleTest builds a new fixture for each test, so the rig, entry and tree are shared by the
    // reads within one test but not between tests.
    PresetRig rig;
    GuitarPresets::Entry entry;
    juce::ValueTree tree;
};

TEST_F (PresetRead, readsAWrappedPresetWithItsName)
{
    const auto result = readState (rig.stateTree(), "Night Drive");
    ASSERT_TRUE (result.wasOk()) << result.getErrorMessage();
    EXPECT_EQ (entry.name, "Night Drive");
    EXPECT_EQ (entry.file.getFileName(), "Probe.kelectric");
    // One child for each of the 112 parameters.
    EXPECT_EQ (tree.getNumChildren(), 112);
}

TEST_F (PresetRead, fileSizeLimits)
{
    // Seven bytes are too few. The lower limit, the upper limit and a file that is absent all give
    // this one message.
    EXPECT_EQ (readBytes ("<a/>abc").getErrorMessage(), "Cannot read the preset file, or it exceeds 256 KiB.");

    auto text = presetDocument (rig.stateTree(), "Big");
    // The padding below subtracts unsigned sizes. If the document were already larger than 262144
    // bytes, the difference would wrap round to a huge count.
    ASSERT_LT (text.size(), 262144u);
    // Spaces after the root element are legal XML, so only the size changes: 256 * 1024 = 262144
    // bytes is still accepted, and the single space added next makes 262145, which is not.
    text.append (262144 - text.size(), ' ');
    const auto exact = readBytes (text);
    EXPECT_TRUE (exact.wasOk()) << exact.getErrorMessage();

    text.push_back (' ');
    EXPECT_EQ (readBytes (text).getErrorMessage(), "Cannot read the preset file, or it exceeds 256 KiB.");

    const auto missing = rig.presets().read (rig.root.dir.getChildFile ("absent.kelectric"), entry, tree);
    EXPECT_EQ (missing.getErrorMessage(), "Cannot read the preset file, or it exceeds 256 KiB.");
}

TEST_F (PresetRead, binaryWrapperLengthIsChecked)
{
    // The closing zero byte belongs to the text and is counted in the length, as in the blocks
    // JUCE writes itself.
    const auto text = presetDocument (rig.stateTree(), "Wrapped") + std::string (1, '\0');
    const auto length = static_cast<juce::uint32> (text.size());

    const auto good = readBytes (wrapBinary (text, length));
    EXPECT_TRUE (good.wasOk()) << good.getErrorMessage();
    EXPECT_EQ (entry.name, "Wrapped");

    // A length of zero, one that reaches a single byte past the end of the file, and one that is
    // negative as a signed int. The last would slip through a check that only compared a signed
    // length with an upper limit.
    for (const auto bad : { juce::uint32 { 0 }, length + 1, juce::uint32 { 0xffffffffu } })
        EXPECT_EQ (readBytes (wrapBinary (text, bad)).getErrorMessage(), "Invalid state capture.") << bad;

    // The host block of the processor itself reads as a bare state named after the file.
    juce::MemoryBlock block;
    rig.processor->getStateInformation (block);
    // There is no wrapper element here to supply a name, hence the separate file name that the
    // entry is expected to take over.
    const auto host = readBytes (std::string (static_cast<const char*> (block.getData()), block.getSize()),
                                 "From Host.kelectric");
    EXPECT_TRUE (host.wasOk()) << host.getErrorMessage();
    EXPECT_EQ (entry.name, "From Host");
}

TEST_F (PresetRead, refusesMalformedUtf8)
{
    const auto state = rig.stateTree();
    // In order: overlong forms of "/" in two, three and four bytes, a surrogate, a lead byte that
    // is too high, the first code point above U+10FFFF, a lone continuation byte, a byte that
    // never occurs in UTF-8, and a sequence broken off by a plain letter.
    for (const auto* bad : { "\xc0\xaf", "\xe0\x80\xaf", "\xf0\x80\x80\xaf", "\xed\xa0\x80", "\xf5\x80\x80\x80",
                             "\xf4\x90\x80\x80", "\x80", "\xff", "\xe2\x82z" })
    {
        auto text = presetDocument (state, "Name");
        // The bytes are spliced in after the document has been built, so they reach the file
        // without passing through a juce::String.
        text.replace (text.find ("Name"), 4, std::string ("Na") + bad + "me");
        EXPECT_EQ (readBytes (text).getErrorMessage(), "Invalid preset encoding.") << juce::String::toHexString (bad, (int) strlen (bad));
    }

    // A sequence cut off by the end of the text.
    EXPECT_EQ (readBytes (presetDocument (state, "Name") + "\xe2\x82").getErrorMessage(), "Invalid preset encoding.");

    // Valid multi-byte names pass, and bytes after a zero byte are never looked at.
    const juce::String unicode (juce::CharPointer_UTF8 ("Gr\xc3\xbcn \xe2\x82\xac \xf0\x9d\x84\x9e"));
    // The zero is added as std::string (1, '\0') because a "\0" literal would count as an empty C
    // string and add nothing. The bytes behind it are invalid UTF-8, so the read passes only if
    // the encoding check stops at the zero.
    const auto good = readBytes (presetDocument (state, unicode) + std::string (1, '\0') + "\xff\xfe\x80");
    EXPECT_TRUE (good.wasOk()) << good.getErrorMessage();
    EXPECT_EQ (entry.name, unicode);

    // The document-type refusal still looks at every byte.
    EXPECT_EQ (readBytes (presetDocument (state, "Name") + std::string (1, '\0') + "<!DOCTYPE").getErrorMessage(),
               "Unsupported preset document.");
}

TEST_F (PresetRead, refusesDocumentTypesAndEntitiesBeforeParsing)
{
    const auto text = presetDocument (rig.stateTree(), "Name");
    // Just behind the XML declaration is where a document type may legally stand, so the insertion
    // leaves the rest of the document intact.
    const auto afterDeclaration = text.find ("?>") + 2;
    // Two of the markers sit inside XML comments, where a parser would ignore them. They are
    // refused all the same, in whatever case they are written: the rule is about the bytes in the
    // file, not about what they mean as XML.
    for (const auto* marker : { "<!doctype x>", "<!DOCTYPE x>", "<!-- <!dOcTyPe -->", "<!-- <!entity -->",
                                "<!ENTITY a \"b\">" })
    {
        auto withMarker = text;
        withMarker.insert (afterDeclaration, marker);
        EXPECT_EQ (readBytes (withMarker).getErrorMessage(), "Unsupported preset document.") << marker;
    }
    // Even when it sits in the last bytes of an otherwise broken file.
    EXPECT_EQ (readBytes ("not xml at all <!doctype").getErrorMessage(), "Unsupported preset document.");
}

TEST_F (PresetRead, documentShapes)
{
    const auto state = rig.stateTree();
    // Text that is not XML gets its own message. The texts further down do parse, and fail on what
    // they contain.
    EXPECT_EQ (readBytes ("this is not xml <").getErrorMessage(), "Invalid preset file.");

    const juce::String unsupported ("Unsupported preset for Kolvar Electric.");
    // The format has to match as text: "1.0" is refused although it equals 1 as a number.
    EXPECT_EQ (readBytes (presetDocument (state, "Name", "2")).getErrorMessage(), unsupported);
    EXPECT_EQ (readBytes (presetDocument (state, "Name", "1.0")).getErrorMessage(), unsupported);

    // The wrapper is valid except that it holds two states. Together with the empty wrapper below,
    // this shows that exactly one child is required.
    juce::XmlElement twoChildren ("KolvarElectricStatePreset");
    twoChildren.setAttribute ("format", "1");
    twoChildren.setAttribute ("name", "Name");
    // addChildElement takes ownership, hence release(). A separate element is created for each
    // call, since an element can have only one parent.
    twoChildren.addChildElement (state.createXml().release());
    twoChildren.addChildElement (state.createXml().release());
    EXPECT_EQ (readBytes (twoChildren.toString().toStdString()).getErrorMessage(), unsupported);

    juce::XmlElement noChild ("KolvarElectricStatePreset");
    noChild.setAttribute ("format", "1");
    noChild.setAttribute ("name", "Name");
    EXPECT_EQ (readBytes (noChild.toString().toStdString()).getErrorMessage(), unsupported);

    // A foreign root element is merely unsupported, whereas a foreign state inside a valid
    // wrapper, as tested next, is reported as another instrument's.
    EXPECT_EQ (readBytes ("<OtherInstrumentState schema=\"8\"/>").getErrorMessage(), unsupported);

    auto foreign = state.createCopy();
    juce::ValueTree other ("OtherInstrumentState");
    // This copies everything except the type, so the name of the state's root is all that differs
    // from a valid preset.
    other.copyPropertiesAndChildrenFrom (foreign, nullptr);
    EXPECT_EQ (readState (other).getErrorMessage(), "This preset belongs to another instrument.");

    EXPECT_EQ (readState (state, "con").getErrorMessage(), "Invalid preset name.");
    EXPECT_EQ (readState (state, "Name.").getErrorMessage(), "Invalid preset name.");
    // A bare state takes its name from the file, so here it is the file name that has to pass the
    // name rules.
    EXPECT_EQ (readBytes (juce::String (state.createXml()->toString()).toStdString(), "bad|name.kelectric").getErrorMessage(),
               "Invalid preset name.");
}

//==============================================================================================
class PresetValidate : public PresetRead
{
protected:
    // The state with only the first `count` parameters and the given schema text.
    juce::ValueTree olderState (int count, const juce::String& schema)
    {
        auto state = rig.stateTree();
        const auto& parameters = rig.presets().parameters;
        // Later parameters come at the end of the list, so dropping everything from `count` on
        // gives the set an older schema knew. With 103, the indices 0 to 102 stay. Children are
        // looked up by id, so their order in the tree does not matter.
        for (int i = count; i < parameters.size(); ++i)
            state.removeChild (child (state, parameters[i]->paramID), nullptr);
        // Stored as text, so that spellings such as "08" or "8.0" reach the file unchanged.
        state.setProperty ("schema", schema, nullptr);
        return state;
    }

    static juce::String valueOf (const juce::ValueTree& state, const juce::String& id)
    {
        return child (state, id)["value"].toString();
    }
};

TEST_F (PresetValidate, schemaCountsDecideTheRequiredParameters)
{
    // Schema 3 had 103 parameters; "sStyle" (index 103) came later and defaults to off.
    const auto three = readState (olderState (103, "3"));
    ASSERT_TRUE (three.wasOk()) << three.getErrorMessage();
    // The nine parameters that schema 3 lacks are filled in, so callers see a full tree whatever
    // the age of the file.
    EXPECT_EQ (tree.getNumChildren(), 112);
    EXPECT_EQ (valueOf (tree, "sStyle").getFloatValue(), 0.0f);
    EXPECT_NEAR (valueOf (tree, "gestureLevel").getFloatValue(), 50.0f, 1.0e-4f);

    // pedalDrive is among the first 103 parameters, so schema 3 already requires it and its
    // absence is an error, not a reason to use the default.
    auto withoutDrive = olderState (103, "3");
    withoutDrive.removeChild (child (withoutDrive, "pedalDrive"), nullptr);
    EXPECT_EQ (readState (withoutDrive).getErrorMessage(), "Missing parameter: pedalDrive");

    // With 111 of 112 parameters only the last, leadArticulation, is missing. Schema 8 requires it
    // too.
    auto currentWithoutLast = olderState (111, "8");
    EXPECT_EQ (readState (currentWithoutLast).getErrorMessage(), "Missing parameter: leadArticulation");

    // The state is complete each time, so only the schema text can cause the refusal. It is not
    // read as a number: "08", "8.0" and " 8" all fail although they mean 8.
    for (const auto* schema : { "08", "9", "0", "", "8.0", " 8", "-1" })
        EXPECT_EQ (readState (olderState (112, schema)).getErrorMessage(), "Unsupported instrument state version.") << schema;

    // In a wrapped preset the schema must be present. The next test shows that a bare state may
    // lack it.
    auto noSchema = rig.stateTree();
    noSchema.removeProperty ("schema", nullptr);
    EXPECT_EQ (readState (noSchema).getErrorMessage(), "Unsupported instrument state version.");
}

TEST_F (PresetValidate, bareStatesAreLenient)
{
    // A bare state without a schema is an old project: 96 parameters, and missing values take defaults.
    auto bare = olderState (96, "1");
    bare.removeProperty ("schema", nullptr);
    bare.removeChild (child (bare, "legato"), nullptr);
    // Puts legato back without a value. Its presence is required, but the value may be missing,
    // and noLegato below drops the whole child to show the difference.
    bare.appendChild (juce::ValueTree ("PARAM").setProperty ("id", "legato", nullptr), nullptr);
    child (bare, "ampGain").removeProperty ("value", nullptr);
    // createCopy is deep, so removing the child from the copy leaves `bare` untouched.
    auto noLegato = bare.createCopy();
    noLegato.removeChild (child (noLegato, "legato"), nullptr);

    ASSERT_TRUE (readBytes (bare.createXml()->toString().toStdString(), "Old.kelectric").wasOk());
    EXPECT_EQ (entry.name, "Old");
    EXPECT_NEAR (valueOf (tree, "ampGain").getFloatValue(), 12.0f, 1.0e-4f);
    EXPECT_EQ (valueOf (tree, "legato").getFloatValue(), 1.0f); // present without value: its default
    EXPECT_EQ (valueOf (tree, "guitarModel").getFloatValue(), 0.0f);

    // Every schema already had "Smooth chord changes", so a preset without it is incomplete.
    EXPECT_EQ (readBytes (noLegato.createXml()->toString().toStdString(), "Old.kelectric").getErrorMessage(),
               "Missing parameter: legato");

    // A wrapped preset must carry every value.
    auto strict = rig.stateTree();
    // The same gap that the bare state above was allowed to have.
    child (strict, "ampGain").removeProperty ("value", nullptr);
    EXPECT_EQ (readState (strict).getErrorMessage(), "Invalid parameter value: ampGain");
}

TEST_F (PresetValidate, parameterValues)
{
    struct Case { const char* id; const char* value; bool accepted; };
    // Stepped parameters allow a small rounding error: capo 2.00005 is 0.00005 away from a whole
    // step and passes, 2.0002 is 0.0002 away and fails. The limits are not clamped, so 42.01 for
    // ampGain is refused rather than cut to the maximum. " 3 " passes here although
    // readPresetNumber itself refuses spaces around a number.
    for (const auto& c : { Case { "capo", "2.5", false }, Case { "capo", "2.00005", true }, Case { "capo", "1.99995", true },
                           Case { "capo", "2.0002", false }, Case { "capo", "13", false }, Case { "capo", "-1", false },
                           Case { "capo", " 3 ", true }, Case { "ampGain", "41.9999", true }, Case { "ampGain", "42.01", false },
                           Case { "ampType", "3", true }, Case { "ampType", "4", false }, Case { "legato", "0.5", false },
                           Case { "tone", "abc", false }, Case { "tone", "", false }, Case { "tone", "+5", false },
                           Case { "delayTime", "1e3", true }, Case { "ampLevel", "-24", true } })
    {
        auto state = rig.stateTree();
        // The value is set as text, so the reader gets exactly these characters and not a number
        // formatted by JUCE.
        child (state, c.id).setProperty ("value", c.value, nullptr);
        const auto result = readState (state);
        if (c.accepted)
            EXPECT_TRUE (result.wasOk()) << c.id << "=" << c.value << ": " << result.getErrorMessage();
        else
            EXPECT_EQ (result.getErrorMessage(), juce::String ("Invalid parameter value: ") + c.id) << c.value;
    }
}

TEST_F (PresetValidate, unknownAndDuplicateParameters)
{
    auto duplicate = rig.stateTree();
    // The copy has the same legal value as the first child, so it is the repeated id alone that is
    // refused.
    duplicate.appendChild (child (duplicate, "tone").createCopy(), nullptr);
    EXPECT_EQ (readState (duplicate).getErrorMessage(), "Unknown or duplicate parameter: tone");

    auto unknown = rig.stateTree();
    unknown.appendChild (juce::ValueTree ("PARAM").setProperty ("id", "warpDrive", nullptr).setProperty ("value", 1, nullptr), nullptr);
    EXPECT_EQ (readState (unknown).getErrorMessage(), "Unknown or duplicate parameter: warpDrive");

    auto wrongType = rig.stateTree();
    juce::ValueTree other ("SETTING");
    other.setProperty ("id", "tone", nullptr).setProperty ("value", 50, nullptr);
    // The proper tone child is removed first. Otherwise the added one could be refused as a
    // duplicate, and the test would say nothing about its type.
    wrongType.removeChild (child (wrongType, "tone"), nullptr);
    wrongType.appendChild (other, nullptr);
    EXPECT_EQ (readState (wrongType).getErrorMessage(), "Unknown or duplicate parameter: tone");
}

//==============================================================================================
TEST (PresetList, listsReadableFilesSortedAndCountsTheRest)
{
    PresetRig rig;
    const auto folder = rig.folder();
    const auto state = rig.stateTree();
    // File names and preset names are crossed on purpose, so that sorting by file name would give
    // a different order.
    writeFile (folder.getChildFile ("b.kelectric"), presetDocument (state, "beta"));
    writeFile (folder.getChildFile ("a.kelectric"), presetDocument (state, "Beta"));
    writeFile (folder.getChildFile ("c.kelectric"), presetDocument (state, "alpha"));
    writeFile (folder.getChildFile ("Gamma.kelectric"), state.createXml()->toString().toStdString());
    // This file and the next are the two that get counted: one is cut off in the middle of a tag,
    // the other is too short.
    writeFile (folder.getChildFile ("broken.kelectric"), "<KolvarElectricStatePreset");
    writeFile (folder.getChildFile ("tiny.kelectric"), "<a/>");
    // A different extension and a folder with the right one: neither is listed, and neither adds
    // to the count of unreadable files.
    writeFile (folder.getChildFile ("notes.txt"), presetDocument (state, "Ignored"));
    folder.getChildFile ("dir.kelectric").createDirectory();

    juce::Array<GuitarPresets::Entry> entries;
    // An entry left over from before must be gone afterwards, since a listing replaces the
    // contents of the array.
    entries.add ({ "stale", {} });
    const auto result = rig.presets().list (entries);
    // The result carries an error and the readable entries are still delivered, so callers should
    // not discard the array on failure.
    EXPECT_EQ (result.getErrorMessage(), "2 unreadable preset file(s).");

    juce::StringArray names, files;
    for (const auto& e : entries)
    {
        names.add (e.name);
        files.add (e.file.getFileName());
    }
    // Sorting ignores case; by plain character codes "alpha" would come after "Gamma".
    EXPECT_EQ (names.joinIntoString (","), "alpha,Beta,beta,Gamma");
    EXPECT_EQ (files.joinIntoString (","), "c.kelectric,a.kelectric,b.kelectric,Gamma.kelectric");
}

// Listing again reads only files that changed; every change must still show.
TEST (PresetList, aChangedRenamedOrRemovedFileShowsAtTheNextListing)
{
    PresetRig rig;
    const auto folder = rig.folder();
    const auto state = rig.stateTree();
    const auto a = folder.getChildFile ("a.kelectric"), b = folder.getChildFile ("b.kelectric");
    writeFile (a, presetDocument (state, "Alpha"));
    writeFile (b, presetDocument (state, "Bravo"));

    // Renders one listing as text, "name@file" for each entry with any error at the end. All calls
    // go through the same rig, so whatever the presets object remembers from one listing is in
    // play at the next.
    const auto listing = [&rig]
    {
        juce::Array<GuitarPresets::Entry> entries;
        const auto result = rig.presets().list (entries);
        juce::StringArray names;
        for (const auto& e : entries)
            names.add (e.name + "@" + e.file.getFileName());
        return names.joinIntoString (",") + (result.failed() ? " / " + result.getErrorMessage() : juce::String());
    };
    ASSERT_EQ (listing(), "Alpha@a.kelectric,Bravo@b.kelectric");

    // The same size, written a second later: read again.
    const auto stamp = a.getLastModificationTime();
    // "Delta" is as long as "Alpha", so the file size stays the same and only the time can reveal
    // the change.
    writeFile (a, presetDocument (state, "Delta"));
    // The time is set by hand because both writes may fall within the same tick of the file
    // system's clock.
    a.setLastModificationTime (stamp + juce::RelativeTime::seconds (1));
    EXPECT_EQ (listing(), "Bravo@b.kelectric,Delta@a.kelectric");

    // Moved under another name, keeping its size and time.
    ASSERT_TRUE (a.moveFileTo (folder.getChildFile ("z.kelectric")));
    EXPECT_EQ (listing(), "Bravo@b.kelectric,Delta@z.kelectric");

    writeFile (b, "<KolvarElectricStatePreset");
    EXPECT_EQ (listing(), "Delta@z.kelectric / 1 unreadable preset file(s).");

    // The deleted file must leave the count of unreadable files as well, not just the entries.
    ASSERT_TRUE (b.deleteFile());
    EXPECT_EQ (listing(), "Delta@z.kelectric");
}

// The editor lists the folder every few seconds on the message thread: a pipe or a device named
// like a preset must count as unreadable at once, never block the listing or be read without end.
TEST (PresetList, pipesAndDevicesAreUnreadableWithoutBlocking)
{
    PresetRig rig;
    const auto folder = rig.folder();
    writeFile (folder.getChildFile ("a.kelectric"), presetDocument (rig.stateTree(), "Alpha"));
    // Nobody writes to this pipe, so an ordinary open for reading would wait without end.
    const auto pipe = folder.getChildFile ("pipe.kelectric");
    ASSERT_TRUE (kolvar::testing::makePipe (pipe));
    // Reading /dev/zero never reaches an end of file, so a reader that goes on until the end would
    // never return.
    ASSERT_TRUE (juce::File ("/dev/zero").createSymbolicLink (folder.getChildFile ("zero.kelectric"), true));

    juce::Array<GuitarPresets::Entry> entries;
    // If the listing never ran, "unset" would remain and the comparison below would fail.
    juce::String message ("unset");
    EXPECT_TRUE (kolvar::testing::endsWithin (5000, [&] { message = rig.presets().list (entries).getErrorMessage(); }, pipe))
        << "listing blocked on the pipe";
    EXPECT_EQ (message, "2 unreadable preset file(s).");
    ASSERT_EQ (entries.size(), 1);
    EXPECT_EQ (entries[0].name, "Alpha");
    // Loading a pipe directly has to be refused as well. This call runs on the test's own thread,
    // without the time limit used above.
    EXPECT_EQ (rig.presets().load (pipe), "Cannot read the preset file, or it exceeds 256 KiB.");
}

TEST (PresetList, missingAndBrokenFolders)
{
    PresetRig rig;
    juce::Array<GuitarPresets::Entry> entries;
    // A folder that does not exist yet counts as empty and is not an error. An ordinary file in
    // its place, as below, is one.
    EXPECT_TRUE (rig.presets().list (entries).wasOk());
    EXPECT_TRUE (entries.isEmpty());

    writeFile (rig.folder(), "not a folder");
    EXPECT_EQ (rig.presets().list (entries).getErrorMessage(), "The preset folder cannot be opened.");
}

TEST (PresetList, defaultFolderIsInTheUserDataFolder)
{
    // Built without a folder argument, unlike the processors that reopen a session in the
    // round-trip tests, so the default location applies.
    acoustic::ElectricProcessor processor;
    const auto expected = juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory)
                              .getChildFile ("Kolvar Audio/Kolvar Electric/Presets");
    EXPECT_EQ (processor.presets.folder, expected);
    EXPECT_EQ (processor.presets.instrumentName, "Kolvar Electric");
    EXPECT_EQ (processor.presets.parameters.size(), 112);
}
