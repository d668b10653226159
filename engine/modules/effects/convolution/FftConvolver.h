#pragma once
// Dvk::Conv::FftConvolver: uniformly partitioned convolution of one mono stream with one
// impulse, the partition products computed on spectra (real transforms of length 2B through
// FftwRealTransform). No latency, like DirectConvolver, whose block scheme it shares: each call
// transforms the block being filled, adds its product with the first impulse partition to the
// sum of the older partitions' products (computed once per block) and transforms back. Any
// block size works, also below 16 (FFTW has no lower limit).
//
// Spectra hold B + 1 complex values (2 (B + 1) floats). The accumulation acc += a b / (2B)
// carries the normalisation of the unnormalised backward transform.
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

    // acc += a b scale over `complexCount` interleaved complex values.
    static void multiplyAccumulate(float* acc, const float* a, const float* b, size_t complexCount,
                                   float scale) noexcept;

private:
    size_t blockSize = 0;
    size_t segmentCount = 0;
    size_t spectrumSize = 0; // complex values per spectrum
    const FftwRealTransform* transform = nullptr;
    float scale = 1.0f;
    std::vector<FftwFloats> inputSegments;
    std::vector<FftwFloats> impulseSegments;
    FftwFloats fftBuffer;
    FftwFloats partialSum;
    FftwFloats blockResult;
    std::vector<float> overlap;
    size_t currentSegment = 0;
    std::vector<float> inputBlock;
    size_t inputFill = 0;
};

} // namespace Dvk::Conv
