#include "engine/script/ScriptFileSystems.h"

#include <sys/stat.h>

#include <algorithm>

#include "engine/script/DukException.h"
#include "engine/script/ScriptObjectRegistry.h"

namespace Dvk {

ScriptFileSystems::~ScriptFileSystems() = default;

FileSystem* ScriptFileSystems::createFilesystem(const std::string& path) {
    try {
        const auto place = confinement.resolve(path);
        if (!place) {
            return nullptr;
        }
        if (!place->exists) {
            // One level only: the confinement has checked that the parent folder exists.
            if (::mkdir(place->path.c_str(), 0755) != 0) {
                return nullptr;
            }
        }
        std::unique_ptr<FileSystem> fileSystem = FileSystem::open(place->path);
        if (!fileSystem) {
            return nullptr;
        }
        made.push_back(std::move(fileSystem));
        return made.back().get();
    } catch (const std::exception&) {
        // A pack that cannot be read as what its name says, or no memory: nothing was made.
        return nullptr;
    }
}

void ScriptFileSystems::destroyFilesystem(duk_context* ctx, FileSystem* fileSystem) {
    const auto found = std::find_if(made.begin(), made.end(),
                                    [fileSystem](const std::unique_ptr<FileSystem>& own) { return own.get() == fileSystem; });
    if (fileSystem == nullptr || found == made.end()) {
        return; // null, or owned by someone else (the project, an expansion)
    }
    ScriptObjectRegistry::invalidateNativeObject(ctx, fileSystem);
    made.erase(found);
}

bool ScriptFileSystems::owns(const FileSystem* fileSystem) const {
    return fileSystem != nullptr &&
           std::any_of(made.begin(), made.end(),
                       [fileSystem](const std::unique_ptr<FileSystem>& own) { return own.get() == fileSystem; });
}

void ScriptFileSystems::destroyAll(duk_context* ctx) {
    if (ctx != nullptr) {
        for (const auto& fileSystem : made) {
            try {
                ScriptObjectRegistry::invalidateNativeObject(ctx, fileSystem.get());
            } catch (const DukException&) {
                // A broken heap: nothing of it is used again.
            }
        }
    }
    made.clear();
}

} // namespace Dvk
