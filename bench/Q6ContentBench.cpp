// The DSP library's content readers and sample playback, single-threaded:
// - SampleFile::load of a 24-bit stereo WAV of 4 MB, read whole in memory and streamed chunk by
//   chunk, in bytes of file per second;
// - PitchAnalysis of one second of a 220 Hz sine at 44.1 kHz, time per audio second;
// - SampleVoice::renderFrame over a looping 16-bit stereo sample at a fifth up, time per frame;
// - an SFZ map of 1,000 to 100,000 regions (samples served from memory, keys falling so every
//   zone sorts before the ones read earlier), naming 16 samples in turn or each its own, time
//   per map with the fitted complexity: a map sorts its zones once and the cache finds a listed
//   path in constant time, so 10^5 regions load in well under the 2 s budget and both fit
//   n log n (inserting each zone into the sorted list was n^2, 6 s for 10^5 regions; searching
//   the cache's list for each of 10^5 samples took 235 s).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "dsp/parts/content/ContentCache.h"
#include "dsp/parts/content/PitchAnalysis.h"
#include "dsp/parts/content/SampleFile.h"
#include "dsp/parts/content/SampleMaps.h"
#include "dsp/parts/content/SampleVoice.h"

namespace {

// A read-only file over bytes in memory.
class Q6BenchMemoryFile : public Vantor::Q6Z::Q6File {
public:
    explicit Q6BenchMemoryFile(const std::string& bytes_) : bytes(bytes_) {}
    int64_t getSize() override { return static_cast<int64_t>(bytes.size()); }
    int64_t getPosition() override { return position; }
    bool seek(int64_t offset) override {
        position = offset;
        return offset >= 0;
    }
    int64_t read(void* buffer, int64_t count) override {
        count = std::min<int64_t>(count, getSize() - position);
        if (count <= 0)
            return 0;
        std::memcpy(buffer, bytes.data() + position, static_cast<std::size_t>(count));
        position += count;
        return count;
    }
    bool write(const void*, int64_t) override { return false; }

private:
    const std::string& bytes;
    int64_t position = 0;
};

void q6BenchPut(std::string& out, uint32_t value, int bytes) {
    for (int i = 0; i < bytes; ++i)
        out.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
}

std::string q6BenchWav24(int frames) {
    std::string out = "RIFF";
    const uint32_t dataSize = static_cast<uint32_t>(frames) * 6;
    q6BenchPut(out, 36 + dataSize, 4);
    out += "WAVEfmt ";
    q6BenchPut(out, 16, 4);
    q6BenchPut(out, 1, 2);
    q6BenchPut(out, 2, 2);
    q6BenchPut(out, 44100, 4);
    q6BenchPut(out, 44100 * 6, 4);
    q6BenchPut(out, 6, 2);
    q6BenchPut(out, 24, 2);
    out += "data";
    q6BenchPut(out, dataSize, 4);
    for (int i = 0; i < 2 * frames; ++i)
        q6BenchPut(out, static_cast<uint32_t>(static_cast<int32_t>(std::sin(i * 0.01) * 8000000.0)), 3);
    return out;
}

void BM_Q6SampleFileLoad24(benchmark::State& state) {
    static const std::string bytes = q6BenchWav24(4 * 1024 * 1024 / 6);
    const int memoryLimit = static_cast<int>(state.range(0));
    for (auto _ : state) {
        Q6BenchMemoryFile file(bytes);
        Vantor::Q6Z::Sample sample(nullptr, nullptr, 0, nullptr);
        Vantor::Q6Z::SampleFile reader;
        benchmark::DoNotOptimize(reader.load(&sample, &file, memoryLimit, 0, true, 0.0f));
    }
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(bytes.size()));
    state.SetLabel(memoryLimit > 0 ? "in memory" : "streaming");
}
BENCHMARK(BM_Q6SampleFileLoad24)->Arg(5)->Arg(0)->Unit(benchmark::kMillisecond);

void BM_Q6PitchAnalysisPerSecond(benchmark::State& state) {
    const auto rate = static_cast<float>(state.range(0));
    std::vector<float> signal(static_cast<std::size_t>(rate));
    for (std::size_t i = 0; i < signal.size(); ++i)
        signal[i] = 0.8f * std::sin(6.2831853f * 220.0f * static_cast<float>(i) / rate);
    for (auto _ : state) {
        Vantor::Q6Z::PitchAnalysis analysis(signal.data(), static_cast<int>(signal.size()), nullptr, rate);
        benchmark::DoNotOptimize(analysis.periodAt(1000.0));
    }
    state.SetItemsProcessed(state.iterations()); // audio seconds
}
BENCHMARK(BM_Q6PitchAnalysisPerSecond)->Arg(11025)->Arg(44100)->Unit(benchmark::kMillisecond);

void BM_Q6SampleVoiceRenderFrame(benchmark::State& state) {
    constexpr int frames = 44100;
    auto* values = new int16_t[2 * frames];
    for (int i = 0; i < 2 * frames; ++i)
        values[i] = static_cast<int16_t>(std::sin(i * 0.02) * 20000.0);
    Vantor::Q6Z::Sample sample(nullptr, reinterpret_cast<char*>(values), 4 * frames, nullptr);
    sample.channels = 2;
    sample.frames = frames;
    sample.storedBits = 16;
    sample.loopEnd = frames;
    sample.loopLength = frames / 2;
    Vantor::Q6Z::SampleVoice voice;
    voice.start(&sample, 7.0f, 1.0f / 44100.0f);
    float left = 0.0f;
    float right = 0.0f;
    for (auto _ : state) {
        for (int i = 0; i < 256; ++i)
            voice.renderFrame(&left, &right);
        benchmark::DoNotOptimize(left + right);
    }
    state.SetItemsProcessed(state.iterations() * 256); // frames
}
BENCHMARK(BM_Q6SampleVoiceRenderFrame);

// Every WAV a map names: a short 24-bit stereo tone in memory.
Vantor::Q6Z::Q6File* q6BenchOpenShortWav(const char* path, bool forWriting) {
    static const std::string bytes = q6BenchWav24(64);
    const std::size_t n = std::strlen(path);
    if (forWriting || n < 4 || std::strcmp(path + n - 4, ".wav") != 0)
        return nullptr;
    return new Q6BenchMemoryFile(bytes);
}

// A map of `regions` regions naming `samples` samples in turn, loaded once per iteration.
void q6BenchSfzMap(benchmark::State& state, int regions, int samples) {
    std::string text;
    for (int i = 0; i < regions; ++i)
        text += "<region> sample=s" + std::to_string(i % samples) + ".wav lokey=" + std::to_string(127 - i % 128) + "\n";
    const Vantor::Q6Z::Q6File::OpenFunction previous = Vantor::Q6Z::Q6File::setOpenFunction(&q6BenchOpenShortWav);
    {
        Vantor::Q6Z::content cache;
        for (auto _ : state) {
            auto* bytes = new char[text.size()];
            std::memcpy(bytes, text.data(), text.size());
            Vantor::Q6Z::SampleMapSFZ map("bench/map.sfz", bytes, static_cast<int>(text.size()), &cache);
            benchmark::DoNotOptimize(map.zones);
        }
    }
    Vantor::Q6Z::Q6File::setOpenFunction(previous);
    state.SetComplexityN(regions);
}

void BM_Q6SfzMapRegions(benchmark::State& state) {
    q6BenchSfzMap(state, static_cast<int>(state.range(0)), 16);
}
BENCHMARK(BM_Q6SfzMapRegions)
    ->RangeMultiplier(10)
    ->Range(1000, 100000)
    ->Unit(benchmark::kMillisecond)
    ->Complexity(benchmark::oNLogN);

// Every region its own sample: the cache's look-up of a listed path stays constant.
void BM_Q6SfzMapRegionsOwnSamples(benchmark::State& state) {
    q6BenchSfzMap(state, static_cast<int>(state.range(0)), static_cast<int>(state.range(0)));
}
BENCHMARK(BM_Q6SfzMapRegionsOwnSamples)
    ->RangeMultiplier(10)
    ->Range(1000, 100000)
    ->Unit(benchmark::kMillisecond)
    ->Complexity(benchmark::oNLogN);

} // namespace
