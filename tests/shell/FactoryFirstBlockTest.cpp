// New instances of the product on the factory pack, created and played at once on several
// threads (a host opening a project's tracks in parallel, an offline renderer), play the same as
// one instance played alone after its first idle: what the initial preset needs to sound is in place when creation
// returns, whichever thread asked for it and whenever the message thread gets to its timers.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <thread>
#include <vector>

#include "framework/core/MainTimer.h"
#include "shell/product/ProcessorFactory.h"
#include "tests/shell/InProcessHostTestSupport.h"
#include "tests/shell/ProductTestPack.h"
#include "tests/shell/ShellTestSupport.h"
#include "tests/support/TestFileNamespace.h"

namespace zorv::test::ZORV_TEST_FILE {
namespace {

using namespace zorv::juce_host;

constexpr double kRate = 44100.0;
constexpr int kBlock = 256;

// A new instance, prepared and played: A3 for 0.3 s, the left channel. With `idleFirst` (on
// the message thread) the engine's main timers run first, as a second of the message thread's
// idle would run them (on a clock of the test's own: a pass every 10 ms).
std::vector<float> playA3InANewInstance(bool idleFirst) {
    auto adapter = createEngineProcessor(kFactoryBlockSize, kFactorySampleRate);
    if (adapter == nullptr)
        return {};
    adapter->prepareToPlay(kRate, kBlock);
    if (idleFirst) {
        const auto start = Halvern::MainTimer::Clock::now();
        for (int ms = 10; ms <= 1000; ms += 10)
            Halvern::MainTimer::fireDueTimers(start + std::chrono::milliseconds(ms));
    }
    const auto audio = renderNote<float>(*adapter, 57, kRate, kBlock, 0.3, 2);
    adapter->releaseResources();
    return std::vector<float>(audio.getReadPointer(0), audio.getReadPointer(0) + audio.getNumSamples());
}

TEST(FactoryFirstBlock, InstancesCreatedAndPlayedAtOnceOnSeveralThreadsSoundAlike) {
    FactoryPackHome home;
    const std::vector<float> alone = playA3InANewInstance(true);
    ASSERT_FALSE(alone.empty());
    float peak = 0.0f;
    for (float s : alone)
        peak = std::max(peak, std::fabs(s));
    ASSERT_GT(peak, 0.01f);

    constexpr int kThreads = 4;
    std::vector<std::vector<float>> played(kThreads);
    std::atomic<int> running{kThreads};
    std::atomic<bool> allDone{false};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            played[static_cast<size_t>(t)] = playA3InANewInstance(false);
            if (--running == 0)
                allDone = true;
        });
    // This is the message thread: creation and closing run here, with its timers.
    pumpUntil(allDone);
    for (std::thread& thread : threads)
        thread.join();

    for (int t = 0; t < kThreads; ++t) {
        SCOPED_TRACE("thread " + std::to_string(t));
        const std::vector<float>& other = played[static_cast<size_t>(t)];
        ASSERT_EQ(other.size(), alone.size());
        float largest = 0.0f;
        for (size_t i = 0; i < alone.size(); ++i)
            largest = std::max(largest, std::fabs(other[i] - alone[i]));
        EXPECT_LE(largest, 1e-5f * peak);
    }
}

} // namespace
} // namespace zorv::test::ZORV_TEST_FILE
