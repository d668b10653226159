/*
 * Maps a mouse drag to two parameter values and places a handle view accordingly. A press opens
 * the edit and runs the first move; each move clamps and scales the mouse position, drives both
 * axis controls, reads the engine back, then tells the script. Values from elsewhere arrive
 * through `FakeControl::setValue` and end in the same `updateHotspot`. The hotspot is a borrowed
 * pointer, so it is reached through `liveHotspot`, which forgets a view that is no longer a child.
 */
#include "engine/gui/widgets/CustomXYPad.h"

#include <algorithm>
#include <cmath>

#include "engine/gui/panels/CustomPluginUI.h"
#include "engine/script/EngineVst.h"
#include "framework/gui/GuiProperties.h"
#include "framework/gui/toolkit/CFrame.h"

namespace Dvk {

using zorv::gui::CButtonState;
using zorv::gui::CMouseEventResult;
using zorv::gui::CPoint;
using zorv::gui::CRect;
using zorv::gui::CView;

CustomXYPad::FakeControl::FakeControl(CustomXYPad* owner, int32_t tag)
    : CControl(CRect(0, 0, 0, 0), nullptr, tag), pad(owner) {}

// Values from outside the drag enter here and move the handle. The drag itself calls the base
// version by its qualified name to skip this step.
void CustomXYPad::FakeControl::setValue(float value) {
    CControl::setValue(value);
    pad->updateHotspot(this, value);
}

CustomXYPad::CustomXYPad(const char* name, int32_t xIndex, int32_t yIndex)
    : CustomDvkItem(name), controlX(new FakeControl(this, xIndex)), controlY(new FakeControl(this, yIndex)) {}

CustomXYPad::~CustomXYPad() {
    // The controls hold a bare pointer to this pad, so the root UI must let go of them before the
    // pad disappears; a later refresh would otherwise reach a dead pad.
    if (owner != nullptr) {
        owner->rebindParameter(controlX, controlX->getTag(), -1);
        owner->rebindParameter(controlY, controlY->getTag(), -1);
    }
    controlX->forget();
    controlY->forget();
}

CView* CustomXYPad::init(const picojson::value& json, const std::string& basePath, const std::string& className,
                         Halvern::CustomPluginUI* ui) {
    CView* view = CustomDvkItem::init(json, basePath, className, ui);
    activeRectangle = getRectProperty("activeRectangle", CRect(0, 0, 1, 1));
    flipY = getBoolProperty("flipY", false);
    hotSpotMask = getBitmapProperty("hotSpotMask", nullptr);
    hotSpotMaskAlpha = getFloatProperty("hotSpotMaskAlpha", 1.0f);
    // The axis controls sit in no view tree, so they are bound by hand: from no index (-1) to
    // their tag. The destructor makes the reverse call.
    if (owner != nullptr) {
        owner->rebindParameter(controlX, -1, controlX->getTag());
        owner->rebindParameter(controlY, -1, controlY->getTag());
    }
    return view;
}

bool CustomXYPad::leftAlone(const CButtonState& buttons) {
    // Equality, not a bit test: a left button held together with another one does not count.
    return buttons.getButtonState() == zorv::gui::kLButton;
}

void CustomXYPad::edit(bool begin) const {
    zorv::gui::CFrame* frame = getFrame();
    auto* editor = frame != nullptr ? frame->getEditor() : nullptr;
    if (editor == nullptr)
        return;
    // An unbound axis (negative index) names no parameter: nothing to tell the host.
    for (const FakeControl* control : {controlX, controlY}) {
        if (control->getTag() < 0)
            continue;
        if (begin)
            editor->beginEdit(control->getTag());
        else
            editor->endEdit(control->getTag());
    }
}

CMouseEventResult CustomXYPad::onMouseDown(CPoint& where, const CButtonState& buttons) {
    if (liveHotspot() == nullptr || !leftAlone(buttons))
        return zorv::gui::kMouseEventNotHandled;
    edit(true);
    // The press is already the first drag step, so the handle jumps to the mouse without waiting
    // for a movement.
    return onMouseMoved(where, buttons);
}

void CustomXYPad::drive(FakeControl* control, double value) {
    // The qualified call avoids `FakeControl::setValue`, which would move the handle before the
    // engine has answered.
    control->CControl::setValue(static_cast<float>(value));
    if (zorv::gui::CControlListener* target = control->getListener())
        target->valueChanged(control);
}

void CustomXYPad::readBack(FakeControl* control) {
    EngineVst* engine = getEngine();
    if (control->getTag() < 0 || engine == nullptr)
        return;
    // The engine has the last word: if it keeps a value other than the one sent, the control and
    // the handle show the engine's.
    const float engineValue = engine->getParameter(control->getTag());
    control->CControl::setValue(engineValue);
    updateHotspot(control, engineValue);
}

CMouseEventResult CustomXYPad::onMouseMoved(CPoint& where, const CButtonState& buttons) {
    if (liveHotspot() == nullptr || !leftAlone(buttons))
        return zorv::gui::kMouseEventHandled;
    const CRect& area = activeRectangle;
    // `std::clamp` needs its lower bound first, so the edges are sorted; a rectangle with left 100
    // and right 0 still clamps to 0..100.
    const double px = std::clamp(where.x - getViewSize().left, std::min(area.left, area.right), std::max(area.left, area.right));
    const double py = std::clamp(where.y - getViewSize().top, std::min(area.top, area.bottom), std::max(area.top, area.bottom));
    // An empty rectangle has no extent to divide by: the point sits at its start.
    const double x = area.getWidth() != 0.0 ? (px - area.left) / area.getWidth() : 0.0;
    double y = area.getHeight() != 0.0 ? (py - area.top) / area.getHeight() : 0.0;
    // With top 10 and height 100, a mouse at 35 gives 0.25, or 0.75 when flipped. `updateHotspot`
    // flips again, so the handle returns to 35.
    if (flipY)
        y = 1.0 - y;
    // Both parameters are set before either is read back.
    drive(controlX, static_cast<float>(x));
    drive(controlY, static_cast<float>(y));
    readBack(controlX);
    readBack(controlY);
    // Read from the controls, not from x and y, so the script hears what the engine kept.
    callback("whenChanged", controlX->getValue(), controlY->getValue());
    invalid();
    return zorv::gui::kMouseEventHandled;
}

CMouseEventResult CustomXYPad::onMouseUp(CPoint&, const CButtonState&) {
    edit(false);
    return zorv::gui::kMouseEventHandled;
}

CView* CustomXYPad::liveHotspot() {
    // A hotspot that left the pad (a script destroyed or moved it) is no longer the handle.
    if (hotspotView != nullptr && !isChild(hotspotView)) {
        hotspotView = nullptr;
        hotspotItem = nullptr;
    }
    return hotspotView;
}

void CustomXYPad::updateHotspot(const zorv::gui::CControl* control, float value) {
    if (liveHotspot() == nullptr)
        return;
    CRect rect = hotspotView->getViewSize();
    const double width = rect.getWidth();
    const double height = rect.getHeight();
    // Only the edges of the changed axis move. With left 10, width 100 and a handle 20 wide, 0.25
    // gives the centre 35 and the edges 25 and 45.
    if (control == controlX) {
        const double cx = activeRectangle.left + value * activeRectangle.getWidth();
        rect.left = cx - width / 2;
        rect.right = rect.left + width;
    } else if (control == controlY) {
        const double v = flipY ? 1.0 - value : value;
        const double cy = activeRectangle.top + activeRectangle.getHeight() * v;
        rect.top = cy - height / 2;
        rect.bottom = rect.top + height;
    }
    // Halves go upwards below zero too, which keeps a handle of whole size constant: edges -0.5
    // and 19.5 become 0 and 20, where `std::round` would give -1 and 20.
    const auto round = [](double c) { return std::floor(c + 0.5); };
    rect = CRect(round(rect.left), round(rect.top), round(rect.right), round(rect.bottom));
    hotspotView->setViewSize(rect, true);
    hotspotView->setMouseableArea(rect);
    hotspotView->invalid();
    setDirty(true);
}

void CustomXYPad::setHotspot(Halvern::CustomPanelItem* item) {
    CView* view = adoptItem(item);
    if (view == nullptr || view == this)
        return;
    // A view that already has a parent is not moved here. If that parent is not the pad,
    // `liveHotspot` drops it at the next use.
    if (view->getParentView() == nullptr)
        addView(view);
    hotspotView = view;
    hotspotItem = item;
}

void CustomXYPad::setValueX(float value) { controlX->setValue(value); }

void CustomXYPad::setValueY(float value) { controlY->setValue(value); }

void CustomXYPad::addVertex(Halvern::CustomPanelItem* item) {
    CView* view = adoptItem(item);
    if (view == nullptr || view == this)
        return;
    if (view->getParentView() == nullptr)
        addView(view);
    vertices.push_back(view);
}

void CustomXYPad::removeVertex(Halvern::CustomPanelItem* item) {
    CView* view = item != nullptr ? item->getView() : nullptr;
    if (view == nullptr)
        return;
    // A view added twice has two entries, and both must go before the view itself is removed.
    vertices.erase(std::remove(vertices.begin(), vertices.end(), view), vertices.end());
    if (view == hotspotView) {
        hotspotView = nullptr;
        hotspotItem = nullptr;
    }
    if (isChild(view))
        removeView(view, true);
}

void CustomXYPad::setBitmap(int32_t index, const std::string& key) {
    if (index < 0 || index >= static_cast<int32_t>(cornerBitmaps.size()))
        return;
    cornerBitmaps[static_cast<size_t>(index)] = Halvern::GuiProperties::instance()->getBitmap(key, nullptr);
}

float CustomXYPad::cornerOpacity(int32_t index, double x, double y) {
    // The index holds the corner in two bits: the upper one is x, the lower one y. At (0.25, 0),
    // corner 0 gets 0.9375, corner 2 gets 0.4375 and corners 1 and 3 get 0.
    const double cornerX = index >= 2 ? 1.0 : 0.0;
    const double cornerY = (index % 2) == 1 ? 1.0 : 0.0;
    const double distance = (x - cornerX) * (x - cornerX) + (y - cornerY) * (y - cornerY);
    return static_cast<float>(1.0 - std::min(1.0, distance));
}

void CustomXYPad::drawBackgroundRect(zorv::gui::CDrawContext* context, const CRect&) {
    const CRect whole(0, 0, getViewSize().getWidth(), getViewSize().getHeight());
    for (int32_t i = 0; i < 4; ++i)
        if (zorv::gui::CBitmap* bitmap = cornerBitmaps[static_cast<size_t>(i)])
            bitmap->draw(context, whole, CPoint(0, 0), cornerOpacity(i, controlX->getValue(), controlY->getValue()));
    if (hotSpotMask != nullptr && liveHotspot() != nullptr) {
        const CPoint centre = hotspotView->getViewSize().getCenter();
        // The offset is the image point that lands on the pad's origin: a mask 200 wide with the
        // handle at 60 gives 40, so the mask's middle, 100, falls on 60.
        const CPoint offset(hotSpotMask->getWidth() / 2 - centre.x, hotSpotMask->getHeight() / 2 - centre.y);
        hotSpotMask->draw(context, whole, offset, hotSpotMaskAlpha);
    }
}

} // namespace Dvk
