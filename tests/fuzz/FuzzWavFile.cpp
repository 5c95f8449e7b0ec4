// One recording as the loader reads it from a library folder. A file that loads is read at every
// frame it claims and interpolated beyond both ends.
#include "FuzzSupport.h"

#include "samples/SampleData.h"

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    if (size > (1u << 20))
        return -1;
    const auto file = kolvar::fuzz::writeInput (kolvar::fuzz::workFolder().getChildFile ("input.wav"), data, size);
    acoustic::GuitarSample sample;
    if (! sample.load (file))
        return 0;

    KOLVAR_FUZZ_CHECK (sample.channels == 1 || sample.channels == 2);
    KOLVAR_FUZZ_CHECK (sample.frames >= 0);
    for (int channel = 0; channel < 3; ++channel)
    {
        for (int frame = -2; frame < sample.frames + 2; ++frame)
            KOLVAR_FUZZ_CHECK (std::isfinite (sample.read (channel, frame)));
        for (double position = -3.0; position < sample.frames + 3.0; position += 0.37 + sample.frames / 64.0)
            KOLVAR_FUZZ_CHECK (std::isfinite (sample.interpolate (channel, position)));
    }
    return 0;
}
