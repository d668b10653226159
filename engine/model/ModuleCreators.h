#pragma once
// Module creators: the free functions that build one module class for the registry, and the
// table that tells the registry which creator each type id has.
//
// A creator takes (instrument, uid) and answers a new module of its factory's base kind, owned
// by the caller (the rack that asked); the uid becomes the module's unique id. The common form
// is `createModule<Class, Kind>`: construct the class with (instrument, uid) and answer it as
// the kind; when the constructor throws, `new` releases the storage and the exception goes to
// the caller, so no partial module is ever answered.
//
// Until a module's subsystem is part of the engine, its entry in the creators table is
// `noModule<Kind>`, which answers none: the type stays registered (its record, panel version
// and cost are known), but asking for the module creates nothing and the factory treats it as
// an unregistered id (it composes its diagnostic text and answers none). A creator never
// answers a stand-in module.
//
// The table itself is engine/instrument/ModuleCreators.cpp, above the module classes it names
// (this header, the registry's side, names none). Filling in a creator when a module class
// lands (see engine/modules/README.md, "Adding a module"):
//   1. the class declares `static constexpr std::string_view kTypeId` (its registration
//      record's key) and answers getPluginInfo with `registeredInfo<Class>()`;
//   2. include the class's header in engine/instrument/ModuleCreators.cpp and, in the table of its
//      kind, replace `{"<type id>", noModule<Kind>}` by `creatorLine<Class, Kind>()` (or by
//      `{Class::kTypeId, creator}` with a creator function of the class's own when it must do
//      more than construct);
//   3. nothing else: the registry looks the creator up by type id when it fills its factories.
// The registry's tests check that every table line names a registered type id of the same kind.
//
// Threading: creators run on the thread that asks for a module (the main thread).

#include <string>
#include <string_view>
#include <vector>

#include "engine/model/DvkPluginInfo.h"

namespace Dvk {

class DvkPlugin;
class DvkInstrument;
class DvkOsc;
class DvkEffect;
class DvkModulator;
class DvkMidiPlayer;
class DvkUtility;

// (instrument, uid) -> new module of the kind `Kind` (a base of DvkPlugin), owned by the caller.
template <typename Kind>
using ModuleCreator = Kind* (*)(DvkInstrument* instrument, const std::string& uid);

using OscCreator = ModuleCreator<DvkOsc>;
using EffectCreator = ModuleCreator<DvkEffect>;
using ModulatorCreator = ModuleCreator<DvkModulator>;
using MidiPlayerCreator = ModuleCreator<DvkMidiPlayer>;
using UtilityCreator = ModuleCreator<DvkUtility>;

// The common creator: constructs `Module` with (instrument, uid) and answers it as `Kind`.
template <typename Module, typename Kind>
Kind* createModule(DvkInstrument* instrument, const std::string& uid) {
    return new Module(instrument, uid);
}

// The creator of a module type whose class is not part of the engine yet: answers none.
template <typename Kind>
Kind* noModule(DvkInstrument* /*instrument*/, const std::string& /*uid*/) {
    return nullptr;
}

namespace ModuleCreators {

// The creator listed for a type id in the table of that kind, or null when the table of that
// kind has no line for it (exact, case-sensitive comparison).
OscCreator oscillator(std::string_view typeId) noexcept;
EffectCreator effect(std::string_view typeId) noexcept;
ModulatorCreator modulator(std::string_view typeId) noexcept;
MidiPlayerCreator midiPlayer(std::string_view typeId) noexcept;
UtilityCreator utility(std::string_view typeId) noexcept;

// The type ids the table of a kind lists, in table order (for consistency checks).
std::vector<std::string_view> typeIds(ModuleKind kind);

} // namespace ModuleCreators

} // namespace Dvk
