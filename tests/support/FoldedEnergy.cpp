/*
 * Turns a take into a power spectrum, then splits its bins into those a harmonic owns and those
 * that lie away. A take is windowed and transformed once, and the octave choice, the exact pitch
 * and the final sums read that one list of bin powers. The powers are never scaled for length or
 * window, so they mean something only as ratios within a take.
 */
#include "tests/support/FoldedEnergy.h"

#include <algorithm>
#include <cmath>

namespace zorv::test {

namespace folding {

void transform(std::vector<std::complex<double>>& x) {
    const size_t n = x.size();
    // Bit-reversal reordering: j steps through the reversed indices (for n = 8: 4, 2, 6, 1, ...).
    // Swapping only when i < j moves each pair once; a second swap would undo it.
    for (size_t i = 1, j = 0; i < n; ++i) {
        size_t bit = n >> 1;
        for (; j & bit; bit >>= 1)
            j ^= bit;
        j ^= bit;
        if (i < j)
            std::swap(x[i], x[j]);
    }
    for (size_t len = 2; len <= n; len <<= 1) {
        const std::complex<double> w = std::polar(1.0, -2.0 * M_PI / double(len));
        for (size_t i = 0; i < n; i += len) {
            // The twiddle restarts at 1 in each block, so rounding error from the repeated
            // multiplication builds up over len / 2 steps at most.
            std::complex<double> wk = 1.0;
            for (size_t k = 0; k < len / 2; ++k) {
                const std::complex<double> a = x[i + k], b = x[i + k + len / 2] * wk;
                x[i + k] = a + b;
                x[i + k + len / 2] = a - b;
                wk *= w;
            }
        }
    }
}

std::vector<double> binPowers(const std::vector<float>& take) {
    const size_t n = take.size();
    std::vector<std::complex<double>> x(n);
    for (size_t i = 0; i < n; ++i) {
        const double t = 2.0 * M_PI * double(i) / double(n);
        const double w = 0.35875 - 0.48829 * std::cos(t) + 0.14128 * std::cos(2 * t) - 0.01168 * std::cos(3 * t);
        x[i] = w * double(take[i]);
    }
    transform(x);
    std::vector<double> power(n / 2 + 1);
    for (size_t k = 0; k < power.size(); ++k)
        power[k] = std::norm(x[k]);
    return power;
}

double powerNear(const std::vector<double>& power, double binHz, double hz, double reach) {
    double sum = 0.0;
    // Starting no lower than bin 1 keeps DC out, also when the reach extends below zero.
    const auto first = static_cast<size_t>(std::max(1.0, std::ceil((hz - reach) / binHz)));
    for (size_t k = first; k < power.size() && double(k) * binHz <= hz + reach; ++k)
        sum += power[k];
    return sum;
}

}  // namespace folding

double soundingFundamental(const std::vector<double>& power, double binHz, double noteHz) {
    double strongest = 0.0;
    for (double divisor : {1.0, 2.0, 4.0})
        strongest = std::max(strongest, folding::powerNear(power, binHz, noteHz / divisor, 0.03 * noteHz / divisor));
    double hz = noteHz;
    // Lowest candidate first, so for a note of 440 Hz 110 wins over 220 and 440 if strong enough.
    // A silent take passes no test and keeps the note's frequency.
    for (double divisor : {4.0, 2.0, 1.0}) {
        const double candidate = noteHz / divisor;
        if (folding::powerNear(power, binHz, candidate, 0.03 * candidate) > 1e-3 * strongest) {
            hz = candidate;
            break;
        }
    }
    // Centre of gravity of the peak (detuned oscillators and tunings sit off the note).
    double weight = 0.0, moment = 0.0;
    for (size_t k = static_cast<size_t>(0.97 * hz / binHz); k <= static_cast<size_t>(1.03 * hz / binHz) && k < power.size(); ++k) {
        weight += power[k];
        moment += power[k] * double(k) * binHz;
    }
    return weight > 0.0 ? moment / weight : hz;
}

Folding measureFolding(const std::vector<float>& take, double rate, double noteHz, double lobeHz) {
    const std::vector<double> power = folding::binPowers(take);
    const double binHz = rate / double(take.size());
    const double hz = soundingFundamental(power, binHz, noteHz);
    double fundamental = 0.0, away = 0.0, worst = 0.0, worstHz = 0.0;
    for (size_t k = 1; k < power.size(); ++k) {
        const double f = double(k) * binHz;
        // Bins under half the fundamental round to harmonic 0; the floor of 1 measures them
        // against the fundamental instead.
        const double h = std::max(1.0, std::round(f / hz));
        // With hz = 1000 and the default lobe, harmonic 4 reaches 80 + 10 = 90 Hz: a bin at 4085
        // Hz is its own, one at 4095 Hz is away.
        const double reach = lobeHz + 0.0025 * h * hz;
        if (std::fabs(f - h * hz) <= reach) {
            if (h == 1.0)
                fundamental += power[k];
            continue;
        }
        if (f < 0.5 * hz)
            continue;  // below the fundamental: hum, DC, a slow envelope's spread
        away += power[k];
        if (power[k] > worst) {
            worst = power[k];
            worstHz = f;
        }
    }
    Folding result;
    result.hz = hz;
    // The floors keep the logarithm finite. A silent take has both sums at the floor and so reads
    // 0 dB, not a very low level.
    result.awayDb = 10.0 * std::log10(std::max(away, 1e-30) / std::max(fundamental, 1e-30));
    result.worstDb = 10.0 * std::log10(std::max(worst, 1e-30) / std::max(fundamental, 1e-30));
    result.worstHz = worstHz;
    return result;
}

} // namespace zorv::test
