/*
 * Decides whether text may go to JUCE's XML and JSON parsers, and runs the parser when it may.
 * Both paths cut the text at its first zero byte and validate it as UTF-8. The XML path then
 * searches for declarations and walks the markup with XmlScanner, while the JSON path makes one
 * pass over strings, brackets and numbers. Neither scanner builds a tree; they work on views into
 * the caller's bytes, which must outlive the check. The parse functions measure the length again
 * after the check, so JUCE gets only the bytes that were accepted.
 */
#include "shared/UntrustedText.h"

#include "shared/UserFile.h"

#include <algorithm>
#include <vector>

namespace kolvar
{
namespace
{
// A continuation byte has the bits 10xxxxxx, so clearing the low six must leave 0x80.
bool isContinuation (unsigned char b) noexcept { return (b & 0xc0) == 0x80; }
bool isXmlSpace (char c) noexcept { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }
// The range is 9 to 13, so vertical tab and form feed count as space here but not in isXmlSpace.
bool isJsonSpace (char c) noexcept { return c == ' ' || (c >= '\t' && c <= '\r'); }
bool isDigit (char c) noexcept { return c >= '0' && c <= '9'; }
char asciiLower (char c) noexcept { return c >= 'A' && c <= 'Z' ? static_cast<char> (c - 'A' + 'a') : c; }

// The ASCII part of JUCE's XML name characters: where we accept a name, JUCE reads the same one.
bool isNameChar (char c) noexcept
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || isDigit (c) || c == '_' || c == '-' || c == ':' || c == '.';
}

// `at` may equal the text's size but not exceed it, or the unsigned subtraction would wrap to a
// huge length.
bool startsWith (std::string_view text, std::size_t at, std::string_view word) noexcept
{
    return text.size() - at >= word.size() && text.compare (at, word.size(), word) == 0;
}

// Only the text's side is folded, so lowerWord must already be lower case.
bool startsWithIgnoringCase (std::string_view text, std::size_t at, std::string_view lowerWord) noexcept
{
    if (text.size() - at < lowerWord.size())
        return false;
    for (std::size_t k = 0; k < lowerWord.size(); ++k)
        if (asciiLower (text[at + k]) != lowerWord[k])
            return false;
    return true;
}

bool containsIgnoringCase (std::string_view text, std::string_view lowerWord) noexcept
{
    // The sum stays on the left because text.size() - lowerWord.size() would wrap for a text
    // shorter than the word.
    for (std::size_t i = 0; i + lowerWord.size() <= text.size(); ++i)
        if (startsWithIgnoringCase (text, i, lowerWord))
            return true;
    return false;
}

// The text up to the first zero byte when it is well-formed UTF-8.
bool wellFormedPrefix (const void* data, std::size_t size, std::string_view& text) noexcept
{
    const auto length = wellFormedUtf8Length (data, size);
    // On refusal `text` keeps its old value, so callers must look at the result first.
    if (length < 0)
        return false;
    text = std::string_view (static_cast<const char*> (data), static_cast<std::size_t> (length));
    return true;
}

//==============================================================================================
class XmlScanner
{
public:
    explicit XmlScanner (std::string_view textToCheck) noexcept : text (textToCheck) {}

    // The helpers only move `i` forward and stop at the first refusal, so a scanner serves for one
    // check of one text.
    bool check() { return skipProlog() && element(); }

private:
    bool atEnd() const noexcept { return i >= text.size(); }
    // Beyond the end this yields a zero byte. The text was cut at its first zero, so that value
    // cannot be mistaken for content and callers may compare without a bounds test.
    char peek (std::size_t ahead = 0) const noexcept { return i + ahead < text.size() ? text[i + ahead] : '\0'; }

    void skipSpace() noexcept
    {
        while (! atEnd() && isXmlSpace (text[i]))
            ++i;
    }

    // Moves past the next `terminator`; false when there is none.
    bool skipPast (std::string_view terminator) noexcept
    {
        const auto found = text.find (terminator, i);
        if (found == std::string_view::npos)
            return false;
        i = found + terminator.size();
        return true;
    }

    // White space, processing instructions (the XML declaration among them) and comments.
    bool skipProlog() noexcept
    {
        for (;;)
        {
            skipSpace();
            if (startsWith (text, i, "<?"))
            {
                // Stepping over the opener first keeps its own '?' from closing it: "<?>" still
                // needs a later "?>".
                i += 2;
                if (! skipPast ("?>"))
                    return false;
            }
            else if (startsWith (text, i, "<!--"))
            {
                i += 4;
                if (! skipPast ("-->"))
                    return false;
            }
            else
                return peek() == '<' && isNameChar (peek (1));
        }
    }

    // Fails without moving when no name character is present. A leading digit is accepted, and a
    // non-ASCII letter ends the name.
    bool name() noexcept
    {
        const auto start = i;
        while (! atEnd() && isNameChar (text[i]))
            ++i;
        return i > start;
    }

    // At '&': one of the references XmlDocument resolves by itself, terminated, to a scalar value.
    bool reference() noexcept
    {
        ++i;
        // The semicolon is part of each word, so "&amp" without one matches nothing here and is
        // then refused for lacking '#'.
        for (const std::string_view named : { "amp;", "quot;", "apos;", "lt;", "gt;" })
        {
            if (startsWithIgnoringCase (text, i, named))
            {
                i += named.size();
                return true;
            }
        }

        if (peek() != '#')
            return false;
        ++i;

        const bool hex = peek() == 'x' || peek() == 'X';
        if (hex)
            ++i;

        // XmlDocument reads at most 8 hexadecimal or 12 decimal digits.
        const int maximumDigits = hex ? 8 : 12;
        // 64 bits hold the largest value the digit limits allow (0xffffffff or 999999999999), so
        // the sum cannot overflow before the range check. For "&#233;" it goes 2, 23, 233.
        juce::uint64 code = 0;
        int digits = 0;
        for (; ! atEnd() && text[i] != ';'; ++i, ++digits)
        {
            const auto value = juce::CharacterFunctions::getHexDigitValue (static_cast<juce::juce_wchar> (text[i]));
            // Leading zeros count towards the limit too. Any character that is no digit of the
            // base is refused here, so a missing semicolon is noticed at the next such character.
            if (value < 0 || (! hex && value > 9) || digits >= maximumDigits)
                return false;
            code = code * (hex ? 16u : 10u) + static_cast<juce::uint64> (value);
        }
        // Covers text that ends before the semicolon, and "&#;", which has no digits at all.
        if (atEnd() || digits == 0)
            return false;
        ++i; // ';'
        // Zero, the surrogates and values above 0x10ffff are not characters: "&#xD800;" is well
        // formed but still refused.
        return code >= 1 && code <= 0x10ffff && ! (code >= 0xd800 && code <= 0xdfff);
    }

    bool quotedValue() noexcept
    {
        const char quote = peek();
        if (quote != '"' && quote != '\'')
            return false;
        ++i;
        // The other kind of quote is ordinary content. No increment follows reference(), which has
        // already moved past its semicolon.
        while (! atEnd() && text[i] != quote)
        {
            if (text[i] == '&')
            {
                if (! reference())
                    return false;
            }
            else if (text[i] == '<' && peek (1) == '?')
                return false;
            else
                ++i;
        }
        if (atEnd())
            return false;
        ++i;
        return true;
    }

    // At '<' of a start tag. Sets `open` when the element has content that follows.
    bool startTag (bool& open)
    {
        ++i;
        if (! name())
            return false;

        // XML allows each attribute once; JUCE would keep both, and a tree built from them
        // reads one and writes the other.
        attributes.clear();
        // Sorting puts equal names side by side, so one pass over neighbours finds a repeat: a, b,
        // a becomes a, a, b. The order of the attributes is not needed afterwards.
        const auto unique = [this]
        {
            std::sort (attributes.begin(), attributes.end());
            return std::adjacent_find (attributes.begin(), attributes.end()) == attributes.end();
        };

        for (;;)
        {
            skipSpace();
            if (startsWith (text, i, "/>"))
            {
                i += 2;
                open = false;
                return unique();
            }
            if (peek() == '>')
            {
                ++i;
                open = true;
                return unique();
            }
            const auto nameStart = i;
            if (! name())
                return false;
            // Stores a view into the text, not a copy; clearing the vector for each tag lets its
            // storage be reused.
            attributes.push_back (text.substr (nameStart, i - nameStart));
            skipSpace();
            if (peek() != '=')
                return false;
            ++i;
            skipSpace();
            if (! quotedValue())
                return false;
        }
    }

    // The document element, walked without recursion.
    bool element()
    {
        bool open = false;
        if (! startTag (open))
            return false;
        // A self-closing root such as "<a/>" is the whole document element.
        if (! open)
            return true;

        // Counts the open elements, the root included. A counter takes the place of recursion, so
        // deep nesting cannot use up the stack here.
        int depth = 1;
        while (depth > 0)
        {
            if (atEnd())
                return false;

            const char c = text[i];
            if (c == '&')
            {
                if (! reference())
                    return false;
            }
            else if (c != '<')
                ++i;
            else if (peek (1) == '/')
            {
                // XmlDocument takes everything up to the next '>' as the closing tag.
                i += 2;
                // The closing name is not compared with the opening one; only the depth is
                // tracked.
                if (! skipPast (">"))
                    return false;
                --depth;
            }
            else if (startsWith (text, i, "<!--"))
            {
                // As in the prolog, the opener's dashes must not serve as the terminator, so
                // "<!-->" does not close itself.
                i += 4;
                if (! skipPast ("-->"))
                    return false;
            }
            else if (startsWith (text, i, "<![CDATA["))
            {
                i += 9;
                // An '&' or '<' inside the section is skipped as plain text, without the checks
                // made on normal content.
                if (! skipPast ("]]>"))
                    return false;
            }
            else if (isNameChar (peek (1)))
            {
                if (! startTag (open))
                    return false;
                // A self-closing tag leaves the depth alone. With the root at depth 1, the 64th
                // nested level passes and the 65th is refused.
                if (open && ++depth > maximumXmlDepth)
                    return false;
            }
            else
                return false; // "<?", "<!DOCTYPE", a lone '<'
        }
        return true;
    }

    std::string_view text;
    std::size_t i = 0;
    std::vector<std::string_view> attributes;
};

//==============================================================================================
bool checkJsonText (std::string_view text) noexcept
{
    int depth = 0;
    for (std::size_t i = 0; i < text.size();)
    {
        const char c = text[i];
        if (c == '"' || c == '\'')
        {
            // juce::JSON reads both quotes; a backslash takes the next character whatever it is.
            std::size_t j = i + 1;
            // In "a\"b" the backslash moves j over the escaped quote, so the last quote ends the
            // string. A backslash at the very end moves j past the text, which the next test
            // refuses. Brackets and digits inside strings are never counted.
            while (j < text.size() && text[j] != c)
                j += text[j] == '\\' ? 2u : 1u;
            if (j >= text.size())
                return false;
            i = j + 1;
        }
        else if (c == '{' || c == '[')
        {
            if (++depth > maximumJsonDepth)
                return false;
            ++i;
        }
        else if (c == '}' || c == ']')
        {
            // A surplus closing bracket does not fail here. Stopping at zero keeps it from
            // lowering the count, which would let later nesting go deeper than the limit.
            depth = juce::jmax (0, depth - 1);
            ++i;
        }
        else if (c == '-')
        {
            // juce::JSON skips white space after a minus and then takes the next character as a digit.
            std::size_t j = i + 1;
            while (j < text.size() && isJsonSpace (text[j]))
                ++j;
            if (j >= text.size() || ! isDigit (text[j]))
                return false;
            // Stops on the digit itself, so the next turn measures the run of digits.
            i = j;
        }
        else if (isDigit (c))
        {
            std::size_t j = i;
            while (j < text.size() && isDigit (text[j]))
                ++j;
            const auto digits = j - i;

            // What stands before the run tells which part of the number it is. In "1.5e-10", 1 is
            // the whole part, 5 follows '.', and 10 follows '-' with 'e' before it, so it is an
            // exponent. The space stands in at the start of the text.
            const char before = i > 0 ? text[i - 1] : ' ';
            const char beforeSign = i > 1 ? text[i - 2] : ' ';
            const bool fraction = before == '.';
            const bool exponent = before == 'e' || before == 'E'
                               || ((before == '+' || before == '-') && (beforeSign == 'e' || beforeSign == 'E'));
            // The whole part accumulates in a 64-bit integer, the exponent in an int.
            if (! fraction && digits > (exponent ? 6u : 18u))
                return false;
            i = j;
        }
        else
            ++i;
    }
    return true;
}
} // namespace

//==============================================================================================
std::ptrdiff_t wellFormedUtf8Length (const void* data, std::size_t size) noexcept
{
    const auto* bytes = static_cast<const unsigned char*> (data);
    std::size_t end = 0;
    // A zero byte ends the text, so whatever follows it is neither checked nor counted.
    while (end < size && bytes[end] != 0)
        ++end;

    for (std::size_t i = 0; i < end;)
    {
        const unsigned char lead = bytes[i];
        if (lead < 0x80)
        {
            ++i;
            continue;
        }

        std::size_t length = 0;
        unsigned char low = 0x80, high = 0xbf; // allowed range of the first continuation byte
        // 0xc0 and 0xc1 could only begin overlong forms, so they reach the final refusal together
        // with stray continuation bytes and leads above 0xf4.
        if (lead >= 0xc2 && lead <= 0xdf)
            length = 2;
        else if (lead >= 0xe0 && lead <= 0xef)
        {
            length = 3;
            // After 0xe0 a lower second byte would be an overlong form; after 0xed a higher one
            // would be a surrogate (U+D800 to U+DFFF).
            if (lead == 0xe0)
                low = 0xa0;
            else if (lead == 0xed)
                high = 0x9f;
        }
        else if (lead >= 0xf0 && lead <= 0xf4)
        {
            length = 4;
            // After 0xf0 the bound again shuts out overlong forms; after 0xf4 it keeps the value
            // at or below U+10FFFF.
            if (lead == 0xf0)
                low = 0x90;
            else if (lead == 0xf4)
                high = 0x8f;
        }
        else
            return -1;

        // The length test must come first, because it guards the reads of the bytes after the
        // lead. For e2 82 ac, three bytes remain and 82 lies within 80 to bf, so the sequence
        // passes.
        if (end - i < length || bytes[i + 1] < low || bytes[i + 1] > high)
            return -1;
        for (std::size_t k = 2; k < length; ++k)
            if (! isContinuation (bytes[i + k]))
                return -1;
        i += length;
    }
    return static_cast<std::ptrdiff_t> (end);
}

XmlCheck checkXml (const void* data, std::size_t size)
{
    std::string_view text;
    if (! wellFormedPrefix (data, size, text))
        return XmlCheck::encoding;
    // This searches the raw text, so a match inside a comment, a CDATA section or an attribute
    // value is refused as well.
    if (containsIgnoringCase (text, "<!doctype") || containsIgnoringCase (text, "<!entity"))
        return XmlCheck::declaration;
    return XmlScanner (text).check() ? XmlCheck::ok : XmlCheck::markup;
}

std::unique_ptr<juce::XmlElement> parseUntrustedXml (const void* data, std::size_t size)
{
    if (checkXml (data, size) != XmlCheck::ok)
        return {};

    const auto length = wellFormedUtf8Length (data, size);
    juce::XmlDocument document (juce::String::fromUTF8 (static_cast<const char*> (data), static_cast<int> (length)));
    auto xml = document.getDocumentElement();
    // Whatever element came back is dropped when JUCE recorded an error, so callers do not get a
    // partial tree.
    if (document.getLastParseError().isNotEmpty())
        return {};
    return xml;
}

bool checkJson (const void* data, std::size_t size) noexcept
{
    std::string_view text;
    return wellFormedPrefix (data, size, text) && checkJsonText (text);
}

juce::var parseUntrustedJson (const void* data, std::size_t size)
{
    if (! checkJson (data, size))
        return {};
    // Cannot be negative here, since checkJson has just accepted the same bytes.
    const auto length = wellFormedUtf8Length (data, size);
    return juce::JSON::parse (juce::String::fromUTF8 (static_cast<const char*> (data), static_cast<int> (length)));
}

// The size passed on is in bytes, not characters: "é" is one character but two bytes.
juce::var parseUntrustedJson (const juce::String& text)
{
    // A juce::String may hold any bytes it was built from; check the bytes themselves.
    return parseUntrustedJson (text.toRawUTF8(), text.getNumBytesAsUTF8());
}

juce::var readUntrustedJsonFile (const juce::File& file, juce::int64 maximumBytes)
{
    const auto data = readUserFile (file, maximumBytes);
    // An unreadable file and an empty one both give a void var.
    if (! data || data->getSize() == 0)
        return {};

    const auto* bytes = static_cast<const char*> (data->getData());
    std::size_t size = data->getSize();
    // The mark is well-formed UTF-8 and would pass the check, so it has to be removed before the
    // text reaches the parser.
    if (size >= 3 && std::string_view (bytes, 3) == "\xef\xbb\xbf")
    {
        bytes += 3;
        size -= 3;
    }
    return parseUntrustedJson (bytes, size);
}
} // namespace kolvar
