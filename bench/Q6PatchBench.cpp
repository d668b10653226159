// The library patch core: the send and output mixer per sample ("ns_per_sample") into a stereo
// host at 64 and 512 frames, for 2 and 6 channels, with settled gains (one send on) and with
// gains ramping every block (the pan alternating); one allocation from a full 64-voice pool,
// which takes the quietest voice from its user; and one block frame of a 5.1 host (the stream
// manager's beginBlock and endBlock with its centre and LFE fold, around a patch of one part).
#include <benchmark/benchmark.h>

#include <vector>

#include "bench/BenchStereoBlocks.h"
#include "dsp/instruments/patch/PatchHost.h"
#include "dsp/instruments/patch/Q6MixerTypes.h"
#include "dsp/instruments/patch/Q6SendAndOutput.h"
#include "dsp/instruments/patch/Q6StreamManager.h"
#include "dsp/instruments/voice/Q6VoiceManager.h"
#include "dsp/instruments/voice/Q6VoiceUser.h"

namespace zorv::bench::library_patch {
namespace {

using namespace Vantor::Q6Z;

void mixBlocks(benchmark::State& state, bool ramping) {
    const auto frames = static_cast<int>(state.range(0));
    const auto channels = static_cast<int>(state.range(1));
    std::vector<std::vector<float>> host(2, std::vector<float>(static_cast<size_t>(frames)));
    float* hostPointers[2] = {host[0].data(), host[1].data()};
    std::vector<std::vector<float>> in(8, std::vector<float>(static_cast<size_t>(frames), 0.25f));
    float* inPointers[8];
    for (int c = 0; c < 8; ++c)
        inPointers[c] = in[static_cast<size_t>(c)].data();
    Q6StreamManager streams;
    streams.prepare(frames, 2);
    Q6SendAndOutput mixer;
    mixer.setParameter(Q6SendAndOutput::kOutput, outputSelectionType().indexToNormalised(1));
    mixer.setParameter(Q6SendAndOutput::kSendOn, 1.0f);
    mixer.setParameter(Q6SendAndOutput::kSendOn + 2, 0.5f);
    mixer.attach(&streams, nullptr, 32.0f / 44100.0f);
    bool flip = false;
    for (auto _ : state) {
        if (ramping) {
            flip = !flip;
            mixer.setParameter(Q6SendAndOutput::kPan, flip ? 0.2f : 0.8f);
        }
        streams.beginBlock(nullptr, hostPointers, frames, 0);
        mixer.mix(inPointers, frames, 0, channels, nullptr);
        streams.endBlock(frames, 0);
        benchmark::DoNotOptimize(host[0].data());
    }
    reportNsPerSample(state, frames);
}

void BM_PatchMixSettled(benchmark::State& state) {
    mixBlocks(state, false);
}
void BM_PatchMixRamping(benchmark::State& state) {
    mixBlocks(state, true);
}

void BM_PatchVoiceAllocateAndSteal(benchmark::State& state) {
    Q6VoiceManager pool(512, Q6VoiceManager::kMaxVoices);
    Q6VoiceUser user;
    user.attachManager(&pool);
    float level = 0.0f;
    for (auto _ : state) {
        Q6Voice* voice = user.allocateVoice(0, nullptr);
        level = level > 1.0f ? 0.0f : level + 0.013f;
        voice->level = level;
        benchmark::DoNotOptimize(voice);
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
}

void BM_PatchHostFrame51(benchmark::State& state) {
    const auto frames = static_cast<int>(state.range(0));
    PatchHost host(48000.0f, frames, 6);
    host.addPart(0, "Q6Part", nullptr);
    for (auto _ : state) {
        host.renderBlock(frames);
        benchmark::DoNotOptimize(host.getOutput(0));
    }
    reportNsPerSample(state, frames);
}

BENCHMARK(BM_PatchMixSettled)->ArgNames({"frames", "channels"})->ArgsProduct({{64, 512}, {2, 6}});
BENCHMARK(BM_PatchMixRamping)->ArgNames({"frames", "channels"})->ArgsProduct({{64, 512}, {2, 6}});
BENCHMARK(BM_PatchVoiceAllocateAndSteal);
BENCHMARK(BM_PatchHostFrame51)->ArgName("frames")->Arg(64)->Arg(512);

} // namespace
} // namespace zorv::bench::library_patch
