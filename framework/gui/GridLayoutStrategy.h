#pragma once
// Puts each new child into the next cell of a grid of equal cells, centred (a child larger than
// its cell overflows it). Cells run left to right, then down; rows are not bounded. The grid
// remembers only the next cell: removing a child moves nothing, a size change lays nothing out.
// At construction the grid is 2 x 2 cells of half the container's size (truncated).
//
// Threading: main (editor) thread only.

#include <cstdint>

#include "framework/gui/ILayoutStrategy.h"

namespace Halvern {

class GridLayoutStrategy : public ILayoutStrategy {
public:
    explicit GridLayoutStrategy(zorv::gui::CViewContainer* container);

    bool layout(zorv::gui::CView*) override { return true; }
    void viewAdded(zorv::gui::CView* view) override;
    bool placesChildren() const override { return true; }

    // The cell's rectangle inset by the paddings.
    virtual zorv::gui::CRect getCellRect(int32_t column, int32_t row) const;

    // Columns and rows of at least 1 (the caller checks); restarts at cell (0, 0) and divides
    // the container's size among the cells, less the spacings (truncated).
    void setGrid(int32_t columnCount, int32_t rowCount);
    void setMargins(double left, double top, double right, double bottom);
    void setSpacing(double horizontal, double vertical);
    void setOrigin(double x, double y);
    // A component of 0 leaves that component unchanged.
    void setCellSize(double width, double height);
    void setCurrentCell(int32_t column, int32_t row);
    void nextCell();

    double getCellWidth() const { return cellWidth; }
    double getCellHeight() const { return cellHeight; }
    int32_t getCurrentColumn() const { return currentColumn; }
    int32_t getCurrentRow() const { return currentRow; }

private:
    double cellWidth;
    double cellHeight;
    int32_t columns = 2;
    int32_t rows = 2;
    int32_t currentColumn = 0;
    int32_t currentRow = 0;
    double paddingLeft = 0, paddingTop = 0, paddingRight = 0, paddingBottom = 0;
    double horizontalSpacing = 0, verticalSpacing = 0;
    double originX = 0, originY = 0;
};

} // namespace Halvern
