// The library's MIDI parts: the 16-step sequencer running in a patch with one child part (blocks
// of 64 and 512 frames, a key held, swing on), one arpeggiator step (a tick and an advance over
// four held keys, up and down through two octaves), and the 32-step, 4-track pattern sequencer
// per 512-frame block with legato. Items are frames (sequencers) or steps (arpeggiator).
#include <benchmark/benchmark.h>

#include <cstdint>

#include "dsp/parts/midi/Arp.h"
#include "dsp/parts/midi/StepSequencer.h"
#include "dsp/registry/PatchHost.h"

namespace zorv::bench::library_midi_parts {
namespace {

using namespace Vantor::Q6Z;

class SilentNoteSink : public Midi::MidiProcessorHandler {
public:
    void noteOn(int note, int, int, float) noexcept override { sum += note; }
    void noteOff(int note, int) noexcept override { sum -= note; }
    xrStreamInfo* getStreamInfo() noexcept override { return &stream; }
    xrStreamInfo stream{};
    int64_t sum = 0;
};

void BM_StepSequencerV2WithChild(benchmark::State& state) {
    const auto frames = static_cast<int>(state.range(0));
    PatchHost host(44100.0f, frames, 2);
    if (!host.addPart(0, "StepSequencerV2", "Sequencer") || !host.addPart(1, "Q6Part", "Child")) {
        state.SkipWithError("parts");
        return;
    }
    host.getPatch().setPartChildCount(0, 1);
    host.getPatch().setPartParameterByIndex(0, 0, 1.0f);
    host.getPatch().setPartParameterByIndex(0, 6, 0.5f);
    const uint8_t key[3] = {0x90, 60, 100};
    host.midi(key, 3);
    for (auto _ : state)
        host.renderBlock(frames);
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * frames);
}

void BM_ArpStep(benchmark::State& state) {
    SilentNoteSink sink;
    Midi::Arp arp(&sink);
    for (int note : {60, 64, 67, 71})
        arp.addNote(note, 100);
    arp.mode = Midi::Arp::kUpDown;
    arp.octaveCount = 2;
    int64_t time = 0;
    for (auto _ : state) {
        arp.tick(time++ & 511);
        arp.advance();
    }
    benchmark::DoNotOptimize(sink.sum);
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
}

void BM_StepSequencer32x4Block(benchmark::State& state) {
    SilentNoteSink sink;
    Midi::StepSequencer<32, 4> sequencer(&sink);
    sequencer.hostSync = false;
    sequencer.legato = true;
    sequencer.stepLength = 1000;
    for (auto& track : sequencer.tracks)
        for (std::size_t i = 0; i < track.steps.size(); ++i)
            track.steps[i].note = 48 + static_cast<int>(i % 12);
    for (auto _ : state)
        sequencer.process(512);
    benchmark::DoNotOptimize(sink.sum);
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * 512);
}

BENCHMARK(BM_StepSequencerV2WithChild)->ArgName("frames")->Arg(64)->Arg(512);
BENCHMARK(BM_ArpStep);
BENCHMARK(BM_StepSequencer32x4Block);

} // namespace
} // namespace zorv::bench::library_midi_parts
