/*
 * Maps string keys to `SampleMetaData` objects and owns them, both the keyed ones in `entries` and
 * those without a key in `unkeyed`. One mutex guards both containers. An object enters through
 * `add`, `move` or `adopt`, and gaining a key takes it off the unkeyed list. `clear`, which the
 * destructor also runs, deletes what the two containers hold, so pointers obtained earlier dangle
 * afterwards.
 */
#include "engine/modules/sampledata/SampleMetaDataRegistry.h"

#include <algorithm>
#include <set>

#include "framework/core/Cleanup.h"

namespace Dvk {

SampleMetaDataRegistry::~SampleMetaDataRegistry() {
    clear();
}

SampleMetaDataRegistry& SampleMetaDataRegistry::getInstance() {
    return *Halvern::singleton<SampleMetaDataRegistry>();
}

void SampleMetaDataRegistry::clearAll() {
    if (SampleMetaDataRegistry* registry = Halvern::existingSingleton<SampleMetaDataRegistry>())
        registry->clear();
}

// The lock covers the lookup only; the returned pointer stays owned by the registry.
SampleMetaData* SampleMetaDataRegistry::find(const std::string& key) {
    std::lock_guard<std::mutex> lock(mutex);
    return Registry::find(key);
}

bool SampleMetaDataRegistry::add(const std::string& key, SampleMetaData* metaData) {
    if (metaData == nullptr)
        return false;
    std::lock_guard<std::mutex> lock(mutex);
    std::string k = key;
    // On failure `unkeyed` is left as it was, so an object the registry did not hold before still
    // belongs to the caller.
    if (!Registry::add(k, metaData))
        return false;
    unadoptLocked(metaData);
    return true;
}

// Erases the first entry holding the object and neither deletes it nor puts it in `unkeyed`; once
// no key is left, `clear` no longer reaches it.
bool SampleMetaDataRegistry::removeValue(SampleMetaData* metaData) {
    std::lock_guard<std::mutex> lock(mutex);
    for (auto it = entries.begin(); it != entries.end(); ++it) {
        if (it->second == metaData) {
            entries.erase(it);
            return true;
        }
    }
    return false;
}

// One lock section for the removal and the insertion, so that no lookup sees the object under
// neither key.
bool SampleMetaDataRegistry::move(SampleMetaData* metaData, const std::string& key) {
    if (metaData == nullptr)
        return false;
    std::lock_guard<std::mutex> lock(mutex);
    for (auto it = entries.begin(); it != entries.end();)
        it = it->second == metaData ? entries.erase(it) : std::next(it);
    std::string k = key;
    if (Registry::add(k, metaData)) {
        unadoptLocked(metaData);
        return true;
    }
    // The old keys are already gone here, so a refused key would leave the object without an
    // owner; the check keeps it listed once.
    if (std::find(unkeyed.begin(), unkeyed.end(), metaData) == unkeyed.end())
        unkeyed.push_back(metaData);
    return false;
}

void SampleMetaDataRegistry::adopt(SampleMetaData* metaData) {
    if (metaData == nullptr)
        return;
    std::lock_guard<std::mutex> lock(mutex);
    if (isRegisteredLocked(metaData) || std::find(unkeyed.begin(), unkeyed.end(), metaData) != unkeyed.end())
        return;
    unkeyed.push_back(metaData);
}

// The map is emptied in the same lock section that collects the objects, and the objects are
// deleted after it: a lookup between two sections would otherwise find an object already
// deleted.
void SampleMetaDataRegistry::clear() {
    // A set, because an object registered under two keys is met twice in `entries` but must be
    // deleted once.
    std::set<SampleMetaData*> owned;
    {
        std::lock_guard<std::mutex> lock(mutex);
        for (auto& entry : entries)
            owned.insert(entry.second);
        owned.insert(unkeyed.begin(), unkeyed.end());
        entries.clear();
        unkeyed.clear();
    }
    for (SampleMetaData* metaData : owned)
        delete metaData;
}

size_t SampleMetaDataRegistry::countKeys() {
    std::lock_guard<std::mutex> lock(mutex);
    return entries.size();
}

// The caller holds `mutex`, which is not recursive; locking again here would deadlock.
void SampleMetaDataRegistry::unadoptLocked(SampleMetaData* metaData) {
    unkeyed.erase(std::remove(unkeyed.begin(), unkeyed.end(), metaData), unkeyed.end());
}

bool SampleMetaDataRegistry::isRegisteredLocked(SampleMetaData* metaData) const {
    for (const auto& entry : entries)
        if (entry.second == metaData)
            return true;
    return false;
}

} // namespace Dvk
