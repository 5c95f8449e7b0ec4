// kolvar-library: writes a Kolvar Electric sample library (all five guitars by default), synthetic
// or played from the recorded guitars of a SoundFont.

#include "LibraryWriter.h"

#include "samples/ElectricSampleLibrary.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <unistd.h>

namespace
{
// Printed by --help and after an unexpected argument. It repeats option names and the seed's range
// from main, so a change there belongs here too.
const char* const usage =
    "Usage: kolvar-library [options] [folder]\n"
    "Writes a sample library for Kolvar Electric: synthetic, or recorded guitars from a SoundFont.\n"
    "\n"
    "  folder           the Samples folder to write; without it the library goes to the user's\n"
    "                   data folder (Kolvar Audio/Kolvar Electric/Samples) and is remembered in\n"
    "                   samples.path, where the plug-in finds it\n"
    "  --seconds S      length of a sustained note, 0.005 to 30 (default 2.5); for recorded guitars the\n"
    "                   longest a note may ring (default: every note rings until it has decayed)\n"
    "  --small          very short recordings (0.03 s), complete in every other way\n"
    "  --guitars LIST   comma-separated: archtop, humbucker, s-style, t-style, t-style-bridge,\n"
    "                   t-style-neck, sg-lead, all (default all)\n"
    "  --seed N         seed of the synthesis and of the takes' variations, 0 to 4294967295 (default 1)\n"
    "  --soundfont F    play every recording from the SoundFont file F (default: Debian's\n"
    "                   /usr/share/sounds/sf2/FluidR3_GM.sf2 when it is installed)\n"
    "  --synthetic      synthesise the recordings even where the SoundFont is installed\n"
    "  --threads N      worker threads (default: one per core)\n"
    "  --remember       record the folder in samples.path\n"
    "  --force          write even when the folder already holds this library, or replace a\n"
    "                   library recorded from a SoundFont with the synthetic one\n";

// Debian's General MIDI SoundFont (fluid-soundfont-gm): played from when no other is named.
const char* const installedSoundFont = "/usr/share/sounds/sf2/FluidR3_GM.sf2";

// The whole trimmed text must be a number: "2.5" passes, "2.5s" stops at the s and is refused.
// errno is cleared first because strtod sets it on a range error but does not reset it on success.
// `value` may be overwritten even when the result is false, and its range is left to the caller.
bool parseDouble (const juce::String& text, double& value)
{
    const auto raw = text.trim();
    if (raw.isEmpty())
        return false;
    char* end = nullptr;
    errno = 0;
    value = std::strtod (raw.toRawUTF8(), &end);
    return errno == 0 && end != nullptr && *end == 0;
}

// Digits only, so signs, "1.5" and "1e3" are refused before strtoll sees them. A number too long
// for long long is caught through errno, one outside low to high by the comparison: with a limit
// of 256, "300" parses but fails.
bool parseInteger (const juce::String& text, long long low, long long high, long long& value)
{
    const auto raw = text.trim();
    if (raw.isEmpty() || ! raw.containsOnly ("0123456789"))
        return false;
    char* end = nullptr;
    errno = 0;
    value = std::strtoll (raw.toRawUTF8(), &end, 10);
    return errno == 0 && *end == 0 && value >= low && value <= high;
}

// The Samples folder beside the samples.path file.
juce::File defaultRoot()
{
    return acoustic::SampleLibrary::samplesPathFile().getSiblingFile ("Samples");
}

// The path goes to a temporary file that then replaces the real one, so a failed write leaves the
// old record in place. The temporary file is made beside its target, which is why the folder has
// to exist first.
bool remember (const juce::File& root)
{
    const auto file = acoustic::SampleLibrary::samplesPathFile();
    if (! file.getParentDirectory().createDirectory())
        return false;
    juce::TemporaryFile temporary (file);
    return temporary.getFile().replaceWithText (root.getFullPathName(), false, false, nullptr)
        && temporary.overwriteTargetFileWithTemporary();
}

// What wrote a library: the options and the writer itself, so that a rebuilt writer writes anew.
juce::String stampFor (const kolvar::library::Options& options)
{
    // Size and modification time stand for the program's version. The thread count is not part of
    // the stamp, so changing it alone does not cause a rewrite.
    const auto writer = juce::File::getSpecialLocation (juce::File::currentExecutableFile);
    // recordedFrom cuts the font's path out between " soundfont=" and the last " size=", so these
    // keys and their order have to stay in step with it.
    return "kolvar-library writer=" + juce::String (writer.getSize()) + "@"
         + juce::String (writer.getLastModificationTime().toMilliseconds()) + " seconds=" + juce::String (options.seconds, 6) + " guitars=" + juce::String (options.guitars)
         + " seed=" + juce::String (options.seed)
         + (options.soundFont != juce::File() ? " soundfont=" + options.soundFont.getFullPathName() + " size="
                                                    + juce::String (options.soundFont.getSize()) : juce::String());
}

// The SoundFont a stamp says the library was played from; empty for a synthetic library.
juce::String recordedFrom (const juce::String& stamp)
{
    if (! stamp.contains (" soundfont="))
        return {};
    // The last " size=" is the right one, as the path may hold that text itself: " soundfont=/a
    // size=b.sf2 size=100" gives "/a size=b.sf2".
    return stamp.fromFirstOccurrenceOf (" soundfont=", false, false).upToLastOccurrenceOf (" size=", false, false);
}

// Counts the .wav files in the folder and below it, whoever wrote them, so a stray one makes the
// count differ from the expected number.
int countRecordings (const juce::File& root)
{
    int count = 0;
    for (const auto& entry : juce::RangedDirectoryIterator (root, true, "*.wav", juce::File::findFiles, juce::File::FollowSymlinks::noCycles))
    {
        juce::ignoreUnused (entry);
        ++count;
    }
    return count;
}

// Returns the exit status too, so main can print and leave in one statement.
int fail (const juce::String& message)
{
    std::cerr << "kolvar-library: " << message << "\n";
    return 2;
}
} // namespace

int main (int argc, char** argv)
{
    kolvar::library::Options options;
    // lengthGiven tells a length that was asked for from the default in options.seconds; the
    // choice of length for recorded guitars depends on it.
    bool rememberIt = false, force = false, synthetic = false, lengthGiven = false;
    juce::String folder;

    for (int i = 1; i < argc; ++i)
    {
        const juce::String arg = juce::String::fromUTF8 (argv[i]);
        // Takes the next argument and moves i past it, so the loop does not read it as an option.
        // It is not looked at here: in "--guitars --small" the text "--small" becomes the list.
        const auto value = [&] (juce::String& out)
        {
            if (i + 1 >= argc)
                return false;
            out = juce::String::fromUTF8 (argv[++i]);
            return true;
        };
        juce::String text;

        if (arg == "--help" || arg == "-h")
        {
            std::cout << usage;
            return 0;
        }
        if (arg == "--seconds")
        {
            if (! value (text) || ! parseDouble (text, options.seconds))
                return fail ("--seconds needs a number.");
            lengthGiven = true;
        }
        else if (arg == "--small")
        {
            // The same field as --seconds sets, so the later of the two on the command line wins.
            options.seconds = 0.03;
            lengthGiven = true;
        }
        else if (arg == "--soundfont")
        {
            if (! value (text) || text.trim().isEmpty())
                return fail ("--soundfont needs a SoundFont file (.sf2).");
            // A relative path is resolved against the working directory, an absolute one is taken
            // as it is.
            options.soundFont = juce::File::getCurrentWorkingDirectory().getChildFile (text);
        }
        else if (arg == "--synthetic")
            synthetic = true;
        else if (arg == "--guitars")
        {
            // The assignment sits inside the condition: a result of 0 counts as a bad list.
            if (! value (text) || (options.guitars = kolvar::library::parseGuitars (text)) == 0)
                return fail ("--guitars takes a comma-separated list of archtop, humbucker, s-style, t-style, "
                             "t-style-bridge, t-style-neck, sg-lead or all.");
        }
        else if (arg == "--seed")
        {
            long long seed = 0;
            if (! value (text) || ! parseInteger (text, 0, 4294967295LL, seed))
                return fail ("--seed needs a whole number from 0 to 4294967295.");
            // The upper limit above is 2^32 - 1, so the cast loses nothing.
            options.seed = static_cast<juce::uint32> (seed);
        }
        else if (arg == "--threads")
        {
            long long threads = 0;
            if (! value (text) || ! parseInteger (text, 1, 256, threads))
                return fail ("--threads needs a whole number from 1 to 256.");
            options.threads = static_cast<int> (threads);
        }
        else if (arg == "--remember")
            rememberIt = true;
        else if (arg == "--force")
            force = true;
        else if (arg.startsWith ("-") || folder.isNotEmpty())
            return fail ("unexpected argument \"" + arg + "\".\n\n" + usage);
        else
            folder = arg;
    }

    // A second folder has already been refused in the loop, so this is the case where none, or an
    // empty one, was given.
    if (folder.isEmpty())
    {
        options.root = defaultRoot();
        rememberIt = true;
    }
    else
    {
        options.root = juce::File::getCurrentWorkingDirectory().getChildFile (folder);
    }

    // Has to come before the installed SoundFont is filled in: up to here a set soundFont means
    // that the user named one.
    if (synthetic && options.soundFont != juce::File())
        return fail ("--synthetic and --soundfont exclude each other.");
    if (! synthetic && options.soundFont == juce::File() && juce::File (installedSoundFont).existsAsFile())
        options.soundFont = juce::File (installedSoundFont);
    // Recorded notes ring as long as their register needs unless a length was asked for.
    if (options.soundFont != juce::File() && ! lengthGiven)
        options.seconds = kolvar::library::maximumSeconds;

    // Runs once folder, SoundFont and length have their final values, and before anything is
    // written.
    if (const auto problem = kolvar::library::checkOptions (options); problem.isNotEmpty())
        return fail (problem);

    // Only a warning: the library is still written with the guitars that were chosen.
    if (const auto warning = kolvar::library::requiredGuitarsWarning (options.guitars); warning.isNotEmpty())
        std::cerr << "kolvar-library: warning: " << warning << "\n";

    // A folder without this file gives an empty stamp, which never equals the one stampFor builds.
    const auto stampFile = options.root.getChildFile ("kolvar-library.txt");
    const auto stamp = stampFile.loadFileAsString();
    const auto expected = kolvar::library::fileCount (options.guitars);
    // The stamp alone is not enough: if a recording was deleted since, the count differs and the
    // library is written again. The count comes last because it walks the folder.
    if (! force && stamp == stampFor (options) && countRecordings (options.root) == expected)
    {
        std::cout << options.root.getFullPathName() << " already holds this library (" << expected << " recordings).\n";
        // Nothing needs writing, but the folder may still have to be recorded, for instance when
        // --remember is given for a library that already exists.
        if (rememberIt && ! remember (options.root))
            return fail ("cannot write " + acoustic::SampleLibrary::samplesPathFile().getFullPathName());
        return 0;
    }

    // Recorded guitars are not replaced by synthetic ones unless asked for in so many words.
    if (const auto font = recordedFrom (stamp); ! force && font.isNotEmpty() && options.soundFont == juce::File()
                                                 && countRecordings (options.root) > 0)
        return fail (options.root.getFullPathName() + " holds guitars recorded from " + font
                     + "; not replacing them with synthetic ones. Give --soundfont to rewrite them recorded, "
                       "or --force to replace them.");

    // The bar redraws its line with carriage returns, which would clutter a log or a pipe.
    const bool terminal = isatty (STDOUT_FILENO) != 0;
    if (terminal)
        options.progress = [] (int done, int total)
        {
            constexpr int width = 40;
            // 50 of 200 recordings fill 50 * 40 / 200 = 10 of the 40 places and show 25%. A total
            // of 0 shows a full bar instead of dividing by it.
            const int filled = total > 0 ? done * width / total : width;
            std::printf ("\r  [%s%s] %3d%%  %d/%d recordings", std::string (static_cast<size_t> (filled), '#').c_str(),
                         std::string (static_cast<size_t> (width - filled), ' ').c_str(), total > 0 ? done * 100 / total : 100,
                         done, total);
            // The line has no newline at its end, so a buffered stdout could hold it back.
            std::fflush (stdout);
        };

    const auto started = juce::Time::getMillisecondCounterHiRes();
    kolvar::library::Summary summary;
    const auto result = kolvar::library::writeLibrary (options, &summary);
    if (terminal)
        std::printf ("\n");
    if (result.failed())
        return fail (result.getErrorMessage());

    // Reached only after writeLibrary has succeeded, so a failed run does not leave the stamp of a
    // library it did not finish.
    stampFile.replaceWithText (stampFor (options), false, false, nullptr);
    // Comes last, so samples.path is not pointed at a new folder before its library has been
    // written.
    if (rememberIt && ! remember (options.root))
        return fail ("cannot write " + acoustic::SampleLibrary::samplesPathFile().getFullPathName());

    // MB means 10^6 bytes here. The time runs from just before writeLibrary and includes the stamp
    // and samples.path.
    std::cout << "Wrote " << summary.files
              << (options.soundFont != juce::File() ? " recordings played from " + options.soundFont.getFileName() : juce::String (" synthetic recordings"))
              << " (" << juce::String (static_cast<double> (summary.bytes) / 1.0e6, 1) << " MB) to "
              << options.root.getFullPathName() << " in " << juce::String ((juce::Time::getMillisecondCounterHiRes() - started) / 1000.0, 1)
              << " s" << (rememberIt ? "; remembered in samples.path" : "") << ".\n";
    return 0;
}
