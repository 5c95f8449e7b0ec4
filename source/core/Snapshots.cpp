#include "core/Processor.h"

namespace acoustic
{
namespace
{
bool on (float raw) { return raw > 0.5f; }
} // namespace

float ElectricProcessor::value (juce::StringRef id) const
{
    if (auto* raw = state.getRawParameterValue (id))
        return raw->load();
    return 0.0f;
}

void ElectricProcessor::setParameter (juce::StringRef id, float plainValue)
{
    if (auto* parameter = state.getParameter (id))
    {
        parameter->beginChangeGesture();
        parameter->setValueNotifyingHost (parameter->convertTo0to1 (plainValue));
        parameter->endChangeGesture();
    }
}

ParameterHandles::ParameterHandles (const juce::AudioProcessorValueTreeState& s)
    : capo (s, "capo"),
      sgLead (s, "sgLead"), tStyle (s, "tStyle"), sStyle (s, "sStyle"),
      guitarModel (s, "guitarModel"), tPickup (s, "tPickup"), tArticulation (s, "tArticulation"),
      microphone (s, "microphone"), releaseNoise (s, "releaseNoise"),
      midiMode (s, "midiMode"), root (s, "root"), quality (s, "quality"), voicing (s, "voicing"), bass (s, "bass"),
      velocity (s, "velocity"), strum (s, "strum"), human (s, "human"), palm (s, "palm"), release (s, "release"),
      ring (s, "ring"), arp (s, "arp"), legato (s, "legato"),
      leadArticulation (s, "leadArticulation"),
      gestureLevel (s, "gestureLevel"),
      archtopGestureKeys (s, "archtopGestureKeys"), gestureKeys (s, "gestureKeys"),
      pattern (s, "pattern"), division (s, "division"), stroke (s, "stroke"),
      tempo (s, "tempo"),
      ampType (s, "ampType"),
      ampGain (s, "ampGain"), ampBass (s, "ampBass"), ampMid (s, "ampMid"), ampTreble (s, "ampTreble"),
      ampCabinet (s, "ampCabinet"), ampLevel (s, "ampLevel"),
      pedalEnabled (s, "pedalEnabled"),
      pedalModel (s, "pedalModel"),
      pedalDrive (s, "pedalDrive"), pedalTone (s, "pedalTone"), pedalLevel (s, "pedalLevel"), pedalMix (s, "pedalMix"),
      driveType (s, "driveType"), modType (s, "modType"), reverbType (s, "reverbType"), delaySync (s, "delaySync")
{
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
        case Guitar::tStyle: return BankSlot::tStyleBridge + handles.tPickup() + 2 * handles.tArticulation();
        default: return selectedGuitar();
    }
}

bool ElectricProcessor::stringEnabled (int string) const
{
    return handles.chordString[static_cast<size_t> (juce::jlimit (0, 5, string))]();
}

EngineSettings ElectricProcessor::settings() const
{
    const auto& p = handles;
    EngineSettings s;
    s.setup = guitarSetup();

    s.stringMask = 0;
    for (int string = 0; string < 6; ++string)
        if (p.chordString[static_cast<size_t> (string)]())
            s.stringMask |= 1 << string;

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

    s.leadArticulation = selectedGuitar() == Guitar::sgLead ? p.leadArticulation() : LeadArticulation::picked;
    s.gestureLevel = 0.01f * p.gestureLevel();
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
    for (size_t i = 0; i < static_cast<size_t> (fxParameterCount); ++i)
        if (fxValues[i] != nullptr)
            s.values[i] = fxValues[i]->load();
    for (size_t page = 0; page < static_cast<size_t> (fxPageCount); ++page)
        if (auto* raw = fxValues[static_cast<size_t> (fxParameterCount) + page])
            s.enabled[page] = on (raw->load());
    s.driveType = handles.driveType();
    s.modType = handles.modType();
    s.reverbType = handles.reverbType();
    s.delaySync = handles.delaySync();
    s.bpm = tempo.load();
    return s;
}

ChordShape ElectricProcessor::selectedShape() const
{
    const auto setup = guitarSetup();
    const int bass = handles.bass() - 1;
    const int key = engine.midiKey.load();
    if (engine.midiRoot.load() >= 0 && key >= 0)
        return chords.midiShape (key, handles.quality(), handles.voicing(), bass, setup);
    return chords.playableShape (handles.root(), handles.quality(), handles.voicing(), bass, setup);
}

juce::String ElectricProcessor::chordName() const
{
    int root = engine.midiRoot.load();
    const auto shape = selectedShape();
    if (root < 0)
        root = handles.root();
    return chords.symbol (root, handles.quality(), &shape);
}
} // namespace acoustic
