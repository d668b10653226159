#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

#include "engine/modules/oscillators/WavetableDefinitionSlot.h"
#include "framework/core/ThrottledAction.h"
#include "tests/support/TestFileNamespace.h"

namespace ZORV_TEST_FILE {

using namespace Dvk::Osc;
using namespace std::chrono_literals;

namespace {

std::atomic<int> liveDefinitions{0};

// A definition that knows its generation and whether it is still alive.
struct TaggedDefinition : WavetableDefinition {
    static constexpr uint32_t kAlive = 0xA11CE;
    const uint64_t generation;
    std::atomic<uint32_t> magic{kAlive};

    explicit TaggedDefinition(uint64_t g, float level = 1.0f)
        : WavetableDefinition(64, 8, nullptr), generation(g) {
        setLevel(1, level);
        setLevel(2, 0.5f);
        buildMipMaps();
        ++liveDefinitions;
    }
    ~TaggedDefinition() override {
        magic.store(0);
        --liveDefinitions;
    }
};

} // namespace

TEST(WavetableDefinitionSlot, PublishReplacesAndDeletesTheOldDefinition) {
    liveDefinitions = 0;
    {
        WavetableDefinitionSlot slot;
        EXPECT_EQ(slot.get(), nullptr);
        {
            WavetableDefinitionSlot::Reader reader(slot);
            EXPECT_FALSE(reader);
        }
        auto first = std::make_unique<TaggedDefinition>(1);
        auto* firstRaw = first.get();
        slot.publish(std::move(first));
        EXPECT_EQ(slot.get(), firstRaw);
        slot.publish(std::make_unique<TaggedDefinition>(2));
        EXPECT_EQ(liveDefinitions.load(), 1);
        {
            WavetableDefinitionSlot::Reader reader(slot);
            ASSERT_TRUE(reader);
            EXPECT_NE(reader->getTableForNote(60), nullptr);
            EXPECT_EQ(slot.getNumReaders(), 1u);
        }
        EXPECT_EQ(slot.getNumReaders(), 0u);
    }
    EXPECT_EQ(liveDefinitions.load(), 0); // the destructor releases the last one
}

// While a reader holds the old definition, the publisher exchanges the pointer but neither
// returns nor deletes; it finishes once the reader leaves.
TEST(WavetableDefinitionSlot, PublisherWaitsForTheReaderOfTheOldDefinition) {
    liveDefinitions = 0;
    WavetableDefinitionSlot slot(std::make_unique<TaggedDefinition>(1));
    std::atomic<bool> holding{false}, letGo{false}, published{false};
    const WavetableDefinition* seen = nullptr;

    std::thread reader([&] {
        WavetableDefinitionSlot::Reader read(slot);
        seen = read.get();
        holding = true;
        while (!letGo.load())
            std::this_thread::yield();
        EXPECT_EQ(static_cast<const TaggedDefinition*>(read.get())->magic.load(), TaggedDefinition::kAlive);
    });
    while (!holding.load())
        std::this_thread::yield();

    auto next = std::make_unique<TaggedDefinition>(2);
    const WavetableDefinition* nextRaw = next.get();
    std::thread publisher([&] {
        slot.publish(std::move(next));
        published = true;
    });
    while (slot.get() != nextRaw)
        std::this_thread::yield();
    EXPECT_FALSE(published.load());
    EXPECT_EQ(liveDefinitions.load(), 2);

    letGo = true;
    reader.join();
    publisher.join();
    EXPECT_TRUE(published.load());
    EXPECT_EQ(liveDefinitions.load(), 1);
    EXPECT_NE(seen, nextRaw);
}

// A reader thread renders from whatever is published while the main thread keeps publishing
// new definitions: no reader ever sees a deleted definition (ASan would report the use after
// free), generations only move forward, and the tables read are whole.
TEST(WavetableDefinitionSlot, PublishingWhileAReaderRendersIsSafe) {
    liveDefinitions = 0;
    constexpr uint64_t kPublications = 400;
    constexpr uint64_t kMinReads = 2000;
    WavetableDefinitionSlot slot(std::make_unique<TaggedDefinition>(0));
    std::atomic<bool> done{false};
    std::atomic<uint64_t> reads{0}, failures{0};

    std::thread audio([&] {
        uint64_t lastGeneration = 0;
        for (uint64_t n = 0; !done.load() || n < kMinReads; ++n) {
            WavetableDefinitionSlot::Reader read(slot);
            const auto* d = static_cast<const TaggedDefinition*>(read.get());
            if (!d || d->magic.load() != TaggedDefinition::kAlive || d->generation < lastGeneration) {
                ++failures;
                continue;
            }
            lastGeneration = d->generation;
            const auto* table = d->getTableForNote(int(n % 128));
            float sum = 0.0f, peak = 0.0f;
            for (uint64_t i = 0; table && i < table->size; ++i) {
                sum += table->data[i & table->mask];
                peak = std::max(peak, std::fabs(table->data[i]));
            }
            if (!table || !std::isfinite(sum) || std::fabs(peak - 1.0f) > 1e-4f)
                ++failures;
            reads = n + 1;
        }
    });

    for (uint64_t g = 1; g <= kPublications; ++g)
        slot.publish(std::make_unique<TaggedDefinition>(g, 1.0f + float(g % 7)));
    done = true;
    audio.join();

    EXPECT_EQ(failures.load(), 0u);
    EXPECT_GE(reads.load(), kMinReads);
    EXPECT_EQ(slot.getNumReaders(), 0u);
    EXPECT_EQ(liveDefinitions.load(), 1);
    slot.release();
    EXPECT_EQ(liveDefinitions.load(), 0);
}

namespace {

// The single-cycle oscillator's preview while the user drags a control: each run builds a
// definition from the latest dragged value and publishes it.
struct PreviewRebuild : Halvern::ThrottledAction {
    WavetableDefinitionSlot& slot;
    float latest = 0.0f;
    int rebuilds = 0;
    std::vector<std::chrono::milliseconds> at;
    std::function<std::chrono::milliseconds()> now;

    PreviewRebuild(Halvern::MainTimer& timer, WavetableDefinitionSlot& s) : ThrottledAction(&timer), slot(s) {}
    void request(float value) {
        latest = value;
        triggerIfIdle(100);
    }
    void run() override {
        auto d = std::make_unique<WavetableDefinition>(256, 32, nullptr);
        d->setLevel(1, 1.0f);
        d->setLevel(2, latest);
        d->buildMipMaps();
        slot.publish(std::move(d));
        ++rebuilds;
        at.push_back(now());
    }
};

} // namespace

TEST(WavetableDefinitionSlot, DraggingRebuildsAtMostTenTimesASecondAndTheLastRequestLands) {
    const Halvern::MainTimer::TimePoint start{std::chrono::seconds(100)};
    Halvern::MainTimer::TimePoint time = start;
    Halvern::MainTimer timer(10, [&] { return time; });
    WavetableDefinitionSlot slot;
    PreviewRebuild preview(timer, slot);
    preview.now = [&] { return std::chrono::duration_cast<std::chrono::milliseconds>(time - start); };

    // Two seconds of mouse moves every 3 ms, the timer firing every 10 ms.
    float value = 0.0f;
    for (int ms = 0; ms < 2000; ++ms) {
        time += 1ms;
        if (ms % 3 == 0)
            preview.request(value += 0.0004f);
        if (ms % 10 == 0)
            timer.fire();
    }
    EXPECT_LE(preview.rebuilds, 20);
    EXPECT_GE(preview.rebuilds, 15);
    for (size_t i = 1; i < preview.at.size(); ++i)
        EXPECT_GE(preview.at[i] - preview.at[i - 1], 100ms) << i;

    // The drag stops: the pending rebuild still happens and carries the last value.
    for (int ms = 0; ms < 300; ms += 10) {
        time += 10ms;
        timer.fire();
    }
    EXPECT_FALSE(preview.isPending());
    ASSERT_NE(slot.get(), nullptr);
    EXPECT_FLOAT_EQ(slot.get()->getLevels()[2], value);
}

} // namespace ZORV_TEST_FILE
