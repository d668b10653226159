#pragma once
// The panel's film-strip buttons: "Button" (`CustomButton`, a toggle stepping through its
// frames on each left press) and "KickButton" (`CustomKickButton`, set while the left button is
// held), one template over the two bitmap button views (BitmapButton.h), bound to a parameter
// through the tag.
//
// Style (item getters of the item's class): "backgroundBitmap" per variant (the hover or forced
// variant does not fall back to the plain bitmap), "radioGroup", "radioDepth", "radioIndex",
// "radioSize", "mouseableAreaInset", "numFrames" (2), "position", "hasHover" (true). The view is
// the bitmap's width by its height ÷ "numFrames" (below 1 counts as 1) at "position", 1 × 1
// without a bitmap; the box then counts its frames (at least one; below two frames every value
// shows frame 0 and every frame stands for 0). The mouse-sensitive area is the view shrunk by
// "mouseableAreaInset" on each side once attached.
//
// Frames and values: plain buttons map value v to frame (int)((frames − 1) v + 0.5). In a
// shared-value radio group ("radioGroup" set, "radioSize" n ≠ 0, index i) frame 1 means the
// value lies in [i/n, (i+1)/n) (or is 1 for the last button); frame 1 stands for 0 (i = 0), 1
// (last) or the middle of the interval, any other frame for 1 minus that.
//
// Presses: a toggle steps to its next frame (after the last, frame 0), whatever the modifiers. A
// kick button is set while held.
//
// States (`setState`): without a group the frame is selected, then "whenSet" (frame 1) or
// "whenUnset", then "whenChanged". In a group only frame 1 does anything: "whenSet", frame 1,
// then every other button of the same kind and group in the group's container (the parent of
// the ancestor `radioDepth` levels up; with a depth, also one level into its child containers)
// takes this button's value (shared-value groups) or frame 0, and gets "whenUnset".
//
// Threading: main (editor) thread only.

#include <cstdint>
#include <string>
#include <vector>

#include "framework/gui/BitmapButton.h"
#include "engine/gui/panels/CustomPanelItemControl.h"
#include "engine/gui/panels/Named.h"
#include "framework/gui/TemplatedProperty.h"
#include "framework/gui/toolkit/CViewContainer.h"

namespace Halvern {

template <typename T>
class GenericCustomButton : public CustomPanelItemControl<T> {
public:
    struct CustomProperties : Named::NamedProperties {
        CustomProperties(const Named& named, const std::string& variant)
            : backgroundBitmap(named.getBitmapProperty("backgroundBitmap", nullptr, variant)) {}
        zorv::gui::CBitmap* backgroundBitmap;
    };

    GenericCustomButton(const char* className, int32_t parameter)
        : CustomPanelItemControl<T>(getTemplatedProperty<int32_t>(CustomClassName, "numFrames", 1), nullptr, 0) {
        this->setName(className != nullptr ? className : "");
        this->parameterIndex = parameter;
    }

    zorv::gui::CView* init(const picojson::value& json, const std::string& basePath, const std::string& className,
                           CustomPluginUI* ui) override;

    // The buttons of this kind among the container's children, in child order; with `recursive`,
    // each child container's own children right after it (one level deeper, no further).
    // Answers the length of the list afterwards.
    static int32_t collectButtons(zorv::gui::CViewContainer* container, std::vector<GenericCustomButton*>& list,
                                  bool recursive);

    zorv::gui::CBitmap* getBackgroundBitmap(Variant which) const {
        return getCustomProperties<CustomProperties>(*this, which)->backgroundBitmap;
    }
    zorv::gui::CBitmap* getVariantBitmap(Variant which) const override { return getBackgroundBitmap(which); }
    Variant getVariantName() const override {
        if (!this->variant.empty())
            return this->variant.c_str();
        return this->hovered ? VARIANT_HOVER : VARIANT_NONE;
    }
    int32_t valueToFrame(float v) const override;
    float frameToValue(int32_t frame) const override;
    virtual void setState(int32_t frame);

    bool attached(zorv::gui::CView* parent) override {
        zorv::gui::CRect area = this->getViewSize();
        area.inset(mouseableAreaInset.x, mouseableAreaInset.y);
        this->setMouseableArea(area);
        return CustomPanelItemControl<T>::attached(parent);
    }
    zorv::gui::CMouseEventResult onMouseDown(zorv::gui::CPoint& where, const zorv::gui::CButtonState& buttons) override;
    zorv::gui::CMouseEventResult onMouseMoved(zorv::gui::CPoint& where, const zorv::gui::CButtonState& buttons) override;
    zorv::gui::CMouseEventResult onMouseUp(zorv::gui::CPoint& where, const zorv::gui::CButtonState& buttons) override;

    const std::string& getRadioGroup() const { return radioGroup; }
    zorv::gui::CPoint getMouseableAreaInset() const { return mouseableAreaInset; }

private:
    bool sharesValue() const { return radioSize != 0 && !radioGroup.empty(); }
    void unsetOthers();

    zorv::gui::CPoint mouseableAreaInset;
    std::string radioGroup;
    int32_t radioDepth = 0;
    int32_t radioIndex = 0;
    int32_t radioSize = 0;
};

using CustomButton = GenericCustomButton<BitmapButton<CustomClassName>>;
using CustomKickButton = GenericCustomButton<BitmapKickButton<CustomClassName>>;

// The kick buttons of a container (see `collectButtons`).
int32_t collectKickButtons(zorv::gui::CViewContainer* container, std::vector<CustomKickButton*>& list, bool recursive);

extern template class GenericCustomButton<BitmapButton<CustomClassName>>;
extern template class GenericCustomButton<BitmapKickButton<CustomClassName>>;

} // namespace Halvern
