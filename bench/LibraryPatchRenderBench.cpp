// zorv-patchrender's reference patches rendered as the tool renders them (the library's host, the
// patch's folder for its content): the demo synth into a compressor, the step sequencer driving
// SuperAnalog, and the sampler on its SFZ map, each with a chord held (the sequencer: a key; the others struck again every 32768 frames), in
// blocks of 64 and 512 frames at 44.1 kHz. "realtime" is the real-time factor: seconds of audio
// rendered per second of processor time.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>

#include "dsp/registry/PatchHost.h"
#include "tests/support/ExecutablePath.h"
#include "tools/patchrender/PatchFolderPathHandler.h"

namespace zorv::bench::library_patch_render {
namespace {

using Vantor::Q6Z::PatchHost;

const char* const kReferencePatches[] = {"demo-compressor.xml", "sequencer-superanalog.xml", "sampler-sfz.xml"};

void BM_ReferencePatch(benchmark::State& state) {
    const char* name = kReferencePatches[state.range(0)];
    const auto frames = static_cast<int>(state.range(1));
    const std::string folder = ZORV_REFERENCE_PATCHES;
    std::ifstream in(folder + "/" + name, std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    zorv::patchrender::PatchFolderPathHandler::install(folder);
    PatchHost host(44100.0f, frames, 2);
    if (!host.loadState(text.data(), static_cast<int64_t>(text.size())) || host.getPatch().getPartCount() == 0) {
        state.SkipWithError("patch");
        return;
    }
    host.prepare();
    const bool sequencer = state.range(0) == 1;
    // The chord (the sequencer: one key), struck again every 32768 frames: the sampler's tone is
    // two seconds long and would end.
    auto strike = [&] {
        for (const uint8_t key : {uint8_t{60}, uint8_t{64}, uint8_t{67}}) {
            const uint8_t off[3] = {0x80, key, 0};
            const uint8_t on[3] = {0x90, key, 100};
            host.midi(off, 3);
            host.midi(on, 3);
            if (sequencer)
                break;
        }
    };
    strike();
    int64_t rendered = 0;
    for (auto _ : state) {
        host.renderBlock(frames);
        benchmark::DoNotOptimize(host.getOutput(0)[0]);
        rendered += frames;
        if (rendered % 32768 == 0) {
            state.PauseTiming();
            host.idle();
            if (!sequencer)
                strike();
            state.ResumeTiming();
        }
    }
    state.SetLabel(name);
    state.counters["realtime"] =
        benchmark::Counter(static_cast<double>(rendered) / 44100.0, benchmark::Counter::kIsRate);
}

BENCHMARK(BM_ReferencePatch)->ArgsProduct({{0, 1, 2}, {64, 512}});

} // namespace
} // namespace zorv::bench::library_patch_render
