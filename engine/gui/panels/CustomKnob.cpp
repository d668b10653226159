/*
 * Ties a vector knob to a parameter, a per-class style and script callbacks. `init` attaches the
 * item to its UI, then derives the view size from a film strip bitmap or from the class's style
 * rectangle. During a drag `valueChanged` passes each step to the listener and the script, or
 * leaves that to `endEdit` when only the end of an edit is to be reported. Style objects are
 * shared between knobs of one class, and the line width setters write straight into them.
 */
#include "engine/gui/panels/CustomKnob.h"

#include "engine/gui/panels/CustomPluginUI.h"
#include "framework/gui/GuiProperties.h"

namespace Halvern {

using zorv::gui::CColor;
using zorv::gui::CPoint;
using zorv::gui::CRect;

CustomKnob::CustomProperties::CustomProperties(const Named& named, const std::string& variant) {
    const CColor white(255, 255, 255, 255);
    // Alpha 0 makes this white fully transparent, so the disc stays invisible until the style
    // gives it a colour.
    const CColor unset(255, 255, 255, 0);
    const auto colour = [&](const char* key, const CColor& def) { return named.getColorProperty(key, def, variant); };
    const auto integer = [&](const char* key, int32_t def) { return named.getIntProperty(key, def, variant); };
    const auto real = [&](const char* key, float def) { return named.getFloatProperty(key, def, variant); };
    const auto bitmap = [&](const char* key) { return named.getBitmapProperty(key, nullptr, variant); };
    backgroundBitmap = bitmap("backgroundBitmap");
    textureBitmap = bitmap("textureBitmap");
    lightingBitmap = bitmap("lightingBitmap");
    textureAlpha = real("textureAlpha", 0.5f);
    lightingAlpha = real("lightingAlpha", 0.5f);
    // `ownedFont` holds the reference and `font` is only a raw pointer to the same object. Whoever
    // replaces one must update the other, or `font` may point to a released font.
    ownedFont = named.getFontProperty("font", variant);
    font = ownedFont.get();
    textColor = colour("textColor", white);
    arcColor = colour("arcColor", white);
    arcLineWidth = integer("arcLineWidth", 1);
    arcInsetX = integer("arcInsetX", 0);
    arcInsetY = integer("arcInsetY", 0);
    mouseableAreaInset = named.getPointProperty("mouseableAreaInset", CPoint(0, 0), variant);
    secondaryArcColor = colour("secondaryArcColor", white);
    secondaryArcLineWidth = integer("secondaryArcLineWidth", 0);
    secondaryArcHandleStartLength = integer("secondaryArcHandleStartLength", 0);
    secondaryArcHandleEndLength = integer("secondaryArcHandleEndLength", 0);
    secondaryArcHandleStartColor = colour("secondaryArcHandleStartColor", white);
    secondaryArcHandleEndColor = colour("secondaryArcHandleEndColor", white);
    secondaryArcInsetX = integer("secondaryArcInsetX", 0);
    secondaryArcInsetY = integer("secondaryArcInsetY", 0);
    discLineWidth = integer("discLineWidth", 0);
    discFrameColor = colour("discFrameColor", unset);
    discBackgroundColor = colour("discBackgroundColor", unset);
    markColor = colour("markColor", white);
    markWidth = integer("markWidth", 0);
    markLength = integer("markLength", 1);
    markLengthCoeff = real("markLengthCoeff", 1.0f);
    dragDirection = integer("dragDirection", 2);
    dragScale = real("dragScale", 1.0f);
}

CustomKnob::CustomKnob(const char* className, int32_t parameter) : CustomPanelItemControl(nullptr, 0) {
    setName(className != nullptr ? className : "");
    setNumSteps(200);
    parameterIndex = parameter;
}

zorv::gui::CView* CustomKnob::init(const picojson::value& json, const std::string& basePath,
                                   const std::string& className, CustomPluginUI* ui) {
    // Sets the name under which the style and the properties below are looked up, so nothing may
    // be read before it.
    CustomPanelItem::init(json, basePath, className, ui);
    const zorv::gui::CBitmap* bitmap = getCustomProperties(VARIANT_NONE)->backgroundBitmap;
    setNumSteps(getIntProperty("numSteps", 200));
    setKnobMode(getBoolProperty("bipolar", false) ? 1 : 0);
    // A strip of no frames would give the view an infinite height.
    const int32_t frames = std::max(getIntProperty("numFrames", 1), 1);
    CRect rect;
    // With a strip the view shows one frame: a bitmap 64 wide and 6400 high with 100 frames gives
    // a view of 64 by 64. The division is done in floating point, so 100 high with 3 frames gives
    // about 33.33 instead of 33. "position" is read only in this case.
    if (bitmap != nullptr) {
        const CPoint position = getPointProperty("position", CPoint(0, 0));
        rect = CRect(position.x, position.y, position.x + bitmap->getWidth(),
                     position.y + static_cast<double>(static_cast<float>(bitmap->getHeight()) / static_cast<float>(frames)));
    } else {
        rect = getTemplatedRect(*GuiProperties::instance(), getName());
    }
    setViewSize(rect, true);
    setMouseableArea(rect);
    updateFrameCount();
    hasHover = getBoolProperty("hasHover", true);
    setTag(parameterIndex);
    return this;
}

CustomKnob::CustomProperties* CustomKnob::getCustomProperties(const std::string& which) const {
    return Halvern::getCustomProperties<CustomProperties>(*this, which);
}

const VectorKnobBase::IProperties* CustomKnob::getProperties(const char* which) const {
    // The lookup takes a `std::string`, which must not be built from a null pointer.
    if (which == nullptr)
        return nullptr;
    return getCustomProperties(which);
}

const char* CustomKnob::getVariantName() const {
    if (!variant.empty())
        return variant.c_str();
    return VectorKnobBase::getVariantName();
}

void CustomKnob::onSecondaryArcStartChanged() { callback("whenSecondaryArcStartChanged", getSecondaryArcStart()); }

void CustomKnob::onSecondaryArcEndChanged() { callback("whenSecondaryArcEndChanged", getSecondaryArcEnd()); }

float CustomKnob::getDefaultValue() const {
    if (parameterIndex == -1 || owner == nullptr)
        return VectorKnobBase::getDefaultValue();
    return owner->getParameterDefault(parameterIndex);
}

void CustomKnob::valueChanged(float v) {
    // Written as a negated equality so that NaN counts as a change. The value is stored even when
    // only the end of the edit is reported; just the listener call is held back.
    if (!(v == getOldValue())) {
        setValue(v);
        if (getListener() != nullptr && !getNotifyOnEndEditOnly())
            getListener()->valueChanged(this);
    }
    // Makes the next drag step compare with this one. For steps 0.5, 0.5, 0.6 the second is
    // neither stored nor sent to the listener, but still reaches "whenChanged".
    setOldValue(getValue());
    if (wantChangesNotifications && !getNotifyOnEndEditOnly())
        callback("whenChanged", v);
}

void CustomKnob::endEdit() {
    // The base closes the edit before the script is told, and the script then gets the knob's
    // stored value.
    VectorKnobBase::endEdit();
    if (wantChangesNotifications && getNotifyOnEndEditOnly())
        callback("whenChanged", getValue());
}

zorv::gui::CMouseEventResult CustomKnob::onMouseUp(CPoint& where, const zorv::gui::CButtonState& buttons) {
    // The script's release callback and a pending drop run before the knob itself handles the
    // mouse-up. The result is ignored here, so the base class alone decides what the frame is
    // told.
    notifyMouseUp(buttons, where);
    return VectorKnobBase::onMouseUp(where, buttons);
}

int32_t CustomKnob::getArcLineWidth() const { return getCustomProperties(VARIANT_NONE)->arcLineWidth; }

void CustomKnob::setArcLineWidth(int32_t width) {
    // `getCustomProperties` returns the registry's object and not a copy, so this write outlives
    // the call and is seen wherever that object is read.
    getCustomProperties(VARIANT_NONE)->arcLineWidth = width;
    setDirty(true);
}

int32_t CustomKnob::getSecondaryArcLineWidth() const { return getCustomProperties(VARIANT_NONE)->secondaryArcLineWidth; }

void CustomKnob::setSecondaryArcLineWidth(int32_t width) {
    getCustomProperties(VARIANT_NONE)->secondaryArcLineWidth = width;
    setDirty(true);
}

} // namespace Halvern
