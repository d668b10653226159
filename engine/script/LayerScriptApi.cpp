/*
 * Gives scripts a layer's voice limit, exclusive zone, envelope, on/off state and a module lookup
 * by label. Each function receives the layer from the binding and works directly on the layer's
 * own accessors, so nothing is stored here. Modules are handed out through pushModuleScriptObject,
 * which gives them the members of their kind. registerLayerScriptApi ties the functions to the
 * layer prototype and makes the module prototype its base, so it belongs to the setup of a
 * context.
 */
#include "engine/script/LayerScriptApi.h"

#include <algorithm>
#include <cstdint>
#include <string>

#include "engine/instrument/DvkLayer.h"
#include "engine/model/DvkPlugin.h"
#include "engine/script/ModuleScriptApi.h"
#include "engine/script/ScriptContextMembers.h"
#include "engine/script/ScriptObjectRegistry.h"
#include "engine/script/ScriptPrototypeRegistry.h"

namespace Dvk {

namespace {

int32_t getPolyphony(duk_context*, DvkLayer& layer) {
    return layer.getPolyphony();
}

// Below 1 means one voice; above the project's maximum means the maximum.
void setPolyphony(duk_context*, DvkLayer& layer, int32_t voices) {
    // A project maximum of 0 or less is raised to 1 first, because std::clamp needs a lower bound
    // that does not exceed the upper one. With a maximum of 64, a request for 0 gives 1 and a
    // request for 500 gives 64.
    const int64_t maximum = std::max<int64_t>(1, layer.getMaxPolyphony());
    const int64_t polyphony = std::clamp<int64_t>(voices, 1, maximum);
    layer.getLayerSettings().polyphony = polyphony;
    layer.applyPolyphony(polyphony);
}

uint32_t getExclusiveZone(duk_context*, DvkLayer& layer) {
    // What setExclusiveZone stores started as a uint32_t, so this narrowing gives it back
    // unchanged.
    return static_cast<uint32_t>(layer.getLayerSettings().exclusiveZone);
}

void setExclusiveZone(duk_context*, DvkLayer& layer, uint32_t zone) {
    layer.getLayerSettings().exclusiveZone = static_cast<int64_t>(zone);
}

ScriptPushedValue getLayerEnvelope(duk_context* ctx, DvkLayer& layer) {
    pushModuleScriptObject(ctx, layer.getMainEnvelope());
    return {};
}

// The first module of `rack` whose instance name is `name`, or none.
template <typename Rack>
DvkPlugin* findByInstanceName(const Rack& rack, const std::string& name) {
    DvkPlugin* found = nullptr;
    rack.forEachChild([&found, &name](auto* module) {
        // The callback returns nothing and so cannot end the visit; the null test is what keeps
        // the first of several modules with the same name.
        if (found == nullptr && module->getInstanceName() == name) {
            found = module;
        }
    });
    return found;
}

// Instance names, not unique ids: scripts name a layer's modules by their labels.
DvkPlugin* findModuleByName(DvkLayer& layer, const std::string& name) {
    // The racks are tried in turn until one has a match, so when an oscillator and a voice effect
    // share a name the oscillator wins. Scripts can observe this order, so moving a block changes
    // which module they get.
    DvkPlugin* found = findByInstanceName(layer.getOscs(), name);
    if (found == nullptr) {
        found = findByInstanceName(layer.getPreLevelFxs(), name);
    }
    if (found == nullptr) {
        found = findByInstanceName(layer.getPostLevelFxs(), name);
    }
    if (found == nullptr) {
        found = findByInstanceName(layer.getVoiceFxs(), name);
    }
    if (found == nullptr) {
        found = findByInstanceName(layer.getVoiceMods(), name);
    }
    if (found == nullptr) {
        found = findByInstanceName(layer.getLayerMods(), name);
    }
    if (found == nullptr) {
        found = findByInstanceName(layer.getMidiPlayers(), name);
    }
    return found;
}

ScriptPushedValue getModuleByName(duk_context* ctx, DvkLayer& layer, std::string name) {
    pushModuleScriptObject(ctx, findModuleByName(layer, name));
    return {};
}

bool getEnabled(duk_context*, DvkLayer& layer) {
    return !layer.isOff();
}

void setEnabled(duk_context*, DvkLayer& layer, bool on) {
    layer.setOff(!on);
}

} // namespace

void registerLayerScriptApi(duk_context* ctx) {
    using T = DvkLayer;
    registerScriptContextProperty<T>(ctx, &getPolyphony, &setPolyphony, "polyphony");
    registerScriptContextProperty<T>(ctx, &getExclusiveZone, &setExclusiveZone, "exclusiveZone");
    registerScriptContextProperty<T>(ctx, &getLayerEnvelope, nullptr, "layerEnvelope");
    registerScriptContextMethod<T>(ctx, &getModuleByName, "getModuleByName");
    registerScriptContextProperty<T>(ctx, &getEnabled, &setEnabled, "enabled");
    ScriptPrototypeRegistry::setBaseClass<DvkPlugin, DvkLayer>(ctx);
}

void pushLayerScriptObject(duk_context* ctx, const DvkLayer* layer) {
    if (layer == nullptr) {
        duk_push_null(ctx);
    } else {
        pushScriptObject(ctx, layer);
    }
}

} // namespace Dvk
