#include "engine/modules/effects/convolution/BackgroundTwoStageConvolver.h"

#include "framework/core/Realtime.h"

namespace Dvk::Conv {

template <class Head>
BackgroundTwoStageConvolver<Head>::~BackgroundTwoStageConvolver() {
    stopWorker();
}

template <class Head>
void BackgroundTwoStageConvolver<Head>::stopWorker() noexcept {
    pool->withdraw(*this);
}

template <class Head>
void BackgroundTwoStageConvolver<Head>::reset(bool keepImpulse) noexcept {
    {
        // A hand-over point: the pending pass owns the far-tail buffers until it ends.
        const Halvern::RealtimeCheckPause handOver;
        pool->wait(*this);
    }
    TwoStageConvolver<Head>::reset(keepImpulse);
}

template <class Head>
void BackgroundTwoStageConvolver<Head>::startTailPass() noexcept {
    // Hand-over point 1: the pass is queued under the pool's mutex.
    const Halvern::RealtimeCheckPause handOver;
    pool->submit(*this);
}

template <class Head>
void BackgroundTwoStageConvolver<Head>::waitTailPass() noexcept {
    // Hand-over point 2: blocks only while a worker runs the pass, which it does only when the
    // workers are more than a tail block behind; a pass still queued is run here.
    const Halvern::RealtimeCheckPause handOver;
    pool->wait(*this, &blockedWaits);
}

template <class Head>
void BackgroundTwoStageConvolver<Head>::runTailPass() noexcept {
    this->runFarTail();
}

template class BackgroundTwoStageConvolver<DirectConvolver>;
template class BackgroundTwoStageConvolver<FftConvolver>;

} // namespace Dvk::Conv
