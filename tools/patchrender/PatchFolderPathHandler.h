#pragma once
// zorv::patchrender::PatchFolderPathHandler: the library path handler of the renderer. Content
// is read only from inside the content folder (the patch's own folder, or the folder named with
// --content-dir) and, after it, the library folder installed beside the tool (the reference
// patches' folder with the content they name), so that a patch written anywhere finds the
// library's content. A relative path (a sampler's map, the samples a map names) is taken within
// the content folder, and within the library folder when nothing is there; an absolute one as it
// stands; either way the path is resolved (symbolic links, "..") and opened only when what it
// names lies inside the folder it was found in. A path that leaves it is refused
// with a line on standard error naming it, so a document from elsewhere cannot make the renderer
// open any file of the machine (/etc/shadow, /proc/self/environ, a device). What does lie inside
// opens through Q6File::open, which takes regular files only.
//
// Threading: the folder is set once, before the host (and its content cache) is made.

#include "dsp/parts/util/Q6PathHandler.h"

#include <string>

namespace zorv::patchrender {

class PatchFolderPathHandler : public Vantor::Q6Z::Q6PathHandler {
public:
    // Makes every handler the library creates from now on one of these, for the content folder
    // `folder` and the library folder `library` (empty: none); false (nothing installed) when
    // `folder` names no folder.
    static bool install(const std::string& folder, const std::string& library = {});
    // The installed content folder, resolved (empty before install).
    static const std::string& contentFolder();

    int resolvePath(char* path, int capacity) override;
    Vantor::Q6Z::Q6File* openFile(const char* path) override;
    const char* getVariable(const char* name) override;
};

} // namespace zorv::patchrender
