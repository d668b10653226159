#include "engine/model/ModuleRack.h"

#include <thread>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

namespace Dvk {

void waitForRackReaders(const std::atomic<uint64_t>& readers) noexcept {
    // Readers stay inside for one walk of a block at most: pause first, and after a while let
    // the scheduler run them should they have been preempted.
    for (uint32_t spins = 0; readers.load() != 0; ++spins) {
        if (spins < 1024) {
#if defined(__x86_64__) || defined(__i386__)
            _mm_pause();
#elif defined(__aarch64__)
            asm volatile("yield");
#endif
        } else {
            std::this_thread::yield();
        }
    }
}

std::string cloneName(const std::string& text, const std::string& from, const std::string& to) {
    std::string result = text;
    const size_t at = result.find(from);
    if (at == std::string::npos)
        result += to;
    else
        result.replace(at, from.size(), to);
    return result;
}

} // namespace Dvk
