#pragma once

// State files the render and screenshot tools start from: a preset file as the preset store
// writes it, a bare instrument state (XML text or JUCE's binary block), a VST3 host's saved state
// (JUCE's VST3PluginState, text or binary) and an LV2 host's saved state (Turtle). Whatever the
// wrapper, the instrument's state inside it goes through the preset store's checked reader; the
// wrappers are taken apart with checked readers too (the instrument's XML checks, Lv2StateTurtle).
// Nothing a file holds reaches JUCE's XML parser, lilv or a plug-in unchecked.

#include "presets/GuitarPresets.h"

#include <juce_core/juce_core.h>

namespace kolvar::tools
{
// Larger state files are refused before they are read: the largest wrapper of the largest preset
// (256 KiB) stays well below this.
constexpr juce::int64 maximumStateFileBytes = 1024 * 1024;

// The LV2 plug-in's URI and the state property JUCE's LV2 client keeps the instrument's state in.
inline const char* const lv2PluginUri = "https://kolvar.audio/plugins/electric";

struct StateFile
{
    juce::MemoryBlock block; // the instrument's state as setStateInformation takes it ("VC2!" block)
    juce::String kind;       // "preset", "instrument state", "VST3 host state" or "LV2 host state"
};

// Reads a regular file of at most maximumStateFileBytes without blocking, then its bytes.
juce::Result readStateFile (const juce::File& file, const acoustic::GuitarPresets& reader, StateFile& state);

// The bytes of a state file.
juce::Result readState (const void* data, size_t size, const acoustic::GuitarPresets& reader, StateFile& state);

// The instrument's state block inside a VST3 component state: JUCE's VST3 wrapper appends its
// own private data (8 zero bytes, the data, its size, "JUCEPrivateData"), which is cut off.
juce::MemoryBlock withoutVst3PrivateData (const juce::MemoryBlock& component);
} // namespace kolvar::tools
