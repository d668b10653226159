// The host progress notifier: its task table and the report it condenses from it.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/script/HostProgressNotifier.h"
#include "framework/core/EventHub.h"
#include "tests/support/TestFileNamespace.h"

namespace zorv::test::ZORV_TEST_FILE {
namespace {

// Records the notifier's hook calls as strings, so the tests can compare their order and content
// with one expected list. Events raised on the hub fill the notifier's task table; hooks are
// checked only around `reportProgress()`, which condenses the table into start, progress and
// finish calls.
class RecordingNotifier : public Dvk::HostProgressNotifier {
public:
    using HostProgressNotifier::HostProgressNotifier;
    void onTasksStarted(const std::string& text) override { calls.push_back("started " + text); }
    // Adding 0.5 before the cast rounds to the nearest percent; plain truncation would turn a
    // float just below 0.4 into 39.
    void onTasksProgress(const std::string& text, float progress) override {
        calls.push_back("progress " + text + " " + std::to_string(static_cast<int>(progress * 100.0f + 0.5f)));
    }
    void onTasksFinished() override { calls.push_back("finished"); }
    std::vector<std::string> calls;
};

struct ProgressFixture {
    // Declared before the notifier, which is given its address: the hub is built first and
    // destroyed last.
    Halvern::LocalEvents events{nullptr};
    RecordingNotifier notifier{&events};
};

TEST(HostProgressNotifier, TableFollowsTheTaskEvents) {
    ProgressFixture f;
    f.events.taskText.raise("a", "Loading a");
    f.events.taskProgress.raise("a", 0.7f);
    f.events.taskText.raise("a", "Again");  // a new text restarts the task
    EXPECT_EQ(f.notifier.getTaskProgress().at("a").progress, 0.0f);
    EXPECT_EQ(f.notifier.getTaskProgress().at("a").text, "Again");

    f.events.taskProgress.raise("b", 0.3f);  // unknown task: entry with an empty text
    EXPECT_EQ(f.notifier.getTaskProgress().at("b").text, "");
    f.events.taskFinished.raise("zzz");  // unknown task: nothing
    // Still "a" and "b" only, so finishing "zzz" added no entry.
    EXPECT_EQ(f.notifier.getTaskProgress().size(), 2u);
    f.events.taskFinished.raise("a");
    EXPECT_EQ(f.notifier.getTaskProgress().count("a"), 0u);
}

TEST(HostProgressNotifier, ReportsStartProgressAndFinishOnce) {
    ProgressFixture f;
    f.notifier.reportProgress();  // empty table
    EXPECT_TRUE(f.notifier.calls.empty());

    f.events.taskText.raise("a", "Text A");
    f.events.taskText.raise("b", "Text B");
    f.events.taskProgress.raise("a", 0.2f);
    f.events.taskProgress.raise("b", 0.6f);
    // Two reports of an unchanged table yield one start and one progress call between them. The 40
    // is the mean of both tasks, (0.2 + 0.6) / 2.
    f.notifier.reportProgress();
    f.notifier.reportProgress();
    EXPECT_FALSE(f.notifier.isIdle());

    f.events.taskProgress.raise("a", 1.0f);
    f.events.taskProgress.raise("b", 1.0f);
    // With both tasks at 1.0, the two reports give a single finish, no progress of 100, and empty
    // the table without any `taskFinished` event.
    f.notifier.reportProgress();
    f.notifier.reportProgress();
    EXPECT_EQ(f.notifier.calls,
              (std::vector<std::string>{"started Text B", "progress Text B 40", "finished"}));
    EXPECT_TRUE(f.notifier.getTaskProgress().empty());
    EXPECT_TRUE(f.notifier.isIdle());
}

TEST(HostProgressNotifier, FirstReportOfFinishedWorkCallsNoHook) {
    ProgressFixture f;
    // The event alone creates the entry, already complete. No start was reported, so no finish is
    // either, yet the report still clears the table.
    f.events.taskProgress.raise("a", 1.0f);
    f.notifier.reportProgress();
    EXPECT_TRUE(f.notifier.calls.empty());
    EXPECT_TRUE(f.notifier.getTaskProgress().empty());
}

} // namespace
} // namespace zorv::test
