/*
 * Swaps the atomic definition pointer and deletes the replaced object only after the readers
 * counted before the swap have left; destruction takes the same path by publishing null.
 */
#include "engine/modules/oscillators/WavetableDefinitionSlot.h"

namespace Dvk::Osc {

WavetableDefinitionSlot::WavetableDefinitionSlot(std::unique_ptr<WavetableDefinition> initial)
    : definition(initial.release()) {}

WavetableDefinitionSlot::~WavetableDefinitionSlot() {
    release();
}

void WavetableDefinitionSlot::publish(std::unique_ptr<WavetableDefinition> next) {
    beginPublish(std::move(next));
    readers.drain();
    tryFinishPublish();
}

void WavetableDefinitionSlot::beginPublish(std::unique_ptr<WavetableDefinition> next) {
    // The wait protocol covers one exchange at a time.
    if (readers.isDraining()) {
        // Without this wait, the reset below would delete a retired definition that readers may
        // still hold.
        readers.drain();
        tryFinishPublish();
    }
    retiring.reset(definition.exchange(next.release()));
    readers.beginDrain();
}

bool WavetableDefinitionSlot::tryFinishPublish() {
    if (!readers.tryDrain())
        return false;
    retiring.reset();
    return true;
}

} // namespace Dvk::Osc
