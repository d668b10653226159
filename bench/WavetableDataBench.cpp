// Build time and table memory of one wavetable set of 128 rows (the default wavetable file
// layout, 128 x 2048 frames): what loading a wavetable costs on the main thread, for the
// tables-per-octave choices and with fixed or shrinking table sizes; a preview and a full set
// built in the background. Also a publication of a new set to the voices' holder (no reader
// waiting), the cost of a shared load.
#include <benchmark/benchmark.h>

#include <atomic>
#include <cmath>
#include <random>
#include <vector>

#include "engine/modules/oscillators/WavetableSetHolder.h"

namespace {

using Dvk::Osc::WavetableSet;
using Dvk::Osc::WavetableSetOptions;

// Rows of bright, different waveforms: a random spectrum per row, so every row keeps many
// harmonics (the analysis and table builds do their full work).
std::vector<float> rows(int64_t count, int64_t length) {
    std::mt19937 rng(11);
    std::uniform_real_distribution<float> dist(-1.0f, 1.0f);
    std::vector<float> v(static_cast<size_t>(count * length));
    for (auto& x : v)
        x = dist(rng);
    return v;
}

// Arguments: tablesPerOctaveIndex (0 = 1 per octave .. 5 = 12 per octave), fixed table size.
void BM_BuildWavetableSet128(benchmark::State& state) {
    WavetableSetOptions options; // 128 rows of 2048 samples
    options.tablesPerOctaveIndex = state.range(0);
    options.fixedTableSize = state.range(1) != 0;
    const std::vector<float> samples = rows(options.numWavetables, options.wavetableLength);
    uint64_t bytes = 0;
    for (auto _ : state) {
        WavetableSet::Ptr set = WavetableSet::build(samples.data(), samples.size(), options);
        benchmark::DoNotOptimize(set.get());
        bytes = set->getTableMemory();
    }
    state.counters["tableMiB"] = double(bytes) / (1024.0 * 1024.0);
}
BENCHMARK(BM_BuildWavetableSet128)
    ->ArgNames({"perOctaveIdx", "fixed"})
    ->Args({5, 1}) // the defaults
    ->Args({5, 0})
    ->Args({3, 1})
    ->Args({0, 1})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);

void BM_PublishSharedSet(benchmark::State& state) {
    WavetableSetOptions options;
    options.numWavetables = 16;
    options.tablesPerOctaveIndex = 0;
    const std::vector<float> samples = rows(options.numWavetables, options.wavetableLength);
    const WavetableSet::Ptr a = WavetableSet::build(samples.data(), samples.size(), options);
    const WavetableSet::Ptr b = WavetableSet::build(samples.data(), samples.size(), options);
    Dvk::Osc::WavetableSetHolder holder;
    bool flip = false;
    for (auto _ : state) {
        holder.publish((flip = !flip) ? a : b);
        benchmark::DoNotOptimize(holder.getCurrent());
    }
}
BENCHMARK(BM_PublishSharedSet);

} // namespace
