#pragma once
// Helpers shared by the partitioned convolution engines: impulse trimming, block sizes and
// partition counts.
//
// Threading: pure functions.

#include <cmath>
#include <cstddef>

namespace Dvk::Conv {

// The impulse length without its tail of samples quieter than 1e-6 (strictly); 0 for a null
// impulse or one that is quiet throughout.
inline size_t trimmedImpulseLength(const float* impulse, size_t length) noexcept {
    if (impulse == nullptr)
        return 0;
    while (length > 0 && std::fabs(impulse[length - 1]) < 1e-6f)
        --length;
    return length;
}

// The smallest power of two not below `request` (1 for 0 or 1).
inline size_t blockSizeFor(size_t request) noexcept {
    size_t size = 1;
    while (size < request)
        size <<= 1;
    return size;
}

// ceil(length / blockSize), in integers (exact for every length, where single precision would
// round lengths beyond 2^24).
inline size_t partitionCount(size_t length, size_t blockSize) noexcept {
    return (length + blockSize - 1) / blockSize;
}

} // namespace Dvk::Conv
