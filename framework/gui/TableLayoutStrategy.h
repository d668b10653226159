#pragma once
// Puts each new child, centred, into a moving cell that grows to the child (or takes its size,
// `fitCellToView`) and to a minimum size read from the style sheet. After a child the cell moves
// right (`advanceHorizontally`), down (`advanceVertically`) or stays. No container of the
// framework uses it yet.
//
// Threading: main (editor) thread only.

#include <string>

#include "framework/gui/ILayoutStrategy.h"

namespace Halvern {

class GuiProperties;

class TableLayoutStrategy : public ILayoutStrategy {
public:
    explicit TableLayoutStrategy(zorv::gui::CViewContainer* container) : ILayoutStrategy(container) {}

    bool layout(zorv::gui::CView*) override { return true; }
    void viewAdded(zorv::gui::CView* view) override;
    bool placesChildren() const override { return true; }

    // Reads the style class `cls` (prefixed with the strategy's name and a dot when it has one):
    // "position" (the cell's top-left corner, moved right by xOffset), "hspace", "expandCells"
    // (fit mode is its negation), "minWidth", "minHeight"; the cell then takes the minimum
    // size. The class's "size" key is not read: the minimum size decides the cell's size.
    void loadProperties(const std::string& cls, double xOffset);
    void loadProperties(GuiProperties& sheet, const std::string& cls, double xOffset);
    void reset(double x);
    void setMinWidth(double width);
    void setMinHeight(double height);
    void nextColumn();
    void nextRow(double x);
    void moveTo(const zorv::gui::CPoint& point, double space);

    void setAdvance(bool horizontally, bool vertically) {
        advanceHorizontally = horizontally;
        advanceVertically = vertically;
    }
    void setFitCellToView(bool state) { fitCellToView = state; }
    void setVerticalSpace(double space) { verticalSpace = space; }
    const zorv::gui::CRect& getCell() const { return cell; }
    double getHorizontalSpace() const { return horizontalSpace; }
    bool getFitCellToView() const { return fitCellToView; }

private:
    void setCellSize(double width, double height);

    bool fitCellToView = false;
    bool advanceHorizontally = false;
    bool advanceVertically = false;
    zorv::gui::CRect cell;
    double minWidth = 0;
    double minHeight = 0;
    double horizontalSpace = 0;
    double verticalSpace = 0;
};

} // namespace Halvern
