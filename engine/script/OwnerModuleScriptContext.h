#pragma once
// The engine's script context as modules use it (ModuleScriptContext), over the context owner:
// script text is evaluated in the owner's current context, and a module that stops (or is
// forgotten) has its script object cut off there, so a script that still holds it gets
// "Invalid native object for 'this'" instead of reaching a module that may be deleted.
// The engine hands one of these to its instrument (InstrumentServices::getScriptContext).
//
// Threading: main thread only (modules stop there, scripts run there).

#include <string>

#include "engine/model/InstrumentServices.h"

namespace Dvk {

class DukglueContextOwner;

class OwnerModuleScriptContext : public ModuleScriptContext {
public:
    explicit OwnerModuleScriptContext(DukglueContextOwner& owner) : owner(owner) {}

    // Runs the text as global code of the current context (nothing without one); a failing
    // text shows the "Script Error" alert. Callers pass values as arguments through
    // callScriptFunctionWithTexts, never inside this text.
    void evaluate(const std::string& text) override;
    // Nothing without a context or when the module never reached scripts.
    void forgetModule(DvkPlugin* module) override;
    void forgetObject(const void* address) override;

private:
    DukglueContextOwner& owner;
};

} // namespace Dvk
