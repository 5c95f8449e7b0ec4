/*
 * Gives parameter ids one spelling as string constants, so a mistyped name fails to compile
 * instead of finding no parameter at run time. Being inline, the constants can be included by many
 * source files and still have one definition. The text, not the constant's name, is what the
 * parameter tree writes into a saved state, so changing a string cuts older states off from that
 * parameter. ElectricProcessor::selectGuitar writes a few of these ids as plain text, which must
 * match.
 */
#pragma once

// The ids of the parameters that are not rows of the studio-effect table (those carry their own id,
// dsp/FxModel.h) nor strings (tuningIds and stringIds, engine/Tunings.h). The parameter layout,
// the processor's snapshots and the editor all name parameters through these.
namespace acoustic::paramId
{
inline constexpr const char* microphone = "microphone";
inline constexpr const char* releaseNoise = "releaseNoise";
inline constexpr const char* ampType = "ampType";
inline constexpr const char* ampGain = "ampGain";
inline constexpr const char* ampBass = "ampBass";
inline constexpr const char* ampMid = "ampMid";
inline constexpr const char* ampTreble = "ampTreble";
inline constexpr const char* ampCabinet = "ampCabinet";
inline constexpr const char* ampLevel = "ampLevel";
inline constexpr const char* midiMode = "midiMode";
inline constexpr const char* root = "root";
inline constexpr const char* quality = "quality";
inline constexpr const char* voicing = "voicing";
inline constexpr const char* bass = "bass";
inline constexpr const char* velocity = "velocity";
inline constexpr const char* strum = "strum";
inline constexpr const char* human = "human";
inline constexpr const char* palm = "palm";
inline constexpr const char* release = "release";
// A fallback: processBlock replaces it with the host's tempo when the host reports one above zero.
inline constexpr const char* tempo = "tempo";
inline constexpr const char* ring = "ring";
// While a host's transport is stopped, processBlock switches picking off in its own copy of the
// settings; the parameter keeps its value.
inline constexpr const char* arp = "arp";
inline constexpr const char* pattern = "pattern";
inline constexpr const char* division = "division";
inline constexpr const char* delaySync = "delaySync";
inline constexpr const char* stroke = "stroke";
inline constexpr const char* legato = "legato";
inline constexpr const char* driveType = "driveType";
inline constexpr const char* modType = "modType";
inline constexpr const char* reverbType = "reverbType";
inline constexpr const char* capo = "capo";
// Lists only two guitars; the others are reached through the switches sStyle, tStyle and sgLead.
inline constexpr const char* guitarModel = "guitarModel";
inline constexpr const char* pedalEnabled = "pedalEnabled";
inline constexpr const char* pedalModel = "pedalModel";
inline constexpr const char* pedalDrive = "pedalDrive";
inline constexpr const char* pedalTone = "pedalTone";
inline constexpr const char* pedalLevel = "pedalLevel";
inline constexpr const char* pedalMix = "pedalMix";
inline constexpr const char* sStyle = "sStyle";
inline constexpr const char* tStyle = "tStyle";
inline constexpr const char* tPickup = "tPickup";
inline constexpr const char* tArticulation = "tArticulation";
inline constexpr const char* gestureLevel = "gestureLevel";
inline constexpr const char* gestureKeys = "gestureKeys";
inline constexpr const char* archtopGestureKeys = "archtopGestureKeys";
inline constexpr const char* sgLead = "sgLead";
inline constexpr const char* leadArticulation = "leadArticulation";
} // namespace acoustic::paramId
