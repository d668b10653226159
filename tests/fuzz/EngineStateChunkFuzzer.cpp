// State chunks, plain or compressed, restored into the whole engine on the factory pack as a
// host restores them; the engine then plays a chord and its state is saved again. The chunk
// reader alone (an instrument without engine) is fuzzed by fuzz-state-chunk, much faster.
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
    engine.setChunk(zorv::fuzz::inputText(data, size));
    engine.render(2);
    engine.saveChunk();
    return 0;
}

extern "C" size_t LLVMFuzzerCustomMutator(uint8_t* data, size_t size, size_t maxSize, unsigned int seed) {
    return zorv::fuzz::mutateBehindCompression(data, size, maxSize, seed);
}
