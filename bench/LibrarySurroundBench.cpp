// The surround reverb's kernels, the surround reverb and the multi-tap surround delay on a 5.1
// stream (44.1 kHz, 120 bpm): nanoseconds per sample frame ("ns_per_sample", see
// BenchStereoBlocks.h; one frame is all channels) in blocks of 64 and 512 over sines of five
// rates on the main channels. The tank and the early reflections (room "Concert Hall", 50 ms
// pre-delay) alone; the reverb at its defaults with room "Concert Hall", and again while its room
// size changes every time a fade cycle has ended (the tank always fading); the delay at its
// defaults with every tap panned into the rear pair and the centre.
#include <benchmark/benchmark.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <vector>

#include "bench/BenchStereoBlocks.h"
#include "dsp/effects/surround/MultiTapSurround.h"
#include "dsp/effects/surround/SurroundEarlyReflections.h"
#include "dsp/effects/surround/SurroundReverb.h"
#include "dsp/effects/surround/SurroundReverbTank.h"

namespace zorv::bench::library_surround {
namespace {

using namespace Vantor::Q6Z;

constexpr int kSurroundChannels = 6;
constexpr uint64_t kSurroundSource = (uint64_t{1} << 20) | (uint64_t{1} << 21);

// Six channels of `frames`: 0.5 × sin((0.03 + 0.01 c) i) on the five main ones, the LFE silent.
struct SurroundBlock {
    std::array<std::vector<float>, kSurroundChannels> source, work;
    std::array<float*, kSurroundChannels> pointers{};
    explicit SurroundBlock(int32_t frames) {
        for (size_t c = 0; c < kSurroundChannels; ++c) {
            source[c].assign(static_cast<size_t>(frames), 0.0f);
            for (int32_t i = 0; c < 5 && i < frames; ++i)
                source[c][static_cast<size_t>(i)] =
                    0.5f * std::sin((0.03f + 0.01f * static_cast<float>(c)) * static_cast<float>(i));
            work[c] = source[c];
            pointers[c] = work[c].data();
        }
    }
    void refill() {
        for (size_t c = 0; c < kSurroundChannels; ++c)
            std::copy(source[c].begin(), source[c].end(), work[c].begin());
    }
};

void BM_SurroundReverbTank(benchmark::State& state) {
    const auto frames = static_cast<int32_t>(state.range(0));
    SurroundReverbTank tank;
    SurroundBlock block(frames);
    for (auto _ : state) {
        block.refill();
        tank.process(block.pointers.data(), frames);
        benchmark::DoNotOptimize(block.pointers[0]);
    }
    reportNsPerSample(state, frames);
}

void BM_SurroundEarlyReflections(benchmark::State& state) {
    const auto frames = static_cast<int32_t>(state.range(0));
    SurroundEarlyReflections reflections;
    reflections.setDeferred(false);
    reflections.setRoomModel(11);
    reflections.setPreDelay(0.2f);
    reflections.setDeferred(true);
    SurroundBlock block(frames), echoes(frames);
    for (auto _ : state) {
        block.refill();
        reflections.process(block.pointers.data(), echoes.pointers.data(), frames);
        benchmark::DoNotOptimize(echoes.pointers[0]);
    }
    reportNsPerSample(state, frames);
}

template <class Effect, class BetweenBlocks>
void renderSurround(benchmark::State& state, Effect& effect, BetweenBlocks between) {
    const auto frames = static_cast<int32_t>(state.range(0));
    xrStreamInfo stream;
    stream.setSampleRate(44100.0f);
    stream.blockSize = frames;
    stream.setTempo(120.0);
    stream.numInputs = stream.numOutputs = kSurroundChannels;
    effect.prepare(&stream);
    SurroundBlock block(frames);
    for (auto _ : state) {
        between(effect);
        block.refill();
        uint64_t status = kSurroundSource;
        effect.process(block.pointers.data(), block.pointers.data(), frames, &status, 0);
        stream.songPosition += frames * stream.beatsPerSample;
        benchmark::DoNotOptimize(block.pointers[0]);
    }
    reportNsPerSample(state, frames);
}

void BM_SurroundReverb(benchmark::State& state) {
    SurroundReverb reverb(nullptr, nullptr);
    reverb.setParameter(SurroundReverb::kERType, 11.0f / 15.0f);
    renderSurround(state, reverb, [](SurroundReverb&) {});
}

void BM_SurroundReverbRoomChange(benchmark::State& state) {
    SurroundReverb reverb(nullptr, nullptr);
    reverb.setParameter(SurroundReverb::kERType, 11.0f / 15.0f);
    bool small = false;
    renderSurround(state, reverb, [&small](SurroundReverb& r) {
        if (r.getTank().hasPendingChange())
            return;
        small = !small;
        r.setParameter(SurroundReverb::kRoomSize, small ? 0.3f : 0.9f);
    });
}

void BM_MultiTapSurround(benchmark::State& state) {
    MultiTapSurround delay(nullptr, nullptr);
    for (int t = 0; t < MultiTapSurround::kTaps; ++t)
        delay.setParameter(MultiTapSurround::kFirstTap + MultiTapSurround::kTapRows * t + MultiTapSurround::kTapRear,
                           0.5f);
    delay.setParameter(MultiTapSurround::kCentreOutput, 1.0f);
    renderSurround(state, delay, [](MultiTapSurround&) {});
}

BENCHMARK(BM_SurroundReverbTank)->ArgName("frames")->Arg(64)->Arg(512);
BENCHMARK(BM_SurroundEarlyReflections)->ArgName("frames")->Arg(64)->Arg(512);
BENCHMARK(BM_SurroundReverb)->ArgName("frames")->Arg(64)->Arg(512);
BENCHMARK(BM_SurroundReverbRoomChange)->ArgName("frames")->Arg(64)->Arg(512);
BENCHMARK(BM_MultiTapSurround)->ArgName("frames")->Arg(64)->Arg(512);

} // namespace
} // namespace zorv::bench::library_surround
