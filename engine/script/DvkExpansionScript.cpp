/*
 * Binds the DvkExpansion members to their script names in one context, the getters as properties
 * without a setter and the rest as methods. The bindings belong to that context, so a new one
 * needs this call again before its scripts can use an expansion.
 */
#include "engine/script/DvkExpansionScript.h"

#include "engine/project/DvkExpansion.h"
#include "engine/script/ScriptNative.h"

namespace Dvk {

void registerExpansionScriptApi(duk_context* ctx) {
    // The null stands in the setter's place: the property has no native function to write through.
    registerScriptProperty(ctx, &DvkExpansion::getName, nullptr, "name");
    registerScriptProperty(ctx, &DvkExpansion::getId, nullptr, "id");
    registerScriptProperty(ctx, &DvkExpansion::numMultisamples, nullptr, "numMultisamples");
    registerScriptMethod(ctx, &DvkExpansion::getMultisample, "getMultisample");
    registerScriptProperty(ctx, &DvkExpansion::numSamples, nullptr, "numSamples");
    registerScriptMethod(ctx, &DvkExpansion::getSample, "getSample");
    registerScriptProperty(ctx, &DvkExpansion::numPresets, nullptr, "numPresets");
    registerScriptProperty(ctx, &DvkExpansion::isPlayable, nullptr, "isPlayable");
    registerScriptProperty(ctx, &DvkExpansion::isHidden, nullptr, "isHidden");
    registerScriptMethod(ctx, &DvkExpansion::getPreset, "getPreset");
    registerScriptMethod(ctx, &DvkExpansion::loadPreset, "loadPreset");
    registerScriptMethod(ctx, &DvkExpansion::readFile, "readFile");
    registerScriptMethod(ctx, &DvkExpansion::importFile, "importFile");
}

} // namespace Dvk
