// The two-generation reader count behind every "publish a new pointer, wait for the readers of
// the old one" hand-over: a publisher waits only for the readers that could hold what it
// replaced, never for a moment when no reader at all is inside, and no reader ever reads a
// freed object (checked by the sanitizer builds: ASan for use after free, ThreadSanitizer for
// the publisher's writes racing a reader).
#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <optional>
#include <thread>
#include <vector>

#include "framework/core/ReaderHandOver.h"
#include "tests/support/TestFileNamespace.h"

namespace ZORV_TEST_FILE {

using Halvern::ReaderHandOver;

// A reader loads the generation, a whole publication passes, and only then does it count
// itself in (it would then load the newest pointer). The next publication exchanges that
// pointer away, so its drain must wait for this reader although it sits in the counter that
// was not current when the drain began.
TEST(ReaderHandOver, AReaderThatEnteredAStaleGenerationHoldsTheNextDrain) {
    ReaderHandOver handOver;
    const uint32_t stale = handOver.currentGeneration();
    handOver.beginDrain();
    EXPECT_TRUE(handOver.tryDrain());
    ASSERT_NE(handOver.currentGeneration(), stale);
    handOver.enter(stale);

    handOver.beginDrain();
    EXPECT_FALSE(handOver.tryDrain());
    const uint32_t other = handOver.enter(); // others come and go meanwhile
    handOver.leave(other);
    EXPECT_FALSE(handOver.tryDrain());
    EXPECT_TRUE(handOver.isDraining());

    handOver.leave(stale);
    EXPECT_TRUE(handOver.tryDrain());
    EXPECT_FALSE(handOver.isDraining());
    EXPECT_EQ(handOver.total(), 0u);
}

// There is always a reader inside (two take turns, the next entering before the last leaves):
// a single "nobody inside" counter would never let the publisher go. Each drain ends as soon as
// the readers that entered before it have left.
TEST(ReaderHandOver, ReadersThatKeepOverlappingDoNotHoldUpThePublisher) {
    ReaderHandOver handOver;
    std::optional<ReaderHandOver::Scope> scopes[2];
    scopes[0].emplace(handOver);
    size_t inside = 0;
    for (int publication = 0; publication < 6; ++publication) {
        handOver.beginDrain();
        EXPECT_FALSE(handOver.tryDrain()) << publication;
        scopes[inside ^ 1].emplace(handOver); // the next reader enters...
        EXPECT_FALSE(handOver.tryDrain()) << publication;
        scopes[inside].reset(); // ...before the last one leaves
        EXPECT_EQ(handOver.total(), 1u);
        EXPECT_TRUE(handOver.tryDrain()) << publication;
        inside ^= 1;
    }
    scopes[inside].reset();
    EXPECT_EQ(handOver.total(), 0u);
}

// With no reader inside, the whole wait finishes at once, and beginning a drain while one is
// pending finishes that one first.
TEST(ReaderHandOver, DrainsWithoutReadersFinishAtOnce) {
    ReaderHandOver handOver;
    EXPECT_TRUE(handOver.tryDrain());
    handOver.waitForReaders();
    EXPECT_FALSE(handOver.isDraining());
    handOver.beginDrain();
    handOver.beginDrain();
    EXPECT_TRUE(handOver.isDraining());
    EXPECT_TRUE(handOver.tryDrain());
}

namespace {

// A published object whose plain (non-atomic) fields the publisher overwrites when it retires
// it: a reader still reading it would be a data race (ThreadSanitizer) or, once deleted, a use
// after free (AddressSanitizer), and would see mixed values.
struct Published {
    explicit Published(int serial) { values.fill(serial); }
    ~Published() { values.fill(-1); }
    std::array<int, 16> values{};
};

} // namespace

// Several reader threads read whatever is published while the publisher keeps replacing and
// deleting it.
TEST(ReaderHandOver, PublishingWhileSeveralThreadsReadIsSafe) {
    constexpr int kReaders = 4;
    constexpr int kPublications = 400;
    constexpr uint64_t kMinReads = 500;
    ReaderHandOver handOver;
    std::atomic<Published*> current{new Published(0)};
    std::atomic<bool> done{false};
    std::atomic<uint64_t> torn{0};

    std::vector<std::thread> readers;
    for (int t = 0; t < kReaders; ++t) {
        readers.emplace_back([&] {
            for (uint64_t n = 0; !done.load() || n < kMinReads; ++n) {
                ReaderHandOver::Scope scope(handOver);
                const Published* object = current.load();
                const int first = object->values[0];
                for (int value : object->values)
                    if (value != first || value < 0)
                        torn.fetch_add(1);
            }
        });
    }
    for (int i = 1; i <= kPublications; ++i) {
        Published* previous = current.exchange(new Published(i));
        handOver.waitForReaders();
        delete previous;
    }
    done = true;
    for (auto& reader : readers)
        reader.join();
    delete current.load();

    EXPECT_EQ(torn.load(), 0u);
    EXPECT_EQ(handOver.total(), 0u);
}

} // namespace ZORV_TEST_FILE
