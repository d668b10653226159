// The decimator: captures and holds for whole and fractional factors, the exact identities,
// the oversampled path's delay, texts, settings (missing keys, round trip) and allocation-free
// rendering.
#include <gtest/gtest.h>

#include <picojson.h>

#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "dsp/core/kernels/OversampleDryDelay.h"
#include "dsp/core/kernels/Oversampling.h"
#include "engine/modules/effects/shaping/DecimatorEffect.h"
#include "engine/modules/effects/shaping/DecimatorVoice.h"
#include "tests/engine/modules/effects/shaping/ShapingRig.h"
#include "tests/support/JsonText.h"
#include "tests/support/TestFileNamespace.h"

namespace zorv::test::ZORV_TEST_FILE {
namespace {

using Dvk::Fx::DecimatorEffect;
using Rig = ShapingRig<DecimatorEffect>;

// GoogleTest builds a new fixture for each test, so a setting changed in one test doesn't reach
// the next.
struct Decimator : ::testing::Test {
    Rig rig;
    DecimatorEffect::Voice* voice = nullptr;

    // The fatal assertions need a function returning void, so the voice comes back through the
    // member. Settings and parameters go in before the voice starts, so its first sample is
    // already rendered with them.
    void start(const std::string& settings, float amount, float dryWet = 1.0f) {
        ASSERT_TRUE(rig.module->getSettings()->setState(json::parse(settings)));
        rig.module->setParameter(DecimatorEffect::kAmount, amount);
        rig.module->setParameter(3, dryWet);
        voice = rig.startVoice();
        ASSERT_NE(voice, nullptr);
    }
};

TEST_F(Decimator, HoldsForWholeAndFractionalFactors) {
    struct Case {
        float amount;  // with the default maximum 32: F = 31 amount + 1
        std::vector<float> inputs;
        std::vector<float> outputs;
    };
    // F = 3 captures the first input, 10, and sets the phase to -2. At 11 the phase is -1 and 10
    // holds; at 12 it reaches 0, which takes the previous input, 11. F = 2.5 reaches 0.5 at 12
    // instead, halfway between 11 and 12: 11.5.
    const Case cases[] = {
        {2.0f / 31.0f, {10, 11, 12, 13, 14, 15, 16}, {10, 10, 11, 11, 13, 13, 15}},
        {1.0f / 31.0f, {10, 11, 12, 13}, {10, 10, 11, 12}},
        {1.5f / 31.0f, {10, 11, 12, 13, 14}, {10, 10, 11.5f, 11.5f, 13.5f}},
    };
    for (const Case& c : cases) {
        // Every case expects its first input back at once, so each needs a voice in its starting
        // state.
        start("{}", c.amount);
        const std::vector<float> y = Rig::render(*voice, c.inputs);
        for (size_t i = 0; i < y.size(); ++i)
            EXPECT_NEAR(y[i], c.outputs[i], 1e-5f) << "F " << voice->factor << " sample " << i;
    }
}

TEST_F(Decimator, AmountZeroAndDryAreExactIdentities) {
    std::mt19937 random(5);
    std::uniform_real_distribution<float> sample(-1.0f, 1.0f);
    std::vector<float> inputs(300);
    for (float& x : inputs)
        x = sample(random);
    struct Case {
        const char* settings;
        float amount;
        float dryWet;
    };
    // With amount 0, F is 1 and each sample is captured with weight 1. With dry/wet 0 the held
    // value has no share in the mix, whatever F is. Both must match to the bit, not within a
    // tolerance.
    for (const Case& c : {Case{"{}", 0.0f, 1.0f}, Case{"{}", 0.7f, 0.0f}}) {
        start(c.settings, c.amount, c.dryWet);
        EXPECT_EQ(Rig::render(*voice, inputs), inputs) << c.settings << " " << c.amount << " " << c.dryWet;
    }
    // Oversampled and dry: the input as late as the chain's output.
    start(R"({"oversample": true})", 0.7f, 0.0f);
    Halvern::Dsp::OversampleDryDelay<float, Halvern::Dsp::Oversample8X<float>> late;
    late.reset();
    std::vector<float> expected;
    for (float x : inputs)
        expected.push_back(late.process(x));
    EXPECT_EQ(Rig::render(*voice, inputs), expected);
}

TEST_F(Decimator, OversampledPathIsThePerSampleChainOnEachChannel) {
    // Channels apart, then fed alike (the right one then takes the left one's values), in blocks
    // of 100 frames, with a fractional factor: bit for bit the per-sample stage of each channel
    // with the step of one lane (the phase counted alike on both) and its dry delay.
    start(R"({"oversample": true})", 0.37f, 0.6f);
    // Factor and mix are read back from the voice, so the reference below computes with the very
    // same floats; 0.37 gives F = 31 * 0.37 + 1 = 12.47.
    const float f = voice->factor;
    ASSERT_GT(f, 1.0f);
    ASSERT_NE(f, std::floor(f));
    const float w = voice->getModulationValue(Dvk::DvkEffect::kDryWetParameter);
    constexpr int32_t kFrames = 500;
    std::vector<float> left(kFrames), right(kFrames);
    for (int32_t n = 0; n < kFrames; ++n) {
        left[n] = 0.8f * std::sin(0.05f * static_cast<float>(n));
        // From frame 200 the inputs are equal but the channels' histories still differ, so taking
        // the left channel's values too early would show up in the right output.
        right[n] = n < 200 ? 0.6f * std::cos(0.02f * static_cast<float>(n)) : left[n];
    }
    std::vector<float> outL(kFrames), outR(kFrames);
    // The reference runs through all 500 frames in one pass, so phase, held value and filter state
    // must carry over the block edges.
    for (int32_t at = 0; at < kFrames; at += 100) {
        float* in[2] = {left.data() + at, right.data() + at};
        float* out[2] = {outL.data() + at, outR.data() + at};
        voice->render(in, out, 0, 100);
    }
    for (int channel = 0; channel < 2; ++channel) {
        const std::vector<float>& x = channel == 0 ? left : right;
        const std::vector<float>& y = channel == 0 ? outL : outR;
        float phase = 0.0f, held = 0.0f, previous = 0.0f;
        // One sub-sample of the hold. The first call brings the phase to 1 and takes u itself.
        // Later captures find it from 0 up to 1, so the result lies between the previous input and
        // u.
        const auto step = [&](float u) {
            phase = phase + 1.0f;
            if (phase >= 0.0f) {
                held = phase * u + (1.0f - phase) * previous;
                // The overshoot is dropped, not carried over. With F = 12.47 the phase restarts at
                // -11.47 and reaches 0.53 on the 12th step, so captures are always 12 sub-samples
                // apart.
                phase = 1.0f - f;
            }
            previous = u;
            return held;
        };
        Halvern::Dsp::Oversample8X<float> stage;
        Halvern::Dsp::OversampleDryDelay<float, Halvern::Dsp::Oversample8X<float>> dry;
        stage.reset();
        dry.reset();
        for (int32_t n = 0; n < kFrames; ++n) {
            const float wet = stage.process(step, x[n]);
            const float d = dry.process(x[n]);
            // The mix is written in this order because another arrangement of the same formula can
            // round differently and break the exact comparison.
            ASSERT_EQ(y[n], (wet - d) * w + d) << "channel " << channel << ", frame " << n;
        }
    }
}

TEST_F(Decimator, HalfWetOversampledMixAddsDryAndWetInTime) {
    // Amount 0 holds every sub-sample: the chain gives its input back, 5.25 frames late.
    for (double cycles : {0.02, 1.0 / 10.5, 0.15}) {
        // At 1 / 10.5 cycles a frame, a lag of 5.25 frames is half a cycle, so an undelayed dry
        // signal would cancel the wet one at equal shares.
        start(R"({"oversample": true})", 0.0f, 0.5f);
        EXPECT_NEAR(Rig::sineLevelDb(*voice, cycles), 0.0, 0.5) << cycles;
    }
}

TEST_F(Decimator, OversampledPathIsLateByFiveAndAQuarterFrames) {
    start(R"({"oversample": true})", 0.0f);
    // The 24 frames must hold the whole response: a tail cut off would pull the total away from 1
    // and shift the centre.
    std::vector<float> impulse(24, 0.0f);
    impulse[0] = 1.0f;
    const std::vector<float> y = Rig::render(*voice, impulse);
    double moment = 0.0;
    double total = 0.0;
    for (size_t n = 0; n < y.size(); ++n) {
        moment += static_cast<double>(n) * y[n];
        total += y[n];
    }
    EXPECT_NEAR(total, 1.0, 1e-6);
    // The delay is the response's centre of gravity, which can fall between frames where a peak
    // search could not.
    EXPECT_NEAR(moment / total, 5.25, 1e-4);
}

TEST_F(Decimator, TextsShowSixDecimals) {
    DecimatorEffect& decimator = *rig.module;
    EXPECT_EQ(decimator.getParameterDisplay(DecimatorEffect::kAmount, 0.0f), "1.000000");
    EXPECT_EQ(decimator.getParameterDisplay(DecimatorEffect::kAmount, 1.0f), "32.000000");
    // With a maximum of 1 the range shrinks to nothing, so F is 1 at every amount.
    decimator.getDecimatorSettings().maxDownsamplingAmount = 1.0f;
    for (float v : {0.0f, 0.4f, 1.0f})
        EXPECT_EQ(decimator.getParameterDisplay(DecimatorEffect::kAmount, v), "1.000000") << v;
}

TEST_F(Decimator, SettingsKeepDefaultsForMissingKeysAndRoundTrip) {
    auto& settings = rig.module->getDecimatorSettings();
    ASSERT_TRUE(settings.setState(json::parse(R"({"oversample": true})")));
    EXPECT_EQ(settings.maxDownsamplingAmount.load(), 32.0f);
    EXPECT_TRUE(settings.oversample.load());
    ASSERT_TRUE(settings.setState(json::parse(R"({"maxDownsamplingAmount": 8})")));
    // The second state leaves out "oversample", which falls back to false and does not keep the
    // true set before.
    EXPECT_FALSE(settings.oversample.load());
    picojson::value written;
    settings.getState(written);
    EXPECT_EQ(written.serialize(), R"({"maxDownsamplingAmount":8,"oversample":false})");
    ASSERT_TRUE(settings.setState(written));
    picojson::value again;
    settings.getState(again);
    EXPECT_EQ(again.serialize(), written.serialize());
}

TEST_F(Decimator, RendersWithoutAllocating) {
    for (const char* settings : {"{}", R"({"oversample": true})"}) {
        // Starting the voice stays outside the counted call. Amount 0.3 (F = 10.3) and a partial
        // mix keep both the hold and the dry path at work.
        start(settings, 0.3f, 0.6f);
        EXPECT_EQ(Rig::allocationsWhileRendering(*voice, 512), 0u) << settings;
    }
}

} // namespace
} // namespace zorv::test::ZORV_TEST_FILE
