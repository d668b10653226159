/*
 * Sums the power a take has between a note's harmonics beyond what a reference recording has
 * there. Both spectra become bands relative to their own fundamental's power, which makes takes of
 * different level, length and rate comparable. The note's frequency is measured in the reference
 * and used for both.
 */
#include "tests/support/FoldedAgainstReference.h"

#include <algorithm>
#include <cmath>

#include "tests/support/FoldedEnergy.h"

namespace zorv::test {

namespace folding {

// A band holds the mean of its kept bins times the bins per band, which makes up for bins skipped
// near harmonics: with 100 Hz bands and 2 Hz bins, 20 kept bins summing to 0.04 give 0.002 * 50 =
// 0.1. A band with no kept bin is -1.
std::vector<double> awayBands(const std::vector<double>& power, double binHz, double hz, double bandHz, double topHz) {
    const double fundamental = std::max(powerNear(power, binHz, hz, 80.0 + 0.0025 * hz), 1e-30);
    const size_t count = static_cast<size_t>(topHz / bandHz) + 1;
    std::vector<double> bands(count, 0.0);
    std::vector<int> bins(count, 0);
    for (size_t k = 1; k < power.size(); ++k) {
        const double f = double(k) * binHz;
        const double h = std::max(1.0, std::round(f / hz));
        // The skipped window widens with the harmonic number: at 440 Hz the second harmonic hides
        // 880 +/- 82.2 Hz.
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

std::vector<double> strongestNearby(const std::vector<double>& bands, size_t spread) {
    std::vector<double> out(bands.size(), -1.0);
    for (size_t b = 0; b < bands.size(); ++b) {
        if (bands[b] < 0.0)
            continue;
        // Guards the unsigned subtraction: band 1 with spread 2 starts at 0, not at a wrapped
        // index.
        const size_t from = b > spread ? b - spread : 0;
        const size_t to = std::min(bands.size(), b + spread + 1);
        out[b] = *std::max_element(bands.begin() + std::ptrdiff_t(from), bands.begin() + std::ptrdiff_t(to));
    }
    return out;
}

} // namespace folding

ReferenceFolding measureFoldingAgainstReference(const std::vector<float>& take, double rate,
                                                const std::vector<float>& reference, double referenceRate,
                                                double noteHz, double bandHz, double marginDb, double spreadHz) {
    // The reference's bins serve its fundamental and its bands alike: transformed once.
    const std::vector<double> referencePower = folding::binPowers(reference);
    const double referenceBinHz = referenceRate / double(reference.size());
    const double hz = soundingFundamental(referencePower, referenceBinHz, noteHz);
    // One shared limit gives both band lists the same length, so index b means the same
    // frequencies in each.
    const double topHz = 0.5 * std::min(rate, referenceRate);
    const std::vector<double> ours =
        folding::awayBands(folding::binPowers(take), rate / double(take.size()), hz, bandHz, topHz);
    const std::vector<double> theirs = folding::strongestNearby(
        folding::awayBands(referencePower, referenceBinHz, hz, bandHz, topHz), static_cast<size_t>(spreadHz / bandHz));
    const double margin = std::pow(10.0, marginDb / 10.0);
    double folded = 0.0;
    ReferenceFolding result;
    for (size_t b = 0; b < ours.size(); ++b) {
        if (ours[b] < 0.0 || theirs[b] < 0.0 || !(ours[b] > theirs[b] * margin) || ours[b] <= 0.0)
            continue;
        folded += ours[b];
        const double db = 10.0 * std::log10(ours[b]);
        // The worst band is the loudest one counted, not the one furthest above the reference.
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
