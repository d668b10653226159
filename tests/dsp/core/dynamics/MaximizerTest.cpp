/*
 * Runs impulses, sines and constant levels through a maximizer to check its delay, its output
 * ceiling and when its gain recovers. The rig sets the look-ahead before preparing and keeps the
 * effect's state between runs, which the release test depends on. The last test switches the
 * effect into limiter mode and queries its latency, two steps that change its later behaviour, so
 * its statements must stay in order.
 */
#include "dsp/core/dynamics/Maximizer.h"

#include <cmath>
#include <gtest/gtest.h>
#include <vector>

#include "dsp/core/base/Q6StreamInfo.h"
#include "tests/support/TestFileNamespace.h"

namespace ZORV_TEST_FILE {

using namespace Vantor::Q6Z;

namespace {

// About 0.557, or -5.09 dB.
const float kCeiling = 0.99f * std::pow(10.0f, -0.25f); // the default ceiling

struct MaximizerRig {
    xrStreamInfo stream;
    Maximizer maximizer{nullptr, nullptr};

    explicit MaximizerRig(float lookAhead) {
        stream.setSampleRate(44100.0f);
        stream.blockSize = 128;
        maximizer.setParameter(Maximizer::kLookAhead, lookAhead);
        maximizer.prepare(&stream);
    }
    // Processes the signal (both channels equal) in blocks of 128; answers the left output.
    std::vector<float> run(const std::vector<float>& signal) {
        std::vector<float> left = signal, right = signal;
        float* io[2] = {left.data(), right.data()};
        const int total = static_cast<int>(signal.size());
        // The pointers stay at the start of the signal and the last argument gives the block's
        // first frame. The last block may be short: 44100 frames end with one of 68.
        for (int done = 0; done < total; done += 128) {
            uint64_t status = 0;
            maximizer.process(io, io, std::min(128, total - done), &status, done);
        }
        return left;
    }
};

// Compares magnitudes, so a negative peak counts too. On equal values the first wins, and an
// all-zero output answers 0, which matches neither expected latency.
size_t loudest(const std::vector<float>& v) {
    return static_cast<size_t>(std::max_element(v.begin(), v.end(), [](float a, float b) {
                                   return std::fabs(a) < std::fabs(b);
                               }) - v.begin());
}

} // namespace

TEST(MaximizerTest, ImpulseComesOutAfterTheLatency) {
    for (const auto& [lookAhead, latency] : {std::pair{0.0f, 8}, std::pair{0.35f, 104}}) {
        MaximizerRig rig(lookAhead);
        EXPECT_EQ(latency, rig.maximizer.getLatency());
        std::vector<float> impulse(1024, 0.0f);
        // Small enough to stay below the limit after the gain: 0.001 × 20 = 0.02, so the output is
        // 0.02 × 0.557 = 0.0111 with no reduction mixed in.
        impulse[0] = 0.001f;
        const auto out = rig.run(impulse);
        EXPECT_EQ(static_cast<size_t>(latency), loudest(out));
        // Below the limit: 2 × input gain (20 dB at the default) × ceiling.
        EXPECT_NEAR(0.001f * 2.0f * 10.0f * kCeiling, out[static_cast<size_t>(latency)], 1e-6f);
    }
}

TEST(MaximizerTest, DrivenSineLeavesAtTheCeiling) {
    MaximizerRig rig(0.35f);
    std::vector<float> sine(44100);
    for (size_t i = 0; i < sine.size(); ++i)
        sine[i] = static_cast<float>(std::sin(2.0 * M_PI * 1000.0 * static_cast<double>(i) / 44100.0));
    const auto out = rig.run(sine);
    float peak = 0.0f;
    // Only the second half is searched, so the onset does not count toward the peak.
    for (size_t i = 22050; i < out.size(); ++i)
        peak = std::max(peak, std::fabs(out[i]));
    EXPECT_NEAR(20.0 * std::log10(kCeiling), 20.0 * std::log10(peak), 0.05);
}

TEST(MaximizerTest, ReleaseWaitsForAZeroCrossing) {
    MaximizerRig rig(0.35f);
    rig.run(std::vector<float>(4096, 0.5f)); // DC driven to 5 (ring level 10): gain 0.1
    const float reduced = rig.maximizer.getGain();
    EXPECT_NEAR(0.1f, reduced, 0.001f);
    // At 0.001 the ring level is only 0.02, so no reduction is needed any more; the unchanged sign
    // alone keeps the gain down.
    rig.run(std::vector<float>(20000, 0.001f)); // quiet, same sign: no crossing
    EXPECT_FLOAT_EQ(reduced, rig.maximizer.getGain());
    rig.run(std::vector<float>(20000, -0.001f)); // a crossing restarts the release
    EXPECT_GT(rig.maximizer.getGain(), 0.9f);
}

TEST(MaximizerTest, LimiterModeAndLatencyQueryAreOneWay) {
    MaximizerRig rig(0.0f);
    const xrParameterEntry* threshold = rig.maximizer.getParameterInfo(Maximizer::kThreshold);
    EXPECT_FLOAT_EQ(-40.0f, threshold->type->normalisedToPlain(0.0f));
    EXPECT_TRUE(rig.maximizer.setProperty(fourCharCode("limt"), nullptr, 0));
    // The switch succeeds once; a repeated request answers false.
    EXPECT_FALSE(rig.maximizer.setProperty(fourCharCode("limt"), nullptr, 0));
    // The row is fetched again because the mode switch changes the threshold's range: its lower
    // end moves from -40 to -12 dB.
    threshold = rig.maximizer.getParameterInfo(Maximizer::kThreshold);
    EXPECT_FLOAT_EQ(-12.0f, threshold->type->normalisedToPlain(0.0f));
    EXPECT_FLOAT_EQ(0.25f, rig.maximizer.getParameter(Maximizer::kThreshold)); // 0 dB of drive
    // Limiter mode: unity rings, so below the limit the output is the input × ceiling (-0.1 dB).
    std::vector<float> impulse(256, 0.0f);
    impulse[0] = 0.1f;
    rig.maximizer.prepare(&rig.stream);
    // Index 8 is the latency with look-ahead 0. The expected sample is 0.1 × 0.98855 = 0.0989,
    // without the factor 20 of the normal mode.
    EXPECT_NEAR(0.1f * std::pow(10.0f, -0.005f), rig.run(impulse)[8], 1e-5f);

    int64_t size = 0;
    const auto* latency = static_cast<const int32_t*>(rig.maximizer.getProperty(fourCharCode("ltcy"), size));
    ASSERT_NE(nullptr, latency);
    EXPECT_EQ(104, *latency); // the first query fixes LookAhead at 0.35
    rig.maximizer.setParameter(Maximizer::kLookAhead, 0.0f);
    latency = static_cast<const int32_t*>(rig.maximizer.getProperty(fourCharCode("ltcy"), size));
    // The later query leaves the look-ahead alone: the parameter set back to 0 brings the latency
    // down from 104 to 8.
    EXPECT_EQ(8, *latency);
    EXPECT_FALSE(rig.maximizer.setProperty(fourCharCode("LAH5"), nullptr, 0));
}

} // namespace ZORV_TEST_FILE
