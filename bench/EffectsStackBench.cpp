// Effects stack overhead: a stack (and an effect chain) of pass-through effects processing
// blocks in place. The "per_effect_block" counter is the time per effect and block, so the cost
// of walking the rack, the voice reader count and the voice manager shows apart from any DSP.
#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "engine/model/DvkEffectsStack.h"
#include "engine/model/EffectChain.h"
#include "framework/core/VoiceManager.h"

namespace zorv::bench::effects_stack {
namespace {

const Dvk::DvkPluginInfo kPassInfo{"@BenchPass", "Pass", "Bench",
                                   Dvk::DvkPluginFlags::kVoiceLevel | Dvk::DvkPluginFlags::kSharedLevel, 0, 0.0f};

class PassThroughEffect : public Dvk::DvkEffect {
public:
    class Voice : public Dvk::DvkPlugin::DvkVoice {
    public:
        explicit Voice(PassThroughEffect* owner) : DvkVoice(owner) {}
        int32_t getNumChannels() const noexcept override { return 2; }
        // Copies only when input and output are different buffers: a memcpy of a buffer onto
        // itself would be wasted work and undefined behaviour. The offset counts samples and
        // applies to both sides.
        bool render(float** inputs, float** outputs, int32_t offset, int32_t count) noexcept override {
            for (int32_t c = 0; c < 2; ++c)
                if (inputs[c] != outputs[c])
                    std::memcpy(outputs[c] + offset, inputs[c] + offset, sizeof(float) * static_cast<size_t>(count));
            return true;
        }
    };
    using DvkEffect::DvkEffect;
    const Dvk::DvkPluginInfo& getPluginInfo() const override { return kPassInfo; }
    std::unique_ptr<Halvern::IVoiceManager> createVoiceManager() override {
        // The voice count follows the processing level at the moment of the call: 1 voice for a
        // nonzero level, 8 for level 0.
        return std::make_unique<Halvern::VoiceManager<Voice>>(this, 2, getProcessingLevel() != 0 ? 1 : 8);
    }
};

constexpr int32_t kBlock = 128;

// Hands out a raw pointer that the caller must place in a rack or dispose of. The level is set
// before rebuildVoices because createVoiceManager reads it; the index keeps the names apart
// (pass0, pass1).
PassThroughEffect* makeEffect(int64_t index, uint8_t level) {
    auto* fx = new PassThroughEffect(nullptr, "pass" + std::to_string(index));
    fx->start();
    fx->setProcessingLevelRaw(level);
    fx->rebuildVoices(false, false);
    return fx;
}

void setCounters(benchmark::State& state, int64_t effects) {
    // Inverting effect-blocks per second gives the time of one: 1000 iterations over 8 effects in
    // 2 ms are 8000 effect-blocks, so 250 ns each. A fixed cost per iteration is shared among the
    // effects and so weighs most with a single one.
    state.counters["per_effect_block"] =
        benchmark::Counter(static_cast<double>(state.iterations() * effects),
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_EffectsStackPassThrough(benchmark::State& state) {
    const int64_t count = state.range(0);
    Dvk::EffectsStack stack(nullptr, nullptr);
    for (int64_t i = 0; i < count; ++i) {
        PassThroughEffect* fx = makeEffect(i, 1);
        fx->noteOn(0, 60, 100);
        stack.addPlugin(fx, true);
    }
    std::vector<float> left(kBlock, 0.5f), right(kBlock, -0.5f);
    float* io[2] = {left.data(), right.data()};
    for (auto _ : state) {
        stack.forEachChild([&](Dvk::DvkEffect* fx) { fx->processVoices(io, io, 0, kBlock); });
        benchmark::ClobberMemory();
    }
    setCounters(state, count);
    // Disposes of the effects and empties the list within one update, so the stack does not keep
    // pointers to disposed effects until its own destruction.
    stack.updatePlugins([](Dvk::EffectsStack::Children& list) {
        for (Dvk::DvkEffect* fx : list)
            fx->dispose();
        list.clear();
    });
}
BENCHMARK(BM_EffectsStackPassThrough)->Arg(1)->Arg(8)->Arg(32);

void BM_SerialChainPassThrough(benchmark::State& state) {
    const int64_t count = state.range(0);
    Dvk::ParallelEffectChain chain(nullptr, "chain");
    chain.start();
    chain.setBlockSize(kBlock);
    // The effects get level 0 here, hence 8 voices, while the chain itself runs at level 1 and
    // receives the note. They are added before the chain's rebuildVoices, so that call finds the
    // full rack.
    for (int64_t i = 0; i < count; ++i)
        chain.getEffects().addPlugin(makeEffect(i, 0), true);
    chain.setParameter(Dvk::ParallelEffectChain::kMode, 1.0f);  // serial
    chain.setProcessingLevelRaw(1);
    chain.rebuildVoices(false, false);
    chain.noteOn(0, 60, 100);
    std::vector<float> left(kBlock, 0.5f), right(kBlock, -0.5f);
    float* io[2] = {left.data(), right.data()};
    for (auto _ : state) {
        chain.processVoices(io, io, 0, kBlock);
        benchmark::ClobberMemory();
    }
    setCounters(state, count);
}
BENCHMARK(BM_SerialChainPassThrough)->Arg(1)->Arg(8)->Arg(32);

} // namespace
} // namespace zorv::bench::effects_stack
