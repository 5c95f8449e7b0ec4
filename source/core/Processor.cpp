/*
 * Runs the instrument as a plug-in: it turns host MIDI and queued commands into guitar sound, and
 * reports latency and tail length to the host. In a block the engine renders the left and right
 * channels, then pedals, amplifier and studio effects work on them in place, in that order.
 * Requests from outside the block arrive through the command queue, resetRequested, and atomic
 * bank pointers and parameter values. A block applies a requested reset first, then settings and
 * bank, then commands, then MIDI, so notes meet the state they were meant for.
 */
#include "core/Processor.h"
#include "editor/Editor.h"

#include <cmath>

namespace acoustic
{
namespace
{
juce::File userDataFolder()
{
    return juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory)
        .getChildFile ("Kolvar Audio")
        .getChildFile ("Kolvar Electric");
}

const juce::Array<int> earlierSchemaCounts { 96, 97, 103, 104, 107, 109, 110 };
} // namespace

// Members are initialised in the order the class declares them, so state must be declared ahead of
// presets and handles, and chords ahead of engine, which are built from them.
ElectricProcessor::ElectricProcessor (juce::File presetFolder)
    : AudioProcessor (BusesProperties().withOutput ("Stereo", juce::AudioChannelSet::stereo(), true)),
      tunings (userDataFolder().getChildFile ("tunings.json")),
      engine (chords),
      state (*this, nullptr, "KolvarElectricState", layout()),
      presets (state, ".kelectric", presetNames(), earlierSchemaCounts, presetFolder),
      handles (state)
{
    // Fills one array with both kinds of effect value: table rows at their slot, page switches
    // from fxParameterCount on, so page 2 sits at fxParameterCount + 2.
    for (const auto& row : fxParameters())
        fxValues[static_cast<size_t> (row.slot)] = state.getRawParameterValue (row.id);
    for (int page = 0; page < fxPageCount; ++page)
        fxValues[static_cast<size_t> (fxParameterCount + page)] =
            state.getRawParameterValue (fxEnableId (static_cast<FxPage> (page)));
}

ElectricProcessor::~ElectricProcessor() = default;

//==============================================================================================
bool ElectricProcessor::isBusesLayoutSupported (const BusesLayout& layouts) const
{
    return layouts.getMainInputChannelSet().isDisabled()
        && layouts.getMainOutputChannelSet() == juce::AudioChannelSet::stereo();
}

bool ElectricProcessor::isStandalone() const
{
    return wrapperType == wrapperType_Standalone;
}

void ElectricProcessor::prepareToPlay (double newSampleRate, int maximumBlockSize)
{
    if (isNonRealtime())
        waitOnceOffline (selectedBank());

    // Stored first because prepareStages reads the member; the latency is summed last, once the
    // three stages have been prepared for the new rate.
    sampleRate = newSampleRate;
    engine.prepare (newSampleRate);
    prepareStages (maximumBlockSize);
    setLatencySamples (amp.latency + effects.latency + pedals.latency);
}

void ElectricProcessor::prepareStages (int maximumBlockSize)
{
    pedals.prepare (sampleRate, maximumBlockSize, pedalSettings());
    amp.prepare (sampleRate, maximumBlockSize, ampSettings());
    effects.prepare (sampleRate, maximumBlockSize, effectSettings());
    preparedBlockSize.exchange (maximumBlockSize);
}

void ElectricProcessor::releaseResources()
{
    engine.stop();
    resetStages();
}

void ElectricProcessor::resetStages()
{
    effects.reset();
    amp.reset();
    pedals.reset();
}

// Works on samples start to start + count. The count can be 0, as when a cut arrives on the first
// sample of a block.
void ElectricProcessor::processStages (juce::AudioBuffer<float>& buffer, int start, int count)
{
    pedals.process (buffer, start, count);
    amp.process (buffer, start, count);
    effects.process (buffer, start, count);
}

std::atomic<int> ElectricProcessor::offlineWaitMilliseconds { 120000 };

// Holds an offline render until its bank is there. The exchange marks the bank as waited for, so a
// bank that never comes costs one wait and not one per block.
void ElectricProcessor::waitOnceOffline (int bank)
{
    const auto b = static_cast<size_t> (juce::jlimit (0, BankSlot::count - 1, bank));
    if (library->banks[b].load (std::memory_order_acquire) != nullptr || offlineWaited[b].exchange (true))
        return;
    waitForSource (*library, bank);
}

// Returns false only when the time runs out while the library is still loading. True means the
// bank is there, cannot arrive, or did not come by the end of loading, so a caller must still
// check the pointer.
bool ElectricProcessor::waitForSource (const SampleLibrary& source, int bank)
{
    const auto b = juce::jlimit (0, BankSlot::count - 1, bank);
    if (source.banks[b].load (std::memory_order_acquire) != nullptr)
        return true;

    // An optional bank arrives only when the root holds its folder. The library looks with a
    // bound: a hung share must not hold a restore on the message thread.
    const bool mayArrive = b == BankSlot::archtop || b == BankSlot::humbucker || source.expectsBank (b);
    if (! mayArrive)
        return true;

    const auto deadline = juce::Time::getMillisecondCounterHiRes() + offlineWaitMilliseconds.load();
    while (source.loading.load() && juce::Time::getMillisecondCounterHiRes() < deadline)
    {
        juce::Thread::sleep (1);
        if (source.banks[b].load (std::memory_order_acquire) != nullptr)
            return true;
    }
    return ! source.loading.load();
}

//==============================================================================================
bool ElectricProcessor::enqueue (GuitarCommand command)
{
    int start1, size1, start2, size2;
    commandFifo.prepareToWrite (1, start1, size1, start2, size2);
    if (size1 + size2 < 1)
    {
        // A stop must not be lost to a full queue, so it becomes a flag that the next block takes,
        // and counts as accepted. Other commands are refused.
        if (command.type == GuitarCommand::stop)
        {
            resetRequested.exchange (true);
            return true;
        }
        return false;
    }
    commands[static_cast<size_t> (size1 > 0 ? start1 : start2)] = command;
    commandFifo.finishedWrite (1);
    return true;
}

void ElectricProcessor::executeCommands (int bank, bool discard)
{
    int start1, size1, start2, size2;
    commandFifo.prepareToRead (commandCapacity, start1, size1, start2, size2);

    auto run = [this, bank] (const GuitarCommand& command)
    {
        switch (command.type)
        {
            case GuitarCommand::pluck:
                engine.pluck (command.index, command.fret, command.velocity);
                break;
            case GuitarCommand::strumDown:
            case GuitarCommand::strumUp:
            case GuitarCommand::pickChord:
                engine.playChord (command.type == GuitarCommand::strumUp ? StrumDirection::up : StrumDirection::down,
                                  command.type == GuitarCommand::pickChord, noChordKey, editorChannel, keepNoStrings);
                break;
            case GuitarCommand::stop:
                engine.stop();
                resetStages();
                break;
            case GuitarCommand::gesture:
                if (command.bank == BankSlot::any || command.bank == bank)
                    engine.playGesture (command.index, command.velocity, editorChannel);
                break;
        }
    };

    if (! discard)
    {
        for (int i = 0; i < size1; ++i)
            run (commands[static_cast<size_t> (start1 + i)]);
        for (int i = 0; i < size2; ++i)
            run (commands[static_cast<size_t> (start2 + i)]);
    }
    // Frees the slots even when the commands were discarded; otherwise they would play in the next
    // block, after the stop meant to end them.
    commandFifo.finishedRead (size1 + size2);
}

void ElectricProcessor::forgetMidiChord()
{
    engine.midiRoot.exchange (-1);
    engine.midiKey.exchange (-1);
}

void ElectricProcessor::selectGuitar (int guitar)
{
    if (guitar < 0 || guitar >= Guitar::count)
        return;

    // sgLead is written for all guitars, so choosing another one switches it off; guitarModel is
    // written only for the two guitars it lists.
    setParameter ("sgLead", guitar == Guitar::sgLead ? 1.0f : 0.0f);
    if (guitar == Guitar::archtop || guitar == Guitar::humbucker)
        setParameter ("guitarModel", static_cast<float> (guitar));
    if (guitar == Guitar::tStyle)
    {
        setParameter ("tStyle", 1.0f);
    }
    else
    {
        setParameter ("sStyle", guitar == Guitar::sStyle ? 1.0f : 0.0f);
        setParameter ("tStyle", 0.0f);
    }
}

juce::StringArray ElectricProcessor::guitarNames()
{
    return { "Archtop / Shinyguitar", "Humbucker / Cedar", "S-style / Tex-Mex", "T-style / FlameStudios",
             "SG Lead / EG-IPT" };
}

juce::StringArray ElectricProcessor::presetNames()
{
    return { "Archtop Clean", "Direct Pickup", "Warm Jazz", "Indie Crunch", "Singing Lead", "Muted Funk",
             "Wide Chorus", "Ambient Electric", "Humbucker Clean", "Humbucker Rock", "Humbucker Lead",
             "Humbucker DI", "S-style Clean", "S-style Funk", "S-style Blues", "S-style Glass",
             "T-style Twang", "T-style Neck", "T-style Muted", "T-style Blues", "T-style Crunch",
             "T-style Slapback", "Humbucker Session", "Archtop Percussion", "SG Slide Lead",
             "SG Hammer & Pull", "SG Glass Harmonics" };
}

//==============================================================================================
void ElectricProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    juce::ScopedNoDenormals noDenormals;
    buffer.clear();

    if (buffer.getNumChannels() < 2)
        return;

    const int n = buffer.getNumSamples();
    const int bank = juce::jlimit (0, BankSlot::count - 1, selectedBank());

    if (isNonRealtime())
        waitOnceOffline (bank);

    auto s = settings();
    if (auto* head = getPlayHead())
    {
        if (const auto position = head->getPosition())
        {
            if (const auto bpm = position->getBpm(); bpm.hasValue() && *bpm > 0.0)
                s.tempo = *bpm;
            // Auto-picking follows the host's transport, while the standalone program keeps
            // picking whatever the transport says.
            if (! position->getIsPlaying() && ! isStandalone())
                s.arp = false;
        }
    }
    tempo.exchange (s.tempo);

    // A requested reset (a restored state, or a stop the full queue could not take) comes before
    // the block's settings, so the engine meets a restored state as it meets one at its start:
    // an auto-pick that the state switches on starts picking instead of being stopped at once.
    const bool discard = resetRequested.exchange (false);
    if (discard)
    {
        engine.stop();
        resetStages();
    }

    engine.setSettings (s);
    engine.setBank (library->banks[bank].load (std::memory_order_acquire));

    effects.setSettings (effectSettings());
    amp.setSettings (ampSettings());
    pedals.setSettings (pedalSettings());

    // Runs after the settings and the bank are in place, so a queued note sounds with this
    // block's.
    executeCommands (bank, discard);

    auto* left = buffer.getWritePointer (0);
    auto* right = buffer.getWritePointer (1);

    // The engine renders up to each MIDI event's sample, then takes the event: sample-accurate.
    int cut = 0;
    // Samples before i are rendered, and those before cut have also been through the stages, so
    // cut <= i <= n. With n = 512 and a stop key at 200, the engine renders 0 to 200, the stages
    // process those and are reset, and both then take 200 to 512.
    int i = 0;
    for (const auto metadata : midi)
    {
        if (metadata.samplePosition >= n)
            break;
        // The stop key and All Sound Off are read from the same checked bytes as the engine reads.
        if (metadata.numBytes > 3 || ! isWellFormedMidi (metadata.data, metadata.numBytes))
            continue;
        if (metadata.samplePosition > i)
        {
            engine.renderBlock (left + i, right + i, metadata.samplePosition - i);
            i = metadata.samplePosition;
        }

        const juce::MidiMessage message (metadata.data, metadata.numBytes, metadata.samplePosition);
        // isNoteOn is false for a note-on of velocity 0, so releasing the stop key that way does
        // not cut again.
        const bool cuts = message.isAllSoundOff() || (message.isNoteOn() && message.getNoteNumber() == keySwitch::stop);
        if (cuts)
        {
            // What sounded before the cut gets its processing first; a reset ahead of it would
            // take the tails away from those samples.
            processStages (buffer, cut, i - cut);
            resetStages();
            cut = i;
        }
        engine.handle (message);
    }
    engine.renderBlock (left + i, right + i, n - i);
    processStages (buffer, cut, n - cut);

    const float peak = juce::jmax (buffer.getMagnitude (0, 0, n), buffer.getMagnitude (1, 0, n));
    // The held peak falls by a factor of e every 0.12 seconds whatever the block size: 480 samples
    // at 48000 Hz give exp(-480 / 5760), about 0.92. An empty block causes no fall.
    const double fall = n > 0 ? std::exp (-n / (0.12 * sampleRate)) : 1.0;
    auto held = juce::jmax (static_cast<float> (outputPeak.load() * fall), peak);
    outputPeak.exchange (held > 0.00001f ? held : 0.0f);

    midi.clear();
}

double ElectricProcessor::getTailLengthSeconds() const
{
    const auto setup = guitarSetup();
    double ratio = 1.0;
    // Lower strings ring longer, so 8 seconds is scaled by the deepest drop below standard tuning:
    // an octave down gives ratio 2 and 16 seconds. Starting at 1 keeps higher tunings from
    // shortening it.
    for (int s = 0; s < 6; ++s)
        ratio = juce::jmax (ratio, std::pow (2.0, (standardTuning[s] - setup.tuning[s]) / 12.0));
    const double tail = 8.0 * ratio;

    return tail + GuitarEffects::tailOf (effectSettings());
}

juce::AudioProcessorEditor* ElectricProcessor::createEditor()
{
    return new ElectricEditor (*this);
}
} // namespace acoustic

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new acoustic::ElectricProcessor (juce::File());
}
