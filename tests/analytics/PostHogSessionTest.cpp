// The reporting session over a scripted transport: who events are attributed to, the
// milliseconds between attempts, the bounded queue and its order, what each answer does to the
// front event, the engine mode, and shutdown (all sent with a prompt server; a request in
// flight cancelled, the thread always joined).
#include <gtest/gtest.h>

#include <string>

#include "tests/analytics/AnalyticsSessionRig.h"
#include "tests/support/TestFileNamespace.h"

namespace zorv::test::ZORV_TEST_FILE {
namespace {

using Analytics::Event;

TEST(AnalyticsSession, DistinctIdFollowsIdentify) {
    AnalyticsSessionRig rig;
    const std::string opaque = rig.session->getOpaqueId();
    rig.session->track(Event{"a", {}});
    ASSERT_EQ(rig.nthEvent(1), "a");
    rig.session->identify("user-7", "someone@example.org");
    ASSERT_EQ(rig.nthEvent(2), "$identify");
    rig.session->track(Event{"b", {}});
    ASSERT_EQ(rig.nthEvent(3), "b");
    EXPECT_EQ(rig.body(0)["distinct_id"], opaque);
    EXPECT_EQ(rig.body(1)["distinct_id"], "user-7");
    EXPECT_EQ(rig.body(1)["properties"]["$anon_distinct_id"], opaque);
    EXPECT_EQ(rig.body(1)["properties"]["email"], "someone@example.org");
    EXPECT_EQ(rig.body(2)["distinct_id"], "user-7");
    EXPECT_EQ(rig.identity.texts().userEmail, "someone@example.org");

    // No user: a fresh opaque id, no e-mail and nothing queued (the next post is the next event).
    rig.session->identify("", "a@b");
    EXPECT_NE(rig.session->getOpaqueId(), opaque);
    EXPECT_EQ(rig.identity.texts().userId, "");
    EXPECT_EQ(rig.identity.texts().userEmail, "");
    rig.session->track(Event{"c", {}});
    ASSERT_EQ(rig.nthEvent(4), "c");
    EXPECT_EQ(rig.body(3)["distinct_id"], rig.session->getOpaqueId());
}

TEST(AnalyticsSession, MillisecondsCountFromTheLastAttemptAndWrap) {
    AnalyticsSessionRig rig; // constructed at 1000
    rig.http.answer({500});
    rig.setClock(1500);
    rig.session->track(Event{"a", {}});
    ASSERT_EQ(rig.nthEvent(1), "a");
    rig.setClock(1700);
    rig.session->track(Event{"b", {}}); // wakes the thread: "a" again, then "b"
    ASSERT_EQ(rig.nthEvent(3), "b");
    rig.setClock(0xFFFFFF00u);
    rig.session->track(Event{"c", {}});
    ASSERT_EQ(rig.nthEvent(4), "c");
    rig.setClock(0x100u);
    rig.session->track(Event{"d", {}});
    ASSERT_EQ(rig.nthEvent(5), "d");
    const char* const key = "msecs_since_last_event";
    EXPECT_EQ(rig.body(0)["properties"][key], 500) << "from construction";
    EXPECT_EQ(rig.body(1)["event"], "a");
    EXPECT_EQ(rig.body(1)["properties"][key], 200) << "the failed attempt restarted the clock";
    EXPECT_EQ(rig.body(2)["properties"][key], 0);
    EXPECT_EQ(rig.body(4)["properties"][key], 512) << "across the counter's wrap";
}

TEST(AnalyticsSession, QueueHoldsAHundredOldestFirst) {
    AnalyticsSessionRig rig;
    rig.http.hold(true);
    rig.session->track(Event{"e0", {}});
    ASSERT_TRUE(rig.http.waitForCalls(1)); // in flight, still at the front
    for (int i = 1; i <= 100; ++i)
        rig.session->track(Event{"e" + std::to_string(i), {}});
    EXPECT_EQ(rig.session->getNumQueuedEvents(), 100u) << "e100, the 101st, dropped";
    rig.http.hold(false);
    ASSERT_TRUE(rig.http.waitForCalls(100));
    rig.session->track(Event{"last", {}});
    ASSERT_EQ(rig.nthEvent(101), "last");
    for (size_t i = 0; i < 100; ++i)
        EXPECT_EQ(rig.body(i)["event"], "e" + std::to_string(i));
}

// Any answer but a 2xx, or none, keeps the event at the front: it goes first at the next
// wake-up, and the events behind it wait.
TEST(AnalyticsSession, EveryFailureKeepsTheFrontEvent) {
    for (const int status : {0, 101, 301, 400, 404, 408, 429, 500, 503}) {
        AnalyticsSessionRig rig;
        rig.http.answer({status});
        rig.session->track(Event{"front", {}});
        ASSERT_EQ(rig.nthEvent(1), "front") << status;
        rig.session->track(Event{"behind", {}});
        EXPECT_EQ(rig.nthEvent(2), "front") << status << ": tried again";
        EXPECT_EQ(rig.nthEvent(3), "behind") << status;
    }
    for (const int status : {200, 204, 299}) {
        AnalyticsSessionRig rig;
        rig.http.answer({status});
        rig.session->track(Event{"front", {}});
        ASSERT_EQ(rig.nthEvent(1), "front") << status;
        rig.session->track(Event{"next", {}});
        EXPECT_EQ(rig.nthEvent(2), "next") << status << ": sent, not tried again";
    }

    // A failure while later events arrive: they queue behind it and go in order.
    AnalyticsSessionRig rig;
    rig.http.hold(true);
    rig.session->track(Event{"kept", {}});
    ASSERT_TRUE(rig.http.waitForCalls(1));
    rig.session->track(Event{"behind", {}});
    rig.http.answer({404});
    rig.http.hold(false); // "kept" fails: "behind" waits
    rig.session->track(Event{"next", {}});
    ASSERT_EQ(rig.nthEvent(4), "next");
    EXPECT_EQ(rig.body(1)["event"], "kept");
    EXPECT_EQ(rig.body(2)["event"], "behind");
}

TEST(AnalyticsSession, AKeptEventIsTriedAgainAfterTheRetryPeriod) {
    AnalyticsSessionRig rig(std::chrono::milliseconds(20));
    rig.http.answer({503});
    rig.session->track(Event{"a", {}});
    EXPECT_EQ(rig.nthEvent(2), "a") << "no further event: the retry period wakes the thread";
}

TEST(AnalyticsSession, ErrorsSessionsAndEngineModes) {
    AnalyticsSessionRig rig; // constructed at 1000
    rig.session->trackError("boom", true);
    rig.session->trackSession(true);
    rig.session->trackSession(false);
    rig.session->setEngineMode("");
    rig.session->setEngineMode("No Mode");
    rig.setClock(6000);
    rig.session->setEngineMode("Synth");
    rig.session->setEngineMode("Synth"); // no change
    rig.session->track(Event{"end", {}});
    ASSERT_EQ(rig.nthEvent(6), "end");
    EXPECT_EQ(rig.body(0)["event"], "error");
    EXPECT_EQ(rig.body(0)["properties"]["description"], "boom");
    EXPECT_EQ(rig.body(0)["properties"]["isFatal"], "true");
    EXPECT_EQ(rig.body(1)["event"], "session.started");
    EXPECT_EQ(rig.body(2)["event"], "session.ended");
    EXPECT_EQ(rig.body(2)["properties"].size(), 12u) << "the context and the session's own two";
    const nlohmann::json changed = rig.body(3)["properties"];
    EXPECT_EQ(rig.body(3)["event"], "engine_mode.changed");
    EXPECT_EQ(changed["new_mode"], "Synth");
    EXPECT_EQ(changed["previous_mode"], "");
    EXPECT_EQ(changed["previous_duration"], "5000");
    EXPECT_EQ(rig.body(4)["event"], "$pageview");
    EXPECT_EQ(rig.body(4)["properties"]["$current_url"], "Synth");
}

TEST(AnalyticsSession, ShutdownSendsWhatIsQueuedToAPromptServer) {
    AnalyticsSessionRig rig;
    rig.http.hold(true);
    for (const char* name : {"a", "b", "session.ended"})
        rig.session->track(Event{name, {}});
    rig.http.hold(false);
    rig.session.reset();
    ASSERT_EQ(rig.http.getCalls().size(), 3u);
    EXPECT_EQ(rig.body(2)["event"], "session.ended");
    EXPECT_EQ(rig.http.getCancels(), 0);
}

// An endpoint that refuses everything: the destructor's wake-up makes one more attempt at the
// front event, which fails, and the thread ends without trying the rest or again.
TEST(AnalyticsSession, ShutdownStopsAtTheFirstFailure) {
    AnalyticsSessionRig rig;
    rig.http.setFallback(0);
    rig.session->track(Event{"a", {}});
    ASSERT_EQ(rig.nthEvent(1), "a");
    rig.session->track(Event{"b", {}});
    ASSERT_TRUE(rig.http.waitForCalls(2));
    rig.session->track(Event{"session.ended", {}});
    ASSERT_TRUE(rig.http.waitForCalls(3));
    rig.session.reset();
    const auto calls = rig.http.getCalls();
    ASSERT_GE(calls.size(), 3u);
    EXPECT_LE(calls.size(), 4u) << "at most the one attempt the stop request wakes";
    for (const auto& call : calls)
        EXPECT_EQ(AnalyticsSessionRig::parse(call)["event"], "a") << "nothing behind the front is tried";
    EXPECT_EQ(rig.http.getCancels(), 0) << "it ended on its own";
}

// A server that never answers: the destructor cancels the request in flight once its time (per
// queued event and one more) is spent and joins the thread (without the cancel this test would
// never end).
TEST(AnalyticsSession, ShutdownCancelsARequestThatNeverEnds) {
    AnalyticsSessionRig rig(std::chrono::seconds(600), std::chrono::milliseconds(50));
    rig.http.hold(true);
    rig.session->track(Event{"a", {}});
    rig.session->track(Event{"b", {}});
    ASSERT_TRUE(rig.http.waitForCalls(1));
    rig.session.reset();
    EXPECT_EQ(rig.http.getCancels(), 1);
    EXPECT_EQ(rig.http.getCalls().size(), 1u) << "nothing more is tried once cancelled";
}

} // namespace
} // namespace zorv::test::ZORV_TEST_FILE
