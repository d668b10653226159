#include "engine/modules/oscillators/WavetableStorage.h"

#include <sys/mman.h>

#include <limits>
#include <new>

namespace Dvk::Osc {

namespace {

// The size of the system's large pages on the platforms this engine runs on (x86-64, arm64
// with 4 KiB base pages).
constexpr size_t kLargePageBytes = size_t{2} << 20;

} // namespace

WavetableStorage::WavetableStorage(uint64_t floatCount) : count(floatCount) {
    if (count == 0)
        return;
    if (count > (std::numeric_limits<size_t>::max() - kLargePageBytes) / sizeof(float))
        throw std::bad_alloc();
    const size_t bytes = static_cast<size_t>(count) * sizeof(float);
    // A block smaller than a large page gains nothing from a mapping of its own.
    if (bytes >= kLargePageBytes) {
        // One large page more than needed, so that the block can start on a large-page boundary.
        const size_t mapped = bytes + kLargePageBytes;
        void* block = mmap(nullptr, mapped, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (block != MAP_FAILED) {
            mapping = block;
            mappedBytes = mapped;
            const auto start = reinterpret_cast<uintptr_t>(block);
            const uintptr_t aligned = (start + kLargePageBytes - 1) & ~static_cast<uintptr_t>(kLargePageBytes - 1);
            floats = reinterpret_cast<float*>(aligned);
#ifdef MADV_HUGEPAGE
            // A request only: refused (no large pages on this system) the block keeps normal pages.
            madvise(floats, bytes, MADV_HUGEPAGE);
#endif
            return;
        }
    }
    heap.reset(new float[static_cast<size_t>(count)]());
    floats = heap.get();
}

WavetableStorage::~WavetableStorage() {
    if (mapping != nullptr)
        munmap(mapping, mappedBytes);
}

} // namespace Dvk::Osc
