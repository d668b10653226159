#include "tools/patchrender/PatchRenderMessages.h"

#include "framework/core/LogLines.h"
#include "framework/core/RegularFile.h"

#include <cstdio>

namespace zorv::patchrender {

void routeLogLinesToStandardError() {
    Halvern::setLogHook([](const std::string& line) { std::fprintf(stderr, "zorv-patchrender: %s\n", line.c_str()); });
}

bool readFileWithReason(const std::string& path, std::string& bytes, uint64_t maxBytes, std::string& why) {
    // The file layer also logs why it refused the path; the caller's one line says it instead.
    const Halvern::ScopedLogCapture quiet;
    why.clear();
    if (Halvern::readRegularFile(path, bytes, maxBytes, &why))
        return true;
    if (why.empty())
        why = "it cannot be read";
    return false;
}

} // namespace zorv::patchrender
