#include "dsp/core/base/Q6Random.h"

#include <cmath>
#include <gtest/gtest.h>
#include <thread>
#include "tests/support/TestFileNamespace.h"

namespace ZORV_TEST_FILE {

using namespace Vantor::Q6Z;

TEST(Q6RandomTest, NoiseLcg16Sequence) {
    NoiseLcg16 noise;
    EXPECT_EQ(22467, noise.next());
    NoiseLcg16 seeded(7);
    seeded.setSeed(1234);
    EXPECT_EQ(22467, seeded.next());
    // A state whose next step is 65535 gives 1.0.
    for (uint32_t seed = 0; seed < 65536; ++seed) {
        NoiseLcg16 probe(static_cast<uint16_t>(seed));
        if (static_cast<uint16_t>(seed * 13709u + 13849u) == 65535) {
            EXPECT_FLOAT_EQ(1.0f, probe.nextUnipolar());
            break;
        }
    }
}

TEST(Q6RandomTest, BlockFormsEqualSingleCalls) {
    fastRandomSetState(12345);
    float singles[8];
    for (float& value : singles)
        value = fastRandomBipolar();
    fastRandomSetState(12345);
    float block[8];
    fastRandomFillBipolar(block, 8);
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(singles[i], block[i]);
    fastRandomSetState(999);
    const auto four = fastRandomUnipolar4();
    fastRandomSetState(999);
    for (float value : four)
        EXPECT_EQ(fastRandomUnipolar(), value);
    fastRandomSetState(1);
    EXPECT_FLOAT_EQ(48271.0f / 8388608.0f, fastRandomUnipolar());
}

TEST(Q6RandomTest, FrozenStatesAndSeeding) {
    fastRandomSetState(0); // a zero state stays zero
    EXPECT_EQ(0.0f, fastRandomUnipolar());
    EXPECT_EQ(-1.0f, fastRandomBipolar());
    // Neither a zero nor a 2^22 state (both stuck) makes the half-Gaussian NaN or hang.
    EXPECT_FALSE(std::isnan(fastRandomHalfGaussian(0.1f)));
    fastRandomSetState(1u << 22);
    EXPECT_FALSE(std::isnan(fastRandomHalfGaussian(0.1f)));
    // A fresh thread seeds itself with an odd state.
    uint32_t fresh = 0;
    std::thread([&fresh] { fresh = fastRandomState(); }).join();
    EXPECT_EQ(1u, fresh & 1u);
}

TEST(Q6RandomTest, HalfGaussianStatistics) {
    fastRandomSetState(4711);
    double sum = 0.0;
    constexpr int count = 200000;
    int fallbacks = 0;
    for (int i = 0; i < count; ++i)
        sum += fastRandomHalfGaussian(0.1f);
    // E|N(0, 0.1)| = 0.1·sqrt(2/π) = 0.0798.
    EXPECT_NEAR(0.0798, sum / count, 0.0798 * 0.02);
    for (int i = 0; i < 1000; ++i)
        fallbacks += fastRandomHalfGaussian(10.0f) <= 1.0f ? 1 : 0;
    EXPECT_EQ(1000, fallbacks); // large deviations fall back to uniform values within 0..1
}

} // namespace ZORV_TEST_FILE
