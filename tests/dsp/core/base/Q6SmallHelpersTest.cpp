/*
 * Checks small note, gain and filter helpers against values worked out by hand or by measurement.
 * The fade, gain and state block tests set fields and read results straight back. The two signal
 * tests feed samples in order, because the Hilbert pair and the averaged clip carry state between
 * calls, so each frequency and each clip case starts from a fresh object.
 */
#include "dsp/core/base/Q6SmallHelpers.h"

#include <cmath>
#include <gtest/gtest.h>
#include <vector>
#include "tests/support/TestFileNamespace.h"

namespace ZORV_TEST_FILE {

using namespace Vantor::Q6Z;

TEST(Q6SmallHelpersTest, NoteRangeFadeRamps) {
    NoteRangeFade fresh;
    EXPECT_EQ(1.0f, fresh.gainFor(0));
    EXPECT_EQ(1.0f, fresh.gainFor(127));
    EXPECT_EQ(0.0f, fresh.gainFor(-1));
    EXPECT_EQ(0.0f, fresh.gainFor(128));
    NoteRangeFade zone;
    zone.setLow(60);
    zone.setLowFade(3);
    // The lowest note is already one step up the ramp: (60 - 60 + 1) / (3 + 1) = 0.25, reaching 1
    // at low + fade, note 63.
    EXPECT_FLOAT_EQ(0.25f, zone.gainFor(60));
    EXPECT_FLOAT_EQ(0.75f, zone.gainFor(62));
    EXPECT_FLOAT_EQ(1.0f, zone.gainFor(63));
    zone.setHigh(72);
    zone.setHighFade(1);
    EXPECT_FLOAT_EQ(0.5f, zone.gainFor(72));
    EXPECT_FLOAT_EQ(1.0f, zone.gainFor(71));
    // The ramps overlap: at note 61 the low side gives 2/4 and the high side 1/4; neither their
    // product nor their minimum is expected.
    NoteRangeFade narrow;
    narrow.setLow(60);
    narrow.setHigh(61);
    narrow.setLowFade(3);
    narrow.setHighFade(3);
    EXPECT_FLOAT_EQ(0.5f, narrow.gainFor(61)); // the lower ramp decides
}

TEST(Q6SmallHelpersTest, SignedGainAndStateBlock) {
    SignedGain gain;
    gain.set(0.25f, -0.3f);
    EXPECT_EQ(-1.0f, gain.sign);
    EXPECT_FLOAT_EQ(0.3f, gain.magnitude);
    EXPECT_EQ(0.25f, gain.value);
    gain.set(0.25f, 0.0f);
    EXPECT_EQ(1.0f, gain.sign);
    DspStateBlock block;
    block.words[16] = 5;
    block.reset();
    EXPECT_EQ(0u, block.words[16]);
}

namespace {
// Amplitudes and phase difference of the pair's two outputs for a sine of `frequency`.
void measure(double frequency, double rate, double& ratio, double& phaseDegrees) {
    HilbertAllpassPair pair;
    const int settle = 8192;
    // Whole periods keep the sine and cosine sums free of leakage: at 50 Hz, 882 * 3 * 8 = 21168
    // samples are 24 periods.
    const int count = static_cast<int>(rate / frequency * std::ceil(frequency / 20.0)) * 8;
    double sa = 0, ca = 0, sb = 0, cb = 0;
    const double w = 2.0 * M_PI * frequency / rate;
    for (int n = 0; n < settle + count; ++n) {
        pair.step(static_cast<float>(std::sin(w * n)));
        if (n < settle)
            continue;
        sa += pair.outputA() * std::sin(w * n);
        ca += pair.outputA() * std::cos(w * n);
        sb += pair.outputB() * std::sin(w * n);
        cb += pair.outputB() * std::cos(w * n);
    }
    // Both outputs are summed over the same samples, so the missing normalisation cancels in the
    // ratio.
    ratio = std::hypot(sa, ca) / std::hypot(sb, cb);
    double phase = (std::atan2(ca, sa) - std::atan2(cb, sb)) * 180.0 / M_PI;
    // The difference of two atan2 results can pass half a turn, so it is wrapped before its sign
    // is dropped.
    while (phase > 180.0)
        phase -= 360.0;
    while (phase < -180.0)
        phase += 360.0;
    phaseDegrees = std::fabs(phase);
}
} // namespace

TEST(Q6SmallHelpersTest, HilbertPairOutputsAreEqualAndInQuadrature) {
    for (const double frequency : {50.0, 200.0, 1000.0, 5000.0, 12000.0, 20000.0}) {
        double ratio = 0, phase = 0;
        measure(frequency, 44100.0, ratio, phase);
        EXPECT_NEAR(1.0, ratio, 0.005) << frequency;
        EXPECT_NEAR(90.0, phase, 0.1) << frequency;
    }
    // reset has to undo both the filter memory and the flipped offset to compare equal to a new
    // pair.
    HilbertAllpassPair used;
    for (int n = 0; n < 100; ++n)
        used.step(static_cast<float>(n % 7));
    used.flipOffset();
    used.reset();
    EXPECT_TRUE(used == HilbertAllpassPair());
}

TEST(Q6SmallHelpersTest, AveragedHardClip) {
    struct Case {
        float threshold;
        std::vector<float> inputs;
        float last; // the clip of the last input
    };
    // The first case averages the clip over the step from 0.1 to 0.5: (0.02625 + 0.0625) / 0.4 =
    // 0.221875.
    for (const Case& c : {
             Case{0.25f, {0.1f, 0.5f}, 0.221875f},         // a step across the level: the averaged value
             Case{0.25f, {0.2f, 0.2f, 0.2f}, 0.2f},        // a flat line below the level passes
             Case{0.25f, {0.9f, 0.9f}, 0.25f},             // beyond it the level itself
             Case{0.375f, {-0.9f, -0.9f}, -0.375f},        // either polarity
             Case{0.375f, {0.9f, -0.9f, -0.9f}, -0.375f},  // across zero from above the level
             Case{0.375f, {0.1f, 0.3f}, 0.2f},             // below the level: the mean of two inputs
         }) {
        SCOPED_TRACE(c.last);
        SignedGain state;
        state.set(c.threshold, 0.0f);
        float y = 0.0f;
        for (const float x : c.inputs)
            y = averagedHardClip(state, x);
        EXPECT_NEAR(c.last, y, 1e-6f);
    }
}

} // namespace ZORV_TEST_FILE
