// Vinyl noise on its own stream with a seeded generator: silence at depth 0, which generators the
// rate switches off, the stereo width, the follower, the release, the detector's threshold after
// prepare and the properties, the click a depth change fires, and allocation-free preparing.
#include "dsp/effects/eq_tone_distortion/VinylNoise.h"

#include <algorithm>
#include <cmath>
#include <gtest/gtest.h>
#include <vector>

#include "dsp/core/base/Q6Processor.h"
#include "dsp/core/base/Q6Random.h"
#include "tests/dsp/effects/eq_tone_distortion/ToneDriveTestRig.h"
#include "tests/support/AllocationCounter.h"
#include "tests/support/TestFileNamespace.h"

namespace ZORV_TEST_FILE {

using namespace Vantor::Q6Z;
using namespace zorv::test::tonedrive;

namespace {

using P = VinylNoise::Parameter;
constexpr P kLevelRows[] = {P::kCrackleVol, P::kClickVol, P::kPopsVol, P::kRumbleVol, P::kWhiteNoise, P::kHumVol};

// Depth 1, Env at the centre (the noise is not shaped by the input), Release "Inf"; every level
// row at 0 except `only` (at full level) unless `only` is kNumValues (all at their defaults).
struct NoiseRig : ToneRig<VinylNoise> {
    explicit NoiseRig(P only = P::kNumValues, float rates = 0.7f, unsigned seed = 4242u) {
        fastRandomSetState(seed);
        effect.setParameter(P::kDepth, 1.0f);
        effect.setParameter(P::kEnvFollow, 0.5f);
        effect.setParameter(P::kRelease, 1.0f);
        effect.setParameter(P::kCrackleRate, rates);
        if (only != P::kNumValues)
            for (const P row : kLevelRows)
                effect.setParameter(row, row == only ? 1.0f : 0.0f);
        effect.prepare(&stream);
    }
    // The added noise (out − in) for an input that wakes the detector and then keeps quiet.
    Stereo noiseOf(int frames) {
        const std::vector<float> x = wakeThenQuiet(frames);
        Stereo out = run({x, x});
        for (size_t i = 0; i < x.size(); ++i) {
            out.left[i] -= x[i];
            out.right[i] -= x[i];
        }
        return out;
    }
    static std::vector<float> wakeThenQuiet(int frames) {
        std::vector<float> x = toneSine(1000.0, 0.5f, frames, 44100.0f);
        for (size_t i = 4410; i < x.size(); ++i)
            x[i] *= 0.001f;
        return x;
    }
};

double rms(const std::vector<float>& v, size_t from, size_t to) {
    double sum = 0.0;
    for (size_t i = from; i < to; ++i)
        sum += static_cast<double>(v[i]) * v[i];
    return std::sqrt(sum / static_cast<double>(to - from));
}

// Renders the pair in place in blocks of 64 without allocating.
template <class Effect>
void renderInPlace(Effect& effect, Stereo& io) {
    for (size_t at = 0; at < io.left.size(); at += 64) {
        float* p[2] = {io.left.data() + at, io.right.data() + at};
        uint64_t flags = 0;
        effect.process(p, p, static_cast<int>(std::min<size_t>(64, io.left.size() - at)), &flags, 0);
    }
}

} // namespace

TEST(VinylNoiseTest, DepthOrDepthOffsetZeroAddsNothingOnceTheDepthHasFallen) {
    for (const P row : {P::kDepth, P::kDepthOffset}) {
        SCOPED_TRACE(row);
        NoiseRig rig;
        rig.noiseOf(22050);
        rig.effect.setParameter(row, 0.0f);
        const Stereo n = rig.noiseOf(44100 * 5);
        EXPECT_LT(rig.effect.getSmoothedDepth(), 1e-8f);
        for (size_t i = 44100 * 4; i < n.left.size(); ++i) {
            ASSERT_LE(std::fabs(n.left[i]), 1e-6f) << i;
            ASSERT_LE(std::fabs(n.right[i]), 1e-6f) << i;
        }
    }
}

TEST(VinylNoiseTest, RatesBelowTheThresholdStopImpulsesCrackleAndClicksOnly) {
    struct Case {
        P only;
        bool sounds; // at Rates 0
    };
    for (const Case c : {Case{P::kCrackleVol, false}, Case{P::kClickVol, false}, Case{P::kPopsVol, false},
                         Case{P::kRumbleVol, true}, Case{P::kWhiteNoise, true}, Case{P::kHumVol, true}}) {
        SCOPED_TRACE(c.only);
        NoiseRig off(c.only, 0.004f);
        const Stereo quiet = off.noiseOf(44100);
        EXPECT_FALSE(off.effect.isEnabled());
        const double level = rms(quiet.left, 4410, quiet.left.size());
        if (c.sounds)
            EXPECT_GT(level, 1e-4);
        else
            EXPECT_LT(level, 1e-6);
        NoiseRig on(c.only, 1.0f);
        EXPECT_GT(rms(on.noiseOf(44100).left, 4410, 44100), 1e-4); // the same row sounds at Rates 1
    }
}

TEST(VinylNoiseTest, StereoWidthSpreadsTheTwoNoiseChannels) {
    Stereo at[2];
    for (const int width : {0, 1}) {
        NoiseRig rig(P::kNumValues, 1.0f);
        rig.effect.setParameter(P::kStereo, static_cast<float>(width));
        at[width] = rig.noiseOf(22050);
    }
    ASSERT_EQ(at[0].left, at[0].right);
    ASSERT_NE(at[1].left, at[1].right);
    // Same seed, same noise: at 0 both channels carry NL + NR, at 100 % left 2 NL and right 2 NR.
    for (size_t i = 0; i < at[0].left.size(); i += 7) {
        ASSERT_NEAR(at[1].left[i] + at[1].right[i], 2.0f * at[0].left[i], 1e-5f) << i;
    }
    EXPECT_GT(rms(at[1].left, 4410, 22050), 1e-4);
}

TEST(VinylNoiseTest, EnvAboveTheCentreFollowsTheInputAndBelowItDucks) {
    // Loud for 0.5 s, then quiet for 0.5 s; Release "Inf" keeps the noise envelope open.
    std::vector<float> x = toneSine(1000.0, 1.0f, 44100, 44100.0f);
    for (size_t i = 22050; i < x.size(); ++i)
        x[i] = 0.0f;
    double loud[2], quiet[2];
    for (const int up : {0, 1}) {
        NoiseRig rig(P::kNumValues, 1.0f);
        rig.effect.setParameter(P::kEnvFollow, up == 1 ? 1.0f : 0.0f);
        Stereo out = rig.run({x, x});
        for (size_t i = 0; i < x.size(); ++i)
            out.left[i] -= x[i];
        loud[up] = rms(out.left, 11025, 22050);
        quiet[up] = rms(out.left, 33075, 44100);
        EXPECT_EQ(1.0f, rig.effect.getEnvelope());
    }
    EXPECT_GT(loud[1], 10.0 * quiet[1]); // follows: the noise of loud passages only
    EXPECT_GT(quiet[0], 10.0 * loud[0]); // ducks under a loud input
}

TEST(VinylNoiseTest, ReleaseInfKeepsTheEnvelopeOpenAndFiniteReleasesClose) {
    for (const float release : {1.0f, 0.5f}) {
        SCOPED_TRACE(release);
        NoiseRig rig;
        rig.effect.setParameter(P::kRelease, release);
        rig.noiseOf(44100 * 2);
        if (release > 0.99f)
            EXPECT_EQ(1.0f, rig.effect.getEnvelope());
        else
            EXPECT_LT(rig.effect.getEnvelope(), 1e-3f);
    }
}

TEST(VinylNoiseTest, DetectorThresholdStartsRaisedAndFallsBackAtHalfAHertz) {
    struct Case {
        const char* property; // nullptr: right after prepare
        float factor;
    };
    for (const Case c : {Case{nullptr, 10.0f}, Case{"redu", 20.0f}, Case{"red2", 50.0f}}) {
        SCOPED_TRACE(c.factor);
        NoiseRig rig;
        if (c.property != nullptr) {
            char code[5] = {c.property[0], c.property[1], c.property[2], c.property[3], '\0'};
            EXPECT_TRUE(rig.effect.setProperty(static_cast<uint64_t>(fourCharCode(code)), nullptr, 0));
        }
        EXPECT_EQ(c.factor, rig.effect.getThresholdFactor());
        rig.run({std::vector<float>(4410, 0.0f), std::vector<float>(4410, 0.0f)});
        const double expected = 1.0 + (c.factor - 1.0) * std::pow(1.0 - rig.effect.getThresholdCoefficient(), 4410.0);
        EXPECT_NEAR(expected, rig.effect.getThresholdFactor(), 1e-3 * c.factor);
    }
    NoiseRig rig;
    EXPECT_FALSE(rig.effect.setProperty(static_cast<uint64_t>(fourCharCode("nrvb")), nullptr, 0));
    // A level that wakes the detector at a factor of 1 does not wake it at 10.
    std::vector<float> faint = toneSine(1000.0, 0.02f, 4410, 44100.0f);
    rig.run({faint, faint});
    EXPECT_EQ(0.0f, rig.effect.getEnvelope());
    rig.run({std::vector<float>(44100 * 8, 0.0f), std::vector<float>(44100 * 8, 0.0f)});
    rig.run({faint, faint});
    EXPECT_EQ(1.0f, rig.effect.getEnvelope());
}

TEST(VinylNoiseTest, DepthChangeFiresAClickAtTheNextBlock) {
    NoiseRig rig(P::kNumValues, 0.3f);
    const std::vector<float> x = NoiseRig::wakeThenQuiet(64);
    // Wait for a long click countdown, so that no click would come in the next block by itself.
    int blocks = 0;
    while (rig.effect.getClickCountdown() < 1000 && blocks < 10000) {
        rig.run({x, x});
        ++blocks;
    }
    ASSERT_GE(rig.effect.getClickCountdown(), 1000);
    const int32_t before = rig.effect.getClickCountdown();
    const float frequency = rig.effect.getClickFrequency();
    rig.run({x, x});
    EXPECT_EQ(before - 64, rig.effect.getClickCountdown());
    rig.effect.setParameter(P::kDepth, 0.9f);
    rig.run({x, x});
    EXPECT_NE(before - 128, rig.effect.getClickCountdown());
    EXPECT_NE(frequency, rig.effect.getClickFrequency());
}

TEST(VinylNoiseTest, PreparingWithoutAStreamOrAtTheSameRateAllocatesNothing) {
    NoiseRig rig;
    EXPECT_EQ(4410u, rig.effect.getDelayLength());
    const std::vector<float> x = NoiseRig::wakeThenQuiet(8192);
    Stereo io{x, x};
    renderInPlace(rig.effect, io);
    zorv::test::ScopedAllocationCounter counter;
    rig.effect.prepare(nullptr);
    renderInPlace(rig.effect, io);
    rig.effect.prepare(&rig.stream);
    renderInPlace(rig.effect, io);
    EXPECT_EQ(0u, counter.count());
    EXPECT_EQ(4410u, rig.effect.getDelayLength());
    VinylNoise unprepared(nullptr, nullptr);
    unprepared.prepare(nullptr); // no stream ever: no delay line, still renders
    std::vector<float> left(256, 0.3f), right(256, -0.3f);
    float* pair[2] = {left.data(), right.data()};
    uint64_t flags = 0;
    unprepared.process(pair, pair, 256, &flags, 0);
    for (const float v : left)
        ASSERT_TRUE(std::isfinite(v));
}

} // namespace ZORV_TEST_FILE
