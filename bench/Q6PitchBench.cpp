// The pitch correction, the vocal harmonizer (all four voices on and the equaliser in), the
// multi-mode pitch shifter, the grain cloud (Length 800 %: all eight grains), the half speed, the
// stutter (at their defaults) and the vocal doubler (eight voices) through the engine's wrapper:
// nanoseconds per stereo sample in blocks of 64 and 512 on a sung 351 Hz tone ("ns_per_sample";
// the library prints an inverted rate with the suffix "s", read it as ns), and beside the mean
// the slowest block ("slowest_ns_per_sample"): the pitch effects analyse once per period, so some
// blocks carry more analyses than others. The multi-mode pitch shifter runs in "Textures" (its
// longest line and splices) a fifth up, so its splices fall in some blocks and not in others;
// the doubler's voices draw new targets in some blocks only.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <type_traits>
#include <vector>

#include "bench/Q6WrapperBench.h"
#include "engine/modules/libraryeffects/Q6CreativeModules.h"
#include "engine/modules/libraryeffects/Q6PitchVocalModules.h"

namespace zorv::bench::q6_pitch {
namespace {

using Vantor::Q6Z::AutoTune;
using Vantor::Q6Z::GrainCloud;
using Vantor::Q6Z::HalfSpeed;
using Vantor::Q6Z::PitchShifter;
using Vantor::Q6Z::Stutter;
using Vantor::Q6Z::VocalDoubler;
using Vantor::Q6Z::VocalHarmonizer;

template <class T>
void BM_Q6Pitch(benchmark::State& state) {
    const auto frames = static_cast<int32_t>(state.range(0));
    Dvk::DvkQ6Effect<T> module(nullptr, "q6");
    if constexpr (std::is_same_v<T, VocalHarmonizer>) {
        for (int v = 0; v < 4; ++v)
            module.setParameter(5 + VocalHarmonizer::kOn1 + v, 1.0f);
        module.setParameter(5 + VocalHarmonizer::kEqOn, 1.0f);
        module.setParameter(5 + VocalHarmonizer::kEqHigh, 0.7f);
    }
    if constexpr (std::is_same_v<T, PitchShifter>) {
        module.setParameter(5 + PitchShifter::kMode, 1.0f);                 // "Textures"
        module.setParameter(5 + PitchShifter::kShift, 7.0f / 48.0f + 0.5f); // +7 semitones
    }
    if constexpr (std::is_same_v<T, GrainCloud>)
        module.setParameter(5 + GrainCloud::kLength, 1.0f); // 800 %: all eight grains sound
    if constexpr (std::is_same_v<T, VocalDoubler>)
        module.setParameter(5 + VocalDoubler::kVoiceNum, 1.0f); // "8"
    if (!zorv::bench::startWrapperVoice(state, module))
        return;
    std::vector<float> left = zorv::bench::sineBlock(frames, 0.8f), right = left;
    std::vector<float> outLeft(left.size()), outRight(left.size());
    float* in[2] = {left.data(), right.data()};
    float* out[2] = {outLeft.data(), outRight.data()};
    // Settle: the voices find the tone first.
    for (int i = 0; i < 44100 / frames; ++i)
        module.processVoices(in, out, 0, frames);
    double slowest = 0.0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        module.processVoices(in, out, 0, frames);
        benchmark::ClobberMemory();
        slowest = std::max(slowest,
                           std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - start).count());
    }
    state.counters["slowest_ns_per_sample"] = slowest / frames;
    zorv::bench::reportNsPerSample(state, frames);
    module.stop();
}

BENCHMARK_TEMPLATE(BM_Q6Pitch, AutoTune)->Arg(64)->Arg(512);
BENCHMARK_TEMPLATE(BM_Q6Pitch, VocalHarmonizer)->Arg(64)->Arg(512);
BENCHMARK_TEMPLATE(BM_Q6Pitch, PitchShifter)->Arg(64)->Arg(512);
BENCHMARK_TEMPLATE(BM_Q6Pitch, GrainCloud)->Arg(64)->Arg(512);
BENCHMARK_TEMPLATE(BM_Q6Pitch, HalfSpeed)->Arg(64)->Arg(512);
BENCHMARK_TEMPLATE(BM_Q6Pitch, Stutter)->Arg(64)->Arg(512);
BENCHMARK_TEMPLATE(BM_Q6Pitch, VocalDoubler)->Arg(64)->Arg(512);

} // namespace
} // namespace zorv::bench::q6_pitch
