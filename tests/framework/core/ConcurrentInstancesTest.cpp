// Hosts create and destroy plug-in instances on several threads at once (scanning, loading a
// project) while other instances render: the instance tracker, the cleanup list and the
// singletons every instance reaches must not race. Checked by ThreadSanitizer in the test
// command's concurrency build; in any build the tracker's count must come out right.

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

#include "framework/core/Cleanup.h"
#include "framework/core/VstInstancesTracker.h"
#include "tests/framework/core/VstPluginTestSupport.h"
#include "tests/support/TestFileNamespace.h"

namespace zorv::test::ZORV_TEST_FILE {
namespace {

// Counts constructions in an atomic, because a broken first use could run the constructor on
// several threads at once.
struct CountedSingleton {
    static inline std::atomic<int> constructed{0};
    CountedSingleton() { constructed.fetch_add(1); }
    int value = 7;
};

TEST(ConcurrencySingletons, FirstUseOnManyThreadsCreatesOneInstance) {
    // The counter is static and would keep its value if the test were repeated in the same
    // process.
    CountedSingleton::constructed = 0;
    std::atomic<bool> go{false};
    std::vector<CountedSingleton*> seen(8, nullptr);
    std::vector<std::thread> threads;
    for (size_t t = 0; t < seen.size(); ++t)
        threads.emplace_back([&, t] {
            // Holds the threads until all have been started, so that their first calls overlap.
            // Without the gate an early thread could create the object before the others even run.
            while (!go.load())
                std::this_thread::yield();
            // Each thread writes its own element of a vector that is never resized, so no lock is
            // needed; the joins below make the writes visible to the checks.
            seen[t] = Halvern::singleton<CountedSingleton>();
            EXPECT_EQ(seen[t]->value, 7);
        });
    go = true;
    for (auto& thread : threads)
        thread.join();
    EXPECT_EQ(CountedSingleton::constructed.load(), 1);
    for (CountedSingleton* each : seen)
        EXPECT_EQ(each, seen.front());
    // Removes just this object, so a later run in the same process tests a first use again.
    Halvern::IExecutionner::cleanup(seen.front());
    EXPECT_EQ(Halvern::existingSingleton<CountedSingleton>(), nullptr);
}

class ConcurrencyInstances : public VstPluginFixture {};

TEST_F(ConcurrencyInstances, CreatedAndDestroyedOnFourThreadsWhileOthersRender) {
    constexpr int kRenderers = 2;
    constexpr int kCreators = 4;
    constexpr int kInstancesPerCreator = 12;
    // Declared before the plug-ins, which were given raw engine pointers, so that the engines are
    // destroyed after them.
    std::vector<std::unique_ptr<RecordingEngine>> engines;
    std::vector<std::unique_ptr<ProbePlugin>> renderers;
    for (int i = 0; i < kRenderers; ++i) {
        engines.push_back(std::make_unique<RecordingEngine>());
        engines.back()->signal = RecordingEngine::Signal::Constant;
        renderers.push_back(make(engines.back().get()));
        renderers.back()->setBlockSize(64);
        renderers.back()->resume();
    }
    // Taken once the renderers exist, so it includes them. The checks at the end are relative to
    // it and need no assumption about other live instances.
    const size_t live = Halvern::VstInstancesTracker::liveCount();

    std::atomic<bool> stop{false};
    std::atomic<int> blocks{0};
    std::vector<std::thread> audio;
    for (int i = 0; i < kRenderers; ++i)
        audio.emplace_back([&, i] {
            Block in(2, 64), out(2, 64);
            while (!stop.load()) {
                renderers[static_cast<size_t>(i)]->processReplacing(in.data(), out.data(), 64);
                blocks.fetch_add(1);
            }
        });
    std::vector<std::thread> creators;
    for (int c = 0; c < kCreators; ++c)
        creators.emplace_back([&] {
            for (int n = 0; n < kInstancesPerCreator; ++n) {
                // Declared before the plug-in so that it outlives it. In all, 4 threads x 12
                // rounds create and destroy 48 instances.
                RecordingEngine engine;
                std::unique_ptr<ProbePlugin> plugin = make(&engine);
                plugin->setBlockSize(32);
                plugin->resume();
                Block in(2, 32), out(2, 32);
                plugin->processReplacing(in.data(), out.data(), 32);
                // Destroys the plug-in on the thread that made it, while the audio threads are
                // still rendering.
                plugin.reset();
            }
        });
    for (auto& thread : creators)
        thread.join();
    const int seen = blocks.load();
    // Rendering has to go on after the last short-lived instance has gone. If 100 blocks were
    // counted, this waits for 102, added up over both renderers.
    while (blocks.load() < seen + 2)
        std::this_thread::yield();
    // Set only after that wait, and the audio threads are joined before renderers.clear(), because
    // they use the plug-ins until they end.
    stop = true;
    for (auto& thread : audio)
        thread.join();

    EXPECT_EQ(Halvern::VstInstancesTracker::liveCount(), live);
    renderers.clear();
    EXPECT_EQ(Halvern::VstInstancesTracker::liveCount(), live - kRenderers);
}

} // namespace
} // namespace zorv::test
