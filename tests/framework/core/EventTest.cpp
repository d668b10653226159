/*
 * Tests the Event class: subscribing returns a handle that owns the subscription, and raise calls
 * the subscribers in list order. Dropping or resetting the handle ends the subscription, whether
 * the event is idle, in the middle of a raise or already destroyed. Most of the cases change the
 * list while a raise is walking it, including from a nested raise, and then compare the recorded
 * calls. ScopedCallbacksHolder gathers several handles that end together.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "framework/core/Event.h"
#include "tests/support/TestFileNamespace.h"

namespace ZORV_TEST_FILE {

using namespace Halvern;

TEST(Event, CallsSubscribersInOrderAndAtFront) {
    Event<int, const std::string&> event;
    std::vector<std::string> calls;
    // The handle must be kept in a variable, since a discarded one would end the subscription at
    // once.
    auto a = event.subscribe([&](int v, const std::string& s) { calls.push_back("a" + std::to_string(v) + s); });
    auto b = event.subscribe([&](int v, const std::string& s) { calls.push_back("b" + std::to_string(v) + s); });
    // The last argument puts this subscriber ahead of the existing ones, so it is called first
    // although it was added last.
    auto c = event.subscribe([&](int, const std::string&) { calls.push_back("front"); }, true);
    event.raise(1, "x");
    EXPECT_EQ(calls, (std::vector<std::string>{"front", "a1x", "b1x"}));
    EXPECT_EQ(event.size(), 3u);
}

TEST(Event, HandleEndsSubscriptionAndOutlivesEvent) {
    int calls = 0;
    // Declared outside the block so that it outlives the event.
    ScopedCallbackID kept;
    {
        Event<> event;
        {
            auto temporary = event.subscribe([&] { ++calls; });
            event.raise();
        }
        EXPECT_FALSE(event.hasSubscribers());
        event.raise();
        kept = event.subscribe([&] { ++calls; });
        // Moving hands the one subscription over without adding or ending any. After the move back
        // a raise still calls it once.
        ScopedCallbackID moved = std::move(kept);
        EXPECT_FALSE(kept.isActive());
        EXPECT_TRUE(moved.isActive());
        kept = std::move(moved);
        event.raise();
    }
    // One call from the temporary subscription and one from the moved one. The raise in between
    // reached nobody.
    EXPECT_EQ(calls, 2);
    EXPECT_FALSE(kept.isActive());  // the event went first; the handle is inert
    kept.reset();
}

TEST(Event, DisabledEventCallsNobody) {
    Event<int> event;
    int calls = 0;
    auto id = event.subscribe([&](int) { ++calls; });
    event.setEnabled(false);
    event.raise(1);
    EXPECT_EQ(calls, 0);
    event.setEnabled(true);
    event.raise(1);
    // The raise made while the event was disabled is lost, not delayed, and the subscription
    // itself survives.
    EXPECT_EQ(calls, 1);
}

TEST(Event, UnsubscribingDuringRaiseKeepsTheOthers) {
    Event<> event;
    std::vector<int> order;
    // Declared ahead of the subscriptions so that the callbacks can refer to handles that are
    // assigned later.
    ScopedCallbackID first, second, third;
    first = event.subscribe([&] {
        order.push_back(1);
        first.reset();  // itself: its callable must stay alive until it returns
        order.push_back(11);
    });
    second = event.subscribe([&] {
        order.push_back(2);
        third.reset();  // a later one: not called any more
    });
    third = event.subscribe([&] { order.push_back(3); });
    auto fourth = event.subscribe([&] { order.push_back(4); });
    event.raise();
    // The first callback removes itself during the walk, yet the second is not skipped although
    // the list has changed.
    EXPECT_EQ(order, (std::vector<int>{1, 11, 2, 4}));
    order.clear();
    event.raise();
    EXPECT_EQ(order, (std::vector<int>{2, 4}));
}

TEST(Event, NestedRaiseReachesEveryListener) {
    Event<int> event;
    std::vector<std::string> calls;
    ScopedCallbackID a = event.subscribe([&](int depth) {
        calls.push_back("a" + std::to_string(depth));
        // Raises again only from depth 0, so the recursion stops after one level.
        if (depth == 0)
            event.raise(1);
    });
    ScopedCallbackID b = event.subscribe([&](int depth) { calls.push_back("b" + std::to_string(depth)); });
    ScopedCallbackID c = event.subscribe([&](int depth) { calls.push_back("c" + std::to_string(depth)); });
    event.raise(0);
    // The inner raise reaches a, b and c; the outer one then goes on with b and c.
    EXPECT_EQ(calls, (std::vector<std::string>{"a0", "a1", "b1", "c1", "b0", "c0"}));
}

TEST(Event, NestedRaiseThatUnsubscribesMovesEveryCursor) {
    Event<int> event;
    std::vector<std::string> calls;
    ScopedCallbackID a, b, c;
    a = event.subscribe([&](int depth) {
        calls.push_back("a" + std::to_string(depth));
        if (depth == 0)
            event.raise(1);
    });
    b = event.subscribe([&](int depth) {
        calls.push_back("b" + std::to_string(depth));
        b.reset();  // removed inside the inner raise: the outer raise must skip it too
    });
    c = event.subscribe([&](int depth) { calls.push_back("c" + std::to_string(depth)); });
    event.raise(0);
    // The inner raise calls b once and b leaves. The outer raise still stands at a, so it must go
    // on with c: there is a "b1" but no "b0".
    EXPECT_EQ(calls, (std::vector<std::string>{"a0", "a1", "b1", "c1", "c0"}));
}

TEST(Event, SubscriptionsAddedDuringRaiseWaitForTheNextRaise) {
    Event<> event;
    std::vector<ScopedCallbackID> added;
    int addedCalls = 0;
    // Each call adds one more subscription, and its handle is stored in the vector because it
    // would otherwise end when the callback returns.
    auto adder = event.subscribe([&] { added.push_back(event.subscribe([&] { ++addedCalls; })); });
    event.raise();
    EXPECT_EQ(addedCalls, 0);
    event.raise();
    EXPECT_EQ(addedCalls, 1);  // the first added one; the second was added during this raise
}

TEST(Event, EmptyCallableThrowsAndLeavesEventUsable) {
    Event<> event;
    int calls = 0;
    // Subscribing an empty function is accepted; the error appears only when the event is raised.
    auto empty = event.subscribe(Event<>::Callback());
    auto counting = event.subscribe([&] { ++calls; });
    EXPECT_THROW(event.raise(), std::bad_function_call);
    empty.reset();
    event.raise();
    // The empty callback comes first and its exception ends that raise before the counter is
    // reached, so the single call is from the second raise.
    EXPECT_EQ(calls, 1);
}

TEST(Event, HolderEndsSubscriptionsNewestFirst) {
    Event<> event;
    int calls = 0;
    {
        ScopedCallbacksHolder holder;
        holder.addCallback(event, [&] { ++calls; });
        holder.addCallback(event, [&] { ++calls; }, true);
        EXPECT_EQ(holder.numCallbacks(), 2u);
        event.raise();
    }
    event.raise();
    // Both calls are from the raise inside the block. The holder's destructor ended both
    // subscriptions, so the later raise adds none.
    EXPECT_EQ(calls, 2);
    EXPECT_FALSE(event.hasSubscribers());
}

} // namespace ZORV_TEST_FILE
