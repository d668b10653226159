#pragma once
// The creators table (CreatorsTable.cpp here), the one place that names the module classes:
// its lookups by kind, the type ids each kind lists, and the table as the registry reads it.
//
// The registry (engine/model/PluginFactory.h) sits below the module classes and cannot name
// them: it takes its creators from the table installed with installModuleCreatorTable
// (engine/model/ModuleCreators.h), which Dvk::installEngineModules (EngineModules.h) does.
//
// Threading: constant data; the lookups may run on any thread.

#include <string_view>
#include <vector>

#include "engine/model/DvkPluginInfo.h"
#include "engine/model/ModuleCreators.h"

namespace Dvk::ModuleCreators {

// The creator listed for a type id in the table of that kind, or null when the table of that
// kind has no line for it (exact, case-sensitive comparison).
OscCreator oscillator(std::string_view typeId) noexcept;
EffectCreator effect(std::string_view typeId) noexcept;
ModulatorCreator modulator(std::string_view typeId) noexcept;
MidiPlayerCreator midiPlayer(std::string_view typeId) noexcept;
UtilityCreator utility(std::string_view typeId) noexcept;

// The type ids the table of a kind lists, in table order (for consistency checks).
std::vector<std::string_view> typeIds(ModuleKind kind);

// The table as the registry reads it: each lookup answers what the function of its kind above
// answers. One object for the life of the process.
const ModuleCreatorTable& table() noexcept;

} // namespace Dvk::ModuleCreators
