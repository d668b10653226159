#include "dsp/core/kernels/WideFloatLanes.h"

namespace Halvern::Dsp {

namespace {

bool detectWideLanes() noexcept {
#if defined(__x86_64__) || defined(__i386__)
    // The compiler's check covers the system's side too (AVX state saved, XGETBV).
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx");
#else
    return false;
#endif
}

// Decided while the program starts (before any audio thread runs), then only read.
const bool kWideLanes = detectWideLanes();

} // namespace

bool wideLanesAvailable() noexcept {
    return kWideLanes;
}

} // namespace Halvern::Dsp
