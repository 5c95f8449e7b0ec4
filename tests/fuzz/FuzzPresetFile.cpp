// A ".kelectric" file in the preset folder. A file that reads is loaded and plays, and its state
// saved as a preset again reads back.
#include "FuzzSupport.h"

// Writing the library and loading it takes longer than one input may.
extern "C" int LLVMFuzzerInitialize (int*, char***)
{
    kolvar::fuzz::processor();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    auto& processor = kolvar::fuzz::processor();
    auto& presets = processor.presets;
    if (size > static_cast<size_t> (acoustic::GuitarPresets::maximumFileSize) + 16)
        return -1;

    const auto file = kolvar::fuzz::writeInput (presets.folder.getChildFile ("Input.kelectric"), data, size);
    acoustic::GuitarPresets::Entry entry;
    juce::ValueTree tree;
    const bool readable = presets.read (file, entry, tree).wasOk();
    KOLVAR_FUZZ_CHECK (readable == presets.load (file).isEmpty());
    if (! readable)
        return 0;

    kolvar::fuzz::renderAFewBlocks (processor);
    KOLVAR_FUZZ_CHECK (presets.save ("Fuzz round trip", presets.snapshot(), true).wasOk());
    acoustic::GuitarPresets::Entry again;
    juce::ValueTree reread;
    KOLVAR_FUZZ_CHECK (presets.read (presets.folder.getChildFile ("Fuzz round trip.kelectric"), again, reread).wasOk());
    return 0;
}
