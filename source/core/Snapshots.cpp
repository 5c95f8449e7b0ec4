/*
 * Turns the plug-in's parameters into plain value records for the engine, amplifier, pedal and
 * effects. ParameterHandles binds the parameters once at construction, and the snapshot methods
 * then read through those handles and a few atomics without looking up ids. Each call reads the
 * values afresh, so a change made while a record is being filled may show in only some of its
 * fields. Guitar choice comes first: selectedGuitar() decides the bank and which guitar-specific
 * settings are passed on or neutralised.
 */
#include "core/Processor.h"
#include "core/ParameterIds.h"

namespace acoustic
{
namespace
{
// Raw switch values are floats, so the midpoint decides: 0.5 itself still counts as off.
bool on (float raw) { return raw > 0.5f; }
} // namespace

// Looks the parameter up by id on every call. An unknown id reads as 0, which the caller cannot
// tell from a parameter that really is 0.
float ElectricProcessor::value (juce::StringRef id) const
{
    if (auto* raw = state.getRawParameterValue (id))
        return raw->load();
    return 0.0f;
}

// Takes the value in the parameter's own units and normalises it for the host. An unknown id is
// ignored.
void ElectricProcessor::setParameter (juce::StringRef id, float plainValue)
{
    if (auto* parameter = state.getParameter (id))
    {
        // The begin and end calls must stay paired around the change, so that the host records it
        // as one complete gesture.
        parameter->beginChangeGesture();
        parameter->setValueNotifyingHost (parameter->convertTo0to1 (plainValue));
        parameter->endChangeGesture();
    }
}

ParameterHandles::ParameterHandles (const juce::AudioProcessorValueTreeState& s)
    : capo (s, paramId::capo),
      sgLead (s, paramId::sgLead), tStyle (s, paramId::tStyle), sStyle (s, paramId::sStyle),
      guitarModel (s, paramId::guitarModel), tPickup (s, paramId::tPickup), tArticulation (s, paramId::tArticulation),
      microphone (s, paramId::microphone), releaseNoise (s, paramId::releaseNoise),
      midiMode (s, paramId::midiMode), root (s, paramId::root), quality (s, paramId::quality), voicing (s, paramId::voicing), bass (s, paramId::bass),
      velocity (s, paramId::velocity), strum (s, paramId::strum), human (s, paramId::human), palm (s, paramId::palm), release (s, paramId::release),
      ring (s, paramId::ring), arp (s, paramId::arp), legato (s, paramId::legato),
      leadArticulation (s, paramId::leadArticulation),
      gestureLevel (s, paramId::gestureLevel),
      archtopGestureKeys (s, paramId::archtopGestureKeys), gestureKeys (s, paramId::gestureKeys),
      pattern (s, paramId::pattern), division (s, paramId::division), stroke (s, paramId::stroke),
      tempo (s, paramId::tempo),
      ampType (s, paramId::ampType),
      ampGain (s, paramId::ampGain), ampBass (s, paramId::ampBass), ampMid (s, paramId::ampMid), ampTreble (s, paramId::ampTreble),
      ampCabinet (s, paramId::ampCabinet), ampLevel (s, paramId::ampLevel),
      pedalEnabled (s, paramId::pedalEnabled),
      pedalModel (s, paramId::pedalModel),
      pedalDrive (s, paramId::pedalDrive), pedalTone (s, paramId::pedalTone), pedalLevel (s, paramId::pedalLevel), pedalMix (s, paramId::pedalMix),
      driveType (s, paramId::driveType), modType (s, paramId::modType), reverbType (s, paramId::reverbType), delaySync (s, paramId::delaySync)
{
    // The per-string handles are arrays, so they are bound here from the id tables, where index 0
    // is the first string in both.
    for (size_t string = 0; string < 6; ++string)
    {
        tune[string] = IntHandle (s, tuningIds[string]);
        chordString[string] = SwitchHandle (s, stringIds[string]);
    }
}

GuitarSetup ElectricProcessor::guitarSetup() const
{
    GuitarSetup setup;
    setup.capo = handles.capo();
    for (size_t s = 0; s < 6; ++s)
        setup.tuning[s] = handles.tune[s]();
    return setup;
}

// The three switches override the model parameter and are tested in a fixed order: with both
// sgLead and tStyle on, sgLead wins.
int ElectricProcessor::selectedGuitar() const
{
    if (handles.sgLead())
        return Guitar::sgLead;
    if (handles.tStyle())
        return Guitar::tStyle;
    if (handles.sStyle())
        return Guitar::sStyle;
    return handles.guitarModel();
}

int ElectricProcessor::selectedBank() const
{
    switch (selectedGuitar())
    {
        case Guitar::sgLead: return BankSlot::sgLead;
        // Pickup and articulation are packed into consecutive slots: pickup 1 with articulation 1
        // gives tStyleBridge + 3. The slots stay distinct only while the pickup is 0 or 1.
        case Guitar::tStyle: return BankSlot::tStyleBridge + handles.tPickup() + 2 * handles.tArticulation();
        default: return selectedGuitar();
    }
}

bool ElectricProcessor::stringEnabled (int string) const
{
    // Out-of-range strings are clamped rather than rejected, so -1 reads string 0 and 9 reads
    // string 5.
    return handles.chordString[static_cast<size_t> (juce::jlimit (0, 5, string))]();
}

EngineSettings ElectricProcessor::settings() const
{
    const auto& p = handles;
    EngineSettings s;
    s.setup = guitarSetup();

    // The record starts with all six bits set, so the mask is cleared before bits are added.
    // Strings 0 and 2 alone give 1 + 4 = 5.
    s.stringMask = 0;
    for (int string = 0; string < 6; ++string)
        if (p.chordString[static_cast<size_t> (string)]())
            s.stringMask |= 1 << string;

    // Settings that belong to certain guitars are forced to neutral for the others, whatever their
    // parameters hold. Percentages become fractions, so 50 turns into 0.5.
    s.microphone = selectedGuitar() == Guitar::archtop ? 0.01f * p.microphone() : 0.0f;
    s.releaseNoise = selectedGuitar() <= Guitar::humbucker ? 0.01f * p.releaseNoise() : 0.0f;
    s.legacyDynamics = selectedGuitar() == Guitar::archtop && legacyDynamics.load();

    s.midiMode = p.midiMode();
    s.root = p.root();
    s.quality = p.quality();
    s.voicing = p.voicing();
    s.bass = p.bass() - 1; // "Any bass" (and a missing parameter) give -1

    s.velocity = p.velocity() / 127.0f;
    s.strum = p.strum();
    s.humanize = p.human() / 100.0f;
    s.palm = p.palm() / 100.0f;
    s.release = p.release();

    s.ring = p.ring();
    s.arp = p.arp();
    s.legato = p.legato();

    // Other guitars get the picked articulation, so a lead choice left in the parameter has no
    // effect on them.
    s.leadArticulation = selectedGuitar() == Guitar::sgLead ? p.leadArticulation() : LeadArticulation::picked;
    s.gestureLevel = 0.01f * p.gestureLevel();
    // The archtop has its own switch for this, so changing guitar can change the result without
    // either switch moving.
    s.gestureKeys = selectedGuitar() == Guitar::archtop ? p.archtopGestureKeys() : p.gestureKeys();

    s.pattern = p.pattern();
    s.division = p.division();
    s.stroke = p.stroke();
    s.tempo = static_cast<double> (p.tempo());
    return s;
}

AmpSettings ElectricProcessor::ampSettings() const
{
    AmpSettings s;
    s.type = handles.ampType();
    s.gain = handles.ampGain();
    s.bass = handles.ampBass();
    s.middle = handles.ampMid();
    s.treble = handles.ampTreble();
    s.cabinet = handles.ampCabinet();
    s.level = handles.ampLevel();
    return s;
}

PedalSettings ElectricProcessor::pedalSettings() const
{
    PedalSettings s;
    s.enabled = handles.pedalEnabled();
    s.model = handles.pedalModel();
    s.drive = handles.pedalDrive();
    s.tone = handles.pedalTone();
    s.level = handles.pedalLevel();
    s.mix = handles.pedalMix();
    return s;
}

FxSettings ElectricProcessor::effectSettings() const
{
    FxSettings s;
    // An unbound entry keeps the default from FxSettings instead of being dereferenced.
    for (size_t i = 0; i < static_cast<size_t> (fxParameterCount); ++i)
        if (fxValues[i] != nullptr)
            s.values[i] = fxValues[i]->load();
    // The page switches sit behind the parameter values in the same array, so page 0 is at index
    // fxParameterCount.
    for (size_t page = 0; page < static_cast<size_t> (fxPageCount); ++page)
        if (auto* raw = fxValues[static_cast<size_t> (fxParameterCount) + page])
            s.enabled[page] = on (raw->load());
    s.driveType = handles.driveType();
    s.modType = handles.modType();
    s.reverbType = handles.reverbType();
    s.delaySync = handles.delaySync();
    // The tempo here comes from the processor's atomic, whereas settings() reads the tempo
    // parameter.
    s.bpm = tempo.load();
    return s;
}

ChordShape ElectricProcessor::selectedShape() const
{
    const auto setup = guitarSetup();
    const int bass = handles.bass() - 1;
    const int key = engine.midiKey.load();
    // A chord held on the keys replaces the chosen root, but only when both its root and its key
    // are known. Quality, voicing and bass come from the parameters either way.
    if (engine.midiRoot.load() >= 0 && key >= 0)
        return chords.midiShape (key, handles.quality(), handles.voicing(), bass, setup);
    return chords.playableShape (handles.root(), handles.quality(), handles.voicing(), bass, setup);
}

juce::String ElectricProcessor::chordName() const
{
    int root = engine.midiRoot.load();
    const auto shape = selectedShape();
    // With no root from the keys, the name falls back to the root parameter.
    if (root < 0)
        root = handles.root();
    return chords.symbol (root, handles.quality(), &shape);
}
} // namespace acoustic
