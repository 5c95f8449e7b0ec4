// The map.json of an external T-style pickup folder, beside the recordings of a generated bank.
#include "FuzzBankSupport.h"

#include "samples/RecordedLeadBank.h"

namespace
{
juce::File folder;
} // namespace

// Writing the recordings takes longer than one input may.
extern "C" int LLVMFuzzerInitialize (int*, char***)
{
    folder = kolvar::fuzz::sampleLibrary (kolvar::library::tStyleBridge).getChildFile ("tstyle-gpl/bridge");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    if (size > (1u << 20))
        return -1;
    kolvar::fuzz::writeInput (folder.getChildFile ("map.json"), data, size);

    acoustic::TStylePickupBank bank;
    const auto result = acoustic::loadTStylePickup (folder, bank);
    KOLVAR_FUZZ_CHECK (result.wasOk() == (bank.main != nullptr && bank.mute != nullptr));
    if (result.wasOk())
    {
        kolvar::fuzz::playBank (*bank.main);
        kolvar::fuzz::playBank (*bank.mute);
    }
    return 0;
}
