// A host that saves the product's state, renders a song with automation and later restores the
// state into another instance and renders the song again gets the same samples, bit for bit:
// into a new instance, and into an instance that is still playing notes of its own when the
// restore arrives, over a few save/restore cycles, with a sampled, a convolution, a reverb and the
// initial preset in blocks of several sizes (some not a whole number of control blocks, so the
// control ticks fall inside them). Automation arrives as a VST3 host's wrapper hands it on (the
// value of each parameter set before the block), MIDI at frames inside the blocks.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "engine/project/DvkProject.h"
#include "engine/script/EngineVst.h"
#include "framework/core/MainTimer.h"
#include "shell/product/ProcessorFactory.h"
#include "tests/shell/ProductTestPack.h"
#include "tests/support/TestFileNamespace.h"

namespace zorv::test::ZORV_TEST_FILE {
namespace {

using namespace zorv::juce_host;

constexpr double kRate = 44100.0;

Dvk::EngineVst* engineOf(DVKVSTPluginInstance& adapter) {
    return dynamic_cast<Dvk::EngineVst*>(static_cast<AudioEffect*>(adapter.getEffect()->object));
}

// The message thread's idle: the engine's main timers, on a clock of the test's own.
void idle() {
    static auto clock = Halvern::MainTimer::Clock::now();
    for (int i = 0; i < 5; ++i) {
        clock += std::chrono::milliseconds(20);
        Halvern::MainTimer::fireDueTimers(clock);
    }
}

std::unique_ptr<DVKVSTPluginInstance> newInstance(int block) {
    auto adapter = createEngineProcessor(kFactoryBlockSize, kFactorySampleRate);
    if (adapter != nullptr)
        adapter->prepareToPlay(kRate, block);
    return adapter;
}

// The host's transport while it bounces a song: playing at 120 BPM from the song's start.
class SongTransport : public juce::AudioPlayHead {
public:
    juce::Optional<PositionInfo> getPosition() const override {
        PositionInfo info;
        info.setTimeInSamples(samples);
        info.setTimeInSeconds(static_cast<double>(samples) / kRate);
        info.setBpm(120.0);
        info.setTimeSignature(TimeSignature{4, 4});
        info.setPpqPosition(static_cast<double>(samples) / kRate * 2.0);
        info.setPpqPositionOfLastBarStart(std::floor(static_cast<double>(samples) / kRate * 0.5) * 4.0);
        info.setIsPlaying(true);
        return info;
    }
    int64_t samples = 0;
};

// Renders `seconds` of a song drawn from `seed` and answers the left and right channels one
// block after the other: notes on four channels at frames inside the blocks (the song's last
// ones still held at its end), and before each block new values for about a third of the
// automatable parameters, set as the host's wrapper sets them.
std::vector<float> renderSong(DVKVSTPluginInstance& adapter, uint32_t seed, int block, double seconds) {
    std::mt19937 rng(seed);
    std::vector<float> take;
    juce::AudioBuffer<float> buffer(2, block);
    const int blocks = static_cast<int>(seconds * kRate) / block;
    const auto& parameters = adapter.getParameters();
    SongTransport transport;
    adapter.setPlayHead(&transport);
    for (int i = 0; i < blocks; ++i) {
        for (auto* parameter : parameters)
            if (parameter->isAutomatable() && rng() % 3 == 0)
                parameter->setValue(static_cast<float>(rng() % 1001) / 1000.0f);
        juce::MidiBuffer midi;
        if (i % 4 == 0) {
            const int channel = 1 + static_cast<int>(rng() % 4);
            const int key = 40 + static_cast<int>(rng() % 40);
            midi.addEvent(juce::MidiMessage::noteOn(channel, key, 0.3f + 0.1f * static_cast<float>(rng() % 7)),
                          static_cast<int>(rng() % static_cast<uint32_t>(block)));
            if (i % 8 == 4)
                midi.addEvent(juce::MidiMessage::noteOff(channel, key - 1 + static_cast<int>(rng() % 3)),
                              static_cast<int>(rng() % static_cast<uint32_t>(block)));
        }
        buffer.clear();
        adapter.processBlock(buffer, midi);
        take.insert(take.end(), buffer.getReadPointer(0), buffer.getReadPointer(0) + block);
        take.insert(take.end(), buffer.getReadPointer(1), buffer.getReadPointer(1) + block);
        transport.samples += block;
    }
    adapter.setPlayHead(nullptr);
    return take;
}

juce::MemoryBlock stateOf(DVKVSTPluginInstance& adapter) {
    juce::MemoryBlock state;
    adapter.getStateInformation(state);
    return state;
}

void restore(DVKVSTPluginInstance& adapter, const juce::MemoryBlock& state) {
    adapter.setStateInformation(state.getData(), static_cast<int>(state.getSize()));
    idle();
}

// The first differing sample, as "block b, frame f", or empty when the takes are the same.
std::string firstDifference(const std::vector<float>& a, const std::vector<float>& b, int block) {
    if (a.size() != b.size())
        return "takes of " + std::to_string(a.size()) + " and " + std::to_string(b.size()) + " samples";
    for (size_t i = 0; i < a.size(); ++i)
        if (std::memcmp(&a[i], &b[i], sizeof(float)) != 0)
            return "block " + std::to_string(i / (2 * static_cast<size_t>(block))) + ", sample " +
                   std::to_string(i % (2 * static_cast<size_t>(block))) + ": " + std::to_string(a[i]) + " vs " +
                   std::to_string(b[i]);
    return {};
}

float peakOf(const std::vector<float>& take) {
    float peak = 0.0f;
    for (float x : take)
        peak = std::max(peak, std::fabs(x));
    return peak;
}

struct ReplayCase {
    const char* preset;
    int block;
};

// Cycle 0: the first instance saves its state and plays song 0; a new instance restores the
// state and plays song 0 again. Each later cycle saves the state the previous cycle's automation
// left, a new instance restores it and plays the next song (the original), and the instance
// that played the previous cycle's replay, its last notes still sounding, restores it and plays
// that song again (the replay).
TEST(StateReplay, ARestoredStateReplaysTheSongBitForBit) {
    FactoryPackHome home;
    for (const ReplayCase& c : {ReplayCase{"Nylon Pluck.dvkp", 100}, ReplayCase{"Glass Keys.dvkp", 256},
                                ReplayCase{"Evolving Pad.dvkp", 64}, ReplayCase{"Init.dvkp", 200}}) {
        SCOPED_TRACE(std::string(c.preset) + " in blocks of " + std::to_string(c.block));
        auto first = newInstance(c.block);
        ASSERT_NE(first, nullptr);
        Dvk::EngineVst* engine = engineOf(*first);
        ASSERT_NE(engine, nullptr);
        engine->loadPresetQueued(c.preset, engine->getProject()->getExpansion(0), false);
        idle();

        juce::MemoryBlock state = stateOf(*first);
        const std::vector<float> original = renderSong(*first, 1, c.block, 0.6);
        ASSERT_GT(peakOf(original), 1e-3f) << "the song is silent";
        auto replayer = newInstance(c.block);
        ASSERT_NE(replayer, nullptr);
        restore(*replayer, state);
        EXPECT_EQ(firstDifference(original, renderSong(*replayer, 1, c.block, 0.6), c.block), "")
            << "a new instance";

        for (uint32_t cycle = 1; cycle <= 2; ++cycle) {
            SCOPED_TRACE("cycle " + std::to_string(cycle));
            state = stateOf(*replayer);
            auto next = newInstance(c.block);
            ASSERT_NE(next, nullptr);
            restore(*next, state);
            const std::vector<float> song = renderSong(*next, 1 + cycle, c.block, 0.6);
            // The previous replayer holds the notes its song left held.
            restore(*replayer, state);
            EXPECT_EQ(firstDifference(song, renderSong(*replayer, 1 + cycle, c.block, 0.6), c.block), "")
                << "an instance restored while playing";
            replayer = std::move(next);
        }
    }
}

} // namespace
} // namespace zorv::test::ZORV_TEST_FILE
