// The peer comparison through the installed form of the product: the built (stripped) VST3
// bundle loaded by the test host's hosting code, the initial preset with 10 held notes in
// 64-frame blocks at 44.1 kHz. Counter "performanceIndex" is voice-seconds of audio per
// CPU-second of the rendering thread (the benchmark's CPU time is that thread's), as a peer's
// "performance index" counts; BM_FactoryPeerIndex (zorv_bench) measures the engine alone.
#include <benchmark/benchmark.h>

#include <juce_audio_processors/juce_audio_processors.h>

#include <exception>
#include <string>

#include "bench/shell/PackedDataHome.h"
#include "tools/testhost/HostSession.h"
#include "tests/support/ExecutablePath.h"

namespace {

constexpr int kNotes = 10;
constexpr int kBlock = 64;
constexpr double kRate = 44100.0;

void BM_BundlePeerIndex(benchmark::State& state) {
    const juce::ScopedJuceInitialiser_GUI juceRuntime;
    const PackedDataHome home;
    zorv::testhost::HostSession session;
    try {
        session.load(ZORV_SYNTH_BUNDLE);
        zorv::testhost::RenderSettings settings;
        settings.sampleRate = kRate;
        settings.blockSize = kBlock;
        session.prepare(settings);
    } catch (const std::exception& error) {
        state.SkipWithError(error.what());
        return;
    }
    juce::AudioPluginInstance& plugin = *session.plugin();
    juce::AudioBuffer<float> audio(std::max(plugin.getTotalNumOutputChannels(), 2), kBlock);
    juce::MidiBuffer midi;
    for (int i = 0; i < kNotes; ++i)  // the same notes as the engine's peer benchmark
        midi.addEvent(juce::MidiMessage::noteOn(1, 48 + 3 * i, static_cast<juce::uint8>(100)), 0);
    for (int i = 0; i < 160; ++i) {  // past the initial preset's attack
        audio.clear();
        plugin.processBlock(audio, midi);
        midi.clear();
    }
    for (auto _ : state) {
        audio.clear();
        plugin.processBlock(audio, midi);
        benchmark::DoNotOptimize(audio.getSample(0, kBlock - 1));
    }
    session.release();
    const double voiceSeconds = static_cast<double>(state.iterations()) * kNotes * kBlock / kRate;
    state.counters["performanceIndex"] = benchmark::Counter(voiceSeconds, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_BundlePeerIndex)->Unit(benchmark::kMicrosecond);

}  // namespace
