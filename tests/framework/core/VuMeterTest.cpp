/*
 * Feeds VuMeterProvider short blocks of known samples and checks the peaks it reports, both linear
 * and scaled to decibels. With a client registered, process() measures the frames it is given, and
 * getDisplayValue() or getPeak() reads the result. Peaks carry over from block to block and fall
 * by 1% each time, so the order of the process() calls decides the expected numbers.
 */
#include <gtest/gtest.h>

#include <vector>

#include "framework/core/VuMeter.h"
#include "tests/support/TestFileNamespace.h"

namespace ZORV_TEST_FILE {

using namespace Halvern;

namespace {

// A stereo block with every sample of channel 0 at `left` and of channel 1 at `right`.
struct Block {
    std::vector<float> left, right;
    // Points into this object's own vectors, so a copy would still refer to the original's
    // samples.
    const float* channels[2];
    Block(float l, float r, int frames = 64) : left(frames, l), right(frames, r) {
        channels[0] = left.data();
        channels[1] = right.data();
    }
    int frames() const { return static_cast<int>(left.size()); }
};

} // namespace

TEST(VuMeter, WithoutClientsPeaksStayZero) {
    VuMeterProvider meter(2);
    Block loud(1.0f, -1.0f);
    meter.process(loud.channels, 0, loud.frames());
    EXPECT_EQ(meter.getDisplayValue(0), 0.0f);
    EXPECT_EQ(meter.getDisplayValue(1), 0.0f);
}

// Each silent block multiplies the peak by 0.99: 1.0 becomes 0.99, then 0.99 * 0.99 = 0.9801. With
// decay off the same block leaves it alone. The -0.5 channel shows that the absolute value counts.
TEST(VuMeter, PeakThenDecayPerBlock) {
    VuMeterProvider meter(2);
    meter.addClient();
    Block loud(1.0f, -0.5f), silent(0.0f, 0.0f);
    meter.process(loud.channels, 0, loud.frames());
    float raw = -1;
    EXPECT_FLOAT_EQ(meter.getPeak(0, &raw), 1.0f);
    EXPECT_FLOAT_EQ(raw, 1.0f);
    EXPECT_FLOAT_EQ(meter.getDisplayValue(1), 0.5f);
    meter.process(silent.channels, 0, silent.frames());
    EXPECT_FLOAT_EQ(meter.getDisplayValue(0), 0.99f);
    meter.process(silent.channels, 0, silent.frames());
    EXPECT_FLOAT_EQ(meter.getDisplayValue(0), 0.9801f);
    meter.setDecay(false);
    meter.process(silent.channels, 0, silent.frames());
    EXPECT_FLOAT_EQ(meter.getDisplayValue(0), 0.9801f);
}

TEST(VuMeter, OffsetAndFramesSelectTheSamples) {
    VuMeterProvider meter(1);
    meter.addClient();
    std::vector<float> samples{0.9f, 0.1f, 0.2f, 0.8f};
    const float* channels[1] = {samples.data()};
    // Offset 1 and 2 frames select 0.1 and 0.2. The larger neighbours 0.9 and 0.8 would show at
    // once if the window slipped by a sample.
    meter.process(channels, 1, 2);
    EXPECT_FLOAT_EQ(meter.getDisplayValue(0), 0.2f);
    const float* none[1] = {nullptr};
    meter.process(none, 0, 4);  // a null buffer only decays
    EXPECT_FLOAT_EQ(meter.getDisplayValue(0), 0.2f * 0.99f);
}

TEST(VuMeter, TinySamplesNeverRaiseAPeak) {
    VuMeterProvider meter(2);
    meter.addClient();
    Block tiny(0.0000001f, -0.00000005f);
    meter.process(tiny.channels, 0, tiny.frames());
    EXPECT_EQ(meter.getDisplayValue(0), 0.0f);
    EXPECT_EQ(meter.getDisplayValue(1), 0.0f);
    // A decaying peak that falls below the threshold snaps to 0.
    Block small(0.000000101f, 0.0f), silent(0.0f, 0.0f);
    meter.process(small.channels, 0, small.frames());
    EXPECT_GT(meter.getDisplayValue(0), 0.0f);
    meter.process(silent.channels, 0, silent.frames());
    EXPECT_EQ(meter.getDisplayValue(0), 0.0f);
}

TEST(VuMeter, DecibelDisplayValues) {
    VuMeterProvider meter(1);
    meter.addClient();
    meter.setDbScaling(true);
    const struct {
        float peak;
        float display;
    } cases[] = {{1.0f, 1.0f}, {0.001f, 0.375f}, {0.00001f, 0.0f}, {2.0f, 1.0f}};
    for (const auto& c : cases) {
        // Clears at once. Otherwise the first case's peak of 1.0 would only decay to 0.99 and hide
        // the 0.001 that follows.
        meter.reset(true);
        std::vector<float> samples(8, c.peak);
        const float* channels[1] = {samples.data()};
        meter.process(channels, 0, 8);
        float raw = 0;
        EXPECT_NEAR(meter.getPeak(0, &raw), c.display, 1e-5) << "peak " << c.peak;
        // The raw value stays linear and is not held at 1, so 2.0 comes back as 2.0.
        EXPECT_FLOAT_EQ(raw, c.peak);
    }
    meter.reset(true);
    EXPECT_EQ(meter.getDisplayValue(0), 0.0f);  // silence shows 0

    meter.setDbRange(-60.0f, -20.0f);
    EXPECT_EQ(meter.getDbRange(), std::make_pair(-60.0f, -20.0f));
    std::vector<float> samples(8, 0.01f);  // -40 dB: the middle of the range
    const float* channels[1] = {samples.data()};
    meter.process(channels, 0, 8);
    // (-40 + 60) / (-20 + 60) = 20 / 40 = 0.5.
    EXPECT_NEAR(meter.getDisplayValue(0), 0.5f, 1e-5);
}

TEST(VuMeter, ChannelsOutsideTheMeterAnswerZero) {
    VuMeterProvider meter(2);
    meter.addClient();
    Block loud(1.0f, 1.0f);
    meter.process(loud.channels, 0, loud.frames());
    float raw = 42.0f;
    EXPECT_EQ(meter.getPeak(2, &raw), 0.0f);
    EXPECT_EQ(meter.getPeak(-1, &raw), 0.0f);
    EXPECT_EQ(raw, 42.0f);  // nothing written
}

TEST(VuMeter, LastClientStopsMeteringAndClearsPeaks) {
    VuMeterProvider meter(2);
    meter.addClient();
    meter.addClient();
    Block loud(0.7f, 0.7f);
    meter.process(loud.channels, 0, loud.frames());
    // One of two clients is still there, so metering goes on and the peak stays; removing the
    // second ends both.
    meter.removeClient();
    EXPECT_TRUE(meter.isActive());
    EXPECT_FLOAT_EQ(meter.getDisplayValue(0), 0.7f);
    meter.removeClient();
    EXPECT_FALSE(meter.isActive());
    EXPECT_EQ(meter.getDisplayValue(0), 0.0f);
    meter.removeClient();  // never below zero
    EXPECT_EQ(meter.getNumClients(), 0);
    meter.process(loud.channels, 0, loud.frames());
    EXPECT_EQ(meter.getDisplayValue(0), 0.0f);
}

TEST(VuMeter, ResetClearsAtTheNextBlockAndResizeKeepsPeaks) {
    VuMeterProvider meter(2);
    meter.addClient();
    Block loud(0.8f, 0.6f), quiet(0.1f, 0.1f);
    meter.process(loud.channels, 0, loud.frames());
    meter.reset(false);
    EXPECT_FLOAT_EQ(meter.getDisplayValue(0), 0.8f);  // not yet
    // Without the pending reset the old peak would decay to 0.8 * 0.99 = 0.792 and outweigh the
    // new 0.1.
    meter.process(quiet.channels, 0, quiet.frames());
    EXPECT_FLOAT_EQ(meter.getDisplayValue(0), 0.1f);  // cleared before the block, not decayed from 0.8

    meter.process(loud.channels, 0, loud.frames());
    meter.setNumChannels(3);
    EXPECT_EQ(meter.getNumChannels(), 3);
    EXPECT_FLOAT_EQ(meter.getDisplayValue(1), 0.6f);
    EXPECT_EQ(meter.getDisplayValue(2), 0.0f);
}

} // namespace ZORV_TEST_FILE
