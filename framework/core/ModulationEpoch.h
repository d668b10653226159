#pragma once
// Halvern::ModulationEpoch: a process-wide counter that advances whenever something a
// modulation target may have folded into its steady steps changes (see ModulationTarget): a
// link connected or removed, a field of a link model written, a steady source's output, depth,
// depth mode or active flag changed. A target rebuilds its steps when the counter differs from
// the value it built them at, so a change anywhere costs every target one rebuild (the walk it
// would have done anyway) and no change costs each target one load per control tick.
//
// Threading: any thread, lock-free. `advance` is a release increment and `current` an acquire
// load, so a target that sees the new count also sees the write made before it.

#include <atomic>
#include <cstdint>

namespace Halvern {

class ModulationEpoch {
public:
    // The count (1 or more: 0 is never a current count, so a target can mean "never built").
    static uint64_t current() noexcept { return counter.load(std::memory_order_acquire); }
    static void advance() noexcept { counter.fetch_add(1, std::memory_order_release); }

private:
    static std::atomic<uint64_t> counter;
};

} // namespace Halvern
