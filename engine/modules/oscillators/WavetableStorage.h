#pragma once
// Dvk::Osc::WavetableStorage: one zero-filled block of floats that the band-limited tables of a
// whole wavetable set share (see WavetableSet::build).
//
// A set of the default 128 rows holds some 14,000 tables of 2048 samples (about 92 MB). Each
// table in a block of its own costs the system one page fault per 4 KiB page as the table is
// first written, and on virtual machines such faults dominate the creation of the process's
// first instance. A single block is mapped on its own, aligned to and asking for the system's
// large (2 MiB) pages where it offers them on request, so the same memory arrives in a few
// dozen faults. Where the system gives no large pages the block is still one mapping of normal
// pages; a block smaller than a large page, or one that cannot be mapped, comes from the heap.
// The contents are the same in every case: zeros until written.
//
// Threading: allocated and freed on any thread but the audio thread; distinct parts of the block
// may be written by different threads at once (each table by one thread), and once the tables
// are published the audio thread only reads them.

#include <cstddef>
#include <cstdint>
#include <memory>

namespace Dvk::Osc {

class WavetableStorage {
public:
    // `count` zero floats. Throws std::bad_alloc when no memory can be had (0 gives an empty
    // block whose data() is null).
    explicit WavetableStorage(uint64_t count);
    ~WavetableStorage();
    WavetableStorage(const WavetableStorage&) = delete;
    WavetableStorage& operator=(const WavetableStorage&) = delete;

    float* data() noexcept { return floats; }
    const float* data() const noexcept { return floats; }
    uint64_t size() const noexcept { return count; }
    // True when the block is a mapping of its own (false: from the heap, or empty). Blocks of
    // 2 MiB and more are mapped unless the system refuses the mapping.
    bool isMapped() const noexcept { return mapping != nullptr; }

private:
    uint64_t count = 0;
    float* floats = nullptr;
    void* mapping = nullptr; // the whole mapping (floats lies inside it), or null
    size_t mappedBytes = 0;
    std::unique_ptr<float[]> heap; // when mapping failed
};

} // namespace Dvk::Osc
