// A host state block, as a project file hands it to setStateInformation. A block that is applied
// plays, and saving it again must give a block that restores to exactly the same bytes.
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
    if (size > (1u << 20))
        return -1;

    processor.resetRequested.exchange (false);
    processor.setStateInformation (data, static_cast<int> (size));
    if (! processor.resetRequested.load())
        return 0;

    kolvar::fuzz::renderAFewBlocks (processor);
    const auto first = kolvar::fuzz::savedState (processor);
    processor.setStateInformation (first.getData(), static_cast<int> (first.getSize()));
    KOLVAR_FUZZ_CHECK (kolvar::fuzz::savedState (processor) == first);
    return 0;
}
