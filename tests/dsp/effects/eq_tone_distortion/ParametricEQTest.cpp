/*
 * Tests a ParametricEQ from three sides: its measured response, the timing of its coefficient and
 * gain ramps, and the properties through which a display reads curves and meters. Response tests
 * set parameters and prepare again, so that the impulse meets settled filters. Ramp tests skip
 * that prepare and step through the transition one frame at a time, watching a section or the
 * output stage by reference. The property tests compare separate instances, or an effect with its
 * display copy, to show which state is shared and which is not.
 */
#include "dsp/effects/eq_tone_distortion/ParametricEQ.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstring>
#include <string>

#include "dsp/registry/PatchHost.h"
#include "tests/dsp/effects/eq_tone_distortion/EqToneTestRig.h"
#include "tests/support/TestFileNamespace.h"

namespace ZORV_TEST_FILE {

using namespace Vantor::Q6Z;
using zorv::test::eqtone::EffectRig;
using zorv::test::eqtone::gainDbAt;

namespace {

std::string textOf(const xrDSP& dsp, int index) {
    char buffer[72];
    // The text comes from the parameter's present type, so it follows a range that another
    // parameter or a property has switched.
    dsp.getParameterInfo(index)->type->valueWithUnit(buffer, sizeof buffer, dsp.getParameter(index));
    return buffer;
}

// Sets parameters and prepares again, so that they stand at their targets without a ramp.
void setAndPrepare(EffectRig<ParametricEQ>& rig, std::initializer_list<std::pair<int, float>> values) {
    for (const auto& [index, value] : values)
        rig.effect.setParameter(index, value);
    rig.effect.prepare(&rig.stream);
}

} // namespace

TEST(ParametricEQTest, DefaultsPassTheInput) {
    EffectRig<ParametricEQ> rig;
    std::vector<float> left = zorv::test::whiteNoise(4096), right = zorv::test::whiteNoise(4096);
    const std::vector<float> inL = left, inR = right;
    rig.render(left, right);
    for (size_t i = 0; i < left.size(); ++i) {
        ASSERT_NEAR(left[i], inL[i], 1e-6f);
        ASSERT_NEAR(right[i], inR[i], 1e-6f);
    }
}

TEST(ParametricEQTest, LowTypeSwitchesTheGainAndQRanges) {
    EffectRig<ParametricEQ> rig;
    // The range is −12 to +12 dB here, so 0.75 means 0.75 × 24 − 12 = +6 dB. At 100 Hz the
    // response shows half of that, as a shelf does at its corner.
    setAndPrepare(rig, {{ParametricEQ::kLowGain, 0.75f}});
    EXPECT_EQ(textOf(rig.effect, ParametricEQ::kLowGain), "+6.0 dB");
    EXPECT_NEAR(gainDbAt(rig.impulse(), 100.0, 44100.0), 3.0, 0.05);
    // The stored value stays at 0.75 while its meaning changes: over −18 to +18 dB it is 0.75 × 36
    // − 18 = +9 dB. The full gain now appears at 100 Hz, as for a bell at its centre.
    setAndPrepare(rig, {{ParametricEQ::kLowType, 1.0f}});
    EXPECT_EQ(textOf(rig.effect, ParametricEQ::kLowGain), "+9.0 dB");
    const auto* type = dynamic_cast<const xrParameterTypeFloat*>(rig.effect.getParameterInfo(ParametricEQ::kLowGain)->type);
    ASSERT_NE(type, nullptr);
    EXPECT_FLOAT_EQ(type->getMax(), 18.0f);
    EXPECT_NEAR(gainDbAt(rig.impulse(), 100.0, 44100.0), 9.0, 0.05);
    // The low gain counts as dependent because the low type changes its range; the low-mid gain
    // has no such switch.
    EXPECT_TRUE(rig.effect.isDependentParameter(ParametricEQ::kLowGain));
    EXPECT_FALSE(rig.effect.isDependentParameter(ParametricEQ::kLowMidGain));
}

TEST(ParametricEQTest, LowCutSlopes) {
    struct Case {
        float type;
        double at1k, at500;
    };
    // These are Butterworth figures: an octave below the cutoff, order n attenuates by 10 log10(1
    // + 2^(2n)) dB, which is 24.1 for order 4 and 12.3 for order 2. Both are 3.01 dB down at the
    // cutoff itself.
    for (const Case& c : {Case{1.0f, -3.01, -24.1}, Case{0.4f, -3.01, -12.3}}) {
        EffectRig<ParametricEQ> rig;
        // Inverts the logarithmic range of 20 Hz to 8 kHz: 20 × 400^v = 1000 gives v = ln 50 / ln
        // 400, about 0.653.
        const float thousand = static_cast<float>(std::log(1000.0 / 20.0) / std::log(8000.0 / 20.0));
        setAndPrepare(rig, {{ParametricEQ::kLowCutIn, 1.0f}, {ParametricEQ::kLowCutType, c.type},
                            {ParametricEQ::kLowCutFreq, thousand}});
        const auto h = rig.impulse();
        EXPECT_NEAR(gainDbAt(h, 1000.0, 44100.0), c.at1k, 0.05) << c.type;
        EXPECT_NEAR(gainDbAt(h, 500.0, 44100.0), c.at500, 0.1) << c.type;
    }
}

TEST(ParametricEQTest, AChangeIsHeardOneBlockLaterAndRampsOverTwentyMilliseconds) {
    // Twenty milliseconds are 882 and 960 frames; the ramps take two frames more at either rate.
    for (const auto& [rate, ramp] : {std::pair{44100.0f, 884}, std::pair{48000.0f, 962}}) {
        EffectRig<ParametricEQ> rig(rate);
        rig.effect.setParameter(ParametricEQ::kLowMidGain, 1.0f);
        const EqBand& band = rig.effect.section(ParametricEQ::kLowMidBand);
        std::vector<float> left(64, 0.25f), right(64, 0.25f);
        rig.render(left, right);
        // The first block still ran on the old (identity) coefficients.
        EXPECT_EQ(left.back(), 0.25f);
        // The crossfade is set up at the end of the block, after its audio was written, so the
        // section already ramps although the output is unchanged.
        ASSERT_TRUE(band.isCrossfading());
        int frames = 0;
        std::vector<float> one(1), other(1);
        // Blocks of one frame make the count exact, and the limit of 5000 ends the loop if the
        // ramp does not.
        while (band.isCrossfading() && frames < 5000) {
            rig.render(one, other, 1);
            ++frames;
        }
        EXPECT_EQ(frames, ramp) << rate;
    }
}

TEST(ParametricEQTest, AChangeDuringARampWaitsForIt) {
    EffectRig<ParametricEQ> rig;
    rig.effect.setParameter(ParametricEQ::kHighMidGain, 1.0f);
    const EqBand& band = rig.effect.section(ParametricEQ::kHighMidBand);
    std::vector<float> left(64), right(64);
    rig.render(left, right);
    ASSERT_TRUE(band.isCrossfading());
    // Kept because the next parameter change overwrites the target at once, while the running ramp
    // still heads for this one.
    const float firstTarget = band.targetCoefficients()[0];
    rig.effect.setParameter(ParametricEQ::kHighMidGain, 0.0f);
    ASSERT_NE(band.targetCoefficients()[0], firstTarget);
    std::vector<float> one(1), other(1);
    while (band.isCrossfading())
        rig.render(one, other, 1);
    // The ramp ended on the coefficients it started toward; the new change starts after the
    // next block.
    EXPECT_EQ(band.currentCoefficients()[0], firstTarget);
    // No ramp is running at this point, yet the section is not idle, since the second change is
    // still pending.
    EXPECT_FALSE(band.isIdle());
    rig.render(left, right);
    EXPECT_TRUE(band.isCrossfading());
}

// The output gain, unlike a band, takes a change that arrives while it ramps at the end of the
// next block: its new ramp starts from the gain reached and ends about 20 ms later.
TEST(ParametricEQTest, AnOutputChangeDuringItsRampStartsANewRampAtOnce) {
    EffectRig<ParametricEQ> rig;
    const SmoothedGain& stage = rig.effect.outputStage();
    std::vector<float> left(64, 0.25f), right(64, 0.25f);
    rig.effect.setParameter(ParametricEQ::kOutput, 1.0f); // +20 dB
    rig.render(left, right);
    // The first block merely starts the ramp at its end; this second one moves the gain, leaving
    // it between 1 and the target of 10.
    rig.render(left, right);
    const float reached = stage.gain();
    ASSERT_GT(reached, 1.0f);
    ASSERT_LT(reached, 10.0f);
    rig.effect.setParameter(ParametricEQ::kOutput, 0.25f); // -10 dB
    // The new target is taken up at the end of this block, so the frames counted below belong to
    // the new ramp.
    rig.render(left, right);
    std::vector<float> one(1), other(1);
    int frames = 0;
    while (!stage.isIdle() && frames < 5000) {
        rig.render(one, other, 1);
        ++frames;
    }
    // −10 dB is a gain of 10^(−10/20), about 0.316.
    EXPECT_NEAR(std::pow(10.0f, -0.5f), stage.gain(), 1e-6f);
    // One ramp length at most. Had the change waited for the first ramp, roughly 756 frames of
    // that would have come on top.
    EXPECT_LE(frames, 884);
}

TEST(ParametricEQTest, CurveCountAndSize) {
    EffectRig<ParametricEQ> rig;
    // Both values lie just outside the accepted range of 1 to 512, and a refused count leaves the
    // earlier one in place.
    for (int32_t refused : {0, 513}) {
        EXPECT_FALSE(rig.effect.setProperty(ParametricEQ::kCurveCountProperty, &refused, 4));
        EXPECT_EQ(rig.effect.curvePointCount(), 512);
    }
    int32_t five = 5;
    ASSERT_TRUE(rig.effect.setProperty(ParametricEQ::kCurveCountProperty, &five, 4));
    setAndPrepare(rig, {{ParametricEQ::kLowGain, 1.0f}});
    int64_t size = 0;
    const auto* curve = static_cast<const float*>(rig.effect.getProperty(ParametricEQ::kCurveProperty, size));
    // The size reported is (count − 1) × 4 bytes, so 16 for a count of 5.
    EXPECT_EQ(size, 16);
    ASSERT_NE(curve, nullptr);
    // 11 points from 20 Hz to 20 kHz: a +12 dB low shelf at 100 Hz.
    EXPECT_NEAR(curve[0], 12.0f, 0.5f);
    // The last point, at 20 kHz, is far above the shelf's corner, where its boost has died away.
    EXPECT_NEAR(curve[10], 0.0f, 0.1f);
}

TEST(ParametricEQTest, ThreeBandModeWidensOnlyItsOwnLowMidRange) {
    EffectRig<ParametricEQ> widened;
    EffectRig<ParametricEQ> other;
    EXPECT_EQ(textOf(other.effect, ParametricEQ::kLowMidFreq), textOf(widened.effect, ParametricEQ::kLowMidFreq));
    const std::string before = textOf(other.effect, ParametricEQ::kLowMidFreq);
    const float hzBefore = other.effect.section(ParametricEQ::kLowMidBand).frequency();
    ASSERT_TRUE(widened.effect.setProperty(ParametricEQ::kThreeBandModeProperty, nullptr, 0));
    EXPECT_NE(textOf(widened.effect, ParametricEQ::kLowMidFreq), before);
    // Writing the same value again makes this instance work out its frequency afresh. If the two
    // shared one range, the widened one would show up here in the text and in the section's
    // frequency.
    other.effect.setParameter(ParametricEQ::kLowMidFreq, other.effect.getParameter(ParametricEQ::kLowMidFreq));
    EXPECT_EQ(textOf(other.effect, ParametricEQ::kLowMidFreq), before);
    EXPECT_EQ(other.effect.section(ParametricEQ::kLowMidBand).frequency(), hzBefore);
}

// Inside a library patch the display-curve request makes a copy on the same stream, which takes
// every later change and answers the curve; elsewhere the request reads the left meter.
TEST(ParametricEQTest, TheDisplayCurveComesFromACopyInsideAPatch) {
    PatchHost host(44100.0f, 64, 2);
    ASSERT_TRUE(host.addPart(0, "ParametricEQ", "EQ"));
    auto* eq = dynamic_cast<ParametricEQ*>(host.getPatch().getPart(0));
    ASSERT_NE(nullptr, eq);
    // Set before the copy exists, so that the copy has to take the count over when it is made;
    // curvePointCount() checks this below.
    int32_t count = 64;
    ASSERT_TRUE(eq->setProperty(ParametricEQ::kCurveCountProperty, &count, 4));
    eq->setParameter(ParametricEQ::kHighMidGain, 0.9f);
    // A parameter change alone creates no copy; the first request for the display curve does.
    EXPECT_EQ(nullptr, eq->displayCopy());
    int64_t size = 0;
    const auto* shown = static_cast<const float*>(eq->getProperty(ParametricEQ::kDisplayCurveProperty, size));
    ASSERT_NE(nullptr, eq->displayCopy());
    EXPECT_EQ(63 * 4, size);
    // Saved in a vector before the next request, so the comparison does not depend on how long the
    // returned buffer keeps its contents.
    const std::vector<float> copyCurve(shown, shown + 63);
    const auto* own = static_cast<const float*>(eq->getProperty(ParametricEQ::kCurveProperty, size));
    EXPECT_EQ(std::vector<float>(own, own + 63), copyCurve);
    EXPECT_EQ(eq->displayCopy()->curvePointCount(), 64);
    // Later changes reach the copy, and its curve follows them.
    eq->setParameter(ParametricEQ::kLowGain, 0.1f);
    EXPECT_EQ(0.1f, eq->displayCopy()->getParameter(ParametricEQ::kLowGain));
    shown = static_cast<const float*>(eq->getProperty(ParametricEQ::kDisplayCurveProperty, size));
    own = static_cast<const float*>(eq->getProperty(ParametricEQ::kCurveProperty, size));
    EXPECT_EQ(std::vector<float>(own, own + 63), std::vector<float>(shown, shown + 63));
    // A low gain of 0.1 is 0.1 × 24 − 12 = −9.6 dB, so the lowest point must lie well below zero.
    // This rules out two equal curves that both missed the change.
    EXPECT_LT(shown[0], -5.0f);

    // A rig has no patch around its effect, so the same property returns one float of 4 bytes,
    // still 0 because nothing has been rendered.
    EffectRig<ParametricEQ> alone;
    const auto* reading = static_cast<const float*>(alone.effect.getProperty(ParametricEQ::kDisplayCurveProperty, size));
    EXPECT_EQ(4, size);
    ASSERT_NE(nullptr, reading);
    EXPECT_FLOAT_EQ(0.0f, *reading);
    EXPECT_EQ(nullptr, alone.effect.displayCopy());
}

TEST(ParametricEQTest, MetersReadTheOutputPeak) {
    EffectRig<ParametricEQ> rig;
    int64_t size = 0;
    const uint64_t left = static_cast<uint64_t>(fourCharCode("omtl"));
    EXPECT_FLOAT_EQ(*static_cast<const float*>(rig.effect.getProperty(left, size)), 0.0f);
    // At the defaults the equaliser passes its input, so a constant 0.5 gives an output peak of
    // 0.5.
    std::vector<float> l(64, 0.5f), r(64, 0.5f);
    rig.render(l, r);
    // 20 log10(0.2 × 0.5) = −20 dB → 0.8.
    EXPECT_NEAR(*static_cast<const float*>(rig.effect.getProperty(left, size)), 0.8f, 1e-5f);
    EXPECT_EQ(size, 4);
}

// Every section in, at settings from gentle to steep: a noise burst and the silence after it ring
// down through the float denormal range, which never reaches the output (no value below the
// smallest normal float but 0), at two rates and block sizes.
TEST(ParametricEQTest, RingingDownLeavesNoDenormals) {
    for (const float rate : {44100.0f, 96000.0f})
        for (const int block : {64, 4096})
            for (const float setting : {0.1f, 0.5f, 0.9f}) {
                // Prepared for the same block length that render uses below, so a block does not
                // exceed the announced size.
                EffectRig<ParametricEQ> rig(rate, block);
                for (int i = 0; i < ParametricEQ::kNumParameters; ++i)
                    rig.effect.setParameter(i, setting);
                // Has to come after the loop over all parameters, which also writes the section
                // switches and would leave them at the common setting.
                for (const int in : {ParametricEQ::kLowCutIn, ParametricEQ::kLowIn, ParametricEQ::kLowMidIn,
                                     ParametricEQ::kHighMidIn, ParametricEQ::kHighIn, ParametricEQ::kHighCutIn})
                    rig.effect.setParameter(in, 1.0f);
                rig.effect.prepare(&rig.stream);
                // The quiet burst starts only about eight decades above the smallest normal float
                // (near 1.2e-38), so its tail gets there much sooner than that of the loud one. It
                // runs on the same effect, on top of whatever state the first half second left.
                for (const float level : {0.5f, 1e-30f}) {
                    std::vector<float> left(static_cast<size_t>(rate / 2), 0.0f), right(left.size(), 0.0f);
                    const std::vector<float> burst = zorv::test::whiteNoise(512);
                    for (size_t i = 0; i < burst.size(); ++i)
                        left[i] = right[i] = level * burst[i];
                    rig.render(left, right, block);
                    // Starts after the burst, where the input is exactly 0 and the output is
                    // nothing but the filters ringing down.
                    for (size_t i = burst.size(); i < left.size(); ++i)
                        for (const float x : {left[i], right[i]})
                            ASSERT_TRUE(x == 0.0f || std::fabs(x) >= FLT_MIN)
                                << rate << "/" << block << " at " << setting << ", burst " << level << ": " << x
                                << " at " << i;
                }
            }
}

} // namespace ZORV_TEST_FILE
