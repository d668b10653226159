#include "dsp/core/helpers/GrooveOffset.h"

#include <array>
#include <gtest/gtest.h>
#include "tests/support/TestFileNamespace.h"

namespace ZORV_TEST_FILE {

using namespace Vantor::Q6Z;

TEST(GrooveOffsetTest, InterpolatesThePattern) {
    GrooveOffset groove;
    for (const double x : {0.0, 0.3, 2.0, 17.9, -1.1})
        EXPECT_EQ(0.0, groove.offsetAt(x).offset);
    std::array<float, 16> pattern{};
    for (size_t i = 0; i < 16; ++i)
        pattern[i] = i % 2 ? 0.5f : 0.0f;
    pattern[0] = 0.125f;
    groove.setOffsets(pattern.data());
    groove.setOffsets(nullptr); // keeps the pattern
    struct Case {
        double beats, offset;
        int cycles;
    };
    const Case cases[] = {
        {0.125, 0.125 + 0.5 * (0.5 - 0.125), 0}, // halfway from step 0 to step 1
        {0.25, 0.5, 0},
        {3.75 + 0.125, 0.5 + 0.5 * (0.125 - 0.5), 0}, // step 15 blends toward entry 16 = entry 0
        {4.0, 0.125, 1},
        {8.0, 0.125, 2},
    };
    for (const Case& c : cases) {
        const auto at = groove.offsetAt(c.beats);
        EXPECT_DOUBLE_EQ(c.offset, at.offset) << c.beats;
        EXPECT_EQ(c.cycles, at.cycles) << c.beats;
    }
    // Three beats to the bar: 12 steps, and step 12 is entry 0 again.
    groove.setLength(3.0);
    EXPECT_EQ(12, groove.steps());
    EXPECT_DOUBLE_EQ(0.125, groove.offsetAt(3.0).offset);
    EXPECT_EQ(1, groove.offsetAt(3.0).cycles);
    // Step 11 still blends toward entry 12 of the table, not toward entry 0.
    EXPECT_DOUBLE_EQ(0.5 + 0.5 * (0.0 - 0.5), groove.offsetAt(2.75 + 0.125).offset);
    // Very short bars keep at least one step.
    groove.setLength(0.1);
    EXPECT_EQ(1, groove.steps());
    EXPECT_EQ(8, groove.offsetAt(2.0).cycles);
}

} // namespace ZORV_TEST_FILE
