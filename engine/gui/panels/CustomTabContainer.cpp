/*
 * Builds a set of pages from JSON and lets scripts add more. Initialisation settles background and
 * rectangle, then turns each usable entry of the item list into a tab and selects the first.
 * Scripts can add an item as a tab or as an ordinary child; both ways adopt it first, then refuse
 * a view that has a parent or is already a tab, so that it does not end up with two holders.
 */
#include "engine/gui/panels/CustomTabContainer.h"

#include <picojson.h>

#include "engine/gui/panels/CustomContainer.h"
#include "engine/gui/panels/CustomPluginUI.h"
#include "engine/gui/panels/PanelDescription.h"
#include "engine/gui/panels/PanelItemFactory.h"

namespace Halvern {

using zorv::gui::CPoint;
using zorv::gui::CRect;
using zorv::gui::CView;

CustomTabContainer::CustomTabContainer(const char* name) : TabbedContainer(CRect(0, 0, 1, 1)) {
    setName(name != nullptr ? name : "");
}

CustomTabContainer::~CustomTabContainer() { prepareDestruction(); }

void CustomTabContainer::beforeDelete() {
    prepareDestruction();
    TabbedContainer::beforeDelete();
}

CView* CustomTabContainer::init(const picojson::value& json, const std::string& basePath, const std::string& className,
                                CustomPluginUI* ui) {
    CustomPanelItem::init(json, basePath, className, ui);
    setBackgroundColor(getColorProperty("backgroundColor", zorv::gui::CColor(255, 0, 255, 255), VARIANT_NONE));
    CPoint extent;
    // A bitmap also decides the extent, and "size" is then not read. At position (10, 20), a
    // bitmap of 300 by 200 gives the rectangle (10, 20, 310, 220).
    if (CBitmapEx* bitmap = getBitmapProperty("backgroundBitmap", nullptr)) {
        setBackground(bitmap);
        extent = CPoint(bitmap->getWidth(), bitmap->getHeight());
    } else {
        extent = getPointProperty("size", CPoint(0, 0), VARIANT_NONE);
    }
    const CPoint position = getPointProperty("position", CPoint(0, 0));
    size = CRect(position.x, position.y, position.x + extent.x, position.y + extent.y);
    if (const picojson::array* items = PanelDescription::itemsOf(json)) {
        for (const picojson::value& element : *items) {
            const std::string* type = PanelDescription::textMember(element, "type");
            CustomPanelItem* item = type != nullptr ? createPanelItem(*type) : nullptr;
            // Entries that yield no item or no view leave no gap: if the second of three fails,
            // the third becomes tab 1.
            if (item == nullptr)
                continue;
            CView* view = item->init(element, basePath, PanelDescription::childClass(element, getName(), getNbViews()), ui);
            if (view == nullptr)
                continue;
            appendTab(view);
            PanelDescription::placeAt(element, *view);
        }
        setActiveTab(0);
    }
    tabMode = 0;
    setMouseableArea(size);
    return this;
}

void CustomTabContainer::addItem(CustomPanelItem* item) {
    CView* view = CustomContainer::adoptFor(this, owner, item);
    if (view == nullptr || view->getParentView() != nullptr || view == this)
        return;
    // A tab that is not on show may have no parent, so the parent test above is not enough to find
    // it.
    for (int32_t i = 0; i < numTabs(); ++i)
        if (getTabView(i) == view)
            return;
    addView(view);
}

void CustomTabContainer::removeItem(CustomPanelItem* item) { CustomContainer::removeChildItem(owner, *this, item); }

void CustomTabContainer::addTab(CustomPanelItem* item) {
    CView* view = CustomContainer::adoptFor(this, owner, item);
    // A view shown elsewhere, or already a tab, is not taken (a tab list owns its views).
    if (view == nullptr || view == this || view->getParentView() != nullptr)
        return;
    for (int32_t i = 0; i < numTabs(); ++i)
        if (getTabView(i) == view)
            return;
    appendTab(view);
}

CustomPanelItem* CustomTabContainer::getTab(int32_t index) const {
    // The view and the panel item are separate bases of a page, so the cast goes sideways and
    // needs the run-time type; a view that is no panel item gives null.
    return dynamic_cast<CustomPanelItem*>(getTabView(index));
}

} // namespace Halvern
