#include "engine/modules/oscillators/WavetableSetHolder.h"

#include <utility>

#include "framework/core/SpinWait.h"

namespace Dvk::Osc {

WavetableSetHolder::~WavetableSetHolder() {
    publish({});
}

void WavetableSetHolder::publish(WavetableSet::Ptr next) {
    currentWavetableSet.exchange(next.get());
    Halvern::waitForNoReaders(readerCount);
    // The previous owner reference goes here; the set is freed now unless shared.
    wavetableSet = std::move(next);
}

} // namespace Dvk::Osc
