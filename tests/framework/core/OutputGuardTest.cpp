#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "framework/core/OutputGuard.h"
#include "tests/support/TestFileNamespace.h"

namespace ZORV_TEST_FILE {

using Halvern::OutputGuard;

// The clean-block scan reads four samples at a time with a scalar tail: one bad sample at any
// position (in a lane, at a lane's edge, in the tail) is still found and repaired, and
// nothing else of the block changes.
TEST(OutputGuard, OneBadSampleAnywhereInTheBlockIsRepaired) {
    const float ceiling = OutputGuard::kCeiling;
    struct Bad {
        float value;
        float repaired;
        bool nonFinite;
    };
    const Bad bads[] = {
        {NAN, 0.0f, true},       {INFINITY, 0.0f, true},    {-INFINITY, 0.0f, true},
        {16.0f, ceiling, false}, {-1e30f, -ceiling, false},
    };
    for (int count : {1, 3, 4, 5, 64, 67}) {
        for (int at = 0; at < count; ++at) {
            for (const Bad& bad : bads) {
                SCOPED_TRACE(::testing::Message() << "count " << count << ", at " << at << ", value " << bad.value);
                std::vector<float> block(static_cast<size_t>(count));
                for (int i = 0; i < count; ++i)
                    block[static_cast<size_t>(i)] = (i % 2 == 0 ? 1.0f : -1.0f) * ceiling * 0.999f;
                block[static_cast<size_t>(at)] = bad.value;
                const OutputGuard::Count changed = OutputGuard::repair(block.data(), count);
                EXPECT_EQ(changed.nonFinite, bad.nonFinite ? 1u : 0u);
                EXPECT_EQ(changed.clipped, bad.nonFinite ? 0u : 1u);
                for (int i = 0; i < count; ++i) {
                    const float expected = i == at ? bad.repaired : (i % 2 == 0 ? 1.0f : -1.0f) * ceiling * 0.999f;
                    ASSERT_EQ(block[static_cast<size_t>(i)], expected) << "sample " << i;
                }
            }
        }
    }
}

TEST(OutputGuard, CleanBlocksAtTheCeilingAreLeftAlone) {
    const float ceiling = OutputGuard::kCeiling;
    std::vector<float> block = {ceiling, -ceiling, 0.0f, -0.0f, 1e-38f, ceiling, -ceiling};
    const std::vector<float> before = block;
    const OutputGuard::Count changed = OutputGuard::repair(block.data(), static_cast<int64_t>(block.size()));
    EXPECT_FALSE(changed.any());
    EXPECT_EQ(block, before);
    EXPECT_FALSE(OutputGuard::repair(nullptr, 8).any());
    EXPECT_FALSE(OutputGuard::repair(block.data(), 0).any());
}

} // namespace ZORV_TEST_FILE
