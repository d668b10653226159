// The animated reverb's animation and LFO on their own: the eighteen shapes at their breakpoints,
// the twenty patterns and their inversion, the animation at depth 0 and the "Rect 1" gate, the
// one-shot envelope of "Env (Trig)", an inverted LFO clamped at 0, the trigger threshold, and the
// transport lock a trigger-driven rate gives up.
#include "dsp/effects/multi/AnimatedReverbAnimation.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "tests/support/TestFileNamespace.h"

namespace ZORV_TEST_FILE {

using namespace Vantor::Q6Z;
using A = AnimatedReverbAnimation;

namespace {

// One expected reading of a shape: its index, the position x within the cycle and the value y
// there. A jump gets a point on either side, so shape 0 is read at 0.4999, where it must still be
// 1, and at 0.5, where it must already be 0.
struct Breakpoint {
    int shape;
    float x, y;
};

// Every breakpoint of the even shapes (the odd ones are checked as 1 minus them).
// clang-format off
const Breakpoint kAnimationBreakpoints[] = {
    {0, 0.0f, 1.0f}, {0, 0.4999f, 1.0f}, {0, 0.5f, 0.0f}, {0, 0.9999f, 0.0f},
    {2, 0.0f, 1.0f}, {2, 0.0625f, 0.125f}, {2, 0.125f, 0.0f}, {2, 0.1875f, 0.03f}, {2, 0.25f, 0.07f},
    {2, 0.3125f, 0.12f}, {2, 0.375f, 0.18f}, {2, 0.4375f, 0.25f}, {2, 0.5f, 0.34f}, {2, 0.5625f, 0.5f},
    {2, 0.625f, 0.8f}, {2, 0.6875f, 0.95f}, {2, 0.75f, 0.98f}, {2, 0.8125f, 0.99f}, {2, 0.875f, 1.0f},
    {2, 0.9375f, 1.0f},
    {4, 0.0f, 1.0f}, {4, 0.9999f, 0.0f},
    {6, 0.0f, 1.0f}, {6, 0.5f, 0.0f},
    {8, 0.0f, 1.0f}, {8, 0.05f, 0.76f}, {8, 0.1f, 0.63f}, {8, 0.2f, 0.51f}, {8, 0.3f, 0.4f}, {8, 0.4f, 0.31f},
    {8, 0.5f, 0.23f}, {8, 0.6f, 0.165f}, {8, 0.7f, 0.11f}, {8, 0.8f, 0.07f}, {8, 0.9f, 0.03f}, {8, 0.9999f, 0.0f},
    {10, 0.0f, 0.90451f}, {10, 0.1f, 1.0f}, {10, 0.35f, 0.5f}, {10, 0.6f, 0.0f}, {10, 0.95f, 0.79389f},
    {12, 0.0f, 1.0f}, {12, 0.2499f, 1.0f}, {12, 0.25f, 0.0f}, {12, 0.9999f, 0.0f},
    {14, 0.0f, 1.0f}, {14, 0.5f, 0.0f}, {14, 0.9999f, 0.0f},
    {16, 0.0f, 1.0f}, {16, 0.1245f, 1.0f}, {16, 0.1255f, 0.0f}, {16, 0.2495f, 0.0f}, {16, 0.2505f, 1.0f},
    {16, 0.3745f, 1.0f}, {16, 0.3755f, 0.0f}, {16, 0.4995f, 0.0f}, {16, 0.5005f, 1.0f},
};
// clang-format on

// Prepared at 44.1 kHz with the LFO out of the way (depth 0), a pattern, depth, balance and the
// fastest shape smoothing.
struct AnimationRig {
    A animation;
    A::Bases bases;
    // The defaults give pattern 0 at full depth and even balance. The depth of both LFO slots is
    // set to 0, so the gains that run() returns follow the pattern alone.
    explicit AnimationRig(float pattern = 0.0f, float depth = 1.0f, float balance = 0.5f) {
        animation.setRate(44100.0f);
        animation.setPattern(pattern, false);
        animation.setAnimationDepth(depth);
        animation.setBalance(balance);
        animation.setSmooth(0.0f);
        animation.setAnimationRate(0.0f); // 0.1 Hz free
        animation.setLfoDepth(0, 0.0f);
        animation.setLfoDepth(1, 0.0f);
        animation.setLfoMode(0.0f);
        animation.prepare();
    }
    // Gains of `frames` samples (a multiple of 64) in blocks of 64: plain, coloured.
    std::vector<std::pair<float, float>> run(int frames) {
        std::vector<std::pair<float, float>> gains;
        // Whole blocks are always produced, so a count that is not a multiple of 64 is rounded up:
        // 100 frames would return 128 gains.
        for (int block = 0; block < frames; block += 64) {
            // The order matches one audio block: targets first, then the block start, then one
            // animate() call per sample with its index in the block.
            animation.evaluateTargets(bases, 0.0, 22050.0);
            // The argument is the reciprocal of the block length, so it has to change together
            // with the 64 in the loops.
            animation.beginBlock(1.0f / 64.0f);
            for (int i = 0; i < 64; ++i) {
                float plain = 0.0f, coloured = 0.0f;
                animation.animate(i, 0.0, 0.0, 120.0, plain, coloured);
                gains.emplace_back(plain, coloured);
            }
        }
        return gains;
    }
};

} // namespace

TEST(AnimatedReverbAnimationShapes, EveryShapeAtItsBreakpoints) {
    for (const Breakpoint& b : kAnimationBreakpoints) {
        EXPECT_NEAR(b.y, A::shapeValue(b.shape, b.x), 1e-5f) << "shape " << b.shape << " at " << b.x;
        // One table serves two shapes: shape 2 reads 0.07 at x 0.25, so shape 3 must read 0.93
        // there.
        EXPECT_NEAR(1.0f - b.y, A::shapeValue(b.shape + 1, b.x), 1e-5f) << "shape " << b.shape + 1 << " at " << b.x;
    }
    // From x = 1 on, even and odd shapes alike return exactly 1, so the "1 minus" relation ends
    // there. That is why the table stops at 0.9999 and the end of the cycle is checked separately.
    for (int shape = 0; shape < A::kShapes; ++shape) {
        EXPECT_EQ(1.0f, A::shapeValue(shape, 1.0f)) << shape;
        EXPECT_EQ(1.0f, A::shapeValue(shape, 1.5f)) << shape;
    }
    // Between breakpoints the value is interpolated; kinds A and B scale it by the depth.
    EXPECT_NEAR(0.5f, A::shapeValue(6, 0.25f), 1e-6f);
    // With true the gain is 1 - depth + depth * shape, here 0.0625 + 0.46875 = 0.53125. With false
    // it is depth * shape, 0.46875 for shape 7. The two add up to 1 because shape 7 is the
    // complement of shape 6, and at depth 0 they would be 1 and 0.
    EXPECT_NEAR(0.0625f + 0.9375f * 0.5f, A::shapeGain(6, 0.25f, 0.9375f, true), 1e-6f);
    EXPECT_NEAR(0.9375f * 0.5f, A::shapeGain(7, 0.25f, 0.9375f, false), 1e-6f);
}

TEST(AnimatedReverbAnimationShapes, TwentyPatternsAndInvSwapsTheirShapes) {
    // Each row holds shape A and then shape B. Many pairs are not complements, so inversion has to
    // be a swap and not "1 minus": {8, 5} must become {5, 8}, where complementing would give {9,
    // 4}.
    const int expected[A::kPatterns][2] = {{0, 1}, {12, 13}, {4, 5},  {14, 15}, {8, 9},   {8, 5}, {6, 7},
                                           {6, 9}, {10, 11}, {10, 9}, {3, 2},   {4, 2},   {8, 2}, {14, 2},
                                           {0, 2}, {12, 2},  {8, 16}, {12, 16}, {10, 16}, {4, 16}};
    for (int p = 0; p < A::kPatterns; ++p) {
        // The pattern is chosen through its normalised control value, so this also checks that
        // each index survives the conversion there and back.
        const float x = A::patternType().indexToNormalised(p);
        A animation;
        animation.setPattern(x, false);
        EXPECT_EQ(expected[p][0], animation.getShapeA()) << p;
        EXPECT_EQ(expected[p][1], animation.getShapeB()) << p;
        animation.setPattern(x, true);
        EXPECT_EQ(expected[p][1], animation.getShapeA()) << p;
        EXPECT_EQ(expected[p][0], animation.getShapeB()) << p;
    }
    char text[72];
    // The same control value, 0.4, selects the pattern in the depth 0 test below.
    A::patternType().valueText(text, sizeof text, 0.4f);
    EXPECT_STREQ("Sine 1", text);
}

TEST(AnimatedReverbAnimationGains, DepthZeroGivesThePlainReverbAtAnyBalance) {
    // Both ends of the balance are included, since there a balance that still acted at depth 0
    // would show most.
    for (const float balance : {0.0f, 0.3f, 0.5f, 0.8f, 1.0f}) {
        AnimationRig rig(0.4f, 0.0f, balance);
        EXPECT_EQ(1.0f, rig.animation.getPlainWeight()) << balance;
        // 2048 frames are 32 blocks. The check skips the first five, 320 samples or about 7 ms, to
        // leave out the settling of the shape gain.
        const auto gains = rig.run(2048);
        // From its start at 1 the coloured shape gain settles within a few milliseconds.
        for (size_t i = 320; i < gains.size(); ++i) {
            ASSERT_NEAR(1.0f, gains[i].first, 1e-6f) << balance << " at " << i;
            ASSERT_NEAR(0.0f, gains[i].second, 1e-6f) << balance << " at " << i;
        }
    }
}

TEST(AnimatedReverbAnimationGains, RectOneGatesThePlainReverbThenTheColouredOne) {
    AnimationRig rig(0.0f, 1.0f, 0.5f); // "Rect 1": one cycle per 10 s at 0.1 Hz
    // One cycle at 0.1 Hz is 441000 samples, and 441024 is the next multiple of 64, so the whole
    // cycle is rendered.
    const auto gains = rig.run(441024);
    // The rectangle flips at half the cycle, sample 220500. The last index here is 2500 samples
    // before it, and the first one is late enough for the start to have settled.
    for (const int i : {2000, 100000, 200000, 218000}) {
        EXPECT_NEAR(1.0f, gains[static_cast<size_t>(i)].first, 1e-3f) << i;
        EXPECT_NEAR(0.0f, gains[static_cast<size_t>(i)].second, 1e-3f) << i;
    }
    // The first index lies 3500 samples after the flip, to leave room for the smoothing, and the
    // last one 1000 samples before the cycle ends at 441000.
    for (const int i : {224000, 300000, 400000, 440000}) {
        EXPECT_NEAR(0.0f, gains[static_cast<size_t>(i)].first, 1e-3f) << i;
        EXPECT_NEAR(1.0f, gains[static_cast<size_t>(i)].second, 1e-3f) << i;
    }
}

TEST(AnimatedReverbAnimationLfo, EnvTrigHoldsOneAfterACycleUntilTheNextTrigger) {
    A animation;
    animation.setRate(44100.0f);
    animation.setLfoMode(1.0f); // "Env (Trig)"
    animation.setLfoRate(1.0f); // 2 Hz: 22050 samples per cycle
    animation.setThreshold(0.5f);
    animation.prepare();
    // Three full cycles are run, so an LFO that wrapped round instead of holding would not sit at
    // exactly 1 by design.
    for (int i = 0; i < 22050 * 3; ++i)
        animation.advanceLfo(120.0);
    EXPECT_EQ(1.0f, animation.lfoValue(0.0, 22050.0));
    // A transient restarts it from 0.
    std::vector<float> quiet(44100, 0.0f), hit(64, 0.0f);
    // A second of silence lets the detector come to rest, so the single full-scale sample that
    // follows stands out as a transient.
    animation.detect(quiet.data(), quiet.data(), static_cast<int>(quiet.size()));
    // The phase is put at the end of the cycle by hand, so a value near 0 afterwards can only come
    // from the trigger.
    animation.setLfoPhase(1.0f);
    hit[0] = 1.0f;
    animation.detect(hit.data(), hit.data(), static_cast<int>(hit.size()));
    EXPECT_LT(animation.lfoValue(0.0, 22050.0), 0.01f);
    EXPECT_EQ(1.0f, animation.readTriggerIndicator());
}

TEST(AnimatedReverbAnimationLfo, AnInvertedLfoAtFullDepthNeverTakesItsTargetBelowZero) {
    A animation;
    animation.setRate(44100.0f);
    animation.setLfoMode(0.0f); // free
    animation.setLfoRate(1.0f);
    animation.setLfoTarget(0, A::targetType().indexToNormalised(A::kPitchDepth));
    animation.setLfoDepth(0, 1.0f);
    animation.setLfoInvert(0, true);
    animation.prepare();
    A::Bases bases;
    // The base is close to the bottom of the range, so a full-depth downward pull would go below 0
    // without the clamp.
    bases.pitchDepth = 0.15f;
    // Both trackers start at the opposite end of the range, so the first result already replaces
    // them.
    float lowest = 1.0f, highest = 0.0f;
    // 400 blocks of 64 are 25600 samples, more than the 22050 of one cycle at 2 Hz, so both
    // extremes are passed. The targets are evaluated once per block, before the LFO moves on.
    for (int block = 0; block < 400; ++block) {
        const auto results = animation.evaluateTargets(bases, 0.0, 22050.0);
        lowest = std::min(lowest, results.pitchDepth);
        highest = std::max(highest, results.pitchDepth);
        for (int i = 0; i < 64; ++i)
            animation.advanceLfo(120.0);
    }
    // The comparison is exact because the clamp yields 0 itself, not a value near it.
    EXPECT_EQ(0.0f, lowest);
    EXPECT_NEAR(1.0f, highest, 1e-3f); // pulled down, and up again past the base
}

TEST(AnimatedReverbAnimationLfo, ThresholdZeroFiresAtAnyRiseOfTheFastFollower) {
    A animation;
    animation.setRate(44100.0f);
    animation.setLfoMode(A::triggerType().indexToNormalised(A::kLfoTrig));
    animation.setThreshold(0.0f);
    // The control range 0 to 1 maps to an internal threshold of 1 to 5, so the lowest setting is 1
    // and not 0.
    EXPECT_EQ(1.0f, animation.getThreshold());
    animation.setThreshold(1.0f);
    EXPECT_EQ(5.0f, animation.getThreshold());
    // The range check above left the threshold at its highest, so it is put back before the
    // detector runs.
    animation.setThreshold(0.0f);
    animation.prepare();
    std::vector<float> settle(44100, 0.0f);
    animation.detect(settle.data(), settle.data(), static_cast<int>(settle.size()));
    // Reads the indicator until it reports 0, so the 1 expected at the end belongs to the step
    // below. The loop relies on reading to bring the indicator down.
    while (animation.readTriggerIndicator() > 0.0f) {}
    // Moves the phase away from 0, otherwise the restart could not be told from an LFO that never
    // moved.
    animation.setLfoPhase(0.5f);
    // A small step: the fast follower rises a little above the slow one.
    std::vector<float> step(16, 0.01f);
    animation.detect(step.data(), step.data(), static_cast<int>(step.size()));
    // No advanceLfo() call lies between, so detect() itself must have reset the phase.
    EXPECT_EQ(0.0f, animation.getLfoPhase());
    EXPECT_EQ(1.0f, animation.readTriggerIndicator());
}

TEST(AnimatedReverbAnimationLfo, AniRateLosesTheTransportLockWhenSlotOneTriggersIt) {
    struct Case {
        int mode;
        int slotOneTarget;
        bool locked;
    };
    // The lock is lost only when both conditions meet: a triggered mode and slot one aimed at the
    // animation rate. The last row keeps the mode of the row before it and changes just the
    // target, which brings the lock back.
    const Case cases[] = {{A::kLfoFree, A::kAniRate, true},
                          {A::kLfoSync, A::kAniRate, true},
                          {A::kLfoTrig, A::kAniRate, false},
                          {A::kEnvTrig, A::kAniRate, false},
                          {A::kEnvTrig, A::kModRate, true}};
    for (const Case& c : cases) {
        A animation;
        animation.setRate(44100.0f);
        animation.setAnimationSync(true);
        animation.setLfoMode(A::triggerType().indexToNormalised(c.mode));
        animation.setLfoTarget(0, A::targetType().indexToNormalised(c.slotOneTarget));
        animation.prepare();
        // The lock is read after one evaluation with default bases, once mode, target and sync are
        // all in place.
        animation.evaluateTargets(A::Bases{}, 0.0, 22050.0);
        EXPECT_EQ(c.locked, animation.isTransportLocked()) << c.mode << " " << c.slotOneTarget;
    }
}

} // namespace ZORV_TEST_FILE
