#include "engine/modules/oscillators/WavetableDefinitionSlot.h"

#include "framework/core/SpinWait.h"

namespace Dvk::Osc {

WavetableDefinitionSlot::WavetableDefinitionSlot(std::unique_ptr<WavetableDefinition> initial)
    : definition(initial.release()) {}

WavetableDefinitionSlot::~WavetableDefinitionSlot() {
    release();
}

void WavetableDefinitionSlot::publish(std::unique_ptr<WavetableDefinition> next) {
    WavetableDefinition* old = definition.exchange(next.release());
    Halvern::waitForNoReaders(readers);
    delete old;
}

} // namespace Dvk::Osc
