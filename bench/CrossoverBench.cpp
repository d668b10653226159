// Crossovers and limiters at 44.1 kHz: nanoseconds per stereo sample ("ns_per_sample"; the
// library prints an inverted rate with the suffix "s", read it as ns) in blocks of 64 and 512:
// - each crossover (2, 3, 4 bands) with empty band chains, which pass their band; second
//   argument 1: a crossover parameter changes before every block, so the voice recomputes
//   that crossover's coefficients at every block (0: settled);
// - the non-linear limiter and the Garrow limiter (fully wet).
// Denormals are flushed to zero while rendering, as the engine's processing sets them (the
// decaying tails of the 4-band tree would otherwise reach denormal range).
#include <benchmark/benchmark.h>

#if defined(__SSE__)
#include <xmmintrin.h>
#endif

#include <cmath>
#include <string>
#include <vector>

#include "engine/modules/effects/Crossover2BandsEffect.h"
#include "engine/modules/effects/Crossover3BandsEffect.h"
#include "engine/modules/effects/Crossover4BandsEffect.h"
#include "engine/modules/effects/GarrowLimiterEffect.h"
#include "engine/modules/effects/NonLinearLimiterEffect.h"
#include "framework/core/IVoiceManager.h"

namespace zorv::bench::crossover {
namespace {

struct Buffers {
    std::vector<float> left, right;
    explicit Buffers(int32_t frames) : left(static_cast<size_t>(frames)), right(static_cast<size_t>(frames)) {
        for (int32_t i = 0; i < frames; ++i) {
            left[static_cast<size_t>(i)] = 0.9f * std::sin(0.05f * static_cast<float>(i));
            right[static_cast<size_t>(i)] = 0.9f * std::sin(0.07f * static_cast<float>(i));
        }
    }
};

// Flush-to-zero and denormals-are-zero for its lifetime (x86; elsewhere nothing).
class FlushDenormals {
public:
#if defined(__SSE__)
    FlushDenormals() noexcept : saved(_mm_getcsr()) { _mm_setcsr(saved | 0x8040u); }
    ~FlushDenormals() { _mm_setcsr(saved); }

private:
    unsigned saved;
#else
    FlushDenormals() noexcept {}
#endif
};

void setCounter(benchmark::State& state, int32_t frames) {
    state.counters["ns_per_sample"] = benchmark::Counter(static_cast<double>(state.iterations()) * frames * 1e-9,
                                                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// Starts the module's one shared voice (without an instrument the rate is 44.1 kHz).
Dvk::DvkPlugin::DvkVoice* startShared(Dvk::DvkPlugin& module, int32_t frames) {
    module.start();
    module.setBlockSize(frames);
    module.setProcessingLevelRaw(1);
    module.rebuildVoices(false, true);
    module.noteOn(0, 60, 100);
    Halvern::IVoiceManager* manager = module.getCurrentVoiceManager();
    return manager != nullptr ? static_cast<Dvk::DvkPlugin::DvkVoice*>(manager->getActiveVoice(0)) : nullptr;
}

// Renders in place block by block; with `moving`, the parameter `index` alternates between two
// values before every block.
void run(benchmark::State& state, Dvk::DvkPlugin& module, int32_t index = -1) {
    const auto frames = static_cast<int32_t>(state.range(0));
    const bool moving = state.range(1) != 0;
    Dvk::DvkPlugin::DvkVoice* voice = startShared(module, frames);
    if (voice == nullptr) {
        state.SkipWithError("no voice");
        return;
    }
    Buffers io(frames);
    float* pair[2] = {io.left.data(), io.right.data()};
    bool flip = false;
    const FlushDenormals flush;
    for (auto _ : state) {
        if (moving && index >= 0) {
            flip = !flip;
            voice->setParameterValue(index, flip ? 0.3f : 0.7f);
        }
        module.processVoices(pair, pair, 0, frames);
        benchmark::ClobberMemory();
    }
    setCounter(state, frames);
    module.stop();
}

void BM_Crossover2(benchmark::State& state) {
    Dvk::Crossover2BandsEffect crossover(nullptr, "x2");
    run(state, crossover, Dvk::Crossover2BandsEffect::kFrequency);
}
BENCHMARK(BM_Crossover2)->ArgsProduct({{64, 512}, {0, 1}});

void BM_Crossover3(benchmark::State& state) {
    Dvk::Crossover3BandsEffect crossover(nullptr, "x3");
    run(state, crossover, Dvk::Crossover3BandsEffect::kLow);
}
BENCHMARK(BM_Crossover3)->ArgsProduct({{64, 512}, {0, 1}});

void BM_Crossover4(benchmark::State& state) {
    Dvk::Crossover4BandsEffect crossover(nullptr, "x4");
    run(state, crossover, Dvk::Crossover4BandsEffect::kMid);
}
BENCHMARK(BM_Crossover4)->ArgsProduct({{64, 512}, {0, 1}});

void BM_NonLinearLimiter(benchmark::State& state) {
    Dvk::NonLinearLimiterEffect limiter(nullptr, "nl");
    run(state, limiter);
}
BENCHMARK(BM_NonLinearLimiter)->ArgsProduct({{64, 512}, {0}});

void BM_GarrowLimiter(benchmark::State& state) {
    Dvk::GarrowLimiterEffect limiter(nullptr, "grl");
    run(state, limiter);
}
BENCHMARK(BM_GarrowLimiter)->ArgsProduct({{64, 512}, {0}});

} // namespace
} // namespace zorv::bench::crossover
