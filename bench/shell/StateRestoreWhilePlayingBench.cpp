// The plug-in as a host drives it while restoring state: an audio thread calls processBlock
// continuously with 512-frame blocks, holding a chord and setting one automatable host parameter
// per block, while the message thread restores the instance's own saved state 20 times, 5 ms
// apart. Reports the worst and the median block time during the restores, the mean time of one
// restore and, for comparison, the worst block time of an equally long stretch without
// restores.
//
// Runs the product in process on the built factory pack, installed in a temporary data folder.
#include <benchmark/benchmark.h>

#include <juce_events/juce_events.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "bench/shell/PackedDataHome.h"
#include "shell/product/ProcessorFactory.h"

namespace {

using namespace zorv::juce_host;
using Clock = std::chrono::steady_clock;

struct BlockTimes {
    double worstMs = 0.0, medianMs = 0.0;
    size_t count = 0;
};

// Block times are kept for the median up to a fixed number (the audio thread never grows the
// list); the worst time counts every block.
constexpr size_t kKeptTimes = size_t{1} << 22;

BlockTimes summarise(std::vector<double>& times, double worstMs, size_t count) {
    BlockTimes result;
    result.count = count;
    result.worstMs = worstMs;
    if (times.empty())
        return result;
    std::nth_element(times.begin(), times.begin() + static_cast<std::ptrdiff_t>(times.size() / 2), times.end());
    result.medianMs = times[times.size() / 2];
    return result;
}

// Plays on an audio thread until `work` (run on this, the message thread) returns.
template <typename Work>
BlockTimes playWhile(DVKVSTPluginInstance& adapter, const std::vector<int>& automatable, Work&& work) {
    std::atomic<bool> stop{false};
    std::vector<double> times;
    times.reserve(kKeptTimes);
    double worstMs = 0.0;
    size_t count = 0;
    std::thread audio([&] {
        juce::AudioBuffer<float> block(2, 512);
        std::mt19937 random(7);
        std::uniform_real_distribution<float> unit(0.0f, 1.0f);
        bool first = true;
        size_t next = 0;
        while (!stop.load()) {
            juce::MidiBuffer midi;
            if (first)
                for (int note : {48, 55, 60, 64, 67})
                    midi.addEvent(juce::MidiMessage::noteOn(1, note, 0.8f), 0);
            first = false;
            block.clear();
            const auto start = Clock::now();
            if (!automatable.empty())
                adapter.getParameters()[automatable[next++ % automatable.size()]]->setValue(unit(random));
            adapter.processBlock(block, midi);
            const double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
            worstMs = std::max(worstMs, ms);
            ++count;
            if (times.size() < kKeptTimes)
                times.push_back(ms);
        }
    });
    work();
    stop = true;
    audio.join();
    return summarise(times, worstMs, count);
}

void StateRestoreWhilePlaying(benchmark::State& state) {
    const juce::ScopedJuceInitialiser_GUI juceRuntime;
    const PackedDataHome home;
    auto adapter = createEngineProcessor(kFactoryBlockSize, kFactorySampleRate);
    if (adapter == nullptr) {
        state.SkipWithError("no engine");
        return;
    }
    adapter->prepareToPlay(44100.0, 512);
    std::vector<int> automatable;
    for (int i = 0; i < adapter->getParameters().size(); ++i)
        if (adapter->getParameters()[i]->isAutomatable())
            automatable.push_back(i);
    juce::MemoryBlock saved;
    adapter->getStateInformation(saved);

    BlockTimes restoring, quiet;
    double restoreMs = 0.0;
    for (auto _ : state) {
        const auto restoreStart = Clock::now();
        restoring = playWhile(*adapter, automatable, [&] {
            for (int i = 0; i < 20; ++i) {
                adapter->setStateInformation(saved.getData(), static_cast<int>(saved.getSize()));
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
        });
        const auto restoreTime = Clock::now() - restoreStart;
        restoreMs = std::chrono::duration<double, std::milli>(restoreTime).count() / 20.0 - 5.0;
        quiet = playWhile(*adapter, automatable, [&] { std::this_thread::sleep_for(restoreTime); });
    }
    state.counters["worst_block_ms"] = restoring.worstMs;
    state.counters["median_block_ms"] = restoring.medianMs;
    state.counters["blocks"] = static_cast<double>(restoring.count);
    state.counters["worst_block_no_restore_ms"] = quiet.worstMs;
    state.counters["median_block_no_restore_ms"] = quiet.medianMs;
    state.counters["restore_ms"] = restoreMs;
    adapter->releaseResources();
}

BENCHMARK(StateRestoreWhilePlaying)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
