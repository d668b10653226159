// Layout strategies on plain containers: the grid's cells, rounding, spacing, paddings and
// switches; the table's growing cell and style; the constraint types, propagation through
// cycles, removed and destroyed views (with the references the strategy holds).
#include <gtest/gtest.h>

#include <vector>

#include "framework/gui/ConstraintLayoutStrategy.h"
#include "framework/gui/GridLayoutStrategy.h"
#include "framework/gui/TableLayoutStrategy.h"
#include "tests/framework/gui/SkinFixture.h"

namespace {

using namespace Halvern;
using zorv::gui::CView;
using zorv::gui::CViewContainer;
using zorv::gui::makeOwned;
using zorv::gui::SharedPointer;

// A container that reports additions to its strategy, like the strategy container does.
template <typename Strategy>
struct Laid {
    // The strategy gets a raw pointer to the container, so the member order matters: the container
    // is built before the strategy and destroyed after it.
    explicit Laid(const CRect& size) : container(makeOwned<CViewContainer>(size)), strategy(container.get()) {}
    // The plain container does not tell the strategy about new views, so `viewAdded` is called by
    // hand once the view is a child. The container takes over the creator's reference, and the
    // returned pointer is valid only while the view stays in the container or is held elsewhere.
    CView* add(const CRect& rect) {
        auto* view = new CView(rect);
        container->addView(view);
        strategy.viewAdded(view);
        return view;
    }
    SharedPointer<CViewContainer> container;
    Strategy strategy;
};

// A 100 x 60 container gives two columns of 50 and a cell height of 30. A 20 x 10 view is centred
// at ((50 - 20) / 2, (30 - 10) / 2) = (15, 10). The third view wraps to the next row, and the
// fifth lands at y = 60 + 10 = 70, below the container: rows are not limited by its height.
TEST(GridLayoutStrategy, DefaultCellsOfHalfTheContainer) {
    Laid<GridLayoutStrategy> grid(CRect(0, 0, 100, 60));
    EXPECT_EQ(grid.strategy.getCellWidth(), 50);
    EXPECT_EQ(grid.strategy.getCellHeight(), 30);
    std::vector<CPoint> corners;
    for (int i = 0; i < 5; ++i)
        corners.push_back(grid.add(CRect(0, 0, 20, 10))->getViewSize().getTopLeft());
    EXPECT_EQ(corners, (std::vector<CPoint>{{15, 10}, {65, 10}, {15, 40}, {65, 40}, {15, 70}}));
    CView* first = grid.container->getView(0);
    EXPECT_EQ(first->getMouseableArea(), first->getViewSize());

    // The cell size is fixed before this resize. Halving the new size instead would give cells of
    // 150 x 150 and put the first view at (65, 70).
    grid.container->setViewSize(CRect(0, 0, 300, 300));  // nothing is laid out again
    grid.strategy.layout(grid.container.get());
    EXPECT_EQ(first->getViewSize(), CRect(15, 10, 35, 20));
}

TEST(GridLayoutStrategy, CentredEdgesRoundUp) {
    Laid<GridLayoutStrategy> grid(CRect(0, 0, 100, 60));
    EXPECT_EQ(grid.add(CRect(0, 0, 21, 11))->getViewSize(), CRect(15, 10, 36, 21));
}

TEST(GridLayoutStrategy, SetGridDividesLessTheSpacing) {
    for (double width : {100.0, 101.0}) {
        Laid<GridLayoutStrategy> grid(CRect(0, 0, width, 40));
        // The spacing must be set before `setGrid`, which subtracts the gaps between the columns:
        // (100 - 2 * 5) / 3 = 30. For a width of 101 the result, 30.33, is cut to 30 as well.
        grid.strategy.setSpacing(5, 0);
        grid.strategy.setGrid(3, 1);
        EXPECT_EQ(grid.strategy.getCellWidth(), 30) << width;
        EXPECT_EQ(grid.strategy.getCellHeight(), 40);
        grid.add(CRect(0, 0, 10, 10));
        // Cell 1 starts after one cell and one gap, 30 + 5 = 35, and centring adds (30 - 10) / 2 =
        // 10.
        EXPECT_EQ(grid.add(CRect(0, 0, 10, 10))->getViewSize().left, 45);  // cell 1 starts at 35
    }
}

TEST(GridLayoutStrategy, PaddingsInsetEveryCell) {
    Laid<GridLayoutStrategy> grid(CRect(0, 0, 100, 60));
    grid.strategy.setMargins(2, 2, 2, 2);
    // Cell (1, 1) covers (50, 30, 100, 60) before the margins take 2 from each side.
    EXPECT_EQ(grid.strategy.getCellRect(1, 1), CRect(52, 32, 98, 58));
    // The first argument is the left margin. It moves the centre of the first cell from 25 to 30,
    // so a view 20 wide starts at 20.
    grid.strategy.setMargins(10, 0, 0, 0);
    EXPECT_EQ(grid.add(CRect(0, 0, 20, 10))->getViewSize(), CRect(20, 10, 40, 20));  // centred in 10..50
}

TEST(GridLayoutStrategy, OriginCellSizeAndCurrentCell) {
    Laid<GridLayoutStrategy> grid(CRect(0, 0, 100, 60));
    grid.strategy.setOrigin(5, 7);
    // A height of 0 keeps the current one, so the cells become 40 x 30. Column 1, row 2 then
    // starts at (5 + 40, 7 + 2 * 30) = (45, 67).
    grid.strategy.setCellSize(40, 0);
    grid.strategy.setCurrentCell(1, 2);
    EXPECT_EQ(grid.strategy.getCellRect(1, 2), CRect(45, 67, 85, 97));
    EXPECT_EQ(grid.add(CRect(0, 0, 20, 10))->getViewSize(), CRect(55, 77, 75, 87));
    // The view took column 1, the last of two, so the current cell wraps to column 0 of row 3.
    EXPECT_EQ(grid.strategy.getCurrentColumn(), 0);
    EXPECT_EQ(grid.strategy.getCurrentRow(), 3);
}

// A disabled strategy neither moves the view nor uses up a cell: the first view added after
// enabling still gets cell 0.
TEST(GridLayoutStrategy, DisabledPlacesNothing) {
    Laid<GridLayoutStrategy> grid(CRect(0, 0, 100, 60));
    grid.strategy.setEnabled(false);
    EXPECT_EQ(grid.add(CRect(3, 4, 13, 14))->getViewSize(), CRect(3, 4, 13, 14));
    EXPECT_EQ(grid.strategy.getCurrentColumn(), 0);
    grid.strategy.setEnabled(true);
    EXPECT_EQ(grid.add(CRect(0, 0, 20, 10))->getViewSize().getTopLeft(), CPoint(15, 10));
}

// With no advance set, the views share one cell, and each is centred in the cell as it stands
// after growing. The third view, 4 x 4, finds it at 20 x 30 and goes to ((20 - 4) / 2, (30 - 4) /
// 2) = (8, 13); the cell does not shrink to fit it.
TEST(TableLayoutStrategy, OneCellThatOnlyGrows) {
    Laid<TableLayoutStrategy> table(CRect(0, 0, 200, 200));
    EXPECT_EQ(table.add(CRect(0, 0, 20, 10))->getViewSize(), CRect(0, 0, 20, 10));
    EXPECT_EQ(table.add(CRect(0, 0, 10, 30))->getViewSize(), CRect(5, 0, 15, 30));  // cell 20 x 30
    EXPECT_EQ(table.add(CRect(0, 0, 4, 4))->getViewSize(), CRect(8, 13, 12, 17));
    EXPECT_EQ(table.strategy.getCell(), CRect(0, 0, 20, 30));
}

TEST(TableLayoutStrategy, AdvancesAndMinimumSizes) {
    Laid<TableLayoutStrategy> table(CRect(0, 0, 200, 200));
    // The 5 is the horizontal gap, not part of the position. The first cell is (10, 10, 40, 30),
    // and the next one starts at 10 + 30 + 5 = 45.
    table.strategy.moveTo(CPoint(10, 10), 5);
    table.strategy.setMinWidth(30);
    table.strategy.setMinHeight(20);
    table.strategy.setAdvance(true, false);
    EXPECT_EQ(table.add(CRect(0, 0, 10, 10))->getViewSize(), CRect(20, 15, 30, 25));
    // The 40 wide view fills its grown cell, so its left edge is the cell's. The advance uses the
    // grown width, 45 + 40 + 5 = 90, and the new cell falls back to the minimum width of 30.
    EXPECT_EQ(table.add(CRect(0, 0, 40, 10))->getViewSize(), CRect(45, 15, 85, 25));  // cell at 45, grows to 40
    table.strategy.setAdvance(false, true);
    table.strategy.setVerticalSpace(2);
    // Only the vertical advance is on now: x stays at 90 and y moves by the cell height and the
    // gap, 10 + 20 + 2 = 32.
    table.add(CRect(0, 0, 10, 10));
    EXPECT_EQ(table.strategy.getCell(), CRect(90, 32, 120, 52));
    // The argument is added to the current x, 90 - 75 = 15, and the row moves down by 20 + 2 to
    // 54.
    table.strategy.nextRow(-75);
    EXPECT_EQ(table.strategy.getCell(), CRect(15, 54, 45, 74));
}

class TableStyle : public zorv::test::SkinFixture {};

TEST_F(TableStyle, ReadsPositionGapFitAndMinimumSize) {
    temp.write("skin/table.properties",
               "Row.position=[4, 6]\nRow.hspace=3\nRow.minWidth=25\nRow.minHeight=12\n"
               "Named.Row.position=[0, 1]\nNamed.Row.expandCells=true\n");
    GuiProperties sheet;
    Laid<TableLayoutStrategy> table(CRect(0, 0, 200, 200));
    // The last argument shifts the position read from the sheet to the right: 4 + 10 = 14. The
    // minimum sizes then give the cell its far corner, (14 + 25, 6 + 12) = (39, 18).
    table.strategy.loadProperties(sheet, "Row", 10);
    EXPECT_EQ(table.strategy.getCell(), CRect(14, 6, 39, 18));
    EXPECT_EQ(table.strategy.getHorizontalSpace(), 3);
    EXPECT_TRUE(table.strategy.getFitCellToView());
    // The name goes in front of the style key, so the second load reads `Named.Row`. There
    // `expandCells=true` turns off fitting the cell to the view, which is on when the key is
    // absent.
    table.strategy.setName("Named");
    table.strategy.loadProperties(sheet, "Row", 0);
    EXPECT_EQ(table.strategy.getCell().getTopLeft(), CPoint(0, 1));
    EXPECT_FALSE(table.strategy.getFitCellToView());
}

// ---- Constraints ------------------------------------------------------------------------------

struct ConstraintCase {
    int32_t type;
    double value;
    CRect expected;
};

class ConstraintTypes : public ::testing::TestWithParam<ConstraintCase> {};

TEST_P(ConstraintTypes, ChangeTheTargetFromTheReference) {
    // R = (100, 50, 140, 80); T = (10, 20, 30, 60); spacings 3 and 5.
    Laid<ConstraintLayoutStrategy> laid(CRect(0, 0, 400, 400));
    // Adding the views while the strategy is disabled keeps their rectangles as written, so that
    // the constraint alone accounts for the result.
    laid.strategy.setEnabled(false);
    CView* reference = laid.add(CRect(100, 50, 140, 80));
    CView* target = laid.add(CRect(10, 20, 30, 60));
    laid.strategy.setEnabled(true);
    laid.strategy.setSpacing(3, 5);
    laid.strategy.addConstraint(target, reference, GetParam().type, GetParam().value);
    // `layout` takes the view that changed, not the one to move. It also answers true for types 17
    // and -1, which leave the target as it is.
    EXPECT_TRUE(laid.strategy.layout(reference));
    EXPECT_EQ(target->getViewSize(), GetParam().expected) << "type " << GetParam().type;
}

// Types 0 to 3 put the target beside the reference with the spacing, and the value is added in all
// four: type 0 gives left = 140 + 3 + 4 = 147, type 2 gives right = 100 - 3 + 4 = 101. Types 4 to
// 7 align equal edges without spacing; 5 and 7 subtract the value, right = 140 - 4 = 136. Type 8
// centres and ignores the value. Types 9 to 16 move one edge and leave the opposite one, so the
// rectangle may turn inside out, as in type 10 with left 144 and right 30. Type 15 uses the
// target's own right edge, 30 + 4.
INSTANTIATE_TEST_SUITE_P(
    ConstraintLayoutStrategy, ConstraintTypes,
    ::testing::Values(ConstraintCase{0, 4, CRect(147, 20, 167, 60)}, ConstraintCase{1, 4, CRect(10, 89, 30, 129)},
                      ConstraintCase{2, 4, CRect(81, 20, 101, 60)}, ConstraintCase{3, 4, CRect(10, 9, 30, 49)},
                      ConstraintCase{4, 4, CRect(104, 20, 124, 60)}, ConstraintCase{5, 4, CRect(116, 20, 136, 60)},
                      ConstraintCase{6, 4, CRect(10, 54, 30, 94)}, ConstraintCase{7, 4, CRect(10, 36, 30, 76)},
                      ConstraintCase{8, 4, CRect(110, 45, 130, 85)}, ConstraintCase{9, 4, CRect(10, 20, 104, 60)},
                      ConstraintCase{10, 4, CRect(144, 20, 30, 60)}, ConstraintCase{11, 4, CRect(10, 20, 30, 46)},
                      ConstraintCase{12, 4, CRect(10, 84, 30, 60)}, ConstraintCase{13, 4, CRect(10, 20, 144, 60)},
                      ConstraintCase{14, 4, CRect(10, 20, 30, 84)}, ConstraintCase{15, 4, CRect(34, 20, 30, 60)},
                      ConstraintCase{16, 4, CRect(10, 54, 30, 60)}, ConstraintCase{17, 4, CRect(10, 20, 30, 60)},
                      ConstraintCase{-1, 4, CRect(10, 20, 30, 60)}));

TEST(ConstraintLayoutStrategy, ChainsPropagateAndCyclesEnd) {
    Laid<ConstraintLayoutStrategy> laid(CRect(0, 0, 400, 400));
    laid.strategy.setEnabled(false);
    CView* a = laid.add(CRect(0, 0, 10, 10));
    CView* b = laid.add(CRect(50, 0, 60, 10));
    CView* c = laid.add(CRect(0, 50, 10, 60));
    laid.strategy.setEnabled(true);
    laid.strategy.addConstraint(b, a, 0, 2);  // b right of a
    laid.strategy.addConstraint(a, b, 2, -5); // a left of b: a cycle
    laid.strategy.addConstraint(c, b, 1, 0);  // c below b
    a->setViewSize(CRect(100, 100, 110, 110));
    // From a, b gets left = 110 + 2 = 112. The second constraint then sets a's right edge to 112 -
    // 5 = 107. That change does not run the first constraint again, which would pull b to 109. The
    // third puts c's top at b's bottom, 10.
    EXPECT_TRUE(laid.strategy.layout(a));
    EXPECT_EQ(b->getViewSize(), CRect(112, 0, 122, 10));
    EXPECT_EQ(a->getViewSize(), CRect(97, 100, 107, 110));  // moved once, then the cycle ends
    EXPECT_EQ(c->getViewSize(), CRect(0, 10, 10, 20));
    // The pass must leave each constraint with `active` set, including the two that form the
    // cycle.
    for (const auto& constraint : laid.strategy.getConstraints())
        EXPECT_TRUE(constraint.active);
}

TEST(ConstraintLayoutStrategy, ChainingConstrainsEachViewToThePreviousOne) {
    Laid<ConstraintLayoutStrategy> laid(CRect(0, 0, 400, 400));
    // From here on each added view gets a constraint of type 0 with value 1 to the view added
    // before it. The first view has no predecessor and keeps its place, so three views make two
    // constraints: b starts at 15 + 1 = 16 and c at 26 + 1 = 27.
    laid.strategy.setChaining(true, 0, 1);
    CView* a = laid.add(CRect(5, 5, 15, 15));
    CView* b = laid.add(CRect(0, 0, 10, 10));
    CView* c = laid.add(CRect(0, 0, 10, 10));
    EXPECT_EQ(b->getViewSize(), CRect(16, 0, 26, 10));
    EXPECT_EQ(c->getViewSize(), CRect(27, 0, 37, 10));
    EXPECT_EQ(laid.strategy.getLastView(), c);
    EXPECT_EQ(laid.strategy.getLastReference(), b);
    EXPECT_EQ(laid.strategy.getConstraints().size(), 2u);
    (void)a;
    laid.strategy.allViewsRemoved();
    EXPECT_TRUE(laid.strategy.getConstraints().empty());
    EXPECT_EQ(laid.strategy.getLastView(), nullptr);
}

TEST(ConstraintLayoutStrategy, RemovedReferenceCollapsesAndIsHeldUntilItComesBack) {
    Laid<ConstraintLayoutStrategy> laid(CRect(0, 0, 400, 400));
    laid.strategy.setEnabled(false);
    CView* reference = laid.add(CRect(100, 50, 140, 80));
    CView* target = laid.add(CRect(0, 0, 20, 10));
    laid.strategy.setEnabled(true);
    laid.strategy.setSpacing(3, 0);
    laid.strategy.addConstraint(target, reference, 0, 4);

    SharedPointer<CView> keep(reference);
    // The order matters: `viewRemoved` makes the strategy take its own reference before the
    // container gives up the one it owned. The count goes from 2 to 3 and back to 2.
    laid.strategy.viewRemoved(reference);
    laid.container->removeView(reference, true);
    EXPECT_TRUE(laid.strategy.isRemoved(reference));
    EXPECT_EQ(reference->getNbReference(), 2);  // ours and the strategy's
    // A removed reference counts as having no width, so its right edge falls on its left one: 100
    // + 3 + 4 = 107 instead of 140 + 3 + 4 = 147.
    EXPECT_EQ(target->getViewSize(), CRect(107, 0, 127, 10));  // left edge + sx + V

    laid.container->addView(reference);
    // `addView` takes over a reference rather than adding one, and the container's former one went
    // with the removal. `viewAdded` then drops the strategy's, so the count is 2 again.
    reference->remember();  // the container's
    laid.strategy.viewAdded(reference);
    EXPECT_FALSE(laid.strategy.isRemoved(reference));
    EXPECT_EQ(reference->getNbReference(), 2);  // ours and the container's
    EXPECT_EQ(target->getViewSize(), CRect(147, 0, 167, 10));
}

TEST(ConstraintLayoutStrategy, DestroyedViewsLeaveConstraintsAndChaining) {
    Laid<ConstraintLayoutStrategy> laid(CRect(0, 0, 400, 400));
    laid.strategy.setChaining(true, 1, 0);  // type 1 is the row-start type
    CView* a = laid.add(CRect(0, 0, 10, 10));
    CView* b = laid.add(CRect(0, 0, 10, 10));
    EXPECT_EQ(laid.strategy.getRowStart(), b);
    laid.strategy.viewRemoved(b);
    EXPECT_TRUE(laid.strategy.isRemoved(b));
    // The strategy must forget the view while it still exists; after the removal below, b may be
    // gone. Its constraint goes too, but the chaining still remembers a as the last reference
    // until a is destroyed as well.
    laid.strategy.viewDestroyed(b);
    laid.container->removeView(b, true);
    EXPECT_TRUE(laid.strategy.getConstraints().empty());
    EXPECT_EQ(laid.strategy.getLastView(), nullptr);
    EXPECT_EQ(laid.strategy.getRowStart(), nullptr);
    EXPECT_EQ(laid.strategy.getLastReference(), a);
    laid.strategy.viewDestroyed(a);
    EXPECT_EQ(laid.strategy.getLastReference(), nullptr);
}

TEST(ConstraintLayoutStrategy, StrategyReleasesTheViewsItStillHolds) {
    auto container = makeOwned<CViewContainer>(CRect(0, 0, 100, 100));
    auto view = makeOwned<CView>(CRect(0, 0, 10, 10));
    {
        // The inner scope ends the strategy's life while it still holds the removed view. Its
        // destructor must give that reference back, or the count would stay at 2 and the view
        // would leak.
        ConstraintLayoutStrategy strategy(container.get());
        strategy.addConstraint(view.get(), container.get(), 4, 0);
        strategy.viewRemoved(view.get());
        EXPECT_EQ(view->getNbReference(), 2);
    }
    EXPECT_EQ(view->getNbReference(), 1);
}

} // namespace
