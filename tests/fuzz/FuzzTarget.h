#pragma once
// The fuzz targets of the one fuzz program. Every target's file (<Kind>Fuzzer.cpp) defines its
// entry points in a namespace of its own and registers them under the target's name; the
// program's libFuzzer entry points (FuzzMain.cpp) pass every call to the target the program was
// started as: "fuzz-<name>", a link to the program that tests/fuzz/CMakeLists.txt makes for
// every target (or the name in ZORV_FUZZ_TARGET). One program links the libraries once, where a
// program per target linked them some forty times.
#include <cstddef>
#include <cstdint>

#include "tests/support/TestFileNamespace.h"

namespace zorv::fuzz {

struct FuzzTarget {
    const char* name;
    // Called once before the first input (libFuzzer's LLVMFuzzerInitialize); may be null.
    int (*initialize)();
    // One input (LLVMFuzzerTestOneInput).
    int (*testOneInput)(const uint8_t* data, size_t size);
    // The target's own mutator (LLVMFuzzerCustomMutator); null: libFuzzer's own mutations.
    size_t (*mutate)(uint8_t* data, size_t size, size_t maxSize, unsigned int seed);
};

// Adds a target to the program (at static initialisation, from a namespace-scope constant);
// returns true. Two targets of one name end the program when it starts.
bool registerFuzzTarget(const FuzzTarget& target);

} // namespace zorv::fuzz
