// Held sampler notes beside a peer sample player: N notes (32, 128, 256) of one looped
// one-second 220 Hz sine (root key 57, 44.1 kHz, mono, the loop over the whole sample) held in
// 64-frame blocks on "@Sampler" memory voices, at module level (the module's note voices
// rendered directly) and through a layer of an instrument; and the same notes on the peer
// (PeerSamplePlayer.h: libfluidsynth, when the build found it) playing the same sine written as a
// SoundFont 2 file (16-bit, the format's sample width), linear interpolation, no reverb or
// chorus, its output stereo as ours. The rows of one note count stand together (peer, module,
// layer). "voice_seconds_per_cpu" is seconds of voice audio per second of processor time. The
// layer rows run each block inside a reader hold (BlockReaderHold.h) as the plug-in does; their
// one-note row is the fixed cost of an active sampler layer (the time per block is the row's).
//
// BM_SamplerHeldNotesFixture writes the SoundFont, a MIDI file that holds N notes for 60 s and a
// command file selecting linear interpolation into $TMPDIR/zorv-held-notes/ (for running the
// peer's own command-line player by hand).
//
// A run whose voices do not all sound after the timing (every note still playing, every voice
// above a small level) fails with an error instead of reporting the speed of silence.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "bench/BenchSineSample.h"
#include "bench/BenchSoundFont.h"
#include "bench/PeerSamplePlayer.h"
#include "engine/instrument/DvkInstrument.h"
#include "engine/instrument/DvkLayer.h"
#include "engine/modules/sampledata/SampleMetaDataRegistry.h"
#include "engine/modules/sampler/MultiSample.h"
#include "engine/modules/sampler/SamplerEngine.h"
#include "engine/modules/sampler/SamplerNoteVoice.h"
#include "framework/core/BlockReaderHold.h"
#include "framework/core/MidiEventRecords.h"

namespace zorv::bench::sampler_held_notes {
namespace {

using Dvk::Sampler::Engine;

constexpr int32_t kFrames = 44100;
constexpr int32_t kRootKey = 57;
constexpr int32_t kBlock = 64;
constexpr double kRate = 44100.0;

float sineAt(int32_t frame) {
    return 0.5f * static_cast<float>(std::sin(2.0 * M_PI * 220.0 * frame / kRate));
}

// The sine as the SoundFont stores it: 16-bit.
std::string sineSoundFont() {
    std::vector<int16_t> frames(static_cast<size_t>(kFrames));
    for (int32_t f = 0; f < kFrames; ++f)
        frames[static_cast<size_t>(f)] = static_cast<int16_t>(std::lrint(sineAt(f) * 32767.0f));
    return zorv::bench::loopedSoundFont(frames, kRootKey, static_cast<int32_t>(kRate));
}

std::string fixtureFolder() {
    const char* tmp = std::getenv("TMPDIR");
    return std::string(tmp != nullptr ? tmp : "/tmp") + "/zorv-held-notes";
}

Dvk::InMemorySampleData::Ptr loopedSine() {
    return zorv::bench::sineSample(1, "held", kFrames, true);
}

using zorv::bench::BenchContent;

// One region over every key, looping the sample, installed in the engine. The region's play
// range is the whole sample ("S" 0, "E" the frame count), as loading a region with start and
// end both 0 makes it: the data is handed over here without loading, and a data source whose
// end is 0 selects no loop, so the notes would end after one pass over the sample.
void installLoopedSine(Engine& engine, BenchContent& content, const Dvk::InMemorySampleData::Ptr& data) {
    picojson::value value;
    const std::string json = R"({"r": [{"l": 0, "L": 127, "v": 0, "V": 127, "li": 0, "S": 0, "E": )" +
                             std::to_string(kFrames) + "}]}";
    picojson::parse(value, json);
    auto multisample = std::make_unique<Dvk::Sampler::MultiSample>(nullptr);
    multisample->setState(value);
    const std::shared_ptr<Dvk::Sampler::Region> region = multisample->getRegion(0);
    region->expansion = &content;
    region->samplePath = "samples/sine.wav";
    region->metaData = const_cast<Dvk::SampleMetaData*>(data->getMetaData());
    region->setSampleData(data);
    engine.installMultisample(std::move(multisample));
}

// Room for a region voice per held note: the pool holds the module's default of region voices
// otherwise, and the notes beyond it would start silent.
void setRegionVoices(Engine& engine) {
    picojson::value settings;
    picojson::parse(settings, R"({"maxSamplerVoices": 512})");
    engine.getSettings().setState(settings);
    engine.buildRegionVoicePool();
}

// The key of held note i: spread over five octaves around the root.
int32_t keyOf(int64_t i) {
    return 33 + static_cast<int32_t>(i % 60);
}

// A voice counts as sounding when a block's peak exceeds this: the quietest 64-frame window of
// the lowest held note (55 Hz) still peaks near 0.02 after the sampler's level and pan.
constexpr float kAudible = 1e-3f;

float peakOf(const std::vector<float>& left, const std::vector<float>& right) {
    float peak = 0.0f;
    for (size_t i = 0; i < left.size(); ++i)
        peak = std::max({peak, std::fabs(left[i]), std::fabs(right[i])});
    return peak;
}

void report(benchmark::State& state, int64_t notes) {
    const double voiceSeconds = static_cast<double>(state.iterations()) * static_cast<double>(notes) * kBlock / kRate;
    state.counters["voice_seconds_per_cpu"] = benchmark::Counter(voiceSeconds, benchmark::Counter::kIsRate);
}

void BM_SamplerHeldNotesModule(benchmark::State& state) {
    const int64_t notes = state.range(0);
    Engine engine(nullptr, "bench");
    setRegionVoices(engine);
    engine.start();
    BenchContent content;
    const Dvk::InMemorySampleData::Ptr data = loopedSine();
    installLoopedSine(engine, content, data);
    std::vector<std::unique_ptr<Dvk::Sampler::Voice>> voices;
    for (int64_t i = 0; i < notes; ++i) {
        voices.push_back(std::make_unique<Dvk::Sampler::Voice>(&engine));
        Dvk::Sampler::Voice& v = *voices.back();
        v.note = static_cast<uint8_t>(keyOf(i));
        v.start();
        v.noteOn(0, keyOf(i), 100);
        v.applyInitialModulation();
        v.setTrackedNote(static_cast<float>(keyOf(i)));
    }
    std::vector<float> left(kBlock), right(kBlock);
    float* outputs[2] = {left.data(), right.data()};
    for (auto _ : state) {
        std::fill(left.begin(), left.end(), 0.0f);
        std::fill(right.begin(), right.end(), 0.0f);
        for (auto& v : voices)
            v->render(nullptr, outputs, 0, kBlock);
        benchmark::DoNotOptimize(left.data());
        benchmark::ClobberMemory();
    }
    // Every held note still plays and is heard on its own.
    int64_t silent = 0;
    for (auto& v : voices) {
        std::fill(left.begin(), left.end(), 0.0f);
        std::fill(right.begin(), right.end(), 0.0f);
        const bool playing = v->render(nullptr, outputs, 0, kBlock);
        if (!playing || peakOf(left, right) <= kAudible)
            ++silent;
    }
    if (silent != 0)
        state.SkipWithError((std::to_string(silent) + " of the held notes are silent").c_str());
    else
        report(state, notes);
    for (auto& v : voices)
        v->onFreed();
    voices.clear();
}

// One block inside a reader hold, as the plug-in's processReplacing runs it. Its own function so
// that an instruction count toggled on it takes what the timing takes: the hold's entering and,
// when it ends, its leaving of every hand-over the block read through (locked operations, each
// one instruction that costs the processor many cycles).
[[gnu::noinline]] void renderHeldBlock(Dvk::DvkInstrument& instrument, float** outputs) {
    const Halvern::BlockReaderHold hold;
    instrument.process(nullptr, nullptr, outputs, kBlock);
}

void BM_SamplerHeldNotesLayer(benchmark::State& state) {
    const int64_t notes = state.range(0);
    auto* instrument = new Dvk::DvkInstrument(nullptr, nullptr, nullptr, "bench");
    instrument->start();
    Dvk::DvkLayer* layer = instrument->addLayer("L");
    layer->getLayerSettings().polyphony = notes;
    layer->applySettings();
    auto* engine = static_cast<Engine*>(layer->addOscillator("@Sampler", "L.s"));
    if (engine == nullptr) {
        state.SkipWithError("no sampler module");
        instrument->dispose();
        return;
    }
    setRegionVoices(*engine);
    BenchContent content;
    const Dvk::InMemorySampleData::Ptr data = loopedSine();
    installLoopedSine(*engine, content, data);
    std::vector<float> left(kBlock), right(kBlock);
    float* outputs[2] = {left.data(), right.data()};
    for (int64_t i = 0; i < notes; ++i)
        layer->handleMidiEvent(Halvern::makeVstMidiEvent(static_cast<uint8_t>(0x90 | (i / 60)),
                                                         static_cast<uint8_t>(keyOf(i)), 100, 0));
    instrument->process(nullptr, nullptr, outputs, kBlock);
    state.counters["sounding"] = static_cast<double>(layer->getHeldNotes());
    for (auto _ : state) {
        renderHeldBlock(*instrument, outputs);
        benchmark::DoNotOptimize(left.data());
    }
    // Every held note still has a sampler voice with its region voice, and the mix is heard.
    int64_t sounding = 0;
    engine->forEachActiveVoice([&sounding](Dvk::DvkPlugin::DvkVoice& v) {
        if (!static_cast<Dvk::Sampler::Voice&>(v).getRegionVoices().empty())
            ++sounding;
    });
    instrument->process(nullptr, nullptr, outputs, kBlock);
    const float peak = peakOf(left, right);
    if (sounding != notes || peak <= kAudible)
        state.SkipWithError(("voices sounding: " + std::to_string(sounding) + " of " + std::to_string(notes) +
                             ", peak " + std::to_string(peak))
                                .c_str());
    else
        report(state, notes);
    instrument->dispose();
}

// The same notes on the peer (one note per key as ours; keys repeat on the next channel).
void BM_SamplerHeldNotesPeer(benchmark::State& state) {
    const int64_t notes = state.range(0);
    const std::string folder = fixtureFolder();
    const std::string path = folder + "/peer-sine.sf2";
    std::filesystem::create_directories(folder);
    std::ofstream(path, std::ios::binary | std::ios::trunc) << sineSoundFont();
    zorv::bench::PeerSamplePlayer peer;
    if (!peer.open(path, kRate, 512)) {
        state.SkipWithError(peer.getError().c_str());
        return;
    }
    for (int64_t i = 0; i < notes; ++i)
        peer.noteOn(static_cast<int32_t>(i / 60), keyOf(i), 100);
    std::vector<float> left(kBlock), right(kBlock);
    peer.render(left.data(), right.data(), kBlock);
    for (auto _ : state) {
        peer.render(left.data(), right.data(), kBlock);
        benchmark::DoNotOptimize(left.data());
        benchmark::ClobberMemory();
    }
    peer.render(left.data(), right.data(), kBlock);
    const int32_t sounding = peer.getActiveVoices();
    const float peak = peakOf(left, right);
    if (sounding != notes || peak <= kAudible)
        state.SkipWithError(("peer voices sounding: " + std::to_string(sounding) + " of " + std::to_string(notes) +
                             ", peak " + std::to_string(peak))
                                .c_str());
    else
        report(state, notes);
}

// Peer, module and layer side by side for each note count (the peer's rows only when it is
// built). Processor time is the whole process's, so no helper thread of either goes uncounted.
[[maybe_unused]] const bool registered = [] {
    for (const int64_t notes : {1, 32, 128, 256}) {
        if (zorv::bench::PeerSamplePlayer::isAvailable())
            benchmark::RegisterBenchmark("BM_SamplerHeldNotesPeer", BM_SamplerHeldNotesPeer)
                ->Arg(notes)
                ->MeasureProcessCPUTime()
                ->Unit(benchmark::kMicrosecond);
        benchmark::RegisterBenchmark("BM_SamplerHeldNotesModule", BM_SamplerHeldNotesModule)
            ->Arg(notes)
            ->MeasureProcessCPUTime()
            ->Unit(benchmark::kMicrosecond);
        benchmark::RegisterBenchmark("BM_SamplerHeldNotesLayer", BM_SamplerHeldNotesLayer)
            ->Arg(notes)
            ->MeasureProcessCPUTime()
            ->Unit(benchmark::kMicrosecond);
    }
    return true;
}();

// ---- fixture files for the peer's command-line player ---------------------------------------

// A type-0 MIDI file: N note-ons at time 0, their note-offs after 60 s (120 bpm, 480 ticks), then
// the end of the track. Without the note-offs a player that waits for its voices to end before
// it is done (the other sampler's fast render does) renders the looped notes forever.
std::string heldNotesMidi(int64_t notes) {
    std::string track;
    for (int64_t i = 0; i < notes; ++i) {
        track.push_back(0);
        track.push_back(static_cast<char>(0x90 | (i / 60)));
        track.push_back(static_cast<char>(keyOf(i)));
        track.push_back(100);
    }
    // 60 s = 120 beats = 57,600 ticks as a variable-length quantity.
    const uint32_t ticks = 57600;
    track.push_back(static_cast<char>(0x80 | ((ticks >> 14) & 0x7F)));
    track.push_back(static_cast<char>(0x80 | ((ticks >> 7) & 0x7F)));
    track.push_back(static_cast<char>(ticks & 0x7F));
    for (int64_t i = 0; i < notes; ++i) {
        if (i != 0)
            track.push_back(0);
        track.push_back(static_cast<char>(0x80 | (i / 60)));
        track.push_back(static_cast<char>(keyOf(i)));
        track.push_back(0);
    }
    track.push_back(0);
    track += std::string("\xFF\x2F\x00", 3);
    std::string out = "MThd";
    out += std::string("\0\0\0\x06\0\0\0\x01\x01\xE0", 10);
    out += "MTrk";
    const auto size = static_cast<uint32_t>(track.size());
    out.push_back(static_cast<char>(size >> 24));
    out.push_back(static_cast<char>((size >> 16) & 0xFF));
    out.push_back(static_cast<char>((size >> 8) & 0xFF));
    out.push_back(static_cast<char>(size & 0xFF));
    return out + track;
}

void BM_SamplerHeldNotesFixture(benchmark::State& state) {
    const std::string folder = fixtureFolder();
    std::string made;
    for (auto _ : state) {
        std::filesystem::create_directories(folder);
        std::ofstream(folder + "/sine.sf2", std::ios::binary) << sineSoundFont();
        std::ofstream(folder + "/linear.txt") << "interp 1\n";
        for (int64_t notes : {1, 32, 128, 256})
            std::ofstream(folder + "/held" + std::to_string(notes) + ".mid", std::ios::binary) << heldNotesMidi(notes);
        made = folder;
    }
    state.SetLabel(made);
}
BENCHMARK(BM_SamplerHeldNotesFixture)->Iterations(1);

} // namespace
} // namespace zorv::bench::sampler_held_notes
