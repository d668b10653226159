// Packed data files (".dvkz"): the directory is read, then every entry whole and in pieces.
#include <cstddef>
#include <cstdint>

#include "engine/project/PackedFile.h"
#include "tests/fuzz/FuzzSupport.h"
#include "tests/fuzz/FuzzTarget.h"

namespace zorv::fuzz::ZORV_TEST_FILE {

int initialize() {
    zorv::fuzz::initProcess();
    return 0;
}

int testOneInput(const uint8_t* data, size_t size) {
    Dvk::VirtualFileSystem pack(zorv::fuzz::writeScratchFile("fuzzed.dvkz", data, size));
    zorv::fuzz::readAllEntries(pack);
    return 0;
}

[[maybe_unused]] const bool kRegistered = registerFuzzTarget({"packed-file", initialize, testOneInput, nullptr});

} // namespace zorv::fuzz::ZORV_TEST_FILE
