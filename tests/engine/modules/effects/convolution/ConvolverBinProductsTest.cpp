// The split-spectrum products: both kernels sum, bin by bin, the same roundings as the scalar
// form acc += ar br - ai bi, acc += ar bi + ai br in partition order (the wide one where the
// processor has it), and the interleaving and splitting steps move every value to its place.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include "dsp/core/kernels/FftwRealTransform.h"
#include "engine/modules/effects/convolution/ConvolverBinProducts.h"
#include "tests/support/TestFileNamespace.h"

namespace ZORV_TEST_FILE {

namespace {

using namespace Dvk::Conv;
using Halvern::Dsp::FftwFloats;

FftwFloats randomFloats(size_t n, uint32_t seed) {
    std::mt19937 random(seed);
    // Wide magnitudes: roundings differ wherever the order or the grouping of operations would.
    std::uniform_real_distribution<float> mantissa(-1.0f, 1.0f);
    std::uniform_int_distribution<int> exponent(-20, 20);
    FftwFloats v(n);
    for (size_t i = 0; i < n; ++i)
        v.data()[i] = std::ldexp(mantissa(random), exponent(random));
    return v;
}

bool sameBits(const float* x, const float* y, size_t n) {
    return std::memcmp(x, y, n * sizeof(float)) == 0;
}

struct ProductCase {
    size_t bins;
    size_t count;
    size_t stride; // floats between partitions (at least 2 bins)
};

TEST(ConvolverBinProducts, KernelsSumTheScalarRoundingsInPartitionOrder) {
    constexpr ProductCase kCases[] = {{8, 0, 16}, {8, 1, 16}, {16, 3, 32}, {136, 64, 272}, {24, 5, 56}};
    for (const ProductCase& c : kCases) {
        const auto seed = static_cast<uint32_t>(c.bins * 100 + c.count);
        const size_t span = c.stride * std::max<size_t>(c.count, 1);
        const FftwFloats a = randomFloats(span, seed);
        const FftwFloats b = randomFloats(span, seed + 1);
        const FftwFloats start = randomFloats(2 * c.bins, seed + 2);
        std::vector<float> expected(start.data(), start.data() + 2 * c.bins);
        for (size_t k = 0; k < c.count; ++k) {
            const float* ak = a.data() + k * c.stride;
            const float* bk = b.data() + k * c.stride;
            for (size_t i = 0; i < c.bins; ++i) {
                const size_t j = c.bins + i;
                expected[i] += ak[i] * bk[i] - ak[j] * bk[j];
                expected[j] += ak[i] * bk[j] + ak[j] * bk[i];
            }
        }
        FftwFloats narrow(2 * c.bins);
        std::memcpy(narrow.data(), start.data(), 2 * c.bins * sizeof(float));
        multiplyAccumulateNarrow(narrow.data(), a.data(), b.data(), c.count, c.stride, c.bins);
        EXPECT_TRUE(sameBits(narrow.data(), expected.data(), 2 * c.bins)) << "narrow, bins " << c.bins;
        FftwFloats chosen(2 * c.bins);
        std::memcpy(chosen.data(), start.data(), 2 * c.bins * sizeof(float));
        multiplyAccumulate(chosen.data(), a.data(), b.data(), c.count, c.stride, c.bins);
        EXPECT_TRUE(sameBits(chosen.data(), expected.data(), 2 * c.bins)) << "chosen, bins " << c.bins;
        if (wideProductsAvailable()) {
            FftwFloats wide(2 * c.bins);
            std::memcpy(wide.data(), start.data(), 2 * c.bins * sizeof(float));
            multiplyAccumulateWide(wide.data(), a.data(), b.data(), c.count, c.stride, c.bins);
            EXPECT_TRUE(sameBits(wide.data(), expected.data(), 2 * c.bins)) << "wide, bins " << c.bins;
        }
    }
}

TEST(ConvolverBinProducts, SplitAndInterleavedFormsHoldTheSameValues) {
    constexpr size_t kBins = 24;
    const FftwFloats interleaved = randomFloats(2 * kBins, 5);
    FftwFloats split(2 * kBins);
    splitSpectrum(split.data(), interleaved.data(), kBins);
    for (size_t i = 0; i < kBins; ++i) {
        ASSERT_EQ(split.data()[i], interleaved.data()[2 * i]) << i;
        ASSERT_EQ(split.data()[kBins + i], interleaved.data()[2 * i + 1]) << i;
    }
    // out = acc + a b with acc zero and b = 1 + 0i: the split a, interleaved again.
    FftwFloats zero(2 * kBins);
    FftwFloats one(2 * kBins);
    for (size_t i = 0; i < kBins; ++i)
        one.data()[i] = 1.0f;
    FftwFloats out(2 * kBins);
    multiplyAddInterleaved(out.data(), zero.data(), split.data(), one.data(), kBins);
    EXPECT_TRUE(sameBits(out.data(), interleaved.data(), 2 * kBins));
}

} // namespace

} // namespace ZORV_TEST_FILE
