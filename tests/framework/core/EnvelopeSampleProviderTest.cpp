// The envelope display source: stage positions from stage times (an open sustain drawn with
// its default width), the drawing of each stage, and the version hand-over of display sources.
#include <gtest/gtest.h>

#include <array>

#include "framework/core/EnvelopeSampleProvider.h"
#include "tests/support/TestFileNamespace.h"

namespace ZORV_TEST_FILE {

namespace {

class LinearEnvelope : public Halvern::EnvelopeSampleProvider {
public:
    LinearEnvelope(uint64_t points, std::array<float, 6> stageTimes, float sustain, float peak = 1.0f)
        : EnvelopeSampleProvider(points), times(stageTimes), sustainLevel(sustain), peakLevel(peak) {}
    float getStageShape(int32_t /*stage*/, float x) override { return x; }
    void getStageTimes(float (&t)[kNumStageTimes]) override {
        for (int i = 0; i < kNumStageTimes; ++i)
            t[i] = times[i];
    }
    float getSustainLevel() override { return sustainLevel; }
    float getPeakLevel() override { return peakLevel; }
    void compute(int32_t ownerVersion) { takeVersion(ownerVersion); }

    std::array<float, 6> times;
    float sustainLevel;
    float peakLevel;
};

TEST(EnvelopeSampleProvider, StagePositionsWithAnOpenSustain) {
    LinearEnvelope e(101, {0.0f, 1.0f, 0.0f, 1.0f, -1.0f, 1.0f}, 0.5f);
    e.updateStagePositions();
    const auto& p = e.getStagePositions();
    // The sustain is drawn 0.2 x (1 + 2 + 1) = 0.8 wide: 3.8 in all.
    EXPECT_FLOAT_EQ(p[0], 0.0f);
    EXPECT_NEAR(p[1], 0.2631579f, 1e-6f);
    EXPECT_NEAR(p[2], 0.2631579f, 1e-6f);
    EXPECT_NEAR(p[3], 0.5263158f, 1e-6f);
    EXPECT_NEAR(p[4], 0.7368421f, 1e-6f);
}

TEST(EnvelopeSampleProvider, DrawsEveryStage) {
    // delay 1, attack 1, second stage 1 (to the peak 0.8), decay 1, sustain 1, release 1: sixths.
    LinearEnvelope e(61, {1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f}, 0.5f, 0.8f);
    e.compute(1);
    EXPECT_EQ(e.getSample(5), 0.0f);                  // delay
    EXPECT_NEAR(e.getSample(15), 0.5f, 1e-5f);        // half the attack
    EXPECT_NEAR(e.getSample(25), 0.9f, 1e-5f);        // halfway from 1 to the peak 0.8
    EXPECT_NEAR(e.getSample(35), 0.65f, 1e-5f);       // halfway from 0.8 to 0.5
    EXPECT_EQ(e.getSample(45), 0.5f);                 // sustain
    EXPECT_NEAR(e.getSample(55), 0.25f, 1e-5f);       // half the release
    EXPECT_NEAR(e.getSample(60), 0.0f, 1e-6f);
    EXPECT_EQ(e.getSample(61), 0.0f);                 // past the end
    EXPECT_EQ(e.getPolarity(), 0);
    // All times 0 with a zero sustain: nothing to lay out, no division by zero.
    LinearEnvelope flat(8, {0, 0, 0, 0, 0, 0}, 0.5f);
    flat.compute(1);
    EXPECT_EQ(flat.getStagePositions()[4], 0.0f);
}

TEST(EnvelopeSampleProvider, ComputedAtCreationWithAVersionAndAgainOnlyOnANewVersion) {
    LinearEnvelope e(11, {0.0f, 1.0f, 0.0f, 1.0f, -1.0f, 1.0f}, 0.5f);
    e.compute(0); // version 0: nothing computed
    EXPECT_EQ(e.getStagePositions()[4], 0.0f);
    e.compute(3);
    const float release = e.getStagePositions()[4];
    EXPECT_GT(release, 0.0f);
    int calls = 0;
    e.setChangeCallback([&](Halvern::SampleProvider&) { ++calls; });
    e.times[5] = 3.0f;
    EXPECT_FALSE(e.setVersion(3));
    EXPECT_EQ(e.getStagePositions()[4], release);
    EXPECT_EQ(calls, 0);
    EXPECT_TRUE(e.setVersion(4));
    EXPECT_LT(e.getStagePositions()[4], release);
    EXPECT_EQ(calls, 1);
}

} // namespace

} // namespace ZORV_TEST_FILE
