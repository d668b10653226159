// The drum layers' toolkit: ladder filter input limit, taps, mix, cut-off envelope, pair and
// triple runs; knee
// limiter; shaper characters; poly-BLEP oscillator values and sync; loop reader speed and
// wrapping; the biquad designer against the cookbook responses.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstring>
#include <limits>
#include <vector>

#include "dsp/instruments/drumsynth/drum/DrumBiquad.h"
#include "dsp/instruments/drumsynth/drum/DrumLadderFilter.h"
#include "dsp/instruments/drumsynth/drum/DrumLadderTriple.h"
#include "dsp/instruments/drumsynth/drum/DrumWideLanes.h"
#include "dsp/instruments/drumsynth/drum/DrumShapers.h"
#include "dsp/instruments/drumsynth/drum/LoopSampleReader.h"
#include "dsp/instruments/drumsynth/drum/PolyBlepOscillator.h"
#include "tests/support/TestFileNamespace.h"

namespace ZORV_TEST_FILE {

namespace {

using namespace Vantor::Q6Z::Drum;
// Double precision, so the reference gains and responses are worked out more finely than the float
// code they judge.
constexpr double kToolkitPi = 3.14159265358979323846;

// Equal bit for bit (NaN included: an infinity in the input reaches the stages as NaN).
bool samplesEqual(float a, float b) {
    // A plain == would reject NaN against NaN and accept +0 against −0; comparing the bytes does
    // neither.
    return std::memcmp(&a, &b, sizeof a) == 0;
}

// One updateCoefficients call follows init, so the filter has g and k before its first sample. The
// tests that use this helper don't call it again; one of them replaces the coefficients by hand.
DrumLadderFilter makeLadder(float cutoff, int tap, float mix, bool mono = false) {
    DrumLadderFilter f;
    f.init(44100.0f, cutoff, 0.0f, 1.0f, 0.0f, mix, tap, mono);
    f.updateCoefficients();
    return f;
}

// Steady-state RMS gain of tap 5 (mix 1) for a small sine at the given frequency.
double highPassGain(float cutoff, double hz) {
    // An amplitude of 0.01 stays far below the input limit, so the measured ratio is the filter's
    // linear gain at that frequency. Tap 5 at mix 1 leaves none of the dry signal in the output.
    DrumLadderFilter f = makeLadder(cutoff, 5, 1.0f, true);
    double in = 0.0;
    double out = 0.0;
    for (int n = 0; n < 44100; ++n) {
        float x = static_cast<float>(0.01 * std::sin(2.0 * kToolkitPi * hz * n / 44100.0));
        // processMono overwrites its argument, so the input has to be kept for the energy sum.
        const float dry = x;
        f.processMono(x, false);
        // The first half second is left out so that the start-up transient doesn't count. Both
        // sums then cover the same 22050 samples, so the count cancels in the ratio.
        if (n >= 22050) {
            in += static_cast<double>(dry) * dry;
            out += static_cast<double>(x) * x;
        }
    }
    return std::sqrt(out / in);
}

} // namespace

// The limiter is checked through the filter's state after a single sample: the limited input is
// worked out from two state values. Both signs, a very large value and the infinities must all end
// within 1e-5 of 4/3 in magnitude, with the sign of the input.
TEST(DrumLadderFilter, InputOfMagnitudeTwoOrMoreReachesTheStagesAsFourThirds) {
    const float big = std::numeric_limits<float>::infinity();
    for (float x : {6.4f, -6.4f, 100.0f, -100.0f, 1e30f, big, -big}) {
        DrumLadderFilter f = makeLadder(0.5f, 5, 1.0f, true);
        // This replaces the values makeLadder computed. With k at 0 there is no resonance
        // feedback, so what gets limited is the test input alone.
        f.setCoefficients(0.25f, 0.0f);
        float v = x;
        f.processMono(v, false);
        // high = y1 − u, so the limited input is y1 − high.
        const float u = f.stage[3][0] - f.high[0];
        EXPECT_NEAR(u, std::copysign(1.333336f, x), 1e-5f) << "input " << x;
    }
}

TEST(DrumLadderFilter, TapFiveAtFullMixIsAHighPassAndMixZeroPassesTheInput) {
    // DC removed.
    DrumLadderFilter dc = makeLadder(0.5f, 5, 1.0f);
    float l = 0.0f;
    float r = 0.0f;
    // The input is written again for each sample because process works in place. After one second
    // less than 1e-6 of the constant 0.01 may remain, which is 80 dB down.
    for (int n = 0; n < 44100; ++n) {
        l = r = 0.01f;
        dc.process(l, r, false);
    }
    EXPECT_LT(std::fabs(l), 1e-6f);
    EXPECT_LT(std::fabs(r), 1e-6f);

    // The high tap is one stage's high-pass: −3 dB (relative to the pass band) near 0.6 of the
    // nominal cut-off exp(8 × 0.5 + 3.1514) Hz, the ladder's four-stage figure.
    const double cutoffHz = std::exp(8.0 * 0.5 + 3.1514);
    // 15 kHz lies more than ten times above the cut-off and stands for the pass band. Dividing by
    // its gain removes any constant factor, so only the shape of the response is judged.
    const double pass = highPassGain(0.5f, 15000.0);
    const double atCutoff = 20.0 * std::log10(highPassGain(0.5f, 0.6 * cutoffHz) / pass);
    EXPECT_NEAR(atCutoff, -3.0, 0.3);
    // A first-order high-pass with its corner at 766 Hz passes about 0.104 of an 80 Hz sine, so
    // 0.15 leaves some room while still demanding the slope.
    EXPECT_LT(highPassGain(0.5f, cutoffHz / 16.0) / pass, 0.15);

    // With mix 0 the output must equal the input exactly. The sine reaches 3, beyond the level
    // where the stages' input is limited, so equality also shows that the dry path goes round the
    // limiter. The right channel is negated so that swapped channels would fail.
    DrumLadderFilter dry = makeLadder(0.5f, 5, 0.0f);
    for (int n = 0; n < 64; ++n) {
        const float x = std::sin(0.1f * static_cast<float>(n)) * 3.0f;
        float left = x;
        float right = -x;
        dry.process(left, right, true);
        ASSERT_EQ(left, x);
        ASSERT_EQ(right, -x);
    }
}

TEST(DrumLadderFilter, EachTapReadsItsStage) {
    // Pairs a tap number with the state it should output. The lambdas capture nothing, so they
    // convert to plain function pointers and fit in a constant table.
    struct TapCase {
        int tap;
        float (*read)(const DrumLadderFilter&);
    };
    const TapCase cases[] = {
        {0, [](const DrumLadderFilter& f) { return f.stage[0][0]; }},
        {1, [](const DrumLadderFilter& f) { return f.stage[1][0]; }},
        {2, [](const DrumLadderFilter& f) { return f.stage[2][0]; }},
        {3, [](const DrumLadderFilter& f) { return f.stage[3][0]; }},
        {4, [](const DrumLadderFilter& f) { return f.stage[0][0] - f.stage[2][0]; }},
        {5, [](const DrumLadderFilter& f) { return f.high[0]; }},
    };
    for (const TapCase& c : cases) {
        // Mix 1 makes the output the tap alone, so it can be compared directly with the state left
        // by the last sample.
        DrumLadderFilter f = makeLadder(0.4f, c.tap, 1.0f, true);
        float x = 0.0f;
        for (int n = 0; n < 20; ++n) {
            // The step from 1 to −0.5 catches the stages while they are still moving and hold
            // different values. A long constant input would draw the low-pass stages together, and
            // a wrong tap could then pass.
            x = n < 10 ? 1.0f : -0.5f;
            f.processMono(x, true);
        }
        EXPECT_FLOAT_EQ(x, c.read(f)) << "tap " << c.tap;
    }
    // Mono mode copies the left output to the right.
    DrumLadderFilter mono = makeLadder(0.4f, 0, 1.0f, true);
    // The channels start from different values, so they can only come out equal if the right one
    // is overwritten.
    float l = 1.0f;
    float r = 5.0f;
    mono.process(l, r, true);
    EXPECT_EQ(l, r);
}

TEST(DrumLadderFilter, StereoChannelsRunAsTwoMonoFiltersWithoutCrossTalk) {
    // The channels run side by side: each must give, sample for sample, what a mono filter gives
    // on its input alone, at every tap, with resonance and with inputs loud enough to limit.
    for (int tap = 0; tap <= 5; ++tap) {
        // The lambda returns a filter without coefficients; the update at n = 0 in the loop
        // supplies them before the first sample.
        auto ladder = [tap](bool mono) {
            DrumLadderFilter f;
            f.init(44100.0f, 0.45f, 0.8f, 0.5f, 1.5f, 0.9f, tap, mono);
            return f;
        };
        DrumLadderFilter stereo = ladder(false), left = ladder(true), right = ladder(true);
        for (int n = 0; n < 3000; ++n) {
            // All three filters update at the same samples. A difference in timing would change
            // the coefficients and look like cross-talk.
            if (n % 8 == 0)
                for (DrumLadderFilter* f : {&stereo, &left, &right})
                    f->updateCoefficients();
            const float a = 3.0f * std::sin(0.05f * static_cast<float>(n));
            // The right channel is a pulse with a period of 97 samples, 40 high and 57 low. As 97
            // and 8 share no factor, its edges fall at changing places between coefficient
            // updates.
            const float b = n % 97 < 40 ? 0.7f : -2.5f;
            // Each filter works in place, so the stereo run and the mono runs need their own
            // copies of the two inputs.
            float l = a, r = b, monoLeft = a, monoRight = b;
            stereo.process(l, r, true);
            left.processMono(monoLeft, true);
            right.processMono(monoRight, true);
            ASSERT_EQ(l, monoLeft) << "tap " << tap << " sample " << n;
            ASSERT_EQ(r, monoRight) << "tap " << tap << " sample " << n;
        }
    }
}

TEST(DrumLadderFilter, CutoffEnvelopeAimsAtHalfUntilItPassesPointTwoThenFalls) {
    DrumLadderFilter f;
    f.init(44100.0f, 0.5f, 0.0f, 0.5f, 1.0f, 1.0f, 0, true);
    // From its starting value of 1 it is already past 0.2: the first call clears the attack.
    float x = 0.0f;
    f.processMono(x, true);
    EXPECT_EQ(f.attack, 0);
    EXPECT_LT(f.envelope, 1.0f);

    // From 0 it rises toward 0.5 until it passes 0.2, then falls toward 0.
    f.init(44100.0f, 0.5f, 0.0f, 0.5f, 1.0f, 1.0f, 0, true);
    f.envelope = 0.0f;
    float peak = 0.0f;
    float previous = 0.0f;
    bool rising = true;
    int turns = 0;
    for (int n = 0; n < 200000; ++n) {
        f.processMono(x, true);
        // A turn is counted when the envelope moves against the current direction, and the
        // direction then flips. Equal neighbours count as no movement, so the flat end at 0 adds
        // nothing. One rise followed by one fall gives 1; a second rise would give 2.
        if (rising ? f.envelope < previous : f.envelope > previous) {
            rising = !rising;
            ++turns;
        }
        peak = std::max(peak, f.envelope);
        previous = f.envelope;
    }
    EXPECT_GT(peak, 0.2f);
    // The rise aims at 0.5 but gives way to the fall soon after 0.2, so the peak has to lie
    // between the two.
    EXPECT_LT(peak, 0.5f);
    EXPECT_EQ(turns, 1);
    // After 200000 samples, about 4.5 seconds, the envelope must be exactly 0 and not just a very
    // small remainder.
    EXPECT_EQ(f.envelope, 0.0f);
}

// A pair run (the second filter a sample behind the first in one vector) leaves the samples and
// both filters' state as the first's run and then the second's do, run after run with the
// coefficients moving between runs: taps 5/5 and 4/5 side by side, a pair whose taps or
// coefficients differ (run one after the other), stereo and mono, even and odd run lengths.
TEST(DrumLadderFilter, PairRunsMatchOneFilterAfterTheOther) {
    // ownCoefficients gives the second filter its own resonance and its own update; otherwise it
    // takes g and k from the first, which is what lets the two share a vector.
    struct Case {
        int firstTap;
        int secondTap;
        float secondMix;
        bool mono;
        bool ownCoefficients;
    };
    const Case cases[] = {{5, 5, 1.0f, false, false}, {4, 5, 0.975f, false, false}, {4, 5, 0.975f, true, false},
                          {5, 5, 1.0f, true, false},  {0, 3, 0.5f, false, false},   {5, 5, 1.0f, false, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.firstTap << "/" << c.secondTap << " mono " << c.mono);
        DrumLadderFilter pair[2];
        pair[0].init(44100.0f, 0.45f, 0.8f, 0.3f, 2.0f, c.firstTap == 4 ? 0.975f : 1.0f, c.firstTap, c.mono);
        // Without ownCoefficients the resonance of 0 given here has no effect on the sound,
        // because setCoefficients replaces k before each run.
        pair[1].init(44100.0f, 0.45f, c.ownCoefficients ? 0.2f : 0.0f, 0.3f, 2.0f, c.secondMix, c.secondTap, c.mono);
        // The copies are made after init and before any sample, so both sets start from the same
        // state.
        DrumLadderFilter alone[2] = {pair[0], pair[1]};
        float phase = 0.0f;
        // Full runs of 8 are mixed with runs of 1, 3 and 5, so the staggered second filter has to
        // start and finish within short and odd lengths too.
        const int runs[] = {8, 3, 8, 1, 8, 5, 8, 8};
        for (int r = 0; r < 40; ++r) {
            const int frames = runs[r % 8];
            for (DrumLadderFilter* f : {pair, alone}) {
                // The first filter must be updated before the second, which may copy its g and k.
                f[0].updateCoefficients();
                if (c.ownCoefficients)
                    f[1].updateCoefficients();
                else
                    f[1].setCoefficients(f[0].g, f[0].k);
            }
            Halvern::Dsp::FloatLanes a[8];
            Halvern::Dsp::FloatLanes b[8];
            bool advance[8];
            for (int i = 0; i < frames; ++i) {
                phase += 0.37f;
                const float left = 1.5f * std::sin(phase);
                // Lane 0 is the left channel and lane 1 the right; the other two are unused and
                // zero. A mono case gets the same signal in both lanes.
                a[i] = b[i] = Halvern::Dsp::FloatLanes{left, c.mono ? left : std::cos(phase * 1.3f), 0.0f, 0.0f};
                // The flag is off for the first eleven runs and on for the other 29, so both
                // settings are covered without restarting the filters.
                advance[i] = r > 10;
            }
            DrumLadderFilter::processPairRun(pair[0], pair[1], a, frames, advance);
            // The second run reads the buffer the first one has just written, so the filters are
            // in series and their order matters.
            alone[0].processRun(b, frames, advance);
            alone[1].processRun(b, frames, advance);
            for (int i = 0; i < frames; ++i) {
                ASSERT_EQ(a[i][0], b[i][0]) << r << " " << i;
                ASSERT_EQ(a[i][1], b[i][1]) << r << " " << i;
            }
            // State is compared after each run as well as the samples: a difference left in a
            // stage might not be heard until a later run, where its origin would be harder to
            // find.
            for (int f = 0; f < 2; ++f) {
                ASSERT_EQ(pair[f].envelope, alone[f].envelope) << r;
                ASSERT_EQ(pair[f].offset, alone[f].offset) << r;
                for (int s = 0; s < 4; ++s)
                    for (int lane = 0; lane < 2; ++lane)
                        ASSERT_EQ(pair[f].stage[s][lane], alone[f].stage[s][lane]) << r;
                ASSERT_EQ(pair[f].high[0], alone[f].high[0]) << r;
            }
        }
    }
}

TEST(DrumLadderFilter, TripleRunsMatchEachFilterAfterTheOther) {
    // The chain's arrangements (taps and mixes of the three filters), mono, and a tap pair the
    // eight-lane form leaves to the filters' own runs; each filter its own coefficients.
    struct Case {
        int taps[3];
        float mixes[3];
        bool mono;
    };
    const Case cases[] = {{{0, 5, 5}, {1.0f, 1.0f, 1.0f}, false}, {{3, 5, 5}, {1.0f, 1.0f, 1.0f}, false},
                          {{2, 4, 5}, {1.0f, 0.975f, 1.0f}, false}, {{0, 5, 5}, {1.0f, 1.0f, 1.0f}, true},
                          {{2, 4, 5}, {1.0f, 0.975f, 1.0f}, true},  {{1, 5, 4}, {0.5f, 1.0f, 0.7f}, false}};
    // The second and third filters share cut-off and resonance because the loop below hands the
    // second's g and k to the third.
    const float cutoffs[3] = {0.62f, 0.45f, 0.45f};
    const float resonances[3] = {0.0f, 0.8f, 0.8f};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.taps[0] << "/" << c.taps[1] << "/" << c.taps[2] << " mono " << c.mono);
        DrumLadderFilter triple[3];
        for (int f = 0; f < 3; ++f)
            triple[f].init(44100.0f, cutoffs[f], resonances[f], 0.3f, 2.0f, c.mixes[f], c.taps[f], c.mono);
        DrumLadderFilter alone[3] = {triple[0], triple[1], triple[2]};
        float phase = 0.0f;
        const int runs[] = {8, 3, 8, 1, 8, 2, 8, 8};
        for (int r = 0; r < 40; ++r) {
            const int frames = runs[r % 8];
            for (DrumLadderFilter* f : {triple, alone}) {
                f[0].updateCoefficients();
                f[1].updateCoefficients();
                // This has to come after the second filter's update, or the third would run with
                // the coefficients of the previous run.
                f[2].setCoefficients(f[1].g, f[1].k);
            }
            Halvern::Dsp::FloatLanes a[8];
            Halvern::Dsp::FloatLanes b[8];
            bool advance[8];
            for (int i = 0; i < frames; ++i) {
                phase += 0.37f;
                // Loud enough for the input limit, with an infinity now and then.
                const float left = r == 17 && i == 0 ? std::numeric_limits<float>::infinity() : 2.5f * std::sin(phase);
                a[i] = b[i] = Halvern::Dsp::FloatLanes{left, c.mono ? left : std::cos(phase * 1.3f), 0.0f, 0.0f};
                advance[i] = r > 10;
            }
            // All three filters process the buffer in one call, while the reference loop sends its
            // copy through them one by one, first to last.
            DrumLadderFilter::processTripleRun(triple[0], triple[1], triple[2], a, frames, advance);
            for (DrumLadderFilter& f : alone)
                f.processRun(b, frames, advance);
            for (int i = 0; i < frames; ++i) {
                // The samples are compared by their bytes because the infinity in run 17 can leave
                // NaN behind, and NaN never equals itself under ==.
                ASSERT_TRUE(samplesEqual(a[i][0], b[i][0])) << r << " " << i;
                ASSERT_TRUE(samplesEqual(a[i][1], b[i][1])) << r << " " << i;
            }
            for (int f = 0; f < 3; ++f) {
                ASSERT_EQ(triple[f].envelope, alone[f].envelope) << r;
                ASSERT_EQ(triple[f].attack, alone[f].attack) << r;
                ASSERT_EQ(triple[f].offset, alone[f].offset) << r;
                for (int lane = 0; lane < 2; ++lane) {
                    // The 22 runs after the infinity still compare every signal state, so NaN must
                    // spread through both forms in the same way.
                    ASSERT_TRUE(samplesEqual(triple[f].prevInput[lane], alone[f].prevInput[lane])) << r;
                    for (int s = 0; s < 4; ++s)
                        ASSERT_TRUE(samplesEqual(triple[f].stage[s][lane], alone[f].stage[s][lane])) << r;
                    ASSERT_TRUE(samplesEqual(triple[f].band[lane], alone[f].band[lane])) << r;
                    ASSERT_TRUE(samplesEqual(triple[f].high[lane], alone[f].high[lane])) << r;
                }
            }
        }
    }
}

TEST(DrumLadderFilter, TripleSegmentsMatchEachFilterRunSegmentBySegment) {
    // One pipeline over a run whose coefficients change (ticks cut anywhere, one-sample ones
    // included) against each filter's run segment by segment with those coefficients.
    if (!drumWideLanesAvailable())
        GTEST_SKIP() << "no AVX on this processor";
    const int taps[][3] = {{0, 5, 5}, {2, 4, 5}};
    for (const auto& tap : taps) {
        for (const bool mono : {false, true}) {
            SCOPED_TRACE(testing::Message() << tap[0] << " mono " << mono);
            DrumLadderFilter wide[3];
            for (int f = 0; f < 3; ++f)
                wide[f].init(48000.0f, 0.5f, f == 1 ? 0.9f : 0.0f, 0.3f, 2.0f, f == 1 && tap[1] == 4 ? 0.975f : 1.0f,
                             tap[f], mono);
            DrumLadderFilter alone[3] = {wide[0], wide[1], wide[2]};
            // The segment form is only meant for arrangements that fit the wide lanes, so this is
            // asserted before the first call.
            ASSERT_TRUE(drumLadderTripleFits(wide[0], wide[1], wide[2]));
            float phase = 0.0f;
            // A zero ends a row. {1, 0, 0, 0} is a run of one sample, {2, 8, 0, 0} one of ten, and
            // {8, 8, 8, 8} fills the 32-frame buffers completely.
            const int lengths[][4] = {{8, 8, 8, 8}, {1, 8, 8, 3}, {5, 1, 1, 8}, {1, 0, 0, 0}, {2, 8, 0, 0}};
            for (int r = 0; r < 20; ++r) {
                const int* length = lengths[r % 5];
                Halvern::Dsp::FloatLanes a[32];
                Halvern::Dsp::FloatLanes b[32];
                uint8_t segment[32];
                DrumLadderTripleCoefficients sets[4];
                // The segment call takes no advance flags, so the reference runs get false for
                // each frame.
                bool still[32] = {};
                int frames = 0;
                for (int t = 0; t < 4 && length[t] > 0; ++t) {
                    // g takes the values 0.05, 0.15, 0.25 and 0.35 in turn. With r = 1 and t = 2
                    // the index is 3 and g is 0.35. Neighbouring segments therefore always differ,
                    // and a switch made one frame early or late would show.
                    const float g = 0.05f + 0.1f * static_cast<float>((r + t) % 4);
                    // The second and third filters get equal values: for g = 0.35 these are 0.455
                    // and a k of 1.85. The first runs without resonance.
                    sets[t] = {{g, 1.3f * g, 1.3f * g}, {0.0f, 1.5f + g, 1.5f + g}};
                    for (int f = 0; f < 3; ++f)
                        alone[f].setCoefficients(sets[t].g[f], sets[t].k[f]);
                    for (int i = frames; i < frames + length[t]; ++i) {
                        phase += 0.41f;
                        const float left = 2.5f * std::sin(phase);
                        a[i] = b[i] = Halvern::Dsp::FloatLanes{left, mono ? left : std::cos(phase * 0.7f), 0.0f, 0.0f};
                        // Each frame carries the index of its coefficient set. Lengths {5, 1, 1,
                        // 8} give five frames of 0, one of 1, one of 2 and eight of 3.
                        segment[i] = static_cast<uint8_t>(t);
                    }
                    // The reference runs before frames moves on, so b + frames is still the start
                    // of this segment.
                    for (DrumLadderFilter& f : alone)
                        f.processRun(b + frames, length[t], still);
                    frames += length[t];
                }
                // The wide form gets the whole run at once, after all segments are gathered, and
                // has to change coefficients inside it.
                drumLadderTripleSegments(wide[0], wide[1], wide[2], a, frames, segment, sets);
                for (int i = 0; i < frames; ++i) {
                    ASSERT_TRUE(samplesEqual(a[i][0], b[i][0])) << r << " " << i;
                    ASSERT_TRUE(samplesEqual(a[i][1], b[i][1])) << r << " " << i;
                }
                for (int f = 0; f < 3; ++f) {
                    ASSERT_EQ(wide[f].offset, alone[f].offset) << r;
                    for (int lane = 0; lane < 2; ++lane)
                        for (int st = 0; st < 4; ++st)
                            ASSERT_TRUE(samplesEqual(wide[f].stage[st][lane], alone[f].stage[st][lane])) << r;
                }
            }
        }
    }
}

TEST(KneeLimiter, LinearBelowTheKneeUnityBeyondAndSmoothAtTheJoins) {
    KneeLimiter k;
    // A limit of 1 with a knee of 0.5 bends between 0.5 and 1.5: below that the output equals the
    // input, above it the output is exactly 1.
    k.init(1.0f, 1.0f, 0.5f);
    for (float x : {0.0f, 0.1f, 0.3f, 0.5f, -0.5f})
        EXPECT_FLOAT_EQ(k.limit(x), x);
    for (float x : {1.5001f, 2.0f, 1e6f})
        EXPECT_EQ(k.limit(x), 1.0f);
    EXPECT_EQ(k.limit(-3.0f), -1.0f);
    EXPECT_NEAR(k.limit(1.5f), 1.0f, 1e-6f);
    const float h = 1e-3f;
    // One-sided differences taken inside the knee give its slope at each end: 1 where it leaves
    // the straight part and 0 where it meets the limit. The finite step makes them inexact, hence
    // the tolerance of 2e-3.
    EXPECT_NEAR((k.limit(0.5f + h) - k.limit(0.5f)) / h, 1.0f, 2e-3f);
    EXPECT_NEAR((k.limit(1.5f) - k.limit(1.5f - h)) / h, 0.0f, 2e-3f);

    // Separate polarity gains.
    KneeLimiter g;
    // Positive input is multiplied by 2 and negative by 0.5. The input −0.8 lies beyond the start
    // of the knee but comes out as a straight −0.4, so the knee acts on the value after its gain.
    g.init(2.0f, 0.5f, 0.5f);
    EXPECT_FLOAT_EQ(g.limit(0.2f), 0.4f);
    EXPECT_FLOAT_EQ(g.limit(-0.8f), -0.4f);

    // A knee of 0 is a hard clip.
    KneeLimiter hard;
    hard.init(1.0f, 1.0f, 0.0f);
    EXPECT_FLOAT_EQ(hard.limit(0.999f), 0.999f);
    EXPECT_EQ(hard.limit(1.2f), 1.0f);
    EXPECT_EQ(hard.limit(-7.0f), -1.0f);
}

TEST(DrumShaper, TwoCharactersAtUnityAndAroundZero) {
    DrumShaper plain;
    plain.init(1.0f, false);
    for (float amount : {0.0f, 0.3f, 0.6f}) {
        EXPECT_FLOAT_EQ(plain.shape(1.0f, amount), 1.0f);
        EXPECT_FLOAT_EQ(plain.shape(-1.0f, amount), -1.0f);
        const float slope = plain.shape(1e-4f, amount) / 1e-4f;
        // The slope near zero falls with the square of the amount: 1 at 0, about 0.4 at 0.3 and
        // about −1.4 at 0.6, where small signals come out inverted. Full scale still maps to full
        // scale.
        EXPECT_NEAR(slope, 1.0f - 6.6667f * amount * amount, 1e-3f);
    }
    DrumShaper alternate;
    alternate.init(1.0f, true);
    const float amount = 0.5f;
    // For an amount of 0.5 this is about −0.294: the alternate character moves silence away from
    // zero.
    const float offset = -0.25f * 4.708f * amount * amount;
    EXPECT_NEAR(alternate.shape(0.0f, amount), offset, 1e-6f);
    // Values just either side of zero must meet, so the offset belongs to a continuous curve and
    // not to a jump between two halves.
    EXPECT_NEAR(alternate.shape(1e-5f, amount), alternate.shape(-1e-5f, amount), 1e-4f);
    EXPECT_NE(alternate.shape(0.5f, amount), -alternate.shape(-0.5f, amount));
    EXPECT_FLOAT_EQ(alternate.shapeSymmetric(1.0f, amount), 1.0f);
    // Limited to −1..1 after dividing by the drive.
    DrumShaper driven;
    driven.init(1.5f, false);
    // An amount of 0 leaves only drive and limit: 10 is cut to 1, while 0.2 returns unchanged
    // because the drive is divided out again.
    EXPECT_EQ(driven.shape(10.0f, 0.0f), 1.0f);
    EXPECT_FLOAT_EQ(driven.shape(0.2f, 0.0f), 0.2f);
}

TEST(PolyBlepOscillator, WaveformValuesAndSync) {
    PolyBlepOscillator o;
    o.init(44100.0f, 0.0f);
    // Phases are in radians over one cycle. The saw rises as phase / π − 1, and the triangle falls
    // from 1 to −1 at π and climbs back.
    struct PhaseCase {
        float phase;
        float square;
        float saw;
        float triangle;
    };
    const float pi = static_cast<float>(kToolkitPi);
    for (const PhaseCase& c : {PhaseCase{0.0f, 1.0f, -1.0f, 1.0f}, PhaseCase{pi * 0.5f, 1.0f, -0.5f, 0.0f},
                               PhaseCase{std::nextafter(pi, 0.0f), 1.0f, 0.0f, -1.0f},
                               PhaseCase{pi, -1.0f, 0.0f, -1.0f}, PhaseCase{pi * 1.5f, -1.0f, 0.5f, 0.0f}}) {
        o.phase = c.phase;
        EXPECT_EQ(o.squareValue(), c.square) << c.phase;
        EXPECT_NEAR(o.sawValue(), c.saw, 1e-6f) << c.phase;
        EXPECT_NEAR(o.triangleValue(), c.triangle, 1e-6f) << c.phase;
    }
    // Frequency clamps to Nyquist; the sync output is the part of the step after the wrap.
    o.init(1000.0f, 0.0f);
    // Half of the 1000 Hz sample rate is 500 Hz, so 2000 is cut to that. A null pointer means that
    // no sync output is wanted.
    o.saw(2000.0f, nullptr);
    EXPECT_FLOAT_EQ(o.frequency, 500.0f);
    // The start is given as a fraction of a cycle. A step of 100 / 1000 = 0.1 takes 0.95 to 1.05,
    // so 0.05 of the step lies after the wrap, and 0.05 / 0.1 = 0.5 is the sync value.
    o.init(1000.0f, 0.95f);
    float sync = -1.0f;
    o.saw(100.0f, &sync);
    EXPECT_NEAR(sync, 0.5f, 1e-4f);
    // The BLEP smooths the saw's jump: values either side of the wrap meet.
    o.init(44100.0f, 0.0f);
    // The residual's width depends on the increment, and no saw call has set it since init, so it
    // is set by hand.
    o.increment = 1000.0f * o.radiansPerHz;
    // The bare saw is −1 just after the wrap and 1 just before it. Subtracting residuals of −1 and
    // 1 brings both to 0, which closes the jump. The middle of the cycle is further than one step
    // from the wrap and gets no correction.
    EXPECT_NEAR(o.blepResidual(0.0f), -1.0f, 1e-6f);
    EXPECT_NEAR(o.blepResidual(0.9999999f), 1.0f, 1e-3f);
    EXPECT_EQ(o.blepResidual(0.5f), 0.0f);
}

TEST(LoopSampleReader, SpeedWrappingAndShortRecordings) {
    const std::vector<int16_t> data{0, 16384, -16384, 8192, 32767};
    LoopSampleReader r;
    r.init(0.0f, 0.0f, data.data(), 5);
    // At 100 each read moves on by one frame and returns the frame it was on before the move.
    // Twelve reads of five frames cross the loop point twice.
    for (int n = 0; n < 12; ++n)
        ASSERT_FLOAT_EQ(r.read(100.0f), static_cast<float>(data[static_cast<size_t>(n % 5)]) / 32768.0f) << n;
    // Half speed interpolates; the last frame interpolates toward the first.
    r.init(0.0f, 4.5f, data.data(), 5);
    // Position 4.5 lies halfway between the last frame, 32767, and the first, 0.
    EXPECT_FLOAT_EQ(r.read(50.0f), (32767.0f * 0.5f) / 32768.0f);
    // A step longer than the recording or a negative frequency stays inside it.
    for (float frequency : {1234.5f, -70.0f, -100000.0f, 1e9f}) {
        r.init(0.0f, 0.0f, data.data(), 5);
        for (int n = 0; n < 50; ++n) {
            const float v = r.read(frequency);
            ASSERT_TRUE(std::isfinite(v));
            ASSERT_GE(r.position, 0.0f);
            ASSERT_LT(r.position, 5.0f);
        }
    }
    // Fewer than two frames, or none, read as silence.
    r.init(0.0f, 0.0f, data.data(), 1);
    EXPECT_EQ(r.read(100.0f), 0.0f);
    r.init(0.0f, 0.0f, nullptr, 100);
    EXPECT_EQ(r.read(100.0f), 0.0f);
}

namespace {

// Evaluates the transfer function on the unit circle at w radians per sample; z1 is a delay of one
// sample. a0 is a parameter so that reference coefficients can be used without normalising them
// first.
std::complex<double> response(double b0, double b1, double b2, double a0, double a1, double a2, double w) {
    const std::complex<double> z1 = std::polar(1.0, -w);
    const std::complex<double> z2 = z1 * z1;
    return (b0 + b1 * z1 + b2 * z2) / (a0 + a1 * z1 + a2 * z2);
}

double designedDb(const Biquad& b, double w) {
    // Biquad keeps no a0: its coefficients are already divided by it, so 1 is passed. a1 and a2
    // enter with the sign they have in the denominator.
    return 20.0 * std::log10(std::abs(response(b.b0, b.b1, b.b2, 1.0, b.a1, b.a2, w)));
}

} // namespace

TEST(DrumBiquad, DesignerMatchesTheCookbookAndTheFirstOrderHighPass) {
    const double rate = 44100.0;
    struct DesignCase {
        int mode;
        double frequency;
        double gain;
        double q;
    };
    // Mode 0 is the peaking filter, 1 the low-pass and 2 the high-pass. In mode 0 the gain at the
    // centre is the square of the given value, so 2 means about +12 dB and 0.5 about −12 dB.
    for (const DesignCase& c :
         {DesignCase{0, 1000.0, 2.0, 0.7}, DesignCase{0, 5000.0, 0.5, 3.0}, DesignCase{1, 8000.0, 1.0, 0.5},
          DesignCase{1, 300.0, 1.0, 4.0}, DesignCase{2, 2000.0, 1.0, 0.7}, DesignCase{2, 120.0, 1.0, 10.5}}) {
        Biquad b;
        // Left-over state is planted here so the checks below can tell that design clears it.
        b.w1 = b.w2 = 3.0f;
        b.design(static_cast<float>(c.frequency), static_cast<float>(c.gain), static_cast<float>(c.q),
                 static_cast<float>(1.0 / rate), c.mode);
        EXPECT_EQ(b.w1, 0.0f);
        EXPECT_EQ(b.w2, 0.0f);
        const double w0 = 2.0 * kToolkitPi * c.frequency / rate;
        const double alpha = std::sin(w0) / (2.0 * c.q);
        const double cw = std::cos(w0);
        for (double hz : {50.0, 300.0, 1000.0, 2500.0, 6000.0, 12000.0, 18000.0}) {
            const double w = 2.0 * kToolkitPi * hz / rate;
            std::complex<double> h;
            if (c.mode == 0)
                h = response(1.0 + alpha * c.gain, -2.0 * cw, 1.0 - alpha * c.gain, 1.0 + alpha / c.gain, -2.0 * cw,
                             1.0 - alpha / c.gain, w);
            else if (c.mode == 1)
                h = response((1.0 - cw) / 2.0, 1.0 - cw, (1.0 - cw) / 2.0, 1.0 + alpha, -2.0 * cw, 1.0 - alpha, w);
            else
                h = response((1.0 + cw) / 2.0, -(1.0 + cw), (1.0 + cw) / 2.0, 1.0 + alpha, -2.0 * cw, 1.0 - alpha, w);
            // The comparison is in decibels because the designed coefficients are normalised and
            // the reference ones are not; equal coefficients aren't needed, only equal responses.
            EXPECT_NEAR(designedDb(b, w), 20.0 * std::log10(std::abs(h)), 0.01)
                << "mode " << c.mode << " at " << c.frequency << ", " << hz << " Hz";
        }
    }
    for (double frequency : {100.0, 1000.0, 8000.0}) {
        Biquad b;
        b.design(static_cast<float>(frequency), 1.0f, 0.7f, static_cast<float>(1.0 / rate), 3);
        // −3.0103 dB is a gain of 1/√2, which a first-order section has at its corner. At w = π,
        // half the sample rate, it must pass the signal in full.
        EXPECT_NEAR(designedDb(b, 2.0 * kToolkitPi * frequency / rate), -3.0103, 0.01) << frequency;
        EXPECT_NEAR(designedDb(b, kToolkitPi), 0.0, 0.01);
        // The section runs as designed: DC settles at 0.
        float y = 1.0f;
        // Feeding a constant 1 through process checks the running recursion and not just the
        // coefficients: a sign error there would leave the response formula untouched.
        for (int n = 0; n < 20000; ++n)
            y = b.process(1.0f);
        EXPECT_NEAR(y, 0.0f, 1e-4f);
    }
}

} // namespace ZORV_TEST_FILE
