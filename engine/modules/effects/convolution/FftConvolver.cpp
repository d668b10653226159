#include "engine/modules/effects/convolution/FftConvolver.h"

#include <algorithm>

#include "engine/modules/effects/convolution/ConvolutionBlocks.h"

namespace Dvk::Conv {

bool FftConvolver::init(size_t requestedBlockSize, const float* impulse, size_t length) {
    reset(false);
    length = trimmedImpulseLength(impulse, length);
    if (requestedBlockSize == 0 || length == 0)
        return false;
    const size_t b = blockSizeFor(requestedBlockSize);
    const size_t count = partitionCount(length, b);
    const FftwRealTransform& plans = FftwRealTransform::forLength(2 * b);
    const size_t spectrumFloats = 2 * (b + 1);
    FftwFloats work(2 * b);
    std::vector<FftwFloats> inputs;
    std::vector<FftwFloats> impulses;
    inputs.reserve(count);
    impulses.reserve(count);
    for (size_t k = 0; k < count; ++k) {
        inputs.emplace_back(spectrumFloats);
        impulses.emplace_back(spectrumFloats);
        work.zero();
        const size_t first = k * b;
        std::copy(impulse + first, impulse + std::min(first + b, length), work.data());
        plans.forward(work.data(), impulses.back().data());
    }
    partialSum = FftwFloats(spectrumFloats);
    blockResult = FftwFloats(spectrumFloats);
    overlap.assign(b, 0.0f);
    inputBlock.assign(b, 0.0f);
    fftBuffer = std::move(work);
    fftBuffer.zero();
    inputSegments = std::move(inputs);
    impulseSegments = std::move(impulses);
    transform = &plans;
    scale = 1.0f / static_cast<float>(2 * b);
    blockSize = b;
    segmentCount = count;
    spectrumSize = b + 1;
    currentSegment = 0;
    inputFill = 0;
    return true;
}

void FftConvolver::multiplyAccumulate(float* acc, const float* a, const float* b, size_t complexCount,
                                      float scale) noexcept {
    for (size_t i = 0; i < complexCount; ++i) {
        const float ar = a[2 * i];
        const float ai = a[2 * i + 1];
        const float br = b[2 * i];
        const float bi = b[2 * i + 1];
        acc[2 * i] += (ar * br - ai * bi) * scale;
        acc[2 * i + 1] += (ar * bi + ai * br) * scale;
    }
}

void FftConvolver::process(const float* input, float* output, size_t length) noexcept {
    if (segmentCount == 0) {
        std::fill_n(output, length, 0.0f);
        return;
    }
    const size_t b = blockSize;
    float* work = fftBuffer.data();
    size_t done = 0;
    while (done < length) {
        const bool emptyBlock = inputFill == 0;
        const size_t p = inputFill;
        const size_t n = std::min(length - done, b - inputFill);
        std::copy_n(input + done, n, inputBlock.data() + p);
        std::copy(inputBlock.begin(), inputBlock.end(), work);
        std::fill(work + b, work + 2 * b, 0.0f);
        transform->forward(work, inputSegments[currentSegment].data());
        if (emptyBlock) {
            partialSum.zero();
            for (size_t j = 1; j < segmentCount; ++j)
                multiplyAccumulate(partialSum.data(), impulseSegments[j].data(),
                                   inputSegments[(currentSegment + j) % segmentCount].data(), spectrumSize, scale);
        }
        std::copy_n(partialSum.data(), partialSum.size(), blockResult.data());
        multiplyAccumulate(blockResult.data(), impulseSegments[0].data(), inputSegments[currentSegment].data(),
                           spectrumSize, scale);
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
            currentSegment = currentSegment > 0 ? currentSegment - 1 : segmentCount - 1;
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
        std::fill(overlap.begin(), overlap.end(), 0.0f);
        std::fill(inputBlock.begin(), inputBlock.end(), 0.0f);
        for (FftwFloats& segment : inputSegments)
            segment.zero();
        return;
    }
    blockSize = 0;
    segmentCount = 0;
    spectrumSize = 0;
    transform = nullptr;
    scale = 1.0f;
    std::vector<FftwFloats>().swap(inputSegments);
    std::vector<FftwFloats>().swap(impulseSegments);
    fftBuffer = FftwFloats();
    partialSum = FftwFloats();
    blockResult = FftwFloats();
    std::vector<float>().swap(overlap);
    std::vector<float>().swap(inputBlock);
}

} // namespace Dvk::Conv
