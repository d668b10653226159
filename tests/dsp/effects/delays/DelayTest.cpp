// The stereo delay on its own stream: tap lengths (synced, free, ratio), feedback per routing,
// the echoes of each routing, width and mix, the crossfade of a time change, settled and
// fading-in blocks against single frames, its texts, and a line that takes memory only where it
// is written (at Mix 0 too) and that a prepare clears.
#include "dsp/effects/delays/Delay.h"

#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "tests/support/LibraryEffectRig.h"
#include "tests/support/dsp/LibraryTestParent.h"
#include "tests/support/TestFileNamespace.h"

namespace ZORV_TEST_FILE {

using namespace Vantor::Q6Z;
using zorv::test::StereoSignal;

namespace {

using Rig = zorv::test::LibraryEffectRig<Delay>;

// Tap lengths in frames, as the line's targets give them.
int32_t leftFrames(const Rig& rig) { return rig.effect.echoLine().targetLeftOffset() / 2; }
int32_t rightFrames(const Rig& rig) { return (rig.effect.echoLine().targetRightOffset() + 1) / 2; }

// Prepared at its values, then a second of silence: the input fade-in is over.
void settle(Rig& rig) {
    rig.prepare();
    rig.silence(44100);
}

// Pages of [data, data + count) held in memory; -1 when the system cannot tell.
long residentPages(const float* data, size_t count) {
    const auto page = static_cast<uintptr_t>(sysconf(_SC_PAGESIZE));
    const auto start = reinterpret_cast<uintptr_t>(data) & ~(page - 1);
    const size_t length = reinterpret_cast<uintptr_t>(data + count) - start;
    std::vector<unsigned char> resident((length + page - 1) / page);
    if (mincore(reinterpret_cast<void*>(start), length, resident.data()) != 0)
        return -1;
    long n = 0;
    for (unsigned char r : resident)
        n += r & 1;
    return n;
}

std::string timeText(const Delay& delay, float x) {
    char text[72];
    delay.getParameterInfo(Delay::kTime)->type->valueWithUnit(text, sizeof text, x);
    return text;
}

} // namespace

TEST(Delay, DefaultsAt120Bpm) {
    Rig rig;
    EXPECT_EQ(22050, leftFrames(rig));
    EXPECT_EQ(22050, rightFrames(rig));
    const EchoLine::Levels& levels = rig.effect.echoLine().currentLevels();
    // Mix 50 % (wet 2x - x², dry 1 - x²) and feedback 50 % (0.95 of it in the loop).
    EXPECT_FLOAT_EQ(0.75f, levels.wet);
    EXPECT_FLOAT_EQ(0.75f, levels.dry);
    EXPECT_FLOAT_EQ(0.475f, levels.feedbackLeft);
    EXPECT_EQ("4 ", timeText(rig.effect, rig.effect.getParameter(Delay::kTime)));
    // Mono: a click on both sides comes back every 22,050 frames, each repeat 0.475 of the last
    // (the 20 Hz low cut takes a little of each).
    settle(rig);
    const StereoSignal out = rig.run(StereoSignal::click(22050 * 4 + 100, 1.0f, 1.0f), 64);
    EXPECT_FLOAT_EQ(0.75f, out.left[0]);
    const auto echoes = zorv::test::echoFrames(out.left, 0.01f);
    ASSERT_EQ(5u, echoes.size());
    for (size_t k = 0; k < echoes.size(); ++k)
        EXPECT_EQ(22050 * k, echoes[k]);
    const auto heights = zorv::test::echoHeights(out.left, echoes);
    EXPECT_NEAR(0.75, heights[1], 0.005);
    for (size_t k = 2; k < heights.size(); ++k)
        EXPECT_NEAR(0.475, heights[k] / heights[k - 1], 0.005);
    EXPECT_EQ(out.left, out.right);
}

TEST(Delay, FreeTimes) {
    struct Case {
        float time;
        int32_t frames;
        const char* text;
    };
    for (const Case c : {Case{0.3532f, 22044, "500 ms"}, Case{1.0f, 176400, "4.00 s"}, Case{0.0f, 44, "1 ms"},
                         Case{0.4995f, 44044, "999 ms"}, Case{0.5f, 44133, "1.00 s"}}) {
        SCOPED_TRACE(c.time);
        Rig rig;
        rig.set(Delay::kSync, 0.0f);
        rig.set(Delay::kTime, c.time);
        EXPECT_EQ(c.frames, leftFrames(rig));
        EXPECT_EQ(c.frames, rightFrames(rig));
        EXPECT_EQ(c.text, timeText(rig.effect, c.time));
    }
}

TEST(Delay, RatioShortensOneSide) {
    struct Case {
        float ratio;
        int32_t left, right;
    };
    for (const Case c : {Case{0.0f, 11025, 22050}, Case{1.0f, 22050, 11025}, Case{0.495f, 22050, 22050},
                         Case{0.5f, 22050, 22050}, Case{0.5049f, 22050, 22050}, Case{0.25f, 16593, 22050}}) {
        SCOPED_TRACE(c.ratio);
        Rig rig;
        rig.set(Delay::kRatio, c.ratio);
        EXPECT_EQ(c.left, leftFrames(rig));
        EXPECT_EQ(c.right, rightFrames(rig));
    }
}

TEST(Delay, FeedbackPerRouting) {
    struct Case {
        float mode, feedback;
        float left, right, cross;
    };
    for (const Case c : {Case{0.5f, 1.0f, 0.974679f, 0.95f, 0.0f}, Case{1.0f, 1.0f, 0.95f, 0.95f, 1.0f},
                         Case{0.5f, 0.05f, 0.0475f, 0.0475f, 0.0f}, Case{0.0f, 1.0f, 0.95f, 0.95f, 0.0f}}) {
        SCOPED_TRACE(testing::Message() << c.mode << " " << c.feedback);
        Rig rig;
        rig.set(Delay::kMode, c.mode);
        rig.set(Delay::kRatio, 0.0f);
        rig.set(Delay::kFeedback, c.feedback);
        EXPECT_NEAR(c.left, rig.effect.echoLine().target.feedbackLeft, 1e-5f);
        EXPECT_NEAR(c.right, rig.effect.echoLine().target.feedbackRight, 1e-5f);
        EXPECT_EQ(c.cross, rig.effect.echoLine().crossAmount);
    }
}

TEST(Delay, CrossEchoesAlternateSidesStartingRight) {
    Rig rig;
    rig.set(Delay::kMode, 1.0f);
    rig.set(Delay::kHighCut, 1.0f);
    rig.set(Delay::kFeedback, 0.5f);
    settle(rig);
    const StereoSignal out = rig.run(StereoSignal::click(22050 * 3 + 100, 1.0f, 0.0f), 100, 17);
    const auto right = zorv::test::echoFrames(out.right, 0.01f);
    const auto left = zorv::test::echoFrames(out.left, 0.01f);
    EXPECT_EQ((std::vector<size_t>{22050, 22050 * 3}), right);
    EXPECT_EQ((std::vector<size_t>{0, 22050 * 2}), left);
    EXPECT_NEAR(0.475, out.left[22050 * 2] / out.right[22050], 0.01);
}

TEST(Delay, WidthAndMix) {
    struct Case {
        float width, mix;
        float leftOfLeftTap, rightOfLeftTap; // outputs at the echo of a left click
        float dryLeft;
    };
    // Stereo, Ratio 0: the left tap is half as long; Width 0 sends the mean of the taps to both.
    for (const Case c : {Case{0.0f, 1.0f, 0.5f, 0.5f, 0.0f}, Case{1.0f, 1.0f, 1.0f, 0.0f, 0.0f},
                         Case{1.0f, 0.0f, 0.0f, 0.0f, 1.0f}, Case{1.0f, 0.5f, 0.75f, 0.0f, 0.75f}}) {
        SCOPED_TRACE(testing::Message() << c.width << " " << c.mix);
        Rig rig;
        rig.set(Delay::kMode, 0.5f);
        rig.set(Delay::kRatio, 0.0f);
        rig.set(Delay::kWidth, c.width);
        rig.set(Delay::kMix, c.mix);
        rig.set(Delay::kHighCut, 1.0f);
        settle(rig);
        const StereoSignal out = rig.run(StereoSignal::click(11100, 1.0f, 0.0f));
        EXPECT_NEAR(c.dryLeft, out.left[0], 1e-6f);
        EXPECT_NEAR(c.leftOfLeftTap, out.left[11025], 0.005f);
        EXPECT_NEAR(c.rightOfLeftTap, out.right[11025], 0.005f);
    }
}

TEST(Delay, SyncedEightBarsHalveUntilTheyFit) {
    struct Case {
        double bpm;
        int32_t frames;
    };
    for (const Case c : {Case{60.0, 176400}, Case{240.0, 88200}, Case{120.0, 176400}}) {
        SCOPED_TRACE(c.bpm);
        Rig rig(44100.0f, 128, c.bpm);
        rig.set(Delay::kTime, 1.0f); // "8/4"
        EXPECT_EQ(c.frames, leftFrames(rig));
    }
}

TEST(Delay, TimeChangeCrossfadesWithoutAStep) {
    Rig rig;
    rig.set(Delay::kMix, 1.0f);
    settle(rig);
    // A steady 441 Hz sine: the wet signal moves by at most 0.063 a frame, a jump of the read
    // position would move it by up to 1.
    const StereoSignal tone = StereoSignal::sine(44100, 441.0, 0.5f, 44100.0);
    rig.run(tone);
    rig.set(Delay::kTime, 0.3f);
    int blocks = 0;
    float previous = 0.0f, largestStep = 0.0f;
    for (int b = 0; b < 40; ++b) {
        StereoSignal part(128);
        std::copy_n(tone.left.begin() + b * 128, 128, part.left.begin());
        part.right = part.left;
        const StereoSignal out = rig.run(part);
        for (size_t i = 0; i < 128; ++i) {
            if (b > 0 || i > 0)
                largestStep = std::max(largestStep, std::fabs(out.left[i] - previous));
            previous = out.left[i];
        }
        if (rig.effect.echoLine().isCrossfading())
            blocks = b + 1;
    }
    EXPECT_EQ(10, blocks); // running after 10 blocks, over at the end of the 11th (1,378 frames)
    EXPECT_LT(largestStep, 0.1f);
}

// Once its levels have settled a stereo block runs at once (its filters frame by frame, then its
// writes and outputs four or two frames a vector) wherever the reads and writes stay clear of
// each other and of the line's end, else four frames at a time where they may, else frame by
// frame: calls of three frames (two a vector and one alone), calls of 64, and calls of 64 in the
// two-frame forms give the same samples, with equal and unequal taps, the shortest time, Cross
// and Stereo, and past the line's wrap.
TEST(Delay, SettledBlocksRenderTheSameSamplesAsSingleFrames) {
    struct Case {
        float rate, mode, sync, time, ratio, feedback, width;
    };
    for (const Case& c : {Case{44100.0f, 1.0f, 1.0f, 0.3125f, 0.5f, 0.25f, 1.0f}, // the initial preset's
                          Case{96000.0f, 0.5f, 0.0f, 0.0f, 0.25f, 0.9f, 0.3f},
                          Case{44100.0f, 0.5f, 0.0f, 0.3532f, 1.0f, 0.6f, 0.7f}}) {
        SCOPED_TRACE(testing::Message() << c.rate << " Hz, mode " << c.mode << ", time " << c.time);
        Rig single(c.rate), blocks(c.rate), narrow(c.rate);
        narrow.effect.setWideBlocks(false);
        for (Rig* rig : {&single, &blocks, &narrow}) {
            rig->set(Delay::kMode, c.mode);
            rig->set(Delay::kSync, c.sync);
            rig->set(Delay::kTime, c.time);
            rig->set(Delay::kRatio, c.ratio);
            rig->set(Delay::kFeedback, c.feedback);
            rig->set(Delay::kWidth, c.width);
            rig->set(Delay::kLowCut, 0.45f);
            rig->set(Delay::kHighCut, 0.55f);
            rig->prepare();
            rig->run(StereoSignal::noise(static_cast<size_t>(c.rate), 0.5f), 64); // the input fade ends
        }
        // Past the 4 s line's end, with the input falling silent halfway.
        StereoSignal in = StereoSignal::noise(static_cast<size_t>(4.2f * c.rate), 0.5f, 3);
        std::fill(in.left.begin() + in.frames() / 2, in.left.end(), 0.0f);
        std::fill(in.right.begin() + in.frames() / 2, in.right.end(), 0.0f);
        const StereoSignal frames = single.run(in, 3);
        const StereoSignal fours = blocks.run(in, 64);
        const StereoSignal twos = narrow.run(in, 64);
        ASSERT_EQ(frames.left, fours.left);
        ASSERT_EQ(frames.right, fours.right);
        ASSERT_EQ(twos.left, fours.left);
        ASSERT_EQ(twos.right, fours.right);
        EXPECT_GT(zorv::test::peakOf(fours.left, fours.frames() / 2), 1e-3f) << "the echoes ring on";
    }
}

// While the input fades in after a prepare, a stereo block without ducking still runs at once,
// each frame's input gain summed frame by frame: the same samples as the line's frame-by-frame
// steps (which a ducker of constant 1 of another type takes), in the wide and narrow forms, with
// equal and unequal taps and across the line's end.
TEST(Delay, FadingInBlocksRenderTheSameSamplesAsTheFrameSteps) {
    struct UnitDucker {
        void track(float, float) noexcept {}
        float mixScale() const noexcept { return 1.0f; }
        float feedbackScale() const noexcept { return 1.0f; }
        void clear() noexcept {}
    };
    for (const float rightFrames : {11025.0f, 7000.0f}) {
        SCOPED_TRACE(testing::Message() << "right tap " << rightFrames);
        EchoLine blocks, narrow, frames;
        narrow.setWideBlocks(false);
        for (EchoLine* echo : {&blocks, &narrow, &frames}) {
            echo->allocate(44100.0f, 0.5f);
            echo->setTargetFrames(11025.0f, rightFrames);
            echo->target = EchoLine::Levels{0.7f, 0.6f, 0.5f, 0.4f, 0.2f};
            echo->highCut = 0.6f;
            echo->lowCut = 0.05f;
            echo->settle();
        }
        StereoSignal in = StereoSignal::noise(44100, 0.5f, 5);
        StereoSignal out[3] = {StereoSignal(in.frames()), StereoSignal(in.frames()), StereoSignal(in.frames())};
        EchoLine* lines[3] = {&blocks, &narrow, &frames};
        int64_t tails[3] = {0, 0, 0};
        NoDucking none;
        UnitDucker unit;
        for (size_t done = 0; done < in.frames(); done += 64) {
            const int n = static_cast<int>(std::min<size_t>(64, in.frames() - done));
            for (int e = 0; e < 3; ++e) {
                float* inputs[2] = {in.left.data() + done, in.right.data() + done};
                float* outputs[2] = {out[e].left.data() + done, out[e].right.data() + done};
                if (e < 2)
                    lines[e]->process(inputs, outputs, n, nullptr, 0, 1e-4f, none, tails[e], 0);
                else
                    lines[e]->process(inputs, outputs, n, nullptr, 0, 1e-4f, unit, tails[e], 0);
            }
        }
        EXPECT_LT(frames.inputFade(), 1.0f) << "the fade-in lasts the whole signal";
        ASSERT_EQ(out[2].left, out[0].left);
        ASSERT_EQ(out[2].right, out[0].right);
        ASSERT_EQ(out[1].left, out[0].left);
        ASSERT_EQ(out[1].right, out[0].right);
        EXPECT_GT(zorv::test::peakOf(out[0].left, in.frames() / 2), 1e-3f) << "the echoes sound";
    }
}

TEST(Delay, TwoInstancesShowTheirOwnTimeTexts) {
    Rig synced, free;
    free.set(Delay::kSync, 0.0f);
    EXPECT_EQ("4 ", timeText(synced.effect, 0.3532f));
    EXPECT_EQ("500 ms", timeText(free.effect, 0.3532f));
    EXPECT_TRUE(synced.effect.isDependentParameter(Delay::kTime));
    EXPECT_FALSE(synced.effect.isDependentParameter(Delay::kSync));
}

// Every Sync set tells an observer that the time row's type may have changed (event 3, row 2).
TEST(Delay, SyncTellsTheObserverOfTheTimeRow) {
    Rig rig;
    auto* observer = new zorv::test::RecordingObserver;
    rig.effect.setObserver(observer);
    for (const float sync : {0.0f, 0.0f, 1.0f})
        rig.set(Delay::kSync, sync);
    ASSERT_EQ(3u, observer->count(xrObserver::RowChanged));
    for (const auto& e : observer->events) {
        if (e.event == xrObserver::RowChanged) {
            EXPECT_EQ(Delay::kTime, e.index);
        }
    }
}

TEST(Delay, PrepareSilencesTheLineAndFadesTheInputIn) {
    Rig rig;
    settle(rig);
    rig.run(StereoSignal::click(100, 1.0f, 1.0f));
    rig.prepare();
    EXPECT_EQ(0.0f, rig.effect.echoLine().inputFade());
    const StereoSignal out = rig.run(StereoSignal(22050 + 200));
    EXPECT_LT(zorv::test::peakOf(out.left), 1e-6f);
}

TEST(Delay, LineTakesMemoryOnlyWhereWrittenAndPrepareClearsWhatWasWritten) {
    // A second of silence then a click: from a delay just prepared at Mix 0.5, the reference.
    StereoSignal probe(44100);
    const StereoSignal click = StereoSignal::click(22050 * 3 + 100, 1.0f, 1.0f);
    probe.left.insert(probe.left.end(), click.left.begin(), click.left.end());
    probe.right.insert(probe.right.end(), click.right.begin(), click.right.end());
    Rig fresh;
    fresh.set(Delay::kFeedback, 0.5f);
    fresh.set(Delay::kMix, 0.5f);
    fresh.prepare();
    const StereoSignal expected = fresh.run(probe, 64);
    ASSERT_EQ(4u, zorv::test::echoFrames(expected.left, 0.01f).size());

    const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE)) / sizeof(float);
    // Played at Mix 0 (the line is written all the same) for a second, or for longer than the
    // line (it wraps), then prepared again: only what was written is held, and all of it is
    // cleared.
    for (const size_t played : {size_t{44100}, size_t{44100 * 9 / 2}}) {
        SCOPED_TRACE(played);
        Rig rig;
        rig.set(Delay::kFeedback, 0.9f);
        rig.set(Delay::kMix, 0.0f);
        rig.prepare();
        const EchoLine& line = rig.effect.echoLine();
        const auto cells = static_cast<size_t>(line.cells());
        EXPECT_EQ(0, line.writtenCells());
        EXPECT_EQ(0, residentPages(line.lineCells(), cells));
        rig.run(StereoSignal::noise(played, 0.9f), 64);
        const size_t written = std::min(2 * played, cells);
        EXPECT_EQ(written, static_cast<size_t>(line.writtenCells()));
        // Besides the cells written, the taps' first half second read cells never written (one
        // beat back from the start, at the line's end): those map the system's zero page, which
        // holds no memory but is counted here.
        const long resident = residentPages(line.lineCells(), cells);
        EXPECT_GE(resident, static_cast<long>(written / page));
        EXPECT_LE(resident, static_cast<long>(std::min(written + 2 * 22050, cells) / page + 3));
        rig.set(Delay::kFeedback, 0.5f);
        rig.set(Delay::kMix, 0.5f);
        rig.prepare();
        const StereoSignal out = rig.run(probe, 64);
        for (size_t i = 0; i < out.frames(); ++i) {
            ASSERT_NEAR(expected.left[i], out.left[i], 1e-6f) << i;
            ASSERT_NEAR(expected.right[i], out.right[i], 1e-6f) << i;
        }
    }
}

} // namespace ZORV_TEST_FILE
