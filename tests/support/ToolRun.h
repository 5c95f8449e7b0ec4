#pragma once

#include <juce_core/juce_core.h>

#include <cerrno>
#include <csignal>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace kolvar::testing
{
// A project tool run as a separate program, the way the README and users run it.
struct ToolRun
{
    int exitCode = -1;     // -1 when the program did not start, did not finish in time or ended by a signal
    int signal = 0;        // the signal that ended it (a crash, or a kill), else 0
    juce::String output;   // standard output and error together
};

// A tool started in the background, its output thrown away, for tests that signal it.
class BackgroundTool
{
public:
    BackgroundTool (const juce::File& tool, juce::StringArray args, int outputFd = -1)
    {
        args.insert (0, tool.getFullPathName());
        std::vector<std::string> owned;
        for (const auto& a : args)
            owned.push_back (a.toStdString());
        std::vector<char*> argv;
        for (auto& a : owned)
            argv.push_back (a.data());
        argv.push_back (nullptr);

        pid = fork();
        if (pid == 0)
        {
            const int sink = outputFd >= 0 ? outputFd : open ("/dev/null", O_WRONLY);
            dup2 (sink, STDOUT_FILENO);
            dup2 (sink, STDERR_FILENO);
            // The test process may block signals for its own threads; the tool starts as a shell would start it.
            sigset_t none;
            sigemptyset (&none);
            sigprocmask (SIG_SETMASK, &none, nullptr);
            execve (argv[0], argv.data(), environ);
            _exit (127);
        }
    }

    ~BackgroundTool()
    {
        if (pid > 0 && ! finished)
        {
            ::kill (pid, SIGKILL);
            wait (0);
        }
    }

    bool started() const noexcept { return pid > 0; }
    void signal (int number) { ::kill (pid, number); }

    // Waits up to `timeoutMs` (0: not at all) for the tool to end; false while it still runs.
    bool wait (int timeoutMs)
    {
        const auto end = juce::Time::getMillisecondCounterHiRes() + timeoutMs;
        for (;;)
        {
            int status = 0;
            const auto done = waitpid (pid, &status, WNOHANG);
            if (done == pid)
            {
                finished = true;
                exitCode = WIFEXITED (status) ? WEXITSTATUS (status) : -1;
                endedBy = WIFSIGNALED (status) ? WTERMSIG (status) : 0;
                return true;
            }
            if (done < 0 || juce::Time::getMillisecondCounterHiRes() >= end)
                return false;
            juce::Thread::sleep (5);
        }
    }

    pid_t pid = -1;
    bool finished = false;
    int exitCode = -1, endedBy = 0;
};

inline ToolRun runTool (const juce::File& tool, juce::StringArray args, int timeoutMs = 120000)
{
    ToolRun run;
    int pipeEnds[2] {};
    if (pipe2 (pipeEnds, O_CLOEXEC) != 0)
    {
        run.output = "could not start " + tool.getFullPathName();
        return run;
    }
    BackgroundTool process (tool, std::move (args), pipeEnds[1]);
    close (pipeEnds[1]);
    if (! process.started())
    {
        close (pipeEnds[0]);
        run.output = "could not start " + tool.getFullPathName();
        return run;
    }

    juce::MemoryOutputStream collected;
    const auto end = juce::Time::getMillisecondCounterHiRes() + timeoutMs;
    for (;;)
    {
        const auto left = static_cast<int> (end - juce::Time::getMillisecondCounterHiRes());
        if (left <= 0)
            break;
        pollfd readable { pipeEnds[0], POLLIN, 0 };
        const int ready = poll (&readable, 1, left);
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready <= 0)
            break;
        char chunk[4096];
        const auto got = read (pipeEnds[0], chunk, sizeof (chunk));
        if (got <= 0)
            break; // the tool closed its output: it has ended
        collected.write (chunk, static_cast<size_t> (got));
    }
    close (pipeEnds[0]);
    run.output = collected.toUTF8();

    const auto left = static_cast<int> (end - juce::Time::getMillisecondCounterHiRes());
    if (! process.wait (juce::jmax (0, left) + 1000))
    {
        run.output << "\n(still running after " << timeoutMs << " ms: killed)";
        return run;
    }
    run.exitCode = process.exitCode;
    run.signal = process.endedBy;
    if (run.signal != 0)
        run.output << "\n(ended by signal " << run.signal << ")";
    return run;
}
} // namespace kolvar::testing
