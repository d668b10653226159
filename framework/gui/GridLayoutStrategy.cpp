/*
 * Places each added view in the current grid cell and then moves on to the next. Cell positions
 * are computed on demand from size, spacing, origin and padding, so changing these affects later
 * views only.
 */
#include "framework/gui/GridLayoutStrategy.h"

#include <cmath>

namespace Halvern {

using namespace zorv::gui;

GridLayoutStrategy::GridLayoutStrategy(CViewContainer* container)
    : ILayoutStrategy(container), cellWidth(std::trunc(container->getWidth() / 2)),
      cellHeight(std::trunc(container->getHeight() / 2)) {}

void GridLayoutStrategy::viewAdded(CView* view) {
    // While disabled, a view is neither placed nor given a cell, so the position does not advance.
    if (!enabled)
        return;
    place(view, centredIn(view->getViewSize(), getCellRect(currentColumn, currentRow)));
    nextCell();
}

CRect GridLayoutStrategy::getCellRect(int32_t column, int32_t row) const {
    // With cells 50 wide, spacing 4 and origin 10, column 2 starts at 2 * 54 + 10 = 118.
    const double x = column * (cellWidth + horizontalSpacing) + originX;
    const double y = row * (cellHeight + verticalSpacing) + originY;
    return CRect(x + paddingLeft, y + paddingTop, x + cellWidth - paddingRight, y + cellHeight - paddingBottom);
}

void GridLayoutStrategy::setGrid(int32_t columnCount, int32_t rowCount) {
    columns = columnCount;
    rows = rowCount;
    currentColumn = 0;
    currentRow = 0;
    // Uses the spacing in force now, so set it beforehand. A width of 310 with 3 columns and
    // spacing 5 gives (310 - 10) / 3 = 100.
    cellWidth = std::trunc((container->getWidth() - (columns - 1) * horizontalSpacing) / columns);
    cellHeight = std::trunc((container->getHeight() - (rows - 1) * verticalSpacing) / rows);
}

void GridLayoutStrategy::setMargins(double left, double top, double right, double bottom) {
    paddingLeft = left;
    paddingTop = top;
    paddingRight = right;
    paddingBottom = bottom;
}

void GridLayoutStrategy::setSpacing(double horizontal, double vertical) {
    horizontalSpacing = horizontal;
    verticalSpacing = vertical;
}

void GridLayoutStrategy::setOrigin(double x, double y) {
    originX = x;
    originY = y;
}

void GridLayoutStrategy::setCellSize(double width, double height) {
    if (width != 0)
        cellWidth = width;
    if (height != 0)
        cellHeight = height;
}

void GridLayoutStrategy::setCurrentCell(int32_t column, int32_t row) {
    currentColumn = column;
    currentRow = row;
}

void GridLayoutStrategy::nextCell() {
    // The wrap tests equality, so the current column must start below the column count.
    if (++currentColumn == columns) {
        currentColumn = 0;
        ++currentRow;
    }
}

} // namespace Halvern
