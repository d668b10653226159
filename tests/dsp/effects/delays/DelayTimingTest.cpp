// What the library's delays share: the note lists, the synced length at any stream tempo (no
// read ever leaves a line, whatever the tempo: run under AddressSanitizer), the delay time
// texts, and the synced row of each instance.
#include "dsp/effects/delays/DelayTiming.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "dsp/effects/delays/Delay.h"
#include "dsp/effects/delays/DynamicDelay.h"
#include "dsp/effects/delays/FinalDelay.h"
#include "dsp/effects/delays/PlenoxDelay.h"
#include "tests/support/AllocationCounter.h"
#include "tests/support/LibraryEffectRig.h"
#include "tests/support/TestFileNamespace.h"

namespace ZORV_TEST_FILE {

using namespace Vantor::Q6Z;
using zorv::test::StereoSignal;

TEST(DelayTiming, DivisionLists) {
    EXPECT_EQ(kDelayDivisionCount - 1, sharedDelayDivisionType().getCount());
    char text[72];
    sharedDelayDivisionType().valueText(text, sizeof text, 1.0f);
    EXPECT_STREQ("8/4", text);
    EXPECT_FLOAT_EQ(1.0f, delayDivisionBeats(6));
    EXPECT_FLOAT_EQ(8.0f, delayDivisionBeats(99));
    EXPECT_FLOAT_EQ(0.25f, delayDivisionBeats(-3));
    EXPECT_FLOAT_EQ(16.0f, longDelayDivisionFactor(19));
    EXPECT_FLOAT_EQ(1.5f, longDelayDivisionFactor(8));
}

TEST(DelayTiming, SyncedFramesAtAnyTempo) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    struct Case {
        double perBeat;
        float beats;
        int32_t cells;
        float frames;
    };
    for (const Case c : {Case{22050.0, 1.0f, 352800, 22050.0f}, Case{44100.0, 8.0f, 352800, 176400.0f},
                         Case{0.0, 8.0f, 352800, 0.0f}, Case{-44100.0, 1.0f, 352800, 0.0f},
                         Case{nan, 1.0f, 352800, 0.0f}, Case{inf, 1.0f, 352800, 0.0f},
                         Case{1e300, 8.0f, 352800, 0.0f}, Case{1e300, 8.0f, 0, 1073741824.0f},
                         Case{44100.0, 8.0f, 0, 352800.0f}}) {
        SCOPED_TRACE(testing::Message() << c.perBeat << " " << c.beats << " " << c.cells);
        const float frames = syncedDelayFrames(c.perBeat, c.beats, c.cells);
        if (c.perBeat == 1e300 && c.cells > 0) {
            EXPECT_LE(2.0f * std::floor(frames), static_cast<float>(c.cells));
            EXPECT_GT(frames, 0.25f * static_cast<float>(c.cells));
        } else {
            EXPECT_FLOAT_EQ(c.frames, frames);
        }
    }
}

namespace {

// Every delay, synced, at a tempo that gives no usable length: rendered in two routings of its
// time split until its write position has passed every cell, the last cells in calls of one
// frame (a block that starts at the line's last frame reads from there); its outputs finite,
// its reads inside its line.
template <class Effect>
void renderAtTempo(double bpm, int64_t routingRow, float routing) {
    zorv::test::LibraryEffectRig<Effect> rig(44100.0f, 512);
    rig.set(routingRow, routing);
    rig.set(Effect::kFeedback, 1.0f);
    rig.setTempo(bpm);
    rig.prepare();
    const auto lineFrames = static_cast<size_t>(Effect::kMaxSeconds * 44100.0f);
    const StereoSignal out = rig.run(StereoSignal::noise(lineFrames - 1000, 0.5f), 512, 3);
    const StereoSignal wrap = rig.run(StereoSignal::noise(2000, 0.5f), 1, 3);
    rig.setTempo(120.0);
    const StereoSignal after = rig.run(StereoSignal::noise(4096, 0.5f), 64, 3);
    for (const StereoSignal* s : {&out, &wrap, &after})
        for (size_t i = 0; i < s->frames(); ++i)
            ASSERT_TRUE(std::isfinite(s->left[i]) && std::isfinite(s->right[i])) << i;
}

} // namespace

TEST(DelayTiming, UnusableTemposKeepEveryReadInsideTheLine) {
    for (const double bpm : {0.0, -60.0, std::numeric_limits<double>::quiet_NaN()}) {
        SCOPED_TRACE(bpm);
        for (const float routing : {0.0f, 1.0f}) {
            renderAtTempo<Delay>(bpm, Delay::kMode, routing);
            renderAtTempo<DynamicDelay>(bpm, DynamicDelay::kMode, routing);
            renderAtTempo<FinalDelay>(bpm, FinalDelay::kRatio, 0.5f * routing); // off centre, centred
            renderAtTempo<PlenoxDelay>(bpm, PlenoxDelay::kMode, routing);
        }
    }
}

TEST(DelayTiming, ShortestSyncedTimes) {
    zorv::test::LibraryEffectRig<FinalDelay> final(44100.0f, 128, 0.0);
    final.prepare();
    EXPECT_EQ(1, final.effect.rightOffset()); // one frame: the centred right read is the next cell
    zorv::test::LibraryEffectRig<PlenoxDelay> plenox(44100.0f, 128, 0.0);
    plenox.set(PlenoxDelay::kMode, 0.0f);
    plenox.prepare();
    EXPECT_EQ(1, plenox.effect.rightOffset()); // two frames: the right tap one frame back
    zorv::test::LibraryEffectRig<Delay> delay(44100.0f, 128, 0.0);
    EXPECT_EQ(0, delay.effect.echoLine().targetLeftOffset()); // zero length: the oldest frame
}

TEST(DelayTiming, DelayTimeTexts) {
    const xrParameterTypeDelayTime plain(4000.0f, 1.0f), halved(12000.0f, 2.0f);
    struct Case {
        const xrParameterTypeDelayTime* type;
        const char* typed;
        const char* shown;
    };
    for (const Case c : {Case{&plain, "999", "999 ms"}, Case{&plain, "999.6", "1.00 s"}, Case{&plain, "1 s", "1.00 s"},
                         Case{&plain, "2.5s", "2.50 s"}, Case{&plain, "9000", "4.00 s"}, Case{&plain, "0", "1 ms"},
                         Case{&halved, "1000 ms", "1.00 s"}, Case{&halved, "6 s", "6.00 s"}, Case{&halved, "1", "1 ms"},
                         Case{&halved, "250", "250 ms"}}) {
        SCOPED_TRACE(c.typed);
        char text[72];
        c.type->valueWithUnit(text, sizeof text, c.type->textToNormalised(c.typed, 0.5f));
        EXPECT_STREQ(c.shown, text);
    }
    EXPECT_FLOAT_EQ(0.25f, plain.textToNormalised("no number", 0.25f));
}

namespace {

// Prepares a delay again at its rate (a voice start does so on the audio thread) and counts the
// allocations: none; then at another rate, where its line is resized: on the heap, counted, or
// (`echoLine`) as a mapping of fresh pages, which the counter does not see, so the line's size
// tells.
template <class Effect, bool echoLine = false>
void preparingAgainAllocatesNothing() {
    zorv::test::LibraryEffectRig<Effect> rig;
    rig.run(StereoSignal::noise(1000, 0.5f));
    {
        zorv::test::ScopedAllocationCounter counter;
        rig.prepare();
        EXPECT_EQ(0u, counter.count());
    }
    zorv::test::ScopedAllocationCounter counter;
    rig.stream.setSampleRate(48000.0f);
    rig.prepare();
    if constexpr (echoLine)
        EXPECT_EQ(2 * 4 * 48000, rig.effect.echoLine().cells());
    else
        EXPECT_LT(0u, counter.count());
}

} // namespace

TEST(DelayTiming, PreparingAgainAtTheSameRateAllocatesNothing) {
    preparingAgainAllocatesNothing<Delay, true>();
    preparingAgainAllocatesNothing<DynamicDelay, true>();
    preparingAgainAllocatesNothing<FinalDelay>();
    preparingAgainAllocatesNothing<PlenoxDelay>();
}

} // namespace ZORV_TEST_FILE
