#pragma once
// Dvk::Conv::BackgroundTwoStageConvolver<Head>: TwoStageConvolver whose far-tail pass runs on a
// worker thread of its own (Dvk::BackgroundProcessor), so the audio thread only hands a
// finished tail block over and takes the previous pass's result back. The worker exists from
// construction to destruction.
//
// The audio thread may wait at exactly two points, its hand-over points with the worker:
// `startTailPass` (BackgroundProcessor::trigger takes the worker's mutex, held by a pass in
// progress only when the previous wait was skipped, which `process` never does) and
// `waitTailPass` (BackgroundProcessor::waitUntilDone blocks while a pass has not finished: the
// worker fell more than one tail block behind). Both are exempt from the real-time check, and
// the waits that found a pass still running are counted (`getBlockedWaitCount`).
//
// Threading: as TwoStageConvolver; the worker runs `runTailPass` with the processor's mutex
// held and touches only the far-tail members. `reset` waits for a running pass first.
// Destruction stops and joins the worker before the two-stage part is torn down.

#include <atomic>
#include <cstdint>

#include "engine/model/BackgroundProcessor.h"
#include "engine/modules/effects/convolution/TwoStageConvolver.h"

namespace Dvk::Conv {

template <class Head>
class BackgroundTwoStageConvolver : public TwoStageConvolver<Head>, private Dvk::BackgroundProcessor {
public:
    // Starts the worker. Throws std::system_error when it cannot start.
    BackgroundTwoStageConvolver() = default;
    ~BackgroundTwoStageConvolver() override;

    // The worker's `process` (a BackgroundProcessor unit of work) would hide it.
    using TwoStageConvolver<Head>::process;
    void reset(bool keepImpulse) noexcept override;

    // Waits in `waitTailPass` that found the previous pass still running (any thread may read).
    uint64_t getBlockedWaitCount() const noexcept { return blockedWaits.load(std::memory_order_relaxed); }

protected:
    void startTailPass() noexcept override;
    void waitTailPass() noexcept override;
    // The far-tail pass, on the worker thread.
    virtual void runTailPass() noexcept;
    // Stops and joins the worker; a subclass that overrides runTailPass calls it first in its
    // own destructor.
    using Dvk::BackgroundProcessor::stopWorker;

private:
    void process() override { runTailPass(); }

    // Set by the audio thread when it starts a pass, cleared by the worker when the pass ends.
    std::atomic<bool> passRunning{false};
    std::atomic<uint64_t> blockedWaits{0};
};

extern template class BackgroundTwoStageConvolver<DirectConvolver>;
extern template class BackgroundTwoStageConvolver<FftConvolver>;

} // namespace Dvk::Conv
