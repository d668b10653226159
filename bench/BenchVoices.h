#pragma once
// What the voice benchmarks share: the stereo block they render into, the voices of a module
// started on held notes, the "voices_per_core" report of a module's voices, and the held
// voices of a layer rendered through its instrument ("voicesPerCore").
#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "engine/instrument/DvkInstrument.h"
#include "engine/instrument/DvkLayer.h"
#include "framework/core/MidiEventRecords.h"

namespace zorv::bench {

constexpr int kBenchVoices = 16;
constexpr double kVoiceRate = 44100.0;  // a module without an engine instance runs at 44.1 kHz

// Two channels of `frames` samples and the channel pointers a render takes.
struct StereoBlock {
    explicit StereoBlock(int frames) : left(static_cast<size_t>(frames)), right(static_cast<size_t>(frames)) {}
    std::vector<float> left, right;
    float* outputs[2] = {left.data(), right.data()};
};

// kBenchVoices voices of `module`, each started and holding note firstNote + v * noteStep.
template <typename Module>
std::vector<std::unique_ptr<typename Module::Voice>> startHeldVoices(Module& module, int firstNote, int noteStep) {
    std::vector<std::unique_ptr<typename Module::Voice>> voices;
    for (int v = 0; v < kBenchVoices; ++v) {
        auto voice = std::make_unique<typename Module::Voice>(&module);
        const int note = firstNote + v * noteStep;
        voice->note = static_cast<uint8_t>(note);
        voice->start();
        voice->noteOn(0, note, 100);
        voice->setTrackedNote(static_cast<float>(note));
        voices.push_back(std::move(voice));
    }
    return voices;
}

// "voices_per_core": seconds of voice audio (kBenchVoices voices, `block` samples each per
// iteration) rendered per second of processor time.
inline void reportVoicesPerCore(benchmark::State& state, int block) {
    const double audioSeconds =
        static_cast<double>(state.iterations()) * kBenchVoices * static_cast<double>(block) / kVoiceRate;
    state.counters["voices_per_core"] = benchmark::Counter(audioSeconds, benchmark::Counter::kIsRate);
    state.SetItemsProcessed(state.iterations() * kBenchVoices * block);
}

// Holds `voices` notes on `layer` (note 30 + v % 64 on channel v / 64), renders `instrument` in
// blocks of `frames` and reports "voicesPerCore" (how many such voices one core renders in real
// time at 44.1 kHz); then disposes of the instrument.
inline void renderHeldLayerVoices(benchmark::State& state, Dvk::DvkInstrument* instrument, Dvk::DvkLayer* layer,
                                  int32_t voices, int32_t frames) {
    StereoBlock block(frames);
    for (int32_t v = 0; v < voices; ++v)
        layer->handleMidiEvent(Halvern::makeVstMidiEvent(static_cast<uint8_t>(0x90 | (v / 64)),
                                                         static_cast<uint8_t>(30 + v % 64), 100, 0));
    for (auto _ : state) {
        instrument->process(nullptr, nullptr, block.outputs, frames);
        benchmark::DoNotOptimize(block.left.data());
    }
    const double voiceSeconds = static_cast<double>(state.iterations()) * voices * frames / 44100.0;
    state.counters["voicesPerCore"] = benchmark::Counter(voiceSeconds, benchmark::Counter::kIsRate);
    instrument->dispose();
}

} // namespace zorv::bench
