// Display sources: one pass of a waveform display over 44,100 samples at 441 columns (100
// samples per column, absolute peaks), through the channel reader and the display adapter.
#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "framework/core/SampleDisplayAdapter.h"
#include "framework/core/SampleChannelProvider.h"

namespace {

class Sine : public Halvern::SampleProvider {
public:
    Sine() : values(44100) {
        for (size_t i = 0; i < values.size(); ++i)
            values[i] = std::sin(static_cast<float>(i) * 0.0627f);
    }
    uint64_t getLength() override { return values.size(); }
    float getSample(uint64_t i) override { return i < values.size() ? values[i] : 0.0f; }
    std::vector<float> values;
};

void BM_DisplayAdapter_44100SamplesAt441Columns(benchmark::State& state) {
    Sine source;
    Halvern::SampleChannelProvider channel(&source, 1);
    Halvern::SampleDisplayAdapter adapter(&channel, 441);
    adapter.setZoom(100.0f);
    for (auto _ : state) {
        float sum = 0.0f;
        adapter.beginRead();
        for (uint64_t column = 0; column < 441; ++column)
            sum += adapter.getSample(column);
        adapter.endRead();
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * 44100);
}
BENCHMARK(BM_DisplayAdapter_44100SamplesAt441Columns);

} // namespace
