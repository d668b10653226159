// The whole engine on the factory content, at 44.1 kHz in 512-frame blocks:
// - BM_FactoryDemoScore renders the demo score (content/demo/demo.mid, with the Wave Position
//   moves the demo makes) on the initial preset; counter "realTimeFactor" is seconds of audio
//   rendered per second of processing.
// - BM_FactoryPresetVoice/<preset> holds kHeldNotes notes on one preset and times one block
//   (striking the notes again whenever a struck sound has ended by itself);
//   counter "secondsPerVoice" is the block's time divided by the held notes, "voicesPerCore" how
//   many such voices one core renders in real time (a mono preset plays one voice for all the
//   notes, so its figures are per note, not per voice).
// - BM_FactoryPresetVoiceHigh/<preset> is the same with the notes at the top of the keyboard
//   (C6 to D7), where the oscillators band-limit their high notes (oversampled feedback,
//   sub-steps through the steep decimation): what those notes cost against the middle ones.
// - BM_FactoryPeerIndex/effects:<0|1> holds ten notes on the initial preset in 64-frame blocks
//   (counter "performanceIndex", voice-seconds per CPU-second), and BM_FactoryPeerIndexPeer/
//   reverb:<0|1> the same notes on the peer synthesizer's plug-in when it is installed.
//
// The engine is a real Dvk::EngineVst opened, like the tests do it, on the built "data.dvkz"
// copied into a temporary data folder; the score is read by the small standard MIDI file reader
// below (the engine has none of its own).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "bench/FactoryBenchEngine.h"
#include "bench/PeerVstSynth.h"
#include "engine/instrument/DvkInstrument.h"
#include "engine/instrument/DvkLayer.h"
#include "engine/model/PluginEvents.h"
#include "engine/project/DravikPluginDescription.h"
#include "engine/project/DvkExpansion.h"
#include "engine/project/DvkProject.h"
#include "engine/project/FileSystem.h"
#include "engine/script/EngineVst.h"
#include "framework/core/Alerts.h"
#include "framework/core/IVoiceManager.h"
#include "framework/core/MidiEventRecords.h"
#include "framework/core/ParametersDescription.h"
#include "framework/core/Platform.h"
#include "tests/support/ExecutablePath.h"

namespace zorv::bench::factory_presets {
namespace {

using zorv::bench::BenchEngine;
using zorv::bench::builtPackPath;
using zorv::bench::installedDataFolder;
constexpr double kRate = zorv::bench::kBenchRate;
constexpr VstInt32 kBlock = zorv::bench::kBenchBlock;
constexpr int kHeldNotes = 8;

// ---- where the content is -------------------------------------------------------------------

// The demo score in the source tree ("<source>/content/demo/demo.mid", compiled in relative to
// this program's folder, so the benchmark finds it from any working folder), or the path in
// ZORV_DEMO_MIDI.
std::string demoScorePath() {
    if (const char* path = std::getenv("ZORV_DEMO_MIDI"))
        return path;
    return ZORV_DEMO_SCORE;
}

// ---- a standard MIDI file, reduced to timed channel messages --------------------------------

struct TimedMessage {
    int64_t frame = 0;
    uint8_t bytes[3] = {0, 0, 0};
};

// Format 0 or 1 with ticks per quarter note; tempo changes (of any track) apply to every track.
// Meta and system-exclusive events are skipped. Empty on anything it cannot read.
std::vector<TimedMessage> readMidiFile(const std::string& path, double rate) {
    std::ifstream in(path, std::ios::binary);
    const std::string file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    size_t at = 0;
    auto has = [&](size_t n) { return at + n <= file.size(); };
    auto byte = [&]() { return static_cast<uint8_t>(file[at++]); };
    auto be = [&](int n) {
        uint32_t value = 0;
        for (int i = 0; i < n; ++i)
            value = (value << 8) | byte();
        return value;
    };
    if (!has(14) || file.compare(0, 4, "MThd") != 0)
        return {};
    at = 4;
    const uint32_t headerLength = be(4);
    be(2); // format
    const uint32_t tracks = be(2);
    const uint32_t division = be(2);
    if (headerLength < 6 || (division & 0x8000u) != 0 || division == 0)
        return {};
    at = 8 + headerLength;

    struct TickEvent {
        uint64_t tick;
        bool tempo;
        uint32_t microsPerQuarter;
        TimedMessage message;
    };
    std::vector<TickEvent> events;
    for (uint32_t track = 0; track < tracks && has(8); ++track) {
        if (file.compare(at, 4, "MTrk") != 0)
            return {};
        at += 4;
        const uint32_t length = be(4);
        const size_t end = std::min(file.size(), at + length);
        uint64_t tick = 0;
        uint8_t running = 0;
        while (at < end) {
            uint32_t delta = 0;
            for (int i = 0; i < 4 && at < end; ++i) {
                const uint8_t b = byte();
                delta = (delta << 7) | (b & 0x7Fu);
                if ((b & 0x80u) == 0)
                    break;
            }
            tick += delta;
            if (at >= end)
                break;
            uint8_t status = static_cast<uint8_t>(file[at]);
            if (status < 0x80) {
                status = running; // running status: the byte is data
            } else {
                ++at;
            }
            if (status == 0xFF || status == 0xF0 || status == 0xF7) {
                const uint8_t type = status == 0xFF && at < end ? byte() : 0;
                uint32_t length = 0;
                for (int i = 0; i < 4 && at < end; ++i) {
                    const uint8_t b = byte();
                    length = (length << 7) | (b & 0x7Fu);
                    if ((b & 0x80u) == 0)
                        break;
                }
                if (status == 0xFF && type == 0x51 && length == 3 && at + 3 <= end) {
                    const uint32_t micros = be(3);
                    events.push_back({tick, true, micros, {}});
                    continue;
                }
                at = std::min(end, at + length);
                continue;
            }
            if (status < 0x80)
                return {}; // data without a status
            running = status;
            const int dataBytes = (status & 0xF0) == 0xC0 || (status & 0xF0) == 0xD0 ? 1 : 2;
            if (at + static_cast<size_t>(dataBytes) > end)
                break;
            TimedMessage message;
            message.bytes[0] = status;
            for (int i = 0; i < dataBytes; ++i)
                message.bytes[1 + i] = byte();
            events.push_back({tick, false, 0, message});
        }
        at = end;
    }
    std::stable_sort(events.begin(), events.end(),
                     [](const TickEvent& a, const TickEvent& b) { return a.tick < b.tick; });
    std::vector<TimedMessage> messages;
    double seconds = 0.0;
    double secondsPerTick = 0.5 / division; // 120 bpm until a tempo event says otherwise
    uint64_t lastTick = 0;
    for (TickEvent& event : events) {
        seconds += static_cast<double>(event.tick - lastTick) * secondsPerTick;
        lastTick = event.tick;
        if (event.tempo) {
            secondsPerTick = event.microsPerQuarter / 1e6 / division;
            continue;
        }
        event.message.frame = static_cast<int64_t>(seconds * rate + 0.5);
        messages.push_back(event.message);
    }
    return messages;
}

// ---- the engine ---------------------------------------------------------------------------

// One opened and resumed engine on the installed pack.
class FactorySession {
public:
    explicit FactorySession(VstInt32 blockSize = kBlock) : folder(installedDataFolder()), block(blockSize) {
        if (folder.empty())
            return;
        description.loadFromPath(folder + "data.dvkz");
        if (std::unique_ptr<Dvk::FileSystem> pack = Dvk::FileSystem::open(folder + "data.dvkz"))
            parameters.setState(pack->readTextFile("parameters.json", false));
        plugin = new BenchEngine(folder, &description, &parameters);
        if (block != kBlock) {
            AEffect* effect = plugin->getAeffect();
            effect->dispatcher(effect, effSetBlockSize, 0, block, nullptr, 0.0f);
        }
        dispatch(effOpen);
        dispatch(effMainsChanged, 0, 1);
        events = Halvern::allocateVstEvents(kMaxEvents);
    }
    ~FactorySession() {
        Halvern::freeVstEvents(events);
        if (plugin != nullptr)
            dispatch(effClose);
    }
    FactorySession(const FactorySession&) = delete;
    FactorySession& operator=(const FactorySession&) = delete;

    Dvk::EngineVst* engine() const { return plugin; }
    bool ready() const { return plugin != nullptr && plugin->getInstrument() != nullptr && events != nullptr; }
    VstIntPtr dispatch(VstInt32 opcode, VstInt32 index = 0, VstIntPtr value = 0) {
        AEffect* effect = plugin->getAeffect();
        return effect->dispatcher(effect, opcode, index, value, nullptr, 0.0f);
    }
    Dvk::DvkExpansion* pack() const { return plugin->getProject()->getExpansion(0); }
    bool loadPreset(const std::string& file) {
        plugin->getPluginEvents()->loadExpansionPreset.raise(pack(), file);
        return plugin->getInstrument()->getPresetName() == std::filesystem::path(file).stem().string();
    }
    int32_t parameterIndex(const std::string& name) {
        for (int32_t i = 0; i < plugin->getNumEngineParameters(); ++i)
            if (plugin->getEngineParameterName(i) == name)
                return i;
        return -1;
    }

    // Sends messages[from, to) with their frames relative to `blockStart`.
    void send(const std::vector<TimedMessage>& messages, size_t from, size_t to, int64_t blockStart) {
        int32_t count = 0;
        for (size_t i = from; i < to && count < kMaxEvents; ++i, ++count) {
            const TimedMessage& m = messages[i];
            midi[count] = Halvern::makeVstMidiEvent(m.bytes[0], m.bytes[1], m.bytes[2], 0,
                                                    static_cast<int32_t>(std::max<int64_t>(0, m.frame - blockStart)));
            vstEventSlots(events)[count] = reinterpret_cast<VstEvent*>(&midi[count]);
        }
        if (count == 0)
            return;
        events->numEvents = count;
        plugin->processEvents(events);
    }
    void render() { plugin->processReplacing(nullptr, outputs, block); }
    float lastSample() const { return left[static_cast<size_t>(block - 1)]; }
    // The voices the layers are playing (sounding or releasing).
    int32_t activeVoices() const {
        int32_t count = 0;
        plugin->getInstrument()->getLayers().forEachChild([&](Dvk::DvkLayer* layer) {
            if (Halvern::IVoiceManager* manager = layer->getCurrentVoiceManager())
                count += manager->getNumActiveVoices();
        });
        return count;
    }
    void allNotesOff() {
        send({{0, {0xB0, 123, 0}}, {0, {0xB0, 64, 0}}, {0, {0xE0, 0, 64}}}, 0, 3, 0);
        for (int i = 0; i < 4; ++i)
            render();
    }

private:
    static constexpr int32_t kMaxEvents = 256;
    std::string folder;
    VstInt32 block = kBlock;
    Dvk::DravikPluginDescription description;
    Halvern::JsonParametersDescription parameters;
    BenchEngine* plugin = nullptr;
    VstEvents* events = nullptr;
    VstMidiEvent midi[kMaxEvents]{};
    std::vector<float> left = std::vector<float>(kBlock), right = std::vector<float>(kBlock);
    float* outputs[2] = {left.data(), right.data()};
};

void BM_FactoryDemoScore(benchmark::State& state) {
    const std::vector<TimedMessage> score = readMidiFile(demoScorePath(), kRate);
    if (score.empty()) {
        state.SkipWithError("the demo score cannot be read");
        return;
    }
    FactorySession session;
    if (!session.ready()) {
        state.SkipWithError("the engine did not open on the built pack");
        return;
    }
    const int32_t wavePosition = session.parameterIndex("Wave Position");
    // The demo's Wave Position moves (value at second).
    const std::pair<double, float> moves[] = {{0.0, 0.33f}, {4.0, 0.67f}, {6.0, 1.0f}, {8.0, 0.33f}};
    const int64_t frames = score.back().frame + static_cast<int64_t>(kRate); // one second of tail
    for (auto _ : state) {
        size_t next = 0, nextMove = 0;
        for (int64_t done = 0; done < frames; done += kBlock) {
            for (; nextMove < std::size(moves) && moves[nextMove].first * kRate < static_cast<double>(done + kBlock);
                 ++nextMove)
                if (wavePosition >= 0)
                    session.engine()->setParameter(wavePosition, moves[nextMove].second);
            size_t to = next;
            while (to < score.size() && score[to].frame < done + kBlock)
                ++to;
            session.send(score, next, to, done);
            next = to;
            session.render();
            benchmark::DoNotOptimize(session.lastSample());
        }
        state.PauseTiming();
        session.allNotesOff();
        state.ResumeTiming();
    }
    const double audioSeconds = static_cast<double>(frames) / kRate;
    state.counters["realTimeFactor"] =
        benchmark::Counter(audioSeconds * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
    state.counters["audioSeconds"] = audioSeconds;
}
BENCHMARK(BM_FactoryDemoScore)->Unit(benchmark::kMillisecond);

// The held notes: kHeldNotes from `lowest`, `step` semitones apart.
void presetVoice(benchmark::State& state, const std::string& preset, int lowest = 48, int step = 4) {
    FactorySession session;
    if (!session.ready() || !session.loadPreset(preset)) {
        state.SkipWithError("the preset did not load");
        return;
    }
    std::vector<TimedMessage> notes;
    for (int i = 0; i < kHeldNotes; ++i)
        notes.push_back({0, {0x90, static_cast<uint8_t>(lowest + step * i), 100}});
    // A struck sound (a mallet, a plucked string) ends by itself while its keys are held: its
    // voices are gone within the warm-up or soon after, and the blocks would then time an
    // instrument with nothing to play. Those notes are struck again (keys up, then down) as
    // soon as their voices have ended, so every preset is timed while its voices play.
    std::vector<TimedMessage> restrike;
    for (const TimedMessage& note : notes)
        restrike.push_back({0, {0x80, note.bytes[1], 0}});
    restrike.insert(restrike.end(), notes.begin(), notes.end());
    session.send(notes, 0, notes.size(), 0);
    for (int i = 0; i < 20; ++i) // past every preset's fade-in
        session.render();
    for (auto _ : state) {
        if (session.activeVoices() == 0)
            session.send(restrike, 0, restrike.size(), 0);
        session.render();
        benchmark::DoNotOptimize(session.lastSample());
    }
    const double voiceBlocks = static_cast<double>(state.iterations()) * kHeldNotes;
    state.counters["secondsPerVoice"] =
        benchmark::Counter(voiceBlocks, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    // Seconds of one voice rendered per second of processing: how many such voices one core
    // would play in real time.
    state.counters["voicesPerCore"] = benchmark::Counter(voiceBlocks * kBlock / kRate, benchmark::Counter::kIsRate);
}

// The peer comparison: the initial preset with kPeerNotes held notes in 64-frame blocks, as a
// peer's "performance index" counts: counter "performanceIndex" is voice-seconds of audio per
// CPU-second of the rendering thread (the benchmark's CPU time). Argument 0 times the preset as
// it ships (its chorus, delay and reverb at Mix 0: the dry path), 1 with all three at Mix 0.5 (a
// peer's figure includes its reverb).
constexpr int kPeerNotes = 10;
constexpr VstInt32 kPeerBlock = 64;

void BM_FactoryPeerIndex(benchmark::State& state) {
    FactorySession session(kPeerBlock);
    if (!session.ready()) {
        state.SkipWithError("the engine did not open on the built pack");
        return;
    }
    if (state.range(0) != 0) {
        for (const char* name : {"Chorus Mix", "Delay Mix", "Reverb Mix"}) {
            const int32_t index = session.parameterIndex(name);
            if (index < 0) {
                state.SkipWithError("the initial preset has no effect mix to set");
                return;
            }
            session.engine()->setParameter(index, 0.5f);
        }
    }
    std::vector<TimedMessage> notes;
    for (int i = 0; i < kPeerNotes; ++i)
        notes.push_back({0, {0x90, static_cast<uint8_t>(48 + 3 * i), 100}});
    session.send(notes, 0, notes.size(), 0);
    for (int i = 0; i < 160; ++i) // past the initial preset's attack
        session.render();
    for (auto _ : state) {
        session.render();
        benchmark::DoNotOptimize(session.lastSample());
    }
    const double voiceSeconds = static_cast<double>(state.iterations()) * kPeerNotes * kPeerBlock / kRate;
    state.counters["performanceIndex"] = benchmark::Counter(voiceSeconds, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_FactoryPeerIndex)->ArgName("effects")->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

// The same notes, blocks and counter on the peer synthesizer (PeerVstSynth.h: amsynth's VST 2.4
// plug-in, loaded into this process), on its initial program (program 0 of its factory bank,
// named in the row's label), so one run gives ours over the peer's. That program ships with
// its reverb on: argument "reverb" 1 plays it as it ships (the peer's own figure), 0 with the
// reverb's wet level at 0 (its dry path). Counter "peerReverbWet" is the wet level the row
// plays (the parameter's 0..1). The rows are absent when the plug-in is not installed.
void BM_FactoryPeerIndexPeer(benchmark::State& state) {
    zorv::bench::PeerVstSynth peer;
    if (!peer.open(kRate, kPeerBlock)) {
        state.SkipWithError(peer.getError().c_str());
        return;
    }
    const int32_t wet = peer.findParameter("reverb_wet");
    if (wet < 0) {
        state.SkipWithError("the peer has no reverb_wet parameter");
        return;
    }
    if (state.range(0) == 0)
        peer.setParameter(wet, 0.0f);
    const float playedWet = peer.getParameter(wet);
    for (int i = 0; i < kPeerNotes; ++i)
        peer.noteOn(48 + 3 * i, 100);
    std::vector<float> left(kPeerBlock), right(kPeerBlock);
    for (int i = 0; i < 160; ++i) // past the attack, as ours
        peer.render(left.data(), right.data(), kPeerBlock);
    for (auto _ : state) {
        peer.render(left.data(), right.data(), kPeerBlock);
        benchmark::DoNotOptimize(left[kPeerBlock - 1]);
    }
    // The notes still sound: a run of silence would time nothing.
    peer.render(left.data(), right.data(), kPeerBlock);
    float peak = 0.0f;
    for (size_t i = 0; i < left.size(); ++i)
        peak = std::max({peak, std::fabs(left[i]), std::fabs(right[i])});
    if (!(peak > 1e-3f)) {
        state.SkipWithError(("the peer's notes are silent, peak " + std::to_string(peak)).c_str());
        return;
    }
    const double voiceSeconds = static_cast<double>(state.iterations()) * kPeerNotes * kPeerBlock / kRate;
    state.counters["performanceIndex"] = benchmark::Counter(voiceSeconds, benchmark::Counter::kIsRate);
    state.counters["peerReverbWet"] = playedWet;
    state.SetLabel(peer.getProgramName());
}

[[maybe_unused]] const bool peerIndexRegistered = [] {
    if (!zorv::bench::PeerVstSynth::isAvailable())
        return false;
    benchmark::RegisterBenchmark("BM_FactoryPeerIndexPeer", BM_FactoryPeerIndexPeer)
        ->ArgName("reverb")
        ->Arg(0)
        ->Arg(1)
        ->Unit(benchmark::kMicrosecond);
    return true;
}();

// One benchmark per preset the built pack lists.
const bool presetBenchmarksRegistered = [] {
    std::unique_ptr<Dvk::FileSystem> pack = Dvk::FileSystem::open(builtPackPath());
    if (!pack)
        return false;
    for (const std::string& file : pack->collectFilesOfType("dvkp", "presets", -1)) {
        const std::string name = std::filesystem::path(file).stem().string();
        benchmark::RegisterBenchmark(("BM_FactoryPresetVoice/" + name).c_str(),
                                     [file](benchmark::State& state) { presetVoice(state, file); })
            ->Unit(benchmark::kMicrosecond);
        benchmark::RegisterBenchmark(("BM_FactoryPresetVoiceHigh/" + name).c_str(),
                                     [file](benchmark::State& state) { presetVoice(state, file, 84, 2); })
            ->Unit(benchmark::kMicrosecond);
    }
    return true;
}();

} // namespace
} // namespace zorv::bench::factory_presets
