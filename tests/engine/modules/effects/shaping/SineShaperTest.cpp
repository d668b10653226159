// The sine shaper: its curve and fold, the output at the documented points (scale, offset,
// compensation, dry/wet), the smoothing coefficients, the oversampled path's delay and its
// offset residue, the settings (missing keys, round trip) and allocation-free rendering.
#include <gtest/gtest.h>

#include <picojson.h>

#include <cmath>
#include <string>
#include <vector>

#include "dsp/core/kernels/OversampleDryDelay.h"
#include "dsp/core/kernels/Oversampling.h"
#include "engine/modules/effects/shaping/SineCurve.h"
#include "engine/modules/effects/shaping/SineShaperEffect.h"
#include "engine/modules/effects/shaping/SineShaperVoice.h"
#include "tests/engine/modules/effects/shaping/ShapingRig.h"
#include "tests/support/JsonText.h"
#include "tests/support/TestFileNamespace.h"

namespace zorv::test::ZORV_TEST_FILE {
namespace {

using Dvk::Fx::SineShaperEffect;
using Dvk::Fx::sineShaperCurve;
using Dvk::Fx::sineShaperEvenFold;
using Rig = ShapingRig<SineShaperEffect>;

struct SineRun {
    Rig rig;
    SineShaperEffect::Voice* voice = nullptr;

    // Starts the voice with the settings (JSON text) and parameter values.
    void start(const std::string& settings, float scale, float offset, float dryWet = 1.0f) {
        ASSERT_TRUE(rig.module->getSettings()->setState(json::parse(settings)));
        rig.module->setParameter(SineShaperEffect::kScale, scale);
        rig.module->setParameter(SineShaperEffect::kOffset, offset);
        rig.module->setParameter(3, dryWet);
        voice = rig.startVoice();
        ASSERT_NE(voice, nullptr);
    }
    float out(float x) { return Rig::renderOne(*voice, x); }
};

struct SineShaper : ::testing::Test, SineRun {};

// The fold step by step, as the product defines it (for moderate arguments).
float steppedFold(float t) {
    t = std::fabs(t);
    if (t > 2.0f)
        return -steppedFold(t - 2.0f);
    if (t > 1.0f)
        return -Dvk::Fx::SineShaperCosineCore::evaluate(2.0f - t);
    return Dvk::Fx::SineShaperCosineCore::evaluate(t);
}

TEST(SineShaperCurve, TheFoldWithoutBranchesIsTheSteppedOne) {
    for (float t = -9.0f; t <= 9.0f; t += 0.0017f)
        ASSERT_EQ(sineShaperEvenFold(t), steppedFold(t)) << t;
    for (float t : {0.0f, 1.0f, 2.0f, 3.0f, 4.0f, 5.0f, 6.0f, 8.0f, -2.0f, 1.0000001f, 1.9999999f, 3.9999998f})
        EXPECT_EQ(sineShaperEvenFold(t), steppedFold(t)) << t;
}

TEST(SineShaperCurve, FollowsTheSineAndFoldsEveryArgument) {
    EXPECT_NEAR(sineShaperCurve(0.5f), 0.7097622f, 1e-7f);
    EXPECT_EQ(sineShaperCurve(1.0f), 1.0f);
    EXPECT_EQ(sineShaperCurve(-1.0f), -1.0f);
    EXPECT_NEAR(sineShaperCurve(0.0f), 0.0f, 6e-8f);
    for (float y = -7.9f; y < 8.0f; y += 0.013f)
        EXPECT_NEAR(sineShaperCurve(y), std::sin(3.14159265f * y / 2.0f), 0.0028f) << y;
    // Offset 1: a = pi, b = W(pi).
    EXPECT_NEAR(sineShaperCurve(static_cast<float>(3.141592653589793)), -0.9757353f, 1e-6f);
    // Large arguments reduce in one step and stay on the curve; non-finite ones give 0.
    EXPECT_NEAR(sineShaperEvenFold(4.0e6f + 0.5f), sineShaperEvenFold(0.5f), 1e-6f);
    for (float t : {4.25f, 7.999f, 1234.5678f, 16777215.0f, 16777218.0f, 1.0e9f, -33.3f})
        EXPECT_EQ(sineShaperEvenFold(t), sineShaperEvenFold(std::fmod(std::fabs(t), 4.0f))) << t;
    EXPECT_LE(std::fabs(sineShaperEvenFold(3.0e38f)), 1.0f);
    EXPECT_EQ(sineShaperEvenFold(INFINITY), 0.0f);
    EXPECT_EQ(sineShaperEvenFold(-INFINITY), 0.0f);
    EXPECT_EQ(sineShaperEvenFold(NAN), 0.0f);
}

TEST_F(SineShaper, DefaultCompensationAtScaleZero) {
    start("{}", 0.0f, 0.0f);
    EXPECT_NEAR(out(0.5f), 0.7097622f, 1e-7f);
    EXPECT_NEAR(out(-0.5f), -0.7097622f, 1.5e-7f);
    EXPECT_NEAR(out(1.0f), 1.0f, 6e-8f);
    EXPECT_EQ(out(0.0f), 0.0f);
}

TEST_F(SineShaper, FullScaleFoldsSixteenTimesTheInput) {
    start("{}", 1.0f, 0.0f);
    EXPECT_EQ(out(0.125f), 0.0f);
    EXPECT_NEAR(out(1.0f / 16.0f), 1.0f, 1e-7f);
}

TEST_F(SineShaper, OffsetShiftsTheCurveAndTakesItsCentreOff) {
    start("{}", 0.0f, 0.5f);
    const auto a = static_cast<float>(0.5 * 3.141592653589793);
    EXPECT_EQ(a, 1.5707964f);
    EXPECT_NEAR(sineShaperCurve(a), 0.6270527f, 1e-7f);
    EXPECT_EQ(out(0.0f), 0.0f);
}

TEST_F(SineShaper, CompensationFadesInWithScale) {
    struct Case {
        float scale;
        float x;  // an input that reaches the curve's peak
        float c;
    };
    for (const Case& c : {Case{1.0f, 1.0f / 16.0f, 0.5011872f}, Case{0.5f, 1.0f / 8.5f, 0.7505936f}}) {
        SineRun run;
        run.start(R"({"dynamicGainCompensationDB": -6})", c.scale, 0.0f);
        const float k = c.scale * 15.0f + 1.0f;
        const float raw = sineShaperCurve(c.x * k) - sineShaperCurve(0.0f);
        EXPECT_NEAR(run.out(c.x) / raw, c.c, 1e-6f) << c.scale;
    }
    // Below -96 dB the compensation is 0: at full scale only the dry share remains.
    start(R"({"dynamicGainCompensationDB": -97})", 1.0f, 0.0f, 0.25f);
    for (float x : {0.3f, -0.7f, 0.05f})
        EXPECT_NEAR(out(x), 0.75f * x, 1e-7f) << x;
    EXPECT_EQ(SineShaperEffect::SineShaperSettings::compensationFor(-96.0f), std::exp(-96.0f * 0.115129255f));
}

TEST(SineShaperSmoothing, CoefficientsAtTwoRates) {
    for (const auto& [rate, coefficient] : {std::pair{48000.0f, 0.9973854f}, std::pair{44100.0f, 0.9971545f}}) {
        Rig rig(rate);
        rig.module->setParameter(SineShaperEffect::kScale, 0.0f);
        SineShaperEffect::Voice* voice = rig.startVoice();
        ASSERT_NE(voice, nullptr);
        EXPECT_NEAR(voice->scale.coefficient, coefficient, 1e-7f) << rate;
        EXPECT_NEAR(voice->dryWetCoefficient, coefficient, 1e-7f) << rate;
        // A Scale change from 0 to 1 glides and snaps to its target within 0.002.
        voice->setParameterValue(SineShaperEffect::kScale, 1.0f);
        EXPECT_NEAR(voice->scale.threshold, 0.002f, 1e-9f);
        int blocks = 0;
        while (!voice->scale.settled && blocks < 1000) {
            Rig::render(*voice, std::vector<float>(64, 0.0f));
            ++blocks;
        }
        EXPECT_EQ(voice->scale.current, 1.0f);
        EXPECT_GT(blocks, 10);
    }
}

TEST_F(SineShaper, OversampledPathIsLateByFiveAndAQuarterFrames) {
    start(R"({"oversample": true})", 0.0f, 0.0f);
    std::vector<float> impulse(32, 0.0f);
    impulse[0] = 0.001f;
    const std::vector<float> y = Rig::render(*voice, impulse);
    double moment = 0.0;
    double total = 0.0;
    for (size_t n = 0; n < y.size(); ++n) {
        moment += static_cast<double>(n) * y[n];
        total += y[n];
    }
    EXPECT_NEAR(moment / total, 5.25, 0.01);
    // A constant settles to what the direct path gives (c = 1).
    const std::vector<float> steady = Rig::render(*voice, std::vector<float>(32, 0.4f));
    EXPECT_NEAR(steady.back(), sineShaperCurve(0.4f) - sineShaperCurve(0.0f), 1e-6f);
}

TEST_F(SineShaper, OversampledPathIsThePerSampleChainOnEachChannel) {
    // The block form against the per-sample stage and dry delay of one channel each, bit for bit:
    // channels apart, then fed alike (the right one then takes the left one's values), in blocks
    // of 100 frames (chunks of 64 and 36).
    start(R"({"oversample": true, "dynamicGainCompensationDB": -3})", 0.6f, 0.25f, 0.7f);
    const auto& settings = rig.module->getShaperSettings();
    const float s = voice->scale.target;
    const float k = s * settings.maxFrequency.load() + 1.0f;
    const float c = (settings.compensationGain.load() - 1.0f) * s + 1.0f;
    const auto a = static_cast<float>(static_cast<double>(voice->getModulationValue(SineShaperEffect::kOffset)) *
                                      3.141592653589793);
    const float b = sineShaperCurve(a);
    const float w = voice->dryWetTarget;
    ASSERT_TRUE(voice->dryWetSettled);
    constexpr int32_t kFrames = 500;
    std::vector<float> left(kFrames), right(kFrames);
    for (int32_t n = 0; n < kFrames; ++n) {
        left[n] = 0.8f * std::sin(0.05f * static_cast<float>(n));
        right[n] = n < 200 ? 0.6f * std::cos(0.02f * static_cast<float>(n)) : left[n];
    }
    std::vector<float> outL(kFrames), outR(kFrames);
    for (int32_t at = 0; at < kFrames; at += 100) {
        const float* in[2] = {left.data() + at, right.data() + at};
        float* out[2] = {outL.data() + at, outR.data() + at};
        voice->render(const_cast<float**>(in), out, 0, 100);
    }
    const auto curve = [](float u) { return sineShaperCurve(u); };
    for (int channel = 0; channel < 2; ++channel) {
        const std::vector<float>& x = channel == 0 ? left : right;
        const std::vector<float>& y = channel == 0 ? outL : outR;
        Halvern::Dsp::Oversample8X<float> stage;
        Halvern::Dsp::OversampleDryDelay<float, Halvern::Dsp::Oversample8X<float>> dry;
        stage.reset();
        dry.reset();
        for (int32_t n = 0; n < kFrames; ++n) {
            const float wet = stage.process(curve, x[n] * k + a) * c - b;
            const float d = dry.process(x[n]);
            ASSERT_EQ(y[n], d + w * (wet - d)) << "channel " << channel << ", frame " << n;
        }
    }
}

TEST_F(SineShaper, HalfWetOversampledMixSoundsAsTheDirectOne) {
    // Half wet at scale 0 (a gentle curve): the oversampled path's late wet signal and its dry one
    // add in time, as the direct path's do, also where 5.25 frames are half a cycle.
    for (double cycles : {0.02, 1.0 / 10.5, 0.15}) {
        start("{}", 0.0f, 0.0f, 0.5f);
        const double direct = Rig::sineLevelDb(*voice, cycles, 0.2f);
        start(R"({"oversample": true})", 0.0f, 0.0f, 0.5f);
        EXPECT_NEAR(Rig::sineLevelDb(*voice, cycles, 0.2f), direct, 0.5) << cycles;
    }
    // Fully dry, the output is the input as late as the chain's output.
    start(R"({"oversample": true})", 0.5f, 0.3f, 0.0f);
    const std::vector<float> x = {0.3f, -0.6f, 0.9f, 0.0f, -0.1f, 0.4f, 0.2f, -0.7f, 0.0f, 0.5f};
    Halvern::Dsp::OversampleDryDelay<float, Halvern::Dsp::Oversample8X<float>> late;
    late.reset();
    std::vector<float> lateX = x;
    for (float& v : lateX)
        v = late.process(v);
    EXPECT_EQ(Rig::render(*voice, x), lateX);
}

TEST_F(SineShaper, OversampledPathSettlesZeroInputToTheOffsetResidue) {
    // The oversampled path takes b off after the compensation: zero input gives (c - 1) b.
    start(R"({"oversample": true, "dynamicGainCompensationDB": -6})", 1.0f, 0.5f);
    const std::vector<float> y = Rig::render(*voice, std::vector<float>(32, 0.0f));
    const float c = 0.5011872f;
    const float b = sineShaperCurve(1.5707964f);
    EXPECT_NEAR(y.back(), (c - 1.0f) * b, 1e-6f);
}

TEST_F(SineShaper, SettingsKeepDefaultsForMissingKeysAndRoundTrip) {
    auto& settings = rig.module->getShaperSettings();
    ASSERT_TRUE(settings.setState(json::parse(R"({"oversample": true})")));
    EXPECT_TRUE(settings.oversample.load());
    EXPECT_EQ(settings.maxFrequency.load(), 15.0f);
    EXPECT_EQ(settings.dryWetDezipperTime.load(), 50.0f);
    EXPECT_EQ(settings.scaleDezipperTime.load(), 50.0f);
    EXPECT_EQ(settings.dynamicGainCompensationDB.load(), 0.0f);
    EXPECT_EQ(settings.compensationGain.load(), 1.0f);

    ASSERT_TRUE(settings.setState(json::parse(
        R"({"maxFrequency": 7.5, "dryWetDezipperTime": 10, "scaleDezipperTime": 0, "dynamicGainCompensationDB": -12, "oversample": "yes"})")));
    EXPECT_FALSE(settings.oversample.load());  // another JSON type keeps the default
    picojson::value written;
    settings.getState(written);
    EXPECT_EQ(written.serialize(),
              R"({"dryWetDezipperTime":10,"dynamicGainCompensationDB":-12,"maxFrequency":7.5,"oversample":false,"scaleDezipperTime":0})");
    EXPECT_NEAR(settings.compensationGain.load(), 0.2511886f, 1e-7f);
    // The module's accessors answer the linear gain, not the decibel value.
    const SineShaperEffect& module = *rig.module;
    EXPECT_EQ(module.getCompensationGain(), settings.compensationGain.load());
    EXPECT_EQ(module.getMaxFrequency(), 7.5f);
    EXPECT_EQ(module.getDryWetDezipperTime(), 10.0f);
    EXPECT_EQ(module.getScaleDezipperTime(), 0.0f);
    EXPECT_FALSE(module.isOversampling());
    ASSERT_TRUE(settings.setState(written));
    picojson::value again;
    settings.getState(again);
    EXPECT_EQ(again.serialize(), written.serialize());
}

TEST_F(SineShaper, RendersWithoutAllocating) {
    for (const char* settings : {R"({"oversample": false})", R"({"oversample": true})"}) {
        start(settings, 0.7f, 0.3f, 0.6f);
        voice->setParameterValue(SineShaperEffect::kScale, 0.1f);  // gliding
        EXPECT_EQ(Rig::allocationsWhileRendering(*voice, 512), 0u) << settings;
    }
}

} // namespace
} // namespace zorv::test::ZORV_TEST_FILE
