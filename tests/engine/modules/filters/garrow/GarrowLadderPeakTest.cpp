// The two Garrow ladders put their resonant peak at the same frequency at every rate: a settled,
// resonant kernel's impulse response at a high cutoff, its peak found in the spectrum at 44.1, 48
// and 96 kHz, lies near where the 192 kHz kernel puts it (prewarped at the cutoff, the diode
// ladder's peak lay 17 % higher at 44.1 kHz for a 12 kHz cutoff, the Moog ladder's 5 %). The Moog
// ladder is the exact bilinear image of its model: within 0.2 %. The diode ladder resolves its
// stages' coupling from the states (its settled gain moves with the warped cutoff: LPF4 0.950 at
// 1 kHz and 44.1 kHz, where it runs at twice the rate), so its peak strays a little with the
// warped cutoff: within 0.6 %.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <vector>

#include "engine/modules/filters/garrow/GarrowDiodeFilter.h"
#include "engine/modules/filters/garrow/GarrowMoogFilter.h"
#include "tests/support/TestFileNamespace.h"

namespace zorv::test::ZORV_TEST_FILE {
namespace {

using Dvk::Filter::GarrowDiodeKernel;
using Dvk::Filter::GarrowLanes;
using Dvk::Filter::GarrowMoogKernel;

// The LPF4 impulse response of kernel K at `rate`, 40 ms (in the kernel's variant for the rate).
template <class K>
std::vector<float> impulseResponse(double rate, float cutoff, float rezValue) {
    K k;
    k.setRate(static_cast<float>(rate));
    k.update(cutoff, 1.0f + 9.0f * rezValue);
    std::vector<float> y(static_cast<size_t>(rate * 0.04));
    for (size_t n = 0; n < y.size(); ++n) {
        const GarrowLanes x(n == 0 ? 1.0f : 0.0f);
        y[n] = (k.variant() == 0 ? k.template process<3, 0>(x) : k.template process<3, K::kNumVariants - 1>(x))[0];
    }
    return y;
}

double magnitudeAt(const std::vector<float>& h, double rate, double hz) {
    const std::complex<double> step = std::polar(1.0, -2.0 * M_PI * hz / rate);
    std::complex<double> turn(1.0, 0.0), sum(0.0, 0.0);
    for (float v : h) {
        sum += turn * static_cast<double>(v);
        turn *= step;
    }
    return std::abs(sum);
}

// The frequency of the response's largest magnitude between `low` and `high`: a 40 Hz scan, then
// a golden-section search around its best point.
double peakHz(const std::vector<float>& h, double rate, double low, double high) {
    double best = low, bestMagnitude = 0.0;
    for (double f = low; f <= high; f += 40.0) {
        const double m = magnitudeAt(h, rate, f);
        if (m > bestMagnitude) {
            bestMagnitude = m;
            best = f;
        }
    }
    double a = best - 40.0, b = best + 40.0;
    const double phi = 0.5 * (std::sqrt(5.0) - 1.0);
    while (b - a > 0.5) {
        const double c = b - phi * (b - a), d = a + phi * (b - a);
        if (magnitudeAt(h, rate, c) > magnitudeAt(h, rate, d))
            b = d;
        else
            a = c;
    }
    return 0.5 * (a + b);
}

template <class K>
void expectPeakAtEveryRate(const char* name, double tolerance) {
    struct Case {
        float cutoff, rez;
    };
    // High cutoffs, where the rates' warping differs most; "Rez" 0.6 and 0.9 (the peak's share of
    // the cutoff follows the resonance).
    constexpr Case kCases[] = {{8000.0f, 0.9f}, {12000.0f, 0.9f}, {12000.0f, 0.6f}};
    for (const Case& c : kCases) {
        const double reference = peakHz(impulseResponse<K>(192000.0, c.cutoff, c.rez), 192000.0, 0.2 * c.cutoff, 1.05 * c.cutoff);
        for (double rate : {44100.0, 48000.0, 96000.0}) {
            const double hz = peakHz(impulseResponse<K>(rate, c.cutoff, c.rez), rate, 0.2 * c.cutoff, 1.05 * c.cutoff);
            EXPECT_NEAR(hz / reference, 1.0, tolerance)
                << name << " cutoff " << c.cutoff << " rez " << c.rez << " at " << rate << ": " << hz << " Hz against " << reference;
        }
    }
}

TEST(GarrowLadderPeak, ResonantPeakLandsAlikeAtEveryRate) {
    expectPeakAtEveryRate<GarrowDiodeKernel>("diode", 0.006);
    expectPeakAtEveryRate<GarrowMoogKernel>("moog", 0.002);
}

} // namespace
} // namespace zorv::test::ZORV_TEST_FILE
