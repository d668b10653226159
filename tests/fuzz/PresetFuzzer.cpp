// Preset documents (".dvkp", plain or compressed) read as the preset loader reads them, without
// an engine: the file "presets/Fuzzed.dvkp" of a content folder read through its file system
// (a zlib stream inflated), then read into the instrument (FuzzInstrument.h), the patch ticked
// and its state written back as for a state chunk. A compressed input that inflates beyond
// kMaxFuzzedPlainBytes is skipped (FuzzSupport.h). The whole engine loading a preset from its
// browser is fuzz-engine-preset.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "engine/project/FolderFileSystem.h"
#include "tests/fuzz/FuzzInstrument.h"
#include "tests/fuzz/FuzzSupport.h"
#include "tests/fuzz/FuzzTarget.h"

namespace zorv::fuzz::ZORV_TEST_FILE {

namespace {

Dvk::FileSystem& contentFolder() {
    static auto* folder = new Dvk::PhysicalFileSystem(zorv::fuzz::scratchFolder() + "/content"); // kept to the end
    return *folder;
}

} // namespace

int initialize() {
    zorv::fuzz::initProcess();
    zorv::fuzz::writeScratchFile("content/presets/.keep", nullptr, 0);
    contentFolder();
    zorv::fuzz::FuzzInstrument::shared();
    return 0;
}

int testOneInput(const uint8_t* data, size_t size) {
    zorv::fuzz::FuzzInstrument& instrument = zorv::fuzz::FuzzInstrument::shared();
    if (zorv::fuzz::inflatesBeyond(zorv::fuzz::inputText(data, size), zorv::fuzz::kMaxFuzzedPlainBytes))
        return 0;
    zorv::fuzz::writeScratchFile("content/presets/Fuzzed.dvkp", data, size);
    const std::string text = contentFolder().readTextFile("presets/Fuzzed.dvkp", true);
    if (text.empty())
        return 0;  // the loader keeps the sound for a missing or empty file
    instrument.read(text);  // a refused text gets the reason the plug-in logs
    instrument.exercise();
    return 0;
}

size_t mutate(uint8_t* data, size_t size, size_t maxSize, unsigned int seed) {
    return zorv::fuzz::mutateBehindCompression(data, size, maxSize, seed);
}

[[maybe_unused]] const bool kRegistered = registerFuzzTarget({"preset", initialize, testOneInput, mutate});

} // namespace zorv::fuzz::ZORV_TEST_FILE
