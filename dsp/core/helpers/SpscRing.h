#pragma once
// Vantor::Q6Z::SpscRing: a ring of N entries handed from one producer thread to one consumer
// thread without locks or allocation (the audio thread handing text lines to idle, say). A push
// into a full ring is refused and the entry dropped: the producer never waits, and only the
// consumer ever moves the read position.
//
// Threading: push from one thread, pop from one other thread; each may run at any time.

#include <array>
#include <atomic>
#include <cstddef>

namespace Vantor::Q6Z {

template <class T, size_t N>
class SpscRing {
    static_assert(N > 0, "a ring holds at least one entry");

public:
    // Stores `value`; false (the value dropped) when the ring is full.
    bool push(const T& value) noexcept {
        const size_t w = writePosition.load(std::memory_order_relaxed);
        if (w - readPosition.load(std::memory_order_acquire) >= N)
            return false;
        slots[w % N] = value;
        writePosition.store(w + 1, std::memory_order_release);
        return true;
    }
    // Takes the oldest entry; false when the ring is empty.
    bool pop(T& out) noexcept {
        const size_t r = readPosition.load(std::memory_order_relaxed);
        if (r == writePosition.load(std::memory_order_acquire))
            return false;
        out = slots[r % N];
        readPosition.store(r + 1, std::memory_order_release);
        return true;
    }

private:
    std::array<T, N> slots{};
    std::atomic<size_t> writePosition{0};
    std::atomic<size_t> readPosition{0};
};

} // namespace Vantor::Q6Z
