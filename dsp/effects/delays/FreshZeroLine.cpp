/*
 * Takes a zeroed float block from one of two sources: private anonymous pages for large requests,
 * the heap for small ones or when mapping fails. A non-null `mapping` marks the first case, so
 * release knows whether there are pages to unmap.
 */
#include "dsp/effects/delays/FreshZeroLine.h"

#include <sys/mman.h>

#include <limits>
#include <new>

namespace Vantor::Q6Z {

namespace {
// Below this a mapping of its own saves little and costs a system call and a page rounding.
constexpr size_t kFreshLineMappedBytes = 64 * 1024;
} // namespace

void FreshZeroLine::allocate(size_t floatCount) {
    release();
    if (floatCount == 0)
        return;
    if (floatCount > std::numeric_limits<size_t>::max() / sizeof(float))
        throw std::bad_alloc();
    const size_t bytes = floatCount * sizeof(float);
    // 16384 floats are exactly 65536 bytes and get a mapping; 16383 go to the heap.
    if (bytes >= kFreshLineMappedBytes) {
        void* block = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (block != MAP_FAILED) {
            mapping = block;
            mappedBytes = bytes;
            floats = static_cast<float*>(block);
            count = floatCount;
            return;
        }
    }
    heap.reset(new float[floatCount]());
    floats = heap.get();
    count = floatCount;
}

void FreshZeroLine::release() noexcept {
    if (mapping != nullptr)
        munmap(mapping, mappedBytes);
    mapping = nullptr;
    mappedBytes = 0;
    heap.reset();
    floats = nullptr;
    count = 0;
}

} // namespace Vantor::Q6Z
