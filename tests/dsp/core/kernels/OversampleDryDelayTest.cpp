// The dry delay of the oversampling stages: a half-and-half mix of a stage (identity operation)
// and its delayed dry signal keeps its level across the audio band, where the undelayed dry
// signal notched it; the dry signal keeps its own level; a stage without delay passes the
// input; the two-lane form computes what the float form does; reset clears the state.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "dsp/core/kernels/OversampleDryDelay.h"
#include "dsp/core/kernels/Oversampling.h"
#include "tests/support/TestFileNamespace.h"

namespace ZORV_TEST_FILE {
namespace {

using namespace Halvern::Dsp;

const auto identity = [](auto x) { return x; };

struct Levels {
    double stage, dry, mix; // amplitudes relative to the input sine
};

// A sine at `cycles` per sample through a stage and its dry delay; the steady amplitudes of the
// stage, the dry path and the half-and-half mix (aligned: the delayed dry; or the input itself).
template <typename Stage>
Levels levelsAt(double cycles, bool aligned) {
    Stage stage;
    OversampleDryDelay<float, Stage> dry;
    stage.reset();
    dry.reset();
    double stageSum = 0.0, drySum = 0.0, mixSum = 0.0, inputSum = 0.0;
    const int settle = 64, length = 8192;
    for (int n = 0; n < settle + length; ++n) {
        const auto x = static_cast<float>(std::sin(2.0 * M_PI * cycles * n));
        const float y = stage.process(identity, x);
        const float d = aligned ? dry.process(x) : x;
        const float mix = 0.5f * (y + d);
        if (n < settle)
            continue;
        stageSum += double(y) * y;
        drySum += double(d) * d;
        mixSum += double(mix) * mix;
        inputSum += double(x) * x;
    }
    return {std::sqrt(stageSum / inputSum), std::sqrt(drySum / inputSum), std::sqrt(mixSum / inputSum)};
}

double db(double amplitude) {
    return 20.0 * std::log10(amplitude);
}

template <typename Stage>
void expectMixKeepsItsLevel(const char* name) {
    SCOPED_TRACE(name);
    // Up to 0.3 of the rate (13 kHz at 44.1 kHz): the mix sits between the stage's level and the
    // dry one's, as signals in time add; the dry level stays whole.
    for (double cycles : {0.01, 0.05, 0.0952, 0.15, 0.25, 0.3}) {
        const Levels aligned = levelsAt<Stage>(cycles, true);
        EXPECT_NEAR(db(aligned.dry), 0.0, 0.01) << cycles;
        const double inTime = 0.5 * (aligned.stage + 1.0);
        EXPECT_NEAR(db(aligned.mix), db(inTime), 0.5) << cycles;
    }
}

TEST(OversampleDryDelay, HalfAndHalfMixKeepsItsLevelForEveryStage) {
    EXPECT_EQ((OversampleDryDelay<float, Oversample2X<float>>::kDelay), 3.0f);
    EXPECT_EQ((OversampleDryDelay<float, Oversample4X<float>>::kDelay), 4.5f);
    EXPECT_EQ((OversampleDryDelay<float, Oversample8X<float>>::kDelay), 5.25f);
    expectMixKeepsItsLevel<Oversample2X<float>>("2x");
    expectMixKeepsItsLevel<Oversample4X<float>>("4x");
    expectMixKeepsItsLevel<Oversample8X<float>>("8x");
}

TEST(OversampleDryDelay, TheUndelayedDryNotchesTheMix) {
    // The fault the delay mends: at rate / (2 x 5.25) the eight-times stage and the raw input
    // cancel (4.2 kHz at 44.1 kHz).
    const Levels raw = levelsAt<Oversample8X<float>>(1.0 / 10.5, false);
    EXPECT_LT(db(raw.mix), -20.0);
    const Levels aligned = levelsAt<Oversample8X<float>>(1.0 / 10.5, true);
    EXPECT_GT(db(aligned.mix), -0.5);
}

TEST(OversampleDryDelay, WithoutOversamplingTheInputPasses) {
    OversampleDryDelay<float, OversampleNone<float>> none;
    for (float x : {0.5f, -1.0f, 0.25f})
        EXPECT_EQ(none.process(x), x);
}

TEST(OversampleDryDelay, StereoLanesMatchTheFloatFormAndResetClears) {
    OversampleDryDelay<float, Oversample8X<float>> left, right;
    OversampleDryDelay<VSimd<float, 2>, Oversample8X<VSimd<float, 2>>> both;
    left.reset();
    right.reset();
    both.reset();
    std::vector<float> first;
    for (int n = 0; n < 40; ++n) {
        const float l = n == 0 ? 1.0f : 0.3f * std::sin(0.7f * n);
        const float r = std::cos(0.2f * n);
        VSimd<float, 2> x;
        x.set(0, l);
        x.set(1, r);
        const VSimd<float, 2> y = both.process(x);
        const float yl = left.process(l);
        EXPECT_EQ(y[0], yl) << n;
        EXPECT_EQ(y[1], right.process(r)) << n;
        first.push_back(yl);
    }
    // The impulse comes out centred 5.25 samples late: 4 whole samples, then the allpass.
    for (int n = 0; n < 4; ++n)
        EXPECT_EQ(first[n], 0.0f) << n;
    left.reset();
    for (int n = 0; n < 4; ++n)
        EXPECT_EQ(left.process(0.0f), 0.0f) << "after reset " << n;
}

} // namespace
} // namespace ZORV_TEST_FILE
