// The filter-tap delay on its own stream: the default taps (positions, pans, band-pass peaks),
// linked feedback delays across tempo changes, tempos that give no length, the pitch mode and
// the LFO at rate 0, a filter switch without a click, 'Q6zz', full feedback, a delay change
// that crossfades, the rows each instance answers, and a call longer than the block size.
#include "dsp/effects/delays/FilterTapDelay.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <limits>
#include <string>

#include "dsp/effects/delays/DelayTiming.h"
#include "dsp/effects/delays/FilterTapDelayRows.h"
#include "tests/support/LibraryEffectRig.h"
#include "tests/support/TestFileNamespace.h"

namespace ZORV_TEST_FILE {

using namespace Vantor::Q6Z;
using zorv::test::StereoSignal;

namespace {

using FilterTapRig = zorv::test::LibraryEffectRig<FilterTapDelay>;

// The loop input and the tap gains fade in after prepare: a second of silence first.
void settleFilterTaps(FilterTapRig& rig) {
    rig.silence(44100);
}

// Only tap `keep` (0..7) sounds, unfiltered, with the loop fed back by `feedback`, all wet.
void soloTap(FilterTapRig& rig, int keep, float feedback) {
    // Each tap is switched explicitly, so the result does not depend on which taps are on by
    // default.
    for (int t = 0; t < FilterTapDelay::kTaps; ++t)
        rig.set(FilterTapDelay::tapRow(t, FilterTapDelay::kTapOn), t == keep ? 1.0f : 0.0f);
    rig.set(FilterTapDelay::tapRow(keep, FilterTapDelay::kTapFilter), 0.0f);
    rig.set(FilterTapDelay::kFeedback, feedback);
    rig.set(FilterTapDelay::kMix, 1.0f);
    rig.prepare();
    settleFilterTaps(rig);
}

// |DFT| of x[from, from + count) at `hz`.
double magnitudeAt(const std::vector<float>& x, size_t from, size_t count, double hz) {
    // The sum is evaluated directly at one frequency, so `hz` need not fall on a bin of a
    // transform of length `count`. It is not normalised: compare magnitudes only for equal counts.
    // The caller must keep from + count within x.
    std::complex<double> sum = 0.0;
    const double w = -2.0 * M_PI * hz / 44100.0;
    for (size_t i = 0; i < count; ++i)
        sum += static_cast<double>(x[from + i]) * std::polar(1.0, w * static_cast<double>(i));
    return std::abs(sum);
}

// Sum of squares, accumulated in double and not divided by the count, so two results compare only
// over ranges of equal length. The range must lie inside x.
double energyOf(const std::vector<float>& x, size_t from, size_t count) {
    double e = 0.0;
    for (size_t i = from; i < from + count; ++i)
        e += static_cast<double>(x[i]) * static_cast<double>(x[i]);
    return e;
}

// frames [from, from + count) of `signal`.
StereoSignal partOf(const StereoSignal& signal, size_t from, size_t count) {
    // Cutting consecutive parts out of one long tone keeps its phase running across separate run()
    // calls; generating a new sine for each call could put a step into the input that looks like a
    // click of the effect.
    StereoSignal part(count);
    std::copy_n(signal.left.begin() + static_cast<std::ptrdiff_t>(from), count, part.left.begin());
    std::copy_n(signal.right.begin() + static_cast<std::ptrdiff_t>(from), count, part.right.begin());
    return part;
}

// Measures clicks as the largest difference between neighbouring samples; fewer than two samples
// give 0. The value also grows with level and frequency, so the tests compare it with the same
// tone in a steady state.
float largestStep(const std::vector<float>& x) {
    float jump = 0.0f;
    for (size_t i = 1; i < x.size(); ++i)
        jump = std::max(jump, std::fabs(x[i] - x[i - 1]));
    return jump;
}

// Asks the instance for its row instead of reading the shared table, so the text reflects that
// instance's Sync and mode settings.
std::string rowText(const FilterTapDelay& effect, int64_t row, float x) {
    char text[72];
    effect.getParameterInfo(row)->type->valueWithUnit(text, sizeof text, x);
    return text;
}

} // namespace

// Sends one click through the default taps and checks each echo separately for position, pan and
// filter peak. This works because the echoes lie 5512.5 frames apart and the feedback is off.
TEST(FilterTapDelay, DefaultTapsArePannedBandPassesAlongTwoBeats) {
    FilterTapRig rig;
    EXPECT_FLOAT_EQ(44100.0f, rig.effect.masterDelay()); // "2" at 120 bpm
    EXPECT_EQ(44100, rig.effect.feedbackDelayTarget());  // "Linked"
    EXPECT_FLOAT_EQ(0.5f, rig.effect.feedbackTarget());
    EXPECT_NEAR(1.0f - 0.33f * 0.33f, rig.effect.dryGain(), 1e-6f);
    rig.set(FilterTapDelay::kFeedback, 0.0f); // one pass of each tap
    rig.prepare();
    settleFilterTaps(rig);
    // The last tap starts at frame 44100 and is examined for 1800 frames, up to 45900, so 46000
    // frames are just enough.
    const StereoSignal out = rig.run(StereoSignal::click(46000, 1.0f, 1.0f, 0));
    constexpr float kPans[FilterTapDelay::kTaps] = {0.0f, 0.25f, 0.5f, 0.75f, 1.0f, 0.75f, 0.5f, 0.25f};
    for (int t = 0; t < FilterTapDelay::kTaps; ++t) {
        SCOPED_TRACE(t);
        // Tap t sits at (t + 1) eighths of the delay and the fraction is cut off: tap 0 at 5512.5
        // becomes frame 5512, tap 1 is exactly 11025.
        const auto at = static_cast<size_t>(44100.0f * 0.125f * static_cast<float>(t + 1));
        EXPECT_EQ(static_cast<int32_t>(at), rig.effect.tap(t).currentDelay());
        EXPECT_EQ(FilterTapSvf::kBandpass, rig.effect.tap(t).activeType());
        // Well below the spacing of about 5512 frames, so the window holds the response of a
        // single tap.
        const size_t count = 1800;
        // Nothing of this tap before its position; its pan splits the energy.
        EXPECT_LT(std::fabs(out.left[at - 1]) + std::fabs(out.right[at - 1]), 1e-4f);
        const double left = energyOf(out.left, at, count), right = energyOf(out.right, at, count);
        // Energy goes with the square of the amplitude: pan 0.25 gives amplitudes 0.75 and 0.25,
        // so the right channel's share is 0.0625 / 0.625 = 0.1.
        const double p = kPans[t]; // amplitudes 1 - p and p
        EXPECT_NEAR(p * p / ((1.0 - p) * (1.0 - p) + p * p), right / (left + right), 0.01);
        // The band-pass peaks at the tap's cutoff (a sweep of third-octave steps around it).
        const double cutoff = 40.0 * std::pow(400.0, 0.2 + 0.1 * t);
        // The pan amplitudes 1 - p and p add up to 1, so the sum of both channels has the tap's
        // full level wherever it is panned.
        std::vector<float> sum(out.left.size());
        for (size_t i = 0; i < sum.size(); ++i)
            sum[i] = out.left[i] + out.right[i];
        double best = 0.0, bestHz = 0.0;
        // Scans from an octave below the expected cutoff to an octave above in steps of 2 percent,
        // fine enough for the 6 percent tolerance below. For tap 0 the cutoff is 40 x 400^0.2,
        // about 133 Hz.
        for (double hz = cutoff / 2.0; hz < std::min(cutoff * 2.0, 20000.0); hz *= 1.02) {
            const double m = magnitudeAt(sum, at, count, hz);
            if (m > best) {
                best = m;
                bestHz = hz;
            }
        }
        EXPECT_NEAR(1.0, bestHz / cutoff, 0.06);
    }
}

// Walks one instance through tempo, division and Sync changes. The targets are read straight after
// each setter without running audio, so the setters themselves must recompute them.
TEST(FilterTapDelay, LinkedFeedbackDelayFollowsTheDelay) {
    FilterTapRig rig;
    // At 60 bpm a beat is 44100 frames, so the default "2" becomes 88200 and the first tap, at one
    // eighth, 11025.
    rig.setTempo(60.0);
    EXPECT_FLOAT_EQ(88200.0f, rig.effect.masterDelay());
    EXPECT_EQ(88200, rig.effect.feedbackDelayTarget());
    EXPECT_EQ(88200 / 8, rig.effect.tap(0).delayTarget);
    rig.set(FilterTapDelay::kTime, 1.0f); // "8/4" at 60 bpm: 8 s, halved to 4 s
    EXPECT_FLOAT_EQ(4.0f * 44100.0f, rig.effect.masterDelay());
    EXPECT_EQ(4 * 44100, rig.effect.feedbackDelayTarget());
    rig.set(FilterTapDelay::kFeedbackDelay, 12.0f / 17.0f); // "4/4": its own length
    EXPECT_EQ(4 * 44100, rig.effect.feedbackDelayTarget());
    // The feedback list steps in seventeenths where the delay list steps in sixteenths, because it
    // has "Linked" as an extra last entry. Position 6 is "4" in both, here one beat of 44100
    // frames.
    rig.set(FilterTapDelay::kFeedbackDelay, 6.0f / 17.0f); // "4"
    EXPECT_EQ(44100, rig.effect.feedbackDelayTarget());
    rig.set(FilterTapDelay::kTime, 0.567f);
    rig.set(FilterTapDelay::kSync, 0.0f); // free: 0.05 s x 80^0.567 = 0.6 s; feedback 0.05 x 80^x
    // With Sync off the unchanged feedback value is read on the free scale: 80^(6/17) is about
    // 4.7, which gives 0.235 s or some 10350 frames instead of one beat.
    EXPECT_NEAR(0.6f * 44100.0f, rig.effect.masterDelay(), 20.0f);
    EXPECT_NEAR(0.05f * std::pow(80.0f, 6.0f / 17.0f) * 44100.0f, static_cast<float>(rig.effect.feedbackDelayTarget()),
                1.0f);
    rig.set(FilterTapDelay::kFeedbackDelay, 0.995f); // above 0.99: "Linked"
    EXPECT_EQ(static_cast<int64_t>(rig.effect.masterDelay()), rig.effect.feedbackDelayTarget());
    // A tempo change leaves free times alone.
    rig.setTempo(90.0);
    EXPECT_NEAR(0.6f * 44100.0f, rig.effect.masterDelay(), 20.0f);
}

// Zero, negative and NaN tempos must all end as a delay of 0, since a negative or non-finite
// length could not serve as a read position.
TEST(FilterTapDelay, TempoWithoutALengthGivesDelaysOfZero) {
    for (const double bpm : {0.0, -60.0, std::numeric_limits<double>::quiet_NaN()}) {
        SCOPED_TRACE(bpm);
        FilterTapRig rig;
        rig.setTempo(bpm);
        EXPECT_EQ(0.0f, rig.effect.masterDelay());
        EXPECT_EQ(0, rig.effect.feedbackDelayTarget());
        rig.set(FilterTapDelay::kFeedbackDelay, 16.0f / 17.0f); // "8/4" of no length
        EXPECT_EQ(0, rig.effect.feedbackDelayTarget());
        // A second of noise at zero delay, with the default feedback active, checks that the loop
        // stays finite and does not just report a zero target.
        const StereoSignal out = rig.run(StereoSignal::noise(44100, 0.5f));
        for (size_t i = 0; i < out.frames(); ++i)
            ASSERT_TRUE(std::isfinite(out.left[i]) && std::isfinite(out.right[i]));
        for (int t = 0; t < FilterTapDelay::kTaps; ++t)
            EXPECT_EQ(0, rig.effect.tap(t).currentDelay());
    }
}

// Depth maps to a ratio of 2^(2 x depth - 1): 1 is an octave up, 0.5 leaves the pitch alone and 0
// is an octave down. Feedback is 0 here, so the shift must already be present in the first pass a
// tap reads.
TEST(FilterTapDelay, PitchModeShiftsTheLoopByItsDepth) {
    struct Case {
        float depth;
        double ratio;
    };
    for (const Case c : {Case{1.0f, 2.0}, Case{0.5f, 1.0}, Case{0.0f, 0.5}}) {
        SCOPED_TRACE(c.depth);
        FilterTapRig rig;
        rig.set(FilterTapDelay::kModMode, 1.0f); // "Pitch"
        rig.set(FilterTapDelay::kModRate, 0.0f); // the LFO stands at phase 0.5: a constant ratio
        rig.set(FilterTapDelay::kModDepth, c.depth);
        soloTap(rig, 7, 0.0f); // tap 8 at one second
        const StereoSignal out = rig.run(StereoSignal::sine(44100 + 22050, 440.0, 0.4f, 44100.0));
        EXPECT_FLOAT_EQ(0.5f, rig.effect.modulation().lfoPhase());
        // Measuring starts a tenth of a second after the tap begins to sound, which keeps its
        // onset out; the 8192 frames end well before the 66150 frames of output do.
        EXPECT_NEAR(440.0 * c.ratio, zorv::test::pitchOf(out.left, 44100 + 4410, 8192, 44100.0),
                    440.0 * c.ratio * 0.01);
    }
}

TEST(FilterTapDelay, ModRateZeroHoldsTheLfoAtHalfItsCycle) {
    for (const float mode : {0.2f, 0.4f, 0.6f, 0.8f}) { // Sine, Square, S&H, Saw
        SCOPED_TRACE(mode);
        FilterTapRig rig;
        rig.set(FilterTapDelay::kModMode, mode);
        rig.set(FilterTapDelay::kModRate, 0.0f);
        rig.run(StereoSignal::noise(4096, 0.5f));
        EXPECT_FLOAT_EQ(0.5f, rig.effect.modulation().lfoPhase());
        rig.set(FilterTapDelay::kModRate, 0.5f);
        // Rate 0.5 is 3.125 Hz, so 4096 frames advance the LFO by about 0.29 of a cycle: enough to
        // leave 0.5 and too little to come round to it again.
        rig.run(StereoSignal::noise(4096, 0.5f));
        EXPECT_NE(0.5f, rig.effect.modulation().lfoPhase());
    }
}

// The tone is one continuous sine in three parts of 400 blocks: steady band-pass, the switch,
// steady low-pass. The new type may become active only once the tap's gain has faded to almost
// nothing.
TEST(FilterTapDelay, FilterSwitchFadesOutSwitchesAndFadesBack) {
    FilterTapRig rig;
    soloTap(rig, 0, 0.0f);
    rig.set(FilterTapDelay::tapRow(0, FilterTapDelay::kTapDelay), 0.0f);
    rig.set(FilterTapDelay::tapRow(0, FilterTapDelay::kTapFilter), 0.67f); // Bandpass
    const StereoSignal tone = StereoSignal::sine(128 * 1200, 300.0, 0.4f, 44100.0);
    const StereoSignal before = rig.run(partOf(tone, 0, 128 * 400));
    ASSERT_GT(std::fabs(rig.effect.tap(0).gain()), 0.1f);
    rig.set(FilterTapDelay::tapRow(0, FilterTapDelay::kTapFilter), 0.34f); // Lowpass
    // -1 marks "not switched yet". It makes the loop record only the first block that shows the
    // new type and lets the check below tell a missing switch from a switch at gain 0.
    float gainBeforeSwitch = -1.0f, lowest = 1.0f;
    std::vector<float> during;
    for (size_t block = 400; block < 800; ++block) {
        // Read before the block runs, so when the type turns out to have changed during that
        // block, this is the gain just ahead of the switch. Reading it afterwards could catch the
        // fade back in.
        const float gain = rig.effect.tap(0).gain();
        const StereoSignal part = rig.run(partOf(tone, 128 * block, 128));
        during.insert(during.end(), part.left.begin(), part.left.end());
        lowest = std::min(lowest, std::fabs(rig.effect.tap(0).gain()));
        if (gainBeforeSwitch < 0.0f && rig.effect.tap(0).activeType() == FilterTapSvf::kLowpass)
            gainBeforeSwitch = std::fabs(gain);
    }
    // The two filters pass the tone at different levels, so the steady output of the new one is
    // needed as a second reference for the largest allowed step.
    const StereoSignal after = rig.run(partOf(tone, 128 * 800, 128 * 400));
    EXPECT_GE(gainBeforeSwitch, 0.0f) << "never switched";
    EXPECT_LT(gainBeforeSwitch, 0.01f);
    EXPECT_LT(lowest, 0.01f);
    EXPECT_GT(std::fabs(rig.effect.tap(0).gain()), 0.1f); // back again
    // No click: no step larger than the steady tone's steepest, before or after the switch.
    EXPECT_LT(largestStep(during), 1.02f * std::max(largestStep(before.left), largestStep(after.left)));
}

// The property lowers the feedback target to at most 0.9 and leaves the stored parameter alone.
// Processing does not bring the old target back; setting the parameter does.
TEST(FilterTapDelay, Q6zzCapsTheFeedbackUntilItIsSetAgain) {
    FilterTapRig rig;
    rig.set(FilterTapDelay::kFeedback, 1.0f);
    EXPECT_FALSE(rig.effect.setProperty(fourCharCode("Q6xx"), nullptr, 0));
    EXPECT_FLOAT_EQ(1.0f, rig.effect.feedbackTarget());
    EXPECT_TRUE(rig.effect.setProperty(fourCharCode("Q6zz"), nullptr, 0));
    EXPECT_FLOAT_EQ(0.9f, rig.effect.feedbackTarget());
    EXPECT_FLOAT_EQ(1.0f, rig.effect.getParameter(FilterTapDelay::kFeedback));
    rig.run(StereoSignal(4096));
    EXPECT_FLOAT_EQ(0.9f, rig.effect.feedbackTarget());
    // The same value as before, yet it must lift the cap: a setter that returned early on an
    // unchanged value would leave the target at 0.9.
    rig.set(FilterTapDelay::kFeedback, 1.0f);
    EXPECT_FLOAT_EQ(1.0f, rig.effect.feedbackTarget());
    rig.set(FilterTapDelay::kFeedback, 0.5f);
    EXPECT_TRUE(rig.effect.setProperty(fourCharCode("Q6zz"), nullptr, 0));
    EXPECT_FLOAT_EQ(0.5f, rig.effect.feedbackTarget()); // below the cap: kept
}

TEST(FilterTapDelay, FullFeedbackRingsWithoutGrowing) {
    FilterTapRig rig;
    rig.set(FilterTapDelay::kTime, 6.0f / 16.0f); // "4": a loop of half a second
    // Tap 8 reads at the full delay, so each trip round the loop appears in the output as an echo,
    // 22050 frames after the last.
    soloTap(rig, 7, 1.0f);
    const StereoSignal out = rig.run(StereoSignal::click(22050 * 24, 0.5f, 0.5f, 0));
    std::vector<double> rounds;
    // Each window is one loop long and opens 2000 frames before its echo, so energy spread
    // slightly ahead of the echo is counted with it. The last window ends 2000 frames before the
    // output does.
    for (size_t k = 1; k < 24; ++k)
        rounds.push_back(energyOf(out.left, 22050 * k - 2000, 22050));
    for (size_t k = 1; k < rounds.size(); ++k)
        EXPECT_LE(rounds[k], rounds[k - 1] * 1.001) << k;
    // Between the first and last of the 23 windows lie 22 passes; losing no more than half the
    // energy over them means the loop is close to lossless.
    EXPECT_GT(rounds.back(), 0.5 * rounds.front());
}

// Checks the state in the middle of the crossfade and again after it, then looks for jumps in the
// audio over the whole change.
TEST(FilterTapDelay, DelayChangeCrossfadesEveryTapAndTheFeedbackRead) {
    FilterTapRig rig;
    rig.set(FilterTapDelay::kMix, 1.0f);
    rig.prepare();
    const StereoSignal tone = StereoSignal::sine(44100 * 5, 220.0, 0.3f, 44100.0);
    const StereoSignal before = rig.run(partOf(tone, 0, 44100 * 3));
    rig.set(FilterTapDelay::kTime, 8.0f / 16.0f); // "4D"
    // A single short block, so the fades have begun but cannot have finished; a longer first run
    // could miss the intermediate state.
    const StereoSignal first = rig.run(partOf(tone, 44100 * 3, 128));
    for (int t = 0; t < FilterTapDelay::kTaps; ++t) {
        EXPECT_LT(rig.effect.tap(t).delayCrossfade(), 1.0f) << t;
        EXPECT_GT(rig.effect.tap(t).delayCrossfade(), 0.0f) << t;
    }
    EXPECT_LT(rig.effect.feedbackCrossfade(), 1.0f);
    const StereoSignal after = rig.run(partOf(tone, 44100 * 3 + 128, 44100 * 2 - 128));
    for (int t = 0; t < FilterTapDelay::kTaps; ++t) {
        // The comparison is exact: a finished fade has to land on 1.0, and the tap must then have
        // taken over its target as its current delay.
        EXPECT_EQ(1.0f, rig.effect.tap(t).delayCrossfade()) << t;
        EXPECT_EQ(rig.effect.tap(t).delayTarget, rig.effect.tap(t).currentDelay()) << t;
    }
    EXPECT_EQ(1.0f, rig.effect.feedbackCrossfade());
    // No jump: the taps and the loop glide from the old reads to the new ones.
    std::vector<float> around(first.left);
    // Joined to the first block so that the boundary between the two runs is searched for a step
    // as well.
    around.insert(around.end(), after.left.begin(), after.left.begin() + 44100);
    EXPECT_LT(largestStep(around),
              1.2f * largestStep(std::vector<float>(before.left.end() - 44100, before.left.end())));
}

TEST(FilterTapDelay, MixEnds) {
    FilterTapRig rig;
    rig.set(FilterTapDelay::kMix, 0.0f);
    for (int t = 0; t < FilterTapDelay::kTaps; ++t)
        EXPECT_EQ(0.0f, rig.effect.tap(t).gainTarget);
    // Three seconds of input leave two for the gains to glide out. From then on the output has to
    // equal the input bit for bit, and the taps must report idle, not merely very quiet.
    const StereoSignal in = StereoSignal::noise(44100 * 3, 0.5f);
    const StereoSignal out = rig.run(in);
    const size_t late = 44100 * 2;
    EXPECT_TRUE(std::equal(in.left.begin() + late, in.left.end(), out.left.begin() + late));
    for (int t = 0; t < FilterTapDelay::kTaps; ++t)
        EXPECT_TRUE(rig.effect.tap(t).isIdle());
    rig.set(FilterTapDelay::kMix, 1.0f);
    EXPECT_FLOAT_EQ(4.0f, rig.effect.wetScale());
    // The dry gain glides, so it gets a second of processing before it is compared with exactly 0.
    rig.run(StereoSignal(44100));
    EXPECT_EQ(0.0f, rig.effect.dryGain());
}

// Two instances in different states are queried side by side, so a type swapped in a table they
// share would show up as a wrong text in one of them.
TEST(FilterTapDelay, EachInstanceAnswersTheRowsOfItsOwnState) {
    FilterTapRig synced, free;
    free.set(FilterTapDelay::kSync, 0.0f);
    free.set(FilterTapDelay::kModMode, 1.0f); // "Pitch"
    struct Case {
        const FilterTapDelay* effect;
        int64_t row;
        float x;
        const char* text;
    };
    // The texts with a trailing space come from rows without a unit, since the separator is still
    // written. In free mode, 0 on the feedback row is 0.05 s x 80^0 = 50 ms.
    const Case cases[] = {
        {&synced.effect, FilterTapDelay::kTime, 0.567f, "2 "},
        {&free.effect, FilterTapDelay::kTime, 0.567f, "600 ms"},
        {&synced.effect, FilterTapDelay::kFeedbackDelay, 1.0f, "Linked "},
        {&free.effect, FilterTapDelay::kFeedbackDelay, 1.0f, "Linked "},
        {&free.effect, FilterTapDelay::kFeedbackDelay, 0.0f, "50.0 ms"},
        {&synced.effect, FilterTapDelay::kModDepth, 1.0f, "+100 %"},
        {&free.effect, FilterTapDelay::kModDepth, 1.0f, "+12.00 "},
        {&synced.effect, FilterTapDelay::kModRate, 0.5f, "3.125 Hz"},
        {&synced.effect, FilterTapDelay::tapRow(0, FilterTapDelay::kTapCutoff), 0.2f, "133 Hz"},
        {&synced.effect, FilterTapDelay::tapRow(0, FilterTapDelay::kTapLevel), 0.5f, "0.0 dB"},
        {&synced.effect, FilterTapDelay::tapRow(2, FilterTapDelay::kTapFilter), 0.67f, "Bandpass "},
        {&synced.effect, FilterTapDelay::tapRow(7, FilterTapDelay::kTapResonance), 0.5f, "50 %"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.text, rowText(*c.effect, c.row, c.x)) << c.row;
    // The shared table itself is never rewritten.
    EXPECT_EQ(&sharedDelayDivisionType(), filterTapTable()[FilterTapDelay::kTime].type);
    // Still the synced division types, although `free` has switched Sync off and answers with time
    // texts.
    EXPECT_EQ(&filterTapFeedbackDivisionType(), filterTapTable()[FilterTapDelay::kFeedbackDelay].type);
    EXPECT_EQ("Tap 8 Resonance", std::string(synced.effect.getParameterInfo(77)->name));
    // The depth row counts as dependent because its unit follows the mode: full depth reads "+100
    // %" by default and "+12.00 " in Pitch.
    EXPECT_TRUE(synced.effect.isDependentParameter(FilterTapDelay::kModDepth));
    EXPECT_FALSE(synced.effect.isDependentParameter(FilterTapDelay::kMix));
}

// Modulation and gain glides must advance identically whether 512 frames arrive in one call or as
// four calls of 128, so both runs are compared for exact equality.
TEST(FilterTapDelay, LongCallEqualsCallsOfTheBlockSize) {
    FilterTapRig whole, sliced;
    for (FilterTapRig* rig : {&whole, &sliced}) {
        rig->set(FilterTapDelay::kTime, 0.0f); // "16": taps inside one long call
        rig->set(FilterTapDelay::kCutoffDepth, 1.0f);
        rig->set(FilterTapDelay::kCutoffRate, 1.0f);
        rig->set(FilterTapDelay::kModMode, 0.2f); // Sine
        rig->prepare();
        // Set after prepare on purpose: the gains are then still moving during the compared calls,
        // which exposes a glide stepped once per call instead of once per block.
        rig->set(FilterTapDelay::kMix, 0.8f); // the taps glide over the calls
    }
    // 20480 frames divide evenly by both call sizes, so neither run ends on a partial call.
    const StereoSignal noise = StereoSignal::noise(128 * 4 * 40, 0.5f);
    const StereoSignal a = whole.run(noise, 128 * 4), b = sliced.run(noise, 128);
    EXPECT_EQ(a.left, b.left);
    EXPECT_EQ(a.right, b.right);
}

} // namespace ZORV_TEST_FILE
