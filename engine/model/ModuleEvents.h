#pragma once
// Dvk::ModuleEvents: the events of the engine's event hub that modules raise or listen to. The
// engine's hub (Dvk::PluginEvents) holds one of these beside the framework events; tests build
// one on their own.
//
// Threading: main thread (events take no locks). `scriptEvaluationRequested` is raised through
// the instance's main-thread runner; the hub must outlive the runner's queued raises.

#include <string>

#include "framework/core/Event.h"

namespace Dvk {

class ModuleScriptContext;

class ModuleEvents {
public:
    ModuleEvents() = default;
    virtual ~ModuleEvents() = default;
    ModuleEvents(const ModuleEvents&) = delete;
    ModuleEvents& operator=(const ModuleEvents&) = delete;

    // A module's uid is about to change (old uid, new uid).
    Halvern::Event<const std::string&, const std::string&> moduleUidChanged;
    // A module went away (its uid): listeners drop their references to it.
    Halvern::Event<const std::string&> moduleRemoved;
    // A loaded state needs a newer panel of the module kind (its display name).
    Halvern::Event<const std::string&> panelUpdateRequired;
    // Modules whose kind reloads data (flag 0x800) answer it with reloadData.
    Halvern::Event<> reloadDataRequested;
    // Script text to evaluate in the engine's script context, after a state load.
    Halvern::Event<const std::string&> scriptEvaluationRequested;

    // Subscribes the script context to `scriptEvaluationRequested`, so that such text runs in
    // that context and nowhere else. The subscription ends with the returned handle.
    [[nodiscard]] Halvern::ScopedCallbackID connectScriptContext(ModuleScriptContext& context);
};

} // namespace Dvk
