// The lane types' minimum and maximum against the one-lane forms, bit for bit: each pair of a
// table (NaNs on either side, zeros of both signs, infinities, equal and ordinary values) in
// every lane of the four-float type (the SSE instructions) and of the two-float type (the
// compiler's selection).
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <iterator>
#include <utility>

#include "dsp/core/kernels/VSimd.h"
#include "tests/support/TestFileNamespace.h"
#include "tests/support/dsp/FloatBits.h"

namespace ZORV_TEST_FILE {
namespace {

using namespace Halvern::Dsp;
using zorv::test::bitsOf;

constexpr std::pair<float, float> kPairs[] = {
    {1.0f, 2.0f},       {2.0f, 1.0f},         {-1.5f, 1.5f},       {0.0f, -0.0f},      {-0.0f, 0.0f},
    {NAN, 1.0f},        {1.0f, NAN},          {-NAN, -NAN},        {INFINITY, -2.0f},  {-INFINITY, 3.0f},
    {3.0f, 3.0f},       {1e-45f, -1e-45f},    {-7.25f, -7.5f},     {0.5f, INFINITY},   {NAN, -INFINITY},
};

template <int N>
void expectEveryLaneAsOneLane() {
    using V = VSimd<float, N>;
    constexpr int kCount = static_cast<int>(std::size(kPairs));
    for (int first = 0; first < kCount; ++first) {
        V a, b;
        for (int lane = 0; lane < N; ++lane) {
            a.set(lane, kPairs[(first + lane) % kCount].first);
            b.set(lane, kPairs[(first + lane) % kCount].second);
        }
        const V low = vmin(a, b);
        const V high = vmax(a, b);
        for (int lane = 0; lane < N; ++lane) {
            SCOPED_TRACE(testing::Message() << N << " lanes, lane " << lane << ": " << a[lane] << ", " << b[lane]);
            EXPECT_EQ(bitsOf(low[lane]), bitsOf(vmin(a[lane], b[lane])));
            EXPECT_EQ(bitsOf(high[lane]), bitsOf(vmax(a[lane], b[lane])));
        }
    }
}

TEST(VSimd, MinimumAndMaximumAreTheOneLaneSelectionsInEveryLane) {
    expectEveryLaneAsOneLane<4>();
    expectEveryLaneAsOneLane<2>();
    // The selections themselves: b where either is a NaN or both are zeros.
    EXPECT_EQ(bitsOf(vmin(0.0f, -0.0f)), bitsOf(-0.0f));
    EXPECT_EQ(bitsOf(vmax(-0.0f, 0.0f)), bitsOf(0.0f));
    EXPECT_EQ(vmin(NAN, 1.0f), 1.0f);
    EXPECT_TRUE(std::isnan(vmax(1.0f, NAN)));
}

} // namespace
} // namespace ZORV_TEST_FILE
