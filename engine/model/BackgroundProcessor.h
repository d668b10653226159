#pragma once
// Dvk::BackgroundProcessor: gives an object one high-priority worker thread that runs one unit
// of work (`process`) each time it is triggered, and lets the owner wait until that work is done.
// The convolver uses it to compute the long tail of its convolution beside the audio thread.
//
// Two triggers before the worker wakes run `process` once. `process` runs with the mutex held,
// so a trigger issued while it runs waits until it returns.
//
// Shutdown: `running` is cleared under the mutex and every waiter is woken, so the worker can
// never miss the shutdown between its check and its wait; the worker then leaves its loop and is
// joined. A derived class must call `stopWorker` first in its own destructor: the worker calls
// the derived `process`, which must not run while the derived part is being destroyed.
// Destroying right after a trigger may drop that unit of work; a `process` in progress finishes
// first.
//
// Threading: the owner's thread (the audio thread in the convolver) calls `trigger` and
// `waitUntilDone`; the worker runs `process`. The owner and the worker share one condition
// variable, so every notification wakes all waiters and each re-checks its own condition.

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace Dvk {

class BackgroundProcessor {
public:
    // Starts the worker and raises its priority to 90 % of the round-robin real-time range
    // (ignored when the system refuses). Throws std::system_error when the thread cannot start.
    BackgroundProcessor();
    virtual ~BackgroundProcessor();
    BackgroundProcessor(const BackgroundProcessor&) = delete;
    BackgroundProcessor& operator=(const BackgroundProcessor&) = delete;

    // Asks the worker to run `process` once more.
    void trigger() noexcept;
    // Returns once no triggered work is pending: at once, without taking the mutex, when none
    // is.
    void waitUntilDone() noexcept;

protected:
    // The unit of work, run on the worker thread with the mutex held.
    virtual void process() = 0;
    // Stops and joins the worker (idempotent; any number of threads may call it at once, each
    // returns once the worker is joined). Derived destructors call it first. Not from `process`.
    void stopWorker() noexcept;

private:
    void run() noexcept;
    void raisePriority() noexcept;

    bool running = true;
    // Written under the mutex only; atomic so that waitUntilDone may look at it first without
    // taking the mutex.
    std::atomic<bool> workPending{false};
    std::mutex mutex;
    std::condition_variable condition;
    // Held by the thread that joins the worker (stopWorker), never by the worker.
    std::mutex joinMutex;
    std::thread worker;
};

} // namespace Dvk
