// The profiled equaliser on its own stream: neutral settings, the high-pass law at full depth,
// the depth glide, the random vary movement and the profile crossfade.
#include "dsp/effects/eq_tone_distortion/ProfiledEQ.h"

#include <algorithm>
#include <cmath>
#include <gtest/gtest.h>
#include <set>
#include <vector>

#include "dsp/core/base/Q6Random.h"
#include "tests/dsp/effects/eq_tone_distortion/ToneDriveTestRig.h"
#include "tests/support/AllocationCounter.h"
#include "tests/support/TestFileNamespace.h"

namespace ZORV_TEST_FILE {

using namespace Vantor::Q6Z;
using namespace zorv::test::tonedrive;

namespace {

// The rows take values from 0 to 1, so profile numbers 0 to 31 are spread over 31 equal steps.
// Profile 18 becomes 18 / 31 = 0.581, and the effect has to turn that back into 18.
float profileValue(int profile) { return static_cast<float>(profile) / 31.0f; }

// Seeds the random generator and sets the rows before prepare, so a test starts with its profile
// and depth already in force instead of gliding or crossfading towards them. The fixed seed makes
// the vary movement repeat from run to run.
struct EqRig : ToneRig<ProfiledEQ> {
    EqRig(int profile, float depth, float vary = 0.0f) {
        fastRandomSetState(777u);
        effect.setParameter(ProfiledEQ::kProfile, profileValue(profile));
        effect.setParameter(ProfiledEQ::kDepth, depth);
        effect.setParameter(ProfiledEQ::kVary, vary);
        effect.prepare(&stream);
    }
    // Feeds a constant 0.1 and drops the output, for tests that only watch the effect's state move
    // with time.
    void render(int frames, int block) {
        std::vector<float> left(static_cast<size_t>(frames), 0.1f), right = left;
        run({left, right}, block, block);
    }
};

// Measures only the second half of half a second, so the filters' start-up transient stays out of
// the result. Both sums cover the same frames, and the energy ratio takes 10 log10: an output at
// half the amplitude has a quarter of the energy, which gives -6.02 dB.
double gainDb(EqRig& rig, double hz) {
    const std::vector<float> x = toneSine(hz, 0.5f, 22050, 44100.0f);
    const std::vector<float> y = rig.runMono(x).left;
    double a = 0.0, b = 0.0;
    for (size_t i = 11025; i < x.size(); ++i) {
        a += static_cast<double>(x[i]) * x[i];
        b += static_cast<double>(y[i]) * y[i];
    }
    return 10.0 * std::log10(b / a);
}

// Renders the pair in place in blocks of 64 without allocating.
template <class Effect>
void renderInPlace(Effect& effect, Stereo& io) {
    // The last block takes whatever is left, so a length that is not a multiple of 64 does not run
    // past the end of the buffers.
    for (size_t at = 0; at < io.left.size(); at += 64) {
        float* p[2] = {io.left.data() + at, io.right.data() + at};
        uint64_t flags = 0;
        effect.process(p, p, static_cast<int>(std::min<size_t>(64, io.left.size() - at)), &flags, 0);
    }
}

} // namespace

TEST(ProfiledEQTest, NeutralOrDepthZeroPassesTheInput) {
    struct Case {
        int profile;
        float depth;
    };
    // Profile 0 has to be flat even at full depth, while 16 and 5 are flat only because their
    // depth is 0.
    for (const Case c : {Case{0, 1.0f}, Case{0, 0.0f}, Case{16, 0.0f}, Case{5, 0.0f}}) {
        SCOPED_TRACE(c.profile);
        for (const double hz : {40.0, 200.0, 1000.0, 5000.0, 10000.0}) {
            SCOPED_TRACE(hz);
            // A new rig for each frequency keeps the ringing of the previous tone out of the
            // measurement. The tolerance of 0.15 dB is about 1.7 % in amplitude.
            EqRig rig(c.profile, c.depth);
            EXPECT_NEAR(0.0, gainDb(rig, hz), 0.15);
        }
    }
}

TEST(ProfiledEQTest, AmpBassOneAtFullDepthBlendsFortyHertzHighPassesInAtOneThird) {
    // Nothing is rendered before the getters are read, so prepare alone has to put the blends, the
    // target coefficients and the output gain in place.
    EqRig rig(1, 1.0f);
    SmoothedBiquad reference;
    reference.setHighPass(true, 40.0f, 1.0f, 1.0f, 44100.0f);
    for (const int k : {ProfiledEQ::kHighPass1, ProfiledEQ::kHighPass2}) {
        SCOPED_TRACE(k);
        EXPECT_NEAR(1.0f / 3.0f, rig.effect.getHighPassBlend(k), 1e-6f);
        // Both channels must hold the same design. The targets are compared bit for bit with a
        // section designed from the same numbers.
        for (int c = 0; c < 2; ++c)
            EXPECT_EQ(reference.targetCoefficients(), rig.effect.getSection(k, c).targetCoefficients());
    }
    EXPECT_NEAR(std::pow(10.0f, -10.4f / 20.0f), rig.effect.getOutputGain(), 1e-6f);
    // Amp Bass 1 lifts 141 Hz by 16.6 dB before its output gain of -10.4 dB.
    EXPECT_NEAR(6.2, gainDb(rig, 141.0), 1.5);
}

TEST(ProfiledEQTest, DepthGlidesAtHalfAHertzPerControlPeriodAndStopsAtItsTarget) {
    EqRig rig(8, 0.0f);
    const int period = rig.effect.getControlPeriod();
    ASSERT_EQ(32, period);
    // The coefficient is that of a 0.5 Hz one-pole run once per control period, not once per
    // sample: 0.5 * 32 / 44100 = 0.000363 cycles per step.
    const float k = rig.effect.getDepthCoefficient();
    EXPECT_FLOAT_EQ(onePoleCoefficient(0.5f * 32.0f / 44100.0f), k);
    rig.effect.setParameter(ProfiledEQ::kDepth, 1.0f);
    float previous = rig.effect.getCurrentDepth();
    int ticks = 0;
    // Each pass renders exactly one control period, so one tick is one step of the glide. The
    // limit on ticks ends the loop if the depth does not arrive at 1.
    while (rig.effect.getCurrentDepth() != 1.0f && ticks < 100000) {
        rig.render(period, period);
        const float now = rig.effect.getCurrentDepth();
        // An ordinary step shrinks the distance to the target by the factor 1 - k. The last step
        // jumps onto 1 exactly, and is accepted only if the ordinary step would have left less
        // than about 1e-4.
        if (now != 1.0f)
            ASSERT_NEAR((1.0f - previous) * (1.0f - k), 1.0f - now, 2e-6f) << ticks;
        else
            ASSERT_LT(1.0f - previous, 1.05e-4f / (1.0f - k));
        previous = now;
        ++ticks;
    }
    // About ln(1e4) / (2π × 0.5 Hz) seconds: roughly 2.9 s of control periods.
    EXPECT_NEAR(2.93 * 44100.0 / period, ticks, 0.05 * 2.93 * 44100.0 / period);
    rig.render(4096, 64);
    EXPECT_EQ(1.0f, rig.effect.getCurrentDepth());
}

TEST(ProfiledEQTest, VaryMovesTheDepthEveryThreeTenthsOfASecondWithinItsRange) {
    EqRig rig(12, 1.0f, 1.0f);
    // 0.3 s at 44.1 kHz is 13230 frames, so a new depth can only show in the first block of each
    // group of 30, and the other 29 have to repeat it exactly.
    constexpr int kBlock = 441; // 13230 = 30 blocks
    std::set<float> seen;
    float current = rig.effect.getVariedDepth();
    for (int b = 0; b < 30 * 12; ++b) {
        rig.render(kBlock, kBlock);
        const float v = rig.effect.getVariedDepth();
        if (b % 30 != 0) {
            ASSERT_EQ(current, v) << b;
        }
        ASSERT_GE(v, 0.4f);
        ASSERT_LE(v, 1.0f);
        seen.insert(v);
        current = v;
    }
    // The set drops repeated values, so at least five different depths must turn up in the twelve
    // groups.
    EXPECT_GE(seen.size(), 5u);
}

TEST(ProfiledEQTest, ProfileChangeDipsToDryAndBackNeverSilent) {
    EqRig rig(1, 1.0f);
    const std::vector<float> x = toneSine(1000.0, 0.5f, 44100, 44100.0f);
    rig.runMono(std::vector<float>(x.begin(), x.begin() + 4410));
    rig.effect.setParameter(ProfiledEQ::kProfile, profileValue(18));
    std::vector<float> positions;
    Stereo out{x, x};
    float* io[2] = {out.left.data(), out.right.data()};
    // One frame per call records the crossfade position after every frame: positions[499] is the
    // value after 500 frames.
    for (int n = 0; n < 2200; ++n) {
        uint64_t flags = 0;
        rig.effect.process(io, io, 1, &flags, n);
        positions.push_back(rig.effect.getCrossfadePosition());
    }
    // The position climbs by about 0.001 a frame, reaching half after 500 frames.
    EXPECT_NEAR(0.5f, positions[499], 2e-3f);
    EXPECT_EQ(18, rig.effect.getCurrentProfile());
    // Finds the first frame after which the position stops rising, the turning point near 0.999.
    // From there 499 more frames lead back down to 0.5, and the fade has ended at exactly 0 by
    // frame 2000.
    size_t top = 0;
    while (top + 1 < positions.size() && positions[top + 1] > positions[top])
        ++top;
    EXPECT_NEAR(998.0, static_cast<double>(top), 2.0);
    EXPECT_NEAR(0.999f, positions[top], 2e-3f);
    EXPECT_EQ(0.0f, positions[2000]);
    EXPECT_NEAR(0.5f, positions[top + 499], 2e-3f);
    for (int start = 0; start + 100 <= 2200; start += 100) {
        double energy = 0.0;
        for (int i = start; i < start + 100; ++i)
            energy += static_cast<double>(out.left[static_cast<size_t>(i)]) * out.left[static_cast<size_t>(i)];
        EXPECT_GT(energy, 1e-3) << start;
    }
}

TEST(ProfiledEQTest, RenderingAndPreparingAllocateNothing) {
    EqRig rig(9, 0.6f, 0.5f);
    const std::vector<float> x = toneSine(300.0, 0.5f, 4096, 44100.0f);
    Stereo io{x, x};
    // A first pass runs before the counter starts, so only allocations made from the profile
    // change onwards are counted.
    renderInPlace(rig.effect, io);
    zorv::test::ScopedAllocationCounter counter;
    // The 4096 frames rendered next are longer than the crossfade of about 2000 frames, so the
    // profile load in its middle is counted too.
    rig.effect.setParameter(ProfiledEQ::kProfile, profileValue(22));
    renderInPlace(rig.effect, io);
    // prepare has to accept a null stream without allocating. The real stream is given back before
    // the next render.
    rig.effect.prepare(nullptr);
    rig.effect.prepare(&rig.stream);
    renderInPlace(rig.effect, io);
    EXPECT_EQ(0u, counter.count());
}

} // namespace ZORV_TEST_FILE
