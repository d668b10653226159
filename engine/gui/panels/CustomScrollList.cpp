/*
 * Builds the rows of a scrolling list from one stored JSON description. Initialisation takes the
 * list's rectangle from its style and keeps the row description, base path and row rectangle. The
 * box list then asks for the cell size and for boxes, and createRow makes each row from that
 * stored state, so init has to come first.
 */
#include "engine/gui/panels/CustomScrollList.h"

#include "engine/gui/panels/PanelDescription.h"
#include "engine/gui/panels/PanelItemFactory.h"
#include "framework/gui/GuiProperties.h"
#include "framework/gui/TemplatedProperty.h"

namespace Halvern {

using zorv::gui::CRect;
using zorv::gui::CView;

CustomScrollList::CustomScrollList() : ScrollingBoxesListDisplayer(nullptr, CRect(0, 0, 1, 1), 1, nullptr) {}

CustomScrollList::~CustomScrollList() { prepareDestruction(); }

void CustomScrollList::beforeDelete() {
    // The destructor calls this too, so it has to tolerate a second call.
    prepareDestruction();
    zorv::gui::CScrollView::beforeDelete();
}

CView* CustomScrollList::init(const picojson::value& json, const std::string& path, const std::string& className,
                              CustomPluginUI* ui) {
    CustomPanelItem::init(json, path, className, ui);
    loadProperties(getName().c_str());
    const CRect rect = getTemplatedRect(*GuiProperties::instance(), getName());
    setViewSize(rect, true);
    setMouseableArea(rect);
    setContainerSize(rect, false);
    basePath = path;
    // Cleared first, so that initialising again without "rows" does not keep the earlier
    // description.
    rows = picojson::value();
    if (json.is<picojson::object>()) {
        const auto& object = json.get<picojson::object>();
        const auto found = object.find("rows");
        if (found != object.end())
            rows = found->second;
    }
    if (const std::string* rowClass = PanelDescription::textMember(rows, "class"))
        rowRect = getTemplatedRect(*GuiProperties::instance(), *rowClass);
    return this;
}

CView* CustomScrollList::createRow(const CRect& rect) {
    const std::string* type = PanelDescription::textMember(rows, "type");
    CustomPanelItem* item = type != nullptr ? createPanelItem(*type) : nullptr;
    if (item == nullptr)
        return nullptr;
    const std::string* rowClass = PanelDescription::textMember(rows, "class");
    CView* view = item->init(rows, basePath, rowClass != nullptr ? *rowClass : std::string(), owner);
    if (view == nullptr) {
        delete item;  // no view: nothing else holds it
        return nullptr;
    }
    // The cell's rectangle replaces whatever placement the row's own init chose, and the mouse
    // area has to move with it.
    view->setViewSize(rect, true);
    view->setMouseableArea(rect);
    return view;
}

} // namespace Halvern
