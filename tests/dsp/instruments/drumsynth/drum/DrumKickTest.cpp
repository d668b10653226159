// The kick layers: the power-law pitch fall and its fast approximations, the band gain, the
// kick's rumble and distortion decay window, and the nine kick's attack in plain mode; every
// corner block stays finite for 10 s and allocates nothing.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "dsp/instruments/drumsynth/drum/DrumPitch.h"
#include "dsp/instruments/drumsynth/drum/DrumSineTable.h"
#include "dsp/instruments/drumsynth/drum/KickGenerator.h"
#include "dsp/instruments/drumsynth/drum/NineKickGenerator.h"
#include "tests/support/AllocationCounter.h"
#include "tests/support/TestFileNamespace.h"

namespace ZORV_TEST_FILE {

namespace {

using namespace Vantor::Q6Z::Drum;
// Seconds per sample. The generators keep pitch as cycles per sample, so the tests divide an
// increment by this value to get Hz.
constexpr float kKickInvRate = 1.0f / 44100.0f;

// A deterministic 16-bit noise recording (the instrument loads real ones).
std::vector<int16_t> kickNoise(size_t frames) {
    std::vector<int16_t> data(frames);
    uint32_t state = 12345u;
    for (int16_t& v : data) {
        // Unsigned arithmetic wraps by definition, so the sequence is the same on each platform.
        // The upper 16 bits are used because the low bits of such a generator repeat quickly;
        // subtracting 32768 moves 0..65535 into the int16_t range.
        state = state * 1664525u + 1013904223u;
        v = static_cast<int16_t>(static_cast<int32_t>(state >> 16) - 32768);
    }
    return data;
}

// A mid-range kick falling from 400 Hz to 50 Hz with exponent 1. The rumble and distortion are
// non-zero on purpose, since a test below watches them decay.
KickBlock kickBlock() {
    KickBlock b;
    b.level = 0.8f;
    b.endFrequency = 50.0f;
    b.startFrequency = 400.0f;
    b.pitchSpeed = 0.002f;
    b.pitchExponent = 1.0f;
    b.attack = 0.5f;
    b.punch = 0.7f;
    b.rumble = 0.5f;
    b.distortion = 0.5f;
    b.harmonic2 = 0.2f;
    b.harmonic3 = 0.1f;
    b.harmonicDecay = 0.9999f;
    return b;
}

// A mid-range nine kick falling from 300 Hz to 45 Hz with a 5 ms attack. It does not set nineMode,
// so tests that depend on the mode assert it or set it themselves.
NineKickBlock nineBlock() {
    NineKickBlock b;
    b.level = 0.8f;
    b.bodyLevel = 0.9f;
    b.endFrequency = 45.0f;
    b.startFrequency = 300.0f;
    b.pitchSpeed = 0.003f;
    b.highLevel = 0.0f;
    b.midLevel = 0.6f;
    b.saturation = 1.2f;
    b.saturationKnee = 0.3f;
    b.noiseLevel = 2.0f;
    b.pulseLevel = 1.0f;
    b.pulseDecay = 0.999f;
    b.noiseAttack = 0.005f;
    b.noiseDecay = 0.999f;
    b.alpha = 0.5f;
    b.alphaDecay = 0.9995f;
    b.postSaturation = 1.0f;
    b.postSaturationKnee = 0.01f;
    return b;
}

} // namespace

TEST(DrumCycleTables, StatedPointsAndOddSymmetry) {
    const float* t = drumSineTable();
    EXPECT_EQ(t[0], 0.0f);
    // The cycle starts downwards: -1 at a quarter and +1 at three quarters, the reverse of a usual
    // sine.
    EXPECT_EQ(t[2500], -1.0f);
    EXPECT_EQ(t[5000], 0.0f);
    EXPECT_EQ(t[7500], 1.0f);
    // Entries 1000 and 4000 lie equally far from the trough at 2500 but differ, and a true sine
    // would give 0.5878 at both. The table must not be replaced by a computed sine.
    EXPECT_NEAR(t[1000], -0.5968460f, 1e-6f);
    EXPECT_NEAR(t[4000], -0.5734400f, 1e-6f);
    // Compared exactly: the second half is the first one mirrored and negated, with no rounding
    // between them.
    for (int i = 1; i < kDrumSineEntries; ++i)
        ASSERT_EQ(t[kDrumSineEntries - i], -t[i]) << i;
    for (int i = 0; i < kDrumSineEntries / 2; ++i)
        ASSERT_LE(t[i], 0.0f) << i;
    // After the last entry the first again: the pair read at the last entry wraps.
    EXPECT_EQ(t[kDrumSineEntries], t[0]);
    EXPECT_EQ(drumPeakTable()[kDrumSineEntries], drumPeakTable()[0]);
    // Reading by phase: interpolated, any phase (below −10 too) wraps into the table.
    EXPECT_FLOAT_EQ(drumSine(0.75f), 1.0f);
    // Phase -0.25 wraps to 0.75 and lands on the positive peak; -12.25 ends at the same place.
    EXPECT_FLOAT_EQ(drumSine(-0.25f), 1.0f);
    EXPECT_NEAR(drumSine(-12.25f), 1.0f, 1e-3f);
    // Half an entry past 2500 must give the mean of entries 2500 and 2501.
    EXPECT_NEAR(drumSine(0.25f + 0.5f / 10000.0f), (t[2500] + t[2501]) * 0.5f, 1e-5f);
    // NaN has no place in the table, so it gives silence and must not be turned into an index.
    EXPECT_EQ(drumSine(std::nanf("")), 0.0f);

    const float* peak = drumPeakTable();
    // Eighth points of the second table. At 1250 it reaches -0.37 where a sine would be at -0.71,
    // so its peaks are narrower, and 1250 and 3750 differ, so each half is lopsided as well.
    struct PeakPoint {
        int index;
        float value;
    };
    for (const PeakPoint& p :
         {PeakPoint{0, 0.0f}, PeakPoint{1250, -0.3713f}, PeakPoint{2500, -1.0f}, PeakPoint{3750, -0.3313f},
          PeakPoint{5000, 0.0f}, PeakPoint{6250, 0.3313f}, PeakPoint{7500, 1.0f}, PeakPoint{8750, 0.3713f}})
        EXPECT_NEAR(peak[p.index], p.value, 1e-6f) << p.index;
    for (int i = 1; i < kDrumSineEntries; ++i)
        ASSERT_EQ(peak[kDrumSineEntries - i], -peak[i]) << i;
    EXPECT_FLOAT_EQ(drumPeak(0.75f), 1.0f);
}

TEST(DrumPitch, FastApproximationsWorstErrorOverTheUsedRange) {
    // log2 over frequency distances 1e-3 .. 30 kHz; 2^x over the exponents that produces (×1..2).
    double worstLog = 0.0;
    // Stepping by a factor puts the same number of test points in each octave, so low distances
    // are tested as densely as high ones.
    for (double x = 1e-3; x < 3e4; x *= 1.0007)
        worstLog = std::max(worstLog, std::fabs(fastLog2(static_cast<float>(x)) - std::log2(x)));
    double worstPow = 0.0;
    // log2 of 1e-3 is about -10 and of 3e4 about 14.9; doubled for exponent 2, that gives the
    // range -20 to 30. The error is taken relative to the result because the results span some 50
    // octaves.
    for (double p = -20.0; p < 30.0; p += 0.0013)
        worstPow = std::max(worstPow, std::fabs(fastPow2(static_cast<float>(p)) / std::exp2(p) - 1.0));
    // Measured: 1.50e-4 absolute for log2 and 6.24e-5 relative for 2^x.
    EXPECT_LT(worstLog, 1.6e-4) << worstLog;
    EXPECT_LT(worstPow, 7e-5) << worstPow;
    // Exponents below -126, the smallest of a normal float, are clamped, and large ones must not
    // reach infinity.
    EXPECT_EQ(fastPow2(-1000.0f), fastPow2(-126.0f));
    EXPECT_TRUE(std::isfinite(fastPow2(1000.0f)));
}

TEST(DrumPitch, PowerLawFall) {
    // At or below the end frequency the pitch holds.
    EXPECT_EQ(pitchFall(50.0f, 50.0f, 0.5f, 1.5f), 50.0f);
    // A pitch already under the end frequency is left there, not pulled up to it.
    EXPECT_EQ(pitchFall(40.0f, 50.0f, 0.5f, 1.5f), 40.0f);
    // Exponent 1: the distance shrinks by (1 − speed) per step.
    for (float speed : {0.001f, 0.01f, 0.2f}) {
        float f = 1000.0f;
        for (int n = 0; n < 50; ++n) {
            const float next = pitchFall(f, 100.0f, speed, 1.0f);
            // With speed 0.01 the first step goes from 1000 to 991: the distance of 900 shrinks to
            // 891. The tolerance leaves room for the error of the fast log2 and power functions.
            ASSERT_NEAR((next - 100.0f) / (f - 100.0f), 1.0f - speed, 3e-4f) << speed << " step " << n;
            f = next;
        }
    }
    // Never below the end frequency.
    EXPECT_EQ(pitchFall(1000.0f, 100.0f, 1.0f, 2.0f), 100.0f);
}

TEST(DrumPitch, BandGain) {
    struct GainCase {
        float frequency;
        bool applyHigh;
        float expected;
        bool low;
    };
    const float high = 0.25f;
    const float mid = 0.5f;
    // Mid is 0.5 and high is 0.25. At 80 Hz the gain is a quarter of the way from 1 to mid, 0.875.
    // At 200 Hz mid stands alone even with applyHigh set, while at 750 Hz high multiplies in,
    // giving 0.125. At 937.5 Hz without high the gain is back to 0.875 on its way to 1.
    for (const GainCase& c : {GainCase{30.0f, true, 1.0f, true}, GainCase{59.9f, true, 1.0f, true},
                              GainCase{80.0f, true, 0.75f + 0.5f * 0.25f, false}, GainCase{200.0f, true, 0.5f, false},
                              GainCase{750.0f, false, 0.5f, false}, GainCase{750.0f, true, 0.25f * 0.5f, false},
                              GainCase{937.5f, false, 0.75f + 0.5f * 0.25f, false},
                              GainCase{2000.0f, true, 0.25f, false}, GainCase{2000.0f, false, 1.0f, false}}) {
        // Reset for each case, so that a true result can only come from this call.
        bool low = false;
        EXPECT_NEAR(drumBandGain(c.frequency, high, mid, c.applyHigh, low), c.expected, 1e-5f) << c.frequency;
        EXPECT_EQ(low, c.low) << c.frequency;
    }
}

TEST(KickGenerator, PitchHoldsOrFallsAndLowBandFreezesTheGain) {
    const std::vector<int16_t> noise = kickNoise(4096);
    KickBlock b = kickBlock();
    // Below the end frequency of 50 Hz, so the pitch has nowhere to fall, and below 60 Hz, so the
    // low band is reached without any fall.
    b.startFrequency = 40.0f;
    KickGenerator k;
    k.start(kKickInvRate, 1.0f, noise.data(), 4096, b);
    const float first = k.increment;
    for (int n = 0; n < 1000; ++n)
        k.process();
    EXPECT_EQ(k.increment, first);
    EXPECT_TRUE(k.lowReached);

    // Falling through 60 Hz freezes the band gain (lowReached stays once set).
    b = kickBlock();
    b.endFrequency = 30.0f;
    // Starts the same generator again, which must clear lowReached. A flag left over from the
    // first run would stop the loop at its first sample, with the pitch still near 400 Hz, and
    // fail the last check.
    k.start(kKickInvRate, 1.0f, noise.data(), 4096, b);
    int lowAt = -1;
    for (int n = 0; n < 44100 && lowAt < 0; ++n) {
        k.process();
        if (k.lowReached)
            lowAt = n;
    }
    ASSERT_GE(lowAt, 0);
    // The loop ended on the sample that set the flag, so this is the pitch at that very moment.
    EXPECT_LT(k.increment / kKickInvRate, 60.0f);
}

TEST(KickGenerator, RumbleAndDistortionDecayOnlyNearTheEndFrequency) {
    const std::vector<int16_t> noise = kickNoise(4096);
    KickGenerator k;
    k.start(kKickInvRate, 1.0f, noise.data(), 4096, kickBlock());
    // Read from the generator's own block after start, because process lowers the distortion in
    // that copy.
    const float distortion = k.block.distortion;
    bool decayed = false;
    for (int n = 0; n < 44100; ++n) {
        k.process();
        // Taken after process, so it judges the pitch that this sample moved to. With an end of 50
        // Hz the border is 75 Hz.
        const bool near = k.increment < 1.5f * k.endIncrement;
        if (!near) {
            // Exact comparison: above the border neither value may be touched at all, not even
            // multiplied by something close to 1.
            ASSERT_EQ(k.rumbleEnvelope, 1.0f) << n;
            ASSERT_EQ(k.block.distortion, distortion) << n;
        } else {
            decayed = true;
        }
    }
    // Guards against a pitch that never gets near its end, in which case the loop would have
    // tested the holding half alone.
    EXPECT_TRUE(decayed);
    EXPECT_LT(k.rumbleEnvelope, 0.1f);
    EXPECT_LT(k.block.distortion, distortion);
}

TEST(NineKickGenerator, PlainModeSoundsOnlyTheAttackCurveUntilTheAttackEnds) {
    const std::vector<int16_t> noise = kickNoise(4096);
    NineKickBlock b = nineBlock();
    NineKickGenerator k;
    k.start(kKickInvRate, 1.0f, noise.data(), 4096, b);
    // The curve checked below applies to plain mode, so a changed default must stop the test here.
    ASSERT_TRUE(k.plainMode);
    const float sinePhase = k.sinePhase;
    const int attackSamples = static_cast<int>(b.noiseAttack / kKickInvRate);
    // The 5 ms attack is 220 samples. The loop ends two samples early, so that rounding of the
    // attack time cannot put the switch to the body inside it.
    for (int n = 1; n < attackSamples - 1; ++n) {
        const float out = k.process();
        const float r = static_cast<float>(n) * kKickInvRate / b.noiseAttack;
        const float q = 1.0f - r;
        // Mean of a square and a cubic ease-out: halfway through, q is 0.5 and the curve is (0.75
        // + 0.875) / 2 = 0.8125.
        const float curve = ((1.0f - q * q) + (1.0f - q * q * q)) * 0.5f;
        ASSERT_NEAR(out, curve * k.startGain * b.bodyLevel * k.outputGain, 1e-4f) << n;
        // The body oscillator and the noise reader stand still during the attack, so both begin
        // from their start positions when it ends.
        ASSERT_EQ(k.sinePhase, sinePhase);
        ASSERT_EQ(k.noisePosition, 0.0f);
    }
    // 218 samples have run so far; ten more pass the end of the attack at about 220.
    for (int n = 0; n < 10; ++n)
        k.process();
    EXPECT_NE(k.sinePhase, sinePhase);
    EXPECT_GT(k.noisePosition, 0.0f);
}

TEST(NineKickGenerator, AttackZeroStartsTheBodyAtOnce) {
    const std::vector<int16_t> noise = kickNoise(4096);
    for (bool nine : {false, true}) {
        NineKickBlock b = nineBlock();
        // A zero attack would make the ratio of elapsed time to attack time a division by zero, so
        // both modes have to go straight to the body with the first sample.
        b.noiseAttack = 0.0f;
        b.nineMode = nine;
        NineKickGenerator k;
        k.start(kKickInvRate, 1.0f, noise.data(), 4096, b);
        const float sinePhase = k.sinePhase;
        const float out = k.process();
        EXPECT_NE(k.sinePhase, sinePhase) << nine;
        EXPECT_NE(out, 0.0f) << nine;
    }
}

TEST(NineKickGenerator, LegatoGlidesReachTargetsAboveAndBelowThePitchGradually) {
    // Settled at 45 Hz, a glide to twice and to half the end frequency at several rates: the
    // pitch moves one way only, never jumps, and arrives; a start below the end keeps its pitch.
    const std::vector<int16_t> noise = kickNoise(4096);
    struct Case {
        float rate;
        float ratio;
    };
    for (const Case c : {Case{44100.0f, 2.0f}, Case{48000.0f, 2.0f}, Case{96000.0f, 2.0f}, Case{44100.0f, 0.5f}}) {
        const float invRate = 1.0f / c.rate;
        NineKickBlock b = nineBlock();
        b.noiseAttack = 0.0f;
        NineKickGenerator k;
        k.start(invRate, 1.0f, noise.data(), 4096, b);
        // One second of samples at this rate lets the pitch fall settle, so any later movement
        // comes from the glide.
        for (int n = 0; n < static_cast<int>(c.rate); ++n)
            k.process();
        ASSERT_NEAR(k.increment / invRate, 45.0f, 0.5f) << c.rate;
        // A time constant of 50 ms.
        k.setPitchTarget(1.0f - std::exp(-20.0f * invRate), c.ratio);
        float previous = k.increment / invRate;
        float largestStep = 0.0f;
        bool oneWay = true;
        const int glide = static_cast<int>(0.5f * c.rate);
        float atTimeConstant = 0.0f;
        for (int n = 0; n < glide; ++n) {
            k.process();
            const float f = k.increment / invRate;
            // Once false it stays false, so a single step in the wrong direction fails the whole
            // glide.
            oneWay = oneWay && (c.ratio > 1.0f ? f >= previous : f <= previous);
            largestStep = std::max(largestStep, std::fabs(f - previous));
            previous = f;
            if (n == glide / 10)
                atTimeConstant = f; // 50 ms in: about 63 % of the way
        }
        const float target = 45.0f * c.ratio;
        EXPECT_TRUE(oneWay) << c.rate << " " << c.ratio;
        // With the 50 ms coefficient, about 4.5e-4 at 44.1 kHz, a glide over 45 Hz starts with a
        // step near 0.02 Hz. A jump to the target would be a thousand times larger.
        EXPECT_LT(largestStep, 0.05f) << c.rate << " " << c.ratio;
        // Half a second is ten time constants, after which almost nothing of the distance is left.
        EXPECT_NEAR(previous, target, 0.01f * target) << c.rate << " " << c.ratio;
        if (c.ratio > 1.0f) {
            // For the glide from 45 to 90 Hz these limits are 67.5 and 78.75 Hz; 63 % of the way
            // is about 73.4 Hz.
            EXPECT_GT(atTimeConstant, 45.0f + 0.5f * (target - 45.0f)) << c.rate;
            EXPECT_LT(atTimeConstant, 45.0f + 0.75f * (target - 45.0f)) << c.rate;
        }
    }
    NineKickBlock low = nineBlock();
    low.noiseAttack = 0.0f;
    // Starts under the 45 Hz end frequency without a call to setPitchTarget, so nothing may raise
    // the pitch.
    low.startFrequency = 30.0f;
    NineKickGenerator k;
    k.start(kKickInvRate, 1.0f, noise.data(), 4096, low);
    for (int n = 0; n < 4410; ++n)
        k.process();
    EXPECT_FLOAT_EQ(k.increment / kKickInvRate, 30.0f) << "a start below the end stays put without a glide";
}

TEST(DrumKickLayers, CornerBlocksStayFiniteForTenSecondsAndAllocateNothing) {
    const std::vector<int16_t> noise = kickNoise(4096);
    struct KickCorner {
        float start;
        float end;
        float speed;
        float exponent;
        float amount;
        float fadeMs;
        bool alternate;
        float track;
    };
    // The rows cover the fastest fall with the steepest exponent, all zeros, a start far below its
    // end, and a start beyond the audible range with a negative end frequency.
    const KickCorner kicks[] = {{20000.0f, 20.0f, 1.0f, 2.0f, 1.0f, 0.0f, true, 1.0f},
                                {0.0f, 0.0f, 0.0f, 1.0f, 0.0f, 100.0f, false, 0.0f},
                                {5.0f, 20000.0f, 0.5f, 1.0f, 1.8f, 0.01f, true, 0.0f},
                                {1e6f, -10.0f, 1e-6f, 2.0f, 1.0f, 1e-6f, false, 1.0f}};
    for (const KickCorner& c : kicks) {
        KickBlock b = kickBlock();
        b.startFrequency = c.start;
        b.endFrequency = c.end;
        b.pitchSpeed = c.speed;
        b.pitchExponent = c.exponent;
        b.rumble = c.amount;
        b.distortion = c.amount;
        b.harmonic2 = b.harmonic3 = c.amount;
        b.rumbleFadeInMs = c.fadeMs;
        b.startFadeMs = c.fadeMs;
        b.alternateShape = c.alternate;
        b.harmonicTrack = c.track;
        b.attack = b.punch = c.amount;
        b.level = 1.0f;
        KickGenerator k;
        // Created after the noise vector and before start, so it covers the setup of the generator
        // as well as its processing.
        zorv::test::ScopedAllocationCounter allocations;
        // The last row passes no recording but still gives the length 4096, so the generator has
        // to check the pointer itself.
        k.start(kKickInvRate, 2.0f, c.start > 1e5f ? nullptr : noise.data(), 4096, b);
        for (int n = 0; n < 441000; ++n) {
            // Phases are wrapped once per 512 samples, as a block-wise caller would do, so they
            // may run past one cycle in between.
            if (n % 512 == 0)
                k.wrapPhases();
            ASSERT_TRUE(std::isfinite(k.process())) << c.start << " at " << n;
        }
        EXPECT_EQ(allocations.count(), 0u);
    }
    for (int corner = 0; corner < 4; ++corner) {
        NineKickBlock b = nineBlock();
        // Odd corners take the upper settings and even ones the lower, while nineMode is on from
        // corner 2, so the four corners pair each mode with both sets.
        const bool extreme = corner % 2 == 1;
        b.nineMode = corner >= 2;
        b.attackCurveA = corner == 1;
        b.attackCurveB = corner == 3;
        b.startFrequency = extreme ? 20000.0f : 0.0f;
        b.endFrequency = extreme ? 20.0f : 0.0f;
        b.pitchSpeed = extreme ? 1.0f : 0.0f;
        b.pitchExponent = extreme ? 2.0f : 1.0f;
        b.saturation = extreme ? 100.0f : 0.0f;
        b.saturationKnee = extreme ? 1.0f : 0.0f;
        b.noiseResonance = extreme ? 1.0f : 0.0f;
        b.noiseCutoff = extreme ? 1.0f : 0.0f;
        b.noiseLevel = extreme ? 4.0f : 0.0f;
        b.pulseLevel = extreme ? 8.0f : 0.0f;
        b.pulseDecay = extreme ? 1.0f : 0.0f;
        b.postSaturation = extreme ? 101.0f : 1.0f;
        b.postSaturationKnee = extreme ? 1.0f : 0.0f;
        // Runs opposite to the other fields, so symmetry 0 meets the strongest post-saturation.
        b.postSymmetry = extreme ? 0.0f : 1.0f;
        b.highLevel = extreme ? 1.0f : 0.0f;
        b.attackFromStart = extreme ? 1.0f : 0.0f;
        b.startPhase = extreme ? 1.0f : 0.0f;
        NineKickGenerator k;
        zorv::test::ScopedAllocationCounter allocations;
        // Corner 2 runs without a recording, which tests the null case in nine mode.
        k.start(kKickInvRate, 1.0f, corner == 2 ? nullptr : noise.data(), 4096, b);
        // Sets a glide to three times the pitch right after start, so it overlaps the attack and
        // the pitch fall, even where the end frequency is 0.
        k.setPitchTarget(0.01f, 3.0f);
        for (int n = 0; n < 441000; ++n) {
            if (n % 512 == 0)
                k.wrapPhases();
            ASSERT_TRUE(std::isfinite(k.process())) << "nine corner " << corner << " at " << n;
        }
        EXPECT_EQ(allocations.count(), 0u);
    }
}

} // namespace ZORV_TEST_FILE
