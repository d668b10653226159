// The band-limited step oscillator: its kernels sample by sample (the delayed naive ramp, the
// square's two steps, a pulse too narrow to step), the drive, crush and bend curves, FM depths,
// oversampling choices, hard sync, the sub-oscillator, noise colours and the second sine, the
// band limiting of types 0..3 against their naive shapes, the decimation filters' responses,
// the plain ramp's own sub-sample loop against the general one, the run over a stretch against
// render sample by sample (also for the generator types), a sub not read and read again,
// silence without a usable frequency, and no allocation.
#include "dsp/parts/mod/BlepOscillator.h"
#include "tests/dsp/parts/mod/BlepMasterSample.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstring>
#include <vector>

#include "dsp/core/base/Q6Random.h"
#include "tests/support/AllocationCounter.h"
#include "tests/support/TestFileNamespace.h"

namespace ZORV_TEST_FILE {

using namespace Vantor::Q6Z;

namespace {

constexpr double kPi = 3.14159265358979323846;

struct Rendered {
    std::vector<float> main, sub, noise, sine;
};

Rendered renderOscillator(BlepOscillator& osc, float frequency, int frames) {
    Rendered r;
    for (int i = 0; i < frames; ++i) {
        BlepOutputs out;
        int syncIndex = -1;
        float syncPhase = 0.0f;
        const float* fm = nullptr;
        const float* ring = nullptr;
        osc.render(out, frequency, syncIndex, syncPhase, fm, ring);
        r.main.push_back(out.main);
        r.sub.push_back(out.sub);
        r.noise.push_back(out.noise);
        r.sine.push_back(out.sine);
    }
    return r;
}

double binPower(const std::vector<float>& x, int bin) {
    std::complex<double> sum = 0.0;
    const double step = 2.0 * kPi * bin / static_cast<double>(x.size());
    for (size_t i = 0; i < x.size(); ++i)
        sum += static_cast<double>(x[i]) * std::polar(1.0, -step * static_cast<double>(i));
    return std::norm(sum);
}

// The share of a signal's power (in dB) that lies off the harmonic bins of `fundamentalBin`.
double offHarmonicShare(const std::vector<float>& x, int fundamentalBin) {
    double on = 0.0, off = 0.0;
    for (int bin = 1; bin < static_cast<int>(x.size()) / 2; ++bin) {
        const double p = binPower(x, bin);
        (bin % fundamentalBin == 0 ? on : off) += p;
    }
    return 10.0 * std::log10(off / on);
}

int signChanges(const std::vector<float>& x, size_t from) {
    int changes = 0;
    for (size_t i = from + 1; i < x.size(); ++i)
        changes += (x[i - 1] < 0.0f) != (x[i] < 0.0f) ? 1 : 0;
    return changes;
}

} // namespace

TEST(BlepKernelsTest, RampIsTheNaiveRampEightSubSamplesLateAwayFromTheWrap) {
    const float inc = 1.0f / 480.0f; // 100 Hz at 48 kHz: whole sub-samples a cycle
    BlepShapeState state;
    std::vector<float> out, naive;
    float p = 0.3f;
    for (int i = 0; i < 2400; ++i) {
        out.push_back(runBlepKernel(BlepKernel::Ramp, state, p, inc, 1.0f));
        naive.push_back(2.0f * p - 1.0f);
        p += inc;
        if (p >= 1.0f)
            p -= 1.0f;
    }
    int compared = 0;
    for (size_t i = 480; i < out.size(); ++i) {
        const float q = std::fmod(0.3f + static_cast<float>(i - 8) * inc, 1.0f); // the phase 8 back
        const float distance = std::min(q, 1.0f - q) / inc;                      // sub-samples from a wrap
        if (distance <= 8.5f)
            continue;
        ASSERT_NEAR(out[i], naive[i - 8], 2e-3f) << i;
        ++compared;
    }
    EXPECT_GT(compared, 1500);
}

TEST(BlepKernelsTest, SquareStepsByTwoAndANarrowPulseDoesNotStep) {
    const float inc = 1.0f / 480.0f;
    BlepShapeState square;
    std::vector<float> out;
    float p = 0.0f;
    for (int i = 0; i < 960 * 3; ++i) {
        out.push_back(runBlepKernel(BlepKernel::Square, square, p, inc, blepShapeControl(1, 1.0f)));
        p += inc;
        if (p >= 1.0f)
            p -= 1.0f;
    }
    // Settled halves one table sum (0.975) apart on each side of a step of 2.
    const float low = out[960 + 200], high = out[960 + 440];
    EXPECT_NEAR(high - low, 2.0f * 0.97512f, 1e-3f);
    // Each step is spread over the table's 16 sub-samples: between them the output holds.
    for (int i = 960 + 260; i < 960 + 460; ++i)
        ASSERT_NEAR(out[i], high, 1e-4f) << i;

    BlepShapeState pulse;
    float first = 0.0f;
    p = 0.0f;
    for (int i = 0; i < 2000; ++i) {
        const float v = runBlepKernel(BlepKernel::Pulse, pulse, p, inc, 0.001f);
        if (i == 0)
            first = v;
        ASSERT_EQ(v, first) << i;
        p = std::fmod(p + inc, 1.0f);
    }
}

TEST(BlepKernelsTest, DriveCrushAndBendCurves) {
    BlepDrive hard;
    hard.set(1.0f, 0.0f);
    for (float x : {-0.94f, -0.5f, 0.0f, 0.7f, 1.0f})
        EXPECT_NEAR(hard.apply(x), 1.0f, 1e-4f) << x;
    EXPECT_NEAR(hard.apply(-1.0f), -1.0f, 1e-4f);
    BlepDrive off;
    off.set(0.005f, 0.0f);
    EXPECT_EQ(off.apply(0.3f), 0.3f);
    BlepDrive soft;
    soft.set(0.5f, 1.0f);
    for (int i = 0; i <= 100; ++i) {
        const float y = soft.apply(-1.0f + i / 50.0f);
        ASSERT_GE(y, -1.0001f);
        ASSERT_LE(y, 1.0001f);
    }

    BlepCrush crush;
    crush.set(0.0f);
    EXPECT_EQ(crush.apply(0.123f), 0.123f);
    crush.set(1.0f);
    for (float y : {0.5f, 0.9f, 1.0f})
        EXPECT_EQ(crush.apply(y), 1.0f) << y;
    for (float y : {-1.0f, -0.3f, 0.0f, 0.49f})
        EXPECT_EQ(crush.apply(y), 0.0f) << y;
    crush.set(0.001f); // n close to 25 levels a unit
    EXPECT_NEAR(crush.apply(0.5f), 0.5f, 0.03f);
    EXPECT_EQ(crush.apply(0.02f), 0.0f);

    EXPECT_NEAR(blepRationalCurve(0.0f, 8.0f), 0.0f, 1e-6f);
    EXPECT_NEAR(blepRationalCurve(1.0f, 8.0f), 1.0f, 1e-6f);
    EXPECT_GT(blepRationalCurve(0.1f, 8.0f), 0.3f); // steep near 0
    BlepBend bend;
    bend.set(0.5f);
    EXPECT_EQ(bend.apply(0.3f), 0.3f);
    bend.set(0.0f);
    EXPECT_GT(bend.apply(0.3f), 0.3f);
    bend.set(1.0f);
    EXPECT_LT(bend.apply(0.3f), 0.3f);
}

TEST(BlepOscillatorTest, FmDepthsAndOversamplingChoices) {
    const float ones[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    struct Case {
        int fmMode;
        float base;
        float expected;
    };
    for (const Case& c : {Case{1, 100.0f, 1600.0f}, Case{2, 50.0f, 50.0f * 255.98f}, Case{1, 2000.0f, 20000.0f}}) {
        BlepOscillator osc;
        osc.init(1, 0, 0, c.fmMode, false, 48000.0f, 0.0f, 0.0f, 1, false);
        osc.setFmDepth(1.0f);
        BlepOutputs out;
        int syncIndex = -1;
        float syncPhase = 0.0f;
        const float* fm = ones;
        const float* ring = nullptr;
        osc.render(out, c.base, syncIndex, syncPhase, fm, ring);
        EXPECT_NEAR(osc.lastFrequency(), c.expected, c.expected * 1e-4f) << c.fmMode << " " << c.base;
    }
    struct Choice {
        int request;
        int type;
        float rate;
        int used;
        BlepOscillator::DecimationSet set;
    };
    using Set = BlepOscillator::DecimationSet;
    for (const Choice& c : {Choice{4, 0, 48000.0f, 4, Set::FourA}, Choice{4, 0, 44100.0f, 4, Set::FourB},
                            Choice{4, 10, 48000.0f, 2, Set::TwoX}, Choice{4, 9, 48000.0f, 1, Set::None},
                            Choice{2, 3, 96000.0f, 2, Set::TwoX}, Choice{4, 12, 48000.0f, 1, Set::None}}) {
        BlepOscillator osc;
        EXPECT_EQ(osc.init(c.request, c.type, 0, 0, false, c.rate, 0.0f, 0.0f, 1, false), c.used) << c.type;
        EXPECT_EQ(osc.getDecimationSet(), c.set) << c.type << " at " << c.rate;
    }
}

TEST(BlepOscillatorTest, BandLimitedShapesPutLittlePowerOffTheHarmonics) {
    // 5 kHz at 44.1 kHz over 882 frames: harmonics on every 100th bin, aliases between them.
    const int frames = 882, bin = 100;
    std::vector<float> naive(frames);
    for (int i = 0; i < frames; ++i)
        naive[i] = 2.0f * std::fmod(static_cast<float>(i) * 5000.0f / 44100.0f, 1.0f) - 1.0f;
    const double naiveShare = offHarmonicShare(naive, bin);
    for (int type : {0, 1, 2, 3}) {
        for (int factor : {1, 2, 4}) {
            BlepOscillator osc;
            osc.init(factor, type, 0, 0, false, 44100.0f, 0.0f, 0.0f, 1, false);
            osc.setShape(type >= 2 ? 0.3f : 1.0f);
            renderOscillator(osc, 5000.0f, 8820); // the DC blockers settle
            const double share = offHarmonicShare(renderOscillator(osc, 5000.0f, frames).main, bin);
            // Measured below the naive ramp's −8 dB: at factor 1 by 19 dB (ramp) to 52 dB
            // (square, pulse); at 4 by 18..20 dB (the images between 19 and 36 kHz fall in the
            // decimation filters' transition band). At 2 by only 3..4 dB: the 2x set's second
            // phase is nearly zero, so the images above the output's Nyquist fold back almost
            // at full level; this checks that the steps are still band-limited at the
            // oversampled rate.
            const double margin = factor == 1 ? 18.0 : factor == 2 ? 2.5 : 17.0;
            EXPECT_LT(share, naiveShare - margin) << "type " << type << " factor " << factor;
        }
    }
}

TEST(BlepOscillatorTest, DecimationFiltersPassTheAudioBandAndStopTheImages) {
    using Set = BlepOscillator::DecimationSet;
    struct Case {
        Set set;
        int factor;
        float rate;
        double ripple;
        double stopband;
    };
    // Measured: 2x droops 1.0 dB to 16 kHz (1.56 dB at 44.1 kHz) and stops nothing: its second
    // phase is nearly zero, so it is close to a low-pass on every other sub-sample, and the top
    // of the image band passes at about 0 dB (the check there is that it stays so, +0.5 dB at
    // most); the 4x sets ripple 0.1 dB and stop 40 dB (A at 48 kHz) and 40 dB (B at 44.1 kHz).
    for (const Case& c : {Case{Set::TwoX, 2, 48000.0f, 1.1, 0.5}, Case{Set::TwoX, 2, 44100.0f, 1.7, 0.5},
                          Case{Set::FourA, 4, 48000.0f, 0.15, -39.0}, Case{Set::FourB, 4, 44100.0f, 0.15, -39.0}}) {
        // The full-rate impulse response: coefficient a of phase j sits a output samples and
        // (factor − 1 − j) sub-samples back.
        int taps = 0;
        std::vector<double> h;
        for (int j = 0; j < c.factor; ++j) {
            const float* coefficients = BlepOscillator::decimationCoefficients(c.set, j, taps);
            h.resize(static_cast<size_t>(taps * c.factor), 0.0);
            for (int a = 0; a < taps; ++a)
                h[static_cast<size_t>(a * c.factor + c.factor - 1 - j)] = coefficients[a] * (c.factor == 2 ? 2.0 : 1.0);
        }
        auto gainDb = [&](double hz) {
            std::complex<double> sum = 0.0;
            for (size_t n = 0; n < h.size(); ++n)
                sum += h[n] * std::polar(1.0, -2.0 * kPi * hz / (c.factor * c.rate) * static_cast<double>(n));
            return 20.0 * std::log10(std::abs(sum));
        };
        double low = 1e9, high = -1e9;
        for (double hz = 20.0; hz <= 16000.0; hz += 100.0) {
            low = std::min(low, gainDb(hz));
            high = std::max(high, gainDb(hz));
        }
        EXPECT_LT(high - low, c.ripple) << static_cast<int>(c.set);
        double worstStop = -1e9;
        for (double hz = c.rate - 8000.0; hz <= c.factor * c.rate / 2.0; hz += 100.0)
            worstStop = std::max(worstStop, gainDb(hz));
        EXPECT_LT(worstStop, c.stopband) << static_cast<int>(c.set);
    }
}

TEST(BlepOscillatorTest, HardSyncResetsTheSlaveAtTheMastersWrap) {
    BlepOscillator master, slave;
    master.init(2, 0, 0, 0, false, 48000.0f, 0.99f, 0.0f, 1, false);
    slave.init(2, 0, 0, 0, false, 48000.0f, 0.5f, 0.0f, 1, false);
    slave.setSyncThreshold(0.0f);
    BlepOutputs out;
    int syncIndex = -1;
    float syncPhase = 0.0f;
    const float* fm = nullptr;
    const float* ring = nullptr;
    master.render(out, 1000.0f, syncIndex, syncPhase, fm, ring); // 1000/96000 a sub-sample: wraps
    ASSERT_GE(syncIndex, 0);
    EXPECT_NEAR(syncPhase, master.getPhase() - (syncIndex == 0 ? 1000.0f / 96000.0f : 0.0f), 1e-4f);
    const float* fm2 = nullptr;
    const float* ring2 = nullptr;
    slave.render(out, 300.0f, syncIndex, syncPhase, fm2, ring2);
    // After the reset sub-sample the slave runs on from the master's phase.
    const float expected = syncPhase + (1 - syncIndex) * 300.0f / 96000.0f;
    EXPECT_NEAR(slave.getPhase(), expected, 1e-4f);
    // The first oscillator's sub-samples are handed on for the ones after it.
    EXPECT_NE(fm, nullptr);
    EXPECT_NE(ring, nullptr);
}

// The plain ramp renders its sub-samples in a loop of its own; linear FM at depth 0 gives every
// sub-sample the same increment through the general one. Both must give the same samples, as a
// free oscillator and as a synced slave (with its ring product of the master), at each factor.
TEST(BlepOscillatorTest, PlainRampRunMatchesTheGeneralSubSamplePath) {
    for (int factor : {1, 2, 4}) {
        for (float rate : {44100.0f, 48000.0f}) {
            BlepOscillator master, plain, general;
            master.init(factor, 0, 0, 0, false, rate, 0.3f, 0.0f, 1, false);
            plain.init(factor, 0, 1, 0, false, rate, 0.7f, 0.0f, 1, false);
            general.init(factor, 0, 1, 1, false, rate, 0.7f, 0.0f, 1, false);
            for (BlepOscillator* o : {&plain, &general}) {
                o->setSyncThreshold(0.2f);
                o->setFmDepth(0.0f);
            }
            for (int i = 0; i < 3000; ++i) {
                const float frequency = 180.0f + 0.5f * static_cast<float>(i);
                BlepOutputs m, a, b;
                int syncIndex = -1;
                float syncPhase = 0.0f;
                const float* fm = nullptr;
                const float* ring = nullptr;
                master.render(m, 0.73f * frequency, syncIndex, syncPhase, fm, ring);
                const bool synced = i >= 1500; // free first, then a slave of the master
                int indexA = synced ? syncIndex : -1, indexB = indexA;
                float phaseA = syncPhase, phaseB = syncPhase;
                const float* fmA = nullptr;
                const float* ringA = ring;
                const float* ringB = ring;
                plain.render(a, frequency, indexA, phaseA, fmA, ringA);
                // The general path reads FM input zeros at depth 0: the same increment.
                const float zeros[BlepOscillator::kMaxOversampling] = {};
                const float* fmB = zeros;
                general.render(b, frequency, indexB, phaseB, fmB, ringB);
                ASSERT_EQ(a.main, b.main) << "factor " << factor << " rate " << rate << " sample " << i;
                ASSERT_EQ(a.sub, b.sub) << "factor " << factor << " sample " << i;
                ASSERT_EQ(a.ring, b.ring) << "factor " << factor << " sample " << i;
                ASSERT_EQ(plain.getPhase(), general.getPhase()) << "factor " << factor << " sample " << i;
            }
        }
    }
}

bool sameBits(float a, float b) {
    return std::memcmp(&a, &b, sizeof a) == 0;
}

// renderRun over stretches of 1..32 samples and a few longer ones against render once a sample: a master (its wraps
// and sub-samples handed out; and the same master handing nothing out) and a second oscillator
// that reads them for sync, FM and the ring product, with the sub, noise and sine on. Each case's settings change between stretches now
// and then (the same value again, a new shape, a bend that leaves the plain ramp and comes
// back), and the frequency moves, so the runs start settled and unsettled, quiet and at wraps.
TEST(BlepOscillatorTest, RunMatchesRenderSampleBySample) {
    struct Case {
        int factor, type, subMode, fmMode;
        bool sync, ring;
        float rate;
        float shape = 1.0f;
    };
    // The ramp, other kernels without FM (the run's own path for them: square, pulse, triangle,
    // a ramp-pulse, a squeezed ramp) and with FM (through render).
    const Case cases[] = {
        {4, 0, 0, 0, false, false, 48000.0f},     {4, 0, 1, 0, true, true, 44100.0f},
        {2, 0, 2, 0, false, true, 48000.0f},      {1, 0, 3, 0, true, true, 96000.0f},
        {4, 3, 4, 2, false, true, 44100.0f},      {4, 0, 5, 1, true, false, 48000.0f},
        {4, 1, 0, 0, true, true, 48000.0f},       {2, 2, 1, 0, false, true, 44100.0f},
        {1, 7, 3, 0, true, false, 48000.0f},      {4, 3, 2, 0, false, false, 96000.0f, 0.4f},
        {2, 0, 0, 0, true, true, 44100.0f, 0.6f},
    };
    constexpr int kLanes = BlepOscillator::kMaxOversampling;
    for (const Case& c : cases) {
        // masterC hands nothing out (its run's own path): the same samples as masterA.
        BlepOscillator masterA, masterB, masterC, slaveA, slaveB;
        for (BlepOscillator* m : {&masterA, &masterB, &masterC})
            m->init(c.factor, 0, 0, 0, false, c.rate, 0.1f, 0.0f, 1, false);
        for (BlepOscillator* o : {&slaveA, &slaveB}) {
            o->init(c.factor, c.type, c.subMode, c.fmMode, true, c.rate, 0.6f, 0.0f, 0, true);
            o->setSyncThreshold(0.3f);
            o->setFmDepth(0.2f);
            o->setSubLowPass(5000.0f);
            o->setRingSmoothing(8000.0f);
            o->setShape(c.shape);
        }
        int sample = 0;
        for (int stretch = 0; stretch < 120; ++stretch) {
            const int count = stretch % 25 == 11 ? 75 : 1 + (stretch * 7) % 32;
            if (stretch % 10 == 3) {
                for (BlepOscillator* o : {&masterA, &masterB, &masterC})
                    o->setShape(1.0f); // the value it has
                for (BlepOscillator* o : {&slaveA, &slaveB})
                    o->setShape(c.shape);
            }
            if (stretch % 40 == 15)
                for (BlepOscillator* o : {&slaveA, &slaveB})
                    o->setBend(0.8f); // off the plain ramp while it moves, then bent
            if (stretch % 40 == 30)
                for (BlepOscillator* o : {&slaveA, &slaveB})
                    o->setBend(0.5f); // and back
            const float f1 = 150.0f + 23.0f * static_cast<float>(stretch % 17);
            const float f2 = stretch % 9 == 4 ? 0.0f : 2.3f * f1 + (stretch % 5 == 2 ? 4000.0f : 0.0f);
            constexpr int kMost = 75;
            BlepOutputs outA[kMost], outB[kMost], outC[kMost], slaveOutA[kMost], slaveOutB[kMost];
            int indicesA[kMost], indicesB[kMost];
            float phasesA[kMost], phasesB[kMost];
            float rowsA[kMost][kLanes] = {}, rowsB[kMost][kLanes] = {};
            BlepRunIo masterIo;
            std::fill_n(indicesB, count, -1);
            std::fill_n(phasesB, count, 0.0f);
            masterIo.syncIndices = indicesB;
            masterIo.syncPhases = phasesB;
            masterIo.published = rowsB;
            masterB.renderRun(outB, count, f1, masterIo);
            masterC.renderRun(outC, count, f1, BlepRunIo{});
            for (int k = 0; k < count; ++k) {
                zorv::test::renderBlepMaster(masterA, outA[k], f1, indicesA[k], phasesA[k], rowsA[k]);
                if (!c.sync)
                    indicesA[k] = indicesB[k] = -1;
            }
            fastRandomSetState(1000u + static_cast<uint32_t>(stretch));
            for (int k = 0; k < count; ++k) {
                const float* fm = rowsA[k];
                const float* ring = c.ring ? rowsA[k] : nullptr;
                slaveA.render(slaveOutA[k], f2, indicesA[k], phasesA[k], fm, ring);
            }
            BlepRunIo slaveIo;
            slaveIo.syncIndices = indicesB;
            slaveIo.syncPhases = phasesB;
            slaveIo.fmInputs = rowsB;
            slaveIo.ringInputs = c.ring ? rowsB : nullptr;
            fastRandomSetState(1000u + static_cast<uint32_t>(stretch));
            slaveB.renderRun(slaveOutB, count, f2, slaveIo);
            for (int k = 0; k < count; ++k, ++sample) {
                const BlepOutputs* pairs[3][2] = {
                    {&outA[k], &outB[k]}, {&outA[k], &outC[k]}, {&slaveOutA[k], &slaveOutB[k]}};
                for (const auto& pair : pairs) {
                    const BlepOutputs& a = *pair[0];
                    const BlepOutputs& b = *pair[1];
                    const float valuesA[] = {a.main, a.out1, a.out2, a.ring, a.sub, a.noise, a.sine};
                    const float valuesB[] = {b.main, b.out1, b.out2, b.ring, b.sub, b.noise, b.sine};
                    for (int v = 0; v < 7; ++v)
                        ASSERT_TRUE(sameBits(valuesA[v], valuesB[v]))
                            << "type " << c.type << " factor " << c.factor << " sample " << sample << " output " << v
                            << ": " << valuesA[v] << " against " << valuesB[v];
                }
                for (int j = 0; j < c.factor; ++j)
                    ASSERT_TRUE(sameBits(rowsA[k][j], rowsB[k][j])) << "sample " << sample << " sub-sample " << j;
                ASSERT_EQ(indicesA[k], indicesB[k]) << "sample " << sample;
                ASSERT_TRUE(sameBits(phasesA[k], phasesB[k])) << "sample " << sample;
            }
            ASSERT_TRUE(sameBits(slaveA.getPhase(), slaveB.getPhase())) << "stretch " << stretch;
        }
    }
}

TEST(BlepOscillatorTest, SubOscillatorNoiseAndSecondSine) {
    // Sub mode 0 on the ramp: one flip a crossing of 0.5, a square an octave down.
    BlepOscillator osc;
    osc.init(1, 0, 0, 0, true, 48000.0f, 0.0f, 0.0f, 1, true);
    osc.setSubLowPass(20000.0f);
    const Rendered r = renderOscillator(osc, 480.0f, 48000); // 480 cycles
    EXPECT_NEAR(signChanges(r.sub, 4800), 432, 2);           // the last 432 cycles: one sign change each
    EXPECT_NEAR(signChanges(r.sine, 4800), 2 * 432, 2);      // the second sine at the base frequency

    // Colour 1 is flat; colour 0 falls toward the highs and colour 3 rises. A tenth of a second
    // of noise measures the tilt within about 2 dB: on a known stream of draws (the generator is
    // otherwise seeded from the kernel), so the flat case's 1.5 dB does not fail now and then.
    fastRandomSetState(12345);
    auto tilt = [](int colour) {
        BlepOscillator noise;
        noise.init(1, 0, 0, 0, true, 48000.0f, 0.0f, 0.0f, colour, false);
        const std::vector<float> x = renderOscillator(noise, 100.0f, 4800).noise;
        double lowBand = 0.0, highBand = 0.0;
        for (int bin = 20; bin < 120; ++bin) // 200 Hz .. 1.2 kHz
            lowBand += binPower(x, bin);
        for (int bin = 1000; bin < 1100; ++bin) // 10 .. 11 kHz
            highBand += binPower(x, bin);
        return 10.0 * std::log10(highBand / lowBand);
    };
    EXPECT_NEAR(tilt(1), 0.0, 1.5);
    EXPECT_LT(tilt(0), -6.0);
    EXPECT_GT(tilt(3), 6.0);
}

TEST(BlepOscillatorTest, OutputsNotReadAndSettingsAfterTheyHaveSettled) {
    // Noise and sine not read: they read 0 while the rest is the same bit for bit; read again,
    // the sine is where it would have been. Settings given after the smoothed ones settled
    // still move the sound (shape, then the sub's low-pass).
    BlepOscillator all, some;
    for (BlepOscillator* o : {&all, &some}) {
        o->init(2, 0, 0, 0, true, 48000.0f, 0.25f, 0.0f, 2, true);
        o->setSubLowPass(8000.0f);
        o->setShape(0.6f);
    }
    some.setOutputsRead(false, false, true);
    const Rendered a = renderOscillator(all, 330.0f, 3000);
    const Rendered b = renderOscillator(some, 330.0f, 3000);
    for (size_t i = 0; i < a.main.size(); ++i) {
        ASSERT_EQ(a.main[i], b.main[i]) << i;
        ASSERT_EQ(a.sub[i], b.sub[i]) << i;
        ASSERT_EQ(b.noise[i], 0.0f) << i;
        ASSERT_EQ(b.sine[i], 0.0f) << i;
    }
    some.setOutputsRead(true, true, true);
    all.setShape(0.1f);
    some.setShape(0.1f);
    const Rendered a2 = renderOscillator(all, 330.0f, 400);
    const Rendered b2 = renderOscillator(some, 330.0f, 400);
    BlepOscillator unchanged;
    unchanged.init(2, 0, 0, 0, true, 48000.0f, 0.25f, 0.0f, 2, true);
    unchanged.setSubLowPass(8000.0f);
    unchanged.setShape(0.6f);
    renderOscillator(unchanged, 330.0f, 3000);
    const Rendered c2 = renderOscillator(unchanged, 330.0f, 400);
    double moved = 0.0;
    for (size_t i = 0; i < a2.main.size(); ++i) {
        ASSERT_EQ(a2.sine[i], b2.sine[i]) << i;
        ASSERT_EQ(a2.main[i], b2.main[i]) << i;
        moved = std::max(moved, static_cast<double>(std::fabs(a2.main[i] - c2.main[i])));
    }
    EXPECT_GT(moved, 0.05);
    all.setSubLowPass(200.0f);
    unchanged.setSubLowPass(8000.0f);
    const Rendered a3 = renderOscillator(all, 330.0f, 400);
    const Rendered c3 = renderOscillator(unchanged, 330.0f, 400);
    double subMoved = 0.0;
    for (size_t i = 0; i < a3.sub.size(); ++i)
        subMoved = std::max(subMoved, static_cast<double>(std::fabs(a3.sub[i] - c3.sub[i])));
    EXPECT_GT(subMoved, 0.05);
}

// A sub nobody reads reads 0 and keeps its pitch and polarity in step; read again it plays on
// as the sub that was read all along: a sine sub exactly, a square or pulse sub within 1 % at
// once (its DC block's lag behind the filtered square) and within 0.1 % after 30 ms. render and
// renderRun rest and resume alike, bit for bit.
TEST(BlepOscillatorTest, SubNotReadKeepsInStepAndResumesCleanly) {
    struct Case {
        int factor, subMode;
        float rate, frequency, lowPass;
    };
    const Case cases[] = {
        {4, 0, 44100.0f, 220.0f, 20000.0f}, {4, 1, 48000.0f, 330.0f, 3000.0f},  {2, 2, 48000.0f, 130.0f, 8000.0f},
        {4, 3, 96000.0f, 440.0f, 20000.0f}, {1, 0, 48000.0f, 1000.0f, 5000.0f}, {4, 4, 44100.0f, 220.0f, 20000.0f},
        {2, 5, 48000.0f, 97.0f, 20000.0f},
    };
    for (const Case& c : cases) {
        // always: read throughout; one: rests, then is read, a sample at a time; run: the same in runs.
        BlepOscillator always, one, run;
        for (BlepOscillator* o : {&always, &one, &run}) {
            o->init(c.factor, 0, c.subMode, 0, false, c.rate, 0.3f, 0.0f, 1, false);
            o->setSubLowPass(c.lowPass);
        }
        const int frames = static_cast<int>(0.2f * c.rate);
        const int resume = frames / 2 + 17; // mid-stretch for the runs
        double peak = 0.0, early = 0.0, late = 0.0;
        for (int start = 0; start < frames; start += 32) {
            const int count = std::min(32, frames - start);
            const bool read = start + count <= resume;
            const int split = read || start >= resume ? count : resume - start;
            BlepOutputs a[32], b[32], r[32];
            for (int part = 0; part < 2; ++part) {
                const int from = part == 0 ? 0 : split;
                const int to = part == 0 ? split : count;
                if (from == to)
                    continue;
                const bool subRead = start + from >= resume;
                one.setOutputsRead(true, true, subRead);
                run.setOutputsRead(true, true, subRead);
                for (int k = from; k < to; ++k) {
                    int syncIndex = -1;
                    float syncPhase = 0.0f;
                    const float* fm = nullptr;
                    const float* ring = nullptr;
                    always.render(a[k], c.frequency, syncIndex, syncPhase, fm, ring);
                    syncIndex = -1;
                    fm = ring = nullptr;
                    one.render(b[k], c.frequency, syncIndex, syncPhase, fm, ring);
                }
                run.renderRun(r + from, to - from, c.frequency, BlepRunIo{});
            }
            for (int k = 0; k < count; ++k) {
                const int i = start + k;
                ASSERT_TRUE(sameBits(b[k].sub, r[k].sub)) << "mode " << c.subMode << " sample " << i;
                ASSERT_TRUE(sameBits(a[k].main, b[k].main)) << "mode " << c.subMode << " sample " << i;
                peak = std::max(peak, static_cast<double>(std::fabs(a[k].sub)));
                if (i < resume) {
                    ASSERT_EQ(b[k].sub, 0.0f) << "mode " << c.subMode << " sample " << i;
                    continue;
                }
                const double difference = std::fabs(static_cast<double>(a[k].sub) - b[k].sub);
                double& most = i < resume + static_cast<int>(0.03f * c.rate) ? early : late;
                most = std::max(most, difference);
            }
        }
        ASSERT_GT(peak, 0.5) << "mode " << c.subMode;
        if (c.subMode >= 4) {
            EXPECT_EQ(early, 0.0) << "mode " << c.subMode;
            EXPECT_EQ(late, 0.0) << "mode " << c.subMode;
        } else {
            // The first 30 ms: the DC block's small lag behind the filtered square, fading.
            EXPECT_LT(early, 0.01 * peak) << "mode " << c.subMode;
            EXPECT_LT(late, 1e-3 * peak) << "mode " << c.subMode;
        }
    }
}

// A generator for types 9..19 that records what the oscillator hands it.
class RecordingGenerator : public BlepOscillatorGenerator {
public:
    void setup(int kind_, float rate, float start) noexcept override {
        kind = kind_;
        setupRate = rate;
        setupPhase = start;
    }
    void update(bool first, float shape_, float bend_, float ratio, float level, float drive_, float crush_,
                float external) noexcept override {
        ++updates;
        firstSample = first;
        shape = shape_;
        values[0] = bend_;
        values[1] = ratio;
        values[2] = level;
        values[3] = drive_;
        values[4] = crush_;
        values[5] = external;
    }
    float next(float frequency, float& side1, float& side2) noexcept override {
        frequencies.push_back(frequency);
        side1 = 0.25f;
        side2 = -0.75f;
        return 0.5f;
    }
    float getPhase() const noexcept override { return phase; }
    void setPhase(float p) noexcept override { phase = p; }

    int kind = -1, updates = 0;
    float setupRate = 0.0f, setupPhase = -1.0f, shape = 0.0f, phase = 0.0f;
    bool firstSample = false;
    float values[6] = {};
    std::vector<float> frequencies;
};

TEST(BlepOscillatorTest, GeneratorTypesGoThroughTheOwnersGenerator) {
    RecordingGenerator generator;
    BlepOscillator osc;
    osc.setGenerator(&generator);
    generator.frequencies.reserve(16);
    EXPECT_EQ(osc.init(4, 12, 0, 0, false, 48000.0f, 0.25f, 0.7f, 1, false), 1);
    EXPECT_EQ(generator.kind, 3);
    EXPECT_EQ(generator.setupRate, 48000.0f);
    EXPECT_EQ(generator.setupPhase, 0.25f);
    osc.setShape(0.3f);
    osc.setBend(0.6f);
    osc.setSecondary(0.2f, 0.4f);
    osc.setDrive(0.5f); // the plain value goes to the generator
    osc.setCrush(0.1f);
    BlepOutputs out;
    int syncIndex = -1;
    float syncPhase = 0.0f;
    const float* fm = nullptr;
    const float* ring = nullptr;
    osc.render(out, 4800.0f, syncIndex, syncPhase, fm, ring);
    EXPECT_EQ(generator.updates, 1);
    EXPECT_TRUE(generator.firstSample);
    EXPECT_EQ(generator.shape, 0.3f);
    EXPECT_EQ(generator.values[0], 0.6f);
    EXPECT_EQ(generator.values[1], 0.2f);
    EXPECT_EQ(generator.values[2], 0.4f);
    EXPECT_EQ(generator.values[3], 0.5f);
    EXPECT_EQ(generator.values[4], 0.1f);
    EXPECT_EQ(generator.values[5], 0.7f);
    ASSERT_EQ(generator.frequencies.size(), 1u);
    EXPECT_EQ(generator.frequencies[0], 4800.0f);
    EXPECT_NEAR(generator.phase, 0.35f, 1e-6f); // advanced by 4800 / 48000
    EXPECT_EQ(out.out1, 0.25f);                 // type 12: the side outputs
    EXPECT_EQ(out.out2, -0.75f);
    osc.render(out, 4800.0f, syncIndex, syncPhase, fm, ring);
    EXPECT_EQ(generator.updates, 1); // nothing changed: no second update
}

// A generator whose wave follows the phase the oscillator moves on (and the last shape given).
class RampGenerator : public BlepOscillatorGenerator {
public:
    void setup(int, float, float start) noexcept override { phase = start; }
    void update(bool, float shape_, float, float, float, float, float, float) noexcept override { shape = shape_; }
    float next(float frequency, float& side1, float& side2) noexcept override {
        side1 = phase;
        side2 = frequency * 1e-4f;
        return 2.0f * phase - 1.0f + 0.1f * shape;
    }
    float getPhase() const noexcept override { return phase; }
    void setPhase(float p) noexcept override { phase = p; }

    float phase = 0.0f, shape = 0.0f;
};

// The generator types through the run (stretches of 1..32 samples, FM from another oscillator,
// the sub on, a setting now and then) give render's samples bit for bit: type 10 at 2x (its
// decimation) and type 13 (its side outputs).
TEST(BlepOscillatorTest, GeneratorTypesRunAsRender) {
    constexpr int kLanes = BlepOscillator::kMaxOversampling;
    for (const int type : {10, 13}) {
        RampGenerator generatorA, generatorB;
        BlepOscillator modulator, a, b;
        modulator.init(4, 0, 0, 0, false, 48000.0f, 0.0f, 0.0f, 1, false);
        a.setGenerator(&generatorA);
        b.setGenerator(&generatorB);
        for (BlepOscillator* o : {&a, &b}) {
            o->init(4, type, 1, 1, false, 48000.0f, 0.4f, 0.2f, 1, false);
            o->setFmDepth(0.3f);
            o->setSubLowPass(4000.0f);
        }
        int sample = 0;
        for (int stretch = 0; stretch < 60; ++stretch) {
            const int count = 1 + (stretch * 11) % 32;
            if (stretch % 7 == 2)
                for (BlepOscillator* o : {&a, &b})
                    o->setShape(0.1f * static_cast<float>(stretch % 10));
            BlepOutputs modulation[32], outA[32], outB[32];
            float rows[32][kLanes] = {};
            BlepRunIo modulatorIo;
            modulatorIo.published = rows;
            modulator.renderRun(modulation, count, 220.0f, modulatorIo);
            const float frequency = 300.0f + 17.0f * static_cast<float>(stretch % 13);
            for (int k = 0; k < count; ++k) {
                int syncIndex = -1;
                float syncPhase = 0.0f;
                const float* fm = rows[k];
                const float* ring = nullptr;
                a.render(outA[k], frequency, syncIndex, syncPhase, fm, ring);
            }
            BlepRunIo io;
            io.fmInputs = rows;
            b.renderRun(outB, count, frequency, io);
            for (int k = 0; k < count; ++k, ++sample) {
                const float valuesA[] = {outA[k].main, outA[k].out1, outA[k].out2, outA[k].sub};
                const float valuesB[] = {outB[k].main, outB[k].out1, outB[k].out2, outB[k].sub};
                for (int v = 0; v < 4; ++v)
                    ASSERT_TRUE(sameBits(valuesA[v], valuesB[v]))
                        << "type " << type << " sample " << sample << " output " << v;
            }
        }
        EXPECT_TRUE(sameBits(generatorA.phase, generatorB.phase)) << "type " << type;
    }
}

TEST(BlepOscillatorTest, NoUsableFrequencyRendersSilenceAndRenderingAllocatesNothing) {
    for (float frequency : {0.0f, -100.0f, std::nanf(""), INFINITY}) {
        BlepOscillator osc;
        osc.init(4, 1, 0, 0, false, 48000.0f, 0.2f, 0.0f, 1, false);
        const Rendered r = renderOscillator(osc, frequency, 256);
        for (float v : r.main)
            ASSERT_TRUE(std::isfinite(v)) << frequency;
        EXPECT_NEAR(r.main.back(), 0.0f, 1e-3f) << frequency;
    }
    BlepOscillator osc;
    osc.init(4, 3, 1, 2, true, 48000.0f, 0.0f, 0.0f, 0, true);
    osc.setSecondary(0.5f, 0.5f);
    osc.setDrive(0.5f, 0.5f);
    osc.setBend(0.3f);
    osc.setCrush(0.2f);
    zorv::test::ScopedAllocationCounter counter;
    renderOscillator(osc, 0.0f, 0); // nothing
    for (int i = 0; i < 2048; ++i) {
        BlepOutputs out;
        int syncIndex = -1;
        float syncPhase = 0.0f;
        const float* fm = nullptr;
        const float* ring = nullptr;
        osc.setShape(static_cast<float>(i % 100) / 100.0f);
        osc.render(out, 220.0f, syncIndex, syncPhase, fm, ring);
    }
    EXPECT_EQ(counter.count(), 0u);
}

} // namespace ZORV_TEST_FILE
