/*
 * Checks how a mixer turns level, pan, send and output settings into gains, and how mix applies
 * them to audio. Setting a parameter changes a target gain, and mix moves the current gain towards
 * it while adding the input to a send bus, a mix bus or the host outputs. MixerRig prepares the
 * stream manager, starts a block and attaches the mixer, in that order, before a test may mix. The
 * last tests cover the peak meter and the types that show decibels and output names.
 */
#include "dsp/parts/patch/Q6SendAndOutput.h"
#include "dsp/parts/patch/Q6MixerTypes.h"
#include "dsp/parts/patch/Q6StreamManager.h"

#include "tests/support/TestFileNamespace.h"
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace ZORV_TEST_FILE {

using namespace Vantor::Q6Z;
using M = Q6SendAndOutput;

namespace {

// The gain of one side when the pan is fully over, against about 1.0 for both sides at the centre.
constexpr float kSqrt2 = 1.4142137f;
// The length of every buffer, so offset plus length of a mix call must not exceed 512.
constexpr int kBlock = 512;

// A stereo host with its outputs, a stream manager and a mixer attached to it.
struct MixerRig {
    // The ramp is the share of the distance covered per sample, so the default reaches the target
    // in 512 samples. All inputs are 1.0, which makes each output sample equal to the gain applied
    // to it.
    explicit MixerRig(float ramp = 1.0f / 512.0f) {
        for (auto& c : out)
            c.assign(kBlock, 0.0f);
        for (auto& c : in)
            c.assign(kBlock, 1.0f);
        for (int c = 0; c < 8; ++c) {
            // These point into the vectors, which must not be resized afterwards.
            outPointers[c] = out[c].data();
            inPointers[c] = in[c].data();
        }
        streams.prepare(kBlock, 2);
        streams.beginBlock(nullptr, outPointers, kBlock, 0);
        mixer.attach(&streams, nullptr, ramp);
    }
    float target(int gain) const { return mixer.getTargetGain(gain); }
    std::vector<float> out[8];
    std::vector<float> in[8];
    float* outPointers[8] = {};
    float* inPointers[8] = {};
    Q6StreamManager streams;
    Q6SendAndOutput mixer;
};

struct PanCase {
    float pan;
    float left;
    float right;
};

} // namespace

TEST(Q6SendAndOutputMixer, OutputTargetsFollowLevelPanAndOutput) {
    MixerRig rig;
    rig.mixer.setParameter(M::kOutput, outputSelectionType().indexToNormalised(1)); // "Out 1"
    rig.mixer.attach(&rig.streams, nullptr, 1.0f / 512.0f);
    EXPECT_EQ(1, rig.mixer.getOutputBus());
    // The pan law's 0.8284 gives the centre 1.0 to about 1e-5.
    EXPECT_NEAR(1.0f, rig.target(M::kLeft), 1e-4f);
    EXPECT_NEAR(1.0f, rig.target(M::kRight), 1e-4f);
    EXPECT_FLOAT_EQ(1.0f, rig.target(M::kCentre));

    // The pan law adds (p - p * p) * 0.8284 to each side's linear share and scales by the square
    // root of 2. For p = 0.25 that is 0.1875 * 0.8284 = 0.155325, so left is about 1.2803 and
    // right about 0.5732.
    const float f = (0.25f - 0.0625f) * 0.8284f;
    const PanCase cases[] = {
        {0.0f, kSqrt2, 0.0f},
        {1.0f, 0.0f, kSqrt2},
        {0.25f, (0.75f + f) * kSqrt2, (0.25f + f) * kSqrt2},
    };
    for (const PanCase& c : cases) {
        rig.mixer.setParameter(M::kPan, c.pan);
        EXPECT_NEAR(c.left, rig.target(M::kLeft), 1e-6f) << c.pan;
        EXPECT_NEAR(c.right, rig.target(M::kRight), 1e-6f) << c.pan;
    }
    EXPECT_NEAR(0.155325f, f, 1e-6f);

    // Outputs off: no output; a level change then leaves the post-fader sends alone.
    rig.mixer.setParameter(M::kSendOn, 1.0f);
    // Counted from kSendOn, a send's settings are its switch at 0, pre-fader at 1 and amount at 2.
    rig.mixer.setParameter(M::kSendOn + 2, 0.5f);
    EXPECT_FLOAT_EQ(0.5f, rig.target(M::kSend1));
    rig.mixer.setParameter(M::kOutputsEnabled, 0.0f);
    EXPECT_EQ(0.0f, rig.target(M::kLeft));
    EXPECT_EQ(0.0f, rig.target(M::kCentre));
    rig.mixer.setParameter(M::kLevel, 0.25f);
    // A recalculated send would be 0.25 * 0.5 = 0.125; it stays at 0.5 while the outputs are off.
    EXPECT_FLOAT_EQ(0.5f, rig.target(M::kSend1));
}

TEST(Q6SendAndOutputMixer, SendGainsFollowLevelPreAndTheSendsSwitch) {
    MixerRig rig;
    rig.mixer.setParameter(M::kLevel, 0.8f);
    rig.mixer.setParameter(M::kSendOn, 1.0f);
    rig.mixer.setParameter(M::kSendOn + 2, 0.5f);
    // Post-fader, the send follows the level: 0.8 * 0.5 = 0.4. Pre-fader below, the level drops
    // out and 0.5 remains.
    EXPECT_FLOAT_EQ(0.4f, rig.target(M::kSend1));
    rig.mixer.setParameter(M::kSendOn + 1, 1.0f);
    EXPECT_FLOAT_EQ(0.5f, rig.target(M::kSend1));
    rig.mixer.setParameter(M::kSendsEnabled, 0.0f);
    EXPECT_EQ(0.0f, rig.target(M::kSend1));
    EXPECT_EQ(0.0f, rig.target(M::kSend1 + 3)); // never switched on
}

TEST(Q6SendAndOutputMixer, GainsRampByTheCoefficientAcrossBlocks) {
    MixerRig rig;
    rig.mixer.setParameter(M::kOutput, outputSelectionType().indexToNormalised(1));
    rig.mixer.setParameter(M::kOutputsEnabled, 0.0f); // target 0 from current 1
    rig.mixer.mix(rig.inPointers, 256, 0, 2, nullptr);
    // 256 samples at 1/512 cover half the distance, from 1 to 0.5. The next 256 cover half of what
    // is left, giving 0.25, so the result depends on how a block is split.
    EXPECT_NEAR(0.5f, rig.mixer.getCurrentGain(M::kLeft), 1e-4f);
    // The ramp went out sample by sample: the first sample at 1, the last near 0.5.
    EXPECT_NEAR(1.0f, rig.out[0][0], 1e-4f);
    EXPECT_NEAR(0.5f + 1.0f / 512.0f, rig.out[0][255], 1e-4f);
    rig.mixer.mix(rig.inPointers, 256, 256, 2, nullptr);
    EXPECT_NEAR(0.25f, rig.mixer.getCurrentGain(M::kLeft), 1e-4f);

    // One call of 512 samples covers the whole distance and must land exactly on 0.
    MixerRig whole;
    whole.mixer.setParameter(M::kOutput, outputSelectionType().indexToNormalised(1));
    whole.mixer.setParameter(M::kOutputsEnabled, 0.0f);
    whole.mixer.mix(whole.inPointers, 512, 0, 2, nullptr);
    EXPECT_EQ(0.0f, whole.mixer.getCurrentGain(M::kLeft));
}

TEST(Q6SendAndOutputMixer, ZeroChannelsSnapsAndSendsRampIntoTheirBus) {
    MixerRig rig;
    rig.mixer.setParameter(M::kOutput, outputSelectionType().indexToNormalised(1));
    rig.mixer.setParameter(M::kSendOn, 1.0f);
    rig.mixer.setParameter(M::kSendOn + 2, 1.0f); // send 1 target 1, current 0
    // With zero channels no audio is written, but the current gains jump to their targets.
    rig.mixer.mix(rig.inPointers, 256, 0, 0, nullptr);
    EXPECT_EQ(1.0f, rig.mixer.getCurrentGain(M::kSend1));
    for (const auto& c : rig.out)
        EXPECT_EQ(0.0f, c[10]);

    MixerRig ramp;
    ramp.mixer.setParameter(M::kSendOn, 1.0f);
    ramp.mixer.setParameter(M::kSendOn + 2, 1.0f);
    ramp.mixer.mix(ramp.inPointers, 256, 0, 2, nullptr);
    float** bus = ramp.streams.getSendBus(0, 2);
    EXPECT_EQ(0.0f, bus[0][0]);
    // The send rises from 0 by 1/512 per sample, so sample 255 has 255/512 and the gain carried to
    // the next block is 0.5.
    EXPECT_NEAR(255.0f / 512.0f, bus[1][255], 1e-5f);
    EXPECT_NEAR(0.5f, ramp.mixer.getCurrentGain(M::kSend1), 1e-5f);
    // No parent and output "None": nothing reaches the host outputs.
    EXPECT_EQ(0.0f, ramp.out[0][255]);
}

TEST(Q6SendAndOutputMixer, OutputMapsSurroundChannelsAndMarksTheParent) {
    MixerRig rig;
    bool marker = false;
    rig.mixer.setParameter(M::kPan, 0.0f); // left 1.414, right 0, centre 1
    // Attached again after the pan change so that the current gains start at the new targets;
    // otherwise sample 3, checked below, would still be on the ramp.
    rig.mixer.attach(&rig.streams, &marker, 1.0f / 512.0f);
    rig.mixer.mix(rig.inPointers, 16, 0, 8, nullptr); // output 0 with a marker: mix bus 0
    EXPECT_TRUE(marker);
    float** bus = rig.streams.getMixBus(0);
    // Channels 0, 2 and 6 take the left gain, 1, 3 and 7 the right, and 4 and 5 the centre gain,
    // which pan does not change.
    const float expected[8] = {kSqrt2, 0.0f, kSqrt2, 0.0f, 1.0f, 1.0f, kSqrt2, 0.0f};
    for (int c = 0; c < 8; ++c)
        EXPECT_NEAR(expected[c], bus[c][3], 1e-6f) << c;
}

TEST(Q6SendAndOutputMixer, MeterPeakLooksAtDoublingPositions) {
    // Of these 8 samples only positions 2 and 4 count, so the peak is the absolute value of -0.5.
    // A 9 in the result would mean another position was read.
    const float samples[8] = {9.0f, 9.0f, 0.25f, 9.0f, -0.5f, 9.0f, 9.0f, 9.0f};
    float peak = 0.0f;
    Q6SendAndOutput::meterPeak(samples, 8, peak);
    EXPECT_EQ(0.5f, peak);
    float kept = 0.75f;
    Q6SendAndOutput::meterPeak(samples, 8, kept);
    EXPECT_EQ(0.75f, kept);
    float tiny = 0.0f;
    // With 2 samples, position 2 is already past the end, so the peak stays as it was.
    Q6SendAndOutput::meterPeak(samples, 2, tiny);
    EXPECT_EQ(0.0f, tiny);
}

TEST(Q6LinDbType, ReadsAndShowsDecibelsOfALinearGain) {
    const xrParameterTypeLin_dB& type = linDbType();
    // -6 dB is 10^(-6/20), about 0.501. Very low values become exactly 0, values above 0 dB stop
    // at 1, and a text without a number keeps the value passed in.
    EXPECT_NEAR(0.501f, type.textToNormalised("-6", 1.0f), 0.001f);
    EXPECT_EQ(0.0f, type.textToNormalised("-120", 1.0f));
    EXPECT_EQ(1.0f, type.textToNormalised("+3", 0.5f));
    EXPECT_NEAR(0.5f, type.textToNormalised("no number", 0.5f), 1e-6f);
    char text[72];
    const std::pair<float, const char*> shown[] = {{0.5f, "-6.0"}, {1.0f, "0.0"}, {0.0f, "-Inf"}};
    for (const auto& [x, expected] : shown) {
        type.valueText(text, sizeof text, x);
        EXPECT_STREQ(expected, text) << x;
    }
    int count = 0;
    const char* const* options = outputListType().getOptions(count);
    // Entry 0 is the special choice, "None" or "Patch", so in both lists index n is output n, up
    // to 32.
    ASSERT_EQ(33, count);
    EXPECT_STREQ("None", options[0]);
    EXPECT_STREQ("Out 32", options[32]);
    options = outputSelectionType().getOptions(count);
    ASSERT_EQ(33, count);
    EXPECT_STREQ("Patch", options[0]);
    EXPECT_STREQ("Out 1", options[1]);
}

} // namespace ZORV_TEST_FILE
