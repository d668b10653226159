// zorv-patchrender <patch.xml> <out.wav> [options]: renders a library patch document to a WAV
// file (PatchRenderArguments.h lists the options). Exit status 0 on success, 1 when the patch
// cannot be read or is refused before rendering (its version, its root, an unknown element at
// its top, no part, an output it cannot write), or one of its parts or its content cannot be
// created or is left out (the file is still written), 2 for wrong arguments. --list prints the
// factory's types, --describe <Type> one type's rows (exit 2 for a type the factory does not
// have, with the nearest names), --help the usage.
#include "tools/patchrender/PatchRender.h"
#include "tools/patchrender/PatchRenderArguments.h"
#include "tools/patchrender/PatchRenderMessages.h"
#include "tools/patchrender/PatchTypeCatalogue.h"

#include <cstdio>
#include <string>

int main(int argc, char** argv) {
    zorv::patchrender::routeLogLinesToStandardError();
    zorv::patchrender::PatchRenderArguments arguments;
    std::string error;
    if (!zorv::patchrender::parsePatchRenderArguments(argc, argv, arguments, error)) {
        std::fprintf(stderr, "zorv-patchrender: %s\n%s", error.c_str(), zorv::patchrender::patchRenderUsage());
        return 2;
    }
    using Mode = zorv::patchrender::PatchRenderArguments::Mode;
    if (arguments.mode == Mode::Help) {
        std::fputs(zorv::patchrender::patchRenderUsage(), stdout);
        return 0;
    }
    if (arguments.mode == Mode::List) {
        zorv::patchrender::printTypeList(stdout);
        return 0;
    }
    if (arguments.mode == Mode::Describe) {
        if (zorv::patchrender::printTypeDescription(stdout, arguments.describedType.c_str(), arguments.sampleRate))
            return 0;
        std::fprintf(stderr, "zorv-patchrender: %s\n",
                     zorv::patchrender::unknownTypeMessage(arguments.describedType.c_str()).c_str());
        return 2;
    }
    return zorv::patchrender::renderPatch(arguments);
}
