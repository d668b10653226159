#include "tests/fuzz/FuzzSupport.h"

#include <algorithm>
#include <string>

#include "framework/core/JsonStateText.h"

// libFuzzer's own mutation (linked into every fuzz program).
extern "C" size_t LLVMFuzzerMutate(uint8_t* data, size_t size, size_t maxSize);

namespace zorv::fuzz {

size_t mutateBehindCompression(uint8_t* data, size_t size, size_t maxSize, unsigned int seed) {
    const std::string bytes = inputText(data, size);
    std::string plain, error;
    // The programs' bound: a mutation step never inflates more than they read.
    if ((seed & 1) != 0 && Halvern::isCompressedStateText(bytes) &&
        Halvern::unpackStateText(bytes, plain, error, kMaxFuzzedPlainBytes)) {
        const size_t original = plain.size();
        plain.resize(original + 64 + original / 8); // room for the mutation to grow the text
        plain.resize(LLVMFuzzerMutate(reinterpret_cast<uint8_t*>(plain.data()), original, plain.size()));
        std::string packed;
        if (Halvern::deflateStateText(plain, packed) && packed.size() <= maxSize) {
            std::copy(packed.begin(), packed.end(), data);
            return packed.size();
        }
    }
    return LLVMFuzzerMutate(data, size, maxSize);
}

} // namespace zorv::fuzz
