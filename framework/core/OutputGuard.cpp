#include "framework/core/OutputGuard.h"

#include <fmt/format.h>

#include <cmath>
#include <cstdint>
#include <cstring>

namespace Halvern {

namespace {

typedef float GuardLanes __attribute__((vector_size(16)));
typedef int32_t GuardMask __attribute__((vector_size(16)));

// True when a sample is NaN, infinite or beyond ±kCeiling: a NaN fails the comparison, so the
// negated mask is set for it too.
bool anySampleOutsideCeiling(const float* samples, int64_t count) noexcept {
    constexpr float c = OutputGuard::kCeiling;
    const GuardLanes ceiling = {c, c, c, c};
    const GuardMask magnitude = {0x7fffffff, 0x7fffffff, 0x7fffffff, 0x7fffffff};
    GuardMask outside = {0, 0, 0, 0};
    int64_t i = 0;
    for (; i + 4 <= count; i += 4) {
        GuardMask bits;
        std::memcpy(&bits, samples + i, sizeof bits);
        bits &= magnitude;
        GuardLanes x;
        std::memcpy(&x, &bits, sizeof x);
        outside |= ~(x <= ceiling);
    }
    bool any = (outside[0] | outside[1] | outside[2] | outside[3]) != 0;
    for (; i < count; ++i)
        any = any || !(std::fabs(samples[i]) <= c);
    return any;
}

} // namespace

OutputGuard::Count OutputGuard::repair(float* samples, int64_t count) noexcept {
    Count changed;
    if (samples == nullptr)
        return changed;
    // Almost every block is clean: a four-lane scan answers that before the sample-by-sample
    // repair runs.
    if (!anySampleOutsideCeiling(samples, count))
        return changed;
    for (int64_t i = 0; i < count; ++i) {
        const float x = samples[i];
        // One comparison for the usual sample; NaN fails it too.
        if (std::fabs(x) <= kCeiling)
            continue;
        if (std::isfinite(x)) {
            samples[i] = std::copysign(kCeiling, x);
            ++changed.clipped;
        } else {
            samples[i] = 0.0f;
            ++changed.nonFinite;
        }
    }
    return changed;
}

bool OutputGuard::beginRun(const Count& block) noexcept {
    if (!block.any()) {
        inRun = false;
        return false;
    }
    if (inRun)
        return false;
    inRun = true;
    reportedNonFinite.store(block.nonFinite, std::memory_order_relaxed);
    reportedClipped.store(block.clipped, std::memory_order_release);
    return true;
}

std::string OutputGuard::takeReport(const std::string& subject) {
    const uint64_t clipped = reportedClipped.exchange(0, std::memory_order_acquire);
    const uint64_t nonFinite = reportedNonFinite.exchange(0, std::memory_order_relaxed);
    if (nonFinite == 0 && clipped == 0)
        return {};
    return fmt::format("{}: output held {} sample(s) that were not finite (played as 0) and {} beyond +24 dBFS "
                       "(held there) in one block; said again only after a clean block",
                       subject, nonFinite, clipped);
}

} // namespace Halvern
