// The inline tanh against the C library's std::tanh, bit for bit: a sweep over the whole bit
// range (both signs, every 4093rd pattern) and every float within 2048 steps of each edge between
// the branches of the library's tanh and expm1 (there a slip of one ulp would show first).
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "dsp/core/kernels/LibraryTanh.h"
#include "tests/support/TestFileNamespace.h"
#include "tests/support/dsp/FloatBits.h"

namespace ZORV_TEST_FILE {
namespace {

using namespace Halvern::Dsp;
using zorv::test::bitsOf;
using zorv::test::floatOfBits;

// The patterns that differ from std::tanh (NaN matches NaN), at most a few reported.
int64_t mismatches(const std::vector<uint32_t>& patterns) {
    int64_t bad = 0;
    for (const uint32_t pattern : patterns) {
        const float x = floatOfBits(pattern);
        const float want = std::tanh(x);
        const float got = libraryTanh(x);
        if (bitsOf(want) == bitsOf(got) || (std::isnan(want) && std::isnan(got)))
            continue;
        if (++bad <= 5)
            ADD_FAILURE() << std::hexfloat << "tanh(" << x << ") = " << want << ", inline " << got;
    }
    return bad;
}

TEST(LibraryTanh, EqualsTheLibraryOverTheWholeRange) {
    std::vector<uint32_t> patterns;
    for (uint64_t b = 0; b <= 0xffffffffu; b += 4093)
        patterns.push_back(static_cast<uint32_t>(b));
    for (float special : {0.0f, -0.0f, INFINITY, -INFINITY, NAN, 1e-30f, -1e-45f})
        patterns.push_back(bitsOf(special));
    EXPECT_EQ(mismatches(patterns), 0);
}

TEST(LibraryTanh, EqualsTheLibraryAtTheEdgesOfItsBranches) {
    // |x| at 2^-55 (tiny), 2^-26 (expm1 returns its argument), ln2 / 4 and 0.75 ln2 (expm1's
    // k = 0 and k = -1 ranges), 1 (the two formulas), 22 (saturation), and the k steps of
    // expm1(2|x|) where its k becomes 4, 23, 24, 57 and 58: 2 |x| = (k - 0.5) ln2.
    const float edges[] = {0x1p-55f, 0x1p-26f, 0.17328680f, 0.51986039f, 1.0f,     22.0f,
                           1.21301f, 7.79791f, 8.14448f,    19.58141f,   19.92798f};
    std::vector<uint32_t> patterns;
    for (float edge : edges)
        for (int32_t d = -2048; d < 2048; ++d) {
            const uint32_t b = bitsOf(edge) + static_cast<uint32_t>(d);
            patterns.push_back(b);
            patterns.push_back(b | 0x80000000u);
        }
    EXPECT_EQ(mismatches(patterns), 0);
}

} // namespace
} // namespace ZORV_TEST_FILE
