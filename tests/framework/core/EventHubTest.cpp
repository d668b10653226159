/*
 * Tests two separate pieces: LocalEvents, which passes posted functions to the main or audio
 * thread of a plug-in instance, and UndoManager, which keeps a linear list of undoable actions.
 * For the events, a fake instance supplies the rings, and the test drains them by hand to decide
 * when queued functions run. For the undo list, actions write to a log and a listener counts
 * notifications, so both the order of calls and the number of changes can be checked.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "framework/core/EventHub.h"
#include "framework/core/MainThread.h"
#include "framework/core/MainTimer.h"
#include "framework/core/UiThreadRunner.h"
#include "framework/core/UndoList.h"
#include "tests/support/ScopedMainThread.h"
#include "tests/support/TestFileNamespace.h"

namespace ZORV_TEST_FILE {

using namespace Halvern;
using zorv::test::ScopedMainThread;

namespace {

// The least a plug-in instance offers the hub: a timer, a runner and the two rings.
class FakeInstance : public IPluginInstance {
public:
    MainTimer timer{100};
    // Takes the timer's address, so the timer is declared first: it is constructed before the
    // runner and destroyed after it.
    UiThreadRunner runner{&timer};
    MainQueue toMain;
    AudioQueue toAudio;

    MainTimer* getMainTimer() override { return &timer; }
    UiThreadRunner* getUiThreadRunner() override { return &runner; }
    MainQueue* getToMainThreadQueue() override { return &toMain; }
    AudioQueue* getToAudioThreadQueue() override { return &toAudio; }
    float getSampleRate() const override { return 48000.0f; }
    float getSamplePeriod() const override { return 1.0f / 48000.0f; }
    float getTempo() const override { return 120.0f; }
    float getInverseTempo() const override { return 1.0f / 120.0f; }
    bool tempoChanged() const override { return false; }
    Configuration* getConfiguration() override { return nullptr; }
};

// Has the shape of a posted function: two untyped pointers that the poster must match. The text is
// only read and copied into a string, which is why the callers may cast away const from a literal.
void appendText(void* list, void* text) {
    static_cast<std::vector<std::string>*>(list)->push_back(static_cast<const char*>(text));
}

} // namespace

TEST(LocalEvents, PostsGoToTheInstanceRings) {
    // Makes the test's own thread count as the main thread, on which the first post depends.
    ScopedMainThread scope;
    FakeInstance instance;
    LocalEvents events(&instance);
    EXPECT_EQ(events.getMainTimer(), &instance.timer);
    EXPECT_EQ(events.getUiThreadRunner(), &instance.runner);

    std::vector<std::string> ran;
    // Posted from the main thread, so it runs inside the call and does not go through the ring.
    events.postToMainThread(&appendText, &ran, const_cast<char*>("main now"));
    EXPECT_EQ(ran, (std::vector<std::string>{"main now"}));
    // From another thread the function waits in the main ring. The join ensures that it is queued
    // before the test goes on.
    std::thread([&] { events.postToMainThread(&appendText, &ran, const_cast<char*>("main later")); }).join();
    events.postToAudioThread(&appendText, &ran, const_cast<char*>("audio"));
    EXPECT_EQ(ran.size(), 1u);
    // The order of the drains decides the order of the results: "audio" runs before "main later"
    // although it was posted after it.
    instance.toAudio.drain();
    instance.toMain.drain();
    EXPECT_EQ(ran, (std::vector<std::string>{"main now", "audio", "main later"}));
}

TEST(LocalEvents, WithoutInstanceRunsOnMainThreadAndDropsElsewhere) {
    ScopedMainThread scope;
    LocalEvents events(nullptr);
    EXPECT_EQ(events.getMainTimer(), nullptr);
    std::vector<std::string> ran;
    events.postToMainThread(&appendText, &ran, const_cast<char*>("now"));
    // A post without a function is accepted and does nothing.
    events.postToMainThread(nullptr);
    // Without an instance there is no audio ring, and the function is not run here in its place,
    // even on the main thread.
    events.postToAudioThread(&appendText, &ran, const_cast<char*>("dropped"));
    std::thread([&] { events.postToMainThread(&appendText, &ran, const_cast<char*>("dropped")); }).join();
    EXPECT_EQ(ran, (std::vector<std::string>{"now"}));
}

TEST(LocalEvents, PresetNameEventCarriesUidAndName) {
    LocalEvents events(nullptr);
    std::string got;
    auto id = events.presetNameChanged.subscribe(
        [&](const std::string& uid, const std::string& name) { got = uid + ":" + name; });
    events.presetNameChanged.raise("20240101120000", "Warm Pad");
    EXPECT_EQ(got, "20240101120000:Warm Pad");
}

namespace {

struct UndoList : ::testing::Test {
    UndoManager undo;
    std::vector<std::string> log;
    int notifications = 0;
    // Declared after the manager and the counter, so the subscription ends before either of them
    // is destroyed.
    ScopedCallbackID listener = undo.listeners.subscribe([this] { ++notifications; });

    // Builds an action that logs which of its functions ran. The name is captured by value because
    // the action outlives this call, and an empty completion function logs nothing.
    std::unique_ptr<UndoAction> action(const std::string& name, bool withCompletion = false) {
        return std::make_unique<LambdaUndoAction>(
            [this, name] { log.push_back("redo " + name); }, [this, name] { log.push_back("undo " + name); },
            withCompletion ? std::function<void()>([this, name] { log.push_back("done " + name); })
                           : std::function<void()>(),
            name);
    }
};

} // namespace

TEST_F(UndoList, AddingAfterUndoDeletesTheUndoneActions) {
    undo.addAction(action("1"));
    undo.addAction(action("2"));
    undo.addAction(action("3"));
    undo.undo();
    undo.undo();
    // Adding an action does not run its redo: after three adds the log holds only the two undos.
    EXPECT_EQ(log, (std::vector<std::string>{"undo 3", "undo 2"}));
    // Only "1" is still applied at this point. Adding "4" discards the undone "2" and "3", which
    // leaves "1" and "4".
    undo.addAction(action("4"));
    ASSERT_EQ(undo.size(), 2u);
    EXPECT_EQ(undo.getAction(0)->getName(), "1");
    EXPECT_EQ(undo.getAction(1)->getName(), "4");
    log.clear();
    undo.redo();  // nothing is undone
    EXPECT_TRUE(log.empty());
    EXPECT_EQ(notifications, 6);  // 3 adds, 2 undos, 1 add
}

TEST_F(UndoList, UndoAndRedoStopAtTheEnds) {
    undo.undo();
    undo.redo();
    EXPECT_EQ(notifications, 0);
    undo.addAction(action("a", true));
    undo.undo();
    undo.undo();
    undo.redo();
    undo.redo();
    // The completion function follows an undo as well as a redo, but not the add. The second undo
    // and the second redo find nothing to do, so they neither log nor notify: 1 add, 1 undo and 1
    // redo make 3.
    EXPECT_EQ(log, (std::vector<std::string>{"undo a", "done a", "redo a", "done a"}));
    EXPECT_EQ(notifications, 3);
}

TEST_F(UndoList, GroupCollectsActionsIntoOne) {
    // While a group is open, added actions are held aside: the list does not grow and listeners
    // hear nothing.
    undo.openGroup("move");
    undo.addAction(action("x"));
    undo.addAction(action("y"));
    EXPECT_EQ(undo.size(), 0u);
    EXPECT_EQ(notifications, 0);
    undo.closeGroup();
    ASSERT_EQ(undo.size(), 1u);
    undo.undo();
    undo.redo();
    // The group is undone back to front and redone front to back, so each action meets the state
    // it was recorded in.
    EXPECT_EQ(log, (std::vector<std::string>{"undo y", "undo x", "redo x", "redo y"}));
    undo.openGroup();
    undo.closeGroup();  // an empty group adds nothing
    EXPECT_EQ(undo.size(), 1u);
    undo.clear();
    EXPECT_EQ(undo.size(), 0u);
    EXPECT_FALSE(undo.canUndo());
}

} // namespace ZORV_TEST_FILE
