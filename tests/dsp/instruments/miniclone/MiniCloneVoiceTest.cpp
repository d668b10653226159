/*
 * Plays notes through a rig around the monosynth and checks pitch, key handling, envelopes, voice
 * limits and filter gain. Keys and row changes go in between renders, and the tests then read the
 * newest voice's state, the voice list, the observer's counts or the left output. Reading the
 * newest voice throws until a note has started, so a render comes between the first key and the
 * first look. The two filter kernels are tested directly, without an instrument.
 */
#include "dsp/instruments/miniclone/MiniCloneFilters.h"
#include "dsp/instruments/miniclone/MiniCloneParameters.h"

#include "tests/dsp/instruments/miniclone/MiniCloneTestRig.h"
#include "tests/support/HannBinMagnitude.h"
#include "tests/support/PitchMeter.h"
#include "tests/support/TestFileNamespace.h"

#include <algorithm>
#include <cmath>
#include <gtest/gtest.h>
#include <vector>

namespace ZORV_TEST_FILE {

using namespace Vantor::Q6Z;
using namespace Vantor::Q6Z::MiniClone;
using zorv::test::hannBinMagnitude;
using zorv::test::MiniCloneRig;
using zorv::test::PitchMeter;

// Largest magnitude in the half-open range from..to. The end is cut to the buffer's size, and an
// empty range gives 0.
float miniPeak(const std::vector<float>& x, size_t from, size_t to) {
    float peak = 0.0f;
    for (size_t i = from; i < std::min(to, x.size()); ++i)
        peak = std::max(peak, std::fabs(x[i]));
    return peak;
}

TEST(MiniCloneVoice, DefaultNote69IsA440HzSaw) {
    MiniCloneRig rig;
    rig.set(kCutoff, 1.0f);
    rig.noteOn(69);
    rig.render(44100);
    const std::vector<float> steady(rig.left.begin() + 11025, rig.left.end());
    const PitchMeter meter(44100.0);
    const auto result = meter.measure(steady.data(), steady.size());
    EXPECT_NEAR(440.0, result.hz, 0.1);
    // Saw partials fall as 1/n well below the (fully open) cutoff.
    const double h1 = hannBinMagnitude(steady, 440.0, 44100.0);
    for (int n = 2; n <= 4; ++n)
        EXPECT_NEAR(1.0 / n, hannBinMagnitude(steady, 440.0 * n, 44100.0) / h1, 0.15 / n) << n;
}

TEST(MiniCloneVoice, LegatoChangesWithoutRestartAndReturnsToTheHeldNote) {
    MiniCloneRig rig;
    rig.set(kAmpAttack, 0.5f); // 0.5 s: still rising when the second key comes
    rig.noteOn(60);
    rig.render(4410);
    const float before = rig.voice().ampEnv.level;
    rig.noteOn(64);
    rig.render(512);
    EXPECT_EQ(1, rig.activeVoices());
    EXPECT_EQ(64, rig.voice().note);
    EXPECT_GT(rig.voice().ampEnv.level, before); // kept rising: no restart
    rig.noteOff(64);
    rig.render(512);
    EXPECT_EQ(60, rig.voice().note);
    // 5434 samples, about 0.12 s, have passed since the first key, so the 0.5 s attack must still
    // be running after both note changes.
    EXPECT_EQ(Envelope::kAttack, rig.voice().ampEnv.stage);
    EXPECT_GT(rig.voice().ampEnv.level, before);
}

TEST(MiniCloneVoice, RetriggerRestartsTheEnvelopesFromZero) {
    MiniCloneRig rig;
    rig.set(kPolyphony, 0.2f);
    rig.set(kAmpAttack, 0.5f);
    rig.noteOn(60);
    rig.render(8820);
    const float before = rig.voice().ampEnv.level;
    ASSERT_GT(before, 0.1f);
    rig.noteOn(64);
    // One sample of a 22050-sample attack barely lifts the level, so a value under 0.01 shows the
    // start from zero.
    rig.render(1);
    EXPECT_EQ(1, rig.activeVoices());
    EXPECT_LT(rig.voice().ampEnv.level, 0.01f);
    // Releasing 64 returns to the held 60 without a restart.
    rig.render(4410);
    const float held = rig.voice().ampEnv.level;
    rig.noteOff(64);
    rig.render(1);
    EXPECT_EQ(60, rig.voice().note);
    EXPECT_GE(rig.voice().ampEnv.level, held);
}

TEST(MiniCloneVoice, GlideAllTakesItsTimePerSemitoneUpAndDown) {
    struct Case {
        int from, to;
        double seconds;
    };
    for (const Case c : {Case{48, 60, 12 * 0.0604651}, Case{60, 48, 12 * 0.0976744}}) {
        MiniCloneRig rig;
        rig.set(kGlideMode, 1.0f);
        rig.set(kGlideTime, 1.0f);
        rig.noteOn(c.from);
        rig.render(512);
        // The old key goes up before the new one goes down, so this mode must glide with no key
        // held, which Legato does not.
        rig.noteOff(c.from);
        rig.noteOn(c.to);
        rig.render(1);
        // Track the pitch: the glide offset runs linearly from the old note to 0.
        const float start = rig.voice().glideOffset;
        EXPECT_NEAR(static_cast<float>(c.from - c.to), start, 0.01f);
        int samples = 1;
        // Reading every 64 samples can overshoot the end by up to 63 samples, 1.4 ms, which the 2
        // ms tolerance covers. The three-second cap ends the loop if the offset never reaches
        // exactly 0.
        while (rig.voice().glideOffset != 0.0f && samples < 3 * 44100) {
            rig.render(64);
            samples += 64;
        }
        EXPECT_NEAR(c.seconds, samples / 44100.0, 0.002) << c.from;
    }
}

TEST(MiniCloneVoice, PedalHoldsAReleasedVoiceUntilLifted) {
    MiniCloneRig rig;
    rig.noteOn(60);
    rig.render(512);
    rig.controller(64, 127);
    rig.noteOff(60);
    rig.render(512);
    ASSERT_EQ(1, rig.activeVoices());
    // State 2 marks a voice whose key is up but which the pedal still holds.
    EXPECT_EQ(2, rig.instrument->getVoices()->state);
    EXPECT_NE(Envelope::kRelease, rig.voice().ampEnv.stage);
    rig.controller(64, 0);
    rig.render(16);
    EXPECT_EQ(Envelope::kRelease, rig.voice().ampEnv.stage);
}

TEST(MiniCloneVoice, ZeroAttackStartsAtFullLevel) {
    MiniCloneRig rig;
    rig.set(kAmpAttack, 0.0f);
    // The row's lowest value maps to 1 ms, so a zero attack cannot come from the row and the
    // envelope is driven directly below.
    EXPECT_NEAR(0.001f, rig.settings().ampEnv.attackSeconds, 1e-6f);
    Envelope env;
    EnvelopeSettings s;
    s.attackSeconds = 0.0f;
    env.start(s, 44100.0f);
    EXPECT_FLOAT_EQ(1.0f, env.step());
}

TEST(MiniCloneVoice, VcaModulationWithNoModulationIsSilent) {
    MiniCloneRig rig;
    rig.set(kVcaModulation, 1.0f); // the mod wheel is 0, so h = 0
    rig.noteOn(60);
    rig.render(4096);
    EXPECT_EQ(0.0f, miniPeak(rig.left, 0, rig.left.size()));
}

TEST(MiniCloneVoice, VelocityAndPressure127ReadOne) {
    MiniCloneRig rig;
    rig.noteOn(60, 127);
    rig.render(64);
    EXPECT_NEAR(1.0f, rig.voice().sources[7], 1e-3f);
    // 0xD0 is the MIDI channel pressure status. No render follows, so the event has to reach the
    // sounding voice's sources at once.
    rig.send(zorv::test::EventRecordBuilder::controller(0xD0, 127, 0));
    EXPECT_NEAR(1.0f, rig.voice().sources[8], 1e-3f);
}

TEST(MiniCloneVoice, UnisonStartsThreeDetunedVoices) {
    MiniCloneRig rig;
    rig.set(kPolyphony, 1.0f);
    rig.set(kUnisonDetune, 1.0f);
    // A new polyphony setting takes effect at the next block, so one is rendered before the key
    // arrives.
    rig.render(64);
    rig.noteOn(60);
    rig.render(64);
    ASSERT_EQ(3, rig.activeVoices());
    std::vector<float> pitches;
    for (Q6Voice* v = rig.instrument->getVoices(); v != nullptr; v = v->nextInUser)
        pitches.push_back(reinterpret_cast<const Voice*>(v->payload())->pitch);
    // The list's order is not part of the check, so the pitches are sorted. Full detune puts the
    // outer voices 0.24 semitones either side of 60.
    std::sort(pitches.begin(), pitches.end());
    EXPECT_NEAR(59.76f, pitches[0], 1e-4f);
    EXPECT_NEAR(60.0f, pitches[1], 1e-4f);
    EXPECT_NEAR(60.24f, pitches[2], 1e-4f);
    // A second key moves all three voices (no new ones).
    rig.noteOn(67);
    rig.render(64);
    EXPECT_EQ(3, rig.activeVoices());
    EXPECT_EQ(67, rig.voice().note);
}

TEST(MiniCloneVoice, PolyphonyChangeReleasesVoicesAtTheNextBlock) {
    MiniCloneRig rig;
    rig.set(kPolyphony, 0.6f); // 3 voices
    rig.render(64);
    for (int note : {60, 64, 67})
        rig.noteOn(note);
    rig.render(64);
    EXPECT_EQ(3, rig.activeVoices());
    const size_t endedBefore = rig.observer->count(7);
    rig.set(kPolyphony, 0.0f);
    EXPECT_NE(Envelope::kRelease, rig.voice().ampEnv.stage); // nothing until the next block
    rig.render(1);
    EXPECT_EQ(endedBefore + 1, rig.observer->count(7));
    // State 1 is a releasing voice: the notes end through their release instead of being cut off.
    for (Q6Voice* v = rig.instrument->getVoices(); v != nullptr; v = v->nextInUser)
        EXPECT_EQ(1, v->state);
}

// A steal ranks voices by amplifier level plus state: a releasing voice goes before a held one,
// even when the held one has fallen to a quieter sustain.
TEST(MiniCloneVoice, StealTakesTheReleasingVoiceBeforeAQuieterHeldOne) {
    MiniCloneRig rig;
    rig.set(kPolyphony, 0.4f);   // 2 voices
    rig.set(kAmpDecay, 0.05f);   // 0.1 s
    rig.set(kAmpSustain, 0.2f);
    rig.set(kAmpRelease, 1.0f);  // an hour
    rig.render(64);
    rig.noteOn(60);
    rig.render(22050); // 60 held at its sustain of 0.2
    rig.noteOn(64);
    rig.render(441);   // 64 near the top of its attack
    rig.noteOff(64);
    rig.render(64);    // 64 releasing from about 1.0
    // By level alone 60, at 0.2, would be taken before 64, at about 1.0. Only the state added to
    // the level saves it, and the hour-long release keeps 64 loud enough to make that a real test.
    rig.noteOn(67);
    rig.render(64);
    std::vector<int> notes;
    // A taken voice stays in the list with state 0 while it fades, so only states from 1 up count
    // here.
    for (Q6Voice* v = rig.instrument->getVoices(); v != nullptr; v = v->nextInUser)
        if (v->state >= 1)
            notes.push_back(v->note);
    std::sort(notes.begin(), notes.end());
    EXPECT_EQ((std::vector<int>{60, 67}), notes);
}

// A voice taken by the voice limit fades out over 50 ms before it is handed back, and every
// voice's cost comes back to the observer.
TEST(MiniCloneVoice, StolenVoiceFadesOutOverFiftyMilliseconds) {
    // Two rates show that the fade is a time and not a sample count: 2205 samples at 44.1 kHz,
    // 4800 at 96 kHz.
    for (const float rate : {44100.0f, 96000.0f}) {
        MiniCloneRig rig(rate);
        rig.set(kPolyphony, 0.4f); // 2 voices
        rig.render(64);
        rig.noteOn(60);
        rig.noteOn(64);
        rig.render(4410);
        rig.noteOn(67);
        rig.render(64);
        int killed = 0;
        for (Q6Voice* v = rig.instrument->getVoices(); v != nullptr; v = v->nextInUser)
            killed += v->state == 0 ? 1 : 0;
        EXPECT_EQ(1, killed) << rate;
        EXPECT_EQ(3, rig.activeVoices()) << rate;
        // At 44.1 kHz the taken voice has now faded for about 1387 of its 2205 samples; the second
        // 0.03 s brings it to about 2710, past the end.
        rig.render(static_cast<int>(0.03f * rate));
        EXPECT_EQ(3, rig.activeVoices()) << rate; // still fading
        rig.render(static_cast<int>(0.03f * rate));
        EXPECT_EQ(2, rig.activeVoices()) << rate;
        EXPECT_EQ(rig.observer->count(5), rig.observer->count(6) + 2) << rate;
    }
}

TEST(MiniCloneVoice, GlideLegatoOnlyWhileAnotherKeyIsHeld) {
    MiniCloneRig rig;
    rig.set(kGlideMode, 0.5f); // Legato
    rig.set(kGlideTime, 1.0f);
    rig.noteOn(48);
    rig.render(512);
    rig.noteOff(48);
    rig.render(44100);
    rig.noteOn(60); // nothing held: no glide
    rig.render(1);
    EXPECT_EQ(0.0f, rig.voice().glideOffset);
    rig.noteOn(72); // 60 still held: glides
    rig.render(1);
    EXPECT_NEAR(-12.0f, rig.voice().glideOffset, 0.01f);
}

TEST(MiniCloneVoice, BlocksLongerThanPreparedRenderInSlices) {
    MiniCloneRig rig; // prepared for 512
    rig.noteOn(60);
    rig.render(8192, 8192);
    // The range starts far past the first 512 samples, so sound there shows that later slices are
    // rendered too.
    EXPECT_GT(miniPeak(rig.left, 4096, 8192), 0.01f);
    for (float x : rig.left)
        ASSERT_TRUE(std::isfinite(x));
}

// Gain in dB of a filter kernel for a sine at `hz`, after it settles.
template <class Filter>
double miniFilterGainDb(float cutoff, double hz, float resonance = 0.0f, float amplitude = 0.01f) {
    Filter f;
    const double rate = 44100.0;
    double in = 0.0, out = 0.0;
    // The first second lets the kernel settle and the second one is measured. A whole-number
    // frequency fits complete cycles into those 44100 samples, so no cut cycle skews the sums.
    for (int i = 0; i < 88200; ++i) {
        const float x = amplitude * static_cast<float>(std::sin(2.0 * M_PI * hz * i / rate));
        const float y = f.process(x, cutoff, static_cast<float>(1.0 / rate), resonance);
        if (i >= 44100) {
            in += static_cast<double>(x) * x;
            out += static_cast<double>(y) * y;
        }
    }
    // Both sums are of squares, hence the factor 10: half the amplitude gives a ratio of 0.25,
    // about -6 dB.
    return 10.0 * std::log10(out / in);
}

template <class Filter>
void miniCheckFilter(const char* name) {
    const float fc = 500.0f;
    // Both points lie at least three octaves above the cutoff and one octave apart, so their
    // difference is the slope per octave whatever the passband gain.
    const double slope = miniFilterGainDb<Filter>(fc, 8000.0) - miniFilterGainDb<Filter>(fc, 4000.0);
    EXPECT_NEAR(-24.0, slope, 3.0) << name;
    const double passband = miniFilterGainDb<Filter>(fc, 50.0);
    const double corner = miniFilterGainDb<Filter>(fc, fc);
    EXPECT_NEAR(0.0, passband, 1.0) << name;
    // The window for the corner is wide; four equal one-pole stages, for example, would put it
    // about 12 dB down.
    EXPECT_LT(corner, passband - 1.5) << name;
    EXPECT_GT(corner, passband - 15.0) << name;
    // Full resonance, full-scale input: bounded.
    Filter f;
    float peak = 0.0f;
    for (int i = 0; i < 44100; ++i) {
        // A full-scale square wave that flips every 50 samples, 441 Hz, so its edges keep exciting
        // the resonance.
        const float x = (i / 50) % 2 == 0 ? 1.0f : -1.0f;
        const float y = f.process(x, 1000.0f, 1.0f / 44100.0f, 1.0f);
        ASSERT_TRUE(std::isfinite(y)) << name;
        peak = std::max(peak, std::fabs(y));
    }
    EXPECT_LT(peak, 4.0f) << name;
}

TEST(MiniCloneVoice, BothFiltersFallTwentyFourDbPerOctaveAndStayBounded) {
    miniCheckFilter<ModernFilter>("Modern");
    miniCheckFilter<ClassicFilter>("Classic");
}

} // namespace ZORV_TEST_FILE
