/*
 * Swaps the current snapshot atomically and parks the replaced one in a single slot until its
 * readers drain.
 */
#include "engine/script/EngineVstParameterSnapshot.h"

namespace Dvk {

EngineVstParameterSnapshot::~EngineVstParameterSnapshot() {
    delete retiring;
    delete current.load();
}

void EngineVstParameterSnapshot::publish(std::unique_ptr<const ParameterTargetSnapshot> next) noexcept {
    exchange(std::move(next));
    readers.drain();
    tryRetire();
}

void EngineVstParameterSnapshot::exchange(std::unique_ptr<const ParameterTargetSnapshot> next) noexcept {
    // The slot holds one snapshot, so overwriting a pending one would leak it.
    if (retiring != nullptr) {
        readers.drain();
        delete retiring;
        retiring = nullptr;
    }
    // Swapped before beginDrain, so later readers can't load the old pointer.
    retiring = current.exchange(next.release());
    readers.beginDrain();
}

bool EngineVstParameterSnapshot::tryRetire() noexcept {
    if (!readers.tryDrain())
        return false;
    delete retiring;
    retiring = nullptr;
    return true;
}

} // namespace Dvk
