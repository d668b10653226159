#pragma once
// What the filter benchmarks of several notes rendered together share: `count` notes' voices of
// one module in 64-frame blocks, two equal channels each (a note's source copied into both
// before every block), handed to renderGroup as the layer's voice manager does (at most
// kMaxGroup at a time), and the cost reported per stereo sample of one note ("ns_per_sample":
// the library prints an inverted rate with the suffix "s", read it as ns).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <memory>
#include <vector>

#include "engine/model/DvkPluginVoice.h"

namespace zorv::bench {

template <class Voice>
class GroupVoices {
public:
    static constexpr int32_t kFrames = 64;

    // Note k's source is amplitude x sin(0.05 (k + 1) i); `setUp(voice, k)` runs after each
    // voice's start.
    template <class Module, class SetUp>
    GroupVoices(Module& module, int32_t count, float amplitude, SetUp setUp)
        : buffers(static_cast<size_t>(2 * count), std::vector<float>(kFrames)),
          sources(static_cast<size_t>(count), std::vector<float>(kFrames)) {
        for (int32_t k = 0; k < count; ++k) {
            for (int32_t i = 0; i < kFrames; ++i)
                sources[static_cast<size_t>(k)][static_cast<size_t>(i)] =
                    amplitude * std::sin(0.05f * static_cast<float>((k + 1) * i));
            voices.push_back(std::make_unique<Voice>(&module));
            voices.back()->start();
            setUp(*voices.back(), k);
            members.push_back(voices.back().get());
            io.push_back({buffers[static_cast<size_t>(2 * k)].data(), buffers[static_cast<size_t>(2 * k + 1)].data()});
        }
        for (auto& pair : io)
            channels.push_back(pair.data());
    }

    // Runs the benchmark: per iteration every note's source into its channels and
    // `change(voice, iteration)` for every note, then the group render.
    template <class Change>
    void run(benchmark::State& state, Change change) {
        const auto count = static_cast<int32_t>(voices.size());
        constexpr int32_t kMaxGroup = Dvk::DvkPlugin::DvkVoice::kMaxGroup;
        int64_t iteration = 0;
        for (auto _ : state) {
            for (int32_t k = 0; k < count; ++k) {
                const std::vector<float>& in = sources[static_cast<size_t>(k)];
                std::copy(in.begin(), in.end(), io[static_cast<size_t>(k)][0]);
                std::copy(in.begin(), in.end(), io[static_cast<size_t>(k)][1]);
                change(*voices[static_cast<size_t>(k)], iteration);
            }
            ++iteration;
            for (int32_t at = 0; at < count; at += kMaxGroup)
                members[static_cast<size_t>(at)]->renderGroup(members.data() + at, channels.data() + at,
                                                              std::min(kMaxGroup, count - at), kFrames);
            benchmark::DoNotOptimize(buffers.data());
            benchmark::ClobberMemory();
        }
        state.counters["ns_per_sample"] =
            benchmark::Counter(static_cast<double>(state.iterations()) * count * kFrames * 1e-9,
                               benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    }

private:
    std::vector<std::unique_ptr<Voice>> voices;
    std::vector<Dvk::DvkPlugin::DvkVoice*> members;
    std::vector<std::vector<float>> buffers;
    std::vector<std::array<float*, 2>> io;
    std::vector<float* const*> channels;
    std::vector<std::vector<float>> sources;
};

} // namespace zorv::bench
