// Costs on the audio thread: posting to and draining the runnable rings, metering a block.
#include <benchmark/benchmark.h>

#include <vector>

#include "framework/core/RunnableQueue.h"
#include "framework/core/VuMeter.h"

namespace {

// Does nothing, so the figures show the queue's own cost rather than that of the work posted.
void noop(void*, void*) {}

void BM_AudioQueuePostAndDrain(benchmark::State& state) {
    Halvern::ToAudioThreadQueue queue;
    const int batch = static_cast<int>(state.range(0));
    for (auto _ : state) {
        for (int i = 0; i < batch; ++i)
            queue.post(&noop, nullptr, nullptr);
        // Draining in the same pass keeps runnables from piling up across iterations, so a batch
        // does not meet leftovers of the one before.
        queue.drain();
    }
    state.SetItemsProcessed(state.iterations() * batch);
}
BENCHMARK(BM_AudioQueuePostAndDrain)->Arg(1)->Arg(64)->Arg(10240);

void BM_AudioQueuePostIntoFullRing(benchmark::State& state) {
    Halvern::ToAudioThreadQueue queue;
    // Filled before timing starts and not drained afterwards, so the timed posts all meet a full
    // ring.
    for (int i = 0; i < 10240; ++i)
        queue.post(&noop, nullptr, nullptr);
    for (auto _ : state)
        queue.post(&noop, nullptr, nullptr);  // drops the oldest each time
}
BENCHMARK(BM_AudioQueuePostIntoFullRing);

void BM_VuMeterStereoBlock(benchmark::State& state) {
    Halvern::VuMeterProvider meter(2);
    meter.addClient();
    const int frames = static_cast<int>(state.range(0));
    std::vector<float> left(static_cast<size_t>(frames), 0.25f), right(static_cast<size_t>(frames), -0.5f);
    const float* channels[2] = {left.data(), right.data()};
    for (auto _ : state) {
        meter.process(channels, 0, frames);
        benchmark::DoNotOptimize(meter.getDisplayValue(0));
    }
    // Counts samples of both channels: a block of 512 frames adds 1024 items per iteration.
    state.SetItemsProcessed(state.iterations() * frames * 2);
}
BENCHMARK(BM_VuMeterStereoBlock)->Arg(512);

} // namespace
