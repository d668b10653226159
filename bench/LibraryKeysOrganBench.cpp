// The library's electric piano, tonewheel organ, scratcher and rotary speaker (44.1 kHz, 120 bpm,
// blocks of 64 and 512), their files made in memory and handed to a patch's content cache:
// - the electric piano in voice-list mode playing 40 held notes with bell and hammer noise on
//   ("voices_per_core": how many voices one core renders in real time; the notes are struck again
//   every second of audio so bell and noise keep sounding);
// - the organ with every drawbar out and leakage up, so all 96 wheels are mixed ("ns_per_sample");
// - the scratcher playing its first built-in scratch again and again;
// - the rotary speaker over 1024-tap responses.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "bench/BenchStereoBlocks.h"
#include "bench/LibraryInstrumentBench.h"
#include "dsp/effects/utility/ConvolutionLeslie.h"
#include "dsp/parts/content/ContentCache.h"
#include "dsp/parts/content/Sample.h"
#include "dsp/instruments/epiano/ElectricPianoModel.h"
#include "dsp/parts/midi/MidiEventRecord.h"
#include "dsp/instruments/organ/TonewheelOrgan.h"
#include "dsp/parts/patch/Q6Patch.h"
#include "dsp/instruments/scratcher/Scratcher.h"
#include "dsp/parts/voice/Q6VoiceManager.h"

namespace zorv::bench::library_keys_organ {
namespace {

using namespace Vantor::Q6Z;
using Vantor::Q6Z::EPiano::ElectricPianoModel;
using Vantor::Q6Z::Organ::TonewheelOrgan;
using Vantor::Q6Z::Scratcher::Scratcher;

// A patch (64-voice pool, content cache) whose cache holds the items the benchmarks add.
class KeysPatchOwner : public InstrumentBenchOwner {
public:
    ~KeysPatchOwner() override {
        for (Q6ContentItem* item : held)
            item->release();
    }
    void add(Q6ContentItem* item) { held.push_back(cache.addItem(item, true, false)); }
    // A mono float sample of `frames` frames from `fill`, its loop `loop` frames long.
    template <class Fill>
    void addSample(const char* path, int frames, int loop, Fill fill) {
        auto* data = new char[static_cast<size_t>(frames) * 4];
        for (int i = 0; i < frames; ++i) {
            const float v = fill(i);
            std::memcpy(data + 4 * i, &v, 4);
        }
        auto* sample = new Sample(path, data, frames * 4, nullptr);
        sample->channels = 1;
        sample->frames = frames;
        sample->storedBits = 32;
        sample->sampleRate = 44100.0f;
        sample->loopLength = loop;
        sample->loopEnd = loop;
        add(sample);
    }

    std::vector<Q6ContentItem*> held;
};

// A tonewheel file whose 12 classes each loop 2048 frames of 8 cheap waves.
void addKeysWheels(KeysPatchOwner& owner) {
    constexpr int kFrames = 2048;
    const int header = 112;
    const size_t bytes = header + static_cast<size_t>(12 * kFrames * 8 * 2);
    auto* data = new char[bytes]();
    const float logRate = 0.0f;
    std::memcpy(data + 4, &logRate, 4);
    for (int i = 0; i < 12; ++i) {
        const int32_t start = header / 2 + i * kFrames * 8;
        const int32_t length = kFrames * 8;
        std::memcpy(data + 16 + 4 * i, &start, 4);
        std::memcpy(data + 64 + 4 * i, &length, 4);
        for (int n = 0; n < kFrames * 8; ++n) {
            const auto v = static_cast<int16_t>(((n * (i + 3)) % 4096) * 8 - 16384);
            std::memcpy(data + 2 * (start + n), &v, 2);
        }
    }
    owner.add(new Q6ContentItem("wheels.tw", data, static_cast<int>(bytes), nullptr));
}

MidiEventRecord keysNote(int kind, int note, int velocity) {
    MidiEventRecord r;
    r.status = static_cast<uint8_t>(kind);
    r.data1 = static_cast<uint8_t>(note);
    r.data2 = static_cast<uint8_t>(velocity);
    return r;
}

// Renders the instrument block after block into cleared buffers; `every` calls `restrike` once a
// second of audio.
template <class Instrument, class Restrike>
void renderKeys(benchmark::State& state, Instrument& instrument, xrStreamInfo& stream, Restrike restrike) {
    const auto frames = static_cast<int32_t>(state.range(0));
    std::vector<float> left(static_cast<size_t>(frames)), right(static_cast<size_t>(frames));
    float* out[2] = {left.data(), right.data()};
    int64_t since = 0;
    for (auto _ : state) {
        std::fill(left.begin(), left.end(), 0.0f);
        std::fill(right.begin(), right.end(), 0.0f);
        uint64_t status = 0;
        instrument.process(out, out, frames, &status, 0);
        stream.songPosition += frames * stream.beatsPerSample;
        since += frames;
        if (since >= 44100) {
            since = 0;
            restrike();
        }
        benchmark::DoNotOptimize(left.data());
        benchmark::DoNotOptimize(right.data());
    }
}

xrStreamInfo keysStream(int frames) {
    xrStreamInfo stream;
    stream.setSampleRate(44100.0f);
    stream.blockSize = frames;
    stream.setTempo(120.0);
    return stream;
}

void BM_KeysElectricPiano40(benchmark::State& state) {
    const auto frames = static_cast<int32_t>(state.range(0));
    xrStreamInfo stream = keysStream(frames);
    KeysPatchOwner owner;
    ElectricPianoModel piano(&owner, &stream);
    piano.setObserver(new GrantingObserver());
    piano.setProperty(static_cast<uint64_t>(fourCharCode("MrVc")), nullptr, 0);
    piano.setParameter(24, 1.0f); // 40 voices
    piano.setParameter(5, 1.0f);  // long decay
    piano.setParameter(19, 1.0f); // long noise
    piano.setParameter(14, 0.9f); // bell up
    piano.prepare(&stream);
    auto strike = [&piano] {
        for (int v = 0; v < 40; ++v) {
            const MidiEventRecord off = keysNote(0x80, 36 + v, 0);
            piano.processEvent(&off);
            const MidiEventRecord on = keysNote(0x10, 36 + v, 100);
            piano.processEvent(&on);
        }
    };
    strike();
    renderKeys(state, piano, stream, strike);
    state.counters["voices_per_core"] = benchmark::Counter(
        static_cast<double>(state.iterations()) * frames * 40 / 44100.0, benchmark::Counter::kIsRate);
}

void BM_KeysTonewheelOrgan96(benchmark::State& state) {
    const auto frames = static_cast<int32_t>(state.range(0));
    xrStreamInfo stream = keysStream(frames);
    KeysPatchOwner owner;
    addKeysWheels(owner);
    TonewheelOrgan organ(&owner, &stream);
    organ.prepare(&stream);
    organ.setProperty(TonewheelOrgan::kContentProperty, "wheels.tw", 10);
    for (int d = 0; d < TonewheelOrgan::kDrawbars; ++d)
        organ.setParameter(d, 1.0f);
    organ.setParameter(TonewheelOrgan::kLeakageRow, 0.5f);
    for (int note : {48, 52, 55, 60, 64, 67}) {
        const MidiEventRecord on = keysNote(0x10, note, 100);
        organ.processEvent(&on);
    }
    renderKeys(state, organ, stream, [] {});
    reportNsPerSample(state, frames);
}

void BM_KeysScratcher(benchmark::State& state) {
    const auto frames = static_cast<int32_t>(state.range(0));
    xrStreamInfo stream = keysStream(frames);
    KeysPatchOwner owner;
    owner.addSample("record.wav", 88200, 0, [](int i) { return 0.5f * std::sin(0.0627f * static_cast<float>(i)); });
    Scratcher scratcher(&owner, &stream);
    scratcher.prepare(&stream);
    scratcher.setProperty(Scratcher::kContentProperty, "record.wav", 11);
    auto strike = [&scratcher] {
        const MidiEventRecord on = keysNote(0x10, 60, 100);
        scratcher.processEvent(&on);
    };
    strike();
    renderKeys(state, scratcher, stream, strike);
    reportNsPerSample(state, frames);
}

void BM_KeysRotarySpeaker1024(benchmark::State& state) {
    const auto frames = static_cast<int32_t>(state.range(0));
    xrStreamInfo stream = keysStream(frames);
    KeysPatchOwner owner;
    owner.addSample(ConvolutionLeslie::kImpulsePath, 1024 * 8, 1024,
                    [](int i) { return std::exp(-0.01f * static_cast<float>(i % 1024)) * ((i % 7) - 3) * 0.1f; });
    ConvolutionLeslie leslie(&owner, &stream);
    leslie.setParameter(ConvolutionLeslie::kSpeed, 0.6f);
    leslie.prepare(&stream);
    const StereoSineBlock source(frames);
    std::vector<float> left(source.left), right(source.right);
    float* io[2] = {left.data(), right.data()};
    for (auto _ : state) {
        std::copy(source.left.begin(), source.left.end(), left.begin());
        std::copy(source.right.begin(), source.right.end(), right.begin());
        uint64_t status = 0;
        leslie.process(io, io, frames, &status, 0);
        benchmark::DoNotOptimize(left.data());
    }
    reportNsPerSample(state, frames);
}

BENCHMARK(BM_KeysElectricPiano40)->ArgName("frames")->Arg(64)->Arg(512);
BENCHMARK(BM_KeysTonewheelOrgan96)->ArgName("frames")->Arg(64)->Arg(512);
BENCHMARK(BM_KeysScratcher)->ArgName("frames")->Arg(64)->Arg(512);
BENCHMARK(BM_KeysRotarySpeaker1024)->ArgName("frames")->Arg(64)->Arg(512);

} // namespace
} // namespace zorv::bench::library_keys_organ
