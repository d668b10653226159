#pragma once
// What a render at one rate has away from a note's harmonics that a render of the same note at a
// high reference rate (192 kHz) does not: the energy the rate folds. Both takes (power-of-two
// lengths of about the same duration) are windowed and transformed (FoldedEnergy.h); the bins
// away from the harmonics of the sounding fundamental are summed into bands of `bandHz` up to
// the lower of the two Nyquist frequencies, each take against its own fundamental (bands that
// a harmonic's window covers in either take are left out). A band counts as folded where the take holds more than `marginDb` over the reference's band; the
// sum of those bands (and the strongest of them) is given against the fundamental. What a
// sound has away from its harmonics of its own (a breath's noise, a struck bar's modes) is in
// the reference too and does not count.
//
// Noise reads differently in every take: a 10 Hz band of it holds a few bins, and moves by more
// than 10 dB from one take to the next. With `spreadHz` over 0 a band is held against the
// strongest of the reference's bands within that distance of it, which sits a few dB over the
// noise's mean level and steadily so; a line the reference lacks still counts at its own level,
// unless the reference has a line of its own that close.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <vector>

#include "tests/support/FoldedEnergy.h"

namespace zorv::test {

struct ReferenceFolding {
    double foldedDb = -300.0;    // the folded bands' energy against the fundamental
    double worstHz = 0.0;        // the strongest folded band's start
    double worstDb = -300.0;     // its level against the fundamental
    double referenceDb = -300.0; // the reference's level in that band
};

namespace folding {

// The energy away from the harmonics of `hz` in bands of `bandHz`, against the fundamental's:
// each band's mean over the bins it counts, scaled to the band's width (a band the harmonics'
// windows cut into counts fewer bins; one they cover is -1).
inline std::vector<double> awayBands(const std::vector<float>& take, double rate, double hz, double bandHz,
                                     double topHz) {
    const std::vector<double> power = binPowers(take);
    const double binHz = rate / double(take.size());
    const double fundamental = std::max(powerNear(power, binHz, hz, 80.0 + 0.0025 * hz), 1e-30);
    const size_t count = static_cast<size_t>(topHz / bandHz) + 1;
    std::vector<double> bands(count, 0.0);
    std::vector<int> bins(count, 0);
    for (size_t k = 1; k < power.size(); ++k) {
        const double f = double(k) * binHz;
        const double h = std::max(1.0, std::round(f / hz));
        if (f >= topHz || f < 0.5 * hz || std::fabs(f - h * hz) <= 80.0 + 0.0025 * h * hz)
            continue;
        const auto b = static_cast<size_t>(f / bandHz);
        bands[b] += power[k] / fundamental;
        ++bins[b];
    }
    for (size_t b = 0; b < count; ++b)
        bands[b] = bins[b] > 0 ? bands[b] / bins[b] * (bandHz / binHz) : -1.0;
    return bands;
}

// The strongest band within `spread` bands each way (bands a harmonic covers, -1, left out; a
// covered band stays covered).
inline std::vector<double> strongestNearby(const std::vector<double>& bands, size_t spread) {
    std::vector<double> out(bands.size(), -1.0);
    for (size_t b = 0; b < bands.size(); ++b) {
        if (bands[b] < 0.0)
            continue;
        const size_t from = b > spread ? b - spread : 0;
        const size_t to = std::min(bands.size(), b + spread + 1);
        out[b] = *std::max_element(bands.begin() + std::ptrdiff_t(from), bands.begin() + std::ptrdiff_t(to));
    }
    return out;
}

} // namespace folding

inline ReferenceFolding measureFoldingAgainstReference(const std::vector<float>& take, double rate,
                                                       const std::vector<float>& reference, double referenceRate,
                                                       double noteHz, double bandHz = 10.0, double marginDb = 10.0,
                                                       double spreadHz = 0.0) {
    const double hz =
        soundingFundamental(folding::binPowers(reference), referenceRate / double(reference.size()), noteHz);
    const double topHz = 0.5 * std::min(rate, referenceRate);
    const std::vector<double> ours = folding::awayBands(take, rate, hz, bandHz, topHz);
    const std::vector<double> theirs = folding::strongestNearby(
        folding::awayBands(reference, referenceRate, hz, bandHz, topHz), static_cast<size_t>(spreadHz / bandHz));
    const double margin = std::pow(10.0, marginDb / 10.0);
    double folded = 0.0;
    ReferenceFolding result;
    for (size_t b = 0; b < ours.size(); ++b) {
        if (ours[b] < 0.0 || theirs[b] < 0.0 || !(ours[b] > theirs[b] * margin) || ours[b] <= 0.0)
            continue;
        folded += ours[b];
        const double db = 10.0 * std::log10(ours[b]);
        if (db > result.worstDb) {
            result.referenceDb = 10.0 * std::log10(std::max(theirs[b], 1e-30));
            result.worstDb = db;
            result.worstHz = double(b) * bandHz;
        }
    }
    result.foldedDb = 10.0 * std::log10(std::max(folded, 1e-30));
    return result;
}

} // namespace zorv::test
