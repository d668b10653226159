// The stereo tools: StereoWidth and StereoPanTrim, each a matrix of the two inputs, checked on
// a table of settings against the matrix they must give.
#include <gtest/gtest.h>

#include <functional>

#include "dsp/effects/eq_tone_distortion/StereoPanTrim.h"
#include "dsp/effects/eq_tone_distortion/StereoWidth.h"
#include "tests/dsp/effects/eq_tone_distortion/EqToneTestRig.h"
#include "tests/support/TestFileNamespace.h"

namespace ZORV_TEST_FILE {

using namespace Vantor::Q6Z;
using zorv::test::eqtone::EffectRig;

namespace {

// Each setting is a parameter index with its value from 0 to 1, and an empty list leaves the
// effect at its defaults. The name is printed with a failing frame, to tell which row of the table
// broke.
struct MatrixCase {
    const char* name;
    std::vector<std::pair<int, float>> settings;
    // Expected left and right outputs of one input frame.
    std::function<float(float, float)> left, right;
};

// Applies the settings before prepare, because the comparison starts at frame 0 and leaves no time
// for a parameter to glide to its value.
template <class T>
void checkMatrix(const MatrixCase& c, float tolerance) {
    EffectRig<T> rig;
    for (const auto& [index, value] : c.settings)
        rig.effect.setParameter(index, value);
    rig.effect.prepare(&rig.stream);
    // The right channel is the left one reversed, so the two differ. With equal channels, l, r and
    // (l + r) / 2 would be the same number and a wrong matrix would pass.
    std::vector<float> left = zorv::test::whiteNoise(2048), right = left;
    std::reverse(right.begin(), right.end());
    // render overwrites its buffers, so the inputs are kept for computing the expected outputs.
    const std::vector<float> inL = left, inR = right;
    rig.render(left, right);
    for (size_t i = 0; i < left.size(); ++i) {
        ASSERT_NEAR(left[i], c.left(inL[i], inR[i]), tolerance) << c.name << " frame " << i;
        ASSERT_NEAR(right[i], c.right(inL[i], inR[i]), tolerance) << c.name << " frame " << i;
    }
}

} // namespace

TEST(StereoWidthTest, WidthMatrices) {
    // Width scales the side signal (l - r) / 2 and leaves the middle (l + r) / 2 alone: 0 gives
    // mono and 1 doubles the side. For l = 1 and r = 0 the doubled side gives 0.5 + 1 = 1.5 on the
    // left and 0.5 - 1 = -0.5 on the right. Panned fully left, the left channel rises by the
    // square root of 2. The top of the level row is a factor of 4, which is 12.04 dB.
    const MatrixCase cases[] = {
        {"defaults", {}, [](float l, float) { return l; }, [](float, float r) { return r; }},
        {"width 0", {{StereoWidth::kWidth, 0.0f}}, [](float l, float r) { return (l + r) / 2; },
         [](float l, float r) { return (l + r) / 2; }},
        {"bands 0", {{StereoWidth::kLow, 0.0f}, {StereoWidth::kMid, 0.0f}, {StereoWidth::kHigh, 0.0f}},
         [](float l, float r) { return (l + r) / 2; }, [](float l, float r) { return (l + r) / 2; }},
        {"width 200", {{StereoWidth::kWidth, 1.0f}}, [](float l, float r) { return (3 * l - r) / 2; },
         [](float l, float r) { return (3 * r - l) / 2; }},
        {"pan left", {{StereoWidth::kPanTrim, 0.0f}}, [](float l, float) { return 1.41421f * l; },
         [](float, float) { return 0.0f; }},
        {"level +12", {{StereoWidth::kLevelTrim, 1.0f}}, [](float l, float) { return 4 * l; },
         [](float, float r) { return 4 * r; }},
    };
    // The tolerance has to be wider than for StereoPanTrim: the constant 1.41421 alone is about
    // 3.6e-6 away from the square root of 2.
    for (const MatrixCase& c : cases)
        checkMatrix<StereoWidth>(c, 2e-4f);
}

TEST(StereoWidthTest, DelayedRightChannelAndItsGlide) {
    EffectRig<StereoWidth> rig;
    rig.effect.setParameter(StereoWidth::kDelay, 1.0f);
    rig.effect.prepare(&rig.stream);
    // A delay set before prepare is in force at once, with no glide from the default.
    EXPECT_EQ(rig.effect.currentDelay(), 352.0f);
    // The response is 1024 frames long so that the pulse at 352 fits in it. A value of 1 there and
    // 0 at the start shows that the right channel is moved as a whole, with no undelayed part
    // left.
    const auto h = rig.impulse(1, 1, 1024);
    EXPECT_NEAR(h[352], 1.0, 1e-6);
    EXPECT_NEAR(h[0], 0.0, 1e-6);
    // A change glides: after one block the delay has moved only part of the way.
    rig.effect.setParameter(StereoWidth::kDelay, 0.5f);
    // The input is silence, since only the delay's position is read. No prepare follows the
    // change, so the delay has to be strictly between its old value of 352 and 88, a quarter of
    // it, after 64 frames.
    std::vector<float> left(64), right(64);
    rig.render(left, right);
    EXPECT_LT(rig.effect.currentDelay(), 352.0f);
    EXPECT_GT(rig.effect.currentDelay(), 88.0f);
}

// The allpass frequency type built at start-up reads "Off" (as its unit, with an empty value)
// at the top of its 63 .. 16000 Hz range and as the plain exponential type elsewhere.
TEST(StereoWidthTest, AllpassFrequencyTypeReadsOffAtTheTop) {
    const auto& allpass = StereoWidth::allpassFrequencyType();
    const auto& plain = StereoWidth::plainAllpassFrequencyType();
    EXPECT_EQ(8, allpass.getKind());
    char text[32], expected[32];
    // At the top the value text is empty and the word sits in the unit, so the two joined together
    // read just "Off".
    allpass.valueText(text, sizeof text, 1.0f);
    EXPECT_STREQ("", text);
    allpass.unitText(text, sizeof text, 1.0f);
    EXPECT_STREQ("Off", text);
    // 0.99 is included to show that "Off" belongs to the very top and does not begin a little
    // below it.
    for (const float x : {0.0f, 0.5f, 0.99f}) {
        allpass.valueWithUnit(text, sizeof text, x);
        plain.valueWithUnit(expected, sizeof expected, x);
        EXPECT_STREQ(expected, text) << x;
        EXPECT_FLOAT_EQ(plain.normalisedToPlain(x), allpass.normalisedToPlain(x));
    }
    EXPECT_FLOAT_EQ(63.0f, plain.normalisedToPlain(0.0f));
    EXPECT_FLOAT_EQ(16000.0f, plain.normalisedToPlain(1.0f));
}

TEST(StereoPanTrimTest, PanMatrices) {
    // The pan is linear: at 0.5 an input goes to both sides at half its amplitude. The inverted
    // case flips only the left input's path to the left output: l = 0.4 and r = 0.2 give -0.2 on
    // the left and 0.2 + 0.2 = 0.4 on the right. A level of 0 has to silence its channel
    // completely, while the other channel keeps its gain.
    const MatrixCase cases[] = {
        {"defaults", {}, [](float l, float) { return l; }, [](float, float r) { return r; }},
        {"swap", {{StereoPanTrim::kPanL, 1.0f}, {StereoPanTrim::kPanR, 0.0f}}, [](float, float r) { return r; },
         [](float l, float) { return l; }},
        {"mono", {{StereoPanTrim::kPanL, 0.5f}, {StereoPanTrim::kPanR, 0.5f}},
         [](float l, float r) { return (l + r) / 2; }, [](float l, float r) { return (l + r) / 2; }},
        {"L>L inverted", {{StereoPanTrim::kPanL, 0.5f}, {StereoPanTrim::kPhaseLL, 1.0f}},
         [](float l, float) { return -l / 2; }, [](float l, float r) { return l / 2 + r; }},
        {"level +12", {{StereoPanTrim::kLevelL, 1.0f}}, [](float l, float) { return 4 * l; },
         [](float, float r) { return r; }},
        {"level off", {{StereoPanTrim::kLevelR, 0.0f}}, [](float l, float) { return l; },
         [](float, float) { return 0.0f; }},
    };
    for (const MatrixCase& c : cases)
        checkMatrix<StereoPanTrim>(c, 1e-6f);
}

// Runs the same input through the effect in three ways and demands bit-equal results, so the
// grouping of frames must not change even the rounding. The rig is not prepared again in between,
// so no pass may leave anything behind that alters the next.
TEST(StereoPanTrimTest, FourFramePathEqualsOneFramePath) {
    EffectRig<StereoPanTrim> rig;
    rig.effect.setParameter(StereoPanTrim::kPanL, 0.3f);
    rig.effect.setParameter(StereoPanTrim::kLevelR, 0.7f);
    rig.effect.setParameter(StereoPanTrim::kPhaseRL, 1.0f);
    rig.effect.prepare(&rig.stream);
    // 1027 is 4 * 256 + 3, so the path that takes four frames at a time also has three left over
    // at the end.
    const std::vector<float> inL = zorv::test::whiteNoise(1027);
    std::vector<float> inR = inL;
    std::reverse(inR.begin(), inR.end());
    // Separate buffers (four frames at a time), in place, and one frame per call.
    std::vector<float> outL(inL.size()), outR(inL.size());
    {
        float* in[2] = {const_cast<float*>(inL.data()), inR.data()};
        float* out[2] = {outL.data(), outR.data()};
        uint64_t status = 0;
        rig.effect.process(in, out, static_cast<int>(inL.size()), &status, 0);
    }
    // With shared buffers, both inputs of a frame have to be read before either output is written,
    // or the right output would be mixed from an already changed left sample.
    std::vector<float> placeL = inL, placeR = inR;
    {
        float* io[2] = {placeL.data(), placeR.data()};
        uint64_t status = 0;
        rig.effect.process(io, io, static_cast<int>(inL.size()), &status, 0);
    }
    std::vector<float> oneL = inL, oneR = inR;
    // The block size of 1 leaves no group of four to form, which makes this pass the reference for
    // the other two.
    rig.render(oneL, oneR, 1);
    EXPECT_EQ(outL, oneL);
    EXPECT_EQ(outR, oneR);
    EXPECT_EQ(placeL, oneL);
    EXPECT_EQ(placeR, oneR);
}

} // namespace ZORV_TEST_FILE
