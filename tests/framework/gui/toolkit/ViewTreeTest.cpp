// The view tree: parent-relative geometry, look-up of views under a point, adding and removing
// (with reference counts), the size-changed message, autosizing and the container background.
#include <gtest/gtest.h>

#include "framework/gui/toolkit/COffscreenContext.h"
#include "tests/framework/gui/toolkit/GuiTestSupport.h"
#include "tests/framework/gui/toolkit/ViewTestSupport.h"

namespace {

using namespace zorv::gui;
using zorv::test::addTo;
using zorv::test::EventLog;
using zorv::test::pixelAt;
using zorv::test::RecordingContainer;
using zorv::test::RecordingView;

// A chain of nested views: the frame holds A, A holds B, B holds V. The log is declared first
// because the views keep a reference to it, so it is built before them and destroyed after them.
// The destructor closes the frame while the log still exists.
struct Tree {
    EventLog log;
    SharedPointer<CFrame> frame{new CFrame(CRect(0, 0, 200, 200), nullptr)};
    RecordingContainer* a = addTo<RecordingContainer>(*frame, "A", CRect(10, 20, 110, 120), log);
    RecordingContainer* b = addTo<RecordingContainer>(*a, "B", CRect(5, 5, 55, 55), log);
    RecordingView* v = addTo<RecordingView>(*b, "V", CRect(3, 4, 13, 14), log);
    ~Tree() { frame->close(); }
};

TEST(ViewTree, RectsAndPointsAreParentRelative) {
    Tree t;
    EXPECT_EQ(t.v->getFrame(), t.frame.get());
    EXPECT_EQ(t.v->getParentView(), t.b);
    // A view's points are in its parent's coordinates, so only the offsets of B and A are added: 3
    // + 5 + 10 = 18 and 4 + 5 + 20 = 29.
    CPoint p(3, 4);  // V's corner, in B's coordinates
    EXPECT_EQ(t.v->localToFrame(p), CPoint(18, 29));
    // localToFrame changed p itself to (18, 29); this call starts from there and must lead back to
    // (3, 4).
    EXPECT_EQ(t.v->frameToLocal(p), CPoint(3, 4));
    // For a container its own offset counts too: 0 + 5 + 10 = 15 and 0 + 5 + 20 = 25.
    CPoint origin(0, 0);  // a container's own coordinates
    EXPECT_EQ(t.b->localToFrame(origin), CPoint(15, 25));
    // The frame is the root, so there is no offset to add.
    CPoint frameOrigin(7, 7);
    EXPECT_EQ(t.frame->localToFrame(frameOrigin), CPoint(7, 7));
}

TEST(ViewTree, GetViewAtFindsTheTopmostViewUnderAPoint) {
    EventLog log;
    SharedPointer<CFrame> frame(new CFrame(CRect(0, 0, 200, 200), nullptr));
    auto* a = addTo<RecordingContainer>(*frame, "A", CRect(10, 10, 110, 110), log);
    auto* x = addTo<RecordingView>(*a, "X", CRect(0, 0, 20, 20), log);
    auto* y = addTo<RecordingView>(*a, "Y", CRect(10, 10, 30, 30), log);
    // Y stays visible but takes no mouse, so a search for mouse-enabled views must look through
    // it.
    y->setMouseEnabled(false);
    auto* hidden = addTo<RecordingView>(*a, "H", CRect(50, 50, 60, 60), log);
    hidden->setVisible(false);
    auto* z = addTo<RecordingView>(*frame, "Z", CRect(150, 150, 190, 190), log);
    struct Case {
        CPoint where;
        bool deep, mouseEnabledOnly;
        CView* expected;
    };
    // Subtract A's offset of 10 to follow the cases. Frame point 25 is 15 in A, where X and Y
    // overlap: Y was added later and lies on top, but with enabled views only the answer is X.
    // Point 35 is 25 in A, where only Y lies, so the enabled search falls back to A. Point 65 is
    // 55 in A and hits the hidden H, which is skipped. Where no child lies, the answer is null and
    // not the frame.
    const Case cases[] = {
        {{15, 15}, false, false, a}, {{15, 15}, true, false, x},    {{25, 25}, true, false, y},
        {{25, 25}, true, true, x},   {{35, 35}, true, false, y},    {{35, 35}, true, true, a},
        {{65, 65}, true, false, a},  {{160, 160}, true, false, z},  {{195, 5}, true, false, nullptr},
        {{110, 110}, true, false, nullptr},  // right and bottom edges lie outside
    };
    for (const auto& c : cases)
        EXPECT_EQ(frame->getViewAt(c.where, c.deep, c.mouseEnabledOnly), c.expected)
            << c.where.x << "," << c.where.y << " deep " << c.deep << " enabled only " << c.mouseEnabledOnly;
    frame->close();
}

TEST(ViewTree, AddingAndRemovingViewsKeepsReferencesRight) {
    EventLog log;
    // The three views share this counter, so it tells how many have been deleted so far.
    int destroyed = 0;
    SharedPointer<CFrame> frame(new CFrame(CRect(0, 0, 100, 100), nullptr));
    auto* first = new RecordingView("first", CRect(0, 0, 10, 10), log, &destroyed);
    EXPECT_EQ(first->getNbReference(), 1);
    ASSERT_TRUE(frame->addView(first));
    EXPECT_EQ(first->getNbReference(), 1) << "the frame took over the creation reference";
    EXPECT_FALSE(frame->addView(first)) << "already attached";
    EXPECT_FALSE(frame->addView(nullptr));
    auto* second = new RecordingView("second", CRect(0, 0, 10, 10), log, &destroyed);
    ASSERT_TRUE(frame->addView(second, first));  // below the first
    auto* third = new RecordingView("third", CRect(0, 0, 10, 10), log, &destroyed);
    // The extra arguments set the mouseable area and the mouse-enabled flag, which are checked
    // below.
    ASSERT_TRUE(frame->addView(third, CRect(2, 2, 4, 4), false));
    // Index 0 is the bottom of the stack: second was inserted before first, and third went to the
    // end.
    EXPECT_EQ(frame->getView(0), second);
    EXPECT_EQ(frame->getView(1), first);
    EXPECT_EQ(frame->getView(2), third);
    EXPECT_EQ(third->getMouseableArea(), CRect(2, 2, 4, 4));
    EXPECT_FALSE(third->getMouseEnabled());

    // With false the frame does not release its reference but leaves it to the caller, so the
    // count stays 1 and the view lives on until the forget below.
    EXPECT_TRUE(frame->removeView(first, false));
    EXPECT_EQ(first->getNbReference(), 1);
    EXPECT_FALSE(first->isAttached());
    EXPECT_EQ(first->getFrame(), nullptr);
    EXPECT_FALSE(frame->removeView(first)) << "not a child any more";
    first->forget();
    EXPECT_EQ(destroyed, 1);

    // With true the reference is released, which deletes the view at once; second must not be used
    // from here on.
    EXPECT_TRUE(frame->removeView(second, true));
    EXPECT_EQ(destroyed, 2);
    frame->close();  // removes and releases the rest
    EXPECT_EQ(destroyed, 3);
}

TEST(ViewTree, SizeToFitKeepsTheMarginsEven) {
    EventLog log;
    auto container = zorv::gui::makeOwned<RecordingContainer>("P", CRect(10, 10, 500, 500), log);
    EXPECT_FALSE(container->sizeToFit()) << "no children";
    addTo<RecordingView>(*container, "A", CRect(5, 8, 40, 30), log);
    addTo<RecordingView>(*container, "B", CRect(20, 20, 60, 50), log);
    addTo<RecordingView>(*container, "H", CRect(0, 0, 300, 300), log)->setVisible(false);
    EXPECT_TRUE(container->sizeToFit());
    // The visible children reach right to 60 and down to 50, and start at 5 and 8. These left and
    // top margins are repeated on the far sides: 60 + 5 = 65 wide and 50 + 8 = 58 high, from an
    // unchanged origin. The hidden H, 300 by 300, does not count.
    EXPECT_EQ(container->getViewSize(), CRect(10, 10, 10 + 60 + 5, 10 + 50 + 8));
    EXPECT_EQ(container->getMouseableArea(), container->getViewSize());
}

TEST(ViewTree, SizeChangesTellTheParentOnlyWhenTheSizeChanges) {
    EventLog log;
    auto parent = zorv::gui::makeOwned<RecordingContainer>("P", CRect(0, 0, 100, 100), log);
    auto* child = addTo<RecordingView>(*parent, "C", CRect(0, 0, 10, 10), log);
    // Setting the rectangle the child already has sends nothing.
    child->setViewSize(CRect(0, 0, 10, 10));
    EXPECT_EQ(parent->sizeMessages, 0);
    // The child moves and also grows from 10 by 10 to 10 by 15, which gives one message.
    child->setViewSize(CRect(5, 5, 15, 20));
    EXPECT_EQ(parent->sizeMessages, 1);
    EXPECT_EQ(child->getMouseableArea(), CRect(5, 5, 15, 20)) << "an area equal to the size moves along";
    child->setMouseableArea(CRect(6, 6, 8, 8));
    // The height goes back from 15 to 10, hence the second message, but the mouseable area no
    // longer equals the view's rectangle and so is left alone.
    child->setViewSize(CRect(0, 0, 10, 10));
    EXPECT_EQ(child->getMouseableArea(), CRect(6, 6, 8, 8)) << "an area set apart stays";
    EXPECT_EQ(parent->sizeMessages, 2);
}

TEST(ViewTree, AutosizeFlagsMoveAndStretchChildren) {
    struct Case {
        int32_t flags;
        CRect expected;
    };
    // The parent grows from 100 by 100 to 150 by 120, so by 50 and 20. Right alone moves the
    // child: 10 and 30 become 60 and 80. Left with right pins the left edge and moves the right
    // one, so the child stretches to 10 and 80. The vertical flags do the same with 20. Left or
    // top alone gives the same result as no flag.
    const Case cases[] = {
        {kAutosizeNone, {10, 10, 30, 30}},
        {kAutosizeLeft, {10, 10, 30, 30}},
        {kAutosizeRight, {60, 10, 80, 30}},
        {kAutosizeLeft | kAutosizeRight, {10, 10, 80, 30}},
        {kAutosizeTop, {10, 10, 30, 30}},
        {kAutosizeBottom, {10, 30, 30, 50}},
        {kAutosizeTop | kAutosizeBottom, {10, 10, 30, 50}},
        {kAutosizeAll, {10, 10, 80, 50}},
    };
    // With autosizing switched off in the container, the child must keep its rectangle whatever
    // its flags say.
    for (const bool enabled : {true, false}) {
        for (const auto& c : cases) {
            EventLog log;
            auto container = zorv::gui::makeOwned<RecordingContainer>("P", CRect(0, 0, 100, 100), log);
            container->setAutosizingEnabled(enabled);
            auto* child = addTo<RecordingView>(*container, "C", CRect(10, 10, 30, 30), log);
            // The flags must be in place before the parent is resized, since that is when they are
            // applied.
            child->setAutosizeFlags(c.flags);
            container->setViewSize(CRect(0, 0, 150, 120));
            EXPECT_EQ(child->getViewSize(), enabled ? c.expected : CRect(10, 10, 30, 30)) << c.flags << " " << enabled;
            // The area started equal to the child's rectangle, so it follows the new one.
            if (enabled) {
                EXPECT_EQ(child->getMouseableArea(), c.expected) << c.flags;
            }
        }
    }
}

TEST(ViewTree, BackgroundColourFollowsOpacityThenTheBitmapAtItsOffset) {
    struct Case {
        bool transparentView;
        CColor color;
        bool drawn;
    };
    const Case cases[] = {
        {false, kRedCColor, true},
        {true, kRedCColor, false},  // an opaque colour on a transparent view is skipped
        {true, CColor(255, 0, 0, 128), true},
        {false, CColor(255, 0, 0, 128), true},
    };
    for (const auto& c : cases) {
        EventLog log;
        SharedPointer<CFrame> frame(new CFrame(CRect(0, 0, 20, 20), nullptr));
        auto* container = addTo<RecordingContainer>(*frame, "P", CRect(5, 5, 15, 15), log);
        container->setTransparency(c.transparentView);
        container->setBackgroundColor(c.color);
        auto context = COffscreenContext::create(frame.get(), 20, 20);
        // A white ground makes any background visible: red at half alpha over white still gives a
        // colour other than white.
        context->setFillColor(kWhiteCColor);
        context->drawRect(CRect(0, 0, 20, 20), kDrawFilled);
        frame->render(context.get(), CRect(0, 0, 20, 20));
        // Drawing is ended before the bitmap is read.
        context->endDraw();
        // The container covers 5 to 15 both ways, so (8, 8) is inside it and (4, 4) lies just
        // outside its corner.
        const CColor inside = pixelAt(*context->getBitmap(), 8, 8);
        EXPECT_EQ(inside != kWhiteCColor, c.drawn) << "transparent " << c.transparentView << " alpha " << int(c.color.alpha);
        EXPECT_EQ(pixelAt(*context->getBitmap(), 4, 4), kWhiteCColor) << "drawn outside the container";
        frame->close();
    }

    // The bitmap over the colour, from the background offset: rows 4-7 of a red/green/blue strip.
    EventLog log;
    SharedPointer<CFrame> frame(new CFrame(CRect(0, 0, 20, 20), nullptr));
    auto* container = addTo<RecordingContainer>(*frame, "P", CRect(5, 5, 9, 9), log);
    // Black lies beneath the bitmap, so green pixels later prove that the bitmap was drawn last.
    container->setBackgroundColor(kBlackCColor);
    auto strip = makeOwned<CBitmap>(4, 12);
    {
        CDrawContext c(strip->getImage());
        const CColor colors[] = {kRedCColor, kGreenCColor, kBlueCColor};
        for (int k = 0; k < 3; ++k) {
            c.setFillColor(colors[k]);
            // Bands four rows high: red in rows 0 to 3, green in 4 to 7, blue in 8 to 11.
            c.drawRect(CRect(0, 4.0 * k, 4, 4.0 * k + 4), kDrawFilled);
        }
    }
    container->setBackground(strip.get());
    // The offset brings row 4 of the strip to the container's top edge. The container is 4 high,
    // so it shows just the green band.
    container->setBackgroundOffset(CPoint(0, 4));
    auto context = COffscreenContext::create(frame.get(), 20, 20);
    frame->render(context.get(), CRect(0, 0, 20, 20));
    context->endDraw();
    // (5, 5) and (8, 8) are the container's first and last pixels. (9, 9) is just beyond it, and
    // as this context was not filled beforehand, it must still have alpha 0.
    EXPECT_EQ(pixelAt(*context->getBitmap(), 5, 5), kGreenCColor);
    EXPECT_EQ(pixelAt(*context->getBitmap(), 8, 8), kGreenCColor);
    EXPECT_EQ(pixelAt(*context->getBitmap(), 9, 9).alpha, 0);
    frame->close();
}

} // namespace
