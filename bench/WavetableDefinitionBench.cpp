// Table-build time of one wavetable definition (2048 samples, 128 bins): the single full-band
// table, and the band-limited sets a voice plays with anti-aliasing on (12 tables per octave,
// fixed or shrinking sizes, and 1 per octave). A wavetable file of 128 frames builds 128 such
// definitions on the main thread, so this is what a wavetable change costs per frame. Also the
// analysis of one cycle into the spectrum and the publication of a new definition. The builds
// are measured with the process's mip-map cache emptied each time (a spectrum never built
// before); BM_BuildMipMapsCached is the build of a spectrum built before.
#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <random>
#include <vector>

#include "engine/modules/oscillators/WavetableDefinition.h"
#include "engine/modules/oscillators/WavetableDefinitionSlot.h"
#include "engine/modules/oscillators/WavetableMipMapCache.h"

namespace {

using Dvk::Osc::WavetableDefinition;

std::vector<float> noiseCycle(size_t n) {
    std::mt19937 rng(7);
    std::uniform_real_distribution<float> dist(-1.0f, 1.0f);
    std::vector<float> v(n);
    for (auto& x : v)
        x = dist(rng);
    return v;
}

std::unique_ptr<WavetableDefinition> analysedDefinition() {
    auto d = std::make_unique<WavetableDefinition>(2048, 128, nullptr);
    const auto cycle = noiseCycle(2048);
    d->setFromWaveform(cycle.data(), 2048);
    return d;
}

// Arguments: anti-aliased (0/1), tables per octave, fixed table size (0/1).
void BM_BuildMipMaps(benchmark::State& state) {
    auto d = analysedDefinition();
    d->setOptions(int32_t(state.range(1)), state.range(2) != 0, false, true);
    d->setAntiAliased(state.range(0) != 0, false);
    for (auto _ : state) {
        Dvk::Osc::WavetableMipMapCache::getInstance().clear();
        d->buildMipMaps();
        benchmark::DoNotOptimize(d->getTable(0)->data.get());
    }
    state.counters["tables"] = double(d->getNumTables());
}
BENCHMARK(BM_BuildMipMaps)
    ->ArgNames({"aa", "perOctave", "fixed"})
    ->Args({0, 12, 1})
    ->Args({1, 12, 1})
    ->Args({1, 12, 0})
    ->Args({1, 1, 0})
    ->Unit(benchmark::kMicrosecond);

// The same definitions again: the build is taken from the cache.
void BM_BuildMipMapsCached(benchmark::State& state) {
    auto d = analysedDefinition();
    d->setOptions(12, true, false, true);
    d->setAntiAliased(state.range(0) != 0, false);
    d->buildMipMaps();
    for (auto _ : state) {
        d->buildMipMaps();
        benchmark::DoNotOptimize(d->getTable(0)->data.get());
    }
}
BENCHMARK(BM_BuildMipMapsCached)->ArgName("aa")->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

void BM_SetFromWaveform(benchmark::State& state) {
    WavetableDefinition d(2048, 128, nullptr);
    const auto cycle = noiseCycle(2048);
    for (auto _ : state) {
        d.setFromWaveform(cycle.data(), 2048);
        benchmark::DoNotOptimize(d.getLevels().data());
    }
}
BENCHMARK(BM_SetFromWaveform)->Unit(benchmark::kMicrosecond);

// Building a new anti-aliased definition from a spectrum and publishing it (no reader).
void BM_BuildAndPublish(benchmark::State& state) {
    const auto source = analysedDefinition();
    source->setOptions(12, false, false, true);
    source->setAntiAliased(true, false);
    Dvk::Osc::WavetableDefinitionSlot slot;
    for (auto _ : state) {
        Dvk::Osc::WavetableMipMapCache::getInstance().clear();
        auto next = std::make_unique<WavetableDefinition>(2048, 128, nullptr);
        next->assign(*source);
        slot.publish(std::move(next));
    }
}
BENCHMARK(BM_BuildAndPublish)->Unit(benchmark::kMicrosecond);

} // namespace
