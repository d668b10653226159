// Preset documents (".dvkp", plain or compressed) saved in the user's data folder and loaded
// into the whole engine on the factory pack as the preset browser loads them; the engine then
// plays a chord. The preset reader alone (an instrument without engine) is fuzzed by
// fuzz-preset, much faster.
#include <cstddef>
#include <cstdint>

#include "tests/fuzz/FuzzEngine.h"
#include "tests/fuzz/FuzzSupport.h"
#include "tests/fuzz/FuzzTarget.h"

namespace zorv::fuzz::ZORV_TEST_FILE {

int initialize() {
    zorv::fuzz::initProcess();
    zorv::fuzz::FuzzEngine::shared();
    return 0;
}

int testOneInput(const uint8_t* data, size_t size) {
    zorv::fuzz::FuzzEngine& engine = zorv::fuzz::FuzzEngine::shared();
    engine.loadUserPreset("Fuzzed.dvkp", zorv::fuzz::inputText(data, size));
    engine.render(2);
    return 0;
}

size_t mutate(uint8_t* data, size_t size, size_t maxSize, unsigned int seed) {
    return zorv::fuzz::mutateBehindCompression(data, size, maxSize, seed);
}

[[maybe_unused]] const bool kRegistered = registerFuzzTarget({"engine-preset", initialize, testOneInput, mutate});

} // namespace zorv::fuzz::ZORV_TEST_FILE
