#pragma once
// Halvern::RelaxedAtomic<T>: a value that one thread writes while another reads it, each
// access a whole value (no torn reads) and with no ordering towards other memory: for
// independent settings such as one field of a modulation link, where a reader only needs the
// latest value of that field, not a consistent set of fields.
//
// It reads and assigns like a plain T (implicit conversion, assignment) and, unlike
// std::atomic, can be copied (the copy holds the value read at that moment), so the
// structures holding such fields keep their value semantics.
//
// Threading: any thread; lock-free for the arithmetic types and pointers it is meant for.

#include <atomic>

namespace Halvern {

template <typename T>
class RelaxedAtomic {
    static_assert(std::atomic<T>::is_always_lock_free, "RelaxedAtomic is for lock-free types");

public:
    constexpr RelaxedAtomic(T initial = T()) noexcept : value(initial) {}
    RelaxedAtomic(const RelaxedAtomic& other) noexcept : value(other.load()) {}
    RelaxedAtomic& operator=(const RelaxedAtomic& other) noexcept {
        store(other.load());
        return *this;
    }
    RelaxedAtomic& operator=(T next) noexcept {
        store(next);
        return *this;
    }

    operator T() const noexcept { return load(); }
    T load() const noexcept { return value.load(std::memory_order_relaxed); }
    void store(T next) noexcept { value.store(next, std::memory_order_relaxed); }

private:
    std::atomic<T> value;
};

} // namespace Halvern
