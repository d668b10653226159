// The slowdown: ring lengths per rate, the texts, engagement (first sample, Speed 1, a one-frame
// ring, a long engagement that laps the ring), Dry/Wet 0, the settings' key spelling and
// limits, and allocation-free rendering.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "engine/modules/effects/time/SlowdownEffect.h"
#include "engine/modules/effects/time/SlowdownVoice.h"
#include "tests/engine/modules/effects/shaping/ShapingRig.h"
#include "tests/engine/modules/effects/time/TimeEffectsRig.h"
#include "tests/support/AllocationCounter.h"
#include "tests/support/TestFileNamespace.h"

namespace zorv::test::ZORV_TEST_FILE {
namespace {

using Dvk::Fx::SlowdownEffect;
using Rig = ShapingRig<SlowdownEffect>;

std::vector<float> ramp(size_t n, float from = 1.0f) {
    std::vector<float> x(n);
    for (size_t i = 0; i < n; ++i)
        x[i] = from + static_cast<float>(i);
    return x;
}

struct Slowdown : ::testing::Test {
    Rig rig{44100.0f};
    SlowdownEffect::Voice* voice = nullptr;

    void start(const std::string& settings = "{}", float speed = 0.0f, float dryWet = 1.0f) {
        ASSERT_TRUE(rig.module->getSettings()->setState(parsedJson(settings)));
        rig.module->setParameter(SlowdownEffect::kSpeed, speed);
        rig.module->setParameter(3, dryWet);
        voice = rig.startVoice();
        ASSERT_NE(voice, nullptr);
    }
    void engage(float on) { voice->setParameterValue(SlowdownEffect::kEngaged, on); }
};

TEST_F(Slowdown, RingsHoldTheLengthAtTheRate) {
    start();
    EXPECT_EQ(voice->getRingLength(), 882001u);
    rig.instrument.instance->sampleRate = 48000.0f;
    rig.module->setSampleRate(48000.0f);
    EXPECT_EQ(voice->getRingLength(), 960001u);
    EXPECT_EQ(voice->getWriteIndex(), 0u);
}

TEST_F(Slowdown, Texts) {
    SlowdownEffect& module = *rig.module;
    EXPECT_EQ(module.getParameterDisplay(SlowdownEffect::kSpeed, 0.0f), "x0.25");
    EXPECT_EQ(module.getParameterDisplay(SlowdownEffect::kSpeed, 1.0f), "x1.00");
    EXPECT_EQ(module.getParameterDisplay(SlowdownEffect::kEngaged, 0.5f), "OFF");
    EXPECT_EQ(module.getParameterDisplay(SlowdownEffect::kEngaged, 0.51f), "ON");
    EXPECT_EQ(module.getNumParameters(), 7);
    EXPECT_EQ(module.getParameterName(SlowdownEffect::kSpeed), "Speed");
    EXPECT_EQ(module.getParameterDefault(SlowdownEffect::kSpeed), 0.5f);
}

// A typed rate reads back as the value showing it, with or without the "x", also when the
// settings move the lowest rate; one beyond the range sets its end (setParameter clamps).
TEST_F(Slowdown, TypedSpeedReadsBack) {
    SlowdownEffect& module = *rig.module;
    for (const char* text : {"x0.62", "0.62", "x1.00", "x0.25", "x1.38"}) {
        const float v = std::clamp(module.parseParameterText(SlowdownEffect::kSpeed, text), 0.0f, 1.0f);
        const std::string shown = module.getParameterDisplay(SlowdownEffect::kSpeed, v);
        if (std::string(text) == "x1.38")
            EXPECT_EQ(shown, "x1.00") << "beyond the range: its end";
        else
            EXPECT_EQ(shown, text[0] == 'x' ? std::string(text) : "x" + std::string(text));
    }
    ASSERT_TRUE(module.getSettings()->setState(parsedJson(R"({"minPlaybackpeed": 2.0})")));
    const float v = module.parseParameterText(SlowdownEffect::kSpeed, "x1.38");
    EXPECT_EQ(module.getParameterDisplay(SlowdownEffect::kSpeed, v), "x1.38");
}

TEST_F(Slowdown, EngagedPlaysTheRecordingSlowerFromTheCurrentInput) {
    start("{}", 0.0f);  // rate 0.25
    const std::vector<float> before = renderMono(*voice, ramp(100));
    EXPECT_EQ(before, ramp(100));
    engage(0.5f);  // exactly 0.5 is off
    EXPECT_EQ(renderMono(*voice, ramp(3, 101.0f)), ramp(3, 101.0f));
    engage(1.0f);
    const std::vector<float> out = renderMono(*voice, ramp(9, 104.0f));
    // Slot of 104 first, then a quarter step per sample.
    const std::vector<float> expected = {104.0f, 104.25f, 104.5f, 104.75f, 105.0f, 105.25f, 105.5f, 105.75f, 106.0f};
    EXPECT_EQ(out, expected);
    engage(0.0f);
    EXPECT_EQ(renderMono(*voice, ramp(4, 500.0f)), ramp(4, 500.0f));  // back at once
    EXPECT_EQ(voice->getReadPosition(), static_cast<float>(voice->getWriteIndex()));
    // A 0-frame engaged call changes nothing.
    engage(1.0f);
    const float position = voice->getReadPosition();
    std::vector<float> none;
    renderMono(*voice, none);
    EXPECT_EQ(voice->getReadPosition(), position);
}

TEST_F(Slowdown, SpeedOneAndAOneFrameRingGiveTheInput) {
    struct Case {
        const char* settings;
        float speed;
    };
    for (const Case& c : {Case{"{}", 1.0f}, Case{R"({"maxLengthSeconds": 0})", 0.0f},
                          Case{R"({"maxLengthSeconds": 0, "minPlaybackpeed": 4})", 0.0f}}) {
        start(c.settings, c.speed);
        engage(1.0f);
        const std::vector<float> input = ramp(300, -7.0f);
        EXPECT_EQ(renderMono(*voice, input), input) << c.settings;
    }
    EXPECT_EQ(voice->getRingLength(), 1u);
}

TEST_F(Slowdown, ALongEngagementBlendsThenSlowsFromTheLiveInputAgain) {
    // A ring of 1 s + 1 frame at rate 0.5: the lag reaches N after 2N samples.
    start(R"({"maxLengthSeconds": 1, "minPlaybackpeed": 0.5})", 0.0f);
    const size_t n = voice->getRingLength();
    ASSERT_EQ(n, 44101u);
    engage(1.0f);
    const std::vector<float> out = renderMono(*voice, ramp(2 * n + 200, 0.0f));
    // Early on: half speed from the first sample.
    EXPECT_EQ(out[1000], 500.0f);
    // Just after the lap the played sample is the live input again, then it falls behind anew.
    const size_t lap = 2 * n;
    EXPECT_NEAR(out[lap], static_cast<float>(lap), 1.0f);
    EXPECT_NEAR(out[lap + 100], static_cast<float>(lap + 50), 1.0f);
    // In between, a short blend of the newest and the oldest slot.
    EXPECT_LT(out[lap - 2], out[lap - 2 - 1000] + 1000.0f);
}

TEST_F(Slowdown, DryWetZeroPassesTheInput) {
    start("{}", 0.0f, 0.0f);
    engage(1.0f);
    std::vector<float> input(512);
    for (size_t i = 0; i < input.size(); ++i)
        input[i] = std::sin(0.1f * static_cast<float>(i));
    EXPECT_EQ(renderMono(*voice, input), input);
}

TEST_F(Slowdown, SettingsKeepTheirKeyAndLimits) {
    auto& settings = rig.module->getSlowdownSettings();
    picojson::value written;
    settings.getState(written);
    EXPECT_TRUE(written.contains("minPlaybackpeed"));
    EXPECT_FALSE(written.contains("minPlaybackSpeed"));
    struct Case {
        const char* json;
        float length;
        float rate;
    };
    const Case cases[] = {
        {"{}", 20.0f, 0.25f},
        {R"({"maxLengthSeconds": 5, "minPlaybackpeed": 0.5})", 5.0f, 0.5f},
        {R"({"minPlaybackSpeed": 0.5})", 20.0f, 0.25f},  // not the stored key
        {R"({"maxLengthSeconds": 1e9, "minPlaybackpeed": 100})", 60.0f, 4.0f},
        {R"({"maxLengthSeconds": -3, "minPlaybackpeed": -1})", 0.0f, 0.0f},
        {R"({"maxLengthSeconds": "long", "minPlaybackpeed": null})", 20.0f, 0.25f},
        {R"({"maxLengthSeconds": 1e300})", 20.0f, 0.25f},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(settings.setState(parsedJson(c.json)));
        EXPECT_EQ(settings.maxLengthSeconds.load(), c.length) << c.json;
        EXPECT_EQ(settings.minPlaybackSpeed.load(), c.rate) << c.json;
    }
    ASSERT_TRUE(settings.setState(parsedJson(R"({"maxLengthSeconds": 7.5, "minPlaybackpeed": 0.125})")));
    settings.getState(written);
    SlowdownEffect other(&rig.instrument, "Other");
    ASSERT_TRUE(other.getSlowdownSettings().setState(written));
    EXPECT_EQ(other.getSlowdownSettings().maxLengthSeconds.load(), 7.5f);
    EXPECT_EQ(other.getSlowdownSettings().minPlaybackSpeed.load(), 0.125f);
}

TEST_F(Slowdown, RendersWithoutAllocating) {
    start();
    engage(1.0f);
    EXPECT_EQ(Rig::allocationsWhileRendering(*voice, 512), 0u);
    engage(0.0f);
    EXPECT_EQ(Rig::allocationsWhileRendering(*voice, 64), 0u);
}

} // namespace
} // namespace zorv::test::ZORV_TEST_FILE
