#include "engine/modules/oscillators/WavetableSetHolder.h"

#include <utility>

namespace Dvk::Osc {

WavetableSetHolder::~WavetableSetHolder() {
    publish({});
}

void WavetableSetHolder::publish(WavetableSet::Ptr next) {
    beginPublish(std::move(next));
    readers.drain();
    tryFinishPublish();
}

void WavetableSetHolder::beginPublish(WavetableSet::Ptr next) {
    // The wait protocol covers one exchange at a time.
    if (readers.isDraining()) {
        readers.drain();
        tryFinishPublish();
    }
    currentWavetableSet.exchange(next.get());
    retiring = std::exchange(wavetableSet, std::move(next));
    readers.beginDrain();
}

bool WavetableSetHolder::tryFinishPublish() {
    if (!readers.tryDrain())
        return false;
    // The previous owner reference goes here; the set is freed now unless shared.
    retiring.reset();
    return true;
}

} // namespace Dvk::Osc
