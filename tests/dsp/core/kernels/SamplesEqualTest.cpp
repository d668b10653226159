// The vector comparison of two buffers answers what std::equal answers: for every length (the
// vector part and the tail), for a difference in any position, for signed zeros and NaNs.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include "dsp/core/kernels/SamplesEqual.h"
#include "tests/support/TestFileNamespace.h"

namespace ZORV_TEST_FILE {
namespace {

using Halvern::Dsp::samplesEqual;

TEST(SamplesEqual, AgreesWithStdEqualAtEveryLengthAndPosition) {
    for (int32_t n = 0; n <= 37; ++n) { // the sixteen-sample turns, the four-sample ones, the tail
        std::vector<float> a(static_cast<size_t>(n));
        for (int32_t i = 0; i < n; ++i)
            a[static_cast<size_t>(i)] = 0.25f * static_cast<float>(i) - 1.0f;
        std::vector<float> b = a;
        ASSERT_TRUE(samplesEqual(a.data(), b.data(), n)) << n;
        for (int32_t at = 0; at < n; ++at) {
            std::vector<float> c = a;
            c[static_cast<size_t>(at)] = std::nextafter(c[static_cast<size_t>(at)], 10.0f);
            ASSERT_FALSE(samplesEqual(a.data(), c.data(), n)) << n << " at " << at;
        }
    }
}

TEST(SamplesEqual, SignedZerosAreEqualAndNaNsAreNot) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        float a;
        float b;
    };
    for (const Case c : {Case{0.0f, -0.0f}, Case{nan, nan}, Case{nan, 1.0f}, Case{1.0f, 1.0f}}) {
        for (int32_t n : {7, 23}) {
            for (int32_t at : {1, 6, 13, 17, 21}) { // in turns of sixteen or four, in the tails
                if (at >= n)
                    continue;
                std::vector<float> a(static_cast<size_t>(n), 0.5f), b(static_cast<size_t>(n), 0.5f);
                a[static_cast<size_t>(at)] = c.a;
                b[static_cast<size_t>(at)] = c.b;
                EXPECT_EQ(samplesEqual(a.data(), b.data(), n), std::equal(a.begin(), a.end(), b.begin()))
                    << c.a << " " << c.b << " at " << at << " of " << n;
            }
        }
    }
}

} // namespace
} // namespace ZORV_TEST_FILE
