#include "engine/script/OwnerModuleScriptContext.h"

#include "engine/model/DvkPlugin.h"
#include "engine/script/DukException.h"
#include "engine/script/DukglueContextOwner.h"
#include "engine/script/ScriptObjectRegistry.h"

namespace Dvk {

void OwnerModuleScriptContext::evaluate(const std::string& text) {
    owner.evaluate(text);
}

void OwnerModuleScriptContext::forgetModule(DvkPlugin* module) {
    duk_context* ctx = owner.getContext();
    if (ctx == nullptr || module == nullptr) {
        return;
    }
    try {
        ScriptObjectRegistry::invalidateNativeObject(ctx, module);
    } catch (const DukException&) {
        // A broken heap: nothing of it is used again.
    }
}

void OwnerModuleScriptContext::forgetObject(const void* address) {
    duk_context* ctx = owner.getContext();
    if (ctx == nullptr || address == nullptr) {
        return;
    }
    try {
        ScriptObjectRegistry::invalidateNativeObject(ctx, address);
    } catch (const DukException&) {
        // A broken heap: nothing of it is used again.
    }
}

} // namespace Dvk
