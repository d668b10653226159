// Pitched-up sampler notes beside the peer sample player: N notes (1, 8, 32, 64) of one looped
// one-second bright tone (a 220 Hz sawtooth with every partial up to 20 kHz, root key 57, 44.1
// kHz, mono) held one octave (key 69, twice the root's speed) or three octaves (key 93, eight
// times) up in 64-frame blocks on "@Sampler" memory voices at module level, as
// BM_SamplerHeldNotesModule renders them. A read faster than the sample's rate goes through the
// band-limiting kernel: "Copies" reads the sample's octave-reduced copies (the kernel's taps stay
// under 49), "FullRate" the sample alone (48 tabled polyphase taps at an octave; above a step of 2
// 2 x 12 x step + 1 taps, each coefficient computed: 193 at three octaves).
// The peer (PeerSamplePlayer.h: libfluidsynth when the build found it) plays the same tone from a
// SoundFont with linear interpolation, which does not band-limit (its notes fold).
// "voice_seconds_per_cpu" is seconds of voice audio per second of processor time.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "bench/BenchSineSample.h"
#include "bench/BenchSoundFont.h"
#include "bench/PeerSamplePlayer.h"
#include "engine/modules/sampledata/SampleMetaDataRegistry.h"
#include "engine/modules/sampler/MultiSample.h"
#include "engine/modules/sampler/SamplerEngine.h"
#include "engine/modules/sampler/SamplerNoteVoice.h"

namespace zorv::bench::sampler_pitched_up {
namespace {

using Dvk::Sampler::Engine;

constexpr int32_t kFrames = 44100;
constexpr int32_t kRootKey = 57;
constexpr int32_t kBlock = 64;
constexpr double kRate = 44100.0;

// A 220 Hz sawtooth of every partial under 20 kHz, peaking near half scale.
std::vector<float> brightTone() {
    std::vector<float> values(static_cast<size_t>(kFrames));
    for (int32_t f = 0; f < kFrames; ++f) {
        double v = 0.0;
        for (int h = 1; h * 220.0 < 20000.0; ++h)
            v += std::sin(2.0 * M_PI * 220.0 * h * f / kRate) / h;
        values[static_cast<size_t>(f)] = static_cast<float>(0.3 * v);
    }
    return values;
}

Dvk::InMemorySampleData::Ptr brightSample(bool copies) {
    static int serial = 0;
    auto* meta = new Dvk::SampleMetaData();
    meta->frames = kFrames;
    meta->channels = 1;
    meta->sampleRate = 44100;
    meta->rootNote.set(kRootKey);
    meta->loops.emplace_back(0, kFrames);
    meta->path = "bench/bright" + std::to_string(++serial) + ".wav";
    Dvk::SampleMetaDataRegistry::getInstance().add(meta->path, meta);
    std::vector<float> values = brightTone();
    values.resize(static_cast<size_t>(kFrames + 4), 0.0f);
    Dvk::InMemorySampleData::Ptr data(new Dvk::InMemorySampleData(meta, std::move(values), false),
                                      Dvk::InMemorySampleData::Deleter());
    if (!copies)
        data->dropOctaveCopies();
    data->setLoaded(true);
    return data;
}

void installLooped(Engine& engine, BenchContent& content, const Dvk::InMemorySampleData::Ptr& data) {
    picojson::value value;
    const std::string json = R"({"r": [{"l": 0, "L": 127, "v": 0, "V": 127, "li": 0, "S": 0, "E": )" +
                             std::to_string(kFrames) + "}]}";
    picojson::parse(value, json);
    auto multisample = std::make_unique<Dvk::Sampler::MultiSample>(nullptr);
    multisample->setState(value);
    const std::shared_ptr<Dvk::Sampler::Region> region = multisample->getRegion(0);
    region->expansion = &content;
    region->samplePath = "samples/bright.wav";
    region->metaData = const_cast<Dvk::SampleMetaData*>(data->getMetaData());
    region->setSampleData(data);
    engine.installMultisample(std::move(multisample));
}

// Note i of a run at `key`: fifteen notes a key (one a channel for the peer, which keeps its
// tenth channel for drums), the next key up for the next fifteen.
int32_t keyOf(int32_t key, int64_t i) {
    return key + static_cast<int32_t>(i / 15);
}

int32_t peerChannelOf(int64_t i) {
    const auto c = static_cast<int32_t>(i % 15);
    return c < 9 ? c : c + 1;
}

void report(benchmark::State& state, int64_t notes) {
    const double voiceSeconds = static_cast<double>(state.iterations()) * static_cast<double>(notes) * kBlock / kRate;
    state.counters["voice_seconds_per_cpu"] = benchmark::Counter(voiceSeconds, benchmark::Counter::kIsRate);
}

// range(0): notes; range(1): octaves up.
void runModule(benchmark::State& state, bool copies) {
    const int64_t notes = state.range(0);
    const auto key = static_cast<int32_t>(kRootKey + 12 * state.range(1));
    Engine engine(nullptr, "bench");
    picojson::value settings;
    picojson::parse(settings, R"({"maxSamplerVoices": 128})");
    engine.getSettings().setState(settings);
    engine.buildRegionVoicePool();
    engine.start();
    BenchContent content;
    const Dvk::InMemorySampleData::Ptr data = brightSample(copies);
    installLooped(engine, content, data);
    std::vector<std::unique_ptr<Dvk::Sampler::Voice>> voices;
    for (int64_t i = 0; i < notes; ++i) {
        voices.push_back(std::make_unique<Dvk::Sampler::Voice>(&engine));
        Dvk::Sampler::Voice& v = *voices.back();
        const int32_t k = keyOf(key, i);
        v.note = static_cast<uint8_t>(k);
        v.start();
        v.noteOn(0, k, 100);
        v.applyInitialModulation();
        v.setTrackedNote(static_cast<float>(k));
    }
    std::vector<float> left(kBlock), right(kBlock);
    float* outputs[2] = {left.data(), right.data()};
    for (auto _ : state) {
        std::fill(left.begin(), left.end(), 0.0f);
        std::fill(right.begin(), right.end(), 0.0f);
        for (auto& v : voices)
            v->render(nullptr, outputs, 0, kBlock);
        benchmark::DoNotOptimize(left.data());
        benchmark::ClobberMemory();
    }
    float peak = 0.0f;
    for (float x : left)
        peak = std::max(peak, std::fabs(x));
    if (peak <= 1e-3f)
        state.SkipWithError("the notes are silent");
    else
        report(state, notes);
    for (auto& v : voices)
        v->onFreed();
}

void BM_SamplerPitchedUpCopies(benchmark::State& state) { runModule(state, true); }
void BM_SamplerPitchedUpFullRate(benchmark::State& state) { runModule(state, false); }

void BM_SamplerPitchedUpPeer(benchmark::State& state) {
    const int64_t notes = state.range(0);
    const auto key = static_cast<int32_t>(kRootKey + 12 * state.range(1));
    const char* tmp = std::getenv("TMPDIR");
    const std::string folder = std::string(tmp != nullptr ? tmp : "/tmp") + "/zorv-pitched-up";
    std::filesystem::create_directories(folder);
    const std::string path = folder + "/bright.sf2";
    std::vector<int16_t> frames;
    for (float v : brightTone())
        frames.push_back(static_cast<int16_t>(std::lrint(v * 32767.0f)));
    std::ofstream(path, std::ios::binary | std::ios::trunc) << zorv::bench::loopedSoundFont(frames, kRootKey, 44100);
    zorv::bench::PeerSamplePlayer peer;
    if (!peer.open(path, kRate, 128)) {
        state.SkipWithError(peer.getError().c_str());
        return;
    }
    for (int64_t i = 0; i < notes; ++i)
        peer.noteOn(peerChannelOf(i), keyOf(key, i), 100);
    std::vector<float> left(kBlock), right(kBlock);
    peer.render(left.data(), right.data(), kBlock);
    for (auto _ : state) {
        peer.render(left.data(), right.data(), kBlock);
        benchmark::DoNotOptimize(left.data());
        benchmark::ClobberMemory();
    }
    if (peer.getActiveVoices() != notes)
        state.SkipWithError(("peer voices sounding: " + std::to_string(peer.getActiveVoices())).c_str());
    else
        report(state, notes);
}

[[maybe_unused]] const bool registered = [] {
    for (const int64_t octaves : {1, 3}) {
        for (const int64_t notes : {1, 8, 32, 64}) {
            if (zorv::bench::PeerSamplePlayer::isAvailable())
                benchmark::RegisterBenchmark("BM_SamplerPitchedUpPeer", BM_SamplerPitchedUpPeer)
                    ->Args({notes, octaves})
                    ->MeasureProcessCPUTime()
                    ->Unit(benchmark::kMicrosecond);
            benchmark::RegisterBenchmark("BM_SamplerPitchedUpCopies", BM_SamplerPitchedUpCopies)
                ->Args({notes, octaves})
                ->MeasureProcessCPUTime()
                ->Unit(benchmark::kMicrosecond);
            benchmark::RegisterBenchmark("BM_SamplerPitchedUpFullRate", BM_SamplerPitchedUpFullRate)
                ->Args({notes, octaves})
                ->MeasureProcessCPUTime()
                ->Unit(benchmark::kMicrosecond);
        }
    }
    return true;
}();

} // namespace
} // namespace zorv::bench::sampler_pitched_up
