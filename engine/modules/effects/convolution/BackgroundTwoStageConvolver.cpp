#include "engine/modules/effects/convolution/BackgroundTwoStageConvolver.h"

#include "framework/core/Realtime.h"

namespace Dvk::Conv {

template <class Head>
BackgroundTwoStageConvolver<Head>::~BackgroundTwoStageConvolver() {
    stopWorker();
}

template <class Head>
void BackgroundTwoStageConvolver<Head>::reset(bool keepImpulse) noexcept {
    {
        // A hand-over point: the pass in progress owns the far-tail buffers until it ends.
        const Halvern::RealtimeCheckPause handOver;
        waitUntilDone();
    }
    passRunning.store(false, std::memory_order_relaxed);
    TwoStageConvolver<Head>::reset(keepImpulse);
}

template <class Head>
void BackgroundTwoStageConvolver<Head>::startTailPass() noexcept {
    passRunning.store(true, std::memory_order_relaxed);
    // Hand-over point 1: trigger takes the worker's mutex (free here: the last pass has been
    // waited for) to mark the work pending.
    const Halvern::RealtimeCheckPause handOver;
    trigger();
}

template <class Head>
void BackgroundTwoStageConvolver<Head>::waitTailPass() noexcept {
    if (passRunning.load(std::memory_order_acquire))
        blockedWaits.fetch_add(1, std::memory_order_relaxed);
    // Hand-over point 2: blocks only while the worker is more than a tail block behind.
    const Halvern::RealtimeCheckPause handOver;
    waitUntilDone();
}

template <class Head>
void BackgroundTwoStageConvolver<Head>::runTailPass() noexcept {
    this->runFarTail();
    passRunning.store(false, std::memory_order_release);
}

template class BackgroundTwoStageConvolver<DirectConvolver>;
template class BackgroundTwoStageConvolver<FftConvolver>;

} // namespace Dvk::Conv
