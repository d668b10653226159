#pragma once
// Module creators: the free functions that build one module class for the registry, and the
// narrow face through which the registry finds the creator of each type id.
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
// The table itself is engine/instrument/CreatorsTable.cpp, above the module classes it names;
// this header, the registry's side, names none. The registry reaches the table only through
// `ModuleCreatorTable`, which the table's layer hands down with `installModuleCreatorTable`:
// `Dvk::installEngineModules()` (engine/instrument/EngineModules.h) installs it, and is called
// by DvkInstrument's constructor, by the engine's plug-in face (EngineVst) before it fills the
// registry, and by the test instrument (zorv::test::FakeInstrument); code that creates modules
// through the registry without any of these calls it first. Until a table is installed, every
// registered type is known (records, versions, costs) but creates nothing, like a `noModule`
// line; installing a table gives the factories that were filled before it their creators.
//
// Filling in a creator when a module class lands (see engine/modules/README.md, "Adding a
// module"):
//   1. the class declares `static constexpr std::string_view kTypeId` (its registration
//      record's key) and answers getPluginInfo with `registeredInfo<Class>()`;
//   2. its record (type id, name, category, flags, panel version, cost) is a line of
//      engine/model/ModuleRegistryTable.cpp (a new type id adds one; the count follows);
//   3. include the class's header in engine/instrument/CreatorsTable.cpp and add
//      `creatorLine<Class, Kind>()` to the table of its kind (or `{Class::kTypeId, creator}` with a
//      creator function of the class's own when it must do more than construct; a registered type
//      whose class is not in the engine may stand as `{"<type id>", noModule<Kind>}`);
//   4. nothing else: the registry looks the creator up by type id when it fills its factories.
// The registry's tests check that every table line names a registered type id of the same kind.
//
// Threading: creators run on the thread that asks for a module (the main thread). Installing a
// table is serialised with the registry's creation (see installModuleCreatorTable).

#include <string>
#include <string_view>

#include "dsp/core/base/BuiltTypes.h"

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

// The common creator: constructs `Module` with (instrument, uid) and answers it as `Kind`. A
// program that holds the code of only some module classes (dsp/core/base/BuiltTypes.h) gets a
// creator that stops it for the others.
template <typename Module, typename Kind>
Kind* createModule(DvkInstrument* instrument, const std::string& uid) {
    if constexpr (Vantor::Q6Z::isTypeBuilt<Module>())
        return new Module(instrument, uid);
    else
        Vantor::Q6Z::typeNotBuilt<Module>();
}

// The creator of a module type whose class is not part of the engine yet: answers none.
template <typename Kind>
Kind* noModule(DvkInstrument* /*instrument*/, const std::string& /*uid*/) {
    return nullptr;
}

// The creators the registry asks for, one lookup per kind: the creator listed for a type id in
// the table of that kind, or null when that table has no line for it. The implementation is
// constant for the life of the process (the registry keeps its address).
class ModuleCreatorTable {
public:
    virtual ~ModuleCreatorTable() = default;
    virtual OscCreator oscillator(std::string_view typeId) const noexcept = 0;
    virtual EffectCreator effect(std::string_view typeId) const noexcept = 0;
    virtual ModulatorCreator modulator(std::string_view typeId) const noexcept = 0;
    virtual MidiPlayerCreator midiPlayer(std::string_view typeId) const noexcept = 0;
    virtual UtilityCreator utility(std::string_view typeId) const noexcept = 0;
};

// Makes `table` the one the registry takes its creators from. When the kind factories were
// filled before (with another table or none), every registered type gets the creator `table`
// lists for it at once. Installing the table that is installed already changes nothing and
// costs one atomic load, so every install point may call it each time. The registry keeps the
// address: `table` must live as long as the process uses the registry.
// Threading: any thread; serialised with the creation of the registry's singletons. Replacing
// one table by another rewrites the factories' creators, which the main thread alone reads:
// only a test that swaps tables does that, on the main thread, with no module being created.
void installModuleCreatorTable(const ModuleCreatorTable& table);

// The installed table, or null before the first installation.
const ModuleCreatorTable* installedModuleCreatorTable() noexcept;

} // namespace Dvk
