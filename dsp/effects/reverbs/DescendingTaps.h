#pragma once
// Vantor::Q6Z::DescendingTaps: up to eighteen positions in one ring buffer that all move down by
// one per sample. Only the lowest position can pass below 0 first, so each sample tests just that
// one: a position below 0 continues at the ring's last index and the lowest-tap pointer moves to
// the next tap in order (the last active tap is followed by tap 0).
//
// Equal positions (taps laid out with zero-length steps) pass below 0 in the same sample; the
// wrap repeats while the tap the pointer moves to is below 0 too, so no position is ever used at
// −1. Distinct taps pay one extra comparison for this.
//
// Threading: plain data owned by one effect and used on its processing thread; every operation
// is noexcept and allocation-free.

#include <array>
#include <cstdint>

namespace Vantor::Q6Z {

class DescendingTaps {
public:
    static constexpr int kCapacity = 18;

    // lastIndex: the ring's last index (ring size − 1), the value a wrapped tap takes.
    void setLastIndex(int32_t lastIndex) noexcept { last = lastIndex; }
    int32_t lastIndex() const noexcept { return last; }
    // How many taps move (1..kCapacity); the others keep their positions.
    void setActiveCount(int count) noexcept { active = count < 1 ? 1 : (count > kCapacity ? kCapacity : count); }
    int activeCount() const noexcept { return active; }

    int32_t& operator[](int index) noexcept { return taps[static_cast<size_t>(index)]; }
    int32_t operator[](int index) const noexcept { return taps[static_cast<size_t>(index)]; }

    // `from` + `length`, less the ring size when that reaches it (one wrap: lengths fit the ring).
    int32_t after(int32_t from, int32_t length) const noexcept {
        const int32_t size = last + 1;
        int32_t p = from + length;
        if (p >= size)
            p -= size;
        return p;
    }

    // Points at the active tap with the smallest position (the earlier one on ties). When the
    // last taps share that position with tap 0 (a layout that came round the ring) the pointer
    // starts at the first of them in circular order, so that the repeated wrap reaches them all.
    void findLowest() noexcept {
        lowest = 0;
        for (int k = 1; k < active; ++k)
            if (taps[static_cast<size_t>(k)] < taps[static_cast<size_t>(lowest)])
                lowest = k;
        for (int n = 1; n < active; ++n) {
            const int before = lowest == 0 ? active - 1 : lowest - 1;
            if (taps[static_cast<size_t>(before)] != taps[static_cast<size_t>(lowest)])
                break;
            lowest = before;
        }
    }
    int lowestTap() const noexcept { return lowest; }

    // Moves every active tap down by one and wraps the ones that passed below 0.
    void step() noexcept {
        for (int k = 0; k < active; ++k)
            --taps[static_cast<size_t>(k)];
        wrapLowest();
    }

    // Wraps the lowest tap while it is below 0 (at most once per active tap).
    void wrapLowest() noexcept {
        for (int n = 0; n < active && taps[static_cast<size_t>(lowest)] < 0; ++n) {
            taps[static_cast<size_t>(lowest)] = last;
            lowest = lowest + 1 == active ? 0 : lowest + 1;
        }
    }

private:
    std::array<int32_t, kCapacity> taps{};
    int32_t last = 0;
    int active = 1;
    int lowest = 0;
};

} // namespace Vantor::Q6Z
