// A replacement chord table given to ChordLibrary (text). Every shape it keeps stays on the neck,
// and the queries the engine makes on the audio thread answer with shapes that do too.
#include "FuzzSupport.h"

#include "core/UntrustedText.h"
#include "engine/ChordLibrary.h"

namespace
{
void checkOnTheNeck (const acoustic::ChordShape& shape)
{
    for (int s = 0; s < 6; ++s)
        KOLVAR_FUZZ_CHECK (shape.frets[s] >= -1 && shape.frets[s] <= (s == 0 || s == 5 ? 19 : 18));
    KOLVAR_FUZZ_CHECK (shape.bass >= 0 && shape.bass < 12);
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    if (size > (1u << 20))
        return -1;
    // A juce::String is only ever built from text that decodes; the byte checks themselves are
    // fuzzed through the file readers.
    const auto* text = reinterpret_cast<const char*> (data);
    if (kolvar::wellFormedUtf8Length (text, size) != static_cast<std::ptrdiff_t> (size))
        return -1;

    const acoustic::ChordLibrary library (juce::String::fromUTF8 (text, static_cast<int> (size)));
    const int qualities = static_cast<int> (library.qualities.size());
    using acoustic::GuitarSetup;
    const GuitarSetup setups[] { GuitarSetup {}, GuitarSetup { { 38, 45, 50, 55, 59, 64 }, 0 }, GuitarSetup { { 40, 45, 50, 55, 59, 64 }, 3 } };
    for (int quality = 0; quality < juce::jmin (qualities, 4); ++quality)
    {
        for (int root = 0; root < 12; ++root)
        {
            for (const auto& shape : library.shapes (root, quality))
                checkOnTheNeck (shape);
            for (const auto& setup : setups)
            {
                checkOnTheNeck (library.playableShape (root, quality, root - 3, -1, setup));
                checkOnTheNeck (library.midiShape (36 + root * 7, quality, 1, root % 3 == 0 ? -1 : root, setup));
            }
            library.symbol (root, quality, nullptr);
        }
    }
    return 0;
}
