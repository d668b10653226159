// The script mouse observer: several observers of one item, a null item, missing methods, a
// null UI, forget(), and a UI destroyed while its observers live.
#include <gtest/gtest.h>

#include "engine/gui/panels/CustomMouseObserver.h"
#include "framework/gui/toolkit/CFrame.h"
#include "tests/engine/gui/panels/PanelFixture.h"

namespace {

using namespace zorv::gui;

// Feeds mouse moves to a frame and checks which script observers hear them. The fixture puts the
// root in the frame and a control at (100, 100), so a move to (105, 105) enters the control and
// one to (50, 50) leaves it. Observers are registered with the frame, whose count shows whether
// forget() or the end of the user interface has removed them. Callbacks append to a script log
// that is not emptied between moves, so each expected text includes the earlier calls.
class MouseObserver : public zorv::test::PanelFixture {
protected:
    void SetUp() override {
        PanelFixture::SetUp();
        initRoot("{}");
        frame = makeOwned<CFrame>(CRect(0, 0, 300, 300), nullptr);
        // The root and its mouse area must cover the frame, so that moves at the control's
        // position reach it.
        root->setViewSize(CRect(0, 0, 300, 300));
        root->setMouseableArea(CRect(0, 0, 300, 300));
        frame->addView(root);
        js("var target = new TestControl('Observed', -1); window.addView(target); target.x = 100; target.y = 100;"
           "var log = [];");
    }
    void TearDown() override {
        // A test may already have dropped the root. Otherwise it leaves the frame before the frame
        // is released, and the base fixture is torn down last.
        if (root != nullptr)
            frame->removeView(root, false);
        frame = nullptr;
        PanelFixture::TearDown();
    }
    void moveTo(double x, double y) {
        CPoint where(x, y);
        frame->onMouseMoved(where, 0);
    }

    SharedPointer<CFrame> frame;
};

TEST_F(MouseObserver, EveryObserverOfAnItemHearsTheMouse) {
    js("var a = new MouseObserver(window, target); var b = new MouseObserver(window, target);"
       "var none = new MouseObserver(window, null); var silent = new MouseObserver(window, target);"
       "a.whenEnter = function () { log.push('a in'); }; a.whenLeave = function () { log.push('a out'); };"
       "b.whenEnter = function () { log.push('b in'); }; b.whenLeave = function () { log.push('b out'); };"
       "none.whenEnter = function () { log.push('none in'); };");
    // The observer of a null item and the one without methods are registered as well, so the count
    // is 4 although two of them stay silent.
    EXPECT_EQ(frame->getNumMouseObservers(), 4u);
    moveTo(50, 50);
    EXPECT_EQ(js("log.join()"), "");
    moveTo(105, 105);
    EXPECT_EQ(js("log.join()"), "a in,b in") << "a null item never calls; a missing method is ignored";
    moveTo(50, 50);
    EXPECT_EQ(js("log.join()"), "a in,b in,a out,b out");
    js("a.forget(); b.forget(); none.forget(); silent.forget();");
    EXPECT_EQ(frame->getNumMouseObservers(), 0u);
}

TEST_F(MouseObserver, ForgetEndsTheObserverAndItsScriptObject) {
    // p forgets o from inside its own callback, while the frame is still telling its observers
    // about the move. The done flag limits this to the first entry, because a second o.forget()
    // would throw.
    js("var o = new MouseObserver(window, target); o.whenEnter = function () { log.push('in'); };"
       "var p = new MouseObserver(window, target), done = false;"
       "p.whenEnter = function () { if (!done) { done = true; o.forget(); } log.push('p in'); };");
    moveTo(105, 105);
    EXPECT_EQ(js("log.join()"), "in,p in");
    moveTo(50, 50);
    moveTo(105, 105);
    EXPECT_EQ(js("log.join()"), "in,p in,p in") << "an observer forgotten by another is not called";
    EXPECT_EQ(errorOf("o.forget()"), "ReferenceError: Invalid native object for 'this'");
    js("p.forget();");
    EXPECT_EQ(frame->getNumMouseObservers(), 0u);
}

TEST_F(MouseObserver, ConstructionChecksItsArguments) {
    EXPECT_EQ(errorOf("new MouseObserver(null, target)"),
              "Error: Native exception: MouseObserver needs the panel's user interface");
    EXPECT_EQ(errorOf("MouseObserver(window, target)"), "TypeError: Constructor must be called with new T().");
    EXPECT_EQ(errorOf("new MouseObserver(target, target)"), "TypeError: Argument 0: wrong type of native object");
    // A constructor that fails leaves no observer registered.
    EXPECT_EQ(frame->getNumMouseObservers(), 0u);
}

TEST_F(MouseObserver, ObserversOfADestroyedUiAreNeverCalled) {
    js("var o = new MouseObserver(window, target); o.whenEnter = function () { log.push('in'); };");
    frame->removeView(root, false);
    // Dropping the root takes its observer out of the frame, but the script object outlives it:
    // forget() still works once, and the second call finds no native object.
    dropRoot();
    EXPECT_EQ(frame->getNumMouseObservers(), 0u);
    moveTo(105, 105);
    EXPECT_EQ(js("log.join()"), "");
    js("o.forget();");
    EXPECT_EQ(errorOf("o.forget()"), "ReferenceError: Invalid native object for 'this'");
}

} // namespace
