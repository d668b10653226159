// Hooks of the container stack: hover notices, presses on empty parts, additions made while
// an addition runs, the empty panel-item factory and the swallowing script callbacks.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "engine/gui/panels/NamedContainer.h"
#include "engine/gui/panels/PanelItemFactory.h"
#include "engine/gui/panels/ScriptCallbacks.h"
#include "engine/script/ScriptHeap.h"
#include "framework/gui/GridLayoutStrategy.h"
#include "framework/gui/StrategyContainer.h"
#include "tests/framework/gui/BoxStyleFixture.h"

namespace {

using namespace zorv::gui;

using ContainerHooks = zorv::test::BoxStyleFixture;

constexpr char kHovering[] = "HookHovering";

class CountingContainer : public Halvern::NamedContainer<kHovering> {
public:
    using NamedContainer::NamedContainer;
    // Counts first and then forwards, so the container's own reaction to the hover change still
    // runs.
    void hoverChanged() override {
        ++notices;
        NamedContainer::hoverChanged();
    }
    int notices = 0;
};

TEST_F(ContainerHooks, EnteringTwiceNotifiesOnce) {
    useStyle("HookHovering.hasHover=true\n");
    auto container = makeOwned<CountingContainer>(CRect(0, 0, 20, 20));
    CPoint where(1, 1);
    container->onMouseEntered(where, 0);
    // The second entry finds the container already hovered, so no change is reported. The exits
    // work the same way, which makes 2 the total for four calls.
    container->onMouseEntered(where, 0);
    EXPECT_EQ(container->notices, 1);
    container->onMouseExited(where, 0);
    container->onMouseExited(where, 0);
    EXPECT_EQ(container->notices, 2);
}

constexpr char kBlocking[] = "HookBlocking";

class PressedView : public CView {
public:
    using CView::CView;
    // Claims the press, so one that got past the container in front would leave a trace in the
    // counter.
    CMouseEventResult onMouseDown(CPoint&, const CButtonState&) override {
        ++presses;
        return kMouseEventHandled;
    }
    int presses = 0;
};

TEST_F(ContainerHooks, PressOnAnEmptyContainerStopsThere) {
    useStyle("");
    auto parent = makeOwned<CViewContainer>(CRect(0, 0, 100, 100));
    // Added first and as large as the parent, this view lies under the container at (20, 20). The
    // raw pointers need no release here, because the parent takes over the views added to it.
    auto* behind = new PressedView(CRect(0, 0, 100, 100));
    parent->addView(behind);
    auto* container = new Halvern::NamedContainer<kBlocking>(CRect(10, 10, 60, 60));
    parent->addView(container);
    CPoint where(20, 20);
    // onMouseDown takes its point by reference and may change it, so the direct call gets a copy
    // and the parent is later given the untouched position.
    CPoint local = where;
    // The result claims the press without asking for the moves or the release that follow. The
    // parent therefore stops its search at this container and does not go on to the view behind
    // it.
    EXPECT_EQ(container->onMouseDown(local, kLButton), kMouseDownEventHandledButDontNeedMovedOrUpEvents);
    parent->onMouseDown(where, kLButton);
    EXPECT_EQ(behind->presses, 0);
}

constexpr char kGrid[] = "HookGrid";

using GridContainer = Halvern::StrategyContainer<Halvern::GridLayoutStrategy, Halvern::NamedContainer<kGrid>>;

// A child that adds another child to its container when it is attached.
class AddsOnAttach : public CView {
public:
    AddsOnAttach(const CRect& size, GridContainer* target, CView* extra) : CView(size), target(target), extra(extra) {}
    // The base class attaches first, so this view is already in place when it adds the extra
    // child. The nested addView then runs inside the container's own addView of this view, which
    // is the situation under test.
    bool attached(CView* parent) override {
        const bool result = CView::attached(parent);
        // The pointer is emptied as it is handed over, so attaching this view again does not add
        // the same child twice.
        if (extra != nullptr)
            target->addView(std::exchange(extra, nullptr));
        return result;
    }
    GridContainer* target;
    CView* extra;
};

TEST_F(ContainerHooks, AnAdditionDuringAnAdditionIsNotPlaced) {
    useStyle("");
    auto grid = makeOwned<GridContainer>(CRect(0, 0, 100, 100));
    auto* inner = new CView(CRect(3, 4, 13, 14));
    auto* outer = new AddsOnAttach(CRect(0, 0, 10, 10), grid.get(), inner);
    // This single call adds both children: attaching the outer one adds the inner one before
    // addView returns, so the count is 2 afterwards.
    ASSERT_TRUE(grid->addView(outer));
    EXPECT_EQ(grid->getNbViews(), 2);
    EXPECT_NE(outer->getViewSize(), CRect(0, 0, 10, 10)) << "the outer child is placed in a cell";
    // The inner child keeps the exact rectangle it was built with, which shows that the layout
    // step is skipped for an addition made while another is running.
    EXPECT_EQ(inner->getViewSize(), CRect(3, 4, 13, 14)) << "the inner one is added as it is";
    // The cast gives the null a view type so that the call picks the overload for a single view. A
    // null is refused with false.
    EXPECT_FALSE(grid->addView(static_cast<CView*>(nullptr)));
}

TEST(PanelItemFactory, MakesNothingForAnyType) {
    // The list mixes plausible names, an empty one and a capitalised one; each of them must give
    // null rather than a default item.
    for (const char* type : {"knob", "button", "", "Panel"})
        EXPECT_EQ(Halvern::createPanelItem(type), nullptr) << type;
    EXPECT_EQ(Halvern::getPanelItemFactory().size(), 0u);
    // Equal addresses show that every call returns the same factory object, not a fresh copy.
    EXPECT_EQ(&Halvern::getPanelItemFactory(), &Halvern::getPanelItemFactory());
}

// It carries no data, because the tests need only two distinct native addresses that scripts can
// tell apart.
struct Item {
    virtual ~Item() = default;
};

class ScriptCallbacks : public ::testing::Test {
protected:
    void SetUp() override {
        ctx = Dvk::createScriptHeap();
        ASSERT_NE(ctx, nullptr);
        // Pushing leaves the script object on top of the stack, and duk_put_global_string pops it
        // again as it stores it, so both pairs leave the stack as they found it.
        Dvk::pushScriptObject(ctx, &item);
        duk_put_global_string(ctx, "item");
        Dvk::pushScriptObject(ctx, &other);
        duk_put_global_string(ctx, "other");
        // The first three callbacks write to the log, one throws, and whenNumber exists but is not
        // callable. The drag callback compares with the global `other` to prove that it receives
        // the same script object and not a second wrapper.
        run("var log = [];"
            "item.whenAttached = function() { log.push('attached'); };"
            "item.whenText = function(t) { log.push('text ' + t); };"
            "item.whenDragEnter = function(i) { log.push(i === other ? 'other' : String(i)); };"
            "item.whenBroken = function() { throw new Error('broken'); };"
            "item.whenNumber = 3;");
    }
    // The script objects are cut off from the two items while the heap still exists, since both
    // calls need the context; destroying the heap comes last.
    void TearDown() override {
        Dvk::ScriptObjectRegistry::invalidateNativeObject(ctx, &item);
        Dvk::ScriptObjectRegistry::invalidateNativeObject(ctx, &other);
        Dvk::destroyScriptHeap(ctx);
    }
    // The assertion returns from this helper alone, so a caller carries on after a failed script,
    // though the test is still marked as failed.
    void run(const char* code) {
        const Dvk::ScriptEvalResult result = Dvk::evaluateScriptText(ctx, code, std::strlen(code));
        ASSERT_TRUE(result.ok) << result.text;
    }
    std::string log() {
        const char* code = "log.join(',')";
        return Dvk::evaluateScriptText(ctx, code, std::strlen(code)).text;
    }

    duk_context* ctx = nullptr;
    Item item;
    Item other;
};

TEST_F(ScriptCallbacks, FormsAndSwallowedFailures) {
    // The stack height is taken before the calls and compared after them. Successful, failing and
    // refused calls alike must leave nothing behind on the stack.
    const duk_idx_t height = duk_get_top(ctx);
    EXPECT_TRUE(Halvern::callScriptCallback(ctx, &item, "whenAttached"));
    EXPECT_TRUE(Halvern::callScriptCallback(ctx, &item, "whenText", std::string("hi")));
    EXPECT_TRUE(Halvern::callScriptCallback(ctx, &item, "whenDragEnter", &other));
    // A typed null selects the form that passes an object and reaches the script as null, which
    // String() logs as "null".
    EXPECT_TRUE(Halvern::callScriptCallback(ctx, &item, "whenDragEnter", static_cast<const Item*>(nullptr)));
    // Four ways to fail give the same false: no such member, a member that is no function, a
    // callback that throws, and no context at all. None of them lets an error out to the caller.
    EXPECT_FALSE(Halvern::callScriptCallback(ctx, &item, "whenMissing"));
    EXPECT_FALSE(Halvern::callScriptCallback(ctx, &item, "whenNumber"));
    EXPECT_FALSE(Halvern::callScriptCallback(ctx, &item, "whenBroken"));
    EXPECT_FALSE(Halvern::callScriptCallback(static_cast<duk_context*>(nullptr), &item, "whenAttached"));
    EXPECT_EQ(duk_get_top(ctx), height);
    // Only the four successful calls left an entry, in the order they were made.
    EXPECT_EQ(log(), "attached,text hi,other,null");
}

} // namespace
