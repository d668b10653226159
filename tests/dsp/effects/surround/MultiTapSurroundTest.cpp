#include "dsp/effects/surround/MultiTapSurround.h"

#include <algorithm>
#include <cmath>
#include <gtest/gtest.h>
#include <string>
#include <vector>

#include "tests/support/LibraryEffectRig.h"
#include "tests/support/TestFileNamespace.h"

namespace ZORV_TEST_FILE {

using namespace Vantor::Q6Z;
using zorv::test::ChannelSignal;
using zorv::test::LibraryEffectRig;

namespace {

constexpr uint64_t kSurroundSource = (uint64_t{1} << 20) | (uint64_t{1} << 21);
// Silence before the impulse: the line's input has faded in after prepare.
constexpr size_t kLeadIn = 22050;

// The dry signal at the default mix (1 - 0.25²), with no trim after it.
constexpr float kDefaultDry = 0.9375f;

int64_t tapRow(int tap, MultiTapSurround::TapRow row) {
    return MultiTapSurround::kFirstTap + MultiTapSurround::kTapRows * tap + row;
}

// An impulse of 1 on stream channel `c` after the lead-in.
ChannelSignal impulseOn(size_t count, size_t frames, size_t c) {
    ChannelSignal s(count, kLeadIn + frames);
    s[c][kLeadIn] = 1.0f;
    return s;
}

// The part after the lead-in (frame 0 = the impulse).
std::vector<float> afterLeadIn(const std::vector<float>& x) {
    return {x.begin() + static_cast<std::ptrdiff_t>(kLeadIn), x.end()};
}

bool hasProperty(MultiTapSurround& effect, uint64_t id) {
    int64_t size = -1;
    return effect.getProperty(id, size) != nullptr && size == 8;
}

} // namespace

// Synced at 2 beats (44100 samples at 120 beats a minute), taps at 1/4, 3/8, 5/8, 3/4 and 1 of it,
// tap 5 fed back into the input at 49.5 %, dry 0.9375 and wet 0.292.
TEST(MultiTapSurroundTest, DefaultsPlaceTheTapsAndFeedTapFiveBack) {
    LibraryEffectRig<MultiTapSurround> rig(44100.0f, 128);
    EXPECT_DOUBLE_EQ(44100.0, rig.effect.getMainDelay());
    EXPECT_FLOAT_EQ(0.495f, rig.effect.getFeedbackTarget());
    EXPECT_FLOAT_EQ(kDefaultDry, rig.effect.getDryTarget());
    EXPECT_NEAR(0.292f, rig.effect.getWetLevel(), 5e-4f);
    EXPECT_EQ(44100, rig.effect.getFromDelay());
    EXPECT_EQ(0, rig.effect.getToDelay());
    EXPECT_TRUE(hasProperty(rig.effect, MultiTapSurround::kForwardLoopProperty));
    EXPECT_TRUE(hasProperty(rig.effect, MultiTapSurround::kDelayFitsProperty));

    const ChannelSignal out = rig.runChannels(impulseOn(2, 100000, 0), 2);
    const std::vector<float> left = afterLeadIn(out[0]), right = afterLeadIn(out[1]);
    EXPECT_FLOAT_EQ(kDefaultDry, left[0]);
    const float wet = rig.effect.getWetLevel();
    // Left: taps 1 and 2 centred, tap 3 hard left, tap 4 hard right (silent here), tap 5 centred.
    const std::vector<size_t> expected{0, 11025, 16537, 27562, 44100, 55125, 60637, 71662, 88200, 99225};
    EXPECT_EQ(expected, zorv::test::echoFrames(left, 0.01f));
    EXPECT_NEAR(0.70711f * wet, left[11025], 2e-3f);
    EXPECT_NEAR(wet, left[27562], 2e-3f);
    EXPECT_NEAR(wet, right[33075], 2e-3f);
    EXPECT_NEAR(0.0f, left[33075], 1e-6f);
    // The repeat through the loop: 49.5 % of the first pass.
    EXPECT_NEAR(0.495, left[55125] / left[11025], 0.01);
}

TEST(MultiTapSurroundTest, ASyncedDelayLongerThanFourSecondsIsHalved) {
    LibraryEffectRig<MultiTapSurround> rig(44100.0f, 128, 30.0);
    zorv::test::RecordingObserver& observer = rig.observe();
    rig.set(MultiTapSurround::kDelay, 1.0f);
    // 4 beats of 88200 samples: halved once to 4 s.
    EXPECT_DOUBLE_EQ(176400.0, rig.effect.getMainDelay());
    EXPECT_FALSE(hasProperty(rig.effect, MultiTapSurround::kDelayFitsProperty));
    EXPECT_EQ(1.0f, rig.effect.getParameter(MultiTapSurround::kDelay));
    size_t delayNotices = 0;
    for (const auto& e : observer.events)
        delayNotices += e.index == MultiTapSurround::kDelay ? 1u : 0u;
    EXPECT_EQ(2u, delayNotices) << "the set and one halving";
    // A faster tempo from the host fits again, without notices.
    rig.setTempo(120.0);
    EXPECT_DOUBLE_EQ(88200.0, rig.effect.getMainDelay());
    EXPECT_TRUE(hasProperty(rig.effect, MultiTapSurround::kDelayFitsProperty));
}

// From "Tap 2" To "Tap 4" feeds backwards (property 36 null): the taps up to the To point read the
// clean line and never hear the feedback, so each sounds once.
TEST(MultiTapSurroundTest, TapsBeforeTheToPointNeverHearTheFeedback) {
    LibraryEffectRig<MultiTapSurround> rig(44100.0f, 128);
    rig.set(MultiTapSurround::kFrom, 0.25f);
    rig.set(MultiTapSurround::kTo, 0.8f);
    rig.set(MultiTapSurround::kFeedback, 1.0f);
    rig.set(tapRow(4, MultiTapSurround::kTapOn), 0.0f);
    EXPECT_EQ(16537, rig.effect.getFromDelay());
    EXPECT_EQ(33075, rig.effect.getToDelay());
    EXPECT_FALSE(hasProperty(rig.effect, MultiTapSurround::kForwardLoopProperty));
    rig.prepare();
    const ChannelSignal out = rig.runChannels(impulseOn(2, 132300, 0), 2);
    const std::vector<float> right = afterLeadIn(out[1]);
    // Tap 3 is panned hard left: the right channel holds taps 1, 2 and 4.
    const std::vector<size_t> once{11025, 16537, 33075};
    EXPECT_EQ(once, zorv::test::echoFrames(right, 1e-3f));

    // The same taps with the loop into the input repeat.
    rig.set(MultiTapSurround::kTo, 0.0f);
    rig.prepare();
    const ChannelSignal loop = rig.runChannels(impulseOn(2, 132300, 0), 2);
    EXPECT_GT(zorv::test::echoFrames(afterLeadIn(loop[1]), 1e-3f).size(), once.size());
}

TEST(MultiTapSurroundTest, HighCutAtItsTopIsOpen) {
    LibraryEffectRig<MultiTapSurround> rig;
    EXPECT_EQ(1.0f, rig.effect.getHighCutCoefficient());
    rig.set(MultiTapSurround::kHighCut, 0.99f);
    EXPECT_LT(rig.effect.getHighCutCoefficient(), 1.0f);
    rig.set(MultiTapSurround::kHighCut, 1.0f);
    EXPECT_EQ(1.0f, rig.effect.getHighCutCoefficient());
}

// Pan and rear of a tap, and the centre rule: C takes level × Center Output × (1 − |2 pan − 1|).
TEST(MultiTapSurroundTest, TapGainsFollowPanRearAndCentreOutput) {
    struct Case {
        float pan, rear, centre;
        std::array<float, 5> gains; // L, R, Ls, Rs, C per unit of level
    };
    const Case cases[] = {
        {0.5f, 0.0f, 0.0f, {0.70711f, 0.70711f, 0.0f, 0.0f, 0.0f}},
        {0.5f, 1.0f, 0.0f, {0.0f, 0.0f, 0.70711f, 0.70711f, 0.0f}},
        {0.0f, 0.5f, 1.0f, {0.5f, 0.0f, 0.5f, 0.0f, 0.0f}},
        {0.5f, 0.0f, 1.0f, {0.70711f, 0.70711f, 0.0f, 0.0f, 1.0f}},
        {0.25f, 0.0f, 0.5f, {0.905330f, 0.405330f, 0.0f, 0.0f, 0.25f}},
    };
    for (const Case& c : cases) {
        LibraryEffectRig<MultiTapSurround> rig;
        rig.set(MultiTapSurround::kCentreOutput, c.centre);
        rig.set(tapRow(0, MultiTapSurround::kTapPan), c.pan);
        rig.set(tapRow(0, MultiTapSurround::kTapRear), c.rear);
        rig.prepare();
        const float level = rig.effect.getWetLevel();
        for (size_t k = 0; k < 5; ++k)
            EXPECT_NEAR(c.gains[k] * level, rig.effect.getTapGains(0)[k], 1e-5f)
                << "pan " << c.pan << " rear " << c.rear << " centre " << c.centre << " output " << k;
    }
}

// A rear tap on a 5.1 stream: the tap reaches Ls and Rs only; the LFE is never touched.
TEST(MultiTapSurroundTest, ARearTapReachesOnlyTheRearPair) {
    LibraryEffectRig<MultiTapSurround> rig(44100.0f, 128);
    for (int t = 1; t < 5; ++t)
        rig.set(tapRow(t, MultiTapSurround::kTapOn), 0.0f);
    rig.set(tapRow(0, MultiTapSurround::kTapRear), 1.0f);
    rig.set(MultiTapSurround::kFeedback, 0.0f);
    const ChannelSignal out = rig.runChannels(impulseOn(6, 20000, 4), 6, 128, kSurroundSource);
    const float wet = rig.effect.getWetLevel();
    for (const size_t c : {size_t{2}, size_t{3}})
        EXPECT_NEAR(0.70711f * wet, afterLeadIn(out[c])[11025], 1e-3f) << c;
    for (const size_t c : {size_t{0}, size_t{1}})
        EXPECT_LT(zorv::test::peakOf(afterLeadIn(out[c])), 1e-6f) << c;
    EXPECT_FLOAT_EQ(kDefaultDry, afterLeadIn(out[4])[0]) << "the centre's dry signal";
    EXPECT_EQ(0.0f, out[5][kLeadIn]) << "the LFE passes as it came";
}

// Inputs the stream lacks read as silence, outputs it lacks are never written; without the rear
// or centre flags only L and R feed the line and carry the dry signal; the LFE and channels 6 and
// 7 pass as they came.
TEST(MultiTapSurroundTest, TwoSixAndEightChannelStreams) {
    for (const size_t count : {size_t{2}, size_t{6}, size_t{8}})
        for (const uint64_t flags : {uint64_t{0}, kSurroundSource}) {
            LibraryEffectRig<MultiTapSurround> rig(44100.0f, 256);
            ChannelSignal in(count, kLeadIn + 12000);
            for (size_t c = 0; c < count; ++c)
                in[c][kLeadIn] = 1.0f;
            const ChannelSignal out = rig.runChannels(in, count, 256, flags);
            const bool surround = flags != 0 && count >= 5;
            // Tap 1 (centred, front) carries the sum of the channels that feed the line.
            const float fed = surround ? 5.0f : 2.0f;
            EXPECT_NEAR(fed * 0.70711f * rig.effect.getWetLevel(), out[0][kLeadIn + 11025], 5e-3f)
                << count << " flags " << flags;
            for (size_t c = 2; c < std::min<size_t>(count, 5); ++c)
                EXPECT_FLOAT_EQ(surround ? kDefaultDry : 0.0f, out[c][kLeadIn]) << count << " channel " << c;
            for (size_t c = 5; c < count; ++c)
                EXPECT_EQ(in[c], out[c]) << count << " channel " << c;
        }
}

TEST(MultiTapSurroundTest, FeedbackAtItsMaximumStaysBoundedForAMinute) {
    LibraryEffectRig<MultiTapSurround> rig(44100.0f, 512);
    rig.set(MultiTapSurround::kFeedback, 1.0f);
    rig.set(MultiTapSurround::kMix, 1.0f);
    rig.set(MultiTapSurround::kDelay, 0.05f);
    rig.prepare();
    ChannelSignal in(2, 44100 * 60);
    for (size_t i = 0; i < 44100; ++i)
        in[0][i] = in[1][i] = (i * 7919 % 2000) / 1000.0f - 1.0f;
    const ChannelSignal out = rig.runChannels(in, 2, 512);
    const float early = zorv::test::peakOf(out[0], 0, 44100 * 5);
    const float late = zorv::test::peakOf(out[0], 44100 * 55);
    EXPECT_TRUE(std::isfinite(late));
    EXPECT_LT(late, 10.0f);
    EXPECT_LE(late, early);
}

TEST(MultiTapSurroundTest, PresetRowOnlyStoresAndThePropertyPublishesTheTable) {
    LibraryEffectRig<MultiTapSurround> rig;
    zorv::test::RecordingObserver& observer = rig.observe();
    rig.set(MultiTapSurround::kPreset, 0.4f); // "Ping-Pong"
    EXPECT_TRUE(observer.events.empty());
    EXPECT_EQ(0.4f, rig.effect.getParameter(MultiTapSurround::kPreset));
    int64_t size = 0;
    const auto* row = static_cast<const float*>(rig.effect.getProperty(MultiTapSurround::kPresetProperty, size));
    ASSERT_NE(nullptr, row);
    EXPECT_EQ(100, size);
    const std::vector<float> firstTwo(row, row + 10);
    EXPECT_EQ((std::vector<float>{1, 0.5f, 1, 0, 0.5f, 1, 1, 1, 1, 0.5f}), firstTwo);
    EXPECT_EQ(nullptr, rig.effect.getProperty(99, size));
    EXPECT_EQ(0, size);
}

TEST(MultiTapSurroundTest, DelayTextsFollowSyncAndTheMainDelay) {
    LibraryEffectRig<MultiTapSurround> rig;
    const auto text = [&](int64_t row, float x) {
        char buffer[72] = {};
        rig.effect.getParameterInfo(row)->type->valueWithUnit(buffer, sizeof buffer, x);
        return std::string(buffer);
    };
    EXPECT_EQ("8.00 /16th", text(MultiTapSurround::kDelay, 0.5f));
    EXPECT_EQ("2.00 /16th", text(tapRow(0, MultiTapSurround::kTapDelay), 0.25f));
    rig.set(MultiTapSurround::kSync, 0.0f);
    EXPECT_EQ("250 ms", text(MultiTapSurround::kDelay, 0.25f));
    EXPECT_EQ("1.00 s", text(MultiTapSurround::kDelay, 0.5f));
    EXPECT_EQ("4.00 s", text(MultiTapSurround::kDelay, 1.0f));
    // Tap delays are shares of the 1 s main delay.
    EXPECT_EQ("250 ms", text(tapRow(0, MultiTapSurround::kTapDelay), 0.25f));
    EXPECT_TRUE(rig.effect.isDependentParameter(tapRow(2, MultiTapSurround::kTapDelay)));
    EXPECT_FALSE(rig.effect.isDependentParameter(tapRow(2, MultiTapSurround::kTapPan)));
}

} // namespace ZORV_TEST_FILE

namespace ZORV_TEST_FILE {

// A new delay never jumps: the taps and the loop crossfade from the old positions to the new.
TEST(MultiTapSurroundTest, ADelayChangeCrossfadesWithoutAStep) {
    LibraryEffectRig<MultiTapSurround> rig(44100.0f, 128);
    rig.set(MultiTapSurround::kMix, 1.0f);
    rig.prepare();
    const auto sine = [](size_t frames, size_t from) {
        ChannelSignal s(2, frames);
        for (size_t i = 0; i < frames; ++i)
            s[0][i] = s[1][i] =
                0.5f * static_cast<float>(std::sin(2.0 * M_PI * 100.0 * static_cast<double>(from + i) / 44100.0));
        return s;
    };
    const ChannelSignal before = rig.runChannels(sine(88200, 0), 2);
    rig.set(MultiTapSurround::kDelay, 0.3f);
    const ChannelSignal after = rig.runChannels(sine(44100, 88200), 2);
    std::vector<float> joined(before[0].end() - 4410, before[0].end());
    joined.insert(joined.end(), after[0].begin(), after[0].end());
    float largestStep = 0.0f;
    for (size_t i = 1; i < joined.size(); ++i)
        largestStep = std::max(largestStep, std::fabs(joined[i] - joined[i - 1]));
    // The steady 100 Hz output moves by under 0.01 a sample; switching the taps' positions at once
    // steps by about 0.08.
    EXPECT_LT(largestStep, 0.02f);
    EXPECT_NEAR(0.3 * 4.0 * 22050.0, rig.effect.getMainDelay(), 0.01);
}

} // namespace ZORV_TEST_FILE
