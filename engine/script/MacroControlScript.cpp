/*
 * Binds the macro control's own member functions as script properties; controlSteps gets a null
 * setter, which leaves scripts nothing to write through.
 */
#include "engine/script/MacroControlScript.h"

#include "engine/modules/modulators/MacroControl.h"
#include "engine/script/ScriptNative.h"

namespace Dvk::Mod {

void registerMacroControlScriptApi(duk_context* ctx) {
    registerScriptProperty(ctx, &DvkMacroControl::getControlTypes, &DvkMacroControl::setControlTypes, "controlTypes");
    registerScriptProperty(ctx, &DvkMacroControl::getControlSteps, nullptr, "controlSteps");
}

} // namespace Dvk::Mod
