/*
 * Free functions, each taking the Duktape context, the engine and the script's arguments, form the
 * bodies of the `plugin` members; registerPluginScriptApi at the end ties each one to its script
 * name. A call from a script arrives with the engine already resolved and goes on one of three
 * ways: straight to the engine, to its current instrument, project or configuration, or out as an
 * event on the PluginEvents hub. Nothing is cached here: the instrument, project and hub are asked
 * for again on every call and tested for null, because scripts can run before they exist. Members
 * that answer script objects push them on the Duktape stack instead of returning them.
 */
#include "engine/script/PluginScriptApi.h"

#include <fmt/format.h>
#include <picojson.h>

#include <cstdint>
#include <string>
#include <vector>

#include "engine/instrument/DvkInstrument.h"
#include "engine/instrument/DvkLayer.h"
#include "engine/model/PluginEvents.h"
#include "engine/model/DvkEffect.h"
#include "engine/model/DvkMidiPlayer.h"
#include "engine/model/DvkModulator.h"
#include "engine/model/DvkOsc.h"
#include "engine/model/DvkPlugin.h"
#include "engine/project/DvkExpansion.h"
#include "engine/project/DvkProject.h"
#include "engine/script/EngineVst.h"
#include "engine/script/InstrumentScriptApi.h"
#include "engine/script/ModuleScriptApi.h"
#include "engine/script/ScriptContextMembers.h"
#include "engine/script/ScriptObjectRegistry.h"
#include "framework/core/Configuration.h"
#include "framework/core/PluginDescription.h"

namespace Dvk {

namespace {

using E = EngineVst;

// ---- parameters -------------------------------------------------------------------------------

std::string pluginScriptApiGetParameterName(duk_context*, E& engine, int32_t index) {
    return engine.getEngineParameterName(index);
}

// The text is made for the value the caller passes; the parameter's current value is not read
// here, so a script can label a position before setting it.
std::string pluginScriptApiGetParameterDisplay(duk_context*, E& engine, int32_t index, float value) {
    return engine.getEngineParameterText(index, value);
}

int32_t getParameterNumSteps(duk_context*, E& engine, int32_t index) {
    // Answers -1 for an index outside the list before the engine is asked: with 10 parameters, 0
    // to 9 pass, while -1 and 10 answer -1.
    if (index < 0 || index >= engine.getNumEngineParameters())
        return -1;
    return engine.getParameterNumSteps(index);
}

float pluginScriptApiGetParameter(duk_context*, E& engine, int32_t index) {
    return engine.getParameter(index);
}

void pluginScriptApiSetParameter(duk_context*, E& engine, int32_t index, float value) {
    engine.setParameter(index, value);
}

void setParameterAutomated(duk_context*, E& engine, int32_t index, float value) {
    engine.setParameterAutomated(index, value);
}

void enableParameterAutomation(duk_context*, E& engine, int32_t index, bool enabled) {
    // The flag is written into the project's parameter definitions, so without a project the call
    // does nothing.
    DvkProject* project = engine.getProject();
    // The bound is the number of parameters the project defines, not the engine's own count that
    // getParameterNumSteps tests against. The null test must stay first, since the bound itself is
    // read through the project.
    if (project != nullptr && index >= 0 && index < project->getParametersDefinition().getNumParameters())
        project->getParametersDefinition().setCanBeAutomated(index, enabled);
}

// Reads through the engine, while enableParameterAutomation writes to the project's definitions; a
// change to where the flag is kept has to cover both paths.
bool isParameterAutomationEnabled(duk_context*, E& engine, int32_t index) {
    return engine.canParameterBeAutomated(index);
}

bool getWantParametersNotifications(duk_context*, E& engine) {
    return engine.getWantParametersNotifications();
}

void setWantParametersNotifications(duk_context*, E& engine, bool on) {
    engine.setWantParametersNotifications(on);
}

// ---- presets and the instrument's state ----------------------------------------------------------

std::string getProgramName(duk_context*, E& engine) {
    // Asked for on each call rather than kept, so a script that runs before the instrument exists
    // gets an empty name and a later call gets the real one.
    DvkInstrument* instrument = engine.getInstrument();
    return instrument != nullptr ? instrument->getPresetName() : std::string();
}

void setProgramName(duk_context*, E& engine, std::string name) {
    if (DvkInstrument* instrument = engine.getInstrument())
        instrument->setPresetName(name);
}

// Raises the expansion-preset event with the project's user content in the place of the expansion.
// Both the project and the hub are needed, and the script gets no result back.
void loadUserPreset(duk_context*, E& engine, std::string name) {
    DvkProject* project = engine.getProject();
    PluginEvents* hub = engine.getPluginEvents();
    if (project != nullptr && hub != nullptr)
        hub->loadExpansionPreset.raise(project->getUserContent(), name);
}

// Unlike loading, saving does not go through the hub from here: the engine is called directly.
void saveUserPreset(duk_context*, E& engine, std::string name) {
    engine.saveUserPresetNamed(name);
}

void loadQuickSlotPreset(duk_context*, E& engine, std::string slot) {
    if (PluginEvents* hub = engine.getPluginEvents())
        hub->loadQuickSlotPreset.raise(slot);
}

void saveQuickSlotPreset(duk_context*, E& engine, std::string slot) {
    if (PluginEvents* hub = engine.getPluginEvents())
        hub->saveQuickSlotPreset.raise(slot);
}

// The configuration's value under `key` as text: a string as it is, a number or a boolean as
// its JSON text (the bend ranges are stored as numbers); `fallback` otherwise.
std::string configurationText(E& engine, const std::string& key, const std::string& fallback) {
    const Halvern::Configuration* config = engine.getConfiguration();
    // The root is tested to be a JSON object before get is called, because picojson's get needs
    // the matching type. A missing configuration and a root of another type both end in the
    // fallback.
    if (config == nullptr || !config->getValue().is<picojson::object>())
        return fallback;
    const picojson::object& object = config->getValue().get<picojson::object>();
    // Looked up with find, so that asking for an unknown key leaves the configuration as it is and
    // ends in the fallback.
    const auto found = object.find(key);
    if (found == object.end())
        return fallback;
    const picojson::value& value = found->second;
    if (value.is<std::string>())
        return value.get<std::string>();
    if (value.is<bool>())
        return value.get<bool>() ? "true" : "false";
    // Integers are tested before doubles because picojson's is<double> is also true for a stored
    // integer. In the other order a large one, such as 9007199254740993, would pass through a
    // double and lose its last digit.
    if (value.is<int64_t>())
        return fmt::format("{}", value.get<int64_t>());
    // fmt's plain "{}" writes the shortest text that reads back as the same double and ignores the
    // locale, so 0.5 gives "0.5" and never "0,5".
    if (value.is<double>())
        return fmt::format("{}", value.get<double>());
    // Reached by a key that exists but holds null, an array or an object: the caller sees the same
    // answer as for a missing key.
    return fallback;
}

// The slot's name is itself the configuration key, so the answer is the value stored under it, or
// "" when the slot has none.
std::string getQuickSlotPresetName(duk_context*, E& engine, std::string slot) {
    return configurationText(engine, slot, "");
}

void randomizePreset(duk_context*, E& engine, std::string group, float amount) {
    if (PluginEvents* hub = engine.getPluginEvents())
        hub->randomizeParameters.raise(group, amount);
}

std::vector<std::string> pluginScriptApiGetTags(duk_context*, E& engine) {
    DvkInstrument* instrument = engine.getInstrument();
    return instrument != nullptr ? instrument->getTags() : std::vector<std::string>();
}

// The list arrives by value as this call's own copy, so it can be moved on to the instrument
// instead of being copied again.
void pluginScriptApiSetTags(duk_context*, E& engine, std::vector<std::string> tags) {
    if (DvkInstrument* instrument = engine.getInstrument())
        instrument->setTags(std::move(tags));
}

std::string pluginScriptApiGetStash(duk_context*, E& engine) {
    DvkInstrument* instrument = engine.getInstrument();
    return instrument != nullptr ? instrument->getStash() : std::string();
}

void pluginScriptApiSetStash(duk_context*, E& engine, std::string text) {
    if (DvkInstrument* instrument = engine.getInstrument())
        instrument->setStash(text);
}

// ---- configuration, description and engine settings -----------------------------------------------

std::string getConfigurationProperty(duk_context*, E& engine, std::string key, std::string fallback) {
    return configurationText(engine, key, fallback);
}

// The value is handed over as text even when it looks like a number. This function does not call
// save; a script that wants the file written calls writeConfiguration afterwards.
void setConfigurationProperty(duk_context*, E& engine, std::string key, std::string value) {
    if (Halvern::Configuration* config = engine.getConfiguration())
        config->setString(key, value);
}

void writeConfiguration(duk_context*, E& engine) {
    // A failed save shows the configuration's own alert; the script gets nothing.
    if (Halvern::Configuration* config = engine.getConfiguration())
        config->save();
}

std::string getPluginDescriptionProperty(duk_context*, E& engine, std::string key, std::string fallback) {
    const Halvern::PluginDescription* description = engine.getPluginDescription();
    return description != nullptr ? description->getString(key, fallback) : std::string();
}

std::string getInstallDirectory(duk_context*, E& engine) {
    return engine.getDataFolder();
}

std::string getVersion(duk_context*, E& engine) {
    return engine.getVersionText();
}

std::string getUpdateServer(duk_context*, E& engine) {
    DvkProject* project = engine.getProject();
    return project != nullptr ? project->getUpdateServer() : std::string();
}

// A constant that does not depend on the engine, which is why the parameter has no name.
bool getIsTessaform(duk_context*, E&) {
    return false;
}

int32_t getOversampling(duk_context*, E& engine) {
    return engine.getOversamplingExponent();
}

// No range is checked here: the number reaches the engine as the script gave it.
void setOversampling(duk_context*, E& engine, int32_t exponent) {
    engine.setOversampling(exponent);
}

int32_t getBendRangeUp(duk_context*, E& engine) {
    DvkInstrument* instrument = engine.getInstrument();
    return instrument != nullptr ? instrument->getBendUp() : 0;
}

void setBendRangeUp(duk_context*, E& engine, int32_t range) {
    if (DvkInstrument* instrument = engine.getInstrument())
        instrument->setBendUp(range);
}

int32_t getBendRangeDown(duk_context*, E& engine) {
    DvkInstrument* instrument = engine.getInstrument();
    return instrument != nullptr ? instrument->getBendDown() : 0;
}

void setBendRangeDown(duk_context*, E& engine, int32_t range) {
    if (DvkInstrument* instrument = engine.getInstrument())
        instrument->setBendDown(range);
}

// ---- modules, project and expansions ------------------------------------------------------------

ScriptPushedValue pluginScriptApiGetProject(duk_context* ctx, E& engine) {
    // The result is left on the Duktape stack by the push; the empty ScriptPushedValue returned
    // next carries no data of its own. Exactly one value must be pushed on each path.
    pushScriptObject(ctx, engine.getProject());
    return {};
}

ScriptPushedValue getInstrument(duk_context* ctx, E& engine) {
    pushInstrumentScriptObject(ctx, engine.getInstrument());
    return {};
}

// The instrument's module registered under exactly `uid` when it is a K; else null.
template <typename K>
ScriptPushedValue pluginScriptApiPushFound(duk_context* ctx, E& engine, std::string uid) {
    DvkInstrument* instrument = engine.getInstrument();
    // An unknown uid and a module of another kind end alike: dynamic_cast turns a null pointer, or
    // a module that is not a K, into null, so the script gets null in both cases. With K as
    // DvkPlugin any registered module passes.
    pushModuleScriptObject(ctx, instrument != nullptr ? dynamic_cast<K*>(instrument->getModuleRegistry().find(uid))
                                                      : nullptr);
    return {};
}

// The registry's uids in key order: with a leading "*" those at least as long as the pattern
// (the "*" included) that end in the rest of it, so "*Env" finds "AmpEnv" but not "Env" itself
// ("*" alone: every uid); else only the uid equal to the pattern.
std::vector<std::string> findModules(duk_context*, E& engine, std::string pattern) {
    std::vector<std::string> found;
    DvkInstrument* instrument = engine.getInstrument();
    if (instrument == nullptr)
        return found;
    // Only a "*" in first place is special; in "Amp*" it is an ordinary character. The empty test
    // comes first because front() on an empty string is undefined.
    const bool suffix = !pattern.empty() && pattern.front() == '*';
    const std::string tail = suffix ? pattern.substr(1) : pattern;
    for (const auto& entry : instrument->getModuleRegistry().getEntries()) {
        const std::string& uid = entry.first;
        // The length test guards the subtraction. For "*Env" the tail has 3 characters: "AmpEnv"
        // (6 >= 4) is compared from position 3 and matches, while "Env" (3 < 4) stops early.
        // Without the test a uid shorter than the tail would wrap the unsigned difference and
        // compare would throw.
        if (suffix ? uid.size() >= pattern.size() && uid.compare(uid.size() - tail.size(), tail.size(), tail) == 0
                   : uid == tail)
            found.push_back(uid);
    }
    // The answer holds copies of the uids, not modules, so it stays readable after a module is
    // removed; getModule then answers null for that uid.
    return found;
}

void pluginScriptApiRemoveModule(duk_context*, E& engine, std::string uid) {
    if (PluginEvents* hub = engine.getPluginEvents())
        hub->deleteModule.raise(uid); // the primary instrument removes it
}

int32_t getNumExpansions(duk_context*, E& engine) {
    DvkProject* project = engine.getProject();
    return project != nullptr ? project->numExpansions() : 0;
}

ScriptPushedValue getExpansion(duk_context* ctx, E& engine, int32_t index) {
    DvkProject* project = engine.getProject();
    // The range is tested only once a project is known, and getExpansion runs only for an index
    // inside it: with 2 expansions, 0 and 1 reach it, while -1 and 2 push null.
    const bool inside = project != nullptr && index >= 0 && index < project->numExpansions();
    pushScriptObject(ctx, inside ? project->getExpansion(index) : nullptr);
    return {};
}

ScriptPushedValue getExpansionById(duk_context* ctx, E& engine, std::string id) {
    DvkProject* project = engine.getProject();
    pushScriptObject(ctx, project != nullptr ? project->getExpansionById(id) : nullptr);
    return {};
}

int32_t getNumUserInstruments(duk_context*, E& engine) {
    DvkProject* project = engine.getProject();
    return project != nullptr ? project->numUserInstruments() : 0;
}

std::string getUserInstrument(duk_context*, E& engine, int32_t index) {
    DvkProject* project = engine.getProject();
    if (project == nullptr || index < 0 || index >= project->numUserInstruments())
        return {};
    return project->getUserInstrument(index);
}

// The list may differ after this, so a script should read numUserInstruments again before using an
// index it kept.
void reloadUserInstruments(duk_context*, E& engine) {
    if (DvkProject* project = engine.getProject())
        project->reloadUserInstruments();
}

// ---- remote files, MIDI and other instances -----------------------------------------------------

// Nothing is downloaded.
std::string getRemoteFile(duk_context*, E&, std::string) {
    return {};
}

// 0xB0 is MIDI's control-change status with the channel bits left at zero; the channel travels as
// a separate argument.
void sendMidiCC(duk_context*, E& engine, uint8_t channel, uint8_t controller, uint8_t value) {
    engine.queueScriptMidi(0xB0, channel, controller, value);
}

// 0x90 is the note-on status. In the MIDI standard a note-on with velocity 0 means note-off, and
// no separate note-off member is registered below.
void sendNoteOn(duk_context*, E& engine, uint8_t channel, uint8_t note, uint8_t velocity) {
    engine.queueScriptMidi(0x90, channel, note, velocity);
}

std::vector<std::string> runOnAllInstances(duk_context*, E& engine, std::string code, int32_t mode) {
    std::vector<std::string> results;
    // Own code runs before the list of other instances is fetched, so the list reflects whatever
    // that run changed. With two others A and B, mode 1 answers own, A, B; mode 2 answers A, B,
    // own; any other mode answers A, B.
    if (mode == 1)
        results.push_back(engine.evaluateForInstances(code));
    // An instance that has closed meanwhile is skipped without a placeholder, so the answer can be
    // shorter than the list and a position in it does not identify an instance.
    for (EngineVst* other : engine.getOtherScriptInstances()) {
        // A script of an earlier instance may have closed a later one.
        if (EngineVst::isLiveScriptInstance(other))
            results.push_back(other->evaluateForInstances(code));
    }
    if (mode == 2)
        results.push_back(engine.evaluateForInstances(code));
    return results;
}

} // namespace

// The names given here are what scripts call, so renaming a C++ function is harmless but changing
// a string breaks scripts. The argument and return types of each function decide how the binding
// converts values.
void registerPluginScriptApi(duk_context* ctx) {
    // Parameters.
    registerScriptContextMethod<E>(ctx, &pluginScriptApiGetParameterName, "getParameterName");
    registerScriptContextMethod<E>(ctx, &pluginScriptApiGetParameterDisplay, "getParameterDisplay");
    registerScriptContextMethod<E>(ctx, &getParameterNumSteps, "getParameterNumSteps");
    registerScriptContextMethod<E>(ctx, &pluginScriptApiGetParameter, "getParameter");
    registerScriptContextMethod<E>(ctx, &pluginScriptApiSetParameter, "setParameter");
    registerScriptContextMethod<E>(ctx, &setParameterAutomated, "setParameterAutomated");
    registerScriptContextMethod<E>(ctx, &enableParameterAutomation, "enableParameterAutomation");
    registerScriptContextMethod<E>(ctx, &isParameterAutomationEnabled, "isParameterAutomationEnabled");
    // Properties take a getter and a setter, which must agree on the value's type; here both use
    // bool.
    registerScriptContextProperty<E>(ctx, &getWantParametersNotifications, &setWantParametersNotifications,
                                     "wantParametersNotifications");
    // Presets and the instrument's state.
    registerScriptContextProperty<E>(ctx, &getProgramName, &setProgramName, "programName");
    registerScriptContextMethod<E>(ctx, &loadUserPreset, "loadUserPreset");
    registerScriptContextMethod<E>(ctx, &saveUserPreset, "saveUserPreset");
    registerScriptContextMethod<E>(ctx, &loadQuickSlotPreset, "loadQuickSlotPreset");
    registerScriptContextMethod<E>(ctx, &saveQuickSlotPreset, "saveQuickSlotPreset");
    registerScriptContextMethod<E>(ctx, &getQuickSlotPresetName, "getQuickSlotPresetName");
    registerScriptContextMethod<E>(ctx, &randomizePreset, "randomizePreset");
    registerScriptContextProperty<E>(ctx, &pluginScriptApiGetTags, &pluginScriptApiSetTags, "tags");
    registerScriptContextProperty<E>(ctx, &pluginScriptApiGetStash, &pluginScriptApiSetStash, "stash");
    // Configuration, description and engine settings.
    registerScriptContextMethod<E>(ctx, &getConfigurationProperty, "getConfigurationProperty");
    registerScriptContextMethod<E>(ctx, &setConfigurationProperty, "setConfigurationProperty");
    registerScriptContextMethod<E>(ctx, &writeConfiguration, "writeConfiguration");
    registerScriptContextMethod<E>(ctx, &getPluginDescriptionProperty, "getPluginDescriptionProperty");
    // A null setter makes the property read-only for scripts.
    registerScriptContextProperty<E>(ctx, &getInstallDirectory, nullptr, "installDirectory");
    registerScriptContextProperty<E>(ctx, &getVersion, nullptr, "version");
    // The same function is bound twice under different names, so both `plugin.version` and
    // `plugin.getVersion()` give the same text.
    registerScriptContextMethod<E>(ctx, &getVersion, "getVersion");
    registerScriptContextProperty<E>(ctx, &getUpdateServer, nullptr, "updateServer");
    registerScriptContextProperty<E>(ctx, &getIsTessaform, nullptr, "isTessaform");
    registerScriptContextProperty<E>(ctx, &getOversampling, &setOversampling, "oversampling");
    registerScriptContextProperty<E>(ctx, &getBendRangeUp, &setBendRangeUp, "bendRangeUp");
    registerScriptContextProperty<E>(ctx, &getBendRangeDown, &setBendRangeDown, "bendRangeDown");
    // Modules, project and expansions.
    registerScriptContextProperty<E>(ctx, &pluginScriptApiGetProject, nullptr, "project");
    registerScriptContextProperty<E>(ctx, &getInstrument, nullptr, "instrument");
    // These six look-ups share one template and differ only in the class they accept. A look-up
    // for a further module kind needs its class header included above, since dynamic_cast requires
    // the complete type.
    registerScriptContextMethod<E>(ctx, &pluginScriptApiPushFound<DvkPlugin>, "getModule");
    registerScriptContextMethod<E>(ctx, &pluginScriptApiPushFound<DvkModulator>, "getModulator");
    registerScriptContextMethod<E>(ctx, &pluginScriptApiPushFound<DvkOsc>, "getOscillator");
    registerScriptContextMethod<E>(ctx, &pluginScriptApiPushFound<DvkEffect>, "getEffect");
    registerScriptContextMethod<E>(ctx, &pluginScriptApiPushFound<DvkMidiPlayer>, "getMidiPlayer");
    registerScriptContextMethod<E>(ctx, &pluginScriptApiPushFound<DvkLayer>, "getLayer");
    registerScriptContextMethod<E>(ctx, &findModules, "findModules");
    registerScriptContextMethod<E>(ctx, &pluginScriptApiRemoveModule, "removeModule");
    registerScriptContextProperty<E>(ctx, &getNumExpansions, nullptr, "numExpansions");
    registerScriptContextMethod<E>(ctx, &getExpansion, "getExpansion");
    registerScriptContextMethod<E>(ctx, &getExpansionById, "getExpansionById");
    registerScriptContextProperty<E>(ctx, &getNumUserInstruments, nullptr, "numUserInstruments");
    registerScriptContextMethod<E>(ctx, &getUserInstrument, "getUserInstrument");
    registerScriptContextMethod<E>(ctx, &reloadUserInstruments, "reloadUserInstruments");
    // Remote files, MIDI and other instances.
    registerScriptContextMethod<E>(ctx, &getRemoteFile, "getRemoteFile");
    registerScriptContextMethod<E>(ctx, &sendMidiCC, "sendMidiCC");
    registerScriptContextMethod<E>(ctx, &sendNoteOn, "sendNoteOn");
    registerScriptContextMethod<E>(ctx, &runOnAllInstances, "runOnAllInstances");
}

} // namespace Dvk
