/*
 * Lookup turns a stored weak entry into an owning pointer for the caller; registration tests the
 * entry under the key before adding.
 */
#include "engine/modules/oscillators/WavetableDataRegistry.h"

#include "framework/core/Cleanup.h"

namespace Dvk::Osc {

WavetableDataRegistry::~WavetableDataRegistry() = default;

WavetableDataRegistry& WavetableDataRegistry::getInstance() {
    return *Halvern::singleton<WavetableDataRegistry>();
}

WavetableSet::Ptr WavetableDataRegistry::findSet(const std::string& key) const {
    return find(key).lock();
}

bool WavetableDataRegistry::addSet(const std::string& key, const WavetableSet::Ptr& set) {
    if (!set)
        return false;
    const auto found = entries.find(key);
    if (found != entries.end()) {
        if (!found->second.expired())
            return false;
        // Once the last holder lets go, expired() is true; erasing here leaves the key vacant
        // before add runs.
        entries.erase(found);
    }
    std::string k = key;
    return add(k, set);
}

} // namespace Dvk::Osc
