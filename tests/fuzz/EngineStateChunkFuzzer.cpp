// State chunks, plain or compressed, restored into the whole engine on the factory pack as a
// host restores them; the engine then plays a chord and its state is saved again. The chunk
// reader alone (an instrument without engine) is fuzzed by fuzz-state-chunk, much faster.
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
    engine.setChunk(zorv::fuzz::inputText(data, size));
    engine.render(2);
    engine.saveChunk();
    return 0;
}

size_t mutate(uint8_t* data, size_t size, size_t maxSize, unsigned int seed) {
    return zorv::fuzz::mutateBehindCompression(data, size, maxSize, seed);
}

[[maybe_unused]] const bool kRegistered = registerFuzzTarget({"engine-state-chunk", initialize, testOneInput, mutate});

} // namespace zorv::fuzz::ZORV_TEST_FILE
