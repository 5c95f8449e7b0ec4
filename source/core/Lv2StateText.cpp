/*
 * Checks the shape of a state string before JUCE decodes it, and replaces the caller's block only
 * once the decoded size matches the count.
 */
#include "core/Lv2StateText.h"

namespace kolvar
{
bool decodeLv2StateText (const juce::String& text, juce::MemoryBlock& block)
{
    const auto dot = text.indexOfChar ('.');
    const auto count = text.substring (0, dot);
    // A missing stop gives -1 and fails here; nine digits always fit size_t.
    if (dot < 1 || dot > 9 || ! count.containsOnly ("0123456789"))
        return false;
    const auto bytes = static_cast<size_t> (count.getLargeIntValue());
    if (bytes > maximumLv2StateBytes)
        return false;
    // JUCE writes one character per six bits, rounded up, each from its table ('+' to 'z').
    const auto characters = text.substring (dot + 1);
    // One byte needs (8 + 5) / 6 = 2 characters, three bytes need 4.
    if (static_cast<size_t> (characters.length()) != (bytes * 8 + 5) / 6)
        return false;
    for (const auto c : characters)
        if (! (c == '+' || c == '.' || (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z')))
            return false;
    juce::MemoryBlock decoded;
    if (! decoded.fromBase64Encoding (text) || decoded.getSize() != bytes)
        return false;
    block = std::move (decoded);
    return true;
}
} // namespace kolvar
