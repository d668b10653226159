#pragma once
// Dvk::Osc::SpectralTools::CycleSynthesizer: synthesizes the band-limited cycles of one spectrum,
// one table after another, with the work they share done once.
//
// The tables of a wavetable definition differ only in how many of the spectrum's bins they keep
// (and, with the ripple taper, in those bins' levels); the phases are the same for all. So the
// rotation of each bin (the cosine and sine of its phase angle) is computed once here instead of
// once per table, and the scratch arrays are allocated once.
//
// A table is real: it is the real part of the inverse transform of its bins,
// sum_k level_k cos(2 pi k t + angle_k). That is the inverse real transform of the Hermitian
// spectrum whose bin k (0 < k < N / 2) is the bin itself plus the conjugate of bin N - k (the
// bins from N / 2 up fold back onto the lower ones, as their cosines do), with DC and the
// Nyquist bin doubled, which gives twice the cycle: one half-size complex transform per table
// instead of a full complex one, run by FFTW's single-precision real transforms. The result is
// scaled to a peak of 1 (twice, the second absorbing the rounding of the first), so the factor
// of two never shows. Tables agree with the exact cycle to float rounding (a few 1e-7), not bit
// for bit with a transform of another algorithm.
//
// FFTW plans: one per size for the process, taken from Halvern::Dsp::FftwRealTransform, which makes
// every FFTW plan of the process under one lock (FFTW's planner is not thread-safe); running a
// plan on this synthesizer's own arrays (FFTW's new-array execute) takes no lock, so
// synthesizers on several threads build tables at once. A synthesizer keeps the plans it used.
//
// Every table comes out with exactly the bits that synthesizeCycle gives for the same input,
// whichever thread builds it: the same plan runs on the same operands.
//
// Threading: one synthesizer per thread; it runs where definitions are built (never the audio
// thread: construction allocates, and the first use of a size may make its plan).

#include <array>
#include <cstdint>
#include <vector>

#include "dsp/core/kernels/FftwRealTransform.h"

namespace Dvk::Osc::SpectralTools {

class CycleSynthesizer {
public:
    // The largest table a synthesizer builds (FFTW's sizes are ints).
    static constexpr uint64_t kMaxTableSize = uint64_t{1} << 30;

    // For the spectrum's `numBins` phases (read here, not kept) and tables of up to
    // `maxTableSize` samples. May throw std::bad_alloc.
    CycleSynthesizer(const float* phases, uint64_t numBins, uint64_t maxTableSize);

    // Fills `table` (tableSize samples) with the cycle of the first binCount bins of `levels`
    // and the phases given at construction (binCount is capped at the number of bins and at
    // tableSize), scaled to a peak absolute sample of 1; a silent spectrum gives all zeros.
    // A tableSize that is not a power of two, or above maxTableSize or kMaxTableSize, is
    // refused: the table is zero-filled and the result is false. May throw std::bad_alloc the
    // first time a size is planned in the process.
    bool synthesize(float* table, uint64_t tableSize, const float* levels, uint64_t binCount);

private:
    // The plan of `size` (a power of two, at least 2), kept after the first call.
    const Halvern::Dsp::FftwRealTransform& transformFor(uint64_t size);

    std::vector<double> cosines, sines;
    uint64_t capacity = 0;
    Halvern::Dsp::FftwFloats spectrum; // capacity + 2 floats: bins 0 .. capacity / 2, interleaved
    Halvern::Dsp::FftwFloats cycle;    // capacity floats
    std::array<const Halvern::Dsp::FftwRealTransform*, 31> transforms{};
};

} // namespace Dvk::Osc::SpectralTools
