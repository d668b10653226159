#include "framework/core/OutputGuard.h"

#include <fmt/format.h>

#include <cmath>

namespace Halvern {

OutputGuard::Count OutputGuard::repair(float* samples, int64_t count) noexcept {
    Count changed;
    if (samples == nullptr)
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
