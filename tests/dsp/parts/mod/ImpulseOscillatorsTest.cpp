// The band-limited impulse oscillators sample by sample: the harmonic amplitudes of the four
// morph shapes against their ideal waveforms, a pulse width at the wrap, the sync output, the
// slave's ratio band, hard sync and the noise mix of the sync-noise oscillator, small impulses
// dropped, the unison sum, increments without use, and no allocation.
#include "dsp/parts/mod/ImpulseOscillators.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <vector>

#include "tests/support/AllocationCounter.h"
#include "tests/support/TestFileNamespace.h"

namespace ZORV_TEST_FILE {

using namespace Vantor::Q6Z;

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr int kPeriod = 100; // samples a cycle: dt = 0.01, a quarter of the rate is harmonic 25

// Amplitude of harmonic n over `periods` whole cycles.
double harmonic(const std::vector<float>& x, int n, int periods) {
    std::complex<double> sum = 0.0;
    const double step = 2.0 * kPi * n * periods / static_cast<double>(x.size());
    for (size_t i = 0; i < x.size(); ++i)
        sum += static_cast<double>(x[i]) * std::polar(1.0, -step * static_cast<double>(i));
    return 2.0 * std::abs(sum) / static_cast<double>(x.size());
}

std::vector<float> renderMorph(float shape, int periods) {
    MorphOscillator osc;
    osc.init(48000.0f);
    osc.setShape(shape);
    for (int i = 0; i < 200 * kPeriod; ++i) // the integrators settle
        osc.process(1.0f / kPeriod, nullptr);
    std::vector<float> out(static_cast<size_t>(periods * kPeriod));
    for (float& v : out)
        v = osc.process(1.0f / kPeriod, nullptr);
    return out;
}

} // namespace

// The oscillators integrate their impulses with a running sum, whose response rises against a
// true integral's by (πf) / sin(πf) at f cycles a sample (+0.9 dB at a quarter of the rate): the
// ideal amplitudes of the waveform are compared after that tilt, once per integration.
double runningSumTilt(int n, int integrations) {
    const double f = static_cast<double>(n) / kPeriod;
    return std::pow(kPi * f / std::sin(kPi * f), integrations);
}

TEST(MorphOscillatorShapes, HarmonicsFollowTheIdealWaveformsToAQuarterOfTheRate) {
    struct Case {
        const char* name;
        float shape;
        int integrations;
        double (*ideal)(int n);
    };
    const Case cases[] = {
        {"saw", 0.0f, 1, [](int n) { return 1.0 / (kPi * n); }},
        {"square", 1.0f, 1, [](int n) { return n % 2 == 1 ? 2.0 / (kPi * n) : 0.0; }},
        {"pulse 0.75", 1.5f, 1, [](int n) { return 2.0 / (kPi * n) * std::fabs(std::sin(kPi * n * 0.75)); }},
        {"triangle", -1.0f, 2, [](int n) { return n % 2 == 1 ? 8.0 * 0.75 / (kPi * kPi * n * n) : 0.0; }},
    };
    const int periods = 20;
    for (const Case& c : cases) {
        const std::vector<float> out = renderMorph(c.shape, periods);
        const double fundamental = harmonic(out, 1, periods);
        for (int n = 1; n <= 25; ++n) {
            const double ideal = c.ideal(n) * runningSumTilt(n, c.integrations);
            const double measured = harmonic(out, n, periods);
            if (ideal > 1e-3 * c.ideal(1)) {
                EXPECT_NEAR(20.0 * std::log10(measured / ideal), 0.0, 0.5) << c.name << " harmonic " << n;
            } else {
                EXPECT_LT(measured, 3e-3 * fundamental) << c.name << " harmonic " << n << " (absent)";
            }
        }
    }
}

TEST(MorphOscillatorShapes, AWidthAtTheWrapLeavesNoPulse) {
    const std::vector<float> out = renderMorph(2.0f, 5);
    float low = out[0], high = out[0];
    for (float v : out) {
        low = std::min(low, v);
        high = std::max(high, v);
    }
    EXPECT_LT(high - low, 0.02f);
}

TEST(MorphOscillatorShapes, SyncOutMarksTheWrapSampleOnly) {
    MorphOscillator osc;
    osc.setShape(0.0f);
    const float dt = 0.013f;
    int wraps = 0;
    for (int i = 0; i < 1000; ++i) {
        const float before = osc.getPhase();
        float sync = 0.0f;
        osc.process(dt, &sync);
        if (osc.getPhase() < before) {
            ++wraps;
            EXPECT_GE(sync, 0.0f) << i;
            EXPECT_LE(sync, 1.0f) << i;
            // The part of the sample before the wrap: (1 − phase before) / dt.
            EXPECT_NEAR(sync, (1.0f - before) / dt, 1e-3f) << i;
        } else {
            EXPECT_EQ(sync, -1.0f) << i;
        }
    }
    EXPECT_EQ(wraps, 13);
}

TEST(MorphOscillatorShapes, IncrementsWithoutUseHoldThePhaseAndStayFinite) {
    for (float dt : {0.0f, -0.01f, std::nanf(""), INFINITY}) {
        MorphOscillator osc;
        osc.setShape(0.5f);
        for (int i = 0; i < 100; ++i) {
            float sync = 0.0f;
            ASSERT_TRUE(std::isfinite(osc.process(dt, &sync))) << dt;
            ASSERT_EQ(sync, -1.0f);
        }
        EXPECT_EQ(osc.getPhase(), 0.0f) << dt;
        SyncNoiseOscillator noise;
        for (int i = 0; i < 100; ++i)
            ASSERT_TRUE(std::isfinite(noise.process(dt, 0.0f, 0.5f, dt, true))) << dt;
    }
}

TEST(ImpulseOscillatorParts, SmallImpulsesAreDroppedAndTheUnisonIsFiveSingles) {
    BlitRing ring;
    ring.addImpulse(0.5f, 0.001f);
    ring.addImpulse(0.5f, -0.001f);
    for (float v : ring.ring)
        EXPECT_EQ(v, 0.0f);
    ring.addImpulse(0.5f, 0.0011f);
    double sum = 0.0;
    for (int i = 0; i < 16; ++i)
        sum += ring.next();
    EXPECT_NEAR(sum, 0.0011 * 0.97512, 1e-6);

    UnisonMorphOscillator unison;
    MorphOscillator singles[5];
    unison.init(48000.0f);
    unison.setShape(0.3f);
    const float dts[5] = {0.010f, 0.0101f, 0.0099f, 0.01023f, 0.00987f};
    for (MorphOscillator& s : singles)
        s.setShape(0.3f);
    for (int i = 0; i < 2000; ++i) {
        float syncUnison = 0.0f, syncSingle = 0.0f;
        const float total = unison.process(dts[0], dts[1], dts[2], dts[3], dts[4], &syncUnison);
        float expected = singles[0].process(dts[0], &syncSingle);
        for (int v = 1; v < 5; ++v)
            expected += singles[v].process(dts[v], nullptr);
        ASSERT_FLOAT_EQ(total, expected) << i;
        ASSERT_EQ(syncUnison, syncSingle) << i;
    }
}

TEST(ImpulseOscillatorParts, RunsGiveTheSamplesOneAtATime) {
    // Runs of several lengths through every shape family (triangle mix, saw to square, narrowing
    // pulse with its width at the wrap), shape changes between runs and an unusable increment:
    // each sample and sync report bit for bit what single samples give, the unison's too.
    MorphOscillator single, run;
    UnisonMorphOscillator unisonSingle, unisonRun;
    for (MorphOscillator* o : {&single, &run})
        o->init(48000.0f);
    unisonSingle.init(48000.0f);
    unisonRun.init(48000.0f);
    const float shapes[] = {-0.6f, 0.0f, 0.45f, 1.0f, 1.7f, 1.99f};
    const int lengths[] = {1, 64, 37, 3, 200};
    const float dts[5] = {0.0123f, 0.0125f, 0.0119f, 0.0131f, 0.0127f};
    for (float shape : shapes) {
        for (MorphOscillator* o : {&single, &run})
            o->setShape(shape);
        unisonSingle.setShape(shape);
        unisonRun.setShape(shape);
        for (int length : lengths) {
            const float dt = length == 3 ? -1.0f : dts[0];
            std::vector<float> out(static_cast<size_t>(length)), sync(static_cast<size_t>(length));
            run.run(dt, out.data(), sync.data(), length);
            std::vector<float> unison(static_cast<size_t>(length)), unisonSync(static_cast<size_t>(length));
            unisonRun.run(dts, unison.data(), unisonSync.data(), length);
            for (int i = 0; i < length; ++i) {
                float syncOut = 0.0f;
                ASSERT_EQ(out[static_cast<size_t>(i)], single.process(dt, &syncOut)) << shape << " " << i;
                ASSERT_EQ(sync[static_cast<size_t>(i)], syncOut) << shape << " " << i;
                const float expected = unisonSingle.process(dts[0], dts[1], dts[2], dts[3], dts[4], &syncOut);
                ASSERT_EQ(unison[static_cast<size_t>(i)], expected) << shape << " " << i;
                ASSERT_EQ(unisonSync[static_cast<size_t>(i)], syncOut) << shape << " " << i;
            }
        }
    }
}

TEST(SyncNoiseOscillatorTest, SlaveRatiosLeaveTheBandAroundTheMaster) {
    struct Case {
        float ratio;
        float kept;
    };
    for (const Case& c :
         {Case{0.995f, 0.988f}, Case{1.05f, 1.096824f}, Case{0.98f, 0.98f}, Case{1.2f, 1.2f}, Case{1.0f, 1.096824f}}) {
        EXPECT_FLOAT_EQ(SyncNoiseOscillator::syncedIncrement(c.ratio * 0.01f, 0.01f), c.kept * 0.01f) << c.ratio;
    }
}

TEST(SyncNoiseOscillatorTest, HardSyncResetsThePhaseAtTheMastersWrap) {
    SyncNoiseOscillator slave;
    slave.setShape(0.0f);
    slave.setPhase(0.4f);
    slave.process(0.02f, 0.0f, 0.25f, 0.01f, false);
    EXPECT_FLOAT_EQ(slave.getPhase(), 0.75f * 0.02f);
    // Without a master wrap the phase runs on.
    slave.process(0.02f, 0.0f, -1.0f, 0.01f, false);
    EXPECT_FLOAT_EQ(slave.getPhase(), 0.75f * 0.02f + 0.02f);
}

TEST(SyncNoiseOscillatorTest, FullNoiseMixIsTheResampledInputAndAPhaseJumpDoesNotClick) {
    SyncNoiseOscillator osc;
    osc.setShape(-1.0f); // noise mix 1
    osc.setNoiseRate(0.25f);
    std::vector<float> in(400), out(400);
    for (size_t i = 0; i < in.size(); ++i)
        in[i] = std::sin(0.37f * static_cast<float>(i)) * 0.8f;
    for (size_t i = 0; i < in.size(); ++i)
        out[i] = osc.process(0.01f, in[i], -1.0f, 0.01f, false);
    // Every fourth input is taken (the noise phase starts at 1, so sample 0 takes one, then
    // samples 3, 7, 11 …); the output glides linearly from the previous taken value to the last.
    for (size_t i = 7; i < in.size(); ++i) {
        const size_t taken = i - (i - 3) % 4;
        const float fraction = static_cast<float>((i - 3) % 4) * 0.25f;
        const float expected = in[taken - 4] + (in[taken] - in[taken - 4]) * fraction;
        ASSERT_NEAR(out[i], expected, 1e-5f) << i;
    }

    // A square jumped to phase 0.7 holds its low half: no step on the following samples.
    SyncNoiseOscillator square;
    square.setShape(1.0f);
    square.setPhase(0.7f);
    float previous = -0.5f;
    for (int i = 0; i < 20; ++i) {
        const float v = square.process(0.01f, 0.0f, -1.0f, 0.01f, false);
        EXPECT_NEAR(v, previous, 0.01f) << i;
        previous = v;
    }
}

TEST(ImpulseOscillatorParts, ProcessingAllocatesNothing) {
    MorphOscillator morph;
    UnisonMorphOscillator unison;
    SyncNoiseOscillator noise;
    unison.init(48000.0f);
    zorv::test::ScopedAllocationCounter counter;
    float sync = 0.0f;
    for (int i = 0; i < 4096; ++i) {
        morph.setShape(static_cast<float>(i % 300) / 100.0f - 1.0f);
        morph.process(0.013f, &sync);
        unison.process(0.01f, 0.011f, 0.012f, 0.009f, 0.008f, &sync);
        noise.process(0.017f, 0.1f, sync, 0.01f, true);
    }
    EXPECT_EQ(counter.count(), 0u);
}

} // namespace ZORV_TEST_FILE
