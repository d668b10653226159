/*
 * Builds and runs a styled container whose children come from a JSON description or are handed in
 * by scripts. Construction by name and init both go through applyStyle, which sets background,
 * size and grid before init creates children, since each added child is placed by that grid. The
 * hover state picks the style variant, so hoverChanged only has to reapply the properties of the
 * current variant. Items handed in by scripts pass through adoptFor, which initialises them
 * against a root UI once, and removal undoes the registration before the view goes. Mouse events
 * reach the container's own notifications only after the view hierarchy has declined them.
 */
#include "engine/gui/panels/CustomContainer.h"

#include <picojson.h>

#include "engine/gui/panels/CustomPluginUI.h"
#include "engine/gui/panels/PanelDescription.h"
#include "engine/gui/panels/PanelItemFactory.h"
#include "framework/gui/GuiProperties.h"
#include "framework/gui/ScaledStyle.h"

namespace Halvern {

using zorv::gui::CMouseEventResult;
using zorv::gui::CPoint;
using zorv::gui::CRect;
using zorv::gui::CView;

// The border width has to be loaded before it can be scaled, and the cast cuts the fraction: a
// width of 3 at scale 1.5 gives 4.5 and is stored as 4.
CustomContainer::CustomProperties::CustomProperties(const Named& style, const std::string& variant) {
    loadBorderProperties(*this, style, variant);
    width = static_cast<int32_t>(static_cast<float>(width) * GuiProperties::getScale());
    loadContainerProperties(*this, style, variant, false);
}

CustomContainer::CustomContainer() : CustomPanelItemControl<CustomContainerView>(CRect(0, 0, 1, 1)) {}

// The name is set first because applyStyle looks its properties up through this object. Being
// called from a constructor, applyStyle resolves to this class's version even when a derived
// object is being built.
CustomContainer::CustomContainer(const char* name) : CustomContainer() {
    setName(name != nullptr ? name : "");
    applyStyle();
}

const CustomContainer::CustomProperties* CustomContainer::getCustomProperties(std::string_view variant) const {
    return Halvern::getCustomProperties<CustomProperties>(*this, variant);
}

const OverlayedContainer::IProperties* CustomContainer::getContainerProperties(std::string_view variant) const {
    return getCustomProperties(variant);
}

const IBorderDrawer::IBorderProperties* CustomContainer::getBorderProperties() const {
    return getCustomProperties(getVariantName());
}

// Like the border and the background colour, the bitmap follows the hover state, because
// getVariantName is evaluated anew on each call.
zorv::gui::CBitmap* CustomContainer::getStyleBackgroundBitmap() const {
    return getCustomProperties(getVariantName())->backgroundBitmap;
}

zorv::gui::CColor CustomContainer::getStyleBackgroundColor() const {
    return getCustomProperties(getVariantName())->backgroundColor;
}

// Touches only the background, its colour and the transparency flag, never size or grid, so it can
// run on each hover change without moving children.
void CustomContainer::applyProperties(const CustomProperties* properties) {
    const IProperties* p = properties;
    if (p == nullptr)
        p = scaledStyle<NamedContainer<CustomClassName>::Properties<VARIANT_NONE>>();
    setBackground(p->backgroundBitmap);
    setBackgroundColor(p->backgroundColor);
    // Any alpha below 255 marks the view transparent: 254 already counts, and only a fully opaque
    // colour clears the flag.
    setTransparency(p->backgroundColor.alpha != 255);
}

// Runs again from init, after the base init has been given the class name, so whatever the
// constructor set is replaced by the values found then.
void CustomContainer::applyStyle() {
    const CustomProperties* props = getCustomProperties(VARIANT_NONE);
    applyProperties(props);
    CPoint extent;
    if (props->backgroundBitmap != nullptr)
        extent = CPoint(props->backgroundBitmap->getWidth(), props->backgroundBitmap->getHeight());
    else
        extent = getPointProperty("size", CPoint(0, 0), VARIANT_NONE);
    const CPoint position = getPointProperty("position", CPoint(0, 0));
    // Written directly: no size message (the grid and the parent are not asked to lay out).
    size = CRect(position.x, position.y, position.x + extent.x, position.y + extent.y);
    const CPoint grid = getPointProperty("grid", CPoint(0, 0));
    // The casts drop fractions before the zero test, so a grid of 0.5 by 4 becomes 0 by 4 and is
    // switched off.
    const auto columns = static_cast<int32_t>(grid.x);
    const auto rows = static_cast<int32_t>(grid.y);
    const float scale = GuiProperties::getScale();
    if (columns != 0 && rows != 0) {
        strategy.setGrid(columns, rows);
        // Margins stay doubles and keep their fraction, unlike the border width: a paddingLeft of
        // 5 at scale 1.5 gives 7.5.
        strategy.setMargins(static_cast<double>(getIntProperty("paddingLeft", 0)) * scale,
                            static_cast<double>(getIntProperty("paddingTop", 0)) * scale,
                            static_cast<double>(getIntProperty("paddingRight", 0)) * scale,
                            static_cast<double>(getIntProperty("paddingBottom", 0)) * scale);
    } else {
        strategy.setEnabled(false);
    }
    // Has to follow the direct write to size above, which does not by itself update the area that
    // reacts to the mouse.
    setMouseableArea(size);
}

// The base init and applyStyle come before the children, because child class names build on
// getName() and the grid must be configured before addView hands it a view. A description without
// a usable item list still leaves a styled, empty container.
CView* CustomContainer::init(const picojson::value& json, const std::string& basePath, const std::string& className,
                             CustomPluginUI* ui) {
    CustomPanelItem::init(json, basePath, className, ui);
    applyStyle();
    hasHover = getBoolProperty("hasHover", false);
    const picojson::array* items = PanelDescription::itemsOf(json);
    if (items == nullptr)
        return this;
    for (const picojson::value& element : *items) {
        const std::string* type = PanelDescription::textMember(element, "type");
        if (type == nullptr)
            continue;
        if (*type == "none") {
            // Uses up a grid cell without creating a view, which leaves a gap: with "none" as the
            // second of three elements, the third element lands in the third cell.
            strategy.nextCell();
            continue;
        }
        CustomPanelItem* item = createPanelItem(*type);
        if (item == nullptr)
            continue;
        // getNbViews() is read before this child is added, so it counts the views already present.
        // Skipped elements and modal children do not raise it.
        const std::string childClass = PanelDescription::childClass(element, getName(), getNbViews());
        CView* view = item->init(element, basePath, childClass, ui);
        if (view == nullptr)
            continue;
        // A modal child is created and initialised like the others but not added here, so it
        // neither shows in this container nor takes a cell.
        if (!PanelDescription::isModal(element))
            addView(view);
        // Comes after addView so that an explicit position wins over the one the grid has just
        // given the child.
        PanelDescription::placeAt(element, *view);
    }
    return this;
}

// The callback comes last, so a script that reacts to it finds the container already in its new
// variant and marked for redrawing.
void CustomContainer::hoverChanged() {
    applyProperties(getCustomProperties(getVariantName()));
    invalid();
    callback(isHovered() ? "whenEnter" : "whenLeave");
}

// The search order matters for nested roots: a container that is itself a root UI but sits inside
// another one yields the outer root, and yields itself only when no ancestor qualifies.
CustomPluginUI* CustomContainer::findOwnerFor(CView* container, CustomPluginUI* own) {
    if (own != nullptr)
        return own;
    for (CView* view = container->getParentView(); view != nullptr; view = view->getParentView())
        if (auto* root = dynamic_cast<CustomPluginUI*>(view))
            return root;
    return dynamic_cast<CustomPluginUI*>(container);
}

CView* CustomContainer::adoptItem(CustomPanelItem* item) { return adoptFor(this, owner, item); }

CView* CustomContainer::adoptFor(CView* container, CustomPluginUI* own, CustomPanelItem* item) {
    CView* view = item != nullptr ? item->getView() : nullptr;
    // An item that already has an owner is returned untouched, so adding it a second time does not
    // initialise it again. The test of view comes first and also guards item, since view is null
    // whenever item is.
    if (view == nullptr || item->getOwner() != nullptr)
        return view;
    CustomPluginUI* ui = findOwnerFor(container, own);
    // Without a root UI the view is still returned, so addItem can show it. The item stays without
    // an owner, and a later adoption tries again.
    if (ui == nullptr)
        return view;
    // The empty object stands for a description with no members, so the item's own name is what
    // selects its style.
    item->init(picojson::value(picojson::object()), std::string(), item->getName(), ui);
    return view;
}

void CustomContainer::addItem(CustomPanelItem* item) {
    if (CView* view = adoptItem(item)) {
        // An item shown elsewhere is not taken over: a view has one parent.
        if (view->getParentView() == nullptr && view != this)
            addView(view);
    }
}

// Gives the item its owner but leaves the view out of this container, so it takes no grid cell.
void CustomContainer::registerItemOnly(CustomPanelItem* item) { adoptItem(item); }

// The order is essential: unbinding and unregistering still use the item, while removing the view
// releases it and may end the item's life. Nothing may touch item after that call.
void CustomContainer::removeChildItem(CustomPluginUI* owner, zorv::gui::CViewContainer& parent, CustomPanelItem* item) {
    if (item == nullptr)
        return;
    if (owner != nullptr) {
        if (zorv::gui::CControl* control = item->getControl())
            owner->rebindParameter(control, item->getParameterIndex(), -1);
        owner->unregisterItem(item);
    }
    if (CView* view = item->getView())
        parent.removeView(view, true);
}

void CustomContainer::removeItem(CustomPanelItem* item) { removeChildItem(owner, *this, item); }

void CustomContainer::removeAllItems() { removeAll(true); }

// ---- mouse ---------------------------------------------------------------------------------------

namespace {

// Both results mean that nobody used the event, so callers have to treat them alike before
// offering it to the script callbacks.
bool containerNotTaken(CMouseEventResult result) {
    return result == zorv::gui::kMouseEventNotImplemented || result == zorv::gui::kMouseEventNotHandled;
}

} // namespace

CMouseEventResult CustomContainer::onMouseDown(CPoint& where, const zorv::gui::CButtonState& buttons) {
    // The qualified call goes straight to CViewContainer's handler, past any override in the
    // classes between, whereas moves and releases below start at CustomContainerView.
    const CMouseEventResult result = CustomContainerView::CViewContainer::onMouseDown(where, buttons);
    if (containerNotTaken(result) && notifyMouseDown(buttons, where))
        return zorv::gui::kMouseEventHandled;
    // Only "not handled" is turned into a swallowed press; "not implemented" is passed on to the
    // caller as it is.
    if (result == zorv::gui::kMouseEventNotHandled)
        return zorv::gui::kMouseDownEventHandledButDontNeedMovedOrUpEvents;
    return result;
}

CMouseEventResult CustomContainer::onMouseMoved(CPoint& where, const zorv::gui::CButtonState& buttons) {
    const CMouseEventResult result = CustomContainerView::onMouseMoved(where, buttons);
    // The notification runs only when the first test holds, so a move taken by a child never
    // reaches this container's callback. Unlike a press, an unused move or release keeps its
    // result.
    if (containerNotTaken(result) && notifyMouseMoved(buttons, where))
        return zorv::gui::kMouseEventHandled;
    return result;
}

CMouseEventResult CustomContainer::onMouseUp(CPoint& where, const zorv::gui::CButtonState& buttons) {
    const CMouseEventResult result = CustomContainerView::onMouseUp(where, buttons);
    if (containerNotTaken(result) && notifyMouseUp(buttons, where))
        return zorv::gui::kMouseEventHandled;
    return result;
}

} // namespace Halvern
