// The dynamic delay on its own stream: ducking by the input's envelope, the plain delay with
// both envelope controls centred, feedback and routing, texts and the crossfade of a change.
#include "dsp/effects/delays/DynamicDelay.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "dsp/effects/delays/Delay.h"
#include "tests/support/LibraryEffectRig.h"
#include "tests/support/TestFileNamespace.h"

namespace ZORV_TEST_FILE {

using namespace Vantor::Q6Z;
using zorv::test::StereoSignal;

namespace {

using DynamicRig = zorv::test::LibraryEffectRig<DynamicDelay>;

void settleDynamic(DynamicRig& rig) {
    rig.prepare();
    rig.silence(44100);
}

} // namespace

TEST(DynamicDelay, DefaultsDuckTheEchoesUnderTheInput) {
    DynamicRig rig;
    settleDynamic(rig);
    // One second of a 0.5 sine, then silence: while it plays (envelope about 0.5, far above
    // 0.1) only the dry signal is heard; once it stops and the envelope falls, the echoes return.
    StereoSignal in(44100 * 3);
    const StereoSignal tone = StereoSignal::sine(44100, 220.0, 0.5f, 44100.0);
    std::copy(tone.left.begin(), tone.left.end(), in.left.begin());
    in.right = in.left;
    const StereoSignal out = rig.run(in);
    float wetWhilePlaying = 0.0f;
    for (size_t i = 30000; i < 44100; ++i)
        wetWhilePlaying = std::max(wetWhilePlaying, std::fabs(out.left[i] - 0.75f * in.left[i]));
    EXPECT_LT(wetWhilePlaying, 1e-3f);
    EXPECT_GT(zorv::test::peakOf(out.left, 44100 + 22050, 44100 * 2), 0.05f);
}

TEST(DynamicDelay, CentredEnvelopeControlsGiveThePlainDelay) {
    for (const float mode : {0.0f, 0.5f, 1.0f}) {
        SCOPED_TRACE(mode);
        DynamicRig dynamic;
        zorv::test::LibraryEffectRig<Delay> plain;
        dynamic.set(DynamicDelay::kEnvFbk, 0.5f);
        dynamic.set(DynamicDelay::kEnvMix, 0.5f);
        // Both at the dynamic delay's feedback and mix (their defaults differ).
        plain.set(Delay::kFeedback, dynamic.effect.getParameter(DynamicDelay::kFeedback));
        plain.set(Delay::kMix, dynamic.effect.getParameter(DynamicDelay::kMix));
        for (const int64_t row : {int64_t{0}, int64_t{4}}) {
            dynamic.set(row, row == 0 ? mode : 0.2f);
            plain.set(row, row == 0 ? mode : 0.2f);
        }
        dynamic.prepare();
        plain.prepare();
        const StereoSignal noise = StereoSignal::noise(44100 * 2, 0.5f);
        const StereoSignal a = dynamic.run(noise), b = plain.run(noise);
        EXPECT_EQ(a.left, b.left);
        EXPECT_EQ(a.right, b.right);
    }
}

TEST(DynamicDelay, StereoFeedbackAndCrossEchoes) {
    DynamicRig rig;
    rig.set(DynamicDelay::kMode, 0.5f);
    rig.set(DynamicDelay::kRatio, 0.0f);
    rig.set(DynamicDelay::kFeedback, 1.0f);
    EXPECT_FLOAT_EQ(0.95f, rig.effect.echoLine().target.feedbackRight);
    EXPECT_NEAR(0.975f, rig.effect.echoLine().target.feedbackLeft, 0.0005f);

    DynamicRig cross;
    cross.set(DynamicDelay::kMode, 1.0f);
    cross.set(DynamicDelay::kEnvFbk, 0.5f);
    cross.set(DynamicDelay::kEnvMix, 0.5f);
    settleDynamic(cross);
    const StereoSignal out = cross.run(StereoSignal::click(22050 * 2 + 100, 1.0f, 0.0f), 64, 5);
    EXPECT_EQ((std::vector<size_t>{22050}), zorv::test::echoFrames(out.right, 0.01f));
    EXPECT_EQ((std::vector<size_t>{0, 44100}), zorv::test::echoFrames(out.left, 0.01f));
}

TEST(DynamicDelay, TimeTexts) {
    DynamicRig rig;
    rig.set(DynamicDelay::kSync, 0.0f);
    char text[72];
    const xrParameterType* type = rig.effect.getParameterInfo(DynamicDelay::kTime)->type;
    type->valueWithUnit(text, sizeof text, 0.5f);
    EXPECT_STREQ("1.00 s", text);
    type->valueWithUnit(text, sizeof text, 0.25f);
    EXPECT_STREQ("251 ms", text);
    EXPECT_TRUE(rig.effect.setProperty(DynamicDelay::kSyncOffProperty, nullptr, 0));
    EXPECT_FALSE(rig.effect.setProperty(1, nullptr, 0));
}

TEST(DynamicDelay, AnyChangeStartsACrossfadeOfAboutOneOverK) {
    DynamicRig rig;
    settleDynamic(rig);
    rig.set(DynamicDelay::kWidth, rig.effect.getParameter(DynamicDelay::kWidth)); // alters nothing
    int frames = 0;
    while (rig.effect.echoLine().isCrossfading() && frames < 44100) {
        rig.silence(64, 64);
        frames += 64;
    }
    EXPECT_NEAR(44100.0 / 32.0, frames, 64.0);
}

} // namespace ZORV_TEST_FILE
