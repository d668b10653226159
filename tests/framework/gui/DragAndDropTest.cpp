// Drag and drop inside a frame: the start threshold and the second button, targets found up the
// parent chain, the enter/move/leave sequence, drops climbing to any ancestor, keys swallowed
// during the drag, the drag box, and targets or boxes removed during a drag (held, never used
// after being freed).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "framework/gui/IDragable.h"
#include "framework/gui/IDropable.h"
#include "framework/gui/toolkit/CFrame.h"
#include "tests/support/TestFileNamespace.h"

namespace zorv::test::ZORV_TEST_FILE {
namespace {

using namespace zorv::gui;
using Log = std::vector<std::string>;

// A view, or a container depending on Base, that writes every drag callback under its own name
// into one shared log, so the order of events across several views can be compared as a single
// list. It takes part in drops but does not implement IDropable.
template <typename Base>
class Target : public Base {
public:
    Target(const std::string& name, const CRect& rect, Log& log) : Base(rect), name(name), log(log) {}
    // Shows the moment the last reference goes. The log must outlive every target.
    ~Target() override { log.push_back(name + ".freed"); }
    void onDragEnter(IDataPackage*, const CPoint&) override { log.push_back(name + ".enter"); }
    void onDragMove(IDataPackage*, const CPoint&) override { log.push_back(name + ".move"); }
    void onDragLeave(IDataPackage*, const CPoint&) override { log.push_back(name + ".leave"); }
    bool onDrop(IDataPackage*, const CPoint& where) override {
        log.push_back(name + ".drop(" + std::to_string(int(where.x)) + "," + std::to_string(int(where.y)) + ")");
        // False, the default, refuses the drop and lets it go on to the parent.
        return takesDrop;
    }
    std::string name;
    Log& log;
    bool takesDrop = false;
};

// A target that may accept drags.
template <typename Base>
class DropTarget : public Target<Base>, public Halvern::IDropable {
public:
    using Target<Base>::Target;
    bool accepts() override { return accepting; }
    bool accepting = true;
};

// Passes the three mouse events to the IDragable logic under test and logs its callbacks. It is
// also the data package, an empty one, as the tests follow only the course of the drag.
class DragView : public CView, public Halvern::IDragable {
public:
    DragView(const CRect& rect, Log& log) : CView(rect), log(log) {}
    CMouseEventResult onMouseDown(CPoint& where, const CButtonState& buttons) override {
        return onDragMouseDown(where, buttons);
    }
    CMouseEventResult onMouseMoved(CPoint& where, const CButtonState& buttons) override {
        return onDragMouseMoved(where, buttons);
    }
    CMouseEventResult onMouseUp(CPoint& where, const CButtonState& buttons) override {
        return onDragMouseUp(where, buttons);
    }
    void startDrag(CPoint&, const CButtonState&) override { log.push_back("start"); }
    void endDrag(CPoint&, const CButtonState&) override { log.push_back("end"); }
    void dragFinished() override { log.push_back("finished"); }
    bool getDragBox(CRect& rect, std::string& text) override {
        // The rectangle is relative to the pointer. It is filled in either way; the return value
        // decides whether a box is shown.
        rect = CRect(0, 0, 30, 10);
        text = "box";
        return wantsBox;
    }
    CView* getView() override { return this; }
    bool usesKeyboardHook() const override { return hook; }
    uint32_t getCount() const override { return 0; }
    uint32_t getDataSize(uint32_t) const override { return 0; }
    Type getDataType(uint32_t) const override { return kError; }
    uint32_t getData(uint32_t, const void*& buffer, Type& type) const override {
        buffer = nullptr;
        type = kError;
        return 0;
    }
    // Both bases count references; the view's count is the one that matters here.
    using CView::forget;
    using CView::remember;

    Log& log;
    bool wantsBox = false;
    bool hook = false;
};

class DragAndDrop : public ::testing::Test {
protected:
    void SetUp() override {
        // The frame owns the added views. The raw pointers here are only for access and end with
        // the view.
        dragged = new DragView(CRect(10, 10, 30, 30), log);
        frame->addView(dragged);
        a = new DropTarget<CView>("A", CRect(100, 10, 140, 50), log);
        frame->addView(a);
        p = new DropTarget<CViewContainer>("P", CRect(100, 100, 180, 180), log);
        frame->addView(p);
        refusing = new DropTarget<CView>("B", CRect(10, 10, 30, 30), log);  // at (110, 110) in the frame
        refusing->accepting = false;
        p->addView(refusing);
        // Accepts a drop without being IDropable, so a drag never enters it, yet a drop that
        // climbs from its child can end there.
        q = new Target<CViewContainer>("Q", CRect(10, 100, 90, 180), log);  // not IDropable
        q->takesDrop = true;
        frame->addView(q);
        inner = new DropTarget<CView>("C", CRect(10, 10, 30, 30), log);  // at (20, 110)
        q->addView(inner);
    }
    void TearDown() override { frame->close(); }

    void press(double x, double y, int32_t buttons = kLButton) {
        CPoint where(x, y);
        frame->onMouseDown(where, buttons);
    }
    void move(double x, double y, int32_t buttons = kLButton) {
        CPoint where(x, y);
        frame->onMouseMoved(where, buttons);
    }
    void release(double x, double y) {
        CPoint where(x, y);
        frame->onMouseUp(where, kLButton);
    }
    // Moves 3 pixels, just over the threshold, and stays on the dragged view so that no target is
    // entered. The log is cleared so that tests see only what follows. A failed ASSERT leaves this
    // helper only, not the calling test.
    void startDragging() {
        press(20, 20);
        move(23, 20);
        ASSERT_TRUE(dragged->isDragging());
        log.clear();
    }

    // Declared before the frame and so destroyed after it: views freed with the frame can still
    // write to the log.
    Log log;
    SharedPointer<CFrame> frame{new CFrame(CRect(0, 0, 200, 200), nullptr)};
    DragView* dragged = nullptr;
    DropTarget<CView>* a = nullptr;
    DropTarget<CViewContainer>* p = nullptr;
    DropTarget<CView>* refusing = nullptr;
    Target<CViewContainer>* q = nullptr;
    DropTarget<CView>* inner = nullptr;
};

TEST_F(DragAndDrop, StartsBeyondTwoPixelsWithTheSameButtons) {
    // Exactly 2 pixels is not enough, and the direction does not matter.
    const struct {
        double dx;
        bool starts;
    } cases[] = {{2.0, false}, {2.1, true}, {-2.1, true}, {1.0, false}};
    for (const auto& c : cases) {
        log.clear();
        press(20, 20);
        move(20 + c.dx, 20);
        EXPECT_EQ(dragged->isDragging(), c.starts) << c.dx;
        // The button is released even when no drag began, so the next case starts with a fresh
        // press.
        release(20 + c.dx, 20);
    }
    log.clear();
    press(20, 20);
    move(21, 20, kLButton | kRButton);  // a second button before the threshold
    // 10 pixels are well past the threshold, so only the change of buttons can have stopped the
    // drag.
    move(30, 20, kLButton | kRButton);
    EXPECT_FALSE(dragged->isDragging());
    EXPECT_EQ(log, (Log{"finished"})) << "the frame got the release at the press, and the press ended";
    CPoint where(20, 20);
    EXPECT_EQ(dragged->onDragMouseDown(where, kMButton), kMouseEventNotHandled)
        << "the middle button alone drags nothing";
}

TEST_F(DragAndDrop, TargetsEnterMoveAndLeave) {
    startDragging();
    move(110, 20);
    move(111, 20);
    move(112, 20);
    // The first move gives only an enter. Each later move over the same target gives a move
    // followed by another enter, so three moves make 1 + 2 + 2 = 5 entries.
    EXPECT_EQ(log, (Log{"A.enter", "A.move", "A.enter", "A.move", "A.enter"}));
    log.clear();
    move(115, 115);  // over B, which refuses: its parent P takes the drag
    // The old target is left before the new one is entered.
    EXPECT_EQ(log, (Log{"A.leave", "P.enter"}));
    log.clear();
    move(20, 20);  // over the dragged view itself
    EXPECT_EQ(log, (Log{"P.leave"}));
    log.clear();
    move(5, 195);  // nothing that takes drops
    // The target was already left on the previous move, so no second leave is sent.
    EXPECT_TRUE(log.empty());
    EXPECT_EQ(dragged->getCurrentTarget(), nullptr);
}

TEST_F(DragAndDrop, DropClimbsToAnyAncestorThatTakesIt) {
    startDragging();
    // C covers (20, 110) to (40, 130) in the frame, so the point is over C with Q as its parent.
    move(25, 115);
    EXPECT_EQ(log, (Log{"C.enter"}));
    log.clear();
    release(25, 115);
    // endDrag comes before the drop is offered and dragFinished after it. C refuses and Q takes
    // it; both get the point in frame coordinates, not in their own.
    EXPECT_EQ(log, (Log{"end", "C.drop(25,115)", "Q.drop(25,115)", "finished"}));
    EXPECT_EQ(dragged->getCurrentTarget(), nullptr);
}

TEST_F(DragAndDrop, KeysAreSwallowedWhileDraggingWithTheHook) {
    dragged->hook = true;
    // The focus view handles no keys, so a result of 1 can only come from the drag.
    auto* focus = new DropTarget<CView>("F", CRect(150, 150, 160, 160), log);
    frame->addView(focus);
    frame->setFocusView(focus);
    startDragging();
    VstKeyCode key{'k', 0, 0};
    EXPECT_EQ(frame->onKeyDown(key), 1);
    release(50, 50);
    EXPECT_EQ(frame->onKeyDown(key), -1) << "after the drag the key goes on";
}

TEST_F(DragAndDrop, TargetRemovedDuringTheDragIsStillAliveWhenItLeaves) {
    // Set before the drag starts, because the box is asked for at that moment.
    dragged->wantsBox = true;
    startDragging();
    Halvern::DragBox* box = dragged->getShownDragBox();
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->getText(), "box");
    // The drag began at (23, 20), so the 30 x 10 box reaches to (53, 30).
    EXPECT_EQ(box->getViewSize(), CRect(23, 20, 53, 30));
    move(110, 20);
    frame->removeView(a, true);  // the frame lets go of the target mid-drag
    frame->removeView(box, true);  // and of the drag box
    // There is no A.freed yet: the drag holds its own reference to the target.
    EXPECT_EQ(log, (Log{"A.enter"}));
    move(5, 195);
    // The target gets its leave while still alive and is freed right after, so a must not be used
    // from here on.
    EXPECT_EQ(log, (Log{"A.enter", "A.leave", "A.freed"}));
    EXPECT_EQ(box->getViewSize().getTopLeft(), CPoint(5, 195)) << "the held box still follows";
    release(5, 195);
    // The box may be gone after the release, so the view is asked instead of using the old
    // pointer.
    EXPECT_EQ(dragged->getShownDragBox(), nullptr);
}

} // namespace
} // namespace zorv::test::ZORV_TEST_FILE
