/*
 * Opens regular files without waiting on pipes and reads them in chunks. UserFile::open judges the
 * descriptor it got rather than the path, and from then on the UserFile owns that descriptor until
 * it is moved from or destroyed. The readUserFile functions build on it: they compare the size
 * with the limit before allocating, then read that many bytes. Failures come back as a message in
 * `problem`, not as exceptions.
 */
#include "shared/UserFile.h"

#include <cerrno>
#include <cstring>
#include <utility>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kolvar
{
namespace
{
    // An empty string means a regular file; open() and whatIsNotAFile() rely on that.
    juce::String describeType (mode_t mode)
    {
        if (S_ISREG (mode))
            return {};
        if (S_ISFIFO (mode))
            return "a named pipe";
        if (S_ISCHR (mode) || S_ISBLK (mode))
            return "a device";
        if (S_ISSOCK (mode))
            return "a socket";
        if (S_ISDIR (mode))
            return "a folder";
        return "not a regular file";
    }

    juce::String systemError (int error)
    {
        return juce::String::fromUTF8 (std::strerror (error));
    }
} // namespace

std::optional<UserFile> UserFile::open (const juce::File& file, juce::String& problem)
{
    // O_NONBLOCK makes opening a pipe without a writer return at once; the type is checked on
    // what was opened, so a file swapped for a pipe after a check is still caught.
    const int fd = ::open (file.getFullPathName().toRawUTF8(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0)
    {
        problem = systemError (errno);
        return std::nullopt;
    }
    struct stat info {};
    if (fstat (fd, &info) != 0)
    {
        // The message is made before the close, which may change errno. No UserFile exists yet, so
        // each early return has to close the descriptor itself.
        problem = systemError (errno);
        ::close (fd);
        return std::nullopt;
    }
    if (const auto type = describeType (info.st_mode); type.isNotEmpty())
    {
        problem = type + ", not a file";
        ::close (fd);
        return std::nullopt;
    }
    // Regular files ignore O_NONBLOCK on Linux, but not every system's network files do.
    if (const int flags = fcntl (fd, F_GETFL); flags >= 0)
        fcntl (fd, F_SETFL, flags & ~O_NONBLOCK);
    // The size is the one at opening; later growth of the file is not noticed.
    return UserFile (fd, static_cast<juce::int64> (info.st_size));
}

// -1 marks an object without a descriptor, so the moved-from one closes nothing.
UserFile::UserFile (UserFile&& other) noexcept : fd (std::exchange (other.fd, -1)), length (other.length) {}

UserFile& UserFile::operator= (UserFile&& other) noexcept
{
    // Without this test a self-move would close the descriptor and then keep its number.
    if (this != &other)
    {
        if (fd >= 0)
            ::close (fd);
        fd = std::exchange (other.fd, -1);
        length = other.length;
    }
    return *this;
}

UserFile::~UserFile()
{
    if (fd >= 0)
        ::close (fd);
}

bool UserFile::read (void* destination, size_t bytes, juce::String& problem, const std::function<bool (size_t)>& keepGoing)
{
    auto* out = static_cast<char*> (destination);
    size_t done = 0;
    while (done < bytes)
    {
        if (keepGoing && ! keepGoing (done))
        {
            problem = "reading was stopped";
            return false;
        }
        const auto chunk = std::min (chunkBytes, bytes - done);
        // pread takes its own offset, so every call of read() starts at the beginning of the file.
        // For 2.5 MiB with full chunks, keepGoing is asked at 0, 1048576 and 2097152.
        const auto got = ::pread (fd, out + done, chunk, static_cast<off_t> (done));
        if (got < 0)
        {
            // A signal interrupted the call before any data came; the chunk is tried again, after
            // asking keepGoing once more.
            if (errno == EINTR)
                continue;
            problem = systemError (errno);
            return false;
        }
        // Zero means the end of the file; without this exit the loop would never finish.
        if (got == 0)
        {
            problem = "the file became shorter while it was read";
            return false;
        }
        // pread may deliver less than the chunk, so only what arrived is counted.
        done += static_cast<size_t> (got);
    }
    return true;
}

std::optional<juce::MemoryBlock> readUserFile (const juce::File& file, juce::int64 maximumBytes, juce::String& problem)
{
    auto opened = UserFile::open (file, problem);
    if (! opened)
        return std::nullopt;
    const auto length = opened->size();
    // A file of exactly maximumBytes is accepted.
    if (length > maximumBytes)
    {
        problem = "larger than " + juce::File::descriptionOfSizeInBytes (maximumBytes);
        return std::nullopt;
    }
    juce::MemoryBlock data (static_cast<size_t> (length));
    if (! opened->read (data.getData(), data.getSize(), problem))
        return std::nullopt;
    return data;
}

std::optional<juce::MemoryBlock> readUserFile (const juce::File& file, juce::int64 maximumBytes)
{
    juce::String ignored;
    return readUserFile (file, maximumBytes, ignored);
}

// Any failure of the stat gives an empty string, not just a missing path. With followLink false, a
// symbolic link itself is "not a regular file".
juce::String whatIsNotAFile (const juce::File& file, bool followLink)
{
    struct stat info {};
    const auto path = file.getFullPathName().toRawUTF8();
    if ((followLink ? ::stat (path, &info) : ::lstat (path, &info)) != 0)
        return {};
    return describeType (info.st_mode);
}
} // namespace kolvar
