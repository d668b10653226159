#pragma once
// The block benchmark the library's stereo effects share: an effect on a stream of its own
// (`rate`, 120 bpm, `state.range(0)` frames a block), the settings applied before prepare, then
// the stereo sine block processed in place call after call with the song position advancing;
// reports "ns_per_sample" (BenchStereoBlocks.h).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <utility>
#include <vector>

#include "bench/BenchStereoBlocks.h"
#include "dsp/core/base/Q6StreamInfo.h"

namespace zorv::bench {

using LibraryEffectSettings = std::vector<std::pair<int64_t, float>>;

template <class Effect>
void renderLibraryEffect(benchmark::State& state, const LibraryEffectSettings& settings, float rate = 44100.0f) {
    const auto frames = static_cast<int32_t>(state.range(0));
    Vantor::Q6Z::xrStreamInfo stream;
    stream.setSampleRate(rate);
    stream.blockSize = frames;
    stream.setTempo(120.0);
    Effect effect(nullptr, &stream);
    for (const auto& [index, value] : settings)
        effect.setParameter(index, value);
    effect.prepare(&stream);
    const StereoSineBlock source(frames);
    std::vector<float> left(source.left), right(source.right);
    float* io[2] = {left.data(), right.data()};
    for (auto _ : state) {
        std::copy(source.left.begin(), source.left.end(), left.begin());
        std::copy(source.right.begin(), source.right.end(), right.begin());
        uint64_t status = 0;
        effect.process(io, io, frames, &status, 0);
        stream.songPosition += frames * stream.beatsPerSample;
        benchmark::DoNotOptimize(left.data());
        benchmark::DoNotOptimize(right.data());
    }
    reportNsPerSample(state, frames);
}

} // namespace zorv::bench
