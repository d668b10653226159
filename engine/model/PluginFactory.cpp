#include "engine/model/PluginFactory.h"

#include "engine/model/ModuleRegistryTable.h"
#include "framework/core/Cleanup.h"

namespace Dvk {

namespace {

template <typename Kind>
KindGlobalFactory<Kind>* globalFactoryOf() {
    return Halvern::singleton<KindGlobalFactory<Kind>>();
}

template <typename Kind>
KindPluginFactory<Kind>* pluginFactoryOf() {
    PluginFactory::get();
    return Halvern::singletonWith<KindPluginFactory<Kind>>(
        [] { return new KindPluginFactory<Kind>(globalFactoryOf<Kind>()); });
}

template <typename Kind>
void add(const DvkModuleRegistration<Kind>& registration) {
    globalFactoryOf<Kind>()->add(std::string(registration.typeId), registration.create, registration.info);
}

template <typename Kind>
void addRecord(const ModuleRecord& record, ModuleCreator<Kind> create) {
    add(DvkModuleRegistration<Kind>{record.info.typeId, create, &record.info});
}

template <typename Kind>
void collectVersions(picojson::object& versions) {
    for (const auto& [typeId, registration] : globalFactoryOf<Kind>()->getEntries()) {
        const int64_t version = registration.key != nullptr ? registration.key->panelVersion : 0;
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

PluginFactory::PluginFactory() {
    registerAllModules();
}

PluginFactory::~PluginFactory() = default;

PluginFactory* PluginFactory::get() {
    return Halvern::singleton<PluginFactory>();
}

void PluginFactory::registerAllModules() {
    for (const ModuleRecord& record : moduleRecords()) {
        const std::string_view id = record.info.typeId;
        switch (record.kind) {
        case ModuleKind::oscillator: addRecord<DvkOsc>(record, ModuleCreators::oscillator(id)); break;
        case ModuleKind::effect: addRecord<DvkEffect>(record, ModuleCreators::effect(id)); break;
        case ModuleKind::modulator: addRecord<DvkModulator>(record, ModuleCreators::modulator(id)); break;
        case ModuleKind::midiPlayer: addRecord<DvkMidiPlayer>(record, ModuleCreators::midiPlayer(id)); break;
        case ModuleKind::utility: addRecord<DvkUtility>(record, ModuleCreators::utility(id)); break;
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
    const picojson::value available = getModuleVersions();
    const picojson::object& versions = available.get<picojson::object>();
    for (const auto& [typeId, requiredVersion] : required) {
        const auto found = versions.find(typeId);
        if (found == versions.end())
            return false;
        if (!requiredVersion.is<int64_t>())
            return false;
        if (requiredVersion.get<int64_t>() > found->second.get<int64_t>())
            return false;
    }
    return true;
}

std::optional<ModuleType> PluginFactory::findModuleType(std::string_view typeId) {
    get();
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

std::string_view PluginFactory::canonicalTypeId(std::string_view typeId) noexcept {
    return isInstrumentTypeId(typeId) ? kInstrumentTypeId : typeId;
}

} // namespace Dvk
