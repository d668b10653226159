// The vector sums into a buffer give the plain loop's samples bit for bit: addScaled and the
// stereo addScaledPair (wide where the processor has AVX, narrow under ZORV_WIDE_KERNELS=0, which
// ctest also runs), at every length through the turns of sixteen, eight and four and the tails,
// from buffers at any float offset, with gains and samples whose products round.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "dsp/core/kernels/AddScaled.h"
#include "tests/support/TestFileNamespace.h"

namespace ZORV_TEST_FILE {
namespace {

std::vector<float> ramp(int32_t n, float from, float step) {
    std::vector<float> v(static_cast<size_t>(n));
    for (int32_t i = 0; i < n; ++i)
        v[static_cast<size_t>(i)] = from + step * static_cast<float>(i * i % 13) - 1e-3f * static_cast<float>(i);
    return v;
}

bool sameBits(const std::vector<float>& a, const std::vector<float>& b) {
    // (memcmp takes no null pointer, not even for no bytes: an empty vector may give one.)
    return a.size() == b.size() && (a.empty() || std::memcmp(a.data(), b.data(), a.size() * sizeof(float)) == 0);
}

TEST(AddScaled, PairAndSingleGiveThePlainLoopsSamples) {
    for (const float gain : {0.7316f, -1.0e-3f, 0.0f, 3.3333333f}) {
        for (int32_t offset = 0; offset < 3; ++offset) {
            for (int32_t n = 0; n <= 41; ++n) {
                const std::vector<float> inLeft = ramp(n + offset, 0.123f, 0.377f);
                const std::vector<float> inRight = ramp(n + offset, -0.91f, 0.0731f);
                const std::vector<float> start = ramp(n + offset, 0.5f, -0.0177f);
                std::vector<float> plainLeft = start, plainRight = start;
                for (int32_t i = offset; i < n + offset; ++i) {
                    plainLeft[static_cast<size_t>(i)] += inLeft[static_cast<size_t>(i)] * gain;
                    plainRight[static_cast<size_t>(i)] += inRight[static_cast<size_t>(i)] * gain;
                }
                std::vector<float> left = start, right = start;
                Halvern::Dsp::addScaledPair(left.data() + offset, inLeft.data() + offset, right.data() + offset,
                                            inRight.data() + offset, n, gain);
                ASSERT_TRUE(sameBits(left, plainLeft)) << n << " from " << offset << " gain " << gain;
                ASSERT_TRUE(sameBits(right, plainRight)) << n << " from " << offset << " gain " << gain;
                std::vector<float> single = start;
                Halvern::Dsp::addScaled(single.data() + offset, inLeft.data() + offset, n, gain);
                ASSERT_TRUE(sameBits(single, plainLeft)) << n << " from " << offset << " gain " << gain;
            }
        }
    }
}

} // namespace
} // namespace ZORV_TEST_FILE
