#pragma once
// Vantor::Q6Z::FreshZeroLine: a block of floats, all zero when allocated, whose memory is taken
// only where it is written. A line of several seconds is mapped on fresh anonymous pages (zero
// by the system, resident only once written); a short one comes from the heap. An effect created
// and prepared but not yet played, and so never written, holds address space but no memory
// (reads of cells never written see the system's shared zero page, which takes none either).
//
// The block is never zeroed by this class after allocation: its owner keeps track of what it
// wrote and clears that itself.
//
// Threading: allocate, release and destruction on a thread where allocating is allowed, while
// nothing processes; data() on the processing thread.

#include <cstddef>
#include <memory>

namespace Vantor::Q6Z {

class FreshZeroLine {
public:
    FreshZeroLine() = default;
    ~FreshZeroLine() { release(); }
    FreshZeroLine(const FreshZeroLine&) = delete;
    FreshZeroLine& operator=(const FreshZeroLine&) = delete;

    // A new block of `count` zero floats (none for 0); the old one is released. Throws
    // std::bad_alloc when the memory cannot be had.
    void allocate(size_t count);
    void release() noexcept;

    float* data() noexcept { return floats; }
    const float* data() const noexcept { return floats; }
    size_t size() const noexcept { return count; }
    bool empty() const noexcept { return count == 0; }

private:
    float* floats = nullptr;
    size_t count = 0;
    void* mapping = nullptr; // when mapped: the mapping, of mappedBytes
    size_t mappedBytes = 0;
    std::unique_ptr<float[]> heap; // when short
};

} // namespace Vantor::Q6Z
