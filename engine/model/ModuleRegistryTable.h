#pragma once
// The registration records of every module type the engine knows, with the kind (factory) each
// belongs to, in registration order: the oscillators, the engine's own effects, the wrapped
// library effects ("@Q6" + library class name), the modulators and utilities, the MIDI players.
//
// The table is constant data (constant initialisation, readable from anywhere at any time).
// A module's own class answers its record by finding it here (`registeredInfo`, from the
// class's `kTypeId`), so each record exists exactly once in the process. The registry (Dvk::PluginFactory) registers the
// table with the five kind factories; nothing else reads it directly.

#include <array>
#include <cstddef>
#include <string_view>

#include "engine/model/DvkPluginInfo.h"

namespace Dvk {

struct ModuleRecord {
    ModuleKind kind;
    DvkPluginInfo info;
};

inline constexpr size_t kModuleTypeCount = 147;

using ModuleRecordTable = std::array<ModuleRecord, kModuleTypeCount>;

// Every record, in registration order.
const ModuleRecordTable& moduleRecords() noexcept;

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
