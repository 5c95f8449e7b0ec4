// MIDI as a host may deliver it, bytes unchecked, straight into the engine's handle between
// rendered samples, in either MIDI mode, with gesture keys, let ring, the arpeggiator and the SG
// Lead's articulations, on each bank. Nothing may read or write outside the engine's tables
// (the sanitizers watch), and the output stays finite.
//
// Input: one byte of settings, then events of [samples to render before it (0-255), size (low
// two bits: 1-3 bytes, 0 = a length byte follows, up to 8), bytes].
#include "FuzzSupport.h"

#include "engine/GuitarEngine.h"

extern "C" int LLVMFuzzerInitialize (int*, char***)
{
    kolvar::fuzz::processor();   // loads the library once
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    if (size < 1 || size > 4096)
        return -1;
    auto& p = kolvar::fuzz::processor();
    const auto flags = data[0];

    auto settings = p.settings();
    settings.midiMode = (flags & 1) != 0 ? acoustic::MidiMode::chordKeys : acoustic::MidiMode::notes;
    settings.gestureKeys = (flags & 2) != 0;
    settings.ring = (flags & 4) != 0;
    settings.arp = (flags & 8) != 0;
    settings.leadArticulation = (flags >> 4) % 3;
    const int bank = (flags >> 6) == 3 ? acoustic::BankSlot::sgLead : (flags >> 6);

    static acoustic::GuitarEngine engine (p.chords);
    engine.prepare (48000.0);
    engine.setSettings (settings);
    engine.setBank (p.library->banks[bank].load (std::memory_order_acquire));

    float left[256], right[256];
    const auto render = [&] (int samples)
    {
        engine.renderBlock (left, right, samples);
        for (int i = 0; i < samples; ++i)
            KOLVAR_FUZZ_CHECK (std::isfinite (left[i]) && std::isfinite (right[i]));
    };

    size_t at = 1;
    while (at + 2 <= size)
    {
        render (data[at]);
        int length = data[at + 1] & 3;
        at += 2;
        if (length == 0)
        {
            if (at >= size)
                break;
            length = 1 + data[at++] % 8;
        }
        if (at + static_cast<size_t> (length) > size)
            break;
        engine.handle (juce::MidiMessage (data + at, length));
        at += static_cast<size_t> (length);
    }
    render (256);
    render (256);
    engine.stop();
    return 0;
}
