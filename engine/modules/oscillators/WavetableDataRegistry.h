#pragma once
// Dvk::Osc::WavetableDataRegistry: the process-wide map from a wavetable's sample-data path to
// the set built from it, so that oscillator modules loading the same WAV or FLAC file share one
// set instead of building it again.
//
// Values are weak references: the registry never keeps a set alive and never frees one; a set
// lives while a module holds it. An entry whose set was freed counts as absent and is replaced
// by the next registration under its key. Sets are registered under the `path` of the sample
// metadata that produced them; for a ".dvks" description that is the data path written inside
// it, not the ".dvks" name, so looking the ".dvks" name up again finds nothing.
//
// The single instance is created on first use by getInstance and deleted by the process-wide
// cleanup list (Halvern::IExecutionner), after which a later use creates a new one.
//
// Threading: main thread only (all wavetable loading runs there); no lock.

#include <string>

#include "engine/modules/oscillators/WavetableSet.h"
#include "framework/core/Registry.h"

namespace Dvk::Osc {

class WavetableDataRegistry : public Halvern::Registry<std::weak_ptr<WavetableSet>> {
public:
    WavetableDataRegistry() = default;
    ~WavetableDataRegistry() override;
    WavetableDataRegistry(const WavetableDataRegistry&) = delete;
    WavetableDataRegistry& operator=(const WavetableDataRegistry&) = delete;

    // The instance, created and registered for cleanup on first use.
    static WavetableDataRegistry& getInstance();

    // The live set registered under the key; empty when absent or freed.
    WavetableSet::Ptr findSet(const std::string& key) const;
    // Registers the set under the key. An entry whose set is still alive stays as it was
    // (false); a freed entry is replaced. An empty set registers nothing.
    bool addSet(const std::string& key, const WavetableSet::Ptr& set);
};

} // namespace Dvk::Osc
