// The two saturation filter kernels: what both share (silence before the first settings, the
// four-pole low-pass, the 23 tap responses, the hold law of "Resample", leaving "Bit Crush",
// cut-off limits, no NaN under abuse) as typed tests, then what each has of its own.
#include <cmath>
#include <gtest/gtest.h>
#include <string>
#include <vector>

#include "dsp/effects/saturation/SaturationDcfKernel.h"
#include "dsp/effects/saturation/SaturationVcfKernel.h"
#include "dsp/effects/saturation/SaturationVcfLanes.h"
#include "tests/support/HannBinMagnitude.h"
#include "tests/support/TestFileNamespace.h"

namespace ZORV_TEST_FILE {

using namespace Vantor::Q6Z;

struct KernelSetup {
    int mode = 0;
    int distortion = SaturationStage::kOverdrive;
    double cutoffHz = 1000.0;
    float resonance = 0.0f;
    float amount = 0.0f;
    double rate = 44100.0;
};

// The owner's calling order at prepare time.
template <class Kernel>
void configure(Kernel& k, const KernelSetup& s) {
    k.mode = s.mode;
    k.distortion = s.distortion;
    k.setAmount(s.amount);
    const double f = s.cutoffHz / s.rate;
    k.setCutoff(static_cast<float>(f * f * f));
    k.setResonance(s.resonance);
    k.prepare(static_cast<float>(1.0 / s.rate));
}

// Renders `x` in blocks of 64, each started as the owner starts one.
template <class Kernel>
std::vector<float> render(Kernel& k, const std::vector<float>& x) {
    std::vector<float> y(x.size());
    for (size_t i = 0; i < x.size(); ++i) {
        if (i % 64 == 0) {
            k.applySettings();
            k.setupDistortion();
        }
        y[i] = k.process(x[i]);
    }
    return y;
}

std::vector<float> sine(double hz, double rate, size_t frames, float amplitude = 0.5f) {
    std::vector<float> x(frames);
    for (size_t i = 0; i < frames; ++i)
        x[i] = amplitude * static_cast<float>(std::sin(2.0 * M_PI * hz * static_cast<double>(i) / rate));
    return x;
}

// Output level of a sine of `hz` over its level at the input, measured after the filter settles.
template <class Kernel>
double gainAt(const KernelSetup& s, double hz, bool openPostHighPass = false) {
    Kernel k;
    configure(k, s);
    if constexpr (std::is_same_v<Kernel, SaturationVcfKernel>) {
        if (openPostHighPass)
            k.setPostHighpass(0.0f);
    }
    const size_t frames = 65536;
    const std::vector<float> x = sine(hz, s.rate, frames, 0.2f);
    const std::vector<float> y = render(k, x);
    const std::vector<float> tail(y.begin() + frames / 2, y.end());
    const std::vector<float> in(x.begin() + frames / 2, x.end());
    return zorv::test::hannBinMagnitude(tail, hz, s.rate) / zorv::test::hannBinMagnitude(in, hz, s.rate);
}

double dB(double x) {
    return 20.0 * std::log10(x);
}

template <class Kernel>
class SaturationKernels : public ::testing::Test {};
using KernelTypes = ::testing::Types<SaturationDcfKernel, SaturationVcfKernel>;
TYPED_TEST_SUITE(SaturationKernels, KernelTypes);

TYPED_TEST(SaturationKernels, SilentBeforeTheFirstSettingsAreApplied) {
    TypeParam k;
    configure(k, KernelSetup{});
    for (const float x : sine(440.0, 44100.0, 2048))
        ASSERT_EQ(0.0f, k.process(x));
}

TYPED_TEST(SaturationKernels, LowPassFourIsAFourPoleLowPassAtTheRequestedCorner) {
    for (const auto& [hz, rate] : {std::pair{200.0, 44100.0}, {1000.0, 44100.0}, {5000.0, 192000.0}}) {
        KernelSetup s;
        s.cutoffHz = hz;
        s.rate = rate;
        const double pass = gainAt<TypeParam>(s, hz / 8.0, true);
        const double corner = dB(gainAt<TypeParam>(s, hz, true) / pass);
        const double slope = dB(gainAt<TypeParam>(s, 3.0 * hz) / gainAt<TypeParam>(s, 6.0 * hz));
        // Four one-poles at their common corner: about -3 dB each.
        EXPECT_NEAR(-12.0, corner, 3.0) << hz << " Hz";
        EXPECT_NEAR(24.0, slope, 3.0) << hz << " Hz";
    }
}

// Every response at 20 Hz and 20 kHz (cut-off 1 kHz), against the low-pass's pass band:
// low-passes pass the bottom, high-passes the top, band-rejects both; the others neither.
TYPED_TEST(SaturationKernels, TheTwentyThreeResponsesAtBothEnds) {
    enum Ends { kNone, kLow, kHigh, kBoth };
    const Ends expected[kFourStageResponseCount] = {kLow,  kLow,  kLow,  kLow,  kNone, kNone, kNone, kNone,
                                                    kHigh, kHigh, kHigh, kHigh, kBoth, kBoth, kLow,  kLow,
                                                    kHigh, kNone, kNone, kNone, kHigh, kNone, kHigh};
    KernelSetup s;
    const double reference = gainAt<TypeParam>(s, 20.0, true);
    for (int mode = 0; mode < kFourStageResponseCount; ++mode) {
        s.mode = mode;
        const double low = gainAt<TypeParam>(s, 20.0, true) / reference;
        const double high = gainAt<TypeParam>(s, 20000.0, true) / reference;
        const bool passLow = expected[mode] == kLow || expected[mode] == kBoth;
        const bool passHigh = expected[mode] == kHigh || expected[mode] == kBoth;
        EXPECT_TRUE(passLow ? low > 0.5 : low < 0.1) << "mode " << mode << " at 20 Hz: " << low;
        EXPECT_TRUE(passHigh ? high > 0.5 : high < 0.1) << "mode " << mode << " at 20 kHz: " << high;
    }
}

// Outside the table the filter path is silent: what remains (the shaper's bias settling through
// its high-pass) does not depend on the input.
TYPED_TEST(SaturationKernels, AModeOutsideTheTableIsSilent) {
    for (const int mode : {-1, 23, 1000}) {
        KernelSetup s;
        s.mode = mode;
        TypeParam withSignal, withSilence;
        configure(withSignal, s);
        configure(withSilence, s);
        const std::vector<float> y = render(withSignal, sine(300.0, 44100.0, 8192));
        const std::vector<float> quiet = render(withSilence, std::vector<float>(8192, 0.0f));
        for (size_t i = 0; i < y.size(); ++i)
            ASSERT_NEAR(quiet[i], y[i], 1e-6f) << "mode " << mode << " at " << i;
    }
}

TYPED_TEST(SaturationKernels, ResampleHoldsAtARateTheAmountLowers) {
    for (const auto& [amount, step] : {std::pair{0.0f, 44000.0f / 44100.0f}, {1.0f, 4e-6f}}) {
        TypeParam k;
        KernelSetup s;
        s.distortion = SaturationStage::kResample;
        s.amount = amount;
        configure(k, s);
        k.applySettings();
        k.setupDistortion();
        EXPECT_FLOAT_EQ(step, k.holdStep) << "amount " << amount;
    }
}

TYPED_TEST(SaturationKernels, LeavingBitCrushMovesTheBiasesAtOnce) {
    TypeParam k;
    KernelSetup s;
    s.distortion = SaturationStage::kBitCrush;
    s.amount = 0.5f;
    configure(k, s);
    render(k, sine(300.0, 44100.0, 256));
    EXPECT_FLOAT_EQ(262500.0f, k.biasA);
    k.distortion = SaturationStage::kDistort;
    k.applySettings();
    EXPECT_EQ(-0.05f, k.biasA);
    EXPECT_EQ(0.0f, k.biasB);
}

TYPED_TEST(SaturationKernels, CutoffRequestsAreLimited) {
    TypeParam k;
    for (const auto& [request, stored] : {std::pair{0.6f, 0.99f}, {1e-21f, 4e-6f}, {0.0f, 4e-6f}}) {
        k.setCutoff(request * request * request);
        EXPECT_FLOAT_EQ(stored, k.cutoff) << request;
    }
}

// Ten seconds of full-scale noise at full resonance and drive for every type, the response
// changing every block through all 23.
TYPED_TEST(SaturationKernels, AbuseStaysFinite) {
    for (int type = 0; type < SaturationStage::kDistortionTypes; ++type) {
        TypeParam k;
        KernelSetup s;
        s.distortion = type;
        s.resonance = 1.0f;
        s.amount = 1.0f;
        s.cutoffHz = 3000.0;
        configure(k, s);
        uint32_t seed = 7;
        for (int i = 0; i < 441000; ++i) {
            if (i % 64 == 0) {
                k.mode = (i / 64) % kFourStageResponseCount;
                k.applySettings();
                k.setupDistortion();
            }
            seed = seed * 1664525u + 1013904223u;
            const float x = static_cast<float>(seed >> 8) / 8388608.0f - 1.0f;
            const float y = k.process(x);
            ASSERT_TRUE(std::isfinite(y)) << "type " << type << " at " << i;
        }
    }
}

TEST(SaturationDcfKernel, TheInputIsClippedAsymmetricallyBeforeTheStages) {
    // LP4 at resonance 0 and DC: the settled output follows the clipped input, so inputs beyond
    // the clip all settle to one value, above (0.7) and below (-0.5) apart.
    const auto settled = [](float x) {
        SaturationDcfKernel k;
        configure(k, KernelSetup{});
        return render(k, std::vector<float>(8192, x)).back();
    };
    EXPECT_FLOAT_EQ(settled(20.0f), settled(200.0f));
    EXPECT_FLOAT_EQ(settled(-20.0f), settled(-200.0f));
    EXPECT_GT(settled(20.0f), -settled(-20.0f) * 1.2f);
    EXPECT_GT(settled(20.0f), settled(5.0f));
}

TEST(SaturationVcfKernel, ResonanceZeroStillFeedsBack) {
    SaturationVcfKernel k;
    k.setResonance(0.0f);
    EXPECT_FLOAT_EQ(0.042f, k.feedback);
    k.setResonance(1.0f);
    EXPECT_FLOAT_EQ(1.0f - 0.2f * 0.2f * 0.2f + 0.042f, k.feedback);
}

TEST(SaturationVcfKernel, CoefficientsOfTheCutoff) {
    SaturationVcfKernel k;
    k.setCoefficients(0.5f);
    EXPECT_EQ(0.0f, k.poleK);
    EXPECT_EQ(0.5f, k.coefA);
    k.setCoefficients(0.99f);
    EXPECT_NEAR(-0.98f, k.poleK, 0.02f);
    k.prepare(1.0f / 44100.0f);
    k.setCoefficients(50.0f / 44100.0f);
    EXPECT_EQ(1.0f, k.damping);
}

TEST(SaturationVcfKernel, TheResonatorStaysWithinFour) {
    SaturationVcfKernel k;
    KernelSetup s;
    s.resonance = 1.0f;
    s.amount = 1.0f;
    configure(k, s);
    uint32_t seed = 3;
    for (int i = 0; i < 100000; ++i) {
        if (i % 64 == 0) {
            k.applySettings();
            k.setupDistortion();
        }
        seed = seed * 1664525u + 1013904223u;
        k.process(40.0f * (static_cast<float>(seed >> 8) / 8388608.0f - 1.0f));
        ASSERT_LE(std::fabs(k.resonatorOut), 4.0f) << i;
    }
}

TEST(SaturationVcfKernel, FastStepIsSilentForResampleAndFollowsTheOthers) {
    for (const int type : {SaturationStage::kResample, SaturationStage::kOverdrive}) {
        SaturationVcfKernel k;
        KernelSetup s;
        s.distortion = type;
        configure(k, s);
        k.applySettings();
        k.updateCoefficients();
        float peak = 0.0f;
        for (const float x : sine(300.0, 44100.0, 4096))
            peak = std::max(peak, std::fabs(k.processFast(x)));
        if (type == SaturationStage::kResample) {
            EXPECT_EQ(0.0f, peak);
        } else {
            EXPECT_GT(peak, 0.1f);
        }
    }
}

// Two channels in the lanes of SaturationVcfLanes against two kernels on processFast (one-tap
// low-passes and responses through their taps): the same
// samples in each lane, through block starts (whose flush a state made tiny must meet, in the
// lanes as in the kernels), cut-off changes and the bias glide, and the states given back equal.
template <int Response>
void checkLanes(int type, int mode = Response) {
    KernelSetup s;
    s.mode = mode;
    s.distortion = type;
    s.resonance = 0.8f;
    s.amount = 0.6f;
    SaturationVcfKernel reference[2], shared;
    for (SaturationVcfKernel* k : {&reference[0], &reference[1], &shared}) {
        configure(*k, s);
        k->applySettings();
        k->updateCoefficients();
    }
    ASSERT_TRUE(shared.fastStepApplies()) << type;
    SaturationVcfLanes lanes;
    lanes.take(reference[0], reference[1]);
    const std::vector<float> left = sine(220.0, 44100.0, 1024), right = sine(530.0, 44100.0, 1024, 0.8f);
    for (size_t i = 0; i < left.size(); ++i) {
        if (i % 64 == 0) {
            const float f = static_cast<float>(400.0 + 3.0 * static_cast<double>(i)) / 44100.0f;
            if (i == 512) {
                reference[0].stage[2] = reference[1].stage[2] = 1e-20f;
                lanes.stage[2] = Halvern::Dsp::stereoLanes(1e-20f, 1e-20f);
            }
            for (SaturationVcfKernel* k : {&reference[0], &reference[1], &shared}) {
                k->setCutoff(f * f * f);
                k->applySettings();
                k->updateCoefficients();
            }
            lanes.flush();
            for (int c = 0; c < 2; ++c)
                ASSERT_EQ(lanes.stage[2][c], reference[c].stage[2]) << "flushed at " << i;
        }
        const SaturationVcfLanes::Lanes y =
            lanes.step<Response>(shared, Halvern::Dsp::stereoLanes(left[i], right[i]));
        ASSERT_EQ(y[0], reference[0].processFast(left[i])) << Response << " type " << type << " at " << i;
        ASSERT_EQ(y[1], reference[1].processFast(right[i])) << Response << " type " << type << " at " << i;
    }
    SaturationVcfKernel back[2] = {reference[0], reference[1]};
    lanes.give(back[0], back[1]);
    for (int c = 0; c < 2; ++c) {
        EXPECT_EQ(back[c].energy, reference[c].energy);
        EXPECT_EQ(back[c].resonator[0], reference[c].resonator[0]);
        EXPECT_EQ(back[c].stage[2], reference[c].stage[2]);
        EXPECT_EQ(back[c].shaperHpState, reference[c].shaperHpState);
    }
}

TEST(SaturationVcfLanes, EachLaneIsItsChannelsKernel) {
    for (const int type : {SaturationStage::kHardClip, SaturationStage::kDistort, SaturationStage::kOverdrive}) {
        checkLanes<0>(type);
        checkLanes<1>(type);
        checkLanes<2>(type);
        checkLanes<3>(type);
        for (const int mode : {0, 5, 8, 11, 22}) // any response through its taps
            checkLanes<SaturationVcfKernel::kAppliedTaps>(type, mode);
    }
}

} // namespace ZORV_TEST_FILE
