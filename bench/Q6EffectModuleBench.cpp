// Library effect module wrapper: nanoseconds per stereo sample ("ns_per_sample"; the library
// prints an inverted rate with the suffix "s", read it as ns) of the wrapper around a library
// effect that does nothing (audio processed in place), in blocks of 64 and 512: the overhead
// the module, its voice and the block split add to every wrapped effect.
#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "dsp/core/Q6Effect.h"
#include "engine/modules/effects/Q6EffectModule.h"

namespace {

const Vantor::Q6Z::xrParameterTypeFloat kAmount("%.2f", nullptr, 0, 0, true, 0.0f, 1.0f);
const Vantor::Q6Z::xrParameterEntry kRows[] = {{"Amount", "Amount", &kAmount, nullptr, 0, 0, 0.5f, 0}};

class EmptyEffect : public Vantor::Q6Z::Q6Effect {
public:
    EmptyEffect(Vantor::Q6Z::xrDSP_Parent* parent, Vantor::Q6Z::xrStreamInfo* stream) : Q6Effect(parent, stream) {
        setParameterTable(kRows, 1, 1);
    }
    void process(float**, float**, int, uint64_t*, int) noexcept override {}
};

} // namespace

template <>
struct Dvk::Q6ModuleId<EmptyEffect> {
    static constexpr const char* kTypeId = "@Q6Compressor";
};

namespace {

void BM_Q6WrapperOverhead(benchmark::State& state) {
    const auto frames = static_cast<int32_t>(state.range(0));
    Dvk::DvkQ6Effect<EmptyEffect> module(nullptr, "q6");
    module.start();
    module.setProcessingLevelRaw(1);
    module.rebuildVoices(false, false);
    module.noteOn(0, 60, 100);
    if (module.getCurrentVoiceManager() == nullptr || module.getCurrentVoiceManager()->getActiveVoice(0) == nullptr) {
        state.SkipWithError("the wrapper's voice did not start");
        return;
    }
    std::vector<float> left(static_cast<size_t>(frames)), right(static_cast<size_t>(frames));
    for (int32_t i = 0; i < frames; ++i)
        left[static_cast<size_t>(i)] = right[static_cast<size_t>(i)] = 0.3f * std::sin(0.05f * static_cast<float>(i));
    float* pair[2] = {left.data(), right.data()};
    for (auto _ : state) {
        module.processVoices(pair, pair, 0, frames);
        benchmark::ClobberMemory();
    }
    state.counters["ns_per_sample"] = benchmark::Counter(static_cast<double>(state.iterations()) * frames * 1e-9,
                                                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    module.stop();
}
BENCHMARK(BM_Q6WrapperOverhead)->Arg(64)->Arg(512);

} // namespace
