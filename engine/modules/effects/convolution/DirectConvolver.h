#pragma once
// Dvk::Conv::DirectConvolver: uniformly partitioned convolution of one mono stream with one
// impulse, the partition products computed in the time domain. No latency: every output sample
// comes in the call that delivers its input sample. Costs O(B^2) per partition and block and
// recomputes the newest partition on every call: meant for small blocks (heads of the
// two-stage engines).
//
// Partition k of the impulse holds samples [kB, kB + B) followed by B zeros; the input ring
// holds the most recent blocks, the newest at `currentSegment`. For an empty block (at its
// first sample) the older partitions' products are summed once into `partialSum`; every call
// adds the newest product to a copy of it, and the block's second half becomes the overlap of
// the next block.
//
// Threading: `init`, `reset(false)` and destruction on a non-audio thread before the engine is
// handed to the audio thread; `process` and `reset(true)` on the audio thread (real-time safe).

#include <cstddef>
#include <vector>

namespace Dvk::Conv {

class DirectConvolver {
public:
    DirectConvolver() = default;
    virtual ~DirectConvolver() = default;
    DirectConvolver(const DirectConvolver&) = delete;
    DirectConvolver& operator=(const DirectConvolver&) = delete;

    // Loads `length` samples of `impulse` in partitions of the power of two at or above
    // `blockSize` (the quiet tail trimmed first). False, leaving the engine empty, for a block
    // size of 0, a null impulse or one that is quiet throughout. Throws std::bad_alloc.
    bool init(size_t blockSize, const float* impulse, size_t length);
    // Convolves `length` samples; output is overwritten and may be the input itself.
    void process(const float* input, float* output, size_t length) noexcept;
    // true: silence the running state and keep the impulse; false: drop everything.
    void reset(bool keepImpulse) noexcept;

    size_t getBlockSize() const noexcept { return blockSize; }
    size_t getSegmentCount() const noexcept { return segmentCount; }

    // out[i] += sum of x[k] h[i - k] for i in [0, 2B - 2]; x has B samples, h at least B.
    static void blockConvolve(float* out, const float* x, const float* h, size_t b) noexcept;

private:
    size_t blockSize = 0;
    size_t segmentCount = 0;
    std::vector<std::vector<float>> inputSegments;
    std::vector<std::vector<float>> impulseSegments;
    std::vector<float> partialSum;
    std::vector<float> blockResult;
    std::vector<float> overlap;
    size_t currentSegment = 0;
    std::vector<float> inputBlock;
    size_t inputFill = 0;
};

} // namespace Dvk::Conv
