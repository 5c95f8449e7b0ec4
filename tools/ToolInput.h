#pragma once

// Files named on the tools' command lines. A named pipe blocks a plain open until some writer
// comes and a device such as /dev/zero never ends: they are opened without blocking and read only
// when they are regular files of at most the size the caller allows.

#include <juce_core/juce_core.h>

#include <optional>

namespace kolvar::tools
{
// The whole file; nothing, with `problem` saying why (e.g. "a named pipe, not a file"), otherwise.
std::optional<juce::MemoryBlock> readInputFile (const juce::File& file, juce::int64 maximumBytes, juce::String& problem);
} // namespace kolvar::tools
