// The pitch-correction effect on its own stream: sung tones corrected to the scale (measured on
// the output once settled), the note and tune properties, the glide's retune times and its
// 2-semitone steps, the "Root" scale and what an unvoiced stretch leaves.
#include "dsp/effects/pitch/AutoTune.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>

#include "dsp/effects/pitch/PitchScales.h"
#include "tests/support/LibraryEffectRig.h"
#include "tests/support/TestFileNamespace.h"

namespace ZORV_TEST_FILE {

using namespace Vantor::Q6Z;
using zorv::test::PitchMeter;
using zorv::test::StereoSignal;

namespace {

using CorrectionRig = zorv::test::LibraryEffectRig<AutoTune>;

// Choices are normalised by their last index: 13 for the scales and 11 for the keys. Keys count
// semitones up from A, so key 3 is C.
float scaleValue(int scale) {
    return static_cast<float>(scale) / 13.0f;
}
float keyValue(int key) {
    return static_cast<float>(key) / 11.0f;
}

// Builds the text from pointer and size, so no terminator is needed. The property must not be null
// here.
std::string noteOf(AutoTune& effect) {
    int64_t size = 0;
    const auto* text = static_cast<const char*>(effect.getProperty(AutoTune::kNoteProperty, size));
    return std::string(text, static_cast<size_t>(size));
}

float tuneOf(AutoTune& effect) {
    int64_t size = 0;
    const void* data = effect.getProperty(AutoTune::kTuneProperty, size);
    EXPECT_EQ(4, size);
    float value = 0.0f;
    // Copying the bytes assumes nothing about the alignment or type behind the untyped pointer.
    std::memcpy(&value, data, sizeof value);
    return value;
}

// Sings `hz` for 1.5 s and measures the output's pitch over the last half second.
double correctedPitch(CorrectionRig& rig, double hz) {
    const StereoSignal out = rig.run(StereoSignal::sine(static_cast<size_t>(1.5 * 44100), hz, 0.4f, 44100.0));
    return zorv::test::pitchOf(out.left, out.frames() - 22050, 22050, 44100.0);
}

} // namespace

TEST(PitchCorrectionEffect, ASharpToneIsCorrectedToTheNearestAllowedNote) {
    struct Case {
        const char* what;
        int key;
        int scale;
    };
    // 452 Hz lies about 47 cents above A, so A is nearer than the next semitone, and both scales
    // contain it. Both cases must therefore settle at 440 Hz.
    for (const Case c : {Case{"chromatic", 0, kChromaticScale}, Case{"C major", 3, 0}}) {
        SCOPED_TRACE(c.what);
        CorrectionRig rig;
        rig.set(AutoTune::kKey, keyValue(c.key));
        rig.set(AutoTune::kScale, scaleValue(c.scale));
        const double hz = correctedPitch(rig, 452.0);
        EXPECT_NEAR(0.0, PitchMeter::cents(hz, 440.0), 1.0);
        EXPECT_EQ("A", noteOf(rig.effect));
    }
}

TEST(PitchCorrectionEffect, AnInTuneAReportsItsNoteAndNoCorrection) {
    CorrectionRig rig; // key "A", scale "Minor"
    const double hz = correctedPitch(rig, 440.0);
    EXPECT_NEAR(0.0, PitchMeter::cents(hz, 440.0), 1.0);
    EXPECT_EQ("A", noteOf(rig.effect));
    // The tune property is in semitones, so this allows 2 cents.
    EXPECT_NEAR(0.0f, tuneOf(rig.effect), 0.02f);
}

TEST(PitchCorrectionEffect, RetuneTimesAndTheirLateTimes) {
    struct Case {
        float ms;
        float late;
    };
    for (const Case c : {Case{1.0f, 1.0f}, Case{10.0f, 30.0f}, Case{50.0f, 80.0f}, Case{300.0f, 300.0f}}) {
        CorrectionRig rig;
        // Inverts the parameter's law, ms = 1000^x: 10 ms is stored as 1/3 and 1 ms as 0. The late
        // time is longer in the middle of the range but equals the retune time at 1 and 300 ms.
        rig.set(AutoTune::kRetuneTime, std::log(c.ms) / std::log(1000.0f));
        EXPECT_NEAR(c.ms, rig.effect.retuneTime(), c.ms * 1e-3f);
        EXPECT_NEAR(c.late, rig.effect.lateRetuneTime(), c.late * 1e-3f);
    }
}

TEST(PitchCorrectionEffect, AOneMillisecondRetuneJumpsEachAnalysisButByTwoSemitonesAtMost) {
    CorrectionRig rig;
    rig.set(AutoTune::kRetuneTime, 0.0f);
    rig.set(AutoTune::kScale, scaleValue(kChromaticScale));
    // Calling correctPitch directly stands for one analysis, so no audio is needed. 452 Hz needs
    // -0.466 semitones, below the 2-semitone limit, and gets there in one call.
    rig.effect.correctPitch(0, true, 452.0f, 2.2f);
    EXPECT_NEAR(-0.4663f, rig.effect.correction(), 1e-3f);
    // "Root" with key A: an E (7 semitones up) goes 5 up to the next A, in steps of 2.
    rig.set(AutoTune::kScale, scaleValue(kRootScale));
    // Each unvoiced call halves the correction, so -0.466 shrinks to about -0.117 before the new
    // target.
    rig.effect.correctPitch(0, false, -1.0f, 2.0f);
    rig.effect.correctPitch(0, false, -1.0f, 2.0f);
    const float e = 440.0f * std::pow(2.0f, 7.0f / 12.0f);
    float previous = rig.effect.correction();
    // From -0.117 the steps give about 1.88 and 3.88, then 5, where the correction stays. The
    // tolerance of 0.2 covers that starting offset, while the step limit itself is checked
    // tightly.
    for (const float expected : {2.0f, 4.0f, 5.0f, 5.0f}) {
        rig.effect.correctPitch(0, true, e, 1.5f);
        EXPECT_NEAR(expected, rig.effect.correction(), 0.2f);
        EXPECT_LE(rig.effect.correction() - previous, 2.0f + 1e-5f);
        previous = rig.effect.correction();
    }
}

TEST(PitchCorrectionEffect, RootMovesEveryClassToTheRootAndTuneStaysWithinOneSemitone) {
    for (int k = 0; k < 12; ++k) {
        SCOPED_TRACE(k);
        CorrectionRig rig;
        rig.set(AutoTune::kRetuneTime, 0.0f);
        rig.set(AutoTune::kScale, scaleValue(kRootScale));
        const float hz = 440.0f * std::pow(2.0f, static_cast<float>(k) / 12.0f);
        float returned = 0.0f;
        // The longest way is 6 semitones, three calls at 2 per call, so six calls always reach the
        // target.
        for (int i = 0; i < 6; ++i)
            returned = rig.effect.correctPitch(0, true, hz, 2.0f);
        // Up to 6 semitones above the root the tone goes down, and from 7 it goes up to the next
        // octave. The tie at 6 goes down: k = 6 gives -6 and 440 Hz, while k = 7 gives +5 and 880
        // Hz.
        const int expected = k <= 6 ? -k : 12 - k;
        EXPECT_NEAR(static_cast<float>(expected), rig.effect.correction(), 1e-3f);
        EXPECT_EQ(0, rig.effect.targetNote());
        EXPECT_NEAR(0.0, PitchMeter::cents(returned, 440.0 * (k <= 6 ? 1.0 : 2.0)), 0.5);
        const float tune = tuneOf(rig.effect);
        EXPECT_GE(tune, -1.0f);
        EXPECT_LE(tune, 1.0f);
        // The property is limited to one semitone although the correction is not: -6 is reported
        // as -1.
        EXPECT_FLOAT_EQ(std::clamp(static_cast<float>(expected), -1.0f, 1.0f), tune);
    }
}

TEST(PitchCorrectionEffect, AnUnvoicedStretchClearsTheNoteAndHalvesTheCorrection) {
    CorrectionRig rig;
    rig.set(AutoTune::kRetuneTime, 0.0f);
    rig.set(AutoTune::kScale, scaleValue(kRootScale));
    // One semitone above A is corrected by -1 in a single call. The note reported is the target
    // "A", not the note sung.
    rig.effect.correctPitch(0, true, 440.0f * std::pow(2.0f, 1.0f / 12.0f), 2.0f);
    EXPECT_EQ("A", noteOf(rig.effect));
    const float before = rig.effect.correction();
    // The correction fades by half, from -1 to -0.5, while the note and tune properties clear at
    // once. They must therefore not be derived from the remaining correction.
    rig.effect.correctPitch(0, false, -1.0f, 2.0f);
    EXPECT_EQ("-", noteOf(rig.effect));
    EXPECT_FLOAT_EQ(before * 0.5f, rig.effect.correction());
    EXPECT_EQ(0.0f, tuneOf(rig.effect));
    int64_t size = 7;
    EXPECT_EQ(nullptr, rig.effect.getProperty(fourCharCode("what"), size));
    EXPECT_EQ(0, size);
}

TEST(PitchCorrectionEffect, SilenceLeavesTheOutputSilentAndRePreparingStartsAgain) {
    CorrectionRig rig;
    const StereoSignal out = rig.silence(44100);
    EXPECT_EQ(0.0f, zorv::test::peakOf(out.left));
    EXPECT_EQ(out.left, out.right);
    // Fills the effect with sound first, so that the silence after prepare shows that no old audio
    // or correction is carried over.
    rig.run(StereoSignal::sine(22050, 220.0, 0.4f, 44100.0));
    rig.prepare();
    EXPECT_EQ(0.0f, rig.effect.correction());
    EXPECT_EQ(0.0f, zorv::test::peakOf(rig.silence(4410).left));
}

} // namespace ZORV_TEST_FILE
