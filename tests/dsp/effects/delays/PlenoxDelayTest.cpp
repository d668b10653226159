// The ping-pong delay on its own stream: the input unchanged at the defaults, the bounce of the
// echoes, the mix law, the loop gain, the synced and free lengths, the clear request and the
// typed time.
#include "dsp/effects/delays/PlenoxDelay.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "tests/support/LibraryEffectRig.h"
#include "tests/support/TestFileNamespace.h"

namespace ZORV_TEST_FILE {

using namespace Vantor::Q6Z;
using zorv::test::StereoSignal;

namespace {

using PlenoxRig = zorv::test::LibraryEffectRig<PlenoxDelay>;

void settlePlenox(PlenoxRig& rig) {
    rig.prepare();
    rig.silence(44100);
}

std::string plenoxTimeText(const PlenoxDelay& delay, float x) {
    char text[72];
    delay.getParameterInfo(PlenoxDelay::kTime)->type->valueWithUnit(text, sizeof text, x);
    return text;
}

} // namespace

TEST(PlenoxDelay, DefaultsPassTheInput) {
    PlenoxRig rig;
    EXPECT_EQ("8D ", plenoxTimeText(rig.effect, rig.effect.getParameter(PlenoxDelay::kTime)));
    const StereoSignal in = StereoSignal::noise(44100, 0.5f);
    const StereoSignal out = rig.run(in, 100, 3);
    EXPECT_EQ(in.left, out.left);
    EXPECT_EQ(in.right, out.right);
}

// A burst followed by silence flagged as silent input (as a patch sends it): the echoes still
// come, at the default time and at the longest free one.
TEST(PlenoxDelay, EchoesOutlastASilentInput) {
    for (const float time : {-1.0f, 1.0f}) {
        PlenoxRig rig(32000.0f, 256);
        rig.flagSilentInput = true;
        rig.set(PlenoxDelay::kMix, 0.5f);
        if (time > 0.0f) {
            rig.set(PlenoxDelay::kSync, 0.0f);
            rig.set(PlenoxDelay::kTime, time);
        }
        settlePlenox(rig);
        const float seconds = time > 0.0f ? 6.0f : 0.375f;
        StereoSignal in(static_cast<size_t>((seconds + 0.2f) * 32000.0f));
        const StereoSignal burst = StereoSignal::noise(1600, 0.5f);
        std::copy(burst.left.begin(), burst.left.end(), in.left.begin());
        std::copy(burst.right.begin(), burst.right.end(), in.right.begin());
        const StereoSignal out = rig.run(in, 256);
        EXPECT_GT(zorv::test::peakOf(out.right, static_cast<size_t>(seconds * 32000.0f) - 100), 0.05f) << time;
        EXPECT_EQ(0u, rig.lastStatus & kOutputSilent) << time;
    }
}

TEST(PlenoxDelay, EchoesBounceRightThenLeft) {
    PlenoxRig rig;
    rig.set(PlenoxDelay::kMix, 0.5f);
    rig.set(PlenoxDelay::kHighCut, 1.0f);
    rig.set(PlenoxDelay::kLowCut, 0.0f);
    settlePlenox(rig);
    // "8D": t = 1.5 × 22,050 frames; the right tap lies n = int(t / 2) back, the left int(t).
    const size_t n = 16537, twice = 33075;
    const StereoSignal out = rig.run(StereoSignal::click(twice + n + 200, 1.0f, 1.0f));
    EXPECT_FLOAT_EQ(0.75f, out.left[0]);
    EXPECT_EQ((std::vector<size_t>{0, n, twice + n}), zorv::test::echoFrames(out.right, 0.01f));
    EXPECT_EQ((std::vector<size_t>{0, twice}), zorv::test::echoFrames(out.left, 0.01f));
    EXPECT_NEAR(0.25f, out.right[n], 0.002f);
    EXPECT_NEAR(0.25f, out.left[twice], 0.002f);
    EXPECT_NEAR(0.25f * 0.6272f, out.right[twice + n], 0.003f); // the loop feeds the left tap back
}

TEST(PlenoxDelay, LoopGainAndLengths) {
    PlenoxRig full;
    full.set(PlenoxDelay::kFeedback, 1.0f);
    settlePlenox(full);
    EXPECT_FLOAT_EQ(0.98f, full.effect.currentFeedback());

    PlenoxRig slow(44100.0f, 128, 60.0);
    slow.set(PlenoxDelay::kTime, 1.0f); // "8/4": 16 s, halved to 8 s
    settlePlenox(slow);
    EXPECT_EQ(2 * 352800, slow.effect.leftOffset());
    EXPECT_EQ(2 * 176400 - 1, slow.effect.rightOffset());

    PlenoxRig free;
    free.set(PlenoxDelay::kSync, 0.0f);
    free.set(PlenoxDelay::kTime, 1.0f);
    settlePlenox(free);
    EXPECT_EQ(free.effect.lineCells(), free.effect.leftOffset()); // a 12 s loop
    EXPECT_EQ("6.00 s", plenoxTimeText(free.effect, 1.0f));
}

TEST(PlenoxDelay, PropertyEightClearsTheLine) {
    PlenoxRig rig;
    rig.set(PlenoxDelay::kMix, 1.0f);
    settlePlenox(rig);
    rig.run(StereoSignal::noise(4000, 0.5f));
    EXPECT_TRUE(rig.effect.setProperty(PlenoxDelay::kClearProperty, nullptr, 0));
    EXPECT_FALSE(rig.effect.setProperty(11, nullptr, 0));
    EXPECT_LT(zorv::test::peakOf(rig.silence(44100 * 2).left), 1e-5f);
}

TEST(PlenoxDelay, TypedTimeReadsAsTheMillisecondsShown) {
    PlenoxRig rig;
    rig.set(PlenoxDelay::kSync, 0.0f);
    EXPECT_EQ("1.16 s", plenoxTimeText(rig.effect, 0.44f));
    const xrParameterType* type = rig.effect.getParameterInfo(PlenoxDelay::kTime)->type;
    for (const float x : {0.0f, 0.05f, 0.3f, 0.44f, 0.9f, 1.0f}) {
        char text[72], again[72];
        type->valueWithUnit(text, sizeof text, x);
        type->valueWithUnit(again, sizeof again, type->textToNormalised(text, 0.5f));
        EXPECT_STREQ(text, again) << x;
    }
}

} // namespace ZORV_TEST_FILE
