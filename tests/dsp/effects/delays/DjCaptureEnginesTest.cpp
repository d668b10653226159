// The DJ delay's capture-and-replay modes through the class (44.1 kHz, 120 bpm: 22050 frames a
// beat, the song position advancing): the pattern fill's taps, tail and level-0 taps, the stepped
// replay's pitch groups and decay, Scale Ride's octave figure, Helix Out's rise and fade, Roll's
// capture point, the half-grid start of the modes that wait for it, and the recording freeze.
#include "dsp/effects/delays/DJDelay.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <vector>

#include "dsp/effects/delays/DjDelayTables.h"
#include "tests/support/LibraryEffectRig.h"
#include "tests/support/TestFileNamespace.h"

namespace ZORV_TEST_FILE {

using namespace Vantor::Q6Z;
using zorv::test::StereoSignal;

namespace {

constexpr long kBeat = 22050;

float captureOption(int index, int count) {
    return static_cast<float>(index) / static_cast<float>(count - 1);
}

// A sawtooth of half a beat, as a function of the frame: a replayed frame shows where it was read.
float captureSaw(long n) {
    return 0.1f + 0.8f * static_cast<float>(n % 11025) / 11025.0f;
}

// A DJ delay in one mode from frame 0 (the mode switch clears the lines at frame 0, so a line
// index is the frame it was recorded at), rendering a function of the frame and keeping the
// left output of every frame.
struct CaptureRig {
    zorv::test::LibraryEffectRig<DJDelay> rig;
    std::function<float(long)> input = captureSaw;
    std::vector<float> out;

    CaptureRig(int mode, float depth, int param1, int param1Count, float rate = 44100.0f) : rig(rate) {
        rig.set(DJDelay::kMode, captureOption(mode, DjDelayTables::kModeCount));
        rig.set(DJDelay::kDepth, depth);
        rig.set(DJDelay::kParam1, captureOption(param1, param1Count));
    }
    long frame() const { return static_cast<long>(out.size()); }
    void render(long frames, int block = 128) {
        StereoSignal in(static_cast<size_t>(frames));
        for (long i = 0; i < frames; ++i)
            in.left[static_cast<size_t>(i)] = in.right[static_cast<size_t>(i)] = input(frame() + i);
        const StereoSignal o = rig.run(in, block);
        out.insert(out.end(), o.left.begin(), o.left.end());
    }
    // Renders single frames until `done` holds (at most `limit` frames); the frame it held at.
    long renderUntil(const std::function<bool()>& done, long limit = 4 * kBeat) {
        for (long k = 0; k < limit && !done(); ++k)
            render(1, 1);
        return frame();
    }
    // out / expected over [from, to): the mean ratio, with every ratio required within `spread`.
    double ratio(long from, long to, const std::function<float(long)>& expected, double spread = 0.02) const {
        double sum = 0.0;
        for (long n = from; n < to; ++n) {
            const double r = out[static_cast<size_t>(n)] / expected(n);
            sum += r;
            EXPECT_NEAR(sum / static_cast<double>(n - from + 1), r, spread) << n;
            if (std::fabs(sum / static_cast<double>(n - from + 1) - r) > spread)
                break;
        }
        return sum / static_cast<double>(to - from);
    }
    double rms(long from, long count) const {
        double s = 0.0;
        for (long n = from; n < from + count; ++n)
            s += static_cast<double>(out[static_cast<size_t>(n)]) * out[static_cast<size_t>(n)];
        return std::sqrt(s / static_cast<double>(count));
    }
    double pitch(long from, long count) const {
        // Steps are short: the search starts at 100 Hz so that a few thousand frames suffice.
        zorv::test::PitchMeter::Options options;
        options.minHz = 100.0;
        return zorv::test::PitchMeter(44100.0, options).measure(out.data() + from, static_cast<size_t>(count)).hz;
    }
};

} // namespace

// "Patt 1", "1 Bar": taps of 0.5, 0.25 and 0.25 beat each replay the half beat before the start
// from its beginning; the fourth (marker 1) is the last, at 0.6; then the half beat repeats 0.6
// quieter each time until the tap gain falls below 5e-4.
TEST(DjCapturePatternFill, FillOutPlaysThePatternThenTheFadingTail) {
    CaptureRig c(DJDelay::kFillOut, 0.5f, 0, DjDelayTables::kPatternCount);
    c.rig.set(DJDelay::kParam2, 0.0f); // "1 Bar"
    c.render(2 * kBeat + 1000);        // the lines filled at full send
    c.rig.set(DJDelay::kOn, 1.0f);
    const long t0 = c.renderUntil([&] { return c.rig.effect.isEngaged(); }) - 1;
    EXPECT_NEAR(static_cast<double>(5 * kBeat / 2), static_cast<double>(t0), 1.0); // the next grid point
    const DjPatternEngine& e = c.rig.effect.patternEngine();
    EXPECT_EQ(t0, e.patternEndPosition());
    EXPECT_EQ(t0 - 11025, e.readStartPosition());
    c.render(16 * kBeat);
    // The piece is captured frame for frame: frame n of a replay is frame readStart + n.
    const long start = e.readStartPosition();
    const auto piece = [&](long from) { return [from, start](long n) { return captureSaw(start + n - from); }; };
    struct Tap {
        long at;     // first frame of the tap, after the start
        long frames; // frames checked
        double gain;
    };
    // (The first tap is heard while the start's 31 ms gain smoothing settles.)
    for (const Tap& tap : {Tap{11025, 5512, 1.0}, Tap{16537, 5512, 1.0}, Tap{22050, 11025, 0.6},
                           Tap{33075, 11025, 0.36}, Tap{44100, 11025, 0.216}}) {
        const long from = t0 + tap.at;
        // Past the 5 ms crossfade and the tap gain's glide.
        EXPECT_NEAR(tap.gain, c.ratio(from + 1500, from + tap.frames - 5, piece(from)), 0.01 * tap.gain) << tap.at;
    }
    EXPECT_FALSE(e.isRunning()); // 0.6^15 < 5e-4: silent after fifteen tail repeats
    EXPECT_LT(zorv::test::peakOf(c.out, static_cast<size_t>(t0 + 22050 + 15 * 11025)), 1e-6f);
    EXPECT_GT(zorv::test::peakOf(c.out, static_cast<size_t>(t0 + 22050 + 13 * 11025),
                                 static_cast<size_t>(t0 + 22050 + 14 * 11025)),
              1e-4f);
}

// Engaged, recording goes on for 5 ms (the countdown) and then stops: the write index stands.
TEST(DjCapturePatternFill, RecordingFreezesAfterTheCountdown) {
    CaptureRig c(DJDelay::kFillOut, 0.5f, 0, DjDelayTables::kPatternCount);
    c.render(2 * kBeat + 1000); // the lines filled at full send
    c.rig.set(DJDelay::kOn, 1.0f);
    const long t0 = c.renderUntil([&] { return c.rig.effect.isEngaged(); }) - 1;
    c.render(kBeat);
    EXPECT_EQ(t0 + static_cast<long>(0.005f * 44100.0f) + 1, c.rig.effect.lines().writeIndex());
    EXPECT_EQ(0.0f, c.rig.effect.sendTarget());
    // Off: recording resumes at once.
    c.rig.set(DJDelay::kOn, 0.0f);
    const int32_t frozen = c.rig.effect.lines().writeIndex();
    c.render(128);
    EXPECT_EQ(frozen + 128, c.rig.effect.lines().writeIndex());
}

// Depth above 50 % cuts every tap to 1.5 − Depth of its length (a 5 ms fade): at 100 % the
// quarter-beat taps sound for their first eighth of a beat only.
TEST(DjCapturePatternFill, DepthAboveHalfCutsEachTapShort) {
    CaptureRig c(DJDelay::kFillOut, 1.0f, 0, DjDelayTables::kPatternCount);
    c.render(2 * kBeat + 1000);
    c.rig.set(DJDelay::kOn, 1.0f);
    const long t0 = c.renderUntil([&] { return c.rig.effect.isEngaged(); }) - 1;
    c.render(kBeat);
    const long tap = t0 + 11025; // the second tap, a quarter beat
    EXPECT_GT(c.rms(tap + 1000, 1500), 0.1);
    EXPECT_LT(c.rms(tap + 2756 + 300, 5512 - 2756 - 400), 1e-4);
}

// A (T) pattern captures 0.66667 beat and its tail repeats the first half of it.
TEST(DjCapturePatternFill, TripletPatternTailRepeatsHalfItsPiece) {
    CaptureRig c(DJDelay::kFillOut, 0.5f, 9, DjDelayTables::kPatternCount); // "Patt 10(T)"
    c.rig.set(DJDelay::kParam2, 0.0f);                                      // "1 Bar": ends at its second tap
    c.render(2 * kBeat + 1000);                                             // the lines filled at full send
    c.rig.set(DJDelay::kOn, 1.0f);
    c.renderUntil([&] { return c.rig.effect.isEngaged(); });
    EXPECT_NEAR(0.66667f, c.rig.effect.captureSettings().time, 1e-6f);
    const DjPatternEngine& e = c.rig.effect.patternEngine();
    const long piece = static_cast<long>(0.66667f * 22050.0f);
    EXPECT_EQ(e.patternEndPosition() - piece / 2, e.readStartPosition());
    EXPECT_EQ(c.frame() - 1 - piece, e.readStartPosition());
    EXPECT_EQ(e.readStartPosition() + piece / 2, e.patternEndPosition());
    // The tail: the read position returns to the read start every piece / 2 frames.
    c.renderUntil([&] { return e.nextTapPosition() == DjCaptureEngine::kLastTap; });
    std::vector<long> restarts;
    for (long k = 0; k < 3 * piece && restarts.size() < 3; ++k) {
        c.render(1, 1);
        if (e.readPosition() == e.readStartPosition())
            restarts.push_back(c.frame());
    }
    ASSERT_EQ(3u, restarts.size());
    EXPECT_EQ(piece / 2, restarts[2] - restarts[1]);
    EXPECT_EQ(piece / 2, restarts[1] - restarts[0]);
}

// "Patt 7", "2 Bars": the fourth tap has level 0; the level ramp closes over the 10 ms before it.
TEST(DjCapturePatternFill, LevelZeroTapsAreSilentAfterAClosingRamp) {
    CaptureRig c(DJDelay::kFillOut, 0.5f, 6, DjDelayTables::kPatternCount);
    c.rig.set(DJDelay::kParam2, 0.5f); // "2 Bars"
    c.render(2 * kBeat + 1000);        // the lines filled at full send
    c.rig.set(DJDelay::kOn, 1.0f);
    const long t0 = c.renderUntil([&] { return c.rig.effect.isEngaged(); }) - 1;
    c.render(2 * kBeat);
    const long silentTap = t0 + 3 * 5512; // taps of a quarter beat
    const double before = c.rms(silentTap - 2000, 1000);
    EXPECT_GT(before, 0.1);
    EXPECT_LT(c.rms(silentTap - 40, 30), 0.1 * before);            // the ramp has closed
    EXPECT_LT(c.rms(silentTap + 300, 5512 - 600), 0.01 * before);  // the tap itself
    EXPECT_GT(c.rms(silentTap + 5512 + 1500, 1000), 0.5 * before); // the next tap sounds
}

// "Duck Down", "Time 1", Param2 "9": four quarter-beat steps a group, each group a semitone
// lower, each step 0.975 of the one before.
TEST(DjCaptureSteppedReplay, DuckDownStepsASemitoneLowerEachGroup) {
    CaptureRig c(DJDelay::kDuckDown, 1.0f, 6, 8);
    c.input = [](long n) {
        return 0.5f * static_cast<float>(std::sin(2.0 * M_PI * 440.0 * static_cast<double>(n) / 44100.0));
    };
    c.rig.set(DJDelay::kParam2, 1.0f);
    c.render(2 * kBeat + 1000); // the lines filled at full send
    c.rig.set(DJDelay::kOn, 1.0f);
    const long t0 = c.renderUntil([&] { return c.rig.effect.isEngaged(); }) - 1;
    EXPECT_NEAR(static_cast<double>(3 * kBeat), static_cast<double>(t0), 1.0);
    c.render(3 * kBeat);
    // The first step is 10 ms short; later steps are a quarter beat (5512 frames).
    const auto stepStart = [&](int k) { return t0 + (k == 0 ? 0 : 5071 + (k - 1) * 5512); };
    const double semitone = 0.9438743;
    for (int k : {1, 2, 3, 5, 6, 9})
        EXPECT_NEAR(440.0 * std::pow(semitone, 1 + k / 4), c.pitch(stepStart(k) + 800, 4000), 2.0) << k;
    for (int k : {2, 3, 6})
        EXPECT_NEAR(0.975, c.rms(stepStart(k) + 800, 4000) / c.rms(stepStart(k - 1) + 800, 4000), 0.01) << k;
    const long laterTaps = (c.frame() - 1 - t0 - 5071) / 5512 + 1;
    EXPECT_NEAR(std::pow(0.975, static_cast<double>(laterTaps)), c.rig.effect.stepEngine().stepLevelNow(), 1e-4);
    // Engaged, nothing is recorded.
    EXPECT_EQ(t0, c.rig.effect.lines().writeIndex());
}

// "Scale Ride", "Scl Oct1": the groups alternate an octave down and back, at a constant level.
TEST(DjCaptureSteppedReplay, ScaleRideOctaveFigureAlternatesAtConstantLevel) {
    CaptureRig c(DJDelay::kScaleRide, 1.0f, 4, 8); // "Time 1/2": two quarter-beat steps a group
    c.input = [](long n) {
        return 0.5f * static_cast<float>(std::sin(2.0 * M_PI * 440.0 * static_cast<double>(n) / 44100.0));
    };
    c.rig.set(DJDelay::kParam2, captureOption(2, 5));
    c.render(2 * kBeat + 1000); // the lines filled at full send
    c.rig.set(DJDelay::kOn, 1.0f);
    const long t0 = c.renderUntil([&] { return c.rig.effect.isEngaged(); }) - 1;
    c.render(3 * kBeat);
    std::vector<double> levels;
    for (int group = 0; group < 6; ++group) {
        const long from = t0 + 5071 + (2 * group) * 5512 + 800; // second step of the group
        EXPECT_NEAR(group % 2 == 0 ? 220.0 : 440.0, c.pitch(from, 4000), 2.0) << group;
        levels.push_back(c.rms(from, 4000));
    }
    for (double level : levels)
        EXPECT_NEAR(levels.front(), level, 0.05 * levels.front());
    EXPECT_TRUE(c.rig.effect.stepEngine().isRunning());
}

// Each later step starts 10 ms early at the read rate, taken from the rate itself: at 22.05 kHz
// 10 ms is 220.5 samples, so the second step of "Time 1" (a semitone down) starts
// int(0.9438743 x 220.5) = 208 samples before its quarter beat (2756 samples) into the piece.
TEST(DjCaptureSteppedReplay, StepsStartTenMillisecondsEarlyAtAnyRate) {
    CaptureRig c(DJDelay::kDuckDown, 1.0f, 6, 8, 22050.0f);
    c.render(kBeat + 1000); // two beats at 22.05 kHz: the lines filled at full send
    c.rig.set(DJDelay::kOn, 1.0f);
    c.renderUntil([&] { return c.rig.effect.isEngaged(); });
    const DjStepEngine& steps = c.rig.effect.stepEngine();
    c.renderUntil([&] { return steps.tapNumber() == 1; });
    const int32_t length = c.rig.effect.lines().length();
    EXPECT_EQ(2756 - 208, (steps.readPosition() - steps.readStartPosition() + length) % length);
}

// Param2 "1" (decay 0.5): the steps fall below 5e-4 within a dozen steps and the engine stops for
// good (its positions are not set again after the stop).
TEST(DjCaptureSteppedReplay, FastDecayStopsTheReplay) {
    CaptureRig c(DJDelay::kDuckDown, 1.0f, 2, 8); // "Time 1/4": one step a group
    c.rig.set(DJDelay::kParam2, 0.0f);
    c.render(2 * kBeat + 1000);
    c.rig.set(DJDelay::kOn, 1.0f);
    const long t0 = c.renderUntil([&] { return c.rig.effect.isEngaged(); }) - 1;
    c.render(4 * kBeat);
    EXPECT_FALSE(c.rig.effect.stepEngine().isRunning());
    EXPECT_EQ(0.0f, zorv::test::peakOf(c.out, static_cast<size_t>(t0 + 13 * 5512)));
    EXPECT_GT(zorv::test::peakOf(c.out, static_cast<size_t>(t0 + 5512), static_cast<size_t>(t0 + 2 * 5512)), 0.01f);
}

// The fader-triggered capture modes start at once when the latched fader goes below 1 % and stop
// when it comes back.
TEST(DjCaptureSteppedReplay, TriggerModesStartFromTheFader) {
    for (int mode : {int{DJDelay::kTrDuckDown}, int{DJDelay::kTrHelix}}) {
        CaptureRig c(mode, 0.0f, 2, 8);
        c.render(kBeat);
        c.rig.set(DJDelay::kOn, 1.0f);
        EXPECT_FALSE(c.rig.effect.isEngaged()) << mode;
        c.render(1000);
        c.rig.set(DJDelay::kFader, 0.005f);
        EXPECT_TRUE(c.rig.effect.isEngaged()) << mode;
        const bool running = mode == DJDelay::kTrDuckDown ? c.rig.effect.stepEngine().isRunning()
                                                          : c.rig.effect.patternEngine().isRunning();
        EXPECT_TRUE(running) << mode;
        EXPECT_EQ(0.0f, c.rig.effect.dryTarget()) << mode; // Depth counts as 50 % in the TR modes
        EXPECT_EQ(1.0f, c.rig.effect.wetTarget()) << mode;
        c.render(kBeat);
        EXPECT_GT(c.rms(c.frame() - kBeat / 2, 2000), 0.1) << mode; // the fader never scales the replay
        c.rig.set(DJDelay::kFader, 0.5f);
        EXPECT_FALSE(c.rig.effect.isEngaged()) << mode;
        EXPECT_EQ(1.0f, c.rig.effect.dryTarget()) << mode;
    }
}

// Depth 100 %: the loop approaches a sixteenth of its period (four octaves up); with Param2 "1"
// it gets there within a few repetitions and then falls by 20 dB per second.
TEST(DjCaptureHelixOut, RisesFourOctavesThenFadesTwentyDecibelsASecond) {
    CaptureRig c(DJDelay::kHelixOut, 1.0f, 3, 5); // "Time 1"
    c.input = [](long n) {
        return 0.5f * static_cast<float>(std::sin(2.0 * M_PI * 150.0 * static_cast<double>(n) / 44100.0));
    };
    c.rig.set(DJDelay::kParam2, 0.0f);
    c.render(2 * kBeat + 1000); // the lines filled at full send
    c.rig.set(DJDelay::kOn, 1.0f);
    c.renderUntil([&] { return c.rig.effect.isEngaged(); });
    c.render(2 * kBeat);
    const DjHelixOutEngine& e = c.rig.effect.helixOutEngine();
    EXPECT_NEAR(0.0625, e.ratioNow(), 0.0625 * 0.05);
    const long now = c.frame();
    EXPECT_NEAR(150.0 * 16.0, c.pitch(now - 3000, 3000), 150.0 * 16.0 * 0.03);
    c.render(kBeat);
    const double a = c.rms(c.frame() - 4410, 4410);
    c.render(kBeat);
    const double b = c.rms(c.frame() - 4410, 4410);
    EXPECT_NEAR(-10.0, 20.0 * std::log10(b / a), 1.0); // half a second
}

// Roll at the song start: armed a beat before position 0, it starts at -0.5 beat and captures only
// once the position exceeds its length (half a beat); then it repeats the last half beat.
TEST(DjCaptureRoll, CapturesOncePastTheRollLengthThenRepeatsTheLastBeats) {
    CaptureRig c(DJDelay::kRoll, 1.0f, 4, 7); // "Time 1/2"
    c.rig.position = -1.0;
    c.render(1, 1); // the mode switch; "On" is refused until it has happened
    c.rig.set(DJDelay::kOn, 1.0f);
    const long started = c.renderUntil([&] { return c.rig.effect.isEngaged(); }) - 1;
    EXPECT_NEAR(static_cast<double>(kBeat / 2), static_cast<double>(started), 1.0);
    const long captured = c.renderUntil([&] { return c.rig.effect.rollEngine().isCaptured(); }) - 1;
    EXPECT_NEAR(static_cast<double>(3 * kBeat / 2), static_cast<double>(captured), 1.0); // position 0.5
    c.render(2 * kBeat);
    const long start = c.rig.effect.rollEngine().readStartPosition();
    EXPECT_EQ(captured - 11025, start);
    const auto repeat = [&](long n) { return captureSaw(start + (n - captured) % 11025); };
    // (Past the 31 ms in which the dry signal fades out.)
    EXPECT_NEAR(1.0, c.ratio(captured + 9000, captured + 11020, repeat), 0.01);
    EXPECT_NEAR(1.0, c.ratio(captured + 11025 + 300, captured + 22045, repeat), 0.01);
    // Recording stops 5 ms after the capture.
    EXPECT_EQ(captured + static_cast<long>(0.005f * 44100.0f) + 1, c.rig.effect.lines().writeIndex());
}

// Roll's mix is the capture modes' crossfade (repeat 2d and input 1 - 2d up to Depth 50 %, the
// repeat alone above), from the capture on and after a Depth or Fader change during the roll:
// such a change keeps the level. With the input silent the output is the repeat times the wet
// gain; with the input inverted (the saw repeats with the roll's period) it is wet - dry.
TEST(DjCaptureRoll, TheMixKeepsOneCrossfadeWhenDepthOrFaderChangeDuringTheRoll) {
    struct Case {
        float depth;
        double wet, dry;
    };
    for (const Case& k : {Case{0.25f, 0.5, 0.5}, Case{0.4f, 0.8, 0.2}, Case{0.5f, 1.0, 0.0}, Case{0.75f, 1.0, 0.0}}) {
        CaptureRig c(DJDelay::kRoll, k.depth, 4, 7); // "Time 1/2": the saw's period
        float sign = 1.0f;
        c.input = [&sign](long n) { return sign * captureSaw(n); };
        c.render(2 * kBeat);
        c.rig.set(DJDelay::kOn, 1.0f);
        c.renderUntil([&] { return c.rig.effect.rollEngine().isCaptured(); });
        const long captured = c.frame() - 1;
        const auto saw = [](long n) { return captureSaw(n); };
        for (const bool changed : {false, true}) {
            if (changed) {
                // Both rows end in the mode's settings: the same values again must change nothing.
                c.rig.set(DJDelay::kDepth, k.depth);
                c.rig.set(DJDelay::kFader, 1.0f);
            }
            const long round = captured + (changed ? 4 : 0) * 11025;
            sign = 0.0f;
            c.render(round + 11025 - c.frame());
            EXPECT_NEAR(k.wet, c.ratio(round + 8000, round + 11000, saw), 0.01)
                << "depth " << k.depth << (changed ? " after the change" : "");
            sign = -1.0f;
            c.render(2 * 11025);
            EXPECT_NEAR(k.wet - k.dry, c.ratio(round + 11025 + 8000, round + 22000, saw), 0.01)
                << "depth " << k.depth << (changed ? " after the change" : "");
            sign = 0.0f;
        }
    }
}

// At 30 bpm the longest times ask for pieces of up to the whole line (2 beats = 4 s) and more:
// every capture mode starts, replays inside the lines (AddressSanitizer) and stays finite.
TEST(DjCaptureRobustness, EveryCaptureModeAtThirtyBpmWithItsLongestTime) {
    for (int mode = 0; mode < DjDelayTables::kModeCount; ++mode) {
        if (!DJDelay::isCaptureMode(mode))
            continue;
        zorv::test::LibraryEffectRig<DJDelay> rig(44100.0f, 64, 30.0);
        rig.set(DJDelay::kMode, captureOption(mode, DjDelayTables::kModeCount));
        rig.silence(64, 64);
        rig.set(DJDelay::kDepth, 0.9f);
        rig.set(DJDelay::kParam1, 1.0f);
        rig.set(DJDelay::kParam2, 1.0f);
        rig.set(DJDelay::kOn, 1.0f);
        rig.set(DJDelay::kFader, 0.0f);
        const StereoSignal noise = StereoSignal::noise(44100, 0.8f);
        rig.run(noise, 64);
        rig.set(DJDelay::kFader, mode >= DjDelayTables::kFirstTriggerMode ? 0.0f : 1.0f);
        bool engaged = false;
        for (int second = 0; second < 10; ++second) {
            const StereoSignal out = rig.run(noise, 64);
            engaged = engaged || rig.effect.isEngaged();
            for (float v : out.left)
                ASSERT_TRUE(std::isfinite(v)) << mode;
        }
        EXPECT_TRUE(engaged) << mode;
    }
}

// Modes 4, 6, 7, 8 and 11 armed in the first half of a grid period start at the next grid point,
// armed in the second half at the second; the other quantised modes take the next point.
TEST(DjCaptureHalfGridStart, ArmedLateWaitsForTheSecondGridPoint) {
    struct Case {
        int mode;
        int param1, count;
        double period; // beats
        bool halfGrid;
    };
    for (const Case& k : {Case{DJDelay::kFillOut, 0, 13, 0.5, true}, Case{DJDelay::kDuckDown, 4, 8, 0.5, true},
                          Case{DJDelay::kScaleDown, 6, 8, 1.0, true}, Case{DJDelay::kScaleRide, 2, 8, 0.25, true},
                          Case{DJDelay::kRoll, 4, 7, 0.5, true}, Case{DJDelay::kHelixOut, 1, 5, 0.5, false},
                          Case{DJDelay::kEchoOut, 2, 9, 0.5, false}}) {
        for (double armedAt : {0.2, 0.7}) {
            CaptureRig c(k.mode, 0.5f, k.param1, k.count);
            const long period = std::lround(k.period * kBeat);
            c.render(std::lround(armedAt * static_cast<double>(period)), 1);
            c.rig.set(DJDelay::kOn, 1.0f);
            ASSERT_TRUE(c.rig.effect.isArmed());
            const long started = c.renderUntil([&] { return c.rig.effect.isEngaged(); }) - 1;
            const long expected = armedAt > 0.5 && k.halfGrid ? 2 * period : period;
            EXPECT_NEAR(static_cast<double>(expected), static_cast<double>(started), 1.0)
                << "mode " << k.mode << " armed at " << armedAt;
        }
    }
}

} // namespace ZORV_TEST_FILE
