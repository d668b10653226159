// Zip archives as the engine opens every ".zip" file: every entry is listed, inflated and read
// through a handle.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "engine/project/ZipFileSystem.h"
#include "tests/fuzz/FuzzSupport.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    zorv::fuzz::initProcess();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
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
