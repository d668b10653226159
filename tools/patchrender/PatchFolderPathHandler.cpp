#include "tools/patchrender/PatchFolderPathHandler.h"

namespace zorv::patchrender {

namespace {

std::string& patchFolder() {
    static std::string folder;
    return folder;
}

Vantor::Q6Z::Q6PathHandler* createPatchFolderPathHandler() {
    return new PatchFolderPathHandler();
}

} // namespace

void PatchFolderPathHandler::install(const std::string& folder) {
    patchFolder() = folder;
    Vantor::Q6Z::Q6PathHandler::setCreateFunction(createPatchFolderPathHandler);
}

int PatchFolderPathHandler::resolvePath(char*, int) {
    return 0;
}

Vantor::Q6Z::Q6File* PatchFolderPathHandler::openFile(const char* path) {
    if (path == nullptr)
        return nullptr;
    if (path[0] == '/' || patchFolder().empty())
        return Vantor::Q6Z::Q6File::open(path, false);
    return Vantor::Q6Z::Q6File::open((patchFolder() + "/" + path).c_str(), false);
}

const char* PatchFolderPathHandler::getVariable(const char*) {
    return nullptr;
}

} // namespace zorv::patchrender
