/*
 * Checks a transient shaper by running bursts and single spikes through it and reading back
 * samples, meters and detector coefficients. Its meters change when they are read, so the order of
 * the meter calls is part of each expectation and an extra read would shift the ones after it. The
 * limiter is on unless a test sets its parameter to zero, which the tests of unclipped output do.
 * Each case has its own rig, so followers and peaks start afresh.
 */
#include "dsp/effects/eq_tone_distortion/Transient.h"

#include <cmath>
#include <cstring>
#include <gtest/gtest.h>
#include <vector>

#include "dsp/core/base/Q6MeterMath.h"
#include "tests/dsp/effects/eq_tone_distortion/ToneDriveTestRig.h"
#include "tests/support/TestFileNamespace.h"

namespace ZORV_TEST_FILE {

using namespace Vantor::Q6Z;
using namespace zorv::test::tonedrive;

namespace {

// The array reference accepts just a four-character literal with its terminator. Size starts at -1
// so that a call which leaves it unwritten fails the check. A null result reads as 0. The checks
// are EXPECT because ASSERT cannot be used in a function that returns a value.
float meter(Transient& t, const char (&code)[5]) {
    int64_t size = -1;
    const void* data = t.getProperty(static_cast<uint64_t>(fourCharCode(code)), size);
    EXPECT_EQ(4, size);
    float v = 0.0f;
    if (data != nullptr)
        std::memcpy(&v, data, sizeof v);
    return v;
}

// Half a second of silence (the peak followers start at 1 and fall from there), then 200 ms of a
// 1 kHz burst of 0.3.
std::vector<float> burst(float rate) {
    // At 44.1 kHz this is 22050 zeros followed by 8820 samples of tone, 30870 in all.
    std::vector<float> x(static_cast<size_t>(rate * 0.5f), 0.0f);
    const auto tone = toneSine(1000.0, 0.3f, static_cast<int>(rate * 0.2f), rate);
    x.insert(x.end(), tone.begin(), tone.end());
    return x;
}

// Works on the left output over the half-open range from..to. The sample count cancels in the
// quotient, so it is never divided out. The input range must contain signal, since silence would
// divide by zero.
double rmsRatio(const Stereo& out, const std::vector<float>& in, size_t from, size_t to) {
    double o = 0.0, i = 0.0;
    for (size_t n = from; n < to; ++n) {
        o += static_cast<double>(out.left[n]) * out.left[n];
        i += static_cast<double>(in[n]) * in[n];
    }
    return std::sqrt(o / i);
}

} // namespace

TEST(TransientTest, NeutralSettingsPassTheInputExactly) {
    ToneRig<Transient> rig;
    rig.effect.setParameter(Transient::kLimit, 0.0f);
    const std::vector<float> x = burst(rig.rate());
    const Stereo out = rig.run({x, x});
    for (size_t i = 0; i < x.size(); ++i)
        ASSERT_EQ(x[i], out.left[i]) << i;
}

TEST(TransientTest, LimitClipsAtFullScaleAndTheMetersFallBack) {
    ToneRig<Transient> rig;
    std::vector<float> x(64, 0.0f);
    // One sample of 3 on the left exceeds full scale while 0.5 on the right stays below it, so the
    // channels' meters can be told apart.
    x[10] = 3.0f;
    std::vector<float> y(64, 0.0f);
    y[10] = 0.5f;
    const Stereo out = rig.run({x, y});
    EXPECT_EQ(1.0f, out.left[10]);
    // Clipping 3 to 1 is a gain of 1/3, or -9.54 dB, read as -0.0954. The next read finds the gain
    // halfway to 1, at 2/3, and gives -0.0352.
    EXPECT_FLOAT_EQ(20.0f * std::log10(1.0f / 3.0f) / 100.0f, meter(rig.effect, "lmet"));
    // 'lmet' and 'rmet' move halfway to 1 per read; peaks halve.
    EXPECT_FLOAT_EQ(20.0f * std::log10(2.0f / 3.0f) / 100.0f, meter(rig.effect, "lmet"));
    EXPECT_FLOAT_EQ(meterReading(3.0f), meter(rig.effect, "imtl"));
    EXPECT_FLOAT_EQ(meterReading(1.5f), meter(rig.effect, "imtl"));
    EXPECT_FLOAT_EQ(meterReading(0.5f), meter(rig.effect, "imtr"));
    EXPECT_FLOAT_EQ(meterReading(1.0f), meter(rig.effect, "omtl"));
    int64_t size = -1;
    EXPECT_EQ(nullptr, rig.effect.getProperty(static_cast<uint64_t>(fourCharCode("xxxx")), size));
    EXPECT_EQ(0, size);

    ToneRig<Transient> off;
    off.effect.setParameter(Transient::kLimit, 0.0f);
    EXPECT_EQ(3.0f, off.run({x, y}).left[10]);
}

TEST(TransientTest, TransientMeterHoldsTheGainFarthestFromUnity) {
    ToneRig<Transient> rig;
    rig.effect.setParameter(Transient::kAttack, 1.0f);
    rig.run({burst(rig.rate()), burst(rig.rate())});
    const float first = meter(rig.effect, "rmet");
    EXPECT_GT(first, 0.0f);
    // Undoes the meter scale: the reading is decibels over 100, so the gain is 10 to the power of
    // reading times 100 / 20. A reading of 0.06 means a gain of about 2, which halfway to 1
    // becomes 1.5 and reads about 0.035.
    const float held = std::pow(10.0f, first * 5.0f);
    EXPECT_NEAR(20.0f * std::log10(held + (1.0f - held) * 0.5f) / 100.0f, meter(rig.effect, "rmet"), 1e-5f);
}

TEST(TransientTest, AttackShapesTheFirstMilliseconds) {
    struct Case {
        float attack;
        bool louder;
    };
    for (const Case& c : {Case{1.0f, true}, Case{0.0f, false}}) {
        SCOPED_TRACE(c.attack);
        ToneRig<Transient> rig;
        rig.effect.setParameter(Transient::kAttack, c.attack);
        rig.effect.setParameter(Transient::kLimit, 0.0f);
        const std::vector<float> x = burst(rig.rate());
        const Stereo out = rig.run({x, x});
        // At 44.1 kHz the burst starts at sample 22050 and five milliseconds truncate to 220
        // samples. The sustain window covers 1760 to 3520 samples after the onset, about 40 to 80
        // ms, well inside the 200 ms tone. Comparing the two ratios cancels any constant gain.
        const auto onset = static_cast<size_t>(rig.rate() * 0.5f);
        const auto fiveMs = static_cast<size_t>(rig.rate() * 0.005f);
        const double attack = rmsRatio(out, x, onset, onset + fiveMs);
        const double sustain = rmsRatio(out, x, onset + 8 * fiveMs, onset + 16 * fiveMs);
        if (c.louder)
            EXPECT_GT(attack, 1.2 * sustain);
        else
            EXPECT_LT(attack, 0.8 * sustain);
    }
}

TEST(TransientTest, DetectorRowsBelowAThousandthTrackAtOnce) {
    ToneRig<Transient> rig;
    // Shows that the default coefficient is below 1, so the values of exactly 1 checked later come
    // from the new settings.
    EXPECT_LT(rig.effect.getFastEnvCoefficient(), 1.0f);
    for (const auto row : {Transient::kFastEnv, Transient::kSlowEnv, Transient::kSmooth})
        rig.effect.setParameter(row, 0.0005f);
    EXPECT_EQ(1.0f, rig.effect.getFastEnvCoefficient());
    EXPECT_EQ(1.0f, rig.effect.getSlowEnvCoefficient());
    EXPECT_EQ(1.0f, rig.effect.getSmoothCoefficient());
    EXPECT_EQ(11, rig.effect.getCount(1));
    EXPECT_EQ(5, rig.effect.getCount(0));
}

TEST(TransientTest, RateChangesKeepTheDetectorCutoffsInHertz) {
    for (const float rate : {44100.0f, 48000.0f, 96000.0f}) {
        SCOPED_TRACE(rate);
        ToneRig<Transient> rig(rate);
        for (const auto& [filter, hz] : {std::pair{&rig.effect.getAttackFilter(), 1000.0f},
                                         std::pair{&rig.effect.getSustainFilter(), 100.0f}}) {
            ResonantFilter expected;
            expected.setMode(6);
            // The cutoff is passed as a fraction of the rate: 1000 Hz is 0.0227 at 44.1 kHz and
            // 0.0104 at 96 kHz. Matching coefficients therefore mean the same frequency in hertz.
            expected.setCutoffAndResonance(hz / rate, 0.0f);
            EXPECT_EQ(6, filter->mode());
            EXPECT_FLOAT_EQ(expected.g(), filter->g());
            // The high-pass mode's curve from the first prepare on (m = g).
            EXPECT_FLOAT_EQ(expected.m(), filter->m());
        }
        // The tail is one second expressed in samples, so it must follow the rate too.
        EXPECT_EQ(static_cast<int64_t>(rate), rig.effect.getTailLength());
    }
}

} // namespace ZORV_TEST_FILE
