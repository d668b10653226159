// Level meters on the driven 33 ms timer: a meter without provider shows 0, switching providers
// moves the display-client count, two meters share a provider, channels beyond the provider or
// outside the 64-bit read mask, and the meter's scale.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include "framework/core/Cleanup.h"
#include "framework/core/VuMetersRefresh.h"
#include "framework/gui/ChannelVuMeterBase.h"
#include "tests/support/gui/ScriptedToolkitDriver.h"

namespace {

using Halvern::VuMeterProvider;
using Halvern::VuMetersUpdater;

// The engine's smoothing: a rising level shows at once, a falling one glides.
class TestMeter : public Halvern::ChannelVuMeterBase {
public:
    using ChannelVuMeterBase::ChannelVuMeterBase;
    float value = -1.0f;
    std::vector<float> shown;
    void setScale(float value) { scale = value; }
    float getMeterValue() override { return value; }
    void setMeterValue(float v) override { value = v; }
    void showLevel(float level) override {
        shown.push_back(level);
        value = level >= value ? level : 0.25f * level + 0.75f * value;
    }
};

class VuMeters : public ::testing::Test {
protected:
    void SetUp() override {
        // The updater outlives tests: its timer restarts on this test's clock.
        if (VuMetersUpdater* updater = VuMetersUpdater::instance(false)) {
            updater->getTimer()->stop();
            updater->getTimer()->start();
        }
    }
    // A provider whose channel peaks are the given values.
    static void feed(VuMeterProvider& provider, std::vector<float> peaks) {
        std::vector<std::vector<float>> channels;
        std::vector<const float*> pointers;
        for (float peak : peaks)
            channels.push_back(std::vector<float>(4, peak));
        for (auto& channel : channels)
            pointers.push_back(channel.data());
        provider.process(pointers.data(), 0, 4);
    }
    void tick() { driver.advance(VuMetersUpdater::kIntervalMs); }

    zorv::test::ScriptedToolkitDriver driver;
};

TEST_F(VuMeters, WithoutProviderShowsZeroAtEveryTick) {
    TestMeter meter(0);
    EXPECT_TRUE(VuMetersUpdater::instance(false)->getTimer()->isRunning());
    tick();
    tick();
    EXPECT_EQ(meter.shown, (std::vector<float>{0.0f, 0.0f}));
    EXPECT_EQ(meter.getLastPeak(), 0.0f);
    driver.advance(VuMetersUpdater::kIntervalMs - 1);
    EXPECT_EQ(meter.shown.size(), 2u) << "33 ms ticks";
}

TEST_F(VuMeters, ShowsTheChannelAndMarksItRead) {
    VuMeterProvider provider(2);
    TestMeter meter(1);
    meter.setProvider(&provider);
    EXPECT_EQ(meter.value, 0.0f);
    feed(provider, {0.25f, 0.5f});
    tick();
    EXPECT_EQ(meter.shown, (std::vector<float>{0.5f}));
    EXPECT_EQ(meter.getLastPeak(), 0.5f);
    EXPECT_EQ(provider.takeReadMask(), uint64_t(2));
}

// The refresh hands the display value on unscaled, whatever the scale; the scaled level the
// derived meters show is the value times the scale, at most 1.
TEST_F(VuMeters, TheRefreshShowsTheDisplayValueAndTheScaledLevelIsAtMostOne) {
    struct Case {
        float scale;
        float scaled;
    };
    const Case cases[] = {{1.0f, 0.5f}, {0.5f, 0.25f}, {1.5f, 0.75f}, {4.0f, 1.0f}, {0.0f, 0.0f},
                          // Unusable scales show the value as it is.
                          {-1.0f, 0.5f}, {std::nanf(""), 0.5f}, {INFINITY, 0.5f}};
    for (const Case& c : cases) {
        VuMeterProvider provider(1);
        TestMeter meter(0);
        meter.setScale(c.scale);
        meter.setProvider(&provider);
        feed(provider, {0.5f});
        tick();
        ASSERT_EQ(meter.shown.size(), 1u) << c.scale;
        EXPECT_FLOAT_EQ(meter.shown[0], 0.5f) << c.scale;
        EXPECT_FLOAT_EQ(meter.scaledLevel(0.5f), c.scaled) << c.scale;
        // The raw peak stays the provider's.
        EXPECT_EQ(meter.getLastPeak(), 0.5f) << c.scale;
    }
}

TEST_F(VuMeters, SwitchingProvidersMovesTheClientCount) {
    VuMeterProvider a(2), b(2);
    TestMeter first(0), second(0);
    first.setProvider(&a);
    second.setProvider(&a);
    EXPECT_TRUE(a.isActive());
    first.setProvider(&b);
    EXPECT_EQ(first.value, 0.0f) << "shows 0 until the next tick";
    EXPECT_EQ(a.getNumClients(), 1);
    EXPECT_TRUE(a.isActive()) << "the other meter still watches";
    EXPECT_EQ(b.getNumClients(), 1);
    second.setProvider(nullptr);
    EXPECT_EQ(a.getNumClients(), 0);
    EXPECT_FALSE(a.isActive());
    {
        TestMeter third(1);
        third.setProvider(&b);
        EXPECT_EQ(b.getNumClients(), 2);
    }
    EXPECT_EQ(b.getNumClients(), 1) << "a destroyed meter leaves its provider";
}

TEST_F(VuMeters, ChannelsOutsideTheProviderOrTheMask) {
    VuMeterProvider provider(2);
    std::vector<std::unique_ptr<TestMeter>> meters;
    for (int32_t channel : {2, 64, 70, -1}) {
        meters.push_back(std::make_unique<TestMeter>(channel));
        meters.back()->setProvider(&provider);
    }
    feed(provider, {0.5f, 0.5f});
    tick();
    for (const auto& meter : meters)
        EXPECT_EQ(meter->shown, (std::vector<float>{0.0f})) << meter->getChannel();
    EXPECT_EQ(provider.takeReadMask(), uint64_t(1) << 2) << "64, 70 and -1 set no bit";
}

// The interval the product asks for ("vuMetersFps") replaces the 33 ms: asked before the
// updater exists, it is taken when the updater is made; asked later, at once. Asking for
// nothing (below 1 ms) leaves the interval.
TEST_F(VuMeters, TheAskedIntervalReplacesTheDefault) {
    Halvern::IExecutionner::cleanup(VuMetersUpdater::instance(false));
    ASSERT_EQ(VuMetersUpdater::instance(false), nullptr);
    Halvern::VuMetersRefresh::request(40);
    VuMetersUpdater* updater = VuMetersUpdater::instance();
    EXPECT_EQ(updater->getTimer()->getFireTime(), 40u);
    Halvern::VuMetersRefresh::request(25);
    EXPECT_EQ(updater->getTimer()->getFireTime(), 25u);
    Halvern::VuMetersRefresh::request(0);
    EXPECT_EQ(updater->getTimer()->getFireTime(), 25u);
    // The next test starts with a fresh updater at its own 33 ms.
    Halvern::IExecutionner::cleanup(updater);
}

} // namespace
