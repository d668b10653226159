// The twelve-mode filter module: names and texts, the cutoff range and its reading back, the
// settings (legacy key, clamped oversampling, defaults, round trip), the voice type each
// combination of options builds, no voices for a negative oversampling (the input passes), and
// the response display's first element.
#include <gtest/gtest.h>

#include <picojson.h>

#include <cmath>
#include <string>
#include <typeinfo>
#include <vector>

#include "engine/modules/filters/XPanderFilterEffect.h"
#include "tests/engine/modules/filters/XPanderRig.h"
#include "tests/support/TestFileNamespace.h"

namespace zorv::test::ZORV_TEST_FILE {
namespace {

using Dvk::Filter::XPanderFilterEffect;

// EXPECT is used because ASSERT cannot appear in a function that returns a value. After a parse
// error the test is marked failed but goes on with whatever was parsed.
picojson::value parsed(const std::string& text) {
    picojson::value value;
    EXPECT_TRUE(picojson::parse(value, text).empty()) << text;
    return value;
}

struct XPanderModule : ::testing::Test {
    XPanderRig rig;
    XPanderFilterEffect& module() { return *rig.module; }
};

TEST_F(XPanderModule, NamesTextsAndRanges) {
    EXPECT_EQ(module().getNumParameters(), 10);
    EXPECT_EQ(module().getTypeId(), "@XPANDF");
    EXPECT_EQ(module().getDisplayName(), "XPander Filter");
    const char* names[] = {"Cutoff", "Rez", "Mode", "", ""};
    const float defaults[] = {0.5f, 0.5f, 0.0f, 0.0f, 0.0f};
    for (int32_t i = 5; i < 10; ++i) {
        EXPECT_EQ(module().getParameterName(i), names[i - 5]) << i;
        EXPECT_EQ(module().getParameterDefault(i), defaults[i - 5]) << i;
        EXPECT_FALSE(module().isParameterBipolar(i)) << i;
    }
    struct Case {
        int32_t index;
        float value;
        const char* text;
    };
    // The cutoff runs over 134 notes: 0.5 is note 67, 392 Hz, and 1.0 would be note 134, about
    // 18.8 kHz, which is held at 18 kHz. The modes follow value * 11 rounded: 0.04 gives 0.44 and
    // row 0, 0.05 gives 0.55 and row 1, 0.5 gives 5.5 and row 6. Values outside 0 to 1 take the
    // first or last mode.
    const Case cases[] = {
        {5, 0.0f, "8 Hz"},      {5, 0.25f, "57 Hz"}, {5, 0.5f, "392 Hz"}, {5, 0.75f, "2.72 kHz"},
        {5, 1.0f, "18.00 kHz"}, {6, 0.5f, "50 %"},   {7, 0.0f, "LP1"},    {7, 0.5f, "HP1"},
        {7, 1.0f, "Phaser"},    {7, 0.04f, "LP1"},   {7, 0.05f, "LP2"},   {8, 10.0f / 11.0f, "Notch"},
        {8, 1.7f, "Phaser"},    {8, -0.3f, "LP1"},   {9, 0.25f, "25 %"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(module().getParameterDisplay(c.index, c.value), c.text) << c.index << " " << c.value;
    const auto range = module().getParameterRange(XPanderFilterEffect::kCutoff);
    EXPECT_NEAR(range.first, 8.18f, 0.01f);
    EXPECT_EQ(range.second, 18000.0f);
    // The expected values fit linear interpolation in hertz between notes: 1000 Hz lies 12.23 of
    // the 58.73 Hz from note 83 to 84, so 83.208 / 134 = 0.62096. An exact logarithm would give
    // 0.62099 and miss the tolerance. 18 kHz reads back as 0.99438 rather than 1, because the cap
    // is reached before note 134.
    EXPECT_NEAR(module().normalizeDisplayValue(5, 1000.0f), 0.62096f, 1e-5f);
    EXPECT_NEAR(module().normalizeDisplayValue(5, 18000.0f), 0.99438f, 1e-5f);
    EXPECT_EQ(module().normalizeDisplayValue(5, 30000.0f), module().normalizeDisplayValue(5, 18000.0f));
    // Expecting "not equal" to be false means both sides agree: exactly the indices 5 to 9 affect
    // the response, and the neighbours on both sides do not.
    for (int32_t i = 0; i < 12; ++i)
        EXPECT_FALSE(module().isResponseParameter(i) != (i >= 5 && i <= 9)) << i;
}

TEST_F(XPanderModule, SettingsReadTheirKeysOverDefaults) {
    auto& s = rig.settings();
    struct Case {
        const char* json;
        int64_t approximation, oversample, model;
    };
    // All rows go through the same settings object, so each also shows that missing keys return to
    // the defaults: the model 2 of the fourth row is 0 again in the fifth. The old boolean key
    // wins over the newer mode key, with false giving 2 and true giving 0. Oversampling is limited
    // to 2 from above but keeps 0 and -1, and an approximation mode of 9 is stored as it is.
    const Case cases[] = {
        {"{}", 0, 1, 0},
        {R"({"cutoffApproximation": false, "cutoffApproximationMode": 1})", 2, 1, 0},
        {R"({"cutoffApproximation": true, "cutoffApproximationMode": 1})", 0, 1, 0},
        {R"({"cutoffApproximationMode": 1, "oversample": 7, "distortionModel": 2.0})", 1, 2, 2},
        {R"({"oversample": 0})", 0, 0, 0},
        {R"({"oversample": -1, "cutoffApproximationMode": 9})", 9, -1, 0},
    };
    for (const Case& c : cases) {
        EXPECT_TRUE(s.setState(parsed(c.json)));
        EXPECT_EQ(s.cutoffApproximationMode.load(), c.approximation) << c.json;
        EXPECT_EQ(s.oversample.load(), c.oversample) << c.json;
        EXPECT_EQ(s.distortionModel.load(), c.model) << c.json;
    }
    EXPECT_TRUE(s.setState(parsed(R"({"cutoffSmoothingTimeMs": 12.5, "rezSmoothingTimeMs": 0,
        "morphSmoothingTimeMs": 7, "dryWetSmoothingTimeMs": "fast"})")));
    EXPECT_EQ(s.cutoffSmoothingTimeMs.load(), 12.5f);
    EXPECT_EQ(s.rezSmoothingTimeMs.load(), 0.0f);
    EXPECT_EQ(s.morphSmoothingTimeMs.load(), 7.0f);
    EXPECT_EQ(s.dryWetSmoothingTimeMs.load(), 20.0f); // another type keeps the default

    picojson::value written;
    s.getState(written);
    // Seven keys are written; the old "cutoffApproximation" is read but not among them.
    EXPECT_EQ(written.get<picojson::object>().size(), 7u);
    XPanderRig other;
    EXPECT_TRUE(other.settings().setState(written));
    picojson::value again;
    other.settings().getState(again);
    EXPECT_EQ(written.serialize(), again.serialize());
    s.reset();
    picojson::value defaults;
    s.getState(defaults);
    // picojson keeps object keys sorted, so two serialized texts can be compared directly. The
    // literal is parsed and serialized again to give its spaces and numbers the same form.
    EXPECT_EQ(defaults.serialize(), parsed(R"({"cutoffApproximationMode":0,"cutoffSmoothingTimeMs":50,
        "distortionModel":0,"dryWetSmoothingTimeMs":20,"morphSmoothingTimeMs":20,"oversample":1,
        "rezSmoothingTimeMs":20})")
                                        .serialize());
}

// The template arguments name the expected voice type, the function arguments the stored options.
// Direct assignment bypasses the limits of setState, so values such as -5 reach the selection. The
// options must be set before startVoice(), which rebuilds the voices.
template <int OS, int A, int D>
void expectVoiceType(XPanderRig& rig, int64_t oversample, int64_t approximation, int64_t model) {
    rig.settings().oversample = oversample;
    rig.settings().cutoffApproximationMode = approximation;
    rig.settings().distortionModel = model;
    Dvk::DvkPlugin::DvkVoice* voice = rig.startVoice();
    ASSERT_NE(voice, nullptr);
    // typeid on a dereferenced polymorphic pointer gives the dynamic type, so this compares the
    // exact class. It would throw on null, hence the assertion before it.
    EXPECT_EQ(typeid(*voice), typeid(XPanderVoice<OS, A, D>)) << oversample << " " << approximation << " " << model;
    std::vector<float> noise(256);
    // The quadratic phase gives a rough, noise-like signal that is the same in every run.
    for (size_t i = 0; i < noise.size(); ++i)
        noise[i] = std::sin(0.37f * static_cast<float>(i * i));
    for (float y : XPanderRig::render(*voice, noise))
        ASSERT_TRUE(std::isfinite(y));
}

template <int OS, int A>
void expectModels(XPanderRig& rig, int64_t oversample, int64_t approximation) {
    expectVoiceType<OS, A, 0>(rig, oversample, approximation, 0);
    expectVoiceType<OS, A, 1>(rig, oversample, approximation, 1);
    expectVoiceType<OS, A, 2>(rig, oversample, approximation, 2);
    // A model outside 0 to 2, here -5, builds the same type as model 2.
    expectVoiceType<OS, A, 2>(rig, oversample, approximation, -5);
}

TEST_F(XPanderModule, EveryCombinationOfOptionsBuildsItsVoiceType) {
    // Stored oversampling 0 and 1 both build the type with factor 2, and 2 builds factor 4. The
    // approximation 7 ends up in the same type as 2.
    expectModels<2, 0>(rig, 1, 0);
    expectModels<2, 1>(rig, 0, 1);
    expectModels<2, 2>(rig, 1, 2);
    expectModels<4, 0>(rig, 2, 0);
    expectModels<4, 1>(rig, 2, 1);
    expectModels<4, 2>(rig, 2, 7);
    // The approximation compares the stored value's low 32 bits: 2^32 + 1 is 1.
    expectVoiceType<2, 1, 0>(rig, 1, (int64_t{1} << 32) + 1, 0);
}

TEST_F(XPanderModule, NegativeOversamplingBuildsNoVoicesAndTheInputPasses) {
    rig.settings().oversample = -1;
    EXPECT_EQ(module().createVoiceManager(), nullptr);
    EXPECT_EQ(rig.startVoice(), nullptr);
    std::vector<float> left = {0.5f, -0.25f, 0.125f}, right = {0.1f, 0.2f, 0.3f};
    float* io[2] = {left.data(), right.data()};
    // Input and output are the same buffers, so passing the input through means leaving them
    // untouched.
    module().processVoices(io, io, 0, 3);
    EXPECT_EQ(left, (std::vector<float>{0.5f, -0.25f, 0.125f}));
    EXPECT_EQ(right, (std::vector<float>{0.1f, 0.2f, 0.3f}));
}

TEST_F(XPanderModule, ResponseStartsWithTheWeightedStageGains) {
    module().setParameter(XPanderFilterEffect::kCutoff, 0.6f);
    module().setParameter(XPanderFilterEffect::kRez, 0.3f);
    module().setParameter(XPanderFilterEffect::kModeA, 0.0f);       // LP1
    module().setParameter(XPanderFilterEffect::kModeB, 10.0f / 11); // Notch
    module().setParameter(XPanderFilterEffect::kMorph, 0.25f);
    std::vector<float> response(2048);
    module().computeResponse(response);
    // Here k = 1 + 4.1 * 0.3 = 2.23, and 0.6 is note 80.4, about 850 Hz. G is what one stage
    // passes of a sample at the same instant, about 0.057. Four stages inside the feedback give
    // the factor 1 / (1 + k * G^4), which solves the loop without a delay.
    const float k = 1.0f + 4.1f * 0.3f;
    const float w = XPanderFilterEffect::cutoffToFrequency(0.6f) / 44100.0f;
    const float g = std::tan(3.1415927f * w);
    const float G = g / (1.0f + g);
    const float l = 1.0f / (1.0f + k * G * G * G * G);
    // Each weight is a + (b - a) * 0.25 between the LP1 and the Notch row. The second goes from 1
    // towards -2: 1 - 3 * 0.25 = 0.25; the last goes from 1 towards 0.6666.
    const float c[6] = {0.25f, 1.0f - 0.75f, 0.5f, 0.0f, 0.0f, 1.0f + (0.6666f - 1.0f) * 0.25f};
    const float x = Halvern::Dsp::xpanderT7((k + 1.0f) * 1.5f * c[5]) * l;
    // The factor 0.6666667 undoes the 1.5 applied ahead of the saturation. The sum stops at G^3
    // because the weight of the fourth stage is 0 here.
    const float first = 0.6666667f * (c[0] + c[1] * G + c[2] * G * G + c[3] * G * G * G) * x;
    EXPECT_NEAR(response[0], first, 1e-6f);
    for (float y : response)
        ASSERT_TRUE(std::isfinite(y));
}

} // namespace
} // namespace zorv::test::ZORV_TEST_FILE
