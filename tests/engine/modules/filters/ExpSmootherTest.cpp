// The filter voices' one-pole glide: a glide arrives (settles on its target) after a bounded
// number of blocks, also when it gets stuck a few units in the last place short of the target
// (the step no longer moves the value), at every coefficient the smoothing times give.
#include <gtest/gtest.h>

#include <cmath>

#include "engine/modules/filters/ExpSmoother.h"
#include "tests/support/TestFileNamespace.h"

namespace zorv::test::ZORV_TEST_FILE {
namespace {

using Dvk::Filter::ExpSmoother;

// Glides in blocks of 64 samples until settled; answers the number of blocks (or the limit).
int blocksToSettle(ExpSmoother& s, int limit) {
    for (int block = 1; block <= limit; ++block) {
        for (int i = 0; i < 64; ++i)
            s.step();
        s.endBlock();
        if (s.settled)
            return block;
    }
    return limit;
}

TEST(ExpSmoother, EveryGlideArrivesOnItsTarget) {
    // Normalised cutoffs and resonances, moved by small and by large steps, at 20 and 50 ms
    // (the defaults) and 500 ms, at 44.1 and 96 kHz.
    int stuckShortBefore = 0;
    for (float ms : {20.0f, 50.0f, 500.0f})
        for (float rate : {44100.0f, 96000.0f})
            for (float target : {0.003f, 0.05f, 0.09f, 0.13f, 0.2f, 0.31f, 0.45f, 0.7f})
                for (float distance : {3e-6f, 1e-5f, 1e-3f, 0.05f}) {
                    SCOPED_TRACE(::testing::Message() << ms << " ms at " << rate << " Hz, " << target << " from "
                                                      << distance << " away");
                    ExpSmoother s;
                    s.coefficient = ExpSmoother::coefficientFor(ms, rate);
                    s.current = target + distance;
                    s.setTarget(target);
                    ASSERT_FALSE(s.settled);
                    // The plain glide of the same values never reaching the threshold (stuck).
                    float plain = s.current;
                    for (int i = 0; i < 64 * 4000; ++i)
                        plain = target + (plain - target) * s.coefficient;
                    if (std::fabs(plain - target) >= s.threshold)
                        ++stuckShortBefore;
                    // Time to fall to 0.2 % of the distance, plus a margin (the coefficient is rounded).
                    const double samples = std::log(500.0) / (6.2831853 / (ms * 0.001 * rate));
                    const int limit = static_cast<int>(samples / 64.0 * 1.05) + 4;
                    EXPECT_LT(blocksToSettle(s, 4000), limit);
                    EXPECT_TRUE(s.settled);
                    EXPECT_EQ(s.current, target);
                }
    // The table holds glides that a plain threshold never settles.
    EXPECT_GT(stuckShortBefore, 0);
}

} // namespace
} // namespace zorv::test::ZORV_TEST_FILE
