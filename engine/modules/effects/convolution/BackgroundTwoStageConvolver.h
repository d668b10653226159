#pragma once
// Dvk::Conv::BackgroundTwoStageConvolver<Head>: TwoStageConvolver whose far-tail pass runs on a
// worker of the process's shared TailPassPool, so the audio thread only hands a finished tail
// block over and takes the previous pass's result back. The engine holds the pool from
// construction to destruction; the pool's few workers serve every engine of every voice and
// instance (no thread per engine).
//
// The audio thread may wait at exactly two points, its hand-over points with the pool:
// `startTailPass` (TailPassPool::submit queues the pass under the pool's mutex) and
// `waitTailPass` (TailPassPool::wait: a pass no worker has taken yet is run right there; one
// in progress is waited for, which happens only when the workers fell more than one tail block
// behind). Both are exempt from the real-time check, and the waits that found a pass still
// running are counted (`getBlockedWaitCount`).
//
// Threading: as TwoStageConvolver; a worker runs `runTailPass` and touches only the far-tail
// members. `reset` finishes a pending pass first. Destruction withdraws the pass before the
// two-stage part is torn down.

#include <atomic>
#include <cstdint>
#include <memory>

#include "engine/modules/effects/convolution/TailPassPool.h"
#include "engine/modules/effects/convolution/TwoStageConvolver.h"

namespace Dvk::Conv {

template <class Head>
class BackgroundTwoStageConvolver : public TwoStageConvolver<Head>, private TailPassJob {
public:
    // Takes the shared pool, starting it when no engine holds it. Throws std::system_error
    // when no worker can start.
    BackgroundTwoStageConvolver() : pool(TailPassPool::acquire()) {}
    ~BackgroundTwoStageConvolver() override;

    void reset(bool keepImpulse) noexcept override;

    // Waits in `waitTailPass` that found the previous pass still running (any thread may read).
    uint64_t getBlockedWaitCount() const noexcept { return blockedWaits.load(std::memory_order_relaxed); }

protected:
    void startTailPass() noexcept override;
    void waitTailPass() noexcept override;
    // The far-tail pass, on a worker (or on the audio thread when no worker took it in time).
    virtual void runTailPass() noexcept;
    // Ends the engine's use of the pool: drops a queued pass, waits for a running one
    // (idempotent). A subclass that overrides runTailPass calls it first in its own destructor.
    void stopWorker() noexcept;

private:
    void runPass() noexcept override { runTailPass(); }

    std::shared_ptr<TailPassPool> pool;
    std::atomic<uint64_t> blockedWaits{0};
};

extern template class BackgroundTwoStageConvolver<DirectConvolver>;
extern template class BackgroundTwoStageConvolver<FftConvolver>;

} // namespace Dvk::Conv
