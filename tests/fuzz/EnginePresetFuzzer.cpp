// Preset documents (".dvkp", plain or compressed) saved in the user's data folder and loaded
// into the whole engine on the factory pack as the preset browser loads them; the engine then
// plays a chord. The preset reader alone (an instrument without engine) is fuzzed by
// fuzz-preset, much faster.
#include <cstddef>
#include <cstdint>

#include "tests/fuzz/FuzzEngine.h"
#include "tests/fuzz/FuzzSupport.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    zorv::fuzz::initProcess();
    zorv::fuzz::FuzzEngine::shared();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    zorv::fuzz::FuzzEngine& engine = zorv::fuzz::FuzzEngine::shared();
    engine.loadUserPreset("Fuzzed.dvkp", zorv::fuzz::inputText(data, size));
    engine.render(2);
    return 0;
}

extern "C" size_t LLVMFuzzerCustomMutator(uint8_t* data, size_t size, size_t maxSize, unsigned int seed) {
    return zorv::fuzz::mutateBehindCompression(data, size, maxSize, seed);
}
