#include "tools/patchrender/PatchFolderPathHandler.h"

#include "framework/core/RegularFile.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <system_error>

namespace zorv::patchrender {

namespace fs = std::filesystem;

namespace {

std::string& patchContentFolder() {
    static std::string folder;
    return folder;
}

std::string& libraryContentFolder() {
    static std::string folder;
    return folder;
}

Vantor::Q6Z::Q6PathHandler* createPatchFolderPathHandler() {
    return new PatchFolderPathHandler();
}

// Both paths resolved: `path` is `folder` or lies below it.
bool patchContentInside(const fs::path& path, const fs::path& folder) {
    return std::mismatch(folder.begin(), folder.end(), path.begin(), path.end()).first == folder.end();
}

} // namespace

bool PatchFolderPathHandler::install(const std::string& folder, const std::string& library) {
    std::error_code error;
    const fs::path resolved = fs::canonical(folder, error);
    if (error || !fs::is_directory(resolved, error))
        return false;
    patchContentFolder() = resolved.string();
    const fs::path libraryResolved = library.empty() ? fs::path() : fs::canonical(library, error);
    libraryContentFolder() =
        !library.empty() && !error && fs::is_directory(libraryResolved, error) && libraryResolved != resolved
            ? libraryResolved.string()
            : std::string();
    Vantor::Q6Z::Q6PathHandler::setCreateFunction(createPatchFolderPathHandler);
    return true;
}

const std::string& PatchFolderPathHandler::contentFolder() {
    return patchContentFolder();
}

int PatchFolderPathHandler::resolvePath(char*, int) {
    return 0;
}

Vantor::Q6Z::Q6File* PatchFolderPathHandler::openFile(const char* path) {
    const std::string& folder = patchContentFolder();
    if (path == nullptr || path[0] == '\0' || folder.empty())
        return nullptr;
    const fs::path asked(path);
    const std::string& library = libraryContentFolder();
    std::error_code error;
    // A path naming nothing opens nothing: the library reports the missing file. A relative
    // path naming nothing in the content folder is looked for in the library folder.
    fs::path resolved = fs::canonical(asked.is_absolute() ? asked : fs::path(folder) / asked, error);
    fs::path inside = folder;
    if (error && !asked.is_absolute() && !library.empty()) {
        error.clear();
        resolved = fs::canonical(fs::path(library) / asked, error);
        inside = library;
    }
    if (error)
        return nullptr;
    if (asked.is_absolute() && !library.empty() && patchContentInside(resolved, fs::path(library)))
        inside = library;
    if (!patchContentInside(resolved, inside)) {
        std::fprintf(stderr, "zorv-patchrender: %s lies outside the content folder %s; it is not opened\n", path,
                     inside.c_str());
        return nullptr;
    }
    // The resolved path is opened: what a document names is checked and read as one file. (A
    // link put into the folder between the check and the open is not guarded against; the
    // folder's owner runs the tool.)
    // Anything but a regular file (a named pipe, a device, a folder) is refused here with a line
    // naming what is there; the library's own open refuses it too, silently.
    const int probe = Halvern::openRegularFile(resolved.string(), O_RDONLY);
    if (probe < 0)
        return nullptr;
    ::close(probe);
    return Vantor::Q6Z::Q6File::open(resolved.c_str(), false);
}

const char* PatchFolderPathHandler::getVariable(const char*) {
    return nullptr;
}

} // namespace zorv::patchrender
