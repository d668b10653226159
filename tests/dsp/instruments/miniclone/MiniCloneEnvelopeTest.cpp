/*
 * Steps the MiniClone envelope one sample at a time and checks how long its stages last and which
 * level they end on. A test starts an envelope with settings and a sample rate, steps it through
 * attack, decay and sustain, then releases it and looks at the finished flag. Low sample rates
 * such as 1000 and 1024 Hz keep the counts small.
 */
#include "dsp/instruments/miniclone/MiniCloneEnvelope.h"

#include "tests/support/TestFileNamespace.h"

#include <gtest/gtest.h>

namespace ZORV_TEST_FILE {

using Vantor::Q6Z::MiniClone::Envelope;
using Vantor::Q6Z::MiniClone::EnvelopeSettings;

// Times are in seconds, while sustain is a level.
EnvelopeSettings miniEnvelopeSettings(float attack, float decay, float sustain, float release) {
    EnvelopeSettings s;
    s.attackSeconds = attack;
    s.decaySeconds = decay;
    s.sustainLevel = sustain;
    s.releaseSeconds = release;
    return s;
}

// Samples until the envelope leaves `stage`.
int miniStageLength(Envelope& env, int stage, int limit = 1000000) {
    // Returns 0 when the envelope is not in that stage. The limit ends the count for a stage that
    // would not end by itself.
    int n = 0;
    while (env.stage == stage && n < limit) {
        env.step();
        ++n;
    }
    return n;
}

TEST(MiniCloneEnvelope, StagesLandOnTheirTargetsAfterTheirLengths) {
    Envelope env;
    // 8, 16 and 32 samples at 1024 Hz (times exact in binary); a stage of n samples gives n + 1
    // values, from its start to its target.
    env.start(miniEnvelopeSettings(0.0078125f, 0.015625f, 0.5f, 0.03125f), 1024.0f);
    EXPECT_FLOAT_EQ(0.0f, env.step());
    // The step above already used one of the nine attack values, so it is added back.
    EXPECT_EQ(9, 1 + miniStageLength(env, Envelope::kAttack));
    EXPECT_NEAR(1.0f, env.level, 1e-5f);
    EXPECT_EQ(17, miniStageLength(env, Envelope::kDecay));
    EXPECT_NEAR(0.5f, env.level, 1e-5f);
    for (int i = 0; i < 100; ++i)
        EXPECT_FLOAT_EQ(0.5f, env.step());
    env.release();
    // The limit equals the expected count, so this proves that the release lasts at least 33
    // steps. The finished flag below proves that it lasts no longer.
    EXPECT_EQ(33, miniStageLength(env, Envelope::kRelease, 33));
    EXPECT_EQ(1, env.finished);
    EXPECT_EQ(0, env.gate);
}

TEST(MiniCloneEnvelope, LongStagesBendButStillArrive) {
    Envelope env;
    env.start(miniEnvelopeSettings(1.0f, 0.0f, 1.0f, 0.0f), 44100.0f);
    float half = 0.0f;
    for (int i = 0; i < 44100; ++i) {
        const float v = env.step();
        // Halfway through the 44100 samples, where a straight line would stand at 0.5.
        if (i == 22050)
            half = v;
    }
    EXPECT_GT(half, 0.6f); // an exponential-like rise, above the straight line
    EXPECT_NEAR(1.0f, env.level, 1e-4f);
}

TEST(MiniCloneEnvelope, SustainChangesRampAndStageTimesKeepTheEndPoint) {
    Envelope env;
    env.start(miniEnvelopeSettings(0.0f, 0.0f, 1.0f, 0.0f), 1000.0f);
    // With attack and decay at 0, one step is enough to arrive in sustain.
    env.step();
    ASSERT_EQ(Envelope::kSustain, env.stage);
    env.setSustain(0.2f);
    // The new sustain level is reached by a ramp, which must be over within these 64 steps.
    for (int i = 0; i < 64; ++i)
        env.step();
    EXPECT_NEAR(0.2f, env.step(), 1e-5f);

    Envelope slow;
    slow.start(miniEnvelopeSettings(0.1f, 0.1f, 1.0f, 0.1f), 1000.0f);
    for (int i = 0; i < 50; ++i)
        slow.step();
    slow.setStageTime(Envelope::kAttack, 200); // 100 more samples
    // The new length counts from the start of the stage: 200 samples less the 50 done leaves 150,
    // plus one for the value on the target.
    EXPECT_EQ(151, miniStageLength(slow, Envelope::kAttack));
    EXPECT_NEAR(1.0f, slow.level, 1e-4f);
}

TEST(MiniCloneEnvelope, ZeroReleaseFinishesAtOnceAndFastReleaseFades) {
    Envelope env;
    env.start(miniEnvelopeSettings(0.0f, 0.0f, 1.0f, 0.0f), 1000.0f);
    env.step();
    env.release();
    EXPECT_FLOAT_EQ(0.0f, env.step());
    EXPECT_EQ(1, env.finished);

    Envelope killed;
    killed.start(miniEnvelopeSettings(0.0f, 0.0f, 1.0f, 1.0f), 1000.0f);
    killed.step();
    // Replaces the set release of 1000 samples with a fade of 50, which takes 51 steps to include
    // the end value.
    killed.fastRelease(50);
    for (int i = 0; i < 51; ++i)
        killed.step();
    EXPECT_EQ(1, killed.finished);
}

} // namespace ZORV_TEST_FILE
