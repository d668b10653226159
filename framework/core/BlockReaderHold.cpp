/*
 * Keeps entries into several hand-overs open until one scope ends. The first hold on a thread
 * publishes itself in a thread-local pointer, records each entry with its generation, and leaves
 * them when destroyed.
 */
#include "framework/core/BlockReaderHold.h"

#include "framework/core/ReaderHandOver.h"

namespace Halvern {

namespace detail {
// The initial-exec model reads this at a fixed offset from the thread pointer, without a resolver
// call.
__thread BlockReaderHold* currentBlockReaderHold __attribute__((tls_model("initial-exec"))) = nullptr;
} // namespace detail

namespace {

// Marks start at 1: a hand-over nobody held carries 0.
std::atomic<uint64_t> nextBlockReaderHoldMark{1};

} // namespace

BlockReaderHold::BlockReaderHold() noexcept {
    // A nested hold stays inactive, so its destructor leaves the outer hold's entries and pointer
    // alone.
    if (detail::currentBlockReaderHold != nullptr)
        return;
    mark = nextBlockReaderHoldMark.fetch_add(1, std::memory_order_relaxed);
    active = true;
    detail::currentBlockReaderHold = this;
}

BlockReaderHold::~BlockReaderHold() {
    if (!active)
        return;
    while (count > 0) {
        --count;
        handOvers[count]->leave(generations[count]);
    }
    detail::currentBlockReaderHold = nullptr;
}

void BlockReaderHold::release(const ReaderHandOver& handOver) noexcept {
    if (!active)
        return;
    // Compacts the arrays in place: with A, B, A held, releasing A leaves both its entries and
    // moves B to slot 0.
    int32_t kept = 0;
    for (int32_t i = 0; i < count; ++i) {
        if (handOvers[i] == &handOver) {
            handOver.leave(generations[i]);
            continue;
        }
        handOvers[kept] = handOvers[i];
        generations[kept] = generations[i];
        ++kept;
    }
    count = kept;
    // Cleared only if it is still this hold's mark; another hold may have stored its own since.
    if (handOver.blockHoldMark.load(std::memory_order_relaxed) == mark)
        handOver.blockHoldMark.store(0, std::memory_order_relaxed);
}

bool BlockReaderHold::enterAndKeep(const ReaderHandOver& handOver) noexcept {
    // When full, nothing is entered or marked.
    if (count == kCapacity)
        return false;
    generations[count] = handOver.enter();
    handOvers[count] = &handOver;
    ++count;
    handOver.blockHoldMark.store(mark, std::memory_order_relaxed);
    return true;
}

} // namespace Halvern
