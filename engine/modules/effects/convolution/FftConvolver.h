#pragma once
// Dvk::Conv::FftConvolver: uniformly partitioned convolution of one mono stream with one
// impulse, the partition products computed on spectra (real transforms of length 2B through
// FftwRealTransform). No latency, like DirectConvolver, whose block scheme it shares: each call
// transforms the block being filled, adds its product with the first impulse partition to the
// sum of the older partitions' products (computed once per block) and transforms back. Any
// block size works, also below 16 (FFTW has no lower limit).
//
// The transforms give B + 1 interleaved complex values. The engine keeps its spectra (impulse
// partitions, the input ring, the older partitions' sum) split instead: the real parts of
// `bins` values (B + 1 rounded up to a multiple of kProductBinGroup, the padding zero), then
// their imaginary parts, so that the products run whole vectors of bins with no shuffling
// (ConvolverBinProducts.h). The impulse spectra carry the normalisation s = 1 / (2B) of the
// unnormalised backward transform; s is a power of two, so (a s) b equals (a b) s exactly.
// Every bin sums the same terms in the same order as the interleaved form
// acc += (ar br - ai bi) s, acc += (ar bi + ai br) s, partition by partition: the output is
// the same to the bit (as long as no product falls below the normal range, about 1e-38, where
// the two roundings may part).
//
// Threading: `init`, `reset(false)` and destruction on a non-audio thread before the engine is
// handed to the audio thread; `process` and `reset(true)` on the audio thread (real-time safe).

#include <cstddef>
#include <vector>

#include "dsp/core/kernels/FftwRealTransform.h"

namespace Dvk::Conv {

using Halvern::Dsp::FftwFloats;
using Halvern::Dsp::FftwRealTransform;

class FftConvolver {
public:
    FftConvolver() = default;
    virtual ~FftConvolver() = default;
    FftConvolver(const FftConvolver&) = delete;
    FftConvolver& operator=(const FftConvolver&) = delete;

    // As DirectConvolver::init. Throws std::bad_alloc.
    bool init(size_t blockSize, const float* impulse, size_t length);
    // Convolves `length` samples; output is overwritten and may be the input itself.
    void process(const float* input, float* output, size_t length) noexcept;
    // true: silence the running state and keep the impulse; false: drop everything.
    void reset(bool keepImpulse) noexcept;

    size_t getBlockSize() const noexcept { return blockSize; }
    size_t getSegmentCount() const noexcept { return segmentCount; }

private:
    float* inputSpectrum(size_t segment) noexcept { return inputSegments.data() + segment * spectrumFloats; }
    const float* impulseSpectrum(size_t segment) const noexcept {
        return impulseSegments.data() + segment * spectrumFloats;
    }

    size_t blockSize = 0;
    size_t segmentCount = 0;
    size_t bins = 0;           // B + 1 rounded up to kProductBinGroup
    size_t spectrumFloats = 0; // 2 bins: one split spectrum
    const FftwRealTransform* transform = nullptr;
    FftwFloats inputSegments;   // segmentCount split spectra, the ring of input blocks
    FftwFloats impulseSegments; // segmentCount split spectra, scaled by 1 / (2B)
    FftwFloats fftBuffer;       // 2B samples
    FftwFloats spectrum;        // interleaved: the forward transform's output (2 bins floats)
    FftwFloats partialSum;      // split
    FftwFloats blockResult;     // interleaved: the backward transform's input (2 bins floats)
    std::vector<float> overlap;
    size_t currentSegment = 0;
    std::vector<float> inputBlock;
    size_t inputFill = 0;
};

} // namespace Dvk::Conv
