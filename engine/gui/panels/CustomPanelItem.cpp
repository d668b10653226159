/*
 * Supplies the behaviour shared by scriptable panel items, as a mix-in that reaches its toolkit
 * view or control by a cast at run time. `init` ties the item to its owner UI, which provides the
 * script context, parameter bindings, main timer and drag state. Mouse and timer events flow out
 * to script callbacks, while script calls flow in to the view. Since a callback may destroy the
 * item, methods that go on using it afterwards hold a reference. `prepareDestruction` undoes the
 * ties to script, timer and owner, and its `destroying` flag turns away late calls.
 */
#include "engine/gui/panels/CustomPanelItem.h"

#include <picojson.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>

#include "engine/gui/panels/CustomPluginUI.h"
#include "engine/script/EngineVst.h"
#include "engine/script/ScriptHeap.h"
#include "engine/script/ScriptObjectRegistry.h"
#include "framework/core/FrameworkHelpers.h"
#include "framework/gui/toolkit/CControl.h"
#include "framework/gui/toolkit/CFrame.h"
#include "framework/gui/toolkit/CView.h"
#include "framework/gui/toolkit/CViewContainer.h"

namespace Halvern {

using zorv::gui::CButtonState;
using zorv::gui::CControl;
using zorv::gui::CPoint;
using zorv::gui::CRect;
using zorv::gui::CView;

// Keeps one reference to the view for the length of a scope, so a script that destroys the item
// cannot free it in the middle of a method. If it was the last reference, the view goes when the
// scope ends. A null view is allowed and holds nothing.
CustomPanelItem::ViewHold::ViewHold(CView* held) : view(held) {
    if (view != nullptr)
        view->remember();
}

CustomPanelItem::ViewHold::~ViewHold() {
    if (view != nullptr)
        view->forget();
}

CustomPanelItem::CustomPanelItem() = default;

// Does nothing if the teardown has already run. At this point the derived class is gone and
// `getControl` finds no control, so unbinding the parameter needs the teardown to have run
// earlier, from the derived class.
CustomPanelItem::~CustomPanelItem() { prepareDestruction(); }

// A cross-cast to a sibling base of the concrete class; it gives null for an item that is not a
// view, hence the null checks in the callers.
CView* CustomPanelItem::getView() { return dynamic_cast<CView*>(this); }
const CView* CustomPanelItem::getView() const { return dynamic_cast<const CView*>(this); }
CControl* CustomPanelItem::getControl() { return dynamic_cast<CControl*>(this); }
const CControl* CustomPanelItem::getControl() const { return dynamic_cast<const CControl*>(this); }

// Callers add or subtract in 64 bits and clamp here, so 2147483647 + 1 stays at 2147483647 instead
// of overflowing.
int32_t CustomPanelItem::clampIndex(int64_t value) {
    return static_cast<int32_t>(std::clamp<int64_t>(value, std::numeric_limits<int32_t>::min(),
                                                    std::numeric_limits<int32_t>::max()));
}

CView* CustomPanelItem::init(const picojson::value& json, const std::string&, const std::string& className,
                             CustomPluginUI* ui) {
    setName(className);
    owner = ui;
    if (owner != nullptr) {
        // An index given to the constructor wins; the JSON is asked only when it is still -1.
        if (parameterIndex == -1)
            parameterIndex = owner->getParameterIndex(json);
        owner->registerItem(className, this);
        wantChangesNotifications = owner->getDefaultWantChangesNotifications();
    }
    // Base and effective index start out equal, so the parameter offset is 0 until a script
    // changes one of them.
    vstParameter = parameterIndex;
    wantAutomationNotifications = false;
    return getView();
}

void CustomPanelItem::refresh() {
    if (CView* view = getView())
        view->invalid();
}

// ---- notifications -------------------------------------------------------------------------------

bool CustomPanelItem::notifyMouseDown(const CButtonState& buttons, const CPoint& where) {
    // The mask drops modifier and double-click flags, which is why the double-click test below
    // uses the full `buttons`. Left and right held together give 2 + 8 = 10, which matches neither
    // case, so no callback runs and false is returned.
    const int32_t masked = buttons & kButtonMask;
    const char* name = nullptr;
    if (masked == 8)
        name = "whenRightClick";
    else if (masked == 2)
        name = (buttons & zorv::gui::kDoubleClick) != 0 ? "whenDoubleClick" : "whenClick";
    if (name == nullptr)
        return false;
    callback(name, static_cast<float>(where.x), static_cast<float>(where.y));
    return true;
}

bool CustomPanelItem::notifyMouseMoved(const CButtonState& buttons, const CPoint& where) {
    if ((buttons & kButtonMask) != 2)
        return false;
    // "whenDrag" may destroy this item, yet `owner` and the view are used after it.
    ViewHold hold(getView());
    callback("whenDrag", static_cast<float>(where.x), static_cast<float>(where.y));
    // A view in the drag package means that a drag is under way, possibly started by the callback
    // just run. An item that is its own owner takes no part in this.
    if (owner != nullptr && owner != this && owner->getDragPackage().view != nullptr) {
        CPoint point = where;
        owner->dragMove(getView(), point, &owner->getDragPackage());
    }
    return true;
}

bool CustomPanelItem::notifyMouseUp(const CButtonState& buttons, const CPoint& where) {
    const int32_t masked = buttons & kButtonMask;
    const char* name = masked == 8 ? "whenRightRelease" : masked == 2 ? "whenRelease" : nullptr;
    if (name == nullptr)
        return false;
    ViewHold hold(getView());
    callback(name, static_cast<float>(where.x), static_cast<float>(where.y));
    if (owner != nullptr && owner != this && owner->getDragPackage().view != nullptr) {
        CPoint point = where;
        owner->drop(getView(), point, &owner->getDragPackage());
        // The package is cleared only after the drop, which still reads it. Left filled, it would
        // make later mouse moves go on reporting a drag.
        owner->getDragPackage().item = nullptr;
        owner->getDragPackage().view = nullptr;
    }
    return true;
}

bool CustomPanelItem::notifyIdle() {
    callback("whenIdle");
    return true;
}

duk_context* CustomPanelItem::getScriptContext() const {
    return owner != nullptr ? owner->getScriptContextOfUI() : nullptr;
}

CustomPanelItem* CustomPanelItem::getDraggedItem() const {
    return owner != nullptr ? owner->getDragPackage().item : nullptr;
}

// ---- value ---------------------------------------------------------------------------------------

float CustomPanelItem::getItemValue() const {
    const CControl* control = getControl();
    return control != nullptr ? control->getValue() : 0.0f;
}

void CustomPanelItem::setItemValue(float value) {
    CControl* control = getControl();
    // An equal value causes no redraw, while NaN differs from everything and is passed on. The
    // listener is not told here, in contrast to `setValueAutomated`.
    if (control == nullptr || !(value != control->getValue()))
        return;
    control->setValue(value);
    control->invalid();
}

void CustomPanelItem::setValueAutomated(float value) {
    CControl* control = getControl();
    if (control == nullptr)
        return;
    // The listener may cause the control to be released, so it is held until the call returns.
    // There is no test for equality: setting the same value again notifies again.
    ViewHold hold(control);
    control->setValue(value);
    control->invalid();
    if (zorv::gui::CControlListener* listener = control->getListener())
        listener->valueChanged(control);
}

float CustomPanelItem::getItemDefaultValue() const {
    const CControl* control = getControl();
    return control != nullptr ? control->getDefaultValue() : 0.0f;
}

void CustomPanelItem::setItemDefaultValue(float value) {
    if (CControl* control = getControl())
        control->setDefaultValue(value);
}

// ---- view properties -----------------------------------------------------------------------------

bool CustomPanelItem::getWantIdle() const {
    const CView* view = getView();
    return view != nullptr && view->wantsIdle();
}

void CustomPanelItem::setWantIdle(bool state) {
    if (CView* view = getView())
        view->setWantsIdle(state);
}

float CustomPanelItem::getAlpha() const {
    const CView* view = getView();
    return view != nullptr ? view->getAlphaValue() : 1.0f;
}

void CustomPanelItem::setAlpha(float value) {
    if (CView* view = getView()) {
        // NaN is no opacity: it reads as fully transparent.
        view->setAlphaValue(std::isnan(value) ? 0.0f : std::clamp(value, 0.0f, 1.0f));
        view->invalid();
    }
}

bool CustomPanelItem::modifierDown(int32_t bit) const {
    const zorv::gui::CFrame* frame = owner != nullptr ? owner->getFrame() : nullptr;
    return frame != nullptr && (static_cast<int32_t>(frame->getCurrentMouseButtons()) & bit) != 0;
}

bool CustomPanelItem::isItemVisible() const {
    const CView* view = getView();
    // Full transparency counts as hidden, so an item made visible with alpha 0 still reads as not
    // visible.
    return view != nullptr && view->isVisible() && view->getAlphaValue() > 0.0f;
}

void CustomPanelItem::setItemVisible(bool state) {
    if (CView* view = getView()) {
        view->setVisible(state);
        view->invalid();
    }
}

bool CustomPanelItem::getItemMouseEnabled() const {
    const CView* view = getView();
    return view != nullptr && view->getMouseEnabled();
}

void CustomPanelItem::setItemMouseEnabled(bool state) {
    if (CView* view = getView())
        view->setMouseEnabled(state);
}

// ---- parameter binding ---------------------------------------------------------------------------

int32_t CustomPanelItem::getVstParameterOffset() const {
    return clampIndex(static_cast<int64_t>(parameterIndex) - vstParameter);
}

void CustomPanelItem::rebindTo(int32_t newIndex) {
    CControl* control = getControl();
    if (control == nullptr)
        return;
    // The old index is saved before it is overwritten, because the owner needs both to move the
    // control from one parameter to the other.
    const int32_t previous = parameterIndex;
    parameterIndex = newIndex;
    control->setTag(parameterIndex);
    control->invalid();
    if (owner != nullptr)
        owner->rebindParameter(control, previous, parameterIndex);
}

void CustomPanelItem::setVstParameter(int32_t value) {
    if (getControl() == nullptr)
        return;
    // The offset has to be taken before the base changes. With base 10 and index 13 it is 3, so a
    // new base of 20 binds the item to 23.
    const int64_t offset = static_cast<int64_t>(parameterIndex) - vstParameter;
    vstParameter = value;
    rebindTo(clampIndex(value + offset));
}

void CustomPanelItem::setVstParameterOffset(int32_t offset) {
    if (getControl() == nullptr)
        return;
    // Counts from the base and not from the current index, so repeated calls do not add up: base
    // 20 with offset 5 gives 25 each time.
    rebindTo(clampIndex(static_cast<int64_t>(vstParameter) + offset));
}

// ---- geometry ------------------------------------------------------------------------------------

namespace {

int32_t truncated(double value) {
    // Converting a double outside the int32 range is undefined, so such values are caught first:
    // 1e12 gives the largest int32. The negated comparisons also catch NaN, which ends up as the
    // smallest. Values in range lose their fraction toward zero, -3.9 becoming -3.
    if (!(value > std::numeric_limits<int32_t>::min()) || !(value < std::numeric_limits<int32_t>::max()))
        return value > 0 ? std::numeric_limits<int32_t>::max() : std::numeric_limits<int32_t>::min();
    return static_cast<int32_t>(value);
}

} // namespace

void CustomPanelItem::moveTo(double left, double top, double width, double height) {
    CView* view = getView();
    if (view == nullptr)
        return;
    const CRect rect(left, top, left + width, top + height);
    // Invalidated once before and once after the move, so that both the old and the new area are
    // redrawn. The mouse area follows the view, or clicks would still land at the old place.
    view->invalid();
    view->setViewSize(rect, true);
    view->setMouseableArea(rect);
    view->invalid();
}

int32_t CustomPanelItem::getX() const {
    const CView* view = getView();
    return view != nullptr ? truncated(view->getViewSize().left) : 0;
}

int32_t CustomPanelItem::getY() const {
    const CView* view = getView();
    return view != nullptr ? truncated(view->getViewSize().top) : 0;
}

int32_t CustomPanelItem::getItemWidth() const {
    const CView* view = getView();
    return view != nullptr ? truncated(view->getViewSize().getWidth()) : 0;
}

int32_t CustomPanelItem::getItemHeight() const {
    const CView* view = getView();
    return view != nullptr ? truncated(view->getViewSize().getHeight()) : 0;
}

// Half the width is an integer division: x 10 and width 25 give 10 + 12 = 22.
int32_t CustomPanelItem::getXCenter() const { return clampIndex(static_cast<int64_t>(getX()) + getItemWidth() / 2); }
int32_t CustomPanelItem::getYCenter() const { return clampIndex(static_cast<int64_t>(getY()) + getItemHeight() / 2); }

void CustomPanelItem::setX(int32_t value) {
    // Passes the view's own doubles rather than the truncated getters, so moving along one axis
    // does not round the other edge or the size.
    if (const CView* view = getView())
        moveTo(value, view->getViewSize().top, view->getWidth(), view->getHeight());
}

void CustomPanelItem::setY(int32_t value) {
    if (const CView* view = getView())
        moveTo(view->getViewSize().left, value, view->getWidth(), view->getHeight());
}

void CustomPanelItem::setXCenter(int32_t value) {
    if (const CView* view = getView())
        moveTo(static_cast<double>(value) - getItemWidth() / 2, view->getViewSize().top, view->getWidth(),
               view->getHeight());
}

void CustomPanelItem::setYCenter(int32_t value) {
    if (const CView* view = getView())
        moveTo(view->getViewSize().left, static_cast<double>(value) - getItemHeight() / 2, view->getWidth(),
               view->getHeight());
}

void CustomPanelItem::setItemWidth(int32_t value) {
    if (const CView* view = getView())
        moveTo(view->getViewSize().left, view->getViewSize().top, value, view->getHeight());
}

void CustomPanelItem::setItemHeight(int32_t value) {
    if (const CView* view = getView())
        moveTo(view->getViewSize().left, view->getViewSize().top, view->getWidth(), value);
}

void CustomPanelItem::setVariant(const char* value) {
    // Null or an empty string lifts the forced variant, and the item's state chooses the style
    // again.
    variant = value != nullptr ? value : "";
    if (CView* view = getView())
        view->setDirty(true);
}

// ---- timer ---------------------------------------------------------------------------------------

void CustomPanelItem::addTimer(int32_t milliseconds) {
    // Refusing while `destroying` is set stops a script from starting a timer out of "whenDeleted"
    // on an item about to go.
    if (owner == nullptr || owner->getMainTimer() == nullptr || destroying)
        return;
    timerCall = owner->getMainTimer()->scheduleCall(this, &CustomPanelItem::timerTick,
                                                    static_cast<uint32_t>(milliseconds), std::string(), nullptr);
}

void CustomPanelItem::removeTimer() {
    timerCall.cancel();
    timerActive = false;
}

bool CustomPanelItem::timerTick(void*&) {
    duk_context* ctx = getScriptContext();
    if (ctx == nullptr || destroying) {
        timerActive = false;
        return false;
    }
    // The item may be destroyed by its own "onTimer": it goes when `hold` does, after the call.
    ViewHold hold(getView());
    bool keep = false;
    try {
        // The script's boolean answer decides whether the timer goes on; a script error that
        // arrives as an exception counts as false.
        keep = Dvk::callScriptMethod<bool>(ctx, this, "onTimer");
    } catch (...) {
        keep = false;
    }
    // `destroying` is tested again because it may have been set during the call; the timer then
    // ends even if the script answered true.
    timerActive = keep && !destroying;
    return timerActive;
}

// ---- methods -------------------------------------------------------------------------------------

void CustomPanelItem::destroy() {
    CView* view = getView();
    if (view == nullptr || destroying)
        return;
    // Inside a container, the container is asked to remove the view and release it. An item
    // without one gives up its own reference. Either way the object may be gone afterwards, so
    // nothing may follow.
    if (auto* parent = dynamic_cast<zorv::gui::CViewContainer*>(view->getParentView()))
        parent->removeView(view, true);
    else
        view->forget();
}

CustomPanelItem* CustomPanelItem::getParent() const {
    const CView* view = getView();
    return view != nullptr ? dynamic_cast<CustomPanelItem*>(view->getParentView()) : nullptr;
}

void CustomPanelItem::toFront() {
    CView* view = getView();
    auto* parent = view != nullptr ? dynamic_cast<zorv::gui::CViewContainer*>(view->getParentView()) : nullptr;
    if (parent == nullptr)
        return;
    // Keeps the view alive while it belongs to no container. It is added again only if the removal
    // worked, so it cannot be listed twice.
    ViewHold hold(view);
    if (parent->removeView(view, false))
        parent->addView(view);
}

void CustomPanelItem::clickWith(int32_t buttons) {
    CView* view = getView();
    if (view == nullptr)
        return;
    // The mouse-down may run a script that destroys the item, and the mouse-up still has to reach
    // a live object. The centre is taken anew in between, since the first call may have moved the
    // view or changed the point.
    ViewHold hold(view);
    CPoint where = view->getViewSize().getCenter();
    view->onMouseDown(where, CButtonState(buttons));
    where = view->getViewSize().getCenter();
    view->onMouseUp(where, CButtonState(buttons));
}

void CustomPanelItem::setModal() {
    CView* view = getView();
    zorv::gui::CFrame* frame = owner != nullptr ? owner->getFrame() : nullptr;
    // Only a view shown in that frame: the frame forgets it when it leaves the view tree, so a
    // modal pointer never outlives the item.
    if (view != nullptr && frame != nullptr && view->getFrame() == frame)
        frame->setModalView(view);
}

void CustomPanelItem::clearModal() {
    if (zorv::gui::CFrame* frame = owner != nullptr ? owner->getFrame() : nullptr)
        frame->setModalView(nullptr);
}

bool CustomPanelItem::openFile(const std::string& path) {
    // `rfind` with position 0 is a test for a prefix, and it is case-sensitive. Anything else is
    // treated as a file path, which must resolve through the engine's path confinement and exist.
    if (path.rfind("http://", 0) == 0 || path.rfind("https://", 0) == 0)
        return openWithSystem(path);
    Dvk::EngineVst* engine = owner != nullptr ? owner->getEnginePlugin() : nullptr;
    if (engine == nullptr)
        return false;
    const std::optional<Dvk::ScriptPathConfinement::Resolved> place = engine->getPathConfinement().resolve(path);
    if (!place || !place->exists)
        return false;
    return openWithSystem(place->path);
}

std::string CustomPanelItem::getClipboardText() const {
    zorv::gui::CFrame* frame = owner != nullptr ? owner->getFrame() : nullptr;
    if (frame == nullptr)
        return {};
    const zorv::gui::SharedPointer<zorv::gui::IDataPackage> clipboard = frame->getClipboard();
    return zorv::gui::firstText(clipboard.get());
}

void CustomPanelItem::startDrag() {
    if (owner == nullptr)
        return;
    // Only records what is dragged; the mouse handlers above do the moving and dropping while the
    // view is set.
    owner->getDragPackage().item = this;
    owner->getDragPackage().view = getView();
}

int32_t CustomPanelItem::toFrameX(int32_t x) const {
    const CView* view = getView();
    if (view == nullptr)
        return x;
    CPoint point(x, 0);
    view->localToFrame(point);
    return truncated(point.x);
}

int32_t CustomPanelItem::toFrameY(int32_t y) const {
    const CView* view = getView();
    if (view == nullptr)
        return y;
    CPoint point(0, y);
    view->localToFrame(point);
    return truncated(point.y);
}

// ---- destruction ---------------------------------------------------------------------------------

void CustomPanelItem::prepareDestruction() noexcept {
    if (destroying)
        return;
    // Set before any callback, so a "whenDeleted" that calls `destroy` again returns at once
    // instead of re-entering the teardown.
    destroying = true;
    // Has to run while the script object is still connected, thus before the invalidation below.
    if (wantDeleteNotifications)
        callback("whenDeleted");
    timerCall.cancel();
    timerActive = false;
    // The script object is cut off also for an item that no container adopted (its "destroy"
    // releases it): it would otherwise keep the address of freed memory. Such an item knows no
    // owner, so the heap whose script is running (the one that called "destroy" or released its
    // container) is the one that holds its script object.
    duk_context* ctx = owner != nullptr ? owner->getScriptContextOfUI() : Dvk::getRunningScriptHeap();
    if (ctx != nullptr)
        Dvk::ScriptObjectRegistry::invalidateNativeObject(ctx, this);
    if (owner == nullptr || owner == this)
        return;
    try {
        // Index -1 takes the control out of its old binding, so the owner is not left with a
        // pointer to a dead control.
        if (CControl* control = getControl())
            owner->rebindParameter(control, parameterIndex, -1);
        owner->unregisterItem(this);
    } catch (...) {
        // Only allocation can fail here, and nothing of it is left half done.
    }
    // If the item goes in the middle of its own drag, the package must let go of it, or the next
    // mouse move would use a dangling pointer.
    if (owner->getDragPackage().item == this) {
        owner->getDragPackage().item = nullptr;
        owner->getDragPackage().view = nullptr;
    }
}

} // namespace Halvern
