// The library's surround effects on a 5.1 stream of their own (44.1 kHz, 120 bpm): nanoseconds
// per frame of six channels ("ns_per_sample", see BenchStereoBlocks.h) in blocks of 64 and 512
// over six sines of different rates, rendered in place: the channel router swapping the front
// pair, the surround panner rotating continuously with every divergence below full, the
// stereo-to-surround panner rotating in sync with the song position, the downmix gliding
// between two output gains, the surround equaliser with every band boosted or cut and both cuts
// in, and the tester's tone.
#include <benchmark/benchmark.h>

#include <array>
#include <cmath>
#include <utility>
#include <vector>

#include "bench/BenchStereoBlocks.h"
#include "dsp/effects/multi/SurroundParametricEQ.h"
#include "dsp/effects/surround/ChannelRouter.h"
#include "dsp/effects/surround/StereoSurroundPan.h"
#include "dsp/effects/surround/SurroundDownmix.h"
#include "dsp/effects/surround/SurroundPan.h"
#include "dsp/effects/surround/SurroundTester.h"

namespace zorv::bench::library_surround {
namespace {

using namespace Vantor::Q6Z;
using Settings = std::vector<std::pair<int64_t, float>>;

constexpr int kBenchChannels = 6;

// `frames` samples a channel: channel c holds 0.5 × sin((0.03 + 0.01 c) i).
struct SurroundSineBlock {
    std::array<std::vector<float>, kBenchChannels> channels;
    explicit SurroundSineBlock(int32_t frames) {
        for (size_t c = 0; c < channels.size(); ++c) {
            channels[c].resize(static_cast<size_t>(frames));
            for (int32_t i = 0; i < frames; ++i)
                channels[c][static_cast<size_t>(i)] =
                    0.5f * std::sin((0.03f + 0.01f * static_cast<float>(c)) * static_cast<float>(i));
        }
    }
};

// Renders the effect in place; `toggle` settings are applied on every other block (a glide that
// never settles).
template <class Effect>
void renderSurround(benchmark::State& state, const Settings& settings, const Settings& toggle = {}) {
    const auto frames = static_cast<int32_t>(state.range(0));
    xrStreamInfo stream;
    stream.setSampleRate(44100.0f);
    stream.blockSize = frames;
    stream.setTempo(120.0);
    stream.numInputs = stream.numOutputs = kBenchChannels;
    Effect effect(nullptr, nullptr);
    for (const auto& [index, value] : settings)
        effect.setParameter(index, value);
    effect.prepare(&stream);
    const SurroundSineBlock source(frames);
    SurroundSineBlock work(frames);
    std::array<float*, kBenchChannels> io{};
    for (size_t c = 0; c < io.size(); ++c)
        io[c] = work.channels[c].data();
    bool odd = false;
    for (auto _ : state) {
        for (size_t c = 0; c < io.size(); ++c)
            std::copy(source.channels[c].begin(), source.channels[c].end(), work.channels[c].begin());
        if (!toggle.empty()) {
            for (const auto& [index, value] : toggle)
                effect.setParameter(index, odd ? value : effect.getParameterInfo(index)->defaultValue);
            odd = !odd;
        }
        uint64_t status = kRearPairPresent | kCentrePresent | kLfePresent;
        effect.process(io.data(), io.data(), frames, &status, 0);
        stream.songPosition += frames * stream.beatsPerSample;
        benchmark::DoNotOptimize(work.channels[0].data());
    }
    reportNsPerSample(state, frames);
}

void BM_SurroundChannelRouter(benchmark::State& state) {
    renderSurround<ChannelRouter>(state, {{ChannelRouter::kOutL, 2.0f / 6.0f}, {ChannelRouter::kOutR, 1.0f / 6.0f}});
}
void BM_SurroundPan(benchmark::State& state) {
    renderSurround<SurroundPan>(state, {{SurroundPan::kFrontDivergence, 0.6f},
                                        {SurroundPan::kRearDivergence, 0.7f},
                                        {SurroundPan::kMasterDivergence, 0.8f},
                                        {SurroundPan::kLfeLevel, 0.5f},
                                        {SurroundPan::kAuto, 1.0f},
                                        {SurroundPan::kRate, 0.8f}});
}
void BM_SurroundStereoPan(benchmark::State& state) {
    renderSurround<StereoSurroundPan>(state, {{StereoSurroundPan::kInputWidth, 0.8f},
                                              {StereoSurroundPan::kFrontRear, 0.3f},
                                              {StereoSurroundPan::kAuto, 1.0f},
                                              {StereoSurroundPan::kSync, 1.0f},
                                              {StereoSurroundPan::kRate, 0.6f}});
}
void BM_SurroundDownmix(benchmark::State& state) {
    renderSurround<SurroundDownmix>(state, {{SurroundDownmix::kWidthLR, 0.7f}}, {{SurroundDownmix::kOutput, 0.7f}});
}
void BM_SurroundParametricEQ(benchmark::State& state) {
    renderSurround<SurroundParametricEQ>(state, {{ParametricEQ::kLowCutIn, 1.0f},
                                                 {ParametricEQ::kLowGain, 0.8f},
                                                 {ParametricEQ::kLowMidGain, 0.3f},
                                                 {ParametricEQ::kHighMidGain, 0.7f},
                                                 {ParametricEQ::kHighGain, 0.2f},
                                                 {ParametricEQ::kHighCutFreq, 0.8f},
                                                 {ParametricEQ::kHighCutIn, 1.0f}});
}
void BM_SurroundTester(benchmark::State& state) {
    renderSurround<SurroundTester>(state, {});
}

BENCHMARK(BM_SurroundChannelRouter)->ArgName("frames")->Arg(64)->Arg(512);
BENCHMARK(BM_SurroundPan)->ArgName("frames")->Arg(64)->Arg(512);
BENCHMARK(BM_SurroundStereoPan)->ArgName("frames")->Arg(64)->Arg(512);
BENCHMARK(BM_SurroundDownmix)->ArgName("frames")->Arg(64)->Arg(512);
BENCHMARK(BM_SurroundParametricEQ)->ArgName("frames")->Arg(64)->Arg(512);
BENCHMARK(BM_SurroundTester)->ArgName("frames")->Arg(64)->Arg(512);

} // namespace
} // namespace zorv::bench::library_surround
