// Per-tick cost of a modulation target combining N incoming links (the audio-thread work of
// every modulated voice at each control tick), and of wiring and unwiring a link from the pool.
#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "framework/core/ModulationLinksModel.h"
#include "framework/core/ModulationSource.h"
#include "framework/core/ModulationTarget.h"

namespace {

struct BenchSource : Halvern::ModulationSource {
    explicit BenchSource(Halvern::ModulationLinkPool* pool) : ModulationSource(pool) {}
    float getOutput(int32_t output) noexcept override { return values[output & 3]; }
    int32_t getNumOutputs() const noexcept override { return 4; }
    float values[4] = {0.1f, 0.4f, 0.6f, 0.9f};
};

struct BenchTarget : Halvern::ModulationTarget {
    BenchTarget() : ModulationTarget(64) {}
    float getBaseValue(int32_t index) noexcept override {
        return 0.25f + 0.005f * static_cast<float>(index);
    }
    bool isBaseValueBipolar(int32_t) noexcept override { return false; }
};

// `range(0)` links from 4 sources spread over 16 parameters, every mode and shape in use.
void BM_ComputeModulations(benchmark::State& state) {
    const int numLinks = static_cast<int>(state.range(0));
    Halvern::ModulationLinkPool pool(static_cast<size_t>(numLinks));
    Halvern::ModulationLinksModel links;
    std::vector<std::unique_ptr<BenchSource>> sources;
    for (int i = 0; i < 4; ++i)
        sources.push_back(std::make_unique<BenchSource>(&pool));
    BenchTarget target;
    for (int i = 0; i < numLinks; ++i) {
        const auto index = static_cast<int64_t>(links.addLink());
        links.setLinkParameter(index, (i * 7) % 16);
        links.setLinkSourceOutput(index, i % 4);
        links.setLinkMappingMode(index, static_cast<uint32_t>(i % 6));
        links.setLinkShape(index, i % 15);
        links.setLinkAmount(index, 0.5f);
        BenchSource* source = sources[static_cast<size_t>(i) % sources.size()].get();
        source->acquireLink()->connect(source, &target, links, index);
    }
    float phase = 0.0f;
    for (auto _ : state) {
        phase = phase < 1.0f ? phase + 0.01f : 0.0f;
        sources[0]->values[0] = phase;
        target.computeModulations();
        benchmark::DoNotOptimize(target.getModulationValue(0));
    }
    state.SetItemsProcessed(state.iterations() * numLinks);
}
BENCHMARK(BM_ComputeModulations)->Arg(1)->Arg(8)->Arg(32)->Arg(128);

// Taking a record from the pool, connecting it and disconnecting it again.
void BM_ConnectDisconnect(benchmark::State& state) {
    Halvern::ModulationLinkPool pool(16);
    Halvern::ModulationLinksModel links;
    links.addLink();
    BenchSource source(&pool);
    BenchTarget target;
    for (auto _ : state) {
        Halvern::ModulationLink* link = source.acquireLink();
        link->connect(&source, &target, links, 0);
        link->disconnect();
    }
}
BENCHMARK(BM_ConnectDisconnect);

} // namespace
