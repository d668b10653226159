// Loading a multisample map at the region budget (MultiSample::kMaxRegions, 100,000 regions) and
// at a tenth of it from a folder content on disk, in memory mode and streaming: parsing the map,
// resolving every region's sample (its metadata through the content), and the sample data
// (memory) or the preloaded head and stream check (streaming). The regions share 64 short
// samples, as the regions of a large real map share few samples. "regions_per_s": regions
// loaded per second of wall time.
//
// Arguments: regions, streaming (0 memory, 1 streaming).
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "engine/modules/sampler/MultiSample.h"
#include "engine/project/FolderFileSystem.h"
#include "engine/project/ProjectServices.h"
#include "engine/project/SampleFileContent.h"
#include "engine/project/TempoSyncDivisions.h"
#include "tests/support/engine/FolderContent.h"

namespace zorv::bench::multisample_load {
namespace {

constexpr int kSamples = 64;
constexpr int kFrames = 4410;

// A folder with kSamples mono samples ("samples/s<i>.dvkr/.dvks") and "multisamples/Map<n>.dvkm"
// of `regions` regions over them, a sample to every key and velocity slice in turn.
std::string writeContent(int regions) {
    const std::filesystem::path root =
        std::filesystem::temp_directory_path() / ("zorv-msload-bench-" + std::to_string(getpid()));
    std::filesystem::create_directories(root / "samples");
    std::filesystem::create_directories(root / "multisamples");
    const std::vector<float> frames(kFrames, 0.25f);
    for (int s = 0; s < kSamples; ++s) {
        const std::string name = "s" + std::to_string(s);
        std::ofstream(root / "samples" / (name + ".dvkr"), std::ios::binary)
            .write(reinterpret_cast<const char*>(frames.data()), static_cast<std::streamsize>(frames.size() * 4));
        std::ofstream(root / "samples" / (name + ".dvks"))
            << "{\"P\": \"samples/" << name << ".dvkr\", \"e\": " << kFrames
            << ", \"c\": 1, \"f\": 3, \"d\": 32, \"D\": 32, \"r\": 44100, \"k\": 60}";
    }
    std::ofstream map(root / "multisamples" / ("Map" + std::to_string(regions) + ".dvkm"));
    map << "{\"r\": [";
    for (int i = 0; i < regions; ++i) {
        const int key = i % 128;
        const int velocity = (i / 128) % 128;
        map << (i == 0 ? "" : ",") << "{\"P\": \"samples/s" << i % kSamples << ".dvks\", \"l\": " << key
            << ", \"L\": " << key << ", \"v\": " << velocity << ", \"V\": " << velocity << "}";
    }
    map << "]}";
    return root.string();
}

void BM_MultiSampleLoad(benchmark::State& state) {
    const int regions = static_cast<int>(state.range(0));
    const bool streaming = state.range(1) != 0;
    const std::string root = writeContent(regions);
    zorv::test::FolderContent content("MSLB", root + "/");
    zorv::test::ContentsProject project({&content}, 16);
    const std::string path = "multisamples/Map" + std::to_string(regions) + ".dvkm";
    for (auto _ : state) {
        Dvk::Sampler::MultiSample map(&project);
        if (!map.load(content.getContentFileSystem(), path, nullptr, !streaming) ||
            map.getNumRegions() != static_cast<size_t>(regions)) {
            state.SkipWithError("the map did not load");
            break;
        }
        benchmark::DoNotOptimize(map.getNumRegions());
    }
    state.counters["regions_per_s"] =
        benchmark::Counter(static_cast<double>(regions), benchmark::Counter::kIsIterationInvariantRate);
    std::filesystem::remove_all(root);
}
BENCHMARK(BM_MultiSampleLoad)
    ->ArgsProduct({{10000, 100000}, {0, 1}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(2);

} // namespace
} // namespace zorv::bench::multisample_load
