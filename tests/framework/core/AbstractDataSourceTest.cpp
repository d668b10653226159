/*
 * Checks how an observer subscribes to a data source's two events and stays correct when either
 * side goes away. setSource joins both changed and countChanged, each raise arrives at the
 * matching virtual method with the source and a value, and switching to another source or to null
 * ends both subscriptions. The recorder notes each call so that the tests can compare source, kind
 * and value in order. The last test covers the timer call that a source holds in refreshCall.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "framework/core/AbstractDataSource.h"
#include "tests/support/TestFileNamespace.h"

namespace ZORV_TEST_FILE {

using namespace Halvern;
using namespace std::chrono_literals;

namespace {

class ListSource : public IAbstractTextDataSource {
public:
    int32_t getCount() override { return static_cast<int32_t>(items.size()); }
    // An index past the end throws std::out_of_range instead of reading outside the vector.
    const std::string& getText(uint64_t index) override { return items.at(index); }
    std::vector<std::string> items;
};

// Records what it was told, as (source, kind, value).
class RecordingObserver : public IAbstractDataSource::Observer {
public:
    struct Call {
        IAbstractDataSource* source;
        char kind;  // 'i' items, 'c' count
        int32_t value;
        bool operator==(const Call& other) const {
            return source == other.source && kind == other.kind && value == other.value;
        }
    };
    void itemsChanged(IAbstractDataSource* source, int32_t value) override {
        calls.push_back({source, 'i', value});
    }
    void countChanged(IAbstractDataSource* source, int32_t value) override {
        // The call is recorded before the drop, so the one that triggers it still counts. The drop
        // then unsubscribes while countChanged is still going through its observers.
        calls.push_back({source, 'c', value});
        if (dropOnCount)
            setSource(nullptr);
    }
    std::vector<Call> calls;
    bool dropOnCount = false;
};

} // namespace

TEST(AbstractDataSource, ObserverFollowsItsSource) {
    ListSource a, b;
    a.items = {"one", "two", "three"};
    RecordingObserver observer;
    observer.setSource(&a);
    observer.setSource(&a);  // the same source: no second subscription
    EXPECT_EQ(a.countChanged.size(), 1u);
    EXPECT_EQ(observer.getSource(), &a);

    // raiseCountChanged sends the source's own count, 3 for the three items, while a direct raise
    // sends the number it is given.
    a.raiseCountChanged();
    a.changed.raise(7);
    ASSERT_EQ(observer.calls.size(), 2u);
    EXPECT_EQ(observer.calls[0], (RecordingObserver::Call{&a, 'c', 3}));
    EXPECT_EQ(observer.calls[1], (RecordingObserver::Call{&a, 'i', 7}));

    observer.setSource(&b);  // ends both subscriptions on a
    EXPECT_EQ(a.changed.size(), 0u);
    EXPECT_EQ(a.countChanged.size(), 0u);
    // Nobody listens to a any more, so the 9 must leave no record and the third call is the one
    // from b.
    a.countChanged.raise(9);
    b.countChanged.raise(0);
    ASSERT_EQ(observer.calls.size(), 3u);
    EXPECT_EQ(observer.calls[2], (RecordingObserver::Call{&b, 'c', 0}));

    observer.setSource(nullptr);
    b.changed.raise(1);
    EXPECT_EQ(observer.calls.size(), 3u);
    EXPECT_EQ(observer.getSource(), nullptr);
}

TEST(AbstractDataSource, ObserverMayDropItsSourceDuringARaise) {
    ListSource source;
    RecordingObserver first, second;
    first.dropOnCount = true;
    first.setSource(&source);
    second.setSource(&source);
    // The first raise reaches both observers and makes the first one leave; the second raise
    // reaches only the other. That gives one call against two.
    source.countChanged.raise(2);
    source.countChanged.raise(3);
    EXPECT_EQ(first.calls.size(), 1u);
    ASSERT_EQ(second.calls.size(), 2u);  // the observer after it is still reached
    EXPECT_EQ(second.calls[1].value, 3);
}

TEST(AbstractDataSource, EitherSideMayGoFirst) {
    auto source = std::make_unique<ListSource>();
    {
        // The observer's end must take its subscriptions off a source that lives on, or the next
        // raise would call a destroyed object.
        RecordingObserver shortLived;
        shortLived.setSource(source.get());
    }
    EXPECT_EQ(source->changed.size(), 0u);
    EXPECT_EQ(source->countChanged.size(), 0u);

    RecordingObserver observer;
    observer.setSource(source.get());
    // In the other order, the source's end clears the observer's pointer, so nothing is left
    // dangling.
    source.reset();
    EXPECT_EQ(observer.getSource(), nullptr);
    // A new source (possibly at the old address) is taken up normally.
    auto next = std::make_unique<ListSource>();
    observer.setSource(next.get());
    next->countChanged.raise(4);
    ASSERT_EQ(observer.calls.size(), 1u);
    EXPECT_EQ(observer.calls[0].source, next.get());
}

TEST(AbstractDataSource, DestructionCancelsTheScheduledRefresh) {
    MainTimer::TimePoint now{std::chrono::seconds(10)};
    // The timer reads its time from now, so the test moves the clock by assignment and never
    // sleeps.
    MainTimer timer(10, [&now] { return now; });
    int refreshes = 0;
    auto source = std::make_unique<ListSource>();
    source->refreshCall = timer.scheduleCall(
        [&refreshes](void*&) {
            ++refreshes;
            return true;
        },
        10, "refresh");
    now += 20ms;
    timer.fire();
    EXPECT_EQ(refreshes, 1);

    // The callback refers to the local counter. Once the source is gone, a due time must no longer
    // run it: the count stays at 1 and the timer holds no call.
    source.reset();
    now += 20ms;
    timer.fire();
    EXPECT_EQ(refreshes, 1);
    EXPECT_EQ(timer.getNumCalls(), 0u);
}

} // namespace ZORV_TEST_FILE
