/*
 * Drives a FuzzWah through a rig and reads its internal state between blocks: the wah coefficient,
 * the fuzz mix and follower, and the LFO phase. Because the getters show the state at the end of a
 * block, the block length sets how finely a test can see, from one sample for the update grid to
 * 64 for the fade. Where a setting has to be in force from the first sample, the test prepares the
 * effect again after setting it. Other tests cover the dry path, the parameter mappings and finite
 * output.
 */
#include "dsp/effects/eq_tone_distortion/FuzzWah.h"

#include <cmath>
#include <gtest/gtest.h>
#include <vector>

#include "tests/dsp/effects/eq_tone_distortion/ToneDriveTestRig.h"
#include "tests/support/TestFileNamespace.h"

namespace ZORV_TEST_FILE {

using namespace Vantor::Q6Z;
using namespace zorv::test::tonedrive;

TEST(FuzzWahTest, MixZeroReturnsTheInputExactly) {
    ToneRig<FuzzWah> rig;
    rig.effect.setParameter(FuzzWah::kMix, 0.0f);
    // Fuzz and modulation at full keep the wet path far from the input, so a trace of it in the
    // output would break the exact comparison.
    rig.effect.setParameter(FuzzWah::kFuzz, 1.0f);
    rig.effect.setParameter(FuzzWah::kModDepth, 1.0f);
    rig.effect.prepare(&rig.stream);
    const auto left = toneSine(220.0, 0.8f, 4410, 44100.0f);
    const auto right = toneSine(880.0, 0.4f, 4410, 44100.0f);
    const Stereo out = rig.run({left, right});
    EXPECT_EQ(left, out.left);
    EXPECT_EQ(right, out.right);
}

TEST(FuzzWahTest, AtTheDefaultsTheWahStaysPut) {
    ToneRig<FuzzWah> rig;
    const float parked = rig.effect.getWahCoefficient();
    EXPECT_GT(parked, 0.0f);
    rig.runMono(toneSine(440.0, 0.5f, 22050, 44100.0f));
    EXPECT_NEAR(parked, rig.effect.getWahCoefficient(), 1e-6f);
    EXPECT_FALSE(rig.effect.isFuzzActive());
}

TEST(FuzzWahTest, WahCoefficientsChangeEveryThirtyThreeSamples) {
    ToneRig<FuzzWah> rig;
    rig.effect.setParameter(FuzzWah::kModDepth, 1.0f);
    rig.effect.prepare(&rig.stream);
    std::vector<int> changes;
    float previous = rig.effect.getWahCoefficient();
    for (int i = 0; i < 400; ++i) {
        // One sample at a time, so that a change can be pinned to its sample. The spacing must
        // hold across block borders, as no block here is as long as the period.
        rig.runMono(std::vector<float>(1, 0.3f), 1, 1);
        if (rig.effect.getWahCoefficient() != previous)
            changes.push_back(i);
        previous = rig.effect.getWahCoefficient();
    }
    // Updates at 0, 33, 66 and so on up to 396 make 13 within 400 samples; ten are enough to judge
    // the spacing.
    ASSERT_GE(changes.size(), 10u);
    EXPECT_EQ(0, changes.front());
    for (size_t k = 1; k < changes.size(); ++k)
        EXPECT_EQ(FuzzWah::kUpdatePeriod, changes[k] - changes[k - 1]);
}

TEST(FuzzWahTest, DriveZeroHalvesTheEmphasis) {
    FuzzWah effect(nullptr, nullptr);
    effect.setParameter(FuzzWah::kDrive, 0.0f);
    // Both ends fit exp(4.6 × drive) − 1.5: 1 − 1.5 = −0.5 at zero and about 99.48 − 1.5 = 97.98
    // at full.
    EXPECT_FLOAT_EQ(-0.5f, effect.getDriveGainTarget());
    effect.setParameter(FuzzWah::kDrive, 1.0f);
    EXPECT_NEAR(std::exp(4.6f) - 1.5f, effect.getDriveGainTarget(), 1e-3f);
}

TEST(FuzzWahTest, EnvelopeModeShowsItsRateAsPercentOnThisInstanceOnly) {
    FuzzWah env(nullptr, nullptr), lfo(nullptr, nullptr);
    // The property switches the mode by its code alone, with null data of size 0; an unknown code
    // is refused with false.
    EXPECT_TRUE(env.setProperty(fourCharCode("PTCC"), nullptr, 0));
    EXPECT_FALSE(env.setProperty(fourCharCode("Q6zz"), nullptr, 0));
    EXPECT_TRUE(env.isEnvelopeMode());
    EXPECT_EQ(1.0f, env.getParameter(FuzzWah::kModMode));
    EXPECT_EQ(11, env.getParameterInfo(FuzzWah::kModRate)->type->getKind());
    // The second instance shows that the rate's type is swapped per object: a type shared between
    // instances would have changed here as well.
    EXPECT_EQ(17, lfo.getParameterInfo(FuzzWah::kModRate)->type->getKind());
    char text[72];
    env.getParameterInfo(FuzzWah::kModRate)->type->valueWithUnit(text, sizeof text, 0.75f);
    EXPECT_STREQ("75 %", text);
}

TEST(FuzzWahTest, FuzzOffFadesOutThenResetsAtTheEndOfItsFirstInactiveBlock) {
    ToneRig<FuzzWah> rig;
    rig.effect.setParameter(FuzzWah::kFuzz, 1.0f);
    rig.effect.prepare(&rig.stream);
    const auto x = toneSine(220.0, 0.8f, 64, 44100.0f);
    rig.runMono(x);
    EXPECT_TRUE(rig.effect.isFuzzActive());
    // The follower must be above zero first, or the zero expected at the end would prove nothing.
    EXPECT_GT(rig.effect.getFuzzFollower(), 0.0f);
    rig.effect.setParameter(FuzzWah::kFuzz, 0.0f);
    float mix = rig.effect.getFuzzMix();
    int blocks = 0;
    // The cap of 2000 blocks turns a fade that does not end into a failed check instead of a hang.
    while (rig.effect.isFuzzActive() && blocks < 2000) {
        rig.runMono(x);
        ++blocks;
        // While the fuzz is still active its mix must fall with each block and the follower keep
        // running. Both become exactly 0 in the block that ends the activity, which a mere decay
        // would not give.
        if (rig.effect.isFuzzActive()) {
            EXPECT_LT(rig.effect.getFuzzMix(), mix);
            EXPECT_GT(rig.effect.getFuzzFollower(), 0.0f);
            mix = rig.effect.getFuzzMix();
        }
    }
    EXPECT_GT(blocks, 10); // a fade, not a cut
    EXPECT_FALSE(rig.effect.isFuzzActive());
    EXPECT_EQ(0.0f, rig.effect.getFuzzMix());
    EXPECT_EQ(0.0f, rig.effect.getFuzzFollower());
}

TEST(FuzzWahTest, EveryModeAndOrderRendersFinite) {
    for (const float order : {0.0f, 1.0f}) {
        for (const float filter : {0.0f, 0.5f, 1.0f}) {
            for (const float mode : {0.0f, 1.0f}) {
                SCOPED_TRACE(testing::Message() << order << " " << filter << " " << mode);
                ToneRig<FuzzWah> rig;
                rig.effect.setParameter(FuzzWah::kOrder, order);
                rig.effect.setParameter(FuzzWah::kFilterMode, filter);
                rig.effect.setParameter(FuzzWah::kModMode, mode);
                rig.effect.setParameter(FuzzWah::kFuzz, 1.0f);
                rig.effect.setParameter(FuzzWah::kDrive, 1.0f);
                rig.effect.setParameter(FuzzWah::kModDepth, 0.0f);
                rig.effect.prepare(&rig.stream);
                const Stereo out = rig.runMono(toneSine(150.0, 1.0f, 8820, 44100.0f));
                for (const float v : out.left)
                    ASSERT_TRUE(std::isfinite(v));
                // The input peaks at 1.0, so this allows a rise of about 12 dB at full fuzz and
                // drive.
                EXPECT_LT(peakOf(out.left), 4.0f);
            }
        }
    }
}

TEST(FuzzWahTest, WithBothPositionsAtZeroEveryBlockStartsTheLfoAgain) {
    ToneRig<FuzzWah> rig; // "4T": 1.5 cycles a beat
    rig.effect.setParameter(FuzzWah::kModDepth, 1.0f);
    rig.effect.prepare(&rig.stream);
    std::vector<float> phases;
    // A block of 64 holds the updates at samples 0 and 33, the next being due at 66. The phase
    // read after it is therefore the start phase plus two steps, the same for each block if the
    // LFO starts again.
    for (int block = 0; block < 4; ++block) {
        rig.runMono(std::vector<float>(64, 0.2f));
        phases.push_back(rig.effect.getLfoPhase());
    }
    EXPECT_EQ(phases.front(), phases.back());
    // 0.05 × 1.5 + 0.6 and two updates (samples 0 and 33) of 64 × 1.5 beats per sample each.
    EXPECT_NEAR(0.675 + 2.0 * 64.0 * 1.5 * rig.stream.beatsPerSample, phases.back(), 1e-5);
}

} // namespace ZORV_TEST_FILE
