// Packed data files (".dvkz"): the directory is read, then every entry whole and in pieces.
#include <cstddef>
#include <cstdint>

#include "engine/project/PackedFile.h"
#include "tests/fuzz/FuzzSupport.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    zorv::fuzz::initProcess();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Dvk::VirtualFileSystem pack(zorv::fuzz::writeScratchFile("fuzzed.dvkz", data, size));
    zorv::fuzz::readAllEntries(pack);
    return 0;
}
