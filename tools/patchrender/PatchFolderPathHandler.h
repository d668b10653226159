#pragma once
// zorv::patchrender::PatchFolderPathHandler: the library path handler of the renderer: a
// relative content path (a sampler's map, the samples a map names) is opened in the folder of
// the patch being rendered; absolute paths are opened as they are.
//
// Threading: the folder is set once, before the host (and its content cache) is made.

#include "dsp/instruments/util/Q6PathHandler.h"

#include <string>

namespace zorv::patchrender {

class PatchFolderPathHandler : public Vantor::Q6Z::Q6PathHandler {
public:
    // Makes every handler the library creates from now on one of these, for `folder`.
    static void install(const std::string& folder);

    int resolvePath(char* path, int capacity) override;
    Vantor::Q6Z::Q6File* openFile(const char* path) override;
    const char* getVariable(const char* name) override;
};

} // namespace zorv::patchrender
