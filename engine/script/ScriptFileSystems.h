#pragma once
// The file systems that scripts make and destroy through `plugin.createFilesystem(path)` and
// `plugin.destroyFilesystem(fileSystem)`, and the confinement those paths go through.
//
// createFilesystem(path): the path is resolved by the confinement (ScriptPathConfinement.h:
// only inside the data folder, the user content folder and the packs the project opened; no
// "..", no link out of them). When nothing exists there, the folder is created (one level:
// its parent must exist). The place is then opened as a file system: a folder gives a folder
// file system (itself confined to its root), a file ending in ".zip" a zip file system, any
// other file a packed file system. The script gets the file-system object, or null when the
// path is refused or nothing could be made or opened (no script error, no alert).
//
// destroyFilesystem(fileSystem): null does nothing; a file system made by createFilesystem has
// its script object cut off (later calls on it raise "Invalid native object for 'this'") and is
// deleted; any other file system (the project's user file system, an expansion's) belongs to
// its holder and is left alone: a script cannot destroy it.
//
// Ownership: this object owns what scripts made. Garbage collection of a script object does not
// delete its file system, and neither does destroying the context (it stays owned here); the
// rest goes with this object, which must therefore be destroyed after the context (or after
// `destroyAll` was called with the context).
//
// Binding: the engine's plug-in object derives from this class and puts the two members on its
// own prototype with registerFileSystemPluginMembers<EngineClass>(ctx).
//
// Threading: main thread only (with the scripts).

#include <cstddef>
#include <memory>
#include <string>
#include <type_traits>
#include <vector>

#include "duktape.h"
#include "engine/project/FileSystem.h"
#include "engine/script/ScriptContextMembers.h"
#include "engine/script/ScriptNative.h"
#include "engine/script/ScriptPathConfinement.h"

namespace Dvk {

class ScriptFileSystems {
public:
    ScriptFileSystems() = default;
    virtual ~ScriptFileSystems();
    ScriptFileSystems(const ScriptFileSystems&) = delete;
    ScriptFileSystems& operator=(const ScriptFileSystems&) = delete;

    ScriptPathConfinement& getPathConfinement() { return confinement; }
    const ScriptPathConfinement& getPathConfinement() const { return confinement; }

    // Script member `createFilesystem(path)`: the new file system (owned here), or null.
    FileSystem* createFilesystem(const std::string& path);
    // Script member `destroyFilesystem(fileSystem)`: see above; the script object is cut off in
    // `ctx`, the context of the calling script.
    void destroyFilesystem(duk_context* ctx, FileSystem* fileSystem);

    // True when scripts made the file system here and have not destroyed it.
    bool owns(const FileSystem* fileSystem) const;
    size_t size() const { return made.size(); }
    // Cuts the script objects off in `ctx` (may be null) and deletes every file system made here.
    void destroyAll(duk_context* ctx);

private:
    ScriptPathConfinement confinement;
    std::vector<std::unique_ptr<FileSystem>> made;
};

namespace ScriptFileSystemsDetail {
template <typename Owner>
void destroyFilesystem(duk_context* ctx, Owner& owner, FileSystem* fileSystem) {
    static_cast<ScriptFileSystems&>(owner).destroyFilesystem(ctx, fileSystem);
}
} // namespace ScriptFileSystemsDetail

// Puts `createFilesystem` and `destroyFilesystem` on the prototype of Owner (the class the
// `plugin` object is pushed as), which derives from ScriptFileSystems.
template <typename Owner>
void registerFileSystemPluginMembers(duk_context* ctx) {
    static_assert(std::is_base_of_v<ScriptFileSystems, Owner>, "the plugin class owns the script file systems");
    registerScriptMethod<Owner>(ctx, &ScriptFileSystems::createFilesystem, "createFilesystem");
    registerScriptContextMethod<Owner>(ctx, &ScriptFileSystemsDetail::destroyFilesystem<Owner>, "destroyFilesystem");
}

} // namespace Dvk
