#include "engine/modules/effects/convolution/TailPassPool.h"

#include <pthread.h>
#include <sched.h>

#include <algorithm>
#include <system_error>

namespace Dvk::Conv {

std::shared_ptr<TailPassPool> TailPassPool::acquire() {
    // The process's weak hold on the pool and its mutex are never destroyed: an engine made while
    // the module's static objects are destroyed (a host ending with a plug-in still open, whose
    // threads go on) would otherwise lock a destroyed mutex and read a destroyed weak pointer.
    // The pool itself still goes with its last engine.
    struct Shared {
        std::mutex mutex;
        std::weak_ptr<TailPassPool> pool;
    };
    static Shared* const shared = new Shared;
    std::lock_guard<std::mutex> lock(shared->mutex);
    std::shared_ptr<TailPassPool> pool = shared->pool.lock();
    if (!pool) {
        pool = std::make_shared<TailPassPool>(workersForThisMachine());
        shared->pool = pool;
    }
    return pool;
}

size_t TailPassPool::workersForThisMachine() noexcept {
    // Unknown (0) counts as one processor.
    return std::clamp<size_t>(std::thread::hardware_concurrency(), 1, kMaxWorkers);
}

TailPassPool::TailPassPool(size_t workerCount) {
    workers.reserve(std::max<size_t>(workerCount, 1));
    std::system_error failure(std::make_error_code(std::errc::resource_unavailable_try_again));
    for (size_t i = 0; i < std::max<size_t>(workerCount, 1); ++i) {
        try {
            workers.emplace_back([this] { run(); });
        } catch (const std::system_error& error) {
            failure = error;
            break;
        }
        setUpWorker(workers.back());
    }
    if (workers.empty())
        throw failure;
}

TailPassPool::~TailPassPool() {
    {
        std::lock_guard<std::mutex> lock(mutex);
        running = false;
    }
    jobQueued.notify_all();
    for (std::thread& worker : workers)
        worker.join();
}

void TailPassPool::submit(TailPassJob& job) noexcept {
    {
        std::lock_guard<std::mutex> lock(mutex);
        if (job.state != TailPassJob::State::idle)
            return;
        job.state = TailPassJob::State::queued;
        job.previous = last;
        job.next = nullptr;
        if (last != nullptr)
            last->next = &job;
        else
            first = &job;
        last = &job;
    }
    jobQueued.notify_one();
}

void TailPassPool::wait(TailPassJob& job, std::atomic<uint64_t>* blockedWaits) noexcept {
    std::unique_lock<std::mutex> lock(mutex);
    if (job.state == TailPassJob::State::queued) {
        // No worker has taken it: the caller does the work rather than wait behind others.
        unlink(job);
        job.state = TailPassJob::State::running;
        lock.unlock();
        job.runPass();
        lock.lock();
        job.state = TailPassJob::State::idle;
        return;
    }
    if (job.state == TailPassJob::State::idle)
        return;
    if (blockedWaits != nullptr)
        blockedWaits->fetch_add(1, std::memory_order_relaxed);
    jobDone.wait(lock, [&job] { return job.state != TailPassJob::State::running; });
}

void TailPassPool::withdraw(TailPassJob& job) noexcept {
    std::unique_lock<std::mutex> lock(mutex);
    if (job.state == TailPassJob::State::queued) {
        unlink(job);
        job.state = TailPassJob::State::idle;
        return;
    }
    jobDone.wait(lock, [&job] { return job.state != TailPassJob::State::running; });
}

void TailPassPool::unlink(TailPassJob& job) noexcept {
    if (job.previous != nullptr)
        job.previous->next = job.next;
    else
        first = job.next;
    if (job.next != nullptr)
        job.next->previous = job.previous;
    else
        last = job.previous;
    job.previous = nullptr;
    job.next = nullptr;
}

void TailPassPool::run() noexcept {
    std::unique_lock<std::mutex> lock(mutex);
    for (;;) {
        jobQueued.wait(lock, [this] { return first != nullptr || !running; });
        // Every engine withdraws its job before it lets go of the pool: none is left at shutdown.
        if (!running)
            return;
        TailPassJob* job = first;
        unlink(*job);
        job->state = TailPassJob::State::running;
        lock.unlock();
        job->runPass();
        lock.lock();
        // The owner may destroy the job as soon as it sees this: it is not touched afterwards.
        job->state = TailPassJob::State::idle;
        jobDone.notify_all();
    }
}

void TailPassPool::setUpWorker(std::thread& worker) noexcept {
    (void)pthread_setname_np(worker.native_handle(), "ConvolverTail");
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

} // namespace Dvk::Conv
