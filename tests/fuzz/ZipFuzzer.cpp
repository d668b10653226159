// Zip archives as the engine opens every ".zip" file: every entry is listed, inflated and read
// through a handle.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "engine/project/ZipFileSystem.h"
#include "tests/fuzz/FuzzSupport.h"
#include "tests/fuzz/FuzzTarget.h"

namespace zorv::fuzz::ZORV_TEST_FILE {

int initialize() {
    zorv::fuzz::initProcess();
    return 0;
}

int testOneInput(const uint8_t* data, size_t size) {
    Dvk::ZipFileSystem zip(zorv::fuzz::writeScratchFile("fuzzed.zip", data, size), false);
    if (!zip.isOpen())
        return 0;
    zorv::fuzz::readAllEntries(zip);
    std::vector<std::string> names;
    zip.enumerateFiles([&](const std::string& path) { names.push_back(path); }, "", -1);
    std::vector<uint8_t> bytes;
    for (const std::string& name : names)
        zip.extract(name, bytes);
    return 0;
}

[[maybe_unused]] const bool kRegistered = registerFuzzTarget({"zip", initialize, testOneInput, nullptr});

} // namespace zorv::fuzz::ZORV_TEST_FILE
