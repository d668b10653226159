/*
 * Checks the pitch of the instrument's two oscillators, either from the rendered audio or from the
 * frequencies the voice reports. The audio route sets the controls, plays a note, renders,
 * measures a stretch after the onset and compares it in cents. The other route reads cycles per
 * sample from the voice and multiplies by the sample rate where hertz are wanted. Controls are set
 * before the note starts, and a voice is read only after a render.
 */
#include "tests/dsp/instruments/analoguepoly/AnaloguePolyTestRig.h"
#include "tests/support/PitchMeter.h"
#include "tests/support/TestFileNamespace.h"

#include <cmath>
#include <gtest/gtest.h>
#include <vector>

namespace ZORV_TEST_FILE {

using namespace Vantor::Q6Z;
using namespace Vantor::Q6Z::AnaloguePoly;
using Vantor::Q6Z::AnaloguePoly::AnaloguePoly;
using zorv::test::AnaloguePolyRig;
using zorv::test::PitchMeter;

// A clean oscillator 1 saw: no oscillator 2, no doubling, the filter open.
void polyPitchPlainTone(AnaloguePolyRig& rig) {
    rig.set(25, 0.0f); // "Osc 2 Level"
    rig.set(3, 0.0f);  // "Doubling" off
    rig.set(49, 0.0f); // no LFO depth
}

// Returns 0 when the meter finds no valid pitch. polyPitchCents turns that into minus infinity, so
// a failed measurement also fails the caller's tolerance check.
double polyPitchMeasure(const AnaloguePolyRig& rig, size_t from, size_t count) {
    PitchMeter::Options options;
    options.minHz = 0.5 * 20.0;
    options.maxHz = 8000.0;
    const PitchMeter meter(rig.rate(), options);
    const PitchMeter::Result r = meter.measure(rig.left.data() + from, count);
    return r.valid ? r.hz : 0.0;
}

double polyPitchCents(double hz, double reference) {
    return 1200.0 * std::log2(hz / reference);
}

TEST(AnaloguePolyPitch, A4AtTheDefaultFootageIs440Hertz) {
    AnaloguePolyRig rig;
    polyPitchPlainTone(rig);
    rig.noteOn(69);
    rig.render(44100);
    EXPECT_NEAR(0.0, polyPitchCents(polyPitchMeasure(rig, 8820, 22050), 440.0), 0.5);
}

TEST(AnaloguePolyPitch, WideRangeSpansSeventySemitonesAboveMiddleC) {
    // The expected pitch is about 14917 Hz, or 0.078 cycles per sample at this rate. At 44100 Hz
    // it would be about 0.34, above the 0.15 limit checked in the last test.
    AnaloguePolyRig rig(192000.0f);
    rig.set(6, 0.0f); // "Wide"
    rig.set(7, 1.0f);
    const double expected = 261.62558 * std::pow(2.0, 70.0 / 12.0);
    // osc1Pitch is the natural logarithm of cycles per sample, hence exp before scaling by the
    // rate.
    EXPECT_NEAR(expected, std::exp(rig.instrument->getSettings().osc1Pitch) * rig.rate(), expected * 1e-4);
    rig.noteOn(60);
    rig.render(2048);
    EXPECT_NEAR(expected, rig.voice().getOsc1Frequency(0) * rig.rate(), expected * 1e-4);
}

TEST(AnaloguePolyPitch, Oscillator2InLfoRangeIgnoresNoteAndGlide) {
    struct Case {
        float fine;
        double hz;
    };
    for (const Case c : {Case{0.0f, 0.01}, Case{1.0f, 20.0}}) {
        for (int note : {36, 96}) {
            AnaloguePolyRig rig;
            rig.set(13, 0.0f); // "LFO"
            rig.set(14, c.fine);
            rig.set(1, 1.0f); // "Glide All"
            rig.set(5, 1.0f); // the longest glide
            rig.noteOn(note);
            rig.render(4410);
            // Read from the voice because one cycle at 0.01 Hz lasts 100 seconds, far longer than
            // the render. The tolerance scales with the expected value, so both ends are held to
            // 0.1 percent.
            EXPECT_NEAR(c.hz, rig.voice().getOsc2Frequency() * rig.rate(), c.hz * 1e-3) << note;
        }
    }
}

TEST(AnaloguePolyPitch, QuadSpreadsFiveOscillatorsEvenAtZeroDetune) {
    AnaloguePolyRig rig;
    rig.set(10, 1.0f);
    rig.set(11, 0.0f);
    rig.noteOn(57);
    rig.render(1024);
    const AnaloguePolyVoice& v = rig.voice();
    // Natural-log frequency ratios to oscillator 0: 0.00252 is about 4.4 cents up, -0.00544 about
    // 9.4 cents down.
    const double offsets[5] = {0.0, 0.00252, 0.00376, -0.00096, -0.00544};
    for (int i = 0; i < 5; ++i) {
        EXPECT_NEAR(offsets[i], std::log(v.getOsc1Frequency(i) / v.getOsc1Frequency(0)), 2e-6) << i;
    }
}

TEST(AnaloguePolyPitch, HardSyncLocksOscillator2ToOscillator1) {
    for (const bool sync : {false, true}) {
        AnaloguePolyRig rig;
        rig.set(3, 0.0f);
        rig.set(24, 0.0f);  // oscillator 1 silent: only oscillator 2 sounds
        rig.set(14, 0.75f); // +3 semitones
        rig.set(18, sync ? 1.0f : 0.0f);
        rig.noteOn(57);
        rig.render(44100);
        // Note 57 is 220 Hz. With sync on, oscillator 2 restarts with oscillator 1's cycle, so the
        // measured pitch is oscillator 1's despite the raised tuning.
        const double cents = polyPitchCents(polyPitchMeasure(rig, 8820, 22050), 220.0);
        // Unsynced, oscillator 2 sounds 3 semitones up plus its micro detune.
        EXPECT_NEAR(sync ? 0.0 : 301.6, cents, 1.0) << sync;
    }
}

TEST(AnaloguePolyPitch, NoStageFrequencyExceedsTheLimitUnderFullModulation) {
    AnaloguePolyRig rig;
    rig.set(10, 1.0f); // quad
    rig.set(11, 1.0f); // widest detune
    rig.set(57, 0.0f); // LFO 2 to pitch
    rig.set(58, 1.0f); // full depth
    rig.set(62, 1.0f / 6.0f);
    rig.set(47, 0.1f); // Env 3 to pitch
    rig.set(43, 1.0f);
    rig.set(44, 0.5f);
    rig.set(55, 0.7f); // free route from oscillator 1 at audio rate
    rig.set(54, 0.0f);
    rig.set(56, 1.0f);
    rig.set(7, 1.0f);
    rig.set(14, 1.0f);
    rig.noteOn(127);
    float highest = 0.0f;
    for (int block = 0; block < 200; ++block) {
        rig.render(64);
        const AnaloguePolyVoice& v = rig.voice();
        for (int i = 0; i < 5; ++i)
            highest = std::max(highest, v.getOsc1Frequency(i));
        highest = std::max(highest, v.getOsc2Frequency());
    }
    EXPECT_LE(highest, 0.15f);
    // Reaching 0.15 shows that the modulation really drives a frequency into the limit; the upper
    // bound alone would also pass if the settings never came near it.
    EXPECT_FLOAT_EQ(0.15f, highest);
    for (float x : rig.left)
        ASSERT_TRUE(std::isfinite(x));
}

} // namespace ZORV_TEST_FILE
