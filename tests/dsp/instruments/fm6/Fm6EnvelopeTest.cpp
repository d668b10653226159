// The FM envelope stage machine: stage timing (a stage of N steps lasts N + 1 steps and ends
// exactly on its target), curve factors, modes and the release rules.
#include <gtest/gtest.h>

#include <vector>

#include "dsp/instruments/fm6/Fm6Envelope.h"
#include "tests/support/TestFileNamespace.h"

namespace ZORV_TEST_FILE {

namespace {

using Vantor::Q6Z::FM6::Fm6Envelope;
namespace fm6 = Vantor::Q6Z::FM6;

Fm6Envelope make(int64_t delay, int64_t attack, int64_t decay1, int64_t decay2, int64_t release, int32_t mode = 0) {
    Fm6Envelope e;
    e.delaySamples = delay;
    e.attackSamples = attack;
    e.decay1Samples = decay1;
    e.decay2Samples = decay2;
    e.releaseSamples = release;
    e.decay1Level = 0.75f;
    e.sustainLevel = 0.5f;
    e.mode = mode;
    return e;
}

std::vector<float> run(Fm6Envelope& e, int steps) {
    std::vector<float> out;
    for (int i = 0; i < steps; ++i)
        out.push_back(fm6::step(e));
    return out;
}

TEST(Fm6Envelope, StagesRunOneStepLongerThanTheirLengthAndEndOnTheirTargets) {
    Fm6Envelope e = make(3, 4, 2, 2, 4);
    fm6::start(e);
    const std::vector<float> v = run(e, 20);
    // Delay of 3: 0 for 4 steps; then the attack from 0 over 5 steps to exactly 1.
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(v[i], 0.0f) << i;
    EXPECT_FLOAT_EQ(v[4], 0.0f);
    EXPECT_FLOAT_EQ(v[5], 0.25f);
    EXPECT_EQ(v[8], 1.0f);
    EXPECT_EQ(v[11], 0.75f); // decay 1 (2 steps) ends exactly on its level
    EXPECT_EQ(v[14], 0.5f);  // decay 2
    EXPECT_EQ(e.stage, Fm6Envelope::kSustain);
    EXPECT_EQ(v[19], 0.5f);
    fm6::nextStage(e); // stage 4 holds
    EXPECT_EQ(e.stage, Fm6Envelope::kSustain);
}

TEST(Fm6Envelope, EdgeCases) {
    // Delay 0 and attack 0: level 1 at once, the first step yields 1, decay 1 follows.
    Fm6Envelope e = make(0, 0, 10, 10, 10);
    fm6::start(e);
    EXPECT_EQ(e.level, 1.0f);
    EXPECT_EQ(fm6::step(e), 1.0f);
    fm6::step(e);
    EXPECT_EQ(e.stage, Fm6Envelope::kDecay1);

    // A release of 0 drops to 0 on the spot.
    Fm6Envelope r = make(0, 5, 5, 5, 0);
    fm6::start(r);
    run(r, 3);
    fm6::release(r);
    EXPECT_EQ(r.level, 0.0f);
    EXPECT_FALSE(r.gate);

    // One-shot: release only clears the gate; the envelope runs on into its release by itself.
    Fm6Envelope o = make(0, 2, 2, 2, 2, Fm6Envelope::kModeOneShot);
    fm6::start(o);
    run(o, 2);
    fm6::release(o);
    EXPECT_FALSE(o.gate);
    EXPECT_EQ(o.stage, Fm6Envelope::kAttack);
    run(o, 12);
    EXPECT_EQ(o.stage, Fm6Envelope::kRelease);
    EXPECT_EQ(o.level, 0.0f);
    // After the release it stays in stage 5 producing 0 (64-step ramps of nothing).
    for (float x : run(o, 200))
        EXPECT_EQ(x, 0.0f);
    EXPECT_EQ(o.stage, Fm6Envelope::kRelease);

    // Loop with the gate held restarts from 0 after the release; after release it stays at 0.
    Fm6Envelope l = make(0, 1, 1, 1, 1, Fm6Envelope::kModeLoop);
    fm6::start(l);
    const std::vector<float> cycle = run(l, 9);
    EXPECT_EQ(cycle[7], 0.0f); // release end
    EXPECT_EQ(l.stage, Fm6Envelope::kAttack);
    fm6::release(l);
    run(l, 3);
    EXPECT_EQ(l.level, 0.0f);
    EXPECT_EQ(l.stage, Fm6Envelope::kRelease);

    // forceRelease in one-shot mode ramps straight to 0 over its count.
    Fm6Envelope f = make(0, 0, 100, 100, 100, Fm6Envelope::kModeOneShot);
    fm6::start(f);
    fm6::forceRelease(f, 4);
    EXPECT_EQ(f.curve, 1.0f);
    const std::vector<float> fall = run(f, 5);
    EXPECT_FLOAT_EQ(fall[2], 0.5f);
    EXPECT_EQ(fall[4], 0.0f);
}

TEST(Fm6Envelope, StepRunGivesTheStepsOneAtATime) {
    // Runs of several lengths across every stage change, curved stages, the release and a
    // looping envelope: the same levels and the same state as single steps.
    for (int32_t mode : {Fm6Envelope::kModeDadsr, Fm6Envelope::kModeLoop}) {
        Fm6Envelope single = make(5, 40, 70, 90, 50, mode);
        single.attackCurve = fm6::fm6CurveFactor(0.8f, 40);
        single.decay2Curve = fm6::fm6CurveFactor(0.5f, 90);
        single.releaseCurve = fm6::fm6CurveFactor(0.3f, 50);
        fm6::start(single);
        Fm6Envelope runs = single;
        const int lengths[] = {1, 64, 3, 37, 64, 64, 17, 64, 64, 2, 64};
        int piece = 0;
        for (int length : lengths) {
            if (++piece == 7) {
                fm6::release(single);
                fm6::release(runs);
            }
            float levels[2 * 64];
            fm6::stepRun(runs, levels, 2, length);
            for (int n = 0; n < length; ++n)
                ASSERT_EQ(levels[2 * n], fm6::step(single)) << "mode " << mode << " piece " << piece << " step " << n;
            ASSERT_EQ(runs.stage, single.stage);
            ASSERT_EQ(runs.remaining, single.remaining);
            ASSERT_EQ(runs.increment, single.increment);
        }
    }
}

TEST(Fm6Envelope, FourEnvelopesInLanesGiveTheStepsOneAtATime) {
    // Lanes ramping with curves and without, one held in its sustain, runs up to the last step
    // before a stage change; a run that would change a stage is refused and steps nothing.
    Fm6Envelope lanes[4] = {make(0, 30, 400, 300, 50), make(0, 10, 200, 500, 50), make(0, 5, 5, 5, 50),
                            make(0, 60, 300, 300, 50)};
    lanes[0].decay1Curve = fm6::fm6CurveFactor(0.7f, 400);
    lanes[3].attackCurve = fm6::fm6CurveFactor(0.4f, 60);
    for (Fm6Envelope& e : lanes)
        fm6::start(e);
    Fm6Envelope single[4] = {lanes[0], lanes[1], lanes[2], lanes[3]};
    for (int n = 0; n < 70; ++n) // lane 2 reaches its sustain, the others ramp
        for (int e = 0; e < 4; ++e) {
            fm6::step(lanes[e]);
            fm6::step(single[e]);
        }
    ASSERT_EQ(lanes[2].stage, Fm6Envelope::kSustain);
    int ran = 0;
    for (int piece = 0; piece < 60; ++piece) {
        // Pieces of varied length, and pieces that end on lane 0's last step of a stage or one
        // step past it.
        int count = 1 + (piece * 7) % 64;
        if (piece % 3 != 0 && lanes[0].stage != Fm6Envelope::kSustain && lanes[0].remaining < 62)
            count = static_cast<int>(lanes[0].remaining) + (piece % 3 == 1 ? 1 : 2);
        float levels[64][4];
        const Fm6Envelope before = lanes[1];
        if (!fm6::stepRunFour(lanes, levels, count)) {
            ASSERT_EQ(lanes[1].remaining, before.remaining); // nothing stepped
            for (int e = 0; e < 4; ++e)
                fm6::stepRun(lanes[e], &levels[0][e], 4, count);
        } else {
            ++ran;
        }
        for (int n = 0; n < count; ++n)
            for (int e = 0; e < 4; ++e)
                ASSERT_EQ(levels[n][e], fm6::step(single[e])) << "piece " << piece << " step " << n << " lane " << e;
        for (int e = 0; e < 4; ++e) {
            ASSERT_EQ(lanes[e].remaining, single[e].remaining) << e;
            ASSERT_EQ(lanes[e].increment, single[e].increment) << e;
            ASSERT_EQ(lanes[e].stage, single[e].stage) << e;
        }
    }
    EXPECT_GT(ran, 10);
}

TEST(Fm6Envelope, CurveFactors) {
    EXPECT_FLOAT_EQ(fm6::fm6CurveFactor(1.0f, 1000), 0.975f);
    EXPECT_FLOAT_EQ(fm6::fm6CurveFactor(1.0f, 50), 0.75f);
    EXPECT_FLOAT_EQ(fm6::fm6CurveFactor(1.0f, 100), 0.75f);
    EXPECT_FLOAT_EQ(fm6::fm6CurveFactor(0.0f, 50), 1.0f);
    EXPECT_FLOAT_EQ(fm6::fm6CurveFactor(-0.5f, 50), 1.0f);
    // A curved stage still ends exactly on its target.
    Fm6Envelope e = make(0, 40, 0, 0, 0);
    e.attackCurve = fm6::fm6CurveFactor(1.0f, 40);
    fm6::start(e);
    const float first = e.increment;
    fm6::step(e);
    EXPECT_FLOAT_EQ(e.increment, first * 0.75f);
    run(e, 40);
    EXPECT_EQ(e.level, 1.0f);
}

} // namespace

} // namespace ZORV_TEST_FILE
