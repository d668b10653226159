// The fuzz program's libFuzzer entry points: each passes the call to the target the program was
// started as (FuzzTarget.h). The program's name, "fuzz-<name>", names the target; so does
// ZORV_FUZZ_TARGET=<name>, which overrides it. ZORV_FUZZ_TARGET=list prints every target's name,
// one a line, and ends the program (tests/fuzz/run.sh checks the list against the targets it
// runs).
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "tests/fuzz/FuzzTarget.h"

extern "C" size_t LLVMFuzzerMutate(uint8_t* data, size_t size, size_t maxSize);

namespace zorv::fuzz {
namespace {

std::vector<FuzzTarget>& targets() {
    static std::vector<FuzzTarget> all;
    return all;
}

const FuzzTarget* selected = nullptr;

// "fuzz-state-chunk" from ".../tests/fuzz/fuzz-state-chunk": the part after the last slash,
// without the "fuzz-" in front.
std::string nameFromProgram(const char* program) {
    std::string name = program != nullptr ? program : "";
    const size_t slash = name.rfind('/');
    if (slash != std::string::npos)
        name.erase(0, slash + 1);
    const std::string prefix = "fuzz-";
    if (name.compare(0, prefix.size(), prefix) == 0)
        name.erase(0, prefix.size());
    return name;
}

[[noreturn]] void listAndExit(int status) {
    for (const FuzzTarget& target : targets())
        std::printf("%s\n", target.name);
    std::fflush(stdout);
    std::exit(status);
}

} // namespace

bool registerFuzzTarget(const FuzzTarget& target) {
    for (const FuzzTarget& other : targets()) {
        if (std::strcmp(other.name, target.name) == 0) {
            std::fprintf(stderr, "fuzz: two targets are named \"%s\"\n", target.name);
            std::abort();
        }
    }
    targets().push_back(target);
    return true;
}

} // namespace zorv::fuzz

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    using namespace zorv::fuzz;
    const char* chosen = std::getenv("ZORV_FUZZ_TARGET");
    std::string name = chosen != nullptr && *chosen != '\0'
                           ? std::string(chosen)
                           : nameFromProgram(argc != nullptr && *argc > 0 ? (*argv)[0] : nullptr);
    if (name == "list")
        listAndExit(0);
    for (const FuzzTarget& target : targets())
        if (name == target.name)
            selected = &target;
    if (selected == nullptr) {
        std::fprintf(stderr,
                     "fuzz: no target \"%s\": start the program as fuzz-<name> or set "
                     "ZORV_FUZZ_TARGET=<name>; the targets are:\n",
                     name.c_str());
        std::fflush(stderr);
        listAndExit(2);
    }
    return selected->initialize != nullptr ? selected->initialize() : 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    return zorv::fuzz::selected->testOneInput(data, size);
}

// A target without a mutator of its own gets libFuzzer's mutations, as a program without this
// entry point would.
extern "C" size_t LLVMFuzzerCustomMutator(uint8_t* data, size_t size, size_t maxSize, unsigned int seed) {
    const zorv::fuzz::FuzzTarget* target = zorv::fuzz::selected;
    if (target->mutate != nullptr)
        return target->mutate(data, size, maxSize, seed);
    return LLVMFuzzerMutate(data, size, maxSize);
}
