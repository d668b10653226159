/*
 * Moves one rectangle, the cell, across the container and centres each added child in it.
 * viewAdded sizes the cell, places the child and then advances, while the other methods set the
 * position, size and spacing that the next child will meet. All of them work on the same cell, so
 * a change affects later children and leaves placed ones where they are.
 */
#include "framework/gui/TableLayoutStrategy.h"

#include "framework/gui/GuiProperties.h"

namespace Halvern {

using namespace zorv::gui;

void TableLayoutStrategy::setCellSize(double width, double height) {
    cell.right = cell.left + width;
    cell.bottom = cell.top + height;
}

// The child's size is applied first and the minimum last, so the minimum wins: in fit mode with
// minWidth 30, a child 20 wide gets a cell 30 wide.
void TableLayoutStrategy::viewAdded(CView* view) {
    if (!enabled)
        return;
    const double w = view->getWidth();
    const double h = view->getHeight();
    if (w > cell.getWidth() || fitCellToView)
        cell.right = cell.left + w;
    if (h > cell.getHeight() || fitCellToView)
        cell.bottom = cell.top + h;
    if (minWidth > cell.getWidth())
        cell.right = cell.left + minWidth;
    if (minHeight > cell.getHeight())
        cell.bottom = cell.top + minHeight;
    place(view, centredIn(view->getViewSize(), cell));
    // Horizontal advance wins when both flags are set. It keeps the cell's size for the next
    // child, whereas vertical advance starts again from the minimum size.
    if (advanceHorizontally) {
        nextColumn();
    } else if (advanceVertically) {
        cell.top += cell.getHeight() + verticalSpace;
        setCellSize(minWidth, minHeight);
    }
}

void TableLayoutStrategy::loadProperties(const std::string& cls, double xOffset) {
    loadProperties(*GuiProperties::instance(), cls, xOffset);
}

void TableLayoutStrategy::loadProperties(GuiProperties& sheet, const std::string& cls, double xOffset) {
    const std::string styleClass = name.empty() ? cls : name + "." + cls;
    const CPoint position = sheet.getPoint(styleClass, "position", CPoint(0, 0));
    const double width = cell.getWidth();
    const double height = cell.getHeight();
    cell.left = position.x + xOffset;
    cell.top = position.y;
    setCellSize(width, height);
    horizontalSpace = sheet.getInt(styleClass, "hspace", 0);
    fitCellToView = !sheet.getBool(styleClass, "expandCells", false);
    setMinWidth(sheet.getInt(styleClass, "minWidth", 0));
    setMinHeight(sheet.getInt(styleClass, "minHeight", 0));
    // The two setters above only enlarge the cell; this call also shrinks a larger one to the
    // minimum.
    setCellSize(minWidth, minHeight);
}

void TableLayoutStrategy::reset(double x) {
    cell = CRect(x, 0, 0, 0);
}

void TableLayoutStrategy::setMinWidth(double width) {
    minWidth = width;
    if (width > cell.getWidth())
        cell.right = cell.left + width;
}

void TableLayoutStrategy::setMinHeight(double height) {
    minHeight = height;
    if (height > cell.getHeight())
        cell.bottom = cell.top + height;
}

void TableLayoutStrategy::nextColumn() {
    const double step = cell.getWidth() + horizontalSpace;
    cell.left += step;
    cell.right += step;
}

// x is added to the current left edge, so returning to an earlier column takes a negative x.
void TableLayoutStrategy::nextRow(double x) {
    cell.left += x;
    cell.top += cell.getHeight() + verticalSpace;
    setCellSize(minWidth, minHeight);
}

void TableLayoutStrategy::moveTo(const CPoint& point, double space) {
    cell.left = point.x;
    cell.top = point.y;
    setCellSize(minWidth, minHeight);
    horizontalSpace = space;
}

} // namespace Halvern
