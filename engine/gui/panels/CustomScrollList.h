#pragma once
// A panel item that shows a vertically scrolling list of identical rows, each row a panel item
// made from one JSON row description ("rows" of the item's description: "type" names the row's
// creator in the panel-item factory, "class" its style class). The list itself (scrolling, box
// recycling, the scroll bar) is the framework's scrolling boxes list; this item supplies the
// rectangle of one row ("position" and "size" of the row class, template fallback; (0, 0, 1, 1)
// without a row class) and makes the rows.
//
// The list has no script class and no data source of its own: it is built with one column and
// no source, so it shows no rows until a source is set. Which description "type" makes a scroll
// list is left open on purpose: the panel-item factory has no creator for it (nor for any other
// type, PanelItemFactory.h), so only native code creates one.
//
// Rows: none without "rows" (or when it is no object), when its "type" finds no creator, or when
// the creator makes nothing; a made row is initialised with the row description, the item's base
// path, the row class and the item's owner, and placed at the cell's rectangle.
//
// Threading: main (editor) thread only.

#include <string>

#include <picojson.h>

#include "engine/gui/panels/CustomPanelItem.h"
#include "framework/gui/ScrollingBoxesListDisplayer.h"

namespace Halvern {

class CustomScrollList : public CustomPanelItem, public ScrollingBoxesListDisplayer {
public:
    CustomScrollList();
    ~CustomScrollList() override;

    zorv::gui::CView* init(const picojson::value& json, const std::string& basePath, const std::string& className,
                           CustomPluginUI* ui) override;

    // The rectangle of one row box; a new row at `rect` (or none).
    virtual zorv::gui::CRect getRowRect() const { return rowRect; }
    virtual zorv::gui::CView* createRow(const zorv::gui::CRect& rect);

    void getCellSize(zorv::gui::CRect& rect) override { rect = getRowRect(); }
    zorv::gui::CView* createBox(const zorv::gui::CRect& rect, int32_t) override { return createRow(rect); }

    const picojson::value& getRows() const { return rows; }

protected:
    void beforeDelete() override;

private:
    picojson::value rows;
    std::string basePath;
    zorv::gui::CRect rowRect{0, 0, 1, 1};
};

} // namespace Halvern
