// The main-thread hand-over: at once on the main thread unless forced, queued from other
// threads without allocating, and never delivered to an owner that has gone.

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <thread>
#include <vector>

#include "framework/core/EventHub.h"
#include "framework/core/MainThreadHandOver.h"
#include "framework/core/MainTimer.h"
#include "framework/core/UiThreadRunner.h"
#include "tests/support/AllocationCounter.h"
#include "tests/support/ScopedMainThread.h"
#include "tests/support/TestFileNamespace.h"

namespace ZORV_TEST_FILE {

using namespace Halvern;

namespace {

// A minimal plug-in instance: the two queues are real, the rest is constants and null pointers. A
// message queued for the main thread stays in toMain until a test calls drain(), so the tests
// choose the moment of delivery.
class RingInstance : public IPluginInstance {
public:
    MainQueue toMain;
    AudioQueue toAudio;
    MainTimer* getMainTimer() override { return nullptr; }
    UiThreadRunner* getUiThreadRunner() override { return nullptr; }
    MainQueue* getToMainThreadQueue() override { return &toMain; }
    AudioQueue* getToAudioThreadQueue() override { return &toAudio; }
    float getSampleRate() const override { return 48000.0f; }
    float getSamplePeriod() const override { return 1.0f / 48000.0f; }
    float getTempo() const override { return 120.0f; }
    float getInverseTempo() const override { return 1.0f / 120.0f; }
    bool tempoChanged() const override { return false; }
    Configuration* getConfiguration() override { return nullptr; }
};

// The callback captures nothing, so the owner travels as a void pointer and is cast back. Because
// handOver holds this address, an Owner must stay where it was built. handOver is declared last
// and therefore destroyed first, before the vectors its callback writes to.
struct Owner {
    std::vector<uint64_t> received;
    std::vector<bool> onMain;
    MainThreadHandOver handOver{this, [](void* self, uint64_t message) {
                                    auto* owner = static_cast<Owner*>(self);
                                    owner->received.push_back(message);
                                    owner->onMain.push_back(isMainThread());
                                }};
};

TEST(MainThreadHandOver, RunsAtOnceOnTheMainThreadUnlessForced) {
    zorv::test::ScopedMainThread mainThread;
    RingInstance instance;
    LocalEvents events(&instance);
    Owner owner;
    owner.handOver.post(&events, 1);
    EXPECT_EQ(owner.received, (std::vector<uint64_t>{1}));
    // Forcing queues the message even on the main thread, so the count stays at 1 until the drain.
    owner.handOver.post(&events, 2, true);
    EXPECT_EQ(owner.received.size(), 1u);
    instance.toMain.drain();
    EXPECT_EQ(owner.received, (std::vector<uint64_t>{1, 2}));
}

TEST(MainThreadHandOver, OtherThreadsQueueWithoutAllocatingAndTheMainThreadDelivers) {
    zorv::test::ScopedMainThread mainThread;
    RingInstance instance;
    LocalEvents events(&instance);
    Owner owner;
    std::thread([&] {
        // Counting begins inside the running thread, so starting the thread is not included.
        zorv::test::ScopedAllocationCounter counter;
        owner.handOver.post(&events, 7);
        owner.handOver.post(&events, UINT64_MAX, true);
        EXPECT_EQ(counter.count(), 0u);
    }).join();
    EXPECT_TRUE(owner.received.empty());
    instance.toMain.drain();
    EXPECT_EQ(owner.received, (std::vector<uint64_t>{7, UINT64_MAX}));
    // Both callbacks saw the main thread although both posts came from another one.
    EXPECT_EQ(owner.onMain, (std::vector<bool>{true, true}));
}

TEST(MainThreadHandOver, MessagesForAGoneOwnerAreDropped) {
    zorv::test::ScopedMainThread mainThread;
    RingInstance instance;
    LocalEvents events(&instance);
    // The count covers the whole process, so the test compares against its starting value.
    const int64_t before = MainThreadHandOver::getNumRegistered();
    auto owner = std::make_unique<Owner>();
    EXPECT_EQ(MainThreadHandOver::getNumRegistered(), before + 1);
    // Joining first guarantees that message 3 is already in the queue when its owner is destroyed.
    std::thread([&] { owner->handOver.post(&events, 3); }).join();
    owner.reset();  // ASan reports a use after free if the queued message reached it
    EXPECT_EQ(MainThreadHandOver::getNumRegistered(), before);
    Owner later;  // a new owner never receives the old one's messages
    instance.toMain.drain();
    EXPECT_TRUE(later.received.empty());
}

TEST(MainThreadHandOver, WithoutAnInstanceOnlyMainThreadPostsRun) {
    zorv::test::ScopedMainThread mainThread;
    LocalEvents events(nullptr);
    Owner owner;
    // Without an instance there is no queue to wait in, so even a forced post from the main thread
    // runs at once.
    owner.handOver.post(&events, 4, true);
    owner.handOver.post(nullptr, 5);
    // Another thread may not run the callback itself and has no queue to use, so message 6 is
    // dropped.
    std::thread([&] { owner.handOver.post(&events, 6); }).join();
    EXPECT_EQ(owner.received, (std::vector<uint64_t>{4, 5}));
}

} // namespace

} // namespace ZORV_TEST_FILE
