// The user's tunings.json. Whatever it holds, the library starts with the factory tunings, and
// a tuning saved next to what was read reads back with everything that was read, and a file not
// read in full is kept, byte for byte, beside it.
#include "FuzzSupport.h"

#include "engine/Tunings.h"

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    if (size > (1u << 20))
        return -1;
    const auto file = kolvar::fuzz::writeInput (kolvar::fuzz::workFolder().getChildFile ("tunings.json"), data, size);
    acoustic::TuningLibrary library (file);
    KOLVAR_FUZZ_CHECK (library.presets.size() >= acoustic::TuningLibrary::factoryCount);
    for (const auto& preset : library.presets)
        for (int s = 0; s < 6; ++s)
            KOLVAR_FUZZ_CHECK (acoustic::TuningLibrary::inRange (s, preset.notes[s]));

    const int notes[6] { 38, 45, 50, 55, 59, 62 };
    const auto kept = file.getSiblingFile ("tunings.json.unread");
    kept.deleteFile();
    if (library.save ("Fuzz tuning", notes))
    {
        if (kept.existsAsFile())
        {
            juce::MemoryBlock copy;
            KOLVAR_FUZZ_CHECK (kept.loadFileAsData (copy) && copy.matches (data, size));
            kept.deleteFile();
        }
        const acoustic::TuningLibrary reread (file);
        KOLVAR_FUZZ_CHECK (reread.presets.size() == library.presets.size());
        for (int i = 0; i < reread.presets.size(); ++i)
            KOLVAR_FUZZ_CHECK (reread.presets.getReference (i).name == library.presets.getReference (i).name);
    }
    return 0;
}
