// zorv-patchrender <patch.xml> <out.wav> [options]: renders a library patch document to a WAV
// file (PatchRenderArguments.h lists the options). Exit status 0 on success, 1 when the patch
// cannot be read or one of its parts cannot be created or is left out (the file is still
// written), 2 for wrong arguments.
#include "tools/patchrender/PatchRender.h"
#include "tools/patchrender/PatchRenderArguments.h"

#include <cstdio>
#include <string>

int main(int argc, char** argv) {
    zorv::patchrender::PatchRenderArguments arguments;
    std::string error;
    if (!zorv::patchrender::parsePatchRenderArguments(argc, argv, arguments, error)) {
        std::fprintf(stderr, "zorv-patchrender: %s\n%s", error.c_str(), zorv::patchrender::patchRenderUsage());
        return 2;
    }
    return zorv::patchrender::renderPatch(arguments);
}
