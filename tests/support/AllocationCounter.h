#pragma once
// Counts heap allocations made through the global operator new by the current thread while a
// `ScopedAllocationCounter` is alive, so tests can show that a real-time path allocates nothing.
// The replacement operators live in AllocationCounter.cpp (the shared test support library):
// a test program that uses the counter links them; outside a counting scope they behave as the
// standard ones.

#include <cstddef>

namespace zorv::test {

class ScopedAllocationCounter {
public:
    ScopedAllocationCounter() noexcept;
    ~ScopedAllocationCounter();
    ScopedAllocationCounter(const ScopedAllocationCounter&) = delete;
    ScopedAllocationCounter& operator=(const ScopedAllocationCounter&) = delete;

    // Allocations by this thread since construction.
    size_t count() const noexcept;

private:
    bool previous;
    size_t start;
};

} // namespace zorv::test
