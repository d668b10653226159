#include "framework/core/ReaderHandOver.h"

#include <thread>

#include "framework/core/SpinWait.h"

namespace Halvern {

void ReaderHandOver::beginDrain() noexcept {
    drain();
    stage = Stage::Stragglers;
}

bool ReaderHandOver::tryDrain() noexcept {
    // A publisher inside a block whose hold keeps this hand-over entered would wait for itself:
    // the hold lets it go first, as a reader scope that has ended.
    if (BlockReaderHold* hold = BlockReaderHold::current())
        hold->release(*this);
    // Only this thread stores the generation; in both stages the counter waited for is the one
    // that is not current (before the flip: the stragglers'; after it: the previous readers').
    const uint32_t current = generation.load(std::memory_order_relaxed);
    if (stage == Stage::Stragglers) {
        if (counts[current ^ 1u].load() != 0)
            return false;
        generation.store(current ^ 1u);
        stage = Stage::Previous;
        return tryDrain();
    }
    if (stage == Stage::Previous) {
        if (counts[current ^ 1u].load() != 0)
            return false;
        stage = Stage::Idle;
    }
    return true;
}

void ReaderHandOver::drain() noexcept {
    for (uint32_t spins = 0; !tryDrain(); ++spins) {
        if (spins < 1024)
            pauseProcessor();
        else
            std::this_thread::yield();
    }
}

} // namespace Halvern
