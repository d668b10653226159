/*
 * Fills one global factory per module kind from a shared record table and pairs each type with a
 * creator from a separately installed table. Filling and installing may happen in either order:
 * filling reads the table installed at that moment, and installing rewrites the creators in
 * factories that already exist. The kind accessors and findModuleType call PluginFactory::get()
 * first, because its constructor does the filling. The version queries then read the same
 * factories.
 */
#include "engine/model/PluginFactory.h"

#include <atomic>
#include <mutex>
#include <type_traits>

#include "engine/model/ModuleRegistryTable.h"
#include "framework/core/Cleanup.h"

namespace Dvk {

namespace {

// The creators table installed from above (engine/instrument); null until the first install.
std::atomic<const ModuleCreatorTable*> installedCreators{nullptr};

// The creator the installed table lists for `typeId` in the table of `Kind`; null without a
// table or a line.
template <typename Kind>
ModuleCreator<Kind> listedCreator(std::string_view typeId) noexcept {
    // Pairs with the release store in installModuleCreatorTable, so a thread that sees the pointer
    // also sees the table contents written before it.
    const ModuleCreatorTable* table = installedCreators.load(std::memory_order_acquire);
    if (table == nullptr)
        return nullptr;
    if constexpr (std::is_same_v<Kind, DvkOsc>)
        return table->oscillator(typeId);
    else if constexpr (std::is_same_v<Kind, DvkEffect>)
        return table->effect(typeId);
    else if constexpr (std::is_same_v<Kind, DvkModulator>)
        return table->modulator(typeId);
    else if constexpr (std::is_same_v<Kind, DvkMidiPlayer>)
        return table->midiPlayer(typeId);
    else {
        // Stops a kind added later from falling into the utility branch.
        static_assert(std::is_same_v<Kind, DvkUtility>, "one of the five module kinds");
        return table->utility(typeId);
    }
}

// Gives every registered type of `Kind` in its global factory, if that exists, the creator the
// installed table lists for it.
template <typename Kind>
void refreshCreators(ModuleKind kind) {
    // Only looks, never creates: a factory that does not exist yet needs no refresh, since
    // addRecord reads the installed table when it is filled.
    KindGlobalFactory<Kind>* factory = Halvern::existingSingleton<KindGlobalFactory<Kind>>();
    if (factory == nullptr)
        return;
    for (const ModuleRecord& record : moduleRecords()) {
        // A type that the new table does not list is handed null instead of being skipped, so it
        // is not left with the previous table's creator.
        if (record.kind == kind)
            factory->replaceCreator(record.info.typeId, listedCreator<Kind>(record.info.typeId));
    }
}

template <typename Kind>
KindGlobalFactory<Kind>* globalFactoryOf() {
    return Halvern::singleton<KindGlobalFactory<Kind>>();
}

template <typename Kind>
KindPluginFactory<Kind>* pluginFactoryOf() {
    // Called for its side effect of filling the global factories. It also makes them older than
    // the face created below, so cleanup, which runs newest first, deletes the face before the
    // factory it points to.
    PluginFactory::get();
    return Halvern::singletonWith<KindPluginFactory<Kind>>(
        [] { return new KindPluginFactory<Kind>(globalFactoryOf<Kind>()); });
}

template <typename Kind>
void add(const DvkModuleRegistration<Kind>& registration) {
    globalFactoryOf<Kind>()->add(std::string(registration.typeId), registration.create, registration.info);
}

template <typename Kind>
void addRecord(const ModuleRecord& record) {
    // The address of the record's info becomes the factory key, so the records must outlive the
    // factories.
    add(DvkModuleRegistration<Kind>{record.info.typeId, listedCreator<Kind>(record.info.typeId), &record.info});
}

template <typename Kind>
void collectVersions(picojson::object& versions) {
    for (const auto& [typeId, registration] : globalFactoryOf<Kind>()->getEntries()) {
        // A registration without a record counts as version 0, which meets a requirement of 0 but
        // not of 1.
        const int64_t version = registration.key != nullptr ? registration.key->panelVersion : 0;
        // All kinds write into one object, so an id registered under two kinds would show the
        // version of the kind collected last.
        versions[typeId] = picojson::value(version);
    }
}

template <typename Kind>
std::optional<ModuleType> findIn(ModuleKind kind, std::string_view typeId) {
    const auto* registration = globalFactoryOf<Kind>()->find(typeId);
    if (registration == nullptr)
        return std::nullopt;
    return ModuleType{kind, registration->key};
}

} // namespace

OscFactory* getOscFactory() {
    return pluginFactoryOf<DvkOsc>();
}

EffectFactory* getEffectFactory() {
    return pluginFactoryOf<DvkEffect>();
}

ModulatorFactory* getModulatorFactory() {
    return pluginFactoryOf<DvkModulator>();
}

MidiPlayerFactory* getMidiPlayerFactory() {
    return pluginFactoryOf<DvkMidiPlayer>();
}

UtilityFactory* getUtilityFactory() {
    return pluginFactoryOf<DvkUtility>();
}

void installModuleCreatorTable(const ModuleCreatorTable& table) {
    // Tables are compared by address and only the address is kept, so a table must stay alive
    // while it is installed. This first check spares repeated installs the mutex.
    if (installedCreators.load(std::memory_order_acquire) == &table)
        return;
    // Under the mutex the registry's singletons are created with: a registry being filled on
    // another thread either reads this table or is complete before the creators are refreshed.
    std::lock_guard<std::recursive_mutex> lock(Halvern::singletonCreationMutex());
    // Checked again because another thread may have installed the same table while this one waited
    // for the mutex.
    if (installedCreators.load(std::memory_order_acquire) == &table)
        return;
    // The store must come before the refresh: refreshCreators reads its creators through
    // installedCreators and would otherwise write the previous table's creators back.
    installedCreators.store(&table, std::memory_order_release);
    refreshCreators<DvkOsc>(ModuleKind::oscillator);
    refreshCreators<DvkEffect>(ModuleKind::effect);
    refreshCreators<DvkModulator>(ModuleKind::modulator);
    refreshCreators<DvkMidiPlayer>(ModuleKind::midiPlayer);
    refreshCreators<DvkUtility>(ModuleKind::utility);
}

const ModuleCreatorTable* installedModuleCreatorTable() noexcept {
    return installedCreators.load(std::memory_order_acquire);
}

// Runs while the PluginFactory singleton is being created and creates the kind factories from
// within, so singleton creation has to allow nesting on one thread.
PluginFactory::PluginFactory() {
    registerAllModules();
}

PluginFactory::~PluginFactory() = default;

PluginFactory* PluginFactory::get() {
    return Halvern::singleton<PluginFactory>();
}

void PluginFactory::registerAllModules() {
    for (const ModuleRecord& record : moduleRecords()) {
        switch (record.kind) {
        case ModuleKind::oscillator: addRecord<DvkOsc>(record); break;
        case ModuleKind::effect: addRecord<DvkEffect>(record); break;
        case ModuleKind::modulator: addRecord<DvkModulator>(record); break;
        case ModuleKind::midiPlayer: addRecord<DvkMidiPlayer>(record); break;
        case ModuleKind::utility: addRecord<DvkUtility>(record); break;
        }
    }
}

picojson::value PluginFactory::getModuleVersions() const {
    picojson::object versions;
    collectVersions<DvkOsc>(versions);
    collectVersions<DvkEffect>(versions);
    collectVersions<DvkModulator>(versions);
    collectVersions<DvkMidiPlayer>(versions);
    collectVersions<DvkUtility>(versions);
    return picojson::value(std::move(versions));
}

bool PluginFactory::areModulesAvailable(const picojson::object& required) const {
    // Kept in a local because `versions` refers into it.
    const picojson::value available = getModuleVersions();
    const picojson::object& versions = available.get<picojson::object>();
    // With version 2 registered, a requirement of 2 passes and 3 fails. An empty `required` is
    // always met.
    for (const auto& [typeId, requiredVersion] : required) {
        const auto found = versions.find(typeId);
        if (found == versions.end())
            return false;
        // Must precede the get below, which in picojson is an error on a value of another type.
        if (!requiredVersion.is<int64_t>())
            return false;
        if (requiredVersion.get<int64_t>() > found->second.get<int64_t>())
            return false;
    }
    return true;
}

std::optional<ModuleType> PluginFactory::findModuleType(std::string_view typeId) {
    get();
    // The kinds are tried in a fixed order and the first match wins. Without the get() above,
    // findIn could create an empty factory and report a registered type as unknown.
    if (auto found = findIn<DvkOsc>(ModuleKind::oscillator, typeId))
        return found;
    if (auto found = findIn<DvkEffect>(ModuleKind::effect, typeId))
        return found;
    if (auto found = findIn<DvkModulator>(ModuleKind::modulator, typeId))
        return found;
    if (auto found = findIn<DvkMidiPlayer>(ModuleKind::midiPlayer, typeId))
        return found;
    return findIn<DvkUtility>(ModuleKind::utility, typeId);
}

bool PluginFactory::isInstrumentTypeId(std::string_view typeId) noexcept {
    return typeId == kInstrumentTypeId || typeId == kInstrumentName;
}

// Other texts come back as the same view, so the result must not outlive the caller's string.
std::string_view PluginFactory::canonicalTypeId(std::string_view typeId) noexcept {
    return isInstrumentTypeId(typeId) ? kInstrumentTypeId : typeId;
}

} // namespace Dvk
