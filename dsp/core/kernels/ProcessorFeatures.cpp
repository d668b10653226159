/*
 * Answers whether AVX and AVX2 kernels may run, from one detection made on first use and kept for
 * the process. Later changes to the environment variable therefore have no effect.
 */
#include "dsp/core/kernels/ProcessorFeatures.h"

#include <cstdlib>
#include <cstring>

namespace Halvern::Dsp {

namespace {

struct Features {
    bool avx = false;
    bool avx2 = false;
};

Features detect() noexcept {
    Features f;
    if (!wideKernelsAllowedBy(std::getenv("ZORV_WIDE_KERNELS")))
        return f;
#if defined(__x86_64__) || defined(__i386__)
    __builtin_cpu_init();
    f.avx = __builtin_cpu_supports("avx") != 0;
    f.avx2 = f.avx && __builtin_cpu_supports("avx2") != 0;
#endif
    return f;
}

const Features& features() noexcept {
    static const Features answer = detect();
    return answer;
}

} // namespace

bool wideKernelsAllowedBy(const char* setting) noexcept {
    // Only the exact text "0" forbids them; unset, "1" or "00" allows them.
    return setting == nullptr || std::strcmp(setting, "0") != 0;
}

bool hasAvx() noexcept {
    return features().avx;
}

bool hasAvx2() noexcept {
    return features().avx2;
}

} // namespace Halvern::Dsp
