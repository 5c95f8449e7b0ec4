// Loads a whole sample library with the real loader and compares it with reading the same files
// raw, from a warm page cache, on one thread. The first load in this (fresh) process is reported
// apart from the repeat loads, which find the allocator and the code warm. Also reports resident
// memory after loading, and the first load's processor time over all threads and page faults.
//
// Both read the same files (the bytes the published banks hold equal the library's bytes), and
// both from the page cache: the raw read runs first, once to warm the cache and then timed. The
// raw read is what `cat` does: every byte through one reused 128 KiB buffer that stays in the
// processor's cache, at normal priority. A load must put every byte into fresh memory, which the
// kernel clears page by page before the copy, and its threads run at background priority
// (SCHED_IDLE on Linux): on cores that other work keeps busy it only gets their idle time, which
// the "cores busy" figure shows.
//
//   kolvar-library-bench [root] [--runs N]
//   kolvar-library-bench --generate [--seconds S] [--runs N]   (writes a default library to a
//                                                              temporary folder first)
// Without a root it uses the library samples.path points at.

#include "LibraryWriter.h"

#include "samples/ElectricSampleLibrary.h"

#include <sys/resource.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

namespace
{
double now() { return juce::Time::getMillisecondCounterHiRes() / 1000.0; }

juce::int64 residentBytes()
{
    std::ifstream status ("/proc/self/status");
    std::string line;
    while (std::getline (status, line))
        if (line.rfind ("VmRSS:", 0) == 0)
            return std::atoll (line.c_str() + 6) * 1024;
    return 0;
}

// Processor time of the whole process (every thread) and its minor page faults so far.
struct Usage
{
    double seconds = 0.0;
    long faults = 0;
};

Usage usage()
{
    rusage u {};
    getrusage (RUSAGE_SELF, &u);
    const auto toSeconds = [] (const timeval& t) { return static_cast<double> (t.tv_sec) + static_cast<double> (t.tv_usec) / 1.0e6; };
    return { toSeconds (u.ru_utime) + toSeconds (u.ru_stime), u.ru_minflt };
}

std::vector<juce::File> recordings (const juce::File& root)
{
    std::vector<juce::File> files;
    for (const auto* folder : { "shinyguitar/Samples", "cedarguitar", "brackfen-strat/samples", "tstyle-gpl", "sg-lead" })
        for (const auto& entry : juce::RangedDirectoryIterator (root.getChildFile (folder), true, "*.wav", juce::File::findFiles,
                                                                juce::File::FollowSymlinks::noCycles))
            files.push_back (entry.getFile());
    return files;
}

// What `cat` does: every byte through one reused buffer.
double readRaw (const std::vector<juce::File>& files, std::vector<char>& buffer)
{
    const auto started = now();
    for (const auto& file : files)
    {
        juce::FileInputStream in (file);
        while (in.read (buffer.data(), static_cast<int> (buffer.size())) > 0) {}
    }
    return now() - started;
}
} // namespace

int main (int argc, char** argv)
{
    juce::String rootPath;
    bool generate = false;
    double seconds = 2.5;
    int runs = 3;
    for (int i = 1; i < argc; ++i)
    {
        const juce::String arg (argv[i]);
        if (arg == "--generate") generate = true;
        else if (arg == "--seconds" && i + 1 < argc) seconds = juce::String (argv[++i]).getDoubleValue();
        else if (arg == "--runs" && i + 1 < argc) runs = std::max (1, juce::String (argv[++i]).getIntValue());
        else if (! arg.startsWith ("-") && rootPath.isEmpty()) rootPath = arg;
        else
        {
            std::fprintf (stderr, "usage: kolvar-library-bench [root | --generate [--seconds S]] [--runs N]\n");
            return 2;
        }
    }

    juce::TemporaryFile generated;
    juce::File root;
    if (generate)
    {
        root = generated.getFile();
        kolvar::library::Options options;
        options.root = root;
        options.seconds = seconds;
        std::printf ("writing a %.2f s library to %s ...\n", seconds, root.getFullPathName().toRawUTF8());
        if (const auto result = kolvar::library::writeLibrary (options); result.failed())
        {
            std::fprintf (stderr, "%s\n", result.getErrorMessage().toRawUTF8());
            return 1;
        }
    }
    else
    {
        if (rootPath.isEmpty())
            rootPath = acoustic::SampleLibrary::rememberedRoot();
        root = juce::File::getCurrentWorkingDirectory().getChildFile (rootPath);
    }
    if (! acoustic::SampleLibrary::isValidRoot (root))
    {
        std::fprintf (stderr, "no sample library at \"%s\" (run kolvar-library, or pass --generate)\n", root.getFullPathName().toRawUTF8());
        return 1;
    }

    const auto files = recordings (root);
    juce::int64 total = 0;
    for (const auto& file : files)
        total += file.getSize();
    const double megabytes = static_cast<double> (total) / 1.0e6;
    std::printf ("library: %s\n%zu recordings, %.1f MB\n", root.getFullPathName().toRawUTF8(), files.size(), megabytes);

    std::vector<char> buffer (1 << 17);
    readRaw (files, buffer);   // warm the page cache
    double raw = 1.0e9;
    for (int r = 0; r < runs; ++r)
        raw = std::min (raw, readRaw (files, buffer));
    buffer = {};

    setenv ("KOLVAR_ELECTRIC_SAMPLES", root.getFullPathName().toRawUTF8(), 1);
    double load = 1.0e9, first = 0.0;
    juce::int64 baseline = 0, loaded = 0, published = 0;
    Usage firstUsage;
    juce::String status;
    for (int r = 0; r < runs; ++r)
    {
        const auto before = residentBytes();
        const auto usageBefore = usage();
        const auto started = now();
        auto library = std::make_unique<acoustic::SampleLibrary>();
        while (library->loading.load())
            juce::Thread::sleep (1);
        const double took = now() - started;
        if (r > 0 || runs == 1)
            load = std::min (load, took);
        if (r == 0)
        {
            const auto usageAfter = usage();
            firstUsage = { usageAfter.seconds - usageBefore.seconds, usageAfter.faults - usageBefore.faults };
            first = took;
            baseline = before;
            loaded = residentBytes();
            status = library->status();
            for (const auto& bank : library->banks)
                if (const auto* set = bank.load())
                    published += set->bytes;
        }
    }

    std::printf ("status: %s\n", status.toRawUTF8());
    std::printf ("raw read:     %7.3f s  %8.1f MB/s\n", raw, megabytes / raw);
    std::printf ("first load:   %7.3f s  %8.1f MB/s  (%.2f of raw throughput, fresh process)\n", first, megabytes / first, raw / first);
    std::printf ("              %7.3f s of processor time (%.1f cores busy), %ld page faults\n", firstUsage.seconds,
                 firstUsage.seconds / first, firstUsage.faults);
    std::printf ("repeat load:  %7.3f s  %8.1f MB/s  (%.2f of raw throughput, best of %d)\n", load, megabytes / load, raw / load,
                 std::max (1, runs - 1));
    std::printf ("resident after load: %.1f MB = %.3f x library bytes; over the library: %.1f MB (%.1f MB before loading)\n",
                 static_cast<double> (loaded) / 1.0e6, static_cast<double> (loaded) / static_cast<double> (total),
                 static_cast<double> (loaded - total) / 1.0e6, static_cast<double> (baseline) / 1.0e6);
    std::printf ("bytes held by the published banks: %.1f MB\n", static_cast<double> (published) / 1.0e6);

    if (generate)
        root.deleteRecursively();
    return 0;
}
