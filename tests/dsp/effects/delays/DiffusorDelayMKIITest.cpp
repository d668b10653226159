// The second diffused delay on its own stream: free and synced lengths, the "Delay" row
// following "Sync", width, pan of the echoes only, and a mono stream.
#include "dsp/effects/delays/DiffusorDelayMKII.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "tests/support/LibraryEffectRig.h"
#include "tests/support/TestFileNamespace.h"

namespace ZORV_TEST_FILE {

using namespace Vantor::Q6Z;
using zorv::test::StereoSignal;

namespace {

using MkiiRig = zorv::test::LibraryEffectRig<DiffusorDelayMKII>;

std::string mkiiDelayText(const DiffusorDelayMKII& delay) {
    char text[72];
    delay.getParameterInfo(DiffusorDelayMKII::kTime)
        ->type->valueWithUnit(text, sizeof text, delay.getParameter(DiffusorDelayMKII::kTime));
    return text;
}

} // namespace

TEST(DiffusorDelayMKII, Lengths) {
    struct Case {
        float sync, time;
        int32_t frames;
    };
    // Free: 1 ms .. 1000 ms; synced at 120 bpm: "4/4" halved to 44,100, "2/4" fits.
    for (const Case c :
         {Case{0.0f, 0.0f, 44}, Case{0.0f, 1.0f, 44100}, Case{1.0f, 1.0f, 44100}, Case{1.0f, 13.0f / 16, 44100}}) {
        SCOPED_TRACE(c.time);
        MkiiRig rig;
        rig.set(DiffusorDelayMKII::kDiffusion, 0.0f);
        rig.set(DiffusorDelayMKII::kSync, c.sync);
        rig.set(DiffusorDelayMKII::kTime, c.time);
        EXPECT_EQ(c.frames, rig.effect.line().targetLeft());
    }
    for (const double bpm : {0.0, -60.0, std::numeric_limits<double>::quiet_NaN()}) {
        MkiiRig rig;
        rig.set(DiffusorDelayMKII::kDiffusion, 0.0f);
        rig.setTempo(bpm);
        EXPECT_EQ(44, rig.effect.line().targetLeft()) << bpm;
    }
}

TEST(DiffusorDelayMKII, DelayRowFollowsSync) {
    MkiiRig rig;
    EXPECT_EQ("1/16D ", mkiiDelayText(rig.effect));
    EXPECT_TRUE(rig.effect.isDependentParameter(DiffusorDelayMKII::kTime));
    rig.set(DiffusorDelayMKII::kSync, 0.0f);
    EXPECT_EQ("161 ms", mkiiDelayText(rig.effect));
    EXPECT_NEAR(160.84f, rig.effect.getParameterInfo(DiffusorDelayMKII::kTime)->type->normalisedToPlain(0.4f), 0.01f);
    // Another instance keeps its own row.
    MkiiRig other;
    EXPECT_EQ("1/16D ", mkiiDelayText(other.effect));
}

TEST(DiffusorDelayMKII, WidthAndPan) {
    const StereoSignal click = StereoSignal::click(12000, 0.5f, 0.5f, 0);
    const auto render = [&](float width, float pan) {
        MkiiRig rig;
        rig.set(DiffusorDelayMKII::kMix, 1.0f);
        rig.set(DiffusorDelayMKII::kWidth, width);
        rig.set(DiffusorDelayMKII::kPan, pan);
        rig.prepare();
        return rig.run(click);
    };
    const int32_t longer = 7056 + static_cast<int32_t>(44100 * 0.04f * 0.16f); // "1/16D" at 120 bpm + spread
    const int32_t shorter = 7056 - static_cast<int32_t>(44100 * 0.04f * 0.16f);
    const StereoSignal narrow = render(0.0f, 0.5f);
    EXPECT_EQ(narrow.left, narrow.right);
    // Width 100 %: the left output carries the right (shorter) tap, the right the left one.
    const StereoSignal wide = render(1.0f, 0.5f);
    const size_t leftEcho = zorv::test::echoFrames(wide.left, 0.02f).at(0);
    const size_t rightEcho = zorv::test::echoFrames(wide.right, 0.02f).at(0);
    EXPECT_EQ(static_cast<size_t>(longer - shorter), rightEcho - leftEcho);
    // Pan full left mutes the right echo, never the dry signal.
    MkiiRig panned;
    panned.set(DiffusorDelayMKII::kPan, 0.0f);
    panned.prepare();
    const StereoSignal noise = StereoSignal::noise(22050, 0.5f);
    const StereoSignal out = panned.run(noise);
    const float dry = 1.0f - 0.4f * 0.4f;
    for (size_t i = 0; i < out.frames(); ++i)
        ASSERT_FLOAT_EQ(dry * noise.right[i], out.right[i]) << i;
    EXPECT_GT(zorv::test::peakOf(out.left, 8000), 0.5f);
}

TEST(DiffusorDelayMKII, MonoStreamIsLeftUnwritten) {
    MkiiRig rig;
    rig.stream.numOutputs = 1;
    rig.set(DiffusorDelayMKII::kMix, 1.0f);
    const StereoSignal noise = StereoSignal::noise(4096, 0.5f);
    const StereoSignal out = rig.run(noise);
    EXPECT_EQ(noise.left, out.left);
    EXPECT_EQ(noise.right, out.right);
}

} // namespace ZORV_TEST_FILE
