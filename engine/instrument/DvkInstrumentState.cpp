// DvkInstrument: the instrument document (writer, the three readers, the template test) and
// the operations that move documents between the instrument and preset files.

#include <algorithm>
#include <cmath>
#include <string_view>

#include "engine/instrument/DvkInstrument.h"
#include "framework/core/MainThread.h"
#include "engine/instrument/EngineParameterAccess.h"
#include "engine/model/DvkEffect.h"
#include "engine/model/FxBus.h"
#include "engine/model/PluginFactory.h"
#include "engine/modules/oscillators/WavetableSetCache.h"
#include "engine/project/DvkExpansion.h"
#include "engine/project/DvkProject.h"
#include "framework/core/Alerts.h"
#include "framework/core/Configuration.h"
#include "framework/core/JsonHelpers.h"
#include "framework/core/JsonStateText.h"
#include "framework/core/LogLines.h"
#include "framework/core/PluginDescription.h"
#include "framework/core/PluginInstance.h"
#include "framework/core/RunnableQueue.h"
#include "framework/core/SpinWait.h"
#include "framework/core/UiThreadRunner.h"

namespace Dvk {

namespace {

constexpr const char* kInstrumentUid = "Instrument";
constexpr int32_t kInstrumentStateDefaultBendRange = 12;
constexpr int32_t kInstrumentStateDefaultBendSteps = 64;

bool hasInteger(const picojson::value& object, const char* key) {
    const picojson::value* member = Halvern::jsonMember(object, key);
    return member != nullptr && member->is<int64_t>();
}

bool hasArray(const picojson::value& object, const char* key) {
    const picojson::value* member = Halvern::jsonMember(object, key);
    return member != nullptr && member->is<picojson::array>();
}

// Integers of a document are taken as 32-bit integers (the low 32 bits).
int32_t integer32(const picojson::value& object, const char* key) {
    return static_cast<int32_t>(static_cast<uint32_t>(Halvern::jsonMember(object, key)->get<int64_t>()));
}

std::string text(const picojson::value& object, const char* key) {
    return Halvern::jsonHasString(object, key) ? Halvern::jsonMember(object, key)->get<std::string>() : std::string();
}

// The preset name without the characters a file name cannot hold.
std::string withoutUnsafeCharacters(const std::string& name) {
    std::string out;
    for (char c : name)
        if (std::string_view("/\\:*?\"<>").find(c) == std::string_view::npos)
            out.push_back(c);
    return out;
}

// A document written by a newer version of the product may hold what this one does not know
// (modules, keys, parameters): that is left out as it is read and is missing from the next
// save. One log line says so, naming both versions.
void logNewerVersion(const picojson::value& document, const Halvern::PluginDescription* description) {
    const int64_t ownVersion = description != nullptr ? description->getVendorVersion() : 1;
    const int64_t ownFormat = description != nullptr ? description->getPatchFormatVersion() : 1;
    const picojson::value* version = Halvern::jsonMember(document, "pluginVersion");
    const picojson::value* format = Halvern::jsonMember(document, "patchFormatVersion");
    const int64_t written = version != nullptr && version->is<int64_t>() ? version->get<int64_t>() : ownVersion;
    const int64_t writtenFormat = format != nullptr && format->is<int64_t>() ? format->get<int64_t>() : ownFormat;
    if (written <= ownVersion && writtenFormat <= ownFormat)
        return;
    Halvern::logProblem(Halvern::currentLogSubject("instrument state"),
                        "written by a newer version (version " + std::to_string(written) + ", patch format " +
                            std::to_string(writtenFormat) + "; this is version " + std::to_string(ownVersion) +
                            ", patch format " + std::to_string(ownFormat) +
                            "): what this version does not know is left out and will not be in the next save");
}

// The engine parameter values a document saved: its "hostValues" (full documents) or "params"
// (parameter documents) list, one number per parameter; NaN where it holds none.
std::vector<float> savedEngineValues(const picojson::value& document, const char* key, int32_t count) {
    std::vector<float> values(static_cast<size_t>(std::max(count, 0)), std::nanf(""));
    const picojson::value* list = Halvern::jsonMember(document, key);
    if (list == nullptr || !list->is<picojson::array>())
        return values;
    const picojson::array& numbers = list->get<picojson::array>();
    for (size_t i = 0; i < values.size() && i < numbers.size(); ++i)
        if (numbers[i].is<double>())
            values[i] = static_cast<float>(numbers[i].get<double>());
    return values;
}

DvkProject* fullProject(ProjectServices* project) {
    return dynamic_cast<DvkProject*>(project);
}

} // namespace

Halvern::Configuration* DvkInstrument::configuration() const noexcept {
    Halvern::IPluginInstance* instance = pluginEvents != nullptr ? pluginEvents->getInstance() : nullptr;
    return instance != nullptr ? instance->getConfiguration() : nullptr;
}

// Queued work runs scripts and touches the editor: only the main thread may run it. A state
// asked for on another thread (a host saving its project from a worker) writes what is there.
void DvkInstrument::runQueuedMainThreadWork(bool withMessageRing) noexcept {
    Halvern::IPluginInstance* instance = pluginEvents != nullptr ? pluginEvents->getInstance() : nullptr;
    if (instance == nullptr || !Halvern::isMainThread())
        return;
    try {
        if (withMessageRing)
            if (Halvern::IPluginInstance::MainQueue* ring = instance->getToMainThreadQueue())
                ring->drain();
        if (Halvern::UiThreadRunner* runner = instance->getUiThreadRunner())
            runner->runAllNow();
    } catch (...) {
        // Queued work that fails must not stop a save or a load.
    }
}

// ---- template test ------------------------------------------------------------------------------

bool DvkInstrument::isCompatibleTemplate(const std::string& version) const {
    if (description == nullptr)
        return true;
    const picojson::value& list = description->getValue("compatibleTemplateVersions");
    if (!list.is<picojson::array>())
        return true;
    for (const picojson::value& element : list.get<picojson::array>())
        if (element.is<std::string>() && element.get<std::string>() == version)
            return true;
    return false;
}

// ---- writer -------------------------------------------------------------------------------------

void DvkInstrument::getState(picojson::value& value) {
    runQueuedMainThreadWork(true);
    if (pluginEvents != nullptr)
        pluginEvents->stateBusy.raise(true);
    const bool parametersOnly = description != nullptr && description->getBool("savePresetsAsParameters", false);
    try {
        writeDocument(value, parametersOnly);
    } catch (...) {
        if (pluginEvents != nullptr)
            pluginEvents->stateBusy.raise(false);
        throw;
    }
    if (pluginEvents != nullptr)
        pluginEvents->stateBusy.raise(false);
}

void DvkInstrument::writeDocument(picojson::value& document, bool parametersOnly) {
    if (!document.is<picojson::object>())
        document = picojson::value(picojson::object());
    if (!loaded)
        return;
    getProgramState(document, false);
    picojson::object& members = document.get<picojson::object>();
    members["uid"] = picojson::value(getUid());
    const int64_t vendorVersion = description != nullptr ? description->getVendorVersion() : 1;
    const int64_t patchFormat = description != nullptr ? description->getPatchFormatVersion() : 1;
    members["pluginVersion"] = picojson::value(vendorVersion);
    members["patchFormatVersion"] = picojson::value(patchFormat);
    members["templateVersion"] = picojson::value(templateVersion);
    members["sourceProject"] = picojson::value(description != nullptr ? description->getVstId() : std::string());

    // The engine parameters' values as the host set them (also those of parameters whose module
    // this patch lacks): a read gives each back bit for bit where the modules agree with it.
    if (!parametersOnly && engineParameters != nullptr) {
        picojson::array values;
        const int32_t n = engineParameters->getNumEngineParameters();
        for (int32_t i = 0; i < n; ++i)
            values.emplace_back(static_cast<double>(engineParameters->getSavedEngineParameter(i)));
        members["hostValues"] = picojson::value(std::move(values));
    }

    if (parametersOnly) {
        picojson::array params;
        if (engineParameters != nullptr) {
            const int32_t n = engineParameters->getNumEngineParameters();
            for (int32_t i = 0; i < n; ++i)
                params.emplace_back(static_cast<double>(engineParameters->getEngineParameter(i)));
        }
        members["params"] = picojson::value(std::move(params));
        const picojson::value* panels = description != nullptr ? &description->getValue("saveSettingsForPanels") : nullptr;
        if (panels != nullptr && panels->is<picojson::array>()) {
            picojson::array extra;
            for (const picojson::value& element : panels->get<picojson::array>()) {
                if (!element.is<std::string>())
                    continue;
                auto* module = dynamic_cast<DvkPlugin*>(moduleRegistry.find(element.get<std::string>()));
                if (module == nullptr || module->getSettings() == nullptr)
                    continue;
                picojson::value settings{picojson::object()};
                module->getSettings()->getState(settings);
                picojson::object entry;
                entry["uid"] = element;
                entry["settings"] = std::move(settings);
                extra.emplace_back(std::move(entry));
            }
            members["extraSettings"] = picojson::value(std::move(extra));
        }
        return;
    }

    members["pitchBendRangeUp"] = picojson::value(static_cast<int64_t>(bendUp));
    members["pitchBendRangeDown"] = picojson::value(static_cast<int64_t>(bendDown));
    members["pitchBendSmoothSteps"] = picojson::value(static_cast<int64_t>(bendSteps));
    members["stash"] = picojson::value(stash);
    picojson::value part;
    layers.getState(part);
    members["layers"] = std::move(part);
    effects.getState(part);  // {"a": [...]}
    members["fxs"] = std::move(part);
    modulators.getState(part);
    members["mods"] = std::move(part);
    midiPlayers.getState(part);
    members["midiPlayers"] = std::move(part);
    utilities.getState(part);
    members["utilities"] = std::move(part);
    picojson::array tagList;
    for (const std::string& tag : tags)
        tagList.emplace_back(tag);
    members["tags"] = picojson::value(std::move(tagList));
    if (!comments.empty())
        members["comments"] = picojson::value(comments);
    picojson::value scale{picojson::object()};
    tuning.getState(scale);
    members["tuningScale"] = std::move(scale);
}

// ---- readers ------------------------------------------------------------------------------------

void DvkInstrument::jonParseError(const std::string& message) {
    Halvern::messageBox("Error", ("This preset could not be read: " + message).c_str(), 1, false);
}

bool DvkInstrument::setState(const picojson::value& value) {
    // A document that is not an object is refused before anything changes.
    if (!value.is<picojson::object>())
        return false;
    // The wavetable sets playing now stay until the state is applied, so oscillators of the new
    // state that ask for the same tables share them instead of building them again.
    const Osc::WavetableSetCache::Retain keepTables(Osc::WavetableSetCache::getInstance());
    readingState = true;
    ++presetChangeCount;
    struct ReadingMark {
        bool& flag;
        ~ReadingMark() { flag = false; }
    } mark{readingState};

    if (Halvern::IPluginInstance* instance = pluginEvents != nullptr ? pluginEvents->getInstance() : nullptr)
        if (Halvern::UiThreadRunner* runner = instance->getUiThreadRunner()) {
            try {
                runner->runAllNow();
            } catch (...) {
            }
        }

    if (Halvern::jsonMember(value, "internalPresetPath") != nullptr) {
        // A content path that is not a text names no preset.
        if (!Halvern::jsonHasString(value, "internalPresetPath"))
            return false;
        const std::string path = Halvern::jsonMember(value, "internalPresetPath")->get<std::string>();
        readingState = false;
        return loadInternalPreset(path);
    }

    if (Halvern::jsonHasString(value, "path") &&
        !PluginFactory::isInstrumentTypeId(Halvern::jsonMember(value, "path")->get<std::string>()))
        return false;

    // A "layers" member that is not a list is a damaged document, refused before anything is
    // cleared: read on, it would leave an instrument without its layers in place of the patch.
    if (Halvern::jsonMember(value, "layers") != nullptr && !hasArray(value, "layers"))
        return false;

    // A full document is this instrument's only under the instrument's id: the framework base
    // reads the program state of no other. Any other object (an empty one, one of another
    // kind, another module's state) would clear the patch and put nothing in its place, so it
    // is refused before anything changes, and the caller's "the current state is kept" holds.
    const bool parametersForm = hasArray(value, "params");
    if (!parametersForm && !(Halvern::jsonHasString(value, "uid") && text(value, "uid") == kInstrumentUid))
        return false;
    internalPresetPath.clear();
    logNewerVersion(value, description);

    if (parametersForm) {
        suspendProcessing();
        try {
            if (pluginEvents != nullptr)
                pluginEvents->presetLoaded.raise();
            readParametersDocument(value);
            if (pluginEvents != nullptr)
                pluginEvents->presetLoaded.raise();
        } catch (...) {
            resumeProcessing();
            throw;
        }
        resumeProcessing();
        return true;
    }

    // The template test runs before the instrument is cleared, so a refused document leaves
    // the patch as it was.
    const std::string version = Halvern::jsonHasString(value, "templateVersion") ? text(value, "templateVersion") : "0";
    if (!isCompatibleTemplate(version)) {
        Halvern::messageBox("Error", "This preset is not compatible with this plugin version", 1, false);
        return false;
    }

    // The patch as it was: put back when the document turns out to be damaged while it is read.
    picojson::value previous{picojson::object()};
    if (loaded)
        writeDocument(previous, false);

    if (engineParameters != nullptr)
        engineParameters->dropParameterTargets();
    if (pluginEvents != nullptr) {
        pluginEvents->stateBusy.raise(true);
        pluginEvents->presetLoaded.raise();
    }
    if (Halvern::IPluginInstance* instance = pluginEvents != nullptr ? pluginEvents->getInstance() : nullptr)
        if (Halvern::IPluginInstance::MainQueue* ring = instance->getToMainThreadQueue())
            ring->drain();
    clearModules(true);
    suspendProcessing();
    stopAllModuleVoices();
    bool result = false;
    std::string failure;
    try {
        result = readDocument(value, pluginEvents);
    } catch (const std::exception& error) {
        failure = error.what();
    } catch (...) {
        failure = "unknown error";
    }
    // A read that fails, by throwing or by answering false, puts the patch as it was back, so
    // that a refused document never leaves a cleared instrument behind.
    const bool failed = !failure.empty() || !result;
    if (failed && previous.is<picojson::object>() && !previous.get<picojson::object>().empty()) {
        try {
            readDocument(previous, nullptr);
        } catch (...) {
            clearModules(false);
        }
    } else if (failed) {
        clearModules(false);
    }
    resumeProcessing();
    postInstrumentChangedEvent(false);
    if (pluginEvents != nullptr) {
        pluginEvents->presetLoaded.raise();
        pluginEvents->stateBusy.raise(false);
    }
    if (!failure.empty()) {
        Halvern::messageBox("Error", ("This preset could not be loaded: " + failure).c_str(), 1, false);
        return false;
    }
    return result;
}

bool DvkInstrument::readDocument(const picojson::value& document, PluginEvents* hub) {
    const std::string version =
        Halvern::jsonHasString(document, "templateVersion") ? text(document, "templateVersion") : "0";
    if (!isCompatibleTemplate(version)) {
        Halvern::messageBox("Error", "This preset is not compatible with this plugin version", 1, false);
        return false;
    }
    templateVersion = version;

    const bool changedWasEnabled = pluginEvents != nullptr && pluginEvents->instrumentChanged.isEnabled();
    if (pluginEvents != nullptr)
        pluginEvents->instrumentChanged.setEnabled(false);
    struct RestoreChanged {
        PluginEvents* events;
        bool enabled;
        ~RestoreChanged() {
            if (events != nullptr)
                events->instrumentChanged.setEnabled(enabled);
        }
    } restoreChanged{pluginEvents, changedWasEnabled};

    // While the racks are rebuilt the tick leaves the global racks' modules alone.
    setRacksLoading(true);
    struct ClearLoading {
        DvkInstrument& owner;
        ~ClearLoading() { owner.setRacksLoading(false); }
    } clearLoading{*this};

    noLayerTicked = false;
    soloLayer.store(nullptr);
    while (soloReaders.load() != 0)
        Halvern::pauseProcessor();
    soloCount.store(0);
    linkReservation = 0;
    emptyRack(layers);
    emptyRack(effects);
    emptyRack(modulators);
    emptyRack(midiPlayers);
    emptyRack(utilities);

    // The registry keeps only the instrument, under its fixed id.
    std::vector<std::string> stale;
    for (const auto& entry : moduleRegistry.getEntries())
        if (entry.second != this)
            stale.push_back(entry.first);
    for (const std::string& key : stale)
        moduleRegistry.remove(key);
    if (getUid() != kInstrumentUid)
        replaceUid(kInstrumentUid, this);

    stash = text(document, "stash");
    currentPresetSourceProject = text(document, "sourceProject");

    auto place = [this](DvkPlugin* module) { module->setInstrument(this); };
    if (hasArray(document, "mods")) {
        modulators.setState(*Halvern::jsonMember(document, "mods"));
        modulators.forEachChild(place);
    }
    if (hasArray(document, "midiPlayers")) {
        midiPlayers.setState(*Halvern::jsonMember(document, "midiPlayers"));
        midiPlayers.forEachChild(place);
    }
    if (hasArray(document, "utilities")) {
        utilities.setState(*Halvern::jsonMember(document, "utilities"));
        utilities.forEachChild(place);
    }
    if (const picojson::value* fxs = Halvern::jsonMember(document, "fxs")) {
        effects.setState(*fxs);
        effects.forEachChild(place);
    }
    if (hasArray(document, "fxBuses")) {
        const picojson::array& buses = Halvern::jsonMember(document, "fxBuses")->get<picojson::array>();
        for (size_t i = 0; i < buses.size(); ++i) {
            const std::string name = "Bus" + std::to_string(i + 1);
            // Made by the rack (started, its kind's processing level, its display name as its
            // instance name) and put first.
            DvkEffect* effect = effects.addPluginToFront("@FxBus", name);
            if (auto* bus = dynamic_cast<EffectsBus*>(effect)) {
                bus->setInstrument(this);
                bus->loadEffects(buses[i], name);
            }
        }
    }
    if (hasArray(document, "layers")) {
        layers.setState(*Halvern::jsonMember(document, "layers"));
        layers.forEachChild(place);
    }

    // The framework base: the program state, only for a document of this instrument's id.
    bool result = false;
    if (Halvern::jsonHasString(document, "uid") && text(document, "uid") == getUid())
        result = setProgramState(document, true);

    growLinkPoolForReadLinks();

    std::vector<DvkPlugin*> readModules;
    for (const auto& entry : moduleRegistry.getEntries())
        if (auto* module = dynamic_cast<DvkPlugin*>(entry.second);
            module != nullptr && entry.second != static_cast<Halvern::InternalPlugin*>(this))
            readModules.push_back(module);
    for (DvkPlugin* module : readModules)
        module->onInstrumentStateRead();

    for (int pass = 0; pass < 2; ++pass) {
        auto sync = [pass](DvkPlugin* module) { module->syncModulatedValues(pass != 0); };
        modulators.forEachChild(sync);
        midiPlayers.forEachChild(sync);
        utilities.forEachChild(sync);
        layers.forEachChild(sync);
        effects.forEachChild(sync);
    }

    if (!bendLocked)
        applyBendSettings(document);
    if (!tuningLocked) {
        const picojson::value* scale = Halvern::jsonMember(document, "tuningScale");
        if (scale != nullptr && scale->is<picojson::object>())
            tuning.setState(*scale);
        else
            tuning.setEqualTemperament();
    }

    const int32_t current = description != nullptr ? description->getPatchFormatVersion() : 1;
    const int32_t found = hasInteger(document, "patchFormatVersion") ? integer32(document, "patchFormatVersion") : 1;
    if (hub != nullptr)
        for (int32_t v = found + 1; found < current && v <= current && hub->instrumentDocumentRead.isEnabled(); ++v)
            hub->instrumentDocumentRead.raise(v);

    tags.clear();
    if (hasArray(document, "tags"))
        for (const picojson::value& tag : Halvern::jsonMember(document, "tags")->get<picojson::array>())
            if (tag.is<std::string>())
                tags.push_back(tag.get<std::string>());
    comments = text(document, "comments");
    setRacksLoading(false);

    if (!tuningLocked && hub != nullptr && hub->tuningChanged.isEnabled())
        hub->tuningChanged.raise(this);
    settleOutputSmoothers();
    loaded = true;
    forceFullTick = true;
    if (engineParameters != nullptr) {
        engineParameters->keepSavedEngineParameters(
            savedEngineValues(document, "hostValues", engineParameters->getNumEngineParameters()));
        engineParameters->rebindParameterTargets();
    }
    return result;
}

void DvkInstrument::applyBendSettings(const picojson::value& document) {
    auto range = [&](const char* own, int32_t fallback) {
        if (hasInteger(document, own))
            return integer32(document, own);
        if (hasInteger(document, "pitchBendRange"))
            return integer32(document, "pitchBendRange");
        return fallback;
    };
    auto describedRange = [this](const char* own) -> int32_t {
        if (description == nullptr)
            return kInstrumentStateDefaultBendRange;
        return static_cast<int32_t>(
            description->getInteger(own, description->getInteger("pitchBendRange", kInstrumentStateDefaultBendRange)));
    };
    bendUp = range("pitchBendRangeUp", describedRange("pitchBendRangeUp"));
    bendDown = range("pitchBendRangeDown", describedRange("pitchBendRangeDown"));
    bendSteps = hasInteger(document, "pitchBendSmoothSteps") ? integer32(document, "pitchBendSmoothSteps")
                                                             : kInstrumentStateDefaultBendSteps;
    bendStepsInverse = bendSteps != 0 ? 1.0f / static_cast<float>(bendSteps) : 0.0f;
    if (Halvern::Configuration* config = configuration()) {
        config->setInt("bendUp", bendUp);
        config->setInt("bendDown", bendDown);
        config->setInt("bendSteps", bendSteps);
    }
}

void DvkInstrument::settleOutputSmoothers() noexcept {
    // The stage's gains, transpose and wet level come from the parameters as they stand: a value
    // that a new instance or a state holds from the start is never reported as a change.
    for (int32_t index : {kLevel, kPan, kTranspose, kWet})
        onParameterChanged(index, getParameter(index));
    const float rate = getSampleRate() > 0.0f ? getSampleRate() : 44100.0f;
    const float c = std::exp(-2.0f * 3.14159265f / (rate * 0.02f));
    // The gains settle on the current level and pan gains, not on the targets of the last block
    // (stale after a change that no block has rendered yet).
    gainLeft.target = levelGain * panGainLeft;
    gainRight.target = levelGain * panGainRight;
    for (SmoothedValue* gain : {&gainLeft, &gainRight}) {
        gain->coefficient = c;
        gain->current = gain->target;
        gain->settled = true;
    }
    if (!isSynth) {
        wet.coefficient = c;
        wet.current = wet.target;
        wet.settled = true;
    }
}

void DvkInstrument::growLinkPoolForReadLinks() {
    const int64_t polyphony = project != nullptr ? project->getMaxPolyphony() : 0;
    // Grown by (polyphony + 4) records per link read, up to the bound of the description's pool
    // size: a damaged or hostile document, whose link count is multiplied here, cannot make the
    // read allocate without end. Links beyond the records go without a voice's link.
    const int64_t need = std::min<int64_t>((polyphony + 4) * linkReservation, kMaxLinkPoolSize);
    if (need > static_cast<int64_t>(linkPoolCapacity)) {
        linkPool.grow(static_cast<size_t>(need) - linkPoolCapacity);
        linkPoolCapacity = static_cast<size_t>(need);
    }
    linkReservation = 0;
}

void DvkInstrument::readParametersDocument(const picojson::value& document) {
    if (Halvern::IPluginInstance* instance = pluginEvents != nullptr ? pluginEvents->getInstance() : nullptr)
        if (Halvern::IPluginInstance::MainQueue* ring = instance->getToMainThreadQueue())
            ring->drain();
    if (description != nullptr && description->getBool("reloadInitialTemplateWhenReceivingPreset", false))
        loadInitialPreset();
    if (engineParameters != nullptr) {
        const picojson::array& params = Halvern::jsonMember(document, "params")->get<picojson::array>();
        const int32_t n = std::max(engineParameters->getNumEngineParameters(), 0);
        const size_t m = params.size();
        for (int32_t i = 0; i < n; ++i) {
            const auto index = static_cast<size_t>(i);
            if (index < m) {
                // A value that is not a number leaves its parameter alone.
                if (params[index].is<double>())
                    engineParameters->setEngineParameter(i, static_cast<float>(params[index].get<double>()));
            } else {
                engineParameters->setEngineParameter(i, engineParameters->getEngineParameterDefault(i));
            }
        }
    }
    if (hasArray(document, "extraSettings")) {
        for (const picojson::value& element : Halvern::jsonMember(document, "extraSettings")->get<picojson::array>()) {
            if (!Halvern::jsonHasString(element, "uid"))
                continue;
            auto* module = dynamic_cast<DvkPlugin*>(moduleRegistry.find(text(element, "uid")));
            const picojson::value* settings = Halvern::jsonMember(element, "settings");
            if (module != nullptr && module != static_cast<Halvern::InternalPlugin*>(this) &&
                module->getSettings() != nullptr && settings != nullptr)
                module->applyCheckedSettings(*settings);
        }
    }
    settleOutputSmoothers();
    loaded = true;
    forceFullTick = true;
    if (engineParameters != nullptr) {
        engineParameters->clearParameterChanges();
        engineParameters->keepSavedEngineParameters(
            savedEngineValues(document, "params", engineParameters->getNumEngineParameters()));
    }
    std::vector<DvkPlugin*> modules;
    for (const auto& entry : moduleRegistry.getEntries())
        if (auto* module = dynamic_cast<DvkPlugin*>(entry.second))
            modules.push_back(module);
    // Every voice clears its state (active or pooled, none freed: a layer-wide or global
    // module's one shared voice keeps running), then one tick takes the new values.
    for (DvkPlugin* module : modules)
        module->resetVoices();
    tick();
}

// ---- presets ------------------------------------------------------------------------------------

SampleFileContent* DvkInstrument::getPresetContent() const noexcept {
    const DvkProject* full = dynamic_cast<const DvkProject*>(project);
    return full != nullptr ? full->getSampleContentOf(currentContent) : nullptr;
}

bool DvkInstrument::loadInternalPreset(const std::string& contentPath) {
    DvkProject* full = fullProject(project);
    if (full == nullptr)
        return false;
    std::string path = contentPath;
    DvkExpansion* content = full->getExpansionForPath(path);
    if (content == nullptr || !loadPreset(path, content, false))
        return false;
    internalPresetPath = contentPath;
    return true;
}

bool DvkInstrument::loadPreset(const std::string& path, DvkExpansion* content, bool fromStore) {
    std::string stateText;
    if (!fromStore) {
        std::string file = "presets/" + path;
        std::replace(file.begin(), file.end(), '\\', '/');
        if (content != nullptr)
            stateText = content->readFile(file);
        currentPresetFile = path;
    } else {
        if (Halvern::Configuration* config = configuration())
            stateText = config->getString(path + ".state", "");
        currentPresetFile = withoutUnsafeCharacters(getPresetName()) + ".dvkp";
    }
    currentContent = content;
    const std::string subject = fromStore ? "stored preset \"" + path + "\"" : "presets/" + path;
    if (stateText.empty()) {
        Halvern::logProblem(subject, content == nullptr && !fromStore ? "no content to read it from"
                                                                      : "missing or empty; the sound is kept");
        return false;
    }
    Halvern::ScopedLogSubject reading(subject);
    if (Halvern::Serializable::setState(stateText))
        return true;
    Halvern::logProblem(subject, Halvern::stateTextProblem(stateText) + "; the sound is kept");
    return false;
}

bool DvkInstrument::savePreset() {
    const bool compressed = description != nullptr && description->useCompression();
    const std::string stateText = getStateText(compressed);
    const std::string name = withoutUnsafeCharacters(getPresetName());
    currentPresetFile = name + ".dvkp";
    DvkProject* full = fullProject(project);
    return full != nullptr && full->saveUserPreset(name, stateText, false);
}

bool DvkInstrument::saveParamsState() {
    picojson::value document{picojson::object()};
    writeDocument(document, true);
    const bool compressed = description != nullptr && description->useCompression();
    DvkProject* full = fullProject(project);
    if (full == nullptr)
        return false;
    DvkExpansion* content = full->getUserContent();
    if (content == nullptr || content->getFileSystem() == nullptr)
        content = full->getExpansion(0);
    return content != nullptr && content->savePreset(withoutUnsafeCharacters(getPresetName()) + "-params",
                                                     Halvern::Serializable::toText(document, compressed), false);
}

} // namespace Dvk
