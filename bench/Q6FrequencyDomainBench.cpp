// How much the FFT-frame effects and the talk box and vocoder cost inside an engine module. We
// report nanoseconds per stereo sample ("ns_per_sample"; google-benchmark prints it as an inverted
// rate with the suffix "s": read it as ns) for 64- and 512-frame blocks, and beside it the most
// expensive block ("slowest_ns_per_sample"): these effects do a whole frame's analysis in the
// block where the frame fills up, so the mean hides the spikes. Worst cases we care about: the
// bin gate harmonizing a very low note (most harmonics to look for), the talk box with its LFO
// sweeping the vowel, the vocoder in both its modes ("Digital" works at frame ends, "Analog" with
// 24 bands works every sample).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>

#include "bench/Q6WrapperBench.h"
#include "engine/modules/libraryeffects/Q6FrequencyDomainModules.h"
#include "engine/modules/libraryeffects/Q6VocalModules.h"

namespace zorv::bench::q6_spectral {
namespace {

constexpr int kFirstRow = 5; // the wrapper's rows come before the effect's

template <class T, class Setup>
void renderSpectral(benchmark::State& state, Setup setup) {
    const auto frames = static_cast<int32_t>(state.range(0));
    Dvk::DvkQ6Effect<T> module(nullptr, "q6");
    if (!zorv::bench::startWrapperVoice(state, module))
        return;
    auto& voice = *static_cast<Dvk::DvkPlugin::DvkVoice*>(module.getCurrentVoiceManager()->getActiveVoice(0));
    setup(voice, module.getLibraryEffect());
    std::vector<float> left = sineBlock(frames, 0.8f), right = left;
    std::vector<float> outLeft(left.size()), outRight(left.size());
    float* in[2] = {left.data(), right.data()};
    float* out[2] = {outLeft.data(), outRight.data()};
    double slowest = 0.0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        module.processVoices(in, out, 0, frames);
        benchmark::ClobberMemory();
        slowest = std::max(slowest,
                           std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - start).count());
    }
    reportNsPerSample(state, frames);
    state.counters["slowest_ns_per_sample"] = slowest / frames;
    module.stop();
}

using namespace Vantor::Q6Z;

void BM_Q6PitchShift(benchmark::State& state) {
    renderSpectral<PitchShift>(state, [](Dvk::DvkPlugin::DvkVoice& voice, PitchShift&) {
        voice.handleParameterChange(kFirstRow + PitchShift::kShift, 0.75f);
    });
}
void BM_Q6SpectralHarmonizingLowNote(benchmark::State& state) {
    renderSpectral<BinGate>(state, [](Dvk::DvkPlugin::DvkVoice& voice, BinGate& dsp) {
        voice.handleParameterChange(kFirstRow + BinGate::kHarmonizeOn, 1.0f);
        voice.handleParameterChange(kFirstRow + BinGate::kHarmonize, 0.5f);
        voice.handleParameterChange(kFirstRow + BinGate::kDissolve, 0.3f);
        voice.handleParameterChange(kFirstRow + BinGate::kStereo, 0.5f);
        const unsigned char lowA[3] = {0x90, 21, 100}; // 27.5 Hz
        dsp.processEvent(lowA);
    });
}
void BM_Q6TalkBox(benchmark::State& state) {
    renderSpectral<TalkBox>(state, [](Dvk::DvkPlugin::DvkVoice& voice, TalkBox&) {
        voice.handleParameterChange(kFirstRow + TalkBox::kLfoDepth, 1.0f);
        voice.handleParameterChange(kFirstRow + TalkBox::kLfoRate, 0.8f);
    });
}

void BM_Q6VocoderDigital(benchmark::State& state) {
    renderSpectral<Vocoder>(state, [](Dvk::DvkPlugin::DvkVoice& voice, Vocoder&) {
        voice.handleParameterChange(kFirstRow + Vocoder::kMode, 0.0f);
    });
}
void BM_Q6VocoderAnalog24(benchmark::State& state) {
    renderSpectral<Vocoder>(state, [](Dvk::DvkPlugin::DvkVoice& voice, Vocoder&) {
        voice.handleParameterChange(kFirstRow + Vocoder::kBands, 1.0f);
    });
}

} // namespace

BENCHMARK(BM_Q6PitchShift)->Arg(64)->Arg(512);
BENCHMARK(BM_Q6SpectralHarmonizingLowNote)->Arg(64)->Arg(512);
BENCHMARK(BM_Q6TalkBox)->Arg(64)->Arg(512);
BENCHMARK(BM_Q6VocoderDigital)->Arg(64)->Arg(512);
BENCHMARK(BM_Q6VocoderAnalog24)->Arg(64)->Arg(512);

} // namespace zorv::bench::q6_spectral
