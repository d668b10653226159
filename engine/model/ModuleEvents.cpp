/*
 * Feeds script text raised on the hub to a script context.
 */
#include "engine/model/ModuleEvents.h"

#include "engine/model/InstrumentServices.h"

namespace Dvk {

// The handler holds `context` by reference, so it must outlive the returned handle.
Halvern::ScopedCallbackID ModuleEvents::connectScriptContext(ModuleScriptContext& context) {
    return scriptEvaluationRequested.subscribe(
        [&context](const std::string& text) { context.evaluate(text); });
}

} // namespace Dvk
