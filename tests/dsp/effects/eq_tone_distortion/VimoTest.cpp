/*
 * Checks the effect from outside: gains are read off its impulse response, and a property call is
 * judged by the value that reaches the inner equaliser. Each rig gets its knobs before prepare.
 */
#include "dsp/effects/eq_tone_distortion/Vimo.h"

#include <gtest/gtest.h>

#include "tests/dsp/effects/eq_tone_distortion/EqToneTestRig.h"
#include "tests/support/TestFileNamespace.h"

namespace ZORV_TEST_FILE {

using namespace Vantor::Q6Z;
using zorv::test::eqtone::EffectRig;
using zorv::test::eqtone::gainDbAt;

TEST(VimoTest, KnobsDriveTheShelves) {
    struct Case {
        int knob;
        float value;
        double hz, dB;
    };
    // Low at 0 is measured twice because a shelf's cut depends on frequency: 6 dB at 100 Hz, 12.2
    // dB at 20 Hz.
    for (const Case& c : {Case{Vimo::kLow, 0.0f, 100.0, -6.0}, Case{Vimo::kLow, 0.0f, 20.0, -12.2},
                          Case{Vimo::kHigh, 0.75f, 6000.0, 3.0}, Case{Vimo::kLow, 0.5f, 1000.0, 0.0}}) {
        EffectRig<Vimo> rig;
        rig.effect.setParameter(c.knob, c.value);
        rig.effect.prepare(&rig.stream);
        EXPECT_NEAR(gainDbAt(rig.impulse(), c.hz, 44100.0), c.dB, 0.1) << c.knob << " at " << c.hz;
    }
}

TEST(VimoTest, FrequencyPropertyNeedsOneFloat) {
    EffectRig<Vimo> rig;
    // The size of 8 does not match a float: the call still answers true, yet the equaliser holds
    // 0.4114 instead of 0.9.
    const double eight[1] = {0.9};
    EXPECT_TRUE(rig.effect.setProperty(Vimo::kLowFreqProperty, eight, 8));
    EXPECT_FLOAT_EQ(rig.effect.equaliser().getParameter(ParametricEQ::kLowFreq), 0.4114f);
    EXPECT_TRUE(rig.effect.setProperty(Vimo::kLowFreqProperty, nullptr, 4));
    const float one = 0.2f;
    EXPECT_TRUE(rig.effect.setProperty(Vimo::kLowFreqProperty, &one, 4));
    EXPECT_FLOAT_EQ(rig.effect.equaliser().getParameter(ParametricEQ::kLowFreq), 0.2f);
    EXPECT_FALSE(rig.effect.setProperty(7, &one, 4));
}

} // namespace ZORV_TEST_FILE
