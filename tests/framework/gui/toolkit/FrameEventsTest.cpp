// The frame's event routing: presses topmost first with the four answers, drags, hover order,
// modal views, the wheel, keys through the focus view and its parents, focus hand-over, idle,
// dirty views, presses after a pop-up menu or file dialog took a press's release, and references
// while views and the frame go away in the middle of events.
#include <gtest/gtest.h>

#include "framework/gui/toolkit/CNewFileSelector.h"
#include "framework/gui/toolkit/COptionMenu.h"
#include "tests/framework/gui/toolkit/ViewTestSupport.h"
#include "tests/support/gui/ScriptedToolkitDriver.h"

namespace {

using namespace zorv::gui;
using zorv::test::addTo;
using zorv::test::EventLog;
using zorv::test::RecordingContainer;
using zorv::test::RecordingView;

// A frame held by the test besides its creator reference, which `close` drops.
SharedPointer<CFrame> newFrame() {
    // The pointer adds its own reference to the one from creation. Each test that uses this must
    // still call close(), or the creator reference is never dropped and the frame leaks.
    return SharedPointer<CFrame>(new CFrame(CRect(0, 0, 200, 200), nullptr));
}

// Returns the frame's own answer, which tells whether a view took the press and whether it expects
// the drag.
CMouseEventResult press(CFrame& frame, CPoint p, int32_t buttons = kLButton) {
    return frame.onMouseDown(p, buttons);
}
// Without buttons this is a hover move; drags pass kLButton explicitly.
void move(CFrame& frame, CPoint p, int32_t buttons = 0) {
    frame.onMouseMoved(p, buttons);
}
void release(CFrame& frame, CPoint p, int32_t buttons = kLButton) {
    frame.onMouseUp(p, buttons);
}

// The log without the hover entries.
std::vector<std::string> withoutHover(const EventLog& log) {
    // Keeps the remaining entries in order, so the result can be compared as an exact sequence.
    std::vector<std::string> presses;
    for (const auto& entry : log)
        if (entry.find("entered") == std::string::npos && entry.find("exited") == std::string::npos)
            presses.push_back(entry);
    return presses;
}

// Two views share one rectangle and differ only in the order they were added, so the log shows
// which is asked first. A view that answers "handled" then gets the moves and the release; the
// other answers change who gets them, or whether anyone does.
TEST(FrameRouting, PressesGoTopmostFirstAndFallThroughOnNotHandled) {
    struct Case {
        const char* name;
        std::function<void(RecordingView& top)> setUp;
        CMouseEventResult topAnswer;
        std::vector<std::string> expected;
    };
    const auto nothing = [](RecordingView&) {};
    // In the first four cases only T's answer varies. In the last four T would handle the press
    // but is passed over without being asked, so no "T.down" appears. In the final one the press
    // at (15, 15) is inside T's 10..50 rectangle but outside its mouseable area of 30..40.
    const Case cases[] = {
        {"top handles: it gets the drag", nothing, kMouseEventHandled,
         {"T.down(15,15)", "T.moved(16,16)", "T.up(17,17)"}},
        {"top handles without the drag", nothing, kMouseDownEventHandledButDontNeedMovedOrUpEvents, {"T.down(15,15)"}},
        {"not handled falls through", nothing, kMouseEventNotHandled,
         {"T.down(15,15)", "B.down(15,15)", "B.moved(16,16)", "B.up(17,17)"}},
        {"not implemented falls through", nothing, kMouseEventNotImplemented,
         {"T.down(15,15)", "B.down(15,15)", "B.moved(16,16)", "B.up(17,17)"}},
        {"invisible top", [](RecordingView& v) { v.setVisible(false); }, kMouseEventHandled,
         {"B.down(15,15)", "B.moved(16,16)", "B.up(17,17)"}},
        {"mouse-disabled top", [](RecordingView& v) { v.setMouseEnabled(false); }, kMouseEventHandled,
         {"B.down(15,15)", "B.moved(16,16)", "B.up(17,17)"}},
        {"top's hit test refuses", [](RecordingView& v) { v.hit = false; }, kMouseEventHandled,
         {"B.down(15,15)", "B.moved(16,16)", "B.up(17,17)"}},
        {"top's mouseable area elsewhere", [](RecordingView& v) { v.setMouseableArea(CRect(30, 30, 40, 40)); },
         kMouseEventHandled, {"B.down(15,15)", "B.moved(16,16)", "B.up(17,17)"}},
    };
    for (const auto& c : cases) {
        EventLog log;
        auto frame = newFrame();
        auto* bottom = addTo<RecordingView>(*frame, "B", CRect(10, 10, 50, 50), log);
        // Added last, so it lies on top of B.
        auto* top = addTo<RecordingView>(*frame, "T", CRect(10, 10, 50, 50), log);
        bottom->downResult = kMouseEventHandled;
        top->downResult = c.topAnswer;
        c.setUp(*top);
        // Hover is not part of this table.
        frame->setMouseEnabled(true);
        press(*frame, {15, 15});
        CPoint p(16, 16);
        frame->onMouseMoved(p, kLButton);
        release(*frame, {17, 17});
        // The move and the release can also change which views are hovered; those entries are
        // filtered out before comparing.
        EXPECT_EQ(withoutHover(log), c.expected) << c.name;
        frame->close();
    }
}

// A menu (or a file dialog) opened from a press takes the rest of that press: its release goes to
// the menu's window, never to the frame. Whatever the menu answered and however deep the view that
// opened it lies, the next press lands where it is made, with its drag and release.
TEST(FrameRouting, APressAfterAPopUpTookTheReleaseLandsWhereItIsMade) {
    struct Case {
        const char* name;
        bool nested;
        bool dialog;
        std::vector<int32_t> answer;
    };
    // An empty answer dismisses the menu and {0} chooses its first entry. The dialog case leaves
    // the answer unused, and no file is scripted for it, so it ends as cancelled.
    const Case cases[] = {
        {"menu dismissed", false, false, {}},
        {"menu chosen", false, false, {0}},
        {"menu dismissed inside a container", true, false, {}},
        {"file dialog cancelled", false, true, {}},
    };
    for (const auto& c : cases) {
        // Stands in for the user, so that the menu and the dialog opened below return without one.
        // A fresh driver for each case keeps answers from leaking into the next.
        zorv::test::ScriptedToolkitDriver driver;
        EventLog log;
        auto frame = newFrame();
        CViewContainer* parent = frame.get();
        // The container starts at (0, 0), so the opener sits at the same frame coordinates in both
        // layouts and the same press hits it.
        if (c.nested)
            parent = addTo<RecordingContainer>(*frame, "C", CRect(0, 0, 100, 100), log);
        auto* opener = addTo<RecordingView>(*parent, "M", CRect(10, 10, 50, 50), log);
        addTo<RecordingView>(*frame, "K", CRect(110, 110, 150, 150), log);
        SharedPointer<COptionMenu> menu(new COptionMenu(CRect(0, 0, 10, 10), nullptr, -1), true);
        menu->addEntry("One");
        // This runs inside the frame's handling of the press, and the menu or dialog is over
        // before the press returns. The answer is queued just before popup() needs it.
        opener->onDown = [&] {
            if (c.dialog) {
                SharedPointer<CNewFileSelector> dialog(CNewFileSelector::create(frame.get(), 0), true);
                dialog->runModal();
            } else {
                driver.menuAnswers.push_back(c.answer);
                menu->popup(frame.get(), CPoint(20, 20));
            }
        };
        // K below has the same default answer and its press returns kMouseEventHandled. Here the
        // frame says no drag will follow, because the release went elsewhere; if the opener stayed
        // the mouse-down view, it would still be waiting for a release that never comes.
        EXPECT_EQ(press(*frame, {20, 20}), kMouseDownEventHandledButDontNeedMovedOrUpEvents) << c.name;
        // Cleared so that a press wrongly sent to the opener would show up in the log and not open
        // a second menu.
        opener->onDown = nullptr;
        log.clear();
        // The user lets go in the menu; the next press is on another view.
        EXPECT_EQ(press(*frame, {120, 120}), kMouseEventHandled) << c.name;
        move(*frame, {121, 121}, kLButton);
        release(*frame, {122, 122});
        EXPECT_EQ(withoutHover(log), (std::vector<std::string>{"K.down(120,120)", "K.moved(121,121)", "K.up(122,122)"}))
            << c.name;
        // Opening the menu or dialog must leave the opener in its place in the view tree.
        EXPECT_EQ(opener->getParentView(), parent) << c.name;
        frame->close();
    }
}

TEST(FrameRouting, NestedViewsGetPointsInTheirParentsCoordinates) {
    EventLog log;
    auto frame = newFrame();
    auto* outer = addTo<RecordingContainer>(*frame, "C", CRect(20, 30, 120, 130), log);
    // The container records the press but declines it, which lets the log show both levels of the
    // route.
    outer->downResult = kMouseEventNotHandled;
    addTo<RecordingView>(*outer, "V", CRect(10, 10, 30, 30), log);
    EXPECT_EQ(press(*frame, {35, 45}, kLButton | kShift), kMouseEventHandled);
    CPoint p(40, 50);
    frame->onMouseMoved(p, kLButton);
    release(*frame, {41, 51});
    // After the release the views under the mouse are hovered.
    EXPECT_EQ(log, (EventLog{"C.down(35,45)#18", "V.down(15,15)#18", "C.moved(40,50)", "V.moved(20,20)", "C.up(41,51)",
                             "V.up(21,21)", "C.entered", "V.entered"}));
    log.clear();
    // C ends at (120, 130), so this press meets no view at all.
    EXPECT_EQ(press(*frame, {150, 150}), kMouseEventNotHandled);
    EXPECT_TRUE(log.empty());
    frame->close();
}

TEST(FrameRouting, HoverExitsInnermostFirstAndEntersOutermostFirst) {
    EventLog log;
    auto frame = newFrame();
    auto* outer = addTo<RecordingContainer>(*frame, "C", CRect(10, 10, 110, 110), log);
    addTo<RecordingView>(*outer, "V", CRect(10, 10, 30, 30), log);
    addTo<RecordingView>(*outer, "W", CRect(50, 50, 70, 70), log);
    // V covers 20..40 in the frame and W 60..80, once C's offset of 10 is added.
    move(*frame, {25, 25});
    EXPECT_EQ(log, (EventLog{"C.entered", "V.entered"}));
    log.clear();
    move(*frame, {26, 26});
    EXPECT_TRUE(log.empty()) << "no change, no calls";
    move(*frame, {65, 65});
    // C contains both points, so it stays hovered and gets neither call.
    EXPECT_EQ(log, (EventLog{"V.exited", "W.entered"}));
    log.clear();
    move(*frame, {150, 150});
    EXPECT_EQ(log, (EventLog{"W.exited", "C.exited"}));
    log.clear();
    move(*frame, {25, 25});
    CPoint outside(300, 300);
    // Leaving the window ends the hover for the whole chain, although no further move arrives.
    frame->onMouseExited(outside, 0);
    EXPECT_EQ(log, (EventLog{"C.entered", "V.entered", "V.exited", "C.exited"}));
    frame->close();
}

TEST(FrameRouting, AModalViewTakesAllEvents) {
    EventLog log;
    auto frame = newFrame();
    // This view fills the frame and would use both wheel and keys, so an event that slips past the
    // modal view is bound to appear in the log.
    auto* below = addTo<RecordingView>(*frame, "A", CRect(0, 0, 200, 200), log);
    below->wheelUsed = true;
    below->keyResult = 1;
    auto* modal = addTo<RecordingContainer>(*frame, "M", CRect(50, 50, 150, 150), log);
    // Taking the press without the drag means the move that follows is a plain hover, logged as
    // "M.entered" and not as "M.moved".
    modal->downResult = kMouseDownEventHandledButDontNeedMovedOrUpEvents;
    ASSERT_TRUE(frame->setModalView(modal));
    EXPECT_EQ(frame->getModalView(), modal);
    ASSERT_TRUE(frame->setFocusView(below));
    log.clear();

    press(*frame, {10, 10});
    move(*frame, {10, 10});
    EXPECT_FALSE(frame->onWheel({10, 10}, kMouseWheelAxisY, 1.0f, 0));
    // The streamed text is evaluated only when the check fails, so front() is not called on an
    // empty log.
    EXPECT_TRUE(log.empty()) << log.front();
    press(*frame, {60, 60});
    move(*frame, {60, 60});
    frame->onWheel({60, 60}, kMouseWheelAxisY, 1.0f, 0);
    VstKeyCode key{'a', 0, 0};
    EXPECT_EQ(frame->onKeyDown(key), -1) << "the focus lies outside the modal view";
    // The key goes to the modal view and not to the focus view; M doesn't use it, hence -1. Wheel
    // entries end in axis:distance, with 1 for the Y axis, and 97 is 'a'.
    EXPECT_EQ(log, (EventLog{"M.down(60,60)", "M.entered", "M.wheel(60,60)1:1", "M.key97"}));

    ASSERT_TRUE(frame->setModalView(nullptr));
    log.clear();
    // The focus view was kept during the modal phase, so it gets keys again without a new
    // setFocusView.
    EXPECT_EQ(frame->onKeyDown(key), 1);
    EXPECT_EQ(log, (EventLog{"A.key97"}));
    frame->close();
}

TEST(FrameRouting, WheelGoesToTheTopmostViewThatUsesIt) {
    EventLog log;
    auto frame = newFrame();
    auto* bottom = addTo<RecordingView>(*frame, "B", CRect(0, 0, 100, 100), log);
    bottom->wheelUsed = true;
    auto* outer = addTo<RecordingContainer>(*frame, "C", CRect(10, 10, 60, 60), log);
    auto* inner = addTo<RecordingView>(*outer, "V", CRect(0, 0, 20, 20), log);
    EXPECT_TRUE(frame->onWheel({15, 15}, kMouseWheelAxisY, -2.0f, 0));
    // The wheel is offered to the innermost view, then its parent, then the view below, until one
    // uses it. V sees (5, 5) because C starts at (10, 10).
    EXPECT_EQ(log, (EventLog{"V.wheel(5,5)1:-2", "C.wheel(15,15)1:-2", "B.wheel(15,15)1:-2"}));
    log.clear();
    inner->wheelUsed = true;
    EXPECT_TRUE(frame->onWheel({15, 15}, kMouseWheelAxisX, 1.0f, 0));
    EXPECT_EQ(log, (EventLog{"V.wheel(5,5)0:1"}));
    frame->close();
}

TEST(FrameRouting, KeysGoToTheFocusViewThenItsParents) {
    EventLog log;
    auto frame = newFrame();
    auto* outer = addTo<RecordingContainer>(*frame, "C", CRect(10, 10, 60, 60), log);
    auto* view = addTo<RecordingView>(*outer, "V", CRect(0, 0, 20, 20), log);
    VstKeyCode key{'x', 0, 0};
    // -1 means that nobody used the key.
    EXPECT_EQ(frame->onKeyDown(key), -1) << "no focus view";
    EXPECT_TRUE(log.empty());
    ASSERT_TRUE(frame->setFocusView(view));
    outer->keyResult = 1;
    EXPECT_EQ(frame->onKeyDown(key), 1);
    EXPECT_EQ(frame->onKeyUp(key), 1);
    // V is asked first and declines, then C uses the key. Releases take the same route as presses;
    // 120 is 'x'.
    EXPECT_EQ(log, (EventLog{"V.takeFocus", "V.key120", "C.key120", "V.keyUp120", "C.keyUp120"}));
    frame->close();
}

TEST(FrameRouting, FocusIsHandedOverAndLostWithTheView) {
    EventLog log;
    auto frame = newFrame();
    auto* first = addTo<RecordingView>(*frame, "V", CRect(0, 0, 10, 10), log);
    auto* second = addTo<RecordingView>(*frame, "W", CRect(20, 0, 30, 10), log);
    const int32_t before = second->getNbReference();
    ASSERT_TRUE(frame->setFocusView(first));
    ASSERT_TRUE(frame->setFocusView(second));
    // Only one reference is added by the focus, on top of those counted before it was set.
    EXPECT_EQ(second->getNbReference(), before + 1) << "the frame holds its focus view";
    EXPECT_EQ(log, (EventLog{"V.takeFocus", "V.looseFocus", "W.takeFocus"}));
    // It lives on the stack, so the frame must refuse it without keeping a pointer to it.
    RecordingView stranger("S", CRect(0, 0, 1, 1), log);
    EXPECT_FALSE(frame->setFocusView(&stranger)) << "a view outside the frame";
    log.clear();
    // Removing the focus view tells it about the loss and leaves the frame with no focus view; the
    // focus doesn't move on to V.
    frame->removeView(second);
    EXPECT_EQ(frame->getFocusView(), nullptr);
    EXPECT_EQ(log, (EventLog{"W.looseFocus"}));
    frame->close();
}

TEST(FrameRouting, FocusAdvancesInTreeOrderAmongViewsThatWantIt) {
    EventLog log;
    auto frame = newFrame();
    auto* outer = addTo<RecordingContainer>(*frame, "C", CRect(0, 0, 100, 100), log);
    auto* a = addTo<RecordingView>(*outer, "A", CRect(0, 0, 10, 10), log);
    auto* b = addTo<RecordingView>(*outer, "B", CRect(20, 0, 30, 10), log);
    auto* hidden = addTo<RecordingView>(*outer, "H", CRect(40, 0, 50, 10), log);
    auto* c = addTo<RecordingView>(*frame, "X", CRect(0, 150, 10, 160), log);
    addTo<RecordingView>(*frame, "N", CRect(0, 170, 10, 180), log);  // does not want the focus
    // The casts give the list a single element type. H wants the focus too, so that only its being
    // hidden can explain why it is skipped.
    for (CView* v : {static_cast<CView*>(a), static_cast<CView*>(b), static_cast<CView*>(hidden), static_cast<CView*>(c)})
        v->setWantsFocus(true);
    hidden->setVisible(false);
    struct Case {
        CView* from;
        bool reverse;
        CView* expected;
    };
    // The order is A, B, X and wraps at both ends: forward from X gives A, backward from A gives
    // X. Starting from null gives the first view, or the last one in reverse.
    for (const auto& k : {Case{nullptr, false, a}, Case{a, false, b}, Case{b, false, c}, Case{c, false, a},
                          Case{a, true, c}, Case{nullptr, true, c}}) {
        EXPECT_TRUE(frame->advanceNextFocusView(k.from, k.reverse));
        EXPECT_EQ(frame->getFocusView(), k.expected);
    }
    auto* modal = addTo<RecordingContainer>(*frame, "M", CRect(50, 50, 150, 150), log);
    auto* inside = addTo<RecordingView>(*modal, "D", CRect(0, 0, 10, 10), log);
    inside->setWantsFocus(true);
    frame->setModalView(modal);
    // With a modal view the search stays inside it: D is chosen although A, B and X still want the
    // focus.
    EXPECT_TRUE(frame->advanceNextFocusView(nullptr));
    EXPECT_EQ(frame->getFocusView(), inside);
    inside->setWantsFocus(false);
    EXPECT_FALSE(frame->advanceNextFocusView(inside)) << "nothing in the modal view wants the focus";
    frame->close();
}

TEST(FrameRouting, IdleReachesViewsThatWantItWhileAttached) {
    EventLog log;
    auto frame = newFrame();
    auto* view = addTo<RecordingView>(*frame, "V", CRect(0, 0, 10, 10), log);
    view->setWantsIdle(true);
    auto* other = addTo<RecordingView>(*frame, "W", CRect(0, 0, 10, 10), log);
    frame->idle();
    other->setWantsIdle(true);
    frame->idle();
    view->setWantsIdle(false);
    frame->idle();
    // The view leaves the frame while idle calls are being handed out, so the round must survive a
    // change to the set of views it serves.
    other->onIdleHook = [&] { frame->removeView(other); };
    frame->idle();
    frame->idle();
    // By round: V; V and W; W alone; W, which removes itself; then nobody.
    EXPECT_EQ(log, (EventLog{"V.idle", "V.idle", "W.idle", "W.idle", "W.idle"}));
    frame->close();
}

// With the option, setDirty marks the area at once; without it the area stays empty until the next
// idle(). Both end with the same rectangle: V's 5..15 moved by C's offset of 10 is 15..25.
TEST(FrameRouting, DirtyViewsInvalidateAtOnceOnlyWithTheOption) {
    EventLog log;
    auto frame = newFrame();
    auto* outer = addTo<RecordingContainer>(*frame, "C", CRect(10, 10, 60, 60), log);
    auto* view = addTo<RecordingView>(*outer, "V", CRect(5, 5, 15, 15), log);
    for (const bool option : {true, false}) {
        CView::setInvalidateOnDirty(option);
        // Starts each pass with an empty area, or the first pass's rectangle would hide a missing
        // one in the second.
        frame->clearInvalidRect();
        view->setDirty(true);
        EXPECT_EQ(frame->getInvalidRect(), option ? CRect(15, 15, 25, 25) : CRect()) << option;
        frame->idle();
        EXPECT_EQ(frame->getInvalidRect(), CRect(15, 15, 25, 25)) << option;
        view->setDirty(false);
    }
    // The option is static and so shared by all views; it is put back for the tests that follow.
    CView::setInvalidateOnDirty(false);
    frame->close();
}

TEST(FrameReferences, AViewRemovingItselfInItsHandler) {
    EventLog log;
    int destroyed = 0;
    auto frame = newFrame();
    auto* view = addTo<RecordingView>(*frame, "V", CRect(0, 0, 50, 50), log, &destroyed);
    // The closure belongs to the view being removed, so the view has to stay alive until its
    // handler returns.
    view->onDown = [&] { frame->removeView(view); };
    EXPECT_EQ(press(*frame, {10, 10}), kMouseEventHandled);
    EXPECT_EQ(destroyed, 1);
    // The press was answered as handled, yet a view that has gone must not become the drag target.
    // The move and release below therefore reach nobody.
    EXPECT_EQ(frame->getMouseDownView(), nullptr);
    move(*frame, {11, 11}, kLButton);
    release(*frame, {12, 12});
    EXPECT_EQ(log, (EventLog{"V.down(10,10)"}));
    frame->close();
}

TEST(FrameReferences, AHoveredViewRemoved) {
    EventLog log;
    int destroyed = 0;
    auto frame = newFrame();
    auto* outer = addTo<RecordingContainer>(*frame, "C", CRect(0, 0, 100, 100), log, &destroyed);
    addTo<RecordingView>(*outer, "V", CRect(0, 0, 50, 50), log, &destroyed);
    move(*frame, {10, 10});
    EXPECT_EQ(frame->getMouseViews().size(), 2u);
    frame->removeView(outer);
    // The count of 2 also shows that the hover list held no reference that kept a removed view
    // alive.
    EXPECT_EQ(destroyed, 2) << "the hovered views went with their container";
    EXPECT_TRUE(frame->getMouseViews().empty());
    move(*frame, {20, 20});
    // The removed views get no "exited" calls.
    EXPECT_EQ(log, (EventLog{"C.entered", "V.entered"}));
    frame->close();
}

TEST(FrameReferences, AFrameClosedInTheMiddleOfADrag) {
    EventLog log;
    int destroyed = 0;
    // A plain pointer is used on purpose for this case: the creator reference is the only one the
    // test has, so close() gives up the last hold on the frame.
    auto* frame = new CFrame(CRect(0, 0, 100, 100), nullptr);
    auto* view = addTo<RecordingView>(*frame, "V", CRect(0, 0, 50, 50), log, &destroyed);
    // Idle, focus and the drag each tie the view to the frame, so closing has to undo all three.
    view->setWantsIdle(true);
    frame->setFocusView(view);
    view->onMoved = [frame] { frame->close(); };
    press(*frame, {10, 10});
    move(*frame, {11, 11}, kLButton);  // closes and frees the frame on its way out
    EXPECT_EQ(destroyed, 1);
    // Only log and destroyed are read from here on, since frame and view are both gone. The focus
    // loss is still reported during the close.
    EXPECT_EQ(log, (EventLog{"V.takeFocus", "V.down(10,10)", "V.moved(11,11)", "V.looseFocus"}));
}

} // namespace
