#include "framework/core/AbstractDataSource.h"

namespace Halvern {

IAbstractDataSource::~IAbstractDataSource() {
    refreshCall.cancel();
    countChanged.clear();
    changed.clear();
}

IAbstractDataSource::Observer::~Observer() {
    setSource(nullptr);
}

IAbstractDataSource* IAbstractDataSource::Observer::getSource() const noexcept {
    // A destroyed source clears its events, which empties our handles: the pointer is then
    // stale and must not be answered (nor compared against a new source at the same address).
    return changedSubscription.isActive() ? source : nullptr;
}

void IAbstractDataSource::Observer::setSource(IAbstractDataSource* newSource) {
    // Watching the source it already watches changes nothing: subscribing again would put this
    // observer at the end of the source's lists, and an observer that sets its source from its
    // own reaction would then be called again in the same dispatch, without end.
    if (newSource != nullptr && newSource == getSource())
        return;
    changedSubscription.reset();
    countChangedSubscription.reset();
    source = newSource;
    if (newSource == nullptr)
        return;
    changedSubscription = newSource->changed.subscribe(
        [this, newSource](int32_t value) { itemsChanged(newSource, value); });
    countChangedSubscription = newSource->countChanged.subscribe(
        [this, newSource](int32_t value) { countChanged(newSource, value); });
}

} // namespace Halvern
