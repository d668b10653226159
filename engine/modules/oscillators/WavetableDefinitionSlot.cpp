#include "engine/modules/oscillators/WavetableDefinitionSlot.h"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

namespace Dvk::Osc {

namespace {

// Processor hint inside a spin: lets the sibling hyperthread (often the reading audio thread)
// run and saves power.
inline void pauseProcessor() noexcept {
#if defined(__x86_64__) || defined(__i386__)
    _mm_pause();
#elif defined(__aarch64__)
    asm volatile("yield");
#endif
}

} // namespace

WavetableDefinitionSlot::WavetableDefinitionSlot(std::unique_ptr<WavetableDefinition> initial)
    : definition(initial.release()) {}

WavetableDefinitionSlot::~WavetableDefinitionSlot() {
    release();
}

void WavetableDefinitionSlot::publish(std::unique_ptr<WavetableDefinition> next) {
    WavetableDefinition* old = definition.exchange(next.release());
    while (readers.load() != 0)
        pauseProcessor();
    delete old;
}

} // namespace Dvk::Osc
