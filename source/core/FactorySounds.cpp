/*
 * Holds a fixed table of recipes for the built-in sounds and loads them, along with tunings and
 * single pedal or effect presets, by setting the processor's parameters. Loading a sound selects
 * its guitar, puts a broad set of parameters on a common baseline and then plays the recipe's
 * steps in order, so later writes win. Effect and pedal steps go through the same loaders that can
 * be called directly. Indexes outside the tables are ignored. The sound table is built on first
 * use and not changed afterwards.
 */
#include "core/Processor.h"

#include "dsp/FxPresets.h"

#include <vector>

// The factory sounds are recipes rather than files: every step is a parameter change the host sees
// as a gesture, so a factory sound can be undone and automated like a hand-made change.
namespace acoustic
{
namespace
{
// One instruction of a recipe. The kind decides which fields count: set reads id and value, effect
// and pedal read first and second, page reads first alone. The rest keep their defaults.
struct Step
{
    enum Kind { set, effect, pedal, page };

    Kind kind;
    const char* id = nullptr;
    float value = 0.0f;
    int first = 0; // effect page, pedal model or performance page
    int second = 0; // preset index
};

// These four helpers keep the table readable and fill the fields a kind does not use with null or
// zero.
Step set (const char* id, float value) { return { Step::set, id, value }; }
Step effect (FxPage page, int index) { return { Step::effect, nullptr, 0.0f, static_cast<int> (page), index }; }
Step pedal (int model, int index) { return { Step::pedal, nullptr, 0.0f, model, index }; }
Step page (int performancePage) { return { Step::page, nullptr, 0.0f, performancePage }; }

// A sound is known by its position in the table, so inserting or reordering rows changes what an
// index loads; new sounds belong at the end. The guitar number goes to selectGuitar.
struct Sound
{
    int guitar;
    std::vector<Step> steps;
};

// Appends a sound's own steps to a shared start. first is taken by value, so the shared list stays
// as it was. Repeated ids are fine because the later step wins: S-style Funk sets reverb to 12 and
// then to 5.
std::vector<Step> joined (std::vector<Step> first, const std::vector<Step>& then)
{
    first.insert (first.end(), then.begin(), then.end());
    return first;
}

const std::vector<Sound>& sounds()
{
    static const std::vector<Sound> table = []
    {
        const std::vector<Step> sCommon { set ("ampGain", 14), set ("ampLevel", -5), set ("ampBass", 1),
                                          set ("ampTreble", 1), set ("reverb", 12) };
        // The pickup and articulation of the T-style are not part of the baseline in loadPreset,
        // so every T-style recipe starts from this list to have both defined.
        const std::vector<Step> tCommon { set ("tPickup", 0), set ("tArticulation", 0), set ("ampGain", 10),
                                          set ("ampLevel", -4), set ("compress", 35), set ("reverb", 8) };

        // Order within a recipe matters. An effect step first puts its whole page back to
        // defaults, so single values meant to adjust that preset must come after it, as in Ambient
        // Electric. An empty list, as in the first row, is a sound made of the baseline alone.
        return std::vector<Sound> {
            { 0, {} }, // Archtop Clean
            { 0, { set ("ampType", 0), set ("compress", 0), set ("reverb", 0), set ("toneMix", 0) } }, // Direct Pickup
            { 0, { set ("ampBass", 4), set ("ampMid", 3), set ("ampTreble", -8), set ("ampGain", 9), set ("tone", 45) } }, // Warm Jazz
            { 0, { set ("ampType", 2), set ("ampGain", 23), set ("ampLevel", -14), set ("microphone", 10), set ("reverb", 12) } }, // Indie Crunch
            { 0, { set ("ampType", 3), set ("ampGain", 32), set ("ampLevel", -12), effect (FxPage::delay, 1),
                   effect (FxPage::reverb, 3) } }, // Singing Lead
            { 0, { set ("palm", 70), set ("ampGain", 7), set ("ampTreble", 4), set ("strum", 28), set ("compress", 55),
                   set ("reverb", 5) } }, // Muted Funk
            { 0, { effect (FxPage::mod, 1), set ("ampGain", 16), set ("microphone", 22) } }, // Wide Chorus
            { 0, { effect (FxPage::delay, 5), effect (FxPage::reverb, 6), set ("microphone", 30), set ("delay", 40),
                   set ("reverb", 49), set ("ampLevel", 0) } }, // Ambient Electric
            { 1, { set ("ampGain", 8), set ("ampLevel", -3), set ("ampTreble", 2), set ("reverb", 12) } }, // Humbucker Clean
            { 1, { set ("ampType", 2), set ("ampGain", 22), set ("ampBass", -2), set ("ampMid", 2), set ("ampTreble", 2),
                   set ("ampLevel", -14), set ("reverb", 10) } }, // Humbucker Rock
            { 1, { set ("ampType", 3), set ("ampGain", 30), set ("ampCabinet", 85), set ("ampLevel", -11),
                   effect (FxPage::delay, 1), effect (FxPage::reverb, 3) } }, // Humbucker Lead
            { 1, { set ("ampType", 0), set ("compress", 0), set ("reverb", 0), set ("toneMix", 0) } }, // Humbucker DI
            { 2, sCommon }, // S-style Clean
            { 2, joined (sCommon, { set ("palm", 48), set ("strum", 22), set ("compress", 48), set ("reverb", 5) }) }, // S-style Funk
            { 2, joined (sCommon, { pedal (0, 0), set ("ampGain", 16), set ("ampLevel", -12) }) }, // S-style Blues
            { 2, joined (sCommon, { effect (FxPage::mod, 1), set ("chorus", 22), set ("ampTreble", 4),
                                    set ("reverb", 22) }) }, // S-style Glass
            { 3, tCommon }, // T-style Twang
            { 3, joined (tCommon, { set ("tPickup", 1), set ("ampBass", 2), set ("ampTreble", -2), set ("reverb", 12) }) }, // T-style Neck
            { 3, joined (tCommon, { set ("tArticulation", 1), set ("strum", 18), set ("compress", 45),
                                    set ("reverb", 4) }) }, // T-style Muted
            { 3, joined (tCommon, { set ("tPickup", 1), pedal (0, 0), set ("ampGain", 16), set ("ampLevel", -11) }) }, // T-style Blues
            { 3, joined (tCommon, { pedal (2, 1), set ("ampType", 2), set ("ampGain", 14), set ("ampLevel", -14) }) }, // T-style Crunch
            { 3, joined (tCommon, { set ("delayTime", 110), set ("feedback", 12), set ("delay", 14) }) }, // T-style Slapback
            { 1, { set ("ampGain", 10), set ("ampLevel", -6), set ("compress", 35), set ("reverb", 7), set ("human", 20),
                   set ("gestureLevel", 45), set ("gestureKeys", 1), page (4) } }, // Humbucker Session
            { 0, { set ("microphone", 40), set ("archtopGestureKeys", 1), set ("reverb", 6), page (4) } }, // Archtop Percussion
            { 4, { set ("midiMode", 0), set ("leadArticulation", 1), set ("ampLevel", -2), set ("ampGain", 9),
                   set ("reverb", 7), page (0) } }, // SG Slide Lead
            { 4, { set ("midiMode", 0), set ("leadArticulation", 2), set ("ampGain", 18), set ("reverb", 7), page (0) } }, // SG Hammer & Pull
            { 4, { set ("midiMode", 0), set ("leadArticulation", 3), set ("ampLevel", 1), set ("ampGain", 9),
                   set ("reverb", 18), page (0) } }, // SG Glass Harmonics
        };
    }();
    return table;
}
} // namespace

int ElectricProcessor::factorySoundGuitar (int index)
{
    const auto& table = sounds();
    // Returns -1 for an index outside the table, which callers must tell apart from guitar 0.
    // Nothing is loaded.
    return index >= 0 && index < static_cast<int> (table.size()) ? table[static_cast<size_t> (index)].guitar : -1;
}

void ElectricProcessor::loadPreset (int index)
{
    const auto& table = sounds();
    if (index < 0 || index >= static_cast<int> (table.size()))
        return;

    presets.factorySelected (index);
    // Restoring a project with a schema below 2 turns this flag on; choosing a factory sound turns
    // it off again.
    legacyDynamics.exchange (false);

    // Some recipes turn these on or change them, so they are cleared for every sound. Humbucker
    // Session, for one, sets gestureKeys to 1 and gestureLevel to 45, which would otherwise carry
    // over into the next sound.
    setParameter ("pedalEnabled", 0);
    setParameter ("gestureKeys", 0);
    setParameter ("archtopGestureKeys", 0);
    setParameter ("gestureLevel", 50);
    setParameter ("leadArticulation", 0);

    const auto& sound = table[static_cast<size_t> (index)];
    // The guitar is chosen before the baseline and the steps, so their values stand wherever both
    // write the same parameter.
    selectGuitar (sound.guitar);

    // All effect controls return to their defaults and every page is switched on; recipes then
    // shape the effects by amounts and presets and not by page switches.
    for (const auto& row : fxParameters())
        setParameter (row.id, row.defaultValue);
    for (int p = 0; p < fxPageCount; ++p)
        setParameter (fxEnableId (static_cast<FxPage> (p)), 1);

    // The baseline for parameters that recipes may leave out. Wide Chorus sets ampGain to 16 and
    // microphone to 22 over the 12 and 0 given here, but keeps ampLevel at -6. A recipe that sets
    // a parameter reset nowhere in this method would leave it behind for the next sound.
    for (const auto& base : { set ("driveType", 0), set ("modType", 0), set ("reverbType", 0), set ("delaySync", 0),
                              set ("arp", 0), set ("palm", 0), set ("human", 30), set ("strum", 70), set ("release", 180),
                              set ("ring", 0), set ("ampBass", 0), set ("ampMid", 0), set ("ampTreble", 0),
                              set ("microphone", 0), set ("ampType", 1), set ("ampGain", 12), set ("ampCabinet", 75),
                              set ("ampLevel", -6), set ("releaseNoise", 18) })
        setParameter (base.id, base.value);

    // Runs after all resets, strictly in table order.
    for (const auto& step : sound.steps)
    {
        switch (step.kind)
        {
            case Step::set: setParameter (step.id, step.value); break;
            case Step::effect: loadEffectPreset (static_cast<FxPage> (step.first), step.second); break;
            // The pedal was switched off at the start; this loader switches it on again, so only
            // recipes with a pedal step have it on.
            case Step::pedal: loadPedalPreset (step.first, step.second); break;
            // The page is stored directly and is not a parameter. Recipes without a page step
            // leave it where it is.
            case Step::page: performancePage.exchange (step.first); break;
        }
    }

    // No recipe sets the output, so each factory sound ends with it at 0.
    setParameter ("output", 0);
}

void ElectricProcessor::loadTuning (int index)
{
    if (index < 0 || index >= tunings.presets.size())
        return;

    // Writes six notes, one parameter each, so a tuning needs six entries in both notes and
    // tuningIds.
    const auto preset = tunings.presets[index];
    for (int s = 0; s < 6; ++s)
        setParameter (tuningIds[s], static_cast<float> (preset.notes[s]));
}

void ElectricProcessor::loadPedalPreset (int model, int index)
{
    // The limits are fixed at four models with four presets each and are not read from the tables,
    // so adding a model or preset means raising them here too.
    if (model < 0 || model > 3 || index < 0 || index > 3)
        return;

    const auto& preset = pedalPresets (model)[static_cast<size_t> (index)];
    setParameter ("pedalModel", static_cast<float> (model));
    setParameter ("pedalDrive", preset.drive);
    setParameter ("pedalTone", preset.tone);
    setParameter ("pedalLevel", preset.level);
    setParameter ("pedalMix", preset.mix);
    // Switched on last, when the model and its four controls are already set.
    setParameter ("pedalEnabled", 1);
}

void ElectricProcessor::loadEffectPreset (FxPage page, int index)
{
    const int pageNumber = static_cast<int> (page);
    // The enum may have been cast from a plain number, as loadPreset does, so its range is checked
    // before it is used.
    if (pageNumber < 0 || pageNumber >= fxPageCount)
        return;

    const auto& list = fxPresets (page);
    if (index < 0 || index >= static_cast<int> (list.size()))
        return;
    const auto& preset = list[static_cast<size_t> (index)];

    const auto& rows = fxParameters();
    // A preset lists only the slots it cares about. Resetting the page first keeps values of the
    // previous preset from showing through; other pages are not touched.
    for (const auto& row : rows)
        if (row.page == page)
            setParameter (row.id, row.defaultValue);
    setParameter (fxEnableId (page), 1);

    // The slot is used directly as a position in rows, so fxParameters() must stay sorted by slot
    // without gaps. Entries outside the range are skipped.
    for (const auto& v : preset.values)
        if (v.slot >= 0 && v.slot < fxParameterCount)
            setParameter (rows[static_cast<size_t> (v.slot)].id, v.value);

    // The Delay page's style parameter is its sync division, which the preset carries as `sync`.
    if (page == FxPage::delay)
        setParameter ("delaySync", static_cast<float> (preset.sync));
    else if (const juce::String styleId (fxStyleId (page)); styleId.isNotEmpty())
        setParameter (styleId, static_cast<float> (preset.style));
}
} // namespace acoustic
