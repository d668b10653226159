// Library effect module wrapper: nanoseconds per stereo sample ("ns_per_sample"; the library
// prints an inverted rate with the suffix "s", read it as ns) of the wrapper around a library
// effect that does nothing (audio processed in place), in blocks of 64 and 512: the overhead
// the module, its voice and the block split add to every wrapped effect.
#include <benchmark/benchmark.h>

#include <vector>

#include "bench/Q6WrapperBench.h"
#include "dsp/core/base/Q6Effect.h"
#include "engine/modules/libraryeffects/Q6EffectModule.h"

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
    if (!zorv::bench::startWrapperVoice(state, module))
        return;
    std::vector<float> left = zorv::bench::sineBlock(frames, 0.3f), right = left;
    float* pair[2] = {left.data(), right.data()};
    for (auto _ : state) {
        module.processVoices(pair, pair, 0, frames);
        benchmark::ClobberMemory();
    }
    zorv::bench::reportNsPerSample(state, frames);
    module.stop();
}
BENCHMARK(BM_Q6WrapperOverhead)->Arg(64)->Arg(512);

} // namespace
