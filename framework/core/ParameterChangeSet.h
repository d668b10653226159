#pragma once
// Change tracking of the parameters of one engine object: 128 bits in two 64-bit words.
//
// `ParameterBits` is a plain snapshot (what a reader took); `ParameterChangeSet` is the shared
// set that setters mark and readers take. Indices outside 0..127 are not tracked: marking one
// does nothing and answers false (an engine object never has more than 128 parameters).
//
// Threading: `mark` may run on any thread (audio thread included) concurrently with `take` on
// another: marking is an atomic bit-or per word and taking an atomic exchange per word, so a
// change is never lost: it is either in the bits one `take` answers or in the next. Neither
// allocates nor locks.

#include <atomic>
#include <cstdint>

namespace Halvern {

struct ParameterBits {
    static constexpr int32_t kSize = 128;

    uint64_t words[2] = {0, 0};

    static constexpr bool inRange(int32_t index) noexcept { return index >= 0 && index < kSize; }

    bool test(int32_t index) const noexcept {
        return inRange(index) && ((words[index >> 6] >> (index & 63)) & 1u) != 0;
    }
    void set(int32_t index) noexcept {
        if (inRange(index))
            words[index >> 6] |= uint64_t(1) << (index & 63);
    }
    bool empty() const noexcept { return (words[0] | words[1]) == 0; }
    int32_t count() const noexcept;

    // Calls f (index) for every set bit, in ascending order.
    template <typename F>
    void forEach(F&& f) const {
        for (int32_t w = 0; w < 2; ++w) {
            uint64_t bits = words[w];
            while (bits != 0) {
                const int32_t bit = __builtin_ctzll(bits);
                bits &= bits - 1;
                f(w * 64 + bit);
            }
        }
    }

    bool operator==(const ParameterBits& other) const noexcept {
        return words[0] == other.words[0] && words[1] == other.words[1];
    }
    bool operator!=(const ParameterBits& other) const noexcept { return !(*this == other); }
};

class ParameterChangeSet {
public:
    ParameterChangeSet() noexcept = default;
    ParameterChangeSet(const ParameterChangeSet&) = delete;
    ParameterChangeSet& operator=(const ParameterChangeSet&) = delete;

    // Sets the index's bit; false (nothing marked) outside 0..127.
    bool mark(int32_t index) noexcept {
        if (!ParameterBits::inRange(index))
            return false;
        words[index >> 6].fetch_or(uint64_t(1) << (index & 63), std::memory_order_acq_rel);
        return true;
    }

    // Answers the marked bits and clears them (each word replaced by 0 atomically). A word that
    // reads 0 is left without the exchange: every control tick of every object takes, nearly
    // always nothing, and a plain load costs far less than a locked exchange. A mark landing
    // after that load is in the next take, as one landing after an exchange would be.
    ParameterBits take() noexcept {
        ParameterBits bits;
        for (int32_t w = 0; w < 2; ++w)
            if (words[w].load(std::memory_order_relaxed) != 0)
                bits.words[w] = words[w].exchange(0, std::memory_order_acq_rel);
        return bits;
    }

    // True when no bit reads as marked (a mark racing with this call may or may not be seen;
    // it is in the next take either way). Two plain loads, no copy of the bits.
    bool looksEmpty() const noexcept {
        return (words[0].load(std::memory_order_relaxed) | words[1].load(std::memory_order_relaxed)) == 0;
    }

    // The marked bits, left in place.
    ParameterBits peek() const noexcept {
        ParameterBits bits;
        bits.words[0] = words[0].load(std::memory_order_acquire);
        bits.words[1] = words[1].load(std::memory_order_acquire);
        return bits;
    }

private:
    static_assert(std::atomic<uint64_t>::is_always_lock_free,
                  "parameter change tracking must be lock-free on the audio thread");
    std::atomic<uint64_t> words[2] = {0, 0};
};

} // namespace Halvern
