/*
 * Sets up a scrolling view from JSON and lets scripts change it afterwards. Initialisation applies
 * the style, then builds at most one child from "content". Mouse presses and releases go to the
 * scrolling view first and reach the item's callbacks only if it leaves them unhandled. Script
 * changes of the scroll position go through the bars, so they need a bar to take effect.
 */
#include "engine/gui/panels/CustomScrollingContainer.h"

#include <picojson.h>

#include "engine/gui/panels/CustomContainer.h"
#include "engine/gui/panels/CustomPluginUI.h"
#include "engine/gui/panels/PanelDescription.h"
#include "engine/gui/panels/PanelItemFactory.h"
#include "framework/gui/GuiProperties.h"
#include "framework/gui/toolkit/CScrollbar.h"

namespace Halvern {

using zorv::gui::CMouseEventResult;
using zorv::gui::CPoint;
using zorv::gui::CRect;
using zorv::gui::CView;

CustomScrollingContainer::CustomScrollingContainer(const char* name) { setName(name != nullptr ? name : ""); }

CustomScrollingContainer::~CustomScrollingContainer() { prepareDestruction(); }

void CustomScrollingContainer::beforeDelete() {
    prepareDestruction();
    ScrollingContainer::beforeDelete();
}

CView* CustomScrollingContainer::init(const picojson::value& json, const std::string& basePath,
                                      const std::string& className, CustomPluginUI* ui) {
    CustomPanelItem::init(json, basePath, className, ui);
    const CRect rect = getTemplatedRect(*GuiProperties::instance(), getName());
    setViewSize(rect, true);
    setMouseableArea(rect);
    // The content starts at the view's size but with its origin at zero: a style rectangle of (10,
    // 20, 210, 120) gives (0, 0, 200, 100).
    setContainerSize(CRect(0, 0, rect.getWidth(), rect.getHeight()), false);
    setAutosizeFlags(zorv::gui::kAutosizeAll);
    setStyle(kInitialStyle);
    // With the default of 10 and a GUI scale of 1.5 the bars are 15 wide.
    setScrollbarWidth(static_cast<double>(getIntProperty("scrollbarWidth", 10)) * GuiProperties::getScale());
    setBackgroundColor(getColorProperty("backgroundColor", zorv::gui::kTransparentCColor));
    ScrollbarDrawer::loadProperties(getName());
    const picojson::value* content = nullptr;
    if (json.is<picojson::object>()) {
        const auto& object = json.get<picojson::object>();
        const auto found = object.find("content");
        if (found != object.end() && found->second.is<picojson::object>())
            content = &found->second;
    }
    const std::string* type = content != nullptr ? PanelDescription::textMember(*content, "type") : nullptr;
    CustomPanelItem* item = type != nullptr ? createPanelItem(*type) : nullptr;
    if (item != nullptr) {
        const int64_t views = getScrollContainer() != nullptr ? getScrollContainer()->getNbViews() : 0;
        if (CView* view = item->init(*content, basePath, PanelDescription::childClass(*content, getName(), views), ui)) {
            // A modal child is still initialised and placed, but does not become a child view
            // here.
            if (!PanelDescription::isModal(*content))
                addView(view);
            PanelDescription::placeAt(*content, *view);
        }
    }
    return this;
}

namespace {

bool scrollingContainerNotTaken(CMouseEventResult result) {
    return result == zorv::gui::kMouseEventNotImplemented || result == zorv::gui::kMouseEventNotHandled;
}

} // namespace

CMouseEventResult CustomScrollingContainer::onMouseDown(CPoint& where, const zorv::gui::CButtonState& buttons) {
    // The base runs first, so children get the press before the item does; if the callback
    // declines as well, the base's own result is returned unchanged.
    const CMouseEventResult result = ScrollingContainer::onMouseDown(where, buttons);
    if (scrollingContainerNotTaken(result) && notifyMouseDown(buttons, where))
        return zorv::gui::kMouseEventHandled;
    return result;
}

CMouseEventResult CustomScrollingContainer::onMouseUp(CPoint& where, const zorv::gui::CButtonState& buttons) {
    const CMouseEventResult result = ScrollingContainer::onMouseUp(where, buttons);
    if (scrollingContainerNotTaken(result) && notifyMouseUp(buttons, where))
        return zorv::gui::kMouseEventHandled;
    return result;
}

void CustomScrollingContainer::addItem(CustomPanelItem* item) {
    // Adoption comes first and yields the view; one that already has a parent, or is this
    // container itself, is not added.
    CView* view = CustomContainer::adoptFor(this, owner, item);
    if (view != nullptr && view->getParentView() == nullptr && view != this)
        addView(view);
}

void CustomScrollingContainer::removeItem(CustomPanelItem* item) {
    CustomContainer::removeChildItem(owner, *this, item);
}

void CustomScrollingContainer::setContentSize(int32_t width, int32_t height) {
    // The numbers are used as given, without the GUI scale that init applies to the bar width.
    setContainerSize(CRect(0, 0, width, height), false);
}

void CustomScrollingContainer::setStyleBit(int32_t bit, bool state) {
    // Changes one flag and keeps the others: from style 7, clearing the bit of value 2 gives 5,
    // and setting it again gives 7.
    setStyle(state ? (getStyle() | bit) : (getStyle() & ~bit));
}

float CustomScrollingContainer::getHorizontalScroll() const {
    const zorv::gui::CScrollbar* bar = getHorizontalScrollbar();
    // A result of 0 can also mean that there is no bar.
    return bar != nullptr ? bar->getValue() : 0.0f;
}

float CustomScrollingContainer::getVerticalScroll() const {
    const zorv::gui::CScrollbar* bar = getVerticalScrollbar();
    return bar != nullptr ? bar->getValue() : 0.0f;
}

// Without a bar the value is dropped, not remembered for a bar shown later. setValue and invalid
// concern the bar itself; the explicit valueChanged call passes the change to the scrolling view,
// so that the content can follow.
void CustomScrollingContainer::setBarValue(zorv::gui::CScrollbar* bar, float value) {
    if (bar == nullptr)
        return;
    bar->setValue(value);
    bar->invalid();
    valueChanged(bar);
}

void CustomScrollingContainer::setHorizontalScroll(float value) { setBarValue(getHorizontalScrollbar(), value); }
void CustomScrollingContainer::setVerticalScroll(float value) { setBarValue(getVerticalScrollbar(), value); }

} // namespace Halvern
