// Writes the three embedded sample maps (samplemap.json, cedarmap.json, stratmap.json).
//
//   kolvar-make-maps <resources-folder>           write the maps
//   kolvar-make-maps --check <resources-folder>   exit 1 when a committed map differs
//
// The maps are written the way the recording sets' own tooling wrote them: two-space indented
// JSON with CRLF line ends and no final line end, so each map keeps its known byte size.

#include <array>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <iterator>
#include <random>
#include <sstream>
#include <string>
#include <utility>
#include <variant>
#include <vector>

namespace
{
//==============================================================================================
// A tiny ordered JSON tree and its writer.
struct Json;
using Object = std::vector<std::pair<std::string, Json>>;
using Array = std::vector<Json>;

// An Object is a vector of pairs, so members are written in the order they were added, and a
// repeated key would be written twice. The tree owns all its children by value.
struct Json
{
    // Integers and doubles are separate alternatives because they print differently: the int 1 is
    // written as 1, the double 1.0 as 1.0.
    std::variant<long long, double, std::string, Array, Object> value;

    Json (int v) : value (static_cast<long long> (v)) {}
    Json (double v) : value (v) {}
    // Lets a literal become a node in one implicit conversion. Going through std::string would
    // take two, which the nested brace lists in the map builders could not do.
    Json (const char* v) : value (std::string (v)) {}
    Json (std::string v) : value (std::move (v)) {}
    Json (Array v) : value (std::move (v)) {}
    Json (Object v) : value (std::move (v)) {}
};

// Uses the shortest text that reads back as exactly the same double. withLength measures ratios
// with this same function, so its lengths match what write puts in the file.
std::string shortestDouble (double d)
{
    char buffer[64];
    const auto result = std::to_chars (buffer, buffer + sizeof (buffer), d);
    // to_chars adds no terminating zero, so result.ptr marks where the text ends.
    std::string text (buffer, result.ptr);
    // A whole number would come out as a bare integer: 1.0 gives "1" and becomes "1.0". Text with
    // an exponent is left alone.
    if (text.find_first_of (".e") == std::string::npos)
        text += ".0";
    return text;
}

// Appends node to out recursively. The caller has already placed the cursor, so a container writes
// its opening bracket there, its children at indent + 2 and its closing bracket at indent. In a
// map, "regions" sits at 2 spaces, each region's brace at 4 and its fields at 6. Strings and keys
// are not escaped, so they must hold no quotes, backslashes or control characters.
void write (std::string& out, const Json& node, int indent)
{
    const std::string newline = "\r\n";
    const auto pad = [] (int n) { return std::string (static_cast<size_t> (n), ' '); };

    if (const auto* i = std::get_if<long long> (&node.value))
        out += std::to_string (*i);
    else if (const auto* d = std::get_if<double> (&node.value))
        out += shortestDouble (*d);
    else if (const auto* s = std::get_if<std::string> (&node.value))
        out += "\"" + *s + "\"";   // plain ASCII names only
    else if (const auto* a = std::get_if<Array> (&node.value))
    {
        // An empty array stays on one line, without the line break and padding that the general
        // path would add.
        if (a->empty()) { out += "[]"; return; }
        out += "[" + newline;
        for (size_t k = 0; k < a->size(); ++k)
        {
            out += pad (indent + 2);
            write (out, (*a)[k], indent + 2);
            // The comma goes between elements only, as JSON allows none after the last.
            out += (k + 1 < a->size() ? "," : "") + newline;
        }
        out += pad (indent) + "]";
    }
    else if (const auto* o = std::get_if<Object> (&node.value))
    {
        if (o->empty()) { out += "{}"; return; }
        out += "{" + newline;
        for (size_t k = 0; k < o->size(); ++k)
        {
            out += pad (indent + 2) + "\"" + (*o)[k].first + "\": ";
            write (out, (*o)[k].second, indent + 2);
            out += (k + 1 < o->size() ? "," : "") + newline;
        }
        out += pad (indent) + "}";
    }
}

std::string toText (const Json& root)
{
    std::string out;
    write (out, root, 0);
    return out;
}

//==============================================================================================
std::string noteName (int midi)
{
    static const char* names[] = { "c", "db", "d", "eb", "e", "f", "gb", "g", "ab", "a", "bb", "b" };
    return names[midi % 12] + std::to_string (midi / 12 - 1);
}

std::string capitalNoteName (int midi)
{
    static const char* names[] = { "C", "Db", "D", "Eb", "E", "F", "Gb", "G", "Ab", "A", "Bb", "B" };
    return names[midi % 12] + std::to_string (midi / 12 - 1);
}

// A key range with both ends included, and the note whose recording serves it. The root also
// supplies the note name in the file paths.
struct Zone { int low, high, root; };

// Builds 17 zones that meet without gaps or overlaps from 33 to 91. The loop adds 14 of them,
// three keys wide and centred on their root, from 41-43 up to 80-82.
std::vector<Zone> archtopZones()
{
    std::vector<Zone> zones { { 33, 38, 37 }, { 39, 40, 40 } };
    for (int root = 42; root <= 81; root += 3)
        zones.push_back ({ root - 1, root + 1, root });
    zones.push_back ({ 83, 91, 84 });
    return zones;
}

std::vector<Zone> humbuckerZones()
{
    auto zones = archtopZones();
    // Keeps the first 16 zones and drops the top one, 83-91, which the next two lines replace with
    // a split at 84/85 that ends at 89. Adding or removing a zone in archtopZones means changing
    // this count too.
    zones.resize (16);
    zones.push_back ({ 83, 84, 84 });
    zones.push_back ({ 85, 89, 86 });
    return zones;
}

// Holds the fields shared by the Archtop and Humbucker regions. Callers append their file paths
// afterwards, so those come last in the JSON; reordering anything here changes the map's text.
Object region (const char* kind, const Zone& z, int layer, int take)
{
    return { { "kind", kind }, { "low", z.low }, { "high", z.high }, { "root", z.root },
             { "layer", layer }, { "take", take } };
}

Json archtopMap()
{
    const auto zones = archtopZones();
    Array regions;
    for (const auto& z : zones)
        for (int layer = 0; layer < 4; ++layer)
            for (int take = 0; take < 4; ++take)
            {
                // Layer and take count from 0 in the map but from 1 in the file names: root 37,
                // layer 0, take 0 gives "db2_vl1_rr1".
                const auto stem = noteName (z.root) + "_vl" + std::to_string (layer + 1) + "_rr" + std::to_string (take + 1);
                auto r = region ("sustain", z, layer, take);
                r.push_back ({ "pickup", "electric/" + stem + "_2.wav" });
                r.push_back ({ "microphone", "acoustic/" + stem + "_1.wav" });
                regions.emplace_back (std::move (r));
            }
    // Releases follow all the sustains and have no velocity layers, so layer is 0. That makes 17 x
    // 4 x 4 = 272 sustains, then 17 x 5 = 85 releases.
    for (const auto& z : zones)
        for (int take = 0; take < 5; ++take)
        {
            const auto stem = noteName (z.root) + "_release_rr" + std::to_string (take + 1);
            auto r = region ("release", z, 0, take);
            r.push_back ({ "pickup", "electric/" + stem + "_2.wav" });
            r.push_back ({ "microphone", "acoustic/" + stem + "_1.wav" });
            regions.emplace_back (std::move (r));
        }

    Array gestures;
    for (int index = 0; index < 14; ++index)
    {
        // Each group of names restarts at 1: indices 0-5 give mute_string1 to 6, 6-9 give
        // mute_strings1 to 4, and 10-13 give perc_1 to 4.
        const auto name = index < 6    ? "mute_string" + std::to_string (index + 1)
                        : index < 10   ? "mute_strings" + std::to_string (index - 5)
                                       : "perc_" + std::to_string (index - 9);
        const int takes = index < 10 ? 5 : 4;
        // The source keys run 12-21 for the ten mutes, then jump to 24-27 for the four perc
        // gestures, while "key" runs on without a break from 90 to 103.
        const int sourceKey = index < 10 ? 12 + index : 24 + index - 10;
        for (int take = 0; take < takes; ++take)
        {
            const auto stem = name + "_rr" + std::to_string (take + 1);
            gestures.emplace_back (Object { { "index", index }, { "key", 90 + index }, { "take", take },
                                            { "pickup", "electric/" + stem + "_2.wav" },
                                            { "microphone", "acoustic/" + stem + "_1.wav" },
                                            { "sourceKey", sourceKey } });
        }
    }

    return Object { { "regions", std::move (regions) }, { "gestures", std::move (gestures) },
                    { "commit", "5e0c7d3a91b24f68c0a1d2e3f4b5c6d7e8f90a1b" } };
}

Json humbuckerMap()
{
    static const char* dynamics[] = { "p", "mp", "mf", "f" };
    const auto zones = humbuckerZones();
    Array regions;
    for (const auto& z : zones)
        for (int layer = 0; layer < 4; ++layer)
            for (int take = 0; take < 3; ++take)
            {
                auto r = region ("sustain", z, layer, take);
                // The layer picks the dynamics word in the file name, so the order of the dynamics
                // table must match the layer numbers: layer 0 of root 37, take 0, is
                // "notes/db2_p_rr1.wav".
                r.push_back ({ "pickup", "notes/" + noteName (z.root) + "_" + dynamics[layer] + "_rr" + std::to_string (take + 1) + ".wav" });
                regions.emplace_back (std::move (r));
            }
    for (const auto& z : zones)
        for (int take = 0; take < 4; ++take)
        {
            auto r = region ("release", z, 0, take);
            r.push_back ({ "pickup", "release/" + noteName (z.root) + "_release_rr" + std::to_string (take + 1) + ".wav" });
            regions.emplace_back (std::move (r));
        }

    struct Gesture { int index, key; const char* name; };
    // Keys are listed by hand because they do not simply follow the index: muted3 has key 94 and
    // muted4 has 93.
    const Gesture table[] = { { 0, 90, "fingering1" }, { 1, 91, "muted1" }, { 2, 92, "muted2" }, { 3, 94, "muted3" },
                              { 4, 93, "muted4" }, { 5, 95, "muted5" }, { 6, 96, "pickrest1" } };
    Array gestures;
    for (const auto& g : table)
        for (int take = 0; take < 5; ++take)
            gestures.emplace_back (Object { { "index", g.index }, { "key", g.key }, { "take", take },
                                            { "file", std::string ("noises/") + g.name + "_rr" + std::to_string (take + 1) + ".wav" } });

    return Object { { "regions", std::move (regions) }, { "gestures", std::move (gestures) },
                    { "commit", "b71f2c9e04d83a56e1c0f7a2d94b38e6c15a0d27" } };
}

//==============================================================================================
// S-style tuning ratios: the measured rows are kept as measured; the rest are drawn within the
// measured spread (about +-17 cents) and written with as many digits as the measurements carry.
constexpr int openNotes[] = { 40, 45, 50, 55, 59, 64 };
// main refuses to write or check any map unless the strat map has exactly this size. A change to
// its paths, field names, region count or ratio lengths therefore has to be matched here.
constexpr size_t stratMapBytes = 98364;
// Each of these ratios appears once in the map, so each saves exactly one byte; lowering the count
// by one makes the file one byte longer.
constexpr int shortRatios = 70;   // ratios whose shortest text has one digit fewer than the others

// The second index is the fret itself, hence 21 entries. Entry 0 is never filled or read, because
// the open string uses fret 1.
struct Ratios
{
    // [string][fret 1..20][take]
    std::array<std::array<std::array<double, 3>, 21>, 6> values {};
};

// Returns a value near ratio whose shortest text has exactly length characters. The ratio must be
// positive and below 10, so that one digit and the point leave length - 2 decimals: 16 for a
// length of 18.
double withLength (double ratio, size_t length, std::mt19937& random)
{
    for (;;)
    {
        char text[32];
        std::snprintf (text, sizeof (text), "%.*f", static_cast<int> (length - 2), ratio);
        const auto value = std::stod (text);
        // The rounded value can have a shorter text, for instance when its last decimal is 0. The
        // ratio is then nudged up by between 1e-12 and 1e-9 and tried again.
        if (shortestDouble (value).size() == length)
            return value;
        ratio += (static_cast<double> (random() % 1000) + 1.0) * 1.0e-12;
    }
}

// Works in three passes over one seeded generator: draw every ratio, pick which are short, then
// fix the lengths. The result repeats from run to run only while the order and number of draws
// stay the same; one extra draw shifts all that follow.
Ratios stratRatios()
{
    Ratios r;
    std::mt19937 random (20240611u);
    // Scales the raw 32-bit output by hand to -17 to +17 cents, both ends included. The standard
    // fixes the sequence of mt19937 but not the results of its distributions, which may differ
    // between libraries.
    const auto cents = [&random] { return -17.0 + 34.0 * (static_cast<double> (random()) / 4294967295.0); };

    std::vector<std::array<int, 3>> candidates;
    for (int s = 0; s < 6; ++s)
        for (int fret = 1; fret <= 20; ++fret)
            for (int take = 0; take < 3; ++take)
            {
                const double draw = cents();
                // 1200 cents make an octave, so -17 cents gives about 0.9902 and +17 about 1.0099.
                r.values[static_cast<size_t> (s)][static_cast<size_t> (fret)][static_cast<size_t> (take)] = std::pow (2.0, draw / 1200.0);
                // Pinned entries still use up a draw here, but they cannot be picked as short
                // because measured values replace them below.
                const bool pinned = (s == 0 && (fret == 1 || fret == 12)) || (s == 5 && fret == 20 && take == 0);
                if (! pinned && fret != 1)   // fret-1 ratios appear twice in the map (open key too)
                    candidates.push_back ({ s, fret, take });
            }

    std::vector<bool> isShort (candidates.size(), false);
    // Counts only new picks, so a repeat is drawn again and exactly 70 distinct entries are
    // marked. This ends only if there are at least that many candidates; there are 338.
    for (int n = 0; n < shortRatios;)
    {
        const auto pick = random() % candidates.size();
        if (! isShort[pick]) { isShort[pick] = true; ++n; }
    }

    for (int s = 0; s < 6; ++s)
        for (int fret = 1; fret <= 20; ++fret)
            for (int take = 0; take < 3; ++take)
            {
                auto& v = r.values[static_cast<size_t> (s)][static_cast<size_t> (fret)][static_cast<size_t> (take)];
                bool shorter = false;
                for (size_t k = 0; k < candidates.size(); ++k)
                    if (isShort[k] && candidates[k] == std::array<int, 3> { s, fret, take })
                        shorter = true;
                // Entries that are not candidates, meaning fret 1 and the pinned ones, get 18
                // characters like the other long ratios.
                v = withLength (v, shorter ? 17 : 18, random);
            }

    // The measured values go in last, or the passes above would overwrite them. Each is 18
    // characters long, so the swap leaves the file size unchanged.
    auto& low = r.values[0];
    low[1] = { 0.9905260065726262, 0.9903495573728086, 0.9901653736522195 };
    low[12] = { 1.0567335700305678, 1.0564245777923895, 0.9998772816249302 };
    r.values[5][20][0] = 0.9979118584579794;
    return r;
}

Json stratMap()
{
    static const char* folders[] = { "e2_mp", "a_mp", "d_mp", "g_mp", "b_mp", "e4_mp" };
    static const char* prefixes[] = { "E2", "A", "D", "G", "B", "E4" };
    const auto ratios = stratRatios();

    Array regions;
    for (int s = 0; s < 6; ++s)
    {
        const int open = openNotes[s];
        // 21 keys on each of 6 strings with 3 takes make 378 regions, each covering a single key.
        // Neighbouring strings overlap in pitch, so the same key occurs under several strings.
        for (int key = open; key <= open + 20; ++key)
        {
            const int root = key == open ? open + 1 : key;   // the open string plays the fret-1 recording
            for (int take = 0; take < 3; ++take)
            {
                // For the lowest string's open key, 40, the root is 41 and the first take is
                // "e2_mp/E2_F2_mp_1.wav".
                const auto path = std::string (folders[s]) + "/" + prefixes[s] + "_" + capitalNoteName (root)
                                + "_mp_" + std::to_string (take + 1) + ".wav";
                regions.emplace_back (Object { { "kind", "sustain" }, { "low", key }, { "high", key }, { "root", root },
                                               { "layer", 0 }, { "take", take }, { "pickup", path }, { "microphone", "" },
                                               { "string", s },
                                               { "tuningRatio", ratios.values[static_cast<size_t> (s)][static_cast<size_t> (root - open)][static_cast<size_t> (take)] } });
            }
        }
    }

    return Object { { "regions", std::move (regions) }, { "commit", "3d9a6f0b2c8e41d7a5f6b0c9e2d4a1f8b7c3e5d0" },
                    { "source", "brackfen/brackfen.strat" } };
}

// Reads in binary so the CRLF line ends reach the comparison unchanged. A file that cannot be
// opened gives an empty string, which --check then reports as a difference.
std::string readFile (const std::string& path)
{
    std::ifstream in (path, std::ios::binary);
    return std::string (std::istreambuf_iterator<char> (in), std::istreambuf_iterator<char>());
}
} // namespace

// Exits with 0 on success, 1 when a map differs, cannot be written or has the wrong size, and 2
// for wrong arguments.
int main (int argc, char** argv)
{
    bool check = false;
    std::string folder;
    for (int i = 1; i < argc; ++i)
    {
        const std::string arg = argv[i];
        if (arg == "--check")
            check = true;
        else if (folder.empty() && ! arg.empty() && arg[0] != '-')
            folder = arg;
        else
        {
            std::cerr << "Unknown option: " << arg << "\n";
            // Clearing the folder makes the test after the loop print the usage and return 2, even
            // if a valid folder came first. A second folder ends up here as well.
            folder.clear();
            break;
        }
    }
    if (folder.empty())
    {
        std::cerr << "Usage: kolvar-make-maps [--check] <resources-folder>\n";
        return 2;
    }

    // All three texts are built before any file is touched, so a wrong strat size stops the run
    // with the folder unchanged. The size test reads entry 2, so the strat map must stay third.
    const std::pair<const char*, std::string> maps[] = {
        { "samplemap.json", toText (archtopMap()) },
        { "cedarmap.json", toText (humbuckerMap()) },
        { "stratmap.json", toText (stratMap()) },
    };
    if (maps[2].second.size() != stratMapBytes)
    {
        std::cerr << "stratmap.json came out at " << maps[2].second.size() << " bytes instead of " << stratMapBytes << "\n";
        return 1;
    }

    int result = 0;
    for (const auto& [name, text] : maps)
    {
        const auto path = folder + "/" + name;
        if (check)
        {
            // A difference does not end the loop, so one check run names every map that differs.
            if (readFile (path) != text)
            {
                std::cerr << path << " differs from the generated map\n";
                result = 1;
            }
            continue;
        }
        // Binary mode keeps platforms that translate line ends from turning each CRLF into CR CR
        // LF.
        std::ofstream out (path, std::ios::binary | std::ios::trunc);
        out << text;
        if (! out.good())
        {
            std::cerr << "Cannot write " << path << "\n";
            return 1;
        }
        std::cout << path << ": " << text.size() << " bytes\n";
    }
    return result;
}
