// The vintage chorus on its own stream: the mix law, the fixed delay at depth 0, the feedback
// loop's gain, the filter formula at the rate boundary, one wet signal on both sides, and a
// block with no line passed unchanged.
#include "dsp/effects/modulation/VintageChorus.h"

#include <gtest/gtest.h>

#include <cmath>

#include "tests/support/LibraryEffectRig.h"
#include "tests/support/TestFileNamespace.h"

namespace ZORV_TEST_FILE {

using namespace Vantor::Q6Z;
using zorv::test::StereoSignal;

namespace {

using VintageRig = zorv::test::LibraryEffectRig<VintageChorus>;

} // namespace

TEST(VintageChorus, MixLawAndFeedbackCurve) {
    VintageRig rig;
    rig.set(VintageChorus::kMix, 1.0f);
    rig.prepare();
    EXPECT_NEAR(0.71f, rig.effect.dryGain(), 1e-6f);
    EXPECT_NEAR(0.2175f, rig.effect.wetGain(), 1e-6f);
    rig.set(VintageChorus::kFeedback, 1.0f);
    rig.prepare();
    EXPECT_NEAR(0.44f, rig.effect.feedback(), 1e-6f);
    EXPECT_NEAR(0.2175f * 0.56f, rig.effect.wetGain(), 1e-6f);
    // Mix 0 passes the input exactly.
    rig.set(VintageChorus::kMix, 0.0f);
    rig.prepare();
    const StereoSignal in = StereoSignal::noise(5000, 0.5f);
    const StereoSignal out = rig.run(in, 100, 3);
    EXPECT_EQ(in.left, out.left);
    EXPECT_EQ(in.right, out.right);
}

TEST(VintageChorus, DepthZeroIsAFixedDelayOfOnePointSevenFiveMsAndTwoSamples) {
    VintageRig rig;
    rig.set(VintageChorus::kDepth, 0.0f);
    rig.prepare();
    for (int block = 0; block < 20; ++block) {
        rig.run(StereoSignal::noise(100, 0.5f));
        EXPECT_FLOAT_EQ(0.00175f * 44100.0f + 2.0f, rig.effect.tapDelay());
    }
}

TEST(VintageChorus, FullFeedbackLoopStaysBelowUnity) {
    VintageRig rig;
    rig.set(VintageChorus::kDepth, 0.0f);
    rig.set(VintageChorus::kFeedback, 1.0f);
    rig.set(VintageChorus::kMix, 1.0f);
    rig.prepare();
    // A mono input in one channel: the wet part is the same on both sides.
    const StereoSignal out = rig.run(StereoSignal::click(2000, 1.0f, 0.0f, 0));
    std::vector<float> wetLeft(out.left.begin() + 1, out.left.end());
    std::vector<float> wetRight(out.right.begin() + 1, out.right.end());
    EXPECT_EQ(wetLeft, wetRight);
    const auto echoes = zorv::test::echoFrames(wetRight, 1e-5f, 40);
    ASSERT_GE(echoes.size(), 6u);
    // Each pass smears the echo; its area (the loop's low-frequency gain) is what repeats.
    std::vector<float> areas;
    for (const size_t e : echoes) {
        float area = 0.0f;
        for (size_t i = e - std::min<size_t>(e, 30); i < std::min(wetRight.size(), e + 30); ++i)
            area += wetRight[i];
        areas.push_back(area);
    }
    const auto ratios = zorv::test::repeatRatios(areas);
    for (size_t r = 1; r < 5; ++r)
        EXPECT_NEAR(0.84, ratios[r], 0.05) << r;
}

TEST(VintageChorus, FilterFormulaChangesAboveSixtyFourKilohertz) {
    struct Case {
        float rate;
        float k;
    };
    for (const Case c : {Case{44100.0f, 0.672f}, Case{48000.0f, 0.637f}, Case{64000.0f, 19051.0f / 64000.0f + 0.24f},
                         Case{64001.0f, 33290.0f / 64001.0f + 0.029f}, Case{96000.0f, 0.376f},
                         Case{22050.0f, 1.104f}, Case{8000.0f, 1.2f}}) {
        VintageRig rig(c.rate);
        EXPECT_NEAR(c.k, rig.effect.filterCoefficient(), 1e-3f) << c.rate;
    }
}

TEST(VintageChorus, LineHoldsTwelveMsAndTheLongestReadFits) {
    VintageRig rig;
    EXPECT_EQ(529, rig.effect.lineLength());
    rig.set(VintageChorus::kDepth, 1.0f);
    rig.set(VintageChorus::kRate, 1.0f);
    float longest = 0.0f;
    for (int block = 0; block < 200; ++block) {
        rig.run(StereoSignal::noise(100, 0.5f));
        longest = std::max(longest, rig.effect.tapDelay());
    }
    EXPECT_LT(longest, 529.0f);
    EXPECT_GT(longest, 0.0110f * 44100.0f);
}

TEST(VintageChorus, WithoutALineTheBlockPassesUnchanged) {
    const StereoSignal in = StereoSignal::noise(256, 0.5f);
    VintageChorus unprepared(nullptr, nullptr);
    StereoSignal out = in;
    float* io[2] = {out.left.data(), out.right.data()};
    unprepared.process(io, io, 256, nullptr, 0);
    EXPECT_EQ(in.left, out.left);
    VintageRig slow(0.5f);
    const StereoSignal passed = slow.run(in);
    EXPECT_EQ(in.right, passed.right);
    // At very low rates the filter stays stable and the read inside the line.
    for (const float rate : {20.0f, 8000.0f}) {
        VintageRig low(rate, 4);
        low.set(VintageChorus::kDepth, 1.0f);
        for (const float v : low.run(StereoSignal::noise(20000, 0.5f)).left)
            ASSERT_TRUE(std::isfinite(v)) << rate;
    }
}

} // namespace ZORV_TEST_FILE
