#pragma once
// Lock-free per-parameter signals of the engine parameter list: which parameters changed, which
// triggers fired and wait to be reported, and which relation actions wait for the control tick.
//
// Both classes have a fixed size chosen by `allocate`, which runs on the main thread while no
// other thread uses the object (the list is built once per project). Everything else is
// wait-free and may run on any thread: the host's parameter thread sets bits and slots, the
// audio thread's control tick and the main thread's idle take and clear them. An index outside
// the size is ignored (reads answer clear / {0, 0}).

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>

namespace Dvk {

class EngineParameterBits {
public:
    // Main thread, no concurrent users: `count` bits, all clear.
    void allocate(size_t count);
    size_t size() const noexcept { return count; }

    void set(size_t index) noexcept;
    void clear(size_t index) noexcept;
    bool test(size_t index) const noexcept;
    // Clears the bit and answers whether it was set.
    bool testAndClear(size_t index) noexcept;
    void clearAll() noexcept;
    bool any() const noexcept;

private:
    std::unique_ptr<std::atomic<uint64_t>[]> words;
    size_t count = 0;
    size_t wordCount = 0;
};

// One {mode, delay} slot per parameter; each slot is read and written as one atomic value, so
// a reader never sees the mode of one write with the delay of another.
class EngineRelationSlots {
public:
    struct Slot {
        int32_t mode = 0;
        int32_t delay = 0;
    };

    // Main thread, no concurrent users: `count` slots, all {0, 0}.
    void allocate(size_t count);
    size_t size() const noexcept { return count; }

    void store(size_t index, Slot slot) noexcept;
    Slot load(size_t index) const noexcept;
    void clearAll() noexcept;

private:
    std::unique_ptr<std::atomic<uint64_t>[]> slots;
    size_t count = 0;
};

} // namespace Dvk
