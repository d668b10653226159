// State chunks, plain or compressed, read by the instrument's state reader without an engine
// (FuzzInstrument.h): the text unpacked, parsed and read into the instrument as the plug-in
// applies a chunk (a refused one with the reason the plug-in logs), the patch ticked and its
// state written back (not again after a text that never reached the reader: FuzzInstrument.h).
// A compressed input that inflates beyond kMaxFuzzedPlainBytes is skipped (FuzzSupport.h). The
// whole engine restoring a chunk from a host is fuzz-engine-state-chunk.
#include <cstddef>
#include <cstdint>

#include "tests/fuzz/FuzzInstrument.h"
#include "tests/fuzz/FuzzSupport.h"
#include "tests/fuzz/FuzzTarget.h"

namespace zorv::fuzz::ZORV_TEST_FILE {

int initialize() {
    zorv::fuzz::initProcess();
    zorv::fuzz::FuzzInstrument::shared();
    return 0;
}

int testOneInput(const uint8_t* data, size_t size) {
    zorv::fuzz::FuzzInstrument& instrument = zorv::fuzz::FuzzInstrument::shared();
    const std::string text = zorv::fuzz::inputText(data, size);
    if (zorv::fuzz::inflatesBeyond(text, zorv::fuzz::kMaxFuzzedPlainBytes))
        return 0;
    instrument.read(text);  // a refused text gets the reason the plug-in logs
    instrument.exercise();
    return 0;
}

size_t mutate(uint8_t* data, size_t size, size_t maxSize, unsigned int seed) {
    return zorv::fuzz::mutateBehindCompression(data, size, maxSize, seed);
}

[[maybe_unused]] const bool kRegistered = registerFuzzTarget({"state-chunk", initialize, testOneInput, mutate});

} // namespace zorv::fuzz::ZORV_TEST_FILE
