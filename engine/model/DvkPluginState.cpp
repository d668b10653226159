// The saved state of a module (Dvk::DvkPlugin): the members the module base adds to the object
// of Halvern::InternalPlugin, how they are read back, the conversion of parameter arrays saved
// with another number of base parameters, and the renaming of uids inside a copied state.
//
// Members whose JSON type differs from the one expected are treated as absent. A value that the
// module cannot take at all (not an object, or a full state without a string "uid") is refused
// before anything of the module changes.

#include <fmt/format.h>

#include <atomic>
#include <map>
#include <stdexcept>

#include "engine/model/DvkPlugin.h"
#include "engine/model/ModuleEvents.h"
#include "engine/project/SettingsCheck.h"
#include "framework/core/EventHub.h"
#include "framework/core/JsonHelpers.h"
#include "framework/core/LogLines.h"
#include "framework/core/UiThreadRunner.h"

namespace Dvk {

namespace {

// Restores a flag when the scope ends, also through an exception.
class FlagScope {
public:
    explicit FlagScope(bool& flag) : flag(flag), previous(flag) { flag = true; }
    ~FlagScope() { flag = previous; }
    FlagScope(const FlagScope&) = delete;
    FlagScope& operator=(const FlagScope&) = delete;

private:
    bool& flag;
    bool previous;
};

const picojson::value* memberOfKind(const picojson::value& object, const std::string& key,
                                    Halvern::JsonKind kind) {
    const picojson::value* member = Halvern::jsonMember(object, key);
    return member != nullptr && Halvern::jsonKind(*member) == kind ? member : nullptr;
}

const std::string* stringMember(const picojson::value& object, const std::string& key) {
    const picojson::value* member = memberOfKind(object, key, Halvern::JsonKind::String);
    return member != nullptr ? &member->get<std::string>() : nullptr;
}

bool integerMember(const picojson::value& object, const std::string& key, int64_t& out) {
    const picojson::value* member = Halvern::jsonMember(object, key);
    return member != nullptr && Halvern::jsonIsNumber(*member) && Halvern::jsonReadInt64(*member, out);
}

// "_12_Filter" -> "Filter"; any other text unchanged (also "_12" without a second "_").
std::string withoutUidPrefix(const std::string& text) {
    if (text.size() < 3 || text[0] != '_')
        return text;
    size_t i = 1;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9')
        ++i;
    if (i == 1 || i >= text.size() || text[i] != '_')
        return text;
    return text.substr(i + 1);
}

// Counter for modules renamed outside an instrument (tools, tests).
std::atomic<int64_t> standaloneUidCounter{0};

} // namespace

// ---- writing --------------------------------------------------------------------------------

void DvkPlugin::getState(picojson::value& value) {
    Halvern::InternalPlugin::getState(value);
    picojson::object& members = value.get<picojson::object>();
    members["isSealed"] = picojson::value(sealed);
    members["processingLevel"] = picojson::value(static_cast<int64_t>(getProcessingLevel()));
    if (ownTimeDivisions != nullptr) {
        picojson::array divisions;
        ownTimeDivisions->writeState(divisions);
        members["timeDivManager"] = picojson::value(std::move(divisions));
    }
}

void DvkPlugin::getProgramState(picojson::value& object, bool forState) {
    Halvern::InternalPlugin::getProgramState(object, forState);
    picojson::object& members = object.get<picojson::object>();
    const DvkPluginInfo& info = getPluginInfo();
    if (info.panelVersion != 0)
        members["panelVersion"] = picojson::value(info.panelVersion);
    if (presetParametersIndex != -1)
        members["currentPresetParameters"] = picojson::value(static_cast<int64_t>(presetParametersIndex));
    if (settings != nullptr) {
        picojson::value settingsState{picojson::object()};
        try {
            settings->getState(settingsState);
        } catch (const std::overflow_error&) {
            // The write backstop: a value that is not a finite number cannot be written as
            // JSON. The settings are saved with the values written before it (the reader
            // gives the rest their defaults) rather than the whole state failing and the
            // host receiving an empty chunk. Values pass the settings check when they are
            // read, so this is reached only by a value a module derived itself.
            Halvern::logProblem(Halvern::currentLogSubject(getUid()),
                                fmt::format("a setting of {} ({}) is not a finite number; its settings are saved "
                                            "without it and the values after it",
                                            getUid(), getTypeId()));
        }
        members["pluginSettings"] = std::move(settingsState);
    }
    if (DvkPlugin* feedback = getCustomFeedbackPlugin()) {
        picojson::value feedbackState{picojson::object()};
        feedback->getState(feedbackState);
        members["customFeedbackPlugin"] = std::move(feedbackState);
    }
    if (!stash.empty())
        members["stash"] = picojson::value(stash);
}

// ---- reading --------------------------------------------------------------------------------

bool DvkPlugin::setState(const picojson::value& value) {
    if (!Halvern::jsonHasString(value, "uid"))
        return false;
    FlagScope loading(loadingState);

    if (const picojson::value* divisions = memberOfKind(value, "timeDivManager", Halvern::JsonKind::Array)) {
        auto own = std::make_unique<TempoSyncDivisionsManager>();
        own->setState(divisions->get<picojson::array>());
        ownTimeDivisions = std::move(own);
    } else {
        ownTimeDivisions.reset();
    }

    const bool result = Halvern::InternalPlugin::setState(value);

    const picojson::value* sealedMember = memberOfKind(value, "isSealed", Halvern::JsonKind::Boolean);
    sealed = sealedMember != nullptr && sealedMember->get<bool>();

    int64_t level = 0;
    setProcessingLevelRaw(integerMember(value, "processingLevel", level)
                              ? static_cast<uint8_t>(level & 0xFF)
                              : getDefaultProcessingLevel());
    return result;
}

bool DvkPlugin::setProgramState(const picojson::value& value, bool fullState) {
    if (!value.is<picojson::object>())
        return false;
    FlagScope loading(loadingState);
    const DvkPluginInfo& info = getPluginInfo();

    const std::string* stashText = stringMember(value, "stash");
    stash = stashText != nullptr ? *stashText : std::string();

    int64_t panelVersion = 0;
    integerMember(value, "panelVersion", panelVersion);
    if (panelVersion > info.panelVersion) {
        if (ModuleEvents* events = moduleEvents())
            events->panelUpdateRequired(getDisplayName());
    }

    setCustomFeedbackPlugin(nullptr);
    if (const picojson::value* feedbackState =
            memberOfKind(value, "customFeedbackPlugin", Halvern::JsonKind::Object);
        feedbackState != nullptr && instrument != nullptr) {
        const std::string* path = stringMember(*feedbackState, "path");
        const std::string* uid = stringMember(*feedbackState, "uid");
        DvkPlugin* created = instrument->createEffectModule(path != nullptr ? *path : std::string(),
                                                            uid != nullptr ? *uid : std::string());
        if (created != nullptr) {
            setCustomFeedbackPlugin(created);
            created->setState(*feedbackState);
            ProcessingHold hold(instrument);
            restartFeedbackVoices();
        } else {
            Halvern::logProblem(Halvern::currentLogSubject("module state"),
                                fmt::format("unknown feedback module \"{}\" of module \"{}\" (uid \"{}\") left "
                                            "out; the next save will not hold it",
                                            path != nullptr ? *path : std::string(), getTypeId(), getUid()));
        }
    }

    const float bypassSwitch = getParameter(0);

    int64_t presetIndex = -1;
    presetParametersIndex = integerMember(value, "currentPresetParameters", presetIndex)
                                ? static_cast<int32_t>(static_cast<uint32_t>(presetIndex & 0xFFFFFFFF))
                                : -1;

    if (settings != nullptr) {
        // Voices read the settings as plain values while they render: a module whose voices
        // exist takes its new settings with no block rendering (a whole-instrument load has
        // processing suspended already; the holds nest).
        ProcessingHold hold(getCurrentVoiceManager() != nullptr ? instrument : nullptr);
        const picojson::value* overrides =
            project != nullptr ? project->getOverrideSettings(getTypeId()) : nullptr;
        if (overrides != nullptr && overrides->is<picojson::null>())
            overrides = nullptr;
        const picojson::value* stored = memberOfKind(value, "pluginSettings", Halvern::JsonKind::Object);
        if (overrides != nullptr && stored == nullptr) {
            applyCheckedSettings(*overrides);
        } else if (overrides != nullptr) {
            picojson::value merged = *stored;
            // Only an object can be merged over the stored settings; anything else is ignored.
            if (overrides->is<picojson::object>())
                for (const auto& [key, member] : overrides->get<picojson::object>())
                    merged.get<picojson::object>()[key] = member;
            applyCheckedSettings(merged);
        } else if (stored == nullptr) {
            settings->reset();
        } else {
            applyCheckedSettings(*stored);
        }
    }

    // A saved state holds the module's values; without them (a damaged key, a list of another
    // kind) every value keeps the one it had, which for a module the state created is its
    // default. Said once, since the sound differs from the one saved.
    if (fullState && storesParametersInProgram() && getNumParameters() > 0 &&
        memberOfKind(value, "parameters", Halvern::JsonKind::Array) == nullptr)
        Halvern::logProblem(Halvern::currentLogSubject("module state"),
                            fmt::format("module \"{}\" (uid \"{}\") has no \"parameters\" list; its {} values are "
                                        "not read and keep the ones they had",
                                        getTypeId(), getUid(), getNumParameters()));

    const picojson::value* previousState = stateBeingApplied;
    stateBeingApplied = &value;
    bool result = false;
    try {
        result = Halvern::InternalPlugin::setProgramState(value, fullState);
    } catch (...) {
        stateBeingApplied = previousState;
        throw;
    }
    stateBeingApplied = previousState;

    // A program load never changes the bypass switch.
    if (!fullState)
        setParameter(0, bypassSwitch);

    if (settings != nullptr && getCurrentVoiceManager() != nullptr)
        notifySettingsChanged();

    // Script text stored with the state runs after the load, on the main thread, in the
    // engine's script context (the listener of this event), like every other script.
    if (const std::string* script = stringMember(value, "js"); script != nullptr && !script->empty()) {
        ModuleEvents* events = moduleEvents();
        Halvern::LocalEvents* hub = getEvents();
        Halvern::UiThreadRunner* runner = hub != nullptr ? hub->getUiThreadRunner() : nullptr;
        if (events != nullptr && runner != nullptr && events->scriptEvaluationRequested.hasSubscribers())
            runner->postEvent(events->scriptEvaluationRequested, true, *script);
    }

    {
        // The voices are reset while no block renders: a block frees and starts voices, and the
        // reset walks the active ones (main thread; the guard nests).
        ProcessingHold hold(instrument);
        resetVoices();
    }
    return result;
}

bool DvkPlugin::applyCheckedSettings(const picojson::value& value) {
    if (settings == nullptr)
        return false;
    picojson::value checked = value;
    checkSettingsValue(checked);
    return settings->setState(checked);
}

void DvkPlugin::checkSettingsValue(picojson::value& value) {
    if (settings == nullptr)
        return;
    // What the settings write now tells which keys hold numbers.
    picojson::value written{picojson::object()};
    try {
        settings->getState(written);
    } catch (const std::overflow_error&) {
        // a value that is no finite number: the keys written before it still tell their kinds
    }
    // The log names what is being read (a preset, a state chunk) and the module.
    const std::string reading = Halvern::currentLogSubject(std::string());
    checkSettings(value, getTypeId(), reading.empty() ? getUid() : reading + ", " + getUid(), &written);
}

void DvkPlugin::setParameterValues(const picojson::value& values) {
    static const picojson::value noState;
    setParameterValues(values, stateBeingApplied != nullptr ? *stateBeingApplied : noState);
}

void DvkPlugin::setParameterValues(const picojson::value& values, const picojson::value& state) {
    if (!values.is<picojson::array>())
        return;
    size_t applied = 0;
    if (needsParameterConversion(state)) {
        picojson::value converted = values;
        convertParameterValues(converted, state);
        Halvern::InternalPlugin::setParameterValues(converted);
        applied = converted.get<picojson::array>().size();
    } else {
        Halvern::InternalPlugin::setParameterValues(values);
        applied = values.get<picojson::array>().size();
    }
    const int32_t first = static_cast<int32_t>(std::min<size_t>(applied, kMaxParameters));
    for (int32_t i = first; i < getNumParameters(); ++i)
        setParameter(i, getParameterDefault(i));
}

bool DvkPlugin::needsParameterConversion(const picojson::value& state) const {
    int64_t count = 0;
    return integerMember(state, "ncpp", count) && count != kNumBaseParameters;
}

void DvkPlugin::convertParameterValues(picojson::value& values, const picojson::value& state) const {
    int64_t count = 0;
    if (!values.is<picojson::array>() || !integerMember(state, "ncpp", count))
        return;
    // Only counts from 0 to 3 base parameters ever existed; anything else is left unconverted
    // (a wild count must not make the array grow without bound).
    if (count < 0 || count >= kNumBaseParameters)
        return;
    picojson::array& elements = values.get<picojson::array>();
    const size_t at = std::min(static_cast<size_t>(count), elements.size());
    elements.insert(elements.begin() + static_cast<std::ptrdiff_t>(at),
                    static_cast<size_t>(kNumBaseParameters - count), picojson::value("-"));
}

void DvkPlugin::updateUids(picojson::value& state, std::string prefix) const {
    if (prefix.empty()) {
        const int64_t counter =
            instrument != nullptr ? instrument->nextUidCounter() : ++standaloneUidCounter;
        prefix = fmt::format("_{}_", counter);
    }
    std::map<std::string, std::string> renamed;
    const std::string* self = stringMember(state, "self");
    if (self == nullptr)
        self = stringMember(state, "uid");
    if (self != nullptr && !self->empty())
        renamed[*self] = getUid();

    Halvern::Serializable::updateValueForKeys(state, {"uid", "mainEnv"}, [&](std::string& text) {
        const auto found = renamed.find(text);
        if (found != renamed.end()) {
            text = found->second;
            return;
        }
        std::string next = prefix + withoutUidPrefix(text);
        renamed.emplace(text, next);
        text = std::move(next);
    });
}

} // namespace Dvk
