// The scalar virtual-analog filters: one-pole step response, state-variable damping switch,
// recomputation only on a change, coefficients kept across a rate-only reset, ladder feedback
// and compensation, held matched slots, slots no class writes, the selector's pass-through and
// drive, measured DC and cutoff gains against the analog prototypes, and the Korg35 and diode
// responses against their transfer functions, the selector's limiter recurrence and its coefficient
// copy.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <random>
#include <vector>

#include "dsp/core/va_filters/GarrowBremenFilter.h"
#include "tests/support/TestFileNamespace.h"

namespace ZORV_TEST_FILE {

namespace {

using namespace Garrow;

Garrow::VAFilterSettings settingsFor(double cutoff, double q) {
    VAFilterSettings s;
    s.cutoff = cutoff;
    s.q = q;
    return s;
}

// Peak magnitude of one output slot for a unit sine at `frequency`, after the filter settled.
double measuredGain(IFilterBaseEx& filter, int slot, double frequency, double rate) {
    const int settle = 20000, measure = 4000;
    double peak = 0.0;
    for (int n = 0; n < settle + measure; ++n) {
        const double y = filter.processSample(std::sin(6.283185307179586 * frequency * n / rate))->filter[slot];
        if (n >= settle) peak = std::max(peak, std::fabs(y));
    }
    return peak;
}

// Complex response of one output slot at `frequency`: the DFT of its impulse response, in double.
// `length` samples cover the decay of every stable case below to far below the tolerances.
std::complex<double> measuredResponse(IFilterBaseEx& filter, int slot, double frequency, double rate,
                                      int length = 16384) {
    std::complex<double> sum = 0.0;
    const double w = 6.283185307179586 * frequency / rate;
    for (int n = 0; n < length; ++n) {
        const double h = filter.processSample(n == 0 ? 1.0 : 0.0)->filter[slot];
        sum += h * std::polar(1.0, -w * n);
    }
    return sum;
}

// The bilinear transform with the filters' tangent prewarp: the analog frequency variable, in
// units of the cutoff, that a digital frequency maps to.
std::complex<double> analogS(double frequency, double cutoff, double rate) {
    return {0.0, std::tan(3.141592653589793 * frequency / rate) / std::tan(3.141592653589793 * cutoff / rate)};
}

double dcGain(IFilterBaseEx& filter, int slot) {
    double y = 0.0;
    for (int n = 0; n < 20000; ++n) y = filter.processSample(1.0)->filter[slot];
    return y;
}

TEST(GarrowVAFilters, OnePoleAtQuarterRateStepResponse) {
    VA1Filter f;
    f.reset(48000.0);
    f.setParameters(settingsFor(12000.0, 1.0));
    EXPECT_NEAR(f.getAlpha(), 0.5, 1e-12);
    const VAFilterOutputs* out = f.processSample(1.0);
    EXPECT_NEAR(out->filter[LPF1], 0.5, 1e-12);
    EXPECT_NEAR(out->filter[HPF1], 0.5, 1e-12);
    for (int n = 0; n < 3; ++n) {
        out = f.processSample(1.0);
        EXPECT_NEAR(out->filter[LPF1], 1.0, 1e-12);
        EXPECT_NEAR(out->filter[HPF1], 0.0, 1e-12);
    }
}

TEST(GarrowVAFilters, StateVariableDropsDampingOnlyAboveQThreshold) {
    const double rate = 48000.0, cutoff = 1000.0;
    const double g = std::tan(3.141592653589793 * cutoff / rate);
    VASVFilter f;
    f.reset(rate);
    f.setParameters(settingsFor(cutoff, 10.0));
    EXPECT_NEAR(VASVFilter::mapQ(10.0), 25.507, 1e-9);
    EXPECT_DOUBLE_EQ(f.getRho(), g);
    f.setParameters(settingsFor(cutoff, 9.5));
    EXPECT_NEAR(VASVFilter::mapQ(9.5), 24.129, 1e-3);
    EXPECT_NEAR(f.getRho(), 1.0 / VASVFilter::mapQ(9.5) + g, 1e-12);
}

// The coefficients are recomputed on a change of cutoff or q, and after a reset to another rate
// even with the same settings (they would otherwise stay those of the old rate, the cutoff off
// by the ratio of the rates); a reset to the same rate, or a repeated record, recomputes nothing.
TEST(GarrowVAFilters, RecomputesOnChangeAndAfterARateChangeOnly) {
    VA1Filter f;
    f.reset(48000.0);
    const VAFilterSettings s = settingsFor(1000.0, 1.0);
    f.setParameters(s);
    const double alpha48k = f.getAlpha();
    f.setAlpha(0.25); // marker: a recomputation would overwrite it
    f.setParameters(s);
    EXPECT_EQ(f.getAlpha(), 0.25);
    f.reset(48000.0);
    f.setParameters(s);
    EXPECT_EQ(f.getAlpha(), 0.25);
    f.setAlpha(alpha48k);

    f.reset(96000.0);
    f.setParameters(s);
    const double g = std::tan(3.141592653589793 * 1000.0 / 96000.0);
    EXPECT_DOUBLE_EQ(f.getAlpha(), g / (1.0 + g));
    f.setAlpha(0.25);
    f.setParameters(s);
    EXPECT_EQ(f.getAlpha(), 0.25);
    f.setParameters(settingsFor(1000.5, 1.0));
    EXPECT_LT(f.getAlpha(), alpha48k);
    // The ladders and the state-variable filter alike: the same settings after a rate change give
    // the coefficients a fresh filter at that rate computes.
    VAMoogFilter moog, fresh;
    moog.reset(44100.0);
    moog.setParameters(settingsFor(2000.0, 5.0));
    moog.reset(96000.0);
    moog.setParameters(settingsFor(2000.0, 5.0));
    fresh.reset(96000.0);
    fresh.setParameters(settingsFor(2000.0, 5.0));
    EXPECT_EQ(moog.getCoefficients().G, fresh.getCoefficients().G);
    VASVFilter svf, freshSvf;
    svf.reset(44100.0);
    svf.setParameters(settingsFor(2000.0, 5.0));
    svf.reset(96000.0);
    svf.setParameters(settingsFor(2000.0, 5.0));
    freshSvf.reset(96000.0);
    freshSvf.setParameters(settingsFor(2000.0, 5.0));
    EXPECT_EQ(svf.getG(), freshSvf.getG());
    EXPECT_EQ(svf.getSigma(), freshSvf.getSigma());

    VAFilterSettings nan = s;
    nan.cutoff = std::nan("");
    f.setAlpha(0.25);
    f.setParameters(nan); // NaN always counts as a change
    EXPECT_NE(f.getAlpha(), 0.25);
}

TEST(GarrowVAFilters, MoogFeedbackCompensationAndHeldMatchedSlots) {
    const double rate = 48000.0;
    struct Case {
        double q, compensation, expectedDc;
    };
    // DC gain of the ladder: (1 + compensation x K) / (1 + K); at q 10 (K 4) it oscillates.
    for (const Case& c : {Case{1.0, 0.0, 1.0}, Case{1.0, 0.5, 1.0}, Case{5.5, 0.0, 1.0 / 3.0}, Case{5.5, 0.5, 2.0 / 3.0}}) {
        VAMoogFilter f;
        f.reset(rate);
        VAFilterSettings s = settingsFor(2000.0, c.q);
        s.gainCompensation = c.compensation;
        f.setParameters(s);
        EXPECT_NEAR(dcGain(f, LPF4), c.expectedDc, 1e-6) << c.q << " " << c.compensation;
        EXPECT_NEAR(f.getOutputs().filter[ANM_LPF4], c.expectedDc, 1e-6);
    }

    VAMoogFilter f;
    f.reset(rate);
    VAFilterSettings s = settingsFor(2000.0, 4.0);
    s.matchAnalog = false;
    f.setParameters(s);
    for (int n = 0; n < 100; ++n) f.processSample(1.0);
    for (int slot = ANM_LPF1; slot <= ANM_LPF4; ++slot) EXPECT_EQ(f.getOutputs().filter[slot], 0.0);
    s.matchAnalog = true;
    f.setParameters(s);
    f.processSample(1.0);
    const double held = f.getOutputs().filter[ANM_LPF4];
    s.matchAnalog = false;
    f.setParameters(s);
    for (int n = 0; n < 10; ++n) f.processSample(-1.0);
    EXPECT_EQ(f.getOutputs().filter[ANM_LPF4], held);
}

TEST(GarrowVAFilters, MeasuredGainsMatchTheAnalogPrototypes) {
    const double rate = 48000.0, cutoff = 1500.0;
    VA1Filter onePole;
    onePole.reset(rate);
    onePole.setParameters(settingsFor(cutoff, 1.0));
    EXPECT_NEAR(measuredGain(onePole, LPF1, cutoff, rate), std::sqrt(0.5), 2e-3);
    EXPECT_NEAR(measuredGain(onePole, HPF1, cutoff, rate), std::sqrt(0.5), 2e-3);
    EXPECT_NEAR(measuredGain(onePole, APF1, 300.0, rate), 1.0, 2e-3);

    // Second-order low-pass: gain Q at the cutoff, 1 at DC (the band-stop too).
    for (double q : {1.0, 2.0}) {
        VASVFilter svf;
        svf.reset(rate);
        svf.setParameters(settingsFor(cutoff, q));
        EXPECT_NEAR(measuredGain(svf, LPF2, cutoff, rate), VASVFilter::mapQ(q), 5e-3 * VASVFilter::mapQ(q)) << q;
        svf.reset(rate);
        EXPECT_NEAR(dcGain(svf, LPF2), 1.0, 1e-6);
        EXPECT_NEAR(svf.getOutputs().filter[BSF2], 1.0, 1e-6);
    }

    // Korg35 reports its low-pass without the factor K: unit DC gain whatever the resonance.
    for (double q : {1.0, 5.0, 9.0}) { // q 10 (K 2) oscillates
        VAKorg35Filter korg;
        korg.reset(rate);
        korg.setParameters(settingsFor(cutoff, q));
        EXPECT_NEAR(dcGain(korg, LPF2), 1.0, 1e-6) << q;
        EXPECT_NEAR(korg.getOutputs().filter[HPF2], 0.0, 1e-6) << q;
    }

    // Diode ladder without feedback: four coupled poles, unit DC gain.
    VADiodeFilter diode;
    diode.reset(rate);
    diode.setParameters(settingsFor(cutoff, 1.0));
    const double diodeDc = dcGain(diode, LPF4);
    EXPECT_TRUE(std::isfinite(diodeDc));
    EXPECT_GT(diodeDc, 0.0);
}

// Korg35 (K = 0.707 + (q - 1) x 0.14367, reported without the factor K) and diode ladder
// (K = (q - 1) x 1.8889, bass compensation c): the digital responses are the bilinear transforms
// of their analog networks, checked in magnitude over the band:
//   Korg35 low-pass  (1 + G s) / (s^2 + (2 - K) s + 1)   (its first stage feeds its matched
//                    output, lp + G hp, into the loop; G = g / (1 + g))
//   Korg35 high-pass s (s + 1) / (s^2 + (2 - K) s + 1)
//   diode low-pass   (1 + c K) / (8 p^4 - 8 p^2 + 1 + K), p = s + 1 (DC gain (1 + c K) / (1 + K))
TEST(GarrowVAFilters, Korg35AndDiodeResponsesMatchTheirTransferFunctions) {
    const double rate = 48000.0, cutoff = 1500.0;
    const double g = std::tan(3.141592653589793 * cutoff / rate), G = g / (1.0 + g);
    const double frequencies[] = {0.0, 300.0, 1500.0, 3000.0, 9000.0, 20000.0};

    for (double q : {1.0, 5.0, 9.0}) {
        const double K = (q - 1.0) * 0.1436666666666667 + 0.707;
        for (double f : frequencies) {
            const std::complex<double> s = analogS(f, cutoff, rate);
            const std::complex<double> den = s * s + (2.0 - K) * s + 1.0;
            struct Slot {
                int slot;
                double expected;
            };
            for (const Slot c : {Slot{LPF2, std::abs((1.0 + G * s) / den)}, Slot{HPF2, std::abs(s * (s + 1.0) / den)}}) {
                VAKorg35Filter korg;
                korg.reset(rate);
                korg.setParameters(settingsFor(cutoff, q));
                const double measured = std::abs(measuredResponse(korg, c.slot, f, rate));
                EXPECT_NEAR(measured, c.expected, 1e-6 + 1e-6 * c.expected) << "Korg35 q " << q << " slot " << c.slot
                                                                            << " at " << f << " Hz";
            }
        }
    }

    struct DiodeCase {
        double q, compensation;
    };
    for (const DiodeCase c : {DiodeCase{1.0, 0.0}, DiodeCase{2.0, 0.0}, DiodeCase{2.0, 0.5}, DiodeCase{4.0, 0.3}}) {
        const double K = (c.q - 1.0) * 1.8888888888888888;
        VAFilterSettings settings = settingsFor(cutoff, c.q);
        settings.gainCompensation = c.compensation;
        {
            VADiodeFilter diode;
            diode.reset(rate);
            diode.setParameters(settings);
            EXPECT_NEAR(dcGain(diode, LPF4), (1.0 + c.compensation * K) / (1.0 + K), 1e-9) << c.q << " " << c.compensation;
        }
        for (double f : frequencies) {
            const std::complex<double> p = analogS(f, cutoff, rate) + 1.0;
            const double expected = std::abs((1.0 + c.compensation * K) / (8.0 * p * p * p * p - 8.0 * p * p + 1.0 + K));
            VADiodeFilter diode;
            diode.reset(rate);
            diode.setParameters(settings);
            const double measured = std::abs(measuredResponse(diode, LPF4, f, rate));
            EXPECT_NEAR(measured, expected, 1e-7 + 1e-6 * expected) << "diode q " << c.q << " c " << c.compensation
                                                                    << " at " << f << " Hz";
        }
    }
}

TEST(GarrowVAFilters, SlotsNoClassWritesStayZero) {
    VA1Filter onePole;
    VASVFilter svf;
    VAKorg35Filter korg;
    VAMoogFilter moog;
    VADiodeFilter diode;
    VAFilterSettings s = settingsFor(3000.0, 6.0);
    s.nonlinear = true;
    s.gainCompensation = 0.5;
    std::mt19937 random(5);
    std::uniform_real_distribution<double> noise(-1.0, 1.0);
    for (IFilterBaseEx* f : {static_cast<IFilterBaseEx*>(&onePole), static_cast<IFilterBaseEx*>(&svf),
                             static_cast<IFilterBaseEx*>(&korg), static_cast<IFilterBaseEx*>(&moog),
                             static_cast<IFilterBaseEx*>(&diode)}) {
        f->reset(44100.0);
        f->setParameters(s);
        const VAFilterOutputs* out = nullptr;
        for (int n = 0; n < 500; ++n) out = f->processSample(noise(random));
        for (int slot : {6, 7, 9, 11, 13}) EXPECT_EQ(out->filter[slot], 0.0) << slot;
        for (double v : out->filter) EXPECT_TRUE(std::isfinite(v));
    }
}

TEST(GarrowVAFilters, SelectorPassesDrivenInputForUnknownTypes) {
    BremenFilter f;
    f.reset(48000.0);
    VAFilterSettings s = settingsFor(1000.0, 1.0);
    s.type = 14;
    s.limiter = false;
    f.setParameters(s);
    for (double in : {0.3, -0.7}) EXPECT_EQ(f.processSample(in), in);

    s.drive = 2.0;
    f.setParameters(s);
    const double p = 0.999996 - 0.2979094 * 2 + 0.05881076 * 4 - 0.005281829 * 8 + 0.0001783854 * 16;
    EXPECT_NEAR(f.processSample(0.3), std::tanh(0.6) / std::tanh(2.0) * p, 1e-12);

    // Selected member with matchAnalog off: the one-pole low-pass at a quarter of the rate.
    s.type = 0;
    s.drive = 1.0;
    s.matchAnalog = false;
    s.cutoff = 12000.0;
    f.setParameters(s);
    EXPECT_NEAR(f.processSample(1.0), 0.5, 1e-12);

    // The limiter pulls a loud output below full scale within a short time.
    s.type = 14;
    s.limiter = true;
    f.setParameters(s);
    double y = 0.0;
    for (int n = 0; n < 48000; ++n) y = f.processSample(4.0);
    EXPECT_LE(y, 1.0 + 1e-9);
    EXPECT_GT(y, 0.5);

    // A copy takes coefficients and flags over without its own setParameters.
    s.type = 0;
    s.limiter = false;
    f.setParameters(s);
    BremenFilter copy;
    copy.reset(48000.0);
    f.copyCoefficientsTo(copy);
    EXPECT_NEAR(copy.processSample(1.0), 0.5, 1e-12);
}

// The limiter with the values chosen for it (10 ms attack step and 200 ms release from the rate
// rounded to single precision, smoothing 0.8, limit 1.0), followed sample by sample against the
// same recurrence written out here: loud input is pulled down by limit / smoothed level, quiet
// input passes once the smoothed level fell below the limit.
TEST(GarrowVAFilters, SelectorLimiterFollowsItsEnvelopeWithTheChosenValues) {
    const double rate = 48000.0;
    const double r = static_cast<double>(static_cast<float>(rate));
    const double attack = 1.0 - std::exp(-2.2 / (0.01 * r));
    const double release = 1.0 - std::exp(-2.2 / (0.2 * r));
    double envelope = 0.0, smoothed = 0.0;
    const auto expected = [&](double y) {
        const double k = std::max(envelope, 0.0); // the envelope never reaches the denormal band here
        envelope += (std::fabs(y) - envelope > 0.0 ? attack : 0.0) - release * k;
        smoothed = 0.8 * smoothed + 0.2 * k;
        return 1.0 - smoothed > 0.0 ? y : y / smoothed;
    };

    BremenFilter f;
    f.reset(rate);
    VAFilterSettings s = settingsFor(1000.0, 1.0);
    s.type = 14; // pass-through: the limiter sees the input itself
    s.limiter = true;
    f.setParameters(s);
    int limited = 0, passed = 0;
    for (int n = 0; n < 96000; ++n) {
        const double in = n < 24000 ? 3.0 * std::sin(0.01 * n) : 0.5;
        const double want = expected(in);
        const double got = f.processSample(in);
        ASSERT_NEAR(got, want, 1e-12 * std::max(1.0, std::fabs(want))) << n;
        (want != in ? limited : passed) += 1;
    }
    EXPECT_GT(limited, 1000); // both branches were exercised
    EXPECT_GT(passed, 1000);
    EXPECT_EQ(f.processSample(0.5), 0.5); // settled below the limit: quiet input untouched
}

// copyCoefficientsTo hands every member's coefficients and the selector's drive, type and flags
// to a selector that never computed its own; both then give the same output for every type. A
// copy of the copy keeps its own stored cutoff (400 Hz), so a later setParameters with that cutoff
// keeps the copied 2500 Hz coefficients.
TEST(GarrowVAFilters, SelectorCopyCoefficientsRoundTrip) {
    const double rate = 48000.0;
    std::mt19937 random(11);
    std::uniform_real_distribution<double> noise(-1.0, 1.0);
    std::vector<double> input(512);
    for (double& x : input) x = noise(random);

    for (int type = 0; type <= 13; ++type) {
        for (const bool matched : {false, true}) {
            VAFilterSettings s = settingsFor(2500.0, 4.0);
            s.type = type;
            s.drive = 2.0;
            s.gainCompensation = 0.5;
            s.matchAnalog = matched;
            s.limiter = false;
            BremenFilter source;
            source.reset(rate);
            source.setParameters(s);

            BremenFilter copy, copyOfCopy;
            copy.reset(rate);
            copyOfCopy.reset(rate);
            // Same q (the ladders and Korg35 compare their copied K with it), other cutoff, type 0,
            // drive 1, limiter on.
            VAFilterSettings other = settingsFor(400.0, 4.0);
            copyOfCopy.setParameters(other);
            source.copyCoefficientsTo(copy);
            copy.copyCoefficientsTo(copyOfCopy);
            copyOfCopy.setParameters(other); // its own stored cutoff is still 400: no recomputation
            other.type = type;
            other.drive = 2.0;
            other.matchAnalog = matched;
            other.limiter = false;
            other.gainCompensation = 0.5; // the ladders take it on every call
            copyOfCopy.setParameters(other); // the flags it copied, given again
            for (size_t n = 0; n < input.size(); ++n) {
                const double want = source.processSample(input[n]);
                ASSERT_NEAR(copy.processSample(input[n]), want, 1e-12) << type << " " << matched << " " << n;
                ASSERT_NEAR(copyOfCopy.processSample(input[n]), want, 1e-12) << type << " " << matched << " " << n;
            }
        }
    }
}

} // namespace

} // namespace ZORV_TEST_FILE
