/*
 * Puts the members common to all modules on the script prototype of DvkPlugin and links the module
 * kinds to it. Most members are thin calls into the module; those that need the layer, the
 * instrument, panel-preset services or user files ask a ModuleScriptHost instead.
 * registerModuleScriptApi stores that host as a pointer in the context's heap stash, and hostOf
 * fetches it again on each such call, falling back to a default host. pushModuleScriptObject is
 * the way out for modules: it finds the concrete kind, so that the script object gets the matching
 * prototype.
 */
#include "engine/script/ModuleScriptApi.h"

#include <picojson.h>

#include <string>
#include <vector>

#include "engine/instrument/DvkLayer.h"
#include "engine/model/DvkEffect.h"
#include "engine/model/DvkMidiPlayer.h"
#include "engine/model/DvkModulator.h"
#include "engine/model/DvkOsc.h"
#include "engine/model/DvkPlugin.h"
#include "engine/model/PanelPresets.h"
#include "engine/project/DvkExpansion.h"
#include "engine/project/DvkProject.h"
#include "engine/script/ModuleScriptHost.h"
#include "engine/script/ScriptContextMembers.h"
#include "engine/script/ScriptNative.h"
#include "engine/script/ScriptObjectRegistry.h"

namespace Dvk {

// ---- defaults of the host -------------------------------------------------------------------

void ModuleScriptHost::pushLayer(duk_context* ctx, DvkPlugin&) {
    // Null is pushed rather than nothing, because getLayer hands whatever lies on top of the stack
    // to the script. A host must likewise leave one value there.
    duk_push_null(ctx);
}

void ModuleScriptHost::pushInstrument(duk_context* ctx, DvkPlugin&) {
    duk_push_null(ctx);
}

PanelPresetHost* ModuleScriptHost::getPanelPresetHost(DvkPlugin&) {
    // With no preset host, loadPanelPreset returns early, so setting a panel preset from a script
    // has no effect under the defaults.
    return nullptr;
}

std::string ModuleScriptHost::getPanelPresetFolder(DvkPlugin& module) {
    return module.getPanelPresetFolder();
}

FileSystem* ModuleScriptHost::getUserFileSystem(DvkPlugin& module) {
    // A dynamic_cast of a null pointer gives null, so a module without a project and one whose
    // project is of another type both end with no user file system.
    const auto* project = dynamic_cast<const DvkProject*>(module.getProject());
    return project != nullptr ? project->getUserFileSystem() : nullptr;
}

namespace {

// Heap-stash key of the context's host (a pointer; missing: the defaults).
constexpr const char* kHostKey = "zorv_module_script_host";

ModuleScriptHost& hostOf(duk_context* ctx) {
    // One default host serves every context that was registered without its own.
    static ModuleScriptHost defaults;
    duk_push_heap_stash(ctx);
    duk_get_prop_string(ctx, -1, kHostKey);
    // Duktape returns null here for a value that is not a pointer, so a missing key and the
    // undefined stored for a null host both lead to the defaults.
    void* host = duk_get_pointer(ctx, -1);
    // Removes the stash and the value read from it. The stack must be as it was before the call,
    // since the members that call this go on to push their result.
    duk_pop_2(ctx);
    return host != nullptr ? *static_cast<ModuleScriptHost*>(host) : defaults;
}

// ---- members --------------------------------------------------------------------------------

void forget(duk_context* ctx, DvkPlugin& module) {
    ScriptObjectRegistry::invalidateNativeObject(ctx, &module);
}

std::string getUid(duk_context*, DvkPlugin& module) {
    return module.getUid();
}

void setUid(duk_context*, DvkPlugin& module, std::string uid) {
    module.changeUid(uid); // a taken or unchanged uid is refused silently
}

int32_t getProcessingLevel(duk_context*, DvkPlugin& module) {
    return module.getProcessingLevel();
}

// A level the kind does not allow is refused here for every kind: the modulator's and the
// effect's own level changes take any level (they serve the engine's own moves too), and a
// script must not place a module at a level its registration does not allow.
void setProcessingLevel(duk_context*, DvkPlugin& module, int32_t level) {
    if (!module.canSetProcessingLevel(level)) {
        return;
    }
    module.changeProcessingLevel(level);
}

std::string getInstanceName(duk_context*, DvkPlugin& module) {
    return module.getInstanceName();
}

void setInstanceName(duk_context*, DvkPlugin& module, std::string name) {
    module.setInstanceName(name);
}

std::string getPluginName(duk_context*, DvkPlugin& module) {
    return module.getDisplayName();
}

std::string getPluginKey(duk_context*, DvkPlugin& module) {
    return module.getTypeId();
}

bool getBypassed(duk_context*, DvkPlugin& module) {
    return module.isBypassed();
}

void setBypassed(duk_context*, DvkPlugin& module, bool on) {
    // Bypass is written through parameter 0, the same route as setParameter(0, value) from a
    // script, with the sense turned round: the parameter means "on", the property means "off".
    module.setParameter(0, on ? 0.0f : 1.0f);
}

void moduleScriptApiSetParameter(duk_context*, DvkPlugin& module, int32_t index, float value) {
    module.setParameter(index, value);
}

float moduleScriptApiGetParameter(duk_context*, DvkPlugin& module, int32_t index) {
    return module.getParameter(index);
}

std::string moduleScriptApiGetParameterName(duk_context*, DvkPlugin& module, int32_t index) {
    return module.getParameterName(index);
}

std::string moduleScriptApiGetParameterDisplay(duk_context*, DvkPlugin& module, int32_t index, float value) {
    // The value comes from the caller and is not read from the module here, so a script can ask
    // for the text of a value without setting it first.
    return module.getParameterDisplay(index, value);
}

float getModulatedParameter(duk_context*, DvkPlugin& module, int32_t index) {
    return module.getModulatedValue(index);
}

int32_t getNumPresetParameters(duk_context*, DvkPlugin& module) {
    return module.getNumPresetParameters();
}

std::string getPresetParametersName(duk_context*, DvkPlugin& module, int32_t index) {
    return module.getPresetParametersName(index);
}

int32_t getPresetParameters(duk_context*, DvkPlugin& module) {
    return module.getPresetParametersIndex();
}

void setPresetParameters(duk_context*, DvkPlugin& module, int32_t index) {
    module.selectPresetParameters(index);
}

// A kind without settings has nothing to give or take: "" and the text is ignored.
std::string getSettings(duk_context*, DvkPlugin& module) {
    DvkPlugin::Settings* settings = module.getSettings();
    return settings != nullptr ? settings->getStateText(false) : std::string();
}

void setSettings(duk_context*, DvkPlugin& module, std::string text) {
    DvkPlugin::Settings* settings = module.getSettings();
    // Leaves before the hold is taken, so a module without settings does not interrupt rendering.
    if (settings == nullptr) {
        return;
    }
    // Voices read the settings while they render: none renders while they change.
    Dvk::ProcessingHold hold(module.getCurrentVoiceManager() != nullptr ? module.getInstrument() : nullptr);
    // A text that does not parse goes to the settings' parse-error hook; a parsed one passes
    // the settings check before the settings read it.
    settings->setStateWithFixup(text, [&module](picojson::value& value) { module.checkSettingsValue(value); });
    // The hold lasts until the end of the function, so this notification still runs while
    // rendering is held and voices resume only after it.
    module.notifySettingsChanged();
}

ScriptPushedValue getLayer(duk_context* ctx, DvkPlugin& module) {
    // The host does the pushing; the empty return value carries no data and the script receives
    // what lies on the stack.
    hostOf(ctx).pushLayer(ctx, module);
    return {};
}

ScriptPushedValue getOwnerInstrument(duk_context* ctx, DvkPlugin& module) {
    hostOf(ctx).pushInstrument(ctx, module);
    return {};
}

std::vector<std::string> getPanelPresets(duk_context*, DvkPlugin& module, DvkExpansion* expansion, std::string sub) {
    if (expansion == nullptr) {
        return {};
    }
    // The listing is taken from the expansion's own file system, whereas getUserPanelPresets
    // passes the one the host names for user content.
    return PanelPresets::getPanelPresetsFromFilesystem(module, sub, expansion->getFileSystem());
}

// Common path of setPanelPreset and setUserPanelPreset, which differ only in the file system they
// pass. Both the preset services and the folder come from the host, so a host can redirect them
// for each module.
void loadPanelPreset(duk_context* ctx, DvkPlugin& module, const std::string& name, FileSystem* fileSystem) {
    ModuleScriptHost& host = hostOf(ctx);
    PanelPresetHost* presets = host.getPanelPresetHost(module);
    // Either one missing ends the call silently; the script gets no error and the module keeps its
    // state.
    if (presets == nullptr || fileSystem == nullptr) {
        return;
    }
    PanelPresets::setPanelPreset(module, host.getPanelPresetFolder(module), *presets, name, fileSystem);
}

void setPanelPreset(duk_context* ctx, DvkPlugin& module, DvkExpansion* expansion, std::string name) {
    if (expansion != nullptr) {
        loadPanelPreset(ctx, module, name, expansion->getFileSystem());
    }
}

std::vector<std::string> getUserPanelPresets(duk_context* ctx, DvkPlugin& module, std::string sub) {
    return PanelPresets::getPanelPresetsFromFilesystem(module, sub, hostOf(ctx).getUserFileSystem(module));
}

void setUserPanelPreset(duk_context* ctx, DvkPlugin& module, std::string name) {
    loadPanelPreset(ctx, module, name, hostOf(ctx).getUserFileSystem(module));
}

void saveUserPanelPreset(duk_context* ctx, DvkPlugin& module, std::string folder) {
    // Without a user file system nothing is saved and the script is not told.
    if (FileSystem* fileSystem = hostOf(ctx).getUserFileSystem(module)) {
        PanelPresets::savePanelPreset(module, folder, fileSystem);
    }
}

std::string getPresetName(duk_context*, DvkPlugin& module) {
    return module.getPresetName();
}

void setPresetName(duk_context*, DvkPlugin& module, std::string name) {
    module.setPresetName(name);
}

std::string getProgramState(duk_context*, DvkPlugin& module) {
    // Starts as an empty JSON object, because a default picojson::value is null and would have no
    // members to fill.
    picojson::value state{picojson::object()};
    module.getProgramState(state, false);
    return Halvern::Serializable::toText(state, false);
}

void setProgramState(duk_context*, DvkPlugin& module, std::string text) {
    module.setProgramStateText(text);
}

std::vector<std::string> getChildModules(duk_context*, DvkPlugin& module, std::string name) {
    // Walks the whole registry and keeps the entries whose parent is this module, so the cost
    // grows with all registered objects and not with the number of children. Only direct children
    // count: if A holds B and B holds C, asking A gives B alone. Without a registry the list is
    // empty.
    std::vector<std::string> uids;
    const Halvern::UidRegistry* registry = module.getRegistry();
    if (registry == nullptr) {
        return uids;
    }
    for (const auto& [uid, object] : registry->getEntries()) {
        // The registry can hold objects that are not modules; for those the cast gives null and
        // they are skipped.
        const auto* child = dynamic_cast<const DvkPlugin*>(object);
        // An empty name switches the name filter off. Several children may share an instance name,
        // and then all of their uids are returned.
        if (child != nullptr && child->getParent() == &module && (name.empty() || child->getInstanceName() == name)) {
            uids.push_back(uid);
        }
    }
    return uids;
}

std::string moduleScriptApiGetStash(duk_context*, DvkPlugin& module) {
    return module.getStash();
}

void moduleScriptApiSetStash(duk_context*, DvkPlugin& module, std::string text) {
    module.setStash(text);
}

} // namespace

void registerModuleScriptApi(duk_context* ctx, ModuleScriptHost* host) {
    duk_push_heap_stash(ctx);
    if (host != nullptr) {
        duk_push_pointer(ctx, host);
    } else {
        // Storing undefined for a null host also overwrites a pointer left under the key by an
        // earlier registration, so hostOf cannot find a stale one.
        duk_push_undefined(ctx);
    }
    // The value is on top, so the stash sits at -2. This call consumes the value, and the pop
    // after it removes the stash, leaving the stack balanced.
    duk_put_prop_string(ctx, -2, kHostKey);
    duk_pop(ctx);

    using T = DvkPlugin;
    registerScriptContextMethod<T>(ctx, &forget, "forget");
    registerScriptContextProperty<T>(ctx, &getUid, &setUid, "uid");
    registerScriptContextProperty<T>(ctx, &getProcessingLevel, &setProcessingLevel, "processingLevel");
    registerScriptContextProperty<T>(ctx, &getInstanceName, &setInstanceName, "instanceName");
    registerScriptContextProperty<T>(ctx, &getPluginName, nullptr, "pluginName");
    registerScriptContextProperty<T>(ctx, &getPluginKey, nullptr, "pluginKey");
    registerScriptContextProperty<T>(ctx, &getBypassed, &setBypassed, "bypassed");
    registerScriptContextMethod<T>(ctx, &moduleScriptApiSetParameter, "setParameter");
    registerScriptContextMethod<T>(ctx, &moduleScriptApiGetParameter, "getParameter");
    registerScriptContextMethod<T>(ctx, &moduleScriptApiGetParameterName, "getParameterName");
    registerScriptContextMethod<T>(ctx, &moduleScriptApiGetParameterDisplay, "getParameterDisplay");
    registerScriptContextMethod<T>(ctx, &getModulatedParameter, "getModulatedParameter");
    registerScriptContextMethod<T>(ctx, &getNumPresetParameters, "getNumPresetParameters");
    registerScriptContextMethod<T>(ctx, &getPresetParametersName, "getPresetParametersName");
    registerScriptContextProperty<T>(ctx, &getPresetParameters, &setPresetParameters, "presetParameters");
    registerScriptContextProperty<T>(ctx, &getSettings, &setSettings, "settings");
    registerScriptContextMethod<T>(ctx, &getLayer, "getLayer");
    registerScriptContextMethod<T>(ctx, &getOwnerInstrument, "getOwnerInstrument");
    registerScriptContextMethod<T>(ctx, &getPanelPresets, "getPanelPresets");
    registerScriptContextMethod<T>(ctx, &setPanelPreset, "setPanelPreset");
    registerScriptContextMethod<T>(ctx, &getUserPanelPresets, "getUserPanelPresets");
    registerScriptContextMethod<T>(ctx, &setUserPanelPreset, "setUserPanelPreset");
    registerScriptContextMethod<T>(ctx, &saveUserPanelPreset, "saveUserPanelPreset");
    // The same getter is bound twice, as this method and as the property presetName below, so both
    // give the same text and a change to the getter affects both.
    registerScriptContextMethod<T>(ctx, &getPresetName, "getPanelPresetName");
    registerScriptContextProperty<T>(ctx, &getPresetName, &setPresetName, "presetName");
    registerScriptContextMethod<T>(ctx, &getProgramState, "getProgramState");
    registerScriptContextMethod<T>(ctx, &setProgramState, "setProgramState");
    registerScriptContextMethod<T>(ctx, &getChildModules, "getChildModules");
    registerScriptContextProperty<T>(ctx, &moduleScriptApiGetStash, &moduleScriptApiSetStash, "stash");

    // These links let objects of each kind find the module members through the prototype chain.
    // The layer is not among them: registerLayerScriptApi links DvkLayer itself.
    ScriptPrototypeRegistry::setBaseClass<DvkPlugin, DvkEffect>(ctx);
    ScriptPrototypeRegistry::setBaseClass<DvkPlugin, DvkOsc>(ctx);
    ScriptPrototypeRegistry::setBaseClass<DvkPlugin, DvkMidiPlayer>(ctx);
    ScriptPrototypeRegistry::setBaseClass<DvkPlugin, DvkModulator>(ctx);
}

void pushModuleScriptObject(duk_context* ctx, const DvkPlugin* module) {
    // Each cast changes the static pointer type, and with it the type pushScriptObject is called
    // for. DvkPlugin has to stay last as the fallback, because every module matches it; a new kind
    // needs its own branch before that.
    if (const auto* modulator = dynamic_cast<const DvkModulator*>(module)) {
        pushScriptObject(ctx, modulator);
    } else if (const auto* effect = dynamic_cast<const DvkEffect*>(module)) {
        pushScriptObject(ctx, effect);
    } else if (const auto* oscillator = dynamic_cast<const DvkOsc*>(module)) {
        pushScriptObject(ctx, oscillator);
    } else if (const auto* player = dynamic_cast<const DvkMidiPlayer*>(module)) {
        pushScriptObject(ctx, player);
    } else if (const auto* layer = dynamic_cast<const DvkLayer*>(module)) {
        pushScriptObject(ctx, layer);
    } else {
        // A null module fails all the casts above and arrives here as well, so pushScriptObject
        // has to turn a null pointer into a script null.
        pushScriptObject(ctx, module);
    }
}

} // namespace Dvk
