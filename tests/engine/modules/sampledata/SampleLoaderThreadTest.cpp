// The background sample loader: last-in-first-out decoding, cancel, quit, a full ring, the
// raised minimum ring size, clean teardown, and the hand-over through the in-memory registry.
// The worker is driven through an injected decode function that records the order and can hold
// the worker inside a decode until the test lets it go; no test sleeps.

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "engine/modules/sampledata/InMemorySampleData.h"
#include "engine/modules/sampledata/SampleLoaderThread.h"
#include "engine/modules/sampledata/SampleMetaData.h"
#include "engine/modules/sampledata/WavWriter.h"
#include "framework/core/Cleanup.h"
#include "tests/engine/modules/sampledata/SampleTestFixtures.h"
#include "tests/support/TestFileNamespace.h"

namespace ZORV_TEST_FILE {

namespace {

using Dvk::InMemorySampleData;
using Dvk::SampleLoaderThread;
using namespace std::chrono_literals;

// Generous bound for waits on the worker: only reached when the loader is broken.
constexpr auto kWorkerTimeout = 10s;

Dvk::Sampler::Engine* engineId(int& tag) {
    return reinterpret_cast<Dvk::Sampler::Engine*>(&tag);
}

// Records decodes in order; a decode of `gate` blocks until `openGate`.
class DecodeRecorder {
public:
    SampleLoaderThread::DecodeFunction function() {
        return [this](InMemorySampleData& data, Dvk::FileSystem*, bool) {
            std::unique_lock<std::mutex> lock(mutex);
            order.push_back(&data);
            changed.notify_all();
            if (&data == gate)
                changed.wait(lock, [this] { return gateOpen; });
            data.setLoaded(true);
        };
    }

    void setGate(const InMemorySampleData* data) { gate = data; }
    void openGate() {
        std::lock_guard<std::mutex> lock(mutex);
        gateOpen = true;
        changed.notify_all();
    }
    // Waits until `count` decodes have begun.
    bool waitForDecodes(size_t count) {
        std::unique_lock<std::mutex> lock(mutex);
        return changed.wait_for(lock, kWorkerTimeout, [&] { return order.size() >= count; });
    }
    std::vector<const InMemorySampleData*> decoded() {
        std::lock_guard<std::mutex> lock(mutex);
        return order;
    }

private:
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<const InMemorySampleData*> order;
    const InMemorySampleData* gate = nullptr;
    bool gateOpen = false;
};

class SampleLoaderThreadTest : public ::testing::Test {
protected:
    SampleLoaderThreadTest() { meta.frames = 8; }

    // Deferred data: not loaded until the loader decodes it.
    InMemorySampleData::Ptr makeData() {
        return InMemorySampleData::Ptr(new InMemorySampleData(&meta, nullptr, false, true), InMemorySampleData::Deleter());
    }

    // A started loader whose worker is held inside the decode of `gate` (requested for engine A),
    // so that what is requested next waits in the ring; none (a failure, the gate let go) when
    // the worker never began that decode.
    std::unique_ptr<SampleLoaderThread> heldLoader(const InMemorySampleData::Ptr& gate) {
        recorder.setGate(gate.get());
        auto loader = std::make_unique<SampleLoaderThread>(recorder.function());
        loader->start(16);
        loader->enqueueLoad(gate, nullptr, false, engineId(engineA));
        if (!recorder.waitForDecodes(1)) {
            ADD_FAILURE() << "the worker never began the gate's decode";
            recorder.openGate();
            return nullptr;
        }
        return loader;
    }

    Dvk::SampleMetaData meta;
    DecodeRecorder recorder;
    int engineA = 0;
    int engineB = 0;
};

TEST_F(SampleLoaderThreadTest, DecodesTheMostRecentRequestFirst) {
    auto gate = makeData(), a = makeData(), b = makeData(), c = makeData();
    auto loader = heldLoader(gate);
    ASSERT_NE(loader, nullptr);
    for (const auto& data : {a, b, c})
        loader->enqueueLoad(data, nullptr, false, engineId(engineA));
    recorder.openGate();
    ASSERT_TRUE(recorder.waitForDecodes(4));
    loader.reset();
    EXPECT_EQ(recorder.decoded(), (std::vector<const InMemorySampleData*>{gate.get(), c.get(), b.get(), a.get()}));
    for (const InMemorySampleData::Ptr* data : {&gate, &a, &b, &c}) {
        EXPECT_TRUE((*data)->isLoaded());
        EXPECT_EQ(data->use_count(), 1) << "the loader kept a reference";
    }
}

TEST_F(SampleLoaderThreadTest, CancelDropsTheEnginesPendingLoadsButNotTheOneBeingDecoded) {
    auto gate = makeData(), a = makeData(), b = makeData(), c = makeData();
    auto loader = heldLoader(gate);
    ASSERT_NE(loader, nullptr);
    loader->enqueueLoad(a, nullptr, false, engineId(engineA));
    loader->enqueueLoad(b, nullptr, false, engineId(engineB));
    loader->enqueueLoad(c, nullptr, false, engineId(engineA));
    loader->cancelRequests(engineId(engineA));
    recorder.openGate();
    ASSERT_TRUE(recorder.waitForDecodes(2));
    loader.reset(); // joins: nothing else can be decoded afterwards
    EXPECT_EQ(recorder.decoded(), (std::vector<const InMemorySampleData*>{gate.get(), b.get()}));
    EXPECT_TRUE(gate->isLoaded());
    EXPECT_FALSE(a->isLoaded());
    EXPECT_FALSE(c->isLoaded());
    EXPECT_EQ(a.use_count(), 1);
    EXPECT_EQ(c.use_count(), 1);
}

TEST_F(SampleLoaderThreadTest, QuitReturnsWithoutDecodingWhatIsPending) {
    auto gate = makeData(), a = makeData(), b = makeData();
    auto loader = heldLoader(gate);
    ASSERT_NE(loader, nullptr);
    loader->enqueueLoad(a, nullptr, false, engineId(engineA));
    loader->enqueueLoad(b, nullptr, false, engineId(engineB));
    loader->stop();
    loader->enqueueLoad(a, nullptr, false, engineId(engineA)); // after quit: not accepted
    recorder.openGate();
    loader.reset();
    EXPECT_EQ(recorder.decoded(), (std::vector<const InMemorySampleData*>{gate.get()}));
    EXPECT_EQ(a.use_count(), 1);
    EXPECT_EQ(b.use_count(), 1);
}

TEST_F(SampleLoaderThreadTest, SkipsDataAlreadyLoadedOrLetGoByItsRequester) {
    auto gate = makeData(), a = makeData(), dropped = makeData();
    std::weak_ptr<InMemorySampleData> droppedWatch = dropped;
    auto loader = heldLoader(gate);
    ASSERT_NE(loader, nullptr);
    loader->enqueueLoad(a, nullptr, false, engineId(engineA));
    loader->enqueueLoad(a, nullptr, false, engineId(engineA));
    loader->enqueueLoad(dropped, nullptr, false, engineId(engineA));
    dropped.reset(); // the loader's entry is now the only owner
    recorder.openGate();
    ASSERT_TRUE(recorder.waitForDecodes(2));
    loader.reset();
    EXPECT_EQ(recorder.decoded(), (std::vector<const InMemorySampleData*>{gate.get(), a.get()}));
    EXPECT_TRUE(droppedWatch.expired());
}

TEST_F(SampleLoaderThreadTest, FullRingMakesTheProducerWaitUntilTheWorkerMakesRoom) {
    auto gate = makeData(), a = makeData(), b = makeData();
    recorder.setGate(gate.get());
    auto loader = std::make_unique<SampleLoaderThread>(recorder.function());
    std::mutex mutex;
    std::condition_variable waiting;
    bool producerWaiting = false;
    loader->setFullQueueHook([&] {
        std::lock_guard<std::mutex> lock(mutex);
        producerWaiting = true;
        waiting.notify_all();
    });
    loader->start(2); // holds one waiting request
    loader->enqueueLoad(gate, nullptr, false, engineId(engineA));
    ASSERT_TRUE(recorder.waitForDecodes(1));
    loader->enqueueLoad(a, nullptr, false, engineId(engineA)); // fills the ring
    std::thread producer([&] { loader->enqueueLoad(b, nullptr, false, engineId(engineA)); });
    {
        std::unique_lock<std::mutex> lock(mutex);
        ASSERT_TRUE(waiting.wait_for(lock, kWorkerTimeout, [&] { return producerWaiting; }));
    }
    recorder.openGate();
    producer.join(); // returns once the worker has taken `a`
    ASSERT_TRUE(recorder.waitForDecodes(3));
    loader.reset();
    EXPECT_TRUE(a->isLoaded());
    EXPECT_TRUE(b->isLoaded());
}

TEST_F(SampleLoaderThreadTest, QueueSizesBelowTwoAreRaisedSoARequestFits) {
    for (uint32_t size : {0u, 1u}) {
        DecodeRecorder local;
        auto data = makeData();
        SampleLoaderThread loader(local.function());
        loader.start(size);
        EXPECT_EQ(loader.getQueueSize(), SampleLoaderThread::kMinimumQueueSize) << size;
        loader.enqueueLoad(data, nullptr, false, engineId(engineA));
        ASSERT_TRUE(local.waitForDecodes(1)) << size;
    }
}

TEST_F(SampleLoaderThreadTest, SecondStartChangesNothing) {
    SampleLoaderThread loader(recorder.function());
    loader.start(8);
    loader.start(64);
    EXPECT_EQ(loader.getQueueSize(), 8u);
    EXPECT_TRUE(loader.isStarted());
}

TEST_F(SampleLoaderThreadTest, PostsWithoutStartAreIgnored) {
    auto data = makeData();
    {
        SampleLoaderThread loader(recorder.function());
        loader.enqueueLoad(data, nullptr, false, engineId(engineA));
        loader.cancelRequests(engineId(engineA));
        loader.stop();
        EXPECT_FALSE(loader.isStarted());
    }
    EXPECT_EQ(data.use_count(), 1);
    EXPECT_TRUE(recorder.decoded().empty());
}

TEST_F(SampleLoaderThreadTest, TeardownJoinsRightAfterStartAndAfterWork) {
    // A wake-up lost between start, posting and the destructor's quit would hang here.
    for (int round = 0; round < 200; ++round) {
        SampleLoaderThread loader(recorder.function());
        loader.start(4);
        if (round % 2 == 1)
            loader.enqueueLoad(makeData(), nullptr, false, engineId(engineA));
    }
    SampleLoaderThread stopped(recorder.function());
    stopped.start(2);
    stopped.stop();
    stopped.stop(); // quit is posted once; the destructor's own stop does not wait on the ring
}

// The registry hands requests with an engine to the installed loader, which decodes the real
// sample into the shared data the requester holds.
class SampleLoaderRegistryTest : public zorv::test::samples::SampleRegistryTest {};

TEST_F(SampleLoaderRegistryTest, RegistryRequestsWithAnEngineAreDecodedInTheBackground) {
    zorv::test::TempFolder folder;
    {
        Dvk::WavWriter writer(folder.file("tone.wav").c_str(), 44100, 1);
        const float values[] = {0.5f, -0.5f, 0.25f, -0.25f};
        const float* rows[] = {values};
        writer.writeFrames(rows, 4);
    }
    zorv::test::samples::FakeContent content("TEST", folder.path());
    const Dvk::SampleMetaData* meta = Dvk::SampleMetaData::getMetaDataForWavFile(&content, "tone.wav");
    ASSERT_NE(meta, nullptr);

    std::mutex mutex;
    std::condition_variable done;
    int decodes = 0;
    SampleLoaderThread loader([&](InMemorySampleData& data, Dvk::FileSystem* fs, bool planar) {
        data.load(fs, planar);
        std::lock_guard<std::mutex> lock(mutex);
        ++decodes;
        done.notify_all();
    });
    loader.start(SampleLoaderThread::kDefaultQueueSize);
    Dvk::InMemorySampleDataRegistry::setBackgroundLoader(&loader);
    int engine = 0;
    auto data = Dvk::InMemorySampleDataRegistry::getSampleData(meta, content.getContentFileSystem(), false,
                                                               engineId(engine));
    ASSERT_TRUE(data);
    {
        std::unique_lock<std::mutex> lock(mutex);
        ASSERT_TRUE(done.wait_for(lock, kWorkerTimeout, [&] { return decodes == 1; }));
    }
    Dvk::InMemorySampleDataRegistry::setBackgroundLoader(nullptr);
    ASSERT_TRUE(data->isLoaded());
    EXPECT_NEAR(data->getSample(0, 0), 0.5f, 1e-4f);
    EXPECT_NEAR(data->getSample(0, 3), -0.25f, 1e-4f);
}

TEST_F(SampleLoaderRegistryTest, SharedLoaderIsASingletonThatTheCleanupListJoins) {
    SampleLoaderThread& loader = SampleLoaderThread::startShared(0);
    EXPECT_EQ(&loader, &SampleLoaderThread::getInstance());
    EXPECT_TRUE(loader.isStarted());
    EXPECT_EQ(loader.getQueueSize(), SampleLoaderThread::kMinimumQueueSize);
    Halvern::IExecutionner::cleanup(&loader);
    EXPECT_EQ(Halvern::existingSingleton<SampleLoaderThread>(), nullptr);
    // The registry no longer hands requests to the deleted loader: they stay not loaded.
    Dvk::SampleMetaData meta;
    meta.frames = 4;
    int engine = 0;
    auto data = Dvk::InMemorySampleDataRegistry::getSampleData(&meta, nullptr, false, engineId(engine));
    ASSERT_TRUE(data);
    EXPECT_FALSE(data->isLoaded());
}

} // namespace

} // namespace ZORV_TEST_FILE
