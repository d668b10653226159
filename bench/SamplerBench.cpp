// Sampler region voices: how many one core renders in real time at 44.1 kHz for each block
// reader (one-shot, loop, linear and equal-power crossfaded loop, and a fading loop) with mono
// and stereo samples, in blocks of 64 and 512 samples ("voices_per_core": seconds of voice audio
// rendered per second of processor time); and the cost of one note start (selection over a
// 128-region map, region voice set-up) and its release.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "bench/BenchSineSample.h"
#include "bench/BenchVoices.h"
#include "engine/modules/sampledata/SampleMetaData.h"
#include "engine/modules/sampledata/SampleMetaDataRegistry.h"
#include "engine/modules/sampler/SamplerEngine.h"
#include "engine/modules/sampler/SamplerNoteVoice.h"
#include "engine/modules/sampler/SamplerVoice.h"

namespace zorv::bench::sampler {
namespace {

using Dvk::Sampler::Engine;

using zorv::bench::BenchContent;
using zorv::bench::kBenchVoices;

Dvk::InMemorySampleData::Ptr sineData(int channels) {
    return zorv::bench::sineSample(channels, "sampler");
}

// Arguments: reader (0 one-shot, 1 loop, 2 linear crossfade, 3 equal-power crossfade, 4 fading
// loop), channels, block.
void BM_SamplerRegionVoices(benchmark::State& state) {
    const int reader = static_cast<int>(state.range(0));
    const int channels = static_cast<int>(state.range(1));
    const int block = static_cast<int>(state.range(2));

    Engine engine(nullptr, "bench");
    engine.start();
    const Dvk::InMemorySampleData::Ptr data = sineData(channels);
    std::vector<std::unique_ptr<Dvk::Sampler::SamplerVoiceMemoryMode>> voices;
    auto startVoice = [&](Dvk::Sampler::SamplerVoiceMemoryMode& voice, int note) {
        voice.getMemorySource().openData(data);
        if (reader != 0)
            voice.getMemorySource().setLoopPoints(88200, 176400, reader >= 2 && reader <= 3 ? 44100 : 0,
                                                  reader == 2 ? 1 : 0);
        voice.setRootKey(57.0f);
        voice.start(nullptr, static_cast<float>(note));
        if (reader == 4)
            voice.fadeStep = 1e-9f;  // fades without ending during the run
    };
    for (int v = 0; v < kBenchVoices; ++v) {
        voices.push_back(std::make_unique<Dvk::Sampler::SamplerVoiceMemoryMode>(&engine, nullptr));
        startVoice(*voices.back(), 48 + v);
    }
    std::vector<float> left(static_cast<size_t>(block)), right(static_cast<size_t>(block));
    const Dvk::Sampler::SamplerVoice::ChannelPair pair{left.data(), right.data()};

    // A fading voice mixes through the module's fade scratch, one control block long: larger
    // blocks are rendered in pieces of that size, as the layer hands them over.
    const int piece = std::max(1, std::min(block, engine.getScratchSize()));
    auto renderBlock = [&](Dvk::Sampler::SamplerVoice& voice) {
        bool alive = true;
        for (int done = 0; done < block && alive; done += piece)
            alive = voice.render(pair, done, std::min(piece, block - done));
        return alive;
    };
    for (auto _ : state) {
        for (size_t v = 0; v < voices.size(); ++v) {
            if (!renderBlock(*voices[v])) {
                state.PauseTiming();
                startVoice(*voices[v], 48 + static_cast<int>(v));
                state.ResumeTiming();
            }
        }
        benchmark::DoNotOptimize(left.data());
        benchmark::ClobberMemory();
    }
    zorv::bench::reportVoicesPerCore(state, block);
}

void readerArgs(benchmark::internal::Benchmark* b) {
    b->ArgNames({"reader", "channels", "block"});
    for (int reader = 0; reader < 5; ++reader)
        for (int channels : {1, 2})
            for (int block : {64, 512})
                b->Args({reader, channels, block});
}
BENCHMARK(BM_SamplerRegionVoices)->Apply(readerArgs)->Unit(benchmark::kMicrosecond);

// One note start on a map of 128 one-key regions, then its release back to the pool.
void BM_SamplerNoteStart(benchmark::State& state) {
    Engine engine(nullptr, "bench");
    engine.start();
    const Dvk::InMemorySampleData::Ptr data = sineData(1);
    std::string regions;
    for (int key = 0; key < 128; ++key)
        regions += (key ? "," : "") + std::string(R"({"l": )") + std::to_string(key) + R"(, "L": )" +
                   std::to_string(key) + R"(, "V": 127})";
    picojson::value value;
    picojson::parse(value, R"({"r": [)" + regions + "]}");
    auto multisample = std::make_unique<Dvk::Sampler::MultiSample>(nullptr);
    multisample->setState(value);
    for (size_t i = 0; i < multisample->getNumRegions(); ++i) {
        const std::shared_ptr<Dvk::Sampler::Region> region = multisample->getRegion(i);
        region->samplePath = "samples/bench.wav";
        region->metaData = const_cast<Dvk::SampleMetaData*>(data->getMetaData());
        region->setSampleData(data);
    }
    static BenchContent content;
    for (size_t i = 0; i < multisample->getNumRegions(); ++i)
        multisample->getRegion(i)->expansion = &content;
    engine.installMultisample(std::move(multisample));
    Dvk::Sampler::Voice voice(&engine);
    int note = 0;
    for (auto _ : state) {
        voice.note = static_cast<uint8_t>(note);
        voice.applyInitialModulation();
        voice.onFreed();
        note = (note + 37) & 127;
    }
    engine.drainReleaseQueue();
}
BENCHMARK(BM_SamplerNoteStart);

} // namespace
} // namespace zorv::bench::sampler
