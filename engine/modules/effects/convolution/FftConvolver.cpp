/*
 * Convolves a mono stream with an impulse by multiplying spectra, partition by partition, with
 * overlap-add between blocks. init transforms each impulse partition once and stores it scaled;
 * process transforms the block being filled, adds the products of all partitions and transforms
 * the sum back. The ring of input spectra, the older partitions' sum and the overlap carry the
 * state from call to call. reset clears that state or drops the impulse as well, after which
 * process writes silence until init succeeds again.
 */
#include "engine/modules/effects/convolution/FftConvolver.h"

#include <algorithm>

#include "engine/modules/effects/convolution/ConvolutionBlocks.h"
#include "engine/modules/effects/convolution/ConvolverBinProducts.h"

namespace Dvk::Conv {

namespace {

// 1 / (2B), the backward transform's normalisation.
float scaleFor(size_t blockSize) noexcept {
    return 1.0f / static_cast<float>(2 * blockSize);
}

// Adding the whole group size before dividing rounds B + 1 up, not B: with a group of 8, B = 128
// would give 136.
size_t binsFor(size_t blockSize) noexcept {
    return (blockSize + kProductBinGroup) / kProductBinGroup * kProductBinGroup;
}

} // namespace

bool FftConvolver::init(size_t requestedBlockSize, const float* impulse, size_t length) {
    reset(false);
    length = trimmedImpulseLength(impulse, length);
    if (requestedBlockSize == 0 || length == 0)
        return false;
    const size_t b = blockSizeFor(requestedBlockSize);
    const size_t count = partitionCount(length, b);
    const FftwRealTransform& plans = FftwRealTransform::forLength(2 * b);
    const size_t n = binsFor(b);
    const size_t floats = 2 * n;
    FftwFloats work(2 * b);
    FftwFloats transformed(floats);
    FftwFloats impulses(count * floats);
    FftwFloats inputs(count * floats);
    for (size_t k = 0; k < count; ++k) {
        // work is reused for each partition, so old samples must go. The zero second half also
        // gives the product of two B-sample pieces, 2B - 1 samples long, room in the transform
        // without wrapping round.
        work.zero();
        const size_t first = k * b;
        std::copy(impulse + first, impulse + std::min(first + b, length), work.data());
        plans.forward(work.data(), transformed.data());
        // The normalisation goes into the impulse: a power of two, so (a s) b is a b s exactly.
        for (size_t i = 0; i < 2 * (b + 1); ++i)
            transformed.data()[i] *= scaleFor(b);
        splitSpectrum(impulses.data() + k * floats, transformed.data(), n);
    }
    partialSum = FftwFloats(floats);
    blockResult = FftwFloats(floats);
    overlap.assign(b, 0.0f);
    inputBlock.assign(b, 0.0f);
    // The two scratch buffers of the loop become the engine's own, cleared of the last partition's
    // data.
    work.zero();
    transformed.zero();
    fftBuffer = std::move(work);
    spectrum = std::move(transformed);
    inputSegments = std::move(inputs);
    impulseSegments = std::move(impulses);
    // Borrowed, not owned: reset only forgets the pointer. The sizes follow the last allocation,
    // so a throw above leaves segmentCount at 0 and the engine silent.
    transform = &plans;
    blockSize = b;
    segmentCount = count;
    bins = n;
    spectrumFloats = floats;
    currentSegment = 0;
    inputFill = 0;
    return true;
}

void FftConvolver::process(const float* input, float* output, size_t length) noexcept {
    if (segmentCount == 0) {
        std::fill_n(output, length, 0.0f);
        return;
    }
    const size_t b = blockSize;
    const size_t floats = spectrumFloats;
    float* work = fftBuffer.data();
    size_t done = 0;
    while (done < length) {
        const bool emptyBlock = inputFill == 0;
        const size_t p = inputFill;
        const size_t n = std::min(length - done, b - inputFill);
        const size_t c = currentSegment;
        std::copy_n(input + done, n, inputBlock.data() + p);
        std::copy(inputBlock.begin(), inputBlock.end(), work);
        // work still holds the previous backward transform, whose second half would otherwise
        // enter this block's spectrum.
        std::fill(work + b, work + 2 * b, 0.0f);
        transform->forward(work, spectrum.data());
        splitSpectrum(inputSpectrum(c), spectrum.data(), bins);
        if (emptyBlock) {
            // Impulse partition j meets input block (c + j) mod count, j = 1 .. count - 1: the
            // blocks after c to the ring's end, then those from its start.
            partialSum.zero();
            // With 4 segments and c = 1, toEnd is 2: partitions 1 and 2 meet ring segments 2 and
            // 3, then partition 3 meets segment 0. A single segment makes both runs empty.
            const size_t toEnd = segmentCount - 1 - c;
            multiplyAccumulate(partialSum.data(), impulseSpectrum(1), inputSpectrum(c + 1), toEnd, floats, bins);
            multiplyAccumulate(partialSum.data(), impulseSpectrum(1 + toEnd), inputSpectrum(0), c, floats, bins);
        }
        // The sum goes to blockResult and leaves partialSum intact, because later calls within the
        // same block add their renewed newest product to it.
        multiplyAddInterleaved(blockResult.data(), partialSum.data(), impulseSpectrum(0), inputSpectrum(c), bins);
        // The backward transform destroys its input: only ever the scratch blockResult.
        transform->backward(blockResult.data(), work);
        // Each call transforms the whole block again but hands out only its n new samples; those
        // before p went out in earlier calls.
        for (size_t i = 0; i < n; ++i)
            output[done + i] = work[p + i] + overlap[p + i];
        inputFill += n;
        done += n;
        if (inputFill == b) {
            std::fill(inputBlock.begin(), inputBlock.end(), 0.0f);
            inputFill = 0;
            // work's second half is complete only now that all B samples are in. Stepping c
            // downwards then makes the next block overwrite the oldest spectrum.
            std::copy(work + b, work + 2 * b, overlap.begin());
            currentSegment = c > 0 ? c - 1 : segmentCount - 1;
        }
    }
}

void FftConvolver::reset(bool keepImpulse) noexcept {
    currentSegment = 0;
    inputFill = 0;
    if (keepImpulse) {
        // An empty engine has no buffers to clear.
        if (segmentCount == 0)
            return;
        partialSum.zero();
        blockResult.zero();
        fftBuffer.zero();
        spectrum.zero();
        std::fill(overlap.begin(), overlap.end(), 0.0f);
        std::fill(inputBlock.begin(), inputBlock.end(), 0.0f);
        inputSegments.zero();
        return;
    }
    blockSize = 0;
    // A count of 0 is what sends process down its silent path, away from the buffers released
    // below.
    segmentCount = 0;
    bins = 0;
    spectrumFloats = 0;
    transform = nullptr;
    inputSegments = FftwFloats();
    impulseSegments = FftwFloats();
    fftBuffer = FftwFloats();
    spectrum = FftwFloats();
    partialSum = FftwFloats();
    blockResult = FftwFloats();
    std::vector<float>().swap(overlap);
    std::vector<float>().swap(inputBlock);
}

} // namespace Dvk::Conv
