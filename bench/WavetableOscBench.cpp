// Wavetable oscillator voices: how many voices one core renders at 44.1 kHz for each kernel
// family (interpolation x oversampling, four lanes sounding, smoothers settled), next to a plain
// scalar loop of the linear x1 formula; and how long the main thread waits to publish a new
// wavetable set while 128 voices render on an audio thread.
//
// "voicesPerCore" is rendered seconds of one voice per second of CPU: the number of voices one
// core keeps up with in real time (no other work counted).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <memory>
#include <random>
#include <thread>
#include <vector>

#include "engine/modules/oscillators/WavetableOsc.h"
#include "engine/modules/oscillators/WavetableOscVoice.h"
#include "framework/core/MainThread.h"

namespace zorv::bench::wavetable_osc {
namespace {

using Dvk::Osc::Lane4;
using Dvk::Osc::WavetableDezipper;
using Dvk::Osc::WavetableOsc;
using Dvk::Osc::WavetableSet;
using Dvk::Osc::WavetableSetOptions;
using Dvk::Osc::WavetableTablePlayer;

constexpr int32_t kBlock = 32; // the default control block
constexpr double kRate = 44100.0;

WavetableSet::Ptr makeSet(int64_t rows, int64_t length, unsigned seed) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> dist(-1.0f, 1.0f);
    std::vector<float> samples(static_cast<size_t>(rows * length));
    for (float& v : samples)
        v = dist(rng);
    WavetableSetOptions options;
    options.numWavetables = rows;
    options.wavetableLength = length;
    options.tablesPerOctaveIndex = 0;
    return WavetableSet::build(samples.data(), samples.size(), options);
}

const WavetableSet& benchSet() {
    static const WavetableSet::Ptr set = makeSet(2, 2048, 3);
    return *set;
}

WavetableDezipper resting(Lane4 v) {
    WavetableDezipper d;
    d.target = v;
    d.jump();
    return d;
}

// Arguments: interpolation (0 linear, 1 cubic, 2 four-point 2nd order), oversampling amount
// (factor 1, 2, 4).
void BM_WavetableKernel(benchmark::State& state) {
    WavetableTablePlayer player;
    player.definition = benchSet().getRow(0);
    player.note = 57;
    player.smoothingCoefficient = WavetableTablePlayer::incrementSmoothing(float(kRate));
    player.updateIncrement(220.0f / float(kRate) / float(1 << state.range(1)));
    player.smoothedIncrement = player.targetIncrement;
    WavetableDezipper left = resting(Lane4{0.25f, 0.2f, 0.15f, 0.1f});
    WavetableDezipper right = resting(Lane4{0.1f, 0.15f, 0.2f, 0.25f});
    WavetableDezipper phase = resting(Lane4{0.0f, 0.25f, 0.5f, 0.75f});
    const Lane4 detune{1.0f, 0.98757815f, 0.99501252f, 1.01257813f};
    const WavetableTablePlayer::Kernel kernel = WavetableTablePlayer::dispatcher(state.range(0), state.range(1));
    std::vector<float> l(kBlock), r(kBlock);
    for (auto _ : state) {
        kernel(player, l.data(), r.data(), left, right, phase, detune, kBlock);
        benchmark::DoNotOptimize(l.data());
        benchmark::DoNotOptimize(r.data());
        benchmark::ClobberMemory();
    }
    const double samples = double(state.iterations()) * kBlock;
    state.counters["voicesPerCore"] = benchmark::Counter(samples / kRate, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_WavetableKernel)
    ->ArgNames({"interp", "osAmount"})
    ->ArgsProduct({{0, 1, 2}, {0, 1, 2}});

// The plain scalar loop of the linear x1 formula with settled smoothers (lane by lane), built
// with the same options: what the kernels are measured against.
void BM_ScalarLoopLinearX1(benchmark::State& state) {
    const Dvk::Osc::WavetableDefinition::Table* table = benchSet().getRow(0)->getTableForNote(57);
    const float* x = table->samples();
    const float size = float(table->size);
    const auto mask = static_cast<uint32_t>(table->mask);
    const float gl[4] = {0.25f, 0.2f, 0.15f, 0.1f}, gr[4] = {0.1f, 0.15f, 0.2f, 0.25f};
    const float offset[4] = {0.0f, 0.25f, 0.5f, 0.75f};
    const float detune[4] = {1.0f, 0.98757815f, 0.99501252f, 1.01257813f};
    float phases[4] = {};
    const float target = 220.0f / float(kRate) * size;
    const float k = WavetableTablePlayer::incrementSmoothing(float(kRate));
    float smoothed = target;
    std::vector<float> l(kBlock), r(kBlock);
    for (auto _ : state) {
        for (int j = 0; j < kBlock; ++j) {
            smoothed = target + (smoothed - target) * k;
            float sl = 0.0f, sr = 0.0f;
            for (int lane = 0; lane < 4; ++lane) {
                const float u = offset[lane] * size + phases[lane];
                const int i = int(u);
                const float t = u - float(i);
                const float x0 = x[uint32_t(i) & mask], x1 = x[uint32_t(i + 1) & mask];
                const float y = x0 + (x1 - x0) * t;
                phases[lane] += smoothed * detune[lane];
                if (phases[lane] >= size)
                    phases[lane] -= size;
                sl += gl[lane] * y;
                sr += gr[lane] * y;
            }
            l[size_t(j)] += sl;
            r[size_t(j)] += sr;
        }
        benchmark::DoNotOptimize(l.data());
        benchmark::DoNotOptimize(r.data());
        benchmark::ClobberMemory();
    }
    const double samples = double(state.iterations()) * kBlock;
    state.counters["voicesPerCore"] = benchmark::Counter(samples / kRate, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_ScalarLoopLinearX1);

// The longest main-thread wait to publish a set (exchange, wait for the voices that may read
// the previous set, release the previous owner reference) while an audio thread renders 128
// voices (cubic, x2, four lanes) one control block per block period. Each voice holds a reader
// across its render call; the publisher waits only for the readers that entered before its
// exchange (at most the one voice render in progress), not for a moment when no voice at all
// renders. On a loaded machine (load average near 30 on 8 cores) a single shared count, almost
// never 0 while voices render, gave longest waits of 2 to 445 ms (mean up to 1 ms); the
// two-generation count gives 7 to 12 ms longest (a preempted voice render), 13 to 19 us mean.
void BM_PublishWaitWith128Voices(benchmark::State& state) {
    Halvern::setCurrentThreadAsMainThread();
    WavetableOsc osc(nullptr, "Bench");
    osc.start();
    osc.getWavetableSettings().interpolation = 1;
    osc.getWavetableSettings().oversampleAmount = 1;
    const WavetableSet::Ptr sets[2] = {makeSet(4, 2048, 1), makeSet(4, 2048, 2)};
    osc.getLoader().setWavetableSet(sets[0]);
    std::vector<std::unique_ptr<WavetableOsc::Voice>> voices;
    for (int i = 0; i < 128; ++i) {
        auto voice = std::make_unique<WavetableOsc::Voice>(&osc);
        voice->start();
        voice->noteOn(0, 36 + i % 60, 100);
        for (int lane = 0; lane < 4; ++lane)
            voice->setParameterValue(WavetableOsc::kVolume1 + lane, 1.0f);
        voice->setTrackedNote(float(36 + i % 60));
        voices.push_back(std::move(voice));
    }
    std::atomic<bool> done{false};
    // The audio thread works like a host's: one block of every voice per block period (32
    // samples at 44.1 kHz), then it waits for the next period.
    std::thread audio([&] {
        std::vector<float> l(kBlock), r(kBlock);
        float* outputs[2] = {l.data(), r.data()};
        const auto period = std::chrono::nanoseconds(int64_t(1e9 * kBlock / kRate));
        auto deadline = std::chrono::steady_clock::now();
        while (!done.load(std::memory_order_relaxed)) {
            for (auto& voice : voices)
                voice->render(nullptr, outputs, 0, kBlock);
            deadline += period;
            std::this_thread::sleep_until(deadline);
        }
    });

    double longest = 0.0;
    double total = 0.0;
    int flip = 0;
    std::mt19937 rng(7);
    std::uniform_int_distribution<int> gap(0, 800); // us: publications fall anywhere in a block
    for (auto _ : state) {
        std::this_thread::sleep_for(std::chrono::microseconds(gap(rng)));
        const auto begin = std::chrono::steady_clock::now();
        osc.getLoader().setWavetableSet(sets[flip ^= 1]);
        const double us = std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - begin).count();
        longest = std::max(longest, us);
        total += us;
    }
    done.store(true);
    audio.join();
    state.counters["longestWaitUs"] = longest;
    state.counters["meanWaitUs"] = total / double(state.iterations());
}
BENCHMARK(BM_PublishWaitWith128Voices)->Iterations(1000)->UseRealTime();

} // namespace
} // namespace zorv::bench::wavetable_osc
