// Notes-mode string search: notes that start together are placed on strings by the rule
// "most notes placed, then lowest cost", where the cost adds fret height, the busyness of the
// string, the distance to the chord position and a fret-span penalty. Each case below is worked
// out by hand so that one term decides it; a reference search then checks many mixed batches.

#include "support/EngineFixtures.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <string>
#include <vector>

using namespace acoustic;
using kolvar::testing::EngineRig;
using kolvar::testing::sharedChords;
using kolvar::testing::steadySettings;
using kolvar::testing::TestBank;

namespace
{
// What the string already carries when the notes arrive.
enum class Busy { free, held, pending, pluck, released };

constexpr std::array<int, 6> standard { 40, 45, 50, 55, 59, 64 };

struct Placement
{
    int string = -1;   // -1: dropped
    int fret = -1;
    bool operator== (const Placement& o) const { return string == o.string && (string < 0 || fret == o.fret); }
};

std::string describe (const std::vector<Placement>& p)
{
    std::string s;
    for (const auto& x : p)
        s += x.string < 0 ? std::string ("[none] ") : "[s" + std::to_string (x.string) + " f" + std::to_string (x.fret) + "] ";
    return s;
}

// Puts a voice of the given kind on each string before the batch arrives. Held, pending and
// released voices carry MIDI keys 110 + string; plucks carry none.
void occupy (EngineRig& rig, const std::array<Busy, 6>& busy)
{
    const auto& setup = rig.settings.setup;
    for (int s = 0; s < 6; ++s)
    {
        const auto kind = busy[static_cast<size_t> (s)];
        if (kind == Busy::free)
            continue;
        GuitarEngine::Event e;
        e.time = rig.engine.time();
        e.string = s;
        e.note = setup.tuning[s] + setup.capo;
        e.key = kind == Busy::pluck ? -1 : 110 + s;
        e.velocity = 0.6f;
        rig.engine.start (e, nullptr);
    }
    for (int s = 0; s < 6; ++s)
        if (busy[static_cast<size_t> (s)] == Busy::released)
            rig.noteOff (110 + s);
    bool pedal = false;
    for (int s = 0; s < 6; ++s)
        if (busy[static_cast<size_t> (s)] == Busy::pending)
        {
            if (! pedal)
                rig.cc (64, 127);
            pedal = true;
            rig.noteOff (110 + s);
        }
}

// Plays the notes at one sample and reports where each landed, in batch order.
std::vector<Placement> playTogether (EngineRig& rig, const std::vector<int>& notes)
{
    std::int64_t ageBefore = 0;
    for (int i = 0; i < rig.engine.voiceSlots(); ++i)
        ageBefore = std::max (ageBefore, rig.engine.voice (i).age);
    for (size_t i = 0; i < notes.size(); ++i)
        rig.noteOn (notes[i], 0.3f + 0.1f * static_cast<float> (i));   // distinct velocities tell equal notes apart
    rig.tick();

    std::vector<Placement> result (notes.size());
    std::vector<bool> taken (static_cast<size_t> (rig.engine.voiceSlots()), false);
    for (size_t i = 0; i < notes.size(); ++i)
    {
        const float wanted = GuitarEngine::curve (rig.engine.midiVelocity (0.3f + 0.1f * static_cast<float> (i)));
        int found = -1;
        for (int slot = 0; slot < rig.engine.voiceSlots(); ++slot)
        {
            const auto& v = rig.engine.voice (slot);
            if (v.pickup == nullptr || v.age <= ageBefore || v.note != notes[i] || taken[static_cast<size_t> (slot)])
                continue;
            // equal notes: the voice whose level matches this note's velocity
            if (found < 0 || std::abs (v.level / v.pickup->gain - 0.7f * wanted)
                                 < std::abs (rig.engine.voice (found).level / rig.engine.voice (found).pickup->gain - 0.7f * wanted))
                found = slot;
        }
        if (found >= 0)
        {
            taken[static_cast<size_t> (found)] = true;
            const auto& v = rig.engine.voice (found);
            result[i] = { v.string, v.note - rig.settings.setup.tuning[v.string] };
        }
    }
    return result;
}

// The voicing of a chord whose position (lowest pressed fret) is the one wanted.
int voicingAt (int root, int quality, int position, const GuitarSetup& setup)
{
    const auto& chords = sharedChords();
    const int n = chords.playableCount (root, quality, -1, setup);
    for (int v = 0; v < n; ++v)
        if (chords.playableShape (root, quality, v, -1, setup).position == position)
            return v;
    return -1;
}
} // namespace

//==============================================================================================
TEST (EngineStringSearch, EachCostTermDecidesItsOwnCase)
{
    using B = Busy;
    constexpr auto F = B::free;
    struct Case
    {
        const char* why;
        std::array<int, 6> tuning;
        int capo;
        int position;   // of the current chord, i.e. the reference; 1 is the default C major, -1 any
        std::array<Busy, 6> busy;
        std::vector<int> notes;
        std::vector<Placement> expected;
    };
    const Case cases[] {
        // Only one of E2 / F#2 fits on the low string. F#2 at fret 2 costs 0.3 + 0.8 = 1.1, E2 open
        // costs 0 + 0.8 = 0.8: the fret weight lets E2 win (without it they tie and F#2 is first).
        { "fret weight", standard, 0, 1, { F, F, F, F, F, F }, { 42, 40 }, { {}, { 0, 0 } } },
        // A3 with the chord at fret 7: fret 2 on G costs 0.3 + 4 = 4.3, fret 7 on D costs 1.05 + 0,
        // fret 12 on A costs 1.8 + 4. Without the distance, fret 2 would win.
        { "distance to the chord", standard, 0, 7, { F, F, F, F, F, F }, { 57 }, { { 2, 7 } } },
        // Same note with the chord at fret 1: fret 2 on G costs 0.3 + 0.8 = 1.1, fret 7 on D 1.05 + 4.8.
        { "distance, low chord", standard, 0, 1, { F, F, F, F, F, F }, { 57 }, { { 3, 2 } } },
        // E2 open costs 0.8 (one fret from the reference), F2 at fret 1 only 0.15: the reference 1
        // keeps F2. With a reference of 0, E2 would cost 0 and win.
        { "reference position", standard, 0, 1, { F, F, F, F, F, F }, { 40, 41 }, { {}, { 0, 1 } } },
        // A chord on open strings only has position 0: now E2 open costs 0 and F2 0.15 + 0.8.
        { "reference position 0", standard, 0, 0, { F, F, F, F, F, F }, { 40, 41 }, { { 0, 0 }, {} } },
        // C3 at fret 3 on A beside D4 at fret 10 on high E: 10.75 + 12 x 7^2. C3 at fret 8 on low E
        // instead: 15.5 + 12 x 2^2 = 63.5, the cheaper pair.
        { "span penalty", standard, 0, 1, { F, F, F, F, F, F }, { 48, 74 }, { { 0, 8 }, { 5, 10 } } },
        // G2 at fret 3 with D3 on the open D string: the open string is not the lowest fret, span 0,
        // total 0.45 + 1.6 + 0.8. Counting it as fret 0 would cost 12 x 3^2 and push D3 to fret 5 on A.
        { "open strings outside the span", standard, 0, 1, { F, F, F, F, F, F }, { 43, 50 }, { { 0, 3 }, { 2, 0 } } },
        // The same E3 twice: strings A (fret 7) and D (fret 2) in either order cost exactly the same;
        // the first assignment found (first note on the lower string) wins.
        { "first of equal costs", standard, 0, 1, { F, F, F, F, F, F }, { 52, 52 }, { { 1, 7 }, { 2, 2 } } },
        // C4 with B, G, D and A held (180 each) and the low E carrying a pedal-held note (24): fret 20
        // on low E costs 3 + 15.2 + 24 = 42.2 against 180.15 on B.
        { "held beats pending", standard, 0, 1, { B::pending, B::held, B::held, B::held, B::held, F }, { 60 }, { { 0, 20 } } },
        // The same with a pluck on the low E: a note without a key costs 24 too.
        { "held beats pluck", standard, 0, 1, { B::pluck, B::held, B::held, B::held, B::held, F }, { 60 }, { { 0, 20 } } },
        // C4 with B carrying a pluck (24.15) against G free (fret 5: 0.75 + 3.2).
        { "pluck is busy", standard, 0, 1, { F, F, F, F, B::pluck, F }, { 60 }, { { 3, 5 } } },
        // A released note no longer matters: C4 stays at fret 1 on B.
        { "released is free", standard, 0, 1, { F, F, F, F, B::released, F }, { 60 }, { { 4, 1 } } },
        // With every string holding a note, C4 still goes to the cheapest: fret 1 on B (180.15).
        { "all held", standard, 0, 1, { B::held, B::held, B::held, B::held, B::held, B::held }, { 60 }, { { 4, 1 } } },
        // Capo 3: G2 (fret 3 on low E) is allowed at the capo fret; F#2 (fret 2) fits nowhere.
        { "capo fret allowed, below dropped", standard, 3, -1, { F, F, F, F, F, F }, { 43, 42 }, { { 0, 3 }, {} } },
        // Fret 20 is the highest: C6 (84) is fret 20 on high E, C#6 fits nowhere.
        { "fret twenty", standard, 0, 1, { F, F, F, F, F, F }, { 84, 85 }, { { 5, 20 }, {} } },
        // More notes placed beats any cost: A2 takes the held A string (180.8) so that E2 keeps the
        // low E, rather than A2 alone at fret 5 on low E for 3.95.
        { "most notes first", standard, 0, 1, { F, B::held, F, F, F, F }, { 45, 40 }, { { 1, 0 }, { 0, 0 } } },
        // Drop D: D2 (38) fits only on the lowered string, at fret 0.
        { "tuning", { 38, 45, 50, 55, 59, 64 }, 0, 1, { F, F, F, F, F, F }, { 38 }, { { 0, 0 } } },
    };

    TestBank bank;
    for (const auto& c : cases)
    {
        auto s = steadySettings();
        std::copy (c.tuning.begin(), c.tuning.end(), s.setup.tuning);
        s.setup.capo = c.capo;
        if (c.position == 7 || c.position == 0)
        {
            // an E major barre at fret 7, or Em7add11 on the six open strings
            s.root = 4;
            s.quality = c.position == 0 ? 46 : 0;
            s.voicing = voicingAt (s.root, s.quality, c.position, s.setup);
            ASSERT_GE (s.voicing, 0) << c.why;
        }
        if (c.position >= 0)
        {
            ASSERT_EQ (sharedChords().playableShape (s.root, s.quality, s.voicing, s.bass, s.setup).position, c.position) << c.why;
        }
        EngineRig rig (bank.get(), s);
        occupy (rig, c.busy);
        const auto got = playTogether (rig, c.notes);
        EXPECT_EQ (got, c.expected) << c.why << ": got " << describe (got) << " expected " << describe (c.expected);
    }
}

//==============================================================================================
namespace
{
// The search as the rule states it: every assignment of distinct strings, in depth-first order
// (string 0 first, "no string" last), more notes first, then strictly lower cost. `ambiguous` is
// set when another assignment comes within rounding of the best, where summation order may decide.
struct ReferenceSearch
{
    std::vector<int> notes;
    GuitarSetup setup;
    int reference = 0;
    std::array<double, 6> busy {};

    std::vector<int> current, best;
    int bestCount = 0;
    double bestCost = 1.0e12;
    bool ambiguous = false;

    void run()
    {
        current.assign (notes.size(), -1);
        best.assign (notes.size(), -1);
        visit (0, 0, 0u, 0.0);
    }

    void visit (size_t i, int placed, unsigned used, double cost)
    {
        if (i == notes.size())
        {
            int highest = -1, lowest = 1000;
            for (size_t n = 0; n < notes.size(); ++n)
                if (current[n] >= 0)
                {
                    const int f = notes[n] - setup.tuning[current[n]];
                    highest = std::max (highest, f);
                    if (f > 0)
                        lowest = std::min (lowest, f);
                }
            const double total = cost + (lowest < 1000 ? 12.0 * (highest - lowest) * (highest - lowest) : 0.0);
            if (placed > bestCount || (placed == bestCount && total < bestCost - 1.0e-7))
            {
                ambiguous = placed == bestCount && total > bestCost - 1.0e-6;
                bestCount = placed;
                bestCost = total;
                best = current;
            }
            else if (placed == bestCount && std::abs (total - bestCost) < 1.0e-6)
                ambiguous = true;
            return;
        }
        for (int s = 0; s < 6; ++s)
        {
            if ((used & (1u << s)) != 0)
                continue;
            const int fret = notes[i] - setup.tuning[s];
            if (fret < setup.capo || fret > 20)
                continue;
            current[i] = s;
            visit (i + 1, placed + 1, used | (1u << s), cost + 0.15 * fret + busy[static_cast<size_t> (s)] + 0.8 * std::abs (fret - reference));
        }
        current[i] = -1;
        visit (i + 1, placed, used, cost);
    }
};

struct Lcg
{
    std::uint32_t state;
    int below (int n) { state = state * 1664525u + 1013904223u; return static_cast<int> ((state >> 8) % static_cast<std::uint32_t> (n)); }
};
} // namespace

TEST (EngineStringSearch, MixedBatchesMatchTheReferenceSearch)
{
    const std::array<std::array<int, 6>, 6> tunings { {
        { 40, 45, 50, 55, 59, 64 },   // standard
        { 38, 45, 50, 55, 59, 64 },   // drop D
        { 38, 43, 50, 55, 59, 62 },   // open G
        { 38, 45, 50, 55, 57, 62 },   // DADGAD
        { 39, 44, 49, 54, 58, 63 },   // half step down
        { 36, 43, 48, 55, 60, 64 },   // wide open C
    } };
    TestBank bank;
    Lcg rng { 0x5EA7C4u };
    int compared = 0, skipped = 0;
    for (int trial = 0; trial < 600; ++trial)
    {
        auto s = steadySettings();
        const auto& tuning = tunings[static_cast<size_t> (rng.below (6))];
        std::copy (tuning.begin(), tuning.end(), s.setup.tuning);
        s.setup.capo = rng.below (3) == 0 ? rng.below (5) : 0;
        s.root = rng.below (12);
        s.voicing = rng.below (8);

        std::array<Busy, 6> busy {};
        ReferenceSearch ref;
        for (int str = 0; str < 6; ++str)
        {
            const int k = rng.below (8);
            busy[static_cast<size_t> (str)] = k < 3 ? Busy::free : static_cast<Busy> (k - 3);
            const auto b = busy[static_cast<size_t> (str)];
            ref.busy[static_cast<size_t> (str)] = b == Busy::held ? 180.0 : (b == Busy::pending || b == Busy::pluck) ? 24.0 : 0.0;
        }
        const int count = 1 + rng.below (6);
        std::vector<int> notes;
        while (static_cast<int> (notes.size()) < count)
        {
            const int n = 36 + rng.below (56);
            if (std::find (notes.begin(), notes.end(), n) == notes.end())
                notes.push_back (n);
        }

        ref.notes = notes;
        ref.setup = s.setup;
        ref.reference = std::max (0, sharedChords().playableShape (s.root, s.quality, s.voicing, s.bass, s.setup).position);
        ref.run();
        if (ref.ambiguous)
        {
            ++skipped;
            continue;
        }

        EngineRig rig (bank.get(), s);
        occupy (rig, busy);
        const auto got = playTogether (rig, notes);
        std::vector<Placement> expected;
        for (size_t i = 0; i < notes.size(); ++i)
            expected.push_back (ref.best[i] < 0 ? Placement {} : Placement { ref.best[i], notes[i] - s.setup.tuning[ref.best[i]] });
        ++compared;
        ASSERT_EQ (got, expected) << "trial " << trial << " capo " << s.setup.capo << " reference " << ref.reference
                                  << ": got " << describe (got) << " expected " << describe (expected);
    }
    EXPECT_GT (compared, 500) << skipped << " skipped as near ties";
}
