#pragma once
// Panel presets: saved settings of one module (its program state as JSON) offered in the
// module's panel. They live in a content file system under "panelPresets/" + the module's type
// id (+ an optional kind sub-folder), one ".json" file per preset; the preset name is the
// file's path relative to that folder without ".json" ("Pads/Soft"). Only the user content is
// written to.
//
// Names and folders that come from hosts, states and scripts never leave the listed folder:
// path components "." and ".." and empty ones are dropped when loading, and when saving each
// component of the folder and the preset name are made safe file names with
// DvkExpansion::sanitizePresetName.
//
// The script callbacks around a load (plugin.beforePanelPresetChanged and
// plugin.whenPanelPresetChanged) get the module's uid as a string argument through
// `PanelPresetHost::callScriptFunction`; the uid is never pasted into script text.
//
// Threading: main thread only (scripts, editor). Loading holds the instrument's processing
// suspended while the state is applied.

#include <functional>
#include <string>
#include <vector>

namespace Dvk {

class DvkPlugin;
class FileSystem;

// What panel presets need of the instance: the description flag, the script callbacks, the
// instrument's processing switch and the main data pack.
class PanelPresetHost {
public:
    virtual ~PanelPresetHost() = default;
    // The description's "wantsPanelPresetNotifications".
    virtual bool wantsPanelPresetNotifications() const = 0;
    // Whether a script listens for evaluation requests (no callbacks are made otherwise).
    virtual bool hasScriptListeners() const = 0;
    // Calls the script function at `function` (a dotted member path of the global object) with
    // the texts as string arguments. Errors stay inside the script world.
    virtual void callScriptFunction(const std::string& function, const std::vector<std::string>& arguments) = 0;
    virtual void suspendProcessing() = 0;
    virtual void resumeProcessing() = 0;
    // The main data pack's file system, or none.
    virtual FileSystem* getMainPackFileSystem() = 0;
};

class PanelPresets {
public:
    static constexpr const char* kFolder = "panelPresets";
    static constexpr const char* kExtension = ".json";
    static constexpr const char* kBeforeChange = "plugin.beforePanelPresetChanged";
    static constexpr const char* kAfterChange = "plugin.whenPanelPresetChanged";

    // The preset names in "panelPresets/<type id>/<sub>" of `fs` (every depth), whose
    // extension is exactly ".json", sorted in byte order; empty without a file system.
    static std::vector<std::string> getPanelPresetsFromFilesystem(const DvkPlugin& module, const std::string& sub,
                                                                  FileSystem* fs);
    // The names of the main data pack's presets for the module, in the file system's order.
    static void enumeratePanelPresets(const DvkPlugin& module, const std::string& kindFolder, PanelPresetHost& host,
                                      const std::function<void(const std::string&)>& callback);
    // Loads preset `name` from `fs` into the module (a program load; a missing file loads
    // nothing), with the script callbacks before and after when the description asks for them.
    static void setPanelPreset(DvkPlugin& module, const std::string& kindFolder, PanelPresetHost& host,
                               const std::string& name, FileSystem* fs);
    // Writes the module's program state as "panelPresets/<type id>/<folder>/<preset name>.json"
    // into `fs`, replacing an existing file. False without a file system or when writing fails.
    static bool savePanelPreset(DvkPlugin& module, const std::string& folderName, FileSystem* fs);

    // A relative path with the components "", "." and ".." dropped.
    static std::string confinedPath(const std::string& path);
    // Each component of `path` made a safe file name (empty components dropped).
    static std::string sanitizedFolder(const std::string& path);
};

} // namespace Dvk
