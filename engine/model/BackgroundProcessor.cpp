#include "engine/model/BackgroundProcessor.h"

#include <pthread.h>
#include <sched.h>

namespace Dvk {

BackgroundProcessor::BackgroundProcessor() {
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
    condition.notify_all();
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
    std::unique_lock<std::mutex> lock(mutex);
    condition.wait(lock, [this] { return !workPending; });
}

void BackgroundProcessor::run() noexcept {
    for (;;) {
        std::unique_lock<std::mutex> lock(mutex);
        condition.wait(lock, [this] { return workPending || !running; });
        if (!running)
            return;
        try {
            process();
        } catch (...) {
            // A failed unit of work still completes: the owner must not wait for ever.
        }
        workPending = false;
        lock.unlock();
        condition.notify_all();
    }
}

void BackgroundProcessor::raisePriority() noexcept {
    int policy = 0;
    sched_param parameters{};
    if (pthread_getschedparam(worker.native_handle(), &policy, &parameters) != 0)
        return;
    const int low = sched_get_priority_min(SCHED_RR);
    const int high = sched_get_priority_max(SCHED_RR);
    parameters.sched_priority = low + (high - low) * 9 / 10;
    // Refused without real-time rights: the worker keeps its priority.
    (void)pthread_setschedparam(worker.native_handle(), SCHED_RR, &parameters);
}

} // namespace Dvk
