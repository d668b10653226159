#pragma once
// What the block benchmarks of effects share: a stereo input block (two sines of different
// rates, so the channels differ) and the "ns_per_sample" report (the library prints an inverted
// rate with the suffix "s", read it as ns per stereo sample).
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <vector>

namespace zorv::bench {

// `frames` samples a channel: left 0.7 x sin(0.05 i), right 0.7 x sin(0.07 i).
struct StereoSineBlock {
    std::vector<float> left, right;
    explicit StereoSineBlock(int32_t frames) : left(static_cast<size_t>(frames)), right(static_cast<size_t>(frames)) {
        for (int32_t i = 0; i < frames; ++i) {
            left[static_cast<size_t>(i)] = 0.7f * std::sin(0.05f * static_cast<float>(i));
            right[static_cast<size_t>(i)] = 0.7f * std::sin(0.07f * static_cast<float>(i));
        }
    }
};

// "ns_per_sample": processor time per stereo sample, `frames` per iteration.
inline void reportNsPerSample(benchmark::State& state, int32_t frames) {
    state.counters["ns_per_sample"] = benchmark::Counter(static_cast<double>(state.iterations()) * frames * 1e-9,
                                                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

} // namespace zorv::bench
