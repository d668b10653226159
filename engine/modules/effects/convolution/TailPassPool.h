#pragma once
// Dvk::Conv::TailPassPool: the worker threads that compute the far tails of every background
// convolution engine of the process (BackgroundTwoStageConvolver). One pool is shared by all
// engines, whatever the number of voices, effects and plug-in instances: it is created by the
// first engine that needs it and its threads are joined when the last engine lets go of it. It
// has as many workers as the machine has processors, at most kMaxWorkers.
//
// A unit of work is a TailPassJob (the engine itself). `submit` puts it at the end of a queue
// (an intrusive list: nothing is allocated); the first free worker takes it. `wait` returns once
// the job is neither queued nor running; a job that no worker has taken yet is taken out of the
// queue and run by the waiting thread itself, so an engine never waits behind the passes of
// other engines, only for its own pass in progress. `withdraw` drops a queued job and waits for
// a running one (an engine going away).
//
// Threading: `acquire` and the last release (which joins the workers) off the audio thread.
// `submit`, `wait` and `withdraw` on any thread, one caller per job at a time (the job's owner);
// they hold the pool's mutex for a few pointer updates only (`wait` also while the job runs
// elsewhere). A job's links and state are guarded by the mutex.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <cstddef>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace Dvk::Conv {

class TailPassPool;

class TailPassJob {
public:
    TailPassJob() = default;
    virtual ~TailPassJob() = default;
    TailPassJob(const TailPassJob&) = delete;
    TailPassJob& operator=(const TailPassJob&) = delete;

protected:
    // The work, on a worker thread (or on the thread that waits for it).
    virtual void runPass() noexcept = 0;

private:
    friend class TailPassPool;
    enum class State { idle, queued, running };
    State state = State::idle;
    TailPassJob* previous = nullptr;
    TailPassJob* next = nullptr;
};

class TailPassPool {
public:
    static constexpr size_t kMaxWorkers = 8;

    // The process's pool, started when no engine holds it. Throws std::system_error when no
    // worker can start (a pool that started some keeps them).
    static std::shared_ptr<TailPassPool> acquire();
    // The workers the machine's processor count gives (1 .. kMaxWorkers).
    static size_t workersForThisMachine() noexcept;

    explicit TailPassPool(size_t workerCount);
    ~TailPassPool();
    TailPassPool(const TailPassPool&) = delete;
    TailPassPool& operator=(const TailPassPool&) = delete;

    // Queues the job (a job already queued or running is left as it is).
    void submit(TailPassJob& job) noexcept;
    // Returns once the job is done: runs it here when it is still queued, waits while it runs.
    // A wait for a running job is counted in `blockedWaits` (when given) before it blocks.
    void wait(TailPassJob& job, std::atomic<uint64_t>* blockedWaits = nullptr) noexcept;
    // Drops the job when queued, waits when it runs.
    void withdraw(TailPassJob& job) noexcept;

    size_t getWorkerCount() const noexcept { return workers.size(); }

private:
    void run() noexcept;
    void unlink(TailPassJob& job) noexcept;
    void setUpWorker(std::thread& worker) noexcept;

    std::mutex mutex;
    // Workers wait here for jobs; owners wait here for their running job.
    std::condition_variable jobQueued;
    std::condition_variable jobDone;
    TailPassJob* first = nullptr;
    TailPassJob* last = nullptr;
    bool running = true;
    std::vector<std::thread> workers;
};

} // namespace Dvk::Conv
