/*
 * One interval and one target pointer sit in two atomics, so whichever of request and attach runs
 * second finds what the other stored and passes the interval on.
 */
#include "framework/core/VuMetersRefresh.h"

namespace Halvern {

std::atomic<int32_t> VuMetersRefresh::requestedMs{0};
std::atomic<VuMetersRefresh::Target*> VuMetersRefresh::attached{nullptr};

void VuMetersRefresh::request(int32_t milliseconds) {
    if (milliseconds < 1) {
        requestedMs.store(0, std::memory_order_release);
        return;
    }
    requestedMs.store(milliseconds, std::memory_order_release);
    if (Target* target = attached.load(std::memory_order_acquire))
        target->setRefreshInterval(milliseconds);
}

void VuMetersRefresh::attach(Target* target) {
    attached.store(target, std::memory_order_release);
    const int32_t milliseconds = requested();
    if (target != nullptr && milliseconds != 0)
        target->setRefreshInterval(milliseconds);
}

void VuMetersRefresh::detach(Target* target) noexcept {
    Target* expected = target;
    // The exchange succeeds only while this target is still attached; it needs the local copy
    // because failure overwrites expected.
    attached.compare_exchange_strong(expected, nullptr, std::memory_order_acq_rel);
}

} // namespace Halvern
