#pragma once
// Vantor::Q6Z::AllpassCrossover: a doubly complementary two-band split of one channel. Two
// allpass branches run in parallel; their sum is the low band and their difference the high
// band, and low + high is an allpass response of the input. The crossover is tuned by a
// first-order allpass frequency warp.
//
// Threading: one instance per channel, used on its owner's processing thread.

namespace Vantor::Q6Z {

// The coefficient c = (cos θ − sin θ) / (cos θ + sin θ) of a first-order allpass frequency warp:
// x is the frequency as a fraction of the Nyquist frequency, raised to 0.0004 below it (NaN reads
// 0.0004); θ = x·π/2, or π/2 × 0.999 above 0.999. The crossovers and first-order low-passes of the
// library's filters and reverbs share it.
double allpassWarp(double x) noexcept;

class AllpassCrossover {
public:
    AllpassCrossover() noexcept { reset(); }
    // Clears the state and loads the coefficients of a crossover at half the Nyquist frequency.
    void reset() noexcept;
    // x: the crossover frequency as a fraction of the Nyquist frequency (2f / rate).
    void setFrequency(double x) noexcept;

    void process(float input, double& low, double& high) noexcept {
        const double v = 0.5 * static_cast<double>(input) + offset;
        const double a = x2 + kA1 * (a1 - x1) + kA2 * (a2 - v);
        a2 = a1;
        a1 = a;
        const double b0 = x2 + kB1 * (b1 - x1) + kB2 * (b2 - v);
        const double b1Previous = b1;
        b2 = b1;
        b1 = b0;
        const double b = b1Previous + c * (c1 - b0);
        c1 = b;
        x2 = x1;
        x1 = v;
        low = a + b;
        high = a - b;
    }

    double warp() const noexcept { return c; }
    double branchA1() const noexcept { return kA1; }
    double branchA2() const noexcept { return kA2; }
    double branchB1() const noexcept { return kB1; }
    double branchB2() const noexcept { return kB2; }

private:
    double x1 = 0.0, x2 = 0.0, a1 = 0.0, a2 = 0.0, b1 = 0.0, b2 = 0.0, c1 = 0.0;
    double c = 0.0;
    double kA1 = 0.0, kA2 = 0.0, kB1 = 0.0, kB2 = 0.0;
    double offset = static_cast<double>(-1e-10f);
    double baseA = 0.1489;
    double baseB = 0.6017;
};

} // namespace Vantor::Q6Z
