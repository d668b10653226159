/*
 * Convolves a mono stream with an impulse in the time domain, by overlap-add over equal
 * partitions. init cuts the trimmed impulse into zero-padded partitions and sizes the buffers;
 * until it succeeds, process writes silence. process gathers input into a block, sums the
 * partition products through blockConvolve and steps the ring of past blocks once the block is
 * full. reset silences that running state or frees everything, and init begins with the latter, so
 * a failed init leaves no old impulse behind.
 */
#include "engine/modules/effects/convolution/DirectConvolver.h"

#include <algorithm>

#include "engine/modules/effects/convolution/ConvolutionBlocks.h"

namespace Dvk::Conv {

bool DirectConvolver::init(size_t requestedBlockSize, const float* impulse, size_t length) {
    reset(false);
    length = trimmedImpulseLength(impulse, length);
    if (requestedBlockSize == 0 || length == 0)
        return false;
    const size_t b = blockSizeFor(requestedBlockSize);
    const size_t count = partitionCount(length, b);
    std::vector<std::vector<float>> inputs(count, std::vector<float>(b, 0.0f));
    std::vector<std::vector<float>> impulses(count, std::vector<float>(2 * b, 0.0f));
    // A short last partition keeps its zeros: 300 samples at B = 128 give partition 2 only samples
    // 256 to 299.
    for (size_t k = 0; k < count; ++k) {
        const size_t first = k * b;
        const size_t end = std::min(first + b, length);
        std::copy(impulse + first, impulse + end, impulses[k].begin());
    }
    partialSum.assign(2 * b, 0.0f);
    blockResult.assign(2 * b, 0.0f);
    overlap.assign(b, 0.0f);
    inputBlock.assign(b, 0.0f);
    inputSegments = std::move(inputs);
    impulseSegments = std::move(impulses);
    // Set after the last allocation: if one throws, segmentCount is still 0 from the reset and
    // process stays silent.
    blockSize = b;
    segmentCount = count;
    currentSegment = 0;
    inputFill = 0;
    return true;
}

void DirectConvolver::blockConvolve(float* out, const float* x, const float* h, size_t b) noexcept {
    // Ordered by input sample: each x[k] adds a scaled copy of h to out[k .. k + B), a loop the
    // compiler vectorises. Sums the same products as the per-output form.
    for (size_t k = 0; k < b; ++k) {
        const float xk = x[k];
        // Skips the zeros behind the samples received so far, so a part-filled block costs less.
        if (xk == 0.0f)
            continue;
        float* o = out + k;
        for (size_t j = 0; j < b; ++j)
            o[j] += xk * h[j];
    }
}

void DirectConvolver::process(const float* input, float* output, size_t length) noexcept {
    if (segmentCount == 0) {
        std::fill_n(output, length, 0.0f);
        return;
    }
    const size_t b = blockSize;
    size_t done = 0;
    while (done < length) {
        const bool emptyBlock = inputFill == 0;
        const size_t p = inputFill;
        const size_t n = std::min(length - done, b - inputFill);
        // Copied before any output of this stretch is written, which is what lets output be the
        // input buffer.
        std::copy_n(input + done, n, inputBlock.data() + p);
        std::vector<float>& current = inputSegments[currentSegment];
        std::copy(inputBlock.begin(), inputBlock.end(), current.begin());
        if (emptyBlock) {
            std::fill(partialSum.begin(), partialSum.end(), 0.0f);
            // The ring is filled downwards, so j counts blocks back in time: with 4 segments and
            // currentSegment 3, j = 1 reads segment 0 (the previous block) and j = 3 segment 2
            // (the oldest).
            for (size_t j = 1; j < segmentCount; ++j)
                blockConvolve(partialSum.data(), inputSegments[(currentSegment + j) % segmentCount].data(),
                              impulseSegments[j].data(), b);
        }
        std::copy(partialSum.begin(), partialSum.end(), blockResult.begin());
        blockConvolve(blockResult.data(), current.data(), impulseSegments[0].data(), b);
        // Samples still to come in this block cannot change positions p to p + n - 1, so these are
        // final although the block is not full.
        for (size_t i = 0; i < n; ++i)
            output[done + i] = blockResult[p + i] + overlap[p + i];
        inputFill += n;
        done += n;
        if (inputFill == b) {
            std::fill(inputBlock.begin(), inputBlock.end(), 0.0f);
            inputFill = 0;
            // Taken only from a full block, since an earlier tail would lack the block's remaining
            // samples.
            std::copy(blockResult.begin() + static_cast<std::ptrdiff_t>(b), blockResult.end(), overlap.begin());
            currentSegment = currentSegment > 0 ? currentSegment - 1 : segmentCount - 1;
        }
    }
}

void DirectConvolver::reset(bool keepImpulse) noexcept {
    currentSegment = 0;
    inputFill = 0;
    // With inputFill at 0 the next process call starts a block and rebuilds partialSum from the
    // cleared ring.
    if (keepImpulse) {
        std::fill(partialSum.begin(), partialSum.end(), 0.0f);
        std::fill(blockResult.begin(), blockResult.end(), 0.0f);
        std::fill(overlap.begin(), overlap.end(), 0.0f);
        std::fill(inputBlock.begin(), inputBlock.end(), 0.0f);
        for (std::vector<float>& segment : inputSegments)
            std::fill(segment.begin(), segment.end(), 0.0f);
        return;
    }
    blockSize = 0;
    segmentCount = 0;
    // Swapped with empty vectors: the memory is freed, which clear() would not do.
    std::vector<std::vector<float>>().swap(inputSegments);
    std::vector<std::vector<float>>().swap(impulseSegments);
    std::vector<float>().swap(partialSum);
    std::vector<float>().swap(blockResult);
    std::vector<float>().swap(overlap);
    std::vector<float>().swap(inputBlock);
}

} // namespace Dvk::Conv
