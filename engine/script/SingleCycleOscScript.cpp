/*
 * Puts importSample on the oscillator's script prototype by handing the member's address to
 * registerScriptMethod.
 */
#include "engine/script/SingleCycleOscScript.h"

#include "engine/modules/oscillators/SingleCycleOsc.h"
#include "engine/script/ScriptNative.h"

namespace Dvk::Osc {

void registerSingleCycleOscScriptApi(duk_context* ctx) {
    registerScriptMethod(ctx, &SingleCycleOsc::importSample, "importSample");
}

} // namespace Dvk::Osc
