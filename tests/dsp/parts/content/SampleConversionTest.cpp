/*
 * Converts samples between packed 16-bit or 24-bit integers and floats and compares the results
 * with exact values. Full scale is 8388608 for 24 bits and 32768 for 16 bits, so -1.0 is reachable
 * and +1.0 is not. The dither test compares averages over many values, with the random state set
 * first so that each run sees the same noise.
 */
#include "dsp/parts/content/SampleConversion.h"

#include "dsp/core/base/Q6Random.h"

#include "tests/support/TestFileNamespace.h"
#include <cmath>
#include <gtest/gtest.h>
#include <limits>
#include <vector>

namespace ZORV_TEST_FILE {

using namespace Vantor::Q6Z;

// Flipping bit 23 and subtracting its value extends the sign: 0xFFFFFF becomes 0x7FFFFF - 0x800000
// = -1.
int32_t unpackQ6Int24(const uint8_t* p) {
    return static_cast<int32_t>((uint32_t{p[2]} << 16 | uint32_t{p[1]} << 8 | p[0]) ^ 0x800000u) - 0x800000;
}

TEST(Q6SampleConversion, PackedIntegersToFloats) {
    const uint8_t little[] = {0x00, 0x00, 0x80, 0xFF, 0xFF, 0x7F, 0x01, 0x00, 0x00};
    float out[6] = {9, 9, 9, 9, 9, 9};
    int24ToFloat(out, little, 3, false, 2); // every other float
    EXPECT_EQ(-1.0f, out[0]);
    EXPECT_EQ(9.0f, out[1]);
    EXPECT_FLOAT_EQ(8388607.0f / 8388608.0f, out[2]);
    EXPECT_FLOAT_EQ(1.0f / 8388608.0f, out[4]);
    const uint8_t big[] = {0x7F, 0xFF, 0xFF};
    float one = 0.0f;
    int24ToFloat(&one, big, 1, true, 1);
    EXPECT_EQ(8388607.0f * std::ldexp(1.0f, -23), one);
    // The add variant keeps what is already in the output, so the same sample a second time
    // doubles it.
    addInt24ToFloat(&one, big, 1, true, 1);
    EXPECT_EQ(2.0f * 8388607.0f * std::ldexp(1.0f, -23), one);

    const int16_t shorts[] = {-32768, 16384};
    float floats[2] = {};
    int16ToFloat(floats, shorts, 2, 1);
    EXPECT_EQ(-1.0f, floats[0]);
    EXPECT_EQ(0.5f, floats[1]);
    addInt16ToFloat(floats, shorts, 2, 1);
    EXPECT_EQ(1.0f, floats[1]);
    // A zero or negative count writes nothing, so floats[1] keeps the 1.0 from the addition.
    int16ToFloat(floats, shorts, 0, 1);
    int16ToFloat(floats, shorts, -4, 1);
    EXPECT_EQ(1.0f, floats[1]);
}

TEST(Q6SampleConversion, FloatsToPackedIntegersWithoutDither) {
    struct Case {
        float x;
        int32_t value;
    };
    // A negative value ends one step below its truncated product, even when that product is whole:
    // -0.5 * 8388608 = -4194304 is stored as -4194305. Values beyond full scale, infinities
    // included, are clamped, and NaN becomes 0.
    const Case cases[] = {
        {1.0f, 8388607},
        {-1.0f, -8388608},
        {-0.5f, -4194305},
        {0.5f, 4194304},
        {0.0f, 0},
        {-1e-9f, -1},
        {2.0f, 8388607},
        {-7.0f, -8388608},
        {std::numeric_limits<float>::infinity(), 8388607},
        {std::numeric_limits<float>::quiet_NaN(), 0},
        {-std::numeric_limits<float>::infinity(), -8388608},
        {3e38f, 8388607},
    };
    for (const Case& c : cases) {
        uint8_t packed[3] = {};
        floatToInt24(packed, &c.x, 1, false);
        EXPECT_EQ(c.value, unpackQ6Int24(packed)) << c.x;
    }
    const float ends[] = {1.0f, -1.0f};
    uint8_t bytes[6];
    floatToInt24(bytes, ends, 2, false);
    const uint8_t expected[] = {0xFF, 0xFF, 0x7F, 0x00, 0x00, 0x80};
    EXPECT_EQ(0, std::memcmp(expected, bytes, 6));
}

TEST(Q6SampleConversion, DitherStaysWithinAStepAroundTheValue) {
    fastRandomSetState(12345);
    const int n = 20000;
    const float step = 1.0f / 8388608.0f;
    std::vector<float> in(n);
    // The inputs run from -370 to 370 steps in increments of 0.37, so many different fractions of
    // a step are covered.
    for (int i = 0; i < n; ++i)
        in[static_cast<std::size_t>(i)] = (static_cast<float>(i % 2001) - 1000.0f) * 0.37f * step;
    std::vector<uint8_t> packed(3 * n);
    floatToInt24(packed.data(), in.data(), n, true);
    double errorSum = 0.0;
    double differenceSum = 0.0;
    for (int i = 0; i < n; ++i) {
        uint8_t undithered[3];
        floatToInt24(undithered, &in[static_cast<std::size_t>(i)], 1, false);
        const int32_t dithered = unpackQ6Int24(&packed[3 * static_cast<std::size_t>(i)]);
        // Within one step of the plain conversion.
        const int32_t difference = dithered - unpackQ6Int24(undithered);
        EXPECT_LE(std::abs(difference), 1) << i;
        differenceSum += difference;
        errorSum += dithered - static_cast<double>(in[static_cast<std::size_t>(i)]) * 8388608.0;
    }
    // The dithered result may differ by a step in either direction, but the differences have to
    // cancel out over the whole run.
    EXPECT_NEAR(0.0, differenceSum / n, 0.05);
    // The plain conversion rounds toward minus infinity (half a step down on average); the
    // high-passed dither adds nothing on average.
    EXPECT_NEAR(-0.5, errorSum / n, 0.05);
}

TEST(Q6SampleConversion, TinyValues) {
    const float clean[] = {0.0f, 1e-7f, -0.5f};
    const float tiny[] = {0.0f, 0.25f, -5e-8f};
    // Zero does not count as tiny, nor does 1e-7, while -5e-8 does, whatever its sign. With a
    // count of 2 the check stops before that value.
    EXPECT_TRUE(hasNoTinyValues(clean, 3));
    EXPECT_FALSE(hasNoTinyValues(tiny, 3));
    EXPECT_TRUE(hasNoTinyValues(tiny, 2));
    EXPECT_TRUE(hasNoTinyValues(nullptr, 0));
}

} // namespace ZORV_TEST_FILE
