#include "dsp/core/helpers/StageChain8.h"

#include <gtest/gtest.h>
#include "tests/support/TestFileNamespace.h"

namespace ZORV_TEST_FILE {

using namespace Vantor::Q6Z;

TEST(StageChain8Test, ResetPointsAtTheLowState) {
    StageChain8 block;
    for (auto& c : block.channels) {
        EXPECT_EQ(&c.low, c.output);
        EXPECT_EQ(&c.low, c.second);
        EXPECT_EQ(0.0f, *c.output);
    }
    EXPECT_EQ(1, block.mode);
    EXPECT_EQ(1e-8f, block.dampingFloor);
    // A high-pass user re-points the outputs; a reset returns them and clears the states.
    block.mode = 6;
    block.f = block.k = 0.2f;
    for (auto& c : block.channels) {
        c.output = &c.accumulator;
        c.second = &c.previous;
        c.extra = {1.0f, 2.0f, 3.0f, 4.0f};
    }
    block.step(3, 1.0f);
    block.reset();
    EXPECT_EQ(1, block.mode);
    EXPECT_EQ(0.2f, block.f);
    const auto& c = block.channels[3];
    EXPECT_EQ(&c.low, c.output);
    EXPECT_EQ(&c.low, c.second);
    EXPECT_EQ(0.0f, c.previous);
    EXPECT_EQ(0.0f, c.low);
    EXPECT_EQ(0.0f, c.band);
    EXPECT_EQ(0.0f, c.accumulator);
    EXPECT_EQ(1.0f, c.extra[0]);
    EXPECT_EQ(0.0f, c.extra[1]);
    EXPECT_EQ(0.0f, c.extra[2]);
    EXPECT_EQ(4.0f, c.extra[3]);
}

// With fixed f, k, q a DC input settles the low state at twice the input (the step adds the
// previous input) and the high-pass accumulator at 0; the channels stay apart.
TEST(StageChain8Test, DcSettlesTheLowStateAtTwiceTheInput) {
    StageChain8 block;
    block.f = 0.1f;
    block.k = 0.1f;
    block.q = 0.7f;
    block.s = 1.0f;
    block.channels[1].output = &block.channels[1].accumulator;
    float low = 0.0f, high = 1.0f;
    for (int i = 0; i < 5000; ++i) {
        low = block.step(0, 0.5f);
        high = block.step(1, 0.5f);
    }
    EXPECT_NEAR(1.0f, low, 1e-5f);
    EXPECT_NEAR(0.0f, high, 1e-5f);
    EXPECT_NEAR(1.0f, block.channels[1].low, 1e-5f);
    EXPECT_EQ(0.0f, block.channels[2].low);
    // Silence keeps the offset of 1e-8 in the previous input.
    block.step(2, 0.0f);
    EXPECT_EQ(1e-8f, block.channels[2].previous);
}

} // namespace ZORV_TEST_FILE
