// Streaming sampler region voices and the phase-vocoder pitch shifter.
//
// BM_SamplerStreamingVoices: 16 streaming voices loop a ten-second sine sample read from a
// file of a folder content, at pitch 1 and 2 (notes 57 and 69 on root 57), mono and stereo, in
// blocks of 64 and 512; the streaming thread is woken after every block as the instrument
// does. "voices_per_core": seconds of voice audio rendered per second of the rendering
// thread's processor time; "streamer_load": processor time of the rest of the process (the
// streaming thread) per second of audio rendered; "missing_share": share of frames the disk
// delivered too late (silent blocks).
//
// BM_PhaseVocoder: the pitch shifter at N 1024, oversampling 32, factor 1.5, on blocks of 512;
// "realtime_factor": seconds of audio shifted per second of processor time.
#include <benchmark/benchmark.h>

#include <time.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "engine/modules/sampledata/SampleFile.h"
#include "engine/modules/sampledata/SamplePreloader.h"
#include "engine/modules/sampledata/PhaseVocoderPitchShifter.h"
#include "engine/modules/sampler/SampleStreamerThread.h"
#include "engine/modules/sampler/SamplerEngine.h"
#include "engine/modules/sampler/SamplerVoiceStreamingMode.h"
#include "engine/project/FolderFileSystem.h"
#include "engine/project/SampleFileContent.h"

namespace zorv::bench::sampler_stream {
namespace {

using Dvk::Sampler::Engine;

constexpr int kVoices = 16;
constexpr int kFrames = 441000;
constexpr double kSampleRate = 44100.0;  // a module without an engine instance runs at 44.1 kHz

class FolderContent : public Dvk::SampleFileContent {
public:
    explicit FolderContent(const std::string& root) : fs(std::make_unique<Dvk::PhysicalFileSystem>(root)) {}
    std::string getContentName() const override { return "STRM"; }
    Dvk::FileSystem* getContentFileSystem() const override { return fs.get(); }
    uint32_t getMasterKey() const override { return 0; }
    bool getAddPathToDvkr() const override { return false; }
    void rescanContent() override {}

private:
    std::unique_ptr<Dvk::FileSystem> fs;
};

// A folder with "samples/sine<channels>.dvkr/.dvks": a 220 Hz sine at half scale, root 57.
std::string writeSineSample(int channels) {
    const std::filesystem::path root =
        std::filesystem::temp_directory_path() / ("zorv-stream-bench-" + std::to_string(getpid()));
    std::filesystem::create_directories(root / "samples");
    const std::string name = "sine" + std::to_string(channels);
    std::vector<float> values(static_cast<size_t>(kFrames) * static_cast<size_t>(channels));
    for (int f = 0; f < kFrames; ++f)
        for (int c = 0; c < channels; ++c)
            values[static_cast<size_t>(f * channels + c)] =
                0.5f * static_cast<float>(std::sin(2.0 * M_PI * 220.0 * f / kSampleRate));
    std::ofstream(root / "samples" / (name + ".dvkr"), std::ios::binary)
        .write(reinterpret_cast<const char*>(values.data()), static_cast<std::streamsize>(values.size() * 4));
    std::ofstream(root / "samples" / (name + ".dvks"))
        << "{\"P\": \"samples/" << name << ".dvkr\", \"e\": " << kFrames << ", \"c\": " << channels
        << ", \"f\": 3, \"d\": 32, \"D\": 32, \"r\": 44100, \"k\": 57, \"l\": [{\"s\": 1000, \"l\": 400000, "
           "\"x\": 0, \"m\": 1, \"d\": 0}]}";
    return root.string();
}

double cpuSeconds(clockid_t clock) {
    timespec t{};
    clock_gettime(clock, &t);
    return static_cast<double>(t.tv_sec) + 1e-9 * static_cast<double>(t.tv_nsec);
}

// Arguments: note, channels, block.
void BM_SamplerStreamingVoices(benchmark::State& state) {
    const auto note = static_cast<float>(state.range(0));
    const int channels = static_cast<int>(state.range(1));
    const int block = static_cast<int>(state.range(2));
    const std::string root = writeSineSample(channels);
    FolderContent content(root);
    Engine engine(nullptr, "bench");
    engine.start();
    Dvk::SampleFile file(&content, "sine" + std::to_string(channels) + ".dvks");
    Dvk::SampleMetaData* meta = file.getMetaData();
    file.openStream(content.getContentFileSystem());
    const Dvk::SamplePreloader::Ptr head = Dvk::SamplePreloader::getInstance().getPreloadedData(file, 0);
    file.close();
    std::vector<std::unique_ptr<Dvk::Sampler::SamplerVoiceStreamingMode>> voices;
    for (int v = 0; v < kVoices; ++v) {
        voices.push_back(std::make_unique<Dvk::Sampler::SamplerVoiceStreamingMode>(&engine, nullptr, 18));
        Dvk::Sampler::SamplerVoiceStreamingMode& voice = *voices.back();
        voice.tryAcquire();
        voice.getSource().openMetaData(&content, meta);
        voice.getSource().selectLoop(0);
        voice.setPreloadedHead(head);
        voice.setRootKey(57.0f);
        voice.start(nullptr, note);
    }
    Dvk::Sampler::SampleStreamerThread& thread = Dvk::Sampler::SampleStreamerThread::getInstance();
    thread.waitUntilIdle();
    std::vector<float> left(static_cast<size_t>(block)), right(static_cast<size_t>(block));
    const Dvk::Sampler::SamplerVoice::ChannelPair pair{left.data(), right.data()};
    const double processStart = cpuSeconds(CLOCK_PROCESS_CPUTIME_ID);
    const double threadStart = cpuSeconds(CLOCK_THREAD_CPUTIME_ID);
    for (auto _ : state) {
        for (auto& voice : voices)
            voice->render(pair, 0, block);
        thread.wake();
        benchmark::DoNotOptimize(left.data());
        benchmark::ClobberMemory();
    }
    const double own = cpuSeconds(CLOCK_THREAD_CPUTIME_ID) - threadStart;
    const double others = cpuSeconds(CLOCK_PROCESS_CPUTIME_ID) - processStart - own;
    const double audioSeconds =
        static_cast<double>(state.iterations()) * kVoices * static_cast<double>(block) / kSampleRate;
    uint64_t missing = 0;
    for (auto& voice : voices)
        missing += voice->getStreamer().getMissingFrames();
    state.counters["voices_per_core"] = own > 0.0 ? audioSeconds / own : 0.0;
    state.counters["streamer_load"] = audioSeconds > 0.0 ? others / audioSeconds : 0.0;
    state.counters["missing_share"] =
        static_cast<double>(missing) / std::max(1.0, static_cast<double>(state.iterations()) * kVoices * block);
    for (auto& voice : voices)
        voice->stop(true);
    voices.clear();
    std::filesystem::remove_all(root);
}

void streamingArgs(benchmark::internal::Benchmark* b) {
    b->ArgNames({"note", "channels", "block"});
    for (int note : {57, 69})
        for (int channels : {1, 2})
            for (int block : {64, 512})
                b->Args({note, channels, block});
}
BENCHMARK(BM_SamplerStreamingVoices)->Apply(streamingArgs)->Unit(benchmark::kMicrosecond)->UseRealTime();

void BM_PhaseVocoder(benchmark::State& state) {
    auto shifter = std::make_unique<Dvk::PhaseVocoderPitchShifter>();
    shifter->setup(1024, 32);
    std::vector<float> buffer(512);
    for (size_t i = 0; i < buffer.size(); ++i)
        buffer[i] = 0.5f * static_cast<float>(std::sin(2.0 * M_PI * 440.0 * static_cast<double>(i) / kSampleRate));
    for (auto _ : state) {
        shifter->process(512, buffer.data(), buffer.data(), 1.5f);
        benchmark::DoNotOptimize(buffer.data());
    }
    state.counters["realtime_factor"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * 512.0 / kSampleRate, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_PhaseVocoder)->Unit(benchmark::kMicrosecond);

} // namespace
} // namespace zorv::bench::sampler_stream
