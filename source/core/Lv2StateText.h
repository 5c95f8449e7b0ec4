#pragma once

#include <juce_core/juce_core.h>

// The plug-in's own state as JUCE's LV2 client stores it in one string property: the byte count
// in decimal, a full stop, then JUCE's base64 characters. JUCE's reader takes the count with
// getIntValue, so "-1." or 4000000000 size a block near 2^64 and the std::bad_alloc leaves the
// plug-in through the host's C callback. The LV2 client is built from a copy of JUCE's with its
// read replaced by this one (see CMakeLists.txt).
namespace kolvar
{
// Our states are a few kilobytes; hosts never store more than this for us.
constexpr size_t maximumLv2StateBytes = 16 * 1024 * 1024;

// Decodes the text into the block when the count is plain decimal digits of at most
// maximumLv2StateBytes and exactly as many characters follow as JUCE writes for it; false (the
// block untouched) otherwise.
bool decodeLv2StateText (const juce::String& text, juce::MemoryBlock& block);
} // namespace kolvar
