#pragma once
// Halvern::BlockReaderHold: one audio block's single stay inside each reader hand-over the
// block reads through.
//
// Every ReaderHandOver::Scope counts itself in and out of its hand-over with two locked
// read-modify-write instructions. A block of a large instrument opens such scopes for every
// module at every control tick and at every render call (the module's voice manager, its child
// lists, its tables): about a hundred locked instructions per 64 samples for one held note, each
// one far slower than an ordinary instruction. While a hold is current on the thread, a scope enters its
// hand-over only the first time the block reads through it, and the hold leaves them all when
// the block ends: the same reader stay as one scope as long as the block, which the hand-over's
// protocol allows (readers may stay inside as long as they like; the publisher waits for them).
//
// A publisher replacing a pointer that the block reads therefore waits until the end of the
// block rather than the end of one tick: at most one block, on the publishing thread (never the
// audio thread: publishers do not run inside a block, and one that did would be let go by
// release() rather than wait for its own block).
//
// Order: the hand-overs are left in the reverse order of their first entry, so a hand-over
// reached through another one (a module's voice readers through its parent's child list) is
// left before the one that kept its owner alive.
//
// A block inside a block (a plug-in processed by another one on the same thread) keeps the
// outer hold: the inner one stays inactive. A full hold (kCapacity hand-overs) makes further
// scopes count themselves in and out as they would without a hold.
//
// Marks: each hold takes a number no other hold ever has, and marks the hand-overs it entered
// with it (a relaxed atomic on the hand-over). A hand-over that two threads' holds read at once
// carries one of the two marks; the other thread then enters it once more and leaves it at its
// own end. Marks of holds that have ended never match again.
//
// Threading: a hold lives on one thread's stack, inside one block (VstPlugin::processReplacing,
// after the processing mutex is taken and ended before it is released); current() is that
// thread's. Nothing here allocates, locks or throws; the thread's pointer is static
// thread-local storage (initial-exec), so reading it never allocates either.

#include <atomic>
#include <cstdint>

namespace Halvern {

class ReaderHandOver;
class BlockReaderHold;

namespace detail {
extern __thread BlockReaderHold* currentBlockReaderHold __attribute__((tls_model("initial-exec")));
} // namespace detail

class BlockReaderHold {
public:
    static constexpr int32_t kCapacity = 256;

    // Becomes the thread's current hold unless one is already current.
    BlockReaderHold() noexcept;
    // Leaves every hand-over held (newest first) and stops being current.
    ~BlockReaderHold();
    BlockReaderHold(const BlockReaderHold&) = delete;
    BlockReaderHold& operator=(const BlockReaderHold&) = delete;

    // The calling thread's current hold, or none outside a block.
    static BlockReaderHold* current() noexcept { return detail::currentBlockReaderHold; }

    // True when this hold is the thread's current one (false when it was made inside another).
    bool isActive() const noexcept { return active; }
    // Hand-overs entered so far.
    int32_t size() const noexcept { return count; }

    // Keeps `handOver` entered until this hold ends: true when it already was, or now is;
    // false when the hold is full (the caller then counts itself in on its own).
    // Defined in ReaderHandOver.h.
    inline bool holds(const ReaderHandOver& handOver) noexcept;

    // Leaves `handOver` now if this hold keeps it entered (a publisher on this thread is about
    // to wait for its readers); a later scope enters it again.
    void release(const ReaderHandOver& handOver) noexcept;

private:
    bool enterAndKeep(const ReaderHandOver& handOver) noexcept;

    const ReaderHandOver* handOvers[kCapacity];
    uint32_t generations[kCapacity];
    int32_t count = 0;
    uint64_t mark = 0;
    bool active = false;
};

} // namespace Halvern
