// The map.json of the SG Lead folder, beside the recordings of a generated bank.
#include "FuzzBankSupport.h"

#include "samples/RecordedLeadBank.h"

namespace
{
juce::File folder;
} // namespace

// Writing the recordings takes longer than one input may.
extern "C" int LLVMFuzzerInitialize (int*, char***)
{
    folder = kolvar::fuzz::sampleLibrary (kolvar::library::sgLead).getChildFile ("sg-lead");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    if (size > (1u << 20))
        return -1;
    kolvar::fuzz::writeInput (folder.getChildFile ("map.json"), data, size);

    if (const auto set = acoustic::loadRecordedLead (folder))
        kolvar::fuzz::playBank (*set);
    return 0;
}
