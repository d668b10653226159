#include "engine/script/ScriptTimerShare.h"

#include <algorithm>
#include <limits>

namespace Dvk {

TimerTickPolicy::Decision TimerTickPolicy::afterTick(int64_t tickMs, int32_t askedMs, uint32_t periodMs) {
    Decision decision;
    decision.intervalMs = static_cast<uint32_t>(askedMs);
    // The interval the timer really runs at: what it asked for, at least one clock period.
    const int64_t interval = std::max<int64_t>({askedMs, static_cast<int64_t>(periodMs), 1});
    const int64_t tick = std::max<int64_t>(tickMs, 0);
    overruns = tick > interval ? overruns + 1 : 0;
    if (overruns >= kOverrunsBeforeStop) {
        decision.stop = true;
        return decision;
    }
    if (tick * kShareDivisor > interval) {
        const int64_t slowed = std::min<int64_t>(tick * kShareDivisor, std::numeric_limits<int32_t>::max());
        decision.intervalMs = static_cast<uint32_t>(slowed);
        decision.slowed = true;
    }
    return decision;
}

void ScriptTimeShare::refill(TimePoint now) {
    if (!started) {
        started = true;
        last = now;
        return;
    }
    if (now <= last)
        return;
    const double passed = std::chrono::duration<double, std::milli>(now - last).count();
    last = now;
    credit = std::min(credit + passed / static_cast<double>(kShareDivisor), static_cast<double>(kBurstMs));
}

bool ScriptTimeShare::mayRun(TimePoint now) {
    refill(now);
    return credit > 0.0;
}

void ScriptTimeShare::spent(TimePoint start, TimePoint end) {
    // The tick's duration is taken first: the time it took also refills, and the cap must not
    // swallow that.
    if (end > start)
        credit -= std::chrono::duration<double, std::milli>(end - start).count();
    refill(end);
}

} // namespace Dvk
