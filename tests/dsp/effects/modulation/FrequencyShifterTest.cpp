// The frequency shifter on its own stream: the shift of a tone and the suppression of its
// image, ring modulation at input level, the stopped oscillator, the bound of full feedback and
// the faded mode change.
#include "dsp/effects/modulation/FrequencyShifter.h"

#include <gtest/gtest.h>

#include <cmath>

#include "tests/support/LibraryEffectRig.h"
#include "tests/support/TestFileNamespace.h"

namespace ZORV_TEST_FILE {

using namespace Vantor::Q6Z;
using zorv::test::StereoSignal;

namespace {

using ShifterRig = zorv::test::LibraryEffectRig<FrequencyShifter>;

// The normalised "Freq" of `hz`: 0.01 x 10^(6x).
float freqValue(double hz) { return static_cast<float>(std::log10(hz / 0.01) / 6.0); }
float modeValue(int mode) { return static_cast<float>(mode) / 3.0f; }

double levelAt(const std::vector<float>& x, double hz) {
    return zorv::test::toneLevel(x, 8820, 17640, hz, 44100.0);
}

} // namespace

// "Up" by 100 Hz: a tone moves up by 100 Hz; the image (down by 100 Hz) stays far below. The
// suppression is pinned at three tone frequencies as measured.
TEST(FrequencyShifter, UpShiftsAToneAndSuppressesItsImage) {
    struct Case {
        double tone;
        double minSuppressionDb;
    };
    // Measured: 80.3, 86.3 and 88.5 dB.
    for (const Case c : {Case{200.0, 78.0}, Case{1000.0, 84.0}, Case{5000.0, 86.0}}) {
        ShifterRig rig;
        rig.set(FrequencyShifter::kFreq, freqValue(100.0));
        rig.prepare();
        const StereoSignal out = rig.run(StereoSignal::sine(44100, c.tone, 0.5f, 44100.0));
        const double shifted = levelAt(out.left, c.tone + 100.0);
        const double image = levelAt(out.left, c.tone - 100.0);
        EXPECT_NEAR(0.5, shifted, 0.02) << c.tone;
        EXPECT_GT(20.0 * std::log10(shifted / image), c.minSuppressionDb) << c.tone;
        EXPECT_LT(levelAt(out.left, c.tone), 0.01) << c.tone;
        // Stereo: left down, right up.
        ShifterRig stereo;
        stereo.set(FrequencyShifter::kFreq, freqValue(100.0));
        stereo.set(FrequencyShifter::kMode, modeValue(FrequencyShifter::kStereo));
        stereo.prepare();
        const StereoSignal both = stereo.run(StereoSignal::sine(44100, c.tone, 0.5f, 44100.0));
        // The DC blocker in the loop (about 40 Hz) takes a little of 100 Hz.
        EXPECT_NEAR(0.5, levelAt(both.left, c.tone - 100.0), 0.05) << c.tone;
        EXPECT_NEAR(0.5, levelAt(both.right, c.tone + 100.0), 0.02) << c.tone;
    }
}

TEST(FrequencyShifter, RingModulationGivesBothSidebandsAtInputLevel) {
    ShifterRig rig;
    rig.set(FrequencyShifter::kFreq, freqValue(100.0));
    rig.set(FrequencyShifter::kMode, modeValue(FrequencyShifter::kUpAndDown));
    rig.prepare();
    const StereoSignal out = rig.run(StereoSignal::sine(44100, 1000.0, 0.5f, 44100.0));
    EXPECT_NEAR(0.5, levelAt(out.left, 1100.0), 0.02);
    EXPECT_NEAR(0.5, levelAt(out.left, 900.0), 0.02);
}

// 0.01 Hz at 44.1 kHz stops the oscillator: a fixed phase rotation, the level and pitch kept.
TEST(FrequencyShifter, LowestFreqStopsTheOscillator) {
    ShifterRig rig;
    rig.set(FrequencyShifter::kFreq, 0.0f);
    rig.prepare();
    EXPECT_EQ(0u, rig.effect.oscillatorIncrement());
    const StereoSignal out = rig.run(StereoSignal::sine(44100, 1000.0, 0.5f, 44100.0));
    EXPECT_NEAR(0.5, levelAt(out.left, 1000.0), 0.02);
    EXPECT_NEAR(0.5, zorv::test::peakOf(out.left, 22050), 0.02);
}

TEST(FrequencyShifter, FullFeedbackStaysWithinTwo) {
    for (const int mode : {0, 1, 2, 3}) {
        ShifterRig rig;
        rig.set(FrequencyShifter::kFeedback, 1.0f);
        rig.set(FrequencyShifter::kMode, modeValue(mode));
        rig.set(FrequencyShifter::kFreq, freqValue(37.0));
        rig.prepare();
        const StereoSignal out = rig.run(StereoSignal::noise(44100 * 5, 1.0f));
        for (size_t i = 0; i < out.frames(); ++i) {
            ASSERT_LE(std::fabs(out.left[i]), 2.0f) << mode;
            ASSERT_LE(std::fabs(out.right[i]), 2.0f) << mode;
        }
    }
}

// A mode change fades the wet signal out, switches below 1 % with fresh networks and fades in:
// no step in the output larger than the tone's own steps.
TEST(FrequencyShifter, ModeChangeFadesWithoutAClick) {
    ShifterRig rig(44100.0f, 64);
    rig.set(FrequencyShifter::kFreq, freqValue(100.0));
    rig.prepare();
    const StereoSignal tone = StereoSignal::sine(44100, 500.0, 0.5f, 44100.0);
    StereoSignal first(tone.frames() / 2), second(tone.frames() / 2);
    std::copy_n(tone.left.begin(), first.frames(), first.left.begin());
    std::copy_n(tone.right.begin(), first.frames(), first.right.begin());
    std::copy_n(tone.left.begin() + static_cast<std::ptrdiff_t>(first.frames()), second.frames(), second.left.begin());
    std::copy_n(tone.right.begin() + static_cast<std::ptrdiff_t>(first.frames()), second.frames(), second.right.begin());
    const StereoSignal before = rig.run(first, 64);
    rig.set(FrequencyShifter::kMode, modeValue(FrequencyShifter::kDown));
    const StereoSignal after = rig.run(second, 64);
    EXPECT_EQ(FrequencyShifter::kDown, rig.effect.currentMode());
    float steady = 0.0f, change = 0.0f;
    for (size_t i = 1; i < before.frames(); ++i)
        steady = std::max(steady, std::fabs(before.left[i] - before.left[i - 1]));
    change = std::fabs(after.left[0] - before.left.back());
    for (size_t i = 1; i < after.frames(); ++i)
        change = std::max(change, std::fabs(after.left[i] - after.left[i - 1]));
    EXPECT_LT(change, 1.1f * steady);
    EXPECT_NEAR(0.5, levelAt(after.left, 400.0), 0.02);
}

// The networks run on the input stream alone: the output does not depend on how the stream is
// cut into calls.
TEST(FrequencyShifter, OutputDoesNotDependOnTheBlockSize) {
    const StereoSignal tone = StereoSignal::sine(20000, 1000.0, 0.5f, 44100.0);
    ShifterRig a, b;
    for (ShifterRig* r : {&a, &b}) {
        r->set(FrequencyShifter::kFreq, freqValue(100.0));
        r->prepare();
    }
    const StereoSignal x = a.run(tone, 64), y = b.run(tone, 333, 5);
    EXPECT_EQ(x.left, y.left);
    EXPECT_EQ(x.right, y.right);
}

} // namespace ZORV_TEST_FILE
