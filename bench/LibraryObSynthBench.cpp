// The OBSynth on a patch of its own (44.1 kHz): as many voices as sustained notes give, at
// unison 1 ("Off") and 8, without and with x4 oversampling, in blocks of 64 and 512; the cost of
// a note-on (queued and started in the next block) and of prepare (which re-applies all 719
// parameters). "voices_per_core": how many such voices one core renders in real time.
// BM_ObSynthSequencer: the step sequencer (clocked by beginBlock before each block, 48 kHz,
// 120 bpm, transport running) plays a four-lane, 16-step pattern of sixteenths, chords of up to
// four notes at unison 1 and 4; "realtime_factor": how many such synths one core renders in real
// time.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "bench/LibraryInstrumentBench.h"
#include "dsp/parts/midi/MidiEventRecord.h"
#include "dsp/instruments/obsynth/OBSynth.h"

namespace zorv::bench::library_obsynth {
namespace {

using Vantor::Q6Z::OBSynth::OBSynth;
namespace Rows = Vantor::Q6Z::OBSynth::OBSynthRows;

// Status 0x10 with data1 as the note and data2 as velocity 100. The callers must still run
// beginBlock and process before the note sounds.
void noteOn(OBSynth& synth, int note) {
    Vantor::Q6Z::MidiEventRecord on;
    on.status = 0x10;
    on.data1 = static_cast<uint8_t>(note);
    on.data2 = 100;
    synth.processEvent(&on);
}

void BM_ObSynthVoices(benchmark::State& state) {
    const auto frames = static_cast<int32_t>(state.range(0));
    const bool unison = state.range(1) != 0;
    const bool oversampled = state.range(2) != 0;
    Vantor::Q6Z::xrStreamInfo stream;
    stream.setSampleRate(44100.0f);
    stream.blockSize = frames;
    // The synth receives pointers to the stream and the owner, so both are declared before it and
    // destroyed after it.
    InstrumentBenchOwner owner(3072);
    OBSynth synth(&owner, &stream);
    synth.setObserver(new GrantingObserver());
    synth.prepare(&stream);
    synth.setParameter(Rows::kPolyphony, 1.0f);
    synth.setParameter(Rows::kUnisonVoices, unison ? 1.0f : 0.0f);
    synth.setParameter(Rows::kOversampling, oversampled ? 1.0f : 0.0f);
    synth.setParameter(Rows::kOsc2Mix, 0.5f);
    synth.setParameter(Rows::kSubMix, 0.3f);
    synth.setParameter(Rows::kFltRez, 0.4f);
    // Both settings aim at the same load: 4 notes with 8 unison voices each, or 32 notes with one
    // each, make 32 inner voices.
    const int notes = unison ? 4 : 32;
    for (int n = 0; n < notes; ++n)
        noteOn(synth, 36 + n);
    std::vector<float> left(static_cast<size_t>(frames)), right(static_cast<size_t>(frames));
    float* out[2] = {left.data(), right.data()};
    // Four untimed blocks start the queued notes, so the timed loop measures voices that already
    // sound.
    for (int i = 0; i < 4; ++i) {
        synth.beginBlock(frames);
        uint64_t status = 0;
        synth.process(out, out, frames, &status, 0);
    }
    for (auto _ : state) {
        synth.beginBlock(frames);
        uint64_t status = 0;
        synth.process(out, out, frames, &status, 0);
        benchmark::DoNotOptimize(left[0]);
    }
    // The count is read from the synth after the run rather than computed from the notes, so the
    // rate below rests on the voices it really holds.
    const auto voices = static_cast<double>(synth.getInnerVoiceCount());
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * frames);
    state.counters["voices"] = voices;
    // This counter kind multiplies by the iterations and divides by the time. With 32 voices and
    // 64 frames, one iteration yields 32 * 64 / 44100 = 0.0464 voice-seconds; at 100 microseconds
    // per iteration that gives about 464 voices.
    state.counters["voices_per_core"] =
        benchmark::Counter(voices * frames / 44100.0, benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_ObSynthVoices)
    ->ArgsProduct({{64, 512}, {0, 1}, {0, 1}})
    ->ArgNames({"frames", "unison8", "x4"})
    ->Unit(benchmark::kMicrosecond);

// No note is sent from here: the pattern triggers them all. A sixteenth lasts 6000 frames at this
// rate and tempo, about 94 blocks of 64 or 12 of 512, so the load varies between iterations and
// the result is an average over the pattern.
void BM_ObSynthSequencer(benchmark::State& state) {
    const auto frames = static_cast<int32_t>(state.range(0));
    const bool unison = state.range(1) != 0;
    Vantor::Q6Z::xrStreamInfo stream;
    stream.setSampleRate(48000.0f);
    stream.setTempo(120.0);
    stream.flagA = 1;
    stream.blockSize = frames;
    InstrumentBenchOwner owner(3072);
    OBSynth synth(&owner, &stream);
    synth.setObserver(new GrantingObserver());
    synth.prepare(&stream);
    // Turns a list index into the 0..1 value setParameter takes, using the row's own type; the row
    // must exist and have one.
    auto setIndex = [&synth](int row, int index) {
        synth.setParameter(row, synth.getParameterInfo(row)->type->indexToNormalised(index));
    };
    synth.setParameter(Rows::kPolyphony, 1.0f);
    // Index 3 of the eight choices 0..7, which is four voices; 1.0 is index 7, eight voices.
    synth.setParameter(Rows::kUnisonVoices, unison ? 3.0f / 7.0f : 0.0f);
    synth.setParameter(Rows::kOsc2Mix, 0.5f);
    synth.setParameter(Rows::kFltRez, 0.4f);
    synth.setParameter(Rows::kArpeggiatorSync, 1.0f);
    synth.setParameter(Rows::kArpeggiatorSpeed, 16.0f / 17.0f); // sixteenths
    // Chords grow from one to four notes and start again every four steps, 40 notes in all. Lanes
    // lie 32 rows apart although 16 steps are filled. Step 5, lane 1 writes row offset 37 with
    // note 36 + 25 % 24 + 4 = 41.
    for (int step = 0; step < 16; ++step)
        for (int lane = 0; lane <= step % 4; ++lane)
            setIndex(Rows::kStepNote1 + 32 * lane + step, 36 + (step * 5) % 24 + 4 * lane);
    setIndex(Rows::kStepSequencerNumPlaybackSteps, 16);
    synth.setParameter(Rows::kStepSequencerPlayback, 1.0f);
    std::vector<float> left(static_cast<size_t>(frames)), right(static_cast<size_t>(frames));
    float* out[2] = {left.data(), right.data()};
    for (auto _ : state) {
        synth.beginBlock(frames);
        uint64_t status = 0;
        synth.process(out, out, frames, &status, 0);
        benchmark::DoNotOptimize(left[0]);
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * frames);
    // Seconds of audio per iteration: 512 frames are 10.7 ms, so an iteration of 100 microseconds
    // would report about 107.
    state.counters["realtime_factor"] =
        benchmark::Counter(static_cast<double>(frames) / 48000.0, benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_ObSynthSequencer)
    ->ArgsProduct({{64, 512}, {0, 1}})
    ->ArgNames({"frames", "unison4"})
    ->Unit(benchmark::kMicrosecond);

// Each iteration queues one note and renders a single frame, the shortest block that starts it.
// The time therefore also holds one frame of the voices still sounding from earlier iterations.
void BM_ObSynthNoteOn(benchmark::State& state) {
    Vantor::Q6Z::xrStreamInfo stream;
    stream.setSampleRate(44100.0f);
    stream.blockSize = 64;
    InstrumentBenchOwner owner(3072);
    OBSynth synth(&owner, &stream);
    synth.setObserver(new GrantingObserver());
    synth.prepare(&stream);
    synth.setParameter(Rows::kPolyphony, 1.0f);
    std::vector<float> left(64), right(64);
    float* out[2] = {left.data(), right.data()};
    int note = 0;
    for (auto _ : state) {
        // Cycles through notes 36 to 83, so neighbouring iterations never repeat a pitch.
        noteOn(synth, 36 + (note++ % 48));
        synth.beginBlock(1);
        uint64_t status = 0;
        synth.process(out, out, 1, &status, 0);
        // Start over before the pool fills, outside the measurement.
        if (synth.getActiveVoiceCount() >= 30) {
            state.PauseTiming();
            synth.prepare(&stream);
            state.ResumeTiming();
        }
    }
}
BENCHMARK(BM_ObSynthNoteOn)->Unit(benchmark::kMicrosecond);

// The same instance is prepared again and again with no notes played, so apart from the first pass
// this times preparing an already prepared synth.
void BM_ObSynthPrepare(benchmark::State& state) {
    Vantor::Q6Z::xrStreamInfo stream;
    stream.setSampleRate(44100.0f);
    stream.blockSize = 512;
    InstrumentBenchOwner owner(3072);
    OBSynth synth(&owner, &stream);
    synth.setObserver(new GrantingObserver());
    for (auto _ : state)
        synth.prepare(&stream);
}
BENCHMARK(BM_ObSynthPrepare)->Unit(benchmark::kMicrosecond);

} // namespace
} // namespace zorv::bench::library_obsynth
