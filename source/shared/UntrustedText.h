#pragma once

#include <juce_core/juce_core.h>

#include <cstddef>
#include <string_view>

// Checks for text that comes from files and hosts before JUCE's parsers see it. JUCE's XML and
// JSON readers trust their input: invalid UTF-8, a cut-off character reference or a number at the
// very end make them read past the buffer, a processing instruction inside an element followed by
// text makes XmlDocument loop for ever, deep nesting recurses without limit, and long digit strings
// overflow. Text that passes these checks is read by JUCE exactly as before.
namespace kolvar
{
// Length of the text before its first zero byte when that part is well-formed UTF-8 (no stray
// continuation byte, no overlong form, no surrogate, nothing above U+10FFFF, no cut-off sequence);
// -1 otherwise.
std::ptrdiff_t wellFormedUtf8Length (const void* data, std::size_t size) noexcept;

enum class XmlCheck
{
    ok,
    encoding,    // not well-formed UTF-8
    declaration, // a document type or entity declaration
    markup       // anything XmlDocument cannot be trusted with (see checkXml)
};

// Nesting deeper than this is refused: the state is three levels deep.
constexpr int maximumXmlDepth = 64;
constexpr int maximumJsonDepth = 64;

// Checks XML text (up to its first zero byte) for XmlDocument. Besides the encoding and any
// "<!DOCTYPE" or "<!ENTITY" (letter case ignored, anywhere), it refuses a document whose markup
// strays from what XML files of ours can hold: "<?" after the prolog, an "&" that does not start
// one of the five named references or a terminated numeric reference to a Unicode scalar value,
// an attribute given twice, unquoted or misplaced attribute text, unterminated tags, comments or CDATA sections, and elements
// nested deeper than maximumXmlDepth. Content after the document element is not read by JUCE and
// is only checked for its encoding.
XmlCheck checkXml (const void* data, std::size_t size);

// The document element of untrusted XML text, or nothing when checkXml refuses it or JUCE reports
// any parse error.
std::unique_ptr<juce::XmlElement> parseUntrustedXml (const void* data, std::size_t size);

// Checks JSON text (up to its first zero byte) for juce::JSON: well-formed UTF-8, every string
// terminated, every "-" followed by a digit, at most 18 digits before a number's fraction or
// exponent and at most 6 exponent digits, and nesting no deeper than maximumJsonDepth.
bool checkJson (const void* data, std::size_t size) noexcept;

// juce::JSON::parse of the text when checkJson accepts it; a void var otherwise.
juce::var parseUntrustedJson (const void* data, std::size_t size);
juce::var parseUntrustedJson (const juce::String& text);

// The JSON in a UTF-8 file (a UTF-8 byte-order mark is skipped); a void var when the file cannot
// be read, is larger than maximumBytes, or its text is refused.
juce::var readUntrustedJsonFile (const juce::File& file, juce::int64 maximumBytes = 16 * 1024 * 1024);
} // namespace kolvar
