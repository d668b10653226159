#pragma once
// The module registry: the five process-wide module factories (oscillators, effects,
// modulators, MIDI players, utilities) and Dvk::PluginFactory, whose construction fills them
// with every registered module type (ModuleRegistryTable) and the creator that the installed
// creators table lists for it (installModuleCreatorTable, ModuleCreators.h). Before a table is
// installed the types are registered without creators: they create nothing until one is.
//
// Look-ups compare type ids as exact, case-sensitive texts. An id that is not registered with
// a kind's factory creates nothing there: `createPlugin` answers none and composes its
// diagnostic text (see Halvern::InternalPluginFactory), which nobody is shown.
//
// The instrument is no registered module: the engine constructs it itself. Its type id, the
// text it answers as `getTypeId` and writes as "path" of its saved state and presets, is
// "@DvkInstrument". The process-wide constants table names the instrument "@DvInstrument": that
// is the name (uid) a new project gives the instrument it creates, not a second type. Both
// spellings are accepted where a text is checked for naming the instrument
// (`isInstrumentTypeId`), and `canonicalTypeId` maps the short spelling to the type id, so a
// preset whose "path" is "@DvkInstrument" loads and a new project created with the constant
// finds the instrument; neither spelling is the id of a module kind.
//
// Lifecycle: every singleton here is created on first use and registered in the global cleanup
// list (Halvern::singleton), which deletes them, newest first, when the last plug-in instance
// goes; a later use creates and fills them anew. The kind accessors (`getOscFactory`, ...)
// create Dvk::PluginFactory first when it is missing, so a factory is never seen empty.
//
// Threading: main thread only (engine construction, project and preset loading, script calls,
// expansion checks). The maps are never changed after filling, so look-ups take no lock; only
// installing a different creators table rewrites the creators in them (on the main thread, see
// installModuleCreatorTable), which the engine's own install points never do once filled.

#include <picojson.h>

#include <optional>
#include <string>
#include <string_view>

#include "engine/model/DvkPluginInfo.h"
#include "framework/core/InternalPluginFactory.h"
#include "engine/model/ModuleCreators.h"

namespace Dvk {

// The global factory of one module kind: type id -> (creator, registration record).
template <typename Kind>
using KindGlobalFactory =
    Halvern::GlobalFactory<Kind, const DvkPluginInfo*, std::string, DvkInstrument*, const std::string&>;

// The module-creating face of one module kind.
template <typename Kind>
using KindPluginFactory =
    Halvern::GlobalPluginFactory<Kind, const DvkPluginInfo*, std::string, DvkInstrument*, const std::string&>;

using OscFactory = KindPluginFactory<DvkOsc>;
using EffectFactory = KindPluginFactory<DvkEffect>;
using ModulatorFactory = KindPluginFactory<DvkModulator>;
using MidiPlayerFactory = KindPluginFactory<DvkMidiPlayer>;
using UtilityFactory = KindPluginFactory<DvkUtility>;

// What is handed to a kind's factory for one module type.
template <typename Kind>
struct DvkModuleRegistration {
    std::string_view typeId;
    ModuleCreator<Kind> create = nullptr;
    const DvkPluginInfo* info = nullptr;
};

// The module-creating face of each kind (created on first use, filled by Dvk::PluginFactory).
OscFactory* getOscFactory();
EffectFactory* getEffectFactory();
ModulatorFactory* getModulatorFactory();
MidiPlayerFactory* getMidiPlayerFactory();
UtilityFactory* getUtilityFactory();

// A registered module type: its kind and its registration record.
struct ModuleType {
    ModuleKind kind;
    const DvkPluginInfo* info;
};

class PluginFactory {
public:
    // The instrument's type id, display name and the name a new project gives it (see above).
    static constexpr std::string_view kInstrumentTypeId = "@DvkInstrument";
    static constexpr std::string_view kInstrumentDisplayName = ".DvkInstrument";
    static constexpr std::string_view kInstrumentName = "@DvInstrument";

    // Fills the five kind factories (registerAllModules).
    PluginFactory();
    ~PluginFactory();

    PluginFactory(const PluginFactory&) = delete;
    PluginFactory& operator=(const PluginFactory&) = delete;

    // The process-wide registry, created (and the factories filled) on first use.
    static PluginFactory* get();

    // Adds every registration of the module table to its kind's factory, with the installed
    // creators table's creator. Registering again changes nothing (the first registration of an
    // id wins; a table installed later reaches the factories by installModuleCreatorTable).
    void registerAllModules();

    // One member per registered type id of all five kinds: the record's panel version as a
    // 64-bit integer.
    picojson::value getModuleVersions() const;

    // True when every member (type id -> required panel version) of `required` names a
    // registered type whose panel version is at least the required one. A required value that
    // is not a JSON integer (a fraction, an exponent, another kind) counts as not met.
    bool areModulesAvailable(const picojson::object& required) const;

    // The registered module type of a type id (exact, case-sensitive), or none. The instrument
    // is not a module type: both of its spellings answer none.
    static std::optional<ModuleType> findModuleType(std::string_view typeId);

    // True for "@DvkInstrument" and for "@DvInstrument" (exact, case-sensitive).
    static bool isInstrumentTypeId(std::string_view typeId) noexcept;

    // "@DvkInstrument" for either instrument spelling; any other text unchanged.
    static std::string_view canonicalTypeId(std::string_view typeId) noexcept;
};

} // namespace Dvk
