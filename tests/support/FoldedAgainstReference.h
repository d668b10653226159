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
#include <cstddef>
#include <vector>

#include "tests/support/FoldedEnergy.h"

// Compiled into the test support library with the build's optimisation (FoldedEnergy.h says why).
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
// windows cut into counts fewer bins; one they cover is -1). `power` is the take's binPowers,
// `binHz` the width of its bins.
std::vector<double> awayBands(const std::vector<double>& power, double binHz, double hz, double bandHz, double topHz);

// The strongest band within `spread` bands each way (bands a harmonic covers, -1, left out; a
// covered band stays covered).
std::vector<double> strongestNearby(const std::vector<double>& bands, size_t spread);

} // namespace folding

ReferenceFolding measureFoldingAgainstReference(const std::vector<float>& take, double rate,
                                                const std::vector<float>& reference, double referenceRate,
                                                double noteHz, double bandHz = 10.0, double marginDb = 10.0,
                                                double spreadHz = 0.0);

} // namespace zorv::test
