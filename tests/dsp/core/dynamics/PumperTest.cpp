#include "dsp/core/dynamics/Pumper.h"

#include <cmath>
#include <gtest/gtest.h>
#include <vector>

#include "dsp/core/base/Q6StreamInfo.h"
#include "tests/support/TestFileNamespace.h"

namespace ZORV_TEST_FILE {

using namespace Vantor::Q6Z;

namespace {

// A pumper on its own stream (44.1 kHz, 120 BPM: 22050 samples per beat) fed DC 1.0, so the
// output is the gain. The stream's position advances with every frame, as the engine's
// wrapper does: each call sees the position of its buffer index 0.
struct PumperRig {
    xrStreamInfo stream;
    Pumper pumper{nullptr, nullptr};
    std::vector<float> left, right;

    PumperRig() {
        stream.setSampleRate(44100.0f);
        stream.blockSize = 512;
        stream.setTempo(120.0);
        pumper.prepare(&stream);
    }

    // Renders `total` frames in calls of `block` frames, each at buffer offset `offset`;
    // answers the gain of every frame.
    std::vector<float> run(int total, int block, int offset = 0) {
        left.assign(static_cast<size_t>(offset + block), 1.0f);
        right.assign(left.size(), 1.0f);
        float* in[2] = {left.data(), right.data()};
        std::vector<float> gains;
        double position = stream.songPosition + static_cast<double>(offset) * stream.beatsPerSample;
        for (int done = 0; done < total; done += block) {
            const int frames = std::min(block, total - done);
            std::fill(left.begin(), left.end(), 1.0f);
            std::fill(right.begin(), right.end(), 1.0f);
            stream.songPosition = position - static_cast<double>(offset) * stream.beatsPerSample;
            uint64_t status = 0;
            pumper.process(in, in, frames, &status, offset);
            gains.insert(gains.end(), left.begin() + offset, left.begin() + offset + frames);
            position += static_cast<double>(frames) * stream.beatsPerSample;
        }
        stream.songPosition = position - static_cast<double>(offset) * stream.beatsPerSample;
        return gains;
    }
};

// Frames where the gain first falls below half after being above it.
std::vector<size_t> duckStarts(const std::vector<float>& gains) {
    std::vector<size_t> starts;
    for (size_t i = 1; i < gains.size(); ++i)
        if (gains[i] < 0.5f && gains[i - 1] >= 0.5f)
            starts.push_back(i);
    return starts;
}

} // namespace

TEST(PumperTest, QuarterGridRepeatsEveryBeatAtAnyBlockSize) {
    for (const int block : {64, 128, 512, 37}) {
        SCOPED_TRACE(block);
        PumperRig rig;
        const auto starts = duckStarts(rig.run(6 * 22050, block, block == 37 ? 5 : 0));
        ASSERT_GE(starts.size(), 4u);
        // The first duck comes from the counter a new pumper starts with; from then on the grid.
        for (size_t k = 2; k < starts.size(); ++k)
            EXPECT_NEAR(22050.0, static_cast<double>(starts[k] - starts[k - 1]), 1.0);
    }
}

TEST(PumperTest, MinimumIsTheDepthLevelPlusOnePercentOfTheRest) {
    PumperRig rig;
    const auto gains = rig.run(3 * 22050, 256);
    float lowest = 1.0f;
    for (size_t i = 22050; i < gains.size(); ++i)
        lowest = std::min(lowest, gains[i]);
    EXPECT_NEAR(0.0495f, lowest, 0.0002f); // (1 - 0.8)² = 0.04, plus about 1 % of 0.96
    // Between ducks the gain returns to unity.
    EXPECT_NEAR(1.0f, gains[2 * 22050 - 10], 1e-3f);

    PumperRig flat;
    flat.pumper.setParameter(Pumper::kDepth, 0.0f);
    for (const float g : flat.run(2 * 22050, 512))
        ASSERT_FLOAT_EQ(1.0f, g);
}

TEST(PumperTest, TriggerWithinATenthOfAStepIsIgnored) {
    // 1/32T (12 triggers per beat) with a -100 ms offset: every grid count is at most 0 and
    // reloads as 1, so a grid point is due every frame; triggers come only once more than a
    // tenth of a step (183.75 samples) has passed: every 184 frames.
    PumperRig rig;
    rig.pumper.setParameter(Pumper::kSpeed, 1.0f);
    rig.pumper.setParameter(Pumper::kShift, 0.0f);
    rig.pumper.update(4, 0.0); // reload the grid count now
    int64_t size = 0;
    const auto* sinceTrigger = static_cast<const float*>(rig.pumper.getProperty(fourCharCode("cPos"), size));
    ASSERT_NE(sinceTrigger, nullptr);
    EXPECT_EQ(4, size);
    std::vector<int> triggers;
    float previous = *sinceTrigger;
    for (int frame = 0; frame < 1000; ++frame) {
        rig.run(1, 1);
        if (*sinceTrigger < previous) // the time since the last trigger restarted
            triggers.push_back(frame);
        previous = *sinceTrigger;
    }
    ASSERT_GE(triggers.size(), 4u);
    for (size_t k = 1; k < triggers.size(); ++k)
        EXPECT_EQ(184, triggers[k] - triggers[k - 1]);
}

TEST(PumperTest, TempoUpdateResynchronisesWhenAsked) {
    PumperRig rig;
    rig.run(1000, 100); // ducked at frame 0, unity again later
    rig.stream.setTempo(60.0);
    rig.pumper.update(0x20, 0.0); // the tempo alone: no new trigger
    EXPECT_NEAR(1.0f, rig.run(1, 1)[0], 0.2f);
    rig.pumper.update(4, 0.0);    // a position jump: the next grid point triggers
    const auto starts = duckStarts(rig.run(3 * 44100, 256));
    ASSERT_GE(starts.size(), 2u);
    EXPECT_NEAR(44100.0, static_cast<double>(starts[1] - starts[0]), 1.0);
}

} // namespace ZORV_TEST_FILE
