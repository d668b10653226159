/*
 * Runs stereo signals through a limiter in place and checks the samples that come back. The rig
 * holds the stream settings, the limiter and both channel buffers; a test fills the buffers, sets
 * parameters, calls run and reads the result from the same vectors. The cases cover quiet input,
 * the gain ahead of a single peak, and the ceiling under loud input.
 */
#include "dsp/core/dynamics/SafetyLimiter.h"

#include <cmath>
#include <gtest/gtest.h>
#include <random>
#include <vector>

#include "dsp/core/base/Q6StreamInfo.h"
#include "tests/support/TestFileNamespace.h"

namespace ZORV_TEST_FILE {

using namespace Vantor::Q6Z;

namespace {

struct LimiterRig {
    xrStreamInfo stream;
    SafetyLimiter limiter{nullptr, nullptr};
    std::vector<float> left, right;

    // This size goes into the stream before prepare; the size given to run is separate, so a call
    // may be longer than the stream's block.
    explicit LimiterRig(int block = 256) {
        stream.setSampleRate(44100.0f);
        stream.blockSize = block;
        limiter.prepare(&stream);
    }
    // Processes the two channels in place, `block` frames per call.
    void run(int block) {
        float* io[2] = {left.data(), right.data()};
        const int total = static_cast<int>(left.size());
        for (int done = 0; done < total; done += block) {
            uint64_t status = 0;
            // The pointers stay at the start of the buffers and only the offset moves; the last
            // call gets just the frames that remain.
            limiter.process(io, io, std::min(block, total - done), &status, done);
        }
    }
};

// The normalised Attack giving an attack retention of 0.9 at 44.1 kHz.
float attackForRetention09() {
    // Retention per sample is exp(-1 / (44100 t)), so 0.9 needs t of about 0.000215 s. The return
    // line inverts t = 0.00001 × 100000^attack, which gives an Attack of about 0.267.
    const double t = -1.0 / (44100.0 * std::log(0.9));
    return static_cast<float>(std::log(t / 0.00001) / std::log(1.0 / 0.00001));
}

} // namespace

TEST(SafetyLimiterTest, QuietBlocksPassBitIdentical) {
    LimiterRig rig;
    std::mt19937 random(5);
    std::uniform_real_distribution<float> quiet(-0.9799f, 0.9799f);
    for (int i = 0; i < 1024; ++i) {
        rig.left.push_back(quiet(random));
        rig.right.push_back(quiet(random));
    }
    // Copied first because run overwrites the buffers. The comparison has no tolerance, so even a
    // rounding change fails.
    const auto left = rig.left, right = rig.right;
    rig.run(256);
    EXPECT_EQ(left, rig.left);
    EXPECT_EQ(right, rig.right);
}

TEST(SafetyLimiterTest, BackwardEnvelopeAnticipatesALonePeak) {
    LimiterRig rig(64);
    rig.limiter.setParameter(SafetyLimiter::kAttack, attackForRetention09());
    rig.left.assign(64, 0.0f);
    rig.right.assign(64, 0.5f);
    // The peak is the last frame of the only call, so earlier frames can drop only if the limiter
    // works backwards from it.
    rig.right[63] = 2.0f;
    rig.run(64);
    EXPECT_FLOAT_EQ(1.0f, rig.right[63]);
    for (int k = 1; k <= 6; ++k) // 2 × 0.9^k > 1: the gain falls ahead of the peak
        EXPECT_NEAR(0.5 / (2.0 * std::pow(0.9, k)), rig.right[63 - k], 1e-4) << k;
    // Eight frames ahead, 2 × 0.9^8 is about 0.86, below 1, so the gain is still unity.
    EXPECT_FLOAT_EQ(0.5f, rig.right[63 - 8]);

    // Attack below 0.01: each frame uses its own peak only.
    LimiterRig sharp(64);
    sharp.limiter.setParameter(SafetyLimiter::kAttack, 0.005f);
    sharp.left.assign(64, 0.0f);
    sharp.right.assign(64, 0.5f);
    sharp.right[63] = 2.0f;
    sharp.run(64);
    EXPECT_FLOAT_EQ(0.5f, sharp.right[62]);
    EXPECT_FLOAT_EQ(1.0f, sharp.right[63]);
}

TEST(SafetyLimiterTest, OutputNeverPassesFullScale) {
    // ±4 noise and loud sines at the ends and middle of both ranges; blocks of the stream's
    // size and longer calls (split inside).
    const float settings[] = {0.0f, 0.005f, 0.3f, 0.5f, 0.75f, 1.0f};
    for (const float attack : settings) {
        for (const float release : settings) {
            SCOPED_TRACE(testing::Message() << attack << " " << release);
            LimiterRig rig(128);
            rig.limiter.setParameter(SafetyLimiter::kAttack, attack);
            rig.limiter.setParameter(SafetyLimiter::kRelease, release);
            std::mt19937 random(11);
            std::uniform_real_distribution<float> noise(-4.0f, 4.0f);
            for (int i = 0; i < 4096; ++i) {
                const float sine = 3.0f * static_cast<float>(std::sin(i * 0.05));
                rig.left.push_back(i < 2048 ? noise(random) : sine);
                rig.right.push_back(i < 2048 ? noise(random) : -sine * 0.7f);
            }
            // Calls of 300 exceed the stream's 128, and the last one has 196 frames.
            rig.run(attack == 0.3f ? 300 : 128);
            float loudest = 0.0f;
            for (size_t i = 0; i < rig.left.size(); ++i)
                loudest = std::max({loudest, std::fabs(rig.left[i]), std::fabs(rig.right[i])});
            EXPECT_LE(loudest, 1.0f);
        }
    }
}

} // namespace ZORV_TEST_FILE
