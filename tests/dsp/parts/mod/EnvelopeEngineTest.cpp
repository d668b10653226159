// The envelope-time curve and its texts, and the envelope engine: straight and bent segments,
// the skipped hold, held and forced releases, restarts and the velocity curves.
#include "dsp/parts/mod/EnvelopeParams.h"
#include "dsp/parts/mod/EnvelopeTime.h"
#include "dsp/parts/mod/EnvelopeVoice.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "tests/support/TestFileNamespace.h"

namespace ZORV_TEST_FILE {

using namespace Vantor::Q6Z;

TEST(Q6EnvelopeEngine, TheTimeCurveAndItsTexts) {
    struct Case {
        float x;
        float fractionOfT;
    };
    // The tolerance is a thousandth of each expected value, so the short times are held as tightly
    // as the long ones.
    for (const Case c : {Case{0.25f, 0.0025f}, Case{0.5f, 0.01f}, Case{0.75f, 0.04602f}, Case{1.0f, 1.0f}})
        EXPECT_NEAR(c.fractionOfT, envelopeTimeCurve(c.x, 100.0f) / 100.0f, c.fractionOfT * 1e-3f) << c.x;
    const Q6EnvelopeTime& t100 = envelopeTime100();
    // The inverse of 4x²: the square root of 0.5 / 4 is 0.3536.
    EXPECT_NEAR(0.3536f, t100.textToNormalised("0.5", 0.7f), 1e-4f);
    EXPECT_EQ(1.0f, t100.textToNormalised("100", 0.7f));
    // Times below the range clamp to 0, while text that holds no number returns the fallback
    // passed as second argument.
    EXPECT_EQ(0.0f, t100.textToNormalised("-3", 0.7f));
    EXPECT_EQ(0.7f, t100.textToNormalised("soon", 0.7f));
    // A text and back lands on the same time.
    EXPECT_NEAR(0.75f, t100.textToNormalised("4.602", 0.0f), 1e-3f);
    char text[72], unit[16];
    struct Shown {
        float x;
        const char* value;
        const char* unit;
    };
    for (const Shown s : {Shown{0.1f, "40.0", "ms"}, Shown{0.3f, "360", "ms"}, Shown{0.5f, "1.00", "s"},
                          Shown{0.6f, "1.53", "s"}, Shown{1.0f, "100.0", "s"}}) {
        t100.valueText(text, sizeof text, s.x);
        t100.unitText(unit, sizeof unit, s.x);
        EXPECT_EQ(std::string(s.value), text) << s.x;
        EXPECT_EQ(std::string(s.unit), unit) << s.x;
    }
    envelopeTimeSync800().unitText(unit, sizeof unit, 0.5f);
    EXPECT_EQ(std::string("/16th"), unit);
}

namespace {

// At 1000 Hz a tick is 1 ms, so each 0.36 s segment lasts 360 ticks. The stages run 0 attack, 1
// hold, 2 decay, 3 sustain, 4 release and 5 forced release.
struct EnvelopeRig {
    EnvelopeParams params;
    EnvelopeVoice voice;
    EnvelopeRig() {
        params.setSampleRate(1000.0f);
        params.setParameter(1, 0.3f);  // attack 0.36 s
        params.setParameter(9, 0.3f);  // decay 0.36 s
        params.setParameter(12, 0.5f); // sustain 0.25 (squared)
        params.setParameter(14, 0.3f); // release 0.36 s
    }
    // Returns 0 if the voice is already in the stage. The limit ends the loop for a stage that is
    // never reached, so callers that ignore the count check the stage or level afterwards.
    int ticksUntilStage(int stage, int limit = 100000) {
        int n = 0;
        while (voice.stage() != stage && n < limit) {
            voice.tick();
            ++n;
        }
        return n;
    }
};

} // namespace

TEST(Q6EnvelopeEngine, StraightAndBentSegments) {
    EnvelopeRig rig;
    rig.voice.start(rig.params, 1.0f, 0.0f);
    EXPECT_FLOAT_EQ(1.0f, rig.voice.multiplier()); // attack curve 0.5: straight
    EXPECT_NEAR(-1.0f / 360.0f, rig.voice.increment(), 1e-6f);
    // The lambda advances the voice while the argument is evaluated: 180 of 360 ticks is half the
    // attack.
    EXPECT_NEAR(
        0.5f,
        [&] {
            for (int i = 0; i < 180; ++i)
                rig.voice.tick();
            return rig.voice.level();
        }(),
        0.01f);
    rig.params.setParameter(3, 0.0f); // curve 0: a = -9.21034
    rig.voice.start(rig.params, 1.0f, 0.0f);
    const float h = 360.0f;
    const float M = std::exp(-9.21034f / h);
    EXPECT_NEAR(M, rig.voice.multiplier(), 1e-6f);
    // Stepping x = x * M + increment from 1 reaches 0 after exactly h steps, because M to the
    // power h is exp(-9.21034), about 0.0001. The straight case is the same ramp with M = 1 and a
    // step of -1 / h.
    EXPECT_NEAR((M - 1.0f) / (std::exp(9.21034f) - 1.0f), rig.voice.increment(), 1e-9f);
    // The bend still ends the stage after h samples.
    EXPECT_NEAR(360, rig.ticksUntilStage(2), 2);
}

TEST(Q6EnvelopeEngine, AZeroHoldIsSkippedAndTheDecayFollowsTheAttack) {
    EnvelopeRig rig;
    rig.voice.start(rig.params, 1.0f, 0.0f);
    rig.ticksUntilStage(2);
    EXPECT_EQ(2, rig.voice.stage());
    rig.params.setParameter(5, 0.3f); // a hold of 0.36 s
    rig.voice.start(rig.params, 1.0f, 0.0f);
    rig.ticksUntilStage(1);
    EXPECT_EQ(1, rig.voice.stage());
    // Passes through the rest of the hold and the whole decay.
    rig.ticksUntilStage(3);
    EXPECT_NEAR(0.25f, rig.voice.level(), 1e-3f); // sustain level squared
}

TEST(Q6EnvelopeEngine, HeldReleasesWaitAndForcedOnesUseTheQuickRelease) {
    EnvelopeRig rig;
    rig.voice.start(rig.params, 1.0f, 0.0f);
    rig.ticksUntilStage(3);
    rig.voice.setHold();
    rig.voice.release(false);
    EXPECT_EQ(3, rig.voice.stage());
    rig.voice.release(true);
    EXPECT_EQ(5, rig.voice.stage());
    const int quick = rig.ticksUntilStage(EnvelopeVoice::kFinished);
    // 4 * 0.05² is 0.01 s, so about 10 ticks, whatever the 360 ticks set for the normal release.
    EXPECT_NEAR(envelopeTimeCurve(0.05f, 100.0f) * 1000.0f, static_cast<float>(quick), 2.0f);

    // Starting again also drops the hold set above; otherwise the unforced release below would
    // leave the voice in sustain.
    rig.voice.start(rig.params, 1.0f, 0.0f);
    rig.ticksUntilStage(3);
    rig.voice.release(false);
    EXPECT_EQ(4, rig.voice.stage());
    EXPECT_NEAR(360, rig.ticksUntilStage(EnvelopeVoice::kFinished), 2);
    EXPECT_EQ(0.0f, rig.voice.tick());
}

TEST(Q6EnvelopeEngine, ARestartBeginsAtTheInitialLevelTimesTheVelocityGain) {
    EnvelopeRig rig;
    rig.params.setParameter(0, 0.5f);  // initial level 0.25
    rig.params.setParameter(20, 0.0f); // mode 0
    rig.params.setParameter(19, 0.0f); // no sensitivity: gain 1 whatever the velocity
    // The velocity is well below 1, so any sensitivity left in the gain would pull the start level
    // under 0.25.
    rig.voice.start(rig.params, 0.3f, 0.0f);
    rig.ticksUntilStage(3);
    rig.voice.setHold();
    EXPECT_FLOAT_EQ(0.25f, rig.voice.start(rig.params, 0.3f, 0.0f));
    rig.voice.release(false); // the restart cleared the hold
    EXPECT_EQ(4, rig.voice.stage());
}

TEST(Q6EnvelopeEngine, VelocityCurves) {
    EnvelopeParams params;
    params.setParameter(19, 1.0f); // -96 dB at the bottom
    struct Case {
        float mode;
        float velocity;
        float gain;
    };
    // The gain at velocity 0: -96 dB is 10 to the power -4.8, and 4.8 * ln 10 is 11.0524.
    const float m = std::exp(-11.0524f);
    // The gains fit m + (1 - m) * c, where c is the velocity in mode 1 and its square in mode 3:
    // at 0.5 the square is 0.25, which gives 0.25 + 0.75m. The added 0.01 puts the parameter just
    // past a multiple of 1 / 5.9, so rounding cannot drop it to the mode below.
    for (const Case c :
         {Case{5.0f / 5.9f + 0.01f, 0.0f, m}, Case{5.0f / 5.9f + 0.01f, 1.0f, 1.0f},
          Case{1.0f / 5.9f + 0.01f, 0.5f, 0.5f + 0.5f * m}, Case{3.0f / 5.9f + 0.01f, 0.5f, 0.25f + 0.75f * m}}) {
        params.setParameter(20, c.mode);
        EnvelopeVoice voice;
        voice.start(params, c.velocity, 0.0f);
        // The tolerance must stay far below m, about 1.6e-5, or a gain of 0 would pass at velocity
        // 0.
        EXPECT_NEAR(c.gain, voice.velocityGain(), 1e-7f) << c.mode << " " << c.velocity;
    }
    EXPECT_NEAR(-96.0f, 20.0f * std::log10(m), 0.01f);
}

} // namespace ZORV_TEST_FILE
