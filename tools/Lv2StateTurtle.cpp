/*
 * Reads a Turtle text in a single pass and picks out the literals of the wanted properties and the
 * objects of the LV2 appliesTo property, without building a graph. The lexer cuts the text into
 * tokens on demand, and the reader feeds them one at a time to a state machine that keeps a stack
 * of open brackets. Subjects are checked but not kept, so a property counts wherever it stands in
 * the text. The first problem stops the pass, its message carries a byte position where the lexer
 * or the state machine refuses the text, and the results gathered so far are dropped.
 */
#include "Lv2StateTurtle.h"

#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace kolvar::tools
{
namespace
{
// Brackets open at once: the 64th is still accepted, the 65th refused.
constexpr size_t deepestNesting = 64;
// Predicates are compared as full IRIs, so it does not matter which prefix the text uses for them.
constexpr char appliesToIri[] = "http://lv2plug.in/ns/lv2core#appliesTo";
constexpr char typeIri[] = "http://www.w3.org/1999/02/22-rdf-syntax-ns#type";

// The lexer also sets "end" for a moment to mark an @ word it does not know, before it reports the
// failure.
enum class Kind
{
    end,
    iri,
    prefixedName,
    blankLabel,
    literal,
    keywordA,
    punctuation,
    prefixDirective,
    baseDirective
};

struct Token
{
    Kind kind = Kind::end;
    std::string value; // the IRI, the prefixed name, the literal's text or the punctuation mark
    bool sparqlStyle = false; // PREFIX and BASE end without a full stop
};

bool isLetter (unsigned char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool isDigit (unsigned char c) { return c >= '0' && c <= '9'; }
bool isHex (unsigned char c) { return isDigit (c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
// Wider than the grammar's name characters. The colon keeps a prefixed name or a "_:" label in one
// word, the plus sign does so for numbers such as 1e+3, and bytes from 0x80 up keep UTF-8
// sequences whole.
bool isNameByte (unsigned char c)
{
    return isLetter (c) || isDigit (c) || c >= 0x80 || c == '_' || c == '-' || c == '.' || c == ':' || c == '%' || c == '\\' || c == '+';
}

// Expects a code point up to 0x10ffff that is no surrogate, which readCodePoint checks first.
// U+20AC, for example, takes the three-byte branch and becomes e2 82 ac.
void appendUtf8 (std::string& out, juce::uint32 c)
{
    if (c < 0x80)
        out += static_cast<char> (c);
    else if (c < 0x800)
        out += { static_cast<char> (0xc0 | (c >> 6)), static_cast<char> (0x80 | (c & 0x3f)) };
    else if (c < 0x10000)
        out += { static_cast<char> (0xe0 | (c >> 12)), static_cast<char> (0x80 | ((c >> 6) & 0x3f)), static_cast<char> (0x80 | (c & 0x3f)) };
    else
        out += { static_cast<char> (0xf0 | (c >> 18)), static_cast<char> (0x80 | ((c >> 12) & 0x3f)),
                 static_cast<char> (0x80 | ((c >> 6) & 0x3f)), static_cast<char> (0x80 | (c & 0x3f)) };
}

class Lexer
{
public:
    // Keeps a view, not a copy: the text must outlive the lexer.
    explicit Lexer (std::string_view textIn) : text (textIn) {}

    // Returns true with Kind::end once the text is used up; false means a problem has been
    // written. The token is reset first, so no value or sparqlStyle flag carries over from the
    // token before.
    bool next (Token& token, juce::String& problem)
    {
        token = {};
        skipSpaceAndComments();
        if (pos >= text.size())
            return true;

        const auto c = byte (pos);
        if (c == '<')
            return readIri (token, problem);
        if (c == '"' || c == '\'')
            return readString (token, problem) && skipAnnotation (problem);
        // A full stop before a digit starts a number such as .5 and falls through to the word
        // branch. At the very end of the text byte() gives 0, so a last full stop is still
        // punctuation.
        if (c == '[' || c == ']' || c == '(' || c == ')' || c == ',' || c == ';' || (c == '.' && ! isDigit (byte (pos + 1))))
        {
            token.kind = Kind::punctuation;
            token.value = std::string (1, static_cast<char> (c));
            ++pos;
            return true;
        }
        if (c == '@')
        {
            const auto word = readWord (pos + 1);
            token.kind = word == "prefix" ? Kind::prefixDirective : word == "base" ? Kind::baseDirective : Kind::end;
            if (token.kind == Kind::end)
                return fail (problem, "@" + word + " is no Turtle directive");
            return true;
        }
        if (! isNameByte (c))
            return fail (problem, "unexpected character");
        return classifyWord (readWord (pos), token, problem);
    }

    size_t position() const noexcept { return pos; }

private:
    // Gives 0 past the end, so callers can look a few bytes ahead without a bounds check. A 0 may
    // also stand in the text itself, which is why the loops that look for the end compare pos with
    // the size.
    unsigned char byte (size_t at) const { return at < text.size() ? static_cast<unsigned char> (text[at]) : 0; }

    // The result is false in each case, so a caller can report and return in one expression.
    bool fail (juce::String& problem, const std::string& what) const
    {
        problem = juce::String::fromUTF8 (what.c_str()) + " at byte " + juce::String (static_cast<juce::int64> (pos));
        return false;
    }

    void skipSpaceAndComments()
    {
        while (pos < text.size())
        {
            const auto c = byte (pos);
            if (c == ' ' || c == '\t' || c == '\r' || c == '\n')
                ++pos;
            else if (c == '#')
                while (pos < text.size() && byte (pos) != '\n')
                    ++pos;
            else
                break;
        }
    }

    // A maximal run of name characters from `start`; a full stop at its end closes a statement instead.
    std::string readWord (size_t start)
    {
        auto end = start;
        while (end < text.size() && isNameByte (byte (end)))
            ++end;
        // Hands the full stops back: "lv2:Plugin." gives the word "lv2:Plugin" and leaves pos on
        // the full stop, which the next call returns as punctuation. One inside the word, as in
        // 1.5, stays.
        while (end > start && byte (end - 1) == '.')
            --end;
        pos = end;
        return std::string (text.substr (start, end - start));
    }

    // The order of the tests matters: "_:" has to come before the search for a colon, or blank
    // labels would pass as prefixed names. PREFIX and BASE match in any case, while "a", "true"
    // and "false" must be lower case.
    bool classifyWord (const std::string& word, Token& token, juce::String& problem)
    {
        const auto upper = juce::String (word).toUpperCase();
        token.value = word;
        // Happens when no name follows the ^^ of a datatype; next() calls this only with at least
        // one name byte at hand.
        if (word.empty())
            return fail (problem, "unexpected character");
        if (word == "a")
            token.kind = Kind::keywordA;
        else if (upper == "PREFIX" || upper == "BASE")
        {
            token.kind = upper == "PREFIX" ? Kind::prefixDirective : Kind::baseDirective;
            token.sparqlStyle = true;
        }
        else if (word == "true" || word == "false" || juce::String (word).containsOnly ("0123456789.eE+-"))
            token.kind = Kind::literal;
        else if (word.rfind ("_:", 0) == 0)
            token.kind = Kind::blankLabel;
        else if (word.find (':') != std::string::npos)
            token.kind = Kind::prefixedName;
        else
            return fail (problem, "unexpected word");
        return true;
    }

    // \uXXXX or \UXXXXXXXX after the backslash at pos, as UTF-8.
    bool readCodePoint (std::string& out, juce::String& problem)
    {
        // pos stays on the backslash until the whole escape has been accepted, so a failure
        // reports where the escape starts. Eight hex digits just fill the 32 bits of value.
        const int digits = byte (pos + 1) == 'u' ? 4 : 8;
        juce::uint32 value = 0;
        for (int i = 0; i < digits; ++i)
        {
            const auto h = byte (pos + 2 + static_cast<size_t> (i));
            if (! isHex (h))
                return fail (problem, "a broken \\u escape");
            value = value * 16 + static_cast<juce::uint32> (juce::CharacterFunctions::getHexDigitValue (h));
        }
        // Surrogates are halves of UTF-16 pairs and have no valid UTF-8 form; 0x10ffff is the last
        // Unicode code point.
        if (value > 0x10ffff || (value >= 0xd800 && value <= 0xdfff))
            return fail (problem, "an escape of no character");
        appendUtf8 (out, value);
        pos += 2 + static_cast<size_t> (digits);
        return true;
    }

    bool readIri (Token& token, juce::String& problem)
    {
        ++pos;
        std::string iri;
        for (;;)
        {
            const auto c = byte (pos);
            // Has to come before the character test below: past the end the byte reads as 0, which
            // would be reported as a forbidden character instead of a cut-off IRI.
            if (pos >= text.size())
                return fail (problem, "an IRI is cut off");
            if (c == '>')
                break;
            if (c <= 0x20 || c == '<' || c == '"' || c == '{' || c == '}' || c == '|' || c == '^' || c == '`')
                return fail (problem, "a character IRIs cannot hold");
            if (c == '\\')
            {
                if (byte (pos + 1) != 'u' && byte (pos + 1) != 'U')
                    return fail (problem, "a broken escape in an IRI");
                if (! readCodePoint (iri, problem))
                    return false;
                // readCodePoint has already moved pos past the escape.
                continue;
            }
            iri += static_cast<char> (c);
            ++pos;
        }
        ++pos;
        token.kind = Kind::iri;
        token.value = std::move (iri);
        return true;
    }

    bool readString (Token& token, juce::String& problem)
    {
        const auto quote = byte (pos);
        // An empty short string also starts with two quotes, so the third decides: "" followed by
        // a space is short and closes at once with an empty value.
        const bool longForm = byte (pos + 1) == quote && byte (pos + 2) == quote;
        pos += longForm ? 3 : 1;
        std::string value;
        for (;;)
        {
            if (pos >= text.size())
                return fail (problem, "a string is cut off");
            const auto c = byte (pos);
            // In the long form one or two quotes in a row are ordinary text, and so are line
            // breaks.
            if (c == quote && (! longForm || (byte (pos + 1) == quote && byte (pos + 2) == quote)))
            {
                pos += longForm ? 3 : 1;
                break;
            }
            if (! longForm && (c == '\n' || c == '\r'))
                return fail (problem, "a line break in a short string");
            if (c == '\\')
            {
                const auto e = byte (pos + 1);
                if (e == 'u' || e == 'U')
                {
                    if (! readCodePoint (value, problem))
                        return false;
                    continue;
                }
                // The two strings run in parallel: the letter n is at index 2 of the first, and
                // index 2 of the second holds the line feed.
                const char* const from = "tbnrf\"'\\";
                const char* const to = "\t\b\n\r\f\"'\\";
                // strchr also finds the terminating zero, so without the test for 0 a backslash
                // before a zero byte, or at the end of the text, would count as a known escape.
                const auto* found = e != 0 ? std::strchr (from, static_cast<char> (e)) : nullptr;
                if (found == nullptr)
                    return fail (problem, "a broken escape in a string");
                value += to[found - from];
                pos += 2;
                continue;
            }
            value += static_cast<char> (c);
            ++pos;
        }
        token.kind = Kind::literal;
        token.value = std::move (value);
        return true;
    }

    // A language tag or a datatype after a string.
    bool skipAnnotation (juce::String& problem)
    {
        // Checks the annotation and drops it: "x"@en and "x" give the same token. It has to follow
        // the closing quote directly, with no space between.
        if (byte (pos) == '@')
        {
            ++pos;
            if (! isLetter (byte (pos)))
                return fail (problem, "a broken language tag");
            while (isLetter (byte (pos)) || isDigit (byte (pos)) || byte (pos) == '-')
                ++pos;
            return true;
        }
        if (byte (pos) == '^' && byte (pos + 1) == '^')
        {
            pos += 2;
            // Read into a token of its own, so the literal that next() is about to return stays
            // intact. The prefix of the datatype is not looked up.
            Token datatype;
            if (byte (pos) == '<')
                return readIri (datatype, problem);
            return classifyWord (readWord (pos), datatype, problem)
                && (datatype.kind == Kind::prefixedName || fail (problem, "a datatype that is no IRI"));
        }
        return true;
    }

    std::string_view text;
    size_t pos = 0;
};

// A state machine: expect says what may come next, frames holds the brackets still open, and
// predicate is the one that the next object belongs to.
class Reader
{
public:
    // Keeps references to the wanted list and the result, so both must outlive the reader.
    Reader (std::string_view text, const juce::StringArray& wantedIn, Lv2StateTurtle& stateIn) : lexer (text), wanted (wantedIn), state (stateIn)
    {
        // These prefixes work without being declared. A directive for the same name replaces the
        // entry from there on.
        prefixes = { { "atom", "http://lv2plug.in/ns/ext/atom#" },
                     { "lv2", "http://lv2plug.in/ns/lv2core#" },
                     { "pset", "http://lv2plug.in/ns/ext/presets#" },
                     { "rdf", "http://www.w3.org/1999/02/22-rdf-syntax-ns#" },
                     { "rdfs", "http://www.w3.org/2000/01/rdf-schema#" },
                     { "state", "http://lv2plug.in/ns/ext/state#" },
                     { "xsd", "http://www.w3.org/2001/XMLSchema#" } };
    }

    bool read (juce::String& problem)
    {
        Token token;
        for (;;)
        {
            if (! lexer.next (token, problem))
                return false;
            if (token.kind == Kind::end)
            {
                // The end is accepted only between statements, so an empty text is valid and
                // yields nothing.
                if (expect == Expect::subject && frames.empty())
                    return true;
                return fail (problem, "the text ends inside a statement");
            }
            if (! step (token, problem))
                return false;
        }
    }

private:
    enum class Expect { subject, predicate, object, afterObject };

    // What has to be remembered about an open bracket in order to carry on outside it.
    struct Frame
    {
        // True for "( ... )", false for "[ ... ]"; decides which closing mark fits.
        bool collection = false;
        // True when the bracket stands where a statement's subject belongs, so that a predicate
        // follows it rather than a comma or semicolon.
        bool subject = false;
        std::string predicate; // the predicate outside, taken up again when the frame closes
    };

    // The lexer has already consumed the refused token, so the position is the one just after it.
    bool fail (juce::String& problem, const char* what) const
    {
        problem = juce::String (what) + " at byte " + juce::String (static_cast<juce::int64> (lexer.position()));
        return false;
    }

    bool isPunctuation (const Token& t, char c) const { return t.kind == Kind::punctuation && t.value.size() == 1 && t.value[0] == c; }

    // The IRI an IRI token or a prefixed name stands for.
    bool iriOf (const Token& t, std::string& iri, juce::String& problem) const
    {
        if (t.kind == Kind::iri)
        {
            iri = t.value;
            return true;
        }
        // classifyWord gives this kind only to words with a colon, so one is found here.
        // "lv2:appliesTo" splits into the prefix "lv2" and the rest, which is appended to the
        // prefix's IRI.
        const auto colon = t.value.find (':');
        const auto known = prefixes.find (t.value.substr (0, colon));
        if (known == prefixes.end())
        {
            problem = "the prefix " + juce::String::fromUTF8 (t.value.substr (0, colon + 1).c_str()) + " is not declared";
            return false;
        }
        iri = known->second;
        // Drops a backslash and keeps the byte after it, so ex:a\-b ends in a-b. Percent escapes
        // stay as written.
        for (size_t i = colon + 1; i < t.value.size(); ++i)
            if (t.value[i] != '\\' || ++i < t.value.size())
                iri += t.value[i];
        return true;
    }

    // Saves the current predicate in the new frame and starts afresh inside. A collection goes
    // straight to its objects, a blank node to its first predicate.
    bool push (bool collection, bool subject, juce::String& problem)
    {
        if (frames.size() >= deepestNesting)
            return fail (problem, "blank nodes nested too deep");
        frames.push_back ({ collection, subject, predicate });
        predicate.clear(); // inside, the outer predicate has no objects
        expect = collection ? Expect::object : Expect::predicate;
        mayEnd = false;
        return true;
    }

    // The caller has to make sure a frame is open and that the closing mark fits its kind. After a
    // bracket used as subject the statement may end at once, as in "[ ... ] .".
    void pop()
    {
        const auto frame = frames.back();
        frames.pop_back();
        predicate = frame.predicate;
        expect = frame.subject ? Expect::predicate : Expect::afterObject;
        mayEnd = frame.subject;
    }

    void record (const Token& object, juce::String& problem)
    {
        if (predicate == appliesToIri)
        {
            std::string iri;
            const bool named = (object.kind == Kind::iri || object.kind == Kind::prefixedName) && iriOf (object, iri, problem);
            // An object that is no IRI, such as a literal or a blank node, adds an empty entry, so
            // the list keeps one entry for each object in the order of the text.
            state.appliesTo.add (named ? juce::String::fromUTF8 (iri.c_str()) : juce::String());
        }
        const auto property = juce::String::fromUTF8 (predicate.c_str());
        // The wanted list holds full IRIs. Numbers, true and false are literals too and are
        // recorded as their text.
        if (object.kind == Kind::literal && wanted.contains (property))
        {
            // Must be tested before the set below, which overwrites: the last value stays and the
            // property is noted once as repeated, even if the values belong to different subjects.
            if (state.strings.containsKey (property))
                state.repeated.addIfNotAlreadyThere (property);
            state.strings.set (property, juce::String::fromUTF8 (object.value.data(), static_cast<int> (object.value.size())));
        }
    }

    // Takes the rest of the directive straight from the lexer, so the state machine stays where a
    // statement starts.
    bool directive (const Token& kind, juce::String& problem)
    {
        Token name, iri, stop;
        if (kind.kind == Kind::prefixDirective)
        {
            if (! lexer.next (name, problem))
                return false;
            // The name must have its first colon at its end: "lv2:" and ":" pass, "lv2:x" does
            // not. The kind is tested first, as it guarantees that the value is not empty for
            // back().
            if (name.kind != Kind::prefixedName || name.value.back() != ':' || name.value.find (':') != name.value.size() - 1)
                return fail (problem, "a prefix directive without a prefix");
        }
        if (! lexer.next (iri, problem))
            return false;
        if (iri.kind != Kind::iri)
            return fail (problem, "a directive without an IRI");
        // Stored without the colon, the form iriOf looks up; ":" alone is stored under the empty
        // name.
        if (kind.kind == Kind::prefixDirective)
            prefixes[name.value.substr (0, name.value.size() - 1)] = iri.value;
        // Reading on here would swallow the first token of the next statement.
        if (kind.sparqlStyle)
            return true;
        if (! lexer.next (stop, problem))
            return false;
        return isPunctuation (stop, '.') || fail (problem, "a directive without its full stop");
    }

    // Takes one token and either moves to the next state or fails. Each closing mark is checked
    // against the innermost frame, so "( ]" is refused.
    bool step (const Token& t, juce::String& problem)
    {
        std::string iri;
        switch (expect)
        {
            case Expect::subject:
                if (t.kind == Kind::prefixDirective || t.kind == Kind::baseDirective)
                    return directive (t, problem);
                if (t.kind == Kind::iri || t.kind == Kind::prefixedName || t.kind == Kind::blankLabel)
                {
                    // Resolved only to refuse an undeclared prefix; the IRI itself is not used.
                    if (t.kind == Kind::prefixedName && ! iriOf (t, iri, problem))
                        return false;
                    expect = Expect::predicate;
                    mayEnd = false;
                    return true;
                }
                if (isPunctuation (t, '['))
                    return push (false, true, problem);
                if (isPunctuation (t, '('))
                    return push (true, true, problem);
                return fail (problem, "no subject where a statement starts");

            case Expect::predicate:
                if (t.kind == Kind::iri || t.kind == Kind::prefixedName)
                {
                    if (! iriOf (t, predicate, problem))
                        return false;
                    expect = Expect::object;
                    return true;
                }
                if (t.kind == Kind::keywordA)
                {
                    predicate = typeIri;
                    expect = Expect::object;
                    return true;
                }
                // Reached for an empty "[]" and after a semicolon before the closing bracket.
                if (isPunctuation (t, ']') && ! frames.empty() && ! frames.back().collection)
                {
                    pop();
                    return true;
                }
                // A full stop is allowed here after a trailing semicolon, but not straight after a
                // plain subject, which still needs a predicate.
                if (isPunctuation (t, '.') && mayEnd && frames.empty())
                {
                    expect = Expect::subject;
                    return true;
                }
                return fail (problem, "no predicate where one belongs");

            case Expect::object:
                if (isPunctuation (t, ')') && ! frames.empty() && frames.back().collection)
                {
                    pop();
                    return true;
                }
                if (t.kind == Kind::iri || t.kind == Kind::prefixedName || t.kind == Kind::blankLabel || t.kind == Kind::literal)
                {
                    if (t.kind == Kind::prefixedName && ! iriOf (t, iri, problem))
                        return false;
                    record (t, problem);
                    // Members of a collection follow each other without commas, so another object
                    // or the closing mark may come next.
                    expect = ! frames.empty() && frames.back().collection ? Expect::object : Expect::afterObject;
                    return true;
                }
                if (isPunctuation (t, '[') || isPunctuation (t, '('))
                {
                    // Before push, which clears the predicate: the bracket itself is the object of
                    // the outer predicate. "lv2:appliesTo ( <a> <b> )" therefore adds one empty
                    // entry, and neither member is recorded as an appliesTo object.
                    record (t, problem);
                    return push (isPunctuation (t, '('), false, problem);
                }
                return fail (problem, "no object where one belongs");

            case Expect::afterObject:
                // The predicate is left as it is, so the next object belongs to it as well.
                if (isPunctuation (t, ','))
                {
                    expect = Expect::object;
                    return true;
                }
                if (isPunctuation (t, ';'))
                {
                    expect = Expect::predicate;
                    mayEnd = true;
                    return true;
                }
                if (isPunctuation (t, ']') && ! frames.empty() && ! frames.back().collection)
                {
                    pop();
                    return true;
                }
                // Reached when the last member was itself a bracket, as in "( [] )", because pop
                // leaves the state after an object.
                if (isPunctuation (t, ')') && ! frames.empty() && frames.back().collection)
                {
                    pop();
                    return true;
                }
                // With a bracket still open a full stop is refused, so a statement cannot end
                // inside one.
                if (isPunctuation (t, '.') && frames.empty())
                {
                    expect = Expect::subject;
                    return true;
                }
                return fail (problem, "no , ; or . after an object");
        }
        return false;
    }

    Lexer lexer;
    const juce::StringArray& wanted;
    Lv2StateTurtle& state;
    // From the prefix name without its colon to its IRI.
    std::map<std::string, std::string> prefixes;
    // The innermost open bracket is last.
    std::vector<Frame> frames;
    std::string predicate;
    Expect expect = Expect::subject;
    bool mayEnd = false; // a statement may end here (after ";" or a subject "[ ... ]")
};
} // namespace

bool readLv2StateTurtle (std::string_view text, const juce::StringArray& wanted, Lv2StateTurtle& state, juce::String& problem)
{
    // Clears what an earlier call left, since the reader only adds to the result.
    state = {};
    Reader reader (text, wanted, state);
    if (reader.read (problem))
        return true;
    // The reader fills the result as it goes, so a failure late in the text would otherwise leave
    // the values found before it.
    state = {};
    return false;
}
} // namespace kolvar::tools
