// The library's live-input effects on a stream of their own (44.1 kHz, 120 bpm): nanoseconds per
// stereo sample ("ns_per_sample", see BenchStereoBlocks.h) in blocks of 64 and 512 over a stereo
// sine block: the audio recorder recording (the loop and its waveform overview), and the
// harmonizer with 1 and with 8 notes held (polyphonic, thru at 0 dB), its voices taken from the
// pool of a library patch host.
#include <benchmark/benchmark.h>

#include <array>
#include <vector>

#include "bench/BenchStereoBlocks.h"
#include "dsp/effects/pitch/Harmonizer.h"
#include "dsp/effects/utility/AudioRecorder.h"
#include "dsp/registry/PatchHost.h"

namespace zorv::bench::library_live_input {
namespace {

using namespace Vantor::Q6Z;

// Renders the stereo sine block through `effect` once per iteration, advancing the song position.
void renderBlocks(benchmark::State& state, xrDSP& effect, xrStreamInfo& stream, int frames) {
    const StereoSineBlock source(frames);
    std::vector<float> left(source.left), right(source.right);
    float* io[2] = {left.data(), right.data()};
    for (auto _ : state) {
        std::copy(source.left.begin(), source.left.end(), left.begin());
        std::copy(source.right.begin(), source.right.end(), right.begin());
        uint64_t status = 0;
        effect.process(io, io, frames, &status, 0);
        stream.songPosition += frames * stream.beatsPerSample;
        benchmark::DoNotOptimize(left.data());
        benchmark::DoNotOptimize(right.data());
    }
    reportNsPerSample(state, frames);
}

void BM_LiveInputRecorder(benchmark::State& state) {
    const auto frames = static_cast<int32_t>(state.range(0));
    xrStreamInfo stream;
    stream.setSampleRate(44100.0f);
    stream.blockSize = frames;
    stream.setTempo(120.0);
    AudioRecorder recorder(nullptr, &stream);
    recorder.prepare(&stream);
    renderBlocks(state, recorder, stream, frames);
}

void harmonizerWithNotes(benchmark::State& state, int notes) {
    const auto frames = static_cast<int32_t>(state.range(0));
    PatchHost host(44100.0f, frames, 2);
    host.prepare();
    xrStreamInfo& stream = host.getStream();
    stream.setTempo(120.0);
    // The patch answers its own 'Q6pp': the harmonizer takes its voices from the host's pool.
    Harmonizer harmonizer(&host.getPatch(), &stream);
    harmonizer.setParameter(Harmonizer::kThru, 1.0f);
    harmonizer.setParameter(Harmonizer::kPoly, 1.0f);
    harmonizer.prepare(&stream);
    for (int n = 0; n < notes; ++n) {
        std::array<unsigned char, 20> noteOn{};
        noteOn[0] = 0x10;
        noteOn[1] = static_cast<unsigned char>(48 + 3 * n);
        noteOn[2] = 100;
        harmonizer.processEvent(noteOn.data());
    }
    renderBlocks(state, harmonizer, stream, frames);
}

void BM_LiveInputHarmonizer1Note(benchmark::State& state) {
    harmonizerWithNotes(state, 1);
}
void BM_LiveInputHarmonizer8Notes(benchmark::State& state) {
    harmonizerWithNotes(state, 8);
}

BENCHMARK(BM_LiveInputRecorder)->ArgName("frames")->Arg(64)->Arg(512);
BENCHMARK(BM_LiveInputHarmonizer1Note)->ArgName("frames")->Arg(64)->Arg(512);
BENCHMARK(BM_LiveInputHarmonizer8Notes)->ArgName("frames")->Arg(64)->Arg(512);

} // namespace
} // namespace zorv::bench::library_live_input
