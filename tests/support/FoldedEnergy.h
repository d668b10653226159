#pragma once
// How much of a held tone lies away from its harmonics: what folding of partials above half the
// rate puts into the audio. A take of a power-of-two length is windowed (4-term Blackman-Harris,
// sidelobes 92 dB down) and transformed; every bin farther than 80 Hz plus 0.25 % of the
// harmonic's frequency from the nearest harmonic of the sounding fundamental counts as away
// (the band around a harmonic holds its main lobe, a decaying tone's wider lobe and a slow
// vibrato). For a C at 44.1 kHz a folded partial lands 147 Hz from a harmonic (44100 mod
// 2093.0), at 96 kHz some 270 Hz from one, outside those bands up to the top of the band.
#include <algorithm>
#include <cmath>
#include <complex>
#include <vector>

namespace zorv::test {

namespace folding {

// In-place radix-2 transform of a power-of-two size, in double precision.
inline void transform(std::vector<std::complex<double>>& x) {
    const size_t n = x.size();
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

// The power of each bin (0 .. n/2) of a Blackman-Harris-windowed take.
inline std::vector<double> binPowers(const std::vector<float>& take) {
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


// The energy of the bins within `reach` of `hz` (the main lobe of a tone there).
inline double powerNear(const std::vector<double>& power, double binHz, double hz, double reach) {
    double sum = 0.0;
    const auto first = static_cast<size_t>(std::max(1.0, std::ceil((hz - reach) / binHz)));
    for (size_t k = first; k < power.size() && double(k) * binHz <= hz + reach; ++k)
        sum += power[k];
    return sum;
}

}  // namespace folding

// The fundamental the note sounds: the note's own frequency, or an octave or two below it
// when a preset plays its oscillator (or a sub-octave lane) there. The lowest of them within
// 30 dB of the strongest is the fundamental, at the frequency its peak bins say.
inline double soundingFundamental(const std::vector<double>& power, double binHz, double noteHz) {
    double strongest = 0.0;
    for (double divisor : {1.0, 2.0, 4.0})
        strongest = std::max(strongest, folding::powerNear(power, binHz, noteHz / divisor, 0.03 * noteHz / divisor));
    double hz = noteHz;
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

struct Folding {
    double awayDb = 0.0;    // energy away from the harmonics against the fundamental
    double worstHz = 0.0;   // the strongest bin away from them
    double worstDb = 0.0;   // its level against the fundamental
    double hz = 0.0;        // the fundamental
};

// The energy away from the harmonics of the sounding fundamental against the energy of the
// fundamental. A harmonic owns the bins within its main lobe and a little more (7 bins each
// side: a decaying pluck's lobe is wider) and 0.3 % of its frequency (a slow vibrato or a
// detuned unison lane); what folds at these notes lies farther out (see the file comment).
// `lobeHz` widens every harmonic's band for takes whose partials move on their own (a filter
// envelope sweeping past them spreads each by its own modulation).
inline Folding measureFolding(const std::vector<float>& take, double rate, double noteHz, double lobeHz = 80.0) {
    const std::vector<double> power = folding::binPowers(take);
    const double binHz = rate / double(take.size());
    const double hz = soundingFundamental(power, binHz, noteHz);
    double fundamental = 0.0, away = 0.0, worst = 0.0, worstHz = 0.0;
    for (size_t k = 1; k < power.size(); ++k) {
        const double f = double(k) * binHz;
        const double h = std::max(1.0, std::round(f / hz));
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
    result.awayDb = 10.0 * std::log10(std::max(away, 1e-30) / std::max(fundamental, 1e-30));
    result.worstDb = 10.0 * std::log10(std::max(worst, 1e-30) / std::max(fundamental, 1e-30));
    result.worstHz = worstHz;
    return result;
}

} // namespace zorv::test
