#pragma once

#include <juce_core/juce_core.h>

#include <atomic>
#include <functional>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kolvar::testing
{
// Runs `work` on a thread of its own; true when it ends within the time. When it does not, the
// pipe given is opened for writing and closed again, which lets a reader caught in a blocking
// open of it go on, so that the thread can be joined either way.
inline bool endsWithin (int milliseconds, const std::function<void()>& work, const juce::File& pipeToRelease = {})
{
    std::atomic<bool> done { false };
    std::thread worker ([&] { work(); done = true; });
    for (int waited = 0; waited < milliseconds && ! done; waited += 5)
        juce::Thread::sleep (5);
    const bool inTime = done;
    while (! done && pipeToRelease != juce::File())
    {
        const int writer = ::open (pipeToRelease.getFullPathName().toRawUTF8(), O_WRONLY | O_NONBLOCK);
        if (writer >= 0)
            ::close (writer);
        juce::Thread::sleep (5);
    }
    worker.join();
    return inTime;
}

// A named pipe at the place of a file (replacing what is there).
inline bool makePipe (const juce::File& file)
{
    file.deleteRecursively();
    file.getParentDirectory().createDirectory();
    return mkfifo (file.getFullPathName().toRawUTF8(), 0600) == 0;
}
} // namespace kolvar::testing
