#pragma once
// How much of a held tone lies away from its harmonics: what folding of partials above half the
// rate puts into the audio. A take of a power-of-two length is windowed (4-term Blackman-Harris,
// sidelobes 92 dB down) and transformed; every bin farther than 80 Hz plus 0.25 % of the
// harmonic's frequency from the nearest harmonic of the sounding fundamental counts as away
// (the band around a harmonic holds its main lobe, a decaying tone's wider lobe and a slow
// vibrato). For a C at 44.1 kHz a folded partial lands 147 Hz from a harmonic (44100 mod
// 2093.0), at 96 kHz some 270 Hz from one, outside those bands up to the top of the band.
#include <complex>
#include <vector>

// The measures are compiled into the test support library, with the build's optimisation: test
// code is compiled unoptimised, and these transforms and sums over whole takes were a large
// share of the sound checks' time there (the same code, so the same results).
namespace zorv::test {

namespace folding {

// In-place radix-2 transform of a power-of-two size, in double precision.
void transform(std::vector<std::complex<double>>& x);

// The power of each bin (0 .. n/2) of a Blackman-Harris-windowed take.
std::vector<double> binPowers(const std::vector<float>& take);

// The energy of the bins within `reach` of `hz` (the main lobe of a tone there).
double powerNear(const std::vector<double>& power, double binHz, double hz, double reach);

}  // namespace folding

// The fundamental the note sounds: the note's own frequency, or an octave or two below it
// when a preset plays its oscillator (or a sub-octave lane) there. The lowest of them within
// 30 dB of the strongest is the fundamental, at the frequency its peak bins say.
double soundingFundamental(const std::vector<double>& power, double binHz, double noteHz);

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
Folding measureFolding(const std::vector<float>& take, double rate, double noteHz, double lobeHz = 80.0);

} // namespace zorv::test
