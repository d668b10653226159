#include "engine/model/BackgroundProcessor.h"

#include <pthread.h>
#include <sched.h>

namespace Dvk {

BackgroundProcessor::BackgroundProcessor() {
    // A thread that cannot start throws std::system_error with the standard library's own text.
    worker = std::thread([this] { run(); });
    raisePriority();
}

BackgroundProcessor::~BackgroundProcessor() {
    stopWorker();
}

void BackgroundProcessor::stopWorker() noexcept {
    {
        std::lock_guard<std::mutex> lock(mutex);
        running = false;
    }
    // All waiters: owners waiting in waitUntilDone share the condition with the worker, and
    // waking only one of them could wake an owner and leave the worker asleep.
    condition.notify_all();
    // One joiner at a time: two threads stopping the worker at once (a derived destructor while
    // another owner stops it) both saw it joinable, and the second join failed with EINVAL (the
    // thread already being joined), thrown out of this noexcept function: std::terminate. The
    // second caller now waits here for the first's join and then finds nothing to join.
    const std::lock_guard<std::mutex> joining(joinMutex);
    if (worker.joinable())
        worker.join();
}

void BackgroundProcessor::trigger() noexcept {
    {
        std::lock_guard<std::mutex> lock(mutex);
        workPending = true;
    }
    // All: an owner waiting in waitUntilDone shares the condition with the worker.
    condition.notify_all();
}

void BackgroundProcessor::waitUntilDone() noexcept {
    if (!workPending.load())
        return;
    std::unique_lock<std::mutex> lock(mutex);
    condition.wait(lock, [this] { return !workPending.load(); });
}

void BackgroundProcessor::run() noexcept {
    for (;;) {
        std::unique_lock<std::mutex> lock(mutex);
        condition.wait(lock, [this] { return workPending.load() || !running; });
        if (!running)
            return;
        try {
            process();
        } catch (...) {
            // A failed unit of work still completes: the owner must not wait for ever.
        }
        workPending = false;
        lock.unlock();
        // Every owner waiting for the work wakes (two threads may wait for the same tail).
        condition.notify_all();
    }
}

void BackgroundProcessor::raisePriority() noexcept {
    int policy = 0;
    sched_param parameters{};
    if (pthread_getschedparam(worker.native_handle(), &policy, &parameters) != 0)
        return;
    // The bounds are those of the round-robin policy the priority is applied with: the policy a
    // new thread has here (SCHED_OTHER) spans only priority 0, which the round-robin policy
    // refuses, so its bounds would leave the worker where it was.
    const int low = sched_get_priority_min(SCHED_RR);
    const int high = sched_get_priority_max(SCHED_RR);
    parameters.sched_priority = low + (high - low) * 9 / 10;
    // Refused without real-time rights: the worker keeps its priority.
    (void)pthread_setschedparam(worker.native_handle(), SCHED_RR, &parameters);
}

} // namespace Dvk
