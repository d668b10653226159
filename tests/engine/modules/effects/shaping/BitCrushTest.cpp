// The bit crusher: texts, truncation on the grid, saturation of the quantiser, the dry/wet
// glide and its snap, the drive in the direct and oversampled paths, a restored state's
// smoothing time, the settings (missing keys, round trip) and allocation-free rendering.
#include <gtest/gtest.h>

#include <picojson.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "dsp/core/kernels/OversampleDryDelay.h"
#include "dsp/core/kernels/Oversampling.h"
#include "engine/modules/effects/shaping/BitCrushEffect.h"
#include "engine/modules/effects/shaping/BitCrushVoice.h"
#include "tests/engine/modules/effects/shaping/ShapingRig.h"
#include "tests/support/JsonText.h"
#include "tests/support/TestFileNamespace.h"

namespace zorv::test::ZORV_TEST_FILE {
namespace {

using Dvk::Fx::BitCrushEffect;
using Rig = ShapingRig<BitCrushEffect>;

// One rig serves the whole test, and start may be called on it repeatedly; voice then points to
// the one started last.
struct BitCrush : ::testing::Test {
    Rig rig;
    BitCrushEffect::Voice* voice = nullptr;

    void start(const std::string& settings, float bits, float gain, float dryWet = 1.0f) {
        // Keys absent from the text return to their defaults, so settings from an earlier start do
        // not carry over.
        ASSERT_TRUE(rig.module->getSettings()->setState(json::parse(settings)));
        rig.module->setParameter(BitCrushEffect::kBits, bits);
        rig.module->setParameter(BitCrushEffect::kGain, gain);
        rig.module->setParameter(3, dryWet);
        voice = rig.startVoice();
        ASSERT_NE(voice, nullptr);
    }
};

TEST_F(BitCrush, Texts) {
    BitCrushEffect& crusher = *rig.module;
    struct Case {
        int32_t index;
        float value;
        bool lowres;
        const char* text;
    };
    // The bit count runs as 24 to the power of the value: 24^0.5 = 4.90. The low-resolution
    // scaling matches 24^0.25 = 2.21, the value squared, which gives more travel to the coarse
    // end, where the steps are most audible.
    for (const Case& c : {Case{5, 0.5f, false, "4.90"}, Case{5, 0.5f, true, "2.21"}, Case{5, 1.0f, false, "24.00"},
                          Case{5, 0.0f, false, "1.00"}, Case{6, 0.0f, false, "0.0 dB"}, Case{6, 1.0f, false, "18.0 dB"}}) {
        crusher.getCrushSettings().lowresScaling = c.lowres;
        EXPECT_EQ(crusher.getParameterDisplay(c.index, c.value), c.text) << c.index << " " << c.value;
    }
}

// Value 0 is one bit, which gives steps of 0.5, and gain 0 is 0 dB, so the input reaches the
// quantiser unscaled. At the ends, 1.49 * 2 = 2.98 truncates to 2 and comes out as 1.
TEST_F(BitCrush, OneBitTruncatesTowardZeroOnHalfSteps) {
    start("{}", 0.0f, 0.0f);
    std::vector<float> inputs;
    for (float x = -1.49f; x <= 1.49f; x += 0.01f)
        inputs.push_back(x);
    for (float y : Rig::render(*voice, inputs))
        EXPECT_TRUE(y == -1.0f || y == -0.5f || y == 0.0f || y == 0.5f || y == 1.0f) << y;
    EXPECT_EQ(Rig::renderOne(*voice, 0.4999f), 0.0f);
    EXPECT_EQ(Rig::renderOne(*voice, 0.5f), 0.5f);
    // Separates truncation from rounding down, which would give -0.5 here.
    EXPECT_EQ(Rig::renderOne(*voice, -0.4999f), 0.0f);
}

TEST(BitCrushQuantiser, SaturatesBeyondTheIntegerRange) {
    const float levels = 16777216.0f;
    const float inverse = 1.0f / levels;
    // The plain case: 0.75 * 2 = 1.5 truncates to 1, and 1 * 0.5 = 0.5.
    EXPECT_EQ(BitCrushEffect::crush(0.75f, 2.0f, 0.5f), 0.5f);
    // Infinity and NaN have no integer value and come out as 0, whereas large finite inputs
    // saturate.
    EXPECT_EQ(BitCrushEffect::crush(INFINITY, levels, inverse), 0.0f);
    EXPECT_EQ(BitCrushEffect::crush(NAN, levels, inverse), 0.0f);
    const float high = BitCrushEffect::crush(1.0e30f, levels, inverse);
    const float low = BitCrushEffect::crush(-1.0e30f, levels, inverse);
    EXPECT_TRUE(std::isfinite(high));
    // 0x1.fffffep+62 is the largest float below 2^63, so the scaled value still fits a signed
    // 64-bit integer. Scaled back, it is about 5.5e11.
    EXPECT_FLOAT_EQ(high, 0x1.fffffep+62f * inverse);
    EXPECT_EQ(low, -high);
}

// Follows the mix frame by frame from 1 towards 0 and checks when the voice drops the remainder.
TEST_F(BitCrush, DryWetGlidesAndSnapsToItsTarget) {
    start("{}", 0.0f, 0.0f, 1.0f);  // 48 kHz, 50 ms
    const float k = voice->dryWetCoefficient;
    // exp(-2 pi / 2400), as 50 ms at 48 kHz are 2400 frames.
    EXPECT_NEAR(k, 0.99738f, 1e-5f);
    voice->setParameterValue(3, 0.0f);
    // 0.4 crushes to 0, so the output is 0.4 (1 - mix).
    float expected = 1.0f;
    bool snapped = false;
    for (int block = 0; block < 100 && !snapped; ++block) {
        const std::vector<float> y = Rig::render(*voice, std::vector<float>(64, 0.4f));
        for (float out : y) {
            // Stepped before the comparison, because the first frame already carries one step of
            // the glide.
            expected *= k;
            ASSERT_NEAR(1.0f - out / 0.4f, expected, 2e-4f) << block;
        }
        // The flag is compared once per block of 64. The mix passes 0.002 after about 2374 frames,
        // so the snap shows at the end of the 38th block, frame 2432.
        snapped = voice->dryWetSettled;
        EXPECT_EQ(snapped, expected < 0.002f) << block;
    }
    ASSERT_TRUE(snapped);
    EXPECT_EQ(voice->dryWet, 0.0f);
    // Exactly equal, which a mix that merely came close to 0 would not ensure.
    EXPECT_EQ(Rig::renderOne(*voice, 0.4f), 0.4f);
}

TEST_F(BitCrush, DriveStaysInTheOversampledPath) {
    const float d = 0.3f;
    for (bool oversample : {false, true}) {
        start(oversample ? R"({"oversample": true})" : "{}", 0.3f, 0.5f);
        const float g = voice->gain;
        // 0.115129255 is ln(10) / 20, which turns dB into a factor: half of 18 dB is 9 dB, or
        // about 2.818.
        EXPECT_NEAR(g, std::exp(0.5f * 18.0f * 0.115129255f), 1e-5f);
        const float crushed = BitCrushEffect::crush(d * g, voice->levels, voice->inverseLevels);
        // A constant input, of which only the last frame is checked, gives the oversampling
        // filters time to settle.
        const std::vector<float> y = Rig::render(*voice, std::vector<float>(24, d));
        // The direct path divides the drive out again after crushing; the oversampled one leaves
        // it in, so its output is louder by g.
        EXPECT_NEAR(y.back(), oversample ? crushed : crushed / g, 1e-6f) << oversample;
    }
}

TEST_F(BitCrush, OversampledPathIsThePerSampleChainOnEachChannel) {
    // Channels apart, then fed alike (the right one then takes the left one's values), in blocks
    // of 100 frames: bit for bit the per-sample stage and dry delay of each channel.
    start(R"({"oversample": true})", 0.4f, 0.3f, 0.6f);
    // The formula below uses one fixed mix, so no glide may be running.
    ASSERT_TRUE(voice->dryWetSettled);
    const float m = voice->dryWetTarget;
    constexpr int32_t kFrames = 500;
    std::vector<float> left(kFrames), right(kFrames);
    for (int32_t n = 0; n < kFrames; ++n) {
        left[n] = 0.8f * std::sin(0.05f * static_cast<float>(n));
        // The channels become equal at frame 200, a block boundary, while their filter histories
        // still differ. Copying the left output to the right from there on would not match the
        // right channel's own chain.
        right[n] = n < 200 ? 0.6f * std::cos(0.02f * static_cast<float>(n)) : left[n];
    }
    std::vector<float> outL(kFrames), outR(kFrames);
    for (int32_t at = 0; at < kFrames; at += 100) {
        float* in[2] = {left.data() + at, right.data() + at};
        float* out[2] = {outL.data() + at, outR.data() + at};
        voice->render(in, out, 0, 100);
    }
    const float l = voice->levels;
    const float il = voice->inverseLevels;
    const auto crushed = [l, il](float u) { return BitCrushEffect::crush(u, l, il); };
    for (int channel = 0; channel < 2; ++channel) {
        const std::vector<float>& x = channel == 0 ? left : right;
        const std::vector<float>& y = channel == 0 ? outL : outR;
        Halvern::Dsp::Oversample8X<float> stage;
        Halvern::Dsp::OversampleDryDelay<float, Halvern::Dsp::Oversample8X<float>> dry;
        stage.reset();
        dry.reset();
        for (int32_t n = 0; n < kFrames; ++n) {
            // The drive is applied ahead of the oversampling, while the dry signal goes undriven
            // through its own delay.
            const float wet = stage.process(crushed, x[n] * voice->gain);
            const float d = dry.process(x[n]);
            // Written in the form that must match to the bit; an algebraically equal mix could
            // round differently.
            ASSERT_EQ(y[n], (wet - d) * m + d) << "channel " << channel << ", frame " << n;
        }
    }
}

TEST_F(BitCrush, HalfWetOversampledMixSoundsAsTheDirectOne) {
    // Half wet at the finest steps and no drive: the oversampled path's late wet signal and its
    // dry one add in time, as the direct path's do, also where 5.25 frames are half a cycle.
    for (double cycles : {0.02, 1.0 / 10.5, 0.15}) {
        // Relies on the absent oversample key returning to false, since the previous round left it
        // on.
        start(R"({"dryWetDezipperTime": 0})", 1.0f, 0.0f, 0.5f);
        const double direct = Rig::sineLevelDb(*voice, cycles);
        start(R"({"oversample": true, "dryWetDezipperTime": 0})", 1.0f, 0.0f, 0.5f);
        // At 1 / 10.5 cycles per frame, 5.25 frames are half a cycle, so a dry signal lacking the
        // wet one's delay would nearly cancel it.
        EXPECT_NEAR(Rig::sineLevelDb(*voice, cycles), direct, 0.5) << cycles;
    }
}

// The voice keeps running while states are restored, and its coefficient must follow without a new
// start.
TEST_F(BitCrush, ARestoredStateTakesItsSmoothingTimeAtOnce) {
    start("{}", 0.5f, 0.0f);
    EXPECT_NEAR(voice->dryWetCoefficient, std::exp(-6.2831855f / 2400.0f), 1e-7f);
    ASSERT_TRUE(rig.module->setProgramState(json::parse(R"({"pluginSettings": {"dryWetDezipperTime": 10}})"), false));
    // 10 ms at 48 kHz are 480 frames.
    EXPECT_NEAR(voice->dryWetCoefficient, std::exp(-6.2831855f / 480.0f), 1e-7f);
    ASSERT_TRUE(rig.module->setProgramState(json::parse(R"({"pluginSettings": {"dryWetDezipperTime": 0}})"), false));
    // A time of zero gives coefficient 0, so the mix reaches its target in one step.
    EXPECT_EQ(voice->dryWetCoefficient, 0.0f);
}

TEST_F(BitCrush, SettingsKeepDefaultsForMissingKeysAndRoundTrip) {
    auto& settings = rig.module->getCrushSettings();
    // The number for oversample is not taken as a boolean, so the default stays, while maxGain is
    // accepted.
    ASSERT_TRUE(settings.setState(json::parse(R"({"maxGain": 24, "oversample": 1})")));
    EXPECT_EQ(settings.maxGain.load(), 24.0f);
    EXPECT_FALSE(settings.oversample.load());
    EXPECT_FALSE(settings.lowresScaling.load());
    EXPECT_EQ(settings.dryWetDezipperTime.load(), 50.0f);
    picojson::value written;
    settings.getState(written);
    EXPECT_EQ(written.serialize(), R"({"dryWetDezipperTime":50,"lowresScaling":false,"maxGain":24,"oversample":false})");
    ASSERT_TRUE(settings.setState(json::parse(R"({"lowresScaling": true})")));
    // Back to 18 because this state does not name it: values from an earlier state are not kept.
    EXPECT_EQ(settings.maxGain.load(), 18.0f);
    settings.getState(written);
    ASSERT_TRUE(settings.setState(written));
    picojson::value again;
    settings.getState(again);
    EXPECT_EQ(again.serialize(), written.serialize());
}

TEST_F(BitCrush, RendersWithoutAllocating) {
    for (const char* settings : {"{}", R"({"oversample": true})"}) {
        start(settings, 0.4f, 0.7f, 0.6f);
        // At 50 ms the glide is still under way after 512 frames, so the smoothing code is
        // measured as well.
        voice->setParameterValue(3, 0.1f);  // gliding
        EXPECT_EQ(Rig::allocationsWhileRendering(*voice, 512), 0u) << settings;
    }
}

} // namespace
} // namespace zorv::test::ZORV_TEST_FILE
