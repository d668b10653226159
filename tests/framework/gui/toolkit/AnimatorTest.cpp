// Animations on the scripted clock: start, ticks with the timing function's position, the end;
// replacing by name, removal, and views or frames that go away; targets released and timing
// objects deleted in every case.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "framework/gui/toolkit/Animator.h"
#include "tests/framework/gui/toolkit/ViewTestSupport.h"
#include "tests/support/TestFileNamespace.h"
#include "tests/support/gui/ScriptedToolkitDriver.h"

namespace zorv::test::ZORV_TEST_FILE {
namespace {

using namespace zorv::gui;
using namespace zorv::gui::Animation;
using zorv::test::addTo;
using zorv::test::EventLog;
using zorv::test::RecordingView;
using zorv::test::ScriptedToolkitDriver;

// The log and the counter are references to objects of the test, which have to outlive the target.
// The destructor does the counting, so `released` rises only when the last reference is really
// gone.
struct Target : IAnimationTarget {
    Target(std::vector<std::string>& log, int& released) : log(log), released(released) {}
    ~Target() override { ++released; }
    void animationStart(CView*, const std::string& name) override { log.push_back(name + " start"); }
    void animationTick(CView*, const std::string& name, float position) override {
        // Adding a half before the cut rounds to whole percent: a position of 0.016 gives 1.6 +
        // 0.5 = 2.1 and is logged as 2.
        log.push_back(name + " " + std::to_string(int(position * 100 + 0.5f)));
    }
    void animationFinished(CView*, const std::string& name, bool cancelled) override {
        log.push_back(name + (cancelled ? " cancelled" : " finished"));
    }
    std::vector<std::string>& log;
    int& released;
};

// A timing function has no reference count here; the animator deletes it, and the destructor makes
// that visible.
struct CountedTiming : LinearTimingFunction {
    CountedTiming(uint32_t duration, int& deleted) : LinearTimingFunction(duration), deleted(deleted) {}
    ~CountedTiming() override { ++deleted; }
    int& deleted;
};

// The order of the members matters. The driver exists before the frame and outlives it, and the
// log and the counters are still there if the frame's end releases targets that write to them.
struct Fixture {
    ScriptedToolkitDriver driver;
    EventLog views;
    std::vector<std::string> log;
    int released = 0, deleted = 0;
    SharedPointer<CFrame> frame{new CFrame(CRect(0, 0, 100, 100), nullptr)};
    RecordingView* view = addTo<RecordingView>(*frame, "V", CRect(0, 0, 10, 10), views);
    // The new target and timing function are handed over without keeping a reference, so both
    // counters depend on the animator alone. Without a view given, the fixture's own view is
    // animated.
    void add(const std::string& name, uint32_t duration, CView* on = nullptr) {
        frame->getAnimator()->addAnimation(on != nullptr ? on : view, name, new Target(log, released),
                                           new CountedTiming(duration, deleted));
    }
};

TEST(Animator, StartsTicksAndFinishesOnTheDrivenClock) {
    Fixture f;
    f.add("fade", 64);
    EXPECT_TRUE(f.frame->getAnimator()->hasAnimation(f.view, "fade"));
    // Each tick moves the animation by a quarter of its 64 ms, so four ticks reach 100 and five
    // are enough to see the end as well.
    f.driver.advance(kAnimatorTickMs * 5);
    EXPECT_EQ(f.log, (std::vector<std::string>{"fade start", "fade 25", "fade 50", "fade 75", "fade 100", "fade finished"}));
    EXPECT_EQ(f.released, 1);
    EXPECT_EQ(f.deleted, 1);
    EXPECT_EQ(f.frame->getAnimator()->getNbAnimations(), 0u);
    EXPECT_EQ(f.driver.runningTimers(), 0u) << "no animation, no timer";
    f.frame->close();
}

TEST(Animator, TheSameNameReplacesAndRemovalCancels) {
    Fixture f;
    f.add("move", 1000);
    f.driver.advance(kAnimatorTickMs);
    // The start is reported inside addAnimation, with no tick needed. The old animation is
    // cancelled before the new one starts, and its target and timing function are already gone
    // while the new one runs.
    f.add("move", 1000);
    EXPECT_EQ(f.log, (std::vector<std::string>{"move start", "move 2", "move cancelled", "move start"}));
    EXPECT_EQ(f.released, 1);
    EXPECT_EQ(f.deleted, 1);
    f.log.clear();
    f.frame->getAnimator()->removeAnimation(f.view, "move");
    // Removing an animation that no longer exists does nothing: no second "cancelled" and no
    // further release.
    f.frame->getAnimator()->removeAnimation(f.view, "move");  // nothing left
    EXPECT_EQ(f.log, (std::vector<std::string>{"move cancelled"}));
    EXPECT_EQ(f.released, 2);
    EXPECT_EQ(f.deleted, 2);
    f.frame->close();
}

TEST(Animator, AViewLeavingItsFrameOrTheFrameClosingEndsItsAnimations) {
    Fixture f;
    auto* other = addTo<RecordingView>(*f.frame, "W", CRect(0, 0, 10, 10), f.views);
    f.add("a", 1000);
    f.add("b", 1000, other);
    // Only the animation of the removed view is cancelled; "b" on the other view goes on until the
    // frame closes.
    f.frame->removeView(f.view);
    EXPECT_EQ(f.log, (std::vector<std::string>{"a start", "b start", "a cancelled"}));
    f.frame->close();
    EXPECT_EQ(f.log.back(), "b cancelled");
    EXPECT_EQ(f.released, 2);
    EXPECT_EQ(f.deleted, 2);
    // Lets time pass after the close. The log stays at its four entries, two starts and two
    // cancellations, so no timer still reaches a target.
    f.driver.advance(100);
    EXPECT_EQ(f.log.size(), 4u);
}

} // namespace
} // namespace zorv::test::ZORV_TEST_FILE
