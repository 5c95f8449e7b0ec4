// Files and host blocks a user can be handed: each hostile input is refused (or read safely) and
// leaves everything as it was. Several of these inputs made JUCE's parsers read past their buffer;
// in a plain build that may go unseen, so the suite also runs under AddressSanitizer in CI.
#include "core/Processor.h"
#include "core/UntrustedText.h"
#include "engine/ChordLibrary.h"
#include "engine/Tunings.h"
#include "samples/RecordedLeadBank.h"
#include "support/PresetFixtures.h"
#include "support/SampleLibraryFixture.h"

#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

using namespace acoustic;
using kolvar::XmlCheck;

namespace
{
// Built from pointer and size, not from a C string, so a zero byte inside the block neither ends
// the copy nor hides a later difference when two states are compared.
std::string bytesOf (const juce::MemoryBlock& block) { return std::string (static_cast<const char*> (block.getData()), block.getSize()); }

// A host block exactly as JUCE frames one: magic, text length, text, one zero byte.
juce::MemoryBlock hostBlock (const std::string& text)
{
    // A text of 10 bytes becomes a block of 19: two ints of four bytes each, the text and the
    // closing zero byte.
    juce::MemoryOutputStream out;
    out.writeInt (0x21324356);
    // The length counts the text alone, without the closing zero byte.
    out.writeInt (static_cast<int> (text.size()));
    // Written as raw bytes: passing through a juce::String could alter the malformed sequences
    // that the tests plant.
    out.write (text.data(), text.size());
    out.writeByte (0);
    return out.getMemoryBlock();
}

// The inverse of hostBlock: skips the 8 bytes of magic and length and drops the zero byte at the
// end, 9 bytes in all, so a block of 100 bytes gives 91 of text. The block must hold at least 9
// bytes, because the subtraction is unsigned.
std::string stateText (ElectricProcessor& processor)
{
    juce::MemoryBlock block;
    processor.getStateInformation (block);
    return std::string (static_cast<const char*> (block.getData()) + 8, block.getSize() - 9);
}

void restore (ElectricProcessor& processor, const juce::MemoryBlock& block)
{
    processor.setStateInformation (block.getData(), static_cast<int> (block.getSize()));
}

// Keeps the framing, so comparing two saved blocks covers everything the processor writes, not
// just its text.
juce::MemoryBlock saved (ElectricProcessor& processor)
{
    juce::MemoryBlock block;
    processor.getStateInformation (block);
    return block;
}

// Edits the first occurrence only, so replacing "<PARAM" touches one parameter and leaves the
// others alone. EXPECT is used because ASSERT cannot return from a function that gives a value;
// when the search text is missing the test fails but goes on with the text unedited.
std::string replaced (std::string text, const std::string& what, const std::string& with)
{
    const auto at = text.find (what);
    EXPECT_NE (at, std::string::npos) << what;
    if (at != std::string::npos)
        text.replace (at, what.size(), with);
    return text;
}

// nested (2, "<a>", "</a>") gives <a><a></a></a>: all the openings, then as many closings, with
// nothing in the innermost one.
std::string nested (int depth, const std::string& open, const std::string& close)
{
    std::string text;
    for (int i = 0; i < depth; ++i)
        text += open;
    for (int i = 0; i < depth; ++i)
        text += close;
    return text;
}

XmlCheck xmlCheck (const std::string& text) { return kolvar::checkXml (text.data(), text.size()); }
bool jsonCheck (const std::string& text) { return kolvar::checkJson (text.data(), text.size()); }

// Lets a failed comparison print the name of the result instead of a bare enum value. There is no
// default case, so a compiler can warn when an enumerator is added; the "?" after the switch is
// for a value outside the enum.
const char* describe (XmlCheck check)
{
    switch (check)
    {
        case XmlCheck::ok: return "ok";
        case XmlCheck::encoding: return "encoding";
        case XmlCheck::declaration: return "declaration";
        case XmlCheck::markup: return "markup";
    }
    return "?";
}
} // namespace

//==============================================================================================
TEST (UntrustedUtf8, wellFormedTextUpToTheFirstZeroByte)
{
    struct Case
    {
        // A std::string, since some cases contain a zero byte: those are built with an explicit
        // size, as a plain literal would stop at the zero.
        std::string bytes;
        // Counted in bytes, not characters, so the single character U+2013 gives 3; -1 means
        // refused.
        std::ptrdiff_t length;
    };
    // Several cases sit on either side of a limit: F4 8F BF BF is U+10FFFF and reads, F4 90 80 80
    // is the next value and does not. ED A0 80 carries the bits D, 20 and 0, which join to D800,
    // the first surrogate.
    const Case cases[] {
        { "plain", 5 },
        { "", 0 },
        { std::string ("ab\0\xff", 4), 2 },        // what follows a zero byte is not text
        { "\xc3\xa9", 2 },                          // U+00E9
        { "\xe2\x80\x93", 3 },                      // U+2013
        { "\xf0\x9f\x8e\xb8", 4 },                  // U+1F3B8
        { "\xf4\x8f\xbf\xbf", 4 },                  // U+10FFFF, the last scalar value
        { "\xff", -1 },                             // never a UTF-8 byte
        { "a\xac", -1 },                            // continuation without a lead
        { "\xc0\xaf", -1 },                         // overlong '/'
        { "\xe0\x80\xaf", -1 },                     // overlong, three bytes
        { "\xf0\x80\x80\xaf", -1 },                 // overlong, four bytes
        { "\xed\xa0\x80", -1 },                     // surrogate U+D800
        { "\xf4\x90\x80\x80", -1 },                 // above U+10FFFF
        { "\xf5\x80\x80\x80", -1 },
        { "\xe2\x80", -1 },                         // cut off at the end
        { std::string ("\xe2\x80\0", 3), -1 },      // cut off by the zero byte
        { "\xc3\x28", -1 },                         // lead followed by a non-continuation
    };
    // The bytes are shown in hex because many of them could not be printed as text.
    for (const auto& c : cases)
        EXPECT_EQ (kolvar::wellFormedUtf8Length (c.bytes.data(), c.bytes.size()), c.length) << juce::String::toHexString (c.bytes.data(), static_cast<int> (c.bytes.size()));
}

// An overlong form spells a character in more bytes than it needs. JUCE's decoder reads it as the
// character itself, so a check that let one through would pass markup only the parser sees: "<" as
// C0 BC, E0 80 BC or F0 80 80 BC opens an element, a comment or a processing instruction, a quote
// ends a string or a value. Every overlong form is refused; the shortest form of the same range
// reads.
TEST (UntrustedUtf8, overlongFormsThatWouldHideMarkupAreRefused)
{
    struct Case
    {
        const char* what;
        std::string text;
    };
    // E0 80 BC carries the bits 0, 0 and 3C, which join to 3C, the code of '<'; the other forms
    // work the same way. When adding a case, mind that a hex escape in a literal takes in every
    // hex digit after it, so the next character must not be 0-9 or a-f.
    const Case xml[] {
        { "'<' in two bytes opening an instruction", "<R>\xc0\xbc?x?>1</R>" },
        { "'<' in three bytes opening an instruction", "<R>\xe0\x80\xbc?x?>1</R>" },
        { "'<' in four bytes opening an instruction", "<R>\xf0\x80\x80\xbc?x?>1</R>" },
        { "'<' in three bytes opening an element", "<R>\xe0\x80\xbcP id=\"ampGain\" value=\"99\"/></R>" },
        { "'<' in three bytes opening a declaration", "<R>\xe0\x80\xbc!DOCTYPE R></R>" },
        { "'\"' in three bytes ending a value early", "<R a=\"1\xe0\x80\xa2 b=\"2\"/>" },
        { "'&' in three bytes starting a cut-off reference", "<R>\xe0\x80\xa6#x2</R>" },
        { "U+07FF in three bytes, the last overlong one", "<R>\xe0\x9f\xbf</R>" },
        { "U+FFFF in four bytes, the last overlong one", "<R>\xf0\x8f\xbf\xbf</R>" },
        { "U+007F in two bytes", "<R>\xc1\xbf</R>" },
    };
    for (const auto& c : xml)
    {
        EXPECT_EQ (kolvar::wellFormedUtf8Length (c.text.data(), c.text.size()), -1) << c.what;
        // Asserted: with the check gone, XmlDocument would never return from the instruction.
        ASSERT_STREQ (describe (xmlCheck (c.text)), "encoding") << c.what;
        // Reached only when the check has refused the text, because of the assertion above; it
        // shows that the parsing function obeys the check and does not merely offer it.
        EXPECT_EQ (kolvar::parseUntrustedXml (c.text.data(), c.text.size()), nullptr) << c.what;
    }

    // The quotes JUCE would read make this the array of one tuning.
    const std::string json = "[{\"name\":\xe0\x80\xa2Mine\xe0\x80\xa2,\xe0\x80\xa2notes\xe0\x80\xa2:[40,45,50,55,59,64]}]";
    EXPECT_FALSE (jsonCheck (json));
    // A refused JSON text comes back as a void var, so callers can tell it from an empty array or
    // object.
    EXPECT_TRUE (kolvar::parseUntrustedJson (json.data(), json.size()).isVoid());

    // Each is the direct neighbour of an overlong form refused above: C1 BF is U+007F and C2 80 is
    // U+0080, E0 9F BF is U+07FF and E0 A0 80 is U+0800, F0 8F BF BF is U+FFFF and F0 90 80 80 is
    // U+10000. A limit moved by one value fails on one side or the other.
    const std::pair<const char*, std::string> shortest[] {
        { "U+0080, the first two-byte one", "<R a=\"\xc2\x80\"/>" },
        { "U+0800, the first three-byte one", "<R a=\"\xe0\xa0\x80\"/>" },
        { "U+10000, the first four-byte one", "<R a=\"\xf0\x90\x80\x80\"/>" },
    };
    for (const auto& [what, text] : shortest)
    {
        EXPECT_STREQ (describe (xmlCheck (text)), "ok") << what;
        const auto read = kolvar::parseUntrustedXml (text.data(), text.size());
        ASSERT_NE (read, nullptr) << what;
        // Cuts the character out of the document: 6 bytes stand before it and 3 after it, 9 in
        // all. With U+0080 the text has 11 bytes, which leaves the 2 of the character.
        EXPECT_EQ (read->getStringAttribute ("a"), juce::String::fromUTF8 (text.data() + 6, static_cast<int> (text.size()) - 9)) << what;
    }
}

TEST (UntrustedXml, documentsTheParserCanOrCannotBeTrustedWith)
{
    struct Case
    {
        std::string text;
        XmlCheck expected;
    };
    // The root is a level of its own, so maximumXmlDepth - 1 elements inside it reach the limit
    // exactly and pass, while maximumXmlDepth of them are one too many. Markup after the document
    // element is ignored, but a bad byte there still gives the encoding result, so the encoding is
    // judged over the whole text.
    const Case cases[] {
        { "<R/>", XmlCheck::ok },
        { "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n\r\n<R a=\"1\" b='2'>\r\n  <P id=\"x\"/>\r\n</R>\r\n", XmlCheck::ok },
        { "<!-- made by hand --><?other instruction?> <R/>", XmlCheck::ok },
        { "<R><!-- a & b <? --><![CDATA[ & <? ]]>text</R>", XmlCheck::ok },
        { "<R a=\"&amp;&lt;&gt;&quot;&apos;&AMP;&#233;&#x1F3B8;&#X41;&#10;\"/>", XmlCheck::ok },
        { "<R>&#1114111;</R>", XmlCheck::ok },
        { "<R/> anything after the document element is never read: <? &", XmlCheck::ok },
        { "<R>" + nested (kolvar::maximumXmlDepth - 1, "<a>", "</a>") + "</R>", XmlCheck::ok },

        { "<R>\xff</R>", XmlCheck::encoding },
        { "<R/>\xff", XmlCheck::encoding },
        { "<!DOCTYPE R [<!ENTITY e \"x\">]><R>&e;</R>", XmlCheck::declaration },
        { "<R><!doctype></R>", XmlCheck::declaration },
        { "<R><!ENTITY e \"x\"></R>", XmlCheck::declaration },

        { "<KolvarElectricState><?x?>1</KolvarElectricState>", XmlCheck::markup }, // XmlDocument never returns
        { "<R a=\"<?x?>\"/>", XmlCheck::markup },
        { "<KolvarElectricState>&#x2", XmlCheck::markup },                       // cut off at the end
        { "<R a=\"&#x41 \"/>", XmlCheck::markup },
        { "<R>&#65</R>", XmlCheck::markup },
        { "<R>&#;</R>", XmlCheck::markup },
        { "<R>&#x;</R>", XmlCheck::markup },
        { "<R>&#0;</R>", XmlCheck::markup },
        { "<R>&#xD800;</R>", XmlCheck::markup },                                 // a surrogate
        { "<R>&#1114112;</R>", XmlCheck::markup },                               // above U+10FFFF
        { "<R>&#x123456789;</R>", XmlCheck::markup },                            // more than 8 digits
        { "<R>&#1a;</R>", XmlCheck::markup },
        { "<R>&e;</R>", XmlCheck::markup },                                      // an undeclared entity
        { "<R>a & b</R>", XmlCheck::markup },
        { "<R a=b/>", XmlCheck::markup },                                        // unquoted value
        { "<R a=\"1\" b=\"2\" a=\"3\"/>", XmlCheck::markup },                          // an attribute twice
        { "<R><P id=\"x\" value=\"1\"value=\"2\"></P></R>", XmlCheck::markup },
        { "<R a=\"1/>", XmlCheck::markup },
        { "<R a/>", XmlCheck::markup },
        { "<R><P", XmlCheck::markup },
        { "<R>", XmlCheck::markup },
        { "<R></", XmlCheck::markup },
        { "<R><!-- never closed</R>", XmlCheck::markup },
        { "<R><![CDATA[ never closed</R>", XmlCheck::markup },
        { "<R>< P/></R>", XmlCheck::markup },
        { "<R><\xc3\xa9/></R>", XmlCheck::markup },
        { "<?xml version=\"1.0\"", XmlCheck::markup },
        { "", XmlCheck::markup },
        { "just text", XmlCheck::markup },
        { "<R>" + nested (kolvar::maximumXmlDepth, "<a>", "</a>") + "</R>", XmlCheck::markup },
        { nested (100000, "<a>", "</a>"), XmlCheck::markup },
    };
    // Only the first 120 characters are printed: the deepest case is 700,000 characters long.
    for (const auto& c : cases)
        EXPECT_STREQ (describe (xmlCheck (c.text)), describe (c.expected)) << c.text.substr (0, 120);
}

TEST (UntrustedXml, whatJuceWritesReadsBackByteForByte)
{
    juce::XmlElement root ("KolvarElectricState");
    root.setAttribute ("plain", "Night Drive");
    root.setAttribute ("markup", "a & b < c > d \"e\" 'f'");
    // The check must accept whatever escapes JUCE writes for control characters, or a state
    // holding one could be saved but never restored.
    root.setAttribute ("controls", juce::String (juce::CharPointer_UTF8 ("tab\tline\ncarriage\r\x01\x1f")));
    root.setAttribute ("unicode", juce::String (juce::CharPointer_UTF8 ("\xc3\x9c\xe2\x80\x93\xf0\x9f\x8e\xb8")));
    root.setAttribute ("number", 0.123456789);
    auto* child = root.createNewChildElement ("PARAM");
    child->setAttribute ("id", "ampGain");
    child->setAttribute ("value", -12.5);

    // The three layouts differ in header and line breaks, and the check has to accept each of
    // them.
    for (const auto& format : { juce::XmlElement::TextFormat(), juce::XmlElement::TextFormat().singleLine(),
                                juce::XmlElement::TextFormat().withoutHeader() })
    {
        const auto text = root.toString (format).toStdString();
        ASSERT_EQ (xmlCheck (text), XmlCheck::ok) << text;
        const auto read = kolvar::parseUntrustedXml (text.data(), text.size());
        ASSERT_NE (read, nullptr);
        // Written again in the same layout, so equal texts mean that no attribute, child or
        // character was lost or changed on the way.
        EXPECT_EQ (read->toString (format).toStdString(), text);
    }
}

TEST (UntrustedJson, textsTheParserCanOrCannotBeTrustedWith)
{
    struct Case
    {
        std::string text;
        bool accepted;
    };
    // The limits count digits. 18 of them always fit a signed 64-bit integer, whose maximum has
    // 19, so 18 pass and 19 are refused. The long fraction passes, so places after the point do
    // not count towards this. An exponent of six digits passes and one of seven does not, and
    // nesting ends at 64 levels.
    const Case cases[] {
        { "[]", true },
        { "{\"name\": \"Low C\", \"notes\": [36, 43, 48, 55, 60, 64]}", true },
        { "[-1, - 2, -0.5, 1.5e+308, 2E-5, 0.0000000000000000000000000001]", true },
        { "[123456789012345678]", true },                       // 18 digits
        { "[1e123456]", true },
        { "['single', \"\\\"quoted\\\" \\u00e9\", \"\xc3\xa9\"]", true },
        { "[\"]\", \"{\", \"-\", \"12345678901234567890\"]", true }, // inside strings nothing counts
        { nested (64, "[", "]"), true },

        { "{\"\xff\":-", false },                               // over-read in juce::JSON
        { "{\"a\":-", false },
        { "[1, -]", false },
        { "[1, -x]", false },
        { "[\"\xc0\xaf\"]", false },
        { "[1234567890123456789]", false },                     // 19 digits overflow the integer
        { "[-99999999999999999999999]", false },
        { "[12345678901234567890.5]", false },
        { "[1e1234567]", false },                               // the exponent overflows an int
        { "[1.5E-99999999999]", false },
        { "[\"never closed]", false },
        { "[\"escape at the end\\", false },
        { nested (65, "[", "]"), false },
        { nested (100000, "{\"a\":", "}"), false },
    };
    for (const auto& c : cases)
        EXPECT_EQ (jsonCheck (c.text), c.accepted) << c.text.substr (0, 120);
}

TEST (UntrustedJson, whatJuceWritesReadsBackTheSame)
{
    juce::var list;
    list.append (-40);
    // This is -(2^53 + 1), which a double cannot hold: a reader that went through floating point
    // would give back -9007199254740992 and the texts would differ.
    list.append (juce::var (static_cast<juce::int64> (-9007199254740993LL)));
    list.append (0.1);
    list.append (-1.0e-300);
    list.append (juce::String (juce::CharPointer_UTF8 ("Ab\"c\\d\n\xc3\xa9\xf0\x9f\x8e\xb8")));
    // Reference counted: the var made from it below takes it over, so nothing deletes it here.
    auto* object = new juce::DynamicObject();
    object->setProperty ("notes", list);
    object->setProperty ("empty", juce::var (juce::Array<juce::var>()));
    const juce::var value (object);

    for (const bool oneLine : { true, false })
    {
        const auto text = juce::JSON::toString (value, oneLine, 15);
        const auto read = kolvar::parseUntrustedJson (text);
        // The texts are compared, not the vars, because two vars that hold objects are equal only
        // when they hold the same object.
        EXPECT_EQ (juce::JSON::toString (read, oneLine, 15), text);
    }
}

//==============================================================================================
// Host state blocks.
namespace
{
// Two processors that differ in a known way. A state made from the source carries an ampGain of 20
// and the target holds 3, so even a partly applied block shows up in the target. Every test starts
// with a fresh pair.
struct HostileState : ::testing::Test
{
    void SetUp() override
    {
        source.setParameter ("ampGain", 20.0f);
        target.setParameter ("ampGain", 3.0f);
        target.fxPage = 2;
        target.presets.factorySelected (4);
        // Must stay the last step: it is the reference for expectUnchanged, and a change made to
        // the target after it would look like the effect of a hostile block.
        before = saved (target);
    }

    // The target is exactly as it was: same parameters, pages and selection.
    void expectUnchanged()
    {
        // The named values come first so that a failure says what moved; the byte comparison at
        // the end covers everything else that is saved.
        EXPECT_EQ (target.value ("ampGain"), 3.0f);
        EXPECT_EQ (target.fxPage.load(), 2);
        EXPECT_EQ (target.presets.selection().soundPreset, 4);
        EXPECT_EQ (bytesOf (saved (target)), bytesOf (before));
    }

    ElectricProcessor source, target;
    juce::MemoryBlock before;
};
} // namespace

TEST_F (HostileState, theSourceStateItselfIsApplied)
{
    // The edits below would be applied if they were not refused.
    restore (target, hostBlock (stateText (source)));
    // The target started at 3, so 20 can only have come from the block. Without this, the refusal
    // tests would also pass if blocks built by hostBlock were never applied at all.
    EXPECT_EQ (target.value ("ampGain"), 20.0f);
}

TEST_F (HostileState, invalidUtf8AnywhereInTheTextIsRefused)
{
    const auto text = stateText (source);
    // The text has to end with the document element: the first case then puts its bad byte behind
    // that element and still ends in '>'.
    ASSERT_EQ (text.back(), '>');
    // The edits rely on how the source writes its state: with no user preset selected, both
    // attributes are present and empty. If that changes, replaced reports the missing text instead
    // of letting an unedited state through unnoticed.
    const std::string cases[] {
        text + "\xff>",                                                             // after the document element
        replaced (text, "userPresetBaseline=\"\"", "userPresetBaseline=\"1,\xac\""), // crashed in StringArray::addTokens
        replaced (text, "userPresetName=\"\"", "userPresetName=\"Night \xc0\xaf\""), // overlong
        replaced (text, "<PARAM", "<PARAM note=\"\xed\xa0\x80\""),                    // surrogate
        replaced (text, "<PARAM", "\xe0\x80\xbcHidden/><PARAM"),                        // an element in an overlong '<'
    };
    // The cases share one target, so it is checked after each of them; a change let in by one
    // would otherwise be blamed on a later one.
    for (const auto& hostile : cases)
    {
        restore (target, hostBlock (hostile));
        expectUnchanged();
    }
}

TEST_F (HostileState, markupTheParserCannotBeTrustedWithIsRefused)
{
    const auto text = stateText (source);
    const auto root = text.find ("<KolvarElectricState");
    // The first '>' after the root's name ends its start tag, because JUCE writes a '>' inside an
    // attribute value as a reference. Inserting at rootEnd + 1 therefore puts text directly inside
    // the root.
    const auto rootEnd = text.find ('>', root);
    // Covers a missing root as well: a search that starts at npos finds nothing and returns npos
    // again.
    ASSERT_NE (rootEnd, std::string::npos);
    // Apart from the first, each case is the full valid state with one edit, so that edit is the
    // only reason to refuse it. The last gives the first PARAM two value attributes, which two
    // readers could resolve differently.
    const std::string cases[] {
        "<KolvarElectricState><?x?>1</KolvarElectricState>",                   // XmlDocument never returned
        text.substr (0, rootEnd + 1) + "<?x?>1" + text.substr (rootEnd + 1),    // the same inside a full state
        text.substr (0, rootEnd + 1) + "&#x2",                                  // cut-off reference at the end
        replaced (text, "userPresetName=\"\"", "userPresetName=\"&#xD800;\""),  // a surrogate by reference
        replaced (text, "userPresetName=\"\"", "userPresetName=\"&#1114112;\""),
        text.substr (0, rootEnd + 1) + nested (200000, "<a>", "</a>") + text.substr (rootEnd + 1),
        replaced (text, "<PARAM id=\"", "<PARAM value=\"0\" id=\""),          // read one value, wrote the other
    };
    for (const auto& hostile : cases)
    {
        restore (target, hostBlock (hostile));
        expectUnchanged();
    }
}

TEST_F (HostileState, restoredValuesAreKeptAsTheyPlaySoPresetsCanBeSavedFromThem)
{
    // Presets saved here go to a temporary folder. It is declared before the processor that uses
    // it, so it is destroyed after it.
    presettest::TempFolder folder;
    ElectricProcessor restored (folder.dir.getChildFile ("Presets"));
    auto* delayTime = dynamic_cast<juce::RangedAudioParameter*> (restored.state.getParameter ("delayTime"));
    auto* ampGain = dynamic_cast<juce::RangedAudioParameter*> (restored.state.getParameter ("ampGain"));
    ASSERT_NE (delayTime, nullptr);
    ASSERT_NE (ampGain, nullptr);
    // The limits are read from the parameters, so the expected values follow when a range is
    // changed.
    const auto longestDelay = delayTime->getNormalisableRange().end;
    // The default is kept normalised between 0 and 1 and has to be converted before it can be
    // compared with played values.
    const auto defaultGain = ampGain->convertFrom0to1 (ampGain->getDefaultValue());
    const auto highestGain = ampGain->getNormalisableRange().end;

    // Each stored value is applied onto a parameter that already holds what it will play, so
    // nothing writes the played value back into the tree by itself.
    struct Case
    {
        const char* id;
        const char* stored;
        float current;
        float plays;
    };
    // Out-of-range values end at the nearest limit, -5 at capo 0 and 1e300 at the highest gain,
    // and 2.4 snaps to the whole capo 2. Neither nan nor 1e999, which is beyond the range of a
    // double, is a finite number, so both play the default instead of a limit.
    const Case cases[] {
        { "capo", "-5", 0.0f, 0.0f },
        { "capo", "2.4", 2.0f, 2.0f },
        { "delayTime", "2568.7", longestDelay, longestDelay },
        { "ampGain", "1e300", highestGain, highestGain },
        { "ampGain", "nan", 5.0f, defaultGain },
        { "ampGain", "1e999", 5.0f, defaultGain },
    };
    for (const auto& c : cases)
    {
        restored.setParameter (c.id, c.current);
        restored.state.copyState(); // writes the change into the tree now, not after the restore
        // Taken afresh from the source for every case, so earlier edits do not pile up.
        auto text = stateText (source);
        // The quotes belong to the search, so an id that merely starts with the same letters does
        // not match.
        const auto at = text.find ("id=\"" + std::string (c.id) + "\"");
        ASSERT_NE (at, std::string::npos);
        // The 7 is the length of value=" and leads to the first character of the value. The search
        // runs forward from the id, so it relies on id being written before value in each PARAM.
        const auto valueAt = text.find ("value=\"", at) + 7;
        text.replace (valueAt, text.find ('"', valueAt) - valueAt, c.stored);

        restore (restored, hostBlock (text));
        EXPECT_EQ (restored.value (c.id), c.plays) << c.id << " " << c.stored;
        const auto kept = restored.state.copyState().getChildWithProperty ("id", c.id);
        // The tree has to hold the played value and not the stored one: for a capo of 2.4 it must
        // say 2, or the snapshot saved below would carry a number the parameter cannot take.
        EXPECT_EQ (static_cast<float> (kept["value"]), c.plays) << c.id << " " << c.stored;

        const auto result = restored.presets.save ("Restored", restored.presets.snapshot(), true);
        EXPECT_TRUE (result.wasOk()) << c.id << " " << c.stored << ": " << result.getErrorMessage();
    }
}

TEST_F (HostileState, idsOfANewerVersionStayInTheHostStateButNotInPresets)
{
    presettest::TempFolder folder;
    ElectricProcessor restored (folder.dir.getChildFile ("Presets"));
    // The unknown parameter is put in front of the first known one, so a reader that stopped at it
    // would miss all the real values.
    const auto text = replaced (stateText (source), "<PARAM", "<PARAM id=\"futureKnob\" value=\"3\"/><PARAM");
    restore (restored, hostBlock (text));
    EXPECT_EQ (restored.value ("ampGain"), 20.0f);

    // Saving again must still write the id, so a project opened here and saved does not lose the
    // setting.
    EXPECT_NE (stateText (restored).find ("id=\"futureKnob\""), std::string::npos);
    const auto snapshot = restored.presets.snapshot();
    EXPECT_FALSE (snapshot.getChildWithProperty ("id", "futureKnob").isValid());
    // One child for each known parameter and no more; had the unknown id slipped through, there
    // would be one too many.
    EXPECT_EQ (snapshot.getNumChildren(), restored.presets.parameters.size());

    const auto result = restored.presets.save ("From the future", snapshot, false);
    EXPECT_TRUE (result.wasOk()) << result.getErrorMessage();
}

TEST_F (HostileState, aSelectionWithReferencesAndUnicodeRoundTripsByteForByte)
{
    // A valid preset name: ampersand, apostrophe, a tab-free run of non-ASCII text.
    const juce::String name (juce::CharPointer_UTF8 ("R&B 'Late' \xc3\x9c \xe2\x80\x93 \xf0\x9f\x8e\xb8"));
    // The baseline needs one value per parameter, so its length is taken from the parameter list.
    source.presets.remember ({ name, name + ".kelectric", -1, false }, std::vector<float> (static_cast<size_t> (source.presets.parameters.size()), 0.5f));
    const auto first = saved (source);
    restore (target, first);
    EXPECT_EQ (target.presets.selection().name, name);
    // The target had its own gain, page and selection, so equal bytes mean that the restore
    // replaced all of them with the source's and that the name was escaped the same way twice.
    EXPECT_EQ (bytesOf (saved (target)), bytesOf (first));
}

//==============================================================================================
// Preset files.
namespace
{
struct HostilePreset : ::testing::Test
{
    // Made from the rig's own state, so the document fits the current parameters and an edit is
    // the only thing that can make it invalid.
    std::string valid()
    {
        return presettest::presetDocument (rig.stateTree(), "Keeper");
    }

    // Sends the bytes through a real file, as a user's preset would come. Success is turned into
    // "ok", so one string comparison tells a wrong message from a file that was accepted by
    // mistake.
    juce::String readMessage (const std::string& bytes)
    {
        const auto file = presettest::writeFile (rig.folder().getChildFile ("Hostile.kelectric"), bytes);
        GuitarPresets::Entry entry;
        juce::ValueTree tree;
        const auto result = rig.presets().read (file, entry, tree);
        return result.wasOk() ? juce::String ("ok") : result.getErrorMessage();
    }

    presettest::PresetRig rig;
};
} // namespace

TEST_F (HostilePreset, markupTheParserCannotBeTrustedWithIsAnInvalidFile)
{
    // Shows that the unedited document is accepted; the refusals below would otherwise prove
    // nothing.
    ASSERT_EQ (readMessage (valid()), "ok");
    const auto text = valid();
    // The space in the search text makes it match only a root tag that has attributes.
    const auto state = text.find ("<KolvarElectricState ");
    const auto stateEnd = text.find ('>', state);
    const std::string cases[] {
        "<KolvarElectricState>&#x2",                                       // over-read at the end of the file
        "<KolvarElectricState><?x?>1</KolvarElectricState>",               // XmlDocument never returned
        text.substr (0, stateEnd + 1) + "<?x?>1" + text.substr (stateEnd + 1),
        replaced (text, "name=\"Keeper\"", "name=\"Keeper\" note=\"&#x41 \""), // a reference cut off by a space
        replaced (text, "name=\"Keeper\"", "name=\"Keeper&unknown;\""),
        replaced (text, "name=\"Keeper\"", "name=\"Keeper &#xDC00;\""),
        replaced (text, "<PARAM", "<PARAM note=lone"),
        replaced (text, "<PARAM id=\"", "<PARAM value=\"0\" id=\""),          // a second value for the first parameter
        text.substr (0, stateEnd + 1) + nested (100, "<a>", "</a>") + text.substr (stateEnd + 1),
    };
    for (const auto& hostile : cases)
        EXPECT_EQ (readMessage (hostile), "Invalid preset file.") << hostile.substr (0, 120);
}

TEST_F (HostilePreset, textInOverlongFormsIsAnInvalidEncoding)
{
    const auto text = valid();
    const auto state = text.find ("<KolvarElectricState ");
    const auto stateEnd = text.find ('>', state);
    // These have a message of their own, which shows that the bytes were judged before the markup:
    // once decoded, either case would also be broken or altered XML.
    const std::string cases[] {
        text.substr (0, stateEnd + 1) + "\xe0\x80\xbcHidden/>" + text.substr (stateEnd + 1),   // '<' in three bytes
        replaced (text, "name=\"Keeper\"", "name=\"Keeper\xc0\xa2\""),                          // '"' in two bytes
    };
    for (const auto& hostile : cases)
        EXPECT_EQ (readMessage (hostile), "Invalid preset encoding.") << hostile.substr (0, 120);
}

TEST_F (HostilePreset, loadingARefusedFileChangesNothing)
{
    rig.processor->setParameter ("ampGain", 7.0f);
    // Saved after the gain is set, so the state that has to survive holds a value chosen here.
    const auto before = saved (*rig.processor);
    const auto file = presettest::writeFile (rig.folder().getChildFile ("Frozen.kelectric"),
                                             "<KolvarElectricState><?x?>1</KolvarElectricState>");
    EXPECT_EQ (rig.presets().load (file), "Invalid preset file.");
    EXPECT_EQ (bytesOf (saved (*rig.processor)), bytesOf (before));
}

//==============================================================================================
// tunings.json
namespace
{
struct HostileTunings : ::testing::Test
{
    // Declared before file, which is built from it: members are initialised in the order of their
    // declaration.
    juce::File folder = kolvar::testing::uniqueTemporaryFolder ("kolvar-hostile-tunings");
    juce::File file = folder.getChildFile ("tunings.json");

    ~HostileTunings() override { folder.deleteRecursively(); }

    // Writes the bytes as the tunings file, loads it and returns the names that follow the factory
    // tunings. The library must be constructed after the write, because its constructor is what
    // reads the file.
    juce::StringArray userTunings (const std::string& bytes)
    {
        file.replaceWithData (bytes.data(), bytes.size());
        const TuningLibrary library (file);
        juce::StringArray names;
        for (int i = TuningLibrary::factoryCount; i < library.presets.size(); ++i)
            names.add (library.presets.getReference (i).name);
        // Without this, a library that had lost its factory tunings would also give an empty list
        // and pass for a correct refusal.
        EXPECT_GE (library.presets.size(), TuningLibrary::factoryCount);
        return names;
    }
};
} // namespace

TEST_F (HostileTunings, refusedFilesGiveTheFactoryTuningsOnly)
{
    // Left without its closing bracket so that each case can add a second element after a valid
    // tuning. A reader that kept what it had before the error would return Mine, where the
    // expected list is empty.
    const std::string mine = "[{\"name\":\"Mine\",\"notes\":[40,45,50,55,59,64]}";
    ASSERT_EQ (userTunings (mine + "]"), juce::StringArray ("Mine"));
    ASSERT_EQ (userTunings ("\xef\xbb\xbf" + mine + "]"), juce::StringArray ("Mine")) << "a byte-order mark is fine";

    const std::string cases[] {
        "{\"\xff\":-",
        mine + ",\"\xff\"]",
        mine + ",12345678901234567890]",
        mine + ",1e99999999999]",
        mine + ",-",
        mine + "," + nested (100000, "[", "]") + "]",
        // JUCE would read the four overlong quotes as quotes: the tuning Mine.
        "[{\"name\":\xe0\x80\xa2Mine\xe0\x80\xa2,\xe0\x80\xa2notes\xe0\x80\xa2:[40,45,50,55,59,64]}]",
    };
    for (const auto& hostile : cases)
        EXPECT_EQ (userTunings (hostile), juce::StringArray()) << hostile.substr (0, 80);
}

//==============================================================================================
// The optional banks' map.json files.
TEST (HostileMaps, tStyleMapsTheParserCannotBeTrustedWithAreInvalidMetadata)
{
    kolvar::testing::TemporaryLibrary library (kolvar::library::tStyleBridge);
    const auto folder = library.root().getChildFile ("tstyle-gpl/bridge");
    const auto mapFile = folder.getChildFile ("map.json");
    const auto original = mapFile.loadFileAsString().toStdString();
    // The cases replace this brace with a new first member: original.substr (1) is the rest of the
    // object, so {"comment":"x", in front of it gives a whole object again.
    ASSERT_EQ (original.front(), '{');

    // Every call fills a new bank, so nothing loaded from an earlier map can make a later one look
    // valid.
    const auto load = [&] (const std::string& bytes)
    {
        mapFile.replaceWithData (bytes.data(), bytes.size());
        TStylePickupBank bank;
        const auto result = loadTStylePickup (folder, bank);
        return result.wasOk() ? juce::String ("ok") : result.getErrorMessage();
    };
    ASSERT_EQ (load (original), "ok");
    // An extra member with valid text is accepted, so the cases below are refused for the value of
    // their member and not for its presence.
    ASSERT_EQ (load ("{\"comment\":\"\xc3\xa9\"," + original.substr (1)), "ok");

    const std::string cases[] {
        "{\"\xff\":-",
        "{\"comment\":\"\xff\"," + original.substr (1),
        "{\"spare\":123456789012345678901234," + original.substr (1),
        "{\"spare\":" + nested (100000, "[", "]") + "," + original.substr (1),
    };
    for (const auto& hostile : cases)
        EXPECT_EQ (load (hostile), "Invalid external T-style bank metadata.") << hostile.substr (0, 80);
}

TEST (HostileMaps, sgLeadMapsTheParserCannotBeTrustedWithGiveNoBank)
{
    kolvar::testing::TemporaryLibrary library (kolvar::library::sgLead);
    const auto folder = library.root().getChildFile ("sg-lead");
    const auto mapFile = folder.getChildFile ("map.json");
    const auto original = mapFile.loadFileAsString().toStdString();
    ASSERT_EQ (original.front(), '{');
    // Refusal shows only as a null bank, which a broken fixture would give too, so the untouched
    // folder has to load first.
    ASSERT_NE (loadRecordedLead (folder), nullptr);

    // In the second case the closing quote comes where the third byte of the character should be,
    // so the sequence is cut off in the middle of otherwise valid JSON.
    const std::string cases[] {
        "{\"\xff\":-",
        "{\"comment\":\"\xe2\x80\"," + original.substr (1),
        "{\"spare\":-99999999999999999999," + original.substr (1),
    };
    for (const auto& hostile : cases)
    {
        mapFile.replaceWithData (hostile.data(), hostile.size());
        EXPECT_EQ (loadRecordedLead (folder), nullptr) << hostile.substr (0, 80);
    }
}

//==============================================================================================
// The chord table.
TEST (HostileChordTable, onlyWholeNumbersInTheTablesRangesAreRead)
{
    // Root C of one quality; the valid shapes are C major and an E shape on the highest frets.
    const juce::String table (R"({"qualities":[{"name":"Major","suffix":"","group":"Triads",
        "intervals":[0,4,7,4294967296,12,-1,3.5,1e300],
        "roots":[[[-1,3,2,0,1,0],
                  [2147483647,0,0,0,0,0],
                  [-2147483648,0,0,0,0,0],
                  [1e300,0,0,0,0,0],
                  [2.5,0,0,0,0,0],
                  [-2,3,2,0,1,0],
                  [20,3,2,0,1,0],
                  [0,19,2,0,1,0],
                  [19,18,18,17,16,19],
                  ["3",3,2,0,1,0],
                  [-1,3,2,0,1]]]}]})");
    // The text itself is valid JSON, so single entries are dropped and the rest is kept. Of the
    // eleven shapes only the first and the ninth remain; the one with 19 on its second string goes
    // because the inner strings end at 18, while the outer two reach 19.
    const ChordLibrary library (table);
    ASSERT_EQ (library.qualities.size(), 1u);
    // 4294967296 is 2^32 and would turn into a valid 0 if cut down to 32 bits, so the range has to
    // be tested before the conversion. 12, -1, 3.5 and 1e300 are dropped as well.
    EXPECT_EQ (library.qualities[0].intervals, (std::vector<int> { 0, 4, 7 }));
    EXPECT_EQ (library.shapeCount, 2);
    ASSERT_EQ (library.shapes (0, 0).size(), 2u);
    EXPECT_EQ (library.shapes (0, 0)[0].frets[1], 3);
    EXPECT_EQ (library.shapes (0, 0)[1].frets[0], 19);
    // 16 is the lowest fret in 19, 18, 18, 17, 16, 19.
    EXPECT_EQ (library.shapes (0, 0)[1].position, 16);

    // The refused text of a hostile table leaves the library empty.
    EXPECT_TRUE (ChordLibrary (juce::String::fromUTF8 ("{\"\xff\":-")).qualities.empty());
    // Here one number of 21 digits refuses the whole text, unlike the large frets above, which are
    // short enough to be read and only cost their own shape.
    EXPECT_TRUE (ChordLibrary (juce::String ("{\"qualities\":[{\"roots\":[[[123456789012345678901,0,0,0,0,0]]]}]}")).qualities.empty());
}

TEST (HostileChordTable, extremeFretsAndKeysStayOnTheNeck)
{
    const GuitarSetup standard;
    ChordShape wild;
    // Adding an offset to INT_MAX overflows an int; INT_MAX - 40 leaves room for a small offset
    // but is still far off the neck, and 1 << 30 overflows when doubled. All three must be
    // refused, not wrapped round to a playable fret.
    for (const int fret : { INT_MAX, INT_MAX - 40, 1 << 30 })
    {
        for (auto& f : wild.frets)
            f = fret;
        ChordShape adapted;
        EXPECT_FALSE (ChordLibrary::adapt (wild, standard, 0, adapted)) << fret;
        EXPECT_FALSE (ChordLibrary::adapt (wild, standard, INT_MAX, adapted)) << fret;
    }

    const ChordLibrary library;
    // 0 and 127 are the ends of the MIDI note range; the other two lie far outside it and would
    // overflow in careless key arithmetic.
    for (const int key : { INT_MAX, INT_MIN, 0, 127 })
    {
        const auto shape = library.midiShape (key, 0, 0, -1, standard);
        for (int s = 0; s < 6; ++s)
        {
            EXPECT_GE (shape.frets[s], -1) << key;
            // The same limits as in the table: 19 on the two outer strings and 18 on the four
            // between them, with -1 as the lowest value a string may have.
            EXPECT_LE (shape.frets[s], s == 0 || s == 5 ? 19 : 18) << key;
        }
    }
}
