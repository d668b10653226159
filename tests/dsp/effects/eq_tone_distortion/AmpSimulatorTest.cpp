/*
 * Checks the amp simulator by setting parameters on a rig and reading either the values derived
 * from them or the rendered audio. Comb delays and bass values are read straight after
 * setParameter, whereas the drive cases call prepare first. Choosing a cabinet overwrites other
 * parameters, so a test that wants its own settings must apply them after the cabinet.
 */
#include "dsp/effects/eq_tone_distortion/AmpSimulator.h"

#include <cmath>
#include <gtest/gtest.h>
#include <vector>

#include "tests/dsp/effects/eq_tone_distortion/ToneDriveTestRig.h"
#include "tests/support/TestFileNamespace.h"

namespace ZORV_TEST_FILE {

using namespace Vantor::Q6Z;
using namespace zorv::test::tonedrive;

TEST(AmpSimulatorTest, CombRingAndDelaysAtTheRate) {
    ToneRig<AmpSimulator> rig;
    // The ring holds 10 ms plus one frame: 441 + 1 at 44.1 kHz and 960 + 1 at 96 kHz. That leaves
    // room for the longest comb delay of 441.
    EXPECT_EQ(442, rig.effect.getRingFrames());
    rig.effect.setParameter(AmpSimulator::kComb1, 0.0f);
    rig.effect.setParameter(AmpSimulator::kComb2, 0.5f);
    EXPECT_EQ(441, rig.effect.getCombDelay1());
    EXPECT_EQ(221, rig.effect.getCombDelay2()); // 220.5 rounded from the unrounded delay
    rig.effect.setParameter(AmpSimulator::kComb1, 1.0f);
    // The delay shrinks as the parameter rises and ends at one frame, not zero.
    EXPECT_EQ(1, rig.effect.getCombDelay1());
    ToneRig<AmpSimulator> at96(96000.0f);
    EXPECT_EQ(961, at96.effect.getRingFrames());
}

TEST(AmpSimulatorTest, SoftClipAndDriveSplitBetweenPreampAndPowerStage) {
    // The cases fill these fields by position, so their order must match the rows below.
    struct Case {
        float drive, softClip;
        float g;       // preamp gain target
        float ceiling; // power-stage limit
        float k;       // power curve target
    };
    // Without soft clip the preamp stays at 0.25 and drive goes to the power curve as drive / 12.
    // With both at 1 the preamp rises to 16.25 and the curve target halves. The ceiling is not
    // proportional: it is still 10000 at drive 0.01 but 2 at 0.5.
    for (const Case& c : {Case{0.0f, 0.0f, 0.25f, 10000.0f, 0.0f}, Case{1.0f, 0.0f, 0.25f, 2.0f, 0.083333f},
                          Case{0.5f, 0.0f, 0.25f, 2.0f, 0.0416665f}, Case{0.0f, 1.0f, 0.25f, 10000.0f, 0.0f},
                          Case{1.0f, 1.0f, 16.25f, 2.0f, 0.0416665f}, Case{0.01f, 0.0f, 0.25f, 10000.0f, 0.00083333f}}) {
        SCOPED_TRACE(testing::Message() << c.drive << " / " << c.softClip);
        ToneRig<AmpSimulator> rig;
        rig.effect.setParameter(AmpSimulator::kDrive, c.drive);
        rig.effect.setParameter(AmpSimulator::kSoftClip, c.softClip);
        rig.effect.prepare(&rig.stream);
        EXPECT_FLOAT_EQ(c.g, rig.effect.getPreampGainTarget());
        EXPECT_FLOAT_EQ(c.ceiling, rig.effect.getClipCeiling());
        EXPECT_NEAR(c.k, rig.effect.getPowerCurveTarget(), 1e-6f);
        if (c.softClip == 0.0f) {
            EXPECT_FLOAT_EQ(256.0f, rig.effect.getMakeup());
        }
    }
}

TEST(AmpSimulatorTest, MonoCopiesTheLeftChannelToBothOutputs) {
    ToneRig<AmpSimulator> rig;
    rig.effect.setParameter(AmpSimulator::kStereo, 0.0f);
    rig.effect.setParameter(AmpSimulator::kDrive, 0.6f);
    rig.effect.prepare(&rig.stream);
    const auto left = toneSine(220.0, 0.5f, 4410, 44100.0f);
    const auto right = toneSine(1300.0, 0.9f, 4410, 44100.0f);
    const Stereo out = rig.run({left, right});
    ToneRig<AmpSimulator> same;
    same.effect.setParameter(AmpSimulator::kStereo, 0.0f);
    same.effect.setParameter(AmpSimulator::kDrive, 0.6f);
    same.effect.prepare(&same.stream);
    // The reference run has a silent right input and otherwise identical settings, so any leak
    // from the right channel would break the exact match.
    const Stereo reference = same.run({left, std::vector<float>(left.size(), 0.0f)});
    EXPECT_EQ(out.left, out.right);
    EXPECT_EQ(reference.left, out.left); // the right input is never read
    EXPECT_GT(peakOf(out.left, 441), 1e-3f);
}

TEST(AmpSimulatorTest, ACabinetChangeWritesItsRowsAndSetsTheOutputAtOnce) {
    ToneRig<AmpSimulator> rig;
    const float radio = 1.0f; // index 10
    rig.effect.setParameter(AmpSimulator::kCabModel, radio);
    // The model's twelve values lie in the same order as the parameters from kLowF on, which lets
    // the loop compare them by offset.
    const float* model = AmpSimulator::cabinetModel(10);
    for (int i = 0; i < 12; ++i)
        EXPECT_EQ(model[i], rig.effect.getParameter(AmpSimulator::kLowF + i)) << i;
    // A cabinet change skips the ramp, so current gain and target already agree and the next part
    // starts from a settled value.
    EXPECT_EQ(rig.effect.getOutputGainTarget(), rig.effect.getOutputGain());

    // Output and Trim ramp.
    const float before = rig.effect.getOutputGain();
    rig.effect.setParameter(AmpSimulator::kOutput, 1.0f);
    EXPECT_EQ(before, rig.effect.getOutputGain());
    // 64 samples are fewer than the ramp needs, which leaves the gain strictly between its old
    // value and the target.
    rig.runMono(std::vector<float>(64, 0.1f));
    EXPECT_GT(rig.effect.getOutputGain(), before);
    EXPECT_LT(rig.effect.getOutputGain(), rig.effect.getOutputGainTarget());
    const float mid = rig.effect.getOutputGain();
    rig.effect.setParameter(AmpSimulator::kTrim, 1.0f);
    EXPECT_EQ(mid, rig.effect.getOutputGain());
}

TEST(AmpSimulatorTest, BassAtTheMiddleCuts) {
    struct Case {
        float bass, gain, cornerHz;
    };
    // Exactly 0.5 still belongs to the cutting half, with gain -1 and the corner down from 270 to
    // 20 Hz. Just above it the gain restarts near 0 and the corner jumps to 150 Hz.
    for (const Case& c : {Case{0.5f, -1.0f, 20.0f}, Case{0.0f, -1.0f, 270.0f}, Case{0.5001f, 0.0004f, 150.0f},
                          Case{1.0f, 3.0f, 150.0f}}) {
        SCOPED_TRACE(c.bass);
        ToneRig<AmpSimulator> rig;
        rig.effect.setParameter(AmpSimulator::kBass, c.bass);
        EXPECT_NEAR(c.gain, rig.effect.getBassGain(), 1e-3f);
        EXPECT_FLOAT_EQ(onePoleCoefficient(c.cornerHz / 44100.0f), rig.effect.getBassCoefficient());
    }
}

TEST(AmpSimulatorTest, EveryModelRendersFiniteAndBoundedAtFullDrive) {
    for (int model = 0; model < AmpSimulator::kNumModels; ++model) {
        SCOPED_TRACE(model);
        ToneRig<AmpSimulator> rig;
        // Model i is selected by i / 10, so index 10 is the parameter's top value of 1.
        rig.effect.setParameter(AmpSimulator::kCabModel, static_cast<float>(model) / 10.0f);
        rig.effect.setParameter(AmpSimulator::kDrive, 1.0f);
        rig.effect.setParameter(AmpSimulator::kSoftClip, 1.0f);
        rig.effect.setParameter(AmpSimulator::kTopBoost, 1.0f);
        rig.effect.setParameter(AmpSimulator::kBias, 1.0f);
        rig.effect.prepare(&rig.stream);
        // 8820 samples are 0.2 s, or 22 cycles at 110 Hz, with drive, soft clip, top boost and
        // bias all at maximum.
        const Stereo out = rig.runMono(toneSine(110.0, 1.0f, 8820, 44100.0f));
        for (const float v : out.left)
            ASSERT_TRUE(std::isfinite(v));
        EXPECT_LT(peakOf(out.left), 4.0f);
    }
}

} // namespace ZORV_TEST_FILE
