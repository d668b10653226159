// The convolver's impulse hand-over: impulse changes while a voice renders on another thread
// never give a block that mixes two engine pairs of one slot (each block's two outputs come
// from one pair), and the previous pair is freed only after the block that used it (the
// sanitizers see any use after free). With one voice per note (64 voices, four background
// engines each) the far tails of all of them share the process's few workers: the count stays
// fixed while impulses change, and the workers are gone with the last engine.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "engine/modules/effects/convolution/TailPassPool.h"
#include "tests/engine/modules/effects/convolution/ConvolverRig.h"
#include "tests/support/TestFileNamespace.h"

namespace zorv::test::ZORV_TEST_FILE {
namespace {

using Dvk::Conv::ConvolverEffect;

std::vector<float> delayedPulse(size_t lag) {
    std::vector<float> x(64, 0.0f);
    x[lag] = 1.0f;
    return x;
}

// The process's thread count (Linux).
int threadCount() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("Threads:", 0) == 0)
            return std::stoi(line.substr(8));
    return -1;
}

TEST(ConvolverConcurrency, ImpulseChangesWhileRenderingNeverMixPairs) {
    ConvolverRig rig;
    writeImpulseFile(rig.folder, "impulses/early.dvks", delayedPulse(0));
    writeImpulseFile(rig.folder, "impulses/late.dvks", delayedPulse(7));
    rig.create(R"({"rmsNormalization":false})");
    Dvk::DvkPlugin::DvkVoice* voice = rig.startVoice();
    ASSERT_NE(voice, nullptr);

    std::atomic<bool> done{false};
    std::atomic<int> mixedBlocks{0};
    std::atomic<int> blocks{0};
    std::thread audio([&] {
        std::vector<float> left(128), right(128);
        uint32_t state = 1;
        while (!done.load()) {
            for (size_t i = 0; i < 128; ++i) {
                state = state * 1664525u + 1013904223u;
                left[i] = right[i] = static_cast<float>(state >> 8) / 16777216.0f - 0.5f;
            }
            renderInPlace(*voice, left, right);
            for (size_t i = 0; i < 128; ++i)
                if (left[i] != right[i]) {
                    mixedBlocks.fetch_add(1);
                    break;
                }
            blocks.fetch_add(1);
        }
    });
    for (int change = 0; change < 60; ++change)
        rig.effect->setImpulse(1, change % 2 == 0 ? "impulses/early.dvks" : "impulses/late.dvks");
    while (blocks.load() < 20)
        std::this_thread::yield();
    done.store(true);
    audio.join();
    EXPECT_EQ(mixedBlocks.load(), 0);
}

int workerThreadCount() {
    int count = 0;
    std::error_code error;
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task", error)) {
        std::ifstream comm(task.path() / "comm");
        std::string line;
        if (std::getline(comm, line) && line == "ConvolverTail")
            ++count;
    }
    return count;
}

TEST(ConvolverWorkers, AllVoicesShareAFixedSetOfWorkersThatEndWithTheLastEngine) {
    const int before = threadCount();
    const auto workers = static_cast<int>(Dvk::Conv::TailPassPool::workersForThisMachine());
    {
        ConvolverRig rig;
        rig.instrument.project.maxPolyphony = 64;
        rig.instrument.project.polyphonyScaling = 1;
        writeImpulseFile(rig.folder, "impulses/early.dvks", delayedPulse(0));
        rig.create();
        rig.effect->setProcessingLevelRaw(0);
        rig.effect->rebuildVoices(false, false);
        ASSERT_EQ(rig.effect->getCurrentVoiceManager()->getCapacity(), 64);
        const int withVoices = threadCount();
        // Two pairs of two engines per voice, 256 engines: the workers of the shared pool only.
        EXPECT_EQ(withVoices - before, workers);
        EXPECT_EQ(workerThreadCount(), workers);
        for (int change = 0; change < 3; ++change)
            rig.effect->setImpulse(1, change % 2 == 0 ? "impulses/early.dvks" : "");
        EXPECT_EQ(threadCount(), withVoices);
        // A new rate rebuilds every voice's engines for it, on the same workers.
        for (const float rate : {96000.0f, 44100.0f, 48000.0f}) {
            rig.instrument.instance->sampleRate = rate;
            rig.effect->setSampleRate(rate);
            EXPECT_EQ(threadCount(), withVoices) << rate;
        }
    }
    EXPECT_EQ(threadCount(), before);
    EXPECT_EQ(workerThreadCount(), 0);
}

} // namespace
} // namespace zorv::test::ZORV_TEST_FILE
