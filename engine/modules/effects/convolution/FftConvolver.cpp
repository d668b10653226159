#include "engine/modules/effects/convolution/FftConvolver.h"

#include <algorithm>
#include <cstring>

#include "dsp/core/kernels/FloatLanes.h"
#include "engine/modules/effects/convolution/ConvolutionBlocks.h"

namespace Dvk::Conv {

namespace {

using Halvern::Dsp::FloatLanes;

// Four floats at a 16-byte boundary (every spectrum starts at one and its halves and groups
// are whole vectors), so the loads may go straight into the arithmetic.
[[gnu::always_inline]] inline FloatLanes load(const float* from) noexcept {
    FloatLanes v;
    std::memcpy(&v, __builtin_assume_aligned(from, 16), sizeof v);
    return v;
}

[[gnu::always_inline]] inline void store(float* to, FloatLanes v) noexcept {
    std::memcpy(__builtin_assume_aligned(to, 16), &v, sizeof v);
}

// 1 / (2B), the backward transform's normalisation.
float scaleFor(size_t blockSize) noexcept {
    return 1.0f / static_cast<float>(2 * blockSize);
}

size_t binsFor(size_t blockSize) noexcept {
    const size_t group = FftConvolver::kBinGroup;
    return (blockSize + 1 + group - 1) / group * group;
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
    work.zero();
    transformed.zero();
    fftBuffer = std::move(work);
    spectrum = std::move(transformed);
    inputSegments = std::move(inputs);
    impulseSegments = std::move(impulses);
    transform = &plans;
    blockSize = b;
    segmentCount = count;
    bins = n;
    spectrumFloats = floats;
    currentSegment = 0;
    inputFill = 0;
    return true;
}

void FftConvolver::multiplyAccumulate(float* acc, const float* a, const float* b, size_t count, size_t stride,
                                      size_t bins) noexcept {
    // A group of bins at a time through every partition: the sums stay in registers, and each
    // bin still adds its terms in partition order.
    for (size_t i = 0; i < bins; i += kBinGroup) {
        FloatLanes re0 = load(acc + i);
        FloatLanes re1 = load(acc + i + 4);
        FloatLanes im0 = load(acc + bins + i);
        FloatLanes im1 = load(acc + bins + i + 4);
        const float* ak = a + i;
        const float* bk = b + i;
        for (size_t k = 0; k < count; ++k, ak += stride, bk += stride) {
            const FloatLanes ar0 = load(ak);
            const FloatLanes ar1 = load(ak + 4);
            const FloatLanes ai0 = load(ak + bins);
            const FloatLanes ai1 = load(ak + bins + 4);
            const FloatLanes br0 = load(bk);
            const FloatLanes br1 = load(bk + 4);
            const FloatLanes bi0 = load(bk + bins);
            const FloatLanes bi1 = load(bk + bins + 4);
            re0 += ar0 * br0 - ai0 * bi0;
            re1 += ar1 * br1 - ai1 * bi1;
            im0 += ar0 * bi0 + ai0 * br0;
            im1 += ar1 * bi1 + ai1 * br1;
        }
        store(acc + i, re0);
        store(acc + i + 4, re1);
        store(acc + bins + i, im0);
        store(acc + bins + i + 4, im1);
    }
}

void FftConvolver::multiplyAddInterleaved(float* out, const float* acc, const float* a, const float* b,
                                          size_t bins) noexcept {
    for (size_t i = 0; i < bins; i += 4) {
        const FloatLanes ar = load(a + i);
        const FloatLanes ai = load(a + bins + i);
        const FloatLanes br = load(b + i);
        const FloatLanes bi = load(b + bins + i);
        const FloatLanes re = load(acc + i) + (ar * br - ai * bi);
        const FloatLanes im = load(acc + bins + i) + (ar * bi + ai * br);
        store(out + 2 * i, __builtin_shufflevector(re, im, 0, 4, 1, 5));
        store(out + 2 * i + 4, __builtin_shufflevector(re, im, 2, 6, 3, 7));
    }
}

void FftConvolver::splitSpectrum(float* split, const float* interleaved, size_t bins) noexcept {
    for (size_t i = 0; i < bins; i += 4) {
        const FloatLanes low = load(interleaved + 2 * i);
        const FloatLanes high = load(interleaved + 2 * i + 4);
        store(split + i, __builtin_shufflevector(low, high, 0, 2, 4, 6));
        store(split + bins + i, __builtin_shufflevector(low, high, 1, 3, 5, 7));
    }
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
        std::fill(work + b, work + 2 * b, 0.0f);
        transform->forward(work, spectrum.data());
        splitSpectrum(inputSpectrum(c), spectrum.data(), bins);
        if (emptyBlock) {
            // Impulse partition j meets input block (c + j) mod count, j = 1 .. count - 1: the
            // blocks after c to the ring's end, then those from its start.
            partialSum.zero();
            const size_t toEnd = segmentCount - 1 - c;
            multiplyAccumulate(partialSum.data(), impulseSpectrum(1), inputSpectrum(c + 1), toEnd, floats, bins);
            multiplyAccumulate(partialSum.data(), impulseSpectrum(1 + toEnd), inputSpectrum(0), c, floats, bins);
        }
        multiplyAddInterleaved(blockResult.data(), partialSum.data(), impulseSpectrum(0), inputSpectrum(c), bins);
        // The backward transform destroys its input: only ever the scratch blockResult.
        transform->backward(blockResult.data(), work);
        for (size_t i = 0; i < n; ++i)
            output[done + i] = work[p + i] + overlap[p + i];
        inputFill += n;
        done += n;
        if (inputFill == b) {
            std::fill(inputBlock.begin(), inputBlock.end(), 0.0f);
            inputFill = 0;
            std::copy(work + b, work + 2 * b, overlap.begin());
            currentSegment = c > 0 ? c - 1 : segmentCount - 1;
        }
    }
}

void FftConvolver::reset(bool keepImpulse) noexcept {
    currentSegment = 0;
    inputFill = 0;
    if (keepImpulse) {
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
