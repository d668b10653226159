#pragma once
// The registration records of every module type the engine knows, with the kind (factory) each
// belongs to, in registration order: the oscillators, the engine's own effects, the wrapped
// library effects ("@Q6" + library class name), the modulators and utilities, the MIDI players.
//
// The table is constant data (constant initialisation, readable from anywhere at any time).
// A module's own class answers its record by finding it here (`registeredInfo`, from the
// class's `kTypeId`), so each record exists exactly once in the process. The registry (Dvk::PluginFactory) registers the
// table with the five kind factories; nothing else reads it directly.

#include <cstddef>
#include <string_view>

#include "engine/model/DvkPluginInfo.h"

namespace Dvk {

struct ModuleRecord {
    ModuleKind kind;
    DvkPluginInfo info;
};

// The record table as a range (begin, end, size).
struct ModuleRecordList {
    const ModuleRecord* first = nullptr;
    size_t count = 0;
    const ModuleRecord* begin() const noexcept { return first; }
    const ModuleRecord* end() const noexcept { return first + count; }
    size_t size() const noexcept { return count; }
};

// Every record, in registration order. A new type adds its one line to the table in
// ModuleRegistryTable.cpp; the count follows from it.
ModuleRecordList moduleRecords() noexcept;

// The record of a type id (exact, case-sensitive comparison), or null.
const ModuleRecord* findModuleRecord(std::string_view typeId) noexcept;

// The registration info of a type id; an empty info (no type id, no flags) when the table has
// no record of it.
const DvkPluginInfo& registeredInfoOf(std::string_view typeId) noexcept;

// A module class's identity: the info of the record its `kTypeId` names, looked up once per
// class (the first call, on the main thread, when the module starts) and then answered without
// a search, so the audio thread may ask for flags. A module's getPluginInfo is
//     const DvkPluginInfo& getPluginInfo() const override { return registeredInfo<ThisModule>(); }
template <typename Module>
const DvkPluginInfo& registeredInfo() noexcept {
    static const DvkPluginInfo& info = registeredInfoOf(Module::kTypeId);
    return info;
}

} // namespace Dvk
