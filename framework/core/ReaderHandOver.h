#pragma once
// Halvern::ReaderHandOver: the reader count behind a pointer that one publisher replaces while
// readers (typically audio-thread code) use what it points to. The publisher exchanges the
// pointer, waits here until no reader can still hold the previous object, and only then frees
// or reuses it. Readers never wait.
//
// A single counter ("wait until nobody is inside") can hold the publisher for as long as
// readers overlap: with two audio threads, or one that enters the next scope before leaving the
// last, the count may never read 0. The count is therefore split in two generations, so the
// publisher waits only for the readers that could hold the previous pointer.
//
// Readers: load the current generation g, increment counts[g], load the published pointer, use
// it, decrement counts[g] (the same counter: the reader keeps g). Publisher, after exchanging
// the pointer (g being the current generation):
//   1. wait until counts[g ^ 1] is 0 (stragglers: readers that loaded g ^ 1 before the previous
//      flip but incremented only after the previous drain stopped looking),
//   2. flip the generation to g ^ 1,
//   3. wait until counts[g] is 0,
// and only then free the previous object.
//
// Why no reader can still hold the previous pointer: a reader that loaded it did so before the
// exchange, so (all these operations being sequentially consistent) its increment precedes the
// exchange, which precedes both waits. Whichever counter it picked, one of the two waits reads
// that counter after the increment and cannot read 0 until the reader's decrement.
//
// Why the wait is bounded: readers whose generation load follows the flip enter counts[g ^ 1],
// which step 3 does not look at; counts[g] only receives readers that loaded g before the flip,
// and each of them leaves after one read scope. Step 1 likewise waits only for readers that
// loaded a generation before the previous flip. Readers that keep coming and going in the new
// generation never hold the publisher up.
//
// Inside an audio block a Scope enters its hand-over only the first time the block reads
// through it, and the block's hold (BlockReaderHold) leaves it when the block ends: one long
// stay, which the argument above covers as it covers any reader's stay.
//
// Threading: enter/leave/Scope run on any thread (the audio thread included): they allocate
// nothing, take no lock and never throw. beginDrain/tryDrain/drain/waitForReaders run on the
// publishing thread only (one publisher at a time; never the audio thread, as drain spins).
// Implementation files: ReaderHandOver.cpp.

#include <atomic>
#include <cstdint>

#include "framework/core/BlockReaderHold.h"

namespace Halvern {

class ReaderHandOver {
public:
    ReaderHandOver() = default;
    ReaderHandOver(const ReaderHandOver&) = delete;
    ReaderHandOver& operator=(const ReaderHandOver&) = delete;

    // ---- readers (any thread) ----
    // The generation a reader enters now. Split from enter() only so that tests can place a
    // reader between the two steps; readers use enter() or a Scope.
    uint32_t currentGeneration() const noexcept { return generation.load(); }
    // Counts a reader into `g` (a value from currentGeneration()).
    void enter(uint32_t g) const noexcept { counts[g & 1u].fetch_add(1); }
    // Counts a reader in and returns the generation to leave. Load the published pointer after
    // this call, never before.
    uint32_t enter() const noexcept {
        const uint32_t g = currentGeneration();
        enter(g);
        return g;
    }
    // Counts a reader out of the generation enter() returned. Release: the reader's reads of
    // the published object happen before the publisher's load that sees the count drop.
    void leave(uint32_t g) const noexcept { counts[g & 1u].fetch_sub(1, std::memory_order_release); }

    // One reader's stay: enters on construction, leaves on destruction; inside a block whose
    // hold keeps the hand-over entered, neither (the hold's stay covers this one).
    class Scope {
    public:
        // Inlined: the test and the load of the hold's mark are all a held scope costs.
        [[gnu::always_inline]] explicit Scope(const ReaderHandOver& handOver) noexcept : owner(handOver) {
            BlockReaderHold* const hold = BlockReaderHold::current();
            held = hold != nullptr && hold->holds(handOver);
            if (!held)
                entered = handOver.enter();
        }
        [[gnu::always_inline]] ~Scope() {
            if (!held)
                owner.leave(entered);
        }
        Scope(const Scope&) = delete;
        Scope& operator=(const Scope&) = delete;

    private:
        const ReaderHandOver& owner;
        uint32_t entered = 0;
        bool held = false;
    };

    // Readers inside now, in both generations (diagnostics and tests).
    uint64_t total() const noexcept { return counts[0].load() + counts[1].load(); }

    // ---- publisher (one thread) ----
    // Starts the wait for the readers of the pointer just exchanged away. Must follow the
    // exchange; a drain still in progress is finished first (blocking).
    void beginDrain() noexcept;
    // One non-blocking step of the wait: true once no reader can hold the previous pointer
    // (also when no drain was begun).
    bool tryDrain() noexcept;
    // Spins (processor pause, then yielding) until tryDrain() is true.
    void drain() noexcept;
    // beginDrain() and drain(): the whole wait after an exchange.
    void waitForReaders() noexcept {
        beginDrain();
        drain();
    }
    bool isDraining() const noexcept { return stage != Stage::Idle; }

private:
    friend class BlockReaderHold;
    enum class Stage : uint8_t { Idle, Stragglers, Previous };

    mutable std::atomic<uint64_t> counts[2] = {};
    std::atomic<uint32_t> generation{0};
    Stage stage = Stage::Idle; // publisher's only
    // The mark of the block hold that last entered this hand-over (BlockReaderHold).
    mutable std::atomic<uint64_t> blockHoldMark{0};
};

inline bool BlockReaderHold::holds(const ReaderHandOver& handOver) noexcept {
    return handOver.blockHoldMark.load(std::memory_order_relaxed) == mark || enterAndKeep(handOver);
}

} // namespace Halvern
