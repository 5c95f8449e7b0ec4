#pragma once

#include <juce_core/juce_core.h>

#include <atomic>

namespace kolvar::testing
{
// A folder holding one regular file whose reads never return until released: what a recording
// on a hung network share does. With Hang::everything nothing in it answers, not even the look
// whether it exists: what a share does whose server has gone. It is a small FUSE file system served by a child process (it
// needs /dev/fuse and the right to mount, as root has). Reads of the file block in the kernel,
// as they do on a stalled share: no signal gets a reader out, only an answer. Should the test
// process die, the server dies with it and the waiting reads fail, so nothing stays hung.
class StallingFolder
{
public:
    enum class Hang { reads, everything };

    // Mounts over `folder` (created if needed) with one file `name` of `size` bytes.
    StallingFolder (const juce::File& folder, const juce::String& name, juce::int64 size = 100000, Hang hang = Hang::reads);
    ~StallingFolder();   // answers every waiting read with an error and unmounts

    // Empty when the folder is mounted; otherwise why not (for a test's skip message).
    juce::String unavailable() const { return problem; }

    juce::File file() const { return where.getChildFile (fileName); }

    // Reads (with Hang::everything, any requests) that have reached the file system and wait for an answer.
    int waitingReads() const { return waiting != nullptr ? waiting->load() : 0; }
    // Waits (up to the given time) until at least `count` reads wait.
    bool waitForReads (int count, int milliseconds) const;

    // Answers the waiting reads, and every later one, with an I/O error.
    void release();

private:
    juce::File where;
    juce::String fileName, problem;
    int control = -1;           // to the server: 'r' releases the reads, 'e' ends it
    int server = -1;            // its process id
    std::atomic<int>* waiting = nullptr;   // shared with the server
};
} // namespace kolvar::testing
