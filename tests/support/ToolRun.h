#pragma once

#include <juce_core/juce_core.h>

namespace kolvar::testing
{
// A project tool run as a separate program, the way the README and users run it.
struct ToolRun
{
    int exitCode = -1;     // -1 when the program did not start or did not finish in time
    juce::String output;   // standard output and error together
};

inline ToolRun runTool (const juce::File& tool, juce::StringArray args, int timeoutMs = 120000)
{
    args.insert (0, tool.getFullPathName());
    juce::ChildProcess process;
    ToolRun run;
    if (! process.start (args, juce::ChildProcess::wantStdOut | juce::ChildProcess::wantStdErr))
    {
        run.output = "could not start " + tool.getFullPathName();
        return run;
    }
    run.output = process.readAllProcessOutput();
    if (! process.waitForProcessToFinish (timeoutMs))
    {
        process.kill();
        run.output << "\n(still running after " << timeoutMs << " ms: killed)";
        return run;
    }
    run.exitCode = static_cast<int> (process.getExitCode());
    return run;
}
} // namespace kolvar::testing
