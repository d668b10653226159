#include "dsp/effects/utility/Oscilloscope.h"

#include <cmath>
#include <gtest/gtest.h>
#include <vector>

#include "tests/support/LibraryEffectRig.h"
#include "tests/support/TestFileNamespace.h"

namespace ZORV_TEST_FILE {

using namespace Vantor::Q6Z;
using zorv::test::LibraryEffectRig;
using zorv::test::peakOf;
using zorv::test::StereoSignal;

// A display request for `columns` pairs; false when refused.
bool request(Oscilloscope& scope, int columns, std::vector<int16_t>& pairs, int64_t size = 16) {
    Oscilloscope::Request r{columns, 0, pairs.data()};
    return scope.setProperty(0, &r, size);
}

TEST(OscilloscopeUtility, SilenceDrawsAFlatLine) {
    LibraryEffectRig<Oscilloscope> rig;
    rig.silence(4096);
    std::vector<int16_t> pairs(200, 99);
    ASSERT_TRUE(request(rig.effect, 100, pairs));
    for (const int16_t v : pairs)
        EXPECT_EQ(0, v);
    EXPECT_EQ(0.0f, rig.effect.getTriggerPosition());
}

TEST(OscilloscopeUtility, LoudSignalsScaleTheirPeakToFullScale) {
    LibraryEffectRig<Oscilloscope> rig;
    rig.run(StereoSignal::sine(8192, 441.0, 0.8f, 44100.0));
    std::vector<int16_t> pairs(2000);
    ASSERT_TRUE(request(rig.effect, 1000, pairs));
    const int16_t top = *std::max_element(pairs.begin(), pairs.end());
    EXPECT_GE(top, 32759);
    EXPECT_LE(top, 32760);

    // A small signal is magnified by 34398 / (peak + 0.05).
    LibraryEffectRig<Oscilloscope> quiet;
    quiet.run(StereoSignal::sine(8192, 441.0, 0.05f, 44100.0));
    ASSERT_TRUE(request(quiet.effect, 1000, pairs));
    // Ring values are sums of two successive frames of both channels: a peak near 0.2.
    const int16_t small = *std::max_element(pairs.begin(), pairs.end());
    EXPECT_GT(small, 0.19f * 34398.0f / 0.25f);
    EXPECT_LT(small, 0.2f * 34398.0f / 0.25f + 1.0f);
}

// 100 columns cover 20 ms at 44.1 kHz (882 samples) before the trigger: a mark 878 samples
// before it is in the first column, one 886 samples before it is outside the display.
TEST(OscilloscopeUtility, ColumnsSpanTwentyMillisecondsBeforeTheTrigger) {
    LibraryEffectRig<Oscilloscope> rig;
    const size_t trigger = 3000;
    StereoSignal in(trigger + 10);
    for (size_t i = 0; i < in.frames(); ++i)
        in.left[i] = -0.01f;
    in.left[trigger - 878] = -0.2f;
    in.left[trigger - 886] = -0.4f;
    in.left[trigger] = 0.5f;
    for (size_t i = trigger + 1; i < in.frames(); ++i)
        in.left[i] = -0.01f;
    rig.run(in);
    EXPECT_NEAR(static_cast<float>(trigger) + 0.01f / 0.51f, rig.effect.getTriggerPosition(), 1e-3f);
    std::vector<int16_t> pairs(200);
    ASSERT_TRUE(request(rig.effect, 100, pairs));
    const int16_t firstMinimum = pairs[0];
    for (size_t c = 1; c < 100; ++c)
        EXPECT_GT(pairs[2 * c], firstMinimum) << c;
    // The deeper mark outside the span would set the scale; inside, the first column's minimum
    // is the mark 878 samples back (ring value −0.21) at the peak's scale.
    const float c = 34398.0f / (0.49f + 0.05f);
    EXPECT_NEAR(std::trunc(-0.21f * c), firstMinimum, 2.0f);
}

TEST(OscilloscopeUtility, RefusesOtherRequests) {
    LibraryEffectRig<Oscilloscope> rig;
    rig.run(StereoSignal::noise(2048, 0.5f));
    std::vector<int16_t> pairs(2002, 7);
    EXPECT_FALSE(request(rig.effect, 10, pairs, 8));
    Oscilloscope::Request r{10, 0, pairs.data()};
    EXPECT_FALSE(rig.effect.setProperty(1, &r, 16));
    // More than the 1000 columns of the working store: refused, nothing written.
    EXPECT_FALSE(request(rig.effect, 1001, pairs));
    for (const int16_t v : pairs)
        ASSERT_EQ(7, v);
    EXPECT_TRUE(request(rig.effect, 0, pairs));
    EXPECT_TRUE(request(rig.effect, -5, pairs));
    for (const int16_t v : pairs)
        ASSERT_EQ(7, v);
    // No rising crossing since prepare: the trigger stays at 0.
    LibraryEffectRig<Oscilloscope> falling;
    StereoSignal negative(4096);
    std::fill(negative.left.begin(), negative.left.end(), -0.3f);
    falling.run(negative);
    EXPECT_EQ(0.0f, falling.effect.getTriggerPosition());
}

} // namespace ZORV_TEST_FILE
