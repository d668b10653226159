#pragma once
// The process-wide registry of sample metadata, keyed by path: the path in a content's file
// system for metadata read from ".dvks" files, the file path for metadata built from WAV or
// FLAC files. It owns every object registered in it, and also keeps (unkeyed) the objects the
// lookups created but could not register (a ".dvks" file that did not load, a key taken by
// another object), so every metadata pointer handed out lives until `clear` or the registry's
// deletion by the global cleanup list.
//
// Threading: the map and the unkeyed list are guarded by the registry's mutex; every operation
// may be called from any thread except the audio thread. Objects are deleted outside the lock.

#include <mutex>
#include <string>
#include <vector>

#include "engine/modules/sampledata/SampleMetaData.h"
#include "framework/core/Registry.h"

namespace Dvk {

class SampleMetaDataRegistry : public Halvern::Registry<SampleMetaData*> {
public:
    SampleMetaDataRegistry() = default;
    ~SampleMetaDataRegistry() override;
    SampleMetaDataRegistry(const SampleMetaDataRegistry&) = delete;
    SampleMetaDataRegistry& operator=(const SampleMetaDataRegistry&) = delete;

    // The singleton, created and registered for cleanup on first use.
    static SampleMetaDataRegistry& getInstance();
    // `clear` on the singleton when it exists.
    static void clearAll();

    SampleMetaData* find(const std::string& key);
    // Inserts key -> metadata when the key is free (the object stops being unkeyed); false
    // when the key is taken (the existing entry stays, the object is not registered).
    bool add(const std::string& key, SampleMetaData* metaData);
    // Removes the first entry in key order whose value is the object; the caller owns it then.
    bool removeValue(SampleMetaData* metaData);
    // Removes the object's entries and registers it under `key`; when the key is taken the
    // registry keeps the object unkeyed. One lock section.
    bool move(SampleMetaData* metaData, const std::string& key);
    // Keeps an unregistered object alive until `clear` (nothing when it is registered or
    // already kept).
    void adopt(SampleMetaData* metaData);
    // Deletes every object (registered or kept) and empties the registry.
    void clear();

    size_t countKeys();

private:
    void unadoptLocked(SampleMetaData* metaData);
    bool isRegisteredLocked(SampleMetaData* metaData) const;

    std::mutex mutex;
    std::vector<SampleMetaData*> unkeyed;
};

} // namespace Dvk
