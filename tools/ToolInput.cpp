/*
 * Reads a whole file into memory: it opens the path, judges the descriptor by type and size, then
 * fills a block of the size found. Each failure is told through `problem` and an empty result.
 */
#include "ToolInput.h"

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kolvar::tools
{
namespace
{
juce::String kindOf (mode_t mode)
{
    if (S_ISFIFO (mode)) return "a named pipe";
    if (S_ISCHR (mode) || S_ISBLK (mode)) return "a device";
    if (S_ISSOCK (mode)) return "a socket";
    if (S_ISDIR (mode)) return "a folder";
    return "not a regular file";
}

// Closes the descriptor on every way out of the reader; the -1 of a failed open is left alone.
struct Descriptor
{
    explicit Descriptor (int value) : fd (value) {}
    ~Descriptor() { if (fd >= 0) ::close (fd); }
    const int fd;
};
} // namespace

std::optional<juce::MemoryBlock> readInputFile (const juce::File& file, juce::int64 maximumBytes, juce::String& problem)
{
    // The type is checked on what was opened, so a file swapped for a pipe after a check is still caught.
    const Descriptor opened (::open (file.getFullPathName().toRawUTF8(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
    struct stat info {};
    // A failed open skips fstat, so errno still belongs to the call that failed.
    if (opened.fd < 0 || fstat (opened.fd, &info) != 0)
    {
        problem = juce::String::fromUTF8 (std::strerror (errno));
        return std::nullopt;
    }
    if (! S_ISREG (info.st_mode))
    {
        problem = kindOf (info.st_mode) + ", not a file";
        return std::nullopt;
    }
    if (info.st_size > maximumBytes)
    {
        problem = "larger than " + juce::File::descriptionOfSizeInBytes (maximumBytes);
        return std::nullopt;
    }

    juce::MemoryBlock data (static_cast<size_t> (info.st_size));
    size_t done = 0;
    // pread may deliver less than asked, so reading goes on at `done`. An empty file never enters
    // the loop.
    while (done < data.getSize())
    {
        const auto got = ::pread (opened.fd, static_cast<char*> (data.getData()) + done, data.getSize() - done,
                                  static_cast<off_t> (done));
        if (got < 0 && errno == EINTR)
            continue;
        // 0 means the end came early; without this test the loop would never finish.
        if (got <= 0)
        {
            problem = got < 0 ? juce::String::fromUTF8 (std::strerror (errno)) : juce::String ("it became shorter while it was read");
            return std::nullopt;
        }
        done += static_cast<size_t> (got);
    }
    return data;
}
} // namespace kolvar::tools
