/*
 * Gives scripts the DvkProject members together with those of the expansions that project calls
 * hand out, so one call per context covers both classes.
 */
#include "engine/script/DvkProjectScript.h"

#include "engine/script/DvkExpansionScript.h"
#include "engine/project/DvkProject.h"
#include "engine/project/FileSystem.h"
#include "engine/script/ScriptNative.h"

namespace Dvk {

void registerProjectScriptApi(duk_context* ctx) {
    registerExpansionScriptApi(ctx);
    registerScriptProperty(ctx, &DvkProject::numExpansions, nullptr, "numExpansions");
    registerScriptMethod(ctx, &DvkProject::getExpansion, "getExpansion");
    registerScriptMethod(ctx, &DvkProject::getExpansionById, "getExpansionById");
    registerScriptProperty(ctx, &DvkProject::numUserInstruments, nullptr, "numUserInstruments");
    registerScriptMethod(ctx, &DvkProject::reloadUserInstruments, "reloadUserInstruments");
    registerScriptMethod(ctx, &DvkProject::getUserInstrument, "getUserInstrument");
    // Scripts depend on the string, not on the getter's name: renaming getUserFileSystem leaves
    // them working, while changing the spelling "userFilesystem" breaks them.
    registerScriptProperty(ctx, &DvkProject::getUserFileSystem, nullptr, "userFilesystem");
    registerScriptProperty(ctx, &DvkProject::getUserContent, nullptr, "userExpansion");
}

} // namespace Dvk
