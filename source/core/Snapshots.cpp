#include "core/Processor.h"

namespace acoustic
{
namespace
{
int whole (float raw) { return static_cast<int> (raw); }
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

GuitarSetup ElectricProcessor::guitarSetup() const
{
    GuitarSetup setup;
    setup.capo = whole (value ("capo"));
    for (int s = 0; s < 6; ++s)
        setup.tuning[s] = whole (value (tuningIds[s]));
    return setup;
}

int ElectricProcessor::selectedGuitar() const
{
    if (on (value ("sgLead")))
        return 4;
    if (on (value ("tStyle")))
        return 3;
    if (on (value ("sStyle")))
        return 2;
    return whole (value ("guitarModel"));
}

int ElectricProcessor::selectedBank() const
{
    switch (selectedGuitar())
    {
        case 4: return 7;
        case 3: return 3 + whole (value ("tPickup")) + 2 * whole (value ("tArticulation"));
        default: return selectedGuitar();
    }
}

bool ElectricProcessor::stringEnabled (int string) const
{
    return on (value (stringIds[juce::jlimit (0, 5, string)]));
}

EngineSettings ElectricProcessor::settings() const
{
    EngineSettings s;
    s.setup = guitarSetup();

    s.stringMask = 0;
    for (int string = 0; string < 6; ++string)
        if (on (value (stringIds[string])))
            s.stringMask |= 1 << string;

    s.microphone = selectedGuitar() == 0 ? 0.01f * value ("microphone") : 0.0f;
    s.releaseNoise = selectedGuitar() <= 1 ? 0.01f * value ("releaseNoise") : 0.0f;
    s.legacyDynamics = selectedGuitar() == 0 && legacyDynamics.load();

    s.midiMode = whole (value ("midiMode"));
    s.root = whole (value ("root"));
    s.quality = whole (value ("quality"));
    s.voicing = whole (value ("voicing"));
    s.bass = whole (value ("bass")) - 1; // "Any bass" (and a missing parameter) give -1

    s.velocity = value ("velocity") / 127.0f;
    s.strum = value ("strum");
    s.humanize = value ("human") / 100.0f;
    s.palm = value ("palm") / 100.0f;
    s.release = value ("release");

    s.ring = on (value ("ring"));
    s.arp = on (value ("arp"));
    s.legato = on (value ("legato"));

    s.leadArticulation = selectedGuitar() == 4 ? whole (value ("leadArticulation")) : 0;
    s.gestureLevel = 0.01f * value ("gestureLevel");
    s.gestureKeys = selectedGuitar() == 0 ? on (value ("archtopGestureKeys")) : on (value ("gestureKeys"));

    s.pattern = whole (value ("pattern"));
    s.division = whole (value ("division"));
    s.stroke = whole (value ("stroke"));
    s.tempo = static_cast<double> (value ("tempo"));
    return s;
}

AmpSettings ElectricProcessor::ampSettings() const
{
    AmpSettings s;
    s.type = whole (value ("ampType"));
    s.gain = value ("ampGain");
    s.bass = value ("ampBass");
    s.middle = value ("ampMid");
    s.treble = value ("ampTreble");
    s.cabinet = value ("ampCabinet");
    s.level = value ("ampLevel");
    return s;
}

PedalSettings ElectricProcessor::pedalSettings() const
{
    PedalSettings s;
    s.enabled = on (value ("pedalEnabled"));
    s.model = whole (value ("pedalModel"));
    s.drive = value ("pedalDrive");
    s.tone = value ("pedalTone");
    s.level = value ("pedalLevel");
    s.mix = value ("pedalMix");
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
    s.driveType = whole (value ("driveType"));
    s.modType = whole (value ("modType"));
    s.reverbType = whole (value ("reverbType"));
    s.delaySync = whole (value ("delaySync"));
    s.bpm = tempo.load();
    return s;
}

ChordShape ElectricProcessor::selectedShape() const
{
    const auto setup = guitarSetup();
    const int bass = whole (value ("bass")) - 1;
    const int key = engine.midiKey.load();
    if (engine.midiRoot.load() >= 0 && key >= 0)
        return chords.midiShape (key, whole (value ("quality")), whole (value ("voicing")), bass, setup);
    return chords.playableShape (whole (value ("root")), whole (value ("quality")), whole (value ("voicing")), bass, setup);
}

juce::String ElectricProcessor::chordName() const
{
    int root = engine.midiRoot.load();
    const auto shape = selectedShape();
    if (root < 0)
        root = whole (value ("root"));
    return chords.symbol (root, whole (value ("quality")), &shape);
}
} // namespace acoustic
