// The non-linear limiter: its gains and their texts, the saturation curve with pre- and
// post-gain and the dry/wet mix, and the transfer curve it offers to displays.

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "engine/modules/effects/NonLinearLimiterEffect.h"
#include "engine/modules/effects/NonLinearLimiterVoice.h"
#include "tests/engine/modules/effects/EffectVoiceRig.h"
#include "tests/support/TestFileNamespace.h"

namespace zorv::test::ZORV_TEST_FILE {
namespace {

using Dvk::NonLinearLimiterEffect;

TEST(NonLinearLimiter, GainsAndTexts) {
    EffectVoiceRig<NonLinearLimiterEffect> rig;
    NonLinearLimiterEffect& limiter = *rig.module;
    EXPECT_EQ(limiter.getNumParameters(), 7);
    EXPECT_EQ(limiter.getParameterName(5), "PreGain");
    EXPECT_EQ(limiter.getParameterName(6), "PostGain");
    EXPECT_EQ(limiter.getDisplayName(), "Non-Linear Limiter");
    struct Case {
        float value;
        float gain;
        const char* text;
    };
    for (const Case& c : {Case{0.0f, 0.25f, "-12.0 dB"}, Case{0.5f, 1.0f, "0.0 dB"}, Case{1.0f, 4.0f, "12.0 dB"}}) {
        EXPECT_FLOAT_EQ(NonLinearLimiterEffect::gainOf(c.value), c.gain);
        for (int32_t index : {5, 6})
            EXPECT_EQ(limiter.getParameterDisplay(index, c.value), c.text) << c.value;
    }
    // The dB text of the gain keeps the sign of a level just below 0 dB.
    for (int32_t index : {5, 6})
        EXPECT_EQ(limiter.getParameterDisplay(index, 0.4999f), "-0.0 dB") << index;
    EXPECT_NEAR(NonLinearLimiterEffect::clip(0.1f), 0.09985f, 1e-5f);
}

TEST(NonLinearLimiter, LimitsThenScalesThenMixes) {
    EffectVoiceRig<NonLinearLimiterEffect> rig;
    NonLinearLimiterEffect& limiter = *rig.module;
    limiter.setParameter(3, 1.0f);
    auto* voice = rig.startVoice();
    ASSERT_NE(voice, nullptr);
    auto [l, r] = rig.render(*voice, {1.5f, 3.0f, -2.0f, 0.75f}, {0.0f, -1.5f, 0.1f, -0.75f});
    const float limited[] = {1.0f, 1.0f, -1.0f, 0.6875f};
    for (size_t i = 0; i < 4; ++i)
        EXPECT_FLOAT_EQ(l[i], limited[i]) << i;
    EXPECT_FLOAT_EQ(r[1], -1.0f);
    EXPECT_FLOAT_EQ(r[3], -0.6875f);

    voice->setParameterValue(5, 1.0f);  // pre-gain 4: 0.375 reaches the ceiling
    std::tie(l, r) = rig.render(*voice, {0.375f}, {0.0f});
    EXPECT_FLOAT_EQ(l[0], 1.0f);
    voice->setParameterValue(5, 0.5f);
    voice->setParameterValue(6, 1.0f);  // post-gain 4 after the limiter
    std::tie(l, r) = rig.render(*voice, {1.5f}, {-1.5f});
    EXPECT_FLOAT_EQ(l[0], 4.0f);
    EXPECT_FLOAT_EQ(r[0], -4.0f);
    std::tie(l, r) = rig.render(*voice, {1.0f}, {0.0f});  // 4.0 is the ceiling, not full scale
    EXPECT_NEAR(l[0], 3.407f, 1e-3f);
    voice->setParameterValue(3, 0.0f);  // dry
    std::tie(l, r) = rig.render(*voice, {3.0f, -0.2f}, {0.5f, 0.0f});
    EXPECT_EQ(l, (std::vector<float>{3.0f, -0.2f}));
}

TEST(NonLinearLimiter, CurveForDisplaysFollowsPreGain) {
    EffectVoiceRig<NonLinearLimiterEffect> rig;
    NonLinearLimiterEffect& limiter = *rig.module;
    EXPECT_EQ(limiter.getNumWaveforms(), 1);
    const int32_t first = limiter.waveformVersion;
    auto curve = limiter.getWaveformProvider(0, 4, 1);
    ASSERT_NE(curve, nullptr);
    ASSERT_EQ(curve->getLength(), 4u);
    const float expected[] = {0.0f, 0.3671875f, 0.6875f, 0.9140625f};
    for (uint64_t i = 0; i < 4; ++i)
        EXPECT_NEAR(curve->getSample(i), expected[i], 1e-6f) << i;
    EXPECT_EQ(curve->getPolarity(), 0);
    EXPECT_EQ(limiter.getWaveformProvider(0, 0, 1)->getLength(), 0u);

    limiter.setParameter(6, 1.0f);  // "PostGain" is not part of the curve
    EXPECT_EQ(limiter.waveformVersion, first);
    limiter.setParameter(5, 0.5f);  // the same value still counts
    EXPECT_EQ(limiter.waveformVersion, first + 1);
    limiter.setParameter(5, 1.0f);
    EXPECT_TRUE(curve->setVersion(limiter.waveformVersion));  // the display's version check refills
    EXPECT_FLOAT_EQ(curve->getSample(1), 1.0f);                // 4 x 0.375 reaches the ceiling
}

} // namespace
} // namespace zorv::test
