#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

namespace kolvar::test
{
// A host block as JUCE writes it: "VC2!", the byte count, the text and a zero byte.
inline juce::MemoryBlock binaryBlock (const juce::String& text)
{
    juce::MemoryOutputStream out;
    out.writeInt (0x21324356);
    out.writeInt (static_cast<int> (text.getNumBytesAsUTF8()));
    out << text;
    out.writeByte (0);
    return out.getMemoryBlock();
}

// Runs one block of the given size; the MIDI buffer is consumed.
inline void render (juce::AudioProcessor& processor, juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    const juce::ScopedLock lock (processor.getCallbackLock());
    processor.processBlock (buffer, midi);
}
} // namespace kolvar::test
