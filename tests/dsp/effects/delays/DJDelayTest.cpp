// The DJ delay's frame and delay-line modes on a stream of their own (44.1 kHz, 120 bpm, the song
// position advancing): gain staging by depth, the fader-gated echo, the filter on the echoes only,
// mode changes while on, the quantised start, Helix's glide, and robustness (tempos without a
// usable value, 30 bpm, calls longer than the block size, per-instance parameter rows).
#include "dsp/effects/delays/DJDelay.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>

#include "dsp/effects/delays/DjDelayTables.h"
#include "tests/support/AllocationCounter.h"
#include "tests/support/LibraryEffectRig.h"
#include "tests/support/TestFileNamespace.h"

namespace ZORV_TEST_FILE {

using namespace Vantor::Q6Z;
using zorv::test::StereoSignal;

namespace {

using DjRig = zorv::test::LibraryEffectRig<DJDelay>;

// Normalised value of option `index` of a list of `count` options.
float djOption(int index, int count) { return static_cast<float>(index) / static_cast<float>(count - 1); }
float djMode(int mode) { return djOption(mode, DjDelayTables::kModeCount); }

float peakOf(const std::vector<float>& x, size_t from = 0, size_t to = std::numeric_limits<size_t>::max()) {
    float p = 0.0f;
    for (size_t i = from; i < std::min(to, x.size()); ++i)
        p = std::max(p, std::fabs(x[i]));
    return p;
}

// Counts the settings of "On" reported to the observer.
struct DjOnObserver : xrObserver {
    int* onSettings;
    explicit DjOnObserver(int* target) : onSettings(target) {}
    void notify(xrDSP*, int event, int64_t index, const void*, int64_t, float) override {
        if (event == ParameterSet && index == DJDelay::kOn)
            ++*onSettings;
    }
};

// Mode `mode` selected and applied (one block), then "On" set.
void djSelect(DjRig& rig, int mode, float depth, float param1 = 0.5f) {
    rig.set(DJDelay::kMode, djMode(mode));
    rig.silence(128);
    rig.set(DJDelay::kDepth, depth);
    rig.set(DJDelay::kParam1, param1);
}

} // namespace

TEST(DJDelayModes, EchoDepthSetsWetAndFeedback) {
    struct Case {
        float depth;
        float wet;
        float feedback;
    };
    for (const Case& c : {Case{0.0f, 0.0f, 0.7f}, Case{0.25f, 0.35f, 0.7f}, Case{1.0f, 1.0f, 1.0f}}) {
        DjRig rig;
        djSelect(rig, DJDelay::kEcho, c.depth);
        rig.set(DJDelay::kOn, 1.0f);
        EXPECT_TRUE(rig.effect.isEngaged());
        EXPECT_NEAR(c.wet, rig.effect.wetTarget(), 1e-5f) << c.depth;
        EXPECT_NEAR(c.feedback, rig.effect.feedbackTarget(), 1e-5f) << c.depth;
    }
}

// Feedback 1 with a full-scale input: the compressor in the loop keeps the line from building up.
TEST(DJDelayModes, EchoAtFullDepthStaysBoundedByTheCompressor) {
    DjRig rig;
    djSelect(rig, DJDelay::kEcho, 1.0f, djOption(5, 12)); // half a beat
    rig.set(DJDelay::kOn, 1.0f);
    const StereoSignal out = rig.run(StereoSignal::sine(20 * 44100, 220.0, 1.0f, 44100.0));
    const float early = peakOf(out.left, 0, 5 * 44100);
    const float late = peakOf(out.left, 15 * 44100);
    EXPECT_TRUE(std::isfinite(late));
    EXPECT_LE(late, early * 1.1f);
    float line = 0.0f;
    for (int32_t d = 1; d < rig.effect.lines().length(); d += 7)
        line = std::max(line, std::fabs(rig.effect.lines().tap(0, d)));
    EXPECT_LT(line, 1.5f);
}

TEST(DJDelayModes, DuckingEchoSoundsOnlyWithTheFaderDown) {
    for (float faderValue : {1.0f, 0.3f, 0.05f}) {
        DjRig rig;
        djSelect(rig, DJDelay::kDuckingEcho, 0.5f, djOption(5, 12)); // echo after 11025 frames
        rig.set(DJDelay::kFader, faderValue);
        rig.set(DJDelay::kOn, 1.0f);
        rig.silence(44100);
        const StereoSignal out = rig.run(StereoSignal::click(30000, 1.0f, 1.0f, 100));
        const float gain = faderValue * faderValue;
        EXPECT_NEAR(gain, out.left[100], 1e-3f) << faderValue; // fader² on input and dry
        const float echo = peakOf(out.left, 11000, 11300);
        if (faderValue > 0.05f) {
            EXPECT_EQ(0.0f, echo) << faderValue;
        } else {
            EXPECT_NEAR(0.7f * gain, echo, 0.02f * gain) << faderValue;
        }
    }
}

// LP/HP at the centre leaves the echo as recorded; a low-pass shapes the echo, never the dry click.
TEST(DJDelayModes, FilterActsOnTheEchoesOnly) {
    float centreEcho = 0.0f;
    for (float lowHigh : {0.5f, 0.05f}) {
        DjRig rig;
        djSelect(rig, DJDelay::kEcho, 0.25f, djOption(5, 12));
        rig.set(DJDelay::kLowHigh, lowHigh);
        rig.set(DJDelay::kOn, 1.0f);
        rig.silence(44100);
        const StereoSignal out = rig.run(StereoSignal::click(30000, 1.0f, 1.0f, 100));
        EXPECT_FLOAT_EQ(1.0f, out.left[100]) << lowHigh;
        const float echo = peakOf(out.left, 11000, 11300);
        if (lowHigh == 0.5f) {
            centreEcho = echo;
            EXPECT_NEAR(0.35f, echo, 1e-3f);
            EXPECT_NEAR(0.35f, out.left[100 + 11025], 1e-4f);
        } else {
            EXPECT_LT(echo, 0.5f * centreEcho);
        }
    }
}

TEST(DJDelayModes, ModeChangeWhileOnSwitchesAtTheNextBlockWithClearedLines) {
    DjRig rig;
    djSelect(rig, DJDelay::kEcho, 0.5f);
    rig.set(DJDelay::kOn, 1.0f);
    rig.run(StereoSignal::sine(4410, 440.0, 0.5f, 44100.0));
    int onSettings = 0;
    rig.effect.setObserver(new DjOnObserver(&onSettings));
    rig.set(DJDelay::kMode, djMode(DJDelay::kSpiral));
    EXPECT_EQ(0.0f, rig.effect.getParameter(DJDelay::kOn));
    EXPECT_GE(onSettings, 1);
    EXPECT_FALSE(rig.effect.isEngaged());
    EXPECT_EQ(DJDelay::kEcho, rig.effect.activeMode());
    rig.set(DJDelay::kOn, 1.0f); // refused until the switch
    EXPECT_EQ(0.0f, rig.effect.getParameter(DJDelay::kOn));
    rig.run(StereoSignal(1));
    EXPECT_EQ(DJDelay::kSpiral, rig.effect.activeMode());
    float line = 0.0f;
    for (int32_t d = 2; d < rig.effect.lines().length(); ++d)
        line = std::max(line, std::fabs(rig.effect.lines().tap(0, d)));
    EXPECT_EQ(0.0f, line);
}

// Echo Out waits for the next grid point of its time (T9 "Time 1/2" = 11025 frames at 120 bpm).
TEST(DJDelayModes, QuantisedModeStartsAtTheNextGridPoint) {
    DjRig rig;
    djSelect(rig, DJDelay::kEchoOut, 0.5f, djOption(2, 9));
    rig.silence(5000 - 128);
    rig.set(DJDelay::kOn, 1.0f);
    EXPECT_TRUE(rig.effect.isArmed());
    long frame = 5000;
    while (!rig.effect.isEngaged() && frame < 44100) {
        rig.silence(1, 1);
        ++frame;
    }
    EXPECT_NEAR(11025.0, static_cast<double>(frame), 1.0);
}

TEST(DJDelayModes, HelixGlidesAtTheFixedRate) {
    DjRig rig(48000.0f, 128, 120.0);
    djSelect(rig, DJDelay::kHelix, 0.5f, djOption(5, 12));
    rig.set(DJDelay::kOn, 1.0f);
    rig.run(StereoSignal::sine(48000, 300.0, 0.5f, 48000.0));
    EXPECT_EQ(12000, rig.effect.delaySamples()); // half a beat at 120 bpm
    EXPECT_FLOAT_EQ(12000.0f, rig.effect.glidedDelay());
    rig.set(DJDelay::kParam2, 0.7f);
    const int32_t target = rig.effect.delaySamples();
    rig.run(StereoSignal::sine(1000, 300.0, 0.5f, 48000.0));
    EXPECT_NEAR(12000.0f + 0.35f * 1000.0f * (target > 12000 ? 1.0f : -1.0f), rig.effect.glidedDelay(), 1.0f);
    // Off: wet fades out and dry in within a second; Param1's note length returns.
    rig.set(DJDelay::kOn, 0.0f);
    rig.run(StereoSignal::sine(48000, 300.0, 0.5f, 48000.0));
    EXPECT_EQ(0.0f, rig.effect.currentWet());
    EXPECT_NEAR(1.0f, rig.effect.currentDry(), 1e-4f);
    EXPECT_EQ(12000, rig.effect.delaySamples());
}

// Helix switched off fades from the mix it had: at Depth 75 % the dry gain (0.5 while on) rises
// by 1/rate a sample and the wet (0.85) falls as fast, so a tenth of a second later both have
// moved by 0.1 (the dry gain no longer jumps to 1).
TEST(DJDelayModes, HelixOffFadesFromTheMixItHad) {
    for (const float rate : {44100.0f, 96000.0f}) {
        DjRig rig(rate, 128, 120.0);
        djSelect(rig, DJDelay::kHelix, 0.75f);
        rig.set(DJDelay::kOn, 1.0f);
        rig.silence(static_cast<size_t>(rate / 2));
        ASSERT_NEAR(0.5f, rig.effect.currentDry(), 1e-3f);
        ASSERT_NEAR(0.85f, rig.effect.currentWet(), 1e-3f);
        rig.set(DJDelay::kOn, 0.0f);
        rig.silence(static_cast<size_t>(rate / 10));
        // (Within the gains' smoothing, up to 31 ms behind their moving targets.)
        EXPECT_NEAR(0.585f, rig.effect.currentDry(), 0.025f) << rate;
        EXPECT_NEAR(0.765f, rig.effect.currentWet(), 0.025f) << rate;
    }
}

// Param2 "1": four sweep entries every eighth of a beat, from 1/128 beat up to Param1's time; then
// the input stops feeding and the echoes fall by max(Depth, 0.5) per beat.
TEST(DJDelayModes, TimeSweepStepsUpToItsTimeThenDecays) {
    DjRig rig;
    djSelect(rig, DJDelay::kTimeSweep, 0.3f, djOption(4, 11)); // "Time 1/2"
    rig.set(DJDelay::kParam2, 0.0f);
    rig.set(DJDelay::kOn, 1.0f);
    long frame = 0;
    while (!rig.effect.isEngaged() && frame < 44100) {
        rig.silence(1, 1);
        ++frame;
    }
    ASSERT_TRUE(rig.effect.isEngaged());
    // Read in the middle of each eighth of a beat (2756.25 frames).
    std::vector<int32_t> delays;
    long done = 0;
    for (int step = 0; step < 16; ++step) {
        const long until = std::lround(1378.0 + 2756.25 * step);
        rig.silence(static_cast<size_t>(until - done), 4);
        done = until;
        delays.push_back(rig.effect.delaySamples());
    }
    // The start itself is a grid point: the first step (to 1/128 beat) comes an eighth later.
    for (int step = 0; step <= 13; ++step)
        EXPECT_NEAR(DjDelayTables::sweepBeats(4 * step) * 22050.0f, static_cast<float>(delays[static_cast<size_t>(step)]), 1.0f)
            << step;
    EXPECT_EQ(11025, delays.back());
    EXPECT_EQ(0.0f, rig.effect.sendTarget());
    EXPECT_NEAR(std::sqrt(0.5f), rig.effect.feedbackTarget(), 1e-5f);
}

// "On" latches; the fader below 1 % cuts the dry signal and lets the last echo repeat, falling to
// 2.5 % after 1.3 × Param2 + 1 seconds; 1 % or more brings the dry signal back.
TEST(DJDelayModes, TrEchoFollowsTheFader) {
    DjRig rig;
    djSelect(rig, DJDelay::kTrEcho, 0.0f, djOption(2, 8)); // "Time 1/2": 0.25 s
    rig.set(DJDelay::kParam2, 0.0f);                       // p = 0: 1 s (four repeats) to 2.5 %
    rig.set(DJDelay::kOn, 1.0f);
    EXPECT_FALSE(rig.effect.isEngaged());
    rig.run(StereoSignal::click(20000, 1.0f, 1.0f, 11025 - 100));
    rig.set(DJDelay::kFader, 0.005f);
    EXPECT_TRUE(rig.effect.isEngaged());
    EXPECT_EQ(0.0f, rig.effect.dryTarget());
    const StereoSignal out = rig.run(StereoSignal::sine(4 * 44100, 300.0, 0.5f, 44100.0));
    // The click's echo returns every 11025 frames (first at 1950 here); the tone fed after the
    // trigger is not heard.
    const float first = peakOf(out.left, 1000, 3000);
    const float later = peakOf(out.left, 1000 + 4 * 11025, 3000 + 4 * 11025);
    EXPECT_GT(first, 0.1f);
    EXPECT_NEAR(0.025f, later / first, 0.006f);
    rig.set(DJDelay::kFader, 0.02f);
    EXPECT_FALSE(rig.effect.isEngaged());
    EXPECT_EQ(1.0f, rig.effect.dryTarget());
}

TEST(DJDelayModes, SpiralRecordsWithinTheClipCeiling) {
    DjRig rig;
    djSelect(rig, DJDelay::kSpiral, 1.0f, djOption(3, 12));
    rig.set(DJDelay::kOn, 1.0f);
    rig.run(StereoSignal::noise(6 * 44100, 1.0f));
    float line = 0.0f;
    for (int32_t d = 1; d <= rig.effect.lines().length(); ++d)
        line = std::max(line, std::fabs(rig.effect.lines().tap(0, d)));
    EXPECT_LE(line, 0.9f);
    EXPECT_GT(line, 0.5f);
}

// Every mode at 30 bpm, at 0 and NaN tempo and with calls longer than the block size: reads stay
// in the lines (ASan), output stays finite, nothing waits on the tempo.
TEST(DJDelayRobustness, EveryModeAtExtremeTemposAndLongCalls) {
    for (double bpm : {30.0, 0.0, std::numeric_limits<double>::quiet_NaN(), 1e-30}) {
        for (int mode = 0; mode < DjDelayTables::kModeCount; ++mode) {
            DjRig rig(44100.0f, 64, bpm);
            djSelect(rig, mode, 1.0f, 1.0f); // the longest times
            rig.set(DJDelay::kParam2, 1.0f);
            rig.set(DJDelay::kOn, 1.0f);
            rig.set(DJDelay::kFader, 0.0f);
            const StereoSignal out = rig.run(StereoSignal::noise(3 * 44100, 0.8f), 1000);
            EXPECT_LE(rig.effect.delaySamples(), rig.effect.lines().length()) << mode;
            for (float v : out.left)
                ASSERT_TRUE(std::isfinite(v)) << mode << " " << bpm;
        }
    }
}

// Rendering, parameter changes and a re-prepare at an unchanged rate (a voice start prepares on
// the audio thread) allocate nothing, in every mode.
TEST(DJDelayRobustness, RenderAndPrepareAllocateNothing) {
    for (int mode = 0; mode < DjDelayTables::kModeCount; ++mode) {
        DjRig rig;
        djSelect(rig, mode, 0.8f);
        const StereoSignal in = StereoSignal::noise(4096, 0.5f);
        StereoSignal io = in;
        float* buffers[2] = {io.left.data(), io.right.data()};
        zorv::test::ScopedAllocationCounter counter;
        rig.effect.setParameter(DJDelay::kOn, 1.0f);
        rig.effect.setParameter(DJDelay::kLowHigh, 0.2f);
        rig.effect.setParameter(DJDelay::kFader, 0.0f);
        for (int i = 0; i < 4096; i += 128)
            rig.effect.process(buffers, buffers, 128, nullptr, i);
        rig.effect.prepare(&rig.stream);
        rig.effect.setParameter(DJDelay::kParam2, 0.9f);
        rig.effect.process(buffers, buffers, 128, nullptr, 0);
        EXPECT_EQ(0u, counter.count()) << mode;
    }
}

TEST(DJDelayRobustness, LongCallsMatchBlockSizedCalls) {
    DjRig a(44100.0f, 128), b(44100.0f, 128);
    for (DjRig* rig : {&a, &b}) {
        djSelect(*rig, DJDelay::kSpiral, 0.9f, djOption(5, 12));
        rig->set(DJDelay::kOn, 1.0f);
    }
    // Calls of 1024 frames are processed as eight slices of the block size.
    const StereoSignal in = StereoSignal::noise(20 * 1024, 0.5f);
    const StereoSignal x = a.run(in, 1024);
    const StereoSignal y = b.run(in, 128);
    EXPECT_EQ(x.left, y.left);
    EXPECT_LE(peakOf(x.left), 2.0f);
}

TEST(DJDelayRobustness, ParameterRowsFollowEachInstancesMode) {
    DjRig a, b;
    a.set(DJDelay::kMode, djMode(DJDelay::kTrEcho));
    b.set(DJDelay::kMode, djMode(DJDelay::kSpiral));
    int countA = 0, countB = 0;
    a.effect.getParameterInfo(DJDelay::kParam2)->type->getOptions(countA);
    b.effect.getParameterInfo(DJDelay::kParam2)->type->getOptions(countB);
    EXPECT_EQ(3, countB); // "Reso Low|Reso Mid|Reso High"
    EXPECT_NE(a.effect.getParameterInfo(DJDelay::kParam2), b.effect.getParameterInfo(DJDelay::kParam2));
    EXPECT_EQ(1, (a.effect.getParameterInfo(DJDelay::kDepth)->type->getOptions(countA), countA));
}

} // namespace ZORV_TEST_FILE
