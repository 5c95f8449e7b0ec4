// A state file given to the render or screenshot tool (--state): a preset, the instrument's own
// state, or a VST3 or LV2 host's saved state. Whatever it holds, it is refused with a reason, or
// what comes out is a complete state of the instrument that the instrument restores.
#include "FuzzSupport.h"

#include "StateFile.h"

// Writing the library and loading it takes longer than one input may.
extern "C" int LLVMFuzzerInitialize (int*, char***)
{
    kolvar::fuzz::processor();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    if (size > static_cast<size_t> (kolvar::tools::maximumStateFileBytes))
        return -1;

    auto& processor = kolvar::fuzz::processor();
    kolvar::tools::StateFile state;
    const auto result = kolvar::tools::readState (data, size, processor.presets, state);
    if (result.failed())
    {
        KOLVAR_FUZZ_CHECK (result.getErrorMessage().isNotEmpty());
        return 0;
    }

    // The state the tool hands over is the preset reader's complete tree, so it reads again as is.
    kolvar::tools::StateFile again;
    KOLVAR_FUZZ_CHECK (kolvar::tools::readState (state.block.getData(), state.block.getSize(), processor.presets, again).wasOk());
    KOLVAR_FUZZ_CHECK (again.block == state.block);
    const auto xml = juce::AudioProcessor::getXmlFromBinary (state.block.getData(), static_cast<int> (state.block.getSize()));
    KOLVAR_FUZZ_CHECK (xml != nullptr && xml->hasTagName ("KolvarElectricState"));
    KOLVAR_FUZZ_CHECK (xml->getNumChildElements() >= processor.getParameters().size());

    processor.resetRequested.exchange (false);
    processor.setStateInformation (state.block.getData(), static_cast<int> (state.block.getSize()));
    KOLVAR_FUZZ_CHECK (processor.resetRequested.load());
    kolvar::fuzz::renderAFewBlocks (processor);
    return 0;
}
