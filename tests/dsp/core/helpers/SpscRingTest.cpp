#include "dsp/core/helpers/SpscRing.h"

#include <gtest/gtest.h>

namespace {

using Vantor::Q6Z::SpscRing;

TEST(SpscRing, HandsEntriesOverInOrderAndRefusesWhenFull) {
    SpscRing<int, 3> ring;
    int out = 0;
    EXPECT_FALSE(ring.pop(out));
    for (int i = 1; i <= 3; ++i)
        EXPECT_TRUE(ring.push(i));
    EXPECT_FALSE(ring.push(4)); // full: the new entry is dropped, the stored ones kept
    for (int i = 1; i <= 3; ++i) {
        ASSERT_TRUE(ring.pop(out));
        EXPECT_EQ(i, out);
    }
    EXPECT_FALSE(ring.pop(out));
    // Positions keep counting past the ring's size.
    for (int round = 0; round < 10; ++round) {
        EXPECT_TRUE(ring.push(round));
        ASSERT_TRUE(ring.pop(out));
        EXPECT_EQ(round, out);
    }
}

} // namespace
