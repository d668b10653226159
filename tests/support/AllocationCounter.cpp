// Replacement global allocation functions that count per thread while a counting scope is open.
// Every replaceable non-aligned form is replaced, all on malloc/free, so new and delete always
// pair up (also under AddressSanitizer); the aligned forms stay the standard ones.
#include "tests/support/AllocationCounter.h"

#include <cstdlib>
#include <new>

namespace {
thread_local bool counting = false;
thread_local size_t allocations = 0;

void* allocate(size_t size) {
    if (counting)
        ++allocations;
    void* p = std::malloc(size == 0 ? 1 : size);
    if (p == nullptr)
        throw std::bad_alloc();
    return p;
}

void* allocateNoThrow(size_t size) noexcept {
    if (counting)
        ++allocations;
    return std::malloc(size == 0 ? 1 : size);
}
} // namespace

void* operator new(size_t size) { return allocate(size); }
void* operator new[](size_t size) { return allocate(size); }
void* operator new(size_t size, const std::nothrow_t&) noexcept { return allocateNoThrow(size); }
void* operator new[](size_t size, const std::nothrow_t&) noexcept { return allocateNoThrow(size); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, size_t) noexcept { std::free(p); }
void operator delete[](void* p, size_t) noexcept { std::free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }

namespace zorv::test {

ScopedAllocationCounter::ScopedAllocationCounter() noexcept
    : previous(counting), start(allocations) {
    counting = true;
}

ScopedAllocationCounter::~ScopedAllocationCounter() {
    counting = previous;
}

size_t ScopedAllocationCounter::count() const noexcept {
    return allocations - start;
}

} // namespace zorv::test
