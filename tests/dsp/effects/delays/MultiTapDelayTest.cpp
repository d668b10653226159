// The multi-tap delay on its own stream: the default taps and routing, synced lengths (also at
// tempos that give no length), the free delay's length, texts and typed text, a routing without a loop, full feedback, a tap at 0 %, a pan
// change without a click, the layouts and a call longer than the block size.
#include "dsp/effects/delays/MultiTapDelay.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>

#include "tests/support/LibraryEffectRig.h"
#include "tests/support/TestFileNamespace.h"

namespace ZORV_TEST_FILE {

using namespace Vantor::Q6Z;
using zorv::test::StereoSignal;

namespace {

using MultiTapRig = zorv::test::LibraryEffectRig<MultiTapDelay>;

constexpr int tapRowOf(int tap, int row) {
    return MultiTapDelay::kFirstTap + MultiTapDelay::kTapRows * tap + row;
}

// The line input fades in after prepare: a second of silence first.
void fadedIn(MultiTapRig& rig) {
    rig.silence(44100);
}

// `x` without the dry part (dry gain `dry` times `in`).
std::vector<float> wetOf(const std::vector<float>& x, const std::vector<float>& in, float dry) {
    std::vector<float> w(x.size());
    for (size_t i = 0; i < x.size(); ++i)
        w[i] = x[i] - dry * in[i];
    return w;
}

} // namespace

TEST(MultiTapDelay, DefaultsTapsAndRouting) {
    MultiTapRig rig;
    EXPECT_FLOAT_EQ(0.5f, rig.effect.getParameter(MultiTapDelay::kFeedback));
    EXPECT_FLOAT_EQ(0.25f, rig.effect.getParameter(MultiTapDelay::kMix));
    EXPECT_TRUE(rig.effect.percentTaps());
    EXPECT_FLOAT_EQ(0.75f * 44100.0f, rig.effect.masterDelay());
    EXPECT_FLOAT_EQ(0.495f, rig.effect.feedbackTarget());
    EXPECT_FLOAT_EQ(0.9375f, rig.effect.dryTarget());
    EXPECT_NEAR(0.292f, rig.effect.wetScale(), 0.001f);
    EXPECT_EQ(33075, rig.effect.fromDelay());
    EXPECT_EQ(0, rig.effect.toDelay());
    int64_t size = 0;
    EXPECT_NE(nullptr, rig.effect.getProperty(MultiTapDelay::kLoopProperty, size)); // tap 5 into the input
    fadedIn(rig);
    const StereoSignal in = StereoSignal::click(33075 + 1000, 0.5f, 0.5f, 0);
    const StereoSignal out = rig.run(in);
    const auto left = wetOf(out.left, in.left, 0.9375f), right = wetOf(out.right, in.right, 0.9375f);
    // Taps 1, 2 and 5 centred, tap 3 only left, tap 4 only right.
    const std::vector<size_t> expectedLeft = {8268, 12403, 20671, 33075};
    const std::vector<size_t> expectedRight = {8268, 12403, 24806, 33075};
    EXPECT_EQ(expectedLeft, zorv::test::echoFrames(left, 0.01f));
    EXPECT_EQ(expectedRight, zorv::test::echoFrames(right, 0.01f));
    EXPECT_NEAR(left[8268], right[8268], 1e-6f);
}

TEST(MultiTapDelay, SyncedLengths) {
    MultiTapRig rig(44100.0f, 128, 60.0);
    rig.set(MultiTapDelay::kTime, 1.0f); // "8/4": 8 s, halved once
    EXPECT_FLOAT_EQ(4.0f * 44100.0f, rig.effect.masterDelay());
    int64_t size = 0;
    EXPECT_EQ(nullptr, rig.effect.getProperty(MultiTapDelay::kFitsProperty, size));
    rig.set(MultiTapDelay::kTime, 12.0f / 16.0f); // "4/4" at 60 bpm: exactly 4 s, not halved
    EXPECT_FLOAT_EQ(4.0f * 44100.0f, rig.effect.masterDelay());
    EXPECT_NE(nullptr, rig.effect.getProperty(MultiTapDelay::kFitsProperty, size));
    EXPECT_EQ(8, size);
}

// The free master delay: 4 s x², floored at 0.4 ms; shown as that time (" ms" below a second,
// " s" from there); typed text in seconds, or in milliseconds above 4; hosts see 0 .. 4.
TEST(MultiTapDelay, FreeDelayLengthTextAndTypedText) {
    struct Case {
        float x;
        float frames;
        const char* text;
    };
    for (const Case c : {Case{0.5f, 44100.0f, "1.00  s"}, Case{0.25f, 11025.0f, "250  ms"},
                         Case{0.0f, 0.0004f * 44100.0f, "0  ms"}, Case{1.0f, 4.0f * 44100.0f, "4.00  s"},
                         Case{0.4998f, 0.4998f * 0.4998f * 4.0f * 44100.0f, "999  ms"}}) {
        SCOPED_TRACE(c.x);
        MultiTapRig rig;
        rig.set(MultiTapDelay::kSync, 0.0f);
        rig.set(MultiTapDelay::kTime, c.x);
        EXPECT_NEAR(c.frames, rig.effect.masterDelay(), 0.05f);
        const xrParameterType& type = *rig.effect.getParameterInfo(MultiTapDelay::kTime)->type;
        char text[72];
        type.valueWithUnit(text, sizeof text, c.x);
        EXPECT_STREQ(c.text, text);
        EXPECT_NEAR(c.x, type.textToNormalised(text, 0.9f), 1e-3f);
    }
    const xrParameterType& type = MultiTapDelay::freeDelayType();
    EXPECT_FLOAT_EQ(0.0f, type.normalisedToPlain(0.0f));
    EXPECT_FLOAT_EQ(4.0f, type.normalisedToPlain(1.0f));
    EXPECT_FLOAT_EQ(0.5f, type.textToNormalised("1", 0.9f));     // seconds
    EXPECT_FLOAT_EQ(0.5f, type.textToNormalised("1000", 0.9f));  // above 4: milliseconds
    EXPECT_FLOAT_EQ(1.0f, type.textToNormalised("9000", 0.9f));  // at most 4 s
    EXPECT_FLOAT_EQ(0.0f, type.textToNormalised("-2", 0.9f));
    EXPECT_FLOAT_EQ(0.9f, type.textToNormalised("soon", 0.9f));  // nothing read: kept
}

TEST(MultiTapDelay, TempoWithoutALengthUsesTheShortestTime) {
    for (const double bpm : {0.0, -60.0, std::numeric_limits<double>::quiet_NaN()}) {
        SCOPED_TRACE(bpm);
        MultiTapRig rig;
        rig.setTempo(bpm);
        EXPECT_NEAR(0.0004f * 44100.0f, rig.effect.masterDelay(), 0.01f);
        const StereoSignal out = rig.run(StereoSignal::noise(8192, 0.5f));
        for (const float v : out.left)
            ASSERT_TRUE(std::isfinite(v));
    }
}

TEST(MultiTapDelay, FromAShorterTapToALongerOneFormsNoLoop) {
    MultiTapRig rig;
    rig.set(MultiTapDelay::kFeedback, 1.0f);
    rig.set(MultiTapDelay::kFrom, 0.25f); // "Tap 2"
    rig.set(MultiTapDelay::kTo, 0.8f);    // "Tap 4"
    int64_t size = 0;
    EXPECT_EQ(nullptr, rig.effect.getProperty(MultiTapDelay::kLoopProperty, size));
    rig.prepare();
    fadedIn(rig);
    const StereoSignal in = StereoSignal::click(33075 * 4, 0.5f, 0.5f, 0);
    const StereoSignal out = rig.run(in);
    const auto wet = wetOf(out.left, in.left, rig.effect.dryTarget());
    // Every echo once (tap 5 hears the feedback once): after the longest tap only the tail of
    // the low cut's step response remains.
    EXPECT_GT(zorv::test::peakOf(wet, 0, 33075 + 10), 0.05f);
    EXPECT_LT(zorv::test::peakOf(wet, 33075 + 3000), 1e-3f);
    // The same click with tap 5 fed into the input repeats.
    MultiTapRig looped;
    looped.set(MultiTapDelay::kFeedback, 1.0f);
    looped.prepare();
    fadedIn(looped);
    const StereoSignal repeats = looped.run(in);
    EXPECT_GT(zorv::test::peakOf(wetOf(repeats.left, in.left, looped.effect.dryTarget()), 33075 + 3000), 0.05f);
}

TEST(MultiTapDelay, FullFeedbackDecays) {
    MultiTapRig rig;
    rig.set(MultiTapDelay::kFeedback, 1.0f);
    for (int t = 0; t < 4; ++t)
        rig.set(tapRowOf(t, MultiTapDelay::kTapOn), 0.0f);
    rig.set(MultiTapDelay::kTime, 4.0f / 16.0f); // "1/4T": a short loop
    rig.prepare();
    fadedIn(rig);
    const StereoSignal out = rig.run(StereoSignal::click(44100 * 6, 0.5f, 0.5f, 0));
    const auto heights = zorv::test::echoHeights(out.left, zorv::test::echoFrames(out.left, 0.001f, 1000));
    ASSERT_GT(heights.size(), 10u);
    for (const double ratio : zorv::test::repeatRatios({heights.begin() + 1, heights.end()})) {
        EXPECT_LT(ratio, 1.0);
        EXPECT_GT(ratio, 0.9);
    }
}

TEST(MultiTapDelay, TapAtZeroPlaysTheFilteredInputOfTheSameFrame) {
    MultiTapRig rig;
    rig.set(MultiTapDelay::kFeedback, 0.0f);
    rig.set(MultiTapDelay::kMix, 1.0f); // dry 0
    for (int t = 1; t < 5; ++t)
        rig.set(tapRowOf(t, MultiTapDelay::kTapOn), 0.0f);
    rig.set(tapRowOf(0, MultiTapDelay::kTapDelay), 0.0f);
    rig.prepare();
    fadedIn(rig);
    const StereoSignal out = rig.run(StereoSignal::click(4096, 0.5f, 0.5f, 100));
    EXPECT_EQ(100u, zorv::test::echoFrames(out.left, 0.01f).at(0));
    // The summed click (1.0) at the centre gain 0.7071 × wet scale.
    EXPECT_NEAR(0.6675f * 0.7071f, out.left[100], 0.01f);
}

TEST(MultiTapDelay, PanChangeCrossfadesWithoutAClick) {
    MultiTapRig rig;
    rig.set(MultiTapDelay::kMix, 1.0f);
    rig.prepare();
    fadedIn(rig);
    const StereoSignal tone = StereoSignal::sine(44100, 220.0, 0.3f, 44100.0);
    const StereoSignal before = rig.run(tone);
    const auto jumpOf = [](const std::vector<float>& x) {
        float jump = 0.0f;
        for (size_t i = 1; i < x.size(); ++i)
            jump = std::max(jump, std::fabs(x[i] - x[i - 1]));
        return jump;
    };
    rig.set(tapRowOf(2, MultiTapDelay::kTapPan), 1.0f); // tap 3 from left to right
    const StereoSignal after = rig.run(tone), steady = rig.run(tone);
    // No step while the gains move: the sample-to-sample change stays within the larger of the
    // levels before and after.
    for (const auto side : {&StereoSignal::left, &StereoSignal::right})
        EXPECT_LT(jumpOf(after.*side), 1.02f * std::max(jumpOf(before.*side), jumpOf(steady.*side)));
    EXPECT_GT(zorv::test::peakOf(steady.right), zorv::test::peakOf(before.right) + 0.01f);
}

TEST(MultiTapDelay, Layouts) {
    MultiTapRig rig;
    int64_t size = 0;
    const auto* layout = static_cast<const float*>(rig.effect.getProperty(MultiTapDelay::kLayoutProperty, size));
    ASSERT_NE(nullptr, layout);
    EXPECT_EQ(80, size);
    for (int i = 0; i < MultiTapDelay::kLayoutFloats; ++i)
        EXPECT_EQ(rig.effect.getParameterInfo(MultiTapDelay::kFirstTap + i)->defaultValue, layout[i]) << i;
    rig.set(MultiTapDelay::kPreset, 1.0f); // "Three Swung"
    layout = static_cast<const float*>(rig.effect.getProperty(MultiTapDelay::kLayoutProperty, size));
    EXPECT_EQ(0.313f, layout[MultiTapDelay::kTapDelay]);
    EXPECT_EQ(0.813f, layout[4 + MultiTapDelay::kTapDelay]);
    EXPECT_EQ(nullptr, rig.effect.getProperty(99, size));
    EXPECT_EQ(0, size);
}

TEST(MultiTapDelay, LongCallEqualsCallsOfTheBlockSize) {
    MultiTapRig whole, sliced;
    for (MultiTapRig* rig : {&whole, &sliced}) {
        rig->set(MultiTapDelay::kTime, 0.0f); // "1/16": taps inside one long call
        rig->prepare();
        rig->set(MultiTapDelay::kMix, 0.8f); // the taps crossfade over the calls
    }
    const StereoSignal noise = StereoSignal::noise(128 * 4 * 40, 0.5f);
    const StereoSignal a = whole.run(noise, 128 * 4), b = sliced.run(noise, 128);
    EXPECT_EQ(a.left, b.left);
    EXPECT_EQ(a.right, b.right);
}

} // namespace ZORV_TEST_FILE
