// The library patch core: the send and output mixer per sample ("ns_per_sample") into a stereo
// host at 64 and 512 frames, for 2 and 6 channels, with settled gains (one send on) and with
// gains ramping every block (the pan alternating); one allocation from a full 64-voice pool,
// which takes the quietest voice from its user; and one block frame of a 5.1 host (the stream
// manager's beginBlock and endBlock with its centre and LFE fold, around a patch of one part);
// events through a time-stamped queue (one push and one dispatch an item); and the example
// voice-managed synth with 8 and 64 held voices at 44.1 kHz in 64- and 512-frame blocks, as
// voices one core renders in real time ("voices_per_core"). The XML state of a 10-part patch
// (instruments and containers with values off their defaults and assignments): one save, and one
// load into a new patch (the patch's creation and destruction not timed). The patch's processing: a block of 32
// pass-through parts (containers) at 64 and 512 frames ("ns_per_sample"), and one raw MIDI note
// (on and off) through processEvent to the example synth, per note.
#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "bench/BenchStereoBlocks.h"
#include "dsp/parts/midi/MidiEventRecord.h"
#include "dsp/parts/midi/TimeStampedQueue.h"
#include "dsp/registry/PatchHost.h"
#include "dsp/parts/patch/Q6Assignment.h"
#include "dsp/parts/patch/Q6MixerTypes.h"
#include "dsp/parts/patch/Q6SendAndOutput.h"
#include "dsp/parts/patch/Q6StreamManager.h"
#include "dsp/instruments/synth/Q6KrxSynthDemo.h"
#include "dsp/parts/voice/Q6VoiceManager.h"
#include "dsp/parts/voice/Q6VoiceUser.h"

namespace zorv::bench::library_patch {
namespace {

using namespace Vantor::Q6Z;

void mixBlocks(benchmark::State& state, bool ramping) {
    const auto frames = static_cast<int>(state.range(0));
    const auto channels = static_cast<int>(state.range(1));
    std::vector<std::vector<float>> host(2, std::vector<float>(static_cast<size_t>(frames)));
    float* hostPointers[2] = {host[0].data(), host[1].data()};
    std::vector<std::vector<float>> in(8, std::vector<float>(static_cast<size_t>(frames), 0.25f));
    float* inPointers[8];
    for (int c = 0; c < 8; ++c)
        inPointers[c] = in[static_cast<size_t>(c)].data();
    Q6StreamManager streams;
    streams.prepare(frames, 2);
    Q6SendAndOutput mixer;
    mixer.setParameter(Q6SendAndOutput::kOutput, outputSelectionType().indexToNormalised(1));
    mixer.setParameter(Q6SendAndOutput::kSendOn, 1.0f);
    mixer.setParameter(Q6SendAndOutput::kSendOn + 2, 0.5f);
    mixer.attach(&streams, nullptr, 32.0f / 44100.0f);
    bool flip = false;
    for (auto _ : state) {
        if (ramping) {
            flip = !flip;
            mixer.setParameter(Q6SendAndOutput::kPan, flip ? 0.2f : 0.8f);
        }
        streams.beginBlock(nullptr, hostPointers, frames, 0);
        mixer.mix(inPointers, frames, 0, channels, nullptr);
        streams.endBlock(frames, 0);
        benchmark::DoNotOptimize(host[0].data());
    }
    reportNsPerSample(state, frames);
}

void BM_PatchMixSettled(benchmark::State& state) {
    mixBlocks(state, false);
}
void BM_PatchMixRamping(benchmark::State& state) {
    mixBlocks(state, true);
}

void BM_PatchVoiceAllocateAndSteal(benchmark::State& state) {
    Q6VoiceManager pool(512, Q6VoiceManager::kMaxVoices);
    Q6VoiceUser user;
    user.attachManager(&pool);
    float level = 0.0f;
    for (auto _ : state) {
        Q6Voice* voice = user.allocateVoice(0, nullptr);
        level = level > 1.0f ? 0.0f : level + 0.013f;
        voice->level = level;
        benchmark::DoNotOptimize(voice);
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
}

void BM_PatchHostFrame51(benchmark::State& state) {
    const auto frames = static_cast<int>(state.range(0));
    PatchHost host(48000.0f, frames, 6);
    host.addPart(0, "Q6Part", nullptr);
    for (auto _ : state) {
        host.renderBlock(frames);
        benchmark::DoNotOptimize(host.getOutput(0));
    }
    reportNsPerSample(state, frames);
}

void BM_PatchEventQueue(benchmark::State& state) {
    struct Sink {
        float sum = 0.0f;
        static void take(void* self, const Q6Pitch& event) noexcept { static_cast<Sink*>(self)->sum += event.bend; }
    } sink;
    TimeStampedQueue<Q6Pitch> queue(&Sink::take, &sink);
    Q6Pitch event;
    event.bend = 0.25f;
    for (auto _ : state) {
        queue.push(3, event);
        queue.dispatch();
    }
    benchmark::DoNotOptimize(sink.sum);
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
}

// Grants every voice start.
class BenchVoiceGrant : public xrObserver {
public:
    void notify(xrDSP*, int event, int64_t, const void* data, int64_t size, float) override {
        if (event == 4 && data != nullptr && size >= 4) {
            const int32_t granted = 1;
            std::memcpy(const_cast<void*>(data), &granted, sizeof granted);
        }
    }
};

class BenchKrxDemo : public Q6KrxSynthDemo {
public:
    using Q6KrxSynthDemo::Q6KrxSynthDemo;
    // Past the table's eight: the template holds 64 voices.
    void setVoiceLimit(int voices) noexcept { polyphony = voices; }
};

void BM_PatchKrxSynthDemoVoices(benchmark::State& state) {
    const auto voices = static_cast<int>(state.range(0));
    const auto frames = static_cast<int>(state.range(1));
    xrStreamInfo stream;
    stream.setSampleRate(44100.0f);
    stream.blockSize = frames;
    BenchKrxDemo synth(nullptr, &stream);
    synth.setObserver(new BenchVoiceGrant());
    synth.prepare(&stream);
    synth.setVoiceLimit(voices);
    for (int v = 0; v < voices; ++v) {
        MidiEventRecord on;
        on.status = 0x10;
        on.data1 = static_cast<uint8_t>(36 + v);
        on.data2 = 100;
        synth.processEvent(&on);
    }
    std::vector<float> left(static_cast<size_t>(frames)), right(static_cast<size_t>(frames));
    float* out[2] = {left.data(), right.data()};
    for (auto _ : state) {
        uint64_t status = 0;
        synth.process(out, out, frames, &status, 0);
        benchmark::DoNotOptimize(left.data());
    }
    if (synth.getActiveVoiceCount() != static_cast<size_t>(voices))
        state.SkipWithError("voices did not all start");
    // Seconds of voice audio rendered per second of processor time.
    state.counters["voices_per_core"] = benchmark::Counter(
        static_cast<double>(state.iterations()) * voices * frames / 44100.0, benchmark::Counter::kIsRate);
}

// Ten parts of four types, each with values off their defaults and two assignments.
void buildTenPartPatch(Q6Patch& patch) {
    const char* const types[] = {"KrxSynthDemo", "TestSynth", "Q6Part", "FMSynth", "VocalCords"};
    for (int i = 0; i < 10; ++i) {
        patch.insertPart(i, types[i % 5], "Part");
        const auto values = static_cast<int>(patch.getPart(i)->getCount(0));
        for (int v = 0; v < values; v += 2)
            patch.setPartParameterByIndex(i, v, 0.37f);
        if (values > 0) {
            patch.addAssignment(0, 20 + i, i, 0, Q6Assignment::Direct, 0.1f, 0.9f, nullptr);
            patch.addAssignment(1, i % 6, i, 0, Q6Assignment::Relative, 0.0f, 1.0f, nullptr);
        }
    }
}

void BM_PatchXmlSave(benchmark::State& state) {
    PatchHost host(44100.0f, 64, 2);
    buildTenPartPatch(host.getPatch());
    int64_t size = 0;
    for (auto _ : state)
        benchmark::DoNotOptimize(host.getPatch().getState(size));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * size);
}

void BM_PatchXmlLoad(benchmark::State& state) {
    PatchHost source(44100.0f, 64, 2);
    buildTenPartPatch(source.getPatch());
    int64_t size = 0;
    const std::string text = source.getPatch().getState(size);
    PatchHost host(44100.0f, 64, 2);
    for (auto _ : state) {
        state.PauseTiming();
        auto patch = std::make_unique<Q6Patch>(&host, &host.getStream(), &host.getContentCache(),
                                               &host.getVoiceManager(), &host.getStreamManager());
        state.ResumeTiming();
        benchmark::DoNotOptimize(patch->setState(text.data(), size, false, false));
        state.PauseTiming();
        patch.reset();
        state.ResumeTiming();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * size);
}

void BM_PatchProcess32PassThroughParts(benchmark::State& state) {
    const auto frames = static_cast<int>(state.range(0));
    PatchHost host(44100.0f, frames, 2);
    for (int p = 0; p < 32; ++p)
        host.addPart(p, "Q6Part", nullptr);
    host.prepare();
    for (auto _ : state) {
        host.renderBlock(frames);
        benchmark::DoNotOptimize(host.getOutput(0));
    }
    if (host.getPatch().getPartCount() != 32)
        state.SkipWithError("parts missing");
    reportNsPerSample(state, frames);
}

void BM_PatchProcessEventPerNote(benchmark::State& state) {
    PatchHost host(44100.0f, 64, 2);
    host.addPart(0, "KrxSynthDemo", "Synth");
    host.prepare();
    host.renderBlock(64);
    uint8_t on[3] = {0x90, 60, 100};
    uint8_t off[3] = {0x80, 60, 0};
    int note = 0;
    for (auto _ : state) {
        on[1] = off[1] = static_cast<uint8_t>(36 + note);
        note = (note + 1) % 48;
        benchmark::DoNotOptimize(host.getPatch().processEvent(on));
        benchmark::DoNotOptimize(host.getPatch().processEvent(off));
        // The synth's event queue is emptied by its blocks: one every 16 notes, not timed.
        if (note % 16 == 0) {
            state.PauseTiming();
            host.renderBlock(64);
            state.ResumeTiming();
        }
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
}

BENCHMARK(BM_PatchMixSettled)->ArgNames({"frames", "channels"})->ArgsProduct({{64, 512}, {2, 6}});
BENCHMARK(BM_PatchMixRamping)->ArgNames({"frames", "channels"})->ArgsProduct({{64, 512}, {2, 6}});
BENCHMARK(BM_PatchVoiceAllocateAndSteal);
BENCHMARK(BM_PatchHostFrame51)->ArgName("frames")->Arg(64)->Arg(512);
BENCHMARK(BM_PatchEventQueue);
BENCHMARK(BM_PatchProcess32PassThroughParts)->ArgName("frames")->Arg(64)->Arg(512);
BENCHMARK(BM_PatchProcessEventPerNote);
BENCHMARK(BM_PatchKrxSynthDemoVoices)->ArgNames({"voices", "frames"})->ArgsProduct({{8, 64}, {64, 512}});
BENCHMARK(BM_PatchXmlSave);
BENCHMARK(BM_PatchXmlLoad);

} // namespace
} // namespace zorv::bench::library_patch
