// The channel strip's second half: compressor gains per routing, reverb send gains, the dry mix,
// balance, output gain and the output limiter; and the second version's differences.
#include <algorithm>
#include <cmath>
#include <gtest/gtest.h>
#include <utility>
#include <vector>

#include "dsp/effects/multi/SynthMulti.h"
#include "dsp/effects/multi/SynthMultiV2.h"
#include "tests/support/LibraryEffectRig.h"
#include "tests/support/TestFileNamespace.h"

namespace ZORV_TEST_FILE {

using namespace Vantor::Q6Z;
using zorv::test::LibraryEffectRig;
using zorv::test::peakOf;
using zorv::test::RecordingObserver;
using zorv::test::StereoSignal;

using Strip = SynthMulti;

TEST(SynthMultiDynamics, CompressorGainsPerDepthAndRouting) {
    LibraryEffectRig<Strip> rig;
    struct Case {
        float on, depth, routing;
        float pre, compensation;
    };
    // With the compressor off or at depth 0 all gains are 1. Otherwise the pre-gain is 60 dB ×
    // depth: 36 dB at 0.6 is 63.0957. The compensation is 1 / (1 − (1 − c)²), with c at −36 + 8 =
    // −28 dB for routings 0 and 1 (12.8145) and at −36 + 12 = −24 dB for routing 0.5 (8.1826). At
    // depth 1 and routing 0.5 the formula alone would give about 126; the expected 12 is a
    // ceiling.
    const Case cases[] = {
        {1.0f, 0.0f, 0.0f, 1.0f, 1.0f},         {0.0f, 0.6f, 0.0f, 1.0f, 1.0f},
        {1.0f, 0.6f, 0.0f, 63.0957f, 12.8145f}, {1.0f, 0.6f, 0.5f, 63.0957f, 8.1826f},
        {1.0f, 0.6f, 1.0f, 63.0957f, 12.8145f}, {1.0f, 1.0f, 0.5f, 1000.0f, 12.0f},
    };
    for (const Case& c : cases) {
        rig.set(Strip::kCompOn, c.on);
        rig.set(Strip::kCompDepth, c.depth);
        rig.set(Strip::kCompRouting, c.routing);
        // The tolerance scales with the expected gain, since the values run from 1 to 1000.
        EXPECT_NEAR(c.pre, rig.effect.compressorPreGain(), c.pre * 1e-4f) << c.depth << "/" << c.routing;
        // Post-gain is the reciprocal of pre-gain, so the pair cancels for a signal that the stage
        // between them leaves alone.
        EXPECT_NEAR(1.0f / c.pre, rig.effect.compressorPostGain(), 1e-4f / c.pre);
        EXPECT_NEAR(c.compensation, rig.effect.compensationTarget(), 2e-3f) << c.depth << "/" << c.routing;
    }
}

TEST(SynthMultiDynamics, ReverbSendGainsAndBalance) {
    LibraryEffectRig<Strip> rig;
    struct Case {
        float reverb, on, through, wet;
    };
    // Both sends follow a squared law that is capped at 1: wet is (2x)² and through is (2(1 −
    // x))². At 0.25 the wet gain is 0.5² = 0.25 and through stays at 1; at 0.5 both are 1.
    // Switched off, through is 1 and wet 0 whatever the mix row says.
    for (const Case c : {Case{0.5f, 1.0f, 1.0f, 1.0f}, Case{1.0f, 1.0f, 0.0f, 1.0f}, Case{1.0f, 0.0f, 1.0f, 0.0f},
                         Case{0.25f, 1.0f, 1.0f, 0.25f}}) {
        rig.set(Strip::kRevOn, c.on);
        rig.set(Strip::kRevOutMix, c.reverb);
        EXPECT_FLOAT_EQ(c.through, rig.effect.reverbThroughTarget()) << c.reverb << " on " << c.on;
        EXPECT_FLOAT_EQ(c.wet, rig.effect.reverbWetTarget()) << c.reverb << " on " << c.on;
    }
    // The centre is 0.5 × 0.7071 per side. The squares of the two sides add up to 0.25, the same
    // as for 0.5 on one side alone, so the power stays constant across the range.
    EXPECT_NEAR(0.35355f, rig.effect.balanceTarget(0), 1e-5f);
    EXPECT_NEAR(0.35355f, rig.effect.balanceTarget(1), 1e-5f);
    rig.set(Strip::kBalance, 0.0f);
    EXPECT_FLOAT_EQ(0.5f, rig.effect.balanceTarget(0));
    EXPECT_FLOAT_EQ(0.0f, rig.effect.balanceTarget(1));
}

// Delay and reverb off: the output is the dry signal at unity (output gain 0.707 and width 1),
// whatever "Mix" and the envelope say. The level stays below the soft knee of the compressor,
// which the mix still passes.
TEST(SynthMultiDynamics, BothSectionsOffPassTheDrySignal) {
    LibraryEffectRig<Strip> rig(48000.0f, 256);
    rig.set(Strip::kDelOn, 0.0f);
    rig.set(Strip::kRevOn, 0.0f);
    rig.set(Strip::kCompOn, 0.0f);
    // With a section on, this row and the next would turn the mix to the returns; here they must
    // have no influence.
    rig.set(Strip::kCombinedMix, 1.0f);
    rig.set(Strip::kEnvMix, 1.0f);
    rig.prepare();
    const StereoSignal in = StereoSignal::sine(9600, 440.0, 0.05f, 48000.0);
    const StereoSignal out = rig.run(in, 256, 5);
    // The first 100 ms (4800 samples) are left out of the comparison.
    for (size_t i = 4800; i < in.frames(); ++i) {
        ASSERT_NEAR(in.left[i], out.left[i], 2e-5f) << i;
        ASSERT_NEAR(in.right[i], out.right[i], 2e-5f) << i;
    }
}

// The limiter at 0 dB: a pair of 2.0 is divided by (2 + 0.01) / 0.99426 at once; the reduction
// then releases with a 100 ms time constant towards an envelope of 0.99.
TEST(SynthMultiDynamics, LimiterActsAtOnceAndReleasesOver100Milliseconds) {
    LibraryEffectRig<Strip> rig(48000.0f, 256);
    rig.set(Strip::kDelOn, 0.0f);
    rig.set(Strip::kRevOn, 0.0f);
    rig.set(Strip::kCompRouting, 1.0f); // the mix bypasses the compressor
    // The gain row acts squared and doubled, so this gives exactly 1 and the limiter sees the
    // input levels as they are.
    rig.set(Strip::kOutGain, std::sqrt(0.5f));
    rig.set(Strip::kOutLimit, 0.495f);
    rig.prepare();
    // 0.99426 is −0.05 dB.
    EXPECT_NEAR(0.99426f, rig.effect.limiterThresholdLinear(), 1e-5f);
    StereoSignal in(48000);
    // One loud frame followed by a steady 0.5, which alone lies below the threshold: any reduction
    // after frame 0 is left over from the peak.
    in.left[0] = in.right[0] = 2.0f;
    for (size_t i = 1; i < in.frames(); ++i)
        in.left[i] = in.right[i] = 0.5f;
    const StereoSignal out = rig.run(in, 256);
    // The divisor is 2.01 / 0.99426 = 2.0216, so the very first sample already leaves at 0.9893,
    // with no attack time.
    EXPECT_NEAR(2.0f / ((2.0f + 0.01f) / 0.99426f), out.left[0], 1e-4f);
    // After half a time constant the envelope is about 0.99 + 1.02 × 0.607 = 1.61, which puts the
    // output near 0.31, well under the limit of 0.45.
    EXPECT_LT(out.left[2400], 0.5f * 0.9f); // 50 ms on: still reducing
    // The envelope's resting value of 0.99 lies below the threshold, so the reduction ends
    // completely instead of only approaching 1; 833 ms is far enough for that.
    EXPECT_NEAR(0.5f, out.left[40000], 1e-5f);
}

// Each switchable effect, once on, changes the dry signal (delay and reverb off), and the strip
// runs the one its mode selects.
TEST(SynthMultiDynamics, EachSwitchableEffectActsWhenOn) {
    struct Case {
        const char* name;
        std::vector<std::pair<int64_t, float>> settings;
        Strip::Slot slot;
    };
    // Mode rows are normalised: four modes sit at 0, 1/3, 2/3 and 1, and the EQ mode counts in
    // steps of 1/31. A case without a mode row runs the default mode. Flutter and wow share one
    // slot, as do tremolo and auto-pan.
    const std::vector<Case> cases = {
        {"distortion", {{Strip::kDriveOn, 1.0f}, {Strip::kDistMasterDrive, 1.0f}}, Strip::kDistortionSlot},
        {"flutter", {{Strip::kMod1On, 1.0f}, {Strip::kMod1Depth, 1.0f}}, Strip::kVibratoSlot},
        {"wow",
         {{Strip::kMod1On, 1.0f}, {Strip::kMod1Mode, 1.0f / 3.0f}, {Strip::kMod1Depth, 1.0f}},
         Strip::kVibratoSlot},
        {"tremolo",
         {{Strip::kMod1On, 1.0f}, {Strip::kMod1Mode, 2.0f / 3.0f}, {Strip::kMod1Depth, 1.0f}},
         Strip::kTremoloSlot},
        {"auto-pan",
         {{Strip::kMod1On, 1.0f}, {Strip::kMod1Mode, 1.0f}, {Strip::kMod1Depth, 1.0f}},
         Strip::kTremoloSlot},
        {"chorus", {{Strip::kMod2On, 1.0f}}, Strip::kChorusSlot},
        {"multi-chorus", {{Strip::kMod2On, 1.0f}, {Strip::kMod2Mode, 1.0f / 3.0f}}, Strip::kMultiChorusSlot},
        {"phaser", {{Strip::kMod2On, 1.0f}, {Strip::kMod2Mode, 2.0f / 3.0f}}, Strip::kPhaserSlot},
        {"flanger", {{Strip::kMod2On, 1.0f}, {Strip::kMod2Mode, 1.0f}}, Strip::kFlangerSlot},
        {"manual EQ",
         {{Strip::kEQOn, 1.0f}, {Strip::kEQLowGain, 1.0f}, {Strip::kEQLowFreq, 1.0f}},
         Strip::kManualEqSlot},
        {"profiled EQ", {{Strip::kEQOn, 1.0f}, {Strip::kEQMode, 18.0f / 31.0f}}, Strip::kProfiledEqSlot},
    };
    const StereoSignal in = StereoSignal::sine(24000, 330.0, 0.05f, 48000.0);
    for (const Case& c : cases) {
        // A new strip per case, so that no switch from an earlier case stays on.
        LibraryEffectRig<Strip> rig(48000.0f, 256);
        rig.set(Strip::kDelOn, 0.0f);
        rig.set(Strip::kRevOn, 0.0f);
        for (const auto& [row, value] : c.settings)
            rig.set(row, value);
        rig.prepare();
        // Checks every slot, not just the expected one: its target must be 1 and all the others 0.
        for (int s = 0; s < Strip::kNumSlots; ++s)
            EXPECT_EQ(s == c.slot, rig.effect.slot(static_cast<Strip::Slot>(s)).target) << c.name << " slot " << s;
        const StereoSignal out = rig.run(in, 256);
        float difference = 0.0f;
        for (size_t i = 12000; i < in.frames(); ++i)
            difference =
                std::max({difference, std::fabs(out.left[i] - in.left[i]), std::fabs(out.right[i] - in.right[i])});
        // A tenth of the input's amplitude of 0.05, far above the 2e-5 within which the dry signal
        // passes unchanged.
        EXPECT_GT(difference, 0.005f) << c.name;
    }
}

// The envelope follower moves the mix: at "Mix" 0 the dry signal passes, and with "Env Mix
// Depth" at +100 % a loud input turns the mix to the returns (silent here: no echo yet).
TEST(SynthMultiDynamics, EnvelopeMovesTheMixTowardTheReturns) {
    float level[2] = {0.0f, 0.0f};
    for (int k = 0; k < 2; ++k) {
        LibraryEffectRig<Strip> rig(48000.0f, 256);
        rig.set(Strip::kRevOn, 0.0f);
        rig.set(Strip::kCompOn, 0.0f);
        rig.set(Strip::kCompRouting, 1.0f);
        rig.set(Strip::kTime, 1.0f); // 4 s: no echo within the test
        // At full delay mix the input does not pass beside the delay; otherwise the returns would
        // carry it and not be silent.
        rig.set(Strip::kDelOutMix, 1.0f);
        rig.set(Strip::kCombinedMix, 0.0f);
        // The row is bipolar: 0.5 means no influence of the envelope, 1.0 means +100 %.
        rig.set(Strip::kEnvMix, k == 0 ? 0.5f : 1.0f);
        rig.prepare();
        const StereoSignal out = rig.run(StereoSignal::sine(24000, 330.0, 0.25f, 48000.0), 256);
        // Measured from 250 ms on, when the envelope has had time to move the mix.
        level[k] = peakOf(out.left, 12000);
    }
    EXPECT_NEAR(0.25f, level[0], 0.01f);
    EXPECT_LT(level[1], 0.01f);
}

// The first frame of `x` above `threshold`.
size_t firstAbove(const std::vector<float>& x, float threshold) {
    // Returns the vector's size when no frame exceeds the threshold, so callers have to rule that
    // value out.
    size_t i = 0;
    while (i < x.size() && std::fabs(x[i]) <= threshold)
        ++i;
    return i;
}

// The reverb alone reaches the output; its pre-delay (62.5 ms at 0.5) holds it back by that many
// samples.
TEST(SynthMultiDynamics, PreDelayHoldsTheReverbBack) {
    size_t first[2] = {0, 0};
    for (int k = 0; k < 2; ++k) {
        LibraryEffectRig<Strip> rig(48000.0f, 512);
        rig.set(Strip::kDelOn, 0.0f);
        // At full reverb mix the through gain is 0, so the click itself cannot reach the output
        // ahead of the reverb.
        rig.set(Strip::kRevOutMix, 1.0f);
        rig.set(Strip::kCombinedMix, 1.0f);
        rig.set(Strip::kEnvMixOn, 0.0f);
        rig.set(Strip::kCompOn, 0.0f);
        rig.set(Strip::kCompRouting, 1.0f);
        rig.set(Strip::kWetEQOn, 0.0f);
        rig.set(Strip::kSpacePreDel, k == 0 ? 0.0f : 0.5f);
        rig.prepare();
        rig.silence(9600, 512);
        first[k] = firstAbove(rig.run(StereoSignal::click(9600, 0.5f, 0.5f, 0), 512).left, 1e-5f);
    }
    // Also rules out the "not found" result of 9600, and it keeps the delayed onset below frame
    // 6000, inside the recording.
    ASSERT_LT(first[0], 3000u);
    // 62.5 ms at 48 kHz is 3000 samples.
    EXPECT_EQ(first[0] + 3000u, first[1]);
}

// Flagged silent input keeps the strip rendering for its four-second tail, then the output is
// reported silent.
TEST(SynthMultiDynamics, SilentInputEndsAfterTheTail) {
    LibraryEffectRig<Strip> rig(48000.0f, 512);
    rig.set(Strip::kDelOn, 0.0f);
    rig.set(Strip::kRevOn, 0.0f);
    rig.prepare();
    rig.flagSilentInput = true;
    rig.run(StereoSignal::noise(4096, 0.2f), 512);
    // Stops 1024 frames short of the 192000 that make up four seconds; the next call of 2048 ends
    // 1024 frames beyond them. Together they bracket the end of the tail to within two blocks on
    // either side.
    rig.silence(4 * 48000 - 1024, 512);
    EXPECT_EQ(0u, rig.lastStatus & kOutputSilent);
    rig.silence(2048, 512);
    EXPECT_NE(0u, rig.lastStatus & kOutputSilent);
}

// ---- second version -------------------------------------------------------------------------

using StripV2 = SynthMultiV2;

TEST(SynthMultiSecondVersion, CountsDefaultsAndUnityPass) {
    LibraryEffectRig<StripV2> rig(48000.0f, 256);
    EXPECT_EQ(88, rig.effect.getCount(0));
    // The larger count adds eight rows after the first 88, so row 88 is the first that only this
    // count covers.
    EXPECT_EQ(96, rig.effect.getCount(1));
    EXPECT_STREQ("FdbkHP", rig.effect.getParameterInfo(88)->id);
    EXPECT_STREQ("OTT01", rig.effect.getParameterInfo(78)->id);
    EXPECT_STREQ("CompMakeUp", rig.effect.getParameterInfo(55)->id);
    EXPECT_STREQ("OutLimit", rig.effect.getParameterInfo(77)->id);
    EXPECT_EQ(1.0f, rig.effect.getParameter(79));
    EXPECT_EQ(0.5f, rig.effect.getParameter(80));
    // No row is set before this run, so the defaults alone must pass the signal at unity.
    const StereoSignal in = StereoSignal::sine(9600, 440.0, 0.05f, 48000.0);
    const StereoSignal out = rig.run(in, 256);
    for (size_t i = 2400; i < in.frames(); ++i)
        ASSERT_NEAR(in.left[i], out.left[i], 2e-5f) << i;
}

TEST(SynthMultiSecondVersion, MakeUpOnlyWithTheCompressorOn) {
    LibraryEffectRig<StripV2> rig;
    rig.set(StripV2::kCompMakeUp, 1.0f);
    // The make-up row is at full, yet the gain stays 1 as long as the compressor is off.
    EXPECT_FLOAT_EQ(1.0f, rig.effect.getMakeUpGain());
    EXPECT_FLOAT_EQ(1.0f, rig.effect.compensationTarget());
    // The first version's rows sit at other indices here, so they go through rowOf, while rows of
    // the second version are used directly.
    rig.set(rig.effect.rowOf(Strip::kCompOn), 1.0f); // depth 0.5: t = −30 dB
    // The threshold of −30 dB plus 8 dB, the same offset as in the first version's routings 0 and
    // 1.
    const float c = std::pow(10.0f, -22.0f / 20.0f);
    const float compensation = 1.0f / (1.0f - (1.0f - c) * (1.0f - c));
    // 5.6234 is 15 dB, half of the 30 dB by which the threshold is lowered. It multiplies the
    // compensation of about 6.55, so the target is near 36.9.
    EXPECT_NEAR(5.6234f, rig.effect.getMakeUpGain(), 1e-3f);
    EXPECT_NEAR(compensation * 5.6234f, rig.effect.compensationTarget(), 1e-2f);
}

TEST(SynthMultiSecondVersion, ProfileModeReappliesTheManualRowsAndShowsThemEmpty) {
    LibraryEffectRig<StripV2> rig;
    RecordingObserver& observer = rig.observe();
    rig.set(rig.effect.rowOf(Strip::kEQMode), 5.0f / 31.0f);
    // Each manual EQ row must be announced exactly once by the single mode change, since its text
    // turns to "-" without its value being set from outside.
    for (int64_t row = 63; row <= 74; ++row) {
        int notices = 0;
        for (const auto& e : observer.events)
            notices += e.event == xrObserver::ParameterSet && e.index == row ? 1 : 0;
        EXPECT_EQ(1, notices) << row;
        char text[32] = {};
        rig.effect.getParameterInfo(row)->type->valueText(text, sizeof text, 0.5f);
        EXPECT_STREQ("-", text) << row;
        EXPECT_TRUE(rig.effect.isDependentParameter(row)) << row;
    }
    // The neighbours on both sides fix the limits of the dependent range.
    EXPECT_FALSE(rig.effect.isDependentParameter(62));
    EXPECT_FALSE(rig.effect.isDependentParameter(75));
}

TEST(SynthMultiSecondVersion, PropertiesAndClearId) {
    LibraryEffectRig<StripV2> rig(48000.0f, 512);
    rig.set(rig.effect.rowOf(Strip::kDelOn), 1.0f);
    rig.set(rig.effect.rowOf(Strip::kTime), 0.1f);
    rig.set(rig.effect.rowOf(Strip::kDelOutMix), 1.0f);
    rig.set(rig.effect.rowOf(Strip::kCombinedMix), 1.0f);
    rig.prepare();
    rig.silence(48000, 512);
    rig.run(StereoSignal::click(512, 0.5f, 0.5f, 0), 512);
    int64_t size = 0;
    const auto* envelope =
        static_cast<const float*>(rig.effect.getProperty(static_cast<uint64_t>(fourCharCode("omtl")), size));
    ASSERT_NE(nullptr, envelope);
    // In this version "omtl" delivers the envelope follower's value; the ids in the loop below
    // have no property.
    EXPECT_EQ(rig.effect.envelope(), *envelope);
    EXPECT_GT(*envelope, 0.0f);
    for (const int32_t id : {fourCharCode("imtl"), fourCharCode("imtr"), fourCharCode("envF")})
        EXPECT_EQ(nullptr, rig.effect.getProperty(static_cast<uint64_t>(id), size)) << id;
    EXPECT_NE(nullptr, rig.effect.getProperty(StripV2::kTriggerPropertyNumber, size));
    EXPECT_FALSE(rig.effect.setProperty(Strip::kClearProperty, nullptr, 0));
    // The echo is still in the line, which shows that the first version's clear id was not only
    // refused but also had no effect.
    EXPECT_GT(peakOf(rig.silence(4096, 512).left), 0.1f);
    // A new click refills the line, so the silence checked below comes from the clear and not from
    // an echo that has already passed.
    rig.run(StereoSignal::click(512, 0.5f, 0.5f, 0), 512);
    EXPECT_TRUE(rig.effect.setProperty(StripV2::kClearPropertyV2, nullptr, 0));
    EXPECT_EQ(0.0f, peakOf(rig.silence(4096, 512).left));
}

} // namespace ZORV_TEST_FILE
