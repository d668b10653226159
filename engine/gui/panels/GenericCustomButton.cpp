/*
 * Turns mouse presses on a film-strip button into frame changes, script callbacks and listener
 * notices, and keeps radio groups exclusive. A press goes from `onMouseDown` to `setState`, which
 * selects the frame, runs the callbacks and, in a group, has `unsetOthers` clear the siblings.
 * `init` must have read the radio settings first, because the press handling and the mapping
 * between values and frames both depend on them. Toggle and kick behaviour are split at compile
 * time by `T::momentary`.
 */
#include "engine/gui/panels/GenericCustomButton.h"

#include <algorithm>

#include "engine/gui/panels/CustomPluginUI.h"

namespace Halvern {

using zorv::gui::CButtonState;
using zorv::gui::CMouseEventResult;
using zorv::gui::CPoint;
using zorv::gui::CRect;
using zorv::gui::CView;
using zorv::gui::CViewContainer;

template <typename T>
CView* GenericCustomButton<T>::init(const picojson::value& json, const std::string& basePath,
                                    const std::string& className, CustomPluginUI* ui) {
    CustomPanelItem::init(json, basePath, className, ui);
    // The default variant's bitmap alone sets the size; a hover or forced bitmap does not resize
    // the view.
    const zorv::gui::CBitmap* bitmap = getBackgroundBitmap(VARIANT_NONE);
    radioGroup = this->getStringProperty("radioGroup", std::string());
    radioDepth = this->getIntProperty("radioDepth", 0);
    radioIndex = this->getIntProperty("radioIndex", 0);
    radioSize = this->getIntProperty("radioSize", 0);
    mouseableAreaInset = this->getPointProperty("mouseableAreaInset", CPoint(0, 0));
    // No frames would divide the height by zero: at least one.
    const int32_t frames = std::max(this->getIntProperty("numFrames", 2), 1);
    const CPoint position = this->getPointProperty("position", CPoint(0, 0));
    double width = 1.0;
    double height = 1.0;
    if (bitmap != nullptr) {
        width = bitmap->getWidth();
        // Dividing as double keeps half pixels: a bitmap 101 high with 2 frames gives 50.5.
        height = bitmap->getHeight() / static_cast<double>(frames);
    }
    // A 40 × 60 bitmap with 3 frames at (10, 20) gives the rectangle (10, 20, 50, 40).
    const CRect rect(position.x, position.y, position.x + width, position.y + height);
    this->setViewSize(rect, true);
    // The full view for now; `attached` shrinks it by the inset.
    this->setMouseableArea(rect);
    this->recountFrames();
    this->hasHover = this->getBoolProperty("hasHover", true);
    this->setTag(this->parameterIndex);
    return this;
}

// The upper bound is computed by the same expression as the next button's lower bound, so
// neighbours leave no gap and never both light up. With 4 buttons, index 1 covers [0.25, 0.5):
// 0.25 shows frame 1, while 0.5 shows frame 0 here and frame 1 on index 2.
template <typename T>
int32_t GenericCustomButton<T>::valueToFrame(float v) const {
    if (!sharesValue())
        return T::valueToFrame(v);
    const float n = static_cast<float>(radioSize);
    const float low = static_cast<float>(radioIndex) / n;
    const float high = static_cast<float>(radioIndex + 1) / n;
    if (low <= v && v < high)
        return 1;
    // The half-open test leaves out 1.0, so the last button, whose upper bound is n/n = 1, claims
    // it here.
    return high == 1.0f && v == 1.0f ? 1 : 0;
}

template <typename T>
float GenericCustomButton<T>::frameToValue(int32_t frame) const {
    if (!sharesValue())
        return T::frameToValue(frame);
    float own = 0.0f;
    // Index 0 is tested before the last index, so a group of size 1 stands for 0. With 4 buttons
    // the values are 0, 0.375, 0.625 and 1, and `valueToFrame` maps each back to frame 1 on its
    // own button.
    if (radioIndex == 0)
        own = 0.0f;
    else if (radioSize == radioIndex + 1)
        own = 1.0f;
    else
        own = (static_cast<float>(radioIndex) / static_cast<float>(radioSize) +
               static_cast<float>(radioIndex + 1) / static_cast<float>(radioSize)) /
              2.0f;
    return frame == 1 ? own : 1.0f - own;
}

// Appends without clearing, so the result also counts what the list held before; a null container
// adds nothing.
template <typename T>
int32_t GenericCustomButton<T>::collectButtons(CViewContainer* container, std::vector<GenericCustomButton*>& list,
                                               bool recursive) {
    if (container != nullptr) {
        for (int32_t i = 0; i < container->getNbViews(); ++i) {
            CView* child = container->getView(i);
            // The cast matches this instantiation alone, so toggles and kick buttons never end up
            // in one list.
            if (auto* button = dynamic_cast<GenericCustomButton*>(child))
                list.push_back(button);
            // The nested call passes false, which is what stops the search one level down.
            if (recursive)
                if (auto* inner = dynamic_cast<CViewContainer*>(child))
                    collectButtons(inner, list, false);
        }
    }
    return static_cast<int32_t>(list.size());
}

template <typename T>
void GenericCustomButton<T>::setState(int32_t frame) {
    // Only frame 1 counts as set: a three-frame toggle reaching frame 2 runs "whenUnset".
    if (radioGroup.empty()) {
        this->setFrame(frame);
        this->callback(frame == 1 ? "whenSet" : "whenUnset");
        this->callback("whenChanged");
        return;
    }
    if (frame != 1)
        return;  // a radio button is cleared only by another button of its group
    // In a group this script runs before the frame changes, the reverse of the ungrouped order
    // above.
    this->callback("whenSet");
    this->setFrame(1);
    // Must follow `setFrame`, since a shared-value group copies this button's value to the others.
    unsetOthers();
}

template <typename T>
void GenericCustomButton<T>::unsetOthers() {
    CView* top = this;
    // Depth 0 searches the button's own parent, depth 1 the grandparent. If the climb runs out of
    // parents, the container is null and nothing is unset.
    for (int32_t i = 0; i < radioDepth && top->getParentView() != nullptr; ++i)
        top = top->getParentView();
    auto* container = dynamic_cast<CViewContainer*>(top->getParentView());
    if (container == nullptr)
        return;
    std::vector<GenericCustomButton*> found;
    collectButtons(container, found, radioDepth != 0);
    // A script run below may remove buttons: each one is held until the loop is done.
    std::vector<zorv::gui::SharedPointer<CView>> held;
    for (GenericCustomButton* button : found)
        held.emplace_back(button);
    for (GenericCustomButton* button : found) {
        // Checked on each pass because an earlier button's script may have started the removal of
        // a later one.
        if (button == this || button->radioGroup != radioGroup || button->isBeingDestroyed())
            continue;
        // The value is copied, not a frame: if index 1 of 4 sends 0.375, the others find it
        // outside their intervals and show frame 0.
        if (radioSize != 0) {
            button->setValue(this->getValue());
            button->invalid();
        } else {
            button->setFrame(0);
        }
        // Sent without looking at the previous frame, so buttons that were already unset get it
        // too.
        button->callback("whenUnset");
    }
}

template <typename T>
CMouseEventResult GenericCustomButton<T>::onMouseDown(CPoint& where, const CButtonState& buttons) {
    this->notifyMouseDown(buttons, where);
    if constexpr (T::momentary) {
        // The masked bits must equal the left button exactly, so left together with another masked
        // button is refused; the toggle below tests just the left bit.
        if ((buttons & CustomPanelItem::kButtonMask) != zorv::gui::kLButton)
            return zorv::gui::kMouseEventNotHandled;
        // This edit stays open while the button is held and is closed in `onMouseUp`.
        this->beginEdit();
        setState(1);
        this->invalid();
        if (this->getListener() != nullptr)
            this->getListener()->valueChanged(this);
        return zorv::gui::kMouseEventHandled;
    } else {
        if ((buttons & zorv::gui::kLButton) == 0)
            return zorv::gui::kMouseEventNotHandled;
        this->beginEdit();
        // Kept because `setState` may refuse the step: a set two-frame radio button asks for frame
        // 0, stays at 1, and the listener is not told.
        const int32_t before = this->getFrame();
        // With 3 frames the presses go 0, 1, 2, 0.
        setState(before + 1 == this->getFrameCount() ? 0 : before + 1);
        if (this->getListener() != nullptr && this->getFrame() != before)
            this->getListener()->valueChanged(this);
        if (this->isEditing())
            this->endEdit();
        // No release event is wanted after this result, so the edit has to be closed above.
        return zorv::gui::kMouseDownEventHandledButDontNeedMovedOrUpEvents;
    }
}

template <typename T>
CMouseEventResult GenericCustomButton<T>::onMouseMoved(CPoint& where, const CButtonState& buttons) {
    this->notifyMouseMoved(buttons, where);
    // Moves are claimed without touching the state, so dragging off the button leaves it set until
    // release.
    if constexpr (T::momentary)
        return zorv::gui::kMouseEventHandled;
    else
        return T::onMouseMoved(where, buttons);
}

template <typename T>
CMouseEventResult GenericCustomButton<T>::onMouseUp(CPoint& where, const CButtonState& buttons) {
    this->notifyMouseUp(buttons, where);
    if constexpr (T::momentary) {
        // Does nothing in a radio group, where frame 0 is ignored; the listener is still told and
        // the edit still closed.
        setState(0);
        this->invalid();
        if (this->getListener() != nullptr)
            this->getListener()->valueChanged(this);
        if (this->isEditing())
            this->endEdit();
        return zorv::gui::kMouseEventHandled;
    } else {
        return T::onMouseUp(where, buttons);
    }
}

// The template bodies live in this file, so a further button view needs a line here and a matching
// `extern template` in the header.
template class GenericCustomButton<BitmapButton<CustomClassName>>;
template class GenericCustomButton<BitmapKickButton<CustomClassName>>;

int32_t collectKickButtons(CViewContainer* container, std::vector<CustomKickButton*>& list, bool recursive) {
    return CustomKickButton::collectButtons(container, list, recursive);
}

} // namespace Halvern
