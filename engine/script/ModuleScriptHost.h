#pragma once
// What the module script face needs from the engine beyond the module itself: the script
// objects of the module's layer and instrument, the panel-preset services and the user
// content's file system. The engine (which knows its instrument, layers and project) derives
// from this class and hands it to registerModuleScriptApi; every operation has a default that
// works without an engine, so a context set up without a host still has the whole module face:
//
// - pushLayer / pushInstrument: null (hook: the instrument and layer classes push their own
//   script objects, `Dvk::DvkLayer` / `Dvk::DvkInstrument`, once they are bound);
// - getPanelPresetHost: none, so `setPanelPreset` and `setUserPanelPreset` load nothing (hook:
//   the engine's panel-preset host, which suspends the instrument's processing and calls the
//   panel-preset callbacks through callScriptFunctionWithTexts, names as arguments);
// - getPanelPresetFolder: the module's own (the module base names no kind sub-folder; kinds
//   that do answer theirs);
// - getUserFileSystem: the user content of the module's project when that project is a
//   `Dvk::DvkProject`, else none.
//
// Threading: main thread only (with the scripts).

#include <string>

#include "duktape.h"

namespace Dvk {

class DvkPlugin;
class FileSystem;
class PanelPresetHost;

class ModuleScriptHost {
public:
    virtual ~ModuleScriptHost() = default;

    // Push exactly one value: the script object of the module's layer / owning instrument, or
    // null.
    virtual void pushLayer(duk_context* ctx, DvkPlugin& module);
    virtual void pushInstrument(duk_context* ctx, DvkPlugin& module);

    virtual PanelPresetHost* getPanelPresetHost(DvkPlugin& module);
    virtual std::string getPanelPresetFolder(DvkPlugin& module);
    virtual FileSystem* getUserFileSystem(DvkPlugin& module);
};

} // namespace Dvk
