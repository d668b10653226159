#pragma once
// Dvk::Osc::SpectralTools::CycleSynthesizer: synthesizes the band-limited cycles of one spectrum,
// one table after another, with the work they share done once.
//
// The tables of a wavetable definition differ only in how many of the spectrum's bins they keep
// (and, with the ripple taper, in those bins' levels); the phases are the same for all. So the
// rotation of each bin (the cosine and sine of its phase angle) is computed once here instead of
// once per table, the transform's set-up is prepared once per size (Fft::prepare) and the
// scratch arrays are allocated once. Every table comes out with exactly the bits that
// synthesizeCycle gives for the same input: the same expressions run on the same operands.
//
// Threading: one synthesizer per thread; it runs where definitions are built (never the audio
// thread: construction allocates).

#include <cstdint>
#include <vector>

namespace Dvk::Osc::SpectralTools {

class CycleSynthesizer {
public:
    // For the spectrum's `numBins` phases (read here, not kept) and tables of up to
    // `maxTableSize` samples. May throw std::bad_alloc.
    CycleSynthesizer(const float* phases, uint64_t numBins, uint64_t maxTableSize);

    // synthesizeCycle(table, tableSize, levels, phases, binCount) for the phases given at
    // construction; binCount is capped at the number of bins. A tableSize above maxTableSize is
    // refused like one that is not a power of two (zero-filled, false).
    bool synthesize(float* table, uint64_t tableSize, const float* levels, uint64_t binCount);

private:
    std::vector<double> cosines, sines;
    std::vector<float> real, imaginary, scratch;
};

} // namespace Dvk::Osc::SpectralTools
