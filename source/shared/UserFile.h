#pragma once

#include <juce_core/juce_core.h>

#include <functional>
#include <optional>

// Files that users, other programs and network shares put into our folders. A named pipe there
// blocks a plain open until some writer comes, a device such as /dev/zero never ends, and a
// socket or a folder is no file at all: they are opened without blocking and refused unless they
// are regular files. Reads go in bounded chunks, so a reader can give up between two of them.
namespace kolvar
{
class UserFile
{
public:
    // Opens a regular file for reading; never blocks on a pipe. `problem` says why not.
    static std::optional<UserFile> open (const juce::File& file, juce::String& problem);

    UserFile (UserFile&&) noexcept;
    UserFile& operator= (UserFile&&) noexcept;
    ~UserFile();

    juce::int64 size() const noexcept { return length; }

    // Reads exactly `bytes` from the start in chunks of at most chunkBytes. Before each chunk
    // `keepGoing` (if given) is asked with the bytes read so far; false ends the read. False with
    // `problem` set when the read fails, stops or the file turns out shorter.
    static constexpr size_t chunkBytes = 1 << 20;
    bool read (void* destination, size_t bytes, juce::String& problem,
               const std::function<bool (size_t done)>& keepGoing = {});

private:
    UserFile (int descriptor, juce::int64 size) noexcept : fd (descriptor), length (size) {}
    int fd = -1;
    juce::int64 length = 0;
};

// The whole of a regular file of at most maximumBytes; nothing (with `problem` set) otherwise.
std::optional<juce::MemoryBlock> readUserFile (const juce::File& file, juce::int64 maximumBytes, juce::String& problem);
std::optional<juce::MemoryBlock> readUserFile (const juce::File& file, juce::int64 maximumBytes);

// What a path is when it is not a regular file, e.g. "a named pipe"; empty for a regular file or
// a path that does not exist. Does not follow the path's last link when `followLink` is false.
juce::String whatIsNotAFile (const juce::File& file, bool followLink = true);
} // namespace kolvar
