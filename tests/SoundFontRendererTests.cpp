// The SoundFont renderer over the General MIDI SoundFont that Debian installs (fluid-soundfont-gm).

#include "SoundFontRenderer.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
using kolvar::library::SoundFontRenderer;

// Absolute path, so the tests that read it need the font installed at exactly this place; the
// attack test works on a synthetic signal and does without it.
const juce::File generalMidi { "/usr/share/sounds/sf2/FluidR3_GM.sf2" };

// Owns a temporary folder for the lifetime of one test. The destructor also runs when a fatal
// ASSERT returns early, so failed runs leave nothing behind.
struct ScratchFolder
{
    // createTempFile only picks an unused name ending in the given text and creates nothing on
    // disk, hence the explicit createDirectory.
    ScratchFolder() : dir (juce::File::createTempFile ("kolvar-sf2")) { dir.createDirectory(); }
    ~ScratchFolder() { dir.deleteRecursively(); }
    juce::File file (const char* name, const juce::MemoryBlock& bytes) const
    {
        auto f = dir.getChildFile (name);
        f.create();
        // JUCE's replaceWithData deletes the file when given zero bytes, so the empty case must
        // stop at create() to leave a real file of length zero.
        if (bytes.getSize() > 0)
            f.replaceWithData (bytes.getData(), bytes.getSize());
        return f;
    }
    juce::File dir;
};

// Returns the first bytes of the file, or fewer if it is shorter; the block is sized to what was
// read.
juce::MemoryBlock headOf (const juce::File& file, size_t bytes)
{
    juce::FileInputStream in (file);
    juce::MemoryBlock block;
    in.readIntoMemoryBlock (block, static_cast<ssize_t> (bytes));
    return block;
}

// Frequency from the shortest lag whose normalised autocorrelation comes close to the best one.
double frequencyOf (const std::vector<float>& x, double rate, int from, int count)
{
    // Lags cover 1500 Hz down to 60 Hz: 32 to 800 samples at 48 kHz. The caller must supply at
    // least from + count + longest + 1 samples, because the lagged copy reads that far past the
    // window.
    const int shortest = static_cast<int> (rate / 1500.0), longest = static_cast<int> (rate / 60.0);
    std::vector<double> r (static_cast<size_t> (longest + 2), 0.0);
    // One extra lag is computed at either end so that the peak test below has both neighbours even
    // at the limits of the range.
    for (int lag = shortest - 1; lag <= longest + 1; ++lag)
    {
        double xy = 0.0, xx = 0.0, yy = 0.0;
        for (int i = from; i < from + count; ++i)
        {
            xy += x[static_cast<size_t> (i)] * x[static_cast<size_t> (i + lag)];
            xx += x[static_cast<size_t> (i)] * x[static_cast<size_t> (i)];
            yy += x[static_cast<size_t> (i + lag)] * x[static_cast<size_t> (i + lag)];
        }
        // Dividing by the energy of both windows stops a decaying note from favouring short lags;
        // the tiny term avoids dividing by zero on silence.
        r[static_cast<size_t> (lag)] = xy / std::sqrt (xx * yy + 1e-30);
    }
    const double best = *std::max_element (r.begin() + shortest, r.begin() + longest + 1);
    for (int lag = shortest; lag <= longest; ++lag)
    {
        const double a = r[static_cast<size_t> (lag - 1)], b = r[static_cast<size_t> (lag)], c = r[static_cast<size_t> (lag + 1)];
        // Multiples of the period correlate almost as well as the period itself, so the first
        // local peak within 5 % of the best wins, not the highest. A parabola through three points
        // then refines it: with a = 0.90, b = 0.98, c = 0.94 at lag 109 the shift is 0.167, giving
        // 439.7 Hz. Whole lags there lie about 16 cents apart, too coarse for the 5 cent
        // tolerances.
        if (b >= 0.95 * best && b >= a && b >= c)
            return rate / (lag + 0.5 * (a - c) / (a - 2.0 * b + c));
    }
    return 0.0;
}

double cents (double hz, double midi) { return 1200.0 * std::log2 (hz / (440.0 * std::pow (2.0, (midi - 69.0) / 12.0))); }
} // namespace

TEST (SoundFontRenderer, refusesWhatIsNotAWholeSoundFont)
{
    ScratchFolder scratch;
    juce::MemoryBlock wrongForm = headOf (generalMidi, 4096);
    // Bytes 8 to 11 of a RIFF file hold its form type. Only they change, so the RIFF tag itself
    // stays intact; the data is cut short as well, yet the wrong form is what must be reported.
    std::memcpy (static_cast<char*> (wrongForm.getData()) + 8, "WAVE", 4);

    // The truncated case keeps a genuine header whose sizes promise more than the 1 MiB present.
    // It must get a message of its own, unlike the three that are no SoundFont at all.
    const struct { const char* name; juce::MemoryBlock bytes; const char* message; } cases[] {
        { "empty.sf2", {}, "Not a SoundFont (a RIFF sfbk file): " },
        { "text.sf2", { "hello, world", 12 }, "Not a SoundFont (a RIFF sfbk file): " },
        { "wave.sf2", wrongForm, "Not a SoundFont (a RIFF sfbk file): " },
        { "truncated.sf2", headOf (generalMidi, 1 << 20), "The SoundFont is truncated: " },
    };
    for (const auto& c : cases)
    {
        const auto file = scratch.file (c.name, c.bytes);
        EXPECT_EQ (SoundFontRenderer::checkFile (file), c.message + file.getFullPathName()) << c.name;
        // Checking a file and opening it must agree: open returns null and puts the same text,
        // path included, into error.
        juce::String error;
        EXPECT_EQ (SoundFontRenderer::open (file, 48000.0, error), nullptr) << c.name;
        EXPECT_EQ (error, c.message + file.getFullPathName()) << c.name;
    }
    const auto missing = scratch.dir.getChildFile ("missing.sf2");
    EXPECT_EQ (SoundFontRenderer::checkFile (missing), "No SoundFont at " + missing.getFullPathName());
    // An empty string is how checkFile reports acceptance.
    EXPECT_EQ (SoundFontRenderer::checkFile (generalMidi), "");
}

TEST (SoundFontRenderer, findsTheGuitarsAndTheirVelocityZones)
{
    juce::String error;
    auto renderer = SoundFontRenderer::open (generalMidi, 48000.0, error);
    ASSERT_NE (renderer, nullptr) << error;

    int guitars = 0;
    // Programs count from zero here, so General MIDI's guitars, numbered 25 to 32 in its one-based
    // list, are 24 to 31.
    for (const auto& preset : renderer->presets())
        if (preset.bank == 0 && preset.program >= 24 && preset.program <= 31)
            ++guitars;
    EXPECT_EQ (guitars, 8);
    EXPECT_TRUE (renderer->hasPreset (0, 120)); // fret noise
    EXPECT_TRUE (renderer->hasPreset (128, 0)); // the drum kit
    EXPECT_FALSE (renderer->hasPreset (7, 77));

    // Zones start at 1 and ascend; the nylon guitar has zones of its own above velocity 64, the
    // clean guitar one zone for every velocity.
    const auto nylon = renderer->velocityZones (0, 24, 52);
    // Fatal on purpose: front() on an empty vector would be undefined behaviour.
    ASSERT_FALSE (nylon.empty());
    EXPECT_EQ (nylon.front(), 1);
    EXPECT_TRUE (std::is_sorted (nylon.begin(), nylon.end()));
    EXPECT_GE (nylon.size(), 2u);
    EXPECT_EQ (renderer->velocityZones (0, 27, 52), std::vector<int> { 1 });
    // An unknown preset still yields one zone starting at 1, so callers get a non-empty list.
    EXPECT_EQ (renderer->velocityZones (7, 77, 52), std::vector<int> { 1 }); // no such preset

    // Zones asked for after notes that are still sounding where their buffers end: only the
    // preset's own zones, however long the notes before ring.
    const int frames = static_cast<int> (0.6 * 48000.0);
    std::vector<float> scratch (static_cast<size_t> (frames));
    for (const int program : { 26, 31 })
    {
        auto other = SoundFontRenderer::open (generalMidi, 48000.0, error);
        ASSERT_NE (other, nullptr) << error;
        SoundFontRenderer::Note held;
        held.program = program;
        held.pitch = held.target = 60.0;
        held.velocity = 127;
        // Held for 10 s against a buffer of 0.6 s, so the note is still down when render returns.
        held.hold = 10.0;
        other->render (held, scratch.data(), nullptr, frames, 0);
        EXPECT_EQ (other->velocityZones (0, 27, 64), std::vector<int> { 1 }) << "after program " << program;
        EXPECT_EQ (other->velocityZones (0, 24, 52), nylon) << "after program " << program;
    }
}

TEST (SoundFontRenderer, rendersNotesAtTheirPitchFromTheOnsetAndRepeatsExactly)
{
    const double rate = 48000.0;
    juce::String error;
    auto renderer = SoundFontRenderer::open (generalMidi, rate, error);
    ASSERT_NE (renderer, nullptr) << error;

    const int frames = static_cast<int> (0.6 * rate), onset = 480;
    // The fractional pitches catch rounding to the nearest semitone: 52.25 would come out 25 cents
    // flat, far outside the 5 allowed.
    for (const double pitch : { 40.0, 52.25, 64.0, 71.5 })
    {
        SoundFontRenderer::Note note;
        note.program = 27;
        note.pitch = note.target = pitch;
        note.velocity = 100;
        note.hold = 0.4;
        std::vector<float> left (static_cast<size_t> (frames)), right (static_cast<size_t> (frames));
        renderer->render (note, left.data(), right.data(), frames, onset);

        for (int i = 0; i < onset; ++i)
            ASSERT_EQ (left[static_cast<size_t> (i)], 0.0f) << "sound before the onset at " << i;
        float early = 0.0f;
        for (int i = onset; i < onset + static_cast<int> (0.003 * rate); ++i)
            early = std::max (early, std::abs (left[static_cast<size_t> (i)]));
        EXPECT_GT (early, 0.001f) << pitch << ": no attack within 3 ms of the onset";
        // Measures from 100 ms after the onset, past the pluck's noisy start; even the longest lag
        // stays within the first 0.23 s of the buffer, before the 0.4 s hold runs out.
        EXPECT_NEAR (cents (frequencyOf (left, rate, onset + 4800, 4800), pitch), 0.0, 5.0) << pitch;

        // The same note rendered by another renderer after other notes, loud ones still held
        // where their buffers end: the same samples.
        auto other = SoundFontRenderer::open (generalMidi, rate, error);
        std::vector<float> again (static_cast<size_t> (frames));
        for (const int program : { 26, 31, 27 })
        {
            SoundFontRenderer::Note before = note;
            before.program = program;
            before.pitch = before.target = pitch + 5.0;
            before.velocity = 127;
            before.hold = 10.0;
            other->render (before, again.data(), nullptr, frames, 100);
        }
        other->render (note, again.data(), nullptr, frames, onset);
        // Exact equality, so any voice, filter or random state left over from the earlier notes
        // fails. It also shows that the left channel does not depend on whether a right buffer was
        // passed.
        EXPECT_EQ (again, left) << pitch;
    }
}

TEST (SoundFontRenderer, findsTheAttackOnThePluckNotOnTheBreathBeforeIt)
{
    const double rate = 44100.0;
    const int pluck = static_cast<int> (0.03 * rate);
    // Silence, then (in some cases) 4 ms of the finger on the string at an eighth of the peak,
    // then the pluck and its ring.
    const struct { const char* name; double breath; } cases[] { { "clean start", 0.0 }, { "a breath first", 0.125 } };
    for (const auto& c : cases)
    {
        std::vector<float> x (static_cast<size_t> (rate / 2), 0.0f);
        for (int i = pluck - static_cast<int> (0.004 * rate); i < pluck; ++i)
            x[static_cast<size_t> (i)] = static_cast<float> (c.breath * std::sin (0.7 * i));
        // The phase of 1.2 makes the first sample of the pluck sin(1.2), about 0.93, so the edge
        // is steep instead of rising from zero.
        for (int i = pluck; i < static_cast<int> (x.size()); ++i)
            x[static_cast<size_t> (i)] = static_cast<float> (std::exp (-(i - pluck) / (0.2 * rate)) * std::sin (2.0 * 3.14159265 * 220.0 * (i - pluck) / rate + 1.2));
        const int attack = SoundFontRenderer::attackOf (x.data(), static_cast<int> (x.size()), rate);
        EXPECT_LE (attack, pluck) << c.name;
        // At most 26 samples early is accepted, and late is not accepted at all. The breath begins
        // about 176 samples before the pluck, so mistaking it for the attack fails clearly.
        EXPECT_GE (attack, pluck - static_cast<int> (0.0006 * rate)) << c.name << ": the attack starts " << (pluck - attack) / rate * 1000.0 << " ms early";
    }
}

TEST (SoundFontRenderer, glidesToItsTargetWithoutASecondAttack)
{
    const double rate = 48000.0;
    juce::String error;
    auto renderer = SoundFontRenderer::open (generalMidi, rate, error);
    ASSERT_NE (renderer, nullptr) << error;

    SoundFontRenderer::Note note;
    note.program = 27;
    note.pitch = 57.0;
    note.target = 59.0;
    // The glide runs from 0.15 s to 0.19 s, well inside the hold, so a release cannot disturb the
    // later measurements.
    note.glideStart = 0.15;
    note.glideTime = 0.04;
    note.hold = 0.6;
    const int frames = static_cast<int> (0.7 * rate);
    std::vector<float> x (static_cast<size_t> (frames));
    renderer->render (note, x.data(), nullptr, frames, 0);

    // Both pitch windows avoid the glide, longest lag included: this one ends near 0.13 s, the
    // next starts at 0.25 s.
    EXPECT_NEAR (cents (frequencyOf (x, rate, static_cast<int> (0.05 * rate), 3000), 57.0), 0.0, 5.0);
    EXPECT_NEAR (cents (frequencyOf (x, rate, static_cast<int> (0.25 * rate), 3000), 59.0), 0.0, 5.0);

    // The level keeps decaying through the glide: no new pluck.
    const auto rms = [&] (double from, double to)
    {
        double sum = 0.0;
        for (int i = static_cast<int> (from * rate); i < static_cast<int> (to * rate); ++i)
            sum += x[static_cast<size_t> (i)] * x[static_cast<size_t> (i)];
        return std::sqrt (sum / ((to - from) * rate));
    };
    // Compares the 50 ms holding the glide with the 50 ms before it. A second pluck would raise
    // the level; the 10 % margin leaves room for ripple in a short window.
    EXPECT_LT (rms (0.15, 0.20), rms (0.10, 0.15) * 1.1);
}
