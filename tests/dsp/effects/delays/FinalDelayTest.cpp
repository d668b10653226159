// The final delay on its own stream: the centred ping-pong at the defaults, the split of the
// time by the ratio, the resonance and its feedback compensation, the loop limiter, the clear
// requests and the typed time.
#include "dsp/effects/delays/FinalDelay.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "tests/support/LibraryEffectRig.h"
#include "tests/support/TestFileNamespace.h"

namespace ZORV_TEST_FILE {

using namespace Vantor::Q6Z;
using zorv::test::StereoSignal;

namespace {

using FinalRig = zorv::test::LibraryEffectRig<FinalDelay>;

void settleFinal(FinalRig& rig) {
    rig.prepare();
    rig.silence(44100);
}

// 0.1 s of a 200 Hz sine of 0.5 on the left only, then silence.
StereoSignal leftBurst(size_t frames) {
    StereoSignal in(frames);
    const StereoSignal tone = StereoSignal::sine(4410, 200.0, 0.5f, 44100.0);
    std::copy(tone.left.begin(), tone.left.end(), in.left.begin());
    return in;
}

} // namespace

TEST(FinalDelay, DefaultsArePingPongOfThreeQuartersOfABeatAtUnity) {
    FinalRig rig;
    EXPECT_FLOAT_EQ(0.4f, rig.effect.getParameter(FinalDelay::kFeedback));
    EXPECT_FLOAT_EQ(0.5f, rig.effect.getParameter(FinalDelay::kMix));
    settleFinal(rig);
    const int32_t t = 16537; // 0.75 × 22,050
    EXPECT_EQ(2 * t - 1, rig.effect.rightOffset());
    EXPECT_EQ(2 * t - 1, rig.effect.leftOffset());
    const StereoSignal in = leftBurst(static_cast<size_t>(3 * t));
    const StereoSignal out = rig.run(in);
    // Dry at unity, the first repeat on the right T − 1 frames later at unity, the second on the
    // left (0.4 of it).
    EXPECT_NEAR(0.0, zorv::test::peakOf(out.right, 0, static_cast<size_t>(t - 2)), 1e-6);
    for (size_t i = 0; i < 4410; ++i)
        ASSERT_NEAR(in.left[i], out.left[i], 1e-6f);
    EXPECT_NEAR(0.5, zorv::test::toneLevel(out.right, static_cast<size_t>(t) + 500, 2205, 200.0, 44100.0), 0.01);
    EXPECT_NEAR(0.2, zorv::test::toneLevel(out.left, static_cast<size_t>(2 * t) + 500, 2205, 200.0, 44100.0), 0.01);
}

TEST(FinalDelay, OffCentreRatioSplitsTheTime) {
    FinalRig rig;
    rig.set(FinalDelay::kRatio, 0.25f);
    rig.set(FinalDelay::kFeedback, 0.4f);
    settleFinal(rig);
    const float t = 16537.5f;
    EXPECT_EQ(2 * static_cast<int32_t>(0.7525253f * t), rig.effect.leftOffset());
    EXPECT_EQ(2 * static_cast<int32_t>(t) - 1, rig.effect.rightOffset());
    const float q = static_cast<float>(rig.effect.leftOffset()) / static_cast<float>(rig.effect.rightOffset());
    EXPECT_FLOAT_EQ(1.0f, rig.effect.balanceGain(0));
    EXPECT_NEAR(1.0f - (1.0f / q - 1.0f) * 1.0f * 0.6f, rig.effect.balanceGain(1), 1e-6f);
    // Between 0.49 and 0.51 the ratio counts as centred.
    rig.set(FinalDelay::kRatio, 0.495f);
    settleFinal(rig);
    EXPECT_EQ(rig.effect.rightOffset(), rig.effect.leftOffset());
}

TEST(FinalDelay, ResonancePeaksTwelveDecibelsAndScalesTheFeedback) {
    FinalRig rig;
    rig.set(FinalDelay::kReso, 1.0f);
    rig.set(FinalDelay::kFeedback, 1.0f);
    settleFinal(rig);
    EXPECT_NEAR(4.0f, rig.effect.resonance().magnitudeAt(1000.0f / 44100.0f), 0.01f);
    EXPECT_NEAR(1.0f, rig.effect.resonance().magnitudeAt(20.0f / 44100.0f), 0.02f);
    EXPECT_NEAR(0.353553f, rig.effect.currentFeedback(), 1e-5f);
}

TEST(FinalDelay, LimiterPullsTheLoopToPointSeven) {
    FinalRig rig;
    rig.set(FinalDelay::kMix, 1.0f);
    rig.set(FinalDelay::kFeedback, 0.0f);
    settleFinal(rig);
    // A 1 kHz sine of 1.5 comes back on the right from frame 16,536: its first peak (frame 11)
    // passes before the limiter's envelope (0.5 ms attack) rises; a few periods later the loop
    // is held at 0.7.
    StereoSignal in(30000);
    const StereoSignal tone = StereoSignal::sine(8000, 1000.0, 1.5f, 44100.0);
    std::copy(tone.left.begin(), tone.left.end(), in.left.begin());
    in.right = in.left;
    const StereoSignal out = rig.run(in);
    const size_t echo = 16536;
    EXPECT_GT(zorv::test::peakOf(out.right, echo, echo + 16), 1.0f);
    EXPECT_LT(zorv::test::peakOf(out.right, echo + 441, echo + 6000), 0.72f);
    EXPECT_NEAR(0.7, zorv::test::toneLevel(out.right, echo + 441, 4410, 1000.0, 44100.0), 0.02);
    EXPECT_GT(rig.effect.limiterEnvelope(), 0.0f);
}

TEST(FinalDelay, ClearRequestsSilenceTheLineFromTheNextBlock) {
    struct Case {
        bool byEvent;
        unsigned char status; // all sound off as MIDI or in the patch's form
    };
    for (const Case c : {Case{false, 0}, Case{true, 0xB0}, Case{true, 0x40}}) {
        SCOPED_TRACE(static_cast<int>(c.status));
        FinalRig rig;
        rig.set(FinalDelay::kMix, 1.0f);
        settleFinal(rig);
        rig.run(leftBurst(8000));
        if (c.byEvent) {
            const unsigned char allSoundOff[20] = {c.status, 0x78, 0x00};
            EXPECT_TRUE(rig.effect.processEvent(allSoundOff));
        } else {
            EXPECT_TRUE(rig.effect.setProperty(FinalDelay::kClearProperty, nullptr, 0));
        }
        EXPECT_FALSE(rig.effect.setProperty(8, nullptr, 0));
        const StereoSignal out = rig.silence(44100);
        EXPECT_LT(zorv::test::peakOf(out.right), 1e-5f);
        EXPECT_FLOAT_EQ(0.4f, rig.effect.getParameter(FinalDelay::kFeedback));
    }
}

// Muting restarts the delay: the echoes in the line are gone, the rows keep their values;
// unmuting leaves the echoes as they are.
TEST(FinalDelay, MutingRestartsTheDelay) {
    for (const bool muted : {true, false}) {
        SCOPED_TRACE(muted);
        FinalRig rig;
        rig.set(FinalDelay::kMix, 1.0f);
        settleFinal(rig);
        rig.run(leftBurst(8000));
        rig.effect.setMute(muted);
        const StereoSignal out = rig.silence(44100);
        if (muted) {
            EXPECT_LT(zorv::test::peakOf(out.right), 1e-5f);
        } else {
            EXPECT_GT(zorv::test::peakOf(out.right), 0.05f);
        }
        EXPECT_FLOAT_EQ(1.0f, rig.effect.getParameter(FinalDelay::kMix));
    }
}

TEST(FinalDelay, TypedTimeReadsAsTheMillisecondsShown) {
    FinalRig rig;
    rig.set(FinalDelay::kSync, 0.0f);
    const xrParameterType* type = rig.effect.getParameterInfo(FinalDelay::kTime)->type;
    for (const float x : {0.0f, 0.1f, 0.44f, 0.5f, 0.7f, 0.71f, 1.0f}) {
        char text[72], again[72];
        type->valueWithUnit(text, sizeof text, x);
        type->valueWithUnit(again, sizeof again, type->textToNormalised(text, 0.5f));
        EXPECT_STREQ(text, again) << x;
    }
    char text[72];
    type->valueWithUnit(text, sizeof text, 0.44f);
    EXPECT_STREQ("388 ms", text);
    type->valueWithUnit(text, sizeof text, 1.0f);
    EXPECT_STREQ("2.00 s", text);
    EXPECT_NEAR(std::sqrt((2.0f * 500.0f - 1.0f) / 3999.0f), type->textToNormalised("500", 0.0f), 1e-6f);
}

} // namespace ZORV_TEST_FILE
