#include "dsp/core/helpers/EarlyReflections.h"

#include <algorithm>
#include <cmath>
#include <gtest/gtest.h>
#include <vector>

#include "tests/support/TestFileNamespace.h"

namespace ZORV_TEST_FILE {

using namespace Vantor::Q6Z;

namespace {

// One frame of silence through the stage (the block end runs after it).
void silentFrame(EarlyReflections& er) {
    float fl = 0.0f, fr = 0.0f, rl = 0.0f, rr = 0.0f;
    er.process(&fl, &fr, &rl, &rr, 1);
}

// Runs silent frames until no change is pending; answers how many.
int settle(EarlyReflections& er) {
    int frames = 0;
    for (; er.hasPendingChange() && frames < 10000; ++frames)
        silentFrame(er);
    return frames;
}

} // namespace

TEST(EarlyReflectionsTest, DelaysOfOneFitTheShortLineAtEveryRate) {
    for (const float rate : {32000.0f, 44100.0f, 48000.0f, 96000.0f, 192000.0f}) {
        SCOPED_TRACE(rate);
        EarlyReflections er;
        er.setSampleRate(false, rate);
        er.setPreDelay(1.0f);
        er.setReverbDelay(1.0f);
        // Deferred: nothing moves before the fade-out has ended.
        EXPECT_EQ(0, er.line(0).feedPosition);
        settle(er);
        const auto expected = static_cast<int32_t>(0.249 * rate);
        for (int c = 0; c < 2; ++c) {
            EXPECT_EQ(expected, er.line(c).preDelay);
            EXPECT_EQ(expected, er.line(c).reverbDelay);
            EXPECT_EQ(2 * expected, er.line(c).feedPosition);
            EXPECT_LT(er.line(c).feedPosition, er.line(c).getLength());
        }
    }
}

TEST(EarlyReflectionsTest, FeedIsTheInputDelayedByPreDelayPlusReverbDelay) {
    EarlyReflections er;
    er.setSampleRate(false, 48000.0f);
    er.setDeferred(false);
    er.setPreDelay(0.1f);     // 1195 samples
    er.setReverbDelay(0.05f); // 597 samples
    std::vector<float> left(4000, 0.0f), right(4000, 0.0f), rl(4000, 0.0f), rr(4000, 0.0f);
    left[10] = 1.0f;
    right[20] = -1.0f;
    er.process(left.data(), right.data(), rl.data(), rr.data(), 4000);
    EXPECT_EQ(1.0f, left[10 + 1195 + 597]);
    EXPECT_EQ(-1.0f, right[20 + 1195 + 597]);
    float rest = 0.0f;
    for (size_t i = 0; i < left.size(); ++i)
        if (i != 10 + 1195 + 597)
            rest = std::max(rest, std::fabs(left[i]));
    EXPECT_EQ(0.0f, rest);
}

TEST(EarlyReflectionsTest, TapTimesFollowTheTypeAndTheSpread) {
    EarlyReflections er;
    er.setSampleRate(false, 44100.0f);
    er.setDeferred(false);
    er.setPreDelay(0.5f);
    er.setType(1); // Booth
    const int32_t pre = er.line(0).preDelay;
    EXPECT_EQ(514, er.line(0).tapPositions[0] - pre);
    EXPECT_FLOAT_EQ(0.832536f, er.line(0).appliedGains[0]);
    EXPECT_FLOAT_EQ(0.1948f, er.line(1).appliedGains[7]);
    const ReflectionPattern* booth = reflectionPattern(1);
    ASSERT_NE(nullptr, booth);
    er.setSpread(0.0f);
    for (int c = 0; c < 2; ++c)
        for (int k = 0; k < 8; ++k)
            EXPECT_EQ(static_cast<int32_t>(booth->times[c][k] * 44100.0f * 0.01f),
                      er.line(c).tapOffsets[static_cast<size_t>(k)])
                << c << "/" << k;

    // An impulse comes back at the first tap with its gain.
    er.setSpread(1.0f);
    std::vector<float> left(8000, 0.0f), right(8000, 0.0f), rl(8000, 0.0f), rr(8000, 0.0f);
    left[0] = 1.0f;
    er.process(left.data(), right.data(), rl.data(), rr.data(), 8000);
    EXPECT_FLOAT_EQ(0.832536f, rl[static_cast<size_t>(pre + 514)]);
    EXPECT_EQ(0.0f, rl[static_cast<size_t>(pre + 513)]);
}

TEST(EarlyReflectionsTest, DeferredTypeChangeKeepsTheOldPatternUntilTheFadeOutEnds) {
    EarlyReflections er;
    er.setSampleRate(false, 44100.0f);
    er.setDeferred(false);
    er.setType(1);
    er.setDeferred(true);
    const int32_t boothFirst = er.line(0).tapPositions[0];
    er.setType(3); // Room
    int fadeOut = 0;
    while (er.line(0).tapPositions[0] == boothFirst && fadeOut < 5000) {
        if (er.isFading()) {
            EXPECT_GT(er.fadeLevel(), 0.0f);
        }
        silentFrame(er);
        ++fadeOut;
    }
    EXPECT_NEAR(885, fadeOut, 1); // one frame for the block end that starts it, then about 884
    EXPECT_EQ(static_cast<int32_t>(0.011771f * 44100.0f), er.line(0).tapPositions[0]);
    EXPECT_EQ(0.0f, er.fadeGain()); // the fade-out reached silence exactly
    EXPECT_TRUE(er.tapsActive());
    EXPECT_NEAR(884, settle(er), 1);
    EXPECT_EQ(1.0f, er.fadeGain());
}

TEST(EarlyReflectionsTest, OffAndIndicesPastFifteenGiveNoReflections) {
    for (const int type : {0, 16, -1, 1000}) {
        SCOPED_TRACE(type);
        EarlyReflections er;
        er.setSampleRate(false, 44100.0f);
        er.setType(1);
        settle(er);
        er.setType(type);
        settle(er);
        EXPECT_FALSE(er.tapsActive());
        // The plain feed path: the reflection buffers keep what they held.
        std::vector<float> left(64, 0.5f), right(64, 0.5f), rl(64, 7.0f), rr(64, 7.0f);
        er.process(left.data(), right.data(), rl.data(), rr.data(), 64);
        for (size_t i = 0; i < 64; ++i) {
            ASSERT_EQ(7.0f, rl[i]);
            ASSERT_EQ(7.0f, rr[i]);
            ASSERT_EQ(0.5f, left[i]); // no delay: the input itself
        }
    }
    // Off applied outside deferred mode: the taps stay active but every gain is 0.
    EarlyReflections er;
    er.setSampleRate(false, 44100.0f);
    std::vector<float> left(64, 0.5f), right(64, 0.5f), rl(64, 7.0f), rr(64, 7.0f);
    er.process(left.data(), right.data(), rl.data(), rr.data(), 64);
    EXPECT_TRUE(er.tapsActive());
    for (size_t i = 0; i < 64; ++i)
        ASSERT_EQ(0.0f, rl[i]);
}

// A block runs in stretches that keep every read clear of the stretch's own writes: one frame at a
// time and blocks of any size give the same feed and reflections, with taps right at the write
// position (no pre-delay, the shortest spread) and delays near the end of the line.
TEST(EarlyReflectionsTest, AnyBlockSizeGivesTheSameFeedAndReflections) {
    struct Case {
        float preDelay, reverbDelay, spread;
        int type;
    };
    for (const Case& c : {Case{0.0f, 0.0f, 0.0f, 1}, Case{1.0f, 1.0f, 1.0f, 15}, Case{0.3f, 0.1f, 0.5f, 0}}) {
        SCOPED_TRACE(testing::Message() << "pre-delay " << c.preDelay << ", type " << c.type);
        // Blocks eight samples a vector (with AVX) and four: the same samples too.
        EarlyReflections single, blocks, narrow;
        narrow.setWideRuns(false);
        for (EarlyReflections* er : {&single, &blocks, &narrow}) {
            er->setSampleRate(false, 44100.0f);
            er->setDeferred(false);
            er->setPreDelay(c.preDelay);
            er->setReverbDelay(c.reverbDelay);
            er->setSpread(c.spread);
            er->setType(c.type);
        }
        const size_t frames = 30000;
        std::vector<float> left(frames), right(frames);
        for (size_t i = 0; i < frames; ++i) {
            left[i] = std::sin(0.01f * static_cast<float>(i)) * (i < 12000 ? 1.0f : 0.0f);
            right[i] = i % 97 == 0 && i < 9000 ? 1.0f : 0.0f;
        }
        std::vector<float> l1 = left, r1 = right, rl1(frames, 3.0f), rr1(frames, 3.0f);
        std::vector<float> l2 = left, r2 = right, rl2(frames, 3.0f), rr2(frames, 3.0f);
        std::vector<float> l3 = left, r3 = right, rl3(frames, 3.0f), rr3(frames, 3.0f);
        for (size_t i = 0; i < frames; ++i)
            single.process(&l1[i], &r1[i], &rl1[i], &rr1[i], 1);
        const size_t sizes[] = {64, 100, 512, 7};
        for (size_t done = 0, b = 0; done < frames; ++b) {
            const size_t n = std::min(sizes[b % 4], frames - done);
            blocks.process(&l2[done], &r2[done], &rl2[done], &rr2[done], static_cast<int64_t>(n));
            narrow.process(&l3[done], &r3[done], &rl3[done], &rr3[done], static_cast<int64_t>(n));
            done += n;
        }
        ASSERT_EQ(l1, l2);
        ASSERT_EQ(r1, r2);
        ASSERT_EQ(rl1, rl2);
        ASSERT_EQ(rr1, rr2);
        ASSERT_EQ(l1, l3);
        ASSERT_EQ(r1, r3);
        ASSERT_EQ(rl1, rl3);
        ASSERT_EQ(rr1, rr3);
        EXPECT_EQ(single.line(0).reflection, blocks.line(0).reflection);
    }
}

} // namespace ZORV_TEST_FILE
