#include "engine/modules/oscillators/WavetableSetHolder.h"

#include <utility>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

namespace Dvk::Osc {

namespace {

// Processor hint inside the spin: lets the sibling hyperthread (often the reading audio
// thread) run and saves power.
inline void pauseProcessor() noexcept {
#if defined(__x86_64__) || defined(__i386__)
    _mm_pause();
#elif defined(__aarch64__)
    asm volatile("yield");
#endif
}

} // namespace

WavetableSetHolder::~WavetableSetHolder() {
    publish({});
}

void WavetableSetHolder::publish(WavetableSet::Ptr next) {
    currentWavetableSet.exchange(next.get());
    while (readerCount.load() != 0)
        pauseProcessor();
    // The previous owner reference goes here; the set is freed now unless shared.
    wavetableSet = std::move(next);
}

} // namespace Dvk::Osc
