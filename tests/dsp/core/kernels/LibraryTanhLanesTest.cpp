// The four-lane tanh against the scalar inline tanh, bit for bit in every lane: the sweep over the
// whole bit range and the floats at the edges of the branches, each value in every lane position
// beside neighbours from other branches (a lane must not take a neighbour's branch).
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "dsp/core/kernels/LibraryTanh.h"
#include "dsp/core/kernels/LibraryTanhLanes.h"
#include "tests/support/TestFileNamespace.h"
#include "tests/support/dsp/FloatBits.h"

namespace ZORV_TEST_FILE {
namespace {

using namespace Halvern::Dsp;
using zorv::test::bitsOf;
using zorv::test::floatOfBits;

// Each pattern in lane i % 4 of a vector whose other lanes hold patterns from far off in the
// list (other branches); the lanes that differ from the scalar function, at most a few reported.
int64_t mismatches(const std::vector<uint32_t>& patterns) {
    int64_t bad = 0;
    const size_t n = patterns.size();
    for (size_t i = 0; i < n; ++i) {
        const int lane = static_cast<int>(i % 4);
        {
            FloatLanes x;
            for (int j = 0; j < 4; ++j)
                x[j] = floatOfBits(patterns[(i + static_cast<size_t>((j - lane + 4) % 4) * (n / 4 + 7)) % n]);
            const FloatLanes got = libraryTanhLanes(x);
            for (int j = 0; j < 4; ++j) {
                const float want = libraryTanh(x[j]);
                const float g = got[j];
                if (bitsOf(want) == bitsOf(g))
                    continue;
                if (++bad <= 5)
                    ADD_FAILURE() << std::hexfloat << "tanh(" << static_cast<float>(x[j]) << ") = " << want
                                  << ", lanes " << g;
            }
        }
    }
    return bad;
}

TEST(LibraryTanhLanes, EqualsTheScalarTanhInEveryLane) {
    std::vector<uint32_t> patterns;
    for (uint64_t b = 0; b <= 0xffffffffu; b += 65521)
        patterns.push_back(static_cast<uint32_t>(b));
    for (float special : {0.0f, -0.0f, INFINITY, -INFINITY, NAN, -NAN, 1e-30f, -1e-45f, 1e30f})
        patterns.push_back(bitsOf(special));
    // The edges of the branches (see LibraryTanhTest): tiny, expm1's own argument, its k = 0 and
    // k = -1 ranges, the two formulas at 1, saturation at 22, and the k steps 4, 23, 24, 57, 58.
    const float edges[] = {0x1p-55f, 0x1p-26f, 0.17328680f, 0.51986039f, 1.0f,     22.0f,
                           1.21301f, 7.79791f, 8.14448f,    19.58141f,   19.92798f};
    for (float edge : edges)
        for (int32_t d = -512; d < 512; ++d) {
            const uint32_t b = bitsOf(edge) + static_cast<uint32_t>(d);
            patterns.push_back(b);
            patterns.push_back(b | 0x80000000u);
        }
    EXPECT_EQ(mismatches(patterns), 0);
}

} // namespace
} // namespace ZORV_TEST_FILE
