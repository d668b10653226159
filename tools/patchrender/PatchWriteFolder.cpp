/*
 * Sets the library's folder for writing to one resolved directory or to none, and supplies the
 * option hint for the library's message that none is named.
 */
#include "tools/patchrender/PatchWriteFolder.h"

#include "dsp/parts/util/Q6WriteFolder.h"

#include <cstring>
#include <filesystem>
#include <system_error>

namespace zorv::patchrender {

bool installWriteFolder(const std::string& folder, std::string& why) {
    // Clearing first means that every early return, the failure included, leaves no folder from an
    // earlier call named.
    Vantor::Q6Z::Q6WriteFolder::set(nullptr);
    if (folder.empty())
        return true;
    std::error_code error;
    const std::filesystem::path resolved = std::filesystem::canonical(folder, error);
    if (error || !std::filesystem::is_directory(resolved, error)) {
        why = "the folder for writing " + folder + " is not a folder";
        return false;
    }
    Vantor::Q6Z::Q6WriteFolder::set(resolved.c_str());
    return true;
}

const char* writeFolderHint(const char* libraryMessage) noexcept {
    return libraryMessage != nullptr && std::strstr(libraryMessage, "no folder is named for writing") != nullptr
               ? " (--write-dir DIR names one)"
               : "";
}

} // namespace zorv::patchrender
