// The shaper curve lanes: both kernels (four and eight to a vector) give, bit for bit, the
// one-sample form table.at(position(u, s)) - c0 over a table with steep, uneven entries, for
// inputs across the curve, at and past its ends, signed zeros, infinities and NaN, with a scale
// that changes every frame.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <vector>

#include "engine/modules/effects/shaping/ShaperCurve.h"
#include "engine/modules/effects/shaping/ShaperCurveLanes.h"
#include "tests/support/TestFileNamespace.h"

namespace zorv::test::ZORV_TEST_FILE {
namespace {

using namespace Dvk::Fx;

TEST(ShaperCurveLanes, BothKernelsGiveTheOneSampleFormBitForBit) {
    std::vector<float> values;
    // The swing grows from 1 to about 4.3 and neighbouring entries differ widely, so a wrong index
    // or interpolation weight changes the result visibly.
    for (int i = 0; i < 333; ++i)
        values.push_back(std::sin(0.37f * static_cast<float>(i)) * (1.0f + 0.01f * static_cast<float>(i)));
    const std::unique_ptr<ShaperCurveTable> table = buildShaperCurveTable(values);
    ASSERT_TRUE(table);
    const float c0 = table->centre();

    constexpr float kInf = std::numeric_limits<float>::infinity();
    const float special[] = {0.0f,
                             -0.0f,
                             1.0f,
                             -1.0f,
                             0.999999f,
                             -0.999999f,
                             1e-30f,
                             -1e-30f,
                             3.0f,
                             -7.5f,
                             kInf,
                             -kInf,
                             std::numeric_limits<float>::quiet_NaN(),
                             0.5f,
                             -0.25f,
                             0.1234567f};
    constexpr int32_t kFrames = 64;
    // The sub-samples of a frame lie next to each other and share that frame's scale, hence the
    // index k / kShaperSubSamples below.
    std::vector<float> input(kFrames * kShaperSubSamples);
    std::vector<float> scales(kFrames);
    uint32_t seed = 12345u;
    for (size_t k = 0; k < input.size(); ++k) {
        // A fixed seed and unsigned wrap-around give the same inputs on every run. The top 24 bits
        // fit a float exactly; divided by 2^23, less 1 and times 1.3, they cover -1.3 up to just
        // under 1.3, a little past both ends of the curve.
        seed = seed * 1664525u + 1013904223u;
        input[k] = k < 2 * std::size(special) ? special[k % std::size(special)]
                                              : (static_cast<float>(seed >> 8) / 8388608.0f - 1.0f) * 1.3f;
    }
    for (int32_t j = 0; j < kFrames; ++j)
        scales[static_cast<size_t>(j)] = 0.5f + 0.37f * static_cast<float>(j);

    std::vector<float> expected(input.size());
    for (size_t k = 0; k < input.size(); ++k)
        expected[k] = table->at(ShaperCurveTable::position(input[k], scales[k / kShaperSubSamples])) - c0;

    // A failed ASSERT leaves only this lambda, so the other kernels are still checked.
    const auto check = [&](void (*kernel)(const ShaperCurveTable&, float*, const float*, float, int32_t),
                           const char* name) {
        // The kernels work in place, so each gets a fresh copy of the input.
        std::vector<float> out = input;
        kernel(*table, out.data(), scales.data(), c0, kFrames);
        for (size_t k = 0; k < out.size(); ++k)
            ASSERT_EQ(std::memcmp(&out[k], &expected[k], sizeof(float)), 0)
                << name << " sub-sample " << k << ": input " << input[k] << " gives " << out[k] << ", not "
                << expected[k];
    };
    check(&shapeSubSamplesNarrow, "narrow");
    check(&shapeSubSamples, "chosen");
    // The wide kernel is called directly only where it is reported as available; elsewhere the
    // test passes on the other two checks.
    if (wideShapingAvailable())
        check(&shapeSubSamplesWide, "wide");
}

} // namespace
} // namespace zorv::test::ZORV_TEST_FILE
