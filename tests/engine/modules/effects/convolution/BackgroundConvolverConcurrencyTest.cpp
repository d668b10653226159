// Background two-stage engine with its worker: the reference holds while the worker computes
// the far tail, a late worker makes the hand-over wait (and counts it), and destroying the
// engine while a pass is running joins cleanly. Latches, no sleeps.

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "tests/engine/modules/effects/convolution/ConvolutionTestRig.h"
#include "tests/support/Latch.h"
#include "tests/support/TestFileNamespace.h"

namespace ZORV_TEST_FILE {

namespace {

using namespace zorv::test::convolution;
using Dvk::Conv::BackgroundTwoStageConvolver;
using Dvk::Conv::FftConvolver;

using zorv::test::Latch;

// Holds every far-tail pass at its start until the gate opens; opens it itself when destroyed.
class GatedEngine : public BackgroundTwoStageConvolver<FftConvolver> {
public:
    ~GatedEngine() override {
        gate.open();
        stopWorker();
    }
    Latch started;
    Latch gate;

protected:
    void runTailPass() noexcept override {
        started.open();
        gate.wait();
        BackgroundTwoStageConvolver<FftConvolver>::runTailPass();
    }
};

TEST(BackgroundConvolverConcurrency, MatchesTheReferenceWhileTheWorkerRuns) {
    for (EngineKind kind : {EngineKind::backgroundDirect, EngineKind::backgroundFft}) {
        const std::vector<float> h = seededImpulse(20000, 31);
        const std::vector<float> x = seededInput(26000, 32);
        auto engine = makeEngine(kind, 64, 512);
        ASSERT_TRUE(engine->init(h));
        EXPECT_TRUE(matchesReference(runInCalls(*engine, x, 33, 700), referenceConvolution(x, h))) << kindName(kind);
        engine->reset(true);
        EXPECT_TRUE(matchesReference(runInCalls(*engine, x, 34, 64), referenceConvolution(x, h))) << kindName(kind);
    }
}

TEST(BackgroundConvolverConcurrency, ALateWorkerMakesTheHandOverWaitAndCountsIt) {
    const std::vector<float> h = seededImpulse(3000, 35);
    GatedEngine engine;
    ASSERT_TRUE(engine.init(64, 512, h.data(), h.size()));
    const std::vector<float> x = seededNoise(1024, 36);
    std::vector<float> y(x.size());
    // The first tail block starts a pass, which the gate holds.
    engine.process(x.data(), y.data(), 512);
    engine.started.wait();
    EXPECT_EQ(engine.getBlockedWaitCount(), 0u);
    // The second tail block must wait for it: on another thread, until the count shows the wait.
    std::thread audio([&] { engine.process(x.data() + 512, y.data() + 512, 512); });
    while (engine.getBlockedWaitCount() == 0)
        std::this_thread::yield();
    engine.gate.open();
    audio.join();
    EXPECT_EQ(engine.getBlockedWaitCount(), 1u);
    EXPECT_TRUE(matchesReference(y, referenceConvolution(x, h)));
}

TEST(BackgroundConvolverConcurrency, DestroyingMidPassJoinsCleanly) {
    const std::vector<float> h = seededImpulse(3000, 37);
    auto engine = std::make_unique<GatedEngine>();
    ASSERT_TRUE(engine->init(64, 512, h.data(), h.size()));
    const std::vector<float> x = seededNoise(512, 38);
    std::vector<float> y(x.size());
    engine->process(x.data(), y.data(), x.size());
    engine->started.wait();
    // The pass is held at its start: the destructor opens the gate, the pass ends, the worker joins.
    engine.reset();
    SUCCEED();
}

} // namespace
} // namespace ZORV_TEST_FILE
